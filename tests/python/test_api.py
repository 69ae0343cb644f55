"""The module's surface: version, names, docstrings and the type stub agree."""
import ast
import pathlib
import re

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
