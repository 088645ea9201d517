# The hardening flags Debian builds its packages with: buffer checks of the
# C library's string and I/O functions where the compiler can size the
# buffer (only with optimisation), a canary in every function with a local
# array, and relocations made read-only once the program is loaded, all of
# them resolved at start. On by default; a build with -DTOKENDUMP_HARDEN=OFF
# shows in the benchmarks what they cost.
option(TOKENDUMP_HARDEN "Build with the distribution's hardening flags" ON)
if(TOKENDUMP_HARDEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong)
  # The sanitizers check every access themselves, and the checked copies
  # of the C library's functions would keep some from them.
  if(NOT TOKENDUMP_SANITIZE)
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
