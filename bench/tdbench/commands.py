"""The commands measured and checked, each a Command: what results.json and
the report call it, how it runs, and what a failed check of it leaves out."""

import shlex
from dataclasses import dataclass
from pathlib import Path

from .common import FORMATS, LEXBENCH, OUT, PEERS, STREAMFLOOR, TOKENDUMP


@dataclass(frozen=True)
class Command:
    label: str                  # its name in results.json and the report
    arguments: tuple            # its argv; with shell, the words of a shell line
    owner: str = None           # what a failed check of it leaves out; None: nothing
    folder: Path = None         # where it runs; None: the input's folder
    shell: bool = False         # a pipeline: hyperfine runs it through its shell

    def argv(self):
        if self.shell:
            return ["sh", "-c", self.line()]
        return list(self.arguments)

    def line(self):
        """line is the command line hyperfine is given."""
        if self.shell:
            return " ".join(self.arguments)
        return shlex.join(self.arguments)

    def cwd(self, item):
        return self.folder or item.folder


def program(path, *arguments, **fields):
    return Command(fields.pop("label"), (str(path), *arguments), **fields)


TEXT = program(TOKENDUMP, label="tokendump")
LEXER = program(LEXBENCH, "--runs", "1", "prueba.txt", label="lexbench")


def tokendump_format(name):
    return program(TOKENDUMP, "--format", name, label=f"tokendump --format {name}", owner=name)


FORMAT_COMMANDS = {name: tokendump_format(name) for name in FORMATS}


UNHARDENED_OUT = OUT / "unhardened"


def peer_binary(peer):
    return OUT / "peers" / f"{peer}-peer"


def peer_dump(peer):
    """peer_dump writes each line with a write of its own, as tokendump did."""
    return program(peer_binary(peer), label=peer, owner=peer)


def peer_buffered(peer):
    return program(peer_binary(peer), "--buffered", label=f"{peer} --buffered", owner=peer)


def peer_count(peer):
    return program(peer_binary(peer), "--count", label=f"{peer} --count", owner=peer)


def file_read(path="prueba.txt", folder=None):
    """file_read names its input; as a shell line, to be timed beside pipe_read."""
    return Command("tokendump prueba.txt", (shlex.quote(str(TOKENDUMP)), shlex.quote(str(path))),
                   owner="pipe", folder=folder, shell=True)


def pipe_read(path="prueba.txt", folder=None):
    return Command("cat prueba.txt | tokendump -",
                   ("cat", shlex.quote(str(path)), "|", shlex.quote(str(TOKENDUMP)), "-"),
                   owner="pipe", folder=folder, shell=True)


def stream_floor(lines, length):
    """stream_floor writes lines of the given length through the dump's stream."""
    return program(STREAMFLOOR, str(lines), str(length), label="streamfloor")


# What the report looks the stream's floor up by, whatever its lines.
STREAM_FLOOR = stream_floor(0, 0)


def every_dump_mode():
    """every_dump_mode is each peer's dump, flushed and --buffered."""
    return [command for peer in PEERS for command in (peer_dump(peer), peer_buffered(peer))]


# What the builds to come add: the table format, the counts, a dump
# flushed at every line, the same program without the hardening flags.
TABLE = tokendump_format("table")
COUNT = program(TOKENDUMP, "--count", label="tokendump --count", owner="count")
LINE_BUFFERED = program(TOKENDUMP, "--line-buffered", label="tokendump --line-buffered", owner="line-buffered")
UNHARDENED = program(UNHARDENED_OUT / "tokendump", label="tokendump without hardening", owner="harden")
# The mode of bench/lexbench that fetches each lexeme as the Lexer's
# Latin-1 view, beside the first accessors' string.
FAST_MODE = "--latin1"
LEXER_FAST = program(LEXBENCH, "--runs", "1", FAST_MODE, "prueba.txt", label=f"lexbench {FAST_MODE}", owner="fast")


def name_of(command):
    """name_of is what the report calls a command."""
    return "Lexer library" if command == LEXER else command.label
