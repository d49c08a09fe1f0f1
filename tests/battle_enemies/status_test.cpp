// The player's battle status each frame (Menu_MainUpdate) on the battle room
// of the effects tests, with the real hit code, timed statuses, process
// manager, dialogue boxes and hook registry: the gauges and their flashes,
// the movement lock, the stun, the grace period, touch damage with the HP-loss
// hook, knockback, the floating numbers and the fall at 0 HP; and the two
// message strips (Menu_SaveOverlayDraw, Save_DrawSlotMetadata).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "draw/textbox.h"
#include "draw/window.h"
#include "effects_fixture.h"
#include "field/movement.h"
#include "menu/main_update.h"
#include "menu/menu.h"
#include "render/camera.h"

namespace statustest {
namespace {

using Gradient = std::array<int, 6>;

// Energy is 16.16 fixed point, so 1.0 is 65536 and the room's full gauge of 5.0 is 327680.
constexpr int32_t kOne = 0x10000;
constexpr uint32_t kTouches = 0x2000000;  // the enemy ran into the player this frame
// A gradient lists the left end's red, green and blue, then the right end's. The swapped form
// exchanges the two ends, and the middle form gives both ends their average with halves rounded
// up: (0 + 74) / 2 = 37, (130 + 255) / 2 = 192.5 -> 193, (54 + 59) / 2 = 56.5 -> 57.
constexpr Gradient kMainNormal{0, 130, 54, 74, 255, 59};
constexpr Gradient kMainSwapped{74, 255, 59, 0, 130, 54};
constexpr Gradient kMainMiddle{37, 193, 57, 37, 193, 57};
// The second quad follows the same scheme, and its middle comes out exact where the sums are even:
// (255 + 131) / 2 = 193, (61 + 19) / 2 = 40, (129 + 1) / 2 = 65.
constexpr Gradient kSecondNormal{255, 61, 129, 131, 19, 1};
constexpr Gradient kSecondSwapped{131, 19, 1, 255, 61, 129};
constexpr Gradient kSecondMiddle{193, 40, 65, 193, 40, 65};

// Flattens both ends into one array so that a whole gradient can be compared with a single
// EXPECT_EQ, in the same order as the constants above.
Gradient Of(const BattleGaugeGradient& g) {
    return {g.left[0], g.left[1], g.left[2], g.right[0], g.right[1], g.right[2]};
}

// Window draws seen by the observer that Room installs. It sits at namespace scope because that
// lambda captures nothing and could not reach a fixture member. Tests that count draws clear it
// before each frame.
std::vector<DrawWindowCall> s_windows;

// Puts one player and one enemy in a battle room and advances the player's status a frame at a
// time. Room is both the set-up and the reset between the rows of a table, so a new global that a
// test changes needs a reset there or in the test itself.
class Status : public effectstest::EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        Room();
    }
    // These globals outlive the fixture object, so they go back to rest here. The base fixture is
    // torn down last, as it was set up first.
    void TearDown() override {
        g_DrawWindowObserver = nullptr;
        g_IlkaStatusEffectTimer = 0;
        g_SaveOverlayTimer = 0;
        g_GeomScroll.flags = 0;
        Draw_ResetTextboxes();
        Battle_ResetGaugeColors();
        EffectsFixture::TearDown();
    }

    // A fresh room in a running battle: the player idle with HP 100/100,
    // energy full at 5.0, no status; the enemy alive with no touch damage.
    void Room() {
        ArrangeEffects();
        g_GameStateBlock.flags |= GSB_BATTLE;
        Combatant& c = Core();
        // A full gauge neither regenerates nor stuns, so a test that is not about energy sees no
        // change in it.
        c.currentVn = c.maxVn = 5 * kOne;
        c.scaledOffense = 10;
        c.vnRecoveryStep = 20000;
        c.vnRecoveryDivisor = 10;
        player_->mode = c.actionMode12;
        player_->render_object.projected_x = 150;
        player_->render_object.projected_y = 90;
        CoreOf(enemy_).hpAlive = 50;
        g_IlkaStatusEffectTimer = 0;
        g_SaveOverlayTimer = 0;
        g_GeomScroll.flags = 0;
        // The gauge flashes pick their phase from this counter's low two bits, so starting at 0
        // makes the first Step phase 0.
        g_BattleFrameCounter = 0;
        Battle_ResetGaugeColors();
        Draw_ResetTextboxes();
        s_windows.clear();
        g_DrawWindowObserver = [](const DrawWindowCall& call) { s_windows.push_back(call); };
        // Cleared last, so that calls and sounds caused by the arranging above are not counted as
        // the test's own.
        fakes::ClearLog();
        sounds_.clear();
    }

    // One battle frame of the player's status.
    Combatant* Step(int32_t turn_state = 1) {
        g_ActiveActor = &Core();
        Combatant* out = Menu_MainUpdate(turn_state);
        ++g_BattleFrameCounter;
        return out;
    }

    // An enemy that hurts by touch and ran into the player this frame.
    void Touching(uint8_t damage, uint8_t knockback = 40) {
        // The flag is added to those the enemy already has. Several tests set it again before a
        // later frame, so that a missing touch there can only come from the rule under test.
        enemy_->flags |= kTouches;
        CoreOf(enemy_).contactDamage = damage;
        CoreOf(enemy_).contactKnockback = knockback;
    }

