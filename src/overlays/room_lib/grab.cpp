// The grab class, and the first step of the rooms' own grab classes.
#include "room_lib/room_grab.h"

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_records.h"
#include "field/collision.h"
#include "fieldfx/effect_geometry.h"
#include "libgte/libgte.h"
#include "render/camera.h"
#include "room_lib/room_lib.h"

namespace {

constexpr uint32_t kHeldFlag = ACTOR_KEEP_MATRIX;  // 0x10000: the grab places the player's model
constexpr uint16_t kNoShadowRender = 0x400;
constexpr uint32_t kAttackHit = 1u << 31;
constexpr int32_t kPlayerWasHit = 0x4000;
constexpr int32_t kViewChanged = 0x80;
constexpr int32_t kFieldHp = 44;

constexpr int32_t kHandPoint = 6;
constexpr int32_t kReach = 256;
constexpr uint8_t kGrabMode = 16;
constexpr uint8_t kSqueezeMode = 7;
constexpr uint8_t kHoldStillMode = 6;
constexpr uint8_t kPlayerBusyAbove = 17;
constexpr int32_t kCatchFrom = 8, kCatchTo = 14;
constexpr int32_t kSqueezeHurtsPast = 2, kSqueezeOverPast = 13, kHoldPoseOverPast = 17;

// The borrowed animation: the player's model is posed from the source's.
constexpr int16_t kBorrowedState = 4, kBorrowedId = 6;
// The player's pose in the hand: turned a quarter about Z, and while held
// scaled by 1.25.
constexpr int32_t kHoldTurn = 3072;
constexpr int32_t kHoldScale = 5120;
constexpr int32_t kHoldOffset[3] = {256, -32, -192};

constexpr int32_t kSignalLinked = 1, kSignalHoldOver = 2, kSignalFinished = 0;

RoomGrabStateTail* StateOf(RoomEnt* ent) { return RoomEnt_State<RoomGrabStateTail>(ent); }
PmSlotHeader* SlotOf(RoomEnt* ent) { return reinterpret_cast<PmSlotHeader*>(ent); }

int32_t Frame(const FieldActor* a) { return a->anim.parts.frame; }
int32_t PreviousFrame(const FieldActor* a) { return a->anim_prev >> 16; }
bool Crossed(const FieldActor* a, int32_t frame) { return PreviousFrame(a) <= frame && Frame(a) > frame; }

// The player's HP as the field reads it; a player without a state has none.
int32_t PlayerHp() {
    const FieldActor* p = g_PlayerEntity;
    return p != nullptr && p->state != nullptr ? AsCombatant(p->state)->curHP : 0;
}

// The source's hand in whole units; false without a source or a hand on its
// model.
bool FindHand(const RoomGrabStateTail* s, int32_t hand[3]) {
    return s->source_actor != nullptr && Render_FindAnimEntry(&s->source_actor->render_object, kHandPoint, hand) != 0;
}

void PlacePlayerModel(int32_t scale, int32_t y) {
    MATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    RotMatrixZ(kHoldTurn, &m);
    if (scale != 4096) {
        const VECTOR s{scale, scale, scale, 0};
        ScaleMatrix(&m, &s);
    }
    RenderMatrix& model = g_PlayerEntity->render_object.model_matrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) model.rotation[i][j] = m.m[i][j];
    model.reserved12 = m.pad;
    model.translation[0] = kHoldOffset[0];
    model.translation[1] = y;
    model.translation[2] = kHoldOffset[2];
}

FieldActor* FindActor(intptr_t type, intptr_t sub) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next)
        if (a->type_id == type && a->sub_id == sub && !(a->flags & ACTOR_DEAD)) return a;
    return nullptr;
}

// Returns the player to its idle action, puts it back and lets go.
int32_t ReturnAndRelease(RoomEnt* ent) {
    Battle_ReturnToIdle();
    RoomEffect_GrabResetPlayer(ent);
    return RoomEffect_GrabRelease(SlotOf(ent));
}

