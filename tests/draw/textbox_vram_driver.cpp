// Runs dialogue frames from a script, then draws what the last frame linked
// with the software rasterizer: the backdrop (ordering entry 2), the window
// frames the boxed style drew into the 2D packet arena, then the letters and
// the choice cursor (entry 1), so textbox_vram_test.py can compare the video
// memory with an independent layout of the same boxes.
//
//   textbox_vram_driver UPLOADS SCRIPT VRAM_OUT STREAM_OUT
//
// UPLOADS    a command stream of load_image records: the font pages and their
//            colour tables at the font's places
// SCRIPT     one call per line, integers in C notation:
//              block B...          the message block's bytes
//              name N B...         the player's name: its count and letters
//              rect X Y W H        Menu_SetTextCursorRect
//              open PAGE STYLE V...  Render_SetupColorTable (values end in -1)
//              movement V | collision V
//              frame PRESSED       one frame with the pad bits newly pressed
// VRAM_OUT   receives the final 1024 x 512 video memory (little-endian)
// STREAM_OUT receives every record drawn, in the order drawn
// Standard output gets "window FIRST END": the records of the window frames.
//
// Exit status: 0 done, 1 bad usage, script or packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../raster_diff/stream_file.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/textbox.h"
#include "menu/input_queue.h"
#include "field/pad_map.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "render/textbox_font.h"

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

std::vector<uint8_t> g_block;
std::vector<uint8_t> g_buffer(kTextboxPacketBytes);
OT_TYPE g_ot[3];
alignas(8) uint8_t g_arena[kDrawPacketArenaBytes + 16];
OT_TYPE g_entry2d;
std::vector<uint32_t> g_stream;
size_t g_records = 0;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "textbox_vram_driver: %s\n", why.c_str());
    std::exit(1);
}

void Record(uint32_t op, const std::vector<uint32_t>& args) {
    g_stream.push_back(op);
    g_stream.push_back(static_cast<uint32_t>(args.size()));
    g_stream.insert(g_stream.end(), args.begin(), args.end());
    ++g_records;
}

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
        case 0xE2: {
            const uint32_t mx = w & 31, my = (w >> 5) & 31, ox = (w >> 10) & 31, oy = (w >> 15) & 31;
            be.texture_window(mx, my, ox, oy);
            Record(3, {mx, my, ox, oy});
            return;
        }
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "unexpected state word %08X", unsigned(w));
            Fail(buf);
        }
    }
}

void Prim(const uint32_t* words, int n) {
    std::vector<uint64_t> slots(words, words + n);
    if (software_rasterizer.push_prim(slots.data(), n) != n) Fail("a primitive's length differs from its packet");
    Record(1, std::vector<uint32_t>(words, words + n));
}

uint32_t Word(const void* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void Glyph(const TextboxGlyphPacket* p) {
    StateWord(static_cast<uint32_t>(p->page.code[0]));
    uint32_t w[4];
    std::memcpy(w, reinterpret_cast<const uint8_t*>(&p->sprite) + 16, sizeof w);
    Prim(w, 4);
}

// The packets of the 2D arena's entry (the window frames), head first, as
// the print layer's packets are read: packed primitive words or state units.
void Flush2d() {
    size_t guard = 0;
    for (uint64_t at = g_entry2d.tag; at != LUMO_OT_END; ++guard) {
        if (guard > kDrawPacketArenaBytes / 16) Fail("packet chain does not end");
        const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
        if (p < g_arena || p >= g_arena + sizeof g_arena) Fail("packet outside the arena");
        const auto* tag = reinterpret_cast<const P_TAG*>(p);
        const auto n = static_cast<uint32_t>(tag->len);
        if (n > 0) {
            const uint32_t code = Word(p + 16) >> 24;
            if (code >= 0x20 && code <= 0x7F) {
                std::vector<uint32_t> words(n);
                std::memcpy(words.data(), p + 16, size_t(n) * 4);
                Prim(words.data(), int(n));
            } else {
                for (uint32_t k = 0; k < n; ++k) StateWord(Word(p + 16 + 8 * k));
            }
        }
        at = tag->addr;
    }
}

void Draw() {
    for (void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(g_ot[2].tag)); p != &g_ot[1]; p = NextPrim(p)) {
        if (p != &g_TextboxFogTilePackets[0]) Fail("a packet in the backdrop's entry that is not the backdrop");
        const RenderModeTilePacket& f = g_TextboxFogTilePackets[0];
        StateWord(static_cast<uint32_t>(f.mode.code[0]));
        uint32_t w[3];
        std::memcpy(w, reinterpret_cast<const uint8_t*>(&f.tile) + 16, sizeof w);
        Prim(w, 3);
    }
    const size_t first = g_records;
    Flush2d();
    std::printf("window %zu %zu\n", first, g_records);
    for (void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(g_ot[1].tag)); p != &g_ot[0]; p = NextPrim(p)) {
        const auto* b = static_cast<const uint8_t*>(p);
        if (p != &g_TextboxChoiceCursor[0] &&
            (b < g_buffer.data() || b + sizeof(TextboxGlyphPacket) > g_buffer.data() + g_buffer.size()))
            Fail("a letter packet outside the slot's buffer");
        Glyph(static_cast<const TextboxGlyphPacket*>(p));
    }
}

