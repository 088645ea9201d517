# Installs the build BUILD_DIR into a fresh prefix, then builds the program
# of examples/consumer against that prefix alone, once with CMake and once
# with pkg-config and make, and checks the counts that each gives on its
# sample. Nothing the consumers see may point into the source or build tree,
# and a program's own lexer.h does not collide with the installed one.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DCXX=... -DCXX_FLAGS=... -DPKG_CONFIG=... -DMAKE=... -DLIBDIR=...
#         -DTREES=... -P consumertest.cmake

# run runs a command in WORK_DIR and stops the test if it fails.
function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

# check_counts runs one consumer on the sample, as a file and as text in
# memory, and compares its counts both ways.
function(check_counts what program)
  file(READ ${SOURCE_DIR}/sample.expected expected)
  file(READ ${SOURCE_DIR}/sample.txt sample)
  foreach(input IN ITEMS "${SOURCE_DIR}/sample.txt" "-e;${sample}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}"
                            ${program} ${input}
                    RESULT_VARIABLE status OUTPUT_VARIABLE counts ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT counts STREQUAL expected)
      message(FATAL_ERROR "${what} on ${input}: status ${status}, stderr '${err}', counts:\n${counts}expected:\n${expected}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})

# The installed package files name no folder of the source or build tree
# (TREES), only the prefix, which lies within the build tree.
file(GLOB_RECURSE package_files ${prefix}/*.cmake ${prefix}/*.pc)
if(NOT package_files)
  message(FATAL_ERROR "no CMake or pkg-config file installed under ${prefix}")
endif()
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  string(REPLACE "${prefix}" "" text "${text}")
  foreach(tree IN LISTS TREES)
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}")
    endif()
  endforeach()
endforeach()

# With CMake: find_package through CMAKE_PREFIX_PATH.
set(cmake_build ${WORK_DIR}/cmake-build)
run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${cmake_build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
file(STRINGS ${cmake_build}/CMakeCache.txt found REGEX "^tokendump_DIR:")
if(NOT found MATCHES "=${prefix}/")
  message(FATAL_ERROR "the consumer found tokendump elsewhere: ${found}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build ${cmake_build})
check_counts("the consumer built with CMake" ${cmake_build}/tokencount)

# With pkg-config, through the Makefile, in a folder of its own.
set(make_build ${WORK_DIR}/make-build)
file(COPY ${SOURCE_DIR}/main.cpp ${SOURCE_DIR}/Makefile DESTINATION ${make_build})
run("make with pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
    ${MAKE} -C ${make_build} "CXX=${CXX}" "PKG_CONFIG=${PKG_CONFIG}"
    "CXXFLAGS=-std=c++17 -O2 ${CXX_FLAGS}" "LDFLAGS=${CXX_FLAGS}")
check_counts("the consumer built with pkg-config" ${make_build}/tokencount)

# A program's own lexer.h and reader.h, with the guards such headers
# commonly have, compile beside the installed ones.
set(own ${WORK_DIR}/own-headers)
foreach(name lexer reader)
  string(TOUPPER ${name} guard)
  file(WRITE ${own}/${name}.h "#ifndef ${guard}_H\n#define ${guard}_H\nstruct Own_${name} {};\n#endif\n")
endforeach()
file(WRITE ${own}/main.cpp "#include \"lexer.h\"\n#include \"reader.h\"\n#include <tokendump/lexer.h>\n"
     "int main() { Own_lexer ownLexer; Own_reader ownReader; Lexer lexer; (void)ownLexer; (void)ownReader;\n"
     "  return lexer.getInputError().isEmpty() ? 0 : 1; }\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
                        ${PKG_CONFIG} --cflags tokendump
                OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags tokendump failed (${status})")
endif()
separate_arguments(cflags UNIX_COMMAND "${cflags}")
run("a program's own lexer.h and reader.h beside the installed headers"
    ${CXX} -std=c++17 -fsyntax-only -I${own} ${cflags} ${own}/main.cpp)

file(REMOVE_RECURSE ${WORK_DIR})
