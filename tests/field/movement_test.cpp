// Player movement: the rule tables by input mode, stand, walk, run and turn
// from the digital and analog pad, battle speeds, scrambled controls, hook 20,
// and the full-precision matrix product behind the velocities.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "libgte/libgte.h"
#include "math/matrix_lv.h"
#include "mods_fake.h"
#include "render/camera.h"
#include "script/script.h"

namespace movementtest {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

// 1.0 in 16.16 fixed point, the format of the factors, velocities and animation frames in these
// tests.
constexpr int32_t kOne = 0x10000;
// The four directions together are 0x08 + 0x10 + 0x20 + 0x40 = 0x78, the mask in the rule tables.
// The run bit lies outside it, so holding run alone is no direction.
constexpr uint32_t kRun = 0x01, kUp = 0x08, kRight = 0x10, kDown = 0x20, kLeft = 0x40;
constexpr int32_t kWalkD = 0x50000;   // 5 units a frame at factor and speed 1.0
constexpr int32_t kRunD = 0x168000;   // 22.5
// 65536 / sqrt 2 is about 46340.95 and is cut to 46340 before it is multiplied, so the exact
// comparisons depend on this value and not on a rounded 231704.
constexpr int32_t kWalkS = 231700;    // kWalkD / sqrt 2 in 16.16 (46340 x 5)
// The two pad headers lie on either side of 0x7000, from which the left stick is used instead of
// the direction bits.
constexpr uint16_t kDigital = 0x4100, kAnalog = 0x7300;
// These differ from the field's turn, stand, walk and run actions (17, 21, 22 and 23), so a test
// can tell a battle action from a field one.
constexpr int32_t kBattleBase = 5, kBattleMove = 9;

// The three velocity components are compared as one value, so a single expectation covers the axes
// that must stay at zero as well.
struct Motion {
    int32_t x, y, z;
    bool operator==(const Motion&) const = default;
};
// GoogleTest prints a value through this operator, so a failed comparison shows the numbers and
// not raw bytes.
std::ostream& operator<<(std::ostream& os, const Motion& m) {
    return os << "(" << m.x << ", " << m.y << ", " << m.z << ")";
}

// The actor, combatant and sequences are members, and globals point at them while a test runs.
// Table tests also call SetUp again for each row, so it has to restore everything a row may
// change, including the battle flag, the lock and the state pointer.
class MovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GameStateBlock = {};
        g_FieldMoveLock = 0;
        g_FieldPadBits = g_FieldPadPressed = g_FieldPadReleased = g_FieldPadLastFrame = 0;
        std::memset(g_PadPackets, 0, sizeof g_PadPackets);
        SetStick(kDigital, 0x80, 0x80);
        g_GeomScroll = {};
        // With 4096 as 1.0 on the diagonal the camera basis is the identity: pad right is world +x
        // and pad up is world +z. Tests that need a turned camera overwrite it.
        for (int i = 0; i < 3; ++i) g_GeomScroll.position.cameraBasis.m[i][i] = 4096;
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
        std::memset(sequences_, 0, sizeof sequences_);
        // Each action gets its own row, so starting any action finds valid data. Byte 0 holds the
        // action's number, which keeps the rows distinct.
        for (int a = 0; a < kActorActionCount; ++a) {
            sequences_[a][0] = static_cast<uint8_t>(a);
            sequences_[a][2] = 8;
            g_GameState.bank_rows[0][a] = sequences_[a];
        }
        actor_ = {};
        actor_.move_factor = kOne;
        actor_.move_speed = 0x1000;  // << 4 is 1.0
        core_ = {};
        // In battle these two values take the place of the field's stand and move actions.
        core_.actionMode12 = kBattleBase;
        core_.actionMode13 = kBattleMove;
        g_PlayerEntity = &actor_;
        fakes::ClearLog();
    }
    void TearDown() override {
        // The pointers lead into this fixture object, which is destroyed after the test, so they
        // are cleared here.
        g_PlayerEntity = nullptr;
        g_CurrentEntity = nullptr;
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
    }

    // The right stick is put at its centre, 0x80, so that the left stick and the header alone
    // decide the input.
    static void SetStick(uint16_t header, uint8_t x, uint8_t y) {
        g_PadPackets[0].header = header;
        g_PadPackets[0].leftX = x;
        g_PadPackets[0].leftY = y;
        g_PadPackets[0].rightX = g_PadPackets[0].rightY = 0x80;
    }
    // The actor running `action` from frame 2, moving at (1, 2, 3).
    void Running(int32_t action) {
        // The values are markers. Frame 2 turns to 0 when an action is restarted, and (1, 2, 3)
        // survives only if no routine wrote the velocity, so tests can tell "left alone" from
        // "stopped".
        actor_.mode = static_cast<uint8_t>(action);
        actor_.action_data = sequences_[action];
        actor_.anim.fixed = 2 * kOne;
        actor_.motion_x = 1, actor_.motion_y = 2, actor_.motion_z = 3;
    }
    void WithCombatant(int32_t stateFlags) {
        core_.stateFlags = stateFlags;
        // The actor's state pointer leads to the combatant's record, hence the cast. Without this
        // call the pointer stays null, which several tests use as the case of no record.
        actor_.state = reinterpret_cast<FieldActorState*>(&core_);
    }
    // The flag alone does not give battle movement: without a combatant the field actions are
    // still used. SetUp clears it again.
    void InBattle() { g_GameStateBlock.flags |= GSB_BATTLE; }
    Motion Velocity() const { return {actor_.motion_x, actor_.motion_y, actor_.motion_z}; }

    FieldActor actor_{};
    Combatant core_{};
    uint8_t sequences_[kActorActionCount][4];
};

