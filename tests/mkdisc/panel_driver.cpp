// The windowed program with one more mod, whose settings pages hold a row of
// every kind, and with every picture the mods panel and the toasts hand to
// the presenter written to files, so that a test can compare the window's
// pixels with what was painted. Everything else is the program itself: the
// built-in mods run before the test mod, and the pictures still reach the
// screen through the real presenter.
//
//   panel_driver ARGS...
//
// With VN_PANEL_DUMPS naming a folder, each of these events becomes a file
// "NNNNNN-KIND" there (NNNNNN counting the events from 0; written under
// another name and renamed, so that a reader never sees half a file):
// - "panel" and "toast": a picture shown. One JSON line, then the picture's
//   w x h pixels of R, G, B, A (premultiplied) as painted. The line holds x,
//   y, w, h, dim, the window's size win_w, win_h, the presenter's result ok,
//   and for the panel its path, cursor and count and the test toggle's value.
// - "panel-hide", "toast-hide": the picture was taken off the screen.
// - "paused": the first field frame in which the game is paused, with the
//   room and its frame.
//
// The test mod pauses the game itself, the way a player would with Start
// (through the pad frames mods may rewrite): late in the first visit of the
// demo's background room, once its fade and camera scroll are over, so that
// the still picture behind the panel fills the window whatever the pace of
// the title before it. The title itself is passed by the presser of
// title_presser.h, when it comes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "boot/host/host_main.h"
#include "driver_events.h"
#include "field/pad_map.h"
#include "host/vn_api_native.h"
#include "host/ui/vn_toast.h"
#include "host/ui/vn_toast_testing.h"
#include "host/ui/vn_ui_gpu.h"
#include "host/vn_hooks.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel_internal.h"
#include "host/vn_mods.h"
#include "title_presser.h"