    static void Freeze(bool on) {
        if (on) g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
        else g_GameStateBlock.flags &= ~uint32_t(GSB_SCRIPTS_FROZEN);
    }

    static bool Played(const std::vector<uint16_t>& sounds, int id) {
        for (uint16_t s : sounds)
            if (s == id) return true;
        return false;
    }
};

// ---- Gauges ------------------------------------------------------------------------

TEST_F(Status, TheGaugeGainFollowsSlowAndHaste) {
    // The base gain is the 10 that Room puts in scaledOffense. Either one of 0x40 and 0x80 slows,
    // while both together cancel out, which is why 0x1C0 still gets the hasted 15. In the last row
    // 65530 + 15 = 65545, which leaves 9 in 16 bits.
    struct Case {
        int32_t flags;
        bool frozen;
        int32_t turn;
        uint16_t atb, expected;
    } const cases[] = {
        {0, false, 1, 0, 10},
        {0x40, false, 1, 0, 6},      // slowed: 10 - 2 x 10 / 5
        {0x80, false, 1, 0, 6},
        {0xC0, false, 1, 0, 10},     // both bits: not slowed
        {0x100, false, 1, 0, 15},    // hasted: half again
        {0x140, false, 1, 0, 6},     // slowed ignores haste
        {0x1C0, false, 1, 0, 15},
        {0, false, 2, 100, 110},     // any turn state but 0 runs the gauge
        {0, true, 1, 100, 100},      // a frozen battle does not
        {0, false, 0, 100, 100},     // nor does turn state 0
        {0x100, false, 1, 65530, 9},  // 16-bit wrap
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.flags) + " frozen " + std::to_string(k.frozen) + " turn " +
                     std::to_string(k.turn) + " atb " + std::to_string(k.atb));
        Room();
        Core().stateFlags = k.flags;
        Core().atb = k.atb;
        // Far more than the one frame each row runs, so this timer cannot reach its end within a
        // row.
        g_ActorEffectFlag100Timer = 100;
        Freeze(k.frozen);
        Step(k.turn);
        EXPECT_EQ(Core().atb, k.expected);
        // Thaws before the next row, so that a frozen row cannot hold back the gauge of the one
        // after it.
        Freeze(false);
    }
}

// The divisor drops by 3 with a floor of 1, then the step loses maxVn / (100 x divisor) with a
// floor of 6553, a tenth of 1.0, and the new step is added to the energy. First row: 10 -> 7,
// 327680 / 700 = 468, so the step becomes 19532 and the energy 131072 + 19532 = 150604.
TEST_F(Status, TheEnergyRegeneratesWithAShrinkingStepNeverBelowATenth) {
    // In the fourth row the divisor goes 50 -> 47, 327680 / 4700 = 69 and the step 7000 -> 6931.
    // The energy was 6000 short, so it ends 931 above the maximum: the frame that fills the gauge
    // does not cut the excess off. The drain row loses 327680 / 30 = 10922.
    struct Case {
        int32_t flags, divisor, step, energy;
        int32_t divisor_after, step_after, energy_after, guard;
    } const cases[] = {
        {0, 10, 20000, 2 * kOne, 7, 20000 - 5 * kOne / 700, 2 * kOne + 20000 - 5 * kOne / 700, 0},
        {0, 2, 7000, 2 * kOne, 1, 6553, 2 * kOne + 6553, 0},   // divisor floor 1, step floor 6553
        {0, -40, 9000, 2 * kOne, 1, 6553, 2 * kOne + 6553, 0},  // 9000 - 3276: floored
        {0, 50, 7000, 5 * kOne - 6000, 47, 6931, 5 * kOne + 931, 239},  // full: 240 less this frame
        {0x200, 10, 20000, 2 * kOne, 10, 20000, 2 * kOne, 0},   // shield
        {0x400, 10, 20000, 2 * kOne, 10, 20000, 2 * kOne - 5 * kOne / 30, 0},  // regeneration drains
        {0, 10, 20000, 5 * kOne, 10, 20000, 5 * kOne, 0},       // already full: nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.flags) + " " + std::to_string(k.divisor) + " " + std::to_string(k.step));
        Room();
        Combatant& c = Core();
        c.field04 = 1;
        c.stateFlags = k.flags;
        c.vnRecoveryDivisor = k.divisor;
        c.vnRecoveryStep = k.step;
        c.currentVn = k.energy;
        Step();
        EXPECT_EQ(c.vnRecoveryDivisor, k.divisor_after);
        EXPECT_EQ(c.vnRecoveryStep, k.step_after);
        EXPECT_EQ(c.currentVn, k.energy_after);
        EXPECT_EQ(c.vnFullGuardFrames, k.guard);
        // The sound belongs to the frame in which the gauge becomes full. The row that starts full
        // expects no sound and no guard frames.
        EXPECT_EQ(Played(sounds_, 1109), k.guard != 0) << "the full gauge's sound";
    }
}

