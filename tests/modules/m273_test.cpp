// Room 273's boss: the sine table, the hover class and its ops, the weighted
// choice's edges, the grab class's ops and catch, the effects' initialize
// callbacks, and the faults the module refuses (a period below 1, ops that
// would write through plain numbers, sets and indices outside their
// tables, landing queues that overflow).
#include <cstring>

#include "libgte/libgte.h"
#include "m273_world.h"
#include "room_lib/room_lib.h"

namespace modulestest::m273test {
namespace {


class M273Test : public M273World {
protected:
    RoomOscillationParams& Hover(int32_t slot) { return reinterpret_cast<RoomOscillationEffect*>(Slot(slot))->params; }
    RoomPlacementState& Grab(int32_t slot) { return *RoomEnt_State<RoomPlacementState>(RoomEnt_Of(Slot(slot))); }
    int32_t StartClass(uint32_t id, const PmCommand* table) {
        Bind(id, table);
        g_CurrentEntity = &owner_;
        return Start(id);
    }
    static int32_t Query(int32_t slot, int32_t op, int32_t* a, int32_t* b = nullptr, int32_t* c = nullptr) {
        return Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b),
                          reinterpret_cast<intptr_t>(c));
    }
    // The next random byte the generator hands out is `byte`.
    static void NextRandomByte(uint8_t byte) {
        g_ItemDropRngIndex = 10;
        g_ItemDropRngTable[11] = byte;
    }
    // The smallest random byte whose threshold is t.
    static uint8_t ByteFor(int32_t t) {
        for (int32_t b = 0; b < 256; ++b)
            if ((b * 100) >> 8 == t) return uint8_t(b);
        return 255;
    }
};

TEST_F(M273Test, TrigTableIsRsinAndRcosOfEveryAngle) {
    std::memset(g_RoomM273Trig, 0x5A, sizeof g_RoomM273Trig);
    RoomM273_ResetModule();
    for (int32_t a = 0; a < kRoomM273TrigEntries; ++a) {
        ASSERT_EQ(g_RoomM273Trig[a].sin, rsin(a)) << a;
        ASSERT_EQ(g_RoomM273Trig[a].cos, rcos(a)) << a;
    }
}

TEST_F(M273Test, ChoiceEdges) {
    int32_t angle = 0, distance = 0;
    const RoomLibertyChoiceInputs in{&angle, &distance};
    // Set 1, band 0: 0 0 0 0 0 10 → 5 for thresholds 0 to 9, else 6.
    for (int32_t t = 0; t < 100; ++t) {
        NextRandomByte(ByteFor(t));
        EXPECT_EQ(RoomM273_ChooseWeightedAction(1, &in), t < 10 ? 5 : 6) << t;
    }
    // Bands: 639 near, 640 and 1535 middle, 1536 far (set 2 quarter 0: near
    // 50 % action 4, middle 50 % action 2, far 70 % action 2).
    struct Band {
        int32_t distance, threshold, action;
    };
    for (const Band& b : {Band{639, 0, 4}, Band{640, 0, 2}, Band{1535, 0, 2}, Band{1536, 69, 2}, Band{1535, 69, 4},
                          Band{1536, 70, 4}}) {
        distance = b.distance;
        NextRandomByte(ByteFor(b.threshold));
        EXPECT_EQ(RoomM273_ChooseWeightedAction(2, &in), b.action) << b.distance << " " << b.threshold;
    }
    // The quarter is bits 10 and 11 of the angle: set 2 middle band, 0 goes
    // to action 2 in quarters 0 and 1, to action 3 in quarters 2 and 3.
    distance = 1000;
    for (int32_t q = 0; q < 4; ++q) {
        angle = q * 1024 + 1023 + 4096;
        NextRandomByte(0);
        EXPECT_EQ(RoomM273_ChooseWeightedAction(2, &in), q < 2 ? 2 : 3) << q;
    }
    // Set 0 holds no weights, sets past 7 and below 0 do not exist, and a
    // choice without inputs has nothing to go by: 6, reading nothing.
    for (int32_t set : {0, 8, 9, -1, 1 << 20}) {
        NextRandomByte(0);
        EXPECT_EQ(RoomM273_ChooseWeightedAction(set, &in), 6) << set;
    }
    EXPECT_EQ(RoomM273_ChooseWeightedAction(1, nullptr), 6);
    const RoomLibertyChoiceInputs half{&angle, nullptr};
    EXPECT_EQ(RoomM273_ChooseWeightedAction(1, &half), 6);
}

