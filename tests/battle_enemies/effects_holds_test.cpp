// The holds on the player: a grab and its release, a stun and its early end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "effects_fixture.h"
#include "field/movement.h"

namespace effectstest {
namespace {

// The mode that Busy stores in actionMode12, to which a release or the end of a stun returns. Busy
// itself starts the player in mode 7, so a change to this mode or to kHeld can be seen.
constexpr int kIdle = 4;
constexpr int kHeld = 18;
constexpr int kPotion = 6;

class EffectsHoldsTest : public EffectsFixture {
protected:
    // The player mid-action with a hit reaction waiting, moving, the scripts
    // frozen and two queued actions (one an item taken from the bag).
    void Busy(int32_t state, uint32_t lock) {
        ArrangeEffects();
        Core().actionMode12 = kIdle;
        Core().curHP = 50;
        Core().stateFlags = state;
        Entity_SetActionMode(player_, 7);
        player_->flags = 0x100 | 0x1;
        player_->motion_x = 300;
        player_->motion_z = -200;
        g_FieldMoveLock = lock;
        g_BattleHitActionPending = 1;
        g_BattleHaltTimer = 37;
        g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
        g_BattleActionQueue[0].command = BATTLE_CMD_SHOT;
        g_BattleActionQueue[1].command = int16_t(BATTLE_CMD_ITEM_FIRST + kPotion);
        g_BattleActionQueueCount = 2;
        ItemDataRecord potion{};
        potion.itemId = kPotion;
        potion.kind = 10;
        *Item_LookupBaseData(kPotion - 1) = potion;
    }
    // One potion in the bag shows that the queued item was given back, since Busy queues it
    // without putting one there. A false result says only that at least one of the three
    // conditions fails.
    static bool QueueCancelled() {
        return g_BattleActionQueueCount == 0 && !(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) &&
               Inv_CountByValue(kPotion) == 1;
    }
    bool Moving() const { return player_->motion_x != 0 || player_->motion_z != 0; }
};

// The calls differ in what they leave alone. A grab drops the waiting hit but keeps the motion,
// which its release stops; a stun stops the motion and zeroes the halt timer but keeps the hit,
// which the end of the stun drops. Status bit 0x2 survives all four.
TEST_F(EffectsHoldsTest, EachHoldSetsWhatItShould) {
    struct Case {
        const char* what;
        void (*call)();
        int32_t state_before;
        int32_t state_after;
        uint32_t lock_after;  // from 0x14
        uint32_t flags_after;
        int action;
        int halt_timer;
        int hit_pending;
        bool moving, cancelled;
    };
    const Case cases[] = {
        {"grab", Battle_BeginPlayerAction, 0x2, 0x2 | 0x10000, 0x15, 0x1, kHeld, 37, 0, true, true},
        {"release", Battle_ReturnToIdle, 0x2 | 0x10000, 0x2, 0x14 & ~1u, 0x101, kIdle, 37, 1, false, false},
        {"stun", Battle_HaltOnPositiveX, 0x2, 0x2 | 0x2000, 0x14, 0x1, kHeld, 0, 1, false, true},
        {"stun ends", Battle_InitEntityColors, 0x2 | 0x2000, 0x2, 0x14, 0x101, kIdle, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        // A release starts with lock bit 1 set, as a grab leaves it, so that its clearing shows:
        // 0x15 becomes 0x14.
        Busy(c.state_before, 0x14 | (c.call == Battle_ReturnToIdle ? 1u : 0u));
        c.call();
        EXPECT_EQ(Core().stateFlags, c.state_after) << c.what;
        EXPECT_EQ(g_FieldMoveLock, c.lock_after) << c.what;
        EXPECT_EQ(player_->flags, c.flags_after) << c.what;
        EXPECT_EQ(player_->mode, c.action) << c.what;
        EXPECT_EQ(g_BattleHaltTimer, c.halt_timer) << c.what;
        EXPECT_EQ(g_BattleHitActionPending, c.hit_pending) << c.what;
        EXPECT_EQ(Moving(), c.moving) << c.what;
        EXPECT_EQ(QueueCancelled(), c.cancelled) << c.what;
    }
}

// Busy gives the player 50 HP, so the zero has to come after it. The refused stun leaves the mode,
// timer, motion and both queued actions as they were.
TEST_F(EffectsHoldsTest, APlayerWithoutHpIsNotStunned) {
    Busy(0, 0);
    Core().curHP = 0;
    Battle_HaltOnPositiveX();
    EXPECT_EQ(Core().stateFlags, 0);
    EXPECT_EQ(player_->mode, 7);
    EXPECT_EQ(g_BattleHaltTimer, 37);
    EXPECT_TRUE(Moving());
    EXPECT_EQ(g_BattleActionQueueCount, 2);
}

// The lock goes from 0x4 to 0x5 and back, so the bit that was set before the grab survives. The
// mode does not return to 7 but ends at kIdle.
TEST_F(EffectsHoldsTest, AGrabAndItsReleaseGiveThePadBack) {
    Busy(0, 0x4);
    Battle_BeginPlayerAction();
    EXPECT_EQ(g_FieldMoveLock, 0x5u);
    Battle_ReturnToIdle();
    EXPECT_EQ(g_FieldMoveLock, 0x4u);
    EXPECT_EQ(Core().stateFlags, 0);
    EXPECT_EQ(player_->mode, kIdle);
}

}  // namespace
}  // namespace effectstest
