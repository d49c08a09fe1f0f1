// The parts every room attack task program shares.
#include "room_lib/room_attack.h"

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "orka/orka.h"
#include "scene/field_sound.h"

namespace {

constexpr uint32_t kOwnerLinkOn = 1;
constexpr int32_t kPlayerWasHit = 0x4000;
constexpr uint32_t kOwnerHitBit = 0x80000000u;
constexpr uint8_t kActionStarted = 1;
constexpr uint8_t kActionLaunched = 2;

// Null when there is no owner or the owner has no state, so callers have to test it.
FieldActorState* OwnerState() {
    FieldActor* owner = RoomAttack_Owner();
    return owner != nullptr ? owner->state : nullptr;
}

}  // namespace

FieldActor* RoomAttack_Owner() { return FieldFx_TaskOwnerActor(); }

// Gates both RoomAttack_LaunchOwner and RoomAttack_Hit: a task without a context or without this
// flag still draws and moves but changes nothing on its owner.
bool RoomAttack_HitsEnabled() {
    return g_FieldFxTaskContext != nullptr && (g_FieldFxTaskContext->flags & kOwnerLinkOn) != 0;
}

// Moves the owner's action from started to launched only. In any other state the call does
// nothing, so repeating it is harmless.
void RoomAttack_LaunchOwner() {
    if (!RoomAttack_HitsEnabled()) return;
    FieldActorState* state = OwnerState();
    if (state != nullptr && state->action_state != nullptr && *state->action_state == kActionStarted) {
        *state->action_state = kActionLaunched;
    }
}

// Registers a hit on the owner's state and returns whether it was accepted. The hold field must be
// 1 and is replaced by the counter, so with a counter other than 1 further hits are refused until
// the field is 1 again.
bool RoomAttack_Hit(int32_t counter) {
    if (!RoomAttack_HitsEnabled()) return false;
    FieldActorState* state = OwnerState();
    if (state == nullptr) return false;
    if (((state->core_flags & kFieldActorHoldMask) >> kFieldActorHoldShift) != 1) return false;
    // Comes after the checks, so a refused hit leaves the player unmarked. A missing player does
    // not stop the owner's side from being recorded.
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= kPlayerWasHit;
    // Masking drops counter bits that do not fit the field, keeping the neighbouring flags intact.
    const uint32_t field = (uint32_t(counter) << kFieldActorHoldShift) & kFieldActorHoldMask;
    state->core_flags = (state->core_flags & ~kFieldActorHoldMask) | field | kOwnerHitBit;
    return true;
}

bool RoomAttack_PlayerWithin(const GteShortVector& point, int32_t radius) {
    return FieldFx_IsPlayerWithinRadius(&point, radius) != 0;
}

// The distance is tested first, so a player out of range leaves the owner's hold field untouched.
bool RoomAttack_HitWithin(const GteShortVector& point, int32_t radius, int32_t counter) {
    return RoomAttack_PlayerWithin(point, radius) && RoomAttack_Hit(counter);
}

bool RoomAttack_OnFloor(int32_t x, int32_t z) {
    // The polygon test gets 16.16 values. Shifting as unsigned keeps negative coordinates well
    // defined: -2 becomes 0xFFFE0000, which is -2.0. Only the low 16 bits of a coordinate survive.
    return Geo_PointInPoly(int32_t(uint32_t(x) << 16), int32_t(uint32_t(z) << 16), g_FloorPolygonVertices,
                           g_FloorPolygonVertexCount) != 0;
}

// The caller chooses the value that stands for no sound, returned when no scene archive is loaded.
int32_t RoomAttack_TableSound(int32_t id, int32_t value, int32_t none) {
    void* archive = g_GameState.loaded_scene_archive;
    if (archive == nullptr) return none;
    return Orka_SendTableCommand(archive, id, value, 128, 127);
}

bool RoomAttack_HasArchive() { return g_GameState.loaded_scene_archive != nullptr; }

int32_t RoomAttack_OwnerTag() { return FieldFx_GetOwnerProgress(); }

int32_t RoomAttack_OwnerSound(int32_t id) { return FieldFx_PlaySoundAtOwner(id, FieldFx_GetOwnerProgress()); }

