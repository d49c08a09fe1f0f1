// Prints texts of a language pack through the real text and print layers with
// the language mod's own handlers answering the text hooks, walks the
// ordering-table entry the printers linked their packets into and draws every
// packet with the software rasterizer, so lang_layer_test.py can check each
// letter's place and its picture in video memory against an independent
// shaping and ordering of the pack's text.
//
//   lang_layer_driver PACK FONT_TIM SCRIPT VRAM_OUT REPORT_OUT
//
// PACK       a language pack file (put in use as the only pack)
// FONT_TIM   the dialogue font picture, uploaded through the game's TIM loader
//            so that the mod extends it on its way into video memory
// SCRIPT     one call per line:
//              cursor X Y     the print cursor
//              textid N       system text N (looked up through the text hook)
//              dialogue X Y N system text N as dialogue letters: from X to the
//                             right, or right-aligned at X when the text runs
//                             right to left, as a textbox lays out a line
//              raw HEX        game text given directly (hex, without the 0xFF)
//              frame          draws what was linked, then the frame-drawn hook
// VRAM_OUT   receives the final 1024 x 512 video memory (little-endian)
// REPORT_OUT one line per event, in order:
//              load X Y W H                    an upload into video memory
//              sprite X Y U V W H TW TH CLUT TPAGE   a textured quad drawn, in
//                                              the order the printers built them
//              frame                           a frame ended
// The mod's log lines go to standard error, as the mod host writes them
// before it has a log file.
//
// Exit status: 0 done, 1 bad usage, script, pack or packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../raster_diff/stream_file.h"
#include "asset/tim.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "draw/textbox.h"
#include "host/vn_hooks.h"
#include "menu/draw_frame.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "print_pack.h"
#include "render/textbox_font.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_pack.h"

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

alignas(8) uint8_t g_arena[kDrawPacketArenaBytes + 16];
TextboxGlyphPacket g_glyphs[kTextboxLetterPackets];  // dialogue letters
uint8_t* g_glyph_next;
OT_TYPE g_entry;
FILE* g_report;
DrawBackend g_counting;  // the software rasterizer with its uploads reported

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "lang_layer_driver: %s\n", why.c_str());
    std::exit(1);
}

void ReportedLoad(const RECT* r, const uint16_t* pixels) {
    std::fprintf(g_report, "load %d %d %d %d\n", r->x, r->y, r->w, r->h);
    software_rasterizer.load_image(r, pixels);
}

void StartBatch() {
    std::memset(g_arena, 0, sizeof g_arena);
    std::memset(g_glyphs, 0, sizeof g_glyphs);
    g_glyph_next = reinterpret_cast<uint8_t*>(g_glyphs);
    g_entry = {LUMO_OT_END, 0};
    g_DrawOrderingTableEntry = &g_entry;
    g_DrawPacketArenaBase = g_DrawPacketCursor = g_arena + 8;
}

// The quad's place, texture window, colour table and page as a report line.
std::string QuadLine(const std::vector<uint32_t>& w) {
    auto x = [&](int k) { return int(int16_t(w[k] & 0xFFFF)); };
    auto y = [&](int k) { return int(int16_t(w[k] >> 16)); };
    auto u = [&](int k) { return int(w[k] & 0xFF); };
    auto v = [&](int k) { return int((w[k] >> 8) & 0xFF); };
    char buf[160];
    std::snprintf(buf, sizeof buf, "sprite %d %d %d %d %d %d %d %d %u %u", x(1), y(1), u(2), v(2), x(3) - x(1),
                  y(5) - y(1), u(4) - u(2), v(6) - v(2), unsigned(w[2] >> 16), unsigned(w[4] >> 16));
    return buf;
}

// A dialogue letter: its page's draw-mode word merged with a sprite.
std::string Glyph(const TextboxGlyphPacket* p) {
    const DrawBackend& be = software_rasterizer;
    const auto mode_word = static_cast<uint32_t>(p->page.code[0]);
    if (mode_word >> 24 != 0xE1) Fail("a dialogue letter without its page");
    ParamDrawTexpageMode mode;
    std::memcpy(&mode, &mode_word, sizeof mode);
    be.texpage_mode(mode);
    uint32_t w[4];
    std::memcpy(w, reinterpret_cast<const uint8_t*>(&p->sprite) + 16, sizeof w);
    if (w[0] >> 24 < 0x64 || w[0] >> 24 > 0x67) Fail("a dialogue letter that is not a sprite");
    std::vector<uint64_t> slots(w, w + 4);
    if (be.push_prim(slots.data(), 4) != 4) Fail("a sprite's length differs from its packet's");
    const int width = int(w[3] & 0xFFFF), height = int(w[3] >> 16);
    char buf[160];
    std::snprintf(buf, sizeof buf, "sprite %d %d %d %d %d %d %d %d %u %u", int(int16_t(w[1] & 0xFFFF)),
                  int(int16_t(w[1] >> 16)), int(w[2] & 0xFF), int((w[2] >> 8) & 0xFF), width, height, width, height,
                  unsigned(w[2] >> 16), unsigned(mode_word & 0xFFFF));
    return buf;
}

