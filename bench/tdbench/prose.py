"""The report's prose, one template a paragraph, filled by report.py: the
words live here, the figures there. {table} stands for a section's table."""

SENTENCES = {
    "header": """\
# Benchmark results

One run of `bench/run` on {date}, on a machine with
{cores} cores{cpu}, shared with other work: times are medians of
several runs after a warm-up, and ratios come from the same run. Instruction
counts do not depend on the machine's load.{later}

Tools: {flex}, {re2c}, {hyperfine},
{valgrind}, {compiler}, {qt}.
The peers are `bench/peers/`; a megabyte (MB) is 10^6 bytes; "dump" is the
program's output, thrown away to /dev/null while timed.""",

    "later": """
Measured again later with `bench/run --only`: {groups}.""",

    "dump": """\
## Whole dump, wall time

Median milliseconds. Each peer writes its dump with one write per line, as
tokendump flushes after every line; `--buffered` is the same dump written in
64 KiB blocks, the reference for what the flushing costs.

{table}

On {input}, `bench/streamfloor` writes the same number of lines of the
dump's mean length through the same text stream, each ended by `endl`, and
does nothing else: {floor} ms, the least the whole
program can take while it writes through that stream.""",

    "core": """\
## Core lexing

`bench/lexbench` lexes through the Reader and Lexer library with no output
(median of 5 passes in one process); the peers' `--count` modes lex and count
(median process time).

{table}""",

    "instructions": """\
## Instructions per input byte (callgrind)

Instructions of a whole run less those of a run on an empty file (start-up
and exit), divided by the input's size.

{table}""",

    "memory": """\
## Peak memory

Maximum resident set size in MB (from GNU time).

{table}

One token as long as the file (tokendump): peak MB, and how much the peak
grows from {small} MB to {large} MB, per character added to the token.

{long_token_table}""",

    "formats": """\
## Output formats

`--format json` (one JSON object per token line) and `--format html` (one
page) beside the text dump: the same tokens, other bytes.

Wall time of the whole dump on {input}, median milliseconds, from the
same hyperfine run as the whole dump's table:

{time_table}

Peak memory in MB:

{memory_table}

Instructions per input byte (callgrind), counted as above:

{table}""",

    "pipe": """\
## Reading a pipe

`{pipe}` beside `{file}` on {input},
in one hyperfine run; both go through the shell, whose own start hyperfine
takes off.

{table}""",

    "goals": "## Goals",

    "goal dump": """\
1. Whole dump, {input}, at most {goal} times the faster peer's time with
   a flush per line ({peer}): {ours} ms against {theirs} ms, {ratio:.2f} times:
   {verdict}. The text stream alone takes
   {floor:.2f} times the peer's time.""",

    "goal core": """\
2. Core lexing, {input}, at most {goal} times flex's count-only mode:
   {ours} ms against {theirs} ms, {ratio:.2f} times: {verdict}.""",

    "goal linear": """\
3. Linear cost: instructions per byte at {large} MB within {tolerance:.0%} of those at {small} MB for
   every input kind, in the whole dump and in core lexing; the farthest is
   {kind}, {program} at {worst:.2f} times: {verdict}. No pathological
   input above {pathological:g} times the typical one in core lexing: the most is {peak_kind},
   {peak:.1f} against {typical:.1f} per byte, {peak_ratio:.2f} times: {peak_verdict}.""",

    "goal flat": """\
4. Streaming memory: peak RSS of the dump on {large_input} at most {goal} times
   that on {small_input}: {large:.1f} MB against {small:.1f} MB, {ratio:.2f} times: {verdict}.
   A single long token costs memory in proportion to its length only: see the
   table above, a few bytes more per character from {small_size} MB to {large_size} MB.""",

    "goal formats": """\
5. The json and html formats, linear and flat as in goals 3 and 4: instructions
   per byte at {large_size} MB within {tolerance:.0%} of those at {small_size} MB for every input kind, and
   peak RSS on {large_input} at most {goal} times that on {small_input}.""",

    "goal format": """\
   - {format}: linear, the farthest kind is {kind} at {worst:.2f} times: {linear_verdict};
     flat, {large:.1f} MB against {small:.1f} MB, {ratio:.2f} times: {flat_verdict}.""",

    "goal pipe": """\
6. Reading a pipe, {input}, at most {goal} times reading the file:
   {ours} ms against {theirs} ms, {ratio:.2f} times: {verdict}.""",
}


def say(key, **values):
    """say is one paragraph of the report, its figures filled in."""
    return SENTENCES[key].format(**values)
