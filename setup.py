# The compiled part of the astrokit module: the bindings and the libraries'
# sources, built by setuptools through pybind11's helpers. Everything else
# (package discovery, metadata) is in pyproject.toml.
import platform
import re
import struct
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

top = Path(__file__).resolve().parent


def project_version():
    # The one place the version is written: CMakeLists.txt's project() call.
    text = (top / "CMakeLists.txt").read_text()
    return re.search(r"project\(astrokit\s+VERSION\s+([0-9.]+)", text).group(1)


library_sources = [
    "coords/parse.cpp",
    "coords/date.cpp",
    "ephemeris/eph.cpp",
    "imageio/fits.cpp",
    "imageio/eps.cpp",
    "imageio/pnm.cpp",
    "imageio/raw16.cpp",
    "imageio/image_type.cpp",
    "imageio/secsa.cpp",
    "imageio/message.cpp",
    "checkio/checkio.cpp",
]

version = project_version()

# 32-bit x86: double arithmetic in SSE2 registers, as CMakeLists.txt has it.
x86_32 = struct.calcsize("P") == 4 and re.fullmatch(r"i[3-6]86|x86|x86_64|AMD64", platform.machine())
ParallelCompile("ASTROKIT_BUILD_JOBS", default=2).install()

setup(
    version=version,
    ext_modules=[
        Pybind11Extension(
            "astrokit._core",
            ["python/src/core.cpp"] + library_sources,
            include_dirs=[".", "internal"],
            define_macros=[("ASTROKIT_VERSION", f'"{version}"'), ("_FILE_OFFSET_BITS", "64")],
            extra_compile_args=["-msse2", "-mfpmath=sse"] if x86_32 else [],
            cxx_std=20,
        )
    ],
)
