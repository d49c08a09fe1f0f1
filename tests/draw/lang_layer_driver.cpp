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
#include "draw/text_layout.h"
#include "host/vn_hooks.h"
#include "menu/draw_frame.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "print_pack.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_pack.h"

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

alignas(8) uint8_t g_arena[kDrawPacketArenaBytes + 16];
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

// Draws the entry's packets head first (the packet linked last is drawn
// first) and reports the quads in the order they were built.
void Flush() {
    const DrawBackend& be = software_rasterizer;
    std::vector<std::string> quads;
    size_t guard = 0;
    for (uint64_t at = g_entry.tag; at != LUMO_OT_END; ++guard) {
        if (guard > kDrawPacketArenaBytes / 16) Fail("packet chain does not end");
        const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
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
