// Runs room backgrounds through the game's background code for the layer
// differential test (layer_diff.py), one command a line on standard input:
//
//   room HEX            install a room geometry block (its bytes in hex)
//   wide 0|1            widescreen off or on, through the video setting
//   start               room start: a fresh camera record, the mesh list
//                       built from the work buffer's start, the controllers
//                       reset; prints "start rc bytes otZ x y"
//   frame               one background frame into the current draw buffer,
//                       then the next buffer; prints the frame (below)
//   vis i on | scr i on sx sy | mir i on fx fy | pos i x y | xf i x y depth |
//   clip x y z          the layer commands (xf on native layer i)
//   lim c n | flag c on | step c v | fill c v | sval c s v | setf c bits |
//   clrf c bits | play c start stop | get c (prints "get v")
//                       the controller commands
//   dim | fade n        the dimming toggle, a darkening of n frames
//   cam x y | view v | tint v | modes v | gs v
//                       camera position, view (as a script selects it), dim
//                       level, field mode flags, game state flags
//
// A frame prints "frame SLOT", "K flags savedX savedY field26 outX outY
// srcX srcY darkCount darkCounter", one "L i head scrX scrY dispX dispY
// fracX fracY" per layer, one "C i head position step elapsed d0 d1 ..." per
// controller, then one "T depth k layer tile x y u v clut page r g b code"
// per tile in the ordering table in drawing order (k counts the tiles of
// one entry), and "end".
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "platform/render/video_settings.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/render.h"

