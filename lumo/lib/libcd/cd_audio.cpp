// CD audio streaming: CD-DA tracks read straight from the open track file, and
// XA ADPCM sectors decoded, resampled from 37800 Hz to the output's 44100 Hz
// and mixed through the CD attenuation. The sound processor pulls the frames
// on the audio thread; the drive commands start and stop the streams on the
// game thread, both under the audio mutex.
//
// Nothing is logged here: a failed read is simply how a stream ends.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "libcd/cd_internal.h"
#include "lumo/cd_audio.h"
#include "lumo/kernel.h"
#include "platform/audio.h"

// Prediction coefficients in 1/64 units.
const int xa_pos[4] = {0, 60, 115, 98};
const int xa_neg[4] = {0, 0, -52, -55};

namespace {

constexpr int kRawSector = 2352;
constexpr int kCddaReadBytes = 8 * kRawSector;  // 4704 frames
constexpr int kSoundGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kUserDataOffset = 24;
constexpr int kStereoFrames = 2016;  // 18 groups x 4 unit pairs x 28
constexpr int kMonoFrames = 4032;    // 18 groups x 8 units x 28
constexpr int kGapLimit = 64;        // skipped sectors in one fetch that end a stream
constexpr uint32_t kPhaseStep = 0xDB6D;  // 37800 / 44100 in 16.16, rounded down

constexpr uint8_t kSubmodeAudio = 0x04;
constexpr uint8_t kSubmodeRealTime = 0x40;

// Kernel event of the drive, raised when a stream's data has ended.
constexpr uint32_t kCdEventClass = 0xF0000003;
constexpr uint32_t kCdEventSpec = 0x1000;

inline int Clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Sectors the drive passes in the time one XA sector plays.
int SectorsPerBlock() { return (CD_mode & CdlModeSpeed) ? 8 : 4; }

void SilenceBlock() {
    std::memset(xa.decoded, 0, sizeof xa.decoded);
    xa.decoded_count = kStereoFrames;
    xa.decoded_pos = 0;
}

// Raw sector `sector` from the installed source: the read callback when there
// is one (it must deliver the whole sector), else the CUE medium.
bool ReadRawSector(int sector, uint8_t* out) {
    if (g_cd_read_cb) {
        LumoCdRead request{static_cast<uint32_t>(sector), kRawSector, out};
        return g_cd_read_cb(&request) == kRawSector;
    }
    return read_raw_sector(sector, out) == 0;
}

void DecodeStereo(const uint8_t* data) {
    for (int g = 0; g < kSoundGroups; ++g) {
        const uint8_t* group = data + g * kGroupBytes;
        for (int s = 0; s < 4; ++s) {
            int16_t* frames = xa.decoded + 2 * (g * 112 + s * 28);
            xa_decode_28(group, 2 * s, &xa.hist_l_old, &xa.hist_l_older, frames, 2);
            xa_decode_28(group, 2 * s + 1, &xa.hist_r_old, &xa.hist_r_older, frames + 1, 2);
        }
    }
    xa.decoded_count = kStereoFrames;
}

void DecodeMono(const uint8_t* data) {
    int16_t unit[28];
    for (int g = 0; g < kSoundGroups; ++g) {
        const uint8_t* group = data + g * kGroupBytes;
        for (int u = 0; u < 8; ++u) {
            xa_decode_28(group, u, &xa.hist_l_old, &xa.hist_l_older, unit, 1);
            int16_t* frames = xa.decoded + 2 * (g * 224 + u * 28);
            for (int j = 0; j < 28; ++j) frames[2 * j] = frames[2 * j + 1] = unit[j];
        }
    }
    xa.decoded_count = kMonoFrames;
}

// The coefficients are formed in integers and turned into floats exactly
// (every one is a multiple of 0.5 far below 2^24), so the three explicit fused
// steps are the only roundings: no compiler contraction can change the result.
__attribute__((always_inline)) inline int16_t Hermite4(int ym1, int y0, int y1, int y2, uint32_t frac_q16) {
    const float x = static_cast<float>(frac_q16) / 65536.0f;
    const float c0 = static_cast<float>(y0);
    const float c1 = static_cast<float>(y1 - ym1) * 0.5f;
    const float c2 = static_cast<float>(2 * ym1 - 5 * y0 + 4 * y1 - y2) * 0.5f;
    const float c3 = static_cast<float>((y2 - ym1) + 3 * (y0 - y1)) * 0.5f;
    float v = std::fma(c3, x, c2);
    v = std::fma(v, x, c1);
    v = std::fma(v, x, c0);
    if (!(v > -32768.0f)) return -32768;
    if (v >= 32767.0f) return 32767;
    // Half away from zero: the truncated value and the exact fraction left,
    // without branches (the direction is as good as random on real audio).
    const int r = static_cast<int>(v);
    const float frac = v - static_cast<float>(r);
    return static_cast<int16_t>(r + static_cast<int>(frac >= 0.5f) - static_cast<int>(frac <= -0.5f));
}

// Output frames from the interpolation history, advancing the input as the
// phase passes each input frame: how many were written before the input
// failed (num_frames when it never did).
__attribute__((always_inline)) inline int ResampleLoop(int16_t* out, int num_frames) {
    for (int i = 0; i < num_frames; ++i) {
        while (xa.phase > 0xFFFF) {
            if (!xa_advance_input()) return i;
            xa.phase -= 0x10000;
        }
        if (is_muted) {
            out[2 * i] = out[2 * i + 1] = 0;
        } else {
            out[2 * i] = Hermite4(xa.rh_l[0], xa.rh_l[1], xa.rh_l[2], xa.rh_l[3], xa.phase);
            out[2 * i + 1] = Hermite4(xa.rh_r[0], xa.rh_r[1], xa.rh_r[2], xa.rh_r[3], xa.phase);
        }
        xa.phase += kPhaseStep;
    }
    return num_frames;
}

// Processors with the fused multiply-add instruction get their own copies of
// the interpolation and the loop around it. A fused step is exact-rounded
// whichever way it is computed; the copies only save the library calls the
// audio thread would otherwise pay six times a frame. The choice is made at
// run time by hand rather than by the loader (resolver functions run before
// the sanitizers' run-times are up).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma"))) int16_t Hermite4Fma(int ym1, int y0, int y1, int y2, uint32_t frac_q16) {
    return Hermite4(ym1, y0, y1, y2, frac_q16);
}
__attribute__((target("fma"))) int ResampleFramesFma(int16_t* out, int num_frames) {
    return ResampleLoop(out, num_frames);
}
bool HasFma() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
#endif

