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

Median milliseconds. {flushing}

{table}

On {input}, `bench/streamfloor` writes the same number of lines of the
dump's mean length through the same text stream, each ended by `endl`, and
does nothing else: {floor} ms, the least the whole
program can take while it writes through that stream{floor_mode}.""",

    "dump flushing": """\
Each peer writes its dump with one write per line, as
tokendump flushes after every line; `--buffered` is the same dump written in
64 KiB blocks, the reference for what the flushing costs.""",

    "dump line-buffered": """\
Each peer writes its dump with one write per line, as
`tokendump --line-buffered` does; `--buffered` is the same dump written in
64 KiB blocks, as tokendump now writes it by default when nobody waits for
each line. The ratios set the line-buffered dump beside the flushing peers.""",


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
   {floor:.2f} times the peer's time.{mode}""",

    "goal dump mode": """
   Since tokendump writes in blocks by default, this goal is held by
   `tokendump --line-buffered`, the mode that flushes every line.""",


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
   A single long token costs memory in proportion to its length: goal 7.""",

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

    "not measured": """\
## {title}

Not measured: {reason}.""",

    "goal not measured": """\
{number}. {what}: **not measured**: {reason}.""",

    "long token": """\
## One long token in every format

Peak memory (GNU time's maximum resident set size) of the dump of one token
as long as the file, 100 MB of digits and 100 MB of line feeds, against the
format's ordinary peak on {ordinary}: MB, and the bytes of peak above the
ordinary one a character of the token.

{table}""",

    "goal long token": """\
{number}. One long token, in every format, at most {goal:g} bytes of peak memory a
   character above the format's ordinary peak: the most is {format} on {input},
   {worst:.2f} bytes a character: {verdict}.""",

    "output": """\
## Output written in blocks

The dump of {input} from the file into a regular file (in memory, so that
no disk's write-back is timed), in each format, beside the flex peer's
`--buffered` dump into the same file; then through a pipe out to `wc -c`
and through a pipe in. One hyperfine run, every command through the shell,
whose own start hyperfine takes off. Median milliseconds:

{table}

Writes of the dump into the file (`strace -c`: write, writev and their
positioned forms), and how many 64 KiB blocks the bytes written fill:

{writes_table}

Start-up: median milliseconds of a run on an empty file, and the shared
objects the dynamic loader starts (`LD_DEBUG=libs`):

{startup_table}

{startup_words}""",

    "startup words": """\
tokendump takes {ours} ms on an empty file and the flex peer {peer} ms;
bench/lexbench, which links the same Reader and Lexer with the toolkit's core
library only and makes no application object, takes {lexer} ms. The
difference, {gap} ms, is the toolkit's application object and the {objects}
shared objects it brings ({lexer_objects} for bench/lexbench): loading and
relocating them, which no linker flag or environment setting moves. A dump
pays it once; the test mode pays it once for a whole corpus.""",

    "goal output file": """\
{number}. The dump of {input} into a regular file at most {goal} times `flex --buffered`'s
   (aim: {aim}), in every format: the most is {format}, {ours} ms against {theirs} ms,
   {ratio:.2f} times: {verdict}{aim_words}.""",

    "goal output pipes": """\
{number}. Through a pipe out (`| wc -c`) and a pipe in (`cat FILE | tokendump -`), at most
   {goal} times the text dump into a file ({file} ms): {out} ms and {in_} ms, {ratio:.2f} times
   at the most: {verdict}.""",

    "goal line-buffered": """\
{number}. `tokendump --line-buffered` on {input} at most {goal} times the faster flushing
   peer ({peer}): {ours} ms against {theirs} ms, {ratio:.2f} times: {verdict}.""",

    "goal writes": """\
{number}. Writes of the dump into a file about one a 64 KiB block (at most {goal} times the
   blocks): the most is {format}, {calls} writes for {blocks} blocks: {verdict}.""",

    "fast core": """\
## Core lexing through the fast accessors

`bench/lexbench {mode}` fetches each lexeme as the Lexer's Latin-1 view
rather than as a string; the first accessors (the table above) beside it,
and the peers' count-only modes. Median milliseconds:

{table}

Instructions per input byte (callgrind), counted as above:

{instructions_table}""",

    "goal fast core": """\
{number}. Core lexing through the fast accessors, {input}, at most {goal} times flex's
   count-only mode (aim: {aim} times re2c's): {ours} ms against {flex} ms, {ratio:.2f} times:
   {verdict}; against re2c {re2c} ms, {re2c_ratio:.2f} times: {aim_verdict}. Through the first
   accessors no slower than before: {per_byte:.1f} instructions per byte of typical-8MB against
   {before} then: {first_verdict}.""",

    "reading": """\
## The table format and the counts

`-f table` (one aligned line per token) and `--count` (one line per kind)
beside the text dump on {input}, in one hyperfine run, and bench/lexbench's
core time on the same input (median of 5 passes). Median milliseconds:

{table}

Peak memory in MB of the table, and its instructions per input byte
(callgrind), counted as for the other formats:

{memory_table}

{instructions_table}""",

    "goal count": """\
{number}. `tokendump --count` on {input} at most {goal} times the Lexer library's core
   time: {ours} ms against {core} ms, {ratio:.2f} times: {verdict}.""",

    "goal table": """\
{number}. The table, linear and flat as in goals 3 and 4: the farthest kind is {kind} at
   {worst:.2f} times: {linear_verdict}; {large:.1f} MB against {small:.1f} MB, {ratio:.2f} times:
   {flat_verdict}.""",

    "test mode": """\
## The test mode

`tokendump --test cases` on a corpus of {cases} small cases (cut from the
1 MB inputs of every kind, {corpus_bytes} bytes in all) in one process,
against a shell loop that runs `tokendump CASE | cmp - CASE.expected` once
a case; and one case of {large_mb:.0f} MB (its expected dump {expected_mb:.0f} MB)
against its dump to /dev/null. Median milliseconds:

{table}""",

    "goal test corpus": """\
{number}. The test mode on {cases} small cases at most {goal} times the shell loop's time:
   {ours} ms against {theirs} ms, {ratio:.3f} times: {verdict}.""",

    "goal test large": """\
{number}. The test mode on one {large_mb:.0f} MB case at most {goal} times its dump to
   /dev/null: {ours} ms against {theirs} ms, {ratio:.2f} times: {verdict}.""",

    "differential": """\
## The differential mode

`tokendump --test --against 'flex-peer {{}}' --random {count} --seed {seed}`,
with the default jobs (one a processor, {processors} here) and with
`--jobs 1`. Median milliseconds:

{table}

Shrinking: a lexer that is the flex peer with one bug (an ADD token named
SUB), on the one random input of seed {shrink_seed}, {shrink_bytes} bytes: with
`--shrink 1` the run takes {shrunk} ms, with `--shrink 0` {whole} ms; the
shrinking, {shrink_time} ms, ran the lexer {runs} times.""",

    "goal differential": """\
{number}. {cases} random cases with the default jobs at most {numerator} / {jobs} = {goal:.3f}
   times the time with one job: {ours} ms against {theirs} ms, {ratio:.3f} times: {verdict}.
   (Shrinking a failing {shrink_bytes}-byte input: {shrink_time} ms; no goal.)""",

    "hardening": """\
## The hardening flags

The program built with the distribution's hardening flags (the default
build, above) and built again without them (`-DTOKENDUMP_HARDEN=OFF`): the
dump of {input} to /dev/null, median milliseconds, in one hyperfine run, and
the instructions per byte of typical-1MB (callgrind, counted as above):

{table}""",

    "goal hardening": """\
{number}. The hardening flags cost at most {goal} times the instructions of the dump
   without them (a bound of our own): {ours:.1f} against {theirs:.1f} per byte, {ratio:.3f}
   times: {verdict}; in wall time {time_ratio:.2f} times.""",
}


def say(key, **values):
    """say is one paragraph of the report, its figures filled in."""
    return SENTENCES[key].format(**values)
