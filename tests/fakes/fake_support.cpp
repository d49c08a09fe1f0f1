/*
 * Keeps one list of strings for the whole process, which the recorders append to and the filters
 * read. The filters return copies and leave the log as it was, so entries pile up until ClearLog
 * empties it.
 */
#include "fake_support.h"

#include <algorithm>

namespace fakes {

std::vector<std::string>& CallLog() {
    // Built on first use, so a fake called during static initialisation still finds a log.
    static std::vector<std::string> log;
    return log;
}

void Record(const char* name) { CallLog().emplace_back(name); }

void RecordArgs(const char* name, std::initializer_list<long long> args) {
    std::string s = name;
    s += '(';
    bool first = true;
    for (long long a : args) {
        if (!first) s += ',';
        s += std::to_string(a);
        first = false;
    }
    s += ')';
    Record(s.c_str());
}

void ClearLog() { CallLog().clear(); }

std::vector<std::string> LogWithout(const std::vector<std::string>& ignored) {
    std::vector<std::string> out;
    for (const auto& n : CallLog()) {
        // Whole entries are compared: the bare name "Name" does not match "Name(1,2)".
        if (std::find(ignored.begin(), ignored.end(), n) == ignored.end()) out.push_back(n);
    }
    return out;
}

std::vector<std::string> LogOnly(const std::vector<std::string>& kept) {
    std::vector<std::string> out;
    for (const auto& n : CallLog()) {
        if (std::find(kept.begin(), kept.end(), n) != kept.end()) out.push_back(n);
    }
    return out;
}

}  // namespace fakes
