#include "math/matrix_lv.h"

#include <cstdint>

#include "lumo/gte.h"
#include "math/gte_load.h"

namespace {

// MVMVA: rotation x IR, no translation; with and without the 12-bit shift.
constexpr unsigned kRotIrShifted = 0x49E012;
constexpr unsigned kRotIrUnshifted = 0x41E012;



// rotation x (a, b, c) with one command; MAC1..3 as 32-bit words.
void Pass(const int32_t in[3], unsigned command, uint32_t out[3]) {
    for (unsigned i = 0; i < 3; ++i) Lumo_GteDataWrite(9 + i, static_cast<uint32_t>(in[i]));
    Lumo_GteCommand(command);
    for (unsigned i = 0; i < 3; ++i) out[i] = Lumo_GteDataRead(25 + i);
}

}  // namespace

VECTOR* ApplyMatrixLV(const MATRIX* matrix, const VECTOR* v, VECTOR* out) {
    // Each magnitude splits into 15-bit parts that fit the 16-bit IR
    // registers, all carrying the component's sign. matrix x (v >> 15),
    // unshifted, times 8 is the upper part's share after the 12-bit shift, so
    // the sum is exact. A magnitude of 2^30 or more leaves an upper part that
    // IR cannot hold; its bits from 30 up go through a pass of their own
    // (worth 2^18 after the shift), so even those components come out right.
    int32_t top[3], upper[3], lower[3];
    bool wide = false;
    const int32_t in[3] = {v->vx, v->vy, v->vz};
    for (int i = 0; i < 3; ++i) {
        const uint32_t magnitude = in[i] < 0 ? 0u - static_cast<uint32_t>(in[i]) : static_cast<uint32_t>(in[i]);
        const int32_t sign = in[i] < 0 ? -1 : 1;
        top[i] = sign * static_cast<int32_t>(magnitude >> 30);
        upper[i] = sign * static_cast<int32_t>((magnitude >> 15) & 0x7FFF);
        lower[i] = sign * static_cast<int32_t>(magnitude & 0x7FFF);
        wide = wide || top[i] != 0;
    }

    Gte_LoadRotation(matrix->m);
    uint32_t highest[3] = {0, 0, 0}, high[3], low[3];
    if (wide) Pass(top, kRotIrUnshifted, highest);
    Pass(upper, kRotIrUnshifted, high);
    Pass(lower, kRotIrShifted, low);

    int32_t r[3];
    for (int i = 0; i < 3; ++i) r[i] = static_cast<int32_t>((highest[i] << 18) + high[i] * 8u + low[i]);
    out->vx = r[0];
    out->vy = r[1];
    out->vz = r[2];
    return out;
}
