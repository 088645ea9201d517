"""The checks: every peer's dump, flushed and --buffered, byte for byte
against tokendump's; the counts against the Lexer library's; tokendump's
other ways in (a named FILE, a pipe) and its other formats. A command that
fails a check is left out of the measurements, by its owner."""

import concurrent.futures
import itertools
import json
import multiprocessing
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from .commands import (COUNT, FORMAT_COMMANDS, TEXT, every_dump_mode, file_read, peer_count, pipe_read)
from .common import FORMAT_CHECK_BYTES, GATHER, LEXBENCH, PEERS, ROOT, Failure, run, stage

CHUNK = 1 << 20


class Dump:
    """Dump is one command's output as it comes, run on an input, through
    gather, which spares the reader a wake-up for every line written."""

    def __init__(self, command, item):
        self.command = command
        self.label = command.label
        self.argv = command.argv()
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(self.argv, cwd=command.cwd(item), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=self.errors)
        self.gather = subprocess.Popen([GATHER], stdin=self.process.stdout, stdout=subprocess.PIPE)
        self.process.stdout.close()
        self.stream = self.gather.stdout        # for reading line by line
        self.fd = self.stream.fileno()          # for reading blocks
        self.abandoned = False

    def read(self, size):
        return os.read(self.fd, size)

    def read_exactly(self, size):
        parts = []
        while size:
            part = os.read(self.fd, min(size, CHUNK))
            if not part:
                break
            parts.append(part)
            size -= len(part)
        return parts[0] if len(parts) == 1 else b"".join(parts)

    def abandon(self):
        """abandon stops reading: the programs end on a broken pipe."""
        self.abandoned = True
        self.gather.stdout.close()

    def finish(self):
        """finish waits for the programs; the reason one failed, or None."""
        if not self.gather.stdout.closed:
            self.gather.stdout.close()
        self.gather.wait()
        status = self.process.wait()
        self.errors.seek(0)
        stderr = self.errors.read().decode(errors="replace").strip()
        self.errors.close()
        if self.abandoned or status == 0:
            return None
        return f"{shlex.join(self.argv)} exited with status {status}" + (f": {stderr}" if stderr else "")


def first_difference(a, b):
    """first_difference is the index of the first byte where a and b part."""
    low, high = 0, min(len(a), len(b))
    if a[:high] == b[:high]:
        return high
    while high - low > 1:
        middle = (low + high) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle
    return low


def compare_dumps(reference, others):
    """compare_dumps reads the reference and every other dump side by side,
    a block at a time, so that no dump is ever stored. It gives the
    reference's size and, for each dump that differs, where: (the words,
    the line)."""
    differences = {}
    alive = list(others)
    total = lines = 0
    while True:
        chunk = reference.read(CHUNK)
        if not chunk:
            break
        for dump in list(alive):
            got = dump.read_exactly(len(chunk))
            if got != chunk:
                at = first_difference(chunk, got)
                line = lines + chunk.count(b"\n", 0, at) + 1
                if at == len(got):
                    words = f"ends early, after byte {total + at}, on line {line}"
                else:
                    words = f"differs at byte {total + at + 1}, line {line}"
                differences[dump.label] = (words, line)
                alive.remove(dump)
                if at < len(got):
                    dump.abandon()      # one that ended early is left to say why
        lines += chunk.count(b"\n")
        total += len(chunk)
    for dump in alive:
        if dump.read(1):
            differences[dump.label] = (f"goes on past the end of tokendump's dump, {total} bytes", lines + 1)
            dump.abandon()
    return total, differences


def dump_line(command, item, number):
    """dump_line is line number (from 1) of a dump, escaped, at most 200 chars."""
    dump = Dump(command, item)
    for count, line in enumerate(dump.stream, 1):
        if count == number:
            dump.abandon()
            dump.finish()
            return repr(line[:200])[1:]
    dump.finish()
    return "(no such line)"


@dataclass
class CheckResult:
    name: str
    bytes: int = 0
    tokens: int = 0
    chars: int = 0
    dump_bytes: int = 0
    checks: int = 0             # comparisons made
    differences: list = field(default_factory=list)
    excluded: set = field(default_factory=set)     # owners that failed a check


TOKEN_HEAD = re.compile(rb"TOKEN \[(\d+)\]\t NAME\[([^\]]*)\]\tLINE NUMBER\[(\d+)\]\tCHAR NUMBER \[(\d+)\]\t Lexeme\[")


def text_tokens(stream):
    """text_tokens parses a text dump: (line, column, lexeme) per token. A
    whitespace lexeme may hold line feeds, so a token goes on until the next
    line that starts a token."""
    current = None
    for line in stream:
        head = TOKEN_HEAD.match(line)
        if head:
            if current is not None:
                yield current
            current = [int(head[3]), int(head[4]), line[head.end():]]
        elif current is not None:
            current[2] += line
        else:
            raise Failure(f"the text dump starts with something other than a token: {line[:80]!r}")
    if current is not None:
        yield current


