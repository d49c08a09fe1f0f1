// The console geometry library over the emulated coprocessor: screen setup,
// matrix registers and stack, trigonometry, square roots, rotation matrices,
// matrix products, vector helpers and the one-call projections.
#include "libgte/libgte.h"

#include <cstring>

// Performs the game's 3D arithmetic in fixed point, with 4096 standing for 1.0 in matrices and
// sines. Setup calls store matrices, offsets and colours in global coprocessor registers. Later
// calls load vectors, run a command and copy the results out of those registers. The projection
// calls therefore depend on the rotation, translation and screen values set beforehand, and they
// overwrite shared inputs, results and FLAG. Angles count 4096 to a turn, and trigonometry, roots
// and normalisation read tables instead of calling the maths library.
#define LUMO_LOG_FILE "lumo/lib/libgte/libgte"
#include "lumo/gte.h"
#include "lumo/gte_commands.h"
#include "lumo/log.h"
#include "lumo/pgxp.h"

// Entries are full copies of gte_m, translation included; those below s_matrixStackDepth are live.
MATRIX s_matrixStack[GTE_MATRIX_STACK_SIZE];
// Index of the next free entry, from 0 to GTE_MATRIX_STACK_SIZE.
int s_matrixStackDepth = 0;

// ---- Setup and registers -----------------------------------------------------

void InitGeom() {
    // Depth averages are scaled by factor / 4096. 341 is about a twelfth and 256 a sixteenth, so
    // the mean of three or four depths comes out divided by 4, matching the gte_sz3 >> 2 that the
    // projections return.
    gte_zsf3 = 341;
    gte_zsf4 = 256;
    gte_h = 1000;
    gte_dqa = -4194;
    gte_dqb = 320;
    gte_ofx = 0;
    gte_ofy = 0;
}

void SetGeomOffset(int32_t ofx, int32_t ofy) {
    // Only the low 16 bits survive: an offset of 40000 becomes -25536.
    gte_ofx = static_cast<int16_t>(ofx);
    gte_ofy = static_cast<int16_t>(ofy);
}

void SetGeomScreen(int32_t h) { gte_h = static_cast<uint16_t>(h); }
void SetFogNear(int32_t, int32_t) {}
// Copies the 3x3 part alone, so the current translation stays in force; SetTransMatrix is the
// counterpart.
void SetRotMatrix(const MATRIX* m) { std::memcpy(gte_m.m, m->m, sizeof gte_m.m); }
void SetTransMatrix(const MATRIX* m) { std::memcpy(gte_m.t, m->t, sizeof gte_m.t); }

void SetTransVector(const VECTOR* v) {
    gte_m.t[0] = v->vx;
    gte_m.t[1] = v->vy;
    gte_m.t[2] = v->vz;
}

// Despite the name, the translation is copied as well.
MATRIX* ReadRotMatrix(MATRIX* m) {
    *m = gte_m;
    return m;
}

// Light directions share gte_l1 with the back colour, which lives in its translation. Copying just
// the 3x3 part keeps that colour; gte_l2 pairs the colour matrix with the far colour in the same
// way.
void SetLightMatrix(const MATRIX* m) { std::memcpy(gte_l1.m, m->m, sizeof gte_l1.m); }
void SetColorMatrix(const MATRIX* m) { std::memcpy(gte_l2.m, m->m, sizeof gte_l2.m); }

void SetBackColor(int32_t r, int32_t g, int32_t b) {
    // Colour components gain four fraction bits: 255 is stored as 4080.
    gte_l1.t[0] = r << 4;
    gte_l1.t[1] = g << 4;
    gte_l1.t[2] = b << 4;
}

void SetFarColor(int32_t r, int32_t g, int32_t b) {
    gte_l2.t[0] = r << 4;
    gte_l2.t[1] = g << 4;
    gte_l2.t[2] = b << 4;
}

