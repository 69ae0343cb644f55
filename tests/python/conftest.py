"""Shared fixtures of the Python tests: the build tree's programs, the sample
files, and a check that a call leaks neither C heap nor descriptors."""
import ctypes
import gc
import os
import pathlib

import pytest

SOURCE = pathlib.Path(os.environ.get("ASTROKIT_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("ASTROKIT_BUILD_DIR", SOURCE / "build" / "release"))


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE


@pytest.fixture(scope="session")
def program():
    """Path of one of the build tree's programs."""

    def find(name):
        path = BUILD / name
        if not path.exists():
            pytest.skip(f"{name} not built in {BUILD}")
        return str(path)

    return find


class _Mallinfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                 "fsmblks", "uordblks", "fordblks", "keepcost")]


_libc = ctypes.CDLL(None)
_mallinfo2 = getattr(_libc, "mallinfo2", None)
if _mallinfo2 is not None:
    _mallinfo2.restype = _Mallinfo2


def heap_in_use():
    """Bytes the C heap has handed out and not taken back (glibc)."""
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


@pytest.fixture
def no_leak():
    """Runs a call many times and fails when the C heap or the descriptor
    count grows with the repetitions: no_leak(fn, times=200, slack=...)."""
    preload = os.environ.get("LD_PRELOAD", "")
    if _mallinfo2 is None or "asan" in preload or "tsan" in preload:
        pytest.skip("heap statistics need glibc's allocator")

    def check(fn, times=200, slack=1 << 20):
        for _ in range(5):  # warm caches, interned objects, lazy imports
            fn()
        gc.collect()
        heap, fds = heap_in_use(), open_descriptors()
        for _ in range(times):
            fn()
        gc.collect()
        grown = heap_in_use() - heap
        assert grown < slack, f"C heap grew by {grown} bytes over {times} calls"
        assert open_descriptors() == fds, "descriptors left open"

    return check


@pytest.fixture(scope="session")
def interop():
    """One of the interop scripts of tests/interop as a module, for its text
    and file generators (each has one home, there)."""
    import importlib.util

    def load(name):
        spec = importlib.util.spec_from_file_location(name, SOURCE / "tests" / "interop" / f"{name}.py")
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return module

    return load
