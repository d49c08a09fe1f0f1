// The voice work's composition: each sounding track's volume, pan and pitch
// shadow (music tracks with the bank's music volume and the global pitch
// scale, effect tracks with their own volume and pitch value), the LFO steps
// that feed them, and the writes of a shadow's dirty registers to one voice
// of the sound processor. Also the disc-audio input mix.
//
// Every register write goes through Lumo_SpuWrite, which holds the audio
// mutex for the single write; the ADSR setters hold it across their read of
// the register image and the write, so the mixer never sees half a word.
// The game's arithmetic is 32-bit and wraps; the results land in the u16/s16
// fields of the shadow as the console would store them.
#include <cstdint>

#include "libcd/libcd.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

using namespace orka;

namespace {

// ---- The pan law ----

// 6 i^2 up to 64 (entry 6 is 219), then two straight falls: 24576 at 64 to
// 17418 at 127, 17418 at 128 to 0 at 191, and silence above.
constexpr int16_t PanEntry(int i) {
    if (i == 6) return 219;
    if (i <= 64) return int16_t(6 * i * i);
    // Both falls are floored: the numerators stay positive.
    if (i <= 127) return int16_t((24576 * 63 - (i - 64) * 7158) / 63);
    if (i <= 191) return int16_t((17418 * 63 - (i - 128) * 17418) / 63);
    return 0;
}
static_assert(PanEntry(64) == 24576 && PanEntry(127) == 17418 && PanEntry(128) == 17418);
static_assert(PanEntry(191) == 0 && PanEntry(192) == 0 && PanEntry(5) == 150);

}  // namespace

#define ORKA_PAN4(i) PanEntry(i), PanEntry((i) + 1), PanEntry((i) + 2), PanEntry((i) + 3)
#define ORKA_PAN16(i) ORKA_PAN4(i), ORKA_PAN4((i) + 4), ORKA_PAN4((i) + 8), ORKA_PAN4((i) + 12)
#define ORKA_PAN64(i) ORKA_PAN16(i), ORKA_PAN16((i) + 16), ORKA_PAN16((i) + 32), ORKA_PAN16((i) + 48)
int16_t g_OrkaPanVolumeTable[256] = {ORKA_PAN64(0), ORKA_PAN64(64), ORKA_PAN64(128), ORKA_PAN64(192)};
#undef ORKA_PAN64
#undef ORKA_PAN16
#undef ORKA_PAN4

int32_t g_OrkaPlaybackMode = 1;
uint32_t g_OrkaVoicePortamentoResetMask = 0;
CdlATV g_OrkaCdVolume = {};

namespace {

constexpr int kTrackCount = 60;
// Mode 4 inverts the right gain of the odd bits and the left of the even.
constexpr uint32_t kOddBits = 0xAAAAAAu;
constexpr int kCentre = 128;

// Register indices of one voice (the register image's order).
enum VoiceReg : uint32_t {
    kRegVolumeLeft = 0,
    kRegVolumeRight = 1,
    kRegPitch = 2,
    kRegStartAddress = 3,
    kRegAdsrLow = 4,
    kRegAdsrHigh = 5,
    kRegRepeatAddress = 7,
};

int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t HighByte(uint32_t value) { return int32_t((value >> 8) & 0xFF); }

bool VoiceInRange(int32_t voice) { return voice >= 0 && voice < kVoices; }
uint32_t RegOffset(int32_t voice, uint32_t reg) { return uint32_t(voice) * 16 + reg * 2; }

void WriteReg(int32_t voice, uint32_t reg, uint32_t value) {
    if (!VoiceInRange(voice)) return;
    Lumo_SpuWrite(RegOffset(voice, reg), uint16_t(value));
}

// Read-modify-write of an ADSR word: `compose` turns the word in the image
// into the new one; the audio mutex (recursive) spans both.
template <typename Compose>
void UpdateAdsr(int32_t voice, uint32_t reg, Compose compose) {
    if (!VoiceInRange(voice)) return;
    LumoAudioGuard guard;
    const uint32_t word = _spu_RXX->raw[RegOffset(voice, reg) >> 1];
    Lumo_SpuWrite(RegOffset(voice, reg), uint16_t(compose(word)));
}

// Where a track record lies: the group of 24 (or 12) records it belongs to
// and its index there. A record outside the track array has no group.
struct TrackPlace {
    OrkaTrack* group = nullptr;
    int index = -1;
    int group_number = -1;
};

TrackPlace PlaceOf(OrkaTrack* track) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(track);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&g_OrkaSequencerTracks[0]);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&g_OrkaSequencerTracks[kTrackCount]);
    if (at < first || at >= end) return {};
    const int n = int((at - first) / sizeof(OrkaTrack));
    const int group_number = n / kBankTracks;
    return {&g_OrkaSequencerTracks[group_number * kBankTracks], n % kBankTracks, group_number};
}