// On a full stack the matrix is not saved, and the next PopMatrix returns the last one that was.
void PushMatrix() {
    if (s_matrixStackDepth >= GTE_MATRIX_STACK_SIZE) {
        LUMO_LOGE("Can't push matrix,stack(max 20) is full!");
        return;
    }
    s_matrixStack[s_matrixStackDepth++] = gte_m;
}

// With an empty stack gte_m keeps its present value.
void PopMatrix() {
    if (s_matrixStackDepth <= 0) {
        LUMO_LOGE("Can't pop matrix,stack is empty!");
        return;
    }
    gte_m = s_matrixStack[--s_matrixStackDepth];
}

// ---- Angles and roots ----------------------------------------------------------

int rsin(int a) {
    // Column 0 of the table is the sine and column 1 the cosine; the mask wraps whole turns.
    if (a >= 0) return rcossin_tbl[a & 0xFFF][0];
    // Uses sin(-a) = -sin(a). Negating as unsigned keeps the most negative int well defined.
    return -rcossin_tbl[(0u - static_cast<unsigned>(a)) & 0xFFF][0];
}

int rcos(int a) {
    // Cosine is even, so the magnitude of the angle is enough and no sign is restored.
    const unsigned m = a >= 0 ? static_cast<unsigned>(a) : 0u - static_cast<unsigned>(a);
    return rcossin_tbl[m & 0xFFF][1];
}

// The angle is measured from the positive dy axis towards positive dx, so dx takes the place of y
// in the usual atan2. The smaller magnitude is divided by the larger to give a table index from 0
// to 1024, and the signs then choose the quadrant. Two zero inputs give 0.
int32_t ratan2(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 0;
    // Magnitudes in 64 bits so that the most negative input stays positive.
    const int64_t x = dx < 0 ? -int64_t{dx} : dx;
    const int64_t y = dy < 0 ? -int64_t{dy} : dy;
    constexpr int64_t kHighBits = 0x7FE00000;  // bits 21 to 30: x 1024 would overflow
    int32_t a;
    if (x < y) {
        // Here y is greater than x, so it can't be zero. If x has one of the high bits set, y is
        // at least 2^21 and y >> 10 is at least 2048, which rules out a zero divisor in the other
        // form too.
        const int64_t q = (x & kHighBits) ? x / (y >> 10) : x * 1024 / y;
        a = ratan_tbl[q];
    } else {
        const int64_t q = (y & kHighBits) ? y / (x >> 10) : y * 1024 / x;
        // Past 45 degrees the ratio is inverted, so the table angle is taken away from a quarter
        // turn, 1024.
        a = 1024 - ratan_tbl[q];
    }
    // The mirror for dy must come before the sign for dx: a first-quadrant angle of 512 becomes
    // 1536, then -1536 when both inputs are negative.
    if (dy < 0) a = 2048 - a;
    if (dx < 0) a = -a;
    return a;
}

namespace {

// Counts how many top bits equal the sign bit: 1 gives 31, while 0 and -1 give 32. The zero test
// is needed because __builtin_clz(0) is undefined.
uint32_t LeadingSignBits(int32_t v) {
    const uint32_t u = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return u == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(u));
}

// Scales the input by an even power of two into 64..255, looks up the root of that, and undoes the
// scaling with half the exponent. For 256, n = 23 and e = 22, so 256 >> 2 = 64 selects SQRT[0],
// which is then shifted left by 15 - 11 = 4 and right by out_shift.
int32_t SquareRoot(int32_t a, int out_shift, const char* name) {
    if (a == 0) return 0;
    if (a < 0) LUMO_LOGW("%s(%d) negative value", name, a);
    const uint32_t n = LeadingSignBits(a);
    // Zero has already returned, so this catches -1.
    if (n == 32) return 0;
    // The count is made even because half of it is the shift that rescales the root.
    const int e = static_cast<int>(n & ~1u);
    int32_t index = (e < 24 ? a >> (24 - e) : static_cast<int32_t>(static_cast<uint32_t>(a) << (e - 24))) - 64;
    // Positive inputs stay within 0..191, so this handles negative ones, folding the index back
    // into the table. For -5 the index is -80 - 64 = -144, which becomes 48.
    if (index < 0 || index > 191) {
        LUMO_LOGW("%s(%d) out of bounds", name, a);
        index %= 192;
        if (index < 0) index += 192;
    }
    return (static_cast<int32_t>(SQRT[index]) << (15 - e / 2)) >> out_shift;
}

}  // namespace

