// Runs a script of print-layer calls against the small test pack, walks the
// ordering-table entry the printers linked their packets into, and draws every
// packet with the software rasterizer, so print_vram_test.py can compare the
// video memory with an independent drawing of the same calls.
//
//   print_vram_driver UPLOADS SCRIPT VRAM_OUT STREAM_OUT
//
// UPLOADS   a command stream (the format of tests/raster_diff/swraster_run.cpp)
//           applied before the script: the fonts, glyph page and colour tables
// SCRIPT    one call per line, integers in C notation (see Run below)
// VRAM_OUT  receives the final 1024 x 512 video memory (little-endian)
// STREAM_OUT receives every packet drawn, in the order drawn, as a command
//           stream, so a difference can be traced to its packet
// Lines of "probe" print "probe X Y COLOR SHADED" (the cursor and the two
// colour words) to standard output.
//
// Exit status: 0 done, 1 bad usage, script or packet.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../raster_diff/stream_file.h"
#include "draw/print.h"
#include "draw/text_layout.h"
#include "menu/draw_frame.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "print_pack.h"

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

alignas(8) uint8_t g_arena[kDrawPacketArenaBytes + 16];
OT_TYPE g_entry;
std::vector<uint32_t> g_stream;  // records drawn so far

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "print_vram_driver: %s\n", why.c_str());
    std::exit(1);
}

void Record(uint32_t op, const std::vector<uint32_t>& args) {
    g_stream.push_back(op);
    g_stream.push_back(static_cast<uint32_t>(args.size()));
    g_stream.insert(g_stream.end(), args.begin(), args.end());
}

// A fresh entry and arena; `left` non-zero leaves only that many bytes before
// the arena's end (the base moves instead of the cursor, so packets stay
// 8-byte aligned).
void StartBatch(int left) {
    std::memset(g_arena, 0, sizeof g_arena);
    g_entry = {LUMO_OT_END, 0};
    g_DrawOrderingTableEntry = &g_entry;
    if (left <= 0) {
        g_DrawPacketArenaBase = g_DrawPacketCursor = g_arena + 8;
        return;
    }
    if (left > kDrawPacketArenaBytes) Fail("batch room too large");
    const int rounded = (left + 7) / 8 * 8;
    g_DrawPacketCursor = g_arena + 8 + kDrawPacketArenaBytes - rounded;
    g_DrawPacketArenaBase = g_DrawPacketCursor + left - kDrawPacketArenaBytes;
}

// One state word of a non-primitive packet, dispatched as the console's
// command processor reads it.
void StateWord(uint32_t w) {
    const DrawBackend& be = software_rasterizer;
    switch (w >> 24) {
        case 0x00:
            return;
        case 0xE1: {
            ParamDrawTexpageMode mode;
            std::memcpy(&mode, &w, sizeof mode);
            be.texpage_mode(mode);
            Record(2, {w});
            return;
        }
        case 0xE3:
            be.area_start(w & 0x3FF, (w >> 10) & 0x3FF);
            Record(4, {w & 0x3FF, (w >> 10) & 0x3FF});
            return;
        case 0xE4:
            be.area_end(w & 0x3FF, (w >> 10) & 0x3FF);
            Record(5, {w & 0x3FF, (w >> 10) & 0x3FF});
            return;
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "unexpected state word %08X", unsigned(w));
            Fail(buf);
        }
    }
}

