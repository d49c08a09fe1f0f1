// Language packs: one frame of text that brings 191 CJK glyphs the glyph cache
// does not hold yet (a screen of new letters: every free font cell taken).
// Measured per frame: 191 calls of the glyph hook while drawing, each
// resolving a new glyph, the one wait for the renderer before the first
// upload and the 191 cell uploads (LoadImage of 3 by 12 units into the
// console's video memory, here the headless renderer's), then the frame
// step. Goal: under 334 us a frame (a hundredth of a 30 Hz frame), so that
// a screen of new letters never costs the game a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/vn_hooks.h"
#include "libgpu/libgpu.h"
#include "vn_lang/vn_lang_cjk.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_letters.h"
#include "vn_lang/vn_lang_pack.h"

namespace {

constexpr int kGlyphs = 2 * VN_CJK_SLOTS;  // two screens: every frame's glyphs are new

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A version 2 text.bin: one text, kGlyphs glyphs with distinct pictures.
std::vector<uint8_t> MakePack() {
    const size_t base = 80 + 8;
    const size_t cells = base + 2;
    std::vector<uint8_t> b(cells + size_t(kGlyphs) * VN_LANG_CELL_SIZE, 0);
    std::memcpy(b.data(), "VNLG", 4);
    Put32(b, 4, 2);
    Put32(b, 8, 1);
    Put32(b, 12, uint32_t(base));
    std::memcpy(b.data() + 16, "zh", 2);
    std::memcpy(b.data() + 32, "Bench", 5);
    Put32(b, 64, uint32_t(cells));
    Put32(b, 68, kGlyphs);
    Put32(b, 72, VN_LANG_CELL_SIZE);
    Put32(b, 80, vn_lang_hash("sys/001"));
    b[base] = 16;
    b[base + 1] = 0xFF;
    for (int g = 0; g < kGlyphs; ++g) {
        uint8_t* c = b.data() + cells + size_t(g) * VN_LANG_CELL_SIZE;
        const uint32_t cp = 0x4E00 + uint32_t(g);
        std::memcpy(c, &cp, 4);
        for (int i = 0; i < VN_FONT_CELL_BYTES; ++i) c[4 + i] = uint8_t((g + i) % 3 | ((g * 7 + i) % 3) << 4);
    }
    return b;
}

// The dialogue font picture: 4-bit, palette at (320, 252), image at (320, 0),
// the game's letters in cells 0 to 76 and nothing above.
std::vector<uint8_t> FontTim() {
    std::vector<uint8_t> b(8 + 44 + 12 + VN_FONT_PAGE_BYTES, 0);
    Put32(b, 0, 0x10);
    Put32(b, 4, 8);
    Put32(b, 8, 44);
    Put16(b, 12, 320);
    Put16(b, 14, 252);
    Put16(b, 16, 16);
    Put16(b, 18, 1);
    Put32(b, 52, 12 + VN_FONT_PAGE_BYTES);
    Put16(b, 56, 320);
    Put16(b, 58, 0);
    Put16(b, 60, 64);
    Put16(b, 62, 256);
    uint8_t ink[VN_FONT_CELL_PIXELS] = {};
    for (int y = 2; y < 10; ++y) ink[y * 12 + 4] = 1;
    for (int c = 0; c < VN_GAME_LETTERS; ++c) vn_lang_cell_write(b.data() + 64, VN_FONT_STRIDE, c, ink);
    return b;
}

void BM_CjkFrameOfNewGlyphs(benchmark::State& state) {
    ResetGraph(0);
    const std::vector<uint8_t> file = MakePack();
    auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(data, file.data(), file.size());
    VnLangPack pack{};
    if (vn_lang_pack_parse(&pack, data, file.size()) != 0) {
        state.SkipWithError("the bench pack does not parse");
        return;
    }
    vn_lang_adopt_for_test(&pack, 1, 1);
    std::vector<uint8_t> tim = FontTim();
    VnHookTimUpload upload{tim.data(), uint32_t(tim.size())};
    on_tim_upload(&upload, nullptr);
    uint8_t text[5] = {0xF1, 0xC5, 0, 0, 0xFF};
    VnHookTextGlyph g{text, 0, 0, 1, 0, 0};
    int screen = 0;
    int64_t shown = 0;
    auto frame = [&] {
        for (int i = 0; i < VN_CJK_SLOTS; ++i) {
            const int glyph = screen * VN_CJK_SLOTS + i;
            text[2] = uint8_t(glyph / 240);
            text[3] = uint8_t(glyph % 240);
            on_text_glyph(&g, nullptr);
            shown += g.u != 24 || g.v != 24;
        }
        vn_lang_font_frame();
        screen ^= 1;
    };
    // The renderer starts on its first use: not part of a frame.
    frame();
    shown = 0;
    for (auto _ : state) frame();
    state.counters["cells_a_frame"] = benchmark::Counter(double(shown) / double(state.iterations()));
    vn_lang_reset_for_test();
}
BENCHMARK(BM_CjkFrameOfNewGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace
