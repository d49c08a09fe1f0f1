// Precise geometry: the float shadow of the screen FIFO, the address cache of
// float positions and the queries the renderer makes.
#include "lumo/pgxp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/gte.h"

// Recomputes each projected vertex in double precision and carries the float position along the
// path its integer screen word takes through memory. Projections fill a three-entry shadow FIFO;
// storing a screen word files the matching entry in a set-associative cache keyed by destination
// address, and copies refile it under the new address. Queries find a record only when address and
// integer word both match and the record is current. Bumping the frame generation expires unqueued
// records without touching the cache. The state is global and unlocked, and the transform and
// effect mode last one frame at most.
PgxpSxyEntry pgxp_fifo[3];
PgxpAddrEntry pgxp_addr_cache[PGXP_CACHE_SETS][PGXP_CACHE_WAYS];
int pgxp_active = 0;
int pgxp_culling = 1;
int pgxp_effect_enabled = 0;
int pgxp_effect_mode = 0;
// Never 0: zeroed and dropped entries carry generation 0 and must not look current.
uint32_t pgxp_frame_gen = 1;
int pgxp_matrix_valid = 0;
double pgxp_rot[3][3];
double pgxp_trans[3];
int pgxp_reason_trace = 0;
LumoPgxpReasons pgxp_reasons;

