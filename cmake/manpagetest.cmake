# Fails unless the manual page MANPAGE names every option that the --help of
# PROGRAM lists and has the sections a reader looks for.
#
#   cmake -DPROGRAM=... -DMANPAGE=... -P manpagetest.cmake
unset(ENV{QT_QPA_PLATFORM})
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

# An option line starts with indented dashes; its options stand before the
# first run of two spaces, the description after it.
set(options "")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +(-[^ ].*)$")
    string(REGEX REPLACE "  .*" "" names "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "--?[A-Za-z0-9][A-Za-z0-9-]*" found "${names}")
    list(APPEND options ${found})
  endif()
endforeach()
if(NOT options)
  message(FATAL_ERROR "found no option in the --help of ${PROGRAM}:\n${help}")
endif()

# The page as text: roff's escaped dashes as dashes, without font changes.
file(READ ${MANPAGE} page)
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")

set(missing "")
foreach(option IN LISTS options)
  if(NOT page MATCHES "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)")
    list(APPEND missing ${option})
  endif()
endforeach()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "\"EXIT STATUS\"" FILES EXAMPLES)
  if(NOT page MATCHES "\n\\.SH ${section}\n")
    list(APPEND missing "section ${section}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${MANPAGE} lacks: ${missing}")
endif()
list(JOIN options " " options)
message(STATUS "the page has every option of --help: ${options}")
