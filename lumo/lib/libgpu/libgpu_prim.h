// Primitive records and the small functions that fill and link them. Every
// record is the packet header (64-bit link, 64-bit count) followed by the
// console's command words; `len` counts the body's 32-bit words, or its 64-bit
// units for the DR_ environment records.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the byte layout of the drawing packets, so that code which fills a record and code which
// walks its words agree on each offset. A shared header macro starts the records, command words
// follow, and static assertions check the resulting sizes and key offsets at compile time. The
// declared functions work on these layouts: initialise a record, fill its remaining fields, then
// link it. The environment types are only declared ahead, because libgpu.h includes this header at
// its end and pointers are enough here.
struct RECT;
struct DRAWENV;
struct DISPENV;

// Terminator word of the polyline records.
inline constexpr uint32_t LUMO_POLYLINE_END = 0x55555555;

// Starting the records with the same two members at the same offsets is what lets the linking
// functions take a void pointer and treat it as a bare header.
#define LUMO_PRIM_HEADER \
    uint64_t tag;        \
    uint64_t len

struct POLY_F3 {
    LUMO_PRIM_HEADER;
    // The command shares a word with the first colour. Its place at offset 19 is what SetSemiTrans
    // and SetShadeTex rely on.
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t x1, y1;
    int16_t x2, y2;
};

// One colour word, then a position word and a texture word per vertex: 1 + 3 * 2 = 7. The
// colour-table id rides in the first texture word and the page id in the second.
struct POLY_FT3 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
    int16_t x1, y1;
    uint8_t u1, v1;
    uint16_t tpage;
    int16_t x2, y2;
    uint8_t u2, v2;
    uint16_t pad1;
};

// Each vertex brings its own colour word. p1 and p2 fill the byte that holds the command in the
// first one.
struct POLY_G3 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
};

// Nine words are 36 bytes, so the record ends at 52 and is padded to 56 for the 8-byte header
// alignment; len doesn't count that padding.
struct POLY_GT3 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t u1, v1;
    uint16_t tpage;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
    uint8_t u2, v2;
    uint16_t pad2;
};

struct POLY_F4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t x1, y1;
    int16_t x2, y2;
    int16_t x3, y3;
};

// The body has 1 + 4 * 2 = 9 words; the third and fourth texture words have no id to carry, so
// their upper halves are padding.
struct POLY_FT4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
    int16_t x1, y1;
    uint8_t u1, v1;
    uint16_t tpage;
    int16_t x2, y2;
    uint8_t u2, v2;
    uint16_t pad1;
    int16_t x3, y3;
    uint8_t u3, v3;
    uint16_t pad2;
};

struct POLY_G4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
    uint8_t r3, g3, b3, p3;
    int16_t x3, y3;
};

// Four vertices of colour, position and texture make 12 words, which end exactly at byte 64 with
// no tail padding.
struct POLY_GT4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t u1, v1;
    uint16_t tpage;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
    uint8_t u2, v2;
    uint16_t pad2;
    uint8_t r3, g3, b3, p3;
    int16_t x3, y3;
    uint8_t u3, v3;
    uint16_t pad3;
};

struct LINE_F2 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t x1, y1;
};

struct LINE_G2 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
};

struct LINE_F3 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t x1, y1;
    int16_t x2, y2;
    // Despite its name this is a live command word: SetLineF3 stores the terminator here, and
    // overwriting it removes the end of the polyline.
    uint32_t pad;
};

struct LINE_G3 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
    // Holds the terminator, counted in the record's 7 words.
    uint32_t pad;
};

struct LINE_F4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t x1, y1;
    int16_t x2, y2;
    int16_t x3, y3;
    uint32_t pad;
};

struct LINE_G4 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t r1, g1, b1, p1;
    int16_t x1, y1;
    uint8_t r2, g2, b2, p2;
    int16_t x2, y2;
    uint8_t r3, g3, b3, p3;
    int16_t x3, y3;
    uint32_t pad;
};

struct TILE {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    int16_t w, h;
};

// The size is implied by the command byte, so one layout serves three tile sizes. The aliases are
// the same type, and the compiler won't notice if the wrong initialiser is called.
struct TILE_1 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
};
using TILE_8 = TILE_1;
using TILE_16 = TILE_1;

struct SPRT {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
    int16_t w, h;
};

// Has no w/h word; as with the tiles, SetSprt8 and SetSprt16 differ just in the command byte.
struct SPRT_8 {
    LUMO_PRIM_HEADER;
    uint8_t r0, g0, b0, code;
    int16_t x0, y0;
    uint8_t u0, v0;
    uint16_t clut;
};
using SPRT_16 = SPRT_8;

// Environment records: bodies of 64-bit units, one command word in the low 32
// bits of each.
struct DR_MODE {
    // The four aliases below share this two-unit body, so the type alone doesn't tell which
    // command a record carries.
    LUMO_PRIM_HEADER;
    uint64_t code[2];
};
using DR_TWIN = DR_MODE;
using DR_AREA = DR_MODE;
using DR_OFFSET = DR_MODE;
using DR_PRIO = DR_MODE;

struct DR_TPAGE {
    LUMO_PRIM_HEADER;
    uint64_t code[1];
};

struct DR_MOVE {
    LUMO_PRIM_HEADER;
    uint64_t code[5];
};

