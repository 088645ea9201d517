# Writes OUTPUT, the changelog in Debian's format, gzipped, from the
# project's CHANGELOG.md (INPUT): one entry a release, newest first.
#
#   cmake -DINPUT=... -DOUTPUT=... -DSOURCE=tokendump -DVERSION=... -DMAINTAINER=... -DGZIP=...
#         -P changelog.cmake
#
# A release's heading is "## VERSION (YYYY-MM-DD HH:MM UTC)"; its items are
# "- " lines, continued on lines indented by two spaces. Fails when the
# newest entry is not VERSION, so that a release cannot go out without its
# entry.

# The file's lines as a list; a semicolon in the text stands in as the
# ASCII record separator meanwhile.
file(READ ${INPUT} content)
string(ASCII 30 semicolon)
string(REPLACE ";" "${semicolon}" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
# weekday_offsets: Sakamoto's table, one offset a month.
set(weekday_offsets 0 3 2 5 0 3 5 1 4 6 2 4)

# rfc_date turns YYYY-MM-DD HH:MM (UTC) into the date of a changelog's
# trailer line, "Mon, 21 Dec 2026 07:00:00 +0000".
function(rfc_date out year month day time)
  # Leading zeros would make math() read octal.
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day_number "${day}")
  math(EXPR m "${month} - 1")
  list(GET weekday_offsets ${m} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day_number}) % 7")
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${m} month_name)
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} ${time}:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(trailer "")
set(newest "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]:[0-9][0-9]) UTC\\)$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(month ${CMAKE_MATCH_3})
    set(day ${CMAKE_MATCH_4})
    set(time ${CMAKE_MATCH_5})
    rfc_date(date ${year} ${month} ${day} ${time})
    string(APPEND text "${trailer}${SOURCE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
    if(newest STREQUAL "")
      set(newest ${version})
    endif()
  elseif(line STREQUAL "## Unreleased" AND newest STREQUAL "")
    # Changes on their way to the next release: no package carries them yet.
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${INPUT}: a heading that is not \"## VERSION (YYYY-MM-DD HH:MM UTC)\": ${line}")
  elseif(newest STREQUAL "")
    # The file's own introduction.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${INPUT}: neither an item nor its continuation: ${line}")
  endif()
endforeach()
string(APPEND text "${trailer}")
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
string(REPLACE "${semicolon}" ";" text "${text}")

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${INPUT}: the newest entry is '${newest}', the project's version ${VERSION}: "
                      "add an entry for ${VERSION}")
endif()

get_filename_component(plain ${OUTPUT} NAME_WLE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(WRITE ${folder}/${plain} "${text}")
# -n: no name or time stamp in the header, so the same text gives the same bytes.
execute_process(COMMAND ${GZIP} -9nc ${folder}/${plain} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${folder}/${plain}")
endif()
