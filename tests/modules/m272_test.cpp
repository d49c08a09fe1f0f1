// Room 272's display-area class on the software rasterizer: bound as room
// 272 binds it (class slot 15), started and commanded through the script
// opcodes, its strip kept and its area parked in phase 0 and both put back
// in phase 1, with the display shown again.
#include <random>
#include <string>
#include <vector>

#include "module_world.h"
#include "boot/field/game_state.h"
#include "long_runs.h"
#include "room_m272_liberty/room_m272.h"

namespace modulestest::m272 {
namespace {

constexpr uint32_t kClassSlot = 15;

class M272Test : public ModuleWorld {
protected:
    void SetUp() override {
        ModuleWorld::SetUp();
        saved_slot_ = g_ActiveDrawSlot;
        std::memcpy(saved_disp_, g_RenderDispEnvArray, sizeof saved_disp_);
        // The field's two display environments, the second one current.
        SetDefDispEnv(&g_RenderDispEnvArray[0], 0, 224, 320, 224);
        SetDefDispEnv(&g_RenderDispEnvArray[1], 0, 0, 320, 224);
        g_ActiveDrawSlot = 0;
        BindRoom(272);
        // Video memory as the room shows it: a picture in each of the three
        // rectangles, something else around them.
        Paint(RECT{0, 0, 1024, 512}, 99);
        a_ = Paint(RoomM272_BlobA, 1);
        b_ = Paint(RoomM272_BlobB, 2);
        c_ = Paint(RoomM272_BlobC, 3);
        DisplayCalls();
    }
    void TearDown() override {
        g_ActiveDrawSlot = saved_slot_;
        std::memcpy(g_RenderDispEnvArray, saved_disp_, sizeof saved_disp_);
        ModuleWorld::TearDown();
    }

    // Starts a process of the class as room 272's script does: its slot.
    static int32_t StartClass() {
        const int32_t slot = Start(kClassSlot);
        EXPECT_GE(slot, 0);
        return slot;
    }
    // Opcode 107: the phase for the next start.
    static void SendPhase(int32_t slot, int32_t phase) { Op(kOpSend, {slot, 0, phase, 0, 0}); }

    // Everything outside the three rectangles, row by row.
    static std::vector<uint16_t> Outside() {
        const std::vector<uint16_t> all = Pixels(RECT{0, 0, 1024, 512});
        std::vector<uint16_t> out;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 1024; ++x) {
                bool inside = false;
                for (const RECT& r : {RoomM272_BlobA, RoomM272_BlobB, RoomM272_BlobC}) {
                    inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                }
                if (!inside) out.push_back(all[size_t(y) * 1024 + size_t(x)]);
            }
        }
        return out;
    }

    std::vector<uint16_t> a_, b_, c_;
    int32_t saved_slot_ = 0;
    DISPENV saved_disp_[2]{};
};

TEST_F(M272Test, PhaseZeroKeepsTheStripAndParksTheArea) {
    const std::vector<uint16_t> outside = Outside();
    StartClass();
    EXPECT_EQ(Pixels(RoomM272_BlobA), a_);
    EXPECT_EQ(Pixels(RoomM272_BlobB), b_);
    EXPECT_EQ(Pixels(RoomM272_BlobC), b_);  // the area's copy
    EXPECT_EQ(std::vector<uint16_t>(RoomM272_Rec, RoomM272_Rec + kRoomM272RecWords), a_);
    EXPECT_EQ(Outside(), outside);
    // Phase 0 neither waits nor touches the display.
    EXPECT_EQ(fakes::FakeClock::Count(), 0u);
    EXPECT_EQ(DisplayCalls(), std::vector<std::string>{});
}

TEST_F(M272Test, PhaseOnePutsBothBackAfterTheSceneAndShowsTheFrame) {
    const int32_t slot = StartClass();
    // The scene draws over the strip and the area.
    Paint(RoomM272_BlobA, 4);
    Paint(RoomM272_BlobB, 5);
    const std::vector<uint16_t> outside = Outside();
    SendPhase(slot, 1);
    EXPECT_EQ(g_RoomM272Phase, 1);
    g_ActiveDrawSlot = 1;
    StartClass();
    EXPECT_EQ(Pixels(RoomM272_BlobA), a_);
    EXPECT_EQ(Pixels(RoomM272_BlobB), b_);
    EXPECT_EQ(Pixels(RoomM272_BlobC), b_);  // the parked copy stays
    EXPECT_EQ(Outside(), outside);
    // Two blanks waited, then the current frame buffer shown, display on.
    EXPECT_GE(fakes::FakeClock::Count(), 2u);
    const std::vector<std::string> calls = DisplayCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Draw_DisplayArea(0,0)"), calls.end());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Draw_DisplayEnable(1)");
}

TEST_F(M272Test, EnteringTheRoomClearsThePhaseAndTheKeptStrip) {
    const int32_t slot = StartClass();
    SendPhase(slot, 1);
    BindRoom(272);  // the room entered again
    EXPECT_EQ(g_RoomM272Phase, 0);
    for (uint16_t w : RoomM272_Rec) ASSERT_EQ(w, 0);
    // A phase-1 start with nothing kept since: a black strip, and the area
    // takes whatever lies at the parking place.
    SendPhase(slot, 1);
    Paint(RoomM272_BlobC, 6);
    const std::vector<uint16_t> parked = Pattern(RoomM272_BlobC, 6);
    StartClass();
    EXPECT_EQ(Pixels(RoomM272_BlobA), std::vector<uint16_t>(kRoomM272RecWords, 0));
    EXPECT_EQ(Pixels(RoomM272_BlobB), parked);
}

