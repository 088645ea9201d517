"""What is measured and what it is held to: the commands, the measurements
(a tool, the inputs, the commands) and the goals, each a row of a table.
A new goal is one Goal row; a new figure it needs is one Measurement."""

import shlex
import shutil
from dataclasses import dataclass

from .tools import OUT, PEERS, UNHARDENED, callgrind, hyperfine, input_name, peak_kib, scratch, shrink

KINDS = ["typical", "crlf", "utf8", "spaces", "blanklines", "digits", "errors"]
FORMATS = ["text", "json", "html", "table"]
LONG_TOKENS = ["digits", "blanklines"]      # one token as long as the file


@dataclass(frozen=True)
class Sizes:
    """The sizes of the inputs, in MB: small and scaled for the instructions'
    growth, goal for the wall times, large for the memory's."""
    small: float
    scaled: float
    goal: float
    large: float
    runs: tuple                 # hyperfine's options for how often it runs
    cases: int                  # small cases of the test mode's corpus
    randoms: int                # random inputs checked against the peer

    def names(self):
        """names: the typical inputs by role, and each size as said in the goals."""
        return {"small": input_name("typical", self.small), "scaled": input_name("typical", self.scaled),
                "goal": input_name("typical", self.goal), "large": input_name("typical", self.large),
                "small_mb": f"{self.small:g} MB", "scaled_mb": f"{self.scaled:g} MB", "large_mb": f"{self.large:g} MB",
                "case": f"case-{input_name('typical', self.large)}", "cases": f"cases-{self.cases}",
                "randoms": f"random-{self.randoms}"}


FULL = Sizes(1, 8, 10, 100, ("--warmup", "1", "--min-runs", "5", "--max-runs", "10"), 1000, 10000)
# A smoke run: every figure and goal, each on inputs too small to mean much.
QUICK = Sizes(0.2, 0.5, 0.5, 2, ("--runs", "2"), 50, 300)


@dataclass(frozen=True)
class Command:
    label: str                  # its name in results.json and RESULTS.md
    words: tuple                # its argv; run in the input's folder, on prueba.txt
    redirect: bool = False      # its output goes into a regular file, through a shell

    def argv(self):
        return [str(word) for word in self.words]

    def line(self, file=None):
        return shlex.join(self.argv()) + (f" > {shlex.quote(str(file))}" if self.redirect else "")


TOKENDUMP = OUT / "tokendump"
LEXBENCH = OUT / "bench" / "lexbench"


def tokendump(*options):
    return Command(" ".join(("tokendump",) + options), (TOKENDUMP, *options))


TEXT = tokendump()
FORMAT = {"text": TEXT, **{name: tokendump("--format", name) for name in FORMATS[1:]}}
LINE_BUFFERED = tokendump("--line-buffered")
UNHARDENED_TEXT = Command("tokendump without hardening", (UNHARDENED / "tokendump",))
# The Reader and Lexer alone, no output: one pass, fetching each lexeme as
# a string, or as the Lexer's Latin-1 view.
LEXER = Command("lexbench", (LEXBENCH, "--runs", "1", "prueba.txt"))
LEXER_FAST = Command("lexbench --latin1", (LEXBENCH, "--runs", "1", "--latin1", "prueba.txt"))
# The batch path the dump takes, and the count that makes no token.
LEXER_BATCH = Command("lexbench --batch", (LEXBENCH, "--runs", "1", "--batch", "prueba.txt"))
COUNT = tokendump("--count")


def peer(name, *options):
    return Command(" ".join((name,) + options), (PEERS / f"{name}-peer", *options))


# Each peer's dump writes each line with a write of its own, as
# tokendump --line-buffered does; --buffered writes it in 64 KiB blocks, as
# tokendump does by default; --count lexes and counts only.
FLEX, FLEX_BUFFERED, FLEX_COUNT = peer("flex"), peer("flex", "--buffered"), peer("flex", "--count")
RE2C, RE2C_BUFFERED, RE2C_COUNT = peer("re2c"), peer("re2c", "--buffered"), peer("re2c", "--count")
DUMPS = [TEXT, LINE_BUFFERED, FLEX, FLEX_BUFFERED, RE2C, RE2C_BUFFERED]
CORES = [LEXER, LEXER_FAST, LEXER_BATCH, FLEX_COUNT, RE2C_COUNT]


