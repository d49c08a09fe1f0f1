// Small helpers shared by the interpreter and its opcode handlers.
#pragma once

#include <cstdint>

#include "orka/orka_internal.h"

// Effect tracks carry parent 1, music tracks 0 (set when a track starts).
inline bool OrkaOps_IsEffect(const OrkaTrack* track) { return track->parent_track_id != 0; }

// A signed little-endian 16-bit field of the byte code.
inline int32_t OrkaOps_ReadS16(const uint8_t* field) { return int16_t(uint16_t(field[0] | field[1] << 8)); }

// A count or duration byte: 0 stands for 256.
inline uint32_t OrkaOps_Count(uint8_t value) { return value != 0 ? value : 256u; }

// Legato bits 0 and 2 and the portamento length.
void OrkaOps_ClearLegato(OrkaTrack* track);
