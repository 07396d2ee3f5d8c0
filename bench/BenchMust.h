// A benchmark's set-up that fails stops the run with its reason: numbers measured over a
// console without its settings or tables would mean nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/Result.h"

namespace halvern::bench {

inline void Must(const Status& s, const char* what) {
    if (s) return;
    std::fprintf(stderr, "benchmark set-up failed (%s): %s\n", what, s.error().c_str());
    std::exit(1);
}

}  // namespace halvern::bench
