// The one way in which a fuzz target reports a broken invariant: a line on
// the error stream naming the condition, then a trap, which libFuzzer records
// as a crash with the input that caused it.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                  \
    }                                                                                    \
  } while (false)
