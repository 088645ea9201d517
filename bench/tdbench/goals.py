"""The thresholds the report holds each figure to, numbered as the report's
goals are."""

DUMP_VS_PEER_MAX = 1.5      # 1: whole dump, typical-10MB, against the faster flushing peer
CORE_VS_FLEX_MAX = 1.5      # 2: core lexing, typical-10MB, against flex --count
LINEAR_TOLERANCE = 0.10     # 3: instructions per byte at 8 MB within 1 +- this of those at 1 MB
PATHOLOGICAL_MAX = 3.0      # 3: no kind's core lexing above this times the typical kind's
FLAT_MEMORY_MAX = 1.2       # 4: peak memory on typical-100MB against typical-1MB
PIPE_VS_FILE_MAX = 1.1      # 6: cat FILE | tokendump - against tokendump FILE, typical-10MB
# Goal 5 holds the json and html formats to goals 3 and 4's thresholds.
