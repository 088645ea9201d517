# The manual page tokendump(1), made at build time by help2man from the
# program's own --help and --version, so that the two cannot drift apart;
# cmake/tokendump.h2m adds what --help does not say.
# It is one of the build's AUTO parts (cmake/feature.cmake):
# TOKENDUMP_MANPAGE.
include(${CMAKE_CURRENT_LIST_DIR}/feature.cmake)
tokendump_feature(TOKENDUMP_MANPAGE "Write the manual page with help2man")
if(NOT TOKENDUMP_MANPAGE STREQUAL "OFF")
  find_program(TOKENDUMP_HELP2MAN help2man)
endif()
tokendump_feature_enabled(enabled TOKENDUMP_MANPAGE "${TOKENDUMP_HELP2MAN}"
  "No help2man for the manual page (scripts/install-deps installs it)")
if(NOT enabled)
  return()
endif()
find_program(TOKENDUMP_GZIP gzip REQUIRED)

set(TOKENDUMP_MANPAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/man/tokendump.1)
add_custom_command(
  OUTPUT ${TOKENDUMP_MANPAGE_FILE} ${TOKENDUMP_MANPAGE_FILE}.gz
  COMMAND ${CMAKE_COMMAND}
    -DHELP2MAN=${TOKENDUMP_HELP2MAN}
    -DGZIP=${TOKENDUMP_GZIP}
    -DSOURCE_DATE_EPOCH=${TOKENDUMP_SOURCE_DATE_EPOCH}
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
