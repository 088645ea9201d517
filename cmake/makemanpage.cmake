# Writes OUTPUT, the manual page, and OUTPUT.gz, from the --help and
# --version of PROGRAM and the include file INCLUDE, dated
# SOURCE_DATE_EPOCH (seconds since 1970).
#
#   cmake -DHELP2MAN=... -DGZIP=... -DSOURCE_DATE_EPOCH=... -DPROGRAM=... -DINCLUDE=... -DOUTPUT=...
#         -P makemanpage.cmake

# The program starts the toolkit before it reads its options: left to
# itself it picks its headless platform, whatever display the builder's
# environment names.
unset(ENV{QT_QPA_PLATFORM})
# help2man dates the page by it, rather than by today.
set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
execute_process(
  COMMAND ${HELP2MAN} --no-info
          --name "split simple arithmetic text into tokens"
          --section 1 --include ${INCLUDE} ${PROGRAM}
  OUTPUT_VARIABLE page
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()

# help2man makes the "Exit status:" paragraph of --help a subsection of
# OPTIONS; it is a section of its own in a manual page, which comes right
# after OPTIONS. The include file's [EXIT STATUS], which help2man puts
# right after OPTIONS too, continues it.
string(FIND "${page}" ".SS \"Exit status:\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "--help of ${PROGRAM} has no \"Exit status:\" paragraph")
endif()
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
string(REGEX REPLACE "\n\\.SH \"?EXIT STATUS\"?\n\\.PP\n" "\n.PP\n" page "${page}")

file(WRITE ${OUTPUT} "${page}")
# -n: no name or time stamp in the header, so the same page gives the same bytes.
execute_process(COMMAND ${GZIP} -9nc ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