// The draw slot alternates so that both buffers get their turn, and only the current one's main
// quad is checked in each frame. The phase runs normal, middle, swapped, middle over four frames,
// while the second quad must stay as it is.
TEST_F(Status, TheFullGaugeFlashesTheCurrentBuffersMainQuadUntilItsFramesRunOut) {
    Combatant& c = Core();
    c.vnFullGuardFrames = 5;
    const Gradient expected[] = {kMainNormal, kMainMiddle, kMainSwapped, kMainMiddle};
    for (int f = 0; f < 4; ++f) {
        g_ActiveDrawSlot = f & 1;
        // Read before Step, which moves the counter on.
        const int frame = g_BattleFrameCounter;
        Step();
        EXPECT_EQ(Of(g_BattleVnGauges[f & 1].main), expected[frame & 3]) << f;
        EXPECT_EQ(Of(g_BattleVnGauges[f & 1].second), kSecondNormal) << f;
    }
    EXPECT_EQ(c.vnFullGuardFrames, 1);
    // The counter stands at 4 here, and phase 0 would show the normal gradient anyway. Forcing
    // phase 1, whose flash colour is the middle one, proves that the normal colours come from the
    // reset.
    g_BattleFrameCounter = 1;
    Step();  // the last frame: both buffers' quads back to the gradient
    EXPECT_EQ(c.vnFullGuardFrames, 0);
    for (const BattleVnGaugeColors& g : g_BattleVnGauges) EXPECT_EQ(Of(g.main), kMainNormal);

    // A gauge that drops below full stops the count at once.
    c.vnFullGuardFrames = 100;
    c.currentVn = c.maxVn - 10 * kOne;
    c.stateFlags = 0x400;  // no regeneration this frame (the drain has its own test)
    c.field04 = 1;
    g_BattleFrameCounter = 1;
    Step();
    EXPECT_EQ(c.vnFullGuardFrames, 0);
    for (const BattleVnGaugeColors& g : g_BattleVnGauges) EXPECT_EQ(Of(g.main), kMainNormal);
}

// Turn state 0 locks. In turn state 1 the mode decides: 4, 5 and anything from 14 up free the
// player, the other modes listed lock. Resting mode 4 locks too when the armour bit, the touch
// mark and a queued action all come together, and the rows after that drop one of the three at a
// time to show that each is needed.
TEST_F(Status, TheActionModeLocksOrFreesMovement) {
    struct Case {
        int32_t turn, mode;
        bool armour, touching;
        uint8_t queued;
        uint32_t lock_before, lock_after;
    } const cases[] = {
        {0, 4, false, false, 0, 0, 1},     // the player may not act
        {1, 4, false, false, 0, 1, 0},     // resting
        {1, 5, false, false, 0, 1, 0},     // mode 5 counts as resting
        {1, 13, false, false, 0, 0, 1},    // acting up to 13
        {1, 14, false, false, 0, 1, 0},    // free from 14
        {1, 0, false, false, 0, 0, 1},
        {1, 4, true, true, 1, 0, 1},       // moving while attacking: by the mode
        {1, 14, true, false, 1, 1, 0},
        {1, 4, true, false, 1, 1, 0},      // not touching
        {1, 4, false, true, 1, 1, 0},      // no such armour
        {1, 4, true, true, 0, 1, 0},       // nothing queued
        {1, 4, true, true, 200, 1, 0},     // the count read as a signed byte
        {2, 13, false, false, 0, 0, 0},    // other turn states leave it
        {2, 4, false, false, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("turn " + std::to_string(k.turn) + " mode " + std::to_string(k.mode) + " armour " +
                     std::to_string(k.armour) + " touching " + std::to_string(k.touching) + " queued " +
                     std::to_string(k.queued));
        Room();
        player_->mode = uint8_t(k.mode);
        // The armour bit and the touch mark have the same value, 0x4000, but live in different
        // words: one in the attributes, the other in the combatant's state.
        Core().attributes->effectFlags = k.armour ? 0x4000 : 0;
        Core().stateFlags = k.touching ? 0x4000 : 0;
        g_BattleActionQueueCount = k.queued;
        // Bit 0x10 stands for the other bits of the lock word. It must come through every row,
        // since the update may change bit 0 alone.
        g_FieldMoveLock = k.lock_before | 0x10;
        Step(k.turn);
        EXPECT_EQ(g_FieldMoveLock, k.lock_after | 0x10);
        EXPECT_EQ(Core().stateFlags & 0x4000, 0) << "the touch mark lasts one frame";
    }
}

// ---- Stun ----------------------------------------------------------------------------

TEST_F(Status, AnEmptyGaugeStunsForNinetyFramesThenRefillsToOne) {
    // Energy reaches 0 in a frozen frame (no regeneration); from then on the
    // stun keeps it from regenerating.
    Combatant& c = Core();
    c.currentVn = 0;
    // A frozen frame adds no energy, so the gauge is still 0 when the update looks for an empty
    // one. Without the freeze the regeneration step could lift it above 0 first.
    Freeze(true);
    Step();
    Freeze(false);
    EXPECT_TRUE(c.stateFlags & COMBATANT_STUNNED);
    int stunned_frames = 0;
    while (c.stateFlags & COMBATANT_STUNNED) {
        ASSERT_LT(stunned_frames, 200);
        // Given a new motion before every frame, so that the zero checked below shows the stun
        // stopping the player each time and not just once at its start.
        player_->motion_x = 7;
        g_ActiveDrawSlot = stunned_frames & 1;
        const int frame = g_BattleFrameCounter;
        Step();
        // The frame that lifts the stun also refills the gauge and restores the mode, so it must
        // leave the loop before the checks for a stunned frame and is not counted.
        if (!(c.stateFlags & COMBATANT_STUNNED)) break;
        ++stunned_frames;
        EXPECT_EQ(player_->mode, 18);
        EXPECT_EQ(player_->motion_x, 0);
        const Gradient flash[] = {kSecondNormal, kSecondMiddle, kSecondSwapped, kSecondMiddle};
        // The count has already gone up, so an odd count means buffer 0 was drawn: the first frame
        // uses slot 0 and arrives here with a count of 1.
        EXPECT_EQ(Of(g_BattleVnGauges[stunned_frames & 1 ? 0 : 1].second), flash[frame & 3]) << frame;
        EXPECT_EQ(c.currentVn, 0);
    }
    EXPECT_EQ(stunned_frames, kBattleStunFrames);
    // The refill is 1.0 out of 5.0. Anything above 0 keeps the next frame from stunning again.
    EXPECT_EQ(c.currentVn, kOne);
    EXPECT_EQ(player_->mode, c.actionMode12);
    EXPECT_EQ(g_BattleHaltTimer, 0);
    for (const BattleVnGaugeColors& g : g_BattleVnGauges) EXPECT_EQ(Of(g.second), kSecondNormal);
}

TEST_F(Status, AnEmptyGaugeStopsTheQueuedActions) {
    // Recorded processes log the messages sent to them. One stands in the attack slot and one in
    // the impact slot, so the log shows both being told to stop, the attack first.
    g_BattleAttackPmSlot = StartRecordedProcess(20);
    g_BattleImpactPmSlot = StartRecordedProcess(70);
    ASSERT_GE(g_BattleAttackPmSlot, 0);
    ASSERT_GE(g_BattleImpactPmSlot, 0);
    g_BattleActionQueue[0] = BattleInitSlot{player_, 1, 0, 0};
    g_BattleActionQueueCount = 1;
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    // Drops whatever starting the processes logged, leaving only the messages sent by the frame
    // under test.
    battletest::RecordedClass::calls.clear();
    // A negative value shows that the gauge is brought back to exactly 0, not just treated as
    // empty.
    Core().currentVn = -5;
    Step();
    EXPECT_EQ(battletest::RecordedClass::calls, (std::vector<std::string>{"send 20 2,0,0", "send 70 2,0,0"}));
    EXPECT_EQ(g_BattleAttackPmSlot, -1);
    EXPECT_EQ(g_BattleImpactPmSlot, -1);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN, 0u);
    EXPECT_EQ(Core().currentVn, 0);

    // With nothing queued nothing is stopped, and a scripted freeze stays.
    battletest::RecordedClass::calls.clear();
    // The energy is still 0, so the difference from the first half is the empty queue. The freeze
    // is lifted only along with queued actions, since otherwise a script may own it.
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    Step();
    EXPECT_TRUE(battletest::RecordedClass::calls.empty());
    EXPECT_NE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN, 0u);
}

