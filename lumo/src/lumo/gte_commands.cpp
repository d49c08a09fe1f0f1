// The coprocessor's commands: integer arithmetic with the console's
// saturation limits and FLAG bits, and the dispatch table.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "lumo/gte.h"
#include "lumo/gte_commands.h"
#include "lumo/pgxp.h"

namespace {

// Each entry is a rounded quotient less 0x101, held at zero or above. For i = 0 it is (1024 + 1) /
// 2 - 257 = 255; for i = 256 it is (512 + 1) / 2 - 257 = -1, which becomes 0. Without the clamp
// the cast to a byte would turn that last entry into 255.
constexpr std::array<uint8_t, 257> MakeUnrTable() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 257; ++i) {
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    return t;
}
constexpr std::array<uint8_t, 257> kUnr = MakeUnrTable();

}  // namespace

// The macros spell out all 257 elements from constexpr values, so the array is filled at compile
// time. The constructor of s_reciprocal reads it during start-up and relies on that. The 257th
// entry is needed: a normalised depth of 0xFFFF gives index (0xFFFF - 0x7FC0) >> 7 = 256.
const uint8_t unr_table[257] = {
#define U(i) kUnr[i]
#define U8(i) U(i), U(i + 1), U(i + 2), U(i + 3), U(i + 4), U(i + 5), U(i + 6), U(i + 7)
#define U64(i) U8(i), U8(i + 8), U8(i + 16), U8(i + 24), U8(i + 32), U8(i + 40), U8(i + 48), U8(i + 56)
    U64(0), U64(64), U64(128), U64(192), U(256),
#undef U64
#undef U8
#undef U
};

