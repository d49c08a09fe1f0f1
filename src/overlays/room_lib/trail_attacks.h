// The trail bursts: a burst at a joint (a spinning model inside a star and
// a ring, with whirling streaks) that releases glowing trails which steer
// toward the player; every point of a trail's ribbon can hit.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_models.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"

struct RoomSeekingTrail {
    int16_t x, y, z;
    int16_t slot;  // which history the head writes: 0 or 1
    int16_t ax, ay, az;  // flight angles; a streak's spin angles
    int16_t fade;        // 0 while flying, then frames since the head stopped
    int16_t speed;
    uint16_t turn;
    int16_t state;
    int16_t timer;
};
static_assert(sizeof(RoomSeekingTrail) == 24);

inline constexpr int kRoomTrailPoints = 25;
struct RoomSeekingTrailHistory {
    GteShortVector points[kRoomTrailPoints];
};
static_assert(sizeof(RoomSeekingTrailHistory) == 200);

struct RoomModelBurstParticle {
    uint16_t x, y, z;  // the streak's angles
    int16_t reserved06;
    int16_t reserved08;
    int16_t frame;
    int16_t vx, vy;  // angle steps of x and y per frame
};
static_assert(sizeof(RoomModelBurstParticle) == 16);

inline constexpr uint32_t kRoomTrailBurstModelKey = 0xC54A5704u;

extern RoomSeekingTrailHistory g_RoomScatterTrailHistory[2];
extern RoomSeekingTrailHistory g_RoomSeekingTrailHistory[2];
extern GteShortVector g_RoomModelBurstAnchor;
extern GteShortVector g_RoomScatterBurstAnchor;
extern FieldTexturedModel* g_RoomModelBurstAsset;
extern FieldTexturedModel* g_RoomScatterBurstAsset;
extern uint16_t g_RoomModelBurstLayer[16];
extern uint16_t g_RoomScatterBurstLayer[16];
extern FieldFxTrackStore g_RoomModelBurstColors;
extern FieldFxTrackStore g_RoomScatterBurstColors;

intptr_t RoomEffect_ScatterTrailHistory(int32_t mode, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomEffect_SeekingTrailHistory(int32_t mode, intptr_t a, intptr_t b, intptr_t c);

int32_t RoomEffect_ScatterTrailController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_ScatterTrailParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_SeekingTrailController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_SeekingTrailParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_ScatterBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_ScatterBurstParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_ModelBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_ModelBurstParticle(int32_t mode, void* data, intptr_t argument);

void RoomLib_ResetTrailAttackState();
