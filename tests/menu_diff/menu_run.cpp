// Runs random menu layouts through the real widget framework and menu frame
// pipeline for the differential test (menu_diff.py); an independent model in
// menu_model.py must produce the same per-frame trace.
//
// Command line:
//   menu_run [--layouts FILE|-] [--frames N] [--full]
//   menu_run --disc IMAGE [--layouts FILE|-] [--frames N] [--full]
// Layouts come from FILE (or standard input); their text format is described
// at the top of menu_model.py. For each layout the runner writes one line
// "NAME DIGEST" (DIGEST: CRC-32 of the trace lines, each with its newline,
// 8 lower-case hex digits), or with --full a line "layout NAME"
// followed by the N trace lines. Frames default to 600.
// With --disc the image is mounted first and the 65 panel and 65 grid
// descriptors it carries are printed ("panel i x y w h", "grid i x y gw vr yl
// cw rh flags"); the layouts then run on those tables as mounted (their
// inline descriptor values are left for the caller to check).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "field/pad_map.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"

#include "../menu/cue_table.h"

namespace {

struct PanelSpec {
    int32_t id, x, y, w, h, modal, fast, parent;
};
struct ListSpec {
    int32_t id, x, y, gw, vr, yl, cw, rh, flags, panel, count, fast, draw, cb, mem, mx, my, ms, markx, marky;
};
struct NodeSpec {
    bool is_panel;
    PanelSpec panel;
    ListSpec list;
    int32_t prev = -1, next = -1;
};
struct Layout {
    std::string name;
    int32_t mode = 0;
    std::vector<NodeSpec> nodes;
    int32_t current = -1;
    std::vector<std::pair<uint32_t, int32_t>> pad;
};

// ---- The layout's callbacks (menu_model.py defines the same ones) ----

enum : int32_t { kCbItemAction = 1, kCbRefresh = 2, kCbSelection = 4 };

std::vector<MenuWidgetNode*> g_nodes;  // layout node index -> live node
int32_t g_actions = 0;                 // itemAction calls this frame
int32_t g_refreshes = 0;               // refreshItems calls this frame
std::vector<int32_t> g_cues;           // cues queued this frame

int32_t IndexOf(const MenuWidgetNode* node) {
    if (node == nullptr) return -1;
    for (size_t i = 0; i < g_nodes.size(); ++i)
        if (g_nodes[i] == node) return int32_t(i);
    return -1;
}

// Moves or swaps succeed unless the three numbers add up to a multiple of 3.
int32_t ItemAction(int32_t /*from_base*/, int32_t from_index, int32_t to_base, int32_t to_index) {
    ++g_actions;
    return (from_index + to_index + to_base) % 3 != 0;
}
void RefreshItems() { ++g_refreshes; }
int32_t SelectionAvailable(int32_t cell) { return cell % 5 != 3; }
void DrawNothing(int32_t) {}
void DrawRows(MenuWidgetNode* list) { MenuWidget_DrawList(list, DrawNothing); }

// A panel's input: confirm reports the panel and the current cell, cancel
// reports the panel, square marks the current list's cursor cell, triangle
// makes the next list of the layout current, and a direction or shoulder
// button that a list passed on is reported as a negative result.
int32_t PanelUpdate(MenuWidgetNode* node, uint32_t events) {
    const int32_t base = (IndexOf(node) + 1) * 1000;
    MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    const bool on_list = current && current->mode == kMenuWidgetModeList;
    if (events & kMenuEventConfirm) {
        g_MenuCommandResult = base + 1 + MenuWidget_GetCellIndex(on_list ? current : nullptr);
        return 1;
    }
    if (events & kMenuPadCancel) {
        g_MenuCommandResult = base + 500;
        return 1;
    }
    if (events & kMenuPadSquare) {
        if (!on_list || current->cursor_x < 0 || current->cursor_y < 0) return 0;
        current->appearance.cursorTargetX = current->cursor_x;
        current->target_y = current->cursor_y;
        return 1;
    }
    if (events & kMenuPadTriangle) {
        const int32_t n = int32_t(g_nodes.size());
        for (int32_t step = 1; step <= n; ++step) {
            MenuWidgetNode* next = g_nodes[(IndexOf(current) + step + n) % n];
            if (next && next->mode == kMenuWidgetModeList) {
                MenuWidget_SetCurrentNode(next);
                return 1;
            }
        }
        return 0;
    }
    if (events & 0xF00Fu) {
        const int32_t code = int32_t((events >> 12) & 0xF) | int32_t(events & 0xF) << 4;
        g_MenuCommandResult = -(base + code + ((events & kMenuEventRepeat) ? 256 : 0));
        return 1;
    }
    return 0;
}

void RecordCue(const OrkaQueueEntry* entry) {
    if ((entry->opcode & 0xFF) != 0x24) return;
    g_cues.push_back(CueNumber(entry->arg0));
}

int32_t g_vblank = 0;
int32_t VBlank() { return g_vblank; }

// ---- Parsing ----

bool ReadLayout(std::istream& in, Layout* out) {
    *out = Layout{};
    std::string line;
    bool started = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        if (!(s >> word) || word[0] == '#') continue;
        if (word == "layout") {
            s >> out->name;
            started = true;
        } else if (word == "mode") {
            s >> out->mode;
        } else if (word == "panel") {
            NodeSpec n{};
            n.is_panel = true;
            PanelSpec& p = n.panel;
            s >> p.id >> p.x >> p.y >> p.w >> p.h >> p.modal >> p.fast >> p.parent;
            out->nodes.push_back(n);
        } else if (word == "list") {
            NodeSpec n{};
            n.is_panel = false;
            ListSpec& l = n.list;
            s >> l.id >> l.x >> l.y >> l.gw >> l.vr >> l.yl >> l.cw >> l.rh >> l.flags >> l.panel >> l.count >>
                l.fast >> l.draw >> l.cb >> l.mem >> l.mx >> l.my >> l.ms >> l.markx >> l.marky;
            out->nodes.push_back(n);
        } else if (word == "link") {
            int32_t node = 0, prev = -1, next = -1;
            s >> node >> prev >> next;
            out->nodes.at(size_t(node)).prev = prev;
            out->nodes.at(size_t(node)).next = next;
        } else if (word == "current") {
            s >> out->current;
        } else if (word == "pad") {
            std::string w;
            int32_t hold = 0;
            while (s >> w >> hold) out->pad.emplace_back(uint32_t(std::stoul(w, nullptr, 16)), hold);
        } else if (word == "end") {
            if (started) return true;
        } else {
            std::fprintf(stderr, "menu_run: unknown layout line: %s\n", line.c_str());
            std::exit(2);
        }
    }
    return false;
}

