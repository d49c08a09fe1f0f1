// The travel map's destinations: ten records, filled at every scene start
// with the map point, the camera paths, the marker model and the links of
// each place the player can travel to.
#pragma once

#include <cstddef>
#include <cstdint>

struct FxCommonEffectSetupRecord {
    int16_t position[3];       // the destination's map point (path 0, point k)
    int16_t reserved06;
    uint8_t motionIndices[4];  // approach target and position paths, replay target and position paths
    int32_t value0c;           // length of the approach in frames
    int32_t value10;           // carried, not read
    int16_t subtype;           // marker model kinds: near,
    int16_t type;              // far
    int16_t variant;           // and middle
    int16_t rotation;          // the marker's turn about the vertical axis (4096 a turn)
    int16_t parameter3c;       // near depth of the marker's level of detail
    int16_t parameter38;       // far depth
    int16_t reserved20;
    uint8_t value22;  // the destination reached with left (255: none)
    uint8_t value23;  // the destination reached with right (255: none)
    uint8_t enabled;  // 1 when the destination can be chosen
    uint8_t value25;  // page of its caption in the message block
    int16_t reserved26;
    int32_t value28;  // carried, not read
    int32_t value2c;  // carried, not read
    int16_t value30;  // approach frame from which the reflections are no longer drawn
    int16_t reserved32;
};
static_assert(sizeof(FxCommonEffectSetupRecord) == 52);
static_assert(offsetof(FxCommonEffectSetupRecord, motionIndices) == 0x08);
static_assert(offsetof(FxCommonEffectSetupRecord, reserved20) == 0x20);
static_assert(offsetof(FxCommonEffectSetupRecord, value22) == 0x22);
static_assert(offsetof(FxCommonEffectSetupRecord, value28) == 0x28);
static_assert(offsetof(FxCommonEffectSetupRecord, value30) == 0x30);

inline constexpr int kFxCommonDestinationCount = 10;

extern FxCommonEffectSetupRecord g_FxCommonEffectSetup[kFxCommonDestinationCount];