// Plain integer in, plain integer out. SquareRoot12 shifts by 6 less because both its input and
// its result carry 12 fraction bits.
int32_t SquareRoot0(int32_t a) { return SquareRoot(a, 12, "SquareRoot0"); }
int32_t SquareRoot12(int32_t a) { return SquareRoot(a, 6, "SquareRoot12"); }

// ---- Rotation matrices -------------------------------------------------------------

namespace {

struct SinCos {
    int32_t s, c;
};

// Bit 15 marks a negative angle, as in a 16-bit angle register.
SinCos Angle(int32_t a) {
    // Unlike rsin, the test looks at bit 15 and not at the sign of the int, so 0x8000 to 0xFFFF
    // count as negative even in a positive argument.
    if (a & 0x8000) {
        const unsigned i = (0u - static_cast<unsigned>(a)) & 0xFFF;
        return SinCos{-rcossin_tbl[i][0], rcossin_tbl[i][1]};
    }
    const unsigned i = static_cast<unsigned>(a) & 0xFFF;
    return SinCos{rcossin_tbl[i][0], rcossin_tbl[i][1]};
}

// The shift rounds towards minus infinity, so Mul12(-1, 1) is -1 and not 0. Moving a negation
// across it changes the lowest bit of a result.
int32_t Mul12(int32_t a, int32_t b) { return (a * b) >> 12; }

void Store3x3(MATRIX* m, const int32_t r[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m->m[i][j] = static_cast<int16_t>(r[i][j]);
}

}  // namespace

// Builds X * Y * Z, so a vector is turned about z first, then y, then x. The 3x3 part of m is
// replaced and its translation is left alone.
MATRIX* RotMatrix(const SVECTOR* r, MATRIX* m) {
    const SinCos x = Angle(r->vx), y = Angle(r->vy), z = Angle(r->vz);
    const int32_t ny = -y.s;
    // These products are rounded once and reused below; regrouping the factors would alter low
    // bits of the matrix.
    const int32_t a = Mul12(ny, z.c), b = Mul12(ny, z.s);
    const int32_t o[3][3] = {
        {Mul12(y.c, z.c), (-(y.c * z.s)) >> 12, y.s},
        {Mul12(x.c, z.s) - Mul12(x.s, a), Mul12(x.s, b) + Mul12(x.c, z.c), (-(x.s * y.c)) >> 12},
        {Mul12(x.c, a) + Mul12(x.s, z.s), Mul12(x.s, z.c) - Mul12(x.c, b), Mul12(x.c, y.c)},
    };
    Store3x3(m, o);
    return m;
}

// Builds Y * X * Z: z is applied first, then x, then y.
MATRIX* RotMatrixYXZ(const SVECTOR* r, MATRIX* m) {
    const SinCos x = Angle(r->vx), y = Angle(r->vy), z = Angle(r->vz);
    const int32_t p = Mul12(x.s, y.s), q = Mul12(x.s, y.c);
    const int32_t o[3][3] = {
        {Mul12(y.c, z.c) + Mul12(z.s, p), Mul12(z.c, p) - Mul12(y.c, z.s), Mul12(x.c, y.s)},
        {Mul12(x.c, z.s), Mul12(x.c, z.c), -x.s},
        {Mul12(z.s, q) - Mul12(y.s, z.c), Mul12(z.c, q) + Mul12(y.s, z.s), Mul12(x.c, y.c)},
    };
    Store3x3(m, o);
    return m;
}

// Builds Z * Y * X: x is applied first, then y, then z.
MATRIX* RotMatrixZYX(const SVECTOR* r, MATRIX* m) {
    const SinCos x = Angle(r->vx), y = Angle(r->vy), z = Angle(r->vz);
    const int32_t p = Mul12(y.s, x.s), q = Mul12(y.s, x.c);
    const int32_t o[3][3] = {
        {Mul12(y.c, z.c), Mul12(z.c, p) - Mul12(z.s, x.c), Mul12(z.s, x.s) + Mul12(z.c, q)},
        {Mul12(z.s, y.c), Mul12(z.s, p) + Mul12(x.c, z.c), Mul12(z.s, q) - Mul12(x.s, z.c)},
        {-y.s, Mul12(y.c, x.s), Mul12(x.c, y.c)},
    };
    Store3x3(m, o);
    return m;
}

namespace {
// Rows a and b of m become (c a - s b) >> 12 and (s a + c b) >> 12.
void RotateRows(MATRIX* m, int ra, int rb, int32_t c, int32_t s) {
    for (int j = 0; j < 3; ++j) {
        // Both old values are read before either row is written, since each new row depends on
        // both.
        const int32_t a = m->m[ra][j], b = m->m[rb][j];
        m->m[ra][j] = static_cast<int16_t>((c * a - s * b) >> 12);
        m->m[rb][j] = static_cast<int16_t>((s * a + c * b) >> 12);
    }
}
}  // namespace

// Multiplies the rotation onto the left of what m already holds, whereas RotMatrix replaces it. m
// must therefore contain a valid matrix, and repeated calls accumulate rounding.
MATRIX* RotMatrixX(int32_t r, MATRIX* m) {
    const SinCos a = Angle(r);
    RotateRows(m, 1, 2, a.c, a.s);
    return m;
}

MATRIX* RotMatrixY(int32_t r, MATRIX* m) {
    // Row 0 = (c row0 + s row2) >> 12, row 2 = (c row2 - s row0) >> 12.
    const SinCos a = Angle(r);
    // Naming row 2 before row 0 gives the Y rotation its opposite sine signs with the same helper.
    RotateRows(m, 2, 0, a.c, a.s);
    return m;
}

MATRIX* RotMatrixZ(int32_t r, MATRIX* m) {
    const SinCos a = Angle(r);
    RotateRows(m, 0, 1, a.c, a.s);
    return m;
}

// ---- Matrix arithmetic --------------------------------------------------------------

MATRIX* TransMatrix(MATRIX* m, const VECTOR* v) {
    m->t[0] = v->vx;
    m->t[1] = v->vy;
    m->t[2] = v->vz;
    return m;
}

// Each column is scaled by one component, so the scale acts on a vector before the rotation does.
// A factor of 4096 leaves a column unchanged and 8192 doubles it.
MATRIX* ScaleMatrix(MATRIX* m, const VECTOR* v) {
    const int32_t s[3] = {v->vx, v->vy, v->vz};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Multiplying as unsigned makes overflow wrap instead of being undefined; the cast
            // back makes the shift keep the sign.
            const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(m->m[i][j]) * static_cast<uint32_t>(s[j])) >> 12;
            if (i == 2 && j == 2) {
                // The console stores the last element as a whole word: its upper
                // half lands in the pad halfword.
                m->m[2][2] = static_cast<int16_t>(r);
                m->pad = static_cast<int16_t>(r >> 16);
            } else {
                m->m[i][j] = static_cast<int16_t>(r);
            }
        }
    }
    return m;
}

