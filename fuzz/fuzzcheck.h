// How a fuzz target's check fails: it prints what broke and aborts, which
// the fuzzer reports as a crash and the corpus replay as a failure.
#ifndef FUZZCHECK_H
#define FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(pCondition)                                                                                         \
    do {                                                                                                               \
        if (!(pCondition)) {                                                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #pCondition);                        \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

#endif // FUZZCHECK_H
