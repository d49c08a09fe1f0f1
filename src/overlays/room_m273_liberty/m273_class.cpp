// Module M273's grab: the boss catches a player who stands in front of its
// hand during frames 14 to 29 of its seize, holds it on its hand while it
// squeezes (as often as the script asked), sinks to the floor and lets go.
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_records.h"
#include "field/collision.h"
#include "fieldfx/effect_geometry.h"
#include "libgte/libgte.h"
#include "room_lib/room_grab.h"
#include "room_lib/room_lib.h"
#include "room_m273_liberty/m273_internal.h"

// Runs one grab as a chain of per-tick callbacks held in sub.cb. Init clears the placement state
// and prepares the hold matrix. The approach step tests for a catch, then hands over either to the
// hold step, which follows the owner's animation mode and frame, or to a wait that ends a miss.
// The hold step reads the repeat count and action stored by Configure, so those must be set before
// the squeeze. Progress goes out through a linked script word, and active tells Release whether a
// player still has to be put back.
extern const int16_t g_RoomM273GrabInitAngles[3] = {3072, 512, 576};
// In GTE fixed point 4096 is 1.0, so a diagonal of 3150 is a uniform scale of about 0.77.
extern const GteMatrix g_RoomM273GrabInitMatrix = {{{3150, 0, 0}, {0, 3150, 0}, {0, 0, 3150}}, 0, {0, 0, 0}};
extern const int32_t g_RoomM273GrabInitTranslationX = -256;
extern const int32_t g_RoomM273GrabInitTranslationY = 32;
extern const int32_t g_RoomM273GrabInitTranslationZ = -64;
extern const uint8_t g_RoomM273GrabSelectionByIndex[kRoomM273GrabSelections] = {9, 7, 3};

namespace {

using m273::Frame;
using m273::PrevFrame;

constexpr uint32_t kHeldFlag = 0x10000;
constexpr uint16_t kNoShadowRender = 0x400;
constexpr int16_t kBorrowedId = 0x2C;

constexpr uint8_t kSqueezeMode = 9, kSeizeMode = 16, kHoldMode = 8;
constexpr uint8_t kPlayerBusyAbove = 17;
constexpr int32_t kCatchFrom = 14, kCatchMissedAt = 30, kMissReleasePast = 58;
constexpr int32_t kReach = 384;
constexpr int32_t kSignalLinked = 1, kSignalSeizeOver = 2, kSignalMissed = 3, kSignalOver = 0;
constexpr int32_t kDescentTicks = 16;

RoomPlacementState* StateOf(RoomEnt* ent) { return RoomEnt_State<RoomPlacementState>(ent); }
PmSlotHeader* SlotOf(RoomEnt* ent) { return reinterpret_cast<PmSlotHeader*>(ent); }

// A grab that was never linked has a null signal, and its reports are dropped.
void Signal(RoomPlacementState* s, int32_t v) {
    if (s->sub.signal != nullptr) *s->sub.signal = v;
}

// A missing player or state counts as 0 HP, so the callers treat it like a dead player.
int32_t PlayerHp() {
    const FieldActor* p = g_PlayerEntity;
    return p != nullptr && p->state != nullptr ? AsCombatant(p->state)->curHP : 0;
}

// The owner's hand: the translation of its first model matrix.
bool HandOf(const FieldActor* owner, int32_t hand[3]) {
    if (owner == nullptr || owner->render_object.matrices == nullptr) return false;
    for (int i = 0; i < 3; ++i) hand[i] = owner->render_object.matrices[0].translation[i];
    return true;
}

// True in the one tick that passes the frame, even when the animation skips it: going from 31 to
// 34 crosses 32.
bool Crossed(const FieldActor* a, int32_t frame) { return PrevFrame(a) <= frame && Frame(a) > frame; }

// Each call spends one tick, so callers check that vertical_ticks is not zero first. The unsigned
// sum keeps a wrap well defined.
void Descend(FieldActor* owner, RoomPlacementState* s) {
    owner->pos_y = int32_t(uint32_t(owner->pos_y) + uint32_t(s->vertical_step));
    --s->vertical_ticks;
}

void SetOwnerAction(FieldActor* owner, int32_t index, uint8_t v) {
    if (owner != nullptr && owner->state != nullptr && owner->state->action_state != nullptr)
        owner->state->action_state[index] = v;
}

}  // namespace

void RoomM273_GrabNop0() {}
void RoomM273_GrabNop6() {}
int32_t RoomM273_GrabNop3(PmSlotHeader*) { return 0; }

