/*
 * Logs each hook, then looks for an answer in a fixed order: the installed mock, the installed
 * script, and otherwise 0. In the script, a text hook with a null payload answers 0 and adds
 * nothing to the lists of what was asked.
 */
#include "mods_fake.h"

#include <string>

namespace {

int Scripted(fakes::ModsScript& s, int32_t id, void* payload) {
    switch (id) {
        case VN_HOOK_TEXT_GLYPH:
            if (!s.glyph || !payload) return 0;
            return s.glyph(*static_cast<VnHookTextGlyph*>(payload));
        case VN_HOOK_TEXT_STRETCH: {
            if (!payload) return 0;
            auto* p = static_cast<VnHookTextStretch*>(payload);
            s.stretches_asked.push_back(p->id);
            auto it = s.stretches.find(p->id);
            if (it == s.stretches.end()) return 0;
            // The pointer stays good only while this map entry is left unchanged, so a test must
            // not resize the stretch while the caller still reads it.
            p->letters = it->second.data();
            p->count = static_cast<uint32_t>(it->second.size());
            return 1;
        }
        case VN_HOOK_TEXT_LETTER:
            if (!payload) return 0;
            // Copied before the callback runs, so the list holds the question and not the fields
            // the callback fills in.
            s.letters_asked.push_back(*static_cast<VnHookTextLetter*>(payload));
            if (!s.letter) return 0;
            return s.letter(*static_cast<VnHookTextLetter*>(payload));
        case VN_HOOK_TEXT_SCRIPT:
            if (!payload) return 0;
            s.scripts_asked.push_back(static_cast<VnHookTextScript*>(payload)->code);
            if (!s.script) return 0;
            return s.script(*static_cast<VnHookTextScript*>(payload));
        default:
            return s.other ? s.other(id, payload) : 0;
    }
}

}  // namespace

int vn_hook_dispatch(int32_t id, void* payload) {
    fakes::Record(("hook:" + std::to_string(id)).c_str());
    if (fakes::ModsMock::current) return fakes::ModsMock::current->vn_hook_dispatch(id, payload);
    if (fakes::ModsScript::current) return Scripted(*fakes::ModsScript::current, id, payload);
    return 0;
}
