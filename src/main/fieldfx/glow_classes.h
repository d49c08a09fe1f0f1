// The weapon glow classes 0-3: the flash at the player's weapon when a shot
// resolves. Each shot starts a thrown particle, spinning flare layers and a
// core (or point, or twin) glow at the weapon joint; the classes with a
// ground glow and a halo add those only after the weapon rested for ten
// frames.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/builtin_records.h"
#include "fieldfx/fieldfx_types.h"
#include "fieldfx/glow_sprites.h"
#include "math/geometry.h"
#include "pm/process_manager.h"

// What the handlers of one glow object share: the owner, the anchor at its
// weapon joint and the object's copies of the sprite templates (the draw
// handlers change their intensities and offsets). It lies in the object's
// process slot behind the object, so two objects of one class never see each
// other's owner.
struct FieldFxGlowObjectState {
    FieldActor* owner;
    GteShortVector anchor;
    FieldGlowSprite sprite[4];
};
static_assert(sizeof(FieldFxObject) + sizeof(FieldFxGlowObjectState) <= sizeof(PmPrimarySlot));

FieldFxGlowObjectState* FieldFx_GlowObjectState(FieldFxObject* object);

// ---- Handler lists (ended by FieldFx_NoHandler()) and slot sizes (0xFFFF-ended).
extern const FieldFxHandler g_GlowEffectInitList[7], g_GlowEffectUpdateList[7], g_GlowEffectDrawList[7];
extern const FieldFxHandler g_GlowEffectBInitList[5], g_GlowEffectBUpdateList[5], g_GlowEffectBDrawList[5];
extern const FieldFxHandler g_GlowEffectCInitList[4], g_GlowEffectCUpdateList[4], g_GlowEffectCDrawList[4];
extern const FieldFxHandler g_FourLayerGlowInitList[7], g_FourLayerGlowUpdateList[7], g_FourLayerGlowDrawList[7];
extern const uint16_t g_GlowEffectSlotSizes[7], g_GlowEffectBSlotSizes[5], g_GlowEffectCSlotSizes[4],
    g_FourLayerGlowSlotSizes[7];

// ---- Constant tables; the seven-row ones are indexed by the action id - 1.
extern const int16_t g_GlowEffectScaleByAction[7], g_GlowEffectBScaleByAction[7], g_GlowEffectCScaleByAction[7],
    g_FourLayerGlowScaleByAction[7];
extern const GteShortVector g_GlowEffectFlareOffsets[7], g_GlowEffectBFlareOffsets[7],
    g_GlowEffectCFlareOffsets[7], g_FourLayerGlowFlareOffsets[7];
extern const GteShortVector g_GlowEffectHaloOffsets[7], g_FourLayerGlowHaloOffsets[7];
extern const GteShortVector g_GlowEffectPointOffset, g_GlowEffectBPointOffset, g_FourLayerGlowPointOffsetA,
    g_FourLayerGlowPointOffsetB;
extern const GteShortVector g_GlowEffectLayersSpinA, g_GlowEffectBLayersSpinA, g_GlowEffectCLayersSpinA,
    g_FourLayerGlowSpinA;
extern const GteShortVector g_GlowLayers1SpinB, g_GlowEffectBSpinB, g_GlowEffectCLayersSpinB, g_FourLayerGlowSpinB;
extern const GteShortVector g_FourLayerGlowSpinC, g_FourLayerGlowSpinD;
// Uniform flare-layer scales, 4096 = 1.
extern const GteVector g_GlowLayers1Scale, g_GlowEffectBLayersScale, g_GlowLayers3Scale, g_FourLayerGlowScale;
// Lays a sprite flat on the ground.
extern const GteShortVector g_GlowEffectSpriteRotation, g_FourLayerGlowSpriteRotation;

// ---- Class operations.
#define FIELDFX_GLOW_CLASS_OPERATIONS(P)                                                                      \
    void P##_ClassNop0();                                                                                     \
    void P##_PlantScript(PmSlotHeader* header);                                                               \
    int32_t P##_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t unused1,     \
                       intptr_t unused2);                                                                     \
    int32_t P##_RegisterDrawList(PmSlotHeader* header);                                                       \
    int32_t P##_RegisterPairedTables(PmSlotHeader* header);                                                   \
    int32_t P##_CloseTarget(PmSlotHeader* header);                                                            \
    void P##_ClassNop6();
FIELDFX_GLOW_CLASS_OPERATIONS(GlowEffect)
FIELDFX_GLOW_CLASS_OPERATIONS(GlowEffectB)
FIELDFX_GLOW_CLASS_OPERATIONS(GlowEffectC)
FIELDFX_GLOW_CLASS_OPERATIONS(FourLayerGlow)
#undef FIELDFX_GLOW_CLASS_OPERATIONS

// ---- Slot handlers: (object, slot, slot data), result ignored.
#define FIELDFX_GLOW_HANDLER(name) int32_t name(FieldFxObject* object, FieldFxSlot* slot, void* data);
#define FIELDFX_GLOW_HANDLER_SET(P)                                                                           \
    FIELDFX_GLOW_HANDLER(P##_InitOwner) FIELDFX_GLOW_HANDLER(P##_UpdateEnd) FIELDFX_GLOW_HANDLER(P##_DrawNop)  \
    FIELDFX_GLOW_HANDLER(P##_InitParticle) FIELDFX_GLOW_HANDLER(P##_UpdateParticle)                           \
    FIELDFX_GLOW_HANDLER(P##_DrawParticle) FIELDFX_GLOW_HANDLER(P##_InitFlareLayers)                          \
    FIELDFX_GLOW_HANDLER(P##_UpdateFlareLayers) FIELDFX_GLOW_HANDLER(P##_DrawFlareLayers)
FIELDFX_GLOW_HANDLER_SET(GlowEffect)
FIELDFX_GLOW_HANDLER_SET(GlowEffectB)
FIELDFX_GLOW_HANDLER_SET(GlowEffectC)
FIELDFX_GLOW_HANDLER_SET(FourLayerGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_InitCoreGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_UpdateCoreGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_DrawPointGlow)
FIELDFX_GLOW_HANDLER(GlowEffectB_InitPointGlow)
FIELDFX_GLOW_HANDLER(GlowEffectB_UpdatePointGlow)
FIELDFX_GLOW_HANDLER(GlowEffectB_DrawPointGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_InitTwinGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_UpdateTwinGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_DrawTwinGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_InitGroundGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_UpdateGroundGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_DrawGroundGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_InitHaloGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_UpdateHaloGlow)
FIELDFX_GLOW_HANDLER(GlowEffect_DrawHaloGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_InitGroundGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_UpdateGroundGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_DrawGroundGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_InitHaloGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_UpdateHaloGlow)
FIELDFX_GLOW_HANDLER(FourLayerGlow_DrawHaloGlow)
#undef FIELDFX_GLOW_HANDLER_SET
#undef FIELDFX_GLOW_HANDLER