namespace {
// m0 x m1 column by column through the coprocessor; V0 ends holding m1's
// third column and FLAG the last column's bits.
void MatrixProduct(const int16_t m0[3][3], const int16_t m1[3][3], int16_t out[3][3]) {
    for (int j = 0; j < 3; ++j) {
        gte_v0.vx = m1[0][j];
        gte_v0.vy = m1[1][j];
        gte_v0.vz = m1[2][j];
        // Cleared for each column, so FLAG doesn't gather bits across the three products.
        gte_flag = 0;
        mat_vec(1, 0, m0, gte_v0.vx, gte_v0.vy, gte_v0.vz, nullptr);
        gte_flag_summary();
        out[0][j] = gte_ir1;
        out[1][j] = gte_ir2;
        out[2][j] = gte_ir3;
    }
}
}  // namespace

MATRIX* MulMatrix(MATRIX* m0, const MATRIX* m1) {
    // The product is collected in a local array because m0 is both a factor and the destination.
    // Its translation isn't changed.
    int16_t out[3][3];
    MatrixProduct(m0->m, m1->m, out);
    std::memcpy(m0->m, out, sizeof out);
    return m0;
}

// Combines two transforms so that m2 applies m1 first and then m0: rotation R0 * R1, translation
// R0 * t1 + t0.
MATRIX* CompMatrix(const MATRIX* m0, const MATRIX* m1, MATRIX* m2) {
    // Working from copies lets m2 be the same matrix as m0 or m1.
    const MATRIX a = *m0, b = *m1;
    int16_t out[3][3];
    MatrixProduct(a.m, b.m, out);
    // The inner translation passes through 16-bit registers, so components outside -32768..32767
    // wrap.
    gte_v0.vx = static_cast<int16_t>(b.t[0]);
    gte_v0.vy = static_cast<int16_t>(b.t[1]);
    gte_v0.vz = static_cast<int16_t>(b.t[2]);
    gte_flag = 0;
    mat_vec(1, 0, a.m, gte_v0.vx, gte_v0.vy, gte_v0.vz, nullptr);
    gte_flag_summary();
    std::memcpy(m2->m, out, sizeof out);
    // Reads the 32-bit MAC values and not the 16-bit IR ones, so the translation isn't limited to
    // 16 bits.
    m2->t[0] = gte_mac1 + a.t[0];
    m2->t[1] = gte_mac2 + a.t[1];
    m2->t[2] = gte_mac3 + a.t[2];
    return m2;
}