namespace {

// A signed 44-bit sum runs from -kMac44 to kMac44 - 1, so the upper test is >= and the lower one
// is <.
constexpr int64_t kMac44 = int64_t(1) << 43;

// With sf set, results drop the 12 fraction bits of the 4096 = 1.0 format; otherwise the whole sum
// is kept.
int Shift(uint32_t cmd) { return (cmd & gte_word::kSf) ? 12 : 0; }
// The lower IR limit: lm forbids negative results. The upper limit stays 0x7FFF in both modes.
int32_t Lower(uint32_t cmd) { return (cmd & gte_word::kLm) ? 0 : -0x8000; }

// 44-bit overflow of MAC(i+1) for a complete sum.
inline void CheckMac(int64_t s, int i) {
    // The flag bits of MAC1, MAC2 and MAC3 lie next to each other in falling order, so i = 2 turns
    // 0x40000000 into 0x10000000. The sum itself is not changed; callers still store its low bits.
    if (s >= kMac44) gte_flag |= GTE_FLAG_MAC1_POS >> i;
    else if (s < -kMac44) gte_flag |= GTE_FLAG_MAC1_NEG >> i;
}

// Limits v to lower..0x7FFF and ORs the IR(i+1) bit into gte_flag, so earlier bits stay and the
// command must clear FLAG at its start. The caller passes the 32-bit MAC, already truncated.
inline int16_t SaturateIr(int32_t v, int32_t lower, int i) {
    if (v < lower) {
        gte_flag |= GTE_FLAG_IR1 >> i;
        return static_cast<int16_t>(lower);
    }
    if (v > 0x7FFF) {
        gte_flag |= GTE_FLAG_IR1 >> i;
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

// Indexed by 0..2 for MAC1..MAC3, and kIr likewise for IR1..IR3, so that loops over the three
// components can reach the separate globals.
int32_t* const kMac[3] = {&gte_mac1, &gte_mac2, &gte_mac3};
int16_t* const kIr[3] = {&gte_ir1, &gte_ir2, &gte_ir3};

// Performs no 44-bit check: a caller whose value could pass that range calls CheckMac first. IR is
// limited from the truncated 32-bit MAC and not from the 64-bit value, so a sum that wraps in MAC
// also gives the wrapped value's IR.
inline void SetMacIr(int i, int64_t value, int shift, int32_t lower) {
    const int32_t mac = static_cast<int32_t>(value >> shift);
    *kMac[i] = mac;
    *kIr[i] = SaturateIr(mac, lower, i);
}

// A MAC holds a colour with four fraction bits. 0xFF0 gives 255 without a flag, 0x1000 gives 256
// and is limited to 255 with one, and -1 stays -1 after the arithmetic shift and is flagged as 0.
inline uint32_t SaturateColor(int32_t mac, int i) {
    const int32_t c = mac >> 4;
    if (c < 0) {
        gte_flag |= GTE_FLAG_COLOR_R >> i;
        return 0;
    }
    if (c > 255) {
        gte_flag |= GTE_FLAG_COLOR_R >> i;
        return 255;
    }
    return static_cast<uint32_t>(c);
}

// Takes the colour from the MACs, not from the limited IRs, so the MACs must be final before the
// call. The FIFO moves from oldest to newest; in the other order RGB2 would be copied into all
// entries. The code byte comes from RGBC.
void PushColor() {
    const uint32_t r = SaturateColor(gte_mac1, 0);
    const uint32_t g = SaturateColor(gte_mac2, 1);
    const uint32_t b = SaturateColor(gte_mac3, 2);
    gte_rgb0 = gte_rgb1;
    gte_rgb1 = gte_rgb2;
    gte_rgb2 = r | g << 8 | b << 16 | static_cast<uint32_t>(gte_rgbc.cd) << 24;
}

int32_t ColorChannel(uint32_t rgb, int i) { return static_cast<int32_t>((rgb >> (8 * i)) & 0xFF); }

// ---- Projection ------------------------------------------------------------

// The reciprocal of a depth as the console's division refines it from
// unr_table: d << 5 | z, with z the depth's leading zeros as a 16-bit value,
// so that the quotient is ((H << z) * d + 0x8000) >> 16. It depends on the
// depth alone, so it is worked out once per depth.
uint32_t Reciprocal(uint32_t sz3) {
    // The depth must not be zero, as the leading-zero count of zero is undefined. For depth 1, z
    // is 15 and d is 0x8000, the table gives u = 255 + 257 = 0x200, the first step yields 0x10000
    // and the second 0x20000, so the entry is 0x20000 << 5 | 15.
    const int z = __builtin_clz(sz3) - 16;
    uint32_t d = sz3 << z;
    const uint32_t u = unr_table[(d - 0x7FC0) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    return d << 5 | static_cast<uint32_t>(z);
}

// One word for each 16-bit depth, 256 KiB in all, filled when the program's static objects are
// built. Divide gives correct quotients only after that has happened.
struct ReciprocalTable {
    uint32_t entry[0x10000];
    ReciprocalTable() {
        entry[0] = 0;  // never used: depth 0 always overflows
        for (uint32_t sz = 1; sz < 0x10000; ++sz) entry[sz] = Reciprocal(sz);
    }
};
const ReciprocalTable s_reciprocal;

// The perspective division H / SZ3 of the projection; sets the
// divide-overflow bit into `flag`.
inline uint32_t Divide(uint32_t h, uint32_t sz3, uint32_t& flag) {
    // The quotient has 16 fraction bits, so 0x1FFFF is just under 2.0, and a ratio of 2 or more
    // cannot be held. The test also catches depth 0 for any h, which keeps the unused entry 0 out
    // of the calculation.
    if (h >= sz3 * 2) {
        flag |= GTE_FLAG_DIVIDE;
        return 0x1FFFF;
    }
    const uint32_t e = s_reciprocal.entry[sz3];
    // The low five bits of the entry are the shift and the rest is the reciprocal. With h = 256
    // and depth 512 the shift is 6, n is 0x4000, and 0x4000 * 0x20000 >> 16 gives 0x8000, which is
    // one half.
    const uint32_t n = h << (e & 31);
    const uint64_t r = (static_cast<uint64_t>(n) * (e >> 5) + 0x8000u) >> 16;
    // This limit raises no flag, unlike the overflow case above.
    return r > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(r);
}

// Screen coordinate: overflow of the 16-bit range reported as MAC0 bits,
// then the value limited to the drawing range.
inline int16_t ScreenCoord(int64_t v, uint32_t sat_bit, uint32_t& flag) {
    // Adding 1024 maps -1024..1023 to 0..2047, and as an unsigned number anything below wraps to a
    // huge value, so one comparison tests both ends.
    if (static_cast<uint64_t>(v + 1024) <= 2047) [[likely]] return static_cast<int16_t>(v);
    // The two range checks are independent: 1500 sets just the screen bit, while 40000 sets the
    // MAC0 bit as well; both return 1023.
    if (v > 0x7FFF) flag |= GTE_FLAG_MAC0_POS;
    else if (v < -0x8000) flag |= GTE_FLAG_MAC0_NEG;
    if (v < -1024) {
        flag |= sat_bit;
        return -1024;
    }
    if (v > 1023) {
        flag |= sat_bit;
        return 1023;
    }
    return static_cast<int16_t>(v);
}

// Sets MAC0 to result * DQA + DQB and IR0 to its upper part limited to 0..4096. With result
// 0x10000, DQA -128 and DQB 0x1000000, MAC0 is 0x800000 and IR0 is 2048, halfway to the far
// colour. It needs the division result of the last vertex projected.
inline void DepthCue(uint32_t result, uint32_t& flag) {
    const int64_t mac0 = static_cast<int64_t>(result) * gte_dqa + gte_dqb;
    gte_mac0 = static_cast<int32_t>(mac0);
    // The bound is inclusive because 0x1000000 >> 12 is exactly 4096, the highest IR0 allowed. A
    // negative sum becomes huge as an unsigned number and falls through to the flagged cases.
    if (static_cast<uint64_t>(mac0) <= 0x1000000u) [[likely]] {
        gte_ir0 = static_cast<int16_t>(mac0 >> 12);
    } else if (mac0 > INT32_MAX) {
        flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0;
        gte_ir0 = 4096;
    } else if (mac0 < INT32_MIN) {
        flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0;
        gte_ir0 = 0;
    } else if (static_cast<uint32_t>(gte_mac0) > 0x1000000u) {
        // Here MAC0 fits in 32 bits but lies outside the IR0 range, so only the IR0 bit is raised,
        // without a MAC0 overflow bit.
        flag |= GTE_FLAG_IR0;
        gte_ir0 = gte_mac0 < 0 ? 0 : 4096;
    } else {
        gte_ir0 = static_cast<int16_t>(gte_mac0 >> 12);
    }
}

// One vertex of RTPS/RTPT in any mode; returns the division result.
uint32_t ProjectVertex(const SVECTOR& v, int shift, int32_t lower, uint32_t& flag) {
    int64_t s[3];
    for (int i = 0; i < 3; ++i) {
        // Matrix elements carry 12 fraction bits and the translation is whole, so it is shifted by
        // 12 to line up with the products. The sum is 64 bits wide so that an overflow past 44
        // bits can still be seen.
        s[i] = (static_cast<int64_t>(gte_m.t[i]) << 12) + static_cast<int64_t>(gte_m.m[i][0]) * v.vx +
               static_cast<int64_t>(gte_m.m[i][1]) * v.vy + static_cast<int64_t>(gte_m.m[i][2]) * v.vz;
        if (s[i] >= kMac44) flag |= GTE_FLAG_MAC1_POS >> i;
        else if (s[i] < -kMac44) flag |= GTE_FLAG_MAC1_NEG >> i;
    }
    gte_mac1 = static_cast<int32_t>(s[0] >> shift);
    gte_mac2 = static_cast<int32_t>(s[1] >> shift);
    gte_mac3 = static_cast<int32_t>(s[2] >> shift);
    // The same limits as SaturateIr, but the bits go into the caller's local flag, because the
    // projection commands assign gte_flag once at the end.
    auto sat = [&](int32_t m, int i) -> int16_t {
        if (m < lower) {
            flag |= GTE_FLAG_IR1 >> i;
            return static_cast<int16_t>(lower);
        }
        if (m > 0x7FFF) {
            flag |= GTE_FLAG_IR1 >> i;
            return 0x7FFF;
        }
        return static_cast<int16_t>(m);
    };
    gte_ir1 = sat(gte_mac1, 0);
    gte_ir2 = sat(gte_mac2, 1);
    // IR3 is limited like the others, but its flag follows the depth.
    const int64_t depth = s[2] >> 12;
    // No flag here on purpose. With sf = 0 and a third sum of 0x10000, IR3 is cut to 0x7FFF, yet
    // the depth is 16 and the test below raises nothing.
    gte_ir3 = gte_mac3 < lower ? static_cast<int16_t>(lower) : gte_mac3 > 0x7FFF ? int16_t{0x7FFF} : static_cast<int16_t>(gte_mac3);
    if (depth < -0x8000 || depth > 0x7FFF) flag |= GTE_FLAG_IR1 >> 2;

    uint32_t sz;
    uint32_t result;
    // A point behind the viewer gets depth 0, for which Divide reports overflow and returns its
    // largest quotient.
    if (depth < 0) {
        sz = 0;
        flag |= GTE_FLAG_SZ3_OTZ;
        result = Divide(gte_h, 0, flag);
    } else if (depth > 0xFFFF) {
        sz = 0xFFFF;
        flag |= GTE_FLAG_SZ3_OTZ;
        // With the depth limited to 0xFFFF the division is skipped: H itself stands for H /
        // 0x10000 with 16 fraction bits. The divide bit stays clear.
        result = gte_h;
    } else {
        sz = static_cast<uint32_t>(depth);
        result = Divide(gte_h, sz, flag);
    }
    // Oldest entry first, so that each value moves on before it is overwritten. Three calls in a
    // row leave the first vertex's depth in SZ1.
    gte_sz0 = gte_sz1;
    gte_sz1 = gte_sz2;
    gte_sz2 = gte_sz3;
    gte_sz3 = static_cast<uint16_t>(sz);

    // The quotient has 16 fraction bits, which the shift removes, rounding down. IR1 = 100 with a
    // quotient of 0x8000 gives 50, and an offset of 160 puts the point at 210. The limited IR is
    // used, not the MAC.
    const int16_t sx = ScreenCoord(((static_cast<int64_t>(gte_ir1) * result) >> 16) + gte_ofx, GTE_FLAG_SX2, flag);
    const int16_t sy = ScreenCoord(((static_cast<int64_t>(gte_ir2) * result) >> 16) + gte_ofy, GTE_FLAG_SY2, flag);
    gte_sx0 = gte_sx1;
    gte_sy0 = gte_sy1;
    gte_sx1 = gte_sx2;
    gte_sy1 = gte_sy2;
    // SXP and SYP mirror the newest entry, so they change together with SX2 and SY2.
    gte_sx2 = gte_sxp = sx;
    gte_sy2 = gte_syp = sy;
    return result;
}

// The error bit sums up the bits in the mask, which leaves out IR3, the three colour bits and IR0.
// A command that saturates just IR3 therefore reports no error.
inline uint32_t Summary(uint32_t flag) { return (flag & GTE_FLAG_ERROR_MASK) ? flag | GTE_FLAG_ERROR : flag; }

// Both bits are compared, so sf set together with lm goes to the general path; the fast functions
// have the signed lower limit built in.
bool IsFastMode(uint32_t cmd) { return (cmd & (gte_word::kSf | gte_word::kLm)) == gte_word::kSf; }

}  // namespace

namespace {

// IR(i+1) from MAC(i+1); the saturation flag goes into `flag`.
inline int16_t MatVecIr(int32_t mac, int32_t lower, uint32_t bit, uint32_t& flag) {
    // SaturateIr for a local flag word; the caller supplies the register's bit instead of its
    // index.
    if (mac >= lower && mac <= 0x7FFF) [[likely]] return static_cast<int16_t>(mac);
    flag |= bit;
    return static_cast<int16_t>(mac < lower ? lower : 0x7FFF);
}

}  // namespace

// The lighting commands run this several times per vertex: the three rows
// are summed into locals first (the matrix and translation are never MAC or
// IR registers, and x, y, z come by value) and the flags gathered before the
// single FLAG update.
void mat_vec(int sf, int lm, const int16_t m[3][3], int16_t x, int16_t y, int16_t z, const int32_t* t) {
    // Neither clears FLAG nor forms its summary bit; the calling command does both. A null t means
    // no translation.
    const int shift = sf ? 12 : 0;
    const int32_t lower = lm ? 0 : -0x8000;
    const int64_t vx = x, vy = y, vz = z;
    int64_t s0 = m[0][0] * vx + m[0][1] * vy + m[0][2] * vz;
    int64_t s1 = m[1][0] * vx + m[1][1] * vy + m[1][2] * vz;
    int64_t s2 = m[2][0] * vx + m[2][1] * vy + m[2][2] * vz;
    if (t) {
        s0 += static_cast<int64_t>(t[0]) << 12;
        s1 += static_cast<int64_t>(t[1]) << 12;
        s2 += static_cast<int64_t>(t[2]) << 12;
    }
    uint32_t flag = 0;
    // One test for the usual case of no 44-bit overflow in any row.
    if (((static_cast<uint64_t>(s0 + kMac44) | static_cast<uint64_t>(s1 + kMac44) |
          static_cast<uint64_t>(s2 + kMac44)) >> 44) != 0) [[unlikely]] {
        // Adding 2^43 moves the legal range to 0..2^44 - 1, so any bit from 44 upwards in the
        // three combined values means that at least one row is out of range. CheckMac then finds
        // which one.
        CheckMac(s0, 0);
        CheckMac(s1, 1);
        CheckMac(s2, 2);
    }
    const int32_t mac1 = static_cast<int32_t>(s0 >> shift);
    const int32_t mac2 = static_cast<int32_t>(s1 >> shift);
    const int32_t mac3 = static_cast<int32_t>(s2 >> shift);
    gte_mac1 = mac1;
    gte_mac2 = mac2;
    gte_mac3 = mac3;
    gte_ir1 = MatVecIr(mac1, lower, GTE_FLAG_IR1, flag);
    gte_ir2 = MatVecIr(mac2, lower, GTE_FLAG_IR1 >> 1, flag);
    gte_ir3 = MatVecIr(mac3, lower, GTE_FLAG_IR1 >> 2, flag);
    // ORed in, so that the bits of an earlier stage survive, as when NormalLight runs this twice.
    gte_flag |= flag;
}

// Touches no register: an opcode without a command leaves even FLAG as it was.
void NOOP(uint32_t) {}

void RTPS(uint32_t cmd) {
    if (IsFastMode(cmd)) return Lumo_GteRtps();
    gte_rtps_general(cmd);
}

// Handles every sf and lm mode. FLAG is assigned, not ORed, so nothing from the previous command
// remains.
void gte_rtps_general(uint32_t cmd) {
    uint32_t flag = 0;
    const uint32_t result = ProjectVertex(gte_v0, Shift(cmd), Lower(cmd), flag);
    // Runs after the projection because it needs the quotient, and before the summary because it
    // can add the MAC0 bits.
    DepthCue(result, flag);
    gte_flag = Summary(flag);
    if (pgxp_active) {
        pgxp_record_projection(-1, (cmd & gte_word::kSf) != 0, (cmd & gte_word::kLm) != 0, gte_v0.vx, gte_v0.vy,
                               gte_v0.vz, gte_sx2, gte_sy2);
    }
}

void RTPT(uint32_t cmd) {
    if (IsFastMode(cmd)) return Lumo_GteRtpt();
    gte_rtpt_general(cmd);
}

void gte_rtpt_general(uint32_t cmd) {
    const int shift = Shift(cmd);
    const int32_t lower = Lower(cmd);
    uint32_t flag = 0;
    // Each call pushes both FIFOs, so the vertices must go in this order to end with V0 in SXY0
    // and V2 in SXY2. The flags of all three gather in one word, while the depth cue uses the last
    // quotient alone.
    ProjectVertex(gte_v0, shift, lower, flag);
    ProjectVertex(gte_v1, shift, lower, flag);
    const uint32_t result = ProjectVertex(gte_v2, shift, lower, flag);
    DepthCue(result, flag);
    gte_flag = Summary(flag);
    if (pgxp_active) {
        const int sf = (cmd & gte_word::kSf) != 0, lm = (cmd & gte_word::kLm) != 0;
        // Recorded after all three projections, since V0's screen position reaches SXY0 only with
        // the third push.
        pgxp_record_projection(0, sf, lm, gte_v0.vx, gte_v0.vy, gte_v0.vz, gte_sx0, gte_sy0);
        pgxp_record_projection(1, sf, lm, gte_v1.vx, gte_v1.vy, gte_v1.vz, gte_sx1, gte_sy1);
        pgxp_record_projection(2, sf, lm, gte_v2.vx, gte_v2.vy, gte_v2.vz, gte_sx2, gte_sy2);
    }
}

// ---- The game's usual projection mode (sf = 1, lm = 0) ----------------------
//
// The same arithmetic as ProjectVertex with the mode fixed and the register
// reads hoisted; the tests hold both to identical registers and FLAG.

namespace {

// The matrix, translation, H and offsets are read once for three vertices. The 64-bit fields make
// the products in FastProject 64 bits wide without casts.
struct FastRegs {
    int64_t m00, m01, m02, m10, m11, m12, m20, m21, m22;
    int64_t t0, t1, t2;
    uint32_t h;
    int64_t ofx, ofy;
};

inline FastRegs LoadFastRegs() {
    // Multiplying by 4096 gives the same value as the shift by 12 in ProjectVertex.
    return FastRegs{gte_m.m[0][0], gte_m.m[0][1], gte_m.m[0][2], gte_m.m[1][0], gte_m.m[1][1], gte_m.m[1][2],
                    gte_m.m[2][0], gte_m.m[2][1], gte_m.m[2][2], static_cast<int64_t>(gte_m.t[0]) * 4096,
                    static_cast<int64_t>(gte_m.t[1]) * 4096, static_cast<int64_t>(gte_m.t[2]) * 4096, gte_h,
                    gte_ofx, gte_ofy};
}

// The limits are fixed because this path runs with lm = 0. The result stays 32 bits wide for the
// screen product and is narrowed when stored.
inline int32_t FastIr(int32_t mac, uint32_t bit, uint32_t& flag) {
    if (static_cast<uint32_t>(mac + 0x8000) <= 0xFFFF) [[likely]] return mac;
    if (mac < -0x8000) {
        flag |= bit;
        return -0x8000;
    }
    if (mac > 0x7FFF) {
        flag |= bit;
        return 0x7FFF;
    }
    return mac;
}

// Gives the same answer as CheckMac: a legal sum plus 2^43 lies below 2^44, and anything else,
// once unsigned, does not. The sign then picks the bit.
inline void FastMacFlag(int64_t s, uint32_t pos, uint32_t neg, uint32_t& flag) {
    if (static_cast<uint64_t>(s + kMac44) >= static_cast<uint64_t>(2 * kMac44)) flag |= s < 0 ? neg : pos;
}

// Everything one projection produces, kept out of the registers until the command has finished all
// its vertices.
struct FastVertex {
    int32_t mac1, mac2, mac3;
    int32_t ir1, ir2, ir3;
    uint32_t sz;
    uint32_t result;
    int16_t sx, sy;
};

// Writes no register, only the result and flag, so the order of the stores is left to
// Lumo_GteRtpt.
inline FastVertex FastProject(const FastRegs& r, const SVECTOR& v, uint32_t& flag) {
    FastVertex o;
    const int64_t x = v.vx, y = v.vy, z = v.vz;
    const int64_t s1 = r.t0 + r.m00 * x + r.m01 * y + r.m02 * z;
    const int64_t s2 = r.t1 + r.m10 * x + r.m11 * y + r.m12 * z;
    const int64_t s3 = r.t2 + r.m20 * x + r.m21 * y + r.m22 * z;
    // The constants are the MAC1, MAC2 and MAC3 overflow bits already shifted to their places;
    // those given to FastIr are the IR1 and IR2 bits.
    FastMacFlag(s1, 0x40000000u, 0x08000000u, flag);
    FastMacFlag(s2, 0x20000000u, 0x04000000u, flag);
    FastMacFlag(s3, 0x10000000u, 0x02000000u, flag);
    // Kept at 64 bits for the depth tests, because the narrowed MAC3 could wrap back into the
    // legal range.
    const int64_t d = s3 >> 12;
    o.mac1 = static_cast<int32_t>(s1 >> 12);
    o.mac2 = static_cast<int32_t>(s2 >> 12);
    o.mac3 = static_cast<int32_t>(d);
    o.ir1 = FastIr(o.mac1, 0x01000000u, flag);
    o.ir2 = FastIr(o.mac2, 0x00800000u, flag);
    // IR3 is limited from MAC3 like the others, but flagged by the depth
    // before truncation.
    o.ir3 = o.mac3 < -0x8000 ? -0x8000 : o.mac3 > 0x7FFF ? 0x7FFF : o.mac3;
    if (d < -0x8000 || d > 0x7FFF) flag |= 0x00400000u;
    if (d < 0) {
        // Writes out what Divide returns for depth 0: the largest quotient and the divide bit.
        o.sz = 0;
        flag |= GTE_FLAG_SZ3_OTZ | GTE_FLAG_DIVIDE;
        o.result = 0x1FFFF;
    } else if (d > 0xFFFF) {
        o.sz = 0xFFFF;
        flag |= GTE_FLAG_SZ3_OTZ;
        o.result = r.h;
    } else {
        o.sz = static_cast<uint32_t>(d);
        o.result = Divide(r.h, o.sz, flag);
    }
    const int64_t sx = ((o.ir1 * static_cast<int64_t>(o.result)) >> 16) + r.ofx;
    const int64_t sy = ((o.ir2 * static_cast<int64_t>(o.result)) >> 16) + r.ofy;
    o.sx = ScreenCoord(sx, GTE_FLAG_SX2, flag);
    o.sy = ScreenCoord(sy, GTE_FLAG_SY2, flag);
    return o;
}

// Each vertex overwrites MAC1..3 and IR1..3 in the general path, so storing the third vertex alone
// leaves the same final state.
inline void FastStoreLast(const FastVertex& o) {
    gte_mac1 = o.mac1;
    gte_mac2 = o.mac2;
    gte_mac3 = o.mac3;
    gte_ir1 = static_cast<int16_t>(o.ir1);
    gte_ir2 = static_cast<int16_t>(o.ir2);
    gte_ir3 = static_cast<int16_t>(o.ir3);
}

}  // namespace

void Lumo_GteRtps() {
    // One vertex, straight through: the game's most frequent command.
    const int64_t x = gte_v0.vx, y = gte_v0.vy, z = gte_v0.vz;
    const int64_t s1 = (int64_t{gte_m.t[0]} << 12) + gte_m.m[0][0] * x + gte_m.m[0][1] * y + gte_m.m[0][2] * z;
    const int64_t s2 = (int64_t{gte_m.t[1]} << 12) + gte_m.m[1][0] * x + gte_m.m[1][1] * y + gte_m.m[1][2] * z;
    const int64_t s3 = (int64_t{gte_m.t[2]} << 12) + gte_m.m[2][0] * x + gte_m.m[2][1] * y + gte_m.m[2][2] * z;
    uint32_t flag = 0;
    // One test for the usual case of no 44-bit overflow in any row.
    if (((static_cast<uint64_t>(s1 + kMac44) | static_cast<uint64_t>(s2 + kMac44) |
          static_cast<uint64_t>(s3 + kMac44)) >> 44) != 0) [[unlikely]] {
        FastMacFlag(s1, 0x40000000u, 0x08000000u, flag);
        FastMacFlag(s2, 0x20000000u, 0x04000000u, flag);
        FastMacFlag(s3, 0x10000000u, 0x02000000u, flag);
    }
    // The depth tests below use this 64-bit value; MAC3 and IR3 come from its low 32 bits.
    const int64_t d = s3 >> 12;
    const int32_t mac1 = static_cast<int32_t>(s1 >> 12);
    const int32_t mac2 = static_cast<int32_t>(s2 >> 12);
    const int32_t mac3 = static_cast<int32_t>(d);
    gte_mac1 = mac1;
    gte_mac2 = mac2;
    gte_mac3 = mac3;
    const int32_t ir1 = FastIr(mac1, 0x01000000u, flag);
    const int32_t ir2 = FastIr(mac2, 0x00800000u, flag);
    gte_ir1 = static_cast<int16_t>(ir1);
    gte_ir2 = static_cast<int16_t>(ir2);
    gte_ir3 = static_cast<int16_t>(mac3 < -0x8000 ? -0x8000 : mac3 > 0x7FFF ? 0x7FFF : mac3);
    if (d < -0x8000 || d > 0x7FFF) flag |= 0x00400000u;

    uint32_t sz, result;
    // The unsigned comparison sends negative depths to the other branches, so the common case
    // needs a single test.
    if (static_cast<uint64_t>(d) <= 0xFFFF) {
        sz = static_cast<uint32_t>(d);
        result = Divide(gte_h, sz, flag);
    } else if (d < 0) {
        sz = 0;
        flag |= GTE_FLAG_SZ3_OTZ | GTE_FLAG_DIVIDE;
        result = 0x1FFFF;
    } else {
        sz = 0xFFFF;
        flag |= GTE_FLAG_SZ3_OTZ;
        result = gte_h;
    }
    gte_sz0 = gte_sz1;
    gte_sz1 = gte_sz2;
    gte_sz2 = gte_sz3;
    gte_sz3 = static_cast<uint16_t>(sz);

    const int16_t sx = ScreenCoord(((ir1 * int64_t{result}) >> 16) + gte_ofx, GTE_FLAG_SX2, flag);
    const int16_t sy = ScreenCoord(((ir2 * int64_t{result}) >> 16) + gte_ofy, GTE_FLAG_SY2, flag);
    gte_sx0 = gte_sx1;
    gte_sy0 = gte_sy1;
    gte_sx1 = gte_sx2;
    gte_sy1 = gte_sy2;
    gte_sx2 = gte_sxp = sx;
    gte_sy2 = gte_syp = sy;
    // Sets MAC0 and IR0, and its bits must be in the flag before the summary is formed on the next
    // line.
    DepthCue(result, flag);
    gte_flag = Summary(flag);
    if (pgxp_active) pgxp_record_projection(-1, 1, 0, gte_v0.vx, gte_v0.vy, gte_v0.vz, sx, sy);
}

void Lumo_GteRtpt() {
    const FastRegs r = LoadFastRegs();
    uint32_t flag = 0;
    const FastVertex a = FastProject(r, gte_v0, flag);
    const FastVertex b = FastProject(r, gte_v1, flag);
    const FastVertex c = FastProject(r, gte_v2, flag);
    FastStoreLast(c);
    // Three pushes into a four-entry FIFO leave one old value, the former SZ3, in SZ0. It has to
    // be copied before SZ3 is overwritten.
    gte_sz0 = gte_sz3;
    gte_sz1 = static_cast<uint16_t>(a.sz);
    gte_sz2 = static_cast<uint16_t>(b.sz);
    gte_sz3 = static_cast<uint16_t>(c.sz);
    // The screen FIFO has three entries, so nothing of its former contents remains and no shifting
    // is needed.
    gte_sx0 = a.sx;
    gte_sy0 = a.sy;
    gte_sx1 = b.sx;
    gte_sy1 = b.sy;
    gte_sx2 = gte_sxp = c.sx;
    gte_sy2 = gte_syp = c.sy;
    DepthCue(c.result, flag);
    gte_flag = Summary(flag);
    if (pgxp_active) {
        pgxp_record_projection(0, 1, 0, gte_v0.vx, gte_v0.vy, gte_v0.vz, a.sx, a.sy);
        pgxp_record_projection(1, 1, 0, gte_v1.vx, gte_v1.vy, gte_v1.vz, b.sx, b.sy);
        pgxp_record_projection(2, 1, 0, gte_v2.vx, gte_v2.vy, gte_v2.vz, c.sx, c.sy);
    }
}

// ---- Other commands ----------------------------------------------------------

void NCLIP_cmd(uint32_t) {
    gte_flag = 0;
    // The three terms add up to twice the signed area of the triangle in the screen FIFO. (0,0),
    // (10,0), (0,10) gives 100; swapping the last two points gives -100, so the sign tells the
    // winding.
    const int64_t a = static_cast<int64_t>(gte_sx0) * (gte_sy1 - gte_sy2);
    const int64_t b = static_cast<int64_t>(gte_sx1) * (gte_sy2 - gte_sy0);
    const int64_t c = static_cast<int64_t>(gte_sx2) * (gte_sy0 - gte_sy1);
    auto check = [](int64_t v) {
        if (v > INT32_MAX) gte_flag |= GTE_FLAG_MAC0_POS;
        else if (v < INT32_MIN) gte_flag |= GTE_FLAG_MAC0_NEG;
    };
    // The partial sum is checked as well, so an overflow that the third term cancels is still
    // reported.
    check(a + b);
    const int64_t sum = a + b + c;
    check(sum);
    gte_mac0 = static_cast<int32_t>(sum);
    gte_flag_summary();
}

// The cross product of d and i. The IR inputs come by value, as the registers are overwritten
// before the end. For d = (4096, 0, 0), i = (0, 100, 0) and sf = 1, MAC3 is 4096 * 100 >> 12 = 100
// and the others are 0.
void op_product(int sf, int lm, int16_t d1, int16_t d2, int16_t d3, int16_t i1, int16_t i2, int16_t i3) {
    gte_flag = 0;
    const int shift = sf ? 12 : 0;
    const int32_t lower = lm ? 0 : -0x8000;
    // 32-bit products and differences that wrap; no MAC overflow bits.
    auto diff = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        return static_cast<int32_t>(static_cast<uint32_t>(a * b) - static_cast<uint32_t>(c * d));
    };
    gte_mac1 = diff(d2, i3, d3, i2) >> shift;
    gte_mac2 = diff(d3, i1, d1, i3) >> shift;
    gte_mac3 = diff(d1, i2, d2, i1) >> shift;
    gte_ir1 = SaturateIr(gte_mac1, lower, 0);
    gte_ir2 = SaturateIr(gte_mac2, lower, 1);
    gte_ir3 = SaturateIr(gte_mac3, lower, 2);
    gte_flag_summary();
}

// The first vector is the diagonal of the rotation matrix, so a caller that loads it there
// overwrites those three elements.
void OP(uint32_t cmd) {
    op_product((cmd & gte_word::kSf) != 0, (cmd & gte_word::kLm) != 0, gte_m.m[0][0], gte_m.m[1][1], gte_m.m[2][2],
               gte_ir1, gte_ir2, gte_ir3);
}

namespace {

// Interpolation towards the far colour: t = (FC << 12 - c) >> shift limited to
// 16 bits, MAC = (c + IR0 t) >> shift; then IR and the colour push.
void DepthQueue(const int64_t c[3], int shift, int32_t lower) {
    // c must be a copy and not the live registers, as each pass overwrites one MAC and IR. IR0 is
    // read in every pass and stays unchanged.
    for (int i = 0; i < 3; ++i) {
        const int64_t d = (static_cast<int64_t>(gte_l2.t[i]) << 12) - c[i];
        CheckMac(d, i);
        // The difference is limited with the signed range whatever lm says, since the far colour
        // may be darker than c; lm applies to the final result alone.
        const int32_t t = SaturateIr(static_cast<int32_t>(d >> shift), -0x8000, i);
        // IR0 = 0 keeps c and 4096 reaches the far colour. With c = 0x400000, FC = 0x800, IR0 =
        // 2048 and sf = 1, t is 0x400, the sum is 0x600000 and MAC is 0x600, which is pushed as
        // 0x60.
        SetMacIr(i, c[i] + static_cast<int64_t>(gte_ir0) * t, shift, lower);
    }
    PushColor();
}

// The colour times IR: c = (R << 4) IR1 and so on.
void ColorTimesIr(int64_t c[3]) {
    // An IR of 4096 counts as 1.0: channel 0x80 becomes 0x800, times 4096 and shifted by 12 it is
    // 0x800 again, and PushColor drops the four fraction bits to give 0x80.
    c[0] = static_cast<int64_t>(gte_rgbc.r << 4) * gte_ir1;
    c[1] = static_cast<int64_t>(gte_rgbc.g << 4) * gte_ir2;
    c[2] = static_cast<int64_t>(gte_rgbc.b << 4) * gte_ir3;
}

// Takes its input from IR1..3, so the light intensities must already be there; the background
// colour is the translation of the light matrix.
void LightColor(int sf, int lm) { mat_vec(sf, lm, gte_l2.m, gte_ir1, gte_ir2, gte_ir3, gte_l1.t); }

// The first stage leaves the intensities in IR, limited by lm, and the second reads them from
// there. With lm = 0 a light behind the surface goes on as a negative intensity.
void NormalLight(const SVECTOR& v, int sf, int lm) {
    mat_vec(sf, lm, gte_l1.m, v.vx, v.vy, v.vz, nullptr);
    LightColor(sf, lm);
}

void ColorTail(int shift, int32_t lower) {
    int64_t c[3];
    // All three products are formed before SetMacIr overwrites the IRs. They stay below 2^27 in
    // magnitude, so no 44-bit check is needed.
    ColorTimesIr(c);
    for (int i = 0; i < 3; ++i) SetMacIr(i, c[i], shift, lower);
    PushColor();
}

void DepthTail(int shift, int32_t lower) {
    int64_t c[3];
    ColorTimesIr(c);
    DepthQueue(c, shift, lower);
}

int Sf(uint32_t cmd) { return (cmd & gte_word::kSf) != 0; }
int Lm(uint32_t cmd) { return (cmd & gte_word::kLm) != 0; }

}  // namespace

void DPCS(uint32_t cmd) {
    gte_flag = 0;
    // A shift of 16 is the four colour fraction bits plus the 12 that DepthQueue expects in c.
    const int64_t c[3] = {int64_t{gte_rgbc.r} << 16, int64_t{gte_rgbc.g} << 16, int64_t{gte_rgbc.b} << 16};
    DepthQueue(c, Shift(cmd), Lower(cmd));
    gte_flag_summary();
}

void INTPL(uint32_t cmd) {
    gte_flag = 0;
    // The IRs are copied before DepthQueue replaces them; with sf = 1 and IR0 = 0 they come out
    // unchanged, apart from the lm limit.
    const int64_t c[3] = {int64_t{gte_ir1} << 12, int64_t{gte_ir2} << 12, int64_t{gte_ir3} << 12};
    DepthQueue(c, Shift(cmd), Lower(cmd));
    gte_flag_summary();
}

void DPCT(uint32_t cmd) {
    gte_flag = 0;
    for (int k = 0; k < 3; ++k) {
        // Reads RGB0 in every pass: each push moves the next old colour into it, so the three
        // entries are taken in turn and replaced in order. Their code bytes are dropped in favour
        // of RGBC's.
        const uint32_t rgb = gte_rgb0;
        const int64_t c[3] = {int64_t{ColorChannel(rgb, 0)} << 16, int64_t{ColorChannel(rgb, 1)} << 16,
                              int64_t{ColorChannel(rgb, 2)} << 16};
        DepthQueue(c, Shift(cmd), Lower(cmd));
    }
    gte_flag_summary();
}

void MVMVA(uint32_t cmd) {
    gte_flag = 0;
    const unsigned mx = (cmd >> 17) & 3, vsel = (cmd >> 15) & 3, cv = (cmd >> 13) & 3;
    // Lives outside the switch because m still points to it when the product is formed.
    int16_t garbage[3][3];
    const int16_t(*m)[3];
    switch (mx) {
        case 0: m = gte_m.m; break;
        case 1: m = gte_l1.m; break;
        case 2: m = gte_l2.m; break;
        default: {
            // Selector 3 names no real matrix; the rows are built from the red channel, IR0 and
            // two rotation elements instead.
            const int16_t r16 = static_cast<int16_t>(gte_rgbc.r << 4);
            const int16_t row[3][3] = {{static_cast<int16_t>(-r16), r16, gte_ir0},
                                       {gte_m.m[0][2], gte_m.m[0][2], gte_m.m[0][2]},
                                       {gte_m.m[1][1], gte_m.m[1][1], gte_m.m[1][1]}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) garbage[i][j] = row[i][j];
            m = garbage;
            break;
        }
    }
    int16_t x, y, z;
    switch (vsel) {
        case 0: x = gte_v0.vx, y = gte_v0.vy, z = gte_v0.vz; break;
        case 1: x = gte_v1.vx, y = gte_v1.vy, z = gte_v1.vz; break;
        case 2: x = gte_v2.vx, y = gte_v2.vy, z = gte_v2.vz; break;
        // Selector 3 takes the vector from IR1..3, copied here because mat_vec writes those
        // registers.
        default: x = gte_ir1, y = gte_ir2, z = gte_ir3; break;
    }
    // cv = 3 adds no translation. cv = 2 also yields null here and is handled on its own below.
    const int32_t* t = cv == 0 ? gte_m.t : cv == 1 ? gte_l1.t : nullptr;
    if (cv == 2) {
        // The far-colour form computes FC plus the first column only to throw
        // it away: that stage still reports its MAC overflow and its IR
        // saturation (of the value after the shift, as a 32-bit word), while
        // the kept result leaves both terms out.
        const int shift = Shift(cmd);
        const int32_t lower = Lower(cmd);
        int16_t rest[3][3];
        for (int i = 0; i < 3; ++i) {
            const int64_t discarded = (static_cast<int64_t>(gte_l2.t[i]) << 12) + static_cast<int64_t>(m[i][0]) * x;
            CheckMac(discarded, i);
            (void)SaturateIr(static_cast<int32_t>(discarded >> shift), lower, i);
            // The zero column removes the first product from the kept result. A copy is used so
            // that the selected matrix register is not altered.
            rest[i][0] = 0;
            rest[i][1] = m[i][1];
            rest[i][2] = m[i][2];
        }
        // The flags raised in the loop survive because mat_vec ORs into FLAG.
        mat_vec(Sf(cmd), Lm(cmd), rest, x, y, z, nullptr);
    } else {
        mat_vec(Sf(cmd), Lm(cmd), m, x, y, z, t);
    }
    gte_flag_summary();
}

namespace {

// The lighting commands are one pipeline: a front step per vertex (the normal
// through L and then LR plus BK, or only the second step from IR), then the
// colour push, the colour product or the depth-cued colour.
enum class Front { None, LightColor, Normal };
// Push uses the MACs left by the front step, while Color and Depth start from its IRs.
enum class Tail { Push, Color, Depth };

void Lighting(uint32_t cmd, Front front, Tail tail, int vertices) {
    // Cleared once, so FLAG collects the bits of all vertices.
    gte_flag = 0;
    const SVECTOR* const v[3] = {&gte_v0, &gte_v1, &gte_v2};
    // Vertices run from V0 upwards, one colour push each, so three of them leave V0's colour in
    // RGB0 and V2's in RGB2. MAC and IR keep the last vertex's values.
    for (int i = 0; i < vertices; ++i) {
        if (front == Front::Normal) NormalLight(*v[i], Sf(cmd), Lm(cmd));
        else if (front == Front::LightColor) LightColor(Sf(cmd), Lm(cmd));
        switch (tail) {
            case Tail::Push: PushColor(); break;
            case Tail::Color: ColorTail(Shift(cmd), Lower(cmd)); break;
            case Tail::Depth: DepthTail(Shift(cmd), Lower(cmd)); break;
        }
    }
    gte_flag_summary();
}

}  // namespace

void NCS(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Push, 1); }
void NCT(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Push, 3); }
void NCCS(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Color, 1); }
void NCCT(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Color, 3); }
void CC(uint32_t cmd) { Lighting(cmd, Front::LightColor, Tail::Color, 1); }
void NCDS(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Depth, 1); }
void NCDT(uint32_t cmd) { Lighting(cmd, Front::Normal, Tail::Depth, 3); }
void CDP(uint32_t cmd) { Lighting(cmd, Front::LightColor, Tail::Depth, 1); }
// With no front step the colour is multiplied by whatever IR1..3 hold, and no vertex register is
// used.
void DCPL(uint32_t cmd) { Lighting(cmd, Front::None, Tail::Depth, 1); }

