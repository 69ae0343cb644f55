#!/usr/bin/env bash
# Installs the Python module as the README says, into a new virtual
# environment, from a copy of the source tree's files (those git tracks, or
# would track), then imports it in a fresh interpreter from another directory.
# Usage: install_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/src" "$work/elsewhere"

# The files of a fresh clone plus the work not yet committed; no build trees.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$src" --null -T - -cf - | tar -C "$work/src" -xf -
else
    tar -C "$src" --exclude=./build --exclude=./.venv -cf - . | tar -C "$work/src" -xf -
fi

cd "$work/src"
/usr/bin/python3 -m venv --system-site-packages .venv
.venv/bin/pip install --no-build-isolation --no-index -q . >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log"; echo "FAIL: pip install"; exit 1; }

cd "$work/elsewhere"
"$work/src/.venv/bin/python" - "$src" <<'PY'
import pathlib, re, sys
import astrokit
import numpy as np

src = pathlib.Path(sys.argv[1])
want = re.search(r"project\(astrokit\s+VERSION\s+([0-9.]+)", (src / "CMakeLists.txt").read_text()).group(1)
assert astrokit.__version__ == want, (astrokit.__version__, want)
assert "site-packages" in astrokit.__file__, astrokit.__file__
here = pathlib.Path(astrokit.__file__).parent
for f in ("py.typed", "__init__.pyi"):
    assert (here / f).exists(), f"{f} not installed"
ra, dec = astrokit.parse_equatorial("12 34 56.7 +05 30 00")
assert abs(ra - 3.2940689803671477) < 1e-15 and abs(dec - 0.09599310885968812) < 1e-15
print("installed", astrokit.__version__, "at", here)
PY