MATRIX* TransposeMatrix(const MATRIX* m0, MATRIX* m1) {
    // The temporary allows m0 and m1 to be the same matrix.
    int16_t out[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = m0->m[j][i];
    std::memcpy(m1->m, out, sizeof out);
    return m1;
}

// ---- Vectors ----------------------------------------------------------------------

VECTOR* ApplyMatrix(const MATRIX* m, const SVECTOR* v0, VECTOR* v1) {
    int32_t r[3];
    for (int i = 0; i < 3; ++i) {
        // Sums in 64 bits before the single shift, so the three products can't overflow and are
        // rounded once. No coprocessor register is altered.
        const int64_t s = int64_t{m->m[i][0]} * v0->vx + int64_t{m->m[i][1]} * v0->vy + int64_t{m->m[i][2]} * v0->vz;
        r[i] = static_cast<int32_t>(s >> 12);
    }
    v1->vx = r[0];
    v1->vy = r[1];
    v1->vz = r[2];
    return v1;
}

// Applies the current rotation without its translation; RotTrans applies both.
VECTOR* ApplyRotMatrix(const SVECTOR* v0, VECTOR* v1) { return ApplyMatrix(&gte_m, v0, v1); }

VECTOR* RotTrans(const SVECTOR* v0, VECTOR* v1, int32_t* flag) {
    Lumo_GteLdv0(v0);
    Lumo_GteRt();
    v1->vx = gte_mac1;
    v1->vy = gte_mac2;
    v1->vz = gte_mac3;
    *flag = static_cast<int32_t>(gte_flag);
    return v1;
}

namespace {
// Components are cut to 16 bits on the way in. With sf = 0 the product of two 4096s stays
// 16777216; with sf = 1 it is shifted back to 4096.
VECTOR* OuterProduct(const VECTOR* v0, const VECTOR* v1, VECTOR* v2, int sf) {
    op_product(sf, 0, static_cast<int16_t>(v0->vx), static_cast<int16_t>(v0->vy), static_cast<int16_t>(v0->vz),
               static_cast<int16_t>(v1->vx), static_cast<int16_t>(v1->vy), static_cast<int16_t>(v1->vz));
    v2->vx = gte_mac1;
    v2->vy = gte_mac2;
    v2->vz = gte_mac3;
    return v2;
}
}  // namespace

VECTOR* OuterProduct0(const VECTOR* v0, const VECTOR* v1, VECTOR* v2) { return OuterProduct(v0, v1, v2, 0); }
VECTOR* OuterProduct12(const VECTOR* v0, const VECTOR* v1, VECTOR* v2) { return OuterProduct(v0, v1, v2, 1); }

namespace {
// Scales (x, y, z) to length 4096 with the reciprocal square-root table;
// returns the squared length (32-bit, may wrap).
int32_t Normalize(int16_t x, int16_t y, int16_t z, int32_t out[3]) {
    // Each square can reach 2^30, so three of them can pass 2^31. Adding as unsigned lets the sum
    // wrap, and the result may then be negative.
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(x * x) + static_cast<uint32_t>(y * y) +
                                           static_cast<uint32_t>(z * z));
    // Cleared first so that the early returns below leave a zero vector.
    out[0] = out[1] = out[2] = 0;
    if (s == 0 || s == -1) return s;
    const int n = static_cast<int>(LeadingSignBits(s) & ~1u);
    const int32_t index = (n <= 22 ? s >> (24 - n) : static_cast<int32_t>(static_cast<uint32_t>(s) << (n - 24))) - 64;
    // A wrapped, negative sum ends here, giving a zero vector together with the wrapped length.
    if (index < 0 || index > 191) return s;
    const int32_t f = s_rsqrt_table[index];
    // Half the exponent, as in SquareRoot. For (3, 4, 0), s = 25 and n = 26, so the index is 100 -
    // 64 = 36, the shift is 2 and out[0] is (3 * f) >> 2.
    const int shift = (31 - n) / 2;
    out[0] = (x * f) >> shift;
    out[1] = (y * f) >> shift;
    out[2] = (z * f) >> shift;
    return s;
}
}  // namespace