namespace {

// A float position further than this from the integer one is not trusted.
constexpr double kMaxDisagreement = 16.0;
constexpr double kNclipEpsilon = 0.0001;
// 131071 / 65536, just under 2: the scale used once gte_h reaches twice the depth.
constexpr double kOverflowScale = 0x1FFFF / 65536.0;

#define PGXP_COUNT(field) \
    do {                  \
        if (pgxp_reason_trace) ++pgxp_reasons.field; \
    } while (0)

// Folds higher address bits into the index; the mask needs PGXP_CACHE_SETS to be a power of two.
// Address 0x10008 gives 0x4002 ^ 4 ^ 0 = 0x4006, masked to set 6.
PgxpAddrEntry* SetOf(uintptr_t a) {
    return pgxp_addr_cache[((a >> 2) ^ (a >> 14) ^ (a >> 24)) & (PGXP_CACHE_SETS - 1)];
}

// A queued record stays current across generations until it is dropped, replaced or cleared.
bool IsCurrent(const PgxpAddrEntry& e) { return e.gen == pgxp_frame_gen || e.queued; }

// Whether any record was written since the last clear: a clear of an empty
// cache costs nothing.
bool s_cache_dirty = false;

void ClearCache() {
    if (!s_cache_dirty) return;
    std::memset(pgxp_addr_cache, 0, sizeof pgxp_addr_cache);
    s_cache_dirty = false;
}

void StoreRecord(const void* dst, uint32_t sxy, uint32_t is_effect, float x, float y, float w) {
    const auto a = reinterpret_cast<uintptr_t>(dst);
    PgxpAddrEntry* set = SetOf(a);
    // One pass: the address's own way if it has one, else the newest stale
    // way, else the oldest.
    int k = -1;
    int stale = -1;
    for (int i = 0; i < PGXP_CACHE_WAYS; ++i) {
        if (set[i].addr == a) {
            k = i;
            break;
        }
        // Ways run newest first, so the first stale one met is the newest.
        if (stale < 0 && !IsCurrent(set[i])) stale = i;
    }
    if (k < 0) k = stale;
    // All eight ways are current: the last one is lost, even if it is queued.
    if (k < 0) k = PGXP_CACHE_WAYS - 1;
    // Shifts ways 0 to k-1 down over way k, leaving way 0 free. With k = 3, ways 0-2 move to 1-3
    // and ways 4-7 stay; with k = 0 nothing moves.
    std::memmove(&set[1], &set[0], sizeof(PgxpAddrEntry) * static_cast<size_t>(k));
    s_cache_dirty = true;
    set[0] = PgxpAddrEntry{a, sxy, pgxp_frame_gen, 0, is_effect, x, y, w};
}

// Expires the record but leaves its address and position in the set, so a later store to the same
// address reuses that way.
void DropRecords(const void* dst) {
    const auto a = reinterpret_cast<uintptr_t>(dst);
    PgxpAddrEntry* set = SetOf(a);
    for (int i = 0; i < PGXP_CACHE_WAYS; ++i) {
        if (set[i].addr == a) {
            set[i].gen = 0;
            set[i].queued = 0;
        }
    }
}

// Lookup without the activity test; counts its hit or miss.
int Lookup(const void* addr, uint32_t sxy, float* x, float* y, float* w) {
    if (!addr) {
        PGXP_COUNT(lookup_miss);
        return 0;
    }
    const auto a = reinterpret_cast<uintptr_t>(addr);
    const PgxpAddrEntry* set = SetOf(a);
    for (int i = 0; i < PGXP_CACHE_WAYS; ++i) {
        const PgxpAddrEntry& e = set[i];
        // The word must match too: if the memory now holds another screen word, the old float
        // position no longer belongs to it.
        if (e.addr != a || e.sxy != sxy || !IsCurrent(e)) continue;
        // An address has one way per set, so the search can end here; it counts as a miss.
        if (e.is_effect && !pgxp_effect_enabled) break;
        *x = e.x;
        *y = e.y;
        *w = e.w;
        PGXP_COUNT(lookup_hit);
        return e.is_effect ? 2 : 1;
    }
    PGXP_COUNT(lookup_miss);
    return 0;
}

struct FloatVertex {
    float x, y, w;
};

// Projects a vertex in double precision with the current transform, screen
// geometry and the command's mode, and settles it against the integer result.
FloatVertex ProjectFloat(int sf, int lm, double vx, double vy, double vz, int sx, int sy) {
    double f[3];
    if (pgxp_matrix_valid) {
        for (int i = 0; i < 3; ++i) f[i] = pgxp_rot[i][0] * vx + pgxp_rot[i][1] * vy + pgxp_rot[i][2] * vz + pgxp_trans[i];
        PGXP_COUNT(matrix_high);
    } else {
        // The integer matrix holds 1.0 as 4096, hence the division; both branches leave f in the
        // units of the translation.
        for (int i = 0; i < 3; ++i) {
            f[i] = (gte_m.m[i][0] * vx + gte_m.m[i][1] * vy + gte_m.m[i][2] * vz) / 4096.0 + gte_m.t[i];
        }
        PGXP_COUNT(matrix_integer);
    }
    if (!sf) {
        // IR1 and IR2 are unshifted in this mode.
        f[0] *= 4096.0;
        // f[2] stays unscaled because it serves as the depth below. An f[1] of 10 becomes 40960,
        // which the clamp then cuts to 32767.
        f[1] *= 4096.0;
    }
    const double lower = lm ? 0.0 : -32768.0;
    const double ir1 = std::clamp(f[0], lower, 32767.0);
    const double ir2 = std::clamp(f[1], lower, 32767.0);
    double z, scale;
    if (f[2] < 0) {
        z = 0;
        scale = kOverflowScale;
    } else {
        z = std::min(f[2], 65535.0);
        // The comparison also keeps a zero depth away from the division. With gte_h 200, z 100
        // takes the ceiling and z 400 gives 0.5.
        scale = gte_h >= 2 * z ? kOverflowScale : gte_h / z;
    }
    const float x = static_cast<float>(std::clamp(gte_ofx + ir1 * scale, -1024.0, 1023.0));
    const float y = static_cast<float>(std::clamp(gte_ofy + ir2 * scale, -1024.0, 1023.0));
    const float w = static_cast<float>(z > 1 ? z : 1);

    const float ref_x = static_cast<float>(sx) + 0.5f;
    const float ref_y = static_cast<float>(sy) + 0.5f;
    // A coordinate at the limit may have been saturated, so it says little about the true
    // position.
    const bool clip = sx <= -1024 || sx >= 1023 || sy <= -1024 || sy >= 1023;
    const bool disagree = std::fabs(x - ref_x) > kMaxDisagreement || std::fabs(y - ref_y) > kMaxDisagreement;
    if (pgxp_reason_trace && (clip || disagree)) {
        if (disagree) ++pgxp_reasons.xy_disagree;
        if (clip) ++pgxp_reasons.xy_clip;
        if (pgxp_reasons.samples < 2) {
            pgxp_reasons.sample[pgxp_reasons.samples++] =
                LumoPgxpReasonSample{x, y, ref_x, ref_y, w, (disagree ? 2u : 0u) | (clip ? 1u : 0u)};
        }
    }
    // Falls back to the pixel centre but keeps the float depth. With sx 100, an x of 117 is 16.5
    // away from 100.5, so 100.5 is returned.
    if (clip || disagree) return FloatVertex{ref_x, ref_y, w};
    return FloatVertex{x, y, w};
}

// The mask stops a negative sx from spilling its sign into the upper half: sx -1, sy 2 packs to
// 0x0002FFFF.
uint32_t PackSxy(int sx, int sy) { return static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF); }

}  // namespace