TEST_F(M272Test, OtherPhasesChangeNothing) {
    const int32_t slot = StartClass();  // phase 0: C holds B now
    Paint(RoomM272_BlobA, 7);
    const std::vector<uint16_t> before = Pixels(RECT{0, 0, 1024, 512});
    const std::vector<uint16_t> kept(RoomM272_Rec, RoomM272_Rec + kRoomM272RecWords);
    for (int32_t phase : {2, 3, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(phase);
        SendPhase(slot, phase);
        EXPECT_EQ(g_RoomM272Phase, phase);
        StartClass();
        EXPECT_EQ(Pixels(RECT{0, 0, 1024, 512}), before);
        EXPECT_EQ(std::vector<uint16_t>(RoomM272_Rec, RoomM272_Rec + kRoomM272RecWords), kept);
        EXPECT_EQ(DisplayCalls(), std::vector<std::string>{});
    }
    EXPECT_EQ(fakes::FakeClock::Count(), 0u);
}

// The class's processes only live: every other operation does nothing, and
// the send answers 0 whatever it carries.
TEST_F(M272Test, ProcessesRunWithoutEffectAndSendsAnswerZero) {
    const int32_t slot = StartClass();
    const std::vector<uint16_t> before = Pixels(RECT{0, 0, 1024, 512});
    for (int f = 0; f < 4; ++f) Frame();
    EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
    EXPECT_EQ(Pixels(RECT{0, 0, 1024, 512}), before);
    EXPECT_EQ(Pm_SendCmd(slot, 0, 9, 0, 0, 0), 0);
    EXPECT_EQ(g_RoomM272Phase, 0);
    EXPECT_EQ(g_RoomM272Handlers.start(Slot(slot)), 0);
    EXPECT_EQ(g_RoomM272Handlers.execute(Slot(slot)), 0);
    EXPECT_EQ(g_RoomM272Handlers.stop(Slot(slot)), 0);
}

// Random scripts over 400 frames: plain sends of any phase, query sends
// (their cells' address is no phase), starts, stops and frames. The strip,
// the area and the parking place follow the class's two phases, nothing else
// in video memory changes, and the sanitizers see no fault.
TEST_F(M272Test, RandomSendsStartsAndStopsFollowThePhases) {
    const int runs = vntest::LongRunCases(3, 200);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        std::mt19937 rng(0x272u + uint32_t(run));
        BindRoom(272);
        std::vector<uint16_t> a = Paint(RoomM272_BlobA, uint16_t(10 + run));
        std::vector<uint16_t> b = Paint(RoomM272_BlobB, uint16_t(20 + run));
        std::vector<uint16_t> c = Paint(RoomM272_BlobC, uint16_t(30 + run));
        std::vector<uint16_t> rec(kRoomM272RecWords, 0);
        const std::vector<uint16_t> outside = Outside();
        int32_t phase = 0;
        std::vector<int32_t> slots;
        for (int frame = 0; frame < 400; ++frame) {
            const uint32_t what = rng() % 8;
            if (what == 0 || what == 1) {
                const int32_t phases[] = {0, 1, 1, 2, -1, 0x10000};
                const int32_t sent = phases[rng() % 6];
                if (!slots.empty()) {
                    SendPhase(slots[rng() % slots.size()], sent);
                    phase = sent;
                }
            } else if (what == 2 && !slots.empty()) {
                // A query send: the class gets the cells' address.
                Op(roomlibtest::kOpQuery, {slots[rng() % slots.size()], 0, 1, 0, 0});
                phase = g_RoomM272Phase;
                ASSERT_NE(phase, 0);
                ASSERT_NE(phase, 1);
            } else if (what == 3) {
                const int32_t slot = Op(kOpStart, {int32_t(kClassSlot), 0})[1];
                if (slot < 0) continue;  // every primary slot taken
                slots.push_back(slot);
                if (phase == 0) {
                    rec = a;
                    c = b;
                } else if (phase == 1) {
                    a = rec;
                    b = c;
                }
                ASSERT_EQ(Pixels(RoomM272_BlobA), a) << "frame " << frame;
                ASSERT_EQ(Pixels(RoomM272_BlobB), b) << "frame " << frame;
                ASSERT_EQ(Pixels(RoomM272_BlobC), c) << "frame " << frame;
            } else if (what == 4 && !slots.empty()) {
                const size_t k = rng() % slots.size();
                Op(roomlibtest::kOpStop, {slots[k]});
                slots.erase(slots.begin() + std::ptrdiff_t(k));
            } else if (what == 5) {
                // The scene draws over the strip or the area.
                const uint16_t seed = uint16_t(rng());
                if (rng() % 2) {
                    a = Paint(RoomM272_BlobA, seed);
                } else {
                    b = Paint(RoomM272_BlobB, seed);
                }
            }
            Frame();
        }
        EXPECT_EQ(Outside(), outside);
        for (int32_t slot : slots) Op(roomlibtest::kOpStop, {slot});
        Frame();
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m272
