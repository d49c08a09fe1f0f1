// The functions that fill primitive records, link them into ordering tables,
// build texture-page and colour-table ids and merge two primitives.
#include <cstddef>
#include <cstring>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"

namespace {

// Builds graphics packets, chains them and merges neighbours, treating each record through the
// same 16-byte header whatever its type. A Set function writes the length and the command, and the
// caller then supplies colours, positions and texture data. The linking functions splice the
// finished record into a chain by storing plain addresses in tag, which the Set functions leave
// alone. MargePrim instead joins two records in memory, using BodyWords to measure them. The Dump
// functions decode ids and environments into debug text.
struct Header {
    uint64_t tag;
    uint64_t len;
};

Header* H(void* p) { return static_cast<Header*>(p); }
// The command is the top byte of the first body word, so it sits at byte 16 + 3 = 19 of a
// primitive record.
uint8_t* CodeByte(void* p) { return static_cast<uint8_t*>(p) + sizeof(Header) + 3; }

// Only the count and the command byte are written; the link, colour and vertices keep whatever the
// memory held until the caller sets them.
template <typename T>
void Init(T* p, uint64_t len, uint8_t code) {
    p->len = len;
    p->code = code;
}

// Going through uint16_t stops a negative low half from spreading its sign into the high half:
// Pack16(-1, 2) gives 0x0002FFFF.
uint32_t Pack16(int lo, int hi) {
    return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}

// A record's body length in 32-bit words: its count, doubled for a body of
// 64-bit units (not a primitive and not already merged).
// Read by bytes: the second record of a merge need only be word-aligned.
uint32_t BodyWords(const void* p) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    // The count is the low byte of len, so a body can't measure more than 255 units.
    const uint32_t count = bytes[offsetof(Header, len)];
    auto word = [bytes](uint32_t k) {
        uint32_t w;
        std::memcpy(&w, bytes + sizeof(Header) + 4 * k, 4);
        return w;
    };
    const uint32_t c = word(0) >> 24;
    if (c >= 0x20 && c <= 0x7F) return count;
    // A merged record may start with an environment command, so the mark is what tells a count of
    // 32-bit words from a count of 64-bit units. Without it DR_TPAGE (len 1) measures 2 words and
    // DR_MOVE (len 5) measures 10.
    for (uint32_t k = 0; k < count; ++k)
        if (word(k) == LUMO_PACKED_BODY_MARK) return count;
    return count * 2;
}

}  // namespace

// x keeps steps of 64 and y steps of 256, with y's 512 bit placed apart at bit 11. GetTPage(1, 0,
// 640, 256) is 0x80 | 0x10 | 0xA = 0x9A.
uint16_t GetTPage(int tp, int abr, int x, int y) {
    return static_cast<uint16_t>((tp & 3) << 7 | (abr & 3) << 5 | ((y >> 4) & 0x10) | ((x >> 6) & 0xF) |
                                 ((y << 2) & 0x800));
}

// x counts in steps of 16 and y in single lines: (320, 480) gives 20 | 480 << 6 = 0x7814.
uint16_t GetClut(int x, int y) { return static_cast<uint16_t>(((x >> 4) & 0x3F) | y << 6); }

// Inserts p directly after ot, so the record added last is met first. The old link must be copied
// into p before ot is overwritten, or the rest of the chain is lost.
void AddPrim(void* ot, void* p) {
    H(p)->tag = H(ot)->tag;
    H(ot)->tag = reinterpret_cast<uintptr_t>(p);
}

// p0 to p1 must already be linked together; just the last record's link is replaced.
void AddPrims(void* ot, void* p0, void* p1) {
    H(p1)->tag = H(ot)->tag;
    H(ot)->tag = reinterpret_cast<uintptr_t>(p0);
}

void CatPrim(void* p0, void* p1) { H(p0)->tag = reinterpret_cast<uintptr_t>(p1); }
void TermPrim(void* p) { H(p)->tag = LUMO_OT_END; }
void* NextPrim(void* p) { return reinterpret_cast<void*>(static_cast<uintptr_t>(H(p)->tag)); }
int IsEndPrim(void* p) { return H(p)->tag == LUMO_OT_END ? 1 : 0; }