// ---- Grace, touch, knockback --------------------------------------------------------------

TEST_F(Status, TheGracePeriodRunsOutAndKeepsTouchesAway) {
    struct Case {
        uint8_t timer;
        // Counts the steps after which the grace still holds. A timer of 3 goes to 2 and 1 with
        // the grace on, then to 0 with it off, which gives 2. Timers of 1, 0 and 200 (-56 as a
        // signed byte) end it in the first step.
        int frames_with_grace;
    } const cases[] = {{3, 2}, {1, 0}, {0, 0}, {200, 0}};  // 200 reads as negative
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.timer));
        Room();
        Touching(5);
        Core().stateFlags = COMBATANT_GRACE;
        g_BattleEnemyHoldTimer = k.timer;
        int frames = 0;
        Step();
        while (Core().stateFlags & COMBATANT_GRACE) {
            ++frames;
            ASSERT_LT(frames, 10);
            Step();
        }
        EXPECT_EQ(frames, k.frames_with_grace);
        EXPECT_EQ(Core().curHP, 100) << "no touch while the grace runs, nor on its last frame";
        // The enemy has been touching all along, so the first frame that starts without the grace
        // costs the 5 HP.
        Step();
        EXPECT_EQ(Core().curHP, 95);
    }
}

TEST_F(Status, ATouchHurtsThroughTheHookAndKnocksBack) {
    // The contact damage is 7 throughout. The hook sees that raw loss even when only 5 HP are
    // left, and the cut to 0 comes after its answer. The shield row expects no dispatch at all,
    // yet the knockback checks below apply to it as to the others.
    struct Case {
        int32_t hook_answer;  // -1 no change, -2 no handler
        int32_t flags;
        uint16_t hp;
        int32_t hp_after;
        size_t dispatches;
    } const cases[] = {
        {-2, 0, 100, 93, 0},
        {-1, 0, 100, 93, 1},
        {0, 0, 100, 100, 1},     // a handler that takes the loss away: knocked back all the same
        {14, 0, 100, 86, 1},     // one that doubles it
        {-1, 0x200, 100, 100, 0},  // the shield takes touches
        {-1, 0, 5, 0, 1},        // a loss above the HP left ends at 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.hook_answer) + " flags " + std::to_string(k.flags) + " hp " +
                     std::to_string(k.hp));
        Room();
        // A reset registry has no handler at all, which must give the same 93 HP as a handler that
        // answers "no change".
        if (k.hook_answer == -2) vn_hooks_reset();
        else WatchHpLoss(k.hook_answer);
        seen_.clear();
        // With the mirror equal to the HP, no difference from before the touch is left to be shown
        // as a floating number.
        Core().curHP = Core().hpMirror = k.hp;
        Core().stateFlags = k.flags;
        // Both hit signals start set. A touch has to clear them, because either one ends a
        // knockback at once, as the knockback test shows.
        player_->flags = 0xC0000;
        enemy_->pos_x = 100 << 16;  // to the player's side
        Touching(7, 40);
        Step();
        EXPECT_EQ(Core().curHP, k.hp_after);
        ASSERT_EQ(seen_.size(), k.dispatches);
        if (!seen_.empty()) {
            EXPECT_EQ(seen_[0].source, 2u);
            EXPECT_EQ(seen_[0].current_hp, k.hp);
            EXPECT_EQ(seen_[0].loss, 7);
            EXPECT_EQ(seen_[0].actor, &Core());
        }
        EXPECT_TRUE(Core().stateFlags & COMBATANT_TIMED_EFFECT_B);
        EXPECT_EQ(g_IlkaStatusEffectTimer, 89) << "90, less this frame's count";
        // The slide starts in the frame of the touch itself, so this is what remains after its
        // first step.
        EXPECT_EQ(Core().knockbackFrames, 5);
        EXPECT_EQ(player_->flags & 0xC0000, 0u);
        // Joins both coordinates, so movement along either axis passes. The direction is not
        // checked here.
        EXPECT_NE(player_->pos_x | player_->pos_z, 0) << "the first step of the knockback";
        if (k.hp_after == 0) {
            EXPECT_EQ(g_BattleModeState, BATTLE_MODE_DOWN);
            EXPECT_EQ(player_->mode, 19);
        }
    }
}