void VectorNormal(const VECTOR* v0, VECTOR* v1) {
    int32_t o[3];
    Normalize(static_cast<int16_t>(v0->vx), static_cast<int16_t>(v0->vy), static_cast<int16_t>(v0->vz), o);
    v1->vx = o[0];
    v1->vy = o[1];
    v1->vz = o[2];
}

// Same as VectorNormal, but narrows the result to 16 bits and returns the squared length, not the
// length.
int32_t VectorNormalS(const VECTOR* v0, SVECTOR* v1) {
    int32_t o[3];
    const int32_t s = Normalize(static_cast<int16_t>(v0->vx), static_cast<int16_t>(v0->vy), static_cast<int16_t>(v0->vz), o);
    v1->vx = static_cast<int16_t>(o[0]);
    v1->vy = static_cast<int16_t>(o[1]);
    v1->vz = static_cast<int16_t>(o[2]);
    return s;
}

int32_t VectorNormalSS(const SVECTOR* v0, SVECTOR* v1) {
    int32_t o[3];
    const int32_t s = Normalize(v0->vx, v0->vy, v0->vz, o);
    v1->vx = static_cast<int16_t>(o[0]);
    v1->vy = static_cast<int16_t>(o[1]);
    v1->vz = static_cast<int16_t>(o[2]);
    return s;
}

// Takes packed screen words, y in the upper half and x in the lower, as Sxy builds them. They
// replace the points held in the screen registers, and the sign of the result tells the winding.
int32_t NormalClip(int32_t sxy0, int32_t sxy1, int32_t sxy2) {
    Lumo_GteDataWrite(12, static_cast<uint32_t>(sxy0));
    Lumo_GteDataWrite(13, static_cast<uint32_t>(sxy1));
    Lumo_GteDataWrite(14, static_cast<uint32_t>(sxy2));
    NCLIP_cmd(0x06);
    return gte_mac0;
}