using Routine = void (*)(void*, int32_t*);

// ---------------------------------------------------------------- rule tables

TEST_F(MovementTest, RuleTablesByInputMode) {
    struct Rule {
        uint32_t flags, all, any;
        Routine callback;
    };
    // Run stands before walk in the lists because walk matches as well when run and a direction
    // are held. The first match is taken, so with the order reversed the run rule would not be
    // reached.
    const Rule run{0x3, kRun, 0x78, Scene_UpdateEntityFacing};
    const Rule walk{0x2, 0, 0x78, Scene_UpdatePlayerEntity};
    const Rule turn{0x2, 0, 0x78, Scene_UpdateEntityFacingFromPad};
    // The list names give the mode in hexadecimal: mode11 is mode 17, mode15 is 21 and mode16 is
    // 22.
    const std::vector<Rule> mode04{{0x2, 0, 0x78, Scene_UpdateEntityFacing}, {0, 0, 0, nullptr}};
    // A last record with no conditions is the fallback. With a callback it makes the player stand
    // when nothing else matches; with a null callback the list ends and the actor is left as it
    // is.
    const std::vector<Rule> mode05{run, walk, {0, 0, 0, Scene_Init}};
    const std::vector<Rule> mode11{turn, {0, 0, 0, Scene_SyncEntityAction}};
    const std::vector<Rule> mode15{run, walk, {0, 0, 0, nullptr}};
    const std::vector<Rule> mode16{run, walk, {0, 0, 0, Scene_Init}};
    // All 50 modes are checked, so a list that appears under an unexpected mode fails as surely as
    // a missing one.
    for (int mode = 0; mode < 50; ++mode) {
        SCOPED_TRACE(mode);
        const std::vector<Rule>* expected = nullptr;
        switch (mode) {
            case 4: expected = &mode04; break;
            case 5: case 16: case 23: expected = &mode05; break;
            case 17: expected = &mode11; break;
            case 21: expected = &mode15; break;
            case 22: expected = &mode16; break;
            default: break;
        }
        const SceneFlagRecord* list = g_EntityInputRulesByMode[mode];
        if (!expected) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        for (size_t i = 0; i < expected->size(); ++i) {
            const Rule& r = (*expected)[i];
            EXPECT_EQ(list[i].flags, r.flags) << "record " << i;
            EXPECT_EQ(list[i].mask_all, r.all) << "record " << i;
            EXPECT_EQ(list[i].mask_any, r.any) << "record " << i;
            EXPECT_EQ(list[i].callback, r.callback) << "record " << i;
        }
    }
    // Modes 5, 16 and 23 must share one list, not just equal ones, so a change made to one holds
    // for the others.
    EXPECT_EQ(g_EntityInputRulesByMode[5], g_EntityInputRulesByMode[16]);
    EXPECT_EQ(g_EntityInputRulesByMode[5], g_EntityInputRulesByMode[23]);
}

// Each frame through the dispatcher: the list of the current input mode
// against the pad bits held.
TEST_F(MovementTest, DispatchPicksStandWalkRunOrNothingPerMode) {
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t bits;
        int32_t action;  // after the frame
        Motion velocity;
    };
    // The mode in a row is both the running action and the input mode. An unchanged velocity of
    // (1, 2, 3) shows that no routine ran, while (0, 0, 0) shows that the stand routine did. Mode
    // 21 with nothing held gives the first, mode 22 the second.
    const Case cases[] = {
        {"walking, directions released: stand", 22, 0, 21, {0, 0, 0}},
        {"standing, nothing held: nothing", 21, 0, 21, {1, 2, 3}},
        {"standing, up: walk", 21, kUp, 22, {0, 0, kWalkD}},
        {"standing, run and up: run", 21, kRun | kUp, 23, {0, 0, kRunD}},
        {"walking, run and left: run", 22, kRun | kLeft, 23, {-kRunD, 0, 0}},
        {"running, down: walk", 23, kDown, 22, {0, 0, -kWalkD}},
        {"mode 5, run bit alone: stand", 5, kRun, 21, {0, 0, 0}},
        {"mode 16, run bit alone: stand", 16, kRun, 21, {0, 0, 0}},
        {"mode 22, run bit alone: stand", 22, kRun, 21, {0, 0, 0}},
        {"mode 23, run bit alone: stand", 23, kRun, 21, {0, 0, 0}},
        {"mode 4, run bit alone: nothing", 4, kRun, 4, {1, 2, 3}},
        {"mode 21, run bit alone: nothing", 21, kRun, 21, {1, 2, 3}},
        {"mode 4, right: run", 4, kRight, 23, {kRunD, 0, 0}},
        {"mode 30 has no list: nothing", 30, kUp, 30, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running(c.mode);
        g_FieldPadBits = c.bits;
        // The routines write the new input mode through this pointer, so a copy is passed and the
        // table row stays as it is.
        int32_t mode = c.mode;
        Scene_CheckFlagBits(&actor_, g_EntityInputRulesByMode, &mode);
        EXPECT_EQ(actor_.mode, c.action);
        EXPECT_EQ(Velocity(), c.velocity);
    }
}

