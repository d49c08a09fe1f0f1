// The item and status programs 85-91 on the real task runtime: when each of
// their emitters lives, what the program variant changes, the scatter flash,
// the spiral's ring of sprites, the orbit points round the spark centre, the
// rising sprites' sound, and runs without a player, an owner or the spiral
// model; a 150-frame ordering-table hash pins each program's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fall_fixture.h"
#include "libgpu/libgpu.h"
#include "model_fixture.h"

namespace falltest {
namespace {

using FallPrograms = FallFixture;

FieldActor* OwnerFor(FallFixture& f, uint32_t id) {
    return id >= 88 ? &f.enemies_[2].actor : &f.player_.actor;
}

// ---- Lifetimes: the frames after which each emitter's task is live, and
// the frames until the program's slot is free.

struct Span {
    uint32_t program;
    FieldFxTaskCallback emitter;
    const char* name;
    int first, last;  // live after frames first..last (1-based), and only then
};

TEST_F(FallPrograms, EmittersLiveForTheirWrittenSpans) {
    const Span spans[] = {
        {85, FieldFx_FallingSpriteEmitter, "falling", 1, 40},
        {85, FieldFx_RotatingEffect, "rotating (two in turn)", 9, 43},
        {86, FieldFx_FallingSpriteEmitter, "falling", 1, 40},
        {86, FieldFx_PulsingStarFan, "star fan", 6, 25},
        {88, FieldFx_ScatterBurstEmitter, "scatter", 1, 24},
        {89, FieldFx_CosineSparkEmitter, "cosine", 1, 32},
        {89, FieldFx_RisingSpriteEmitter, "rising", 9, 38},
        {90, FieldFx_ScatterBurstEmitter, "scatter", 1, 24},
        {90, FieldFx_CosineSparkEmitter, "cosine", 6, 37},
        {90, FieldFx_RisingSpriteEmitter, "rising", 16, 45},
        {91, FieldFx_RingPulse, "ring pulse", 1, 32},
        {91, FieldFx_BouncingSpinEmitter, "bouncing spin", 6, 45},
        {91, FieldFx_SpiralEmitter, "spiral", 8, 31},
    };
    for (const Span& s : spans) {
        ArrangeInView();
        const int32_t slot = Start(s.program, OwnerFor(*this, s.program));
        std::string live;
        for (int f = 1; f <= 60; ++f) {
            Frame();
            const bool on = !Free(slot) && TaskOf(slot, s.emitter) != nullptr;
            const bool want = f >= s.first && f <= s.last;
            if (on != want) live += " " + std::to_string(f) + (on ? "+" : "-");
        }
        EXPECT_EQ(live, "") << s.program << " " << s.name << ": frames where it is (+) or is not (-) wrongly";
    }
}

TEST_F(FallPrograms, ProgramsEndWhenTheirLastEmitterIsDone) {
    const std::pair<uint32_t, int> ends[] = {{85, 47}, {86, 44}, {87, 44}, {88, 28}, {89, 42}, {90, 49}, {91, 49}};
    for (const auto& [id, frames] : ends) {
        ArrangeInView();
        const int32_t slot = Start(id, OwnerFor(*this, id));
        EXPECT_EQ(RunToEnd(slot), frames) << id;
        EXPECT_TRUE(GuardsIntact()) << id;
    }
}

// ---- Variants: 85 raises its sprites by 600, the others by 400; 86 and 87
// differ only in the colours their variant picks.

TEST_F(FallPrograms, FallingSpritesStartAtTheVariantsHeightAndColour) {
    struct Case {
        uint32_t program;
        int rise;
        FieldFxTrackStore* track;
    } const cases[] = {{85, 600, &g_FallingSpriteColorTrack0},
                       {86, 400, &g_FallingSpriteColorTrack1},
                       {87, 400, &g_BouncingSpriteColorTrack2}};
    for (const Case& c : cases) {
        ArrangeInView();
        const int32_t slot = Start(c.program);
        Frame();
        const auto sprites = Particles<FieldFxBouncingSprite>(TaskOf(slot, FieldFx_FallingSpriteEmitter));
        ASSERT_EQ(sprites.size(), 1u) << c.program;
        const FieldFxBouncingSprite s = sprites[0];
        // One step has moved it and added gravity 3 to its upward speed.
        EXPECT_EQ(s.y - (s.vy - 3), -c.rise) << c.program;
        EXPECT_NEAR(s.z, kPlayerZ, 40) << c.program;

        // Its next draw is at age 1: the track at 48 / duration.
        Frame();
        RenderColor want{};
        FieldFx_SampleColorTrack(c.track->track(), &want, 48 / s.duration);
        g_FieldFxSpriteParams.palette = 2;
        const auto quads = QuadsWithClut(uint32_t(GetClut(32, g_FieldFxPaletteTable[2])));
        ASSERT_EQ(quads.size(), 1u) << c.program;
        EXPECT_EQ(quads[0].colour(), uint32_t(want.r | want.g << 8 | want.b << 16)) << c.program;
    }
}

TEST_F(FallPrograms, Programs86And87DifferOnlyInColour) {
    std::vector<std::vector<packetdecode::Packet>> frames[2];
    for (int k = 0; k < 2; ++k) {
        ArrangeInView();
        const int32_t slot = Start(86 + uint32_t(k));
        for (int f = 0; f < 50; ++f) {
            Frame();
            frames[k].push_back(ReadPackets(0));
        }
        EXPECT_TRUE(Free(slot));
    }
    int coloured_apart = 0;
    for (size_t f = 0; f < frames[0].size(); ++f) {
        ASSERT_EQ(frames[0][f].size(), frames[1][f].size()) << "frame " << f;
        for (size_t i = 0; i < frames[0][f].size(); ++i) {
            const packetdecode::Packet& a = frames[0][f][i];
            const packetdecode::Packet& b = frames[1][f][i];
            ASSERT_EQ(a.entry, b.entry) << "frame " << f;
            ASSERT_EQ(a.code(), b.code()) << "frame " << f;
            for (int v = 0; v < a.vertices() && !a.draw_mode(); ++v) {
                EXPECT_EQ(a.xy_word(v), b.xy_word(v)) << "frame " << f << " packet " << i;
                if (a.colour(v) != b.colour(v)) ++coloured_apart;
            }
        }
    }
    EXPECT_GT(coloured_apart, 100);
}

TEST_F(FallPrograms, StarFanCentreFollowsTheVariantsTrack) {
    struct Case {
        uint32_t program;
        FieldFxTrackStore* track;
    } const cases[] = {{86, &g_PulsingStarFanColorTrack1}, {87, &g_PulsingStarFanColorTrack0}};
    for (const Case& c : cases) {
        ArrangeInView();
        const int32_t slot = Start(c.program);
        int checked = 0;
        for (int f = 0; f < 30; ++f) {
            const FieldFxTaskSlot* fan = TaskOf(slot, FieldFx_PulsingStarFan);
            const int age = fan ? fan->age : -1;
            Frame();
            if (age < 1) continue;
            RenderColor want{};
            FieldFx_SampleColorTrack(c.track->track(), &want, age * 24 / 20);
            int fans = 0;
            for (const packetdecode::Packet& p : ReadPackets(0)) {
                if (p.code() != 0x32) continue;  // the fan's gouraud triangles
                ++fans;
                EXPECT_EQ(p.colour(0), uint32_t(want.r | want.g << 8 | want.b << 16)) << c.program << " age " << age;
            }
            EXPECT_EQ(fans, 8) << c.program << " age " << age;
            ++checked;
        }
        EXPECT_EQ(checked, 20) << c.program;
    }
}

// ---- The scatter flash opens over its first frames and then holds cell 7.

TEST_F(FallPrograms, ScatterFlashReachesItsLastCellAtAge11AndStays) {
    // Cell 2 x frame; with parameter06 set, cells 8-15 lie 128 texels left
    // and 32 lower.
    struct Case {
        int age;
        int u, v;
    } const cases[] = {{2, 32, 0}, {3, 64, 0}, {5, 96, 0}, {8, 32, 32}, {9, 64, 32}, {10, 64, 32},
                       {11, 96, 32}, {12, 96, 32}, {16, 96, 32}, {23, 96, 32}};
    ArrangeInView();
    const int32_t slot = Start(88, &enemies_[3].actor);
    g_FieldFxSpriteParams.palette = 0;
    const uint32_t flash_clut = uint32_t(GetClut(0, g_FieldFxPaletteTable[0] + 1));
    std::vector<std::pair<int, packetdecode::Packet>> flashes;
    for (int f = 0; f < 26; ++f) {
        const FieldFxTaskSlot* t = TaskOf(slot, FieldFx_ScatterBurstEmitter);
        const int age = t ? t->age : -1;
        Frame();
        for (const packetdecode::Packet& p : QuadsWithClut(flash_clut)) flashes.emplace_back(age, p);
    }
    for (const Case& c : cases) {
        const auto it = std::find_if(flashes.begin(), flashes.end(), [&](const auto& e) { return e.first == c.age; });
        ASSERT_NE(it, flashes.end()) << "age " << c.age;
        EXPECT_EQ(it->second.u(0), c.u) << "age " << c.age;
        EXPECT_EQ(it->second.v(0), c.v) << "age " << c.age;
    }
}

// ---- The spiral sets out 24 sprites round its centre in one step.

TEST_F(FallPrograms, SpiralMakesTwentyFourSpritesAtEvenAngles) {
    ArrangeInView();
    const int32_t slot = Start(91, &enemies_[3].actor);
    const FieldFxTaskSlot* spiral = nullptr;
    for (int f = 0; f < 20 && spiral == nullptr; ++f) {
        Frame();
        spiral = TaskOf(slot, FieldFx_SpiralEmitter);
    }
    ASSERT_NE(spiral, nullptr);
    auto sprites = Particles<FieldFxSpiralSprite>(spiral);
    ASSERT_EQ(sprites.size(), 24u);
    std::sort(sprites.begin(), sprites.end(), [](const auto& a, const auto& b) { return a.angle < b.angle; });
    for (size_t i = 0; i < sprites.size(); ++i) {
        // Each has taken its first step, which turned it by 2.
        EXPECT_EQ(sprites[i].angle, int16_t(170 * i + 2)) << i;
        EXPECT_EQ(sprites[i].y, 0) << "on the floor";
    }
    EXPECT_EQ(g_SpiralEffectAnchor.vx, enemies_[3].actor.render_object.target_x);
    EXPECT_EQ(g_SpiralEffectAnchor.vz, enemies_[3].actor.render_object.target_z);

    // A frame later they stand on the spiral's widening circle.
    Frame();
    const int32_t radius = g_SpiralEffectRadius;
    EXPECT_EQ(radius, rsin(1024 / 24) / 3);
    for (const FieldFxSpiralSprite& s : Particles<FieldFxSpiralSprite>(spiral)) {
        const int32_t angle = s.angle - 2;
        EXPECT_EQ(s.x, g_SpiralEffectAnchor.vx + radius * rcos(angle) / 4096);
        EXPECT_EQ(s.z, g_SpiralEffectAnchor.vz + radius * rsin(angle) / 4096);
    }
}

// ---- Orbit points circle the spark's centre on screen, both in the frames
// its ring band is drawn first and after the band is gone.

TEST_F(FallPrograms, OrbitPointsCircleTheSparkCentre) {
    // A camera moved off the origin, so that a point placed along the wrong
    // transform lands elsewhere on screen.
    view_.t[1] = 300;
    view_.t[2] = 500;
    ArrangeInView();
    const int32_t slot = Start(89, &enemies_[3].actor);
    // The target (0, -400, 3000) lies at view (0, -100, 3500): screen
    // (160, 113).
    int early = 0, late = 0;
    std::set<int> entries;  // the points circle in the centre's depth plane
    for (int f = 1; f <= 40 && !Free(slot); ++f) {
        const FieldFxTaskSlot* spark = TaskOf(slot, FieldFx_CosineSparkEmitter);
        const int age = spark ? spark->age : -1;
        Frame();
        for (const packetdecode::Packet& p : ReadPackets(0)) {
            if (p.code() < 0x60 || p.code() > 0x6B) continue;
            ++(age < 13 ? early : late);
            entries.insert(p.entry);
            EXPECT_LE(std::abs(p.x() - 160), 40) << "age " << age;
            EXPECT_LE(std::abs(p.y() - 113), 40) << "age " << age;
        }
    }
    EXPECT_GT(early, 20);
    EXPECT_GT(late, 20);
    EXPECT_EQ(entries.size(), 1u) << ::testing::PrintToString(entries);
}

// ---- The rising sprites start with sound 1159 where they rise.

TEST_F(FallPrograms, RisingSpritesPlayTheirSoundAtTheTarget) {
    struct Case {
        uint32_t program;
        int target;
        size_t sounds;
    } const cases[] = {{88, 1, 0}, {89, 1, 1}, {89, 5, 1}, {90, 5, 1}, {91, 1, 0}};
    for (const Case& c : cases) {
        ArrangeInView();
        played_.clear();
        RunToEnd(Start(c.program, &enemies_[c.target].actor));
        ASSERT_EQ(played_.size(), c.sounds) << c.program;
        if (c.sounds == 0) continue;
        EXPECT_EQ(played_[0].id, kFieldFxRisingSpriteSound) << c.program;
        // Left of the camera (x -1600) pans left, right (x 1600) right.
        if (c.target == 1) {
            EXPECT_LT(played_[0].pan, 100) << c.program;
        } else {
            EXPECT_GT(played_[0].pan, 156) << c.program;
        }
    }
}

// ---- Without a player or an owner the programs run at the origin.

TEST_F(FallPrograms, ProgramsRunWithoutPlayerOrOwner) {
    struct Case {
        uint32_t program;
        int frames;
        int rise;  // height of the first sprite's start above the origin
    } const cases[] = {{85, 47, 600}, {86, 44, 400}, {87, 44, 400}, {88, 28, 0},
                       {89, 42, 0},   {90, 49, 0},   {91, 49, 0}};
    for (const Case& c : cases) {
        ArrangeInView();
        g_PlayerEntity = nullptr;
        const int32_t slot = Start(c.program, nullptr);
        Frame();
        FieldFxTaskSlot* first = TaskOf(slot, FieldFx_FallingSpriteEmitter);
        if (first == nullptr) first = TaskOf(slot, FieldFx_ScatterBurstEmitter);
        for (const FieldFxBouncingSprite& s : Particles<FieldFxBouncingSprite>(first)) {
            // One step from the (raised) origin.
            EXPECT_LE(std::abs(s.x), 58) << c.program;
            EXPECT_LE(std::abs(s.z), 58) << c.program;
            EXPECT_EQ(s.y - (s.vy - 3), -c.rise) << c.program;
        }
        EXPECT_EQ(RunToEnd(slot) + 1, c.frames) << c.program;
        EXPECT_TRUE(GuardsIntact()) << c.program;
    }
}

// ---- The spiral model: drawn twice a frame in its own palette when it is
// there, its colours put back after each frame; without it the rest runs
// unchanged.

modeltest::ModelSpec SpiralModel() {
    modeltest::ModelSpec s;
    // A square in the x-y plane, once for each side.
    s.vertices = {{-2000, -2000, 0, 0}, {2000, -2000, 0, 0}, {-2000, 2000, 0, 0}, {2000, 2000, 0, 0}};
    s.colors = {{200, 150, 100}};
    s.groups[2] = {{{0, 1, 2, 3}, {0x0000, 0x001F, 0x1F00, 0x1F1F}}, {{1, 0, 3, 2}, {0x001F, 0x0000, 0x1F1F, 0x1F00}}};
    return s;
}

TEST_F(FallPrograms, SpiralModelDrawsTwiceAndMissingModelSkipsOnlyIt) {
    const modeltest::ModelBlock block(modeltest::Build(SpiralModel()));
    g_FieldFxSpriteParams.palette = 0;
    const uint32_t model_clut = uint32_t(GetClut(192, g_FieldFxPaletteTable[0]));
    std::vector<int> counts[2], model_counts[2];
    for (int with = 0; with < 2; ++with) {
        ArrangeInView();
        const int32_t slot = Start(91, &enemies_[3].actor);
        // The task class looks its models up when the program starts.
        g_FieldFxModel6DEAE684 = with ? block.model() : nullptr;
        for (int f = 0; f < 49; ++f) {
            Frame();
            int model = 0, all = 0;
            for (const packetdecode::Packet& p : ReadPackets(0)) {
                if (p.draw_mode()) continue;
                ++all;
                if (p.textured() && p.clut() == model_clut) ++model;
            }
            counts[with].push_back(all);
            model_counts[with].push_back(model);
            if (with) {
                const auto* colour = block.bytes() + block.model()->colorOffset;
                EXPECT_EQ(colour[0], 200) << "colours restored, frame " << f;
                EXPECT_EQ(colour[2], 100) << "colours restored, frame " << f;
            }
        }
        EXPECT_TRUE(Free(slot));
        EXPECT_TRUE(GuardsIntact());
    }
    // The texture coordinates were scrolled by (0, 192) once.
    const auto* quad = reinterpret_cast<const FieldModelQuad*>(block.bytes() + 16);
    EXPECT_EQ(quad->uv[0], 0xC000);
    EXPECT_EQ(quad->uv[3], 0xDF1F);
    int drawn_frames = 0;
    for (size_t f = 0; f < counts[0].size(); ++f) {
        EXPECT_EQ(model_counts[0][f], 0);
        EXPECT_EQ(counts[1][f] - model_counts[1][f], counts[0][f]) << "frame " << f;
        if (model_counts[1][f] == 2) ++drawn_frames;  // outer and inner copy, front side each
    }
    EXPECT_GE(drawn_frames, 20);
}

// ---- 150 frames of each program, pinned.

TEST_F(FallPrograms, OrderingTablesOf150Frames) {
    const modeltest::ModelBlock block(modeltest::Build(SpiralModel()));
    const std::pair<uint32_t, uint64_t> pinned[] = {
        {85, 12895982519773698201ull}, {86, 16343967429013815237ull}, {87, 1577314422402869279ull},
        {88, 11222407950590868068ull}, {89, 5813808996844571141ull},  {90, 16142789496866448952ull},
        {91, 11321686345316766825ull},
    };
    for (const auto& [id, hash] : pinned) EXPECT_EQ(Hash150(id, id == 91 ? block.model() : nullptr), hash) << id;
}

}  // namespace
}  // namespace falltest
