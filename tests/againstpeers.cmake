# The flex and re2c peers, built apart from tokendump, must pass the
# differential bench on a thousand random inputs, each reading the input
# by its path; and again with a read block of 3 bytes, so that blocks end
# inside tokens and characters, the peers' own hard case.
#
#   cmake -DPROGRAM=... -DPEERS=... -DDIR=... -P againstpeers.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${PEERS}/build.sh ${DIR} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench/peers/build.sh failed: ${status}")
endif()
unset(ENV{QT_QPA_PLATFORM})
foreach(peer flex-peer re2c-peer)
  foreach(block "" " --block-size 3")
    execute_process(COMMAND ${PROGRAM} --test --against "${DIR}/${peer}${block} {}" --random 1000 --seed 19
                    OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT report STREQUAL "1000 passed, 0 failed\n")
      message(FATAL_ERROR "${peer}${block} against tokendump: status ${status}\n${report}${errors}")
    endif()
    message(STATUS "${peer}${block}: ${report}")
  endforeach()
endforeach()