// Bit 0 of the lock keeps the pad from the player: the velocity its scripts
// gave it carries it on.
TEST_F(MovementTest, MoveLockKeepsScriptVelocity) {
    struct Case {
        uint32_t lock;
        int32_t action;
        Motion velocity;
    };
    // 0x11 has bit 0 and bit 4 set, which shows that the lock holds even while the scrambled
    // controls are on.
    const Case cases[] = {{0x1, 21, {1, 2, 3}}, {0x11, 21, {1, 2, 3}}, {0x0, 22, {0, 0, kWalkD}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        Running(21);
        // From a position of zero, one step leaves the position equal to the velocity that was
        // applied.
        actor_.pos_x = actor_.pos_y = actor_.pos_z = 0;
        g_FieldMoveLock = c.lock;
        g_FieldPadBits = kUp;
        // Without the lock the position moves by the new walk velocity and not by (1, 2, 3), so
        // the pad has to be read before the position is advanced.
        Entity_IntegratePositionFull(&actor_);
        EXPECT_EQ(actor_.mode, c.action);
        EXPECT_EQ(Velocity(), c.velocity);
        EXPECT_EQ((Motion{actor_.pos_x, actor_.pos_y, actor_.pos_z}), c.velocity);
    }
}

// ---------------------------------------------------------------- stand

TEST_F(MovementTest, StandStopsAndStartsActionOnce) {
    // The frame tells whether the action was started anew: 0 after a start, 2 x kOne if it was
    // left running. The input mode is checked separately because the routine writes it through its
    // pointer.
    struct Case {
        const char* name;
        bool battle, combatant;
        int32_t mode;
        int32_t action, inputMode;
        int32_t frame;  // 16.16 animation frame afterwards
        Motion velocity;
    };
    const Case cases[] = {
        {"walking", false, false, 22, 21, 21, 0, {0, 0, 0}},
        {"turning in place", false, false, 17, 21, 21, 0, {0, 0, 0}},
        {"already standing", false, false, 21, 21, 21, 2 * kOne, {1, 2, 3}},
        {"battle move: base action", true, true, kBattleMove, kBattleBase, kBattleBase, 0, {0, 0, 0}},
        {"battle, base action runs", true, true, kBattleBase, kBattleBase, kBattleBase, 2 * kOne, {1, 2, 3}},
        {"battle without a combatant: field stand", true, false, 22, 21, 21, 0, {0, 0, 0}},
    };
    // Both stand routines must give the same results for these rows; the list of mode 17 uses the
    // second one.
    for (Routine routine : {Scene_Init, Scene_SyncEntityAction}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The rows change flags and the state pointer, so the fixture is set up again for
            // each; otherwise the combatant of a battle row would still be attached in the next
            // pass.
            SetUp();
            if (c.battle) InBattle();
            if (c.combatant) WithCombatant(0);
            Running(c.mode);
            int32_t mode = c.mode;
            routine(&actor_, &mode);
            EXPECT_EQ(actor_.mode, c.action);
            EXPECT_EQ(mode, c.inputMode);
            EXPECT_EQ(actor_.anim.fixed, c.frame);
            EXPECT_EQ(Velocity(), c.velocity);
        }
    }
}

// The battle base action keeps its frame when it already runs under another
// input mode (turning in place reads as mode 17).
TEST_F(MovementTest, SyncInBattleKeepsRunningBaseFrame) {
    InBattle();
    WithCombatant(0x80);
    Running(kBattleBase);
    // The input mode differs from the base action although that action is already running. The
    // velocity is therefore cleared and the mode written back, but the animation is not restarted.
    int32_t mode = 17;
    Scene_SyncEntityAction(&actor_, &mode);
    EXPECT_EQ(actor_.mode, kBattleBase);
    EXPECT_EQ(actor_.anim.fixed, 2 * kOne);
    EXPECT_EQ(mode, kBattleBase);
    EXPECT_EQ(Velocity(), (Motion{0, 0, 0}));
}

// ---------------------------------------------------------------- digital pad

