"""Command line of astrokit.dask: python3 -m astrokit.dask --help."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
from typing import Any, Sequence

from . import WRITER_OPTIONS, connect, read_catalog, submit_images

# Jobs that finish within this many seconds show no progress bar.
_QUIET_SECONDS = 1.0

_DESCRIPTION = """\
Run astrokit jobs on a Dask cluster: the cluster at --scheduler ADDRESS,
or else a local cluster of worker processes on this machine's cores.

  catalog  parse the coordinate texts of a column of CSV files and write the
           rows with ra and dec (radians; empty where a text is rejected)
           added, as CSV
  images   convert FITS and PGM/PPM images to FITS, PGM or EPS

Run "python3 -m astrokit.dask JOB --help" for a job's arguments. A progress
bar is shown on a terminal when a job takes longer than a moment.
"""

_CATALOG = """\
Read CSV files (paths or glob patterns), parse the coordinate texts of
COLUMN with astrokit.parse_equatorial, and write every row with two columns
added: ra and dec in radians, empty where the text is rejected. OUTPUT is
one CSV file, or with a "*" in its name one file per partition, the "*"
replaced by the partition number. Prints the number of rows and of rejected
texts.
"""

_IMAGES = """\
Convert each INPUT (FITS or PGM/PPM, the kind found from its bytes) to
OUT_DIR/<input name without its last suffix>.<TO>. 16-bit data becomes
12-bit EPS unless --bits 8. Every output is written whole or not at all.
A file that cannot be converted is reported on standard error as
"INPUT: message" and the others go on; the exit status is then 1.
"""


def _workers(text: str) -> int:
    """A count of worker processes: 1 or more (a cluster of none never ends a job)."""
    n = int(text)
    if n < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {n}")
    return n


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m astrokit.dask",
        description=_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="address of a running Dask scheduler, e.g. tcp://host:8786 "
        "(default: start a local cluster of worker processes)",
    )
    parser.add_argument(
        "--workers",
        metavar="N",
        type=_workers,
        help="worker processes of the local cluster (default: one per core)",
    )
    parser.add_argument(
        "--progress",
        choices=("auto", "always", "never"),
        default="auto",
        help="progress bar: on a terminal for jobs longer than a moment (auto), always or never",
    )
    jobs = parser.add_subparsers(dest="job", metavar="JOB", required=True)

    cat = jobs.add_parser(
        "catalog",
        help="add ra and dec to CSV files of coordinate texts",
        description=_CATALOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    cat.add_argument("--column", required=True, help="name of the column of coordinate texts")
    cat.add_argument("--sep", default=",", help="field separator of the input and output (default: ,)")
    cat.add_argument("output", metavar="OUTPUT", help="CSV file to write (a '*' in the name: one file per partition)")
    cat.add_argument("inputs", metavar="INPUT", nargs="+", help="CSV files or glob patterns")

    img = jobs.add_parser(
        "images",
        help="convert images to FITS, PGM or EPS",
        description=_IMAGES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    img.add_argument("--to", required=True, choices=tuple(WRITER_OPTIONS), help="output kind")
    img.add_argument("--bits", type=int, choices=(8, 12), help="EPS sample depth (default: 12 for 16-bit data, else 8)")
    img.add_argument(
        "--box",
        type=int,
        nargs=2,
        metavar=("WIDTH", "HEIGHT"),
        help="EPS bounding box in whole points (default: the image's columns and rows)",
    )
    img.add_argument("out_dir", metavar="OUT_DIR", help="output directory (made if missing)")
    img.add_argument("inputs", metavar="INPUT", nargs="+", help="image files")
    return parser


def _show_progress(futures: Sequence[Any], mode: str) -> None:
    """Dask's own progress bar, unless the job is over within a moment."""
    from distributed import progress, wait

    if mode == "never" or (mode == "auto" and not sys.stdout.isatty()):
        return
    if mode == "auto":
        try:
            wait(futures, timeout=_QUIET_SECONDS)
            return
        except TimeoutError:
            pass
    progress(futures, notebook=False)
    sys.stdout.write("\n")
    sys.stdout.flush()


def _catalog(client: Any, args: argparse.Namespace) -> int:
    frame = read_catalog(args.inputs, args.column, sep=args.sep)
    single = "*" not in os.path.basename(args.output)
    writes = frame.to_csv(args.output, single_file=single, sep=args.sep, index=False, compute=False)
    if not isinstance(writes, (list, tuple)):
        writes = [writes]
    rows = frame.shape[0]
    rejected = frame["ra"].isna().sum()
    futures = client.compute([*writes, rows, rejected])
    _show_progress(futures, args.progress)
    values = client.gather(futures)
    n_rows, n_rejected = int(values[-2]), int(values[-1])
    print(f"{n_rows} rows, {n_rejected} texts rejected, written to {args.output}")
    return 0


def _images(client: Any, args: argparse.Namespace) -> int:
    options: dict[str, Any] = {}
    if args.bits is not None:
        options["bits"] = args.bits
    if args.box is not None:
        options["box"] = tuple(args.box)
    if args.to != "eps" and options:
        print("--bits and --box are options of --to eps", file=sys.stderr)
        return 2
    job = submit_images(client, args.inputs, args.out_dir, args.to, **options)
    _show_progress(job.futures, args.progress)
    results = job.results()
    failed = 0
    for src, _, error in results:
        if error is not None:
            failed += 1
            # One line per input, whatever lines the library's message has.
            print(f"{os.fsdecode(src)}: {'; '.join(error.splitlines())}", file=sys.stderr)
    print(f"{len(results) - failed} of {len(results)} images converted to {args.out_dir}")
    return 1 if failed else 0


def main(argv: Sequence[str] | None = None) -> int:
    # File names that are not UTF-8 come back to the terminal as the bytes
    # they are, whatever the locale's encoding, rather than as an error.
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(AttributeError, ValueError):
            stream.reconfigure(errors="surrogateescape")  # type: ignore[attr-defined]
    args = _parser().parse_args(argv)
    try:
        with connect(args.scheduler, n_workers=args.workers) as client:
            if args.job == "catalog":
                return _catalog(client, args)
            return _images(client, args)
    except (OSError, ValueError, KeyError) as exc:
        # A scheduler out of reach, inputs that match no file, a column that
        # is not there: one line, not a traceback.
        text = exc.args[0] if isinstance(exc, KeyError) and exc.args else str(exc)
        print(f"python3 -m astrokit.dask: {text}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
