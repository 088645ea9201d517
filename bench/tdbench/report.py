"""The report: RESULTS.md from results.json's content alone. Figures looks
each figure up by what it is (a group, an input, a command); prose.py holds
the words."""

from . import goals
from .commands import (COUNT, FORMAT_COMMANDS, LEXER, LEXER_FAST, LINE_BUFFERED, STREAM_FLOOR, TABLE, TEXT,
                       UNHARDENED, file_read, name_of, peer_buffered, peer_count, peer_dump, pipe_read)
from .common import (FLAT_LARGE, FLAT_SMALL, FORMAT_SCALING, FORMATS, GOAL_INPUT, KINDS, LONG_TOKEN_KINDS, MB,
                     MEMORY_INPUTS, NOTES_MARKER, RESULTS_JSON, RESULTS_MD, SCALING, Failure)
from .goals import (CORE_VS_FLEX_MAX, DUMP_VS_PEER_MAX, FLAT_MEMORY_MAX, LINEAR_TOLERANCE, PATHOLOGICAL_MAX,
                    PIPE_VS_FILE_MAX)
from .groups import GROUP_NAMES
from .measurements import timed_names
from .modes import (DIFFERENTIAL_DEFAULT, DIFFERENTIAL_SEED, DIFFERENTIAL_SINGLE, FAST_MODE, LONG_TOKENS, NO_SHRINK,
                    PIPE_COMMANDS, SHRINK, TEST_CORPUS, TEST_LARGE, TEST_LARGE_DUMP, TEST_LOOP_COMMAND, into_file)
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

    def missing(self, feature):
        """missing: why the build could not do a feature, or None."""
        return self.results.get("unsupported", {}).get(feature)

    def section(self, *keys):
        """section: one group's own part of results.json."""
        return self._get(*keys)

    def timing(self, section, command):
        """timing: median seconds of a command in a group's hyperfine run."""
        label = command if isinstance(command, str) else command.label
        if label not in section:
            raise Failure(f"figure not measured: {label} (not in its group's part of {RESULTS_JSON.name})")
        return section[label]["median"]

    def line_buffered(self):
        """line_buffered: whether the dump's table holds the line-buffered dump."""
        return LINE_BUFFERED.label in self._get("hyperfine", "dump", GOAL_INPUT)

    def flushing(self):
        """flushing: the dump that flushes every line, once the default writes in blocks."""
        return LINE_BUFFERED if self.line_buffered() else TEXT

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
    each = f.line_buffered()
    head = ["Input", "MB", "tokens", "tokendump"] + (["tokendump --line-buffered"] if each else [])
    ours = "--line-buffered" if each else "tokendump"
    for peer in f.peers:
        head += [peer, f"{peer} --buffered", f"{ours} / {peer}"]
    rows = []
    for name in f.timed:
        text = f.median("dump", name, TEXT)
        flushing = f.median("dump", name, f.flushing())
        row = [name, f"{f.bytes(name) / MB:.1f}", f.tokens(name), ms(text)] + ([ms(flushing)] if each else [])
        for peer in f.peers:
            flushed = f.median("dump", name, peer_dump(peer))
            row += [ms(flushed), ms(f.median("dump", name, peer_buffered(peer))), f"{flushing / flushed:.2f}"]
        rows.append(row)
    floor = f.median("dump", GOAL_INPUT, STREAM_FLOOR)
    return say("dump", table=table(head, rows), input=GOAL_INPUT, floor=ms(floor),
               flushing=say("dump line-buffered" if each else "dump flushing"),
               floor_mode=" and flushes every line" if each else "")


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
    text = f.median("dump", GOAL_INPUT, f.flushing())
    fastest, fastest_peer = f.fastest_flush(GOAL_INPUT)
    floor = f.median("dump", GOAL_INPUT, STREAM_FLOOR)
    lines.append(say("goal dump", input=GOAL_INPUT, goal=DUMP_VS_PEER_MAX, peer=fastest_peer, ours=ms(text),
                     theirs=ms(fastest), ratio=text / fastest, verdict=verdict(text / fastest <= DUMP_VS_PEER_MAX),
                     floor=floor / fastest, mode=say("goal dump mode") if f.line_buffered() else ""))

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
    number = 7
    for goal in NEWER_GOALS:
        found = goal(f, number)
        lines += found
        number += len(found)
    return "\n".join(lines[:1] + [""] + lines[1:])