// Draws the entry's packets head first (the packet linked last is drawn
// first) and reports the quads in the order they were built.
void Flush() {
    const DrawBackend& be = software_rasterizer;
    std::vector<std::string> quads;
    size_t guard = 0;
    for (uint64_t at = g_entry.tag; at != LUMO_OT_END; ++guard) {
        if (guard > kDrawPacketArenaBytes / 16) Fail("packet chain does not end");
        const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
        const auto* glyphs = reinterpret_cast<const uint8_t*>(g_glyphs);
        if (p >= glyphs && p < glyphs + sizeof g_glyphs) {
            if ((p - glyphs) % sizeof(TextboxGlyphPacket) != 0) Fail("a dialogue letter off its packet");
            const auto* g = reinterpret_cast<const TextboxGlyphPacket*>(p);
            quads.push_back(Glyph(g));
            at = reinterpret_cast<const P_TAG*>(p)->addr;
            continue;
        }
        if (p < g_DrawPacketArenaBase || p >= g_DrawPacketArenaBase + kDrawPacketArenaBytes)
            Fail("packet outside the arena");
        const auto* tag = reinterpret_cast<const P_TAG*>(p);
        const auto n = static_cast<uint32_t>(tag->len);
        if (n > 0) {
            std::vector<uint32_t> words(n);
            std::memcpy(words.data(), p + 16, size_t(n) * 4);
            const uint32_t code = words[0] >> 24;
            if (code < 0x2C || code > 0x2F || n != 9) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "a packet other than a letter quad (code %02X)", unsigned(code));
                Fail(buf);
            }
            std::vector<uint64_t> slots(words.begin(), words.end());
            if (be.push_prim(slots.data(), int(n)) != int(n)) Fail("a quad's length differs from its packet's");
            quads.push_back(QuadLine(words));
        }
        at = tag->addr;
    }
    for (auto it = quads.rbegin(); it != quads.rend(); ++it) std::fprintf(g_report, "%s\n", it->c_str());
    StartBatch();
}

