// The coprocessor's register file, register moves, stores, command dispatch
// and the register macros of the console library.
#include <cstring>

#include "libgpu/libgpu_prim.h"
#include "lumo/gte.h"
#include "lumo/gte_commands.h"
#include "lumo/pgxp.h"

// Keeps the coprocessor's registers as plain globals and gives two ways to reach them. The indexed
// moves translate between a 32-bit word and the global's own width, while the macros copy directly
// between the globals and the caller's vectors, colours and polygons. Commands run either through
// the opcode table or by a direct call of a handler with a fixed command word. Since operands and
// results pass through the same globals, a caller loads first, runs the command next and stores
// last, before another load or command overwrites the result. No lock is taken here.
SVECTOR gte_v0, gte_v1, gte_v2;
CVECTOR gte_rgbc;
uint16_t gte_otz;
int16_t gte_ir0, gte_ir1, gte_ir2, gte_ir3;
int16_t gte_sx0, gte_sy0, gte_sx1, gte_sy1, gte_sx2, gte_sy2;
int16_t gte_sxp, gte_syp;
uint16_t gte_sz0, gte_sz1, gte_sz2, gte_sz3;
int32_t gte_mac0, gte_mac1, gte_mac2, gte_mac3;
uint32_t gte_rgb0, gte_rgb1, gte_rgb2;
uint32_t gte_res1;
uint32_t gte_lzcs, gte_lzcr;
MATRIX gte_m, gte_l1, gte_l2;
int32_t gte_ofx, gte_ofy;
uint16_t gte_h;
int16_t gte_dqa;
int32_t gte_dqb;
int16_t gte_zsf3, gte_zsf4;
uint32_t gte_flag;

namespace {

// x passes through uint16_t so that its sign does not spill into y's half: (-1, 2) gives
// 0x0002FFFF.
uint32_t PackXy(int16_t x, int16_t y) { return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16; }
uint32_t SignExtend16(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
uint32_t PackColor(const CVECTOR& c) {
    return c.r | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.cd) << 24;
}
CVECTOR UnpackColor(uint32_t v) {
    return CVECTOR{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 24)};
}

// Number of leading bits equal to bit 31.
uint32_t LeadingSignBits(uint32_t v) {
    // Inverting a negative value turns its leading ones into leading zeros: 0xFFFF0000 becomes
    // 0x0000FFFF, which gives 16.
    if (v & 0x80000000u) v = ~v;
    // __builtin_clz is undefined for 0, so 0 and 0xFFFFFFFF, which both arrive here as 0, are
    // answered with 32 directly.
    return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

// Two register numbers share a vector, so 2 and 3 both give gte_v1. Numbers from 4 up land on
// gte_v2, which is why the callers pass only 0 to 5.
SVECTOR* DataVector(unsigned idx) {
    switch (idx >> 1) {
        case 0: return &gte_v0;
        case 1: return &gte_v1;
        default: return &gte_v2;
    }
}

// The packed matrix registers: elements in row order, two to a word; the
// fifth word holds the last element alone.
int16_t* MatrixElements(MATRIX& m) { return &m.m[0][0]; }

// word runs from 0 to 4. Word 1, for example, fills e[2] and e[3], that is m[0][2] and m[1][0].
void WriteMatrixWord(MATRIX& m, unsigned word, uint32_t v) {
    int16_t* e = MatrixElements(m);
    e[word * 2] = static_cast<int16_t>(v);
    // Nine elements leave word 4 without a partner, so its upper half is dropped rather than
    // written past the matrix elements.
    if (word < 4) e[word * 2 + 1] = static_cast<int16_t>(v >> 16);
}

uint32_t ReadMatrixWord(MATRIX& m, unsigned word) {
    const int16_t* e = MatrixElements(m);
    if (word < 4) return PackXy(e[word * 2], e[word * 2 + 1]);
    return SignExtend16(e[8]);
}

}  // namespace

