// The mods panel's logic: its pages of entries, cursors, events, open
// binding, loop and the modal question.
#include "vn_mod_panel.h"

#include <cstring>

#include "host/ui/vn_ui_gpu.h"
#include "host/ui/vn_ui_raster.h"
#include "platform/video.h"
#include "vn_mod_menu.h"
#include "vn_mod_panel_internal.h"

namespace {

const VnPanelOps kHost = {vn_ui_gpu_ready, vn_ui_font_ready, vn_ui_gpu_window_size, vn_ui_gpu_show,
                          vn_ui_gpu_hide,  Lumo_VideoVSync,  vn_ui_draw_text};
VnPanelOps s_ops = kHost;

VnPanelState s_panel;
VnChooseState s_choose;

// 1 when `page` is `path` or lies below it.
bool AtOrBelow(const char* page, const char* path) {
    const size_t n = std::strlen(path);
    if (n == 0) return true;  // every page lies below the home page
    if (std::strncmp(page, path, n) != 0) return false;
    return page[n] == '\0' || page[n] == '/';
}

}  // namespace

VnPanelState& vn_panel_state() { return s_panel; }
VnChooseState& vn_choose_state() { return s_choose; }

void vn_panel_set_ops_for_test(const VnPanelOps* ops) {
    s_ops = kHost;
    if (!ops) return;
    if (ops->gpu_ready) s_ops.gpu_ready = ops->gpu_ready;
    if (ops->font_ready) s_ops.font_ready = ops->font_ready;
    if (ops->window_size) s_ops.window_size = ops->window_size;
    if (ops->show) s_ops.show = ops->show;
    if (ops->hide) s_ops.hide = ops->hide;
    if (ops->vsync) s_ops.vsync = ops->vsync;
    if (ops->draw_text) s_ops.draw_text = ops->draw_text;
}

const VnPanelOps& vn_panel_ops() { return s_ops; }

int vn_page_active(const char* path) {
    if (!path) return 0;
    const int rows = vn_menu_row_count();
    for (int i = 0; i < rows; ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (row && AtOrBelow(row->page, path) && vn_menu_row_active(row)) return 1;
    }
    return 0;
}

int vn_panel_visible_rows(int count) { return count < 1 ? 1 : count > VISIBLE_ROWS ? VISIBLE_ROWS : count; }

int vn_panel_design_height(int visible_rows) { return HEADER_H + visible_rows * ROW_H + FOOTER_H; }
