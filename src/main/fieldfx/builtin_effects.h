// The built-in effects: the object-script classes 0-7 (weapon glows, target
// bursts and the status flash) and the 23 task programs 85-107 (item,
// status, energy-power, revive and transformation effects).
//
// The tabled data (object scripts, task scripts and program rows, colour
// tracks, tints and sprite templates) is generated at build time from
// tools/data/builtin_effects.txt; the classes' handlers and the programs'
// emitters and particles are written in builtin_*.cpp.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx_types.h"
#include "fieldfx/glow_sprites.h"

// ---- Object scripts of classes 0-7 (32-bit words).
extern const uint32_t g_GlowEffectScript[25];
extern const uint32_t g_GlowEffectBScript[13];
extern const uint32_t g_GlowEffectCScript[12];
extern const uint32_t g_FourLayerGlowScript[25];
extern const uint32_t g_BurstEffectBScript[18];
extern const uint32_t g_BurstEffectScript[24];
extern const uint32_t g_BurstEffectCScript[18];
// Steps 0-21 play the stun flash (variable 0 = 0); its branches for poison
// (1) and instant kill (2) land on the sequences at steps 22 and 38.
extern const uint32_t g_PointSpriteScript[56];

// A billboard or a flat oriented sprite, as the burst and point-sprite
// templates hold them.
union FieldFxSpriteState {
    FieldBillboard billboard;
    FieldOrientedSprite oriented;
};
static_assert(sizeof(FieldFxSpriteState) == 44);

// ---- Sprite templates: the values each class's initialize writes into its
// object's copies (the draw handlers then change intensities, cells and
// scales per frame).
extern const FieldGlowSprite g_GlowEffectSprite0, g_GlowEffectSprite1, g_GlowEffectSprite2, g_GlowEffectSprite3;
extern const FieldGlowSprite g_GlowEffectBSprite0, g_GlowEffectBSprite1, g_GlowEffectBSprite2;
extern const FieldGlowSprite g_GlowEffectCSprite0, g_GlowEffectCSprite1;
extern const FieldGlowSprite g_FourLayerGlowSprite0, g_FourLayerGlowSprite1, g_FourLayerGlowSprite2,
    g_FourLayerGlowSprite3;
extern const FieldGlowSprite g_BurstEffectSprite0, g_BurstEffectSprite1, g_BurstEffectSprite2, g_BurstEffectSprite3;
extern const FieldBillboard g_BurstEffectBState0, g_BurstEffectBState1, g_BurstEffectBState2;
extern const FieldBillboard g_BurstEffectCState;
extern const FieldBillboard g_PointSpriteStreakSprite, g_PointSpriteState0, g_PointSpriteState1,
    g_PointSpriteState4;
extern const FieldOrientedSprite g_PointSpriteGroundRingSprite, g_PointSpriteState3;

// ---- Task scripts of programs 85-107: (op, id, argument) triples ending
// with op 0.
extern const uint16_t g_FieldFxTaskScriptCmd85[], g_FieldFxTaskScriptCmd86[], g_FieldFxTaskScriptCmd87[],
    g_FieldFxTaskScriptCmd88[], g_FieldFxTaskScriptCmd89[], g_FieldFxTaskScriptCmd90[], g_FieldFxTaskScriptCmd91[],
    g_FieldFxTaskScriptCmd92[], g_FieldFxTaskScriptCmd93[], g_FieldFxTaskScriptCmd94[], g_FieldFxTaskScriptCmd95[],
    g_FieldFxTaskScriptCmd96[], g_FieldFxTaskScriptCmd97[], g_FieldFxTaskScriptCmd98[], g_FieldFxTaskScriptCmd99[],
    g_FieldFxTaskScriptCmd100[], g_FieldFxTaskScriptCmd101[], g_FieldFxTaskScriptCmd102[],
    g_FieldFxTaskScriptCmd103[], g_FieldFxTaskScriptCmd104[], g_FieldFxTaskScriptCmd105[],
    g_FieldFxTaskScriptCmd106[], g_FieldFxTaskScriptCmd107[];