// The record before this one in its group. The first record of a group has
// none: flags 0x10 and 0x20 are ignored there, rather than read the last
// record of the group before (or memory before the array).
const OrkaTrack* PrecedingTrack(OrkaTrack* track) {
    const TrackPlace place = PlaceOf(track);
    if (place.index <= 0) return nullptr;
    return track - 1;
}

// The next wave entry of an LFO position: a 0, 0, k marker first sends the
// position k entries on from its first zero; the position then moves past
// the entry taken.
int16_t TakeWaveEntry(const int16_t** position) {
    const int16_t* at = *position;
    if (at[0] == 0 && at[1] == 0) at += at[2];
    *position = at + 1;
    return *at;
}

// One period tick of an LFO: true (with the entry) when its phase countdown
// ran out, which reloads it with the period.
bool StepLfo(uint16_t* phase, uint16_t period, const int16_t** position, int16_t* entry) {
    // An LFO switched on without a wave (never by the byte code) stays still.
    if (*position == nullptr) return false;
    if (--*phase != 0) return false;
    *phase = period;
    *entry = TakeWaveEntry(position);
    return true;
}

// Steps 2 to 4 of both compositions: the pitch, volume and pan LFOs. `delays`
// makes the pitch and volume LFOs wait for their delay countdowns (music).
void StepLfos(OrkaTrack* track, int32_t vol, bool delays) {
    const uint32_t f = track->flags;
    int16_t entry = 0;
    if ((f & ORKA_TRACK_FLAG_PITCH_LFO) && !(delays && track->pitch_lfo_counter != 0) &&
        StepLfo(&track->pitch_lfo_phase, track->pitch_lfo_duration, &track->pitch_lfo_table, &entry)) {
        const int32_t v = Mul32(track->pitch_lfo_depth, entry) >> 16;
        // The new swing is compared before it is doubled upward.
        if (v != track->pitch_lfo_value) {
            track->pitch_lfo_value = int16_t(v >= 0 ? Mul32(v, 2) : v);
            track->update_flags |= ORKA_VOICE_PARAM_PITCH;
        }
    }
    if ((f & ORKA_TRACK_FLAG_VOLUME_LFO) && !(delays && track->volume_lfo_counter != 0) &&
        StepLfo(&track->volume_lfo_phase, track->volume_lfo_duration, &track->volume_lfo_table, &entry)) {
        const int32_t depth = Mul32(Mul32(vol, HighByte(track->volume_lfo_target)), 512) >> 16;
        const int32_t v = Mul32(entry, depth) >> 15;
        if (v != track->volume_lfo_value) {
            track->volume_lfo_value = int16_t(v);
            track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
        }
    }
    if ((f & ORKA_TRACK_FLAG_PAN_LFO) &&
        StepLfo(&track->aux_lfo_phase, track->aux_lfo_duration, &track->aux_lfo_table, &entry)) {
        const int32_t v = Mul32(HighByte(track->aux_lfo_target), entry) >> 15;
        if (v != track->aux_lfo_value) {
            track->aux_lfo_value = int16_t(v);
            track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
        }
    }
}

// Step 1: expression times track volume.
int32_t TrackLevel(const OrkaTrack* track) {
    return Mul32(int16_t(uint32_t(track->expression_value) >> 16), HighByte(track->volume_base)) >> 7;
}

// Step 5 (flag 0x20): the level comes from the preceding record's pitch.
int32_t LevelFromPreceding(OrkaTrack* track, const OrkaTrack* preceding, int32_t vol) {
    if (!(track->flags & ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS) || preceding == nullptr) return vol;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    return Mul32(int16_t(uint32_t(preceding->pitch) << 1), HighByte(track->volume_base)) >> 7;
}

struct Gains {
    int32_t left;
    int32_t right;
};

// The playback mode's gains for `amp` at pan byte `pan`.
Gains PanGains(int32_t amp, int32_t pan, uint32_t bit) {
    Gains g;
    if (g_OrkaPlaybackMode == 1 || g_OrkaPlaybackMode == 4) {
        g.left = Mul32(amp, g_OrkaPanVolumeTable[pan & 0xFF]) >> 15;
        g.right = Mul32(amp, g_OrkaPanVolumeTable[(pan ^ 0xFF) & 0xFF]) >> 15;
        if (g_OrkaPlaybackMode == 4) {
            if (bit & kOddBits) {
                g.right = ~g.right;
            } else {
                g.left = ~g.left;
            }
        }
    } else {
        g.left = g.right = Mul32(amp, g_OrkaPanVolumeTable[kCentre]) >> 15;
    }
    return g;
}

