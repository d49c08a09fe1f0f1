// A fuzz program's scratch folder, in memory where the system offers one: a
// run that writes and renames files on every input would otherwise wait for
// the disk.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzscratch {

// A new folder named `tag` plus a unique suffix under /dev/shm, or under the
// temporary folder without it; empty when neither takes one.
inline std::string MakeInMemory(const std::string& tag) {
    std::error_code ec;
    const std::filesystem::path bases[] = {"/dev/shm", std::filesystem::temp_directory_path(ec)};
    for (const std::filesystem::path& base : bases) {
        if (base.empty() || !std::filesystem::is_directory(base, ec)) continue;
        std::string pattern = (base / (tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    return {};
}

}  // namespace fuzzscratch
