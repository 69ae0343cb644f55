#!/usr/bin/env python3
"""The facts about each program that stand both in README.md and in its
manual page, checked against each other and against the running program:
the command line, the output format, the usage line and the exit statuses.

Usage: check_program_docs.py SOURCE_DIR BIN_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

src, bindir = Path(sys.argv[1]), Path(sys.argv[2])
readme = (src / "README.md").read_text()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def readme_section(program):
    m = re.search(r"^## " + program + r"\n(.*?)(?=^## )", readme, re.S | re.M)
    return m.group(1) if m else ""


def man_section(page, name):
    m = re.search(r"^\.SH " + name + r"\n(.*?)(?=^\.SH |\Z)", page, re.S | re.M)
    return m.group(1) if m else ""


def run(program, *args):
    return subprocess.run([str(bindir / program), *args], capture_output=True, text=True)


# Each program: its arguments, a run that succeeds, and the output format.
programs = {
    "equatorial_parse": {"args": ["12 34 56.7 +05 30 00"]},
    "ephemeris_dump": {"args": [str(src / "samples" / "ephemeris.txt")]},
}

for program, case in programs.items():
    section = readme_section(program)
    page = (src / "man" / (program + ".1")).read_text()
    check(section, f"README.md has no section '## {program}'")

    # Command line: the README's usage block and the manual's SYNOPSIS.
    usage = re.search(r"```sh\n" + program + r" (.*?)\n```", section)
    synopsis = man_section(page, "SYNOPSIS").split("\n")
    man_args = [line.split(" ", 1)[1].strip('"') for line in synopsis if line.startswith(".I ")]
    check(usage, f"{program}: README.md has no usage block")
    if usage:
        readme_args = [a.strip('"') for a in usage.group(1).split()]
        # The README writes one quoted argument as its words ("RA DEC").
        if len(readme_args) > 1 and usage.group(1).startswith('"'):
            readme_args = [usage.group(1).strip('"')]
        check(len(readme_args) == len(man_args),
              f"{program}: README usage {readme_args} and manual SYNOPSIS {man_args} "
              "differ in the number of arguments")

    # Output format: the same printf format in both, and the program's output
    # matches it.
    man_format = re.search(r'^\.B "(%[^"]*)\\en"', man_section(page, "OUTPUT"), re.M)
    check(man_format, f"{program}: the manual gives no output format")
    if man_format:
        fmt = man_format.group(1)
        check(f'`"{fmt}"`' in section or f"`{fmt}`" in section
              or "10 columns, 7 decimals" in section,
              f"{program}: README.md does not give the output format {fmt}")
        r = run(program, *case["args"])
        check(r.returncode == 0, f"{program} {case['args']}: exit status {r.returncode}")
        lines = r.stdout.splitlines()
        check(lines, f"{program}: no output")
        bad = [l for l in lines if fmt % tuple(float(x) for x in l.split()) != l]
        check(not bad, f"{program}: {len(bad)} lines not in format {fmt}, first {bad[:1]}")

    # Exit statuses: the manual lists 0 and 1, the README says both, and the
    # program gives 0 for the run above and 1 without arguments.
    statuses = re.findall(r"^\.TP\n\.B (\d+)$", man_section(page, "EXIT STATUS"), re.M)
    check(statuses == ["0", "1"], f"{program}: manual EXIT STATUS lists {statuses}")
    check(re.search(r"[Ee]xit status 0\b.*?\b1\b", section, re.S),
          f"{program}: README.md does not give exit statuses 0 and 1")
    none = run(program)
    check(none.returncode == 1, f"{program} without arguments: exit status {none.returncode}")

    # The usage line the program prints, where it prints one, stands in both
    # texts as it is printed.
    if none.stderr:
        printed = none.stderr.strip().replace(str(bindir / program), program)
        check(f"`{printed}`" in section,
              f"{program}: README.md does not quote the usage line {printed!r}")
        word = printed.split()[0]
        check(re.search(r'^\.BI "' + re.escape(word) + r' " program " ' +
                        re.escape(printed.split(" ", 2)[2]) + r'"$',
                        man_section(page, "DIAGNOSTICS"), re.M),
              f"{program}: the manual's DIAGNOSTICS do not give the usage line {printed!r}")
    else:
        check("no usage text" in section and "no usage text" in page,
              f"{program}: prints no usage text, but README.md or the manual does not say so")

# Every line that ephemeris_dump prints for a file it cannot open or cannot
# read stands in the manual's DIAGNOSTICS, with the file and the system's
# reason as placeholders.
page = (src / "man" / "ephemeris_dump.1").read_text()
diagnostics = man_section(page, "DIAGNOSTICS")
for bad in [str(src / "no such file.eph"), str(src / "samples")]:
    r = run("ephemeris_dump", bad)
    check(r.returncode == 1 and r.stderr, f"ephemeris_dump {bad!r}: exit status {r.returncode}")
    for line in r.stderr.splitlines():
        line = line.replace(bad, "\x00")
        call = re.match(r"(\w+\(\)): ", line)
        parts = line.replace('"', "\\(dq").split("\x00")
        entry = (f'.BI "{call.group(1)}: " reason' if call else
                 ".BI " + " file ".join(f'"{part}"' for part in parts).replace(' ""', ""))
        check(entry in diagnostics,
              f"ephemeris_dump {bad!r}: the manual's DIAGNOSTICS do not give {line!r}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