TEST_F(Status, ASecondTouchWithinTheInvulnerabilityDoesNoDamage) {
    WatchHpLoss(-1);
    Touching(7);
    Step();
    EXPECT_EQ(Core().curHP, 93);
    // The first touch leaves the timer at 89, and these 89 frames bring it to 0. The enemy keeps
    // touching throughout, so the unchanged HP is due to the invulnerability.
    for (int f = 0; f < 89; ++f) {  // frames 2 to 90: invulnerable
        enemy_->flags |= kTouches;
        Step();
    }
    EXPECT_EQ(Core().curHP, 93);
    EXPECT_EQ(seen_.size(), 1u);
    enemy_->flags |= kTouches;
    Step();  // the 91st frame: the invulnerability ran out at the end of the 90th
    EXPECT_EQ(Core().curHP, 86);
    EXPECT_EQ(seen_.size(), 2u);

    // Dead and inactive enemies do not touch.
    Room();
    Touching(7);
    CoreOf(enemy_).hpAlive = 0;
    Step();
    EXPECT_EQ(Core().curHP, 100);
    // The HP comes back first, so that flag 0x10 alone has to stop the touch.
    CoreOf(enemy_).hpAlive = 5;
    enemy_->flags |= 0x10;
    Step();
    EXPECT_EQ(Core().curHP, 100);
}

TEST_F(Status, AnEnemyAttackTouchingThePlayerLandsOnce) {
    EnemyCombatant& e = CoreOf(enemy_);
    // Arms a hit and puts 1 in the phase field. The sound expected below is entry 1 of
    // contactAssetIds.
    e.coreFlags = kEnemyHitLanded | (1u << kEnemyPhaseShift);
    e.contactAssetIds[1] = 1120;
    e.effectChance = 0;
    e.effect->state = 1;
    e.effect->power = 30;
    e.effect->category = 1;
    // With this at 0 the effect's whole power of 30 comes off: 100 - 30 = 70.
    Core().stat20 = 0;
    Core().stateFlags = 0x4000;
    g_GameState.loaded_scene_archive = sound_table_.data();  // the enemy's sounds
    Step();
    EXPECT_EQ(Core().curHP, 70);
    EXPECT_TRUE(Played(sounds_, 1120));
    EXPECT_EQ(e.coreFlags & kEnemyHitLanded, 0u);
    EXPECT_EQ(e.rewardFactorB, 1);
    EXPECT_TRUE(Core().stateFlags & 0x10000000);
    EXPECT_TRUE(Core().stateFlags & COMBATANT_TIMED_EFFECT_B);
    // The floating number is made in the same frame as the hit: it shows the 30 lost, and the
    // mirror then catches up with the HP.
    EXPECT_EQ(Core().panelA.value, 30);
    EXPECT_EQ(Core().hpMirror, 70);

    // The hit is not armed again: nothing more lands.
    Core().stateFlags |= 0x4000;
    Step();
    EXPECT_EQ(Core().curHP, 70);
    EXPECT_EQ(e.rewardFactorB, 1);
}

