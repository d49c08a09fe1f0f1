/*
 * Finds which fixed work area holds a pointer and how much of it is left.
 */
#include "asset/work_areas.h"

#include <functional>

namespace {
struct Area {
    const uint8_t* start;
    size_t bytes;
};
}  // namespace

uint64_t WorkArea_BytesFrom(const void* p) {
    // The last area has size 0 while its buffer is null, so no pointer matches it.
    const Area areas[] = {
        {g_BootWorkArea, kBootWorkAreaBytes},
        {D_80120D08, kMainWorkAreaBytes},
        {D_8010BD00, kRoomDataAreaBytes},
        {g_SceneLoadScratchArea, kSceneLoadScratchBytes},
        {g_StrFileDirBuffer, g_StrFileDirBuffer ? kStrFileDirBytes : 0},
    };
    const auto* b = static_cast<const uint8_t*>(p);
    // The end is exclusive: 100 bytes into a 2048-byte area leaves 1948.
    for (const Area& a : areas) {
        // std::less gives a total order over unrelated pointers.
        if (!std::less<const uint8_t*>()(b, a.start) && std::less<const uint8_t*>()(b, a.start + a.bytes))
            return uint64_t(a.start + a.bytes - b);
    }
    return 0;
}