// Step 7's pitch before scaling, when it is to be recomputed: from the
// preceding record's pitch (flag 0x10) or the track's own base. The slide
// accumulator's integer part is signed: a slide downward lowers the pitch.
bool UnscaledPitch(OrkaTrack* track, const OrkaTrack* preceding, int32_t* p) {
    const int32_t lfo_and_slide = Add32(track->pitch_lfo_value, int16_t(track->voice_mask_a >> 16));
    if ((track->flags & ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS) && preceding != nullptr) {
        track->update_flags |= ORKA_VOICE_PARAM_PITCH;
        *p = Add32(preceding->pitch, lfo_and_slide);
        return true;
    }
    if (!(track->update_flags & ORKA_VOICE_PARAM_PITCH)) return false;
    *p = Add32(int32_t(track->pitch_base), lfo_and_slide);
    return true;
}

// A signed scale byte: 0 leaves p, negative values (128 to 255) scale down
// by s/256, positive ones raise by s/128.
int32_t ScalePitch(int32_t p, uint32_t s) {
    if (s == 0) return p;
    if (s > 127) return Mul32(p, int32_t(s)) >> 8;
    return Add32(p, Mul32(p, int32_t(s)) >> 7);
}

OrkaSequencerBank* BankOfGroup(int group_number) {
    if (group_number == 0) return &g_OrkaSequencerState.primary;
    if (group_number == 1) return &g_OrkaSequencerState.secondary;
    return g_OrkaCurrentBankPointer;
}

}  // namespace

void Orka_SetVoiceKeyOff(OrkaTrack* track, uint32_t bit) {
    const TrackPlace place = PlaceOf(track);
    const OrkaTrack* preceding = PrecedingTrack(track);
    int32_t vol = TrackLevel(track);
    StepLfos(track, vol, true);
    vol = LevelFromPreceding(track, preceding, vol);

    if (track->update_flags & ORKA_VOICE_PARAM_VOLUME) {
        const OrkaSequencerBank* bank = BankOfGroup(place.group_number);
        const int32_t music_volume = (bank->pitch_current >> 16) & 0x7F;
        const int32_t amp = Mul32(Add32(vol, track->volume_lfo_value), music_volume) >> 7;
        const int32_t pan = (track->aux_lfo_value + HighByte(track->panpot)) & 0xFF;
        const Gains g = PanGains(amp, pan, bit);
        if ((track->flags & ORKA_TRACK_FLAG_SEND_VOICE) && place.group != nullptr &&
            track->voice_index < kBankTracks) {
            // The send voice's record takes the full gains less the share the
            // track keeps, which follows the send level. (In this order, so a
            // track that is its own send voice ends with its share and a
            // silent send.)
            OrkaTrack* send = &place.group[track->voice_index];
            send->volume_left = int16_t(g.left);
            send->volume_right = int16_t(g.right);
            const Gains own = PanGains(track->pitch_slide_current >> 1, pan, bit);
            track->volume_left = int16_t(own.left);
            track->volume_right = int16_t(own.right);
            send->volume_left = int16_t(send->volume_left - track->volume_left);
            send->volume_right = int16_t(send->volume_right - track->volume_right);
        } else {
            track->volume_left = int16_t(g.left);
            track->volume_right = int16_t(g.right);
        }
    }

    int32_t p = 0;
    if (UnscaledPitch(track, preceding, &p)) {
        const uint32_t s = (uint32_t(g_OrkaGlobalPitchDepth) >> 16) & 0xFF;
        track->pitch = uint16_t(ScalePitch(p, s) & 0x3FFF);
    }
}

void Orka_SetVoiceKeyOn(OrkaTrack* track, uint32_t bit) {
    const OrkaTrack* preceding = PrecedingTrack(track);
    const bool persistent = (track->key_on_mask & kPersistentTag) != 0;
    int32_t vol = TrackLevel(track);
    StepLfos(track, vol, false);
    vol = LevelFromPreceding(track, preceding, vol);

    if (track->update_flags & ORKA_VOICE_PARAM_VOLUME) {
        int32_t amp = Add32(vol, track->volume_lfo_value);
        int32_t pan = kCentre;
        if (!persistent) {
            amp = Mul32(amp, int8_t(HighByte(uint16_t(track->pan_target)))) >> 7;
            pan = (track->aux_lfo_value + HighByte(track->panpot)) & 0xFF;
        }
        const Gains g = PanGains(amp, pan, bit);
        track->volume_left = int16_t(g.left);
        track->volume_right = int16_t(g.right);
    }

    int32_t p = 0;
    if (UnscaledPitch(track, preceding, &p)) {
        const uint32_t e = persistent ? 0 : (track->pitch_offset >> 8) & 0xFF;
        track->pitch = uint16_t(ScalePitch(p, e) & 0x3FFF);
    }
}