TEST_F(MovementTest, DigitalDirectionsFacingAndVelocity) {
    // Angles have 4096 steps to the turn: 0 faces down, 1024 left, 2048 up and 3072 right, with
    // the diagonals halfway between. Up on the pad is +z.
    struct Case {
        uint32_t bits;
        int32_t facing;  // before the base angle
        int32_t vx, vz;
    };
    const Case cases[] = {
        {kUp | kLeft, 1536, -kWalkS, kWalkS},
        {kUp | kRight, 2560, kWalkS, kWalkS},
        {kUp, 2048, 0, kWalkD},
        {kDown | kLeft, 512, -kWalkS, -kWalkS},
        {kDown | kRight, 3584, kWalkS, -kWalkS},
        {kDown, 0, 0, -kWalkD},
        {kLeft, 1024, -kWalkD, 0},
        {kRight, 3072, kWalkD, 0},
        // Up is read before down, left before right.
        {kUp | kDown, 2048, 0, kWalkD},
        {kLeft | kRight, 1024, -kWalkD, 0},
        {kUp | kDown | kLeft | kRight, 1536, -kWalkS, kWalkS},
        {kDown | kLeft | kRight, 512, -kWalkS, -kWalkS},
    };
    // The second base angle makes the sum wrap: down and right is 3584 + 1000 = 4584, which is 488
    // after the mask. The velocity expected is the same for both, because the base angle turns the
    // facing and not the movement.
    for (uint16_t base : {0, 1000}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "bits " << c.bits << " base " << base);
            Running(22);
            g_GeomScroll.position.baseAngleDigital = base;
            g_FieldPadBits = c.bits;
            int32_t mode = 22;
            Scene_UpdatePlayerEntity(&actor_, &mode);
            EXPECT_EQ(actor_.rot_y, (c.facing + base) & 4095);
            EXPECT_EQ(Velocity(), (Motion{c.vx, 0, c.vz}));
            EXPECT_EQ(actor_.anim.fixed, 2 * kOne) << "a running walk keeps its frame";
        }
    }
}

TEST_F(MovementTest, DiagonalMovesAtSpeedOverRootTwo) {
    // The factors cover 1.0, a large one and one that does not divide evenly, so the rounding of
    // the products is tested too.
    for (int32_t factor : {kOne, 3 * kOne, kOne / 3}) {
        SCOPED_TRACE(factor);
        actor_.move_factor = factor;
        g_FieldPadBits = kRun | kUp | kRight;
        int32_t mode = 23;
        Scene_UpdateEntityFacing(&actor_, &mode);
        const double d = static_cast<double>(Math_FixedMul(kRunD, factor));
        // The tolerance allows for the shortened constant for 1 / sqrt 2 and the cut-off
        // fractions. At factor 1.0, d is 1474560 and the ideal value about 1042671; 22.5 x 46340 =
        // 1042650 is 21 away, with about 149 allowed.
        EXPECT_NEAR(actor_.motion_x, d / 1.41421356, d * 1e-4 + 2);
        EXPECT_EQ(actor_.motion_x, actor_.motion_z);
        EXPECT_EQ(actor_.motion_y, 0);
    }
}

// d = base x factor x (speed << 4), each product 16.16.
TEST_F(MovementTest, WalkAndRunSpeedScaling) {
    // Speed 0x800 shifted left by 4 is 0x8000, or 0.5, so a walk of 5 units becomes 2.5. A factor
    // of 1.5 makes it 7.5. With a factor or speed of 0 the action still starts, but the velocity
    // is zero.
    struct Case {
        const char* name;
        Routine routine;
        uint32_t bits;
        int32_t factor;
        uint16_t speed;
        int32_t action;
        int32_t dz;
    };
    const Case cases[] = {
        {"walk", Scene_UpdatePlayerEntity, kUp, kOne, 0x1000, 22, kWalkD},
        {"walk at half speed", Scene_UpdatePlayerEntity, kUp, kOne, 0x800, 22, kWalkD / 2},
        {"walk at factor 1.5", Scene_UpdatePlayerEntity, kUp, kOne + kOne / 2, 0x1000, 22, kWalkD * 3 / 2},
        {"walk, factor 0", Scene_UpdatePlayerEntity, kUp, 0, 0x1000, 22, 0},
        {"run", Scene_UpdateEntityFacing, kRun | kUp, kOne, 0x1000, 23, kRunD},
        {"run at speed 2", Scene_UpdateEntityFacing, kRun | kUp, kOne, 0x2000, 23, 2 * kRunD},
        {"run, speed 0", Scene_UpdateEntityFacing, kRun | kUp, kOne, 0, 23, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the stand action makes walk and run both new actions, which is why the
        // frame is expected to go back to 0.
        Running(21);
        actor_.move_factor = c.factor;
        actor_.move_speed = c.speed;
        g_FieldPadBits = c.bits;
        int32_t mode = 21;
        c.routine(&actor_, &mode);
        EXPECT_EQ(actor_.mode, c.action);
        EXPECT_EQ(actor_.anim.fixed, 0) << "the action starts from its first frame";
        EXPECT_EQ(Velocity(), (Motion{0, 0, c.dz}));
    }
}

// ---------------------------------------------------------------- battle

TEST_F(MovementTest, BattleMoveSpeedsFromStatus) {
    struct Case {
        const char* name;
        int32_t flags;
        int32_t d;
    };
    // Bits 6 and 7 are read as one number, and only the value 1 slows: 0x40 >> 6 is 1, while 0x80
    // gives 2 and 0xC0 gives 3. Slowed is half the normal 22.5, so 11.25; haste is one and a half
    // times, 33.75. With 0x140 both apply and the slowed speed is used.
    const Case cases[] = {
        {"normal", 0, 0x168000},
        {"status pair 6-7 at 1: slowed", 0x40, 0xB4000},
        {"haste", 0x100, 0x21C000},
        {"slowed wins over haste", 0x140, 0xB4000},
        {"status pair 6-7 at 2 is not slowed", 0x80, 0x168000},
        {"status pair 6-7 at 3 is not slowed", 0xC0 | 0x100, 0x21C000},
    };
    // In battle the walk and run routines must behave alike, both in the action they start and in
    // the speed.
    for (Routine routine : {Scene_UpdatePlayerEntity, Scene_UpdateEntityFacing}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            InBattle();
            WithCombatant(c.flags);
            Running(22);
            g_FieldPadBits = kDown;
            int32_t mode = 22;
            routine(&actor_, &mode);
            EXPECT_EQ(actor_.mode, kBattleMove);
            EXPECT_EQ(Velocity(), (Motion{0, 0, -c.d}));
        }
    }
}

