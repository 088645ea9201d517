"""The report: RESULTS.md from results.json's content alone. Figures looks
each figure up by what it is (a group, an input, a command); prose.py holds
the words."""

from .commands import (FORMAT_COMMANDS, LEXER, STREAM_FLOOR, TEXT, file_read, name_of, peer_buffered, peer_count,
                       peer_dump, pipe_read)
from .common import (FLAT_LARGE, FLAT_SMALL, FORMAT_SCALING, FORMATS, GOAL_INPUT, KINDS, LONG_TOKEN_KINDS, MB,
                     MEMORY_INPUTS, NOTES_MARKER, RESULTS_JSON, RESULTS_MD, SCALING, Failure)
from .goals import (CORE_VS_FLEX_MAX, DUMP_VS_PEER_MAX, FLAT_MEMORY_MAX, LINEAR_TOLERANCE, PATHOLOGICAL_MAX,
                    PIPE_VS_FILE_MAX)
from .measurements import GROUP_NAMES, timed_names
from .prose import say


class Figures:
    """Figures looks up results.json; a figure that is not there is a
    Failure that names it, never an empty cell."""

    def __init__(self, results):
        self.results = results
        self.peers = results["peers"]
        self.timed = timed_names(results["inputs"])

    def _get(self, *keys):
        value = self.results
        for key in keys:
            if not isinstance(value, dict) or key not in value:
                raise Failure(f"figure not measured: {' / '.join(keys)} (no {key!r} in {RESULTS_JSON.name})")
            value = value[key]
        return value

    def bytes(self, name):
        return self._get("inputs", name, "bytes")

    def tokens(self, name):
        return self._get("inputs", name, "tokens")

    def median(self, group, name, command):
        """median seconds of a command's hyperfine run in a group."""
        return self._get("hyperfine", group, name, command.label, "median")

    def core(self, name):
        return self._get("lexbench_seconds", name)

    def instructions(self, name, command):
        return self._get("instructions", name, command.label)

    def per_byte(self, name, command):
        """per_byte: instructions beyond those of the empty input, per byte."""
        return (self.instructions(name, command) - self.instructions("empty", command)) / self.bytes(name)

    def peak_kib(self, name, command):
        return self._get("peak_memory_kib", name, command.label)

    def peak_mb(self, name, command):
        return self.peak_kib(name, command) / 1024

    def fastest_flush(self, name):
        if not self.peers:
            raise Failure(f"figure not measured: the faster flushing peer on {name} (no peer was timed)")
        return min((self.median("dump", name, peer_dump(peer)), peer) for peer in self.peers)


def verdict(met):
    return "**met**" if met else "**not met**"


def ms(seconds):
    return f"{seconds * 1000:.0f}"


def table(head, rows, right_from=1):
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if column < right_from else "---:" for column in range(len(head))) + "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def report_header(f):
    m = f.results["machine"]
    later = {group: date for group, date in f.results.get("measured", {}).items() if date != f.results["date"]}
    return say("header", date=f.results["date"], cores=m["cores"], cpu=f" ({m['cpu']})" if m["cpu"] else "",
               later=say("later", groups=", ".join(f"{group} on {later[group]}" for group in GROUP_NAMES
                                                   if group in later)) if later else "",
               **{tool: m[tool] for tool in ("flex", "re2c", "hyperfine", "valgrind", "compiler", "qt")})


def report_dump(f):
    head = ["Input", "MB", "tokens", "tokendump"]
    for peer in f.peers:
        head += [peer, f"{peer} --buffered", f"tokendump / {peer}"]
    rows = []
    for name in f.timed:
        text = f.median("dump", name, TEXT)
        row = [name, f"{f.bytes(name) / MB:.1f}", f.tokens(name), ms(text)]
        for peer in f.peers:
            flushed = f.median("dump", name, peer_dump(peer))
            row += [ms(flushed), ms(f.median("dump", name, peer_buffered(peer))), f"{text / flushed:.2f}"]
        rows.append(row)
    floor = f.median("dump", GOAL_INPUT, STREAM_FLOOR)
    return say("dump", table=table(head, rows), input=GOAL_INPUT, floor=ms(floor))


def report_core(f):
    head = ["Input", "Lexer MB/s", "Lexer Mtokens/s"]
    for peer in f.peers:
        head += [f"{peer} --count MB/s", f"Lexer / {peer} --count"]
    rows = []
    for name in f.timed:
        if name == "example":
            continue
        core = f.core(name)
        row = [name, f"{f.bytes(name) / core / MB:.0f}", f"{f.tokens(name) / core / 1e6:.1f}"]
        for peer in f.peers:
            counted = f.median("core", name, peer_count(peer))
            row += [f"{f.bytes(name) / counted / MB:.0f}", f"{core / counted:.2f}"]
        rows.append(row)
    return say("core", table=table(head, rows))


