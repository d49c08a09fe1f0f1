// The mods panel's state, shared by its logic (vn_mod_panel.cpp) and its
// painting (vn_mod_panel_paint.cpp), and the seam through which tests put a
// presenter and a frame loop of their own in place of the window's.
#pragma once

#include <cstdint>

#include "host/ui/vn_ui_raster.h"

union SDL_Event;

// Layout in design units; the panel's design height is HEADER_H + visible
// rows x ROW_H + FOOTER_H.
enum : int {
    PANEL_W = 700,
    PANEL_PAD = 30,
    HEADER_H = 100,
    ROW_H = 42,
    VISIBLE_ROWS = 12,
    FOOTER_H = 100,
    VALUE_W = 300,
    REFERENCE_H = 820,
    MAX_ENTRIES = 256,
    MAX_REMEMBERED = 48,
};

constexpr int VN_PANEL_PATH = 96;

// One line of a page: a settings row, or a sub-page.
struct VnPanelEntry {
    int32_t row;               // index of a settings row; -1 for a sub-page
    char page[VN_PANEL_PATH];  // a sub-page's full path
    int32_t name_at;           // where in page the shown name begins
    int32_t order;             // a sub-page's sort key
};
static_assert(sizeof(VnPanelEntry) == 108, "an entry is 108 bytes");

struct VnPanelState {
    int open;
    int dirty;
    char path[VN_PANEL_PATH];  // "" is the home page
    int cursor;
    int scroll;
    VnPanelEntry entries[MAX_ENTRIES];
    int count;
};

struct VnChooseState {
    int open;
    int dirty;
    int cursor;
    int scroll;
    int result;
    int count;
    const char* const* names;
    const char* title;
    const char* help;
};

// The one panel and the one question.
VnPanelState& vn_panel_state();
VnChooseState& vn_choose_state();

// 1 when some row on `path` or below it belongs to an active mod.
int vn_page_active(const char* path);
// The number of visible rows for `count` entries (1..12) and the design
// height of a picture with that many rows.
int vn_panel_visible_rows(int count);
int vn_panel_design_height(int visible_rows);

// ---- Painting ----

using VnPainter = void (*)(int w, int h);
// Paints and shows the picture when *dirty is set or the window's size
// changed since the last paint; 1 when it painted. A design height of 0 or
// less is refused with a log line (0, *dirty left as it was).
int vn_show(int* dirty, int design_h, VnPainter paint);
// The panel's and the question's painters, (w, h) in pixels.
void vn_paint(int w, int h);
void vn_paint_choose(int w, int h);
// The surface painted last (tests compare it) and the scale it was painted at.
const VnSurface* vn_panel_surface();
float vn_panel_scale();
// Frees the painted picture and forgets the size it was painted at.
void vn_panel_paint_reset();

// The panel's colours; a colour "at" a number is it with that alpha.
extern const VnColor vn_look_text;
extern const VnColor vn_look_silver;
extern const VnColor vn_look_steel;
extern const VnColor vn_look_dim;
extern const VnColor vn_look_red;

// The parts of both pictures and their drawing helpers. They paint into the
// picture vn_show is painting, at its scale: parts take design units, the
// rectangle helpers whole pixels, the arrow and text helpers pixels.
void vn_paint_window();
void vn_paint_rule();
void vn_paint_row_ground(int slot, int selected);
void vn_paint_scroll(int visible, int count, int scroll);
// `footer` is the design y of the footer's top.
void vn_paint_help(int footer, const char* help, const char* keys);
// Text drawn one character at a time, the pen moving by each character's
// width plus `track`; its width is the text's width plus track per gap.
void vn_spaced(float x, float baseline, float em, float track, const char* text, VnColor c, VnAlign align);
float vn_spaced_width(const char* text, float em, float track);
// A solid triangle pointing right (dir 1) or left (any other dir) with its
// tip at (x, y).
void vn_arrow(float x, float y, float size, int dir, const VnColor* c);
// Bars `len` long and `t` thick along the edges at each corner of the box.
void vn_corners(int x, int y, int w, int h, int len, int t, const VnColor* c);
// A one-pixel outline of the box.
void vn_frame(int x, int y, int w, int h, const VnColor* c);
// A filled box of whole pixels (a rounded rectangle of radius 0).
void vn_px_rect(int x, int y, int w, int h, const VnColor* c);
// Boxes filled column by column (h) or row by row (v) from `from` to `to`.
void vn_hgradient(int x, int y, int w, int h, const VnColor* from, const VnColor* to);
void vn_vgradient(int x, int y, int w, int h, const VnColor* from, const VnColor* to);
// `text` with ASCII letters in capitals, at most 159 bytes (cut on a
// character boundary), into out (160 bytes).
void vn_upper(const char* text, char* out);

// ---- Logic ----

// Rebuilds the entries of the page `path` (rows first, then sub-pages).
void vn_build_entries();
// Keeps the cursor on an entry and the scroll showing it.
void vn_clamp_cursor();
// Shows `page` (cursor -1: its remembered cursor).
void vn_go(const char* page, int cursor);
// Enter on the selected entry; Escape (back, or close at the home page).
void vn_accept();
void vn_back();
// The remembered cursor of `path` (found, or a record taken for it).
int* vn_remembered_cursor(const char* path);
// 1 when the event presses the player's own open binding.
int vn_open_binding_event(const SDL_Event* event);
// The overlay event filter: true consumes the event.
bool vn_filter(const SDL_Event* event);
// The panel's loop (opens, runs until closed, closes).
void vn_panel_run();

// ---- Seam ----

struct VnPanelOps {
    int (*gpu_ready)();
    int (*font_ready)();
    int (*window_size)(int* w, int* h);
    int (*show)(const VnSurface* surface, int x, int y, float dim);
    void (*hide)();
    // One presented frame, which pumps the events (the panel's loop step).
    int (*vsync)(int mode);
    // Text drawing; tests switch the painting's text off with a no-op.
    void (*draw_text)(VnSurface* s, float x, float baseline, float em, const char* text, VnColor c, VnAlign align);
    // Audio output as the panel and the question pause it while they run
    // (tests observe it without an audio device).
    int (*audio_is_paused)();
    void (*audio_pause)();
    void (*audio_unpause)();
};
// Null, or a null member, restores the host's own.
void vn_panel_set_ops_for_test(const VnPanelOps* ops);
const VnPanelOps& vn_panel_ops();
// Closes everything and forgets the state, the remembered cursors, the open
// binding, the filter installed before the panel and the last painted
// picture, for a test's start.
void vn_panel_reset_for_test();
