// Primitive records and packet functions: ids, initialisers, linking, the
// environment packets built here and merging.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "recording_backend.h"

using Log = std::vector<std::string>;

namespace {

// Takes a plain function pointer, so the dump tests can pass only lambdas without captures; each
// one builds the environment it prints inside its own body.
std::string Printed(void (*body)()) {
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

struct TPageCase {
    int tp, abr, x, y;
    uint16_t id;
};

// The id packs tp into bits 7-8, abr into bits 5-6, x / 64 into bits 0-3, y's 256 into bit 4 and
// y's 512 into bit 11. For (2, 0, 640, 256) that is 0x100 + 0x10 + 10 = 0x11A. Values too large
// for their field are masked: 7 and 7 count as 3 and 3, which gives 0x9F1.
TEST(PrimIds, TexturePage) {
    for (const TPageCase c : {TPageCase{2, 0, 640, 256, 0x11A}, TPageCase{0, 1, 0, 512, 0x820},
                              TPageCase{1, 3, 960, 0, 0x0EF}, TPageCase{3, 2, 1023, 511, 0x1DF},
                              TPageCase{0, 0, 63, 255, 0x000}, TPageCase{7, 7, 64, 768, 0x9F1}}) {
        EXPECT_EQ(GetTPage(c.tp, c.abr, c.x, c.y), c.id) << c.tp << " " << c.abr << " " << c.x << " " << c.y;
    }
}

// The id is y * 64 plus x / 16 in the low six bits: (256, 480) gives 0x7800 + 0x10. An x of 15
// rounds down to column 0, and 1024 wraps to 0 instead of spilling into y.
TEST(PrimIds, ColourTable) {
    struct Case {
        int x, y;
        uint16_t id;
    };
    for (const Case c : {Case{256, 480, 0x7810}, Case{0, 0, 0}, Case{1008, 511, 0x7FFF}, Case{15, 1, 0x40},
                         Case{1024, 0, 0}}) {
        EXPECT_EQ(GetClut(c.x, c.y), c.id) << c.x << "," << c.y;
    }
}

// Each initialiser sets exactly the count and the command byte (and the
// polyline terminator); everything else is the caller's.
template <typename T>
void ExpectInit(void (*init)(T*), uint64_t len, uint8_t code) {
    T p;
    // The fill makes an untouched field recognisable: tag and r0 must still hold the pattern after
    // init.
    std::memset(&p, 0xA5, sizeof p);
    T want;
    std::memcpy(&want, &p, sizeof p);
    init(&p);
    want.len = len;
    want.code = code;
    // The braces turn the byte into an int, so a failure prints a number and not a character.
    EXPECT_EQ(p.len, len) << int{code};
    EXPECT_EQ(p.code, code);
    EXPECT_EQ(p.tag, want.tag);
    EXPECT_EQ(p.r0, 0xA5);
}

TEST(PrimInit, CountsAndCommands) {
    ExpectInit(SetPolyF3, 4, 0x20);
    ExpectInit(SetPolyFT3, 7, 0x24);
    ExpectInit(SetPolyG3, 6, 0x30);
    ExpectInit(SetPolyGT3, 9, 0x34);
    ExpectInit(SetPolyF4, 5, 0x28);
    ExpectInit(SetPolyFT4, 9, 0x2C);
    ExpectInit(SetPolyG4, 8, 0x38);
    ExpectInit(SetPolyGT4, 12, 0x3C);
    ExpectInit(SetLineF2, 3, 0x40);
    ExpectInit(SetLineG2, 4, 0x50);
    ExpectInit(SetLineF3, 5, 0x48);
    ExpectInit(SetLineG3, 7, 0x58);
    ExpectInit(SetLineF4, 6, 0x4C);
    ExpectInit(SetLineG4, 9, 0x5C);
    ExpectInit(SetTile, 3, 0x60);
    ExpectInit(SetTile1, 2, 0x68);
    ExpectInit(SetTile8, 2, 0x70);
    ExpectInit(SetTile16, 2, 0x78);
    ExpectInit(SetSprt, 4, 0x64);
    ExpectInit(SetSprt8, 3, 0x74);
    ExpectInit(SetSprt16, 3, 0x7C);
}

TEST(PrimInit, PolylinesEndInTheTerminatorRightAfterTheLastVertex) {
    LINE_F3 f3;
    LINE_G3 g3;
    LINE_F4 f4;
    LINE_G4 g4;
    std::memset(&f3, 0xA5, sizeof f3);
    std::memset(&g3, 0xA5, sizeof g3);
    std::memset(&f4, 0xA5, sizeof f4);
    std::memset(&g4, 0xA5, sizeof g4);
    SetLineF3(&f3);
    SetLineG3(&g3);
    SetLineF4(&f4);
    SetLineG4(&g4);
    // The terminator is body word `count - 1`.
    auto word = [](const void* p, uint64_t k) {
        // The body starts after a 16-byte header and counts in 4-byte words. A LINE_F3 has a count
        // of 5, so its terminator is word 4, at byte 32.
        uint32_t w;
        std::memcpy(&w, static_cast<const uint8_t*>(p) + 16 + 4 * k, 4);
        return w;
    };
    EXPECT_EQ(word(&f3, f3.len - 1), LUMO_POLYLINE_END);
    EXPECT_EQ(word(&g3, g3.len - 1), LUMO_POLYLINE_END);
    EXPECT_EQ(word(&f4, f4.len - 1), LUMO_POLYLINE_END);
    EXPECT_EQ(word(&g4, g4.len - 1), LUMO_POLYLINE_END);
    // Gouraud polylines clear the pad bytes of their later colours.
    EXPECT_EQ(g3.p1, 0xA5);
    EXPECT_EQ(g3.p2, 0);
    EXPECT_EQ(g4.p2, 0);
    EXPECT_EQ(g4.p3, 0);
}

// Semi-transparency is bit 1 of the command and raw texture bit 0. Each setter changes its own bit
// alone, so 0x2C goes to 0x2E, 0x2F, 0x2D and back. Any nonzero argument, such as 5, switches the
// bit on.
TEST(PrimInit, CommandBits) {
    POLY_FT4 p{};
    SetPolyFT4(&p);
    SetSemiTrans(&p, 5);
    EXPECT_EQ(p.code, 0x2E);
    SetShadeTex(&p, 1);
    EXPECT_EQ(p.code, 0x2F);
    SetSemiTrans(&p, 0);
    EXPECT_EQ(p.code, 0x2D);
    SetShadeTex(&p, 0);
    EXPECT_EQ(p.code, 0x2C);
    EXPECT_EQ(p.r0 | p.g0 | p.b0, 0);
}

// AddPrim inserts right behind the table entry, so the last one added comes first: ot, b, a.
TEST(PrimLink, Chains) {
    OT_TYPE ot[1] = {{LUMO_OT_END, 0}};
    TILE a{}, b{}, c{}, d{};
    AddPrim(ot, &a);
    AddPrim(ot, &b);
    EXPECT_EQ(NextPrim(ot), &b);
    EXPECT_EQ(NextPrim(&b), &a);
    EXPECT_TRUE(IsEndPrim(&a));
    EXPECT_FALSE(IsEndPrim(&b));
    // A run c -> d goes in front as a whole.
    CatPrim(&c, &d);
    AddPrims(ot, &c, &d);
    EXPECT_EQ(NextPrim(ot), &c);
    EXPECT_EQ(NextPrim(&c), &d);
    EXPECT_EQ(NextPrim(&d), &b);
    // Terminating c cuts the chain there, even though d was linked behind it.
    TermPrim(&c);
    EXPECT_EQ(IsEndPrim(&c), 1);
}

// The second argument, dfe, sets 0x400 and the third, dtd, sets 0x200. So 0x11A with dtd becomes
// 0x31A.
TEST(PrimPackets, DrawTPage) {
    DR_TPAGE p;
    SetDrawTPage(&p, 1, 0, 0xFFFF);
    EXPECT_EQ(p.len, 1u);
    EXPECT_EQ(p.code[0], 0xE1000DFFu);  // 0x9FF of the id (bit 9 is not in it), dfe 0x400
    SetDrawTPage(&p, 0, 1, 0x11A);
    EXPECT_EQ(p.code[0], 0xE100031Au);
}

// The body is five words: two command words, then source, destination and size, each with x or
// width in the low half and y or height in the high half. If either side is zero the count is 0,
// so the packet carries nothing.
TEST(PrimPackets, DrawMove) {
    DR_MOVE p;
    RECT r{16, 32, 64, 8};
    SetDrawMove(&p, &r, 512, 256);
    EXPECT_EQ(p.len, 5u);
    EXPECT_EQ(std::vector<uint64_t>(p.code, p.code + 5),
              (std::vector<uint64_t>{0x01000000, 0x80000000, 16 | 32u << 16, 512 | 256u << 16, 64 | 8u << 16}));
    for (RECT empty : {RECT{0, 0, 0, 8}, RECT{0, 0, 8, 0}}) {
        SetDrawMove(&p, &empty, 1, 1);
        EXPECT_EQ(p.len, 0u);
    }
}

// The count is four words of overhead plus the 16-bit pixels, two to a word and rounded up: 3x3 is
// 9 pixels, 5 words, count 9. The largest accepted count is 16, so 24 pixels fit and 25 give 0. A
// zero width still yields the bare 4 words, while a negative one gives 0.
TEST(PrimPackets, DrawLoad) {
    struct Case {
        int16_t w, h;
        uint64_t len;
    };
    for (const Case c : {Case{4, 6, 16}, Case{5, 5, 0}, Case{3, 3, 9}, Case{1, 1, 5}, Case{0, 9, 4}, Case{-4, 6, 0},
                         Case{25, 1, 0}}) {
        DR_LOAD p;
        std::memset(&p, 0, sizeof p);
        const RECT r{8, 9, c.w, c.h};
        SetDrawLoad(&p, &r);
        EXPECT_EQ(p.len, c.len) << c.w << "x" << c.h;
        if (c.len == 0) continue;
        EXPECT_EQ(p.code[0], 0xA0000000u);
        EXPECT_EQ(p.code[1], 8u | 9u << 16);
        EXPECT_EQ(p.code[2], static_cast<uint16_t>(c.w) | static_cast<uint32_t>(c.h) << 16);
        // Three command words come before the pixels and one follows them, so the closing word
        // sits at pixel index count - 4.
        EXPECT_EQ(p.p[c.len - 4], 0x01000000u);  // closes the packet
    }
}

// Merging depends on the distance between two records, so the tests place both at chosen offsets
// in one zeroed block.
struct Buffer {
    alignas(8) uint8_t bytes[2048] = {};
    template <typename T>
    T* At(size_t offset) {
        return reinterpret_cast<T*>(bytes + offset);
    }
};

TEST(PrimMerge, DrawModeThenSpriteExecuteAsOnePacket) {
    Buffer buf;
    auto* mode = buf.At<DR_MODE>(0);
    SetDrawMode(mode, 0, 0, GetTPage(0, 0, 640, 0), nullptr);
    auto* sprite = buf.At<SPRT_16>(sizeof(DR_MODE));  // right behind: 8 words on
    SetSprt16(sprite);
    sprite->r0 = sprite->g0 = sprite->b0 = 0x80;
    sprite->x0 = 16;
    sprite->y0 = 32;
    sprite->clut = GetClut(0, 480);
    ASSERT_EQ(MargePrim(mode, sprite), 0);
    // The merged count is the distance in words plus the second body's count, because the first
    // header drops out at one end and the second is taken in at the other.
    EXPECT_EQ(mode->len, 8u + 3u);
    uint32_t mark;
    std::memcpy(&mark, buf.bytes + sizeof(DR_MODE) + 12, 4);
    EXPECT_EQ(mark, LUMO_PACKED_BODY_MARK);
    EXPECT_EQ(sprite->tag, 0u);  // the merged header is no-op words now

    fakes::UseDrawBackend backend(&recording::kBackend);
    // The recording backend has to be told that the sprite takes 3 words. The hook is global, so
    // it is cleared again after the run.
    recording::prim_length = [](const uint64_t*, int) { return 3; };
    // Runs whatever is already queued, so that the log cleared below records this packet alone.
    Lumo_GpuExeque();
    TermPrim(mode);
    fakes::ClearLog();
    GPU_Enqueue(mode);
    Lumo_GpuExeque();
    recording::prim_length = nullptr;
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"texpage_mode(E100000A)", "push_prim(7C808080,3)"}));
}