void RoomM273_GrabInit(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomPlacementState* s = StateOf(ent);
    s->started = 0;
    s->sub.cb = &RoomLib_GrabAwaitStance;
    // The slot keeps what the last process left: a grab never linked to a
    // script word has none.
    s->sub.signal = nullptr;
    s->active = 0;
    s->placement_checked = 0;
    s->pending_action = 0;
    s->phase_countdown = 0;
    s->vertical_ticks = 0;
    s->vertical_step = 0;
    ent->flag3 = 255;
    s->hold = RoomLib_GrabPlacement(g_RoomM273GrabInitMatrix, g_RoomM273GrabInitAngles,
                                    g_RoomM273GrabInitTranslationX, g_RoomM273GrabInitTranslationY,
                                    g_RoomM273GrabInitTranslationZ);
}

// Op 25 links the signal word and op 29 sets up the squeeze. With a = 2 the hold step rewinds
// twice, which makes three squeezes, and b = 1 selects action 7. An index outside the table leaves
// the earlier action, 0 after Init.
int32_t RoomM273_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t) {
    RoomPlacementState* s = StateOf(RoomEnt_Of(slot));
    switch (op) {
    case 25:
        // Only a query's cell is an address: no cell, no write.
        if (query != 0 && a != 0) {
            s->sub.signal = reinterpret_cast<int32_t*>(a);
            *s->sub.signal = kSignalLinked;
        }
        break;
    case 29:
        s->phase_countdown = int16_t(a);
        // The index comes from the script: one outside the table selects
        // nothing.
        if (b >= 0 && b < kRoomM273GrabSelections) s->pending_action = g_RoomM273GrabSelectionByIndex[b];
        break;
    default: break;
    }
    return 0;
}

int32_t RoomM273_GrabRelease(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomPlacementState* s = StateOf(ent);
    SetOwnerAction(ent->link, 0, 4);
    Signal(s, kSignalOver);
    ent->state = PM_STATE_END_REQUESTED;
    // The return clears active, so a player already put down at frame 50 is not moved a second
    // time here. One without HP is put back too, but not sent to idle.
    if (s->active) {
        if (PlayerHp() > 0) Battle_ReturnToIdle();
        RoomM273_ReturnPlayerToPlacement(ent->link, s);
    }
    return 0;
}

// Frames below 14 only wait, and frames 14 to 29 test for a catch. A failed test leaves the
// callback in place, so the next tick tries again. From frame 30, or once the player's mode is
// above 17, the attempt counts as missed.
int32_t RoomLib_GrabOnApproach(RoomEnt* ent) {
    RoomPlacementState* s = StateOf(ent);
    FieldActor* owner = ent->link;
    FieldActor* player = g_PlayerEntity;
    if (owner == nullptr || player == nullptr) return 0;
    const int32_t frame = Frame(owner);
    if (player->mode > kPlayerBusyAbove || frame >= kCatchMissedAt) {
        Signal(s, kSignalMissed);
        s->sub.cb = &RoomM273_GrabWaitRelease;
        return 0;
    }
    if (frame < kCatchFrom) return 0;
    int32_t hand[3];
    if (!HandOf(owner, hand)) return 0;
    const Vec3Fixed from = m273::ModelPosition(owner);
    const Vec3Fixed at{int32_t(uint32_t(hand[0]) << 16), int32_t(uint32_t(hand[1]) << 16),
                       int32_t(uint32_t(hand[2]) << 16)};
    const Vec3Fixed target = m273::ModelPosition(player);
    const int32_t a = FieldFx_VecToAngle(&from, &at);
    const int32_t b = FieldFx_VecToAngle(&from, &target);
    // Accepts a turn from the hand's direction to the player's of -64 to 191 units: 191 + 64 = 255
    // passes, 192 + 64 = 256 sets a masked bit. Bits from 0x1000 up are ignored, so a wrap by a
    // full 4096 does no harm.
    if (((b - a + 64) & 0xF00) != 0) return 0;
    const Vec3Fixed field{player->pos_x, player->pos_y, player->pos_z};
    if (FieldFx_GetDistanceXZ(&field, &at) >= kReach) return 0;

    s->sub.cb = &RoomM273_GrabHoldStep;
    RoomLib_TakePlayer(player, owner, kBorrowedId, s->hold);
    s->active = 1;
    // The position after the take is the one the hold step pins each tick, and the landing spot if
    // the hand ends up outside the floor polygon.
    s->fallback_x = player->pos_x;
    s->fallback_z = player->pos_z;
    return 0;
}

// Lets the missed seize play past frame 58 before Release changes the owner's action.
int32_t RoomM273_GrabWaitRelease(RoomEnt* ent) {
    if (ent->link != nullptr && Frame(ent->link) > kMissReleasePast) return RoomM273_GrabRelease(SlotOf(ent));
    return 0;
}