def into_file(command):
    return Command(f"{command.label} > FILE", command.words, redirect=True)


INTO_FILE = [into_file(FORMAT[name]) for name in FORMATS] + [into_file(FLEX_BUFFERED)]

# The test mode: one large case (prueba.txt and prueba.expected) against
# its dump, and a corpus of small cases against one dump of them all
# (their names listed in the folder's file "list").
CASE_TEST = tokendump("--test", "prueba.txt")
CASES_TEST = tokendump("--test", ".")
CASES_DUMP = Command("tokendump every case", ("xargs", "-a", "list", TOKENDUMP))


def against(sizes):
    """against: --test --against the flex peer on random inputs, and the
    floor: the peer spawned as often on the same inputs (captured into the
    folder's "list" as the inputs were made), at 15 jobs and at 1."""
    commands = []
    for jobs in (15, 1):
        commands.append(Command(f"tokendump --test --against 'flex-peer {{}}' --jobs {jobs}",
                                (TOKENDUMP, "--test", "--against", f"{PEERS / 'flex-peer'} {{}}", "--random",
                                 str(sizes.randoms), "--seed", "1", "--jobs", str(jobs))))
        commands.append(Command(f"xargs -P {jobs} flex-peer",
                                ("xargs", "-a", "list", "-P", str(jobs), "-n", "1", PEERS / "flex-peer")))
    return commands


def against_flex(count):
    """against_flex: tokendump checking count flex peers, each on the same
    1,000 random inputs; one peer without a NAME is the plain run."""
    flex = f"{PEERS / 'flex-peer'} {{}}"
    lexers = [f"flex{i}={flex}" for i in range(count)] if count > 1 else [flex]
    words = ["--test", "--random", "1000", "--seed", "1", "--shrink", "0"]
    for lexer in lexers:
        words += ["--against", lexer]
    return Command(f"tokendump --test against {count} flex peer{'s' if count > 1 else ''}", (TOKENDUMP, *words))


ONE_LEXER, TEN_LEXERS = against_flex(1), against_flex(10)


def each(name, commands, measure):
    """each: measure(name, command) of every command, by label."""
    return {command.label: measure(name, command) for command in commands}


def timed(name, commands, sizes, runs=None):
    """timed: the commands in one hyperfine run; those that write into a
    file write into one of their own, removed however the run ends."""
    shell = any(command.redirect for command in commands)
    folder = scratch() if shell else None
    try:
        return hyperfine(name, [(command.label, command.line(folder and folder / "dump.out"))
                                for command in commands], shell, runs or sizes.runs)
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


# Shrinks, each of an input shrinkbench makes itself: cutlexer (numbers cut
# after 10 digits) against the flex peer on typical lines holding one long
# number, and a bug that needs a line over 1,000 characters (a carriage
# return after each, which a lexer drops), which runs no command. Each has
# its arguments and its figures from before candidates were resumed where
# one was kept and made of lines and tokens first.
SHRINK_AGAINST = ["--against", f"{OUT / 'bench' / 'cutlexer'} {{}}", "--reference", f"{PEERS / 'flex-peer'} {{}}"]


@dataclass(frozen=True)
class Shrink:
    name: str
    arguments: list
    deletion_runs_before: int
    simplification_runs_before: int


SHRINKS = [
    Shrink("cut numbers, 300 B", ["--size", "300", *SHRINK_AGAINST], 59, 64),
    Shrink("cut numbers, 30 KB", ["--size", "30000", *SHRINK_AGAINST], 61, 64),
    Shrink("line over 1,000, 100 KB", ["--size", "100000", "--line-over", "1000"], 428689, 1302),
]
SHRINK = {each.name: each for each in SHRINKS}


