"""The module's surface: version, names, docstrings and the type stub agree."""
import ast
import pathlib
import re

import pytest

import astrokit


def test_version_is_the_projects(source_dir):
    cmake = (source_dir / "CMakeLists.txt").read_text()
    assert astrokit.__version__ == re.search(r"project\(astrokit\s+VERSION\s+([0-9.]+)", cmake)[1]


def test_every_function_documents_arguments_results_and_exceptions():
    for name in astrokit.__all__:
        obj = getattr(astrokit, name)
        if name == "__version__":
            continue
        doc = obj.__doc__ or ""
        assert len(doc) > 80, name
        if callable(obj) and not isinstance(obj, type):
            assert "Arguments:" in doc and doc.startswith(name + "("), name
            assert "Raises:" in doc or name == "sexagesimal", name


def test_stub_declares_every_public_name():
    stub = pathlib.Path(astrokit.__file__).with_name("__init__.pyi")
    assert (stub.parent / "py.typed").exists()
    tree = ast.parse(stub.read_text())
    declared = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    declared |= {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    assert set(astrokit.__all__) <= declared


# The stub and the runtime agree: every line of USES runs and type-checks
# under mypy --strict (with the result types the stub declares), and every
# line of MISUSES fails at run time and is refused by mypy on that line.
USES = '''
import collections, pathlib
import numpy as np
import numpy.typing as npt
import astrokit
from astrokit.dask import convert_images

def uses(eph_path: str, set_path: str) -> None:
    one: tuple[float, float] = astrokit.parse_equatorial("12 30 00 +45 00 00")
    assert all(isinstance(v, float) for v in one)
    many: tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]] = astrokit.parse_equatorial(
        ["12 30 00 +45 00 00", None], errors="coerce")
    assert np.isnan(many[0][1])
    dates: npt.NDArray[np.float64] = astrokit.parse_date(("2020 01 01.5", b"2020 01 02.5"))
    by_name: npt.NDArray[np.float64] = astrokit.parse_date(texts=["2020 01 01.5"])
    label: str = astrokit.sexagesimal(np.float32(1.0), np.int64(0))
    assert isinstance(label, str)
    labels: npt.NDArray[np.str_] = astrokit.sexagesimal(np.zeros(2), 0.5, short=True)
    assert labels.shape == (2,)
    eph = astrokit.read_ephemeris(pathlib.Path(eph_path))
    flags: npt.NDArray[np.int32] = eph.flags
    image_set = astrokit.read_image_set(set_path.encode())
    width: float = image_set.cdelt1
'''

MISUSES = {
    "eph.mjd = eph.ra": AttributeError,
    "image_set.coverage = None": AttributeError,
    "astrokit.parse_equatorial(collections.deque(['12 30 00 +45 00 00']))": TypeError,
    "astrokit.parse_date(collections.UserList(['2020 01 01.5']))": TypeError,
    "astrokit.sexagesimal(np.float32(1.0), np.float32(0.0)).tolist()": AttributeError,
}


def test_stub_agrees_with_the_runtime(tmp_path, source_dir):
    api = pytest.importorskip("mypy.api")
    samples = source_dir / "samples"
    eph_path, set_path = str(samples / "ephemeris.txt"), str(samples / "starfield_set.fits")
    namespace = {}
    exec(USES, namespace)
    namespace["uses"](eph_path, set_path)
    for line, error in MISUSES.items():
        with pytest.raises(error):
            exec(line, {**namespace, "eph": astrokit.read_ephemeris(eph_path),
                        "image_set": astrokit.read_image_set(set_path)})

    body = "\n".join("    " + line for line in MISUSES)
    script = tmp_path / "script.py"
    script.write_text(USES + "\ndef misuses(eph: astrokit.Ephemeris, image_set: astrokit.ImageSet) -> None:\n"
                      + body + "\n")
    first = USES.count("\n") + 3
    options = ["--strict", "--follow-imports=silent", "--cache-dir", str(tmp_path / "cache")]
    out, err, _ = api.run(options + [str(script)])
    flagged = {int(m[1]) for m in re.finditer(r"^[^:]+\.py:(\d+): error", out, re.M)}
    assert flagged == set(range(first, first + len(MISUSES))), out + err
    out, err, status = api.run(options + ["-m", "astrokit"])  # the stub itself
    assert status == 0, out + err
