// The table-driven dispatcher through which the player control code reacts to
// the field-pad bits: each entry names the bits it waits for and the action
// to run when they are there.
#include "field/pad_map.h"

namespace {

bool Matches(const SceneFlagRecord& entry) {
    const uint32_t flags = entry.flags;
    const uint32_t any = entry.mask_any;
    if (flags & SCENE_FLAG_ALWAYS) return true;
    if (flags & SCENE_FLAG_ALL_HELD) {
        if ((g_FieldPadBits & entry.mask_all) != entry.mask_all) return false;
        if (flags & SCENE_FLAG_ANY_PRESSED) return (g_FieldPadPressed & any) != 0;
        if (flags & SCENE_FLAG_ANY_RELEASED) return (g_FieldPadReleased & any) != 0;
        if (flags & SCENE_FLAG_ANY_HELD) return (g_FieldPadBits & any) != 0;
        return true;
    }
    if (flags & SCENE_FLAG_ANY_HELD) {
        if ((g_FieldPadBits & any) == 0) return false;
        if (flags & SCENE_FLAG_ANY_PRESSED) return (g_FieldPadPressed & any) != 0;
        if (flags & SCENE_FLAG_ANY_RELEASED) return (g_FieldPadReleased & any) != 0;
        return true;
    }
    if (flags & SCENE_FLAG_ANY_PRESSED) return (g_FieldPadPressed & any) != 0;
    if (flags & SCENE_FLAG_ANY_RELEASED) return (g_FieldPadReleased & any) != 0;
    return false;
}

}  // namespace

void Scene_CheckFlagBits(void* ctx, SceneFlagRecord* const* table, int32_t* index) {
    if (table == nullptr || index == nullptr || *index < 0) return;
    const SceneFlagRecord* entry = table[*index];
    if (entry == nullptr) return;
    bool matched = false;
    for (; entry->flags != 0; ++entry) {
        if (entry->callback == nullptr) return;
        if (Matches(*entry)) {
            entry->callback(ctx, index);
            if (!(entry->flags & SCENE_FLAG_CONTINUE)) return;
            matched = true;
        } else if (!(entry->flags & SCENE_FLAG_CONTINUE) && matched) {
            return;
        }
    }
    // The terminating entry's callback is the default action.
    if (entry->callback != nullptr) entry->callback(ctx, index);
}