std::vector<uint8_t> HexText(std::istringstream& in) {
    std::string hex;
    in >> hex;
    if (hex.size() % 2) Fail("odd hex text");
    std::vector<uint8_t> t;
    for (size_t i = 0; i < hex.size(); i += 2) t.push_back(uint8_t(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    t.push_back(0xFF);
    return t;
}

// System text `id` in dialogue letters, read and emitted as a textbox does
// with one line: item by item from the left, or collected into the line that
// is finished right to left and right-aligned at x.
void Dialogue(int32_t x, int32_t y, int32_t id) {
    const uint8_t* text = Text_LookupTable4(id);
    if (!text) Fail("no system text " + std::to_string(id));
    static VnTextItem item;
    const uint8_t* limit = reinterpret_cast<const uint8_t*>(g_glyphs) + sizeof g_glyphs;
    constexpr uint32_t kToEnd = 0xFFFFFFFFu;
    constexpr uint32_t kWhite = 0x808080;
    if (VnText_RightToLeft()) {
        VnText_LineStart(&s_TextboxLine);
        for (const uint8_t* p = text; *p != 0xFF;) {
            const uint32_t n = VnText_LineRead(&s_TextboxLine, VN_TEXT_DIALOGUE, p, kToEnd, kWhite, &item);
            if (n == 0 || item.stop) Fail("dialogue text stopped in system text " + std::to_string(id));
            p += n;
        }
        if (Textbox_EmitLine(x, y, &g_glyph_next, limit, &g_entry) < 0) Fail("dialogue letters ran out");
        return;
    }
    TextboxPoint pen{uint16_t(x), uint16_t(y)};
    for (const uint8_t* p = text; *p != 0xFF;) {
        const uint32_t n = VnText_Read(VN_TEXT_DIALOGUE, p, kToEnd, 1, &item);
        if (n == 0 || item.stop) Fail("dialogue text stopped in system text " + std::to_string(id));
        if (Textbox_EmitTextItem(&item, &g_glyph_next, limit, &pen, &g_entry) < 0) Fail("dialogue letters ran out");
        p += n;
    }
}

void Run(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    if (!(in >> op) || op[0] == '#') return;
    auto arg = [&]() -> int32_t {
        std::string tok;
        if (!(in >> tok)) Fail("missing argument in: " + line);
        return static_cast<int32_t>(std::strtol(tok.c_str(), nullptr, 0));
    };
    if (op == "cursor") {
        const int32_t x = arg();
        Draw_SetCursor(x, arg());
    } else if (op == "textid") {
        const int32_t id = arg();
        if (!Draw_PrintTextById(id)) Fail("no system text " + std::to_string(id));
    } else if (op == "dialogue") {
        const int32_t x = arg(), y = arg(), id = arg();
        Dialogue(x, y, id);
    } else if (op == "raw") {
        const std::vector<uint8_t> t = HexText(in);
        Draw_PrintRawText(t.data());
    } else if (op == "frame") {
        Flush();
        DrawSync(0);
        vn_hook_dispatch(VN_HOOK_FRAME_DRAWN, nullptr);
        std::fprintf(g_report, "frame\n");
    } else {
        Fail("unknown script line: " + line);
    }
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot read ") + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The mod's frame-drawn step: the names check, then the glyph cache's.
int OnFrameDrawn(void*, void*) {
    vn_lang_names_frame();
    vn_lang_font_frame();
    return 0;
}

// The mod's text and font handlers, as its start registers them.
void AddHandlers() {
    struct Handler {
        int id;
        VnHookFn fn;
        int priority;
    };
    const Handler handlers[] = {
        {VN_HOOK_TEXT_LOOKUP, on_text_lookup, VN_PRIORITY_EARLY},
        {VN_HOOK_TEXT_PAGE, on_text_page, VN_PRIORITY_EARLY},
        {VN_HOOK_TIM_UPLOAD, on_tim_upload, VN_PRIORITY_NORMAL},
        {VN_HOOK_TEXT_GLYPH, on_text_glyph, VN_PRIORITY_NORMAL},
        {VN_HOOK_TEXT_STRETCH, on_text_stretch, VN_PRIORITY_NORMAL},
        {VN_HOOK_TEXT_LETTER, on_text_letter, VN_PRIORITY_NORMAL},
        {VN_HOOK_TEXT_SCRIPT, on_text_script, VN_PRIORITY_NORMAL},
        {VN_HOOK_FRAME_DRAWN, OnFrameDrawn, VN_PRIORITY_NORMAL},
    };
    for (const Handler& h : handlers)
        if (vn_hook_add(h.id, h.fn, nullptr, h.priority, VN_LANG_MOD_ID) != 0) Fail("a hook was refused");
    vn_hooks_activate();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: lang_layer_driver PACK FONT_TIM SCRIPT VRAM_OUT REPORT_OUT\n");
        return 1;
    }
    // Uploads reach the software rasterizer, not a window.
    setenv("LUMO_HEADLESS", "1", 1);
    std::vector<uint8_t> pack_bytes = ReadFile(argv[1]);
    std::vector<uint8_t> tim = ReadFile(argv[2]);
    std::ifstream script(argv[3]);
    if (!script) Fail(std::string("cannot read ") + argv[3]);
    g_report = std::fopen(argv[5], "w");
    if (!g_report) Fail(std::string("cannot write ") + argv[5]);

    ResetGraph(0);
    // Dialogue page 0 is the font picture, as the field resources place it.
    g_FieldFontTextureState.pages[0] = {320, 0, 320, 252, GetTPage(0, 1, 320, 0), GetClut(320, 252)};
    SoftwareRasterizer_Reset();
    software_rasterizer.reset_buffer();
    g_counting = software_rasterizer;
    g_counting.load_image = ReportedLoad;
    GpuQueue_SetBackendForTest(&g_counting);

    // The small resident pack gives the menu metrics and system texts the
    // pack's texts stand in for.
    if (printpack::Install() != 0) Fail("the test resident pack was refused");
    auto* data = static_cast<uint8_t*>(std::malloc(pack_bytes.size()));
    if (!data) Fail("out of memory");
    std::memcpy(data, pack_bytes.data(), pack_bytes.size());
    VnLangPack pack{};
    if (vn_lang_pack_parse(&pack, data, pack_bytes.size()) != 0) Fail(std::string("the pack was refused: ") + argv[1]);
    vn_lang_adopt_for_test(&pack, 1, 1);
    AddHandlers();

    g_DrawBufferIndex = 0;
    g_TextRenderMode = 0;
    g_DrawTextDimmed = 0;
    Draw_ResetPrintState();
    StartBatch();
    if (!Asset_LoadTimImage(tim.data(), uint32_t(tim.size()))) Fail("the font picture was refused");
    std::fprintf(g_report, "frame\n");

    std::string line;
    while (std::getline(script, line)) Run(line);
    Flush();
    DrawSync(0);
    software_rasterizer.flush_buffer();
    software_rasterizer.exeque_sync();

    if (!rasterdiff::WritePixels(argv[4], SoftwareRasterizer_GetVram(), size_t(kVramWidth) * kVramHeight))
        Fail(std::string("cannot write ") + argv[4]);
    GpuQueue_SetBackendForTest(nullptr);
    vn_lang_reset_for_test();
    vn_hooks_reset();
    std::fclose(g_report);
    return 0;
}