// Each step is a sixth of the distance shorter than the one before: 60, 50, 40, 30, 20, 10, which
// add up to 210. Two frames more than the knockback lasts are run to show that the player then
// stays put.
TEST_F(Status, TheKnockbackSlidesLessEachFrame) {
    Combatant& c = Core();
    c.knockbackFrames = 6;
    c.knockbackDistance = 60;
    c.knockbackAngle = 1024;  // straight along x
    std::vector<int32_t> xs;
    for (int f = 0; f < 8; ++f) {
        Step();
        xs.push_back(player_->pos_x >> 16);
    }
    EXPECT_EQ(xs, (std::vector<int32_t>{60, 110, 150, 180, 200, 210, 210, 210}));
    EXPECT_EQ(player_->pos_z, 0);
    EXPECT_EQ(c.knockbackFrames, 0);

    // A hit signal on the player ends it at once; so does a distance of 0.
    for (uint32_t signal : {0x40000u, 0x80000u, 0u}) {
        Room();
        Core().knockbackFrames = 6;
        // The pass without a signal uses a distance of 0 instead, so one set of checks covers both
        // ways to end the slide early.
        Core().knockbackDistance = signal ? 60 : 0;
        Core().knockbackAngle = 1024;
        player_->flags = signal;
        Step();
        EXPECT_EQ(player_->pos_x, 0) << signal;
        EXPECT_EQ(Core().knockbackFrames, 0) << signal;
        EXPECT_EQ(Core().knockbackDistance, 0) << signal;
        EXPECT_EQ(player_->flags & 0xC0000, 0u) << signal;
    }
}

// ---- Floating numbers -------------------------------------------------------------------

TEST_F(Status, HealingRisesEightPixelsHigherAndDamageShowsWhatWasLost) {
    // A number appears when curHP and hpMirror differ. The mirror holds the HP as last shown, so
    // 100 against 80 is a gain of 20 for panel B, while a loss goes to panel A.
    Combatant& c = Core();
    c.curHP = 100;
    c.hpMirror = 80;
    Step();
    EXPECT_EQ(c.panelB.value, 20);
    EXPECT_EQ(c.panelB.x, 150);
    // The player's projected y of 90, less 8.
    EXPECT_EQ(c.panelB.y, 82);
    EXPECT_EQ(c.panelB.timer, 30) << "shown from the next frame";
    EXPECT_EQ(c.panelB.style, 1);
    EXPECT_EQ(c.hpMirror, 100);
    Step();
    EXPECT_EQ(c.panelB.timer, 29);

    // The value is mirror - hp, so 100 - 70 = 30. The damage timer already reads 29 after the
    // frame that made it, one less than the healing number's 30. The 0x8000 mark is used up by the
    // number it tints, and it stays when no number is made.
    struct Case {
        uint16_t hp, mirror, max;
        int32_t flags;
        int16_t value;
        uint8_t timer, style;
        int32_t flags_after;
    } const cases[] = {
        {70, 100, 100, 0, 30, 29, 0, 0},
        {70, 100, 100, 0x8000, 30, 29, 2, 0},  // a critical hit's tint
        {150, 200, 100, 0x8000, 0, 0, 0, 0x8000},  // above the maximum: no number
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.hp) + "/" + std::to_string(k.mirror) + " flags " + std::to_string(k.flags));
        Room();
        c.curHP = k.hp;
        c.hpMirror = k.mirror;
        c.maxHP = k.max;
        c.stateFlags = k.flags;
        Step();
        EXPECT_EQ(c.panelA.value, k.value);
        EXPECT_EQ(c.panelA.timer, k.timer);
        EXPECT_EQ(c.panelA.style, k.style);
        EXPECT_EQ(c.stateFlags, k.flags_after);
        // The mirror follows even when the number is left out. Otherwise the same difference would
        // still be there in the next frame.
        EXPECT_EQ(c.hpMirror, k.hp);
    }
}

// ---- Gauge colours in the command menu and the fall --------------------------------------------

TEST_F(Status, TheCommandMenuPutsEveryGaugeColourBack) {
    // Phase 1 is a middle colour, so with 50 full-gauge frames left the normal colours can only
    // come from the command menu's reset.
    g_BattleFrameCounter = 1;
    g_FrameRngCounter = 1;
    Core().vnFullGuardFrames = 50;
    Battle_FlashGauges(1);
    g_BattleModeState = BATTLE_MODE_COMMAND;
    Step();
    for (const BattleVnGaugeColors& g : g_BattleVnGauges) {
        EXPECT_EQ(Of(g.main), kMainNormal);
        EXPECT_EQ(Of(g.second), kSecondNormal);
    }
}

