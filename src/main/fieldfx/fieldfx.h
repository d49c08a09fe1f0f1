// Field-effect services the field engine calls.
#pragma once

#include <cstdint>

#include "fieldfx/fieldfx_types.h"

struct PmCommand;

// Packet cursor of the field effects into the draw slot's packet buffer;
// the field frame loop owns it and resets it at the start of every frame.
extern int32_t g_DrawPacketOffset;

// ---- Script sprites: small camera-facing sprites room scripts put into the
// field (a flip-book puff or a fading flash), stepped and drawn once a frame.

inline constexpr int kFieldScriptSpritePool = 22;
// The pool's last record; every walk goes from it toward the first. Null
// until the pool is set up at room start.
extern FieldScriptSprite* g_FieldFxScriptSpriteList;
// Live sprites.
extern int16_t g_FieldFxScriptSpriteCount;

// Sets up the pool and empties it (room start).
void FieldFx_ClearScriptSprites();
// Steps and draws every live sprite.
void FieldFx_UpdateScriptSprites();
// Emits the sprite the draw parameters describe.
void FieldFx_EmitScriptSpriteQuad();

inline constexpr int kFieldFxTaskProgramCount = 104;

// Task programs by class id - 85: 0-22 built in, 23-29 the glint programs
// bound on demand, 30-103 bound per room.
extern const FieldFxTaskProgram* g_FieldFxTaskPrograms[kFieldFxTaskProgramCount];

// Binds program `index` to the task owner in primary slot `slot`; -1 for an
// index above 103 or an empty entry.
int32_t FieldFx_BindTaskProgram(int32_t slot, int32_t index);

// The task class (class 85) and the eight built-in effect classes (0-7).
extern const PmCommand g_FieldFxTaskClass;
extern const PmCommand g_GlowEffectClass;
extern const PmCommand g_GlowEffectBClass;
extern const PmCommand g_GlowEffectCClass;
extern const PmCommand g_FourLayerGlowClass;
extern const PmCommand g_BurstEffectBClass;
extern const PmCommand g_BurstEffectClass;
extern const PmCommand g_BurstEffectCClass;
extern const PmCommand g_PointSpriteClass;

// The task class's init: the effect texture pages and effect models.
void FieldFx_InitEffectResources();

// Starts one script sprite at a 16-bit position; mode 0 flip-book, 1 fade.
void FieldFx_SpawnScriptSprite(const int16_t* position, int32_t mode, int32_t size, int32_t frame_delay,
                               int32_t r, int32_t g, int32_t b);
