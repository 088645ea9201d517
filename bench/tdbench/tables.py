"""RESULTS.md from results.json: the goals, then the figures, as plain tables."""

from .plan import (CORES, DUMPS, FLEX, FLEX_BUFFERED, FLEX_COUNT, FORMAT, FORMATS, GOALS, INTO_FILE, KINDS, LEXER,
                   LEXER_FAST, LINE_BUFFERED, LONG_TOKENS, RE2C, RE2C_COUNT, SHRINKS, TEXT, UNHARDENED_TEXT, Figures,
                   into_file)
from .tools import Failure, input_name

MARKER = "<!-- bench/run writes everything above this line; what follows is kept. -->"


def table(header, rows):
    """table: a Markdown table, its columns of figures set to the right."""
    def cell(value):
        if isinstance(value, float):
            return f"{value:,.2f}" if abs(value) < 10 else f"{value:,.0f}"
        return str(value)
    rows = [[cell(value) for value in row] for row in rows]
    numeric = [all(row[i].lstrip("-")[:1].isdigit() or row[i] == "nan" for row in rows) for i in range(len(header))]
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---:" if right else "---" for right in numeric) + "|"]
    return "\n".join(lines + ["| " + " | ".join(row) + " |" for row in rows]) + "\n"


def goals(f, names):
    rows = []
    for goal in GOALS:
        value, how = goal.figure(f, names)
        met = value <= goal.most and (goal.least is None or value >= goal.least)
        most = f"{goal.most:,.0f}" if goal.most >= 1000 else f"{goal.most:.3g}"
        bound = f"{goal.least:.3g} to {most}" if goal.least is not None else f"at most {most}"
        verdict = ("aim met" if met else "aim not met") if goal.aim else ("met" if met else "**not met**")
        rows.append([goal.number, goal.name, goal.measured.format(**names), how,
                     f"{value:.2f}" if value < 10 else f"{value:,.0f}" if value >= 1000 else f"{value:.1f}", bound,
                     verdict])
    return table(["#", "Goal", "Measured", "Figures", "Value", "Bound", ""], rows)


def wall_time(f, sizes, names):
    inputs = [names["goal"]] + [input_name(kind, sizes.scaled) for kind in KINDS[1:]]
    rows = []
    for name in inputs:
        ms = [f.ms(name, command.label) for command in DUMPS]
        line = f.ms(name, LINE_BUFFERED.label)
        rows.append([name] + ms + [line / f.ms(name, FLEX.label), line / f.ms(name, RE2C.label)])
    header = ["Input"] + [f"`{command.label}`" for command in DUMPS] + ["`--line-buffered` / flex", "/ re2c"]
    core = [[f"`{command.label}`", f.ms(names["goal"], command.label),
             f.ms(names["goal"], command.label) / f.ms(names["goal"], FLEX_COUNT.label),
             f.ms(names["goal"], command.label) / f.ms(names["goal"], RE2C_COUNT.label)] for command in CORES]
    flex_file = f.ms(names["goal"], into_file(FLEX_BUFFERED).label)
    files = [[f"`{command.label}`", f.ms(names["goal"], command.label),
              f.ms(names["goal"], command.label) / flex_file] for command in INTO_FILE]
    return ("## Wall time\n\nMedian milliseconds (hyperfine), the dump thrown away to /dev/null.\n\n"
            + table(header, rows)
            + f"\nCore lexing on {names['goal']}: `lexbench` lexes through the Reader and Lexer library with no "
              "output, one pass a process; the peers' `--count` lex and count.\n\n"
            + table(["Command", "ms", "/ flex --count", "/ re2c --count"], core)
            + f"\nThe dump of {names['goal']} into a regular file (in memory), through the shell, whose own "
              "start hyperfine takes off.\n\n"
            + table(["Command", "ms", "/ flex --buffered"], files))