// Puts the player back and lets go, without the idle call: the player has no
// HP left.
int32_t DropAndRelease(RoomEnt* ent) {
    RoomEffect_GrabResetPlayer(ent);
    return RoomEffect_GrabRelease(SlotOf(ent));
}

}  // namespace

void RoomEffect_GrabNop0() {}
void RoomEffect_GrabNop6() {}

void RoomEffect_GrabInit(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomGrabStateTail* s = StateOf(ent);
    s->sub.cb = &RoomEffect_GrabAwaitTarget;
    ent->flag3 = 255;
    s->flag1A = 0;
    s->activated = 0;
    // The process manager leaves the slot body as the last process left it:
    // a grab that is never linked to a script word or a source has none.
    s->sub.signal = nullptr;
    s->source_actor = nullptr;
    s->saved_x = s->saved_z = 0;
}

int32_t RoomEffect_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t) {
    RoomGrabStateTail* s = StateOf(RoomEnt_Of(slot));
    switch (op) {
    case 25:
        if (query != 0) {
            s->sub.signal = reinterpret_cast<int32_t*>(a);
            if (s->sub.signal != nullptr) *s->sub.signal = kSignalLinked;
        }
        break;
    case 512: s->source_actor = FindActor(a, b); break;
    default: break;
    }
    return 0;
}

int32_t RoomEffect_GrabNop3(PmSlotHeader*) { return 0; }

int32_t RoomEffect_GrabUpdate(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    if (ent->sub.cb != nullptr) ent->sub.cb(ent);
    return 0;
}

int32_t RoomEffect_GrabRelease(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomGrabStateTail* s = StateOf(ent);
    if (s->sub.signal != nullptr) *s->sub.signal = kSignalFinished;
    ent->state = PM_STATE_END_REQUESTED;
    if (s->activated) {
        if (PlayerHp() > 0) Battle_ReturnToIdle();
        RoomEffect_GrabResetPlayer(ent);
    }
    return 0;
}

int32_t RoomEffect_GrabAwaitTarget(RoomEnt* ent) {
    if (ent->link->mode == kGrabMode) StateOf(ent)->sub.cb = &RoomEffect_GrabStartOnProximity;
    return 0;
}

int32_t RoomEffect_GrabStartOnProximity(RoomEnt* ent) {
    RoomGrabStateTail* s = StateOf(ent);
    FieldActor* player = g_PlayerEntity;
    if (player->mode > kPlayerBusyAbove) return RoomEffect_GrabRelease(SlotOf(ent));
    const int32_t frame = Frame(ent->link);
    if (frame < kCatchFrom) return 0;
    if (frame > kCatchTo) return RoomEffect_GrabRelease(SlotOf(ent));

    // Without a source there is no hand to catch with: the grab waits out
    // its catching frames and misses.
    int32_t hand[3];
    if (!FindHand(s, hand)) return 0;
    const Vec3Fixed at{hand[0] * 65536, hand[1] * 65536, hand[2] * 65536};
    const Vec3Fixed from{player->pos_x, player->pos_y, player->pos_z};
    if (FieldFx_GetDistanceXZ(&from, &at) >= kReach) return 0;

    s->sub.cb = &RoomEffect_GrabHold;
    Battle_BeginPlayerAction();
    player->flags |= kHeldFlag;
    player->render_object.flags_9C |= kNoShadowRender;
    player->render_object.animation_source = &s->source_actor->render_object;
    player->render_object.animation_state = kBorrowedState;
    player->render_object.animation_id = kBorrowedId;
    PlacePlayerModel(4096, 0);
    s->activated = 1;
    s->saved_x = player->pos_x;
    s->saved_z = player->pos_z;
    return 0;
}