// ---- Switches and frames ---------------------------------------------------

void Lumo_PgxpSetActive(int active) {
    if (active) {
        pgxp_active = 1;
        return;
    }
    if (pgxp_active) ClearCache();
    pgxp_active = 0;
    pgxp_matrix_valid = 0;
    pgxp_effect_mode = 0;
}

void Lumo_PgxpSetCulling(int enabled) { pgxp_culling = enabled != 0; }
void Lumo_PgxpSetEffectEnabled(int enabled) { pgxp_effect_enabled = enabled != 0; }

// Switching either way zeroes the counters, so totals must be taken before tracing is turned off.
void Lumo_PgxpTraceReasonsEnable(int enabled) {
    pgxp_reasons = LumoPgxpReasons{};
    pgxp_reason_trace = enabled != 0;
}

// Reading also resets, which makes room for two new samples; a null out just resets.
void Lumo_PgxpTraceReasonsTake(LumoPgxpReasons* out) {
    if (out) *out = pgxp_reasons;
    pgxp_reasons = LumoPgxpReasons{};
}

namespace {
void AdvanceGeneration() {
    if (++pgxp_frame_gen == 0) {
        // Records of the wrapped generation numbers would look current again.
        ClearCache();
        pgxp_frame_gen = 1;
    }
}
}  // namespace

// The float transform must be set again each frame, or projections use the integer matrix.
void Lumo_PgxpNextFrame() {
    AdvanceGeneration();
    pgxp_matrix_valid = 0;
    pgxp_effect_mode = 0;
}

void Lumo_GteSetPgxpEffectMode(int enabled) { pgxp_effect_mode = enabled != 0; }

void Lumo_GteSetPgxpMatrix(const double rot[3][3], const double trans[3]) {
    // A transform given while inactive is dropped, so activation has to come first.
    if (!pgxp_active) return;
    std::memcpy(pgxp_rot, rot, sizeof pgxp_rot);
    std::memcpy(pgxp_trans, trans, sizeof pgxp_trans);
    pgxp_matrix_valid = 1;
}

void Lumo_GteClearPgxpMatrix() { pgxp_matrix_valid = 0; }

void pgxp_reset_for_restore() {
    std::memset(pgxp_fifo, 0, sizeof pgxp_fifo);
    // Needed besides the new generation, which queued records would survive.
    ClearCache();
    pgxp_matrix_valid = 0;
    pgxp_effect_mode = 0;
    AdvanceGeneration();
}

// ---- Recording --------------------------------------------------------------

