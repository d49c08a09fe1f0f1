// Player movement under pad control: the rule tables chosen by the player's
// input mode and the stand, walk, run and turn routines they run. Velocities
// are worked out relative to the pad (x right, z toward the camera's back)
// and turned into world axes through the camera's basis.
#include "field/movement.h"

#include <cstdint>

#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "libgte/libgte.h"
#include "math/matrix_lv.h"
#include "render/camera.h"
#include "script/script.h"

uint32_t g_FieldMoveLock;

namespace {

// Field-pad bits the rules look at.
constexpr uint32_t kPadRun = 0x01;
constexpr uint32_t kPadUp = 0x08;
constexpr uint32_t kPadRight = 0x10;
constexpr uint32_t kPadDown = 0x20;
constexpr uint32_t kPadLeft = 0x40;
constexpr uint32_t kPadDirections = kPadUp | kPadRight | kPadDown | kPadLeft;

// Speeds in units per frame (16.16) before the factor and the actor's speed.
constexpr int32_t kWalkSpeed = 0x50000;
constexpr int32_t kRunSpeed = 0x168000;
constexpr int32_t kBattleSlowedSpeed = 0xB4000;
constexpr int32_t kBattleHastedSpeed = 0x21C000;
constexpr int32_t kInvSqrt2 = 46340;  // 1 / sqrt 2 in 16.16

// State flags of the player's combatant.
constexpr int32_t kStatusPair67 = 0xC0;
constexpr int32_t kStatusPair67Slowed = 0x40;  // value 1
constexpr int32_t kScrambleShift = 17;         // bits 17-18: quarter turns added

// A pad frame whose header is at least this comes from an analog stick.
constexpr uint16_t kAnalogHeader = 0x7000;
constexpr int32_t kStickCentre = 128;

SceneFlagRecord mode04[] = {
    {SCENE_FLAG_ANY_HELD, 0, kPadDirections, Scene_UpdateEntityFacing},
    {0, 0, 0, nullptr},
};
SceneFlagRecord mode05[] = {
    {SCENE_FLAG_ALL_HELD | SCENE_FLAG_ANY_HELD, kPadRun, kPadDirections, Scene_UpdateEntityFacing},
    {SCENE_FLAG_ANY_HELD, 0, kPadDirections, Scene_UpdatePlayerEntity},
    {0, 0, 0, Scene_Init},
};
SceneFlagRecord mode11[] = {
    {SCENE_FLAG_ANY_HELD, 0, kPadDirections, Scene_UpdateEntityFacingFromPad},
    {0, 0, 0, Scene_SyncEntityAction},
};
SceneFlagRecord mode15[] = {
    {SCENE_FLAG_ALL_HELD | SCENE_FLAG_ANY_HELD, kPadRun, kPadDirections, Scene_UpdateEntityFacing},
    {SCENE_FLAG_ANY_HELD, 0, kPadDirections, Scene_UpdatePlayerEntity},
    {0, 0, 0, nullptr},
};
SceneFlagRecord mode16[] = {
    {SCENE_FLAG_ALL_HELD | SCENE_FLAG_ANY_HELD, kPadRun, kPadDirections, Scene_UpdateEntityFacing},
    {SCENE_FLAG_ANY_HELD, 0, kPadDirections, Scene_UpdatePlayerEntity},
    {0, 0, 0, Scene_Init},
};

FieldActor* Actor(void* actor) { return static_cast<FieldActor*>(actor); }

// The player's combatant record in battle; null outside battle and for an
// actor without a record, which then moves as on the field.
Combatant* BattleCore(FieldActor* actor) {
    if (!(g_GameStateBlock.flags & GSB_BATTLE) || !actor->state) return nullptr;
    return AsCombatant(actor->state);
}

int32_t StateFlags(const FieldActor* actor) {
    return actor && actor->state ? AsCombatant(actor->state)->stateFlags : 0;
}

// Scrambled controls add quarter turns from the player's state and a half turn.
bool Scrambled() { return (g_FieldMoveLock & FIELD_MOVE_SCRAMBLED) && g_PlayerEntity; }
int32_t ScrambleTurn() { return ((StateFlags(g_PlayerEntity) >> kScrambleShift) & 3) * 1024 + 2048; }

void StopMotion(FieldActor* actor) {
    actor->motion_x = 0;
    actor->motion_y = 0;
    actor->motion_z = 0;
}

void Stand(FieldActor* actor, int32_t* mode) {
    if (*mode == PLAYER_ACTION_STAND) return;
    StopMotion(actor);
    Entity_SetActionMode(actor, PLAYER_ACTION_STAND);
    *mode = PLAYER_ACTION_STAND;
}

bool AnalogPad() { return g_PadPackets[0].header >= kAnalogHeader; }

// The stick's direction relative to the camera, 0 (toward the camera's back)
// to 4095.
int32_t StickAngle() {
    const int32_t x = g_PadPackets[0].leftX - kStickCentre;
    const int32_t y = g_PadPackets[0].leftY - kStickCentre;
    int32_t a = ratan2(y, x) - 1024;
    if (a < 0) a += 4096;
    return a;
}

struct Heading {
    int32_t facing;
    int32_t vx, vz;  // pad-relative velocity
};

// The digital pad's heading for distance `d`: up before down, left before
// right. False with no direction held.
bool DigitalHeading(int32_t d, Heading* h) {
    const uint32_t bits = g_FieldPadBits;
    const int32_t s = Math_FixedMul(d, kInvSqrt2);
    if (bits & kPadUp) {
        if (bits & kPadLeft) *h = {1536, -s, s};
        else if (bits & kPadRight) *h = {2560, s, s};
        else *h = {2048, 0, d};
    } else if (bits & kPadDown) {
        if (bits & kPadLeft) *h = {512, -s, -s};
        else if (bits & kPadRight) *h = {3584, s, -s};
        else *h = {0, 0, -d};
    } else if (bits & kPadLeft) {
        *h = {1024, -d, 0};
    } else if (bits & kPadRight) {
        *h = {3072, d, 0};
    } else {
        return false;
    }
    return true;
}

// Hook 20: handlers may change the factor, which is read back.
int32_t MoveFactor(FieldActor* actor, bool running, bool combat) {
    int32_t factor = actor->move_factor;
    VnHookPlayerMove payload{actor, &factor, running ? 1 : 0, combat ? 1 : 0};
    vn_hook_dispatch(VN_HOOK_PLAYER_MOVE, &payload);
    return factor;
}

// Facing and velocity from the pad for `d` units per frame.
void Steer(FieldActor* actor, int32_t d) {
    Heading h;
    if (AnalogPad()) {
        const int32_t a = StickAngle();
        h.facing = g_GeomScroll.position.baseAngleAnalog + a;
        h.vx = Math_FixedMul(-d, rsin(a) * 16);
        h.vz = Math_FixedMul(-d, rcos(a) * 16);
    } else if (DigitalHeading(d, &h)) {
        h.facing += g_GeomScroll.position.baseAngleDigital;
    } else {
        return;  // no direction held: nothing to steer by
    }

    const bool scrambled = Scrambled();
    if (scrambled) h.facing += ScrambleTurn();
    actor->rot_y = static_cast<int16_t>(h.facing & 4095);

    MATRIX basis{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) basis.m[r][c] = g_GeomScroll.position.cameraBasis.m[r][c];
    const VECTOR v{h.vx, 0, h.vz, 0};
    VECTOR world;
    ApplyMatrixLV(&basis, &v, &world);
    actor->motion_x = world.vx;
    actor->motion_y = world.vy;
    actor->motion_z = world.vz;

    if (scrambled) {
        actor->motion_x = -actor->motion_x;
        actor->rot_y = static_cast<int16_t>(-actor->rot_y & 4095);
    }
}

}  // namespace