int32_t RoomEffect_GrabHold(RoomEnt* ent) {
    RoomGrabStateTail* s = StateOf(ent);
    FieldActor* player = g_PlayerEntity;
    FieldActor* monster = ent->link;
    PlacePlayerModel(kHoldScale, kHoldOffset[1]);
    player->pos_x = s->saved_x;
    player->pos_z = s->saved_z;

    // A player with no HP left is put back without the idle call, whether
    // the monster lives or not.
    if (PlayerHp() <= 0) return DropAndRelease(ent);
    if (monster->state == nullptr || Battle_GetEnemyContextField(monster, kFieldHp) <= 0)
        return ReturnAndRelease(ent);
    switch (monster->mode) {
    case kSqueezeMode:
        if (Crossed(monster, kSqueezeOverPast)) return ReturnAndRelease(ent);
        if (Crossed(monster, kSqueezeHurtsPast)) {
            player->state->flags |= kPlayerWasHit;
            monster->state->core_flags |= kAttackHit;
        }
        return 0;
    case kGrabMode:
        if (Frame(monster) > kHoldPoseOverPast && s->sub.signal != nullptr) *s->sub.signal = kSignalHoldOver;
        return 0;
    case kHoldStillMode: return 0;
    default: return ReturnAndRelease(ent);
    }
}

int32_t RoomEffect_GrabResetPlayer(RoomEnt* ent) {
    RoomGrabStateTail* s = StateOf(ent);
    FieldActor* player = g_PlayerEntity;
    player->flags &= ~kHeldFlag;
    player->render_object.flags_9C &= uint16_t(~kNoShadowRender);
    player->render_object.animation_source = nullptr;
    player->render_object.animation_state = 0;
    // The player lands under the hand; should the hand be gone from the
    // model, it lands where it was held.
    int32_t hand[3];
    if (FindHand(s, hand)) {
        player->pos_x = hand[0] * 65536;
        player->pos_z = hand[2] * 65536;
    }
    RoomLib_SettlePlayer(player);
    s->activated = 0;
    return 0;
}

void RoomLib_SettlePlayer(FieldActor* player) {
    Entity_FindFloor(player);
    player->motion_x = player->motion_y = player->motion_z = 0;
    player->accel_x = player->accel_y = player->accel_z = 0;
    player->base_x = player->pos_x;
    player->base_y = player->pos_y;
    player->base_z = player->pos_z;
    g_GeomScroll.flags |= kViewChanged;
}

// ---- The rooms' grab classes ----

void RoomLib_TakePlayer(FieldActor* player, FieldActor* source, int16_t joint, const RenderMatrix& placement) {
    Battle_BeginPlayerAction();
    player->flags |= kHeldFlag;
    player->render_object.flags_9C |= kNoShadowRender;
    player->render_object.animation_source = &source->render_object;
    player->render_object.animation_state = kBorrowedState;
    player->render_object.animation_id = joint;
    player->render_object.model_matrix = placement;
}

RenderMatrix RoomLib_GrabPlacement(const GteMatrix& base, const int16_t angles[3], int32_t x, int32_t y, int32_t z) {
    const GteShortVector turn_angles{angles[0], angles[1], angles[2], 0};
    GteMatrix turn{};
    RotMatrixYXZ(&turn_angles, &turn);
    GteMatrix m{};
    MulMatrix0(&base, &turn, &m);
    RenderMatrix out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.rotation[i][j] = m.m[i][j];
    out.translation[0] = x;
    out.translation[1] = y;
    out.translation[2] = z;
    return out;
}

int32_t RoomLib_GrabAwaitStance(RoomEnt* ent) {
    if (ent->link->mode == kGrabMode) ent->sub.cb = &RoomLib_GrabOnApproach;
    return 0;
}

int32_t RoomLib_GrabAwaitStance__scene_e19_cruiser(RoomEnt* ent) {
    if (ent->link->mode == kGrabMode) ent->sub.cb = &RoomLib_GrabOnApproach__scene_e19_cruiser;
    return 0;
}

extern const PmCommand g_RoomGrabHandlers = {
    &RoomEffect_GrabNop0,
    &RoomEffect_GrabInit,
    &RoomEffect_GrabConfigure,
    &RoomEffect_GrabNop3,
    &RoomEffect_GrabUpdate,
    &RoomEffect_GrabRelease,
    &RoomEffect_GrabNop6,
};