void pgxp_record_projection(int slot, int sf, int lm, int vx, int vy, int vz, int sx, int sy) {
    if (!pgxp_active) return;
    const FloatVertex f = ProjectFloat(sf, lm, vx, vy, vz, sx, sy);
    // The integer word is kept as the key that a later store must match.
    const PgxpSxyEntry e{PackSxy(sx, sy), pgxp_frame_gen, static_cast<uint32_t>(pgxp_effect_mode), f.x, f.y, f.w};
    if (slot < 0) {
        pgxp_fifo[0] = pgxp_fifo[1];
        pgxp_fifo[1] = pgxp_fifo[2];
        pgxp_fifo[2] = e;
    } else {
        pgxp_fifo[slot] = e;
    }
}

void pgxp_record_store(unsigned reg, void* dst, uint32_t sxy) {
    if (!pgxp_active) return;
    const PgxpSxyEntry* e = nullptr;
    if (reg >= 12 && reg <= 14) e = &pgxp_fifo[reg - 12];
    else if (reg == 15) e = &pgxp_fifo[2];
    // The word check rejects a register value that did not come from the recorded projection.
    if (e && e->sxy == sxy && e->gen == pgxp_frame_gen) {
        StoreRecord(dst, e->sxy, e->is_effect, e->x, e->y, e->w);
        return;
    }
    // Without this, an older record for dst holding the same word could still be found. Registers
    // outside 12-15 end up here too.
    DropRecords(dst);
    PGXP_COUNT(lookup_miss);
    PGXP_COUNT(copy_miss);
}

// slot must be 0 to 2. An entry from an earlier frame leaves any existing record of dst alone.
void pgxp_store_from_fifo(int slot, void* dst) {
    if (!pgxp_active || !dst) return;
    const PgxpSxyEntry& e = pgxp_fifo[slot];
    if (e.gen != pgxp_frame_gen) return;
    StoreRecord(dst, e.sxy, e.is_effect, e.x, e.y, e.w);
}

void Lumo_GteProjectFloatVertex(double vx, double vy, double vz, void* dst, unsigned sxy) {
    if (!pgxp_active || !dst) return;
    // The casts restore the signs of both halves: 0xFFF60064 gives sx 100 and sy -10.
    const int sx = static_cast<int16_t>(sxy);
    const int sy = static_cast<int16_t>(sxy >> 16);
    const FloatVertex f = ProjectFloat(1, 0, vx, vy, vz, sx, sy);
    StoreRecord(dst, sxy, static_cast<uint32_t>(pgxp_effect_mode), f.x, f.y, f.w);
}

// Files the caller's position as given, without the clamping and disagreement test of
// ProjectFloat.
void Lumo_GteStorePgxpVertex(void* dst, unsigned sxy, float x, float y, float w) {
    if (!pgxp_active || !dst) return;
    StoreRecord(dst, sxy, static_cast<uint32_t>(pgxp_effect_mode), x, y, w);
}

int Lumo_GteGetLastPgxpVertex(float* x, float* y, float* w) {
    if (!pgxp_active || pgxp_fifo[2].gen != pgxp_frame_gen) return 0;
    *x = pgxp_fifo[2].x;
    *y = pgxp_fifo[2].y;
    *w = pgxp_fifo[2].w;
    return 1;
}

// ---- Copies -------------------------------------------------------------------

namespace {
void Copy(const void* src, void* dst, uint32_t sxy, bool queued) {
    if (!pgxp_active || !dst) return;
    float x, y, w;
    const int hit = Lookup(src, sxy, &x, &y, &w);
    if (!hit) {
        PGXP_COUNT(copy_miss);
        DropRecords(dst);
        return;
    }
    PGXP_COUNT(copy_hit);
    // The effect flag follows the source record, not the current mode, and the copy gets the
    // current generation.
    StoreRecord(dst, sxy, hit == 2 ? 1u : 0u, x, y, w);
    if (!queued) return;
    const auto a = reinterpret_cast<uintptr_t>(dst);
    // StoreRecord clears the queued flag, so it has to be set after the store.
    PgxpAddrEntry* set = SetOf(a);
    for (int i = 0; i < PGXP_CACHE_WAYS; ++i) {
        if (set[i].addr == a && set[i].gen == pgxp_frame_gen) {
            set[i].queued = 1;
            break;
        }
    }
}
}  // namespace