void Orka_WriteVoiceParam(int32_t voice, OrkaVoiceParams* params) {
    uint32_t left = params->flags;
    if (left == 0) return;
    // Each step writes its registers when any of its bits is dirty; the
    // writes stop as soon as no dirty bit is left.
    const auto due = [&left](uint32_t bits) {
        if ((left & bits) == 0) return false;
        left &= ~bits;
        return true;
    };
    do {
        if (due(ORKA_VOICE_PARAM_PITCH)) {
            OrkaSpuVoice_SetPitch(voice, params->pitch);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_VOLUME)) {
            OrkaSpuVoice_SetVolume(voice, params->volume_left, params->volume_right);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_START_ADDR)) {
            OrkaSpuVoice_SetStartAddress(voice, params->start_address);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_LOOP_ADDR)) {
            OrkaSpuVoice_SetRepeatAddress(voice, params->loop_address);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_ADSR_SUSTAIN)) {
            OrkaSpuVoice_SetAdsrSustainRate(voice, params->adsr_sustain_rate, params->adsr_sustain_mode);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_ADSR_ATTACK)) {
            OrkaSpuVoice_SetAdsrAttack(voice, params->adsr_attack_rate, params->adsr_attack_mode);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_ADSR_RELEASE)) {
            OrkaSpuVoice_SetAdsrReleaseRate(voice, params->adsr_release_rate, params->adsr_release_mode);
            if (left == 0) break;
        }
        if (due(ORKA_VOICE_PARAM_ADSR_DECAY_SUSTAIN)) {
            OrkaSpuVoice_SetAdsrDecayRate(voice, params->adsr_decay_rate);
            OrkaSpuVoice_SetAdsrSustainLevel(voice, params->adsr_sustain_level);
        }
    } while (false);
    params->flags = 0;
}

void OrkaSpuVoice_SetVolume(int32_t voice, int32_t left, int32_t right) {
    WriteReg(voice, kRegVolumeLeft, uint32_t(left) & 0x7FFF);
    WriteReg(voice, kRegVolumeRight, uint32_t(right) & 0x7FFF);
}

void OrkaSpuVoice_SetPitch(int32_t voice, uint32_t value) { WriteReg(voice, kRegPitch, value); }

void OrkaSpuVoice_SetStartAddress(int32_t voice, uint32_t address) {
    WriteReg(voice, kRegStartAddress, address >> 3);
}

void OrkaSpuVoice_SetRepeatAddress(int32_t voice, uint32_t address) {
    WriteReg(voice, kRegRepeatAddress, address >> 3);
}

void OrkaSpuVoice_SetAdsrAttack(int32_t voice, uint32_t rate, int32_t mode) {
    UpdateAdsr(voice, kRegAdsrLow,
               [&](uint32_t w) { return (w & 0xFF) | rate << 8 | uint32_t(mode >> 2) << 15; });
}

void OrkaSpuVoice_SetAdsrDecayRate(int32_t voice, uint32_t rate) {
    UpdateAdsr(voice, kRegAdsrLow, [&](uint32_t w) { return (w & 0xFF0F) | rate << 4; });
}

void OrkaSpuVoice_SetAdsrSustainLevel(int32_t voice, uint32_t level) {
    UpdateAdsr(voice, kRegAdsrLow, [&](uint32_t w) { return (w & 0xFFF0) | level; });
}

void OrkaSpuVoice_SetAdsrSustainRate(int32_t voice, uint32_t rate, int32_t mode) {
    UpdateAdsr(voice, kRegAdsrHigh,
               [&](uint32_t w) { return (w & 0x3F) | rate << 6 | uint32_t(mode >> 1) << 14; });
}

void OrkaSpuVoice_SetAdsrReleaseRate(int32_t voice, uint32_t rate, int32_t mode) {
    UpdateAdsr(voice, kRegAdsrHigh,
               [&](uint32_t w) { return (w & 0xFFC0) | rate | uint32_t(mode >> 2) << 5; });
}

void Spu_SetVoiceVolume(int32_t volume) {
    if (g_OrkaPlaybackMode & 2) {
        // Mono: each side feeds both outputs at about 0.354 of the level.
        const uint8_t v = uint8_t((Mul32(volume, 2903) >> 13) & 0xFF);
        g_OrkaCdVolume = {v, v, v, v};
    } else {
        const uint8_t v = uint8_t(volume);
        g_OrkaCdVolume = {v, 0, v, 0};
    }
    CdMix(&g_OrkaCdVolume);
}
