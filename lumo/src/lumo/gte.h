// The geometry coprocessor: its register file as plain globals, the register
// access interface the game's inline coprocessor instructions turn into, the
// command entry point and the console library's register macros as functions.
//
// One coprocessor, used by the game thread only: nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libgte/libgte.h"

// ---- Register file --------------------------------------------------------

extern SVECTOR gte_v0, gte_v1, gte_v2;  // V0..V2; the pad halfword is no register
extern CVECTOR gte_rgbc;                 // RGBC: r, g, b and the code byte
extern uint16_t gte_otz;
extern int16_t gte_ir0, gte_ir1, gte_ir2, gte_ir3;
// Screen FIFO: SXY0 oldest, SXY2 newest; SXYP is held apart.
extern int16_t gte_sx0, gte_sy0, gte_sx1, gte_sy1, gte_sx2, gte_sy2;
extern int16_t gte_sxp, gte_syp;
extern uint16_t gte_sz0, gte_sz1, gte_sz2, gte_sz3;  // depth FIFO, SZ3 newest
extern int32_t gte_mac0, gte_mac1, gte_mac2, gte_mac3;
extern uint32_t gte_rgb0, gte_rgb1, gte_rgb2;  // colour FIFO, RGB2 newest
extern uint32_t gte_res1;
extern uint32_t gte_lzcs, gte_lzcr;
extern MATRIX gte_m;   // rotation RT and translation TR
extern MATRIX gte_l1;  // light matrix L; t = background colour BK
extern MATRIX gte_l2;  // light-colour matrix LR; t = far colour FC
extern int32_t gte_ofx, gte_ofy;  // screen offset in whole pixels
extern uint16_t gte_h;
extern int16_t gte_dqa;
extern int32_t gte_dqb;
extern int16_t gte_zsf3, gte_zsf4;
extern uint32_t gte_flag;

// FLAG bits.
inline constexpr uint32_t GTE_FLAG_ERROR = 0x80000000u;
inline constexpr uint32_t GTE_FLAG_ERROR_MASK = 0x7F87E000u;
inline constexpr uint32_t GTE_FLAG_MAC1_POS = 0x40000000u;  // MAC2, MAC3: >> 1, >> 2
inline constexpr uint32_t GTE_FLAG_MAC1_NEG = 0x08000000u;
inline constexpr uint32_t GTE_FLAG_IR1 = 0x01000000u;  // IR2, IR3: >> 1, >> 2
inline constexpr uint32_t GTE_FLAG_COLOR_R = 0x00200000u;  // G, B: >> 1, >> 2
inline constexpr uint32_t GTE_FLAG_SZ3_OTZ = 0x00040000u;
inline constexpr uint32_t GTE_FLAG_DIVIDE = 0x00020000u;
inline constexpr uint32_t GTE_FLAG_MAC0_POS = 0x00010000u;
inline constexpr uint32_t GTE_FLAG_MAC0_NEG = 0x00008000u;
inline constexpr uint32_t GTE_FLAG_SX2 = 0x00004000u;
inline constexpr uint32_t GTE_FLAG_SY2 = 0x00002000u;
inline constexpr uint32_t GTE_FLAG_IR0 = 0x00001000u;

// ---- Register access and commands -----------------------------------------

void Lumo_GteDataWrite(unsigned idx, unsigned v);
unsigned Lumo_GteDataRead(unsigned idx);
void Lumo_GteCtrlWrite(unsigned idx, unsigned v);
unsigned Lumo_GteCtrlRead(unsigned idx);
// Runs the handler of opcode cmd & 0x3F with the whole command word.
void Lumo_GteCommand(unsigned cmd);
// Stores data register `reg` as one word at `dst` and keeps the precise
// position of that address in step with the word.
void Lumo_GteStoreSxyTo(unsigned reg, void* dst);

// ---- The console library's register macros --------------------------------

// Gouraud polygons of the graphics library (libgpu/libgpu_prim.h); the stores
// below write their packet words in place.
struct POLY_G3;
struct POLY_GT3;
struct POLY_G4;
struct POLY_GT4;

