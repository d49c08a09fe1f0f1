// Environment variables a test changes, or lets the code under test change,
// put back as they were when the guard ends: the environment belongs to the
// whole test binary, and a value left behind would reach every later test.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

// Sets `name` to `value`, or removes it when `value` is null.
inline void SetOrUnsetEnv(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

class SavedEnv {
public:
    SavedEnv(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedEnv() {
        for (const auto& [name, value] : saved_) SetOrUnsetEnv(name.c_str(), value ? value->c_str() : nullptr);
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testenv