TEST_F(MovementTest, BattleMoveAlreadyRunningKeepsItsFrame) {
    InBattle();
    WithCombatant(0);
    Running(kBattleMove);
    g_FieldPadBits = kLeft;
    int32_t mode = kBattleMove;
    Scene_UpdatePlayerEntity(&actor_, &mode);
    EXPECT_EQ(actor_.mode, kBattleMove);
    EXPECT_EQ(actor_.anim.fixed, 2 * kOne);
    // The velocity is written on each call, even though the action was already running and its
    // frame is kept. The speed is that of a run although the walk routine was called.
    EXPECT_EQ(Velocity(), (Motion{-kRunD, 0, 0}));
}

// ---------------------------------------------------------------- hook 20

TEST_F(MovementTest, PlayerMoveHookSeesAndChangesTheFactor) {
    struct Case {
        const char* name;
        Routine routine;
        bool battle;
        int32_t running, combat;
        int32_t base;
    };
    // Battle movement reports running as 1 from either routine, in line with its base speed of
    // 22.5 units.
    const Case cases[] = {
        {"walk", Scene_UpdatePlayerEntity, false, 0, 0, kWalkD},
        {"run", Scene_UpdateEntityFacing, false, 1, 0, kRunD},
        {"battle walk", Scene_UpdatePlayerEntity, true, 1, 1, kRunD},
        {"battle run", Scene_UpdateEntityFacing, true, 1, 1, kRunD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.battle) {
            InBattle();
            WithCombatant(0);
        }
        actor_.move_factor = 0x18000;
        g_FieldPadBits = kRun | kRight;
        // The mock lives for one pass, so its expectation of exactly one hook call is checked for
        // each row when it is destroyed.
        fakes::ModsMock mods;
        EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_PLAYER_MOVE, _))
            .WillOnce(Invoke([&](int32_t, void* payload) {
                auto* p = static_cast<VnHookPlayerMove*>(payload);
                EXPECT_EQ(p->actor, &actor_);
                EXPECT_EQ(*p->factor, 0x18000);
                // The factor in the payload must not be the actor's own field. Otherwise a
                // handler's change would stay in the actor and build up from frame to frame.
                EXPECT_NE(p->factor, &actor_.move_factor) << "handlers get a copy";
                EXPECT_EQ(p->running, c.running);
                EXPECT_EQ(p->combat, c.combat);
                *p->factor = 2 * kOne;
                return 1;
            }));
        int32_t mode = 21;
        c.routine(&actor_, &mode);
        // The handler's 2.0 replaces the actor's 1.5 for this move and is not multiplied with it:
        // a walk gives 5 x 2 = 10 units.
        EXPECT_EQ(actor_.motion_x, 2 * c.base);
        // The actor still holds 1.5, so the change lasts for this one call.
        EXPECT_EQ(actor_.move_factor, 0x18000);
    }
}

TEST_F(MovementTest, StandAndTurnDispatchNoHook) {
    for (Routine routine : {Scene_Init, Scene_SyncEntityAction, Scene_UpdateEntityFacingFromPad}) {
        fakes::ClearLog();
        Running(22);
        // A direction is held so that the turn routine has work to do; the missing hook entry is
        // then not simply due to missing input.
        g_FieldPadBits = kUp;
        int32_t mode = 22;
        routine(&actor_, &mode);
        EXPECT_THAT(fakes::CallLog(), ::testing::Not(::testing::Contains("hook:20")));
    }
}

