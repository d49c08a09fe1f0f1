// What the library's object-script effect classes share: the 12-byte sprite
// template their controllers fill and their draw handlers pass on, the
// contact cooldown, the owner's joints and sheet, the room's effect models,
// the floor area and the small geometry every handler repeats.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx_types.h"
#include "fieldfx/glow_sprites.h"
#include "fieldfx/object_script.h"
#include "math/geometry.h"

// A glow-sprite template as the classes keep it: the glow-sprite layout
// without its tail.
struct RoomFxSpritePacket {
    uint8_t r, g, b;
    uint8_t pad03;
    uint8_t code;  // texture cell: low four bits the column, high four the row
    uint8_t mode;  // CLUT: low four bits the column, high four the row (a row offset n is n << 4)
    uint8_t zero;  // flip bits: 1 mirrors u, 2 mirrors v
    uint8_t pad07;
    int16_t offset;  // ordering-table offset
    uint16_t depth;  // intensity, 128 = full
};
static_assert(sizeof(RoomFxSpritePacket) == 12);

inline constexpr RoomFxSpritePacket RoomFx_Packet(uint8_t r, uint8_t g, uint8_t b, uint8_t cell, uint8_t clut,
                                                  int16_t offset, uint16_t depth) {
    return RoomFxSpritePacket{r, g, b, 0, cell, clut, 0, 0, offset, depth};
}

// True when every slot size of a class's list (ended by 0xFFFF) fits the
// object's arena, and the sizes live at once (`live`, one count per id) do
// not pass it either.
template <size_t N>
constexpr bool RoomFx_SizesFit(const uint16_t (&sizes)[N], const int (&live)[N - 1]) {
    if (sizes[N - 1] != 0xFFFF) return false;
    int32_t sum = 0;
    for (size_t i = 0; i + 1 < N; ++i) {
        if (sizes[i] > kFieldFxObjectDataBytes) return false;
        sum += int32_t(sizes[i]) * live[i];
    }
    return sum <= kFieldFxObjectDataBytes - 1;
}

// Draws `packet` under `placement` (mode 0 in the world, 1 facing the view).
void RoomFx_DrawPacket(const RoomFxSpritePacket& packet, GteMatrix* placement, uint8_t mode);

// The sprite state every draw handler sets first: texture preset (the
// controller's sheet), colour depth (16 or 256), blend (0 opaque, 1 half,
// 2 added, 3 subtracted, 4 a quarter) and the cell in texels.
void RoomFx_SpriteState(int32_t sheet, int32_t colors, uint8_t blend, int32_t cell_w, int32_t cell_h);

// The controller's contact rule: the cooldown counts down; a waiting hit is
// taken when the cooldown is (or has just become) 0: the cooldown restarts
// at `reload` and the owner's attack connects; otherwise it is dropped.
// True when the hit connected.
bool RoomFx_TickContact(FieldFxObject* object, int16_t* cooldown, int16_t* hit, int32_t reload);

// The owner's joint `index`, joint 0 when its model has fewer parts, an
// identity joint at the origin without a model: joints come from the class
// tables, and the owner's model may be smaller.
const RenderMatrix* RoomFx_Joint(const FieldActor* actor, int32_t index);
GteMatrix RoomFx_JointCopy(const FieldActor* actor, int32_t index);

// The room archive's effect model under `key`, or null when the room lacks
// it: every draw of a null model is skipped by the classes.
FieldTexturedModel* RoomFx_RoomModel(uint32_t key);

// The texture sheet of the owner's room for the class's asset type: 0 or 1,
// -1 when the room has none (the preset then keeps its page).
int32_t RoomFx_Sheet(int32_t type);

// 1 when (x, z) in whole units lies inside the room's effect floor polygon.
bool RoomFx_InsideFloor(int32_t x, int32_t z);

// The next random number, 0-32767.
int32_t RoomFx_Rand();

// An identity placement at (x, y, z).
GteMatrix RoomFx_At(int32_t x, int32_t y, int32_t z);
// An identity placement turned by `angle` about x, at (x, y, z): 1024 lays a
// sprite flat on the floor.
GteMatrix RoomFx_FlatAt(int32_t angle, int32_t x, int32_t y, int32_t z);
// Scales the rotation part's columns by (sx, sy, sz) / 4096.
void RoomFx_Scale(GteMatrix* m, int32_t sx, int32_t sy, int32_t sz);
// out = m's rotation x v + m's translation.
GteShortVector RoomFx_Transform(const GteMatrix& m, const GteShortVector& v);
// out = m's rotation x v, kept in 32 bits.
void RoomFx_Rotate(const GteMatrix& m, const int32_t v[3], int32_t out[3]);

