// The bouncing sprites of the item and status effects: one step's motion,
// gravity, bounce and damping for each kind, when a sprite's life ends, and
// a falling sprite's last draw and colour over its life through the real
// particle-list passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fall_fixture.h"

namespace falltest {
namespace {

using FallMotion = FallFixture;

using Particle = int32_t (*)(int32_t, void*, intptr_t);

struct StepCase {
    const char* name;
    Particle particle;
    int age;
    FieldFxBouncingSprite before, after;
    int32_t result;
};

TEST_F(FallMotion, OneStepMovesFallsBouncesAndDamps) {
    // x, y, z, vx, vy, vz, duration, spin
    const StepCase cases[] = {
        {"falling: rises, gravity 3, damped by 6/7", FieldFx_FallingSprite, 0,
         {10, -100, 5, 14, -12, -14, 26, 77}, {24, -112, -9, 12, -9, -12, 26, 77}, 0},
        {"falling: damping truncates toward zero", FieldFx_FallingSprite, 3,
         {0, -50, 0, -10, 4, 6, 26, 0}, {-10, -46, 6, -8, 7, 5, 26, 0}, 0},
        {"falling: landing exactly on 0 still falls", FieldFx_FallingSprite, 5,
         {0, -9, 0, 0, 9, 0, 26, 0}, {0, 0, 0, 0, 12, 0, 26, 0}, 0},
        {"falling: passing 0 turns the speed back up", FieldFx_FallingSprite, 5,
         {0, -5, 0, 0, 9, 0, 26, 0}, {0, 4, 0, 0, -6, 0, 26, 0}, 0},
        {"falling: the step that brings the age to the duration ends it", FieldFx_FallingSprite, 25,
         {0, -5, 0, 0, 1, 0, 26, 0}, {0, -4, 0, 0, 4, 0, 26, 0}, 1},
        {"falling: one step before, it goes on", FieldFx_FallingSprite, 24,
         {0, -5, 0, 0, 1, 0, 26, 0}, {0, -4, 0, 0, 4, 0, 26, 0}, 0},
        {"scatter: damped by 31/32", FieldFx_ScatterBurstSprite, 0,
         {0, -400, 0, 40, -15, -40, 17, 0}, {40, -415, -40, 38, -12, -38, 17, 0}, 0},
        {"scatter: a speed of 1 stops", FieldFx_ScatterBurstSprite, 2,
         {0, 10, 0, 1, 20, -1, 20, 0}, {1, 30, -1, 0, -17, 0, 20, 0}, 0},
        {"scatter: ends with its duration", FieldFx_ScatterBurstSprite, 16,
         {0, -4, 0, 0, 0, 0, 17, 0}, {0, -4, 0, 0, 3, 0, 17, 0}, 1},
        {"bouncing spin: damped by 31/32", FieldFx_BouncingSpinSprite, 1,
         {100, -20, 100, -70, -36, 64, 30, 5}, {30, -56, 164, -67, -33, 62, 30, 5}, 0},
        {"bouncing spin: ends with its duration", FieldFx_BouncingSpinSprite, 32,
         {0, -20, 0, 0, 0, 0, 33, 0}, {0, -20, 0, 0, 3, 0, 33, 0}, 1},
    };
    for (const StepCase& c : cases) {
        FieldFxBouncingSprite s = c.before;
        g_FieldFxCurrentAge = c.age;
        EXPECT_EQ(c.particle(FIELDFX_TASK_STEP, &s, 0), c.result) << c.name;
        EXPECT_EQ(std::memcmp(&s, &c.after, sizeof s), 0)
            << c.name << ": got " << s.x << "," << s.y << "," << s.z << " v " << s.vx << "," << s.vy << "," << s.vz;
    }
}

// A falling sprite of duration 26 through the list passes: drawn at ages 0
// to 25 and then gone; its colour runs through the 48 frames of its track.
TEST_F(FallMotion, FallingSpriteOfDuration26DrawsLastAtAge25) {
    alignas(8) static uint8_t area[16 + 4 * 24];
    ASSERT_GT(FieldFx_InitCallbackList(area, 16, 4, FieldFx_FallingSprite), 0);
    auto* list = reinterpret_cast<FieldFxCallbackList*>(area);
    auto* s = static_cast<FieldFxBouncingSprite*>(FieldFx_AcquireCallbackSlot(list));
    ASSERT_NE(s, nullptr);
    *s = FieldFxBouncingSprite{0, -300, 0, 0, 0, 0, 26, 0};
    // The falling emitter's sprite settings.
    FieldFxAngleRecord record{0};
    FieldFx_FallingSpriteEmitter(FIELDFX_TASK_DRAW, &record, 0, 0);

    std::vector<uint32_t> colours;  // per drawn age
    for (int frame = 0; frame < 30; ++frame) {
        ClearTables();
        g_DrawPacketOffset = 0;
        SetGeomOffset(effectframe::kOffsetX, effectframe::kOffsetY);
        Lumo_GteCtrlWrite(27, uint32_t(-4000));
        Lumo_GteCtrlWrite(28, uint32_t(0x1400000));
        // Keep it in view: the test is about its life, not its path.
        s->x = 0, s->y = -300, s->z = 2000;
        FieldFx_DrawCallbackList(list);
        const auto packets = ReadPackets(0);
        if (!packets.empty()) {
            EXPECT_EQ(packets.size(), 1u) << "frame " << frame;
            EXPECT_EQ(int(colours.size()), frame) << "drawn once per frame from its first";
            colours.push_back(packets[0].colour());
        }
        FieldFx_UpdateCallbackList(list);
    }
    ASSERT_EQ(colours.size(), 26u);
    EXPECT_EQ(BuiltinFixture::ListCount(list), 0);

    auto word = [](int32_t time) {
        RenderColor c{};
        FieldFx_SampleColorTrack(g_FallingSpriteColorTrack0.track(), &c, time);
        return uint32_t(c.r | c.g << 8 | c.b << 16);
    };
    // Age 13 is half its life, the start of the track's second key; age 25
    // is 46 of the 48 frames.
    EXPECT_EQ(colours[0], word(0));
    EXPECT_EQ(colours[13], 0x804000u);  // (0, 64, 128)
    EXPECT_EQ(colours[25], word(46));
    EXPECT_NE(colours[25], word(48));
}

}  // namespace
}  // namespace falltest
