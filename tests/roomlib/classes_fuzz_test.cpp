// Random script traffic for every actor-control class: whatever a script
// sends, in whatever order, the classes run 400 frames (starting again when a movement ends) without reading
// through null, dividing by zero or overflowing (the sanitizers watch), and
// a stop always frees the slot.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>

#include "fx_world.h"
#include "long_runs.h"
#include "room_lib/classes.h"

namespace roomlibtest {
namespace {

class ClassesFuzzTest : public FxWorld {
protected:
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
};

TEST_F(ClassesFuzzTest, RandomOpSequencesRunAndStopCleanly) {
    const int count = vntest::LongRunCases(20, 200);
    std::mt19937 rng(63);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // Small counts, frames and angles, whole 16.16 positions, and the odd
    // extreme.
    auto value = [&]() -> int32_t {
        switch (pick(0, 5)) {
            case 0: return pick(-2, 40);
            case 1: return pick(-4096, 4096);
            case 2: return pick(-2000, 2000) * 65536;
            case 3: return pick(-16, 16) * 65536 + pick(0, 65535);
            case 4: return pick(0, 1) ? INT32_MIN : INT32_MAX;
            default: return -1;
        }
    };
    for (int entry = 0; entry < kRoomActorClassCount; ++entry) {
        for (int run = 0; run < count; ++run) {
            SCOPED_TRACE("entry " + std::to_string(entry) + " run " + std::to_string(run));
            TearDown();
            SetUp();
            uint8_t action = 1;
            owner_state_.action_state = pick(0, 1) ? &action : nullptr;
            Bind(70, &g_RoomActorClassTable[entry]);
            int32_t slot = Start(70);
            ASSERT_GE(slot, kPmPrimarySlots);
            int32_t cells[3] = {};
            for (int frame = 0; frame < 400; ++frame) {
                // A movement that ended gives way to the next one.
                if (Slot(slot)->state == PM_STATE_FREE) {
                    slot = Start(70);
                    ASSERT_GE(slot, kPmPrimarySlots);
                }
                const int sends = pick(0, 9) == 0 ? pick(1, 4) : 0;
                for (int i = 0; i < sends; ++i) {
                    const int32_t op = pick(0, 33);
                    if (pick(0, 3) == 0) {
                        cells[0] = cells[1] = cells[2] = 0;
                        Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&cells[0]),
                                   reinterpret_cast<intptr_t>(&cells[1]), reinterpret_cast<intptr_t>(&cells[2]));
                    } else {
                        Pm_SendCmd(slot, 0, op, value(), value(), value());
                    }
                }
                switch (pick(0, 30)) {
                    case 0: owner_.mode = uint8_t(pick(0, 4)); break;
                    case 1: owner_.flags ^= 0x40000; break;
                    case 2: owner_.flags ^= 0x80000; break;
                    case 3: player_.mode = uint8_t(pick(0, 5)); break;
                    case 4: owner_state_.core_flags ^= 0x2; break;
                    default: break;
                }
                Frame();
                owner_.anim_prev = owner_.anim.fixed;
                owner_.anim.fixed += pick(0, 2) * 65536;
            }
            // The word a class links lies in `cells`: stop before it goes.
            Op(kOpStop, {slot});
            Frames(2);
            EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
            owner_state_.action_state = nullptr;
        }
    }
}

}  // namespace
}  // namespace roomlibtest
