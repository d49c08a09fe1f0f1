// How many cases a long randomised run takes. VN_LONG_RUNS decides for every
// such run: unset, each takes its quick count (what the test build runs, a few
// seconds each); "full" takes the full counts (`make soak`); a number takes
// that many cases.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vntest {

inline int LongRunCases(int quick, int full) {
    const char* value = std::getenv("VN_LONG_RUNS");
    if (!value || !*value) return quick < full ? quick : full;
    if (std::strcmp(value, "full") == 0) return full;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end && *end == '\0' && n > 0 && n <= 1000000000L) return static_cast<int>(n);
    std::fprintf(stderr, "VN_LONG_RUNS=%s is neither \"full\" nor a count of cases: taking %d\n", value, quick);
    return quick < full ? quick : full;
}

}  // namespace vntest