def instructions(f, sizes):
    small, scaled = f"{sizes.small:g} MB", f"{sizes.scaled:g} MB"
    programs = [FORMAT[name] for name in FORMATS] + [LEXER, FLEX_COUNT, RE2C_COUNT]
    rows = []
    for kind in KINDS:
        for command in programs:
            a = f.per_byte(input_name(kind, sizes.small), command.label)
            b = f.per_byte(input_name(kind, sizes.scaled), command.label)
            rows.append([kind, f"`{command.label}`", f"{a:.1f}", f"{b:.1f}", f"{b / a:.3f}"])
    fast = [[f"`{command.label}`"] + [f"{f.per_byte(input_name('typical', size), command.label):.1f}"
                                      for size in (sizes.small, sizes.scaled)] for command in (LEXER, LEXER_FAST)]
    hardening = [[f"`{command.label}`", f"{f.per_byte(input_name('typical', sizes.small), command.label):.1f}"]
                 for command in (TEXT, UNHARDENED_TEXT)]
    return ("## Instructions per input byte\n\nCallgrind's instructions of a whole run less those of a run on an "
            "empty file (start-up and exit), divided by the input's size.\n\n"
            + table(["Input kind", "Program", small, scaled, f"{scaled} / {small}"], rows)
            + "\nThe Lexer's lexeme as a string and as its Latin-1 view, on typical text:\n\n"
            + table(["Program", small, scaled], fast)
            + f"\nThe program with the distribution's hardening flags (the default) and without, typical "
              f"{small}:\n\n" + table(["Program", "instructions a byte"], hardening))


def memory(f, sizes, names):
    commands = [FORMAT[name] for name in FORMATS] + [FLEX, RE2C]
    rows = [[f"`{command.label}`", f"{f.peak_mb(names['small'], command.label):.1f}",
             f"{f.peak_mb(names['large'], command.label):.1f}",
             f"{f.peak_mb(names['large'], command.label) / f.peak_mb(names['small'], command.label):.2f}"]
            for command in commands]
    tokens = [input_name(kind, sizes.large) for kind in LONG_TOKENS]
    long_rows = []
    for name in FORMATS:
        label = FORMAT[name].label
        row = [name, f"{f.peak_mb(names['small'], label):.1f}"]
        for token in tokens:
            above = (f.get("peak_kib", token, label) - f.get("peak_kib", names["small"], label)) * 1024
            row += [f"{f.peak_mb(token, label):.1f}", f"{above / f.bytes(token):.2f}"]
        long_rows.append(row)
    header = ["Format", names["small"]]
    for token in tokens:
        header += [token, "bytes a char"]
    return ("## Peak memory\n\nGNU time's maximum resident set size, MB.\n\n"
            + table(["Command", names["small"], names["large"], "ratio"], rows)
            + "\nOne token as long as the file, and the bytes of peak a character of it above the format's "
              "peak on ordinary text:\n\n" + table(header, long_rows))


def shrinking(f):
    rows = []
    for each in SHRINKS:
        figure = lambda label: f.get("shrink", each.name, label)
        rows.append([each.name, f"{figure('input_bytes'):,.0f}", f"{figure('shrunk_bytes'):,.0f}",
                     f"{figure('deletion_runs'):,.0f}", f"{each.deletion_runs_before:,}", f"{figure('deletion_ms'):,.0f}",
                     f"{figure('simplification_runs'):,.0f}", f"{each.simplification_runs_before:,}",
                     f"{figure('simplification_ms'):,.0f}"])
    return ("## Shrinking\n\nOne shrink of a failing input (`bench/shrinkbench`), its candidates tried one at a time; "
            "runs are candidates answered, before is the shrinker that went back to the first piece after each "
            "deletion kept.\n\n"
            + table(["Shrink", "bytes", "shrunk to", "deletion runs", "before", "ms", "simplification runs", "before",
                     "ms"], rows))


def render(results, sizes):
    """render: the part of RESULTS.md above the marker; every figure missing
    is named in one Failure."""
    f = Figures(results, sizes)
    names = sizes.names()
    machine = results["machine"]
    text = ("# Benchmark results\n\n"
            f"One run of `bench/run` on {results['date']}, on {machine['cores']} cores ({machine['cpu']}), "
            "shared with other work: wall times move from run to run by 10 to 20%, instruction counts and peaks "
            f"do not. Tools: {', '.join(machine['tools'])}. The peers are `bench/peers/`, checked against "
            "tokendump by the `againstpeers` test; a megabyte (MB) is 10^6 bytes.\n\n"
            "## Goals\n\n" + goals(f, names) + "\n" + wall_time(f, sizes, names) + "\n"
            + instructions(f, sizes) + "\n" + memory(f, sizes, names) + "\n" + shrinking(f) + "\n" + MARKER + "\n")
    if f.missing:
        raise Failure("figures missing: " + "; ".join(sorted(set(f.missing))))
    return text
