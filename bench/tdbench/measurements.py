"""The measurements, in groups: each group writes its own sections of
results.json, so that a run of some groups (bench/run --only) can replace
those sections and keep the rest. The callgrind and peak-memory jobs, which
no load can skew, go side by side; timings run one at a time."""

import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field

from .commands import (FORMAT_COMMANDS, LEXER, LINE_BUFFERED, TEXT, file_read, peer_buffered, peer_count, peer_dump,
                       pipe_read, stream_floor)
from .common import (FLAT_LARGE, FLAT_SMALL, FORMAT_SCALING, FORMATS, GOAL_INPUT, INPUTS, KINDS,
                     LARGE_INPUT_BYTES, LEXBENCH, LONG_TOKEN_KINDS, MEMORY_INPUTS, OUT, SCALING, Failure,
                     note, run)


# ---- Tools -------------------------------------------------------------------

def callgrind(name, command):
    """callgrind: the instructions of one whole run."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command.argv()],
                          cwd=INPUTS / name, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not total:
        raise Failure(f"instructions of {command.label} on {name}: status {done.returncode}, "
                      f"{done.stderr.strip().splitlines()[-1:] or 'no output'}")
    return int(total[1])


def peak_memory(name, command):
    """peak_memory: GNU time's maximum resident set size, in KiB."""
    with tempfile.NamedTemporaryFile("r") as report:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command.argv()],
                              cwd=INPUTS / name, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = report.read().split()
    if done.returncode != 0 or not lines or not lines[-1].isdigit():
        raise Failure(f"peak memory of {command.label} on {name}: status {done.returncode}, "
                      f"{done.stderr.strip()[-200:]}")
    return int(lines[-1])


