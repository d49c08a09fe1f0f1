// Double-precision copies of model and bone matrices. The integer matrices
// stay the truth the game reads; a copy is only handed out while its integer
// matrix still holds the bytes it held when the copy was made, so any code
// that rewrites a matrix without storing a new copy falls back to the integer
// values instead of drawing with a stale precise one.
#include "render/pgxp_matrix.h"

#include <cmath>
#include <cstring>

PgxpBoneCacheEntry g_PgxpBoneCache[kPgxpBoneCacheSets][kPgxpBoneCacheWays];

namespace {

// sin and cos of every angle of a turn (4096 steps), made once: posing asks
// for three angles per bone of every actor each frame.
struct RadianTable {
    double sin[4096];
    double cos[4096];
    RadianTable() {
        constexpr double kRadiansPerUnit = 0.0015339807878856412;  // 2 pi / 4096
        for (int a = 0; a < 4096; ++a) {
            const double r = a * kRadiansPerUnit;
            sin[a] = std::sin(r);
            cos[a] = std::cos(r);
        }
    }
};

const RadianTable& Radians() {
    static const RadianTable table;
    return table;
}

struct SinCos {
    double s, c;
};

// Angles wrap every 4096 whatever their sign.
SinCos Angle(const RadianTable& t, int32_t a) {
    const uint32_t i = static_cast<uint32_t>(a) & 0xFFFu;
    return SinCos{t.sin[i], t.cos[i]};
}

void TranslationOf(const RenderMatrix* m, PgxpBoneMatrix* out) {
    for (int i = 0; i < 3; ++i) out->trans[i] = static_cast<double>(m->translation[i]);
}

}  // namespace

void Pgxp_LoadBoneMatrix(const RenderMatrix* addr, PgxpBoneMatrix* out) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(addr);
    const PgxpBoneCacheEntry* set = g_PgxpBoneCache[Pgxp_BoneCacheSet(addr)];
    for (int w = 0; w < kPgxpBoneCacheWays; ++w) {
        if (set[w].addr != key) continue;
        // An address is in its set at most once: a stale copy means the
        // integer matrix wins.
        if (std::memcmp(set[w].integer, addr, sizeof set[w].integer) == 0) {
            *out = set[w].mat;
            return;
        }
        break;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->rot[i][j] = static_cast<double>(addr->rotation[i][j]);
    TranslationOf(addr, out);
}

void Pgxp_StoreBoneMatrix(const RenderMatrix* addr, const PgxpBoneMatrix* mat) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(addr);
    PgxpBoneCacheEntry* set = g_PgxpBoneCache[Pgxp_BoneCacheSet(addr)];
    // The way that gives up its place: the address's own, else the first
    // empty one, else the oldest.
    int slot = -1;
    for (int w = 0; w < kPgxpBoneCacheWays; ++w) {
        if (set[w].addr == key) {
            slot = w;
            break;
        }
    }
    if (slot < 0) {
        slot = kPgxpBoneCacheWays - 1;
        for (int w = 0; w < kPgxpBoneCacheWays; ++w) {
            if (set[w].addr == 0) {
                slot = w;
                break;
            }
        }
    }
    // `mat` may point into the cache itself: take it before the ways move.
    const PgxpBoneMatrix copy = *mat;
    if (slot > 0) std::memmove(&set[1], &set[0], static_cast<size_t>(slot) * sizeof(PgxpBoneCacheEntry));
    set[0].addr = key;
    std::memcpy(set[0].integer, addr, sizeof set[0].integer);
    set[0].mat = copy;
}

void Pgxp_ComposeBoneMatrix(const PgxpBoneMatrix* parent, const PgxpBoneMatrix* source, double tx, double ty,
                            double tz, PgxpBoneMatrix* out) {
    PgxpBoneMatrix r;
    const double t[3] = {tx, ty, tz};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.rot[i][j] = (parent->rot[i][0] * source->rot[0][j] + parent->rot[i][1] * source->rot[1][j] +
                           parent->rot[i][2] * source->rot[2][j]) /
                          4096.0;
        }
        r.trans[i] = (parent->rot[i][0] * t[0] + parent->rot[i][1] * t[1] + parent->rot[i][2] * t[2]) / 4096.0 +
                     parent->trans[i];
    }
    *out = r;
}

void Pgxp_StoreBoneRotYXZ(const RenderMatrix* matrix, int32_t rx, int32_t ry, int32_t rz) {
    const RadianTable& t = Radians();
    const SinCos x = Angle(t, rx), y = Angle(t, ry), z = Angle(t, rz);
    // Ry x Rx x Rz.
    const double p = x.s * y.s, q = x.s * y.c;
    PgxpBoneMatrix m;
    m.rot[0][0] = (y.c * z.c + z.s * p) * 4096.0;
    m.rot[0][1] = (z.c * p - y.c * z.s) * 4096.0;
    m.rot[0][2] = x.c * y.s * 4096.0;
    m.rot[1][0] = x.c * z.s * 4096.0;
    m.rot[1][1] = x.c * z.c * 4096.0;
    m.rot[1][2] = -x.s * 4096.0;
    m.rot[2][0] = (z.s * q - y.s * z.c) * 4096.0;
    m.rot[2][1] = (z.c * q + y.s * z.s) * 4096.0;
    m.rot[2][2] = x.c * y.c * 4096.0;
    TranslationOf(matrix, &m);
    Pgxp_StoreBoneMatrix(matrix, &m);
}

void Pgxp_StoreModelMatrix(RenderMatrix* matrix, int32_t rx, int32_t ry, int32_t rz, int32_t scale) {
    const RadianTable& t = Radians();
    const SinCos x = Angle(t, rx), y = Angle(t, ry), z = Angle(t, rz);
    // Rx x Ry x Rz, every element times scale / 4096 and in 4096 units: the
    // two 4096s cancel.
    const double k = static_cast<double>(scale);
    const double a = -y.s * z.c, b = -y.s * z.s;
    PgxpBoneMatrix m;
    m.rot[0][0] = y.c * z.c * k;
    m.rot[0][1] = -y.c * z.s * k;
    m.rot[0][2] = y.s * k;
    m.rot[1][0] = (x.c * z.s - x.s * a) * k;
    m.rot[1][1] = (x.s * b + x.c * z.c) * k;
    m.rot[1][2] = -x.s * y.c * k;
    m.rot[2][0] = (x.c * a + x.s * z.s) * k;
    m.rot[2][1] = (x.s * z.c - x.c * b) * k;
    m.rot[2][2] = x.c * y.c * k;
    TranslationOf(matrix, &m);
    Pgxp_StoreBoneMatrix(matrix, &m);
}

void Pgxp_StoreModelPosition16(RenderMatrix* matrix, int32_t x, int32_t y, int32_t z) {
    PgxpBoneMatrix m;
    Pgxp_LoadBoneMatrix(matrix, &m);
    m.trans[0] = x / 65536.0;
    m.trans[1] = y / 65536.0;
    m.trans[2] = z / 65536.0;
    Pgxp_StoreBoneMatrix(matrix, &m);
}

void Pgxp_ClearBoneCache() { std::memset(g_PgxpBoneCache, 0, sizeof g_PgxpBoneCache); }