# ---- What the program does beyond the one dump -------------------------------

def mb(kib):
    return f"{kib / 1024:.1f}"


def not_measured(f, features, title):
    """not_measured: the section that says why it could not be measured, or None."""
    for feature in features:
        if f.missing(feature):
            return say("not measured", title=title, reason=f.missing(feature))
    return None


def goal_not_measured(f, features, number, what):
    for feature in features:
        if f.missing(feature):
            return [say("goal not measured", number=number, what=what, reason=f.missing(feature))]
    return None


def long_token_rows(f):
    """long_token_rows: (format, command, bytes per char on each input) of every format measured."""
    ordinary = f.section("long_token", "ordinary_kib")
    rows = []
    for name, command in FORMAT_ROWS + [("table", TABLE)]:
        if name == "table" and f.missing("table"):
            continue
        if command.label not in ordinary:
            raise Failure(f"figure not measured: long_token / ordinary_kib / {command.label}")
        growth = []
        for item in LONG_TOKENS:
            peak = f.section("long_token", "peak_kib", item.name, command.label)
            growth.append((peak, (peak - ordinary[command.label]) * 1024 / f.section("long_token", "chars", item.name)))
        rows.append((name, ordinary[command.label], growth))
    return rows


def report_long_token(f):
    head = ["Format", f"{FLAT_SMALL} MB"]
    for item in LONG_TOKENS:
        head += [f"{item.name} MB", "bytes per char"]
    rows = []
    for name, ordinary, growth in long_token_rows(f):
        rows.append([name, mb(ordinary)]
                    + [cell for peak, per_char in growth for cell in (mb(peak), f"{per_char:.2f}")])
    if f.missing("table"):
        rows.append(["table", "not measured"] + [""] * (len(head) - 2))
    text = say("long token", ordinary=FLAT_SMALL, table=table(head, rows))
    if f.missing("table"):
        text += f"\n\nNot measured: {f.missing('table')}."
    return text


def goal_long_token(f, number):
    worst = max((per_char, name, item.name) for name, _, growth in long_token_rows(f)
                for item, (_, per_char) in zip(LONG_TOKENS, growth))
    line = say("goal long token", number=number, goal=goals.LONG_TOKEN_BYTES_PER_CHAR_MAX, format=worst[1],
               input=worst[2], worst=worst[0], verdict=verdict(worst[0] <= goals.LONG_TOKEN_BYTES_PER_CHAR_MAX))
    if f.missing("table"):
        line += f" Not measured: {f.missing('table')}."
    return [line]


def output_formats(f):
    formats = FORMAT_ROWS + ([] if f.missing("table") else [("table", TABLE)])
    return formats