// ---------------------------------------------------------------- analog pad

TEST_F(MovementTest, AnalogStickDirection) {
    struct Case {
        const char* name;
        uint8_t x, y;
        int32_t a;  // stick angle before the base angle
        Motion velocity;
    };
    // rsin(512) = rcos(512) = 2896: 22.5 x 2896 / 4096 = 15.908203125.
    constexpr int32_t kRunDiag = 1042560;
    // 1 and 255 lie 127 either side of the centre 128, so the diagonals are exactly 45 degrees.
    // The straight rows use offsets of 127 and 128 and expect the same full speed, so the stick
    // gives a direction here and not a smaller step.
    const Case cases[] = {
        {"right: -1024 wraps to 3072", 255, 128, 3072, {kRunD, 0, 0}},
        {"up", 128, 0, 2048, {0, 0, kRunD}},
        {"down: 0", 128, 255, 0, {0, 0, -kRunD}},
        {"left", 0, 128, 1024, {-kRunD, 0, 0}},
        {"down-right: -512 wraps to 3584", 255, 255, 3584, {kRunDiag, 0, -kRunDiag}},
        {"up-left", 1, 1, 1536, {-kRunDiag, 0, kRunDiag}},
        {"down-left", 1, 255, 512, {-kRunDiag, 0, -kRunDiag}},
    };
    // With a base of 3000 the facing wraps: right is 3072 + 3000 = 6072, which is 1976 after the
    // mask. The velocity does not depend on the base angle.
    for (uint16_t base : {0, 3000}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " base " << base);
            SetStick(kAnalog, c.x, c.y);
            g_GeomScroll.position.baseAngleAnalog = base;
            g_GeomScroll.position.baseAngleDigital = 777;  // not used by the stick
            g_FieldPadBits = kRun | kUp;                    // the stick decides the direction
            int32_t mode = 23;
            Scene_UpdateEntityFacing(&actor_, &mode);
            EXPECT_EQ(actor_.rot_y, (c.a + base) & 4095);
            EXPECT_EQ(Velocity(), c.velocity);
        }
    }
}

