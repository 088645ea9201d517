# The Debian packages, made by `cpack -G DEB` in the build folder: tokendump,
# the program with its manual, and tokendump-dev, the library with its
# headers, CMake and pkg-config files. Build them from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr, so that the library goes to Debian's
# multiarch folder (scripts/check-package does).
#
# The library is a -dev package of its own: the program needs none of it, and
# whoever installs the program has no use for headers, a static library and
# the toolkit's development files, which tokendump-dev pulls in.
#
# lintian -I --pedantic has nothing to say about either package, and
# scripts/check-package fails if it says anything. What it once said, and
# what mends it:
# - malformed-contact: the role address below;
# - no-changelog: changelog.gz, from CHANGELOG.md (cmake/changelog.cmake);
# - hardening-no-bindnow, hardening-no-fortify-functions: the hardening
#   flags (cmake/harden.cmake);
# - binary-has-unneeded-section, static-library-has-unneeded-sections: the
#   strip of cmake/install.cmake, as Debian's own.
# No tag is overridden. The control files have no Homepage: the project has
# none.

# Every package carries the licence where Debian looks for it; this is
# tokendump-dev's copy (cmake/install.cmake installs the program's).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tokendump-dev RENAME copyright
  COMPONENT Development)

# The maintainer: a role of the project rather than a person. The project
# has no domain of its own, and an address under someone else's would be
# invented, so it is under .invalid, the top-level domain kept for names
# that must not resolve (RFC 2606); lintian takes it as a well-formed
# address.
set(TOKENDUMP_MAINTAINER "tokendump maintainers <maintainers@tokendump.invalid>")

# Each package's changelog, in Debian's format, from CHANGELOG.md.
find_program(TOKENDUMP_GZIP gzip REQUIRED)
set(TOKENDUMP_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog/changelog.gz)
add_custom_command(
  OUTPUT ${TOKENDUMP_CHANGELOG}
  COMMAND ${CMAKE_COMMAND}
    -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${TOKENDUMP_CHANGELOG}
    -DSOURCE=tokendump
    -DVERSION=${PROJECT_VERSION}
    -DMAINTAINER=${TOKENDUMP_MAINTAINER}
    -DGZIP=${TOKENDUMP_GZIP}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/changelog.cmake
  DEPENDS CHANGELOG.md cmake/changelog.cmake cmake/release.cmake
  COMMENT "Writing the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(tokendump_changelog ALL DEPENDS ${TOKENDUMP_CHANGELOG})
install(FILES ${TOKENDUMP_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(FILES ${TOKENDUMP_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tokendump-dev
  COMPONENT Development)

set(CPACK_PACKAGE_NAME tokendump)
set(CPACK_PACKAGE_VENDOR "the tokendump developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOKENDUMP_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies are read from the binaries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shared build's library: its shlibs file, and ldconfig run on install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Each description's first line is the package's summary.

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tokendump)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "split simple arithmetic text into tokens
tokendump is a test bench for a hand-written lexer of simple arithmetic
text. It splits a file into unsigned decimal numbers, the operators
+ - * /, runs of whitespace and single unrecognised characters, and writes
one line per token with its code, name, line, column and text; or JSON
Lines, or a self-contained HTML page.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tokendump-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What a program built against the library needs, which no binary of the
# package can tell dpkg-shlibdeps: the toolkit's development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "lexer of simple arithmetic text: development files
The Reader and Lexer library of tokendump, with its headers
<tokendump/lexer.h> and <tokendump/reader.h>, a CMake package
(find_package(tokendump) gives the target tokendump::lexer) and a
pkg-config file (tokendump).")
if(TOKENDUMP_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  # The shared library itself goes with the program.
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
endif()

# CPack stamps the archives' members and headers with SOURCE_DATE_EPOCH
# when it finds it in its environment: cpack reads this file first.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
  CONTENT "set(ENV{SOURCE_DATE_EPOCH} @TOKENDUMP_SOURCE_DATE_EPOCH@)\n" @ONLY)

include(CPack)
