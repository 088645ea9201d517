# Checks the golden fixtures in one format of the golden table
# (tests/golden/TABLE), each of its ways, and reports as the test mode
# does: a PASS or FAIL line a case, the reasons under it, and "N passed, M
# failed". Everything is written under WORK, in the build tree: a corpus of
# FORMAT/WAY/NAME.txt, copies of the fixtures, run from WORK so that the
# cases are named by those paths.
#
# The text format is compared by the test mode itself: its own dump of a
# copy of the golden corpus, and, through --against, the program's dump
# read each other way against that dump. The other formats are dumps the
# test mode cannot make; each goes to NAME.actual and is compared with
# its expected dump here, with a diff of the two when they differ.
#
#   cmake -DPROGRAM=... -DWAY=goldenway.sh -DGOLDEN=tests -DFIXTURES=a,b
#         -DFORMAT=json -DWAYS=file,stdin -DWORK=... -P goldentable.cmake
cmake_minimum_required(VERSION 3.21) # file(COPY_FILE)
string(REPLACE "," ";" fixtures "${FIXTURES}")
string(REPLACE "," ";" ways "${WAYS}")
if(NOT fixtures OR NOT ways)
  message(FATAL_ERROR "no fixtures or no ways: FIXTURES '${FIXTURES}', WAYS '${WAYS}'")
endif()
if(FORMAT STREQUAL "text")
  # The other ways are checked against the test mode's dump, and only
  # this one checks that dump against the expected ones.
  if(NOT "test" IN_LIST ways)
    message(FATAL_ERROR "the text format's ways must include test")
  endif()
  set(expected_dir "${GOLDEN}/golden")
else()
  set(expected_dir "${GOLDEN}/golden-${FORMAT}")
endif()
file(RELATIVE_PATH shown_expected_dir "${GOLDEN}/.." "${expected_dir}")

# The runs see no display and no chosen platform, as in a plain terminal,
# and keep their temporary folders in the build tree.
foreach(name DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR)
  unset(ENV{${name}})
endforeach()
file(REMOVE_RECURSE "${WORK}/${FORMAT}")
file(MAKE_DIRECTORY "${WORK}/${FORMAT}/tmp")
set(ENV{TMPDIR} "${WORK}/${FORMAT}/tmp")

find_program(DIFF diff)
set(passed 0)
set(failed 0)

# shown is pText as the report shows it, every line one line: tabs and
# other control characters escaped, indented by four spaces.
function(shown out pText)
  string(REPLACE "\\" "\\\\" text "${pText}")
  string(REPLACE "\t" "\\t" text "${text}")
  foreach(code RANGE 1 127)
    if((code LESS 32 AND NOT code EQUAL 9 AND NOT code EQUAL 10) OR code EQUAL 127)
      string(ASCII ${code} char)
      string(HEX "${char}" hex)
      string(TOUPPER "${hex}" hex)
      string(REPLACE "${char}" "\\x${hex}" text "${text}")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n    " text "${text}")
  set(${out} "    ${text}" PARENT_SCOPE)
endfunction()

# diffOf is a unified diff of the two files, cut after 40 lines as the
# test mode cuts its own. (Cut by hand: a CMake list would take a "[" of
# the dump for a bracket of its own.)
function(diffOf out pExpected pActual)
  if(NOT DIFF)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${DIFF}" -u --label expected --label actual "${pExpected}" "${pActual}"
                  OUTPUT_VARIABLE rest ERROR_QUIET TIMEOUT 60)
  set(kept "")
  foreach(line RANGE 1 40)
    string(FIND "${rest}" "\n" end)
    if(end LESS 0)
      break()
    endif()
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${end} piece)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(APPEND kept "${piece}")
  endforeach()
  string(REGEX MATCHALL "\n" more "${rest}")
  list(LENGTH more more)
  if(more GREATER 0)
    string(APPEND kept "(${more} more diff lines)")
  else()
    string(APPEND kept "${rest}")
  endif()
  shown(diff "${kept}")
  set(${out} "\n${diff}" PARENT_SCOPE)
endfunction()