// Values are cut to the register's width without saturation, and no FLAG bit is raised for it.
// Numbers without a case are ignored.
void Lumo_GteDataWrite(unsigned idx, unsigned v) {
    switch (idx) {
        case 0: case 2: case 4: {
            SVECTOR* s = DataVector(idx);
            s->vx = static_cast<int16_t>(v);
            s->vy = static_cast<int16_t>(v >> 16);
            break;
        }
        case 1: case 3: case 5: DataVector(idx)->vz = static_cast<int16_t>(v); break;
        case 6: gte_rgbc = UnpackColor(v); break;
        case 7: gte_otz = static_cast<uint16_t>(v); break;
        case 8: gte_ir0 = static_cast<int16_t>(v); break;
        case 9: gte_ir1 = static_cast<int16_t>(v); break;
        case 10: gte_ir2 = static_cast<int16_t>(v); break;
        case 11: gte_ir3 = static_cast<int16_t>(v); break;
        case 12: gte_sx0 = static_cast<int16_t>(v); gte_sy0 = static_cast<int16_t>(v >> 16); break;
        case 13: gte_sx1 = static_cast<int16_t>(v); gte_sy1 = static_cast<int16_t>(v >> 16); break;
        case 14: gte_sx2 = static_cast<int16_t>(v); gte_sy2 = static_cast<int16_t>(v >> 16); break;
        // SXYP is held apart: a write neither moves the FIFO nor touches SXY2.
        case 15: gte_sxp = static_cast<int16_t>(v); gte_syp = static_cast<int16_t>(v >> 16); break;
        case 16: gte_sz0 = static_cast<uint16_t>(v); break;
        case 17: gte_sz1 = static_cast<uint16_t>(v); break;
        case 18: gte_sz2 = static_cast<uint16_t>(v); break;
        case 19: gte_sz3 = static_cast<uint16_t>(v); break;
        case 20: gte_rgb0 = v; break;
        case 21: gte_rgb1 = v; break;
        case 22: gte_rgb2 = v; break;
        case 23: gte_res1 = v; break;
        case 24: gte_mac0 = static_cast<int32_t>(v); break;
        case 25: gte_mac1 = static_cast<int32_t>(v); break;
        case 26: gte_mac2 = static_cast<int32_t>(v); break;
        case 27: gte_mac3 = static_cast<int32_t>(v); break;
        case 30:
            gte_lzcs = v;
            // The count is worked out once, at the write, so register 31 only has to be read back.
            gte_lzcr = LeadingSignBits(v);
            break;
        default: break;  // IRGB, ORGB, LZCR and anything above 31
    }
}

// Signed halfwords come back sign-extended; OTZ and the SZ values are unsigned and come back with
// a zero upper half.
unsigned Lumo_GteDataRead(unsigned idx) {
    switch (idx) {
        case 0: case 2: case 4: {
            const SVECTOR* s = DataVector(idx);
            return PackXy(s->vx, s->vy);
        }
        case 1: case 3: case 5: return SignExtend16(DataVector(idx)->vz);
        case 6: return PackColor(gte_rgbc);
        case 7: return gte_otz;
        case 8: return SignExtend16(gte_ir0);
        case 9: return SignExtend16(gte_ir1);
        case 10: return SignExtend16(gte_ir2);
        case 11: return SignExtend16(gte_ir3);
        case 12: return PackXy(gte_sx0, gte_sy0);
        case 13: return PackXy(gte_sx1, gte_sy1);
        case 14: return PackXy(gte_sx2, gte_sy2);
        case 15: return PackXy(gte_sxp, gte_syp);
        case 16: return gte_sz0;
        case 17: return gte_sz1;
        case 18: return gte_sz2;
        case 19: return gte_sz3;
        case 20: return gte_rgb0;
        case 21: return gte_rgb1;
        case 22: return gte_rgb2;
        case 23: return gte_res1;
        case 24: return static_cast<uint32_t>(gte_mac0);
        case 25: return static_cast<uint32_t>(gte_mac1);
        case 26: return static_cast<uint32_t>(gte_mac2);
        case 27: return static_cast<uint32_t>(gte_mac3);
        case 30: return gte_lzcs;
        case 31: return gte_lzcr;
        default: return 0;  // IRGB, ORGB and anything above 31
    }
}

