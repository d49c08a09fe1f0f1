// The shared clear of a colour track's cached timing: whatever the cache
// words hold, a cleared track samples every frame exactly as the track did
// when it was freshly stored, and keeps its colours and key lengths.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "room_lib/room_module.h"

namespace modulestest::colortrack {
namespace {

FieldFxTrackStore Track(std::initializer_list<std::array<uint8_t, 4>> keys) {
    FieldFxTrackStore t{};
    int i = 0;
    for (const auto& k : keys) t.keys[i++] = RenderColorKey{k[0], k[1], k[2], k[3], 0, 0};
    return t;
}

// Tracks as a module stores them: one timed segment, uneven segments, no
// timed key at all, and every key of the store in use.
const FieldFxTrackStore kFresh[] = {
    Track({{128, 64, 0, 10}, {0, 255, 32, 0}}),
    Track({{255, 0, 0, 4}, {0, 255, 0, 1}, {0, 0, 255, 30}, {9, 9, 9, 0}}),
    Track({{50, 60, 70, 0}}),
    Track({{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255},
           {0, 255, 255, 255}, {255, 0, 255, 255}, {200, 200, 200, 0}}),
};

std::vector<RenderColor> Samples(FieldFxTrackStore track) {
    std::vector<RenderColor> out;
    for (int32_t frame = 0; frame <= 8 * 255 + 8; ++frame) {
        RenderColor c{};
        FieldFx_SampleColorTrack(track.track(), &c, frame);
        out.push_back(c);
    }
    return out;
}
// The cache words as a room left them, or filled with whatever.
void Garble(FieldFxTrackStore& t, uint16_t seed) {
    t.header = RenderColorTrack{int32_t(seed) * 3 + 1, 2};
    for (RenderColorKey& k : t.keys) {
        k.length = uint16_t(seed + 1);
        k.start = uint16_t(seed * 5);
    }
}
bool Same(const std::vector<RenderColor>& a, const std::vector<RenderColor>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(RenderColor)) == 0;
}

TEST(ModuleColorTrack, AClearedTrackSamplesLikeAFreshOne) {
    bool garbling_shows = false;
    for (size_t i = 0; i < std::size(kFresh); ++i) {
        SCOPED_TRACE(i);
        const std::vector<RenderColor> fresh = Samples(kFresh[i]);
        for (uint16_t seed : {0, 1, 7, 300}) {
            FieldFxTrackStore used = kFresh[i];
            std::vector<RenderColor> first(1);
            FieldFx_SampleColorTrack(used.track(), first.data(), 3);  // the cache laid out by use
            Garble(used, seed);
            garbling_shows |= !Same(Samples(used), fresh);
            RoomLib_ClearColorTrackTiming(&used);
            EXPECT_TRUE(Same(Samples(used), fresh)) << "seed " << seed;
            for (int k = 0; k < kFieldFxTrackKeys; ++k) {
                const RenderColorKey& a = used.keys[k];
                const RenderColorKey& b = kFresh[i].keys[k];
                EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.frames == b.frames) << "key " << k;
            }
        }
    }
    // Stale cache words do change what a track shows: the clear is needed.
    EXPECT_TRUE(garbling_shows);
}

}  // namespace
}  // namespace modulestest::colortrack