// ---- Colour tracks. The sampler fills the header and the keys' spans on
// first use, so the tracks are writable; a track has at most 8 keys, the
// last of 0 frames.
inline constexpr int kFieldFxTrackKeys = 8;
struct FieldFxTrackStore {
    RenderColorTrack header;
    RenderColorKey keys[kFieldFxTrackKeys];
    RenderColorTrack* track() { return &header; }
};
static_assert(sizeof(FieldFxTrackStore) == 8 + 8 * kFieldFxTrackKeys);

extern FieldFxTrackStore g_FallingSpriteColorTrack0, g_FallingSpriteColorTrack1, g_BouncingSpriteColorTrack2,
    g_RotatingEffectColorTrack, g_PulsingStarFanColorTrack0, g_PulsingStarFanColorTrack1, g_CosineSparkColorTrack,
    g_RisingSpriteColorTrack, g_ArcingSparkColorTrack, g_ArcingEffectColorTrack, g_EmberColorTrack,
    g_OrbitTrailColorTrack, g_HelicalTrailColorTrack, g_VerticalEffectColorTrack, g_DampedSparkColorTrack,
    g_CosineEffectColorTrack, g_SineSweepColorTrack, g_DiamondParticleColorTrack, g_RingFlashColorTrack,
    g_RingFlashInnerColorTrack, g_JitterSpriteColorTrack, g_TwinModelColorTrack, g_RisingJitterColorTrack,
    g_DriftingEffectColorTrack, g_TiltingSpriteColorTrack, g_StarFanRingGlowColorTrack,
    g_StarFanRingGlowSpinColorTrack, g_ConvergingSpriteColorTrack, g_SettlingEmitterColorTrack,
    g_SettlingSpriteColorTrack, g_FlashBurstColorTrack, g_FadeParticleColorTrack;

// Every track by name, in table order (tests and tools walk them).
struct FieldFxNamedTrack {
    const char* name;
    FieldFxTrackStore* store;
};
extern const FieldFxNamedTrack g_FieldFxBuiltinTracks[];
extern const int g_FieldFxBuiltinTrackCount;

// ---- Tints.
extern const RenderColor g_FieldFxArcingEmitterTint, g_FieldFxArcingSparkTint, g_FieldFxBouncingSpriteTint,
    g_FieldFxCosineEffectTint, g_FieldFxDampedSparkTint, g_FieldFxFanSweepGlowTint, g_FieldFxFanSweepSparkTint,
    g_FieldFxGlowFountainTint, g_FieldFxOrbitHelicalTint, g_FieldFxRingPulseTint, g_FieldFxSparkInnerTint,
    g_FieldFxSparkOuterTint, g_FieldFxSpiralSpriteTint;

// ---- Emitters: task callbacks (mode 0 create, 1 step, 2 draw; see
// FieldFxTaskCallback). Each file keeps its particles to itself.
// Falling, scatter and spiral emitters (programs 85-91).
int32_t FieldFx_FallingSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RotatingEffect(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_PulsingStarFan(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_ScatterBurstEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_CosineSparkEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RisingSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_SpiralEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RingPulse(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_BouncingSpinEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
// Sweep, orbit and spinning-model emitters (programs 92-99).
int32_t FieldFx_FanSweep(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_FanSweepGlow(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_ArcingSparkEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_OrbitingSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_OrbitingSpriteBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_VerticalEffectEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_HelicalSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_DampedSparkEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_PointEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_SpinningModelEmitterB(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RisingSpinEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_DescendingSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
// Wave, diamond, jitter and tilting emitters (programs 100-104).
int32_t FieldFx_CosineEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_SineEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_DiamondEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RingFlash(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_JitterSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_TwinModelEffect(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_RisingJitterEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_DriftingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_TiltingSpriteEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
// A square outline in screen space: four flat lines around the projected
// `position` moved by (x, y) pixels, corners at `radius` turned by `angle`,
// in the colour scaled by intensity / 128 (the caller loads the view).
void FieldFx_DrawDiamondOutline(const GteShortVector* position, int32_t x, int32_t y, int32_t angle,
                                int32_t radius, int32_t depth, int32_t intensity, const RenderColor* color);
// Converging, settling, flash and fade emitters (programs 105-107).
int32_t FieldFx_StarFanRingGlow(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_ConvergingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_SettlingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_FlashBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_GlowFountain(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t FieldFx_FadeEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
