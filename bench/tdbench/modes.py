"""The measurements of what the program does beyond the one dump to
/dev/null: one long token in every format, the test and differential
modes, the table and the counts, output written in blocks, start-up, and
the hardening flags. Each needs an option that a build may not have yet:
a group whose option the program lacks records why, and the report says
"not measured" with that reason while the run fails."""

import os
import random
import re
import shlex
import shutil
import subprocess
import tempfile
from pathlib import Path

from .commands import (COUNT, FAST_MODE, FORMAT_COMMANDS, LEXER, LEXER_FAST, LINE_BUFFERED, TABLE, TEXT,
                       UNHARDENED, UNHARDENED_OUT, Command, peer_binary, peer_buffered, peer_dump, program)
from .common import (FLAT_LARGE, FLAT_SMALL, FORMAT_SCALING, GOAL_INPUT, INPUTS, KINDS, LEXBENCH, OUT,
                     ROOT, TOKENDUMP, Failure, note, run)
from .checks import count_problem
from .inputs import generated, make_input
from .measurements import SHORT_RUNS, Job, callgrind, hyperfine, peak_memory


class Unsupported(Failure):
    """The program (or a bench program) lacks an option a group needs."""


# ---- What the build can do ---------------------------------------------------

def probe(argv, what, folder=None):
    """probe: why argv fails on an empty input (what it is for), or None."""
    folder = folder or INPUTS / "empty"
    try:
        done = subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"{what}: {shlex.join(map(str, argv))} cannot run ({error})"
    if done.returncode == 0:
        return None
    said = (done.stderr.strip().splitlines() or ["no message"])[0]
    return f"{what}: the build has no {shlex.join(map(str, argv[1:]))} yet (status {done.returncode}: {said})"


