# What CHANGELOG.md says of a release, for the build (cmake/install.cmake)
# and for cmake/changelog.cmake alike: the form of a release's heading, and
# the release's time as seconds since 1970.

# A release's heading: "## VERSION (YYYY-MM-DD HH:MM UTC)". The groups are
# the version, the year, the month, the day and the time (HH:MM).
set(TOKENDUMP_RELEASE_HEADING
  "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]:[0-9][0-9]) UTC\\)$")

# tokendump_release_epoch sets OUT to the seconds from 1970-01-01 00:00 UTC
# to YEAR-MONTH-DAY TIME (UTC, TIME as HH:MM): the days counted from March,
# so that February's length only matters at the end of a year.
function(tokendump_release_epoch out year month day time)
  string(REPLACE ":" ";" hour_minute "${time}")
  list(GET hour_minute 0 hour)
  list(GET hour_minute 1 minute)
  # Leading zeros would make math() read octal.
  foreach(part month day hour minute)
    string(REGEX REPLACE "^0([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted "${month} + 9")
  else()
    math(EXPR shifted "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400 + ${hour} * 3600 + ${minute} * 60")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# tokendump_newest_release_epoch sets OUT to the time of the newest release
# in CHANGELOG, its first heading but a leading "## Unreleased".
function(tokendump_newest_release_epoch out changelog)
  file(STRINGS ${changelog} headings REGEX "^## ")
  list(GET headings 0 newest)
  if(newest STREQUAL "## Unreleased")
    list(GET headings 1 newest)
  endif()
  if(NOT newest MATCHES "${TOKENDUMP_RELEASE_HEADING}")
    message(FATAL_ERROR "${changelog}: a heading that is not \"## VERSION (YYYY-MM-DD HH:MM UTC)\": ${newest}")
  endif()
  tokendump_release_epoch(seconds ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5})
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()
