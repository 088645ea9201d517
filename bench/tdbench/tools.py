"""The build, the inputs, and the three ways of measuring one command on
one input: callgrind's instructions, GNU time's peak memory, hyperfine's
wall time."""

import datetime
import json
import os
import re
import shutil
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
OUT = ROOT / "build-bench"
INPUTS = OUT / "inputs"
PEERS = OUT / "peers"
UNHARDENED = OUT / "unhardened"
MB = 1_000_000              # a megabyte is 10^6 bytes

# No single run of anything here takes longer on a sane machine; a run
# past it is stuck, and is stopped with everything it started.
TIMEOUT_SECONDS = 3600


class Failure(Exception):
    """A figure that could not be measured, or a step that failed."""


def stage(text):
    print(f"=== {text} ({datetime.datetime.now(datetime.timezone.utc):%H:%M:%S})", file=sys.stderr, flush=True)


# The process groups running now, so that a run stopped half-way stops them too.
_running = set()
_running_lock = threading.Lock()


def run(argv, what, timeout=TIMEOUT_SECONDS, **options):
    """run runs argv in a process group of its own, so that a timeout or an
    interruption stops whatever it started too; a non-zero status fails.
    What it wrote to the pipes asked for: (stdout, stderr)."""
    with subprocess.Popen([str(word) for word in argv], process_group=0, **options) as process:
        with _running_lock:
            _running.add(process.pid)
        try:
            out, err = process.communicate(timeout=timeout)
        except BaseException:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
        finally:
            with _running_lock:
                _running.discard(process.pid)
    if process.returncode != 0:
        said = (err or b"").decode(errors="replace").strip().splitlines()[-1:] if err is not None else []
        raise Failure(f"{what}: status {process.returncode}" + (f": {said[0]}" if said else ""))
    return out, err


def stop_all():
    """stop_all stops every process group run() has going, from any thread."""
    with _running_lock:
        for pid in _running:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def jobs():
    value = os.environ.get("JOBS", str(min(os.cpu_count() or 1, 8)))
    if not value.isdigit() or int(value) < 1:
        raise Failure(f"JOBS must be a whole number from 1, not {value!r}")
    return int(value)


def build(hardening):
    """build installs the tools and builds the program, the bench's programs
    and the peers into OUT; with hardening, the program again without the
    distribution's hardening flags into UNHARDENED."""
    stage(f"tools and build into {OUT.relative_to(ROOT)}")
    run([ROOT / "scripts" / "install-deps", "flex", "re2c", "time", "hyperfine", "valgrind"], "installing the tools")
    parallel = ["--parallel", str(jobs())]
    builds = [(OUT, ["-DTOKENDUMP_BENCH=ON"], ["tokendump", "lexbench", "geninput", "shrinkbench", "cutlexer"])]
    if hardening:
        builds.append((UNHARDENED, ["-DTOKENDUMP_HARDEN=OFF"], ["tokendump"]))
    for folder, settings, targets in builds:
        run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTOKENDUMP_TESTS=OFF",
             *settings], f"configuring {folder.name}", stdout=subprocess.DEVNULL)
        run(["cmake", "--build", folder, *parallel, "--target", *targets], f"building {folder.name}",
            stdout=subprocess.DEVNULL)
    run([ROOT / "bench" / "peers" / "build.sh", PEERS], "building the peers", stdout=subprocess.DEVNULL)


def input_name(kind, size):
    return f"{kind}-{size:g}MB"


def stale(path, *sources):
    """stale: path is missing or older than any of the sources."""
    return not path.exists() or any(path.stat().st_mtime < source.stat().st_mtime for source in sources)


def generate(kind, size, seed, path):
    """generate writes geninput's input of a kind and size in bytes to path;
    aside first, so that a run stopped half-way leaves no short input."""
    partial = path.with_suffix(".partial")
    with open(partial, "wb") as out:
        run([OUT / "bench" / "geninput", kind, str(size), str(seed)], f"generating {path}", stdout=out)
    partial.replace(path)


def make_input(name):
    """make_input writes INPUTS/name/prueba.txt (the file the program and
    the peers read by default) with geninput, unless it is there and newer
    than the generator; "empty" is an empty file. Its size in bytes. The
    test bench's inputs are folders of their own: "case-KIND-SIZE" adds
    prueba.expected, "cases-N" holds N small cases, "random-N" the N random
    inputs of a run of --against, each folder with its files' names in
    "list"."""
    for prefix, make in (("case-", make_case), ("cases-", make_cases), ("random-", make_randoms)):
        if name.startswith(prefix):
            return make(INPUTS / name, name[len(prefix):])
    folder = INPUTS / name
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "prueba.txt"
    generator = OUT / "bench" / "geninput"
    if name == "empty":
        path.write_bytes(b"")
    elif stale(path, generator):
        kind, size = name.rsplit("-", 1)
        generate(kind, round(float(size[:-2]) * MB), 1, path)
    return path.stat().st_size


