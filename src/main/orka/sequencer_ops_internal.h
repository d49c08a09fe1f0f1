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

// Copies an instrument's envelope rates and modes into the track's voice
// shadow; the release rate and mode only when `with_release` is set.
inline void OrkaOps_CopyEnvelope(OrkaTrack* track, const OrkaInstrument& instrument, bool with_release) {
    track->adsr_attack_rate = instrument.adsr_attack_rate;
    track->adsr_decay_rate = instrument.adsr_decay_rate;
    track->adsr_sustain_level = instrument.adsr_sustain_level;
    track->adsr_sustain_rate = instrument.adsr_sustain_rate;
    track->adsr_attack = instrument.adsr_attack_mode;
    track->adsr_sustain = instrument.adsr_sustain_mode;
    if (with_release) {
        track->adsr_release_rate = instrument.adsr_release_rate;
        track->adsr_release = instrument.adsr_release_mode;
    }
}