@dataclass
class Measurement:
    group: str                  # what --only names
    figure: str                 # "instructions", "peak_kib" or "ms"
    inputs: object              # Sizes -> the input names
    commands: object            # the commands, or Sizes -> the commands
    runs: tuple = None          # hyperfine's options, where not the sizes' own

    def commands_for(self, sizes):
        return self.commands(sizes) if callable(self.commands) else self.commands

    @property
    def side_by_side(self):
        """Timings run one at a time, the rest side by side: no load skews
        an instruction count or a peak."""
        return self.figure not in ("ms", "shrink")

    @property
    def makes_inputs(self):
        """Whether its inputs are made by its own program, not geninput."""
        return self.figure == "shrink"

    def measure(self, name, commands, sizes):
        if self.figure == "shrink":
            return shrink(name, SHRINK[name].arguments)
        if self.figure == "instructions":
            return each(name, commands, callgrind)
        if self.figure == "peak_kib":
            return each(name, commands, peak_kib)
        return timed(name, commands, sizes, self.runs)


def scaling(sizes):
    return [input_name(kind, size) for size in (sizes.scaled, sizes.small) for kind in KINDS] + ["empty"]


def typical(*roles):
    return lambda sizes: [sizes.names()[role] for role in roles]


MEASUREMENTS = [
    # The longest first: they start while the shorter ones fill the gaps.
    Measurement("memory", "peak_kib", lambda sizes: [input_name(kind, sizes.large) for kind in LONG_TOKENS],
                [FORMAT[name] for name in FORMATS]),
    Measurement("memory", "peak_kib", typical("large", "small"), [FORMAT[name] for name in FORMATS] + [FLEX, RE2C]),
    Measurement("instructions", "instructions", scaling,
                [FORMAT[name] for name in FORMATS] + [LEXER, FLEX_COUNT, RE2C_COUNT]),
    Measurement("instructions", "instructions", lambda sizes: typical("scaled", "small")(sizes) + ["empty"],
                [LEXER_FAST, LEXER_BATCH, COUNT]),
    Measurement("hardening", "instructions", lambda sizes: typical("small")(sizes) + ["empty"], [UNHARDENED_TEXT]),
    Measurement("time", "ms", lambda sizes: typical("goal")(sizes) + [input_name(kind, sizes.scaled)
                                                                      for kind in KINDS[1:]], DUMPS),
    Measurement("time", "ms", typical("goal"), CORES),
    Measurement("time", "ms", typical("goal"), INTO_FILE),
    Measurement("testbench", "ms", typical("case"), [CASE_TEST, TEXT]),
    Measurement("testbench", "ms", typical("cases"), [CASES_TEST, CASES_DUMP]),
    # Three runs: a run of --jobs 1 takes the better part of a minute.
    Measurement("testbench", "ms", typical("randoms"), against, ("--warmup", "1", "--runs", "3")),
    Measurement("shrink", "shrink", lambda sizes: [each.name for each in SHRINKS], []),
    # The random inputs are the run's own: the input's folder is only where it runs.
    Measurement("lexers", "ms", typical("small"), [ONE_LEXER, TEN_LEXERS]),
]
GROUPS = sorted({measurement.group for measurement in MEASUREMENTS})


class Figures:
    """Figures reads results.json's figures; each one missing is noted, so
    that the report can name them all at once."""

    def __init__(self, results, sizes):
        self.results = results
        self.sizes = sizes
        self.missing = []

    def get(self, figure, name, label):
        value = self.results["figures"].get(figure, {}).get(name, {}).get(label)
        if value is None:
            self.missing.append(f"{figure} of {label} on {name}")
            return float("nan")
        return value

    def bytes(self, name):
        if not self.results["inputs"].get(name):
            self.missing.append(f"the size of {name}")
            return float("nan")
        return self.results["inputs"][name]

    def per_byte(self, name, label):
        """per_byte: instructions a byte of input, less those of start-up and exit."""
        return (self.get("instructions", name, label) - self.get("instructions", "empty", label)) / self.bytes(name)

    def growth(self, kind, label):
        """growth: instructions a byte at the scaled size against the small one."""
        return (self.per_byte(input_name(kind, self.sizes.scaled), label)
                / self.per_byte(input_name(kind, self.sizes.small), label))

    def peak_mb(self, name, label):
        return self.get("peak_kib", name, label) * 1024 / 1e6

    def ms(self, name, label):
        return self.get("ms", name, label)


# ---- The goals ----------------------------------------------------------------
#
# A goal's figure is a function of the figures and the input names; it
# gives (value, how it was made). The goal is met when the value is at most
# `most` (and at least `least`, where there is one).

