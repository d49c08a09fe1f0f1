// The windowed program with every picture of the mods panel, its question and
// the toasts noted as it reaches the presenter, so that a test driving the
// window with keys knows what the overlay shows. Everything else is the
// program itself, the pictures still reaching the screen.
//
//   lang_driver ARGS...
//
// With VN_LANG_EVENTS naming a folder, each of these events becomes a file
// "NNNNNN-KIND" there (NNNNNN counting from 0; written under another name and
// renamed, so that a reader never sees half a file), holding one JSON line:
// - "question": the question's picture shown: its title, names and cursor;
// - "panel": the panel's picture shown: its page path, cursor, entry count
//   and the name of the entry under the cursor;
// - "toast": a toast's picture shown, with the newest toast's text;
// - "question-hide", "panel-hide", "toast-hide": the picture taken away.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot/host/host_main.h"
#include "driver_events.h"
#include "host/ui/vn_toast.h"
#include "host/ui/vn_toast_testing.h"
#include "host/ui/vn_ui_gpu.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel_internal.h"

namespace {

DriverEvents s_events("VN_LANG_EVENTS", "lang_driver");
bool s_question_shown;

void WriteEvent(const char* kind, const std::string& line) { s_events.Write(kind, line); }
std::string Quoted(const char* text) { return DriverJsonQuoted(text); }

int Show(const VnSurface* surface, int x, int y, float dim) {
    const int ok = vn_ui_gpu_show(surface, x, y, dim);
    const VnChooseState& question = vn_choose_state();
    if (question.open) {
        s_question_shown = true;
        std::string names = "[";
        for (int i = 0; i < question.count; ++i) names += (i ? ", " : "") + Quoted(question.names[i]);
        WriteEvent("question", "{\"title\": " + Quoted(question.title) + ", \"cursor\": " +
                                   std::to_string(question.cursor) + ", \"names\": " + names + "]}");
        return ok;
    }
    const VnPanelState& panel = vn_panel_state();
    std::string entry;
    if (panel.cursor >= 0 && panel.cursor < panel.count) {
        const VnPanelEntry& e = panel.entries[panel.cursor];
        const VnMenuRow* row = e.row >= 0 ? vn_menu_row(e.row) : nullptr;
        entry = row ? row->label : e.page + e.name_at;
    }
    WriteEvent("panel", "{\"path\": " + Quoted(panel.path) + ", \"cursor\": " + std::to_string(panel.cursor) +
                            ", \"count\": " + std::to_string(panel.count) + ", \"entry\": " + Quoted(entry.c_str()) +
                            "}");
    return ok;
}

void Hide() {
    vn_ui_gpu_hide();
    WriteEvent(s_question_shown ? "question-hide" : "panel-hide", "{}");
    s_question_shown = false;
}

int ShowToast(const VnSurface* surface, int x, int y, float dim) {
    const int ok = vn_ui_gpu_show(surface, x, y, dim);
    WriteEvent("toast", "{\"text\": " + Quoted(vn_toast_recorded(0)) + "}");
    return ok;
}

void HideToast() {
    vn_ui_gpu_hide();
    WriteEvent("toast-hide", "{}");
}

}  // namespace

int main(int argc, char** argv) {
    VnPanelOps panel{};
    panel.show = Show;
    panel.hide = Hide;
    vn_panel_set_ops_for_test(&panel);
    VnToastOps toast{};
    toast.show = ShowToast;
    toast.hide = HideToast;
    vn_toast_set_ops_for_test(&toast);
    return Host_Main(argc, argv);
}