// Sets up everything the fall has to undo, then lets a single frame do it. The two passes differ
// only in flag 0x2000 of g_GeomScroll, which decides whether Render_BeginSceneLoad follows
// MenuWidget_InitPool.
TEST_F(Status, AtZeroHpThePlayerFallsWithEverySideEffect) {
    for (bool dimmed : {true, false}) {
        SCOPED_TRACE(dimmed);
        Room();
        Combatant& c = Core();
        g_BattleAttackPmSlot = StartRecordedProcess(20);
        g_BattleActionQueue[0] = BattleInitSlot{player_, 1, 0, 0};
        g_BattleActionQueueCount = 1;
        battletest::RecordedClass::calls.clear();
        c.stateFlags = COMBATANT_GRABBED;
        g_FieldMoveLock = 0;
        c.vnFullGuardFrames = 9;
        g_BattleFrameCounter = 1;
        g_BattleScanPanel.target = enemy_;
        // Bits 0x300 keep the scan strip running. The fall clears just those two, so 0x3FF becomes
        // 0xFF with the low byte untouched.
        g_BattleScanPanel.state = 0x3FF;
        g_BattleSaveOverlayActive = 2;
        g_BattleEnemyEscapeFlag = 1;
        g_GeomScroll.flags = dimmed ? 0x2000 : 0;
        g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
        Render_SetupColorTable(3, 0, nullptr);
        player_->motion_z = 4;
        c.curHP = 0;
        // Equal to the HP, so the fall is tested without a damage number beside it.
        c.hpMirror = 0;
        fakes::ClearLog();

        EXPECT_EQ(Step(), &c);
        for (const BattleVnGaugeColors& g : g_BattleVnGauges) {
            EXPECT_EQ(Of(g.main), kMainNormal);
            EXPECT_EQ(Of(g.second), kSecondNormal);
        }
        EXPECT_EQ(player_->motion_z, 0);
        EXPECT_EQ(c.stateFlags & COMBATANT_GRABBED, 0) << "the hold ends";
        for (const TextboxEntry& e : g_TextboxEntries) EXPECT_EQ(e.state, 0);
        EXPECT_EQ(battletest::RecordedClass::calls, (std::vector<std::string>{"send 20 2,0,0"}));
        EXPECT_EQ(g_BattleActionQueueCount, 0);
        EXPECT_EQ(g_BattleModeState, BATTLE_MODE_DOWN);
        EXPECT_EQ(g_BattleScanPanel.state, 0xFFu);
        EXPECT_EQ(g_BattleSaveOverlayActive, 0);
        EXPECT_TRUE(Played(sounds_, 1131));
        EXPECT_EQ(g_BattleEnemyEscapeFlag, 0);
        EXPECT_EQ(fakes::LogOnly({"MenuWidget_InitPool", "Render_BeginSceneLoad"}),
                  dimmed ? (std::vector<std::string>{"MenuWidget_InitPool", "Render_BeginSceneLoad"})
                         : (std::vector<std::string>{"MenuWidget_InitPool"}));
        EXPECT_EQ(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD, 0u);
        EXPECT_EQ(g_FieldMoveLock & 1, 1u);
        EXPECT_EQ(player_->mode, 19);
        EXPECT_EQ(c.curHP, 0);
        // The panel is a global that points at this fixture's enemy, so it is emptied before the
        // next pass builds a new room.
        g_BattleScanPanel = BattleScanPanel{};
    }
}

// ---- Strips ------------------------------------------------------------------------------

TEST_F(Status, TheItemStripShowsAStolenPiecesNameForSeventyFourFrames) {
    Piece(0, 44, true);  // code 300, item 45
    // Corners 2 and 3 sit 180 lines below corners 0 and 1, and the text starts 4 lines under the
    // window's top. Corner and variant change together here, so the rows do not tell which of the
    // two moves the text from x 97 to 20.
    struct Case {
        int32_t corner, variant;
        int32_t text_x, text_y, window_y;
    } const cases[] = {{0, 0, 97, 15, 11}, {1, 1, 20, 15, 11}, {2, 0, 97, 195, 191}, {3, 1, 20, 195, 191}};
    for (const Case& k : cases) {
        SCOPED_TRACE("corner " + std::to_string(k.corner) + " variant " + std::to_string(k.variant));
        Battle_SetWindowBoundsByMode(k.corner);
        g_SaveMetadataWindowIndex = k.variant;
        g_CurItemEffectData = Inv_GetItemEffectData(300, 0);
        EXPECT_EQ(Strip(), k.variant ? "S16I45" : "I45S16");
        // 1 asks for the strip, the first draw turns it into 2 while it shows, and 0 means closed.
        // Calls 0 to 73 draw it and call 74 closes it without drawing a window.
        g_BattleSaveOverlayActive = 1;
        for (int frame = 0; frame <= 74; ++frame) {
            s_windows.clear();
            Menu_SaveOverlayDraw();
            const TextboxEntry& e = g_TextboxEntries[0];
            if (frame == 0) {
                EXPECT_EQ(e.message, g_CurItemEffectData);
                EXPECT_EQ(e.x, k.text_x);
                EXPECT_EQ(e.y, k.text_y);
                EXPECT_EQ(e.style, 2);
                EXPECT_TRUE(e.control.flags & kTextboxKeepOpen);
            }
            if (frame < 74) {
                EXPECT_EQ(g_BattleSaveOverlayActive, 2) << frame;
                EXPECT_EQ(e.state, 2) << frame;
                ASSERT_EQ(s_windows.size(), 1u) << frame;
                EXPECT_EQ(s_windows[0].y, k.window_y);
                EXPECT_EQ(s_windows[0].x, 0);
                EXPECT_EQ(s_windows[0].width, 320);
                EXPECT_EQ(s_windows[0].height, 20);
            } else {
                EXPECT_EQ(g_BattleSaveOverlayActive, 0);
                EXPECT_EQ(e.state, 0);
                EXPECT_TRUE(s_windows.empty());
            }
        }
    }
    // Neither Room nor this fixture's TearDown resets these two, so they are put back by hand.
    Battle_SetWindowBoundsByMode(0);
    g_SaveMetadataWindowIndex = 0;
}

