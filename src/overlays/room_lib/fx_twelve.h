// The three-particle and twelve-element classes: a controller and one worker
// each. Three blobs crawl out in a fan from the owner, twice; a line of
// twelve lights passes through the owner along a direction.
#pragma once

#include <cstdint>

#include "room_lib/room_fx.h"

// The controller of the twelve-element class (and of the paired glow).
struct RoomLibFxMatrixState {
    FieldActor* link;
    GteMatrix matrix;  // the owner's first model matrix at start
    int32_t asset;     // the sprite sheet
    uint16_t reload;
    int16_t cooldown;
    int16_t hit;
    uint8_t pad[6];
};
static_assert(sizeof(RoomLibFxMatrixState) == 56);

struct RoomTwelvePosition {
    int32_t x, y, z, pad;
};

struct RoomLibTick12Rec {
    GteMatrix matrix;  // the owner's matrix turned by the line's x angle
    int16_t frameStep;
    int16_t timerLimit;
    int16_t initialPhase;
    int16_t repeatCount;
    int16_t phaseLimit;
    int16_t phaseStep;
    int8_t state[12];  // 0 waiting, 1 lit, -1 dead
    int8_t timer[12];
    uint16_t phase[12];  // sprite scale
    RoomTwelvePosition position[12];
};

struct RoomTwelveEffectWork {
    RoomLibTick12Rec rec;
    int32_t effectHandle;
};
static_assert(sizeof(RoomTwelveEffectWork) == 288);

struct RoomDebrisClock {
    FieldActor* actor;
    GteMatrix view;  // the owner's first model matrix at start
    uint16_t reload;
    int16_t cooldown;
    int16_t landedFlag;  // a contact waiting to be counted
    uint8_t pad0[2];
    int32_t asset;
    uint8_t pad1[4];
};
static_assert(sizeof(RoomDebrisClock) == 56);

struct RoomDebrisPosition {
    int32_t x, y, z;  // 16.16
};

struct RoomDebrisTriplet {
    int16_t remaining;
    int16_t speed;
    int16_t acceleration;
    int16_t swingLimit;
    int16_t reserved08;  // 1: the extra sprites
    int16_t keepAlive;
    int8_t jitter[3];
    int8_t mode[4];    // 1 moving, 0 stopped
    int8_t landed[4];
    int8_t active[4];  // 0 growing, 1 full size, -1 dead
    uint8_t countdown[4];
    uint8_t size[4];  // intensity
    uint8_t pad0[1];
    uint16_t life[4];
    uint16_t swing[4];
    int16_t phase[4];
    RoomDebrisPosition position[3];
    GteShortVector rotation[3];
    int32_t velocity[3][3];  // unit directions, 4096 = 1
    uint8_t pad1[24];
};
static_assert(sizeof(RoomDebrisTriplet) == 180);

extern RoomFxSpritePacket RoomLib_TwelveEffectPrimaryPacket;
extern RoomFxSpritePacket RoomLib_TwelveEffectSecondaryPacket;
extern RoomFxSpritePacket RoomLib_ThreeParticlePacket;
extern RoomFxSpritePacket RoomLib_ThreeParticleFloorPacket;
extern const RenderColorRampEntry RoomLib_TwelveEffectTable[];
extern const RenderColorRampEntry RoomLib_ThreeParticleTable[];

extern const uint32_t g_RoomThreeParticleScript[];
extern const FieldFxHandler g_RoomThreeParticleInitList[];
extern const FieldFxHandler g_RoomThreeParticleUpdateList[];
extern const FieldFxHandler g_RoomThreeParticleDrawList[];
extern const uint16_t g_RoomThreeParticleSpawnLayout[];

int32_t RoomLib_InitTwelveEffectPackets(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_InitTwelveElementEffect(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_UpdateTwelveElementTimer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TickTwelveElementCounters(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TwelveEffectNop3(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_DrawTwelveElementEffect(FieldFxObject* object, FieldFxSlot* slot, void* data);

int32_t RoomLib_InitThreeParticlePackets(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_InitThreeTransformParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_UpdateThreeParticleTimer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_UpdateDebrisTriplet(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_ThreeParticleNop3(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_DrawThreeTransformParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
