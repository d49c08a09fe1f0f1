// The target bursts (classes 4, 5 and 6) and the status flash (class 7):
// their handler lists, slot sizes, placements and the values each object
// keeps for its handlers. The class tables are declared in fieldfx.h.
//
// Every object keeps its current target (or owner), that point and its own
// copies of the sprite templates in the free bytes of its process slot
// behind the FieldFxObject, so two live objects of one class do not draw
// with each other's targets or colours.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/burst_records.h"
#include "fieldfx/fieldfx_types.h"
#include "math/geometry.h"

// ---- Handler lists (each ended by FieldFx_NoHandler()) and slot sizes
// (ended by 0xFFFF), indexed by the slot id the scripts start.
extern const FieldFxHandler g_BurstEffectBInitList[], g_BurstEffectBUpdateList[], g_BurstEffectBDrawList[];
extern const uint16_t g_BurstEffectBSlotSizes[];
extern const FieldFxHandler g_BurstEffectInitList[], g_BurstEffectUpdateList[], g_BurstEffectDrawList[];
extern const uint16_t g_BurstEffectSlotSizes[];
extern const FieldFxHandler g_BurstEffectCInitList[], g_BurstEffectCUpdateList[], g_BurstEffectCDrawList[];
extern const uint16_t g_BurstEffectCSlotSizes[];
extern const FieldFxHandler g_PointSpriteInitList[], g_PointSpriteUpdateList[], g_PointSpriteDrawList[];
extern const uint16_t g_PointSpriteSlotSizes[];

// The spark placements of class 5: identity rotation scaled uniformly by
// 1348, 948 and 100; the draw handlers write the translation (and the
// camera-facing draw leaves its view-space translation there).
extern GteMatrix g_BurstEffectScaleMatrix0, g_BurstEffectScaleMatrix1, g_BurstEffectScaleMatrix2;
// Lays class 5's ground glow flat.
extern const GteShortVector g_BurstEffectSpriteRotation;

// ---- What each object keeps (written by the initialize operation and the
// target step).
struct BurstEffectBStatics {
    FieldActor* target;
    GteShortVector target_position;
    FieldBillboard state0, state1, state2;
};
struct BurstEffectStatics {
    FieldActor* target;
    GteShortVector target_position;
    FieldGlowSprite sprite0, sprite1, sprite2, sprite3;
};
struct BurstEffectCStatics {
    FieldActor* target;
    GteShortVector target_position;
    FieldBillboard state;
};
struct PointSpriteStatics {
    FieldActor* owner;
    GteShortVector actor_position;  // the integer parts of the owner's field position
    FieldBillboard streak_sprite, state0, state1, state4;
    FieldOrientedSprite ground_ring_sprite, state3;
};

// The record of `object`, which lies in a primary process slot.
BurstEffectBStatics& BurstEffectB_Statics(FieldFxObject* object);
BurstEffectStatics& BurstEffect_Statics(FieldFxObject* object);
BurstEffectCStatics& BurstEffectC_Statics(FieldFxObject* object);
PointSpriteStatics& PointSprite_Statics(FieldFxObject* object);

// ---- Class operations (the PmCommand entries).
void BurstEffectB_ClassNop0();
void BurstEffectB_PlantScript(PmSlotHeader* header);
int32_t BurstEffectB_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t a2,
                            intptr_t a3);
int32_t BurstEffectB_RegisterDrawList(PmSlotHeader* header);
int32_t BurstEffectB_RegisterPairedTables(PmSlotHeader* header);
int32_t BurstEffectB_CloseTarget(PmSlotHeader* header);
void BurstEffectB_ClassNop6();

void BurstEffect_ClassNop0();
void BurstEffect_PlantScript(PmSlotHeader* header);
int32_t BurstEffect_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t a2,
                           intptr_t a3);
int32_t BurstEffect_RegisterDrawList(PmSlotHeader* header);
int32_t BurstEffect_RegisterPairedTables(PmSlotHeader* header);
int32_t BurstEffect_CloseTarget(PmSlotHeader* header);
void BurstEffect_ClassNop6();

void BurstEffectC_ClassNop0();
void BurstEffectC_PlantScript(PmSlotHeader* header);
int32_t BurstEffectC_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t a2,
                            intptr_t a3);
int32_t BurstEffectC_RegisterDrawList(PmSlotHeader* header);
int32_t BurstEffectC_RegisterPairedTables(PmSlotHeader* header);
int32_t BurstEffectC_CloseTarget(PmSlotHeader* header);
void BurstEffectC_ClassNop6();