TEST(PrimMerge, TwoPrimitivesApartInTheSameBuffer) {
    Buffer buf;
    auto* a = buf.At<TILE>(0);
    auto* b = buf.At<TILE>(64);  // 16 words on: a gap of no-op words between
    SetTile(a);
    SetTile(b);
    // Dirties the gap first, so the zeros checked below must come from the merge.
    std::memset(buf.bytes + sizeof(TILE), 0x77, 64 - sizeof(TILE));
    ASSERT_EQ(MargePrim(a, b), 0);
    EXPECT_EQ(a->len, 16u + 3u);
    // From the end of the first body, byte 28, to byte 75. The last word of the second header is
    // left out, since that is where the packed-body mark goes.
    for (size_t k = 16 + 4 * 3; k < 64 + 12; ++k) EXPECT_EQ(buf.bytes[k], 0) << k;
}

// A refused merge returns -1 and leaves all 2048 bytes as they were. The case at byte 28 is 7
// words on, one short of the 8 that a DR_MODE takes.
TEST(PrimMerge, Refusals) {
    Buffer buf;
    auto* mode = buf.At<DR_MODE>(0);
    SetDrawMode(mode, 0, 0, 0, nullptr);
    auto* tile = buf.At<TILE>(0);
    struct Case {
        const char* name;
        void* p0;
        void* p1;
    };
    for (const Case c : {
             Case{"same", mode, mode},
             Case{"null first", nullptr, buf.At<TILE>(64)},
             Case{"null second", mode, nullptr},
             Case{"second below first", buf.At<TILE>(64), mode},
             Case{"not a whole word apart", mode, buf.bytes + 34},
             Case{"first body runs into second header", mode, buf.At<TILE>(28)},
         }) {
        const std::vector<uint8_t> before(buf.bytes, buf.bytes + sizeof buf.bytes);
        EXPECT_EQ(MargePrim(c.p0, c.p1), -1) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(buf.bytes, buf.bytes + sizeof buf.bytes), before) << c.name;
    }
    // 254 words apart plus a body of 3 is more than a count byte holds.
    SetTile(tile);
    auto* too_far = buf.At<TILE>(4 * 254);
    SetTile(too_far);
    EXPECT_EQ(MargePrim(tile, too_far), -1);
    // 252 + 3 = 255 is the largest count that fits. This tile starts 8 bytes before too_far and
    // overlaps it, so it is initialised only after that attempt is over.
    auto* at_limit = buf.At<TILE>(4 * 252);
    SetTile(at_limit);
    EXPECT_EQ(MargePrim(tile, at_limit), 0);
    EXPECT_EQ(tile->len, 255u);
}

