# Runs the program in a folder that holds prueba.txt and a planted
# libQt6Widgets.so.6: the loader must not take the planted library, and the
# dump must be the normal one.
#
#   cmake -DPROGRAM=... -DPLANTED=... -DINPUT=... -DEXPECTED=... -DDIR=... -P plantedlib.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
file(COPY_FILE "${PLANTED}" "${DIR}/libQt6Widgets.so.6")
file(COPY_FILE "${INPUT}" "${DIR}/prueba.txt")
execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXISTS "${DIR}/planted-library-ran")
  message(FATAL_ERROR "the program loaded the library planted in the folder it ran in")
endif()
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the dump beside a planted library is not the normal one: status ${status}, stderr '${err}'")
endif()
file(REMOVE_RECURSE "${DIR}")
