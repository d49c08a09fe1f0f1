// The travel map's fixed tables, typed once in tools/data/travel_map_tables.txt
// and generated at build time: what every destination record starts with,
// and the rules that name the scene after the map.
#pragma once

#include <cstdint>

#include "fx_common/fx_destinations.h"

// A destination record's starting values; the map point comes from the path
// table and `enabled` from bit `enableBit` of script word 3.
struct FxCommonDestinationDefault {
    uint8_t motionIndices[4];
    int32_t frames;  // value0c
    int16_t subtype, type, variant;
    int16_t rotation;
    int16_t nearDepth;  // parameter3c
    int16_t farDepth;   // parameter38
    uint8_t left, right;  // value22, value23
    uint8_t enableBit;
    uint8_t page;  // value25
    int16_t reflectionFrame;  // value30
    int32_t value10, value28, value2c;
};
extern const FxCommonDestinationDefault kFxCommonDestinationDefaults[kFxCommonDestinationCount];

// One rule of the next scene: it matches when the exit destination is `exit`
// (-1: any), script word 74 lies in storyLow..storyHigh (signed) and bit 13 of
// script word 3 is `night` (-1: either). The first matching rule names the
// code; `musicPlays` keeps the song going into that scene.
struct FxCommonExitRule {
    int32_t exit;
    int32_t storyLow, storyHigh;
    int8_t night;
    uint32_t code;
    uint8_t musicPlays;
};
extern const FxCommonExitRule kFxCommonExitRules[];
extern const int kFxCommonExitRuleCount;
