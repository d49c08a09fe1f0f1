// The mods panel's and the question's painting: a picture in design units
// (700 wide) scaled to the window, painted on the CPU only when something
// changed and shown centred over the dimmed game.
//
// Pixel rounding. A scaled position or size is the design value times the
// scale in single precision, truncated toward zero (Px below); rectangles,
// gradients, frames and corner brackets are drawn on those whole pixels, so
// their coverage is exactly 1 inside and 0 outside. Text positions, ems and
// tracks are scaled without rounding (the rasterizer places the pen itself),
// and so are the arrows' positions and sizes, which round as they are drawn.
// The scroll thumb's height and top are whole-pixel arithmetic on the
// truncated track height.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host/ui/vn_ui_raster.h"
#include "vn_host.h"
#include "vn_l10n.h"
#include "vn_mod_menu.h"
#include "vn_mod_panel_internal.h"

const VnColor vn_look_text = {0.92f, 0.94f, 0.98f, 1.0f};
const VnColor vn_look_silver = {0.8f, 0.86f, 0.95f, 1.0f};
const VnColor vn_look_steel = {0.42f, 0.58f, 0.8f, 1.0f};
const VnColor vn_look_dim = {0.55f, 0.62f, 0.74f, 1.0f};
const VnColor vn_look_red = {0.9f, 0.14f, 0.15f, 1.0f};

namespace {

VnSurface s_surface;
float s_scale = 1.0f;
// The window size the picture was last painted for; 0 x 0 when none was.
int s_painted_w;
int s_painted_h;

constexpr size_t kUpperMax = 159;
constexpr size_t kLineMax = 319;
constexpr size_t kKeysMax = 127;

// The colour `c` at alpha `a`.
VnColor At(const VnColor& c, float a) {
    VnColor out;
    vn_ui_alpha(&out, &c, a);
    return out;
}

// A design length in whole pixels (see the rounding note above).
int Px(float design) { return static_cast<int>(design * s_scale); }
// A design coordinate in pixels, unrounded.
float Sc(float design) { return design * s_scale; }

// Blends `c` with coverage 1 over the whole pixels [x, x+w) x [y, y+h) that
// lie in the picture, exactly as vn_blend would one by one. A run of pixels
// that held the same bytes gets the same bytes back, so each distinct old
// pixel is computed once: the big fills over the cleared picture and over a
// row of one colour cost a store per pixel.
void FillWhole(VnSurface* s, int x, int y, int w, int h, const VnColor* c) {
    if (s->pixels == nullptr || w <= 0 || h <= 0) return;
    const float a = c->a;
    if (!(a > 0.0f)) return;
    // 64-bit bounds: far-off rectangles must not overflow.
    const long long x0 = x < 0 ? 0 : x;
    const long long y0 = y < 0 ? 0 : y;
    const long long x1 = static_cast<long long>(x) + w < s->w ? static_cast<long long>(x) + w : s->w;
    const long long y1 = static_cast<long long>(y) + h < s->h ? static_cast<long long>(y) + h : s->h;
    if (x0 >= x1 || y0 >= y1) return;
    const float keep = 1.0f - a;
    const float cr = c->r * a * 255.0f;
    const float cg = c->g * a * 255.0f;
    const float cb = c->b * a * 255.0f;
    const float ca = a * 255.0f;
    for (long long iy = y0; iy < y1; ++iy) {
        uint8_t* px = s->pixels + (static_cast<size_t>(iy) * static_cast<size_t>(s->w) + static_cast<size_t>(x0)) * 4;
        uint32_t last_old = 0, last_new = 0;
        bool have = false;
        for (long long ix = x0; ix < x1; ++ix, px += 4) {
            uint32_t old;
            std::memcpy(&old, px, 4);
            if (!have || old != last_old) {
                uint8_t out[4];
                out[0] = static_cast<uint8_t>(std::floor(cr + static_cast<float>(px[0]) * keep + 0.5f));
                out[1] = static_cast<uint8_t>(std::floor(cg + static_cast<float>(px[1]) * keep + 0.5f));
                out[2] = static_cast<uint8_t>(std::floor(cb + static_cast<float>(px[2]) * keep + 0.5f));
                out[3] = static_cast<uint8_t>(std::floor(ca + static_cast<float>(px[3]) * keep + 0.5f));
                last_old = old;
                std::memcpy(&last_new, out, 4);
                have = true;
            }
            std::memcpy(px, &last_new, 4);
        }
    }
}

// Colours mixed linearly: from at t = 0, to at t = 1.
VnColor Mix(const VnColor* from, const VnColor* to, float t) {
    return VnColor{from->r + (to->r - from->r) * t, from->g + (to->g - from->g) * t,
                   from->b + (to->b - from->b) * t, from->a + (to->a - from->a) * t};
}

float Step(int i, int n) { return n <= 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1); }