# report says how one case went, and counts it.
function(report pCase pReasons)
  if(pReasons STREQUAL "")
    message("PASS ${pCase}")
    math(EXPR count "${passed} + 1")
    set(passed ${count} PARENT_SCOPE)
  else()
    message("FAIL ${pCase}\n${pReasons}")
    math(EXPR count "${failed} + 1")
    set(failed ${count} PARENT_SCOPE)
  endif()
endfunction()

# testMode runs the test mode in WORK, its report the report. Status 1 is
# a case that failed, which the report shows; any other is said here.
function(testMode pWhat)
  execute_process(COMMAND "${PROGRAM}" --test ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status TIMEOUT 240)
  if(NOT status EQUAL 0)
    if(NOT status EQUAL 1)
      message("${pWhat}: status ${status}")
    endif()
    set(testModeFailed TRUE PARENT_SCOPE)
  endif()
endfunction()

foreach(way IN LISTS ways)
  set(corpus "${FORMAT}/${way}")
  file(MAKE_DIRECTORY "${WORK}/${corpus}")
  foreach(fixture IN LISTS fixtures)
    file(COPY_FILE "${GOLDEN}/golden/${fixture}.txt" "${WORK}/${corpus}/${fixture}.txt")
  endforeach()

  if(FORMAT STREQUAL "text")
    # The test mode's report is the report.
    if(way STREQUAL "test")
      foreach(fixture IN LISTS fixtures)
        file(COPY_FILE "${expected_dir}/${fixture}.expected" "${WORK}/${corpus}/${fixture}.expected")
      endforeach()
      testMode("the test mode on ${corpus}" "${corpus}")
    else()
      # With no {}, the command reads prueba.txt of the folder it runs in.
      set(input "{}")
      if(way STREQUAL "prueba")
        set(input "")
      endif()
      # The report names that side by the command's first word: a link
      # named for the way.
      file(CREATE_LINK "${WAY}" "${WORK}/text/tokendump-${way}" SYMBOLIC)
      testMode("the test mode against ${way} on ${corpus}"
               --against "text/tokendump-${way} '${PROGRAM}' text ${way} ${input}" --timeout 60 -j 4 "${corpus}")
    endif()
    continue()
  endif()

  foreach(fixture IN LISTS fixtures)
    set(folder "${WORK}/${corpus}")
    set(arguments "${fixture}.txt")
    if(way STREQUAL "prueba")
      set(folder "${WORK}/${corpus}/${fixture}")
      file(MAKE_DIRECTORY "${folder}")
      file(COPY_FILE "${GOLDEN}/golden/${fixture}.txt" "${folder}/prueba.txt")
      set(arguments "")
    endif()
    set(expected "${expected_dir}/${fixture}.expected")
    set(actual "${WORK}/${corpus}/${fixture}.actual")
    execute_process(COMMAND "${WAY}" "${PROGRAM}" ${FORMAT} ${way} ${arguments} WORKING_DIRECTORY "${folder}"
                    OUTPUT_FILE "${actual}" ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 60)
    set(reasons "")
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
      set(reasons "    status ${status}")
      if(NOT err STREQUAL "")
        shown(err "${err}")
        set(reasons "${reasons}, stderr:\n${err}")
      endif()
    elseif(NOT EXISTS "${expected}")
      set(reasons "    no expected dump: ${shown_expected_dir}/${fixture}.expected")
    else()
      file(READ "${expected}" want HEX)
      file(READ "${actual}" got HEX)
      if(NOT want STREQUAL got)
        diffOf(diff "${expected}" "${actual}")
        set(reasons "    differs from ${shown_expected_dir}/${fixture}.expected; the dump is in ${actual}${diff}")
      endif()
    endif()
    if(reasons STREQUAL "")
      file(REMOVE "${actual}")
    endif()
    report("${corpus}/${fixture}.txt" "${reasons}")
  endforeach()
endforeach()

if(NOT FORMAT STREQUAL "text")
  message("${passed} passed, ${failed} failed")
endif()
file(REMOVE_RECURSE "${WORK}/${FORMAT}/tmp")
if(failed GREATER 0 OR testModeFailed)
  message(FATAL_ERROR "the golden fixtures' ${FORMAT} dumps differ from their expected ones")
endif()