int32_t RoomM273_GrabHoldStep(RoomEnt* ent) {
    RoomPlacementState* s = StateOf(ent);
    FieldActor* owner = ent->link;
    FieldActor* player = g_PlayerEntity;
    if (owner == nullptr || player == nullptr) return 0;
    // Only a held player is kept on the hand: one put back at frame 50
    // stays where it landed for the rest of the squeeze.
    if (s->active) {
        player->render_object.model_matrix = s->hold;
        player->pos_x = s->fallback_x;
        player->pos_z = s->fallback_z;
    }
    // A player who dies in the grip is put back at once. Clearing the countdown stops further
    // rewinds, and placement_checked makes this run once and turns off the return at frame 50.
    if (!s->placement_checked && (player->state == nullptr || PlayerHp() <= 0)) {
        RoomM273_ReturnPlayerToPlacement(owner, s);
        s->phase_countdown = 0;
        s->placement_checked = 1;
    }
    switch (owner->mode) {
    case kSqueezeMode: {
        const int32_t cur = Frame(owner), prev = PrevFrame(owner);
        // These branches exclude each other and the order decides which one wins. Rewinding to
        // frame 0 lets the start branches below run again for the next squeeze; with the countdown
        // at 0 the animation plays on towards the descent.
        if (prev <= 23 && cur > 23) {
            if (s->phase_countdown > 0) {
                owner->anim.fixed = 0;
                --s->phase_countdown;
            }
        } else if (prev <= 0 && cur > 0) {
            SetOwnerAction(owner, 1, s->pending_action);
        } else if (prev <= 33 && cur > 33) {
            // Down to the floor in 16 frames, the first one now.
            s->vertical_step = int32_t((int64_t(int32_t(uint32_t(g_RoomFloorY) << 16)) - owner->pos_y) / kDescentTicks);
            // A floor 160 units away gives 10 units a tick. The division drops the remainder, at
            // most 15 of the 65536 parts of a unit.
            s->vertical_ticks = kDescentTicks;
            Descend(owner, s);
            // Leaves before the shared Descend below, which would otherwise take a second step in
            // this tick.
            return 0;
        } else if (prev < 50 && cur >= 50) {
            // A clear placement_checked also means the HP test above passed in this tick, so only
            // a living player is sent to idle.
            if (!s->placement_checked) {
                Battle_ReturnToIdle();
                RoomM273_ReturnPlayerToPlacement(owner, s);
            }
        } else if (prev <= 2 && cur > 2) {
            if (PlayerHp() > 0) {
                player->state->flags |= 0x4000;
                if (owner->state != nullptr) owner->state->core_flags |= 0x80000000u;
            }
        } else if (cur >= int32_t(owner->action) - 1) {
            SetOwnerAction(owner, 0, 4);
            return RoomM273_GrabRelease(SlotOf(ent));
        }
        if (s->vertical_ticks != 0) Descend(owner, s);
        return 0;
    }
    case kSeizeMode:
        // After a catch the seize jumps from just past frame 32 to 61, so the frames between
        // belong to a miss.
        if (Crossed(owner, 32)) m273::SetFrame(owner, 61);
        if (Frame(owner) >= int32_t(owner->action) - 1) Signal(s, kSignalSeizeOver);
        return 0;
    case kHoldMode:
        if (Frame(owner) <= 0) SetOwnerAction(owner, 0, 2);
        return 0;
    // An owner in another mode has left the grab, so it ends here and a held player is freed.
    default: return RoomM273_GrabRelease(SlotOf(ent));
    }
}

// Undoes the hold: clears the flags and the borrowed animation, then sets the player down under
// the hand if that point lies on the floor polygon, otherwise at the saved position. Clearing
// active stops the hold step from pinning the player again.
int32_t RoomM273_ReturnPlayerToPlacement(FieldActor* owner, RoomPlacementState* s) {
    FieldActor* player = g_PlayerEntity;
    if (player == nullptr) return 0;
    player->flags &= ~kHeldFlag;
    player->render_object.flags_9C &= uint16_t(~kNoShadowRender);
    player->render_object.animation_source = nullptr;
    player->render_object.animation_state = 0;
    player->render_object.animation_id = 0;
    int32_t hand[3];
    if (HandOf(owner, hand) &&
        Geo_PointInPoly(int32_t(uint32_t(hand[0]) << 16), int32_t(uint32_t(hand[2]) << 16), g_FloorPolygonVertices,
                        g_FloorPolygonVertexCount) != 0) {
        // Matrix translations are whole units and positions are 16.16, hence the shift; it is done
        // unsigned so that a negative coordinate is well defined.
        player->pos_x = int32_t(uint32_t(hand[0]) << 16);
        player->pos_z = int32_t(uint32_t(hand[2]) << 16);
    } else {
        player->pos_x = s->fallback_x;
        player->pos_z = s->fallback_z;
    }
    RoomLib_SettlePlayer(player);
    s->active = 0;
    return 0;
}

// The hold and wait steps are not listed here because they are reached through sub.cb.
extern const PmCommand g_RoomM273GrabClass = {
    &RoomM273_GrabNop0,    &RoomM273_GrabInit,    &RoomM273_GrabConfigure, &RoomM273_GrabNop3,
    &RoomLib_UpdateCallback, &RoomM273_GrabRelease, &RoomM273_GrabNop6,
};