// Draws the entry's packets head first (the packet linked last is drawn
// first), each packet's body either as packed 32-bit primitive words or as
// 64-bit state units.
void Flush() {
    const DrawBackend& be = software_rasterizer;
    size_t guard = 0;
    for (uint64_t at = g_entry.tag; at != LUMO_OT_END; ++guard) {
        if (guard > kDrawPacketArenaBytes / 16) Fail("packet chain does not end");
        const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
        if (p < g_DrawPacketArenaBase || p >= g_DrawPacketArenaBase + kDrawPacketArenaBytes)
            Fail("packet outside the arena");
        const auto* tag = reinterpret_cast<const P_TAG*>(p);
        const auto n = static_cast<uint32_t>(tag->len);
        if (n > 0) {
            uint32_t first;
            std::memcpy(&first, p + 16, 4);
            const uint32_t code = first >> 24;
            if (code >= 0x20 && code <= 0x7F) {
                std::vector<uint32_t> words(n);
                std::memcpy(words.data(), p + 16, size_t(n) * 4);
                std::vector<uint64_t> slots(words.begin(), words.end());
                const int used = be.push_prim(slots.data(), int(n));
                if (used != int(n)) Fail("a primitive's length differs from its packet's word count");
                Record(1, words);
            } else {
                for (uint32_t k = 0; k < n; ++k) {
                    uint64_t unit;
                    std::memcpy(&unit, p + 16 + 8 * k, 8);
                    StateWord(static_cast<uint32_t>(unit));
                }
            }
        }
        at = tag->addr;
    }
    g_entry = {LUMO_OT_END, 0};
}

std::vector<uint8_t> Text(std::istringstream& in) {
    std::vector<uint8_t> t;
    std::string tok;
    while (in >> tok) t.push_back(static_cast<uint8_t>(std::strtol(tok.c_str(), nullptr, 0)));
    t.push_back(0xFF);
    return t;
}

VnTextLetter ReadLetter(std::istringstream& in) {
    long f[9] = {};
    for (long& v : f) {
        std::string tok;
        if (!(in >> tok)) Fail("letter needs x y u v w h page dw advance");
        v = std::strtol(tok.c_str(), nullptr, 0);
    }
    VnTextLetter l{};
    l.x = int16_t(f[0]), l.y = int16_t(f[1]);
    l.u = uint8_t(f[2]), l.v = uint8_t(f[3]);
    l.w = uint8_t(f[4]), l.h = uint8_t(f[5]);
    l.page = uint8_t(f[6]), l.dw = uint8_t(f[7]);
    l.advance = int16_t(f[8]);
    l.code = 0xFFFF;
    return l;
}