def scaling_row(f, kind, command, sizes):
    """scaling_row: instructions per byte at each size, and the last's ratio to the first."""
    figures = [f.per_byte(f"{kind}-{size}MB", command) for size in sizes]
    return [f"{x:.1f}" for x in figures] + [f"{figures[-1] / figures[0]:.2f}"]


def scaling_head(first, sizes):
    return first + [f"{size} MB" for size in sizes] + [f"{sizes[-1]} MB / {sizes[0]} MB"]


def report_instructions(f):
    rows = [[kind, name_of(command)] + scaling_row(f, kind, command, SCALING)
            for kind in KINDS for command in [TEXT, LEXER] + [peer_count(peer) for peer in f.peers]]
    return say("instructions", table=table(scaling_head(["Input kind", "Program"], SCALING), rows, right_from=2))


def long_token_growth(f, kind, command):
    """long_token_growth: bytes of peak memory a character added to one token."""
    small, large = f"{kind}-{SCALING[0]}MB", f"{kind}-{SCALING[-1]}MB"
    return ((f.peak_kib(large, command) - f.peak_kib(small, command)) * 1024
            / (f.bytes(large) - f.bytes(small)))


def report_memory(f):
    rows = [[name, f"{f.peak_mb(name, TEXT):.1f}"] + [f"{f.peak_mb(name, peer_dump(peer)):.1f}" for peer in f.peers]
            for name in MEMORY_INPUTS]
    long_rows = [[kind] + [f"{f.peak_mb(f'{kind}-{size}MB', TEXT):.1f}" for size in SCALING]
                 + [f"{long_token_growth(f, kind, TEXT):.1f}"] for kind in LONG_TOKEN_KINDS]
    return say("memory", table=table(["Input", "tokendump"] + f.peers, rows), small=SCALING[0], large=SCALING[-1],
               long_token_table=table(["Token"] + [f"{size} MB" for size in SCALING] + ["bytes per char"], long_rows))


FORMAT_ROWS = [("text", TEXT)] + [(name, FORMAT_COMMANDS[name]) for name in FORMATS]


def report_formats(f):
    text = f.median("dump", GOAL_INPUT, TEXT)
    time_rows = [[name, ms(f.median("dump", GOAL_INPUT, command)),
                  f"{f.median('dump', GOAL_INPUT, command) / text:.2f}"] for name, command in FORMAT_ROWS]
    memory_rows = []
    for name, command in FORMAT_ROWS:
        small, large = f.peak_mb(FLAT_SMALL, command), f.peak_mb(FLAT_LARGE, command)
        memory_rows.append([name, f"{small:.1f}", f"{large:.1f}", f"{large / small:.2f}"])
    rows = [[kind, name] + scaling_row(f, kind, command, FORMAT_SCALING)
            for kind in KINDS for name, command in FORMAT_ROWS]
    return say("formats", input=GOAL_INPUT,
               time_table=table(["Format", "ms", "/ text"], time_rows),
               memory_table=table(["Format", FLAT_SMALL, FLAT_LARGE, f"{FLAT_LARGE} / {FLAT_SMALL}"], memory_rows),
               table=table(scaling_head(["Input kind", "Format"], FORMAT_SCALING), rows, right_from=2))


def report_pipe(f):
    file_time = f.median("pipe", GOAL_INPUT, file_read())
    pipe_time = f.median("pipe", GOAL_INPUT, pipe_read())
    rows = [[GOAL_INPUT, ms(file_time), ms(pipe_time), f"{pipe_time / file_time:.2f}"]]
    return say("pipe", pipe=pipe_read().label, file=file_read().label, input=GOAL_INPUT,
               table=table(["Input", "file ms", "pipe ms", "pipe / file"], rows))


def farthest(f, commands, sizes):
    """farthest: (ratio, kind, command) of the largest size's instructions
    per byte to the smallest's, the farthest from 1."""
    ratios = [(f.per_byte(f"{kind}-{sizes[-1]}MB", command) / f.per_byte(f"{kind}-{sizes[0]}MB", command),
               kind, command) for kind in KINDS for command in commands]
    return max(ratios, key=lambda entry: abs(entry[0] - 1))