TEST_F(M273Test, HoverOps) {
    const int32_t slot = StartClass(kHoverId, &g_RoomM273OscillationClass);
    RoomOscillationParams& p = Hover(slot);
    EXPECT_EQ(p.angle_out, nullptr);
    EXPECT_EQ(p.distance_out, nullptr);
    EXPECT_EQ(p.signal, nullptr);
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.amplitude, 0);

    // Op 0: active, and the frame back to 0 when b is non-zero.
    p.frame = 17;
    Op(kOpSend, {slot, 0, 1, 0});
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.frame, 17);
    Op(kOpSend, {slot, 0, 1, 1});
    EXPECT_EQ(p.frame, 0);
    // Op 1: amplitude, period, base height; a period below 1 is refused.
    Op(kOpSend, {slot, 1, 256, 60, -300 << 16});
    EXPECT_EQ(p.amplitude, 256);
    EXPECT_EQ(p.period, 60);
    EXPECT_EQ(p.base_height, -300 << 16);
    for (int32_t bad : {0, -1, -60}) {
        Op(kOpSend, {slot, 1, 128, bad, -200 << 16});
        EXPECT_EQ(p.period, 60) << bad;
        EXPECT_EQ(p.amplitude, 128);
    }
    // Op 2: the XZ distance in whole units from the boss to the point.
    int32_t px = 300 << 16, pz = 400 << 16, out = -1;
    Query(slot, 2, &px, &pz, &out);
    EXPECT_EQ(out, 500);
    // Op 3 without links: 6.
    int32_t set = 1, action = -1;
    Query(slot, 3, &set, &action);
    EXPECT_EQ(action, 6);
    // Op 4 links the outputs, which the update fills.
    int32_t angle = -1, distance = -1;
    Query(slot, 4, &angle, &distance);
    EXPECT_EQ(p.angle_out, &angle);
    EXPECT_EQ(p.distance_out, &distance);
    PlacePlayer(0, 1000);
    owner_.rot_y = 100;
    Step();
    EXPECT_EQ(distance, 1000);
    EXPECT_EQ(angle, (ratan2(0, -(1000 << 16)) - 100) & 4095);
    // Op 3 with links chooses by them.
    NextRandomByte(0);
    Query(slot, 3, &set, &action);
    EXPECT_EQ(action, 5);  // set 1 middle band, quarter 1: 0 0 0 0 0 30
    // Op 5: the signal, set to 1.
    int32_t signal = 0;
    Query(slot, 5, &signal);
    EXPECT_EQ(p.signal, &signal);
    EXPECT_EQ(signal, 1);
    // Stop: the signal goes, the slot ends.
    Op(roomlibtest::kOpStop, {slot});
    EXPECT_EQ(p.signal, nullptr);
}

// A plain send carries numbers, not cells: ops 2 to 5 must not take them as
// addresses. Under ASan a write through one would be a fault.
TEST_F(M273Test, PlainSendsOfCellOpsWriteNothing) {
    const int32_t slot = StartClass(kHoverId, &g_RoomM273OscillationClass);
    uint8_t before[sizeof(PmSecondarySlot)];
    std::memcpy(before, Slot(slot), sizeof before);
    for (int32_t op : {2, 3, 4, 5}) {
        Op(kOpSend, {slot, op, 0x1234, 0x5678, 0x9ABC});
        EXPECT_EQ(std::memcmp(before, Slot(slot), sizeof before), 0) << op;
    }
    // Null cells are no cells either.
    for (int32_t op : {2, 3, 5}) EXPECT_EQ(Pm_SendCmd(slot, 1, op, 0, 0, 0), 0);
    Step();
}

TEST_F(M273Test, HoverBobs) {
    const int32_t slot = StartClass(kHoverId, &g_RoomM273OscillationClass);
    Op(kOpSend, {slot, 1, 512, 40, -500 << 16});
    Op(kOpSend, {slot, 0, 1, 1});
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int32_t f = 0; f < 80; ++f) {
        Step();
        const int32_t angle = (f * 4096 / 40 - 2048) & 4095;
        const int32_t lift = (rcos(angle) + 4096) / 2 * 512 / 4096;
        ASSERT_EQ(owner_.pos_y, (-500 << 16) - (lift * 4096 + 0x8000)) << f;
        lowest = std::min(lowest, owner_.pos_y);
        highest = std::max(highest, owner_.pos_y);
    }
    // 512 / 16 = 32 whole units between the two heights.
    EXPECT_EQ((highest - lowest) >> 16, 32);
    // Inactive: the height stays.
    Op(kOpSend, {slot, 0, 0, 0});
    const int32_t y = owner_.pos_y;
    Step();
    EXPECT_EQ(owner_.pos_y, y);
    // A hover switched on before its period was ever set does not divide.
    const int32_t other = StartClass(kHoverId, &g_RoomM273OscillationClass);
    Op(kOpSend, {other, 0, 1, 1});
    Step();
}

