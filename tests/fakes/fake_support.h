// Shared machinery of the neighbour fakes: a call log that records every faked
// call in order, and the mock-installation pattern every fake group uses.
//
// A fake function records its name, then forwards to the group's mock when a
// test has installed one, else returns the same neutral value as the service's
// stand-in. A group takes the place of stand-ins (weak least bodies), of whole
// source files of real code (tests/fakes/replaces.cmake: the binary is linked
// without them), or hands the real code its own functions through a seam the
// code has (a function table or an observer hook) when the group's object is
// linked.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace fakes {

std::vector<std::string>& CallLog();
void Record(const char* name);
// Records "name(a,b,...)".
void RecordArgs(const char* name, std::initializer_list<long long> args);
void ClearLog();
// The log without the names in `ignored` (noise such as per-frame polls).
std::vector<std::string> LogWithout(const std::vector<std::string>& ignored);
// The log filtered to only the names in `kept`.
std::vector<std::string> LogOnly(const std::vector<std::string>& kept);

// Base of every group mock: installs itself while it lives.
template <typename Derived>
struct Installed {
    static inline Derived* current = nullptr;
    Installed() { current = static_cast<Derived*>(this); }
    ~Installed() { current = nullptr; }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

}  // namespace fakes

#define FAKE_VOID(Mock, name, params, args)            \
    void name params {                                 \
        ::fakes::Record(#name);                        \
        if (::fakes::Mock::current) ::fakes::Mock::current->name args; \
    }

#define FAKE_RET(Mock, ret, name, params, args, neutral)                      \
    ret name params {                                                         \
        ::fakes::Record(#name);                                               \
        if (::fakes::Mock::current) return ::fakes::Mock::current->name args; \
        return neutral;                                                       \
    }
