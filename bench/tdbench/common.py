"""Paths, sizes and the few functions every stage shares."""

import datetime
import os
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
OUT = ROOT / "build-bench"
INPUTS = OUT / "inputs"
RESULTS_JSON = OUT / "results.json"
RESULTS_MD = ROOT / "bench" / "RESULTS.md"
NOTES_MARKER = "<!-- bench/run writes everything above this line; what follows is kept. -->"

TOKENDUMP = OUT / "tokendump"
LEXBENCH = OUT / "bench" / "lexbench"
GENINPUT = OUT / "bench" / "geninput"
STREAMFLOOR = OUT / "bench" / "streamfloor"
GATHER = OUT / "bench" / "gather"

MB = 1_000_000              # a megabyte is 10^6 bytes
KINDS = ["typical", "crlf", "utf8", "spaces", "blanklines", "digits", "errors"]
LONG_TOKEN_KINDS = ["spaces", "blanklines", "digits"]
TYPICAL_SIZES = [1, 2, 4, 8, 10, 100]
SCALING = [1, 2, 4, 8]      # sizes for callgrind, in MB, for every kind
CHECK_SIZES = [1, 4]        # sizes of the inputs of --check
FORMATS = ["json", "html"]
FORMAT_SCALING = [1, 8]     # sizes for callgrind of the formats
MEMORY_INPUTS = ["typical-1MB", "typical-100MB", "digits-4MB"]
FLAT_SMALL, FLAT_LARGE = "typical-1MB", "typical-100MB"
GOAL_INPUT = "typical-10MB"
PEERS = ["flex", "re2c"]
# The formats' output is checked token by token on inputs up to this size.
FORMAT_CHECK_BYTES = MB
# Above this size an input is timed in 3 runs without a warm-up.
LARGE_INPUT_BYTES = 20 * MB


class Failure(Exception):
    """A check that failed or a figure that could not be measured."""


def now():
    return f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC"


def stage(text):
    print(f"=== {text} ({datetime.datetime.now(datetime.timezone.utc):%H:%M:%S})", file=sys.stderr, flush=True)


def note(text):
    print(text, file=sys.stderr, flush=True)


def jobs_max():
    jobs = os.environ.get("JOBS")
    if jobs is None:
        return min(os.cpu_count() or 1, 8)
    if not jobs.isdigit() or int(jobs) < 1:
        raise Failure(f"JOBS must be a whole number from 1, not {jobs!r}")
    return int(jobs)


def run(argv, what, **options):
    """run runs argv to its end; a non-zero status is a Failure naming what."""
    done = subprocess.run(argv, **options)
    if done.returncode != 0:
        raise Failure(f"{what}: {shlex.join(map(str, argv))} exited with status {done.returncode}")
    return done