def hyperfine(name, options, commands, shell=False):
    """hyperfine times commands in the input's folder, the output thrown
    away; its export, by label."""
    with tempfile.NamedTemporaryFile("r", suffix=".json") as export, \
            open(OUT / "hyperfine.log", "a") as log:
        argv = ["hyperfine", "--style", "basic", *options, "--export-json", export.name]
        if not shell:
            argv.append("-N")
        for command in commands:
            argv += ["-n", command.label, command.line()]
        log.write(f"# {name}: {shlex.join(argv)}\n")
        log.flush()
        done = subprocess.run(argv, cwd=INPUTS / name, stdout=log, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            labels = ", ".join(command.label for command in commands)
            raise Failure(f"wall time of {labels} on {name}: {done.stderr.strip()[-300:]}")
        exported = json.load(export)
    return {entry["command"]: entry for entry in exported["results"]}


SHORT_RUNS = ["--warmup", "1", "--min-runs", "5", "--max-runs", "10"]


def tool_versions():
    def first_line(argv):
        done = subprocess.run(argv, capture_output=True, text=True)
        return (done.stdout or done.stderr).strip().splitlines()[0]
    qt = ""
    if shutil.which("qtpaths6"):
        qt = subprocess.run(["qtpaths6", "--qt-version"], capture_output=True, text=True).stdout.strip()
    cpu = ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {
        "flex": first_line(["flex", "--version"]),
        "re2c": first_line(["re2c", "--version"]),
        "hyperfine": first_line(["hyperfine", "--version"]),
        "valgrind": first_line(["valgrind", "--version"]),
        "compiler": first_line(["g++", "--version"]),
        "qt": f"Qt {qt or 6}",
        "cores": os.cpu_count(),
        "cpu": cpu,
    }


def timed_names(names):
    """timed_names: the inputs timed, of names in table order."""
    return [name for name in names if name.startswith("typical-") or name.endswith("-4MB") or name == "example"]


# ---- One run of some groups -------------------------------------------------

@dataclass
class Session:
    """Session is what the groups of one run share: the inputs' figures from
    the checks, the peers and formats that passed them, and the results."""
    inputs: dict                # name: figures (bytes, tokens, chars, dump_bytes)
    peers: list
    excluded: set               # owners that failed a check
    pool: object                # the executor for side-by-side jobs
    results: dict
    failures: list = field(default_factory=list)

    def attempt(self, what, *arguments):
        """attempt: what(*arguments), or None with the Failure noted."""
        try:
            return what(*arguments)
        except Failure as error:
            self.failures.append(str(error))
            note(f"FAILED: {error}")
            return None

    def wanted(self, command):
        return command.owner not in self.excluded

    def formats(self):
        return [FORMAT_COMMANDS[name] for name in FORMATS if name not in self.excluded]

    def record(self, value, *keys):
        """record puts value in results at keys, the last one its own."""
        if value is None:
            return
        section = self.results
        for key in keys[:-1]:
            section = section.setdefault(key, {})
        section[keys[-1]] = value


@dataclass
class Job:
    """Job is one side-by-side measurement: what(name, command) at keys."""
    what: object
    name: str
    command: object
    keys: tuple
    first: bool = False         # one of the longest, started first


@dataclass
class Group:
    name: str
    sections: list              # the key paths in results.json it writes
    jobs: object = None         # Session -> [Job], run side by side
    measure: object = None      # Session -> None, run alone
    what: str = ""


# ---- Instructions and memory -------------------------------------------------

def callgrind_jobs(session):
    """callgrind_jobs: the longest first: the dumps of token-dense text,
    then by size."""
    formats = session.formats()
    counts = [peer_count(peer) for peer in session.peers]
    pairs = []
    dense = ["errors", "utf8", "crlf", "typical"]
    for size in reversed(SCALING):
        for kind in dense:
            pairs.append((f"{kind}-{size}MB", TEXT))
            if size in FORMAT_SCALING:
                pairs += [(f"{kind}-{size}MB", command) for command in formats]
    for size in reversed(SCALING):
        for kind in KINDS:
            commands = [LEXER] + counts
            if kind not in dense:
                commands.append(TEXT)
                if size in FORMAT_SCALING:
                    commands += formats
            pairs += [(f"{kind}-{size}MB", command) for command in commands]
    pairs += [("empty", command) for command in [TEXT, LEXER] + counts + formats]
    missing = {name for name, _ in pairs} - set(session.inputs)
    assert not missing, missing
    return [Job(callgrind, name, command, ("instructions", name, command.label)) for name, command in pairs]


def memory_jobs(session):
    pairs = [(name, TEXT) for name in MEMORY_INPUTS]
    pairs += [(name, peer_dump(peer)) for name in MEMORY_INPUTS for peer in session.peers]
    pairs += [(f"{kind}-{size}MB", TEXT) for kind in LONG_TOKEN_KINDS for size in SCALING]
    pairs += [(name, command) for name in (FLAT_SMALL, FLAT_LARGE) for command in session.formats()]
    # The 100 MB runs are among the longest: they go first.
    return [Job(peak_memory, name, command, ("peak_memory_kib", name, command.label), first=name == FLAT_LARGE)
            for name, command in pairs]


# ---- Wall time ---------------------------------------------------------------

def measure_dump(session):
    for name in timed_names(session.inputs):
        options = SHORT_RUNS
        if session.inputs[name]["bytes"] > LARGE_INPUT_BYTES:
            options = ["--runs", "3"]
        commands = [TEXT]
        # The dump that flushes every line, as the peers' dump modes do, once
        # the default writes in blocks.
        if "line-buffered" not in session.results["unsupported"]:
            commands.append(LINE_BUFFERED)
        for peer in session.peers:
            commands += [peer_dump(peer), peer_buffered(peer)]
        if name == GOAL_INPUT:
            commands += session.formats()
            # The stream alone, writing as many lines of the same mean length.
            figures = session.inputs[name]
            commands.append(stream_floor(figures["tokens"], figures["dump_bytes"] // max(figures["tokens"], 1) - 1))
        note(f"  {name}")
        session.record(session.attempt(hyperfine, name, options, commands), "hyperfine", "dump", name)


def measure_pipe(session):
    if "pipe" in session.excluded:
        return
    timing = session.attempt(hyperfine, GOAL_INPUT, SHORT_RUNS, [file_read(), pipe_read()], True)
    session.record(timing, "hyperfine", "pipe", GOAL_INPUT)


def measure_core(session):
    for name in timed_names(session.inputs):
        if name == "example":
            continue
        done = session.attempt(lambda: run([LEXBENCH, "--runs", "5", INPUTS / name / "prueba.txt"],
                                           f"core lexing of {name}", capture_output=True, text=True))
        if done is not None:
            session.record(float(done.stdout.split()[4]), "lexbench_seconds", name)
        commands = [peer_count(peer) for peer in session.peers]
        if commands:
            timing = session.attempt(hyperfine, name, ["--warmup", "1", "--min-runs", "5", "--max-runs", "20"],
                                     commands)
            session.record(timing, "hyperfine", "core", name)
