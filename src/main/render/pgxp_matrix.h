// Double-precision copies of the integer model and bone matrices, kept in a
// fixed cache keyed by the integer matrix's address and checked against its
// contents: a copy whose integer matrix has changed since is not used.
#pragma once

#include <cstdint>

#include "render/render_object.h"

// A matrix in the integer matrix's units: rotation 4096 = 1.0, translation as
// the integer translation.
struct PgxpBoneMatrix {
    double rot[3][3];
    double trans[3];
};

struct PgxpBoneCacheEntry {
    uintptr_t addr;        // the integer matrix; 0 = empty way
    uint8_t integer[32];   // its contents when the copy was stored
    PgxpBoneMatrix mat;
};

inline constexpr int kPgxpBoneCacheSets = 1024;
inline constexpr int kPgxpBoneCacheWays = 4;
// Each set newest first.
extern PgxpBoneCacheEntry g_PgxpBoneCache[kPgxpBoneCacheSets][kPgxpBoneCacheWays];

// The set of an integer matrix's address.
inline uint32_t Pgxp_BoneCacheSet(const void* addr) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    return static_cast<uint32_t>(((a >> 5) ^ (a >> 15)) & 0x3FF);
}

// The precise copy of the integer matrix at addr, or the integer matrix
// converted when there is none or it is stale.
void Pgxp_LoadBoneMatrix(const RenderMatrix* addr, PgxpBoneMatrix* out);
// Stores mat as the copy of the integer matrix at addr, with its contents now.
void Pgxp_StoreBoneMatrix(const RenderMatrix* addr, const PgxpBoneMatrix* mat);
// out = parent x source, translation parent x (tx, ty, tz) + parent's. `out`
// may be either input.
void Pgxp_ComposeBoneMatrix(const PgxpBoneMatrix* parent, const PgxpBoneMatrix* source, double tx, double ty,
                            double tz, PgxpBoneMatrix* out);
// The precise Ry x Rx x Rz rotation of a bone (angles in 4096ths of a turn),
// translation from the integer matrix, stored for it.
void Pgxp_StoreBoneRotYXZ(const RenderMatrix* matrix, int32_t rx, int32_t ry, int32_t rz);
// Forgets every copy (tests).
void Pgxp_ClearBoneCache();