std::vector<long> Numbers(std::istringstream& in) {
    std::vector<long> v;
    std::string tok;
    while (in >> tok) v.push_back(std::strtol(tok.c_str(), nullptr, 0));
    return v;
}

void Run(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    if (!(in >> op) || op[0] == '#') return;
    const std::vector<long> a = Numbers(in);
    auto need = [&](size_t n) {
        if (a.size() < n) Fail("missing arguments in: " + line);
    };
    if (op == "block") {
        g_block.assign(a.begin(), a.end());
        g_block.push_back(0xFF);  // never to be read: the block ends before it
        Render_SetupFogLayer(g_block.data(), static_cast<uint32_t>(a.size()));
    } else if (op == "name") {
        need(1);
        if (a.size() - 1 > sizeof g_TextboxNameGlyphs.letters) Fail("name too long");
        g_TextboxNameGlyphs.length = static_cast<int32_t>(a[0]);
        for (size_t i = 1; i < a.size(); ++i) g_TextboxNameGlyphs.letters[i - 1] = static_cast<uint8_t>(a[i]);
    } else if (op == "rect") {
        need(4);
        Menu_SetTextCursorRect(int16_t(a[0]), int16_t(a[1]), int16_t(a[2]), int16_t(a[3]));
    } else if (op == "open") {
        need(2);
        std::vector<int16_t> values;
        for (size_t i = 2; i < a.size(); ++i) values.push_back(static_cast<int16_t>(a[i]));
        values.push_back(-1);
        Render_SetupColorTable(int32_t(a[0]), int32_t(a[1]), values.data());
    } else if (op == "movement") {
        need(1);
        g_PlayerMovementEnabled = static_cast<uint8_t>(a[0]);
    } else if (op == "collision") {
        need(1);
        Script_SetCollisionFlag(int32_t(a[0]));
    } else if (op == "frame") {
        need(1);
        g_ot[2] = {reinterpret_cast<uintptr_t>(&g_ot[1]), 0};
        g_ot[1] = {reinterpret_cast<uintptr_t>(&g_ot[0]), 0};
        g_ot[0] = {LUMO_OT_END, 0};
        std::memset(g_arena, 0, sizeof g_arena);
        g_entry2d = {LUMO_OT_END, 0};
        g_DrawPacketArenaBase = g_DrawPacketCursor = g_arena + 8;
        g_DrawOrderingTableEntry = &g_entry2d;
        g_FieldPadPressed = static_cast<uint32_t>(a[0]);
        Menu_DrawTextboxEntries();
        g_FieldPadPressed = 0;
    } else {
        Fail("unknown script line: " + line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: textbox_vram_driver UPLOADS SCRIPT VRAM_OUT STREAM_OUT\n");
        return 1;
    }
    std::vector<uint32_t> uploads;
    if (!rasterdiff::ReadStream(argv[1], &uploads)) Fail(std::string("cannot read ") + argv[1]);
    std::ifstream script(argv[2]);
    if (!script) Fail(std::string("cannot read ") + argv[2]);

    ResetGraph(0);
    // The font's words from its places, as the field resources compute them.
    for (TextboxFontPage& p : g_FieldFontTextureState.pages) {
        p.tpage = GetTPage(0, 1, p.textureX, p.textureY);
        p.clut = GetClut(p.paletteX, p.paletteY);
    }
    g_GameState.render_buffers.load_buffers[1] = g_buffer.data();
    g_GameState.render_buffers.ordering[0] = g_ot;
    g_ActiveDrawSlot = 0;
    Draw_ResetPrintState();

    SoftwareRasterizer_Reset();
    software_rasterizer.reset_buffer();
    const std::string refused = rasterdiff::ApplyUploads(
        uploads, [](const RECT* r, const uint16_t* pixels) { software_rasterizer.load_image(r, pixels); });
    if (!refused.empty()) Fail(refused);
    software_rasterizer.area_start(0, 0);
    software_rasterizer.area_end(319, 239);
    Record(4, {0, 0});
    Record(5, {319, 239});

    std::string line;
    while (std::getline(script, line)) Run(line);
    Draw();
    software_rasterizer.flush_buffer();
    software_rasterizer.exeque_sync();

    if (!rasterdiff::WritePixels(argv[3], SoftwareRasterizer_GetVram(), size_t(kVramWidth) * kVramHeight))
        Fail(std::string("cannot write ") + argv[3]);
    if (!rasterdiff::WriteWords(argv[4], g_stream)) Fail(std::string("cannot write ") + argv[4]);
    return 0;
}