// ---- One layout ----

struct Buffers {
    std::vector<OT_TYPE> ot[2];
    std::vector<uint8_t> arena[2];
    Buffers() {
        for (int i = 0; i < 2; ++i) {
            ot[i].resize(kDrawOrderingTableEntries);
            arena[i].resize(16 * 1024);
        }
    }
};

void Reset(Buffers& buffers) {
    g_GameState.render_buffers.ordering[0] = buffers.ot[0].data();
    g_GameState.render_buffers.ordering[1] = buffers.ot[1].data();
    g_GameState.render_buffers.front[0] = buffers.arena[0].data();
    g_GameState.render_buffers.back[0] = buffers.arena[1].data();
    g_DrawPresentEnabled = 0;
    g_ActiveDrawSlot = 0;
    Draw_InitBuffers();
    // Stale fields of earlier layouts (a list's cell bits) must not leak in.
    std::memset(static_cast<void*>(g_MenuWidgetNodePool), 0, sizeof g_MenuWidgetNodePool);
    MenuWidget_InitPool();
    g_MenuWidgetSavedNode = nullptr;
    MenuInput_InitQueue();
    g_MenuInputPausePending = 0;
    g_MenuInputRepeatTimer = 0;
    g_MenuDrawPhase = 1;
    g_MenuSaveBgFadeState = 0;
    g_MemCardDialogState = 0;
    g_MenuErrorSoundPending = 0;
    g_MenuCommandResult = 0;
    g_FieldPadBits = 0;
    g_OrkaMessageQueueCount = 0;
    g_vblank = 0;
}