def ratio(a, b, unit):
    return a / b, f"{a:,.1f} {unit} / {b:,.1f} {unit}"


def farthest(pairs):
    """farthest: of (value, where) pairs, the one farthest from 1."""
    value, where = max(pairs, key=lambda pair: abs(pair[0] - 1))
    return value, f"farthest: {where}"


def largest(pairs):
    value, where = max(pairs, key=lambda pair: pair[0])
    return value, f"most: {where}"


def linear(labels):
    return lambda f, n: farthest([(f.growth(kind, label), f"{kind}, {label}") for kind in KINDS for label in labels])


def flat(label):
    return lambda f, n: ratio(f.peak_mb(n["large"], label), f.peak_mb(n["small"], label), "MB")


def long_token(f, n):
    pairs = []
    for name in FORMATS:
        ordinary = f.get("peak_kib", n["small"], FORMAT[name].label)
        for kind in LONG_TOKENS:
            token = input_name(kind, f.sizes.large)
            pairs.append(((f.get("peak_kib", token, FORMAT[name].label) - ordinary) * 1024 / f.bytes(token),
                          f"{name} on {token}"))
    return largest(pairs)


def into_file_ratio(f, n):
    flex = f.ms(n["goal"], into_file(FLEX_BUFFERED).label)
    value, name = max((f.ms(n["goal"], into_file(FORMAT[name]).label) / flex, name) for name in FORMATS)
    return value, f"most: {name}, {value * flex:,.0f} ms / {flex:,.0f} ms"


def text_into_file_ratio(f, n):
    return ratio(f.ms(n["goal"], into_file(TEXT).label), f.ms(n["goal"], into_file(FLEX_BUFFERED).label), "ms")


def per_byte_against_text(name):
    """per_byte_against_text: a format's instructions a byte of typical
    input against the text dump's."""
    return lambda f, n: ratio(f.per_byte(n["scaled"], FORMAT[name].label), f.per_byte(n["scaled"], TEXT.label),
                              "a byte")


def against_flushing_peer(f, n):
    peer = min((FLEX, RE2C), key=lambda command: f.ms(n["goal"], command.label))
    value, how = ratio(f.ms(n["goal"], LINE_BUFFERED.label), f.ms(n["goal"], peer.label), "ms")
    return value, f"{how} ({peer.label})"


def pathological(f, n):
    typical_cost = f.per_byte(input_name("typical", f.sizes.scaled), LEXER.label)
    return largest([(f.per_byte(input_name(kind, f.sizes.scaled), LEXER.label) / typical_cost, kind)
                    for kind in KINDS])


def shrink_figure(name, label):
    return lambda f, n: f.get("shrink", name, label)


def deletions_against_before(name):
    """deletions_against_before: a shrink's deletion runs now against before."""
    def figure(f, n):
        now, before = f.get("shrink", name, "deletion_runs"), SHRINK[name].deletion_runs_before
        return now / before, f"{now:,.0f} runs / {before:,} before"
    return figure


def simplifications_against_deletions(name):
    """simplifications_against_deletions: a shrink's simplification runs
    against the most its deletions may take (twice theirs before)."""
    def figure(f, n):
        now, most = f.get("shrink", name, "simplification_runs"), 2 * SHRINK[name].deletion_runs_before
        return now / most, f"{now:,.0f} runs / {most:,}"
    return figure


def shrink_runs(name):
    def figure(f, n):
        deletion, simplification = f.get("shrink", name, "deletion_runs"), f.get("shrink", name, "simplification_runs")
        before = SHRINK[name].deletion_runs_before + SHRINK[name].simplification_runs_before
        return deletion + simplification, f"{deletion:,.0f} deleting + {simplification:,.0f} simplifying ({before:,} before)"
    return figure


@dataclass(frozen=True)
class Goal:
    number: str
    name: str
    measured: str               # what is measured, the inputs' names in {}
    figure: object              # (Figures, input names) -> (value, how)
    most: float
    least: float = None
    aim: bool = False           # an aim: not met is said, but is no failure


