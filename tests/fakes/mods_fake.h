// Fake of the mod host's hook dispatch: records hooks as "hook:<id>".
//
// A test answers hooks either through the gmock ModsMock (it takes precedence
// while installed) or through a ModsScript, which plays the mods of the text
// hooks from plain data and callbacks.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "fake_support.h"
#include "host/vn_hooks.h"

namespace fakes {

struct ModsMock : Installed<ModsMock> {
    MOCK_METHOD(int, vn_hook_dispatch, (int32_t, void*));
};

// Scripted mods. Each member answers one hook; an empty member (or a stretch
// id without an entry) means no mod answered (dispatch result 0).
struct ModsScript : Installed<ModsScript> {
    // VN_HOOK_TEXT_GLYPH: fill bytes, advance, u, v and return non-zero.
    std::function<int(VnHookTextGlyph&)> glyph;
    // VN_HOOK_TEXT_STRETCH: the code points of each stretch id; the fake
    // hands out a pointer to the stored vector.
    std::map<uint32_t, std::vector<uint32_t>> stretches;
    // VN_HOOK_TEXT_LETTER: fill code, u, v, advance, w, letter and return
    // non-zero.
    std::function<int(VnHookTextLetter&)> letter;
    // VN_HOOK_TEXT_SCRIPT: fill rtl and letter and return non-zero.
    std::function<int(VnHookTextScript&)> script;
    // Any other hook.
    std::function<int(int32_t, void*)> other;
    // Payload copies of every text-hook dispatch, in order, for tests that
    // check what was asked.
    std::vector<VnHookTextLetter> letters_asked;
    std::vector<uint32_t> stretches_asked;
    std::vector<uint32_t> scripts_asked;
};

}  // namespace fakes