def leaves(value):
    """leaves is every number and string in a JSON value, as strings."""
    if isinstance(value, dict):
        for item in value.values():
            yield from leaves(item)
    elif isinstance(value, list):
        for item in value:
            yield from leaves(item)
    elif not isinstance(value, bool) and value is not None:
        yield str(value)


def json_lines(stream):
    """json_lines parses JSON Lines: (line number, line, value) per line, or
    raises ValueError naming the first line that is no JSON value. Lines go
    to the parser a few thousand at once, as one array: line by line, the
    parser's own overhead took most of the check's time."""
    number = 0
    while True:
        batch = list(itertools.islice(stream, 4096))
        if not batch:
            return
        try:
            values = json.loads(b"[" + b",".join(batch) + b"]")
        except ValueError:
            values = None
        if values is None or len(values) != len(batch):
            # Some line is not one JSON value: find it.
            values = []
            for offset, line in enumerate(batch, number + 1):
                try:
                    values.append(json.loads(line))
                except ValueError as error:
                    raise ValueError(f"line {offset} is not one JSON value ({error}): {line[:80]!r}") from None
        for line, value in zip(batch, values):
            number += 1
            yield number, line, value


def json_problem(text_stream, json_stream):
    """json_problem: where a JSON Lines dump parts from the text dump, or None."""
    tokens = text_tokens(text_stream)
    count = 0
    try:
        for count, line, value in json_lines(json_stream):
            if not isinstance(value, dict):
                return f"line {count} is not a JSON object: {line[:80]!r}"
            token = next(tokens, None)
            if token is None:
                return f"line {count}: more objects than the text dump has tokens"
            row, column, lexeme = token[0], token[1], token[2][:-2].decode()    # less "]\n"
            found = value.values()
            # Most objects are flat, and hold numbers as numbers: one quick
            # look first, the whole object only when that fails.
            if not (lexeme in found and row in found and column in found):
                found = set(leaves(value))
                missing = [what for what, want in (("line", str(row)), ("column", str(column)), ("lexeme", lexeme))
                           if want not in found]
                if missing:
                    return (f"line {count} lacks the token's {' and '.join(missing)} "
                            f"({row}:{column} {lexeme[:40]!r}): {line[:120]!r}")
    except ValueError as error:
        return str(error)
    if next(tokens, None) is not None:
        return f"{count} objects, fewer than the text dump's tokens"
    return None


def check_json(item):
    """check_json: one JSON object per line, one line per token, each
    holding the token's line, column and lexeme as the text dump has them."""
    text = Dump(TEXT, item)
    json_dump = Dump(FORMAT_COMMANDS["json"], item)
    problem = json_problem(text.stream, json_dump.stream)
    for dump in (text, json_dump):
        if problem:
            dump.abandon()
        failed = dump.finish()
        problem = problem or failed
    return problem


def check_html(item):
    """check_html: one whole page, and no text dump in disguise."""
    dump = Dump(FORMAT_COMMANDS["html"], item)
    head = dump.read_exactly(64)
    tail = head
    while True:
        chunk = dump.read(CHUNK)
        if not chunk:
            break
        tail = (tail + chunk)[-64:]
    problem = dump.finish()
    if problem:
        return problem
    if not head.lstrip().lower().startswith(b"<!doctype html"):
        return f"does not start a page: {head[:40]!r}"
    if not tail.rstrip().lower().endswith(b"</html>"):
        return f"does not end the page: {tail[-40:]!r}"
    return None


def show_difference(item, command, words, line):
    return "\n".join([
        f"DIFFERENT: {command.label} on {item.name} ({item.path}): {words}",
        f"  tokendump, line {line}: {dump_line(TEXT, item, line)}",
        f"  {command.label}, line {line}: {dump_line(command, item, line)}",
    ])