// The dumps undo the id packing: 0x870 splits into 0x800 and 0x10 for y 512 + 256, and 0x60 for
// abr 3.
TEST(PrimDump, Prints) {
    EXPECT_EQ(Printed([] { DumpTPage(0x11A); }), "tpage: (2,0,640,256)\n");
    // Bit 4 is page y 256, not part of x.
    EXPECT_EQ(Printed([] { DumpTPage(0x0870); }), "tpage: (0,3,0,768)\n");
    EXPECT_EQ(Printed([] { DumpClut(0x7810); }), "clut: (256,480)\n");
    EXPECT_EQ(Printed([] {
                  DRAWENV env;
                  SetDefDrawEnv(&env, 0, 240, 320, 240);
                  DumpDrawEnv(&env);
              }),
              "clip (  0,240)-(320,240)\nofs  (  0,240)\ntw   (0,0)-(0,0)\ndtd   1\ndfe   1\ntpage: (0,0,640,0)\n");
    EXPECT_EQ(Printed([] {
                  DISPENV env;
                  SetDefDispEnv(&env, 0, 0, 320, 240);
                  env.isinter = 1;
                  DumpDispEnv(&env);
              }),
              "disp   (  0,  0)-(320,240)\nscreen (  0,  0)-(0,0)\nisinter 1\nisrgb24 0\n");
}

