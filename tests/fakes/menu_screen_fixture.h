// What the menu screens' tests share around the real widget framework: a
// guard that gives back the globals a screen test changes, the panel layout
// they start from, the cues the sound driver's queue is asked to play, one
// event pressed through the menu input queue, and a drawn packet reduced to
// what a comparison of two drawings looks at.
//
//   class BagTest : public ::testing::Test {
//       void SetUp() override {
//           menuscreen::LayPanels({8, 8, 1, 3, 3, 80, 16, 0});
//           world_.Listen(cues_);  // cues_ a CueTable
//       }
//       CueTable cues_;
//       menuscreen::MenuWorld world_;  // last: it goes first, before the mods
//   };
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "../draw/packet_decode.h"
#include "../menu/cue_table.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "field/pad_map.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "time/game_time.h"

namespace menuscreen {

// ---- The sound driver's queue: cues and playback-mode messages ----

struct DriverLog {
    std::vector<int32_t> cues;   // every effect started, by its cue number
    std::vector<int32_t> modes;  // playback-mode messages 0x80, 0x81, 0x82
};
inline DriverLog& Driver() {
    static DriverLog log;
    return log;
}
inline std::vector<int32_t>& Cues() { return Driver().cues; }
// The queue observer: the effects of a CueTable carry their cue number.
inline void RecordDriver(const OrkaQueueEntry* entry) {
    const int32_t op = entry->opcode & 0xFF;
    if (op == 0x24) Driver().cues.push_back(CueNumber(entry->arg0));
    if (op >= 0x80 && op <= 0x82) Driver().modes.push_back(op);
}

// The open panel, and list, made from descriptor `id` (null: none).
inline MenuWidgetNode* Panel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }
inline MenuWidgetNode* List(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

// One event through the queue to the current node and up its parents (a
// confirm is taken on release, as the pad gives it); the cues it gave.
inline std::vector<int32_t> Press(uint32_t pad) {
    Driver() = {};
    g_OrkaMessageQueueCount = 0;
    Queue_Enqueue(pad == kMenuPadConfirm ? kMenuQueueRelease : kMenuQueuePress, pad);
    MenuInput_DispatchQueuedEvents();
    return Cues();
}

// ---- The globals a screen test changes ----

// Saves, when made, the widget descriptors, the game record, the inventory
// workspace, the card ports' records, the game timers and the field pad
// word; when it goes, empties the widget pool, gives them back, and clears
// the print layer, the packet arena and the resident pack (which the tests
// build afresh). A fixture holds it as its last member, so that it goes after
// the fixture's own TearDown and before the scripted mod it may hold.
class MenuWorld {
public:
    MenuWorld() {
        std::memcpy(grid_, g_MenuWidgetGridDescriptors, sizeof grid_);
        std::memcpy(simple_, g_MenuWidgetSimpleDescriptors, sizeof simple_);
        std::memcpy(&record_, &g_SaveRuntimeState, sizeof record_);
        std::memcpy(&workspace_, &g_InventoryItemWorkspace, sizeof workspace_);
        std::memcpy(ports_, g_MemCardPortStates, sizeof ports_);
        std::memcpy(timers_, g_GameTimers, sizeof timers_);
        pad_ = g_FieldPadBits;
    }
    ~MenuWorld() {
        MenuWidget_InitPool();
        if (listening_) {
            Orka_SetQueueObserver(observer_);
            g_OrkaMessageQueueCount = 0;
            g_GameState.sound_table_handles[0] = table_;
            g_MenuInputActive = active_;
        }
        std::memcpy(&g_SaveRuntimeState, &record_, sizeof record_);
        std::memcpy(&g_InventoryItemWorkspace, &workspace_, sizeof workspace_);
        std::memcpy(g_MemCardPortStates, ports_, sizeof ports_);
        std::memcpy(g_GameTimers, timers_, sizeof timers_);
        g_FieldPadBits = pad_;
        std::memcpy(g_MenuWidgetGridDescriptors, grid_, sizeof grid_);
        std::memcpy(g_MenuWidgetSimpleDescriptors, simple_, sizeof simple_);
        Draw_ResetPrintState();
        g_DrawTextDimmed = 0;
        g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
        g_DrawOrderingTableEntry = nullptr;
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        ResidentPack_Reset();
    }
    MenuWorld(const MenuWorld&) = delete;
    MenuWorld& operator=(const MenuWorld&) = delete;

    // Menu input on, cues played from `table`, the driver's queue empty and
    // watched by RecordDriver, the log empty; given back when it goes. Call
    // after MenuInput_InitQueue, which turns input off.
    void Listen(CueTable& table) {
        table_ = g_GameState.sound_table_handles[0];
        active_ = g_MenuInputActive;
        g_GameState.sound_table_handles[0] = table.bytes.data();
        g_MenuInputActive = 1;
        g_OrkaMessageQueueCount = 0;
        observer_ = Orka_SetQueueObserver(RecordDriver);
        listening_ = true;
        Driver() = {};
    }

private:
    MenuWidgetGridDescriptor grid_[kMenuWidgetDescriptorCount];
    MenuWidgetSimpleDescriptor simple_[kMenuWidgetDescriptorCount];
    SaveRuntimeState record_;
    InventoryItemWorkspace workspace_;
    MemCardPortState ports_[2];
    GameTimerEntry timers_[4];
    uint32_t pad_ = 0;
    bool listening_ = false;
    void* table_ = nullptr;
    int32_t active_ = 0;
    OrkaQueueObserver observer_ = nullptr;
};

// Every panel at (20, 30), 200 x 100, every list laid out as `every_list`
// (a test then sets the few it looks at), and an empty widget pool in column
// layout mode 0.
inline void LayPanels(const MenuWidgetGridDescriptor& every_list) {
    for (int32_t id = 0; id < kMenuWidgetDescriptorCount; ++id) {
        g_MenuWidgetSimpleDescriptors[id] = {20, 30, 200, 100};
        g_MenuWidgetGridDescriptors[id] = every_list;
    }
    MenuWidget_InitPool();
    MenuWidget_SetColumnLayoutMode(0);
}

// ---- Drawings ----

// A drawn packet as two drawings are compared: its kind, command, colour,
// first two corners, texture place, palette and size.
struct Drawn {
    packets::Kind kind;
    uint8_t code;
    uint32_t colour;
    int x0, y0, x1, y1, u, v, clut, w, h;
    bool operator==(const Drawn&) const = default;
};
inline std::vector<Drawn> Signature(const std::vector<packets::Packet>& all) {
    std::vector<Drawn> out;
    for (const packets::Packet& p : all)
        out.push_back({p.kind, p.code, p.colour, p.x[0], p.y[0], p.x[1], p.y[1], p.u, p.v, p.clut, p.w, p.h});
    return out;
}

}  // namespace menuscreen