def count_problem(folder, name, tokens):
    """count_problem: where tokendump --count's total parts from the Lexer
    library's tokens, or None."""
    done = subprocess.run(COUNT.argv(), cwd=folder, capture_output=True, text=True)
    total = re.search(r"^total (\d+)$", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not total or int(total[1]) != tokens:
        return (f"{COUNT.label} on {name}: {done.stdout.strip()[-80:]!r} (status {done.returncode}), "
                f"the Lexer library: {tokens} tokens")
    return None


def check_input(item, elsewhere, extra, with_counts):
    """check_input: every peer mode's dump, tokendump's FILE and pipe
    readings, against tokendump's own dump; the counts; on small inputs the
    formats."""
    result = CheckResult(item.name, bytes=item.size())
    # Run from an empty folder, so that a program that ignored its argument
    # and read ./prueba.txt could not pass.
    others = every_dump_mode() + [file_read(item.path, elsewhere), pipe_read(item.path, elsewhere)] + extra

    reference = Dump(TEXT, item)
    dumps = [Dump(other, item) for other in others]
    result.dump_bytes, differences = compare_dumps(reference, dumps)
    failed = reference.finish()
    if failed:
        result.differences.append(f"tokendump failed on {item.name}: {failed}")
    for dump in dumps:
        failed = dump.finish()
        if dump.label in differences:
            result.differences.append(show_difference(item, dump.command, *differences[dump.label])
                                      + (f"\n  {failed}" if failed else ""))
        elif failed:
            result.differences.append(f"DIFFERENT: {dump.label} on {item.name} failed: {failed}")
        else:
            continue
        result.excluded.add(dump.command.owner)
    result.checks += len(dumps)

    # The Lexer library and each peer's count-only mode must see the same
    # tokens and characters.
    done = run([LEXBENCH, "--runs", "1", item.path], f"lexbench on {item.name}", capture_output=True, text=True)
    fields = done.stdout.split()
    if len(fields) != 5:
        raise Failure(f"lexbench on {item.name}: unexpected output {done.stdout!r}")
    result.tokens, result.chars = int(fields[2]), int(fields[3])
    for peer in PEERS:
        count = peer_count(peer)
        done = subprocess.run(count.argv(), cwd=count.cwd(item), capture_output=True, text=True)
        want = f"TOKENS {result.tokens} BYTES {result.chars}\n"
        if done.returncode != 0 or done.stdout != want:
            result.differences.append(
                f"DIFFERENT: {count.label} on {item.name}: {done.stdout.strip()!r} (status "
                f"{done.returncode}), the Lexer library: {result.tokens} tokens, {result.chars} chars")
            result.excluded.add(peer)
        result.checks += 1
    if with_counts:
        problem = count_problem(item.folder, item.name, result.tokens)
        if problem:
            result.differences.append(f"DIFFERENT: {problem}")
            result.excluded.add(COUNT.owner)
        result.checks += 1

    if result.bytes <= FORMAT_CHECK_BYTES:
        for name, check in (("json", check_json), ("html", check_html)):
            problem = check(item)
            if problem:
                result.differences.append(f"WRONG: {FORMAT_COMMANDS[name].label} on {item.name}: {problem}")
                result.excluded.add(name)
            result.checks += 1
    return result


def selftest():
    done = subprocess.run([ROOT / "bench" / "peers" / "selftest.sh"], capture_output=True, text=True)
    return done.returncode, done.stdout.strip().splitlines()[-1:] or ["no output"], done.stdout + done.stderr


def run_checks(inputs, pool, jobs, extra, with_counts):
    """run_checks checks every input, with the extra dumps and the counts
    where the build has them."""
    stage("check: every peer's dump against tokendump's, byte for byte; the counts; "
          "tokendump's FILE, pipe and formats")
    started = time.monotonic()
    elsewhere = Path(tempfile.mkdtemp(prefix="bench-cwd-"))
    try:
        # The largest first, so that the last to end starts early. Each
        # input is checked in a process of its own: reading the dumps and
        # parsing the JSON in threads, the run waited on Python's one lock.
        ordered = sorted(inputs, key=lambda item: item.size(), reverse=True)
        with concurrent.futures.ProcessPoolExecutor(jobs, mp_context=multiprocessing.get_context("fork")) as processes:
            futures = {item.name: processes.submit(check_input, item, elsewhere, extra, with_counts) for item in ordered}
            # Only now, with every process forked, a thread of our own.
            own = pool.submit(selftest)
            results = {name: future.result() for name, future in futures.items()}
        selftest_status, selftest_last, selftest_output = own.result()
    finally:
        shutil.rmtree(elsewhere, ignore_errors=True)

    failures = []
    for item in inputs:
        result = results[item.name]
        if result.differences:
            failures += result.differences
            for difference in result.differences:
                print(difference, file=sys.stderr)
        else:
            print(f"  {item.name:<22} {result.bytes:>10} bytes {result.tokens:>9} tokens  "
                  f"{result.checks} checks, same", file=sys.stderr)
    if selftest_status != 0:
        print(selftest_output, file=sys.stderr)
        failures.append("bench/peers/selftest.sh failed")
    checks = sum(result.checks for result in results.values())
    elapsed = time.monotonic() - started
    print(f"peers' selftest: {selftest_last[0]}", file=sys.stderr)
    if failures:
        print(f"check: {len(failures)} failure(s) in {checks} checks on {len(inputs)} inputs", file=sys.stderr)
    else:
        ways = ["tokendump FILE", "a pipe"] + [command.label for command in extra]
        ways = ", ".join(ways[:-1]) + " and " + ways[-1]
        counted = "; tokendump --count's totals are the Lexer library's" if with_counts else ""
        print(f"check: all {checks} checks passed on {len(inputs)} inputs, in {elapsed:.0f} s: "
              f"the peers' dumps (flushed and --buffered) and counts equal tokendump's and the Lexer "
              f"library's; {ways} give the same dump{counted}; the json and html "
              f"formats are whole", file=sys.stderr)
    excluded = set().union(*(result.excluded for result in results.values()))
    return results, failures, excluded