// Expected values: the window's 16-pixel width becomes mask 30 (-16 / 8 in five bits) and its x
// becomes 16 / 8 = 2. The area's end is inclusive, 10 + 100 - 1 = 109, and offset -1 wraps to 2047
// in eleven bits. The null window adds no call to the log.
TEST(PrimPackets, EnvironmentRecordsQueueTheirWords) {
    fakes::UseDrawBackend backend(&recording::kBackend);
    ResetGraph(5);  // the area words are limited to the library's video memory
    Lumo_GpuExeque();
    DR_MODE mode;
    const RECT tw{16, 0, 16, 0};
    SetDrawMode(&mode, 1, 1, 0x1FF, &tw);
    DR_TWIN twin;
    SetTexWindow(&twin, nullptr);
    DR_AREA area;
    const RECT r{10, 20, 100, 50};
    SetDrawArea(&area, &r);
    DR_OFFSET ofs;
    const int16_t o[2] = {-1, 2};
    SetDrawOffset(&ofs, o);
    DR_PRIO prio;
    SetPriority(&prio, 1, 1);
    // CatPrim only links one record to the next, so the calls follow execution order and TermPrim
    // must close the last one before the chain is queued.
    CatPrim(&mode, &twin);
    CatPrim(&twin, &area);
    CatPrim(&area, &ofs);
    CatPrim(&ofs, &prio);
    TermPrim(&prio);
    fakes::ClearLog();
    GPU_Enqueue(&mode);
    Lumo_GpuExeque();
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"texpage_mode(E10007FF)", "texture_window(30,0,2,0)",
                                                     "area_start(10,20)", "area_end(109,69)", "offset(2047,2)",
                                                     "mask(1,1)"}));
}

}  // namespace