def report_output(f):
    timed = f.section("output", "dump", GOAL_INPUT)
    peer = f.timing(timed, into_file(peer_buffered("flex"), "FILE"))
    file_text = f.timing(timed, into_file(TEXT, "FILE"))
    rows = [[f"`{into_file(command, 'FILE').label}`", ms(f.timing(timed, into_file(command, 'FILE'))),
             f"{f.timing(timed, into_file(command, 'FILE')) / peer:.2f}", ""] for _, command in output_formats(f)]
    rows.append([f"`{into_file(peer_buffered('flex'), 'FILE').label}`", ms(peer), "1.00", ""])
    for command in PIPE_COMMANDS:
        rows.append([f"`{command.label}`", ms(f.timing(timed, command)), f"{f.timing(timed, command) / peer:.2f}",
                     f"{f.timing(timed, command) / file_text:.2f}"])
    write_rows = []
    for name, command in output_formats(f) + [("flex --buffered", peer_buffered("flex"))]:
        if f.missing("line-buffered"):
            write_rows.append([name, "not measured", "", "", ""])
            continue
        figures = f.section("output", "writes", command.label)
        blocks = -(-figures["bytes"] // goals.BLOCK_BYTES)
        write_rows.append([name, figures["calls"], f"{figures['bytes'] / MB:.1f}", blocks,
                           f"{figures['calls'] / max(blocks, 1):.2f}"])
    startup = f.section("output", "startup")
    libraries = f.section("output", "libraries")
    startup_rows = [[name_of(command), ms(f.timing(startup, command)), libraries.get(command.label, "")]
                    for command in (TEXT, peer_dump("flex"), LEXER)]
    words = say("startup words", ours=ms(f.timing(startup, TEXT)), peer=ms(f.timing(startup, peer_dump("flex"))),
                lexer=ms(f.timing(startup, LEXER)), gap=ms(f.timing(startup, TEXT) - f.timing(startup, LEXER)),
                objects=libraries.get(TEXT.label, "?"), lexer_objects=libraries.get(LEXER.label, "?"))
    return say("output", input=GOAL_INPUT,
               table=table(["Command", "ms", "/ flex --buffered", "/ tokendump > FILE"], rows),
               writes_table=table(["Format", "writes", "MB written", "64 KiB blocks", "writes / block"], write_rows),
               startup_table=table(["Program", "ms", "shared objects"], startup_rows), startup_words=words)


def goal_output(f, number):
    timed = f.section("output", "dump", GOAL_INPUT)
    peer = f.timing(timed, into_file(peer_buffered("flex"), "FILE"))
    worst = max((f.timing(timed, into_file(command, "FILE")), name) for name, command in output_formats(f))
    ratio = worst[0] / peer
    aim = ratio <= goals.FILE_VS_BUFFERED_AIM
    lines = [say("goal output file", number=number, input=GOAL_INPUT, goal=goals.FILE_VS_BUFFERED_MAX,
                 aim=goals.FILE_VS_BUFFERED_AIM, format=worst[1], ours=ms(worst[0]), theirs=ms(peer), ratio=ratio,
                 verdict=verdict(ratio <= goals.FILE_VS_BUFFERED_MAX),
                 aim_words=f" (the aim {'met' if aim else 'not'})")]
    if f.missing("table"):
        lines[-1] += f" Not measured: {f.missing('table')}."
    file_text = f.timing(timed, into_file(TEXT, "FILE"))
    out, into = (f.timing(timed, command) for command in PIPE_COMMANDS)
    ratio = max(out, into) / file_text
    lines.append(say("goal output pipes", number=number + 1, goal=goals.PIPES_VS_FILE_MAX, file=ms(file_text),
                     out=ms(out), in_=ms(into), ratio=ratio, verdict=verdict(ratio <= goals.PIPES_VS_FILE_MAX)))
    missing = goal_not_measured(f, ["line-buffered"], number + 2,
                                "Writes of the dump into a file about one a 64 KiB block")
    if missing:
        return lines + missing
    worst = max((f.section("output", "writes", command.label)["calls"]
                 / max(-(-f.section("output", "writes", command.label)["bytes"] // goals.BLOCK_BYTES), 1),
                 name, command) for name, command in output_formats(f))
    figures = f.section("output", "writes", worst[2].label)
    lines.append(say("goal writes", number=number + 2, goal=goals.WRITES_PER_BLOCK_MAX, format=worst[1],
                     calls=figures["calls"], blocks=-(-figures["bytes"] // goals.BLOCK_BYTES),
                     verdict=verdict(worst[0] <= goals.WRITES_PER_BLOCK_MAX)))
    return lines


def goal_line_buffered(f, number):
    what = f"`tokendump --line-buffered` on {GOAL_INPUT} at most {goals.LINE_BUFFERED_VS_PEER_MAX} times the " \
           "faster flushing peer"
    missing = goal_not_measured(f, ["line-buffered"], number, what)
    if missing:
        return missing
    ours = f.median("dump", GOAL_INPUT, LINE_BUFFERED)
    fastest, peer = f.fastest_flush(GOAL_INPUT)
    return [say("goal line-buffered", number=number, input=GOAL_INPUT, goal=goals.LINE_BUFFERED_VS_PEER_MAX, peer=peer,
                ours=ms(ours), theirs=ms(fastest), ratio=ours / fastest,
                verdict=verdict(ours / fastest <= goals.LINE_BUFFERED_VS_PEER_MAX))]


def fast_per_byte(f, name):
    counts = f.section("fast_core", "instructions")
    for key in (name, "empty"):
        if key not in counts or LEXER_FAST.label not in counts[key]:
            raise Failure(f"figure not measured: fast_core / instructions / {key} / {LEXER_FAST.label}")
    return (counts[name][LEXER_FAST.label] - counts["empty"][LEXER_FAST.label]) / f.bytes(name)


def report_fast_core(f):
    missing = not_measured(f, ["fast"], "Core lexing through the fast accessors")
    if missing:
        return missing
    rows = []
    for name in (GOAL_INPUT, FLAT_LARGE):
        fast = f.section("fast_core", "lexbench_seconds", name)
        counts = [f.median("core", name, peer_count(peer)) for peer in f.peers]
        rows.append([name, ms(f.core(name)), ms(fast)] + [ms(count) for count in counts]
                    + [f"{fast / count:.2f}" for count in counts])
    head = ["Input", "first accessors", "fast accessors"] + [f"{peer} --count" for peer in f.peers] \
        + [f"fast / {peer} --count" for peer in f.peers]
    sizes = [1, 8]
    instruction_rows = [[f"typical-{size}MB", f"{f.per_byte(f'typical-{size}MB', LEXER):.1f}",
                         f"{fast_per_byte(f, f'typical-{size}MB'):.1f}"] for size in sizes]
    return say("fast core", mode=FAST_MODE, table=table(head, rows),
               instructions_table=table(["Input", "first accessors", "fast accessors"], instruction_rows))


def goal_fast_core(f, number):
    what = f"Core lexing through the fast accessors, {GOAL_INPUT}, at most {goals.FAST_CORE_VS_FLEX_MAX} times " \
           "flex's count-only mode"
    missing = goal_not_measured(f, ["fast"], number, what)
    if missing:
        return missing
    fast = f.section("fast_core", "lexbench_seconds", GOAL_INPUT)
    flex, re2c = (f.median("core", GOAL_INPUT, peer_count(peer)) for peer in ("flex", "re2c"))
    per_byte = f.per_byte(f"typical-{SCALING[-1]}MB", LEXER)
    return [say("goal fast core", number=number, input=GOAL_INPUT, goal=goals.FAST_CORE_VS_FLEX_MAX,
                aim=goals.FAST_CORE_VS_RE2C_AIM, ours=ms(fast), flex=ms(flex), ratio=fast / flex,
                verdict=verdict(fast / flex <= goals.FAST_CORE_VS_FLEX_MAX), re2c=ms(re2c), re2c_ratio=fast / re2c,
                aim_verdict="aim " + ("met" if fast / re2c <= goals.FAST_CORE_VS_RE2C_AIM else "not met"),
                per_byte=per_byte, before=goals.FIRST_ACCESSORS_PER_BYTE,
                first_verdict=verdict(per_byte <= goals.FIRST_ACCESSORS_PER_BYTE * (1 + goals.FIRST_ACCESSORS_SLACK)))]


def table_per_byte(f, name):
    counts = f.section("reading", "instructions")
    for key in (name, "empty"):
        if key not in counts or TABLE.label not in counts[key]:
            raise Failure(f"figure not measured: reading / instructions / {key} / {TABLE.label}")
    return (counts[name][TABLE.label] - counts["empty"][TABLE.label]) / f.bytes(name)


def table_figures(f):
    ratios = [(table_per_byte(f, f"{kind}-{FORMAT_SCALING[-1]}MB") / table_per_byte(f, f"{kind}-{FORMAT_SCALING[0]}MB"),
               kind) for kind in KINDS]
    worst = max(ratios, key=lambda entry: abs(entry[0] - 1))
    small, large = (f.section("reading", "peak_memory_kib", name, TABLE.label) / 1024
                    for name in (FLAT_SMALL, FLAT_LARGE))
    return worst, small, large


def report_reading(f):
    missing = not_measured(f, ["table", "count"], "The table format and the counts")
    if missing:
        return missing
    timed = f.section("reading", "dump", GOAL_INPUT)
    text = f.timing(timed, TEXT)
    core = f.section("reading", "lexbench_seconds", GOAL_INPUT)
    rows = [[f"`{command.label}`", ms(f.timing(timed, command)), f"{f.timing(timed, command) / text:.2f}"]
            for command in (TEXT, TABLE, COUNT)]
    rows.append(["bench/lexbench (core lexing)", ms(core), f"{core / text:.2f}"])
    _, small, large = table_figures(f)
    instruction_rows = []
    for kind in KINDS:
        figures = [table_per_byte(f, f"{kind}-{size}MB") for size in FORMAT_SCALING]
        instruction_rows.append([kind] + [f"{x:.1f}" for x in figures] + [f"{figures[-1] / figures[0]:.2f}"])
    return say("reading", input=GOAL_INPUT, table=table(["Command", "ms", "/ text"], rows),
               memory_table=table(["Format", FLAT_SMALL, FLAT_LARGE, f"{FLAT_LARGE} / {FLAT_SMALL}"],
                                  [["table", f"{small:.1f}", f"{large:.1f}", f"{large / small:.2f}"]]),
               instructions_table=table(scaling_head(["Input kind"], FORMAT_SCALING), instruction_rows))


def goal_reading(f, number):
    what = f"`tokendump --count` on {GOAL_INPUT} at most {goals.COUNT_VS_CORE_MAX} times the Lexer library's core time"
    missing = goal_not_measured(f, ["count"], number, what)
    lines = missing or []
    if not missing:
        count = f.timing(f.section("reading", "dump", GOAL_INPUT), COUNT)
        core = f.section("reading", "lexbench_seconds", GOAL_INPUT)
        lines.append(say("goal count", number=number, input=GOAL_INPUT, goal=goals.COUNT_VS_CORE_MAX, ours=ms(count),
                         core=ms(core), ratio=count / core, verdict=verdict(count / core <= goals.COUNT_VS_CORE_MAX)))
    missing = goal_not_measured(f, ["table"], number + 1, "The table, linear and flat as in goals 3 and 4")
    if missing:
        return lines + missing
    (worst, kind), small, large = table_figures(f)
    lines.append(say("goal table", number=number + 1, kind=kind, worst=worst, linear_verdict=verdict(linear(worst)),
                     large=large, small=small, ratio=large / small,
                     flat_verdict=verdict(large / small <= FLAT_MEMORY_MAX)))
    return lines


def report_test_mode(f):
    missing = not_measured(f, ["test"], "The test mode")
    if missing:
        return missing
    corpus, large = f.section("test_mode", "corpus"), f.section("test_mode", "large")
    test, loop = f.timing(corpus, TEST_CORPUS), f.timing(corpus, TEST_LOOP_COMMAND)
    large_test, large_dump = f.timing(large, TEST_LARGE), f.timing(large, TEST_LARGE_DUMP)
    rows = [[f"{corpus['cases']:,} small cases", f"`{TEST_CORPUS.label}`", ms(test), "the shell loop", ms(loop),
             f"{test / loop:.3f}"],
            [f"one {large['bytes'] / MB:.0f} MB case", f"`{TEST_LARGE.label}`", ms(large_test),
             f"`{TEST_LARGE_DUMP.label}`", ms(large_dump), f"{large_test / large_dump:.2f}"]]
    return say("test mode", cases=f"{corpus['cases']:,}", corpus_bytes=f"{corpus['bytes']:,}",
               large_mb=large["bytes"] / MB, expected_mb=large["expected_bytes"] / MB,
               table=table(["Cases", "Command", "ms", "Against", "ms", "ratio"], rows, right_from=2))


def goal_test_mode(f, number):
    missing = goal_not_measured(f, ["test"], number, f"The test mode on 1,000 small cases at most "
                                f"{goals.TEST_CORPUS_VS_LOOP_MAX} times a shell loop's time")
    if missing:
        return missing + goal_not_measured(f, ["test"], number + 1, "The test mode on one 100 MB case at most "
                                           f"{goals.TEST_LARGE_VS_DUMP_MAX} times its dump")
    corpus, large = f.section("test_mode", "corpus"), f.section("test_mode", "large")
    test, loop = f.timing(corpus, TEST_CORPUS), f.timing(corpus, TEST_LOOP_COMMAND)
    large_test, large_dump = f.timing(large, TEST_LARGE), f.timing(large, TEST_LARGE_DUMP)
    return [say("goal test corpus", number=number, cases=f"{corpus['cases']:,}", goal=goals.TEST_CORPUS_VS_LOOP_MAX,
                ours=ms(test), theirs=ms(loop), ratio=test / loop,
                verdict=verdict(test / loop <= goals.TEST_CORPUS_VS_LOOP_MAX)),
            say("goal test large", number=number + 1, large_mb=large["bytes"] / MB, goal=goals.TEST_LARGE_VS_DUMP_MAX,
                ours=ms(large_test), theirs=ms(large_dump), ratio=large_test / large_dump,
                verdict=verdict(large_test / large_dump <= goals.TEST_LARGE_VS_DUMP_MAX))]


def differential_figures(f):
    random_cases, shrink = f.section("differential", "random"), f.section("differential", "shrink")
    default, single = f.timing(random_cases, DIFFERENTIAL_DEFAULT), f.timing(random_cases, DIFFERENTIAL_SINGLE)
    shrunk, whole = f.timing(shrink, SHRINK), f.timing(shrink, NO_SHRINK)
    return random_cases, shrink, default, single, shrunk, whole


def report_differential(f):
    missing = not_measured(f, ["against"], "The differential mode")
    if missing:
        return missing
    random_cases, shrink, default, single, shrunk, whole = differential_figures(f)
    rows = [["default jobs", ms(default)], ["`--jobs 1`", ms(single)], ["default / one", f"{default / single:.3f}"]]
    return say("differential", count=random_cases["cases"], seed=DIFFERENTIAL_SEED,
               processors=random_cases["processors"],
               table=table(["Jobs", "ms"], rows), shrink_seed=shrink["seed"], shrink_bytes=shrink["bytes"],
               shrunk=ms(shrunk), whole=ms(whole), shrink_time=ms(shrunk - whole), runs=shrink["lexer_runs"])


def goal_differential(f, number):
    missing = goal_not_measured(f, ["against"], number, "1,000 random cases with the default jobs at most "
                                f"{goals.DIFFERENTIAL_SPEEDUP_NUMERATOR} / the processors times one job's time")
    if missing:
        return missing
    random_cases, shrink, default, single, shrunk, whole = differential_figures(f)
    jobs = min(random_cases["processors"], goals.DIFFERENTIAL_JOBS_MOST)
    goal = goals.DIFFERENTIAL_SPEEDUP_NUMERATOR / jobs
    return [say("goal differential", number=number, cases=f"{random_cases['cases']:,}",
                numerator=goals.DIFFERENTIAL_SPEEDUP_NUMERATOR, jobs=jobs, goal=goal, ours=ms(default),
                theirs=ms(single), ratio=default / single, verdict=verdict(default / single <= goal),
                shrink_bytes=shrink["bytes"], shrink_time=ms(shrunk - whole))]


def hardening_per_byte(f, command):
    counts = f.section("hardening", "instructions")
    name = "typical-1MB"
    return (counts[name][command.label] - counts["empty"][command.label]) / f.bytes(name)


def report_hardening(f):
    missing = not_measured(f, ["harden"], "The hardening flags")
    if missing:
        return missing
    timed = f.section("hardening", "dump", GOAL_INPUT)
    plain = f.timing(timed, UNHARDENED)
    rows = [[label, ms(f.timing(timed, command)), f"{f.timing(timed, command) / plain:.2f}",
             f"{hardening_per_byte(f, command):.1f}"]
            for label, command in (("hardened", TEXT), ("without", UNHARDENED))]
    return say("hardening", input=GOAL_INPUT, table=table(["Build", "ms", "/ without", "instructions per byte"], rows))


def goal_hardening(f, number):
    missing = goal_not_measured(f, ["harden"], number, "The hardening flags' cost")
    if missing:
        return missing
    ours, theirs = hardening_per_byte(f, TEXT), hardening_per_byte(f, UNHARDENED)
    timed = f.section("hardening", "dump", GOAL_INPUT)
    return [say("goal hardening", number=number, goal=goals.HARDENING_COST_MAX, ours=ours, theirs=theirs,
                ratio=ours / theirs, verdict=verdict(ours / theirs <= goals.HARDENING_COST_MAX),
                time_ratio=f.timing(timed, TEXT) / f.timing(timed, UNHARDENED))]


NEWER_GOALS = [goal_long_token, goal_output, goal_line_buffered, goal_fast_core, goal_reading, goal_test_mode,
               goal_differential, goal_hardening]


REPORT_SECTIONS = [report_header, report_dump, report_core, report_instructions, report_memory,
                   report_formats, report_pipe, report_long_token, report_output, report_fast_core, report_reading,
                   report_test_mode, report_differential, report_hardening, report_goals]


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