namespace {

// ---- The events' files --------------------------------------------------

DriverEvents s_events("VN_PANEL_DUMPS", "panel_driver");

// Writes the event file: `head` and the surface's pixels when there is one.
void WriteEvent(const char* kind, const std::string& head, const VnSurface* surface) {
    const bool pixels = surface && surface->pixels;
    s_events.Write(kind, head, pixels ? surface->pixels : nullptr,
                   pixels ? size_t(surface->w) * size_t(surface->h) * 4 : 0);
}

std::string Quoted(const char* text) { return DriverJsonQuoted(text); }

std::string PictureHead(const VnSurface* surface, int x, int y, float dim, int ok) {
    int win_w = 0, win_h = 0;
    vn_ui_gpu_window_size(&win_w, &win_h);
    char head[256];
    std::snprintf(head, sizeof head, "\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, \"dim\": %.6g, \"win_w\": %d, "
                  "\"win_h\": %d, \"ok\": %d", x, y, surface ? surface->w : 0, surface ? surface->h : 0,
                  static_cast<double>(dim), win_w, win_h, ok);
    return head;
}

// ---- The test mod ---------------------------------------------------------

int s_toggle;
int s_choice;
int s_number = 3;
int s_live_number = 5;
int s_live_choice;
int s_dynamic;
int s_list[30];
const char* const kColours[] = {"Red", "Green", "Blue"};
const char* const kSizes[] = {"Small", "Large"};
char s_list_labels[30][16];

int LiveNumber() { return s_live_number; }
int SetLiveNumber(int v) {
    s_live_number = v;
    return 0;
}
int LiveChoice() { return s_live_choice; }
int SetLiveChoice(int v) {
    s_live_choice = v;
    return 0;
}
unsigned DynamicCount() { return 4; }
const char* DynamicName(unsigned i) {
    static const char* const kNames[] = {"North", "East", "South", "West"};
    return i < 4 ? kNames[i] : "";
}
void InfoText(char* out, unsigned size) { std::snprintf(out, size, "Ready"); }
void Action() { vn_toast("Panel test action"); }

// The panel's pictures pass through here on their way to the presenter.
int ShowPanel(const VnSurface* surface, int x, int y, float dim) {
    const int ok = vn_ui_gpu_show(surface, x, y, dim);
    const VnPanelState& panel = vn_panel_state();
    char more[160];
    std::snprintf(more, sizeof more,
                  ", \"cursor\": %d, \"scroll\": %d, \"count\": %d, \"toggle\": %d, \"surface\": %d, "
                  "\"scale\": %.9g",
                  panel.cursor, panel.scroll, panel.count, s_toggle, surface == vn_panel_surface() ? 1 : 0,
                  static_cast<double>(vn_panel_scale()));
    WriteEvent("panel", "{" + PictureHead(surface, x, y, dim, ok) + ", \"path\": " + Quoted(panel.path) + more + "}",
               surface);
    return ok;
}
void HidePanel() {
    vn_ui_gpu_hide();
    WriteEvent("panel-hide", "{}", nullptr);
}
int ShowToast(const VnSurface* surface, int x, int y, float dim) {
    const int ok = vn_ui_gpu_show(surface, x, y, dim);
    WriteEvent("toast", "{" + PictureHead(surface, x, y, dim, ok) + "}", surface);
    return ok;
}
void HideToast() {
    vn_ui_gpu_hide();
    WriteEvent("toast-hide", "{}", nullptr);
}

// The demo's background room, the room frames after its fade and scroll in
// which Start is pressed (it leaves at frame 30), and the pad frame's Start
// bit. The title's own presses run into the first visits, and a button held
// keeps the game from pausing: Start is pressed only on an otherwise idle pad,
// and again in a later visit when the pause did not take.
constexpr int kStillRoom = 430;
constexpr uint32_t kStillFirst = 26;
constexpr uint32_t kStillLast = 28;
constexpr uint16_t kStartButton = 0x0008;
int s_paused_seen;
int s_start_frames;  // pad frames left with Start held; -1 for a frame released
int PressStart(void*, void*) {
    if (s_paused_seen) return 0;
    PadPacket& pad = g_PadPackets[0];
    if (s_start_frames == 0 && pad.buttons == 0xFFFF && vn_room_number() == kStillRoom &&
        g_GlobalFrameCounter >= kStillFirst && g_GlobalFrameCounter <= kStillLast)
        s_start_frames = 2;
    if (s_start_frames > 0) {
        pad.buttons = static_cast<uint16_t>(pad.buttons & ~kStartButton);
        if (--s_start_frames == 0) s_start_frames = -1;
    } else if (s_start_frames < 0) {
        s_start_frames = 0;
    }
    return 0;
}

int WatchPause(void*, void*) {
    if (!s_paused_seen && (g_GameStateBlock.flags & GSB_PAUSED)) {
        s_paused_seen = 1;
        char head[64];
        std::snprintf(head, sizeof head, "{\"room\": %d, \"frame\": %u}", vn_room_number(),
                      static_cast<unsigned>(g_GlobalFrameCounter));
        WriteEvent("paused", head, nullptr);
    }
    return 0;
}

int PanelTestInit() {
    VnPanelOps panel{};
    panel.show = ShowPanel;
    panel.hide = HidePanel;
    vn_panel_set_ops_for_test(&panel);
    VnToastOps toast{};
    toast.show = ShowToast;
    toast.hide = HideToast;
    vn_toast_set_ops_for_test(&toast);

    // The long page sorts first on the home page, so the page of every kind
    // is the home page's second entry.
    vn_menu_top_page("Panel Test List", "Thirty numbers, more than one screen.", 0);
    vn_menu_top_page("Panel Test", "One row of every kind.", 1);
    vn_menu_begin("Panel Test");
    vn_menu_register_toggle(nullptr, "Toggle", "A switch kept in the settings file.", &s_toggle, nullptr);
    vn_menu_register_action(nullptr, "Action", "Raises a toast.", Action);
    vn_menu_register_choice(nullptr, "Choice", "One of three colours.", &s_choice, kColours, 3);
    vn_menu_register_int(nullptr, "Number", "From 0 to 10.", &s_number, 0, 10, 1);
    vn_menu_register_live_int(nullptr, "Live number", "Read and written through calls.", 0, 20, 5, LiveNumber,
                              SetLiveNumber);
    vn_menu_register_live_choice(nullptr, "Live choice", "A size through calls.", kSizes, 2, LiveChoice,
                                 SetLiveChoice);
    vn_menu_register_dynamic_choice(nullptr, "Dynamic choice", "Names counted at every use.", &s_dynamic, 4,
                                    DynamicCount, DynamicName);
    vn_menu_register_info(nullptr, "Info", "Only shows a text.", InfoText);
    vn_menu_begin("Panel Test List");
    for (int i = 0; i < 30; ++i) {
        std::snprintf(s_list_labels[i], sizeof s_list_labels[i], "Number %02d", i + 1);
        vn_menu_register_int(nullptr, s_list_labels[i], "One of thirty.", &s_list[i], 0, 9, 1);
    }
    vn_menu_begin(nullptr);
    if (vn_hook_add(VN_HOOK_PAD_READ, PressStart, nullptr, 0, "panel_test") != 0) return -1;
    return vn_hook_add(VN_HOOK_FRAME, WatchPause, nullptr, 0, "panel_test");
}

const char* const kNoRequirements[] = {nullptr};
const VnMod kPanelTestMod = {"panel_test", "Panel Test", "1.0", kNoRequirements, PanelTestInit, nullptr};

// The built-in mods, then the test mod.
const VnMod* s_mods[VN_MAX_MODS + 1];

}  // namespace

int main(int argc, char** argv) {
    int n = 0;
    while (n < VN_MAX_MODS - 1 && g_vn_mods[n]) {
        s_mods[n] = g_vn_mods[n];
        ++n;
    }
    s_mods[n] = &kPanelTestMod;
    vn_host_test_reset(VnHostTestSeam{s_mods});
    std::vector<char*> args = TitlePresserStart(argc, argv);
    return Host_Main(static_cast<int>(args.size()) - 1, args.data());
}