void RoomAttack_StopSound(int32_t handle) {
    // -1 is the handle of a sound that was never started, so effects can call this without
    // checking.
    if (handle != -1) Orka_Cmd_21(handle, 0);
}

// The offset is in the joint's own space and turns with it; it is cut to 16 bits before the
// transform.
GteShortVector RoomAttack_Joint(int32_t joint, int32_t x, int32_t y, int32_t z) {
    const GteShortVector local{RoomS16(x), RoomS16(y), RoomS16(z), 0};
    GteShortVector out{};
    FieldFx_TransformMatrixPoint(RoomAttack_Owner(), joint, &local, &out);
    out.pad = 0;
    return out;
}

GteShortVector RoomAttack_JointAngles(int32_t joint) {
    GteShortVector out{};
    FieldFx_GetTransformLookAngles(RoomAttack_Owner(), joint, &out);
    return out;
}

GteShortVector RoomAttack_Player(int32_t mode) {
    GteShortVector out{};
    FieldFx_GetActorPosition(g_PlayerEntity, mode, &out);
    return out;
}

GteShortVector RoomAttack_OwnerModel() {
    GteShortVector out{};
    FieldFx_GetActorPosition(RoomAttack_Owner(), 0, &out);
    return out;
}

// Updates the sprite block shared by the effects. A negative argument leaves its field as the
// previous call set it, so a draw that passes -1 depends on what ran before. The slot is converted
// to a texture page word first.
void RoomAttack_SpriteBlock(int32_t p00, int32_t p02, int32_t palette, int32_t p06, int32_t slot, int32_t p0A,
                            int32_t depth, int32_t ex, int32_t ey) {
    RenderEffectParameters& p = g_FieldFxSpriteParams;
    if (p00 >= 0) p.parameter00 = uint16_t(p00);
    if (p02 >= 0) p.parameter02 = uint16_t(p02);
    if (palette >= 0) p.palette = uint16_t(palette);
    if (p06 >= 0) p.parameter06 = uint16_t(p06);
    if (slot >= 0) p.tpage = FieldFx_TexturePage(slot);
    if (p0A >= 0) p.parameter0A = uint16_t(p0A);
    if (depth >= 0) p.depth = int16_t(depth);
    if (ex >= 0) p.extent_x = uint16_t(ex);
    if (ey >= 0) p.extent_y = uint16_t(ey);
}

// A negative palette takes the one in the shared sprite block, so RoomAttack_SpriteBlock must have
// set it by then.
uint16_t RoomAttack_Clut(int32_t column, int32_t palette, int32_t k) {
    const int32_t pal = palette >= 0 ? palette : g_FieldFxSpriteParams.palette;
    // Palette numbers of 6 and above fall back to the table's first entry instead of reading past
    // it.
    int32_t row = g_FieldFxPaletteTable[pal < 6 ? pal : 0] + k;
    // Only palette 4 has alternate rows: with the flag on, k = 1 lands 5 rows below its table
    // entry instead of 1.
    if (pal == 4 && g_FieldFxAltPaletteFlag != 0) row += 4;
    return uint16_t(GetClut(column, row));
}

void RoomAttack_Quads(const GteShortVector& at, int32_t sx, int32_t sy, int32_t cell, uint16_t clut, int32_t blend,
                      int32_t intensity, const GteRotation* rotation, const RenderColor* colour) {
    FieldFx_DrawShapeQuads(&at, rotation, sx, sy, cell, clut, blend, intensity, colour);
}

int32_t RoomAttack_List(int32_t stride, int32_t count, FieldFxCallbackListCallback callback) {
    return FieldFx_MakeRunningList(stride, count, callback);
}

int32_t RoomAttack_Rand() { return Lumo_Rand(); }

// Maps a non-negative random number to a range around zero: width 10 gives -5 to 4, and width 9
// gives -4 to 4.
int32_t RoomAttack_Centred(int32_t r, int32_t w) {
    // A width the room script sent as 0 (or below) would divide by zero:
    // such a spray scatters nothing.
    if (w < 1) return 0;
    return r % w - w / 2;
}