def make_case(folder, name):
    """make_case: a test case, prueba.txt and the expected dump beside it."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "prueba.txt"
    expected = folder / "prueba.expected"
    if stale(path, OUT / "bench" / "geninput"):
        kind, size = name.rsplit("-", 1)
        generate(kind, round(float(size[:-2]) * MB), 1, path)
    if stale(expected, path, OUT / "tokendump"):
        partial = expected.with_suffix(".partial")
        with open(partial, "wb") as out:
            run([OUT / "tokendump", "prueba.txt"], f"dumping {path}", cwd=folder, stdout=out)
        partial.replace(expected)
    return path.stat().st_size


def make_cases(folder, count):
    """make_cases: count small typical cases, 2,000 bytes each, and their
    expected dumps."""
    folder.mkdir(parents=True, exist_ok=True)
    listed = folder / "list"
    if stale(listed, OUT / "bench" / "geninput", OUT / "tokendump"):
        names = [f"c{number:05d}.txt" for number in range(int(count))]
        for number, case in enumerate(names):
            generate("typical", 2000, number + 1, folder / case)
        run([OUT / "tokendump", "--test", "--update", "--force", "--no-actual", "."], f"expected dumps in {folder}",
            cwd=folder, stdout=subprocess.DEVNULL)
        listed.write_text("".join(f"{case}\n" for case in names))
    return sum((folder / case).stat().st_size for case in listed.read_text().split())


def make_randoms(folder, count):
    """make_randoms: the random inputs --against --seed 1 makes, each kept by
    a command that copies its input aside before it runs the peer on it."""
    folder.mkdir(parents=True, exist_ok=True)
    listed = folder / "list"
    if stale(listed, OUT / "tokendump"):
        kept = folder / "inputs"
        shutil.rmtree(kept, ignore_errors=True)
        kept.mkdir()
        capture = folder / "capture.sh"
        capture.write_text(f'#!/bin/sh\ncp "$1" "$(mktemp {shlex.quote(str(kept))}/XXXXXXXX)" && '
                           f'exec {shlex.quote(str(PEERS / "flex-peer"))} "$1"\n')
        capture.chmod(0o755)
        run([OUT / "tokendump", "--test", "--against", f"{capture} {{}}", "--random", str(count), "--seed", "1"],
            f"random inputs in {folder}", cwd=folder, stdout=subprocess.DEVNULL)
        inputs = sorted(kept.iterdir())
        if len(inputs) != int(count):
            raise Failure(f"random inputs in {folder}: {len(inputs)} kept of {count}")
        listed.write_text("".join(f"{path}\n" for path in inputs))
    return sum(Path(line).stat().st_size for line in listed.read_text().split())


def callgrind(name, command):
    """callgrind: the instructions of one whole run of command on an input."""
    _, err = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command.argv()],
              f"instructions of {command.label} on {name}", cwd=INPUTS / name, stdin=subprocess.DEVNULL,
              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    total = re.search(rb"Collected : (\d+)", err)
    if not total:
        raise Failure(f"instructions of {command.label} on {name}: callgrind gave no total")
    return int(total[1])


def peak_kib(name, command):
    """peak_kib: GNU time's maximum resident set size of one run, in KiB."""
    with tempfile.NamedTemporaryFile("r", prefix="tdbench-") as report:
        run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command.argv()],
            f"peak memory of {command.label} on {name}", cwd=INPUTS / name, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        words = report.read().split()
    if not words or not words[-1].isdigit():
        raise Failure(f"peak memory of {command.label} on {name}: GNU time gave no figure")
    return int(words[-1])


def hyperfine(name, lines, shell, runs):
    """hyperfine times the command lines, (label, line) pairs, one after
    another on an input, in one run of hyperfine; the median milliseconds
    of each, by label. With shell the lines go through hyperfine's shell,
    whose start it takes off; without, no shell is run at all."""
    with tempfile.NamedTemporaryFile("r", prefix="tdbench-", suffix=".json") as export:
        argv = ["hyperfine", "--style", "none", *runs, "--export-json", export.name, *([] if shell else ["-N"])]
        for label, line in lines:
            argv += ["-n", label, line]
        run(argv, f"wall time of {', '.join(label for label, _ in lines)} on {name}", cwd=INPUTS / name,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        results = json.load(export)["results"]
    return {entry["command"]: entry["median"] * 1000 for entry in results}


def shrink(name, arguments):
    """shrink: shrinkbench's figures of one shrink, by name."""
    out, _ = run([OUT / "bench" / "shrinkbench", *arguments], f"shrinking {name}", stdin=subprocess.DEVNULL,
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        figures = json.loads(out)
    except ValueError as error:
        raise Failure(f"shrinking {name}: shrinkbench gave no figures: {error}") from error
    return figures


def scratch():
    """scratch: a folder of its own for dumps written into a regular file,
    in memory where the machine has it, so that no disk's write-back is
    timed. The caller removes it."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") else OUT
    return Path(tempfile.mkdtemp(prefix="tdbench-", dir=base))


def versions():
    def first_line(argv):
        try:
            out, _ = run(argv, argv[0], timeout=60, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except (Failure, OSError):
            return f"{argv[0]} (no version)"
        return out.decode(errors="replace").strip().splitlines()[0]
    qt = first_line(["qtpaths6", "--qt-version"]) if shutil.which("qtpaths6") else "6"
    cpu = ""
    with open("/proc/cpuinfo") as info:
        cpu = next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "")
    return {"tools": [first_line(["flex", "--version"]), first_line(["re2c", "--version"]),
                      first_line(["hyperfine", "--version"]), first_line(["valgrind", "--version"]),
                      first_line(["g++", "--version"]), f"Qt {qt}"],
            "cores": os.cpu_count(), "cpu": cpu}