int ResampleFrames(int16_t* out, int num_frames) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasFma()) return ResampleFramesFma(out, num_frames);
#endif
    return ResampleLoop(out, num_frames);
}

// Ends the XA stream; the caller posts the data end once it has let go of
// the audio mutex. The drive is left after the last sector read, unless the
// game has set a position since the stream started: a seek ahead of the next
// read must not be undone by a stream that ran out meanwhile.
void EndXaStream() {
    is_playing = 0;
    xa.active = 0;
    if (xa.cur_abs_sector >= 0 && !xa.pos_moved) CdIntToPos(xa.cur_abs_sector, &CD_pos);
}

// Both paths run with the audio mutex held; `ended` tells the caller to post
// the data end.
int PullCdda(int16_t* out, int num_frames, bool* ended) {
    if (!is_playing || !track_file || num_frames <= 0) return 0;
    int written = 0;
    while (written < num_frames) {
        if (cd_buf_pos >= cd_buf_count) {
            const size_t bytes = std::fread(cd_buf, 1, kCddaReadBytes, track_file);
            if (bytes == 0) {
                is_playing = 0;
                *ended = true;
                break;
            }
            cd_buf_count = static_cast<int>(bytes / 4);
            cd_buf_pos = 0;
            if constexpr (std::endian::native != std::endian::little) {
                for (int i = 0; i < cd_buf_count * 2; ++i) {
                    const auto u = static_cast<uint16_t>(cd_buf[i]);
                    cd_buf[i] = static_cast<int16_t>((u >> 8) | (u << 8));
                }
            }
            if (cd_buf_count == 0) continue;  // a stray tail shorter than a frame
        }
        const int take = std::min(num_frames - written, cd_buf_count - cd_buf_pos);
        int16_t* dst = out + 2 * written;
        if (is_muted) {
            std::memset(dst, 0, static_cast<size_t>(take) * 2 * sizeof(int16_t));
        } else {
            std::memcpy(dst, cd_buf + 2 * cd_buf_pos, static_cast<size_t>(take) * 2 * sizeof(int16_t));
        }
        cd_buf_pos += take;
        written += take;
    }
    return written;
}

