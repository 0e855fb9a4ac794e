// The oracle of a fuzz target: a check that fails stops the run with its message, and libFuzzer keeps the
// input that made it fail.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Condition, ...)                                                       \
  do {                                                                                   \
    if (!(Condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #Condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