void PointSprite_ClassNop0();
void PointSprite_PlantScript(PmSlotHeader* header);
int32_t PointSprite_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t a2,
                           intptr_t a3);
int32_t PointSprite_RegisterDrawList(PmSlotHeader* header);
int32_t PointSprite_RegisterPairedTables(PmSlotHeader* header);
int32_t PointSprite_CloseTarget(PmSlotHeader* header);
void PointSprite_ClassNop6();

// ---- Slot handlers: (object, slot, slot data); results are ignored.
#define VN_BURST_HANDLER(name) int32_t name(FieldFxObject* object, FieldFxSlot* slot, void* data)
VN_BURST_HANDLER(BurstEffectB_InitTarget);
VN_BURST_HANDLER(BurstEffectB_UpdateEnd);
VN_BURST_HANDLER(BurstEffectB_DrawNop);
VN_BURST_HANDLER(BurstEffectB_InitSparkCluster);
VN_BURST_HANDLER(BurstEffectB_UpdateSparkCluster);
VN_BURST_HANDLER(BurstEffectB_DrawSparkCluster);
VN_BURST_HANDLER(BurstEffectB_InitSparkPoint);
VN_BURST_HANDLER(BurstEffectB_UpdateSparkPoint);
VN_BURST_HANDLER(BurstEffectB_DrawSparkPoint);

VN_BURST_HANDLER(BurstEffect_InitTarget);
VN_BURST_HANDLER(BurstEffect_UpdateEnd);
VN_BURST_HANDLER(BurstEffect_DrawNop0);
VN_BURST_HANDLER(BurstEffect_InitGroundGlow);
VN_BURST_HANDLER(BurstEffect_UpdateGroundGlow);
VN_BURST_HANDLER(BurstEffect_DrawGroundGlow);
VN_BURST_HANDLER(FieldFx_InitRandomOffsetPairs);
VN_BURST_HANDLER(BurstEffect_UpdateSparkPairs);
VN_BURST_HANDLER(BurstEffect_DrawSparkPairs);
VN_BURST_HANDLER(BurstEffect_InitSparkPoint);
VN_BURST_HANDLER(BurstEffect_UpdateSparkPoint);
VN_BURST_HANDLER(BurstEffect_DrawSparkPoint);
VN_BURST_HANDLER(BurstEffect_InitNop4);
VN_BURST_HANDLER(BurstEffect_UpdateEnd4);
VN_BURST_HANDLER(BurstEffect_DrawNop4);

VN_BURST_HANDLER(BurstEffectC_InitTarget);
VN_BURST_HANDLER(BurstEffectC_UpdateEnd);
VN_BURST_HANDLER(BurstEffectC_DrawNop);
VN_BURST_HANDLER(BurstEffectC_InitTimedSpark);
VN_BURST_HANDLER(BurstEffectC_UpdateTimedSpark);
VN_BURST_HANDLER(BurstEffectC_DrawTimedSpark);

VN_BURST_HANDLER(PointSprite_InitRisingStreak);
VN_BURST_HANDLER(PointSprite_UpdateRisingStreak);
VN_BURST_HANDLER(PointSprite_DrawRisingStreak);
VN_BURST_HANDLER(FieldFx_InitRadialEntries);
VN_BURST_HANDLER(PointSprite_UpdateRadialParticles);
VN_BURST_HANDLER(FieldFx_ProcessInterleavedPoints);
VN_BURST_HANDLER(PointSprite_InitGroundRing);
VN_BURST_HANDLER(PointSprite_UpdateGroundRing);
VN_BURST_HANDLER(PointSprite_DrawGroundRing);
VN_BURST_HANDLER(PointSprite_InitBillboard);
VN_BURST_HANDLER(PointSprite_UpdateBillboardFlash);
VN_BURST_HANDLER(PointSprite_DrawBillboardFlash);
VN_BURST_HANDLER(FieldFx_InitScatteredParticles);
VN_BURST_HANDLER(PointSprite_UpdateScatteredParticles);
VN_BURST_HANDLER(FieldFx_ProcessPointTriples);
VN_BURST_HANDLER(PointSprite_InitOrientedFlash);
VN_BURST_HANDLER(PointSprite_UpdateOrientedFlash);
VN_BURST_HANDLER(PointSprite_DrawOrientedFlash);
#undef VN_BURST_HANDLER