void Build(const Layout& layout, bool write_tables) {
    Menu_InitStateBuffer();
    MenuWidget_SetColumnLayoutMode(layout.mode);
    for (const NodeSpec& n : layout.nodes) {
        if (n.is_panel) {
            if (write_tables) g_MenuWidgetSimpleDescriptors[n.panel.id] = {n.panel.x, n.panel.y, n.panel.w, n.panel.h};
            continue;
        }
        const ListSpec& l = n.list;
        if (write_tables)
            g_MenuWidgetGridDescriptors[l.id] = {l.x, l.y, l.gw, l.vr, l.yl, l.cw, l.rh, l.flags};
        if (l.mem) g_MenuWidgetColumnLayoutTable[l.id] = {int8_t(l.mx), int8_t(l.my), int8_t(l.ms), 0};
    }
    g_nodes.assign(layout.nodes.size(), nullptr);
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const NodeSpec& n = layout.nodes[i];
        MenuWidgetNode* node = nullptr;
        if (n.is_panel) {
            MenuWidgetNode* parent = n.panel.parent >= 0 ? g_nodes[size_t(n.panel.parent)] : nullptr;
            node = MenuWidget_CreateSimpleNode(n.panel.id, parent, nullptr, n.panel.modal);
            if (node) {
                node->update = PanelUpdate;
                node->flags = n.panel.fast;
            }
        } else {
            const ListSpec& l = n.list;
            MenuWidgetNode* panel = g_nodes[size_t(l.panel)];
            node = MenuWidget_CreateNode(l.id, panel, panel);
            if (node) {
                node->flags = l.fast;
                if (l.draw) node->draw = DrawRows;
                if (l.cb & kCbItemAction) node->itemAction = ItemAction;
                if (l.cb & kCbRefresh) node->refreshItems = RefreshItems;
                if (l.cb & kCbSelection) node->selectionAvailable = SelectionAvailable;
            }
        }
        g_nodes[i] = node;
    }
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const NodeSpec& n = layout.nodes[i];
        if (n.is_panel || !g_nodes[i]) continue;
        g_nodes[i]->linkedPrevious = n.prev >= 0 ? g_nodes[size_t(n.prev)] : nullptr;
        g_nodes[i]->linkedNext = n.next >= 0 ? g_nodes[size_t(n.next)] : nullptr;
    }
    for (size_t i = 0; i < layout.nodes.size(); ++i)
        if (!layout.nodes[i].is_panel) Draw_SetPrimCallback(g_nodes[i], layout.nodes[i].list.count);
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const NodeSpec& n = layout.nodes[i];
        if (n.is_panel || !g_nodes[i]) continue;
        g_nodes[i]->appearance.cursorTargetX = n.list.markx;
        g_nodes[i]->target_y = n.list.marky;
    }
    MenuWidget_SetCurrentNode(layout.current >= 0 ? g_nodes[size_t(layout.current)] : nullptr);
}

void AppendTrace(std::string* out, int32_t frame, int32_t result) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d %d", frame, IndexOf(g_MenuWidgetCurrentNode));
    *out += buf;
    for (MenuWidgetNode* n : g_nodes) {
        if (!n || n->mode != kMenuWidgetModeList) continue;
        std::snprintf(buf, sizeof buf, " L %d %d %d %d %d %d %d %d %d %d", n->cursor_x, n->cursor_y, n->scroll_y,
                      n->scroll_adjust, n->target_y, n->appearance.cursorTargetX, n->y_limit, n->visible_rows,
                      n->has_scroll, n->popup_node != nullptr);
        *out += buf;
    }
    std::snprintf(buf, sizeof buf, " R %d S %d A %d F %d C", result, MenuInput_GetRepeatStep(), g_actions,
                  g_refreshes);
    *out += buf;
    for (int32_t cue : g_cues) {
        std::snprintf(buf, sizeof buf, " %d", cue);
        *out += buf;
    }
    *out += '\n';
}