int32_t AverageZ3(int32_t sz0, int32_t sz1, int32_t sz2) {
    Lumo_GteLdSz3(static_cast<uint32_t>(sz0), static_cast<uint32_t>(sz1), static_cast<uint32_t>(sz2));
    AVSZ3();
    // Taken from MAC0 and not from gte_otz. With the InitGeom factors three depths of 1200 give
    // 341 * 3600 >> 12 = 299, while four give exactly 300.
    return gte_mac0 >> 12;
}

int32_t AverageZ4(int32_t sz0, int32_t sz1, int32_t sz2, int32_t sz3) {
    Lumo_GteLdSz4(static_cast<uint32_t>(sz0), static_cast<uint32_t>(sz1), static_cast<uint32_t>(sz2),
                  static_cast<uint32_t>(sz3));
    AVSZ4();
    return gte_mac0 >> 12;
}

// The three colour helpers run their commands with sf = 1: unshifted 4.12
// products would saturate every lit colour.
void NormalColorCol(const SVECTOR* v0, const CVECTOR* v1, CVECTOR* v2) {
    // The base colour must be in place before the command runs. The light matrix, colour matrix
    // and back colour come from earlier Set calls.
    gte_rgbc = *v1;
    Lumo_GteLdv0(v0);
    NCCS(gte_word::kSf | 0x1B);
    Lumo_GteStRgb(v2);
}

void NormalColorDpq(const SVECTOR* v0, const CVECTOR* v1, int32_t p, CVECTOR* v2) {
    gte_rgbc = *v1;
    // IR0 is the blend weight towards the far colour: 0 keeps the lit colour and 4096 replaces it
    // entirely.
    gte_ir0 = static_cast<int16_t>(p);
    Lumo_GteLdv0(v0);
    NCDS(gte_word::kSf | 0x13);
    Lumo_GteStRgb(v2);
}

// Blends the given colour directly towards the far colour, with no normal or light involved.
void DpqColor(const CVECTOR* v0, int32_t p, CVECTOR* v1) {
    gte_rgbc = *v0;
    gte_ir0 = static_cast<int16_t>(p);
    DPCS(gte_word::kSf | 0x10);
    Lumo_GteStRgb(v1);
}

// ---- Projections ----------------------------------------------------------------------

namespace {

int32_t Sxy(int16_t x, int16_t y) {
    // Both halves pass through uint16_t so that a negative x can't disturb y.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x));
}

// In effect mode the library records the float position of every screen word
// it writes (from the vertex's shadow entry).
void EffectRecord(int slot, int32_t* word) {
    // Must run while the point is still in the given FIFO slot, as a later projection moves the
    // entries.
    if (pgxp_effect_mode) pgxp_store_from_fifo(slot, word);
}

void Project3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2) {
    Lumo_GteLdv3(v0, v1, v2);
    Lumo_GteRtpt();
}

void Write3(int32_t* sxy0, int32_t* sxy1, int32_t* sxy2) {
    *sxy0 = Sxy(gte_sx0, gte_sy0);
    *sxy1 = Sxy(gte_sx1, gte_sy1);
    *sxy2 = Sxy(gte_sx2, gte_sy2);
    EffectRecord(0, sxy0);
    EffectRecord(1, sxy1);
    EffectRecord(2, sxy2);
}

// RTPS of a fourth vertex after a three-vertex projection; returns its FLAG.
uint32_t Project4th(const SVECTOR* v3, int32_t* sxy3) {
    Lumo_GteLdv0(v3);
    Lumo_GteRtps();
    *sxy3 = Sxy(gte_sx2, gte_sy2);
    EffectRecord(2, sxy3);
    return gte_flag;
}

