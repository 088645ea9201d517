"""The thresholds the report holds each figure to, numbered as the report's
goals are."""

DUMP_VS_PEER_MAX = 1.5      # 1: whole dump, typical-10MB, against the faster flushing peer
CORE_VS_FLEX_MAX = 1.5      # 2: core lexing, typical-10MB, against flex --count
LINEAR_TOLERANCE = 0.10     # 3: instructions per byte at 8 MB within 1 +- this of those at 1 MB
PATHOLOGICAL_MAX = 3.0      # 3: no kind's core lexing above this times the typical kind's
FLAT_MEMORY_MAX = 1.2       # 4: peak memory on typical-100MB against typical-1MB
PIPE_VS_FILE_MAX = 1.1      # 6: cat FILE | tokendump - against tokendump FILE, typical-10MB
# Goal 5 holds the json and html formats to goals 3 and 4's thresholds.

# One long token (100 MB of digits, of line feeds), in every format: bytes
# of peak memory above the ordinary peak, a character of the token.
LONG_TOKEN_BYTES_PER_CHAR_MAX = 3.0

# Output in blocks, typical-10MB.
FILE_VS_BUFFERED_MAX = 1.5      # the dump into a regular file, each format, against flex --buffered
FILE_VS_BUFFERED_AIM = 1.25
PIPES_VS_FILE_MAX = 1.1         # through a pipe out and a pipe in, against the text dump into a file
LINE_BUFFERED_VS_PEER_MAX = 1.25    # --line-buffered against the faster flushing peer
WRITES_PER_BLOCK_MAX = 1.1      # writes a 64 KiB block of the dump ("about one a block")
BLOCK_BYTES = 64 * 1024

# Core lexing through the fast accessors, typical-10MB.
FAST_CORE_VS_FLEX_MAX = 1.0     # against flex --count
FAST_CORE_VS_RE2C_AIM = 1.5     # against re2c --count
# The first accessors no slower than before the fast ones came: the Lexer
# library's instructions per byte of typical-8MB then (bench/run of
# 2026-12-21), with this much room for the count's own jitter.
FIRST_ACCESSORS_PER_BYTE = 98.6
FIRST_ACCESSORS_SLACK = 0.01

# The counts and the table, typical-10MB.
COUNT_VS_CORE_MAX = 1.2         # tokendump --count against bench/lexbench's core time
# The table is held to goals 3 and 4's thresholds, as the other formats.

# The test mode.
TEST_CORPUS_VS_LOOP_MAX = 0.1   # 1,000 small cases in one process against a shell loop
TEST_LARGE_VS_DUMP_MAX = 1.3    # a 100 MB case against its dump to /dev/null

# The differential mode: 1,000 random cases with the default jobs against
# one job, at most this over the processors counted (at most 8 of them).
DIFFERENTIAL_SPEEDUP_NUMERATOR = 1.5
DIFFERENTIAL_JOBS_MOST = 8

# The hardening flags: no more than this many times the instructions of
# the same dump built without them (a bound of our own: the packaging asks
# only to show what they cost).
HARDENING_COST_MAX = 1.05