int PullXa(int16_t* out, int num_frames, bool* ended) {
    if (!is_playing || !(g_cd_read_cb || track_file) || !xa.active) return 0;
    // A fresh stream first fills the newest history entry, so that the
    // interpolation starts from the stream's own samples.
    while (xa.rh_l[1] == 0 && xa.rh_l[2] == 0 && xa.rh_l[3] == 0 && xa.decoded_pos == 0 &&
           xa.decoded_count == 0) {
        if (!xa_advance_input()) {
            EndXaStream();
            *ended = true;
            return 0;
        }
        if (xa.decoded_count > 0) break;
    }
    const int written = ResampleFrames(out, num_frames);
    if (written < num_frames) {
        EndXaStream();
        *ended = true;
    }
    return written;
}

// The CD attenuation (128 = unity), arithmetic shifts as the formula asks.
void Mix(int16_t* frames, int count) {
    const int ll = ctx.cd_src_l_dst_l, lr = ctx.cd_src_l_dst_r;
    const int rl = ctx.cd_src_r_dst_l, rr = ctx.cd_src_r_dst_r;
    for (int i = 0; i < count; ++i) {
        const int l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = static_cast<int16_t>(Clamp16((ll * l + rl * r) >> 7));
        frames[2 * i + 1] = static_cast<int16_t>(Clamp16((lr * l + rr * r) >> 7));
    }
}

}  // namespace

int16_t hermite4(int ym1, int y0, int y1, int y2, uint32_t frac_q16) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasFma()) return Hermite4Fma(ym1, y0, y1, y2, frac_q16);
#endif
    return Hermite4(ym1, y0, y1, y2, frac_q16);
}

void xa_decode_28(const uint8_t* group, int unit, int* old, int* older, int16_t* out, int stride) {
    const uint8_t param = group[4 + unit];
    const int range = param & 0x0F;
    const int shift = range <= 12 ? 12 - range : 9;
    const int f = (param >> 4) & 0x03;
    const int pos = xa_pos[f], neg = xa_neg[f];
    const int nibble_shift = (unit & 1) * 4;
    int o = *old, oo = *older;
    for (int j = 0; j < 28; ++j) {
        const int nibble = (group[16 + unit / 2 + 4 * j] >> nibble_shift) & 0x0F;
        const int t = nibble >= 8 ? nibble - 16 : nibble;
        // C++ division truncates toward zero, as the stream's decoder wants.
        const int s = t * (1 << shift) + (pos * o + neg * oo + 32) / 64;
        out[j * stride] = static_cast<int16_t>(Clamp16(s));
        oo = o;
        o = s;  // the history keeps the unclamped sum
    }
    *old = o;
    *older = oo;
}

void xa_reset_stream() {
    LumoAudioGuard guard;
    xa.decoded_count = 0;
    xa.decoded_pos = 0;
    xa.hist_l_old = xa.hist_l_older = 0;
    xa.hist_r_old = xa.hist_r_older = 0;
    std::memset(xa.rh_l, 0, sizeof xa.rh_l);
    std::memset(xa.rh_r, 0, sizeof xa.rh_r);
    xa.phase = 0;
    xa.stream_ended = 0;
    xa.silent_sectors_pending = 0;
    xa.pos_moved = 0;
}