namespace {

constexpr int kTableEntries = 4096;

std::vector<uint64_t> g_block;
std::unique_ptr<OT_TYPE[]> g_tables[2];
std::unique_ptr<uint8_t[]> g_buffer;

void ClearTable(OT_TYPE* ot) {
    ot[0] = OT_TYPE{LUMO_OT_END, 0};
    for (int i = 1; i < kTableEntries; ++i) ot[i] = OT_TYPE{uint64_t(reinterpret_cast<uintptr_t>(&ot[i - 1])), 0};
}

GeomState* Header() { return reinterpret_cast<GeomState*>(g_block.data()); }
GeomEntry* Entries() {
    return reinterpret_cast<GeomEntry*>(reinterpret_cast<uint8_t*>(g_block.data()) + Header()->entry_offset);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool InstallRoom(const char* hex) {
    const size_t n = std::strlen(hex) / 2;
    g_block.assign((n + 7) / 8, 0);
    auto* b = reinterpret_cast<uint8_t*>(g_block.data());
    for (size_t i = 0; i < n; ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = uint8_t(hi << 4 | lo);
    }
    g_GameState.geometry_state = g_block.data();
    return true;
}

// The layer and tile a packet of the current buffer belongs to.
bool Locate(const void* packet, int slot, int* layer, int* tile) {
    const GeomState* h = Header();
    for (int i = 0; i < h->entry_count06; ++i) {
        const GeomEntry& e = Entries()[i];
        if (!e.u30) continue;
        const auto* first = static_cast<const RenderTilePacket*>(e.u30) + slot * e.prim_count;
        const auto* p = static_cast<const RenderTilePacket*>(packet);
        if (p >= first && p < first + e.prim_count) {
            *layer = i;
            *tile = int(p - first);
            return true;
        }
    }
    return false;
}

void PrintFrame(int slot) {
    const GeomState* h = Header();
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    std::printf("frame %d\n", slot);
    std::printf("K %d %d %d %u %d %d %d %d %u %u\n", g_GeomScroll.flags, int16_t(c.savedX), int16_t(c.savedY),
                h->field26, h->out_disp_x, h->out_disp_y, int16_t(h->disp_src_x), int16_t(h->disp_src_y),
                c.tint.fadeFrameCount, c.tint.fadeFrameCounter);
    for (int i = 0; i < h->entry_count06; ++i) {
        const GeomEntry& e = Entries()[i];
        std::printf("L %d %u %d %d %d %d %d %d\n", i, e.head, int16_t(e.scr_x), int16_t(e.scr_y), int16_t(e.disp_x),
                    int16_t(e.disp_y), e.field20, e.field22);
    }
    const auto* block = reinterpret_cast<const uint8_t*>(g_block.data());
    for (int i = 0; i < h->entry_count; ++i) {
        GeomCtrlEntry k;
        std::memcpy(&k, block + h->ctrl_offset + 16 * i, sizeof k);
        std::printf("C %d %u %u %d %u", i, k.head, k.position, k.step, k.elapsed);
        const uint32_t count = k.head >> 8;
        const auto* slots = reinterpret_cast<const GeomAnimationSlot*>(block + h->ctrl_offset + 16 * i + k.slot_offset);
        for (uint32_t s = 0; s < count; ++s) std::printf(" %d", slots[s].duration);
        std::printf("\n");
    }
    OT_TYPE* ot = g_tables[slot].get();
    for (int d = kTableEntries - 1; d >= 0; --d) {
        const uint64_t stop = d > 0 ? uint64_t(reinterpret_cast<uintptr_t>(&ot[d - 1])) : LUMO_OT_END;
        uint64_t next = ot[d].tag;
        int k = 0;
        while (next != stop && next != LUMO_OT_END) {
            const auto* page = reinterpret_cast<const RenderTexturePagePacket*>(uintptr_t(next));
            const auto* tile = reinterpret_cast<const RenderTilePacket*>(uintptr_t(page->address));
            int layer, index;
            if (page->length != 1 || !tile || tile->length != 7 || !Locate(tile, slot, &layer, &index)) {
                std::printf("X unexpected packet at depth %d\n", d);
                break;
            }
            std::printf("T %d %d %d %d %d %d %u %u %u %u %u %u %u %u\n", d, k++, layer, index, tile->x, tile->y,
                        tile->u, tile->v, tile->clut, page->command, tile->r, tile->g, tile->b, tile->code);
            next = tile->address;
        }
    }
    std::printf("end\n");
}

void Frame() {
    const int slot = g_ActiveDrawSlot & 1;
    ClearTable(g_tables[slot].get());
    // The background's part of the frame update, in its order.
    Render_StepGroupAnimations();
    Render_ScrollEntries();
    Render_BuildMeshList();
    Render_StepFade();
    Render_ApplyScreenTint();
    PrintFrame(slot);
    g_ActiveDrawSlot = 1 - slot;
}

int32_t Arg(char** save) {
    const char* t = strtok_r(nullptr, " \t\r\n", save);
    return t ? int32_t(std::strtoll(t, nullptr, 10)) : 0;
}

}  // namespace

int main() {
    // The video setting flushes the renderer, which starts the platform's
    // drawing back end: the software one, without a window.
    setenv("LUMO_HEADLESS", "1", 1);
    for (auto& t : g_tables) t.reset(new OT_TYPE[kTableEntries]);
    g_buffer.reset(new uint8_t[kRenderBackgroundBufferBytes]);
    g_GameState.render_buffers.ordering[0] = g_tables[0].get();
    g_GameState.render_buffers.ordering[1] = g_tables[1].get();
    g_GameState.render_buffers.load_buffers[0] = g_buffer.get();
    std::vector<char> line(1 << 24);
    while (std::fgets(line.data(), int(line.size()), stdin)) {
        char* save = nullptr;
        const char* op = strtok_r(line.data(), " \t\r\n", &save);
        if (!op) continue;
        const std::string cmd = op;
        if (cmd == "room") {
            const char* hex = strtok_r(nullptr, " \t\r\n", &save);
            if (!hex || !InstallRoom(hex)) {
                std::fprintf(stderr, "layer_run: a room line needs the block's bytes in hex\n");
                return 2;
            }
        } else if (cmd == "wide") {
            Lumo_VideoSetWidescreen(Arg(&save));
            std::printf("wide %d\n", Lumo_VideoGetWidescreen());
        } else if (cmd == "start") {
            ClearTable(g_tables[0].get());
            ClearTable(g_tables[1].get());
            g_ActiveDrawSlot = 0;
            Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
            uint8_t* end = nullptr;
            const int rc = Render_DrawMeshList(g_buffer.get(), &end);
            Render_ResetAllEntries();
            std::printf("start %d %td %u %d %d\n", rc, end ? end - g_buffer.get() : -1, g_GeomScroll.position.otZ,
                        g_GeomScroll.position.x, g_GeomScroll.position.y);
        } else if (cmd == "frame") {
            Frame();
        } else if (cmd == "vis") {
            const int32_t i = Arg(&save), on = Arg(&save);
            Render_SetEntryVisible(i, on);
        } else if (cmd == "scr" || cmd == "mir") {
            const int32_t i = Arg(&save), on = Arg(&save), a = Arg(&save), b = Arg(&save);
            (cmd == "scr" ? Render_SetEntryScrolled : Render_SetEntryMirrored)(i, on, a, b);
        } else if (cmd == "pos") {
            const int32_t i = Arg(&save), x = Arg(&save), y = Arg(&save);
            Render_SetEntryPosition(i, x, y);
        } else if (cmd == "xf") {
            const int32_t i = Arg(&save), x = Arg(&save), y = Arg(&save), d = Arg(&save);
            if (i >= 0 && i < Header()->entry_count06) Render_TransformPoint(&Entries()[i], x, y, d);
        } else if (cmd == "clip") {
            const int32_t x = Arg(&save), y = Arg(&save), z = Arg(&save);
            Render_ClipPoint(x, y, z);
        } else if (cmd == "lim" || cmd == "flag" || cmd == "step" || cmd == "fill" || cmd == "setf" || cmd == "clrf") {
            const int32_t c = Arg(&save), v = Arg(&save);
            if (cmd == "lim") Render_SetEntryLimit(c, v);
            if (cmd == "flag") Render_SetFlagSlot(c, v);
            if (cmd == "step") Render_SetEntryField8(c, v);
            if (cmd == "fill") Render_FillEntrySlotValues(c, v);
            if (cmd == "setf") Render_SetEntryFlags(c, v);
            if (cmd == "clrf") Render_ClearEntryFlags(c, v);
        } else if (cmd == "sval" || cmd == "play") {
            const int32_t c = Arg(&save), a = Arg(&save), b = Arg(&save);
            (cmd == "sval" ? Render_SetEntrySlotValue : Menu_SetSlotEntry)(c, a, b);
        } else if (cmd == "get") {
            std::printf("get %d\n", Render_GetEntryField6(Arg(&save)));
        } else if (cmd == "dim") {
            Render_BeginSceneLoad();
        } else if (cmd == "fade") {
            Render_StartFadeIn(Arg(&save));
        } else if (cmd == "cam") {
            const int32_t x = Arg(&save), y = Arg(&save);
            g_GeomScroll.position.x = int16_t(x);
            g_GeomScroll.position.y = int16_t(y);
        } else if (cmd == "view") {
            Render_LoadGeomState(Arg(&save));
        } else if (cmd == "tint") {
            g_GeomScroll.position.meshTintLevel = int8_t(Arg(&save));
        } else if (cmd == "modes") {
            g_GameStateBlock.flags = uint32_t(Arg(&save));
        } else if (cmd == "gs") {
            g_GameState.flags = uint32_t(Arg(&save));
        } else {
            std::fprintf(stderr, "layer_run: unknown command \"%s\"\n", cmd.c_str());
            return 2;
        }
    }
    std::fflush(stdout);
    return 0;
}
