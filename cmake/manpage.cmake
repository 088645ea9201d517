# The manual page tokendump(1), made at build time by help2man from the
# program's own --help and --version, so that the two cannot drift apart;
# cmake/tokendump.h2m adds what --help does not say.
#
# TOKENDUMP_MANPAGE: AUTO (the default) writes it when help2man is there,
# so that a developer's build needs no help2man; ON requires it, as CI and
# scripts/check-package do, so that no package goes out without its page;
# OFF leaves it out.
set(TOKENDUMP_MANPAGE AUTO CACHE STRING "Write the manual page with help2man: AUTO, ON or OFF")
set_property(CACHE TOKENDUMP_MANPAGE PROPERTY STRINGS AUTO ON OFF)
if(TOKENDUMP_MANPAGE STREQUAL "OFF")
  return()
endif()
find_program(TOKENDUMP_HELP2MAN help2man)
if(NOT TOKENDUMP_HELP2MAN)
  if(TOKENDUMP_MANPAGE STREQUAL "AUTO")
    message(STATUS "No help2man: the manual page is left out (scripts/install-deps installs it)")
    return()
  endif()
  message(FATAL_ERROR "help2man not found, and TOKENDUMP_MANPAGE is ${TOKENDUMP_MANPAGE}: "
                      "scripts/install-deps installs it")
endif()
find_program(TOKENDUMP_GZIP gzip REQUIRED)

set(TOKENDUMP_MANPAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/man/tokendump.1)
add_custom_command(
  OUTPUT ${TOKENDUMP_MANPAGE_FILE} ${TOKENDUMP_MANPAGE_FILE}.gz
  COMMAND ${CMAKE_COMMAND}
    -DHELP2MAN=${TOKENDUMP_HELP2MAN}
    -DGZIP=${TOKENDUMP_GZIP}
    -DPROGRAM=$<TARGET_FILE:tokendump>
    -DINCLUDE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/tokendump.h2m
    -DOUTPUT=${TOKENDUMP_MANPAGE_FILE}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/makemanpage.cmake
  DEPENDS tokendump cmake/tokendump.h2m cmake/makemanpage.cmake
  COMMENT "Writing the manual page tokendump(1)"
  VERBATIM)
add_custom_target(tokendump_manpage ALL DEPENDS ${TOKENDUMP_MANPAGE_FILE}.gz)
install(FILES ${TOKENDUMP_MANPAGE_FILE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

if(TOKENDUMP_TESTS)
  # Every option that --help lists is in the page, and so is every section
  # a reader looks for.
  add_test(NAME manpage
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tokendump> -DMANPAGE=${TOKENDUMP_MANPAGE_FILE}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manpagetest.cmake)
  set_tests_properties(manpage PROPERTIES TIMEOUT 300)
endif()