// Numbers 0 to 23 are three blocks of eight: five packed element words, then three translations.
// Each test relies on the ones before it having taken the lower numbers, so their order matters; 9
// reaches gte_l1 as word 1 and 14 as t[1].
void Lumo_GteCtrlWrite(unsigned idx, unsigned v) {
    if (idx <= 4) return WriteMatrixWord(gte_m, idx, v);
    if (idx <= 7) { gte_m.t[idx - 5] = static_cast<int32_t>(v); return; }
    if (idx <= 12) return WriteMatrixWord(gte_l1, idx - 8, v);
    if (idx <= 15) { gte_l1.t[idx - 13] = static_cast<int32_t>(v); return; }
    if (idx <= 20) return WriteMatrixWord(gte_l2, idx - 16, v);
    if (idx <= 23) { gte_l2.t[idx - 21] = static_cast<int32_t>(v); return; }
    switch (idx) {
        // The offsets are written as 16.16; only the whole pixels are held.
        case 24: gte_ofx = static_cast<int32_t>(v) >> 16; break;
        case 25: gte_ofy = static_cast<int32_t>(v) >> 16; break;
        case 26: gte_h = static_cast<uint16_t>(v); break;
        case 27: gte_dqa = static_cast<int16_t>(v); break;
        case 28: gte_dqb = static_cast<int32_t>(v); break;
        case 29: gte_zsf3 = static_cast<int16_t>(v); break;
        case 30: gte_zsf4 = static_cast<int16_t>(v); break;
        case 31: gte_flag = v; break;
        default: break;
    }
}

unsigned Lumo_GteCtrlRead(unsigned idx) {
    if (idx <= 4) return ReadMatrixWord(gte_m, idx);
    if (idx <= 7) return static_cast<uint32_t>(gte_m.t[idx - 5]);
    if (idx <= 12) return ReadMatrixWord(gte_l1, idx - 8);
    if (idx <= 15) return static_cast<uint32_t>(gte_l1.t[idx - 13]);
    if (idx <= 20) return ReadMatrixWord(gte_l2, idx - 16);
    if (idx <= 23) return static_cast<uint32_t>(gte_l2.t[idx - 21]);
    switch (idx) {
        // Shifts the whole pixels back to 16.16, so a written fraction is lost: 0x00A08000 is held
        // as 160 and reads back as 0x00A00000.
        case 24: return static_cast<uint32_t>(gte_ofx) << 16;
        case 25: return static_cast<uint32_t>(gte_ofy) << 16;
        case 26: return gte_h;
        case 27: return SignExtend16(gte_dqa);
        case 28: return static_cast<uint32_t>(gte_dqb);
        case 29: return SignExtend16(gte_zsf3);
        case 30: return SignExtend16(gte_zsf4);
        case 31: return gte_flag;
        default: return 0;
    }
}

// The mask keeps the index inside the 64-entry table, while the handler gets the whole word
// because the mode bits lie above the opcode.
void Lumo_GteCommand(unsigned cmd) { gte_ops[cmd & 0x3F](cmd); }

// Goes through the indexed read, so the word stored and then reported to pgxp_record_store is the
// one Lumo_GteDataRead gives.
void Lumo_GteStoreSxyTo(unsigned reg, void* dst) {
    const uint32_t word = Lumo_GteDataRead(reg);
    std::memcpy(dst, &word, sizeof word);
    pgxp_record_store(reg, dst, word);
}

// ---- Register macros -------------------------------------------------------

