#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is a crash, so the fuzzer keeps the input that shows it.
#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (false)