// The length in bytes of the UTF-8 character at p (never past its end).
size_t CharLength(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    size_t more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
    }
    size_t n = 1;
    while (n <= more && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
    return n;
}

size_t CharCount(const char* text) {
    size_t n = 0;
    for (const char* p = text; *p != '\0'; p += CharLength(p)) ++n;
    return n;
}

// Copies at most `max` bytes of text[0..len) into out (max + 1 bytes), ending
// on a character boundary so that a cut never leaves half a character.
void CopyCut(char* out, size_t max, const char* text, size_t len) {
    size_t n = 0;
    while (n < len && text[n] != '\0') {
        const size_t c = CharLength(text + n);
        if (n + c > max || n + c > len) break;
        n += c;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void Text(float x, float baseline, float em, const char* text, VnColor c, VnAlign align) {
    vn_panel_ops().draw_text(&s_surface, x, baseline, em, text, c, align);
}

// The top-level page of `path` and its last level, each localised and in
// capitals; *sub is empty on a top-level page.
void PageNames(const char* path, char* top, char* sub) {
    char part[VN_PANEL_PATH];
    const char* slash = std::strchr(path, '/');
    const size_t n = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
    CopyCut(part, sizeof part - 1, path, n);
    vn_upper(vn_l10n_ui(part), top);
    sub[0] = '\0';
    if (slash) vn_upper(vn_l10n_ui(std::strrchr(path, '/') + 1), sub);
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------

void vn_px_rect(int x, int y, int w, int h, const VnColor* c) {
    // Whole pixels: what vn_ui_fill_round_rect(x, y, w, h, 0, c) paints.
    FillWhole(&s_surface, x, y, w, h, c);
}

void vn_hgradient(int x, int y, int w, int h, const VnColor* from, const VnColor* to) {
    for (int i = 0; i < w; ++i) {
        const VnColor c = Mix(from, to, Step(i, w));
        vn_px_rect(x + i, y, 1, h, &c);
    }
}

void vn_vgradient(int x, int y, int w, int h, const VnColor* from, const VnColor* to) {
    for (int i = 0; i < h; ++i) {
        const VnColor c = Mix(from, to, Step(i, h));
        vn_px_rect(x, y + i, w, 1, &c);
    }
}

void vn_frame(int x, int y, int w, int h, const VnColor* c) {
    if (w > 0 && h > 0) {
        vn_px_rect(x, y, w, 1, c);
        // A one-pixel-high frame is its top line alone, not that line twice.
        if (h >= 2) vn_px_rect(x, y + h - 1, w, 1, c);
    }
    if (h >= 3) {
        vn_px_rect(x, y + 1, 1, h - 2, c);
        vn_px_rect(x + w - 1, y + 1, 1, h - 2, c);
    }
}

void vn_corners(int x, int y, int w, int h, int len, int t, const VnColor* c) {
    if (len <= 0) return;
    const int right = x + w;
    const int bottom = y + h;
    vn_px_rect(x, y, len, t, c);
    vn_px_rect(x, y, t, len, c);
    vn_px_rect(right - len, y, len, t, c);
    vn_px_rect(right - t, y, t, len, c);
    vn_px_rect(x, bottom - t, len, t, c);
    vn_px_rect(x, bottom - len, t, len, c);
    vn_px_rect(right - len, bottom - t, len, t, c);
    vn_px_rect(right - t, bottom - len, t, len, c);
}

void vn_arrow(float x, float y, float size, int dir, const VnColor* c) {
    const int half = static_cast<int>(std::floor(size / 2.0f + 0.5f));
    const int px = static_cast<int>(std::floor(x + 0.5f));
    const int py = static_cast<int>(std::floor(y + 0.5f));
    for (int i = 0; i < half; ++i) vn_px_rect(dir == 1 ? px - i - 1 : px + i, py - i - 1, 1, 2 * i + 2, c);
}

float vn_spaced_width(const char* text, float em, float track) {
    if (text == nullptr || *text == '\0') return 0.0f;
    return vn_ui_text_width(text, em) + track * static_cast<float>(CharCount(text) - 1);
}

void vn_spaced(float x, float baseline, float em, float track, const char* text, VnColor c, VnAlign align) {
    if (text == nullptr) return;
    if (align == VN_ALIGN_CENTRE) {
        x -= vn_spaced_width(text, em, track) / 2.0f;
    } else if (align == VN_ALIGN_RIGHT) {
        x -= vn_spaced_width(text, em, track);
    }
    for (const char* p = text; *p != '\0';) {
        char one[5];
        const size_t n = CharLength(p);
        std::memcpy(one, p, n);
        one[n] = '\0';
        p += n;
        Text(x, baseline, em, one, c, VN_ALIGN_LEFT);
        x += vn_ui_text_width(one, em) + track;
    }
}

void vn_upper(const char* text, char* out) {
    if (text == nullptr) text = "";
    CopyCut(out, kUpperMax, text, std::strlen(text));
    for (char* p = out; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

// ---- Parts --------------------------------------------------------------------

void vn_paint_window() {
    const int w = s_surface.w;
    const int h = s_surface.h;
    const VnColor top = {0.055f, 0.075f, 0.14f, 0.97f};
    const VnColor bottom = {0.010f, 0.014f, 0.032f, 0.97f};
    vn_vgradient(0, 0, w, h, &top, &bottom);
    const VnColor scan = At(vn_look_silver, 0.022f);
    for (int y = 0; y < h; y += 3) vn_px_rect(1, y, w - 2, 1, &scan);
    const VnColor outer = At(vn_look_silver, 0.5f);
    vn_frame(0, 0, w, h, &outer);
    const int inset = Px(5);
    const VnColor inner = At(vn_look_silver, 0.13f);
    vn_frame(inset, inset, w - 2 * inset, h - 2 * inset, &inner);
    const VnColor bracket = At(vn_look_silver, 0.95f);
    const int t = Px(2) > 2 ? Px(2) : 2;
    vn_corners(0, 0, w, h, Px(22), t, &bracket);
    vn_spaced(Sc(30), Sc(32), Sc(11), Sc(4), "VORLANE NYRA", vn_look_red, VN_ALIGN_LEFT);
}

void vn_paint_rule() {
    const VnColor clear = At(vn_look_red, 0.0f);
    const int t = Px(2) > 2 ? Px(2) : 2;
    vn_hgradient(Px(30), Px(80), Px(640), t, &vn_look_red, &clear);
    const VnColor line = At(vn_look_silver, 0.08f);
    vn_px_rect(Px(30), Px(86), Px(640), 1, &line);
}

void vn_paint_row_ground(int slot, int selected) {
    const int top = HEADER_H + ROW_H * slot;
    if (selected) {
        const int x = Px(15), y = Px(static_cast<float>(top + 4)), w = Px(670), h = Px(34);
        const VnColor band = At(vn_look_steel, 0.34f);
        const VnColor upper = At(vn_look_steel, 0.55f);
        const VnColor lower = At(vn_look_steel, 0.4f);
        const VnColor clear = At(vn_look_steel, 0.0f);
        vn_hgradient(x, y, w, h, &band, &clear);
        vn_hgradient(x, y, w, 1, &upper, &clear);
        vn_hgradient(x, y + h - 1, w, 1, &lower, &clear);
        vn_arrow(Sc(40), Sc(static_cast<float>(top + ROW_H / 2)), Sc(12), 1, &vn_look_red);
    } else if (slot > 0) {
        const VnColor from = At(vn_look_silver, 0.07f);
        const VnColor clear = At(vn_look_silver, 0.0f);
        vn_hgradient(Px(46), Px(static_cast<float>(top)), Px(624), 1, &from, &clear);
    }
}

void vn_paint_scroll(int visible, int count, int scroll) {
    if (count <= visible) return;
    const int track_h = Px(static_cast<float>(visible * ROW_H - 8));
    const VnColor track = At(vn_look_silver, 0.15f);
    vn_px_rect(Px(686), Px(104), 1, track_h, &track);
    const int thumb_h = visible * track_h / count;
    const int thumb_y = Px(104) + (track_h - thumb_h) * scroll / (count - visible);
    vn_px_rect(Px(685), thumb_y, Px(3), thumb_h, &vn_look_red);
}

void vn_paint_help(int footer, const char* help, const char* keys) {
    const int x = Px(15), y = Px(static_cast<float>(footer + 8)), w = Px(670), h = Px(80);
    const VnColor from = {0.02f, 0.03f, 0.06f, 0.85f};
    const VnColor to = {0.0f, 0.0f, 0.0f, 0.85f};
    vn_vgradient(x, y, w, h, &from, &to);
    const VnColor frame = At(vn_look_silver, 0.3f);
    vn_frame(x, y, w, h, &frame);
    const VnColor bracket = At(vn_look_silver, 0.85f);
    vn_corners(x, y, w, h, Px(10), 1, &bracket);

    // Line 1: the most whole words that fit in 640 design units at em 14
    // (measured unscaled, so the break is the same at every scale), or the
    // first word alone when even it does not fit.
    const char* text = help ? help : "";
    size_t first = 0;
    while (text[first] == ' ') ++first;
    first += std::strcspn(text + first, " ");
    size_t fit = 0;
    char line[kLineMax + 1];
    for (size_t i = first; i > 0;) {
        CopyCut(line, kLineMax, text, i);
        if (vn_ui_text_width(line, 14.0f) > 640.0f) break;
        fit = i;
        if (text[i] == '\0') break;
        size_t next = i;
        while (text[next] == ' ') ++next;
        if (text[next] == '\0') break;
        i = next + std::strcspn(text + next, " ");
    }
    const size_t end = fit > 0 ? fit : first;
    CopyCut(line, kLineMax, text, end);
    if (line[0] != '\0') Text(Sc(30), Sc(static_cast<float>(footer + 31)), Sc(14), line, vn_look_text, VN_ALIGN_LEFT);
    const char* rest = text + end;
    while (*rest == ' ') ++rest;
    if (*rest != '\0') {
        CopyCut(line, kLineMax, rest, std::strlen(rest));
        Text(Sc(30), Sc(static_cast<float>(footer + 50)), Sc(14), line, vn_look_text, VN_ALIGN_LEFT);
    }
    char upper[kUpperMax + 1];
    vn_upper(keys, upper);
    vn_spaced(Sc(30), Sc(static_cast<float>(footer + 72)), Sc(10), Sc(1.6f), upper, At(vn_look_dim, 0.85f),
              VN_ALIGN_LEFT);
}

// ---- Painters -----------------------------------------------------------------

void vn_paint(int, int) {
    const VnPanelState& p = vn_panel_state();
    const int visible = vn_panel_visible_rows(p.count);
    vn_paint_window();
    vn_spaced(Sc(670), Sc(32), Sc(11), Sc(3), "GAME PAUSED", At(vn_look_dim, 0.85f), VN_ALIGN_RIGHT);

    // Title, shrunk to the room the sub-page name leaves (widths in design
    // units).
    const bool home = p.path[0] == '\0';
    const bool sub_page = std::strchr(p.path, '/') != nullptr;
    char title[kUpperMax + 1], sub[kUpperMax + 1];
    if (home) {
        std::snprintf(title, sizeof title, "MODS");
        sub[0] = '\0';
    } else {
        PageNames(p.path, title, sub);
    }
    const float room = 640.0f - (sub_page ? 32.0f + vn_spaced_width(sub, 14, 3) : 0.0f);
    float em = 28, track = 5;
    while (em > 16 && vn_spaced_width(title, em, track) > room) {
        em -= 1;
        track = em * 5.0f / 28.0f;
    }
    vn_spaced(Sc(30), Sc(66), Sc(em), Sc(track), title, vn_look_text, VN_ALIGN_LEFT);
    if (sub_page) {
        const float width = vn_spaced_width(sub, Sc(14), Sc(3));
        vn_spaced(Sc(670), Sc(66), Sc(14), Sc(3), sub, vn_look_steel, VN_ALIGN_RIGHT);
        const VnColor arrow = At(vn_look_steel, 0.8f);
        vn_arrow(Sc(670) - width - Sc(10), Sc(61), Sc(9), 0, &arrow);
    }
    if (!home && !vn_page_active(p.path)) {
        vn_spaced(Sc(670), Sc(sub_page ? 46 : 66), Sc(11), Sc(3), "MOD OFF", vn_look_dim, VN_ALIGN_RIGHT);
    }
    vn_paint_rule();
    if (p.count <= 0) Text(Sc(46), Sc(127), Sc(16), "Nothing here yet.", vn_look_dim, VN_ALIGN_LEFT);

    for (int slot = 0; slot < visible; ++slot) {
        const int index = p.scroll + slot;
        if (index < 0 || index >= p.count) break;
        const VnPanelEntry& e = p.entries[index];
        const VnMenuRow* row = e.row >= 0 ? vn_menu_row(e.row) : nullptr;
        if (e.row >= 0 && row == nullptr) continue;
        const bool selected = index == p.cursor;
        const bool off = row ? !vn_menu_row_active(row) : !vn_page_active(e.page);
        VnColor label = At(vn_look_text, selected ? 1.0f : 0.78f);
        if (off) label.a *= 0.55f;
        const int top = HEADER_H + ROW_H * slot;
        const float middle = static_cast<float>(top + ROW_H / 2);
        const float baseline = middle + 6;
        vn_paint_row_ground(slot, selected ? 1 : 0);
        if (!row) {
            Text(Sc(46), Sc(baseline), Sc(17), e.page + e.name_at, label, VN_ALIGN_LEFT);
            const VnColor arrow = selected ? vn_look_red : At(vn_look_dim, 0.7f);
            vn_arrow(Sc(670), Sc(middle), Sc(10), 1, &arrow);
            continue;
        }
        Text(Sc(46), Sc(baseline), Sc(17), row->label, label, VN_ALIGN_LEFT);
        if (row->kind == VN_ROW_ACTION) {
            if (selected) {
                vn_spaced(Sc(520), Sc(baseline - 1), Sc(12), Sc(2.5f), off ? "OFF" : "PRESS ENTER",
                          off ? vn_look_dim : vn_look_red, VN_ALIGN_CENTRE);
            }
            continue;
        }
        char value[128];
        value[0] = '\0';
        vn_menu_row_value_text(row, value, sizeof value);
        if (row->kind == VN_ROW_INFO) {
            Text(Sc(520), Sc(baseline), Sc(16), value, At(vn_look_dim, 0.95f), VN_ALIGN_CENTRE);
            continue;
        }
        const int fx = Px(376), fy = Px(static_cast<float>(top + 8)), fw = Px(288), fh = Px(26);
        const VnColor field = {0.0f, 0.0f, 0.0f, selected ? 0.45f : 0.25f};
        vn_px_rect(fx, fy, fw, fh, &field);
        const VnColor frame = At(vn_look_silver, selected ? 0.38f : 0.12f);
        vn_frame(fx, fy, fw, fh, &frame);
        if (std::strcmp(value, "On") == 0) {
            vn_spaced(Sc(520), Sc(baseline - 1), Sc(14), Sc(3), "ON", selected ? vn_look_red : At(vn_look_red, 0.85f),
                      VN_ALIGN_CENTRE);
        } else if (std::strcmp(value, "Off") == 0) {
            vn_spaced(Sc(520), Sc(baseline - 1), Sc(14), Sc(3), "OFF", At(vn_look_dim, 0.9f), VN_ALIGN_CENTRE);
        } else {
            Text(Sc(520), Sc(baseline), Sc(17), value, At(vn_look_text, selected ? 1.0f : 0.85f), VN_ALIGN_CENTRE);
        }
        if (selected) {
            vn_arrow(Sc(392), Sc(middle), Sc(10), 0, &vn_look_red);
            vn_arrow(Sc(648), Sc(middle), Sc(10), 1, &vn_look_red);
        }
    }
    vn_paint_scroll(visible, p.count, p.scroll);

    // Key hints and help for the entry under the cursor.
    const VnPanelEntry* current = p.cursor >= 0 && p.cursor < p.count ? &p.entries[p.cursor] : nullptr;
    const VnMenuRow* current_row = current && current->row >= 0 ? vn_menu_row(current->row) : nullptr;
    const char* action = "";
    if (current && current->row < 0) {
        action = "Enter open";
    } else if (current_row && current_row->kind == VN_ROW_ACTION) {
        action = "Enter run";
    } else if (current_row && vn_menu_row_adjustable(current_row)) {
        action = "Left/Right change";
    }
    char keys[kKeysMax + 1];
    // A translated format is accepted only with the source's conversions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(keys, sizeof keys, vn_l10n_ui("Up/Down select   %s%s%s   F1 close"), action, *action ? "   " : "",
                  home ? "Esc close" : "Esc back");
#pragma GCC diagnostic pop

    vn_mod_manage_refresh();
    char help[kLineMax + 1];
    if (p.count <= 0) {
        CopyCut(help, kLineMax, vn_l10n_ui("Nothing here yet."), kLineMax + 1);
    } else if (current && (current->row < 0 || current_row)) {
        const char* text;
        bool off;
        if (current->row < 0) {
            const VnMenuPageInfo* info = vn_menu_page_info(current->page);
            text = info && info->description && *info->description ? info->description : "Open this page.";
            off = !vn_page_active(current->page);
        } else {
            text = current_row->description ? current_row->description : "";
            off = !vn_menu_row_active(current_row);
        }
        if (off) {
            char joined[2 * (kLineMax + 1)];
            std::snprintf(joined, sizeof joined, "Off: turn it on in Manage mods, then restart. %s", vn_l10n_ui(text));
            CopyCut(help, kLineMax, joined, sizeof joined);
        } else {
            CopyCut(help, kLineMax, text, std::strlen(text));
        }
    } else {
        help[0] = '\0';
    }
    vn_paint_help(HEADER_H + ROW_H * visible, help, keys);
}

void vn_paint_choose(int, int) {
    const VnChooseState& q = vn_choose_state();
    const int visible = q.count < VISIBLE_ROWS ? q.count : VISIBLE_ROWS;
    vn_paint_window();
    char title[kUpperMax + 1];
    vn_upper(q.title, title);
    vn_spaced(Sc(30), Sc(66), Sc(28), Sc(5), title, vn_look_text, VN_ALIGN_LEFT);
    vn_paint_rule();
    for (int slot = 0; slot < visible; ++slot) {
        const int index = q.scroll + slot;
        if (index < 0 || index >= q.count) break;
        const bool selected = index == q.cursor;
        vn_paint_row_ground(slot, selected ? 1 : 0);
        const float baseline = static_cast<float>(HEADER_H + ROW_H * slot + ROW_H / 2 + 6);
        Text(Sc(46), Sc(baseline), Sc(17), q.names ? q.names[index] : nullptr, At(vn_look_text, selected ? 1.0f : 0.78f),
             VN_ALIGN_LEFT);
    }
    if (q.count > VISIBLE_ROWS) vn_paint_scroll(visible, q.count, q.scroll);
    vn_paint_help(HEADER_H + ROW_H * visible, q.help, "Up/Down select   Enter choose");
}

// ---- Showing ------------------------------------------------------------------

int vn_show(int* dirty, int design_h, VnPainter paint) {
    // The scale divides by the design height: a picture without one has no
    // size to fit to the window.
    if (design_h <= 0) {
        vn_mod_log(nullptr, "panel picture of design height %d not painted", design_h);
        return 0;
    }
    const VnPanelOps& ops = vn_panel_ops();
    if (!ops.font_ready()) return 0;
    int ww = 0, wh = 0;
    if (!ops.window_size(&ww, &wh) || ww <= 0 || wh <= 0) return 0;
    if (!(dirty && *dirty) && ww == s_painted_w && wh == s_painted_h) return 0;
    const float dh = static_cast<float>(design_h);
    float f = static_cast<float>(wh) * 0.94f / dh;
    f = std::fmin(f, static_cast<float>(ww) * 0.94f / static_cast<float>(PANEL_W));
    f = std::fmin(f, static_cast<float>(wh) / static_cast<float>(REFERENCE_H));
    float scale;
    int w;
    if (f > 2.5f) {
        scale = 2.5f;
        w = 1750;
    } else {
        scale = std::floor(8.0f * std::fmax(0.5f, f)) / 8.0f;
        w = static_cast<int>(std::ceil(static_cast<float>(PANEL_W) * scale));
    }
    const int h = static_cast<int>(std::ceil(dh * scale));
    // Without memory for the picture nothing is painted; *dirty stays set so
    // the next frame tries again.
    if (!vn_ui_surface_begin(&s_surface, w, h)) return 0;
    s_scale = scale;
    if (paint) paint(w, h);
    vn_ui_surface_finish(&s_surface);
    ops.show(&s_surface, (ww - w) / 2, (wh - h) / 2, 0.62f);
    s_painted_w = ww;
    s_painted_h = wh;
    if (dirty) *dirty = 0;
    return 1;
}

const VnSurface* vn_panel_surface() { return &s_surface; }
float vn_panel_scale() { return s_scale; }

void vn_panel_paint_reset() {
    vn_ui_surface_free(&s_surface);
    s_scale = 1.0f;
    s_painted_w = 0;
    s_painted_h = 0;
}
