// Each slot of the bursts and the status flash fades and grows by its own
// steps and lives its own number of updates: one slot followed from its
// start to its end, its brightness and its size read before every frame
// (the values the frame draws).
#include <cstdlib>
#include <functional>

#include "burst_fixture.h"

namespace bursttest {
namespace {

using BurstHandlers = BurstFixture;

using Field = std::function<int(const uint8_t*)>;

template <class R, class F>
Field Read(F f) {
    return [f](const uint8_t* data) { return int(f(*reinterpret_cast<const R*>(data))); };
}

struct Case {
    const char* name;
    uint32_t class_id;
    int handler;
    Field brightness;
    int b0, b_step;
    Field size;  // null: none
    int s0, s_step;
    int updates;  // draws before the slot ends
};

TEST_F(BurstHandlers, EachSlotFadesAndGrowsByItsStepsAndEndsOnTime) {
    const Case cases[] = {
        {"spark cluster", 4, 1, Read<FieldFxSparkCluster>([](auto& r) { return r.center.brightness; }), 127, -16,
         Read<FieldFxSparkCluster>([](auto& r) { return r.center.scaleStep; }), 0, 12, 7},
        {"spark point", 4, 2, Read<FieldFxSparkPoint>([](auto& r) { return r.brightness; }), 127, -3, nullptr, 0, 0,
         42},
        {"ground glow", 5, 1, Read<FieldFxGlowPoint>([](auto& r) { return r.brightness; }), 127, -10,
         Read<FieldFxGlowPoint>([](auto& r) { return r.scale; }), 1548, 60, 11},
        {"spark pairs", 5, 2, Read<FieldFxTwoPointMotion>([](auto& r) { return r.age; }), 0, 1, nullptr, 0, 0, 8},
        {"rising spark", 5, 3, Read<FieldFxGlowPoint>([](auto& r) { return r.brightness; }), 127, -8,
         Read<FieldFxGlowPoint>([](auto& r) { return r.scale; }), 1348, 0, 15},
        {"timed spark", 6, 1, Read<FieldFxTimedSpark>([](auto& r) { return r.age; }), 0, 1,
         Read<FieldFxTimedSpark>([](auto& r) { return r.brightness; }), 127, 0, 6},
        {"rising streak", 7, 0, Read<FieldFxPointSprite>([](auto& r) { return r.scale; }), 127, -2,
         Read<FieldFxPointSprite>([](auto& r) { return r.extent; }), 524, 30, 49},
        {"radial sparks", 7, 1, Read<FieldFxRadialParticles>([](auto& r) { return r.scale; }), 127, -2,
         Read<FieldFxRadialParticles>([](auto& r) { return r.extent[0]; }), 600, 24, 63},
        {"ground ring", 7, 2, Read<FieldFxPointSprite>([](auto& r) { return r.scale; }), 127, -2,
         Read<FieldFxPointSprite>([](auto& r) { return r.extent; }), 3048, 40, 49},
        {"flash", 7, 3, Read<FieldFxPointSprite>([](auto& r) { return r.scale; }), 127, -6,
         Read<FieldFxPointSprite>([](auto& r) { return r.extent; }), 0, 180, 17},
        {"fountain", 7, 4, Read<FieldFxScatteredParticles>([](auto& r) { return r.points.scale; }), 127, -2,
         nullptr, 0, 0, 63},
        {"oriented flash", 7, 5, Read<FieldFxPointSprite>([](auto& r) { return r.scale; }), 127, -8,
         Read<FieldFxPointSprite>([](auto& r) { return r.extent; }), 548, 420, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(3, builtintest::kJoints, 1);
        int32_t slot = -1;
        if (c.class_id == 7) {
            slot = Start(7, &enemies_[3].actor);
            Send(slot, 0, 0);
        } else {
            slot = Start(c.class_id);
            SendTargets(slot);
            Send(slot, 0, 1);
        }
        // The first slot of the handler, from the frame it starts.
        int index = -1;
        for (int f = 0; f < 30 && index < 0; ++f) {
            Frame();
            const FieldFxObject& o = Object(slot);
            for (int i = 0; i < kFieldFxObjectSlots && index < 0; ++i)
                if (o.slots[i].flag == FIELDFX_SLOT_LIVE && o.slots[i].counter == 0 &&
                    o.slots[i].handler_id == c.handler)
                    index = i;
        }
        ASSERT_GE(index, 0);
        std::vector<int> brightness, size;
        for (int k = 0; k < 200; ++k) {
            const FieldFxSlot& s = Object(slot).slots[index];
            if (s.flag != FIELDFX_SLOT_LIVE || s.counter != k) break;
            const uint8_t* data = Object(slot).data + s.data_offset;
            brightness.push_back(c.brightness(data));
            if (c.size) size.push_back(c.size(data));
            Frame();
        }
        std::vector<int> want_b, want_s;
        for (int k = 0; k < c.updates; ++k) {
            want_b.push_back(c.b0 + k * c.b_step);
            if (c.size) want_s.push_back(c.s0 + k * c.s_step);
        }
        EXPECT_EQ(brightness, want_b);
        EXPECT_EQ(size, want_s);
        EXPECT_TRUE(GuardsIntact());
    }
}

// The spark points drift sideways by a random step of -5 to 5 each update
// while they rise; the sparks of a cluster fly apart from one point.
TEST_F(BurstHandlers, SparksDriftAndFlyApartWithinTheirRanges) {
    Arrange(3, builtintest::kJoints, 1);
    const int32_t slot = Start(4);
    SendTargets(slot);
    Send(slot, 0, 1);
    Frame();
    const GteShortVector target = FieldFx_ActorTarget(&enemies_[0].actor);
    auto* point = Records<FieldFxSparkPoint>(slot, 2).at(0);
    auto* cluster = Records<FieldFxSparkCluster>(slot, 1).at(0);
    EXPECT_GE(point->displacement_x, -100);
    EXPECT_LE(point->displacement_x, 100);
    EXPECT_GE(point->displacement_y, -50);
    EXPECT_LE(point->displacement_y, 50);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(cluster->velocity[0][i], -25);
        EXPECT_LT(cluster->velocity[0][i], 25);
        EXPECT_EQ(cluster->velocity[2][i], 0);
        EXPECT_EQ(cluster->position[0][i], target.vx);
    }
    int previous_x = point->x;
    for (int k = 1; k <= 20; ++k) {
        Frame();
        EXPECT_EQ(point->y, target.vy - 4 * k);
        EXPECT_LE(std::abs(point->x - previous_x), 5);
        previous_x = point->x;
    }
    // Twenty updates with a random step each: not all of them zero.
    EXPECT_NE(point->x, target.vx);
}

}  // namespace
}  // namespace bursttest