// NCLIP of the three newest screen points as the one-call forms compute it:
// no overflow bits, MAC0 = the low 32 bits.
int32_t Nclip3() {
    gte_flag = 0;
    const int64_t v = int64_t{gte_sx0} * (gte_sy1 - gte_sy2) + int64_t{gte_sx1} * (gte_sy2 - gte_sy0) +
                      int64_t{gte_sx2} * (gte_sy0 - gte_sy1);
    gte_mac0 = static_cast<int32_t>(v);
    return gte_mac0;
}

}  // namespace

int32_t RotTransPers(const SVECTOR* v0, int32_t* sxy, int32_t* p, int32_t* flag) {
    Lumo_GteLdv0(v0);
    Lumo_GteRtps();
    *sxy = Sxy(gte_sx2, gte_sy2);
    *p = gte_ir0;
    *flag = static_cast<int32_t>(gte_flag);
    // The screen depth is returned divided by 4.
    return gte_sz3 >> 2;
}

int32_t RotTransPers3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                      int32_t* sxy2, int32_t* p, int32_t* flag) {
    Project3(v0, v1, v2);
    Write3(sxy0, sxy1, sxy2);
    *p = gte_ir0;
    *flag = static_cast<int32_t>(gte_flag);
    return gte_sz3 >> 2;
}

int32_t RotTransPers4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                      int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* flag) {
    Project3(v0, v1, v2);
    Write3(sxy0, sxy1, sxy2);
    // Saved because the fourth projection replaces FLAG; the caller receives the bits of both runs
    // combined. The value for p and the returned depth belong to the fourth vertex.
    const uint32_t f = gte_flag;
    *flag = static_cast<int32_t>(f | Project4th(v3, sxy3));
    *p = gte_ir0;
    return gte_sz3 >> 2;
}

int32_t RotAverage3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                    int32_t* sxy2, int32_t* p, int32_t* flag) {
    Project3(v0, v1, v2);
    Write3(sxy0, sxy1, sxy2);
    *p = gte_ir0;
    *flag = static_cast<int32_t>(gte_flag);
    // Runs after FLAG has been copied out, because the averaging command writes that register too.
    AVSZ3();
    return gte_otz;
}

int32_t RotAverage4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                    int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* flag) {
    Project3(v0, v1, v2);
    Write3(sxy0, sxy1, sxy2);
    const uint32_t f = gte_flag;
    *flag = static_cast<int32_t>(f | Project4th(v3, sxy3));
    *p = gte_ir0;
    // By now the depth FIFO holds all four vertices, the last pushed by Project4th.
    AVSZ4();
    return gte_otz;
}

// Projects a triangle and finishes the work only if it faces the viewer. For an area of zero or
// less just flag is written; the screen words, p and otz keep their old contents, so test the
// return value before using them.
int32_t RotAverageNclip3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                         int32_t* sxy2, int32_t* p, int32_t* otz, int32_t* flag) {
    Project3(v0, v1, v2);
    *flag = static_cast<int32_t>(gte_flag);
    const int32_t area = Nclip3();
    if (area > 0) {
        Write3(sxy0, sxy1, sxy2);
        *p = gte_ir0;
        AVSZ3();
        *otz = gte_otz;
    }
    return area;
}

int32_t RotAverageNclip4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                         int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* otz, int32_t* flag) {
    Project3(v0, v1, v2);
    const uint32_t f = gte_flag;
    *flag = static_cast<int32_t>(f);
    // Facing is judged from the first three vertices alone. A rejected quad never projects its
    // fourth, and flag then covers three vertices.
    const int32_t area = Nclip3();
    if (area > 0) {
        // The fourth vertex shifts the screen FIFO: take the three words first.
        Write3(sxy0, sxy1, sxy2);
        *flag = static_cast<int32_t>(f | Project4th(v3, sxy3));
        *p = gte_ir0;
        AVSZ4();
        *otz = gte_otz;
    }
    return area;
}
