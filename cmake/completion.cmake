# Shell completion for bash, zsh and fish, made at build time by
# completion/generate.py from the program's own --help, so that it knows
# every option and every fixed value that --help gives and cannot drift
# from them; installed where each shell looks for a command's completion.
# One of the build's AUTO parts (cmake/feature.cmake): TOKENDUMP_COMPLETION,
# as it needs Python 3.
include(${CMAKE_CURRENT_LIST_DIR}/feature.cmake)
tokendump_feature(TOKENDUMP_COMPLETION "Make the shell completion with Python 3")
if(NOT TOKENDUMP_COMPLETION STREQUAL "OFF")
  find_package(Python3 COMPONENTS Interpreter)
endif()
tokendump_feature_enabled(enabled TOKENDUMP_COMPLETION "${Python3_Interpreter_FOUND}"
  "No Python 3 for the shell completion (scripts/install-deps installs it)")
if(NOT enabled)
  return()
endif()

set(TOKENDUMP_COMPLETION_DIR ${CMAKE_CURRENT_BINARY_DIR}/completion)
set(TOKENDUMP_GENERATE_COMPLETION ${CMAKE_CURRENT_SOURCE_DIR}/completion/generate.py)
add_custom_command(
  OUTPUT ${TOKENDUMP_COMPLETION_DIR}/tokendump ${TOKENDUMP_COMPLETION_DIR}/_tokendump
         ${TOKENDUMP_COMPLETION_DIR}/tokendump.fish
  COMMAND ${Python3_EXECUTABLE} ${TOKENDUMP_GENERATE_COMPLETION} $<TARGET_FILE:tokendump>
          ${TOKENDUMP_COMPLETION_DIR}
  DEPENDS tokendump ${TOKENDUMP_GENERATE_COMPLETION}
  COMMENT "Writing the shell completion from tokendump --help"
  VERBATIM)
add_custom_target(tokendump_completion ALL DEPENDS ${TOKENDUMP_COMPLETION_DIR}/tokendump)
install(FILES ${TOKENDUMP_COMPLETION_DIR}/tokendump
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Runtime)
install(FILES ${TOKENDUMP_COMPLETION_DIR}/_tokendump
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT Runtime)
install(FILES ${TOKENDUMP_COMPLETION_DIR}/tokendump.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT Runtime)

if(TOKENDUMP_TESTS)
  # bash completes partial words through the completion, fish too, and zsh
  # reads its file: once as made from --help, once as made from a help text
  # that holds every form of option the completion reads.
  find_file(TOKENDUMP_BASH_COMPLETION bash_completion PATHS /usr/share/bash-completion NO_DEFAULT_PATH)
  find_program(TOKENDUMP_FISH fish)
  find_program(TOKENDUMP_ZSH zsh)
  find_program(TOKENDUMP_SHELLCHECK shellcheck)
  if(TOKENDUMP_BASH_COMPLETION)
    set(shells --bash-completion ${TOKENDUMP_BASH_COMPLETION})
    foreach(shell IN ITEMS FISH ZSH SHELLCHECK)
      if(TOKENDUMP_${shell})
        string(TOLOWER ${shell} name)
        list(APPEND shells --${name} ${TOKENDUMP_${shell}})
      endif()
    endforeach()
    set(test ${CMAKE_CURRENT_SOURCE_DIR}/tests/completiontest.py)
    add_test(NAME completion
      COMMAND ${Python3_EXECUTABLE} ${test} --program $<TARGET_FILE:tokendump>
              --folder ${TOKENDUMP_COMPLETION_DIR} ${shells})
    add_test(NAME completionforms
      COMMAND ${Python3_EXECUTABLE} ${test} --help-text ${CMAKE_CURRENT_SOURCE_DIR}/tests/completionforms.txt
              --generate ${TOKENDUMP_GENERATE_COMPLETION} ${shells})
    set_tests_properties(completion completionforms PROPERTIES TIMEOUT 300)
  else()
    message(STATUS "No bash-completion: the test of the shell completion is left out")
  endif()
endif()