// Call this after the Set function, which rewrites the whole command byte. Bit 1 is the flag, so
// 0x2C becomes 0x2E.
void SetSemiTrans(void* p, int abe) {
    if (abe) {
        *CodeByte(p) |= 2;
    } else {
        *CodeByte(p) &= static_cast<uint8_t>(~2);
    }
}

void SetShadeTex(void* p, int tge) {
    if (tge) {
        *CodeByte(p) |= 1;
    } else {
        *CodeByte(p) &= static_cast<uint8_t>(~1);
    }
}

void SetPolyF3(POLY_F3* p) { Init(p, 4, 0x20); }
void SetPolyFT3(POLY_FT3* p) { Init(p, 7, 0x24); }
void SetPolyG3(POLY_G3* p) { Init(p, 6, 0x30); }
void SetPolyGT3(POLY_GT3* p) { Init(p, 9, 0x34); }
void SetPolyF4(POLY_F4* p) { Init(p, 5, 0x28); }
void SetPolyFT4(POLY_FT4* p) { Init(p, 9, 0x2C); }
void SetPolyG4(POLY_G4* p) { Init(p, 8, 0x38); }
void SetPolyGT4(POLY_GT4* p) { Init(p, 12, 0x3C); }
void SetLineF2(LINE_F2* p) { Init(p, 3, 0x40); }
void SetLineG2(LINE_G2* p) { Init(p, 4, 0x50); }
// The 5 words are the colour, three vertices and the terminator.
void SetLineF3(LINE_F3* p) {
    Init(p, 5, 0x48);
    p->pad = LUMO_POLYLINE_END;
}
void SetLineG3(LINE_G3* p) {
    Init(p, 7, 0x58);
    // A zero top byte means the third colour word can't equal the terminator.
    p->p2 = 0;
    p->pad = LUMO_POLYLINE_END;
}
void SetLineF4(LINE_F4* p) {
    Init(p, 6, 0x4C);
    p->pad = LUMO_POLYLINE_END;
}
void SetLineG4(LINE_G4* p) {
    Init(p, 9, 0x5C);
    p->p2 = 0;
    p->p3 = 0;
    p->pad = LUMO_POLYLINE_END;
}
void SetTile(TILE* p) { Init(p, 3, 0x60); }
// Fixed-size tiles carry no w/h word, hence 2 words against TILE's 3.
void SetTile1(TILE_1* p) { Init(p, 2, 0x68); }
void SetTile8(TILE_8* p) { Init(p, 2, 0x70); }
void SetTile16(TILE_16* p) { Init(p, 2, 0x78); }
void SetSprt(SPRT* p) { Init(p, 4, 0x64); }
void SetSprt8(SPRT_8* p) { Init(p, 3, 0x74); }
void SetSprt16(SPRT_16* p) { Init(p, 3, 0x7C); }

void SetDrawTPage(DR_TPAGE* p, int dfe, int dtd, int tpage) {
    p->len = 1;
    // The mask keeps bits 0-8 and 11 of the id, leaving bits 9 and 10 to dtd and dfe. With both
    // set, page 0x9A gives 0xE100069A.
    p->code[0] = 0xE1000000 | (static_cast<uint32_t>(tpage) & 0x9FF) | (dtd ? 0x200u : 0u) | (dfe ? 0x400u : 0u);
}

void SetDrawMove(DR_MOVE* p, const RECT* rect, int x, int y) {
    // An empty rectangle yields a zero-length packet that can still be linked.
    p->len = rect->w == 0 || rect->h == 0 ? 0 : 5;
    p->code[0] = 0x01000000;
    p->code[1] = 0x80000000;
    p->code[2] = Pack16(rect->x, rect->y);
    p->code[3] = Pack16(x, y);
    p->code[4] = Pack16(rect->w, rect->h);
}