GOALS = [
    Goal("1", "Whole dump, flushed every line, against the faster flushing peer",
         "wall time, {goal}, `tokendump --line-buffered` / the faster of `flex`, `re2c`",
         against_flushing_peer, 1.5),
    Goal("2", "Core lexing against flex's count-only mode", "wall time, {goal}, `lexbench` / `flex --count`",
         lambda f, n: ratio(f.ms(n["goal"], LEXER.label), f.ms(n["goal"], FLEX_COUNT.label), "ms"), 1.5),
    Goal("3", "Linear cost: the dump and core lexing",
         "instructions a byte, {scaled_mb} / {small_mb}, every kind, `tokendump` and `lexbench`",
         linear([TEXT.label, LEXER.label]), 1.1, 0.9),
    Goal("3", "No pathological input in core lexing", "instructions a byte of `lexbench`, each {scaled_mb} kind / typical",
         pathological, 3.0),
    Goal("4", "Streaming memory", "peak, `tokendump`, {large} / {small}", flat(TEXT.label), 1.2),
    Goal("5", "json: linear", "instructions a byte, {scaled_mb} / {small_mb}, every kind", linear([FORMAT["json"].label]), 1.1, 0.9),
    Goal("5", "json: flat", "peak, {large} / {small}", flat(FORMAT["json"].label), 1.2),
    Goal("5", "html: linear", "instructions a byte, {scaled_mb} / {small_mb}, every kind", linear([FORMAT["html"].label]), 1.1, 0.9),
    Goal("5", "html: flat", "peak, {large} / {small}", flat(FORMAT["html"].label), 1.2),
    Goal("7", "One long token, every format",
         "bytes of peak a character, {large_mb} of digits or of line feeds, above the format's peak on {small}",
         long_token, 3.0),
    Goal("8", "The dump into a regular file, every format, against the peer's blocks",
         "wall time, {goal}, `tokendump [--format F] > FILE` / `flex --buffered > FILE`", into_file_ratio, 1.5),
    Goal("8", "(aim)", "as above", into_file_ratio, 1.25, aim=True),
    Goal("11", "`--line-buffered` against the faster flushing peer", "as goal 1", against_flushing_peer, 1.25),
    Goal("12", "Core lexing through the fast accessors against flex's count-only mode",
         "wall time, {goal}, `lexbench --latin1` / `flex --count`",
         lambda f, n: ratio(f.ms(n["goal"], LEXER_FAST.label), f.ms(n["goal"], FLEX_COUNT.label), "ms"), 1.0),
    Goal("12", "(aim) the same against re2c's", "wall time, {goal}, `lexbench --latin1` / `re2c --count`",
         lambda f, n: ratio(f.ms(n["goal"], LEXER_FAST.label), f.ms(n["goal"], RE2C_COUNT.label), "ms"), 1.5,
         aim=True),
    # 98.6: the Lexer's instructions a byte of typical-8MB before the fast
    # accessors came, with 1% for the count's own jitter.
    Goal("12", "The first accessors no slower than before", "instructions a byte, `lexbench`, {scaled}",
         lambda f, n: (f.per_byte(n["scaled"], LEXER.label), "against 98.6 then"), 98.6 * 1.01),
    Goal("14", "table: linear", "instructions a byte, {scaled_mb} / {small_mb}, every kind", linear([FORMAT["table"].label]),
         1.1, 0.9),
    Goal("14", "table: flat", "peak, {large} / {small}", flat(FORMAT["table"].label), 1.2),
    Goal("31", "Core lexing, the batch path, against re2c's count-only mode",
         "instructions a byte, {scaled}, `lexbench --batch` / `re2c --count`",
         lambda f, n: ratio(f.per_byte(n["scaled"], LEXER_BATCH.label), f.per_byte(n["scaled"], RE2C_COUNT.label),
                            "a byte"), 1.2),
    Goal("31", "The same in time", "wall time, {goal}, `lexbench --batch` / `re2c --count`",
         lambda f, n: ratio(f.ms(n["goal"], LEXER_BATCH.label), f.ms(n["goal"], RE2C_COUNT.label), "ms"), 1.0),
    Goal("31", "`getNextToken` with the string lexeme against flex's count-only mode",
         "instructions a byte, {scaled}, `lexbench` / `flex --count`",
         lambda f, n: ratio(f.per_byte(n["scaled"], LEXER.label), f.per_byte(n["scaled"], FLEX_COUNT.label),
                            "a byte"), 1.2),
    Goal("31", "`--count` against re2c's count-only mode",
         "instructions a byte, {scaled}, `tokendump --count` / `re2c --count`",
         lambda f, n: ratio(f.per_byte(n["scaled"], COUNT.label), f.per_byte(n["scaled"], RE2C_COUNT.label),
                            "a byte"), 1.3),
    Goal("31", "Every format into a regular file, level with the peer's blocks", "as goal 8", into_file_ratio, 1.0),
    Goal("31", "The text dump into a regular file, ahead of the peer's blocks",
         "wall time, {goal}, `tokendump > FILE` / `flex --buffered > FILE`", text_into_file_ratio, 0.85),
    Goal("31", "json costs little more than text", "instructions a byte, {scaled}, json / text",
         per_byte_against_text("json"), 1.1),
    Goal("31", "table costs little more than text", "instructions a byte, {scaled}, table / text",
         per_byte_against_text("table"), 1.15),
    Goal("31", "`--test` on one large case against its dump", "wall time, {case}: `tokendump --test` / `tokendump`",
         lambda f, n: ratio(f.ms(n["case"], CASE_TEST.label), f.ms(n["case"], TEXT.label), "ms"), 1.15),
    Goal("31", "`--test` on many small cases against one dump of them all",
         "wall time, {cases}: `tokendump --test .` / `tokendump` on every case in one process",
         lambda f, n: ratio(f.ms(n["cases"], CASES_TEST.label), f.ms(n["cases"], CASES_DUMP.label), "ms"), 1.2),
    Goal("31", "`--against` on random inputs against spawning the peer as often, 15 jobs",
         "wall time, {randoms}: `tokendump --test --against 'flex-peer {{}}' --jobs 15` / `xargs -P 15 flex-peer`",
         lambda f, n: ratio(f.ms(n["randoms"], against(f.sizes)[0].label), f.ms(n["randoms"], against(f.sizes)[1].label),
                            "ms"), 1.3),
    Goal("31", "the same, 1 job", "as above, `--jobs 1` / `xargs -P 1`",
         lambda f, n: ratio(f.ms(n["randoms"], against(f.sizes)[2].label), f.ms(n["randoms"], against(f.sizes)[3].label),
                            "ms"), 1.15),
    Goal("28", "Shrinking a 300-byte input: the deletions", "command runs, now / before",
         deletions_against_before("cut numbers, 300 B"), 2.0),
    Goal("28", "Shrinking a 300-byte input: the simplifications", "command runs / twice the deletions' before",
         simplifications_against_deletions("cut numbers, 300 B"), 1.0),
    Goal("28", "Shrinking a 30 KB input: the deletions", "command runs, now / before",
         deletions_against_before("cut numbers, 30 KB"), 2.0),
    Goal("28", "Shrinking a 30 KB input: the simplifications", "command runs / twice the deletions' before",
         simplifications_against_deletions("cut numbers, 30 KB"), 1.0),
    Goal("31", "Shrink runs, 100 KB input, a bug that needs a line over 1,000 characters", "candidates tried",
         shrink_runs("line over 1,000, 100 KB"), 20000),
    Goal("29", "Ten lexers in one run against ten runs of one",
         "wall time, 1,000 random inputs, `--against` 10 flex peers / 10 × 1 flex peer",
         lambda f, n: ratio(f.ms(n["small"], TEN_LEXERS.label), 10 * f.ms(n["small"], ONE_LEXER.label), "ms"), 1.2),
    # A bound of our own: the packaging asks only to show what they cost.
    Goal("18", "The hardening flags' cost", "instructions a byte, {small}, `tokendump` / built without them",
         lambda f, n: ratio(f.per_byte(n["small"], TEXT.label), f.per_byte(n["small"], UNHARDENED_TEXT.label),
                            "a byte"), 1.05),
]


def inputs_of(sizes, groups):
    """inputs_of: every input the groups measure on."""
    names = []
    for measurement in MEASUREMENTS:
        if measurement.group in groups and not measurement.makes_inputs:
            names += [name for name in measurement.inputs(sizes) if name not in names]
    return names
