// Colours effects animate with: keyframe colour tracks, colour ramps and the
// palette rows whose colours cycle.
#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "libgpu/libgpu.h"
#include "math/geometry.h"

namespace {

constexpr int32_t kOne = 4096;
constexpr uint8_t kRampEnd = 255;
constexpr int kClutColors = 16;
constexpr int kVramW = 1024, kVramH = 512;
constexpr uint16_t kPaletteCount = 6;

void Put(RenderColor* out, uint8_t r, uint8_t g, uint8_t b) {
    out->r = r;
    out->g = g;
    out->b = b;
}

}  // namespace

void FieldFx_SampleColorTrack(RenderColorTrack* track, RenderColor* out, int32_t time) {
    RenderColorKey* keys = FieldFx_TrackKeys(track);
    if (track->duration == 0) {
        // First use: the keys' timing is laid out once and kept until the
        // room loader clears it.
        int32_t total = 0, timed = 0;
        for (RenderColorKey* key = keys; key->frames != 0; ++key, ++timed) {
            key->length = key->frames;
            key->start = static_cast<uint16_t>(total);
            total += key->frames;
        }
        track->duration = total;
        track->count = timed;
    }
    if (track->count <= 0) {
        // Nothing timed: the end key is the only colour there is.
        Put(out, keys[0].r, keys[0].g, keys[0].b);
        return;
    }
    const int32_t t = time < track->duration ? time : track->duration;
    int32_t i = track->count - 1;
    while (i > 0 && keys[i].start > t) --i;
    const RenderColorKey& key = keys[i];
    const RenderColorKey& next = keys[i + 1];
    const int32_t w = (t - key.start) * kOne / key.length;
    const uint8_t from[3] = {key.r, key.g, key.b};
    const uint8_t to[3] = {next.r, next.g, next.b};
    uint8_t mixed[3];
    LoadAverageCol(from, to, kOne - w, w, mixed);
    Put(out, mixed[0], mixed[1], mixed[2]);
}

void FieldFx_InterpolateColorRamp(const RenderColorRampEntry* ramp, uint32_t step, RenderColor* out) {
    const RenderColorRampEntry* entry = ramp;
    if (entry->frames == kRampEnd) {
        // A ramp that ends at once is its final colour; nothing follows it.
        Put(out, entry->r, entry->g, entry->b);
        return;
    }
    uint32_t sum = 0;
    for (;;) {
        sum += entry->frames;
        if (step < sum) break;
        if (entry[1].frames == kRampEnd) {
            Put(out, entry[1].r, entry[1].g, entry[1].b);
            return;
        }
        ++entry;
    }
    const RenderColorRampEntry& next = entry[1];
    const uint32_t w = ((sum - step) * kOne) / entry->frames;
    const uint32_t rest = kOne - w;
    Put(out, static_cast<uint8_t>((w * entry->r + rest * next.r) / kOne),
        static_cast<uint8_t>((w * entry->g + rest * next.g) / kOne),
        static_cast<uint8_t>((w * entry->b + rest * next.b) / kOne));
}

void FieldFx_LoadRotatedClutRow(int32_t index, int32_t shift, uint16_t buffer[16]) {
    // The palette table has six rows; any other palette index uses the first.
    const uint16_t palette = g_FieldFxSpriteParams.palette < kPaletteCount ? g_FieldFxSpriteParams.palette : 0;
    const int32_t x = (index % kClutColors) * kClutColors;
    const int32_t y = g_FieldFxPaletteTable[palette] + index / kClutColors;
    // A CLUT outside video memory is neither read nor written.
    if (x < 0 || x + kClutColors > kVramW || y < 0 || y >= kVramH) return;
    RECT rect{static_cast<int16_t>(x), static_cast<int16_t>(y), kClutColors, 1};
    if (shift == -1) {
        StoreImage(&rect, buffer);
        return;
    }
    // Colour 0 is the transparent one and stays; 1-15 turn round.
    uint16_t row[kClutColors];
    row[0] = buffer[0];
    for (int i = 0; i < kClutColors - 1; ++i) {
        // A mod that stays in 0-14 for negative shifts too.
        const int64_t turn = (static_cast<int64_t>(shift) + i) % (kClutColors - 1);
        const int32_t to = 1 + static_cast<int32_t>(turn < 0 ? turn + kClutColors - 1 : turn);
        row[to] = buffer[i + 1];
    }
    LoadImage(&rect, row);
}