void SQR(uint32_t cmd) {
    gte_flag = 0;
    const int shift = Shift(cmd);
    const int32_t lower = Lower(cmd);
    for (int i = 0; i < 3; ++i) {
        // A square of a 16-bit value is at most 2^30, so neither the int product nor the MAC can
        // overflow.
        const int32_t ir = *kIr[i];
        SetMacIr(i, ir * ir, shift, lower);
    }
    gte_flag_summary();
}

void GPF(uint32_t cmd) {
    gte_flag = 0;
    const int shift = Shift(cmd);
    const int32_t lower = Lower(cmd);
    // The product is at most 2^30 in magnitude, so no MAC overflow check is needed.
    for (int i = 0; i < 3; ++i) SetMacIr(i, static_cast<int32_t>(gte_ir0) * *kIr[i], shift, lower);
    PushColor();
    gte_flag_summary();
}

void GPL(uint32_t cmd) {
    gte_flag = 0;
    const int32_t lower = Lower(cmd);
    for (int i = 0; i < 3; ++i) {
        const int32_t product = static_cast<int32_t>(gte_ir0) * *kIr[i];
        if (cmd & gte_word::kSf) {
            // The old MAC is raised by 12 bits to line up with the product. A MAC near the 32-bit
            // limit then lies within 4096 of 2^43, so the sum can overflow and is checked.
            const int64_t s = (static_cast<int64_t>(*kMac[i]) << 12) + product;
            CheckMac(s, i);
            SetMacIr(i, s, 12, lower);
        } else {
            // Without sf the addition is done in 32 bits and wraps without a MAC flag; unsigned
            // operands keep the wrap well defined.
            const int32_t mac = static_cast<int32_t>(static_cast<uint32_t>(*kMac[i]) + static_cast<uint32_t>(product));
            *kMac[i] = mac;
            *kIr[i] = SaturateIr(mac, lower, i);
        }
    }
    PushColor();
    gte_flag_summary();
}