// One script line.
void Run(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    if (!(in >> op) || op[0] == '#') return;
    auto arg = [&]() -> int32_t {
        std::string tok;
        if (!(in >> tok)) Fail("missing argument in: " + line);
        return static_cast<int32_t>(std::strtoll(tok.c_str(), nullptr, 0));
    };
    if (op == "batch") {
        StartBatch(arg());
    } else if (op == "flush") {
        Flush();
    } else if (op == "probe") {
        std::printf("probe %d %d %u %u\n", g_TextCursorX, g_TextCursorY, g_DrawPrimColor, g_DrawColorShaded);
    } else if (op == "cursor") {
        const int32_t x = arg();
        Draw_SetCursor(x, arg());
    } else if (op == "offset") {
        const int32_t x = arg();
        Draw_OffsetCursor(x, arg());
    } else if (op == "push") {
        Draw_StatePush();
    } else if (op == "pop") {
        Draw_StatePop();
    } else if (op == "color") {
        Draw_SetColor(static_cast<uint32_t>(arg()));
    } else if (op == "compare") {
        const int32_t a = arg();
        Draw_SetStatCompareColor(a, arg());
    } else if (op == "dimmed") {
        Draw_SetTextDimmed(arg());
    } else if (op == "variant") {
        Draw_SetFontVariant(arg());
    } else if (op == "sprite") {
        Draw_AllocSprite(arg());
    } else if (op == "glyph") {
        const int32_t i = arg();
        Draw_EmitGlyph(i, arg());
    } else if (op == "digit") {
        Draw_EmitDigitSprite(arg());
    } else if (op == "letter") {
        const VnTextLetter l = ReadLetter(in);
        Draw_EmitLetter(&l);
    } else if (op == "item") {
        static VnTextItem item;
        std::memset(&item, 0, sizeof item);
        item.advance = arg();
        item.count = static_cast<uint32_t>(arg());
        if (item.count > uint32_t(kVnTextItemLetters)) Fail("too many letters in: " + line);
        for (uint32_t i = 0; i < item.count; ++i) item.letter[i] = ReadLetter(in);
        Draw_EmitTextItem(&item);
    } else if (op == "code") {
        Draw_AllocTexturedQuad(arg());
    } else if (op == "num" || op == "small" || op == "signed") {
        const int32_t n = arg(), v = arg();
        using Printer = void (*)(int32_t);
        static const Printer kNum[] = {Draw_PrintNumberWidth2, Draw_PrintNumberWidth3, Draw_PrintNumberWidth4,
                                       Draw_PrintNumberWidth5, Draw_PrintNumberWidth6};
        static const Printer kSmall[] = {Draw_PrintNumberWidth2Unk, Draw_PrintNumberWidth3Unk,
                                         Draw_PrintNumberWidth4Unk};
        static const Printer kSigned[] = {Draw_PrintSignedNumberWidth3, Draw_PrintSignedNumberWidth4};
        if (op == "num" && n >= 2 && n <= 6) {
            kNum[n - 2](v);
        } else if (op == "small" && n >= 2 && n <= 4) {
            kSmall[n - 2](v);
        } else if (op == "signed" && n >= 3 && n <= 4) {
            kSigned[n - 3](v);
        } else {
            Fail("no printer for: " + line);
        }
    } else if (op == "time") {
        const int32_t s = arg();
        Draw_PrintTimeValue(s, arg());
    } else if (op == "gauge") {
        const int32_t v = arg();
        Draw_AllocTexturedRectAlt(v, arg());
    } else if (op == "raw") {
        const std::vector<uint8_t> t = Text(in);
        Draw_PrintRawText(t.data());
    } else if (op == "toend") {
        const std::vector<uint8_t> t = Text(in);
        Draw_TextToEnd(t.data());
    } else if (op == "textid") {
        Draw_PrintTextById(arg());
    } else if (op == "center") {
        const int32_t w = arg();
        const std::vector<uint8_t> t = Text(in);
        Draw_PrintCenteredTextInWidth(t.data(), w);
    } else if (op == "boxwidth") {
        g_DrawTextBoxWidth = arg();
    } else if (op == "centered") {
        const std::vector<uint8_t> t = Text(in);
        Draw_PrintCenteredText(t.data());
    } else if (op == "wrapped") {
        const int32_t w = arg();
        const std::vector<uint8_t> t = Text(in);
        Draw_PrintTextWrapped(t.data(), w);
    } else if (op == "area") {
        Draw_AllocPrimRect();
    } else {
        Fail("unknown script line: " + line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: print_vram_driver UPLOADS SCRIPT VRAM_OUT STREAM_OUT\n");
        return 1;
    }
    std::vector<uint32_t> uploads;
    if (!rasterdiff::ReadStream(argv[1], &uploads)) Fail(std::string("cannot read ") + argv[1]);
    std::ifstream script(argv[2]);
    if (!script) Fail(std::string("cannot read ") + argv[2]);

    // The console library's reset gives it the video memory's size, which
    // bounds the drawing-area words it writes.
    ResetGraph(0);
    if (printpack::Install() != 0) Fail("the test pack was refused");
    g_DrawBufferIndex = 0;
    g_TextRenderMode = 0;
    g_DrawTextDimmed = 0;
    Draw_ResetPrintState();
    StartBatch(0);

    SoftwareRasterizer_Reset();
    software_rasterizer.reset_buffer();
    const std::string refused = rasterdiff::ApplyUploads(
        uploads, [](const RECT* r, const uint16_t* pixels) { software_rasterizer.load_image(r, pixels); });
    if (!refused.empty()) Fail(refused);

    std::string line;
    while (std::getline(script, line)) Run(line);
    Flush();
    software_rasterizer.flush_buffer();
    software_rasterizer.exeque_sync();

    if (!rasterdiff::WritePixels(argv[3], SoftwareRasterizer_GetVram(), size_t(kVramWidth) * kVramHeight))
        Fail(std::string("cannot write ") + argv[3]);
    if (!rasterdiff::WriteWords(argv[4], g_stream)) Fail(std::string("cannot write ") + argv[4]);
    return 0;
}