// CRC-32 (the zlib polynomial): the driver computes the same with zlib.crc32.
uint32_t Crc32(const std::string& text) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void RunLayout(const Layout& layout, int32_t frames, bool write_tables, bool full, Buffers& buffers) {
    Reset(buffers);
    Build(layout, write_tables);
    std::string trace;
    size_t step = 0;
    int32_t left = layout.pad.empty() ? 0 : layout.pad[0].second;
    for (int32_t frame = 0; frame < frames; ++frame) {
        while (step < layout.pad.size() && left <= 0) {
            if (++step < layout.pad.size()) left = layout.pad[step].second;
        }
        g_FieldPadBits = step < layout.pad.size() ? layout.pad[step].first : 0;
        --left;
        g_actions = g_refreshes = 0;
        g_cues.clear();
        g_OrkaMessageQueueCount = 0;  // nothing drains the driver queue here
        const int32_t result = Menu_RunFrameWithArg(nullptr);
        ++g_vblank;
        AppendTrace(&trace, frame, result);
    }
    if (full) {
        std::printf("layout %s\n%s", layout.name.c_str(), trace.c_str());
    } else {
        std::printf("%s %08x\n", layout.name.c_str(), Crc32(trace));
    }
}

int Usage() {
    std::fprintf(stderr, "usage: menu_run [--disc IMAGE] [--layouts FILE|-] [--frames N] [--full]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* disc_path = nullptr;
    const char* layouts_path = "-";
    int32_t frames = 600;
    bool full = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--full") {
            full = true;
        } else if (i + 1 < argc && arg == "--disc") {
            disc_path = argv[++i];
        } else if (i + 1 < argc && arg == "--layouts") {
            layouts_path = argv[++i];
        } else if (i + 1 < argc && arg == "--frames") {
            frames = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }

    VnDisc disc;
    if (disc_path) {
        if (!vn_disc_open(&disc, disc_path)) {
            std::fprintf(stderr, "menu_run: cannot open %s: %s\n", disc_path, disc.error);
            return 1;
        }
        CdRom_BindImage(&disc, nullptr);
        if (Asset_OpenVnImage() != 0) {
            std::fprintf(stderr, "menu_run: %s does not mount\n", disc_path);
            return 1;
        }
        for (int32_t i = 0; i < kMenuWidgetDescriptorCount; ++i) {
            const MenuWidgetSimpleDescriptor& d = g_MenuWidgetSimpleDescriptors[i];
            std::printf("panel %d %d %d %d %d\n", i, d.x, d.y, d.width, d.height);
        }
        for (int32_t i = 0; i < kMenuWidgetDescriptorCount; ++i) {
            const MenuWidgetGridDescriptor& d = g_MenuWidgetGridDescriptors[i];
            std::printf("grid %d %d %d %d %d %d %d %d %d\n", i, d.x, d.y, d.gridWidth, d.visibleRows, d.yLimit,
                        d.initialDrawState, d.initialDisabled, d.layoutFlags);
        }
    }

    CueTable table;
    g_GameState.sound_table_handles[0] = table.bytes.data();
    Orka_SetQueueObserver(RecordCue);
    g_MenuWidgetVBlankCount = VBlank;
    Buffers buffers;

    std::ifstream file;
    std::istream* in = &std::cin;
    if (std::string(layouts_path) != "-") {
        file.open(layouts_path);
        if (!file) {
            std::fprintf(stderr, "menu_run: cannot read %s\n", layouts_path);
            return 1;
        }
        in = &file;
    }
    Layout layout;
    while (ReadLayout(*in, &layout)) RunLayout(layout, frames, disc_path == nullptr, full, buffers);
    std::fflush(stdout);

    g_GameState.sound_table_handles[0] = nullptr;
    Orka_SetQueueObserver(nullptr);
    if (disc_path) {
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc);
    }
    return 0;
}