TEST_F(M273Test, GrabOps) {
    const int32_t slot = StartClass(kGrabId, &g_RoomM273GrabClass);
    RoomPlacementState& g = Grab(slot);
    EXPECT_EQ(Slot(slot)->field03, 255);
    EXPECT_EQ(g.sub.cb, &RoomLib_GrabAwaitStance);
    EXPECT_EQ(g.active, 0);
    EXPECT_EQ(g.hold.translation[0], -256);
    EXPECT_EQ(g.hold.translation[1], 32);
    EXPECT_EQ(g.hold.translation[2], -64);
    // The hold matrix: the 0.77 diagonal times the YXZ turn of the angles.
    const GteShortVector angles{3072, 512, 576, 0};
    GteMatrix turn{};
    RotMatrixYXZ(&angles, &turn);
    EXPECT_EQ(g.hold.rotation[0][0], (3150 * turn.m[0][0]) >> 12);

    // Op 25 links only a query's cell; a plain send's number is no cell.
    Op(kOpSend, {slot, 25, 0x4000});
    EXPECT_EQ(g.sub.signal, nullptr);
    EXPECT_EQ(Pm_SendCmd(slot, 1, 25, 0, 0, 0), 0);
    EXPECT_EQ(g.sub.signal, nullptr);
    int32_t signal = 0;
    Query(slot, 25, &signal);
    EXPECT_EQ(g.sub.signal, &signal);
    EXPECT_EQ(signal, 1);
    // Op 29: extra squeezes and the selection by index; an index outside
    // the three stores no selection.
    const int32_t selections[] = {9, 7, 3};
    for (int32_t i = 0; i < 3; ++i) {
        Op(kOpSend, {slot, 29, i + 1, i});
        EXPECT_EQ(g.phase_countdown, i + 1);
        EXPECT_EQ(g.pending_action, selections[i]);
    }
    for (int32_t bad : {3, 4, -1, 1000000}) {
        Op(kOpSend, {slot, 29, 5, bad});
        EXPECT_EQ(g.phase_countdown, 5);
        EXPECT_EQ(g.pending_action, 3) << bad;
    }
    Op(roomlibtest::kOpStop, {slot});
    EXPECT_EQ(signal, 0);
    EXPECT_EQ(action_byte_[0], 4);
}

TEST_F(M273Test, EffectsInitializeCallbacks) {
    // The grab effects' colour index; one outside the four stores nothing.
    g_RoomM273GrabColorIndex = 2;
    EXPECT_EQ(RoomM273_GrabEffectConfigure(0, 0, 3, 0), reinterpret_cast<intptr_t>(&g_RoomM273GrabModel));
    EXPECT_EQ(g_RoomM273GrabColorIndex, 3);
    for (intptr_t bad : {4, -1, 70000}) {
        RoomM273_GrabEffectConfigure(0, 0, bad, 0);
        EXPECT_EQ(g_RoomM273GrabColorIndex, 3) << bad;
    }
    // The hand trail's patterns.
    struct Pattern {
        int32_t a;
        int16_t spin_step, repeat, tick_limit, target_magnitude;
    };
    RoomM273BossState& h = g_RoomM273HandTrailState;
    h.spin_step = 77;
    h.tick_limit = 55;
    for (const Pattern& p : {Pattern{0, 77, 2, 55, 0}, Pattern{1, 2, 2, 97, 42}, Pattern{2, 4, 5, 176, 128}}) {
        for (uint8_t byte : {uint8_t(3), uint8_t(8)}) {
            NextRandomByte(byte);
            EXPECT_EQ(RoomM273_HandTrailConfigure(0, p.a, 0, 0), reinterpret_cast<intptr_t>(&h));
            EXPECT_EQ(h.spinning, p.a);
            EXPECT_EQ(h.spin_step, p.spin_step);
            EXPECT_EQ(h.repeat, p.repeat);
            EXPECT_EQ(h.tick_limit, p.tick_limit);
            const int32_t target = p.a == 0 ? 0 : (byte & 1) ? p.target_magnitude : -p.target_magnitude;
            EXPECT_EQ(h.spin_target, target) << p.a << " " << int(byte);
        }
    }
    // Another pattern number plays pattern 0.
    RoomM273_HandTrailConfigure(0, 7, 0, 0);
    EXPECT_EQ(h.spinning, 0);
    // The sweep: repeats, side, divisor, contact.
    RoomM273DropQueue& s = g_RoomM273SweepState;
    struct Sweep {
        int32_t a, b;
        int16_t loops, side, divisor, contact;
    };
    for (const Sweep& w : {Sweep{0, 0, 0, 0, 6, 14}, Sweep{2, 1, 2, 1, 18, 82}, Sweep{-1, 0, 0, 0, 6, 14},
                           Sweep{1, 5, 1, 1, 12, 82}}) {
        EXPECT_EQ(RoomM273_SweepConfigure(0, w.a, w.b, 0), reinterpret_cast<intptr_t>(&g_RoomM273SweepPoint));
        EXPECT_EQ(s.loops, w.loops) << w.a;
        EXPECT_EQ(s.reserved, w.loops);
        EXPECT_EQ(s.side, w.side);
        EXPECT_EQ(s.divisor, w.divisor);
        EXPECT_EQ(s.contact, w.contact);
    }
    // The sway: repeats.
    EXPECT_EQ(RoomM273_SwayConfigure(0, 3, 0, 0), reinterpret_cast<intptr_t>(&g_RoomM273SwayStorage));
    EXPECT_EQ(g_RoomM273SwayStorage.state.repeat, 3);
}

}  // namespace
}  // namespace modulestest::m273test