namespace {
// OTZ from MAC0 = zsf x sum of depths (a 32-bit product that may wrap).
void AverageDepth(int16_t zsf, uint32_t sum) {
    gte_flag = 0;
    gte_mac0 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(zsf)) * sum);
    // Below 0x10000000 the shifted value fits in 16 bits. A factor of 1365, about 4096 / 3, with
    // three depths of 300 gives 1228500 >> 12 = 299.
    if (static_cast<uint32_t>(gte_mac0) < 0x10000000u) {
        gte_otz = static_cast<uint16_t>(gte_mac0 >> 12);
    } else {
        // Sets the error bit directly, as the depth bit is the only one this command reports. The
        // sign is taken after any wrap: negative gives 0, too large gives 0xFFFF.
        gte_flag = GTE_FLAG_ERROR | GTE_FLAG_SZ3_OTZ;
        gte_otz = gte_mac0 < 0 ? 0 : 0xFFFF;
    }
}
}  // namespace

// SZ1..SZ3 are the depths that RTPT leaves for its three vertices; AVSZ4 also takes SZ0, which
// holds the first of four once another vertex is projected.
void AVSZ3() { AverageDepth(gte_zsf3, uint32_t{gte_sz1} + gte_sz2 + gte_sz3); }
void AVSZ4() { AverageDepth(gte_zsf4, uint32_t{gte_sz0} + gte_sz1 + gte_sz2 + gte_sz3); }
void AVSZ3_cmd(uint32_t) { AVSZ3(); }
void AVSZ4_cmd(uint32_t) { AVSZ4(); }

