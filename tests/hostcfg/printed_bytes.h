// What the capture driver prints: numbered lines, so that any stretch of it
// shows where in the output it came from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace runlogtest {

inline std::string PrintedBytes(size_t size) {
    std::string out;
    out.reserve(size + 32);
    char line[32];
    for (unsigned long i = 0; out.size() < size; ++i) {
        const int n = snprintf(line, sizeof line, "line %09lu\n", i);
        out.append(line, static_cast<size_t>(n));
    }
    out.resize(size);
    return out;
}

// The system description the driver passes when it opens the run log.
inline constexpr const char* kDriverSystem = "Linux: test\r\nCPU: test\r\n";

}  // namespace runlogtest