namespace {
void LoadVectorXyz(SVECTOR& r, const SVECTOR& v) {
    r.vx = v.vx;
    r.vy = v.vy;
    r.vz = v.vz;
}
void LoadLongXyz(SVECTOR& r, const VECTOR& v) {
    // Only the low 16 bits survive, with no saturation: 0x18000 becomes -32768.
    r.vx = static_cast<int16_t>(v.vx);
    r.vy = static_cast<int16_t>(v.vy);
    r.vz = static_cast<int16_t>(v.vz);
}
// The words cover several smaller fields at once; memcpy does this without breaking the aliasing
// rules.
void StoreWord(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The polygon's screen words and colour words take the registers whole, as
// the console's word stores do (the first colour word's code byte included).
template <typename Poly>
void StoreSxy3(Poly* p) {
    StoreWord(&p->x0, PackXy(gte_sx0, gte_sy0));
    StoreWord(&p->x1, PackXy(gte_sx1, gte_sy1));
    StoreWord(&p->x2, PackXy(gte_sx2, gte_sy2));
}
template <typename Poly>
void StoreRgb3(Poly* p) {
    StoreWord(&p->r0, gte_rgb0);
    StoreWord(&p->r1, gte_rgb1);
    StoreWord(&p->r2, gte_rgb2);
}
}  // namespace

void Lumo_GteLdv0(const SVECTOR* v) { LoadVectorXyz(gte_v0, *v); }
void Lumo_GteLdv3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2) {
    LoadVectorXyz(gte_v0, *v0);
    LoadVectorXyz(gte_v1, *v1);
    LoadVectorXyz(gte_v2, *v2);
}
void Lumo_GteLdv01c(const SVECTOR* p) {
    LoadVectorXyz(gte_v0, p[0]);
    LoadVectorXyz(gte_v1, p[1]);
}
void Lumo_GteLdv3c(const SVECTOR* p) { Lumo_GteLdv3(&p[0], &p[1], &p[2]); }
void Lumo_GteLdlv0(const VECTOR* v) { LoadLongXyz(gte_v0, *v); }
// Puts the first operand of OP on the diagonal of gte_m, from where the command takes it. This
// overwrites part of the rotation, so the matrix must be loaded again before the next transform
// that needs it.
void Lumo_GteLdopv1(const VECTOR* v) {
    gte_m.m[0][0] = static_cast<int16_t>(v->vx);
    gte_m.m[1][1] = static_cast<int16_t>(v->vy);
    gte_m.m[2][2] = static_cast<int16_t>(v->vz);
}
void Lumo_GteLdopv2(const VECTOR* v) {
    gte_ir1 = static_cast<int16_t>(v->vx);
    gte_ir2 = static_cast<int16_t>(v->vy);
    gte_ir3 = static_cast<int16_t>(v->vz);
}
void Lumo_GteLdRgb(const CVECTOR* v) { gte_rgbc = *v; }
void Lumo_GteLdRgb3(const CVECTOR* c0, const CVECTOR* c1, const CVECTOR* c2) {
    gte_rgb0 = PackColor(*c0);
    gte_rgb1 = PackColor(*c1);
    gte_rgb2 = PackColor(*c2);
    // RGBC ends up with the third colour, cd included, so a later command that reads RGBC works
    // from that one.
    gte_rgbc = *c2;
}
void Lumo_GteLdRgb3c(const CVECTOR* p) { Lumo_GteLdRgb3(&p[0], &p[1], &p[2]); }
void Lumo_GteLdDp(int32_t p) { gte_ir0 = static_cast<int16_t>(p); }
void Lumo_GteLdSz3(uint32_t sz1, uint32_t sz2, uint32_t sz3) {
    gte_sz1 = static_cast<uint16_t>(sz1);
    gte_sz2 = static_cast<uint16_t>(sz2);
    gte_sz3 = static_cast<uint16_t>(sz3);
}
void Lumo_GteLdSz4(uint32_t sz0, uint32_t sz1, uint32_t sz2, uint32_t sz3) {
    gte_sz0 = static_cast<uint16_t>(sz0);
    Lumo_GteLdSz3(sz1, sz2, sz3);
}
// p points at the top of a column in a row-ordered 3x3 matrix, hence the stride of three: &m[0][1]
// takes m[0][1], m[1][1] and m[2][1]. With Lumo_GteRtir and Lumo_GteStClmv this multiplies a
// matrix column by column.
void Lumo_GteLdClmv(const int16_t* p) {
    gte_ir1 = p[0];
    gte_ir2 = p[3];
    gte_ir3 = p[6];
}
void Lumo_GteLdTr(int32_t x, int32_t y, int32_t z) {
    gte_m.t[0] = x;
    gte_m.t[1] = y;
    gte_m.t[2] = z;
}
void Lumo_GteLdTx(int32_t x) { gte_m.t[0] = x; }
void Lumo_GteLdTy(int32_t y) { gte_m.t[1] = y; }
void Lumo_GteLdTz(int32_t z) { gte_m.t[2] = z; }
void Lumo_GteStClmv(int16_t* p) {
    p[0] = gte_ir1;
    p[3] = gte_ir2;
    p[6] = gte_ir3;
}
void Lumo_GteStlvl(VECTOR* out) {
    out->vx = gte_ir1;
    out->vy = gte_ir2;
    out->vz = gte_ir3;
}
void Lumo_GteStlvnl(VECTOR* out) {
    out->vx = gte_mac1;
    out->vy = gte_mac2;
    out->vz = gte_mac3;
}
// Reads the separately held SXYP pair, so a direct write of register 14 does not show up here.
void Lumo_GteStsxy(uint32_t* out) { *out = PackXy(gte_sxp, gte_syp); }
void Lumo_GteStsxy3(uint32_t* s0, uint32_t* s1, uint32_t* s2) {
    *s0 = PackXy(gte_sx0, gte_sy0);
    *s1 = PackXy(gte_sx1, gte_sy1);
    *s2 = PackXy(gte_sx2, gte_sy2);
}
void Lumo_GteStsxy01c(uint32_t* out) {
    out[0] = PackXy(gte_sx0, gte_sy0);
    out[1] = PackXy(gte_sx1, gte_sy1);
}
void Lumo_GteStsxy3G3(POLY_G3* poly) { StoreSxy3(poly); }
void Lumo_GteStsxy3Gt3(POLY_GT3* poly) { StoreSxy3(poly); }
void Lumo_GteStRgb(CVECTOR* v) { *v = UnpackColor(gte_rgb2); }
void Lumo_GteStRgb3(CVECTOR* c0, CVECTOR* c1, CVECTOR* c2) {
    *c0 = UnpackColor(gte_rgb0);
    *c1 = UnpackColor(gte_rgb1);
    *c2 = UnpackColor(gte_rgb2);
}
// The fourth colour of the four-vertex polygons stays as it was.
void Lumo_GteStRgb3G3(POLY_G3* poly) { StoreRgb3(poly); }
void Lumo_GteStRgb3Gt3(POLY_GT3* poly) { StoreRgb3(poly); }
void Lumo_GteStRgb3G4(POLY_G4* poly) { StoreRgb3(poly); }
void Lumo_GteStRgb3Gt4(POLY_GT4* poly) { StoreRgb3(poly); }
void Lumo_GteStsz(uint32_t* out) { *out = gte_sz3; }
void Lumo_GteStsz3(uint32_t* s1, uint32_t* s2, uint32_t* s3) {
    *s1 = gte_sz1;
    *s2 = gte_sz2;
    *s3 = gte_sz3;
}
void Lumo_GteStsz4(uint32_t* s0, uint32_t* s1, uint32_t* s2, uint32_t* s3) {
    *s0 = gte_sz0;
    Lumo_GteStsz3(s1, s2, s3);
}
void Lumo_GteStsz3c(uint32_t* out) { Lumo_GteStsz3(&out[0], &out[1], &out[2]); }
void Lumo_GteStsz4c(uint32_t* out) { Lumo_GteStsz4(&out[0], &out[1], &out[2], &out[3]); }
// Scales SZ3 to a quarter by unsigned division, rounding down: 1003 gives 250.
void Lumo_GteStszotz(uint32_t* out) { *out = gte_sz3 / 4u; }
void Lumo_GteStotz(uint32_t* out) { *out = gte_otz; }
// NCLIP leaves its signed area in MAC0, so run Lumo_GteNclip before this, with no other command
// that writes MAC0 in between.
void Lumo_GteStopz(int32_t* out) { *out = gte_mac0; }
uint32_t Lumo_GteReadflg() { return gte_flag; }