// The pixel data follows the three command units directly. Thirteen slots hold at most 24 pixels
// in 12 units plus the closing word.
struct DR_LOAD {
    LUMO_PRIM_HEADER;
    uint64_t code[3];
    uint64_t p[13];  // two pixels per unit, then the closing word
};

#undef LUMO_PRIM_HEADER

// Body words (4 bytes each) after the 16-byte header; the record size is the
// header plus the body, rounded up to the 8-byte alignment of the header.
#define LUMO_PRIM_BODY(T, words)                            \
    static_assert(offsetof(T, code) == 19, #T " colour word"); \
    static_assert(sizeof(T) == (16 + 4 * (words) + 7) / 8 * 8, #T " size")
// Checks the command offset and the rounded size. For POLY_F3 that is 16 + 16 = 32; for POLY_FT3
// it is 16 + 28 = 44, rounded up to 48.
LUMO_PRIM_BODY(POLY_F3, 4);
LUMO_PRIM_BODY(POLY_FT3, 7);
LUMO_PRIM_BODY(POLY_G3, 6);
LUMO_PRIM_BODY(POLY_GT3, 9);
LUMO_PRIM_BODY(POLY_F4, 5);
LUMO_PRIM_BODY(POLY_FT4, 9);
LUMO_PRIM_BODY(POLY_G4, 8);
LUMO_PRIM_BODY(POLY_GT4, 12);
LUMO_PRIM_BODY(LINE_F2, 3);
LUMO_PRIM_BODY(LINE_G2, 4);
LUMO_PRIM_BODY(LINE_F3, 5);
LUMO_PRIM_BODY(LINE_G3, 7);
LUMO_PRIM_BODY(LINE_F4, 6);
LUMO_PRIM_BODY(LINE_G4, 9);
LUMO_PRIM_BODY(TILE, 3);
LUMO_PRIM_BODY(TILE_1, 2);
LUMO_PRIM_BODY(SPRT, 4);
LUMO_PRIM_BODY(SPRT_8, 3);
#undef LUMO_PRIM_BODY
// The terminator follows the last vertex word directly.
static_assert(offsetof(LINE_F3, pad) == 16 + 4 * 4);
// Three colour and three vertex words come before the terminator.
static_assert(offsetof(LINE_G3, pad) == 16 + 6 * 4);
static_assert(offsetof(LINE_F4, pad) == 16 + 5 * 4);
static_assert(offsetof(LINE_G4, pad) == 16 + 8 * 4);
// The last halfword lies in the upper half of the twelfth word, at byte 62.
static_assert(offsetof(POLY_GT4, pad3) == 16 + 11 * 4 + 2);
// Bodies of 64-bit units need no rounding: 16 + 2 * 8 = 32.
static_assert(sizeof(DR_MODE) == 32);
static_assert(sizeof(DR_TPAGE) == 24);
static_assert(sizeof(DR_MOVE) == 56);
// 16 header bytes plus 3 + 13 units of 8 bytes.
static_assert(sizeof(DR_LOAD) == 144);

// Ids.
uint16_t GetTPage(int tp, int abr, int x, int y);
uint16_t GetClut(int x, int y);

// Linking.
void AddPrim(void* ot, void* p);
void AddPrims(void* ot, void* p0, void* p1);
void CatPrim(void* p0, void* p1);
void TermPrim(void* p);
// Test IsEndPrim first: on the last record this returns LUMO_OT_END cast to a pointer, not null.
void* NextPrim(void* p);
int IsEndPrim(void* p);
int MargePrim(void* p0, void* p1);

// Command-byte bits.
void SetSemiTrans(void* p, int abe);
void SetShadeTex(void* p, int tge);

// Initialisers: count and command byte (and the polyline terminator).
void SetPolyF3(POLY_F3* p);
void SetPolyFT3(POLY_FT3* p);
void SetPolyG3(POLY_G3* p);
void SetPolyGT3(POLY_GT3* p);
void SetPolyF4(POLY_F4* p);
void SetPolyFT4(POLY_FT4* p);
void SetPolyG4(POLY_G4* p);
void SetPolyGT4(POLY_GT4* p);
void SetLineF2(LINE_F2* p);
void SetLineG2(LINE_G2* p);
void SetLineF3(LINE_F3* p);
void SetLineG3(LINE_G3* p);
void SetLineF4(LINE_F4* p);
void SetLineG4(LINE_G4* p);
void SetTile(TILE* p);
void SetTile1(TILE_1* p);
void SetTile8(TILE_8* p);
void SetTile16(TILE_16* p);
void SetSprt(SPRT* p);
void SetSprt8(SPRT_8* p);
void SetSprt16(SPRT_16* p);

// Environment packets.
void SetDrawTPage(DR_TPAGE* p, int dfe, int dtd, int tpage);
void SetDrawMove(DR_MOVE* p, const RECT* rect, int x, int y);
void SetDrawLoad(DR_LOAD* p, const RECT* rect);
void SetDrawMode(DR_MODE* p, int dfe, int dtd, int tpage, const RECT* tw);
void SetTexWindow(DR_TWIN* p, const RECT* tw);
void SetDrawArea(DR_AREA* p, const RECT* r);
void SetDrawOffset(DR_OFFSET* p, const int16_t* ofs);
void SetPriority(DR_PRIO* p, int pbc, int pbw);

// Debug prints.
void DumpTPage(uint16_t tpage);
void DumpClut(uint16_t clut);
void DumpDrawEnv(const DRAWENV* env);
void DumpDispEnv(const DISPENV* env);
