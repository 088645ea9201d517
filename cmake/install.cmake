# Installing: the program and its manual; the Reader and Lexer library with
# its headers under include/tokendump/, a CMake package (find_package(tokendump)
# gives the target tokendump::lexer) and a pkg-config file; the licence. Then
# the Debian packages (cmake/package.cmake).
include(CMakePackageConfigHelpers)

set(TOKENDUMP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tokendump)

# Run paths. The toolkit is in the system's folders, so a static build needs
# none at all. A shared build installed into a prefix whose library folder
# the loader does not search by itself (/usr/local, a home folder) must find
# libtokendump.so: only the program gets a run path, relative to itself so
# that the prefix can move. CMake would rewrite a build-tree run path into it
# on install, and for that it pads the build-tree one with empty entries, the
# folder the program runs in. Instead a shared build lays out its tree as the
# installed one (bin/ beside lib/) and links the program once with the
# installed run path, which then holds in both; installed where the loader
# looks anyway, the program drops it.
get_target_property(TOKENDUMP_LIBRARY_TYPE tokendump_core TYPE)
if(TOKENDUMP_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  file(RELATIVE_PATH TOKENDUMP_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(tokendump PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}
    INSTALL_RPATH "$ORIGIN/${TOKENDUMP_BIN_TO_LIB}"
    BUILD_WITH_INSTALL_RPATH ON)
  set_target_properties(tokendump_core PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS tokendump
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
set(TOKENDUMP_SYSTEM_LIBDIRS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
if(TOKENDUMP_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY" AND CMAKE_INSTALL_FULL_LIBDIR IN_LIST TOKENDUMP_SYSTEM_LIBDIRS)
  install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tokendump>\")"
    COMPONENT Runtime)
endif()
install(TARGETS tokendump_core EXPORT tokendumpTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development)
# Stripped as Debian strips its packages, whenever the install strips
# (`cmake --install --strip`, and CPack): CMake's own strip leaves the
# compiler's .comment and .note sections, which no one runs or links with.
# The static library keeps its symbols and loses only its debug sections.
function(tokendump_strip component file)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  list(JOIN ARGN " " options)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${options} --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_STRIP} failed on ${file}\")
      endif()
    endif()" COMPONENT ${component})
endfunction()
tokendump_strip(Runtime ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tokendump>)
if(TOKENDUMP_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  tokendump_strip(Runtime ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tokendump_core> --strip-unneeded)
else()
  tokendump_strip(Development ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tokendump_core>
                  --strip-debug --enable-deterministic-archives)
endif()
install(FILES include/tokendump/lexer.h include/tokendump/reader.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tokendump COMPONENT Development)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT Runtime)

# The CMake package.
install(EXPORT tokendumpTargets
  NAMESPACE tokendump::
  DESTINATION ${TOKENDUMP_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/tokendumpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tokendumpConfig.cmake
  INSTALL_DESTINATION ${TOKENDUMP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tokendumpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tokendumpConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tokendumpConfigVersion.cmake
  DESTINATION ${TOKENDUMP_CMAKE_DIR} COMPONENT Development)

# The pkg-config file, written on install: its prefix is the one installed
# into, which `cmake --install --prefix` and CPack choose only then.
install(CODE "
  set(TOKENDUMP_PC_VERSION \"${PROJECT_VERSION}\")
  set(TOKENDUMP_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(TOKENDUMP_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/tokendump.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/tokendump.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/tokendump.pc\")
  " COMPONENT Development)

# Everything the build stamps with a date, the manual page and the Debian
# packages, is stamped with the newest release's time from CHANGELOG.md
# rather than the time of the build, so that the same sources build the same
# bytes (SOURCE_DATE_EPOCH, as help2man and CPack read it).
include(cmake/release.cmake)
tokendump_newest_release_epoch(TOKENDUMP_SOURCE_DATE_EPOCH ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md cmake/release.cmake)

include(cmake/manpage.cmake)
include(cmake/completion.cmake)
include(cmake/package.cmake)

if(TOKENDUMP_TESTS)
  # Installs into a fresh prefix and builds examples/consumer against it
  # alone, once with CMake and once with pkg-config and make.
  find_program(TOKENDUMP_PKG_CONFIG NAMES pkg-config pkgconf)
  find_program(TOKENDUMP_MAKE NAMES make gmake)
  # An instrumented library needs an instrumented consumer.
  set(TOKENDUMP_CONSUMER_FLAGS "")
  if(TOKENDUMP_SANITIZE)
    list(JOIN TOKENDUMP_SANITIZE_FLAGS " " TOKENDUMP_CONSUMER_FLAGS)
  endif()
  if(TOKENDUMP_FUZZ)
    string(APPEND TOKENDUMP_CONSUMER_FLAGS " -fsanitize=fuzzer-no-link")
  endif()
  add_test(NAME installedconsumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DCONFIG=$<CONFIG>
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/examples/consumer
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/installedconsumer
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_FLAGS=${TOKENDUMP_CONSUMER_FLAGS}
      -DPKG_CONFIG=${TOKENDUMP_PKG_CONFIG}
      -DMAKE=${TOKENDUMP_MAKE}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      "-DTREES=${PROJECT_SOURCE_DIR}\;${PROJECT_BINARY_DIR}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/consumertest.cmake)
  # Both install the build, and the install writes install_manifest.txt.
  set_tests_properties(installedconsumer PROPERTIES TIMEOUT 300 RESOURCE_LOCK install_manifest)

  # Every file the install puts down is in the README's table of installed
  # paths, and every file of the table is installed.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(TOKENDUMP_ABSENT "")
    if(NOT TOKENDUMP_MANPAGE_FILE)
      list(APPEND TOKENDUMP_ABSENT --absent ${CMAKE_INSTALL_MANDIR}/man1/tokendump.1.gz)
    endif()
    if(NOT TOKENDUMP_COMPLETION_DIR)
      foreach(file bash-completion/completions/tokendump zsh/vendor-completions/_tokendump
                   fish/vendor_completions.d/tokendump.fish)
        list(APPEND TOKENDUMP_ABSENT --absent ${CMAKE_INSTALL_DATADIR}/${file})
      endforeach()
    endif()
    if(TOKENDUMP_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
      set(TOKENDUMP_LIBRARY_KIND shared)
    else()
      set(TOKENDUMP_LIBRARY_KIND static)
    endif()
    add_test(NAME installtable
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/installtable.py
              ${CMAKE_CURRENT_SOURCE_DIR}/README.md --install ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
              --prefix ${CMAKE_CURRENT_BINARY_DIR}/installtable --config $<CONFIG>
              --libdir ${CMAKE_INSTALL_LIBDIR} --library ${TOKENDUMP_LIBRARY_KIND} ${TOKENDUMP_ABSENT})
    set_tests_properties(installtable PROPERTIES TIMEOUT 300 RESOURCE_LOCK install_manifest)
  endif()
endif()