// Indexed by the low six bits of the command word. Unused slots hold NOOP, so every index can be
// called. RTPS sits at both 0x00 and 0x01, DCPL at both 0x1A and 0x29; moving an entry changes
// which opcode runs it.
const GteOp gte_ops[64] = {
    RTPS,  RTPS,  NOOP,  NOOP, NOOP, NOOP,      NCLIP_cmd, NOOP,  // 0x00
    NOOP,  NOOP,  NOOP,  NOOP, OP,   NOOP,      NOOP,      NOOP,  // 0x08
    DPCS,  INTPL, MVMVA, NCDS, CDP,  NOOP,      NCDT,      NOOP,  // 0x10
    NOOP,  NOOP,  DCPL,  NCCS, CC,   NOOP,      NCS,       NOOP,  // 0x18
    NCT,   NOOP,  NOOP,  NOOP, NOOP, NOOP,      NOOP,      NOOP,  // 0x20
    SQR,   DCPL,  DPCT,  NOOP, NOOP, AVSZ3_cmd, AVSZ4_cmd, NOOP,  // 0x28
    RTPT,  NOOP,  NOOP,  NOOP, NOOP, NOOP,      NOOP,      NOOP,  // 0x30
    NOOP,  NOOP,  NOOP,  NOOP, NOOP, GPF,       GPL,       NCCT,  // 0x38
};