// A shaded ring as the classes keep it in their slots (the console's
// 32-byte layout): its vertices go into the slot's own buffer of
// 2 x kRoomFxRingSegments points, built again before every draw so that two
// rings may share one buffer.
inline constexpr int kRoomFxRingSegments = 16;
struct RoomFxRing {
    RenderColor color0;  // at extent0
    uint8_t pad03;
    RenderColor color1;  // at extent1
    uint8_t pad07;
    uint16_t mode;  // segments
    uint16_t extent0, extent1;
    int16_t offset;  // ordering offset
    int16_t intensity;
    uint8_t pad[14];
};
static_assert(sizeof(RoomFxRing) == 32);
RoomFxRing RoomFx_MakeRing(uint16_t extent0, RenderColor color0, uint16_t extent1, RenderColor color1,
                           int16_t offset);
void RoomFx_DrawRing(const RoomFxRing& ring, GteShortVector* buffer, GteMatrix* placement, uint8_t mode);

// The model render state for an effect model on the effect texture pages:
// page at (px, py) in 4-bit (`eight_bit` false) or 8-bit colour with blend
// `abr`, CLUT at (cx, cy).
void RoomFx_ModelTexture(bool eight_bit, int32_t abr, int32_t px, int32_t py, int32_t cx, int32_t cy);
// Draws `model` (skipped when null) with its colours scaled by `factor` / 128
// for this draw only.
void RoomFx_DrawModelTinted(FieldTexturedModel* model, const GteMatrix* placement, int32_t factor);

// The words of the classes' object scripts.
namespace roomfx {
constexpr uint32_t Start(int id) { return 0x00010000u | uint32_t(id); }
constexpr uint32_t Wait(int n) { return 0x00020000u | uint32_t(uint16_t(n)); }
constexpr uint32_t Set(int r, int v) { return 0x00100000u | uint32_t(r) << 16 | uint32_t(uint16_t(v)); }
constexpr uint32_t Add(int r, int v) { return 0x00200000u | uint32_t(r) << 16 | uint32_t(uint16_t(v)); }
constexpr uint32_t Sub(int r, int v) { return 0x00300000u | uint32_t(r) << 16 | uint32_t(uint16_t(v)); }
constexpr uint32_t Load(int r, int k) { return 0x00400000u | uint32_t(r) << 16 | uint32_t(k); }
constexpr uint32_t Store(int r, int k) { return 0x00500000u | uint32_t(r) << 16 | uint32_t(k); }
// When register r equals (differs from) v, move by dd words.
constexpr uint32_t Beq(int r, int dd, int v) {
    return 0x10000000u | uint32_t(r) << 24 | uint32_t(uint8_t(dd)) << 16 | uint32_t(uint16_t(v));
}
constexpr uint32_t Bne(int r, int dd, int v) {
    return 0x20000000u | uint32_t(r) << 24 | uint32_t(uint8_t(dd)) << 16 | uint32_t(uint16_t(v));
}
constexpr uint32_t Jmp(int dd) { return 0x30000000u | uint32_t(uint8_t(dd)) << 16; }
constexpr uint32_t kEnd = 0xFFFFFFFFu;
}  // namespace roomfx

// The object's owner (its prefix actor).
inline FieldActor* RoomFx_Owner(const FieldFxObject* object) { return object->prefix.actor; }
// Variable k and register r of the running object, 0 when out of range.
int32_t RoomFx_Var(int32_t k);
int32_t RoomFx_Reg(int32_t r);
// Marks the slot done: freed after this frame's update pass.
inline void RoomFx_Done(FieldFxSlot* slot) { slot->flag = FIELDFX_SLOT_DONE; }
// The controller's common close test.
inline void RoomFx_DoneWhenLast(FieldFxSlot* slot) {
    if (FieldFx_IsLastSlotHalted()) RoomFx_Done(slot);
}

// Closing of the classes that leave the owner's action byte alone: state 4
// and, for an owner with a state, its hold count cleared.
int32_t RoomFx_Release(PmSlotHeader* slot);

// The module state each class clears when a room binds it.
void RoomEffect_ResetDropFieldState();
void RoomEffect_ResetEffectSequenceState();
void RoomEffect_ResetFallingBurstState();
void RoomEffect_ResetGlowOrbState();
void RoomEffect_ResetGroundEruptionState();
void RoomEffect_ResetOrbitSetState();
void RoomEffect_ResetPairedGlowState();
void RoomEffect_ResetThreeParticleState();
void RoomEffect_ResetTwelveElementState();