void cd_reset_cdda_buffer() {
    LumoAudioGuard guard;
    cd_buf_pos = 0;
    cd_buf_count = 0;
}

int xa_read_and_decode_sector() {
    const int n = SectorsPerBlock();
    if (xa.silent_sectors_pending > 0) {
        xa.silent_sectors_pending = xa.silent_sectors_pending > n ? xa.silent_sectors_pending - n : 0;
        SilenceBlock();
        return 1;
    }
    uint8_t sector[kRawSector];
    if (xa.stream_ended) {
        // The drive keeps passing sectors while nothing plays, until the
        // disc (or the file) has none left.
        for (int i = 0; i < n; ++i) {
            if (!ReadRawSector(xa.cur_abs_sector + 1, sector)) return 0;
            ++xa.cur_abs_sector;
        }
        SilenceBlock();
        return 1;
    }
    const bool filtered = (CD_mode & CdlModeSF) != 0;
    for (int gaps = 0;;) {
        if (!ReadRawSector(xa.cur_abs_sector + 1, sector)) return 0;
        ++xa.cur_abs_sector;
        const uint8_t submode = sector[18];
        const bool audio = (submode & kSubmodeAudio) && (submode & kSubmodeRealTime);
        const bool wanted = !filtered || (sector[16] == xa.filter_file && sector[17] == xa.filter_channel);
        if (audio && wanted) break;
        if (++gaps >= kGapLimit) {
            xa.stream_ended = 1;
            xa.silent_sectors_pending = kGapLimit - n;
            SilenceBlock();
            return 1;
        }
    }
    if ((sector[19] & 0x03) == 1) {
        DecodeStereo(sector + kUserDataOffset);
    } else {
        DecodeMono(sector + kUserDataOffset);
    }
    xa.decoded_pos = 0;
    return 1;
}

int xa_advance_input() {
    if (xa.decoded_pos >= xa.decoded_count) {
        if (!xa_read_and_decode_sector()) return 0;
    }
    const int16_t l = xa.decoded[2 * xa.decoded_pos];
    const int16_t r = xa.decoded[2 * xa.decoded_pos + 1];
    ++xa.decoded_pos;
    for (int i = 0; i < 3; ++i) {
        xa.rh_l[i] = xa.rh_l[i + 1];
        xa.rh_r[i] = xa.rh_r[i + 1];
    }
    xa.rh_l[3] = l;
    xa.rh_r[3] = r;
    return 1;
}

int Lumo_CdPullSamples(int16_t* out, int num_frames) {
    int written = 0;
    bool ended = false;
    {
        LumoAudioGuard guard;
        const uint8_t mode = CD_mode;
        if (mode & CdlModeDA) {
            written = PullCdda(out, num_frames, &ended);
        } else if (mode & CdlModeRT) {
            written = PullXa(out, num_frames, &ended);
        }
        if (!enable_passthrough && written > 0) Mix(out, written);
    }
    // The game's ready callback and event handlers run on the kernel's side,
    // never on this (audio) thread, and not under the audio mutex.
    if (ended) Lumo_KernelPost(cd_data_end);
    return written;
}

int CD_vol(CdlATV* vol) {
    LumoAudioGuard guard;
    ctx.cd_src_l_dst_l = vol->val0;
    ctx.cd_src_l_dst_r = vol->val1;
    ctx.cd_src_r_dst_r = vol->val2;
    ctx.cd_src_r_dst_l = vol->val3;
    // Games ask for full volume with 127 as often as with 128; both leave
    // the samples as they are, rather than 127 shaving a step off each.
    const auto unity = [](uint8_t v) { return v == 127 || v == 128; };
    enable_passthrough = unity(vol->val0) && unity(vol->val2) && vol->val1 == 0 && vol->val3 == 0;
    return 0;
}

void cd_data_end() {
    if (CD_cbready) CD_cbready(CdlDataEnd, nullptr);
    DeliverEvent(kCdEventClass, kCdEventSpec);
}