using namespace gte_word;
// The arguments are sf, matrix, vector, translation and lm. Translation 3 selects none, so this is
// rotation only, and the word comes to 0x86012.
void Lumo_GteRtv0() { MVMVA(Mvmva(1, 0, 0, 3, 0)); }
void Lumo_GteRtv1() { MVMVA(Mvmva(1, 0, 1, 3, 0)); }
void Lumo_GteRtv2() { MVMVA(Mvmva(1, 0, 2, 3, 0)); }
// Translation 0 adds gte_m.t, which makes this the full rotate-and-translate of V0.
void Lumo_GteRt() { MVMVA(Mvmva(1, 0, 0, 0, 0)); }
// Vector 3 takes IR1..3 as input, so the result overwrites its own operand and calls can be
// chained.
void Lumo_GteRtir() { MVMVA(Mvmva(1, 0, 3, 3, 0)); }
void Lumo_GteLcir() { MVMVA(Mvmva(1, 2, 3, 3, 0)); }
void Lumo_GteNclip() { NCLIP_cmd(0x06); }
void Lumo_GteAvsz3() { AVSZ3(); }
void Lumo_GteAvsz4() { AVSZ4(); }
void Lumo_GteOp12() { OP(kSf | 0x0C); }
void Lumo_GteDpcs() { DPCS(kSf | 0x10); }
// kLm clamps the IR results at 0 from below, as colours cannot be negative.
void Lumo_GteNccs() { NCCS(kSf | kLm | 0x1B); }