def probe_test_mode():
    folder = Path(tempfile.mkdtemp(prefix="bench-probe-"))
    try:
        (folder / "case.txt").write_text("1+2\n")
        with open(folder / "case.expected", "wb") as expected:
            run([TOKENDUMP, "case.txt"], "the probe's expected dump", cwd=folder, stdout=expected)
        return probe([TOKENDUMP, "--test", "case.txt"], "the test mode", folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def probe_against():
    return probe([TOKENDUMP, "--test", "--against", f"{peer_binary('flex')} {{}}", "--random", "3", "--seed", "1"],
                 "the differential mode")


def probe_harden():
    cache = OUT / "CMakeCache.txt"
    if cache.exists() and "TOKENDUMP_HARDEN:" in cache.read_text():
        return None
    return "the hardening flags: the build has no TOKENDUMP_HARDEN option yet"


FEATURES = {
    "table": lambda: probe(TABLE.argv(), "the table format"),
    "count": lambda: probe(COUNT.argv(), "the counts"),
    "line-buffered": lambda: probe(LINE_BUFFERED.argv(), "the line-buffered dump"),
    "test": probe_test_mode,
    "against": probe_against,
    "fast": lambda: probe(LEXER_FAST.argv(), "core lexing through the fast accessors"),
    "harden": probe_harden,
}


def probe_features():
    """probe_features: the features the build lacks, with why."""
    missing = {}
    for name, check in FEATURES.items():
        reason = check()
        if reason:
            missing[name] = reason
    return missing


def require(session, *features):
    for feature in features:
        reason = session.results["unsupported"].get(feature)
        if reason:
            raise Unsupported(reason)


def hyperfine_figures(timing):
    """hyperfine_figures keeps of an export entry what the report reads."""
    return {label: {key: entry[key] for key in ("median", "mean", "stddev", "min", "max")}
            for label, entry in timing.items()}


# ---- One long token ----------------------------------------------------------

LONG_TOKENS = [generated("digits", 100), generated("blanklines", 100)]


def long_token_formats(session):
    formats = [("text", TEXT)] + [(name, command) for name, command in FORMAT_COMMANDS.items()]
    if "table" not in session.results["unsupported"]:
        formats.append(("table", TABLE))
    return formats


def long_token_jobs(session):
    """long_token_jobs: the peak of each format on each long token, and on
    the ordinary typical input, its ordinary peak."""
    for item in LONG_TOKENS:
        make_input(item)
        session.record(item.size(), "long_token", "chars", item.name)
    jobs = []
    for _, command in long_token_formats(session):
        jobs += [Job(peak_memory, item.name, command, ("long_token", "peak_kib", item.name, command.label), first=True)
                 for item in LONG_TOKENS]
        jobs.append(Job(peak_memory, FLAT_SMALL, command, ("long_token", "ordinary_kib", command.label)))
    return jobs


# ---- The test mode -----------------------------------------------------------

TEST_CASES = 1000
CORPUS = INPUTS / "test-corpus"
LARGE_CASE = INPUTS / "test-large"
TEST_LOOP = ('for case in cases/*.txt; do {tokendump} "$case" | cmp -s - "${{case%.txt}}.expected" || exit 1; '
             'done')


def case_texts(session):
    """case_texts: TEST_CASES small inputs, cut from the 1 MB inputs of
    every kind at line ends, 1 to 30 lines (or 100 to 2,000 bytes of the
    one-token kinds) each; the same every run."""
    draw = random.Random(18)
    sources = {kind: (INPUTS / f"{kind}-1MB" / "prueba.txt").read_bytes() for kind in KINDS}
    for number in range(TEST_CASES):
        text = sources[KINDS[number % len(KINDS)]]
        start = draw.randrange(len(text) - 4096)
        if b"\n" in text[start:start + 4096].rstrip(b"\n"):
            start = text.index(b"\n", start) + 1
            end = start
            for _ in range(draw.randint(1, 30)):
                end = text.index(b"\n", end) + 1
        else:
            end = start + draw.randint(100, 2000)
        yield number, text[start:end]


def make_corpus(session):
    """make_corpus writes the corpus afresh, each case's expected dump made
    by tokendump itself, so that every case passes."""
    cases = CORPUS / "cases"
    shutil.rmtree(cases, ignore_errors=True)
    cases.mkdir(parents=True)
    paths = []
    for number, text in case_texts(session):
        path = cases / f"case-{number:04}.txt"
        path.write_bytes(text)
        paths.append(path)

    def expect(path):
        with open(path.with_suffix(".expected"), "wb") as out:
            run([TOKENDUMP, path], f"the expected dump of {path.name}", stdout=out)
    list(session.pool.map(expect, paths))
    return sum(path.stat().st_size for path in paths)


def make_large_case():
    """make_large_case: typical-100MB as one case, with its expected dump,
    made again only when tokendump is newer."""
    LARGE_CASE.mkdir(parents=True, exist_ok=True)
    case, expected = LARGE_CASE / "case.txt", LARGE_CASE / "case.expected"
    source = INPUTS / FLAT_LARGE / "prueba.txt"
    if not case.exists() or case.stat().st_ino != source.stat().st_ino:
        case.unlink(missing_ok=True)
        os.link(source, case)
    if not expected.exists() or expected.stat().st_mtime < TOKENDUMP.stat().st_mtime:
        partial = expected.with_suffix(".partial")
        with open(partial, "wb") as out:
            run([TOKENDUMP, case], "the large case's expected dump", stdout=out)
        partial.replace(expected)
    return expected.stat().st_size


TEST_CORPUS = program(TOKENDUMP, "--test", "cases", label="tokendump --test cases")
TEST_LOOP_COMMAND = Command("shell loop: tokendump CASE | cmp - CASE.expected",
                            (TEST_LOOP.format(tokendump=shlex.quote(str(TOKENDUMP))),), shell=True)
TEST_LARGE = program(TOKENDUMP, "--test", "case.txt", label="tokendump --test case.txt")
TEST_LARGE_DUMP = program(TOKENDUMP, "case.txt", label="tokendump case.txt")


def measure_test_mode(session):
    require(session, "test")
    corpus_bytes = make_corpus(session)
    timing = session.attempt(hyperfine, CORPUS.name, SHORT_RUNS, [TEST_CORPUS])
    looped = session.attempt(hyperfine, CORPUS.name, ["--runs", "3"], [TEST_LOOP_COMMAND], True)
    if timing and looped:
        session.record({"cases": TEST_CASES, "bytes": corpus_bytes, **hyperfine_figures(timing),
                        **hyperfine_figures(looped)}, "test_mode", "corpus")
    note("  the 100 MB case")
    expected_bytes = make_large_case()
    timing = session.attempt(hyperfine, LARGE_CASE.name, ["--warmup", "1", "--runs", "3"],
                             [TEST_LARGE, TEST_LARGE_DUMP])
    if timing:
        session.record({"bytes": (LARGE_CASE / "case.txt").stat().st_size, "expected_bytes": expected_bytes,
                        **hyperfine_figures(timing)}, "test_mode", "large")


# ---- The differential mode ---------------------------------------------------

RANDOM_CASES = 1000
SEED = 1
SHRINK_BYTES = 300          # the size of the failing input whose shrinking is timed
DIFFERENTIAL = INPUTS / "differential"
# A lexer that is the flex peer but for one bug: an ADD token is named
# SUB. It can log the size of every input it is given, which tells the
# size of the first random input (the one that is shrunk) and how many
# runs the shrinking took.
BUGGY_LEXER = """#!/bin/sh
[ -n "$BUGGY_LOG" ] && wc -c < "$1" >> "$BUGGY_LOG"
{peer} "$1" | sed 's/NAME\\[ADD\\]/NAME[SUB]/'
"""


def differential(*options, label):
    """differential: RANDOM_CASES random cases against the flex peer's dump."""
    against = f"{peer_binary('flex')} {{}}"
    return program(TOKENDUMP, "--test", "--against", against, "--random", str(RANDOM_CASES), "--seed", str(SEED),
                   *options, label=label)


DIFFERENTIAL_SEED = SEED
DIFFERENTIAL_DEFAULT = differential(label=f"tokendump --test --against flex --random {RANDOM_CASES}")
DIFFERENTIAL_SINGLE = differential("--jobs", "1", label=f"tokendump --test --against flex --random {RANDOM_CASES} "
                                                        "--jobs 1")
SHRINK, NO_SHRINK = "shrink", "no shrink"       # the labels of the shrinking's two runs


def buggy_run(seed, shrink):
    """buggy_run: the argv of one random case checked against the buggy lexer."""
    return [str(TOKENDUMP), "--test", "--against", f"{DIFFERENTIAL / 'buggy-lexer'} {{}}", "--random", "1",
            "--seed", str(seed), "--shrink", str(shrink), "--jobs", "1"]


def logged_sizes(seed, shrink):
    """logged_sizes: the size of each input the buggy lexer was given."""
    log = DIFFERENTIAL / "buggy.log"
    log.unlink(missing_ok=True)
    subprocess.run(buggy_run(seed, shrink), cwd=DIFFERENTIAL, env={**os.environ, "BUGGY_LOG": str(log)},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return [int(line) for line in log.read_text().split()] if log.exists() else []


def shrink_seed():
    """shrink_seed: the first seed whose one random input is about
    SHRINK_BYTES long and shows the bug."""
    for seed in range(1, 3000):
        sizes = logged_sizes(seed, 0)
        if sizes and abs(sizes[0] - SHRINK_BYTES) <= SHRINK_BYTES // 50:
            done = subprocess.run(buggy_run(seed, 0), cwd=DIFFERENTIAL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=600)
            if done.returncode == 1:
                return seed, sizes[0]
    raise Failure(f"shrinking: no seed below 3000 gives a failing random input of about {SHRINK_BYTES} bytes")


def measure_differential(session):
    require(session, "against")
    DIFFERENTIAL.mkdir(parents=True, exist_ok=True)
    timing = session.attempt(hyperfine, DIFFERENTIAL.name, ["--warmup", "1", "--min-runs", "3", "--max-runs", "5"],
                             [DIFFERENTIAL_DEFAULT, DIFFERENTIAL_SINGLE])
    if timing:
        session.record({"cases": RANDOM_CASES, "processors": os.cpu_count(), **hyperfine_figures(timing)},
                       "differential", "random")

    buggy = DIFFERENTIAL / "buggy-lexer"
    buggy.write_text(BUGGY_LEXER.format(peer=shlex.quote(str(peer_binary("flex")))))
    buggy.chmod(0o755)
    seed, size = session.attempt(shrink_seed) or (None, None)
    if seed is None:
        return
    runs = len(logged_sizes(seed, 1)) - len(logged_sizes(seed, 0))
    shrunk = Command(SHRINK, tuple(buggy_run(seed, 1)))
    whole = Command(NO_SHRINK, tuple(buggy_run(seed, 0)))
    # Both fail (status 1), as they must: the buggy lexer differs.
    timing = session.attempt(hyperfine, DIFFERENTIAL.name, ["--warmup", "1", "--runs", "5", "-i"], [shrunk, whole])
    if timing:
        session.record({"seed": seed, "bytes": size, "lexer_runs": runs, **hyperfine_figures(timing)},
                       "differential", "shrink")


# ---- The table and the counts ------------------------------------------------

def reading_jobs(session):
    if "table" in session.results["unsupported"]:
        return []
    pairs = [(f"{kind}-{size}MB", TABLE) for size in reversed(FORMAT_SCALING) for kind in KINDS]
    jobs = [Job(callgrind, name, command, ("reading", "instructions", name, command.label)) for name, command in pairs]
    jobs.append(Job(callgrind, "empty", TABLE, ("reading", "instructions", "empty", TABLE.label)))
    jobs += [Job(peak_memory, name, TABLE, ("reading", "peak_memory_kib", name, TABLE.label), first=name == FLAT_LARGE)
             for name in (FLAT_SMALL, FLAT_LARGE)]
    return jobs


def measure_reading(session):
    require(session, "table", "count")
    problem = count_problem(INPUTS / GOAL_INPUT, GOAL_INPUT, session.inputs[GOAL_INPUT]["tokens"])
    if problem:
        raise Failure(problem)
    done = session.attempt(lambda: run([LEXBENCH, "--runs", "5", INPUTS / GOAL_INPUT / "prueba.txt"],
                                       f"core lexing of {GOAL_INPUT}", capture_output=True, text=True))
    if done is not None:
        session.record(float(done.stdout.split()[4]), "reading", "lexbench_seconds", GOAL_INPUT)
    timing = session.attempt(hyperfine, GOAL_INPUT, SHORT_RUNS, [TEXT, TABLE, COUNT])
    if timing:
        session.record(hyperfine_figures(timing), "reading", "dump", GOAL_INPUT)


# ---- Output in blocks --------------------------------------------------------

def scratch():
    """scratch: a folder for dumps written to a regular file, in memory
    where the machine has one, so that the disk's write-back is not timed."""
    folder = Path("/dev/shm") if Path("/dev/shm").is_dir() else OUT
    folder = folder / f"tokendump-bench-{os.getpid()}"
    folder.mkdir(exist_ok=True)
    return folder


def into_file(command, path, label=None):
    return Command(label or f"{command.label} > FILE", (command.line(), ">", shlex.quote(str(path))),
                   owner=command.owner, shell=True)


def pipe_commands(path):
    """pipe_commands: the dump through a pipe out, and through a pipe in into a file."""
    tokendump = shlex.quote(str(TOKENDUMP))
    return [Command("tokendump | wc -c", (tokendump, "|", "wc", "-c"), shell=True),
            Command("cat prueba.txt | tokendump - > FILE",
                    ("cat", "prueba.txt", "|", tokendump, "-", ">", shlex.quote(str(path))), shell=True)]


PIPE_COMMANDS = pipe_commands("FILE")


def output_formats(session):
    formats = [TEXT] + list(FORMAT_COMMANDS.values())
    if "table" not in session.results["unsupported"]:
        formats.append(TABLE)
    return formats


def output_commands(session, path):
    """output_commands: the dumps into a file, in each format, beside the
    buffered peer's; then the pipe out and the pipe in."""
    commands = [into_file(command, path) for command in output_formats(session)]
    commands.append(into_file(peer_buffered("flex"), path))
    return commands + pipe_commands(path)


WRITE_CALLS = ("write", "writev", "pwrite64", "pwritev")


def write_calls(name, command, path):
    """write_calls: strace -c's count of the writes of one dump into a
    file, and the bytes written."""
    with tempfile.NamedTemporaryFile("r") as report, open(path, "wb") as out:
        done = subprocess.run(["strace", "-c", "-o", report.name, "-e", "trace=" + ",".join(WRITE_CALLS),
                               *command.argv()], cwd=INPUTS / name, stdout=out, stderr=subprocess.PIPE, text=True)
        table = report.read()
    written = path.stat().st_size
    path.unlink(missing_ok=True)
    if done.returncode != 0:
        raise Failure(f"writes of {command.label} on {name}: status {done.returncode}, {done.stderr.strip()[-200:]}")
    calls = 0
    for line in table.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in WRITE_CALLS and fields[3].isdigit():
            calls += int(fields[3])
    return {"calls": calls, "bytes": written}


def output_jobs(session):
    # A build that still flushes every line would take minutes under strace
    # for a count that is the tokens': the writes wait for the blocks.
    if "line-buffered" in session.results["unsupported"]:
        return []
    folder = scratch()
    jobs = []
    for index, command in enumerate(output_formats(session) + [peer_buffered("flex")]):
        path = folder / f"writes-{index}.out"
        jobs.append(Job(lambda name, command, path=path: write_calls(name, command, path), GOAL_INPUT, command,
                        ("output", "writes", command.label)))
    return jobs


def measure_output(session):
    folder = scratch()
    path = folder / "dump.out"
    try:
        timing = session.attempt(hyperfine, GOAL_INPUT, SHORT_RUNS, output_commands(session, path), True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if timing:
        session.record(hyperfine_figures(timing), "output", "dump", GOAL_INPUT)
    session.record(session.inputs[GOAL_INPUT]["dump_bytes"], "output", "dump_bytes")
    # Start-up: the program on an empty file, beside a peer and a program
    # of the same library without the toolkit's application object.
    startup = [TEXT, peer_dump("flex"), LEXER]
    timing = session.attempt(hyperfine, "empty", ["--warmup", "3", "--min-runs", "20"], startup)
    if timing:
        session.record(hyperfine_figures(timing), "output", "startup")
    for command in startup:
        session.record(loaded_libraries(command.argv()), "output", "libraries", command.label)


def loaded_libraries(argv):
    """loaded_libraries: how many shared objects the dynamic loader starts for argv."""
    done = subprocess.run(argv, cwd=INPUTS / "empty", env={**os.environ, "LD_DEBUG": "libs"},
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return len(set(re.findall(r"calling init: (\S+)", done.stderr)))


# ---- Core lexing through the fast accessors ----------------------------------

def fast_core_jobs(session):
    if "fast" in session.results["unsupported"]:
        return []
    names = [f"typical-{size}MB" for size in (1, 8)] + ["empty"]
    return [Job(callgrind, name, LEXER_FAST, ("fast_core", "instructions", name, LEXER_FAST.label)) for name in names]


def measure_fast_core(session):
    require(session, "fast")
    for name in (GOAL_INPUT, FLAT_LARGE):
        done = session.attempt(lambda: run([LEXBENCH, "--runs", "5", FAST_MODE, INPUTS / name / "prueba.txt"],
                                           f"fast core lexing of {name}", capture_output=True, text=True))
        if done is not None:
            session.record(float(done.stdout.split()[4]), "fast_core", "lexbench_seconds", name)


# ---- The hardening flags -----------------------------------------------------

def build_unhardened(again=True):
    """build_unhardened: the program again, with the hardening flags off.
    A build folder left half-built by a stopped run is made anew once."""
    run(["cmake", "-S", ROOT, "-B", UNHARDENED_OUT, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DTOKENDUMP_TESTS=OFF", "-DTOKENDUMP_HARDEN=OFF"], "configuring without hardening",
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", UNHARDENED_OUT, "--target", "tokendump"], "building without hardening",
        stdout=subprocess.DEVNULL)
    done = subprocess.run(UNHARDENED.argv() + [str(ROOT / "examples" / "prueba.txt")], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        if not again:
            raise Failure(f"the program built without hardening fails at once (status {done.returncode})")
        shutil.rmtree(UNHARDENED_OUT)
        build_unhardened(again=False)


def hardening_jobs(session):
    if "harden" in session.results["unsupported"]:
        return []
    return [Job(callgrind, name, command, ("hardening", "instructions", name, command.label))
            for name in ("typical-1MB", "empty") for command in (TEXT, UNHARDENED)]


def measure_hardening(session):
    require(session, "harden")
    timing = session.attempt(hyperfine, GOAL_INPUT, SHORT_RUNS, [TEXT, UNHARDENED])
    if timing:
        session.record(hyperfine_figures(timing), "hardening", "dump", GOAL_INPUT)