SceneFlagRecord* g_EntityInputRulesByMode[50] = {
    nullptr, nullptr, nullptr, nullptr, mode04,  mode05,  nullptr, nullptr, nullptr, nullptr,  // 0-9
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mode05,  mode11,  nullptr, nullptr,  // 10-19
    nullptr, mode15,  mode16,  mode05,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 20-29
};

void Scene_Init(void* ctx, int32_t* mode) {
    if (g_GameStateBlock.flags & GSB_BATTLE) return Scene_SyncEntityAction(ctx, mode);
    Stand(Actor(ctx), mode);
}

void Scene_SyncEntityAction(void* ctx, int32_t* mode) {
    FieldActor* actor = Actor(ctx);
    Combatant* core = BattleCore(actor);
    if (!core) return Stand(actor, mode);
    const int32_t base = core->actionMode12;
    if (*mode == base) return;
    Entity_SetAction(actor, base);
    StopMotion(actor);
    *mode = base;
}

void Scene_UpdateEntityFacing(void* ctx, int32_t* mode) {
    FieldActor* actor = Actor(ctx);
    Combatant* core = BattleCore(actor);
    int32_t speed = kRunSpeed;
    if (core) {
        if ((core->stateFlags & kStatusPair67) == kStatusPair67Slowed) speed = kBattleSlowedSpeed;
        else if (core->stateFlags & COMBATANT_HASTE) speed = kBattleHastedSpeed;
        if (core->actionMode13 != *mode) Entity_SetActionMode(actor, core->actionMode13);
    } else if (*mode != PLAYER_ACTION_RUN) {
        Entity_SetActionMode(actor, PLAYER_ACTION_RUN);
    }
    const int32_t factor = MoveFactor(actor, true, core != nullptr);
    Steer(actor, Math_FixedMul(Math_FixedMul(speed, factor), actor->move_speed << 4));
}

void Scene_UpdatePlayerEntity(void* ctx, int32_t* mode) {
    FieldActor* actor = Actor(ctx);
    if (BattleCore(actor)) return Scene_UpdateEntityFacing(ctx, mode);
    if (*mode != PLAYER_ACTION_WALK) Entity_SetActionMode(actor, PLAYER_ACTION_WALK);
    const int32_t factor = MoveFactor(actor, false, false);
    Steer(actor, Math_FixedMul(Math_FixedMul(kWalkSpeed, factor), actor->move_speed << 4));
}

void Scene_UpdateEntityFacingFromPad(void* ctx, int32_t*) {
    FieldActor* actor = Actor(ctx);
    Entity_SetAction(actor, PLAYER_ACTION_TURN);
    int32_t angle;
    Heading h;
    if (AnalogPad()) angle = StickAngle() + g_GeomScroll.position.baseAngleAnalog;
    else if (DigitalHeading(0, &h)) angle = h.facing + g_GeomScroll.position.baseAngleDigital;
    else return;  // no direction held: the facing stays
    if (Scrambled()) actor->rot_y = static_cast<int16_t>(-(angle + ScrambleTurn()) & 4095);
    else actor->rot_y = static_cast<int16_t>(angle & 4095);
}
