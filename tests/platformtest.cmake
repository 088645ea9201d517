# Fails unless PROGRAM, asked for a toolkit platform that cannot start,
# says so on one line of stderr and exits with status 1, writing nothing on
# stdout: by the environment and by the toolkit's own option, with no
# display to connect to.
#
#   cmake -DPROGRAM=... -DINPUT=... -P platformtest.cmake
cmake_minimum_required(VERSION 3.24)

# Each case: its platform | the environment | the arguments before FILE.
set(cases
  "wayland|QT_QPA_PLATFORM=wayland|"
  "xcb|QT_QPA_PLATFORM=xcb|"
  "xcb||-platform xcb"
  "xcb||--platform xcb"
  "xcb|QT_QPA_PLATFORM=minimal|-platform xcb")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 platform)
  list(GET case 1 environment)
  list(GET case 2 arguments)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  list(APPEND arguments ${INPUT})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${environment} ${PROGRAM} ${arguments}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(what "'${environment} tokendump ${arguments}'")
  string(REGEX MATCHALL "\n" line_ends "${err}")
  list(LENGTH line_ends lines)
  if(NOT status EQUAL 1)
    list(APPEND failures "${what}: status ${status}, not 1")
  endif()
  if(NOT out STREQUAL "")
    list(APPEND failures "${what}: wrote on stdout: ${out}")
  endif()
  if(NOT lines EQUAL 1 OR NOT err MATCHES "^tokendump: cannot start the toolkit's '${platform}' platform: [^\n]+\n$")
    list(APPEND failures "${what}: stderr is not the one line that names '${platform}' and why:\n${err}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