void Lumo_GteCopyPgxpSxy(const void* src, void* dst, unsigned sxy) { Copy(src, dst, sxy, false); }
void Lumo_GteCopyQueuedPgxpSxy(const void* src, void* dst, unsigned sxy) { Copy(src, dst, sxy, true); }

// ---- Queries --------------------------------------------------------------------

int Lumo_PgxpLookupVertex(const void* packet_sxy_addr, unsigned sxy, float* x, float* y, float* w) {
    if (!pgxp_active || !packet_sxy_addr) return 0;
    return Lookup(packet_sxy_addr, sxy, x, y, w);
}

namespace {

bool FloatTestsApply() {
    if (!pgxp_active) return false;
    // Effect mode turns the float tests on even when culling is off, provided effect precision is
    // enabled.
    return pgxp_culling || (pgxp_effect_mode && pgxp_effect_enabled);
}

// Keeps a positive integer area and turns zero or negative into 1, so only the sign is corrected.
int PositiveResult(int int_area) { return int_area > 0 ? int_area : 1; }

}  // namespace

int Lumo_GtePgxpNclip3(const void* s0, unsigned xy0, const void* s1, unsigned xy1, const void* s2, unsigned xy2,
                       int int_area) {
    if (!FloatTestsApply()) return int_area;
    float x[3], y[3], w;
    // One missing vertex leaves the integer result standing; float and integer positions are not
    // mixed. The depth is read but not used.
    if (!Lookup(s0, xy0, &x[0], &y[0], &w) || !Lookup(s1, xy1, &x[1], &y[1], &w) || !Lookup(s2, xy2, &x[2], &y[2], &w)) {
        return int_area;
    }
    // Twice the signed area. Points (0,0), (0.5,0), (0,0.5) give 0.25, so a triangle whose integer
    // area collapsed to 0 returns 1.
    const double area = (double{y[1]} - y[2]) * x[0] + (double{y[2]} - y[0]) * x[1] + (double{y[0]} - y[1]) * x[2];
    if (area > kNclipEpsilon) return PositiveResult(int_area);
    if (area < -kNclipEpsilon && int_area >= 0) return -1;
    return int_area;
}

int Lumo_GtePgxpNclip4(const void* s0, unsigned xy0, const void* s1, unsigned xy1, const void* s2, unsigned xy2,
                       const void* s3, unsigned xy3, int int_area) {
    if (!FloatTestsApply()) return int_area;
    float x[4], y[4], w;
    if (!Lookup(s0, xy0, &x[0], &y[0], &w) || !Lookup(s1, xy1, &x[1], &y[1], &w) ||
        !Lookup(s2, xy2, &x[2], &y[2], &w) || !Lookup(s3, xy3, &x[3], &y[3], &w)) {
        return int_area;
    }
    const double area012 = (double{y[1]} - y[2]) * x[0] + (double{y[2]} - y[0]) * x[1] + (double{y[0]} - y[1]) * x[2];
    // The second triangle runs 1, 3, 2 so that both halves of a quad in strip order share a sign.
    // For (0,0), (10,0), (0,10), (10,10) each half gives 100.
    const double area132 = double{x[1]} * (double{y[3]} - y[2]) + double{x[3]} * (double{y[2]} - y[1]) +
                           double{x[2]} * (double{y[1]} - y[3]);
    const double total = area012 + area132;
    // Positive is tested first and wins a conflict: halves of -30 and 50 total 20, which counts as
    // positive. The total also settles quads whose first triangle is degenerate.
    if (area012 > kNclipEpsilon || total > kNclipEpsilon) return PositiveResult(int_area);
    if (area012 < -kNclipEpsilon || total < -kNclipEpsilon) return int_area < 0 ? int_area : -1;
    return int_area;
}