TEST_F(MovementTest, AnalogOnlyFromHeader0x7000) {
    struct Case {
        uint16_t header;
        int16_t rot;
        Motion velocity;
    };
    // Stick right, pad bits up.
    const Case cases[] = {
        {0x6FFF, 2048, {0, 0, kWalkD}},
        {0x7000, 3072, {kWalkD, 0, 0}},
        {0x4100, 2048, {0, 0, kWalkD}},
        {0x7300, 3072, {kWalkD, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        SetStick(c.header, 255, 128);
        g_FieldPadBits = kUp;
        int32_t mode = 22;
        Scene_UpdatePlayerEntity(&actor_, &mode);
        EXPECT_EQ(actor_.rot_y, c.rot);
        EXPECT_EQ(Velocity(), c.velocity);
    }
}

// ---------------------------------------------------------------- camera basis

TEST_F(MovementTest, VelocityTurnsThroughCameraBasis) {
    // A quarter turn about y: pad x goes to world -z, pad z to world x.
    int16_t (&m)[3][3] = g_GeomScroll.position.cameraBasis.m;
    // The identity from SetUp has to be cleared first, or its diagonal would mix with the quarter
    // turn.
    std::memset(m, 0, sizeof m);
    m[0][2] = 4096;
    m[1][1] = 4096;
    m[2][0] = -4096;
    g_FieldPadBits = kUp | kRight;
    int32_t mode = 22;
    Scene_UpdatePlayerEntity(&actor_, &mode);
    // Up and right gives the pad velocity (s, 0, s). The first row takes x from z, and the third
    // takes z from minus x, so the result is (s, 0, -s).
    EXPECT_EQ(Velocity(), (Motion{kWalkS, 0, -kWalkS}));
    EXPECT_EQ(actor_.rot_y, 2560) << "the facing follows the base angle, not the basis";
}

// ---------------------------------------------------------------- scrambled

TEST_F(MovementTest, ScrambledControlTurnsAndMirrors) {
    // The quarter is the number of 1024-step turns added to the facing. Half a turn, 2048, is
    // added as well, and the sum is then negated. The velocity is not turned by the quarters; its
    // x is mirrored.
    struct Case {
        const char* name;
        uint32_t lock;
        bool player, combatant;
        int32_t quarter;  // state bits 17-18
        int16_t rot;
        int32_t vx;
    };
    // Walking right: facing 3072, v = (d, 0, 0).
    const Case cases[] = {
        {"off", 0, true, true, 3, 3072, kWalkD},
        {"0 quarters", 0x10, true, true, 0, 3072, -kWalkD},  // 3072 + 2048 = 1024, mirrored
        {"1 quarter", 0x10, true, true, 1, 2048, -kWalkD},   // 2048, mirrored
        {"2 quarters", 0x10, true, true, 2, 1024, -kWalkD},  // 3072, mirrored
        {"3 quarters", 0x10, true, true, 3, 0, -kWalkD},     // 0
        {"no state record: 0", 0x10, true, false, 3, 3072, -kWalkD},
        {"no player actor: off", 0x10, false, true, 1, 3072, kWalkD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_FieldMoveLock = c.lock;
        // Bit 16 is set next to the two bits of the quarter, so a routine that read one bit too
        // low would get a wrong turn.
        if (c.combatant) WithCombatant(c.quarter << 17 | 0x10000);
        // Without a player actor the lock bit has no effect, and the facing and velocity are those
        // of normal controls.
        if (!c.player) g_PlayerEntity = nullptr;
        g_FieldPadBits = kRight;
        int32_t mode = 22;
        Scene_UpdatePlayerEntity(&actor_, &mode);
        EXPECT_EQ(actor_.rot_y, c.rot);
        EXPECT_EQ(Velocity(), (Motion{c.vx, 0, 0}));

        // Turning in place takes the same turn and mirror, velocity untouched.
        actor_.motion_x = 7, actor_.motion_y = 8, actor_.motion_z = 9;
        // The velocity was replaced by markers just before, so this shows that turning in place
        // shares the facing rule but writes no velocity.
        Scene_UpdateEntityFacingFromPad(&actor_, &mode);
        EXPECT_EQ(actor_.rot_y, c.rot);
        EXPECT_EQ(Velocity(), (Motion{7, 8, 9}));
    }
}

TEST_F(MovementTest, ScrambledUpMovesForwardMirrorsOnlyX) {
    g_FieldMoveLock = 0x10;
    WithCombatant(1 << 17);
    g_FieldPadBits = kUp | kLeft;  // v = (-s, 0, s)
    int32_t mode = 22;
    Scene_UpdatePlayerEntity(&actor_, &mode);
    // Up and left gives (-s, 0, s) before the mirror. Forward movement along z is kept and x
    // changes sign.
    EXPECT_EQ(Velocity(), (Motion{kWalkS, 0, kWalkS}));
    // Up and left is 1536; with one quarter and the half turn it is 4608, or 512 after wrapping.
    // Negated, that is 3584.
    EXPECT_EQ(actor_.rot_y, (-(1536 + 1024 + 2048)) & 4095);
}

// ---------------------------------------------------------------- turn in place

TEST_F(MovementTest, TurnInPlaceFacesThePad) {
    // The two base angles differ, so the result shows which one was added. Digital up and right is
    // 2560 + 100 = 2660, and stick right is 3072 + 4000 - 4096 = 2976. The stick rows hold up on
    // the pad as well, which must be ignored.
    struct Case {
        const char* name;
        uint16_t header;
        uint8_t x, y;
        uint32_t bits;
        int16_t rot;
    };
    // Base angles: digital 100, analog 4000.
    const Case cases[] = {
        {"digital up-right", kDigital, 128, 128, kUp | kRight, 2660},
        {"digital down", kDigital, 128, 128, kDown, 100},
        {"digital left over right", kDigital, 128, 128, kLeft | kRight, 1124},
        {"stick right", kAnalog, 255, 128, kUp, (3072 + 4000) & 4095},
        {"stick down", kAnalog, 128, 255, kUp, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The actor runs the walk action while the input mode is 17, so the routine has to start
        // the turn action itself and still leave the velocity alone.
        Running(22);
        g_GeomScroll.position.baseAngleDigital = 100;
        g_GeomScroll.position.baseAngleAnalog = 4000;
        SetStick(c.header, c.x, c.y);
        g_FieldPadBits = c.bits;
        int32_t mode = 17;
        Scene_UpdateEntityFacingFromPad(&actor_, &mode);
        EXPECT_EQ(actor_.mode, 17);
        EXPECT_EQ(actor_.rot_y, c.rot);
        EXPECT_EQ(Velocity(), (Motion{1, 2, 3}));
    }
}

TEST_F(MovementTest, TurnInPlaceKeepsRunningTurnFrame) {
    // Here the turn action is already running, so the routine must not start it again and the
    // frame stays at 2.
    Running(17);
    g_FieldPadBits = kDown;
    int32_t mode = 17;
    Scene_UpdateEntityFacingFromPad(&actor_, &mode);
    EXPECT_EQ(actor_.anim.fixed, 2 * kOne);
}

// Called with no direction held (the rules never do), nothing turns or moves.
TEST_F(MovementTest, NoDirectionLeavesFacingAndVelocity) {
    for (Routine routine : {Scene_UpdatePlayerEntity, Scene_UpdateEntityFacing, Scene_UpdateEntityFacingFromPad}) {
        Running(22);
        actor_.rot_y = 1234;
        // The run bit is held but is no direction, so the test also shows that other pad bits are
        // not taken for one.
        g_FieldPadBits = kRun;
        int32_t mode = 22;
        routine(&actor_, &mode);
        EXPECT_EQ(actor_.rot_y, 1234);
        EXPECT_EQ(Velocity(), (Motion{1, 2, 3}));
    }
}

// ---------------------------------------------------------------- ApplyMatrixLV

VECTOR Reference(const MATRIX& m, const VECTOR& v) {
    // The inputs are widened to 64 bits before multiplying. A product of a 16-bit element and a
    // 32-bit component stays within 46 bits and a sign, so the sum of three can't overflow.
    const int64_t in[3] = {v.vx, v.vy, v.vz};
    int32_t out[3];
    for (int i = 0; i < 3; ++i) {
        int64_t s = 0;
        for (int j = 0; j < 3; ++j) s += int64_t{m.m[i][j]} * in[j];
        // The shift comes after the whole sum, so fractions are dropped once, and negative results
        // round down: -1 >> 12 is -1. The casts keep the low 32 bits, so a result too large for a
        // component wraps instead of being clamped.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(s >> 12)));
    }
    return {out[0], out[1], out[2], 0};
}

void ExpectProduct(const MATRIX& m, const VECTOR& v) {
    VECTOR out{};
    // The function returns its output pointer, which callers may use to chain calls.
    EXPECT_EQ(ApplyMatrixLV(&m, &v, &out), &out);
    const VECTOR want = Reference(m, v);
    EXPECT_EQ(out.vx, want.vx) << v.vx << " " << v.vy << " " << v.vz;
    EXPECT_EQ(out.vy, want.vy) << v.vx << " " << v.vy << " " << v.vz;
    EXPECT_EQ(out.vz, want.vz) << v.vx << " " << v.vy << " " << v.vz;
}

TEST(MatrixLVTest, FixedCases) {
    MATRIX identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 4096;
    // These elements are a single step above zero, a single step below it and one step under 1.0.
    // They show how small products are rounded.
    MATRIX tiny{};
    tiny.m[0][0] = 1;
    tiny.m[1][0] = -1;
    tiny.m[2][0] = 4095;
    MATRIX extreme{};
    for (auto& row : extreme.m)
        for (auto& e : row) e = -32768;
    // The values sit around multiples of 2^15, where a product built from a lower and an upper
    // part can lose a carry. 0x3FFFFFFF >> 15 is 0x7FFF, the largest signed 16-bit value;
    // 0x40000000 gives 0x8000, one too many.
    const VECTOR vectors[] = {
        {-1, 0, 0, 0},
        {1, 0, 0, 0},
        {0x7FFF, -0x8000, 0x8000, 0},
        {-0x7FFF, 0x8001, -0x10000, 0},
        {0x3FFFFFFF, -0x3FFFFFFF, 12345, 0},  // the largest the upper part fits IR
        {0x40000000, -0x40000000, 0, 0},
        {INT32_MAX, INT32_MIN, -1, 0},
    };
    for (const MATRIX* m : {&identity, &tiny, &extreme})
        for (const VECTOR& v : vectors) ExpectProduct(*m, v);

    VECTOR out{};
    const VECTOR minusOne{-1, 0, 0, 0};
    ApplyMatrixLV(&identity, &minusOne, &out);
    EXPECT_EQ(out.vx, -1);
    ApplyMatrixLV(&tiny, &minusOne, &out);
    EXPECT_EQ(out.vx, -1) << "1 x -1 / 4096 rounds down";
    // The second row is -1 x -1 = 1, and 1 / 4096 rounds down to 0. The third is -4095 / 4096,
    // which rounds down to -1, so rounding is towards minus infinity and not towards zero.
    EXPECT_EQ(out.vy, 0);
    EXPECT_EQ(out.vz, -1);
}

TEST(MatrixLVTest, RandomAgainst64BitProduct) {
    // The seed is fixed, so a failure comes back with the same numbers on the next run.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int32_t> element(-32768, 32767);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int> width(0, 31);
    for (int n = 0; n < 4000; ++n) {
        MATRIX m{};
        for (auto& row : m.m)
            for (auto& e : row) e = static_cast<int16_t>(n % 2 ? element(rng) : element(rng) / 8);
        VECTOR v{};
        // Without the shift nearly all values would be large. Shifting by 0 to 31 bits spreads
        // them over small and large magnitudes, and the sign is kept.
        for (int32_t* c : {&v.vx, &v.vy, &v.vz}) *c = any(rng) >> width(rng);  // all magnitudes
        ExpectProduct(m, v);
        // One failing matrix is enough to look into; going on could repeat the message thousands
        // of times.
        if (HasFailure()) break;
    }
}

TEST(MatrixLVTest, OutputMayBeTheInput) {
    MATRIX m{};
    // The matrix swaps x and y and multiplies z by -2. If the function stored the new x before
    // reading the old one, y would come out as -300000 instead of 100000.
    m.m[0][1] = 4096;
    m.m[1][0] = 4096;
    m.m[2][2] = -8192;
    VECTOR v{100000, -300000, 5, 0};
    ApplyMatrixLV(&m, &v, &v);
    EXPECT_EQ(v.vx, -300000);
    EXPECT_EQ(v.vy, 100000);
    EXPECT_EQ(v.vz, -10);
}

}  // namespace
}  // namespace movementtest