void Lumo_GteLdv0(const SVECTOR* v);
void Lumo_GteLdv3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2);
void Lumo_GteLdv01c(const SVECTOR* p);
void Lumo_GteLdv3c(const SVECTOR* p);
void Lumo_GteLdlv0(const VECTOR* v);
void Lumo_GteLdopv1(const VECTOR* v);
void Lumo_GteLdopv2(const VECTOR* v);
void Lumo_GteLdRgb(const CVECTOR* v);
void Lumo_GteLdRgb3(const CVECTOR* c0, const CVECTOR* c1, const CVECTOR* c2);
void Lumo_GteLdRgb3c(const CVECTOR* p);
void Lumo_GteLdDp(int32_t p);
void Lumo_GteLdSz3(uint32_t sz1, uint32_t sz2, uint32_t sz3);
void Lumo_GteLdSz4(uint32_t sz0, uint32_t sz1, uint32_t sz2, uint32_t sz3);
void Lumo_GteLdClmv(const int16_t* p);
void Lumo_GteLdTr(int32_t x, int32_t y, int32_t z);
void Lumo_GteLdTx(int32_t x);
void Lumo_GteLdTy(int32_t y);
void Lumo_GteLdTz(int32_t z);
void Lumo_GteStClmv(int16_t* p);
void Lumo_GteStlvl(VECTOR* out);
void Lumo_GteStlvnl(VECTOR* out);
void Lumo_GteStsxy(uint32_t* out);
void Lumo_GteStsxy3(uint32_t* s0, uint32_t* s1, uint32_t* s2);
void Lumo_GteStsxy01c(uint32_t* out);
void Lumo_GteStsxy3G3(POLY_G3* poly);
void Lumo_GteStsxy3Gt3(POLY_GT3* poly);
void Lumo_GteStRgb(CVECTOR* v);
void Lumo_GteStRgb3(CVECTOR* c0, CVECTOR* c1, CVECTOR* c2);
void Lumo_GteStRgb3G3(POLY_G3* poly);
void Lumo_GteStRgb3Gt3(POLY_GT3* poly);
void Lumo_GteStRgb3G4(POLY_G4* poly);
void Lumo_GteStRgb3Gt4(POLY_GT4* poly);
void Lumo_GteStsz(uint32_t* out);
void Lumo_GteStsz3(uint32_t* s1, uint32_t* s2, uint32_t* s3);
void Lumo_GteStsz4(uint32_t* s0, uint32_t* s1, uint32_t* s2, uint32_t* s3);
void Lumo_GteStsz3c(uint32_t* out);
void Lumo_GteStsz4c(uint32_t* out);
void Lumo_GteStszotz(uint32_t* out);
void Lumo_GteStotz(uint32_t* out);
void Lumo_GteStopz(int32_t* out);
uint32_t Lumo_GteReadflg();
void Lumo_GteRtps();
void Lumo_GteRtpt();
void Lumo_GteRtv0();
void Lumo_GteRtv1();
void Lumo_GteRtv2();
void Lumo_GteRt();
void Lumo_GteRtir();
void Lumo_GteLcir();
void Lumo_GteNclip();
void Lumo_GteAvsz3();
void Lumo_GteAvsz4();
void Lumo_GteOp12();
void Lumo_GteDpcs();
void Lumo_GteNccs();

// ---- Coprocessor state snapshot --------------------------------------------

// The decoded form of the 874-byte snapshot record.
struct VnGteNumeric {
    SVECTOR v0, v1, v2;
    CVECTOR rgbc;
    uint16_t otz;
    int16_t ir0, ir1, ir2, ir3;
    int16_t sx0, sy0, sx1, sy1, sx2, sy2, sxp, syp;
    uint16_t sz0, sz1, sz2, sz3;
    int32_t mac0, mac1, mac2, mac3;
    uint32_t rgb0, rgb1, rgb2;
    uint32_t res1, lzcs, lzcr;
    MATRIX m, l1, l2;
    int32_t ofx, ofy;
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    uint32_t flag;
    MATRIX stack[20];
    uint32_t depth;
};

size_t Lumo_GteNumericStateBytes();
int Lumo_GteCaptureNumericState(uint8_t* out, size_t capacity);
int Lumo_GteValidateNumericState(const uint8_t* in, size_t bytes);
int Lumo_GteRestoreNumericState(const uint8_t* in, size_t bytes);
int vn_gte_decode_numeric(const uint8_t* in, size_t bytes, VnGteNumeric* out);
// One 32-byte matrix record at *offset, which advances; the reader refuses a
// record whose two bytes after the elements are not zero.
void vn_gte_put_matrix(uint8_t* out, size_t* offset, const MATRIX& m);
int vn_gte_get_matrix(const uint8_t* in, size_t* offset, MATRIX* m);