def linear(ratio):
    return abs(ratio - 1) <= LINEAR_TOLERANCE


def report_goals(f):
    lines = [say("goals")]
    text = f.median("dump", GOAL_INPUT, TEXT)
    fastest, fastest_peer = f.fastest_flush(GOAL_INPUT)
    floor = f.median("dump", GOAL_INPUT, STREAM_FLOOR)
    lines.append(say("goal dump", input=GOAL_INPUT, goal=DUMP_VS_PEER_MAX, peer=fastest_peer, ours=ms(text),
                     theirs=ms(fastest), ratio=text / fastest, verdict=verdict(text / fastest <= DUMP_VS_PEER_MAX),
                     floor=floor / fastest))

    core, flex_count = f.core(GOAL_INPUT), f.median("core", GOAL_INPUT, peer_count("flex"))
    lines.append(say("goal core", input=GOAL_INPUT, goal=CORE_VS_FLEX_MAX, ours=ms(core), theirs=ms(flex_count),
                     ratio=core / flex_count, verdict=verdict(core / flex_count <= CORE_VS_FLEX_MAX)))

    worst, worst_kind, worst_command = farthest(f, [TEXT, LEXER], SCALING)
    typical = f.per_byte(f"typical-{SCALING[-1]}MB", LEXER)
    peak, peak_kind = max((f.per_byte(f"{kind}-{SCALING[-1]}MB", LEXER), kind) for kind in KINDS[1:])
    lines.append(say("goal linear", large=SCALING[-1], small=SCALING[0], tolerance=LINEAR_TOLERANCE, kind=worst_kind,
                     program=name_of(worst_command), worst=worst, verdict=verdict(linear(worst)),
                     pathological=PATHOLOGICAL_MAX, peak_kind=peak_kind, peak=peak, typical=typical,
                     peak_ratio=peak / typical, peak_verdict=verdict(peak / typical <= PATHOLOGICAL_MAX)))

    small, large = f.peak_mb(FLAT_SMALL, TEXT), f.peak_mb(FLAT_LARGE, TEXT)
    lines.append(say("goal flat", large_input=FLAT_LARGE, small_input=FLAT_SMALL, goal=FLAT_MEMORY_MAX, large=large,
                     small=small, ratio=large / small, verdict=verdict(large / small <= FLAT_MEMORY_MAX),
                     small_size=SCALING[0], large_size=SCALING[-1]))
    lines.append(say("goal formats", large_size=FORMAT_SCALING[-1], small_size=FORMAT_SCALING[0],
                     tolerance=LINEAR_TOLERANCE, large_input=FLAT_LARGE, small_input=FLAT_SMALL, goal=FLAT_MEMORY_MAX))
    for name in FORMATS:
        command = FORMAT_COMMANDS[name]
        worst, worst_kind, _ = farthest(f, [command], FORMAT_SCALING)
        small, large = f.peak_mb(FLAT_SMALL, command), f.peak_mb(FLAT_LARGE, command)
        lines.append(say("goal format", format=name, kind=worst_kind, worst=worst,
                         linear_verdict=verdict(linear(worst)), large=large, small=small, ratio=large / small,
                         flat_verdict=verdict(large / small <= FLAT_MEMORY_MAX)))

    file_time = f.median("pipe", GOAL_INPUT, file_read())
    pipe_time = f.median("pipe", GOAL_INPUT, pipe_read())
    lines.append(say("goal pipe", input=GOAL_INPUT, goal=PIPE_VS_FILE_MAX, ours=ms(pipe_time), theirs=ms(file_time),
                     ratio=pipe_time / file_time, verdict=verdict(pipe_time / file_time <= PIPE_VS_FILE_MAX)))
    return "\n".join(lines[:1] + [""] + lines[1:])


REPORT_SECTIONS = [report_header, report_dump, report_core, report_instructions, report_memory,
                   report_formats, report_pipe, report_goals]


def report(results):
    """report is the text of RESULTS.md above the marker."""
    figures = Figures(results)
    return "\n\n".join(section(figures) for section in REPORT_SECTIONS) + "\n"


def write_report(results):
    """write_report writes RESULTS.md: the report, then whatever follows
    the marker line of the one before."""
    text = report(results)
    kept = NOTES_MARKER + "\n"
    if RESULTS_MD.exists():
        old = RESULTS_MD.read_text()
        at = old.find(NOTES_MARKER + "\n")
        if at >= 0:
            kept = old[at:]
    RESULTS_MD.write_text(text + "\n" + kept)