// A strip without a text (a mod's lookup that gave none) opens no dialogue
// box, whose drawing would read the missing text, and closes.
TEST_F(Status, AnItemStripWithoutATextClosesAtOnce) {
    g_CurItemEffectData = nullptr;
    g_BattleSaveOverlayActive = 1;
    Render_SetupColorTable(3, 0, nullptr);
    Menu_SaveOverlayDraw();
    // The request of 1 goes straight to 0 and never reaches 2, the showing state.
    EXPECT_EQ(g_BattleSaveOverlayActive, 0);
    for (const TextboxEntry& e : g_TextboxEntries) EXPECT_EQ(e.state, 0);
    EXPECT_TRUE(s_windows.empty());
}

TEST_F(Status, TheScanStripShowsTheHpThenEveryWeaknessInOrder) {
    // The expected order of the messages after the HP line. All seven weakness bits are set below,
    // so this fixes the order of display but not which bit belongs to which text.
    const uint8_t* const weaknesses[] = {g_TextSusceptibleToPoison[0], g_TextSusceptibleToAcid[0],
                                         g_AnalyzeTranquilizerWeakTexts[0], g_AnalyzeHeatWeakTexts[0],
                                         g_AnalyzeColdWeakTexts[0], g_AnalyzeStealWeakTexts[0],
                                         g_AnalyzeConfusionWeakTexts[0]};
    CoreOf(enemy_).hpAlive = 42;
    CoreOf(enemy_).hpAliveCap = 310;
    g_BattleScanPanel.target = enemy_;
    // The low byte counts down the 75 frames of a message, 0x100 asks for the strip, bit 10
    // selects the known-HP text and bits 12 to 18 hold the seven weaknesses.
    g_BattleScanPanel.state = 75 | 0x100 | 1u << 10 | 0x7Fu << 12;
    std::vector<const uint8_t*> shown;
    int frames = 0;
    while (g_BattleScanPanel.state & 0x300) {
        ASSERT_LT(frames, 1000);
        // A new message is recognised by its address. A closed box counts as no message, so the
        // first text is recorded as well.
        const uint8_t* before = g_TextboxEntries[0].state ? g_TextboxEntries[0].message : nullptr;
        Save_DrawSlotMetadata();
        ++frames;
        const TextboxEntry& e = g_TextboxEntries[0];
        if (e.state && e.message != before) {
            shown.push_back(e.message);
            EXPECT_EQ(frames - 1, 75 * int(shown.size() - 1)) << "a new message every 75 frames";
        }
    }
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0], g_AnalyzeHpFormatText[0]);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(shown[i + 1], weaknesses[i]) << i;
    // The HP line starts at call 0 and the weaknesses at calls 75 to 525. The last of the eight
    // then runs its 75 frames, and call 600 closes the strip.
    EXPECT_EQ(frames - 1, 75 * 8) << "the strip ends when none is left";
    EXPECT_EQ(g_TextboxEntries[0].state, 0);

    // The HP numbers and the unknown-HP text.
    for (uint32_t mode : {0u, 1u}) {
        // One call turns 0x100 into 0x200 and takes the count from 75 to 74, while bit 10 stays.
        // Both numbers are filled in even for the unknown-HP text.
        g_BattleScanPanel.state = 75 | 0x100 | mode << 10 | 0x2000;
        Save_DrawSlotMetadata();
        const TextboxEntry& e = g_TextboxEntries[0];
        EXPECT_EQ(e.message, mode ? g_AnalyzeHpFormatText[0] : g_AnalyzeHpUnknownText[0]);
        EXPECT_EQ(e.numbers[0].count, 2);
        // Digits are stored lowest first: 42 has its 2 at index 0, and 310 has its 3 at index 2.
        EXPECT_EQ(e.numbers[0].digits[0], 2);
        EXPECT_EQ(e.numbers[1].count, 3);
        EXPECT_EQ(e.numbers[1].digits[2], 3);
        EXPECT_EQ(g_BattleScanPanel.state & 0xFFF, 0x200u | 74 | mode << 10);
    }
    // An HP of 65535 or more is not taken for the numbers' end mark.
    CoreOf(enemy_).hpAlive = 70000;
    g_BattleScanPanel.state = 75 | 0x100 | 1u << 10;
    Save_DrawSlotMetadata();
    EXPECT_EQ(g_TextboxEntries[0].numbers[0].count, 5);
    EXPECT_EQ(g_TextboxEntries[0].numbers[1].count, 3) << "the cap is shown after it";
    // A target that died ends it.
    CoreOf(enemy_).hpAlive = 0;
    Save_DrawSlotMetadata();
    EXPECT_EQ(g_BattleScanPanel.state & 0x300, 0u);
    EXPECT_EQ(g_TextboxEntries[0].state, 0);
    g_BattleScanPanel = BattleScanPanel{};
}

}  // namespace
}  // namespace statustest