void SetDrawLoad(DR_LOAD* p, const RECT* rect) {
    const int pixels = rect->w * rect->h;
    // A negative size would place the closing word before the array.
    if (pixels < 0 || pixels > 24) {
        p->len = 0;
        return;
    }
    // Pixels go two to a unit, rounded up. A 3 x 3 load has k = 5 and length 3 + 5 + 1 = 9; the
    // 24-pixel limit puts the closing word in p[12], the last slot.
    const int k = (pixels + 1) / 2;
    p->len = static_cast<uint64_t>(k + 4);
    p->code[0] = 0xA0000000;
    p->code[1] = Pack16(rect->x, rect->y);
    p->code[2] = Pack16(rect->w, rect->h);
    // The pixel units p[0] .. p[k - 1] are the caller's.
    p->p[k] = 0x01000000;
}

// Returns -1 without changing anything if the pair can't be merged. On success p0 keeps its link
// and covers both bodies, while p1's header is destroyed, so p1 must not be linked by itself.
int MargePrim(void* p0, void* p1) {
    if (p0 == nullptr || p1 == nullptr) return -1;
    const auto a = reinterpret_cast<uintptr_t>(p0);
    const auto b = reinterpret_cast<uintptr_t>(p1);
    if (a >= b || (b - a) % 4 != 0) return -1;
    const uintptr_t d = (b - a) / 4;
    // Both lengths must be measured before p0's count and p1's header are overwritten.
    const uint32_t len0 = BodyWords(p0);
    const uint32_t len1 = BodyWords(p1);
    // p0's body and p1's four header words must fit in the distance d, and the sum must fit the
    // one-byte count. Two adjacent TILE_1 records have d = 6 and bodies of 2, so 6 >= 2 + 4 holds
    // and the merged length is 8.
    if (d < len0 + 4 || d + len1 > 255) return -1;
    const uint64_t merged = (d + len1) & 0xFF;
    std::memcpy(static_cast<uint8_t*>(p0) + offsetof(Header, len), &merged, sizeof merged);
    // Everything between the two bodies becomes no-op words; the mark in the
    // last word of p1's header makes the queue read it all as 32-bit words.
    auto* from = static_cast<uint8_t*>(p0) + sizeof(Header) + 4 * len0;
    auto* to = static_cast<uint8_t*>(p1) + sizeof(Header);
    std::memset(from, 0, static_cast<size_t>(to - from));
    const uint32_t mark = LUMO_PACKED_BODY_MARK;
    std::memcpy(to - 4, &mark, 4);
    return 0;
}

void DumpTPage(uint16_t tpage) {
    // Page x is bits 0-3 only: bit 4 is page y 256.
    const int y = ((tpage & 0x10) ? 256 : 0) + ((tpage & 0x800) ? 512 : 0);
    // Undoes GetTPage: 0x9A prints (1,0,640,256).
    GPU_printf("tpage: (%d,%d,%d,%d)\n", (tpage >> 7) & 3, (tpage >> 5) & 3, (tpage & 0xF) * 64, y);
}

void DumpClut(uint16_t clut) { GPU_printf("clut: (%d,%d)\n", (clut & 0x3F) * 16, (clut >> 6) & 0x3FF); }

void DumpDrawEnv(const DRAWENV* env) {
    // The second pair is width and height, not the opposite corner.
    GPU_printf("clip (%3d,%3d)-(%d,%d)\n", env->clip.x, env->clip.y, env->clip.w, env->clip.h);
    GPU_printf("ofs  (%3d,%3d)\n", env->ofs[0], env->ofs[1]);
    GPU_printf("tw   (%d,%d)-(%d,%d)\n", env->tw.x, env->tw.y, env->tw.w, env->tw.h);
    GPU_printf("dtd   %d\n", env->dtd);
    GPU_printf("dfe   %d\n", env->dfe);
    DumpTPage(env->tpage);
}

void DumpDispEnv(const DISPENV* env) {
    GPU_printf("disp   (%3d,%3d)-(%d,%d)\n", env->disp.x, env->disp.y, env->disp.w, env->disp.h);
    GPU_printf("screen (%3d,%3d)-(%d,%d)\n", env->screen.x, env->screen.y, env->screen.w, env->screen.h);
    GPU_printf("isinter %d\n", env->isinter);
    GPU_printf("isrgb24 %d\n", env->isrgb24);
}
