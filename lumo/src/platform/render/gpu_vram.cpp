// Scaled video memory, transfers and the video options that decide the scale.
//
// Every fill, upload and copy is done once on the native 1024 x 512 target and
// then blitted up (nearest filtering) to the scaled target and to the
// in-between target of frame interpolation, so all targets agree. A CPU shadow
// remembers pixels whose exact 15-bit value came from an upload, so read-backs
// of freshly uploaded pixels need no GPU round trip.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_vram"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"
#include "platform/render/software_rasterizer.h"

// The video setters write requests into the set_ variables, and ApplyPendingInternalRes turns them
// into the values in force, replacing these two targets when the factor changes. Transfers change
// native memory first, then call MarkVramDirty so that the shadow, page matches and font watches
// forget the area, and last SyncNativeVramToScaled to repeat it at the larger size. Only an upload
// refills the shadow afterwards. A read-back is served from the shadow if each of its pixels is
// known, and from a GPU download otherwise.
GpuTexture scaled_vram_render;
GpuTexture scaled_blend_sample;
// This is the whole factor in force, with the doubling for antialiasing included, while
// set_internal_res leaves the doubling out. A request of 2 with antialiasing gives 4 here.
uint32_t internal_res = 1;
uint32_t set_internal_res = 1;
bool set_antialiasing, antialiasing;
bool set_geometry_correction, geometry_correction;
bool set_effect_geometry_correction, effect_geometry_correction;
bool set_model_filtering, model_filtering;
bool set_sprite_filtering, sprite_filtering;
bool dynamic_lighting;
// One rectangle enclosing the areas written so far; a width or height of zero or less means
// nothing is dirty.
SDL_Rect vram_dirty;
// A word here is meaningful only where murn_known holds 1 at the same index, which is y *
// VRAM_WIDTH + x.
uint16_t murn_words[VRAM_WIDTH * VRAM_HEIGHT];
uint8_t murn_known[VRAM_WIDTH * VRAM_HEIGHT];
uint32_t pgxp_trace_budget;
uint64_t pgxp_valid_polygons, pgxp_fallback_polygons, pgxp_none_polygons, pgxp_mixed_polygons,
    pgxp_nonfinite_polygons;
LumoAspectMode aspect_mode = LUMO_ASPECT_DISPLAY;

namespace {

constexpr int kMaxScaledWidth = 16384;

// Null lets creation go ahead; a gate that answers false makes CreateScaledVramTarget fail before
// it makes a texture.
ScaledTargetGate s_scaled_gate;
int s_max_texture_size_override;
uint64_t s_gpu_downloads;
// The last fallback reported, so that an unreachable request is reported once
// rather than at every present.
uint32_t s_fallback_logged_from, s_fallback_logged_to;

// Whether this run is the headless one, also before the platform has started
// (settings arrive before the first drawing).
bool HeadlessRun() {
    if (is_platform_initialized) return headless_renderer;
    // Only the exact text "1" counts; an unset variable or another value means a run with a
    // window.
    const char* v = std::getenv("LUMO_HEADLESS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }

// The part of r inside video memory (possibly empty).
SDL_Rect ClipToVram(SDL_Rect r) {
    // The corners are clipped rather than the size, so x -10 with width 30 keeps the 20 columns
    // from 0. A rectangle wholly outside ends with a zero width or height, which callers test with
    // Empty.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, VRAM_WIDTH), y1 = std::min(r.y + r.h, VRAM_HEIGHT);
    return SDL_Rect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// Right and bottom edges are exclusive: columns 0 to 15 and a neighbour starting at 16 do not
// touch. An empty rectangle touches nothing.
bool Touches(const SDL_Rect& a, const SDL_Rect& b) {
    return !Empty(a) && !Empty(b) && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

SDL_Rect RectOf(const RECT* r) { return SDL_Rect{r->x, r->y, r->w, r->h}; }

// Transfers take whole rectangles only: one that is not wholly inside video
// memory (a negative corner or size included) is refused with a warning
// naming the direction, and nothing is moved.
bool TransferFits(const RECT* r, const char* direction) {
    // A rectangle ending exactly on the right or bottom edge fits. A zero size passes too, so the
    // transfers return on that before they ask.
    if (r->x >= 0 && r->y >= 0 && r->w >= 0 && r->h >= 0 && r->x + r->w <= VRAM_WIDTH && r->y + r->h <= VRAM_HEIGHT)
        return true;
    LUMO_LOGW("rect (%d,%d %dx%d) is out of bound %dx%d, skipping %s", r->x, r->y, r->w, r->h, VRAM_WIDTH,
              VRAM_HEIGHT, direction);
    return false;
}

const char* GlErrorText(GLenum e) {
    switch (e) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "unknown GL error";
    }
}

// Blits are subject to the scissor test (and on some drivers to the colour
// mask), so both are put in a neutral state first.
void PrepareBlit() {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The source and target sizes may differ, and with a whole-number factor each native pixel becomes
// a solid block. Both framebuffers stay bound, so callers finish with UnbindFramebuffers.
void Blit(const GpuTexture& from, int sx, int sy, int w, int h, const GpuTexture& to, int dx, int dy, int dw,
          int dh) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void UnbindFramebuffers() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

// Fills a freshly made scaled target with the whole native memory.
void CopyNativeIntoScaled() {
    if (ReserveDrawDescriptors(1) == nullptr) return;
    PrepareBlit();
    Blit(vram_render, 0, 0, VRAM_WIDTH, VRAM_HEIGHT, scaled_vram_render, 0, 0, scaled_vram_render.width,
         scaled_vram_render.height);
    UnbindFramebuffers();
}

int MaxTextureSize() {
    if (s_max_texture_size_override > 0) return s_max_texture_size_override;
    // Without a GL context there is nothing to query, so the answer is the renderer's own cap; the
    // caller applies that cap to the driver's answer as well.
    GLint size = kMaxScaledWidth;
    if (gl_context != nullptr) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

bool AnyFeatureRequested() {
    return set_geometry_correction || set_effect_geometry_correction || set_model_filtering || set_sprite_filtering;
}

void ClearFeatureRequests() {
    set_geometry_correction = set_effect_geometry_correction = false;
    set_model_filtering = set_sprite_filtering = false;
}

// Precise geometry follows the options, or frame interpolation when no option
// asks for it; a headless run never uses it.
void SwitchPreciseGeometry(bool geometry, bool effect, bool filtering) {
    const bool active = !HeadlessRun() && (geometry || effect || filtering || interpolation_enabled);
    Lumo_PgxpSetActive(active ? 1 : 0);
    // Culling follows the geometry option alone: effect correction, model filtering or
    // interpolation can switch precise geometry on without it.
    Lumo_PgxpSetCulling(geometry ? 1 : 0);
}

bool WindowReady() { return sdl3_window != nullptr && is_platform_init_successful; }

// Clears the shadow's known flags over r (inside video memory), forgets the
// HD-model page matches r touches and advances the HD-model generation: the
// GPU wrote there.
void ForgetShadow(const SDL_Rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) std::memset(murn_known + y * VRAM_WIDTH + r.x, 0, size_t(r.w));
    // The count is held to the length of the generation array, so the loop cannot run past its
    // end.
    const int pages = std::clamp(murn_pages_count, 0, int(std::size(murn_resolved_generation)));
    for (int i = 0; i < pages; ++i) {
        const unsigned page = murn_pages[i].page, clut = murn_pages[i].clut;
        // The page word packs the column, the row bit and the depth. Page 0x15 has column 5, so x
        // is 320, its row bit gives y 256, and depth 0 makes 256 texels of four bits span 64
        // words.
        const unsigned depth = (page >> 7) & 3;
        const int words = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        const SDL_Rect texels{int(page & 0xF) * 64, (page & 0x10) ? 256 : 0, words, 256};
        // The low six bits count steps of 16 words and the next nine are the line, so 0x1042 means
        // x 32, y 65. Depths of 2 and up have no palette to compare.
        const SDL_Rect palette{int(clut & 0x3F) * 16, int(clut >> 6) & 0x1FF, depth == 0 ? 16 : 256, 1};
        if (Touches(r, ClipToVram(texels)) || (depth < 2 && Touches(r, ClipToVram(palette))))
            murn_resolved_generation[i] = 0;
    }
    // The generation moves on for each write, even when no page matched, while only touched pages
    // have their own generation set to 0.
    ++murn_generation;
}

// Dialogue-font watches whose font page or palette a GPU write touched see a
// new generation; a watch whose counter runs out is dead from then on.
void AdvanceFontWatches(const SDL_Rect& r) {
    for (NativeFontWatch& w : dialogue_watches) {
        if (!w.bound || w.overflow) continue;
        if (!Touches(r, w.pixels) && !Touches(r, w.palette)) continue;
        // A token that wrapped could equal one handed out earlier and make a changed font look
        // unchanged, so the watch is marked instead.
        if (w.token == UINT64_MAX) {
            w.overflow = 1;
        } else {
            ++w.token;
        }
    }
}

void ExpandRow(const uint16_t* src, int n, uint8_t* dst) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = ConvertRgb5551ToRgba8888(src[i]);
        std::memcpy(dst + size_t(i) * 4, &p, 4);
    }
}

}  // namespace

// ------------------------------------------------------- pixel encoding --

uint32_t ConvertRgb5551ToRgba8888(uint16_t pixel) {
    // The added 15 rounds to the nearest value: 16 becomes (16 * 255 + 15) / 31 = 132.
    // ConvertRgba8888ToRgb5551 turns 132 back into 16, so a pixel survives the trip through the
    // GPU format and back.
    const auto expand = [](uint32_t c) { return (c * 255 + 15) / 31; };
    const uint32_t r = expand(pixel & 0x1F), g = expand((pixel >> 5) & 0x1F), b = expand((pixel >> 10) & 0x1F);
    // The console's mask bit travels in alpha as fully on or fully off.
    const uint32_t a = (pixel & 0x8000) ? 0xFF : 0;
    return r | g << 8 | b << 16 | a << 24;
}

uint16_t ConvertRgba8888ToRgb5551(uint32_t rgba) {
    const auto reduce = [](uint32_t c) { return (c * 31 + 127) / 255; };
    const uint32_t r = reduce(rgba & 0xFF), g = reduce((rgba >> 8) & 0xFF), b = reduce((rgba >> 16) & 0xFF);
    // Alpha from 128 up sets the mask bit, which splits the range in the middle.
    const uint32_t mask = (rgba >> 24) >= 128 ? 0x8000 : 0;
    return uint16_t(r | g << 5 | b << 10 | mask);
}

// ------------------------------------------------------ scaled target --

bool CreateScaledVramTarget(uint32_t n) {
    const int w = VRAM_WIDTH * int(n), h = VRAM_HEIGHT * int(n);
    char why[256] = "";
    GpuTexture render, blend;
    if (s_scaled_gate != nullptr && !s_scaled_gate(n)) {
        std::snprintf(why, sizeof why, "%dx%d refused", w, h);
    } else if (CreateGpuTexture(render, w, h, why, sizeof why)) {
        // The result is not looked at here because the test below asks both textures; if only the
        // first was made, the failure path releases it.
        CreateGpuTexture(blend, w, h, why, sizeof why);
    }
    if (render && blend) {
        // The old pair is released only once both new textures exist, so a failed attempt leaves
        // the targets in use as they were.
        ReleaseGpuTexture(scaled_blend_sample);
        ReleaseGpuTexture(scaled_vram_render);
        scaled_vram_render = render;
        scaled_blend_sample = blend;
        RetireGpu();
        return true;
    }
    LUMO_LOGE("scaled VRAM texture creation failed (%dx): %s", int(n), why);
    ReleaseGpuTexture(render);
    ReleaseGpuTexture(blend);
    RetireGpu();
    return false;
}

void ApplyPendingInternalRes() {
    // Antialiasing is done by drawing at twice the asked scale, so a request of 4 needs a factor
    // of 8.
    uint32_t n = set_internal_res * (set_antialiasing ? 2 : 1);
    if (n > 1) {
        // A limit of 4096 allows 4096 / 1024 = 4, so a factor of 8 falls back to 4. The outer
        // maximum keeps the result at 1 or more when the limit is below the native width.
        const uint32_t largest = uint32_t(std::max(std::min(MaxTextureSize(), kMaxScaledWidth) / VRAM_WIDTH, 1));
        if (largest < n) {
            if (s_fallback_logged_from != n || s_fallback_logged_to != largest) {
                lumo_log(LUMO_LOG_WARN, LUMO_LOG_FILE, __LINE__, "AdjustInternalRes",
                         "internal resolution %dx exceeds max texture size, fallback to internal resolution %dx",
                         int(n), int(largest));
                s_fallback_logged_from = n;
                s_fallback_logged_to = largest;
            }
            n = largest;
        }
    }
    // A requested feature needs the separate target even at factor 1, where it has the same size
    // as native memory.
    const bool wanted = n > 1 || AnyFeatureRequested();
    const bool exists = bool(scaled_vram_render);
    // Nothing is flushed or rebuilt when requests and values in force agree. The target's
    // existence is compared as well, so a needed but absent target is still made.
    if (n == internal_res && antialiasing == set_antialiasing && geometry_correction == set_geometry_correction &&
        effect_geometry_correction == set_effect_geometry_correction && model_filtering == set_model_filtering &&
        sprite_filtering == set_sprite_filtering && exists == wanted)
        return;
    // The requests stay stored when there is no usable window yet, and a later call picks them up.
    if (!WindowReady() || gpu_failed) return;

    // Queued primitives belong to the old scale and options, so they are drawn before anything
    // changes.
    Draw_FlushBuffer();
    Lumo_GpuResetInterpolation();

    if (wanted && (n != internal_res || !exists)) {
        // Display textures go first and submitted work is waited for, since that work may still
        // use the targets about to be replaced.
        ReleaseTransientDisplayTextures();
        SubmitCmdAndWait();
        RetireGpu();
        if (CreateScaledVramTarget(n)) {
            CopyNativeIntoScaled();
        } else {
            // The request cannot be met: what is in force stays, and the
            // requests say so, so that the getters report it.
            set_antialiasing = antialiasing;
            // The factor in force is turned back into a request without the doubling: 4 with
            // antialiasing becomes 2.
            set_internal_res = internal_res / (antialiasing ? 2 : 1);
            if (exists) {
                // The previous target stays, with the features it serves.
            } else if (n == 1 || !AnyFeatureRequested()) {
                // Either factor 1 was the one that just failed, or no feature needs a target, so
                // there is no smaller attempt to make.
                ClearFeatureRequests();
            } else if (CreateScaledVramTarget(1)) {
                // The features still work on a target of native size, so only the resolution
                // request is lost.
                CopyNativeIntoScaled();
            } else {
                // Without a target the features cannot run; clearing the requests here means the
                // assignments below switch them off too.
                ClearFeatureRequests();
            }
            // The rest of the function stores and logs n, so it must be the factor that stayed in
            // force rather than the one that failed.
            n = internal_res;
        }
    } else if (!wanted && exists) {
        ReleaseTransientDisplayTextures();
        ReleaseGpuTexture(scaled_vram_render);
        ReleaseGpuTexture(scaled_blend_sample);
    }
    // This comes after the failure handling because that may have changed the request back.
    if (!set_antialiasing) {
        ReleaseGpuTexture(antialias_display);
        antialias_width = antialias_height = 0;
    }

    // From here on the requests, corrected where needed, become the values in force.
    internal_res = n;
    antialiasing = set_antialiasing;
    geometry_correction = set_geometry_correction;
    effect_geometry_correction = set_effect_geometry_correction;
    model_filtering = set_model_filtering;
    sprite_filtering = set_sprite_filtering;
    if (geometry_correction || effect_geometry_correction) {
        // Each change applied with a correction on starts its trace budget and polygon counts
        // afresh, so the numbers describe the new setting only.
        pgxp_trace_budget = 4;
        pgxp_valid_polygons = pgxp_fallback_polygons = pgxp_none_polygons = 0;
        pgxp_mixed_polygons = pgxp_nonfinite_polygons = 0;
        Lumo_PgxpTraceReasonsEnable(1);
    } else {
        Lumo_PgxpTraceReasonsEnable(0);
    }
    SwitchPreciseGeometry(geometry_correction, effect_geometry_correction, model_filtering);
    Lumo_PgxpSetEffectEnabled(effect_geometry_correction ? 1 : 0);
    UpdateScissor();
    LUMO_LOGI("internal resolution set to %dx (%dx%d), geometry_correction=%d", int(n), VRAM_WIDTH * int(n),
              VRAM_HEIGHT * int(n), geometry_correction ? 1 : 0);
}

// --------------------------------------------------------- video options --

int Lumo_VideoSetInternalResolution(int multiplier) {
    if (gpu_failed) return -1;
    // Too large a value is refused, not lowered to 8, and the earlier request stays.
    if (multiplier > 8) {
        LUMO_LOGW("internal resolution %dx exceeds maximum value of %dx", multiplier, 8);
        return -1;
    }
    if (multiplier < 1) return -1;
    set_internal_res = uint32_t(multiplier);
    // Without a ready window the call still succeeds, as the request is only stored.
    if (WindowReady()) ApplyPendingInternalRes();
    return 0;
}

// Reports the value in force without the doubling, so after a fallback it can differ from what was
// asked.
unsigned Lumo_VideoGetInternalResolution() { return antialiasing ? internal_res / 2 : internal_res; }

int Lumo_VideoSetAntialiasing(int enabled) {
    if (gpu_failed) return -1;
    set_antialiasing = enabled != 0;
    if (sdl3_window != nullptr) ApplyPendingInternalRes();
    return 0;
}

int Lumo_VideoSetGeometryCorrection(int enabled) {
    if (gpu_failed) return -1;
    set_geometry_correction = enabled != 0;
    // With no window there is no target to build, so the option takes effect directly; otherwise
    // the apply step decides.
    if (sdl3_window != nullptr) {
        ApplyPendingInternalRes();
    } else {
        geometry_correction = set_geometry_correction;
        SwitchPreciseGeometry(set_geometry_correction, set_effect_geometry_correction, set_model_filtering);
    }
    return 0;
}

int Lumo_VideoSetEffectGeometryCorrection(int enabled) {
    if (gpu_failed) return -1;
    set_effect_geometry_correction = enabled != 0;
    // The effect switch is set at once, since the apply step may return early. When the apply step
    // does run to its end, it sets the switch again from the value that came into force.
    Lumo_PgxpSetEffectEnabled(enabled != 0 ? 1 : 0);
    if (sdl3_window != nullptr) {
        ApplyPendingInternalRes();
    } else {
        effect_geometry_correction = set_effect_geometry_correction;
        SwitchPreciseGeometry(set_geometry_correction, set_effect_geometry_correction, set_model_filtering);
    }
    return 0;
}

int Lumo_VideoSetModelFiltering(int enabled) {
    if (gpu_failed) return -1;
    set_model_filtering = enabled != 0;
    if (sdl3_window != nullptr) {
        ApplyPendingInternalRes();
    } else {
        model_filtering = set_model_filtering;
        SwitchPreciseGeometry(set_geometry_correction, set_effect_geometry_correction, set_model_filtering);
    }
    return 0;
}

int Lumo_VideoSetSpriteFiltering(int enabled) {
    if (gpu_failed) return -1;
    set_sprite_filtering = enabled != 0;
    if (sdl3_window == nullptr) {
        sprite_filtering = set_sprite_filtering;
        return 0;
    }
    ApplyPendingInternalRes();
    // The apply step clears the request when no target could be made for it, so a mismatch here
    // tells the caller that filtering was not granted.
    return set_sprite_filtering == (enabled != 0) ? 0 : -1;
}

int Lumo_VideoSetDynamicLighting(int enabled) {
    if (gpu_failed) return -1;
    // Lighting plays no part in choosing the targets, so nothing has to be applied.
    dynamic_lighting = enabled != 0;
    return 0;
}

// These getters report the requests, which can be ahead of the values in force until a window is
// ready.
int Lumo_VideoGetGeometryCorrection() { return set_geometry_correction ? 1 : 0; }
int Lumo_VideoGetAntialiasing() { return set_antialiasing ? 1 : 0; }
int Lumo_VideoGetModelFiltering() { return set_model_filtering ? 1 : 0; }
int Lumo_VideoGetSpriteFiltering() { return set_sprite_filtering ? 1 : 0; }
int Lumo_VideoGetEffectGeometryCorrection() { return set_effect_geometry_correction ? 1 : 0; }
int Lumo_VideoGetDynamicLighting() { return dynamic_lighting ? 1 : 0; }

LumoDitherMode Lumo_VideoGetDitheringMode() { return dither_mode; }

int Lumo_VideoSetDitheringMode(int mode) {
    if (mode != LUMO_DITHER_AUTO && mode != LUMO_DITHER_OFF) return -1;
    // Queued primitives were converted under the old mode and must be drawn
    // with it.
    if (mode != dither_mode && is_platform_initialized && !gpu_failed) Draw_FlushBuffer();
    dither_mode = LumoDitherMode(mode);
    return 0;
}

int Lumo_VideoSetAspectMode(int mode) {
    if (mode != LUMO_ASPECT_DISPLAY && mode != LUMO_ASPECT_SQUARE) return -1;
    aspect_mode = LumoAspectMode(mode);
    return 0;
}

int Lumo_VideoGetAspectMode() { return aspect_mode; }

// ------------------------------------------------------- change tracking --

void MarkVramDirty(SDL_Rect rect) {
    if (Empty(rect)) return;
    // A rectangle that reaches outside video memory (a fill can) still wrote
    // its inside part, so the shadow forgets that part too.
    const SDL_Rect inside = ClipToVram(rect);
    if (Empty(inside)) return;
    ForgetShadow(inside);
    AdvanceFontWatches(inside);
    if (Empty(vram_dirty)) {
        vram_dirty = inside;
    } else {
        // The union is a single enclosing box, so it can take in pixels nobody wrote: 10 x 10
        // areas at x 0 and x 100 on one line join into 110 x 10.
        SDL_Rect joined;
        SDL_UnionRect(&vram_dirty, &inside, &joined);
        vram_dirty = joined;
    }
}

void SyncNativeVramToScaled(int x, int y, int w, int h) {
    // The in-between target is updated only if it was made for the current factor; at another
    // scale the coordinates below would land in the wrong place.
    const bool interpolated = interpolated_vram && interpolated_scale == internal_res;
    if (!scaled_vram_render && !interpolated) return;
    const SDL_Rect r = ClipToVram(SDL_Rect{x, y, w, h});
    if (Empty(r) || !vram_render) return;
    // Room is reserved for both possible blits before the first, so the two targets are not left
    // half updated.
    if (ReserveDrawDescriptors(2) == nullptr) return;
    PrepareBlit();
    // At factor 4, a 16 x 8 area at (10, 20) lands at (40, 80) with size 64 x 32.
    const int n = int(internal_res);
    if (scaled_vram_render)
        Blit(vram_render, r.x, r.y, r.w, r.h, scaled_vram_render, r.x * n, r.y * n, r.w * n, r.h * n);
    if (interpolated) Blit(vram_render, r.x, r.y, r.w, r.h, interpolated_vram, r.x * n, r.y * n, r.w * n, r.h * n);
    UnbindFramebuffers();
}

// ------------------------------------------------------------ transfers --

void Draw_ClearImage(const RECT* rect, uint8_t r, uint8_t g, uint8_t b) {
    // A headless run keeps its video memory in the software rasterizer, so the shadow, dirty area
    // and targets of this file stay out of it.
    if (DrawHeadless()) {
        software_rasterizer.clear_image(rect, r, g, b);
        return;
    }
    if (!GpuReady() || !vram_render || !pipe_clear) return;
    // Sizes below 1 fill nothing (as the software rasterizer); the quad is
    // limited to video memory so its corners stay within 16 bits.
    if (rect->w < 1 || rect->h < 1) return;
    const SDL_Rect whole = RectOf(rect);
    const SDL_Rect area = ClipToVram(whole);
    if (Empty(area)) return;

    // The low three bits are dropped first, so the colour is one that 15 bits can hold: 200
    // becomes 25 and then 206.
    const auto expand = [](uint8_t c) { return uint8_t(((c >> 3) * 255 + 15) / 31); };
    Vertex quad[4] = {};
    // The corners run top left, top right, bottom left, bottom right, the order a triangle strip
    // needs to cover the rectangle.
    const int16_t xs[4] = {int16_t(area.x), int16_t(area.x + area.w), int16_t(area.x), int16_t(area.x + area.w)};
    const int16_t ys[4] = {int16_t(area.y), int16_t(area.y), int16_t(area.y + area.h), int16_t(area.y + area.h)};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = xs[i];
        quad[i].y = ys[i];
        quad[i].r = expand(r);
        quad[i].g = expand(g);
        quad[i].b = expand(b);
        // Zero alpha stands for a clear mask bit in filled pixels.
        quad[i].a = 0;
    }
    glBindBuffer(GL_ARRAY_BUFFER, clear_vbuf);
    // Invalidating lets the driver hand out new storage instead of waiting for an earlier fill
    // that still reads the buffer.
    void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, sizeof quad, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) {
        LUMO_LOGE("SDL_MapGPUTransferBuffer: %s", GlErrorText(glGetError()));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    std::memcpy(mapped, quad, sizeof quad);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (ReserveDrawDescriptors(1) == nullptr) return;

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, vram_render.framebuffer);
    glViewport(0, 0, VRAM_WIDTH, VRAM_HEIGHT);
    // A fill goes to its own rectangle whatever the current drawing area is, so the scissor must
    // not cut it.
    glDisable(GL_SCISSOR_TEST);
    BindPipeline(pipe_clear);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    UnbindFramebuffers();

    MarkVramDirty(whole);
    SyncNativeVramToScaled(area.x, area.y, area.w, area.h);
}

void Draw_LoadImage(const RECT* rect, const uint16_t* pixels) {
    if (DrawHeadless()) {
        software_rasterizer.load_image(rect, pixels);
        return;
    }
    if (!GpuReady() || !vram_render) return;
    // An empty upload is quietly ignored before the bounds check, so it does not cause a warning.
    if (rect->w == 0 || rect->h == 0) return;
    if (!TransferFits(rect, "upload")) return;
    const SDL_Rect area = RectOf(rect);
    const int stride = area.w;
    const uint16_t* first = pixels;
    if (AcquireCmd() == nullptr) return;

    // Each 16-bit source pixel takes four bytes in the transfer buffer, and rows follow one
    // another without gaps.
    const GLsizeiptr bytes = GLsizeiptr(area.w) * area.h * 4;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, tex_upload_transfer);
    auto* mapped = static_cast<uint8_t*>(
        glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (mapped == nullptr) {
        LUMO_LOGE("SDL_MapGPUTransferBuffer: %s", GlErrorText(glGetError()));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return;
    }
    for (int j = 0; j < area.h; ++j) ExpandRow(first + size_t(j) * stride, area.w, mapped + size_t(j) * area.w * 4);
    // GL may not read from a buffer that is still mapped, so this has to precede the texture
    // update.
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, vram_render.texture);
    // With an unpack buffer bound, the null pointer means offset 0 in that buffer.
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.x, area.y, area.w, area.h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Marking clears the shadow's known flags over the area, so it must come before the loop that
    // sets them; the other way round, each upload would forget itself.
    MarkVramDirty(area);

    for (int j = 0; j < area.h; ++j) {
        const size_t at = size_t(area.y + j) * VRAM_WIDTH + size_t(area.x);
        std::memcpy(murn_words + at, first + size_t(j) * stride, size_t(area.w) * 2);
        std::memset(murn_known + at, 1, size_t(area.w));
    }

    // Textures are always sampled from the native copy, so uploads beyond the
    // drawn and displayed part (texture pages) stay out of the scaled targets.
    const int limit_x = std::max({640, scissor_rect.x + scissor_rect.w, display_area.x + display_size.x});
    const int limit_y = std::max({480, scissor_rect.y + scissor_rect.h, display_area.y + display_size.y});
    // Only the part up to the limits is synced. With a limit of 640, an upload at x 600 of width
    // 100 syncs 40 columns, while one at x 700 gives a negative width and syncs none.
    const int w = std::min(area.x + area.w, limit_x) - area.x;
    const int h = std::min(area.y + area.h, limit_y) - area.y;
    if (w > 0 && h > 0) SyncNativeVramToScaled(area.x, area.y, w, h);
}

void Draw_StoreImage(const RECT* rect, uint16_t* pixels) {
    if (DrawHeadless()) {
        software_rasterizer.store_image(rect, pixels);
        return;
    }
    if (!GpuReady() || !vram_render) return;
    if (rect->w == 0 || rect->h == 0) return;
    if (!TransferFits(rect, "download")) return;
    const SDL_Rect area = RectOf(rect);
    const int stride = area.w;
    uint16_t* first = pixels;

    // Queued drawing that could reach the area is flushed before the shadow is consulted, or old
    // words might be returned. Without such an overlap the queue can wait.
    if (n_vertices > 0 && Touches(area, scissor_rect)) Draw_FlushBuffer();
    bool known = true;
    // A single unknown pixel sends the whole rectangle to the GPU path; the two sources are not
    // mixed.
    for (int j = 0; j < area.h && known; ++j) {
        const uint8_t* row = murn_known + size_t(area.y + j) * VRAM_WIDTH + area.x;
        known = std::all_of(row, row + area.w, [](uint8_t k) { return k == 1; });
    }
    if (known) {
        for (int j = 0; j < area.h; ++j)
            std::memcpy(first + size_t(j) * stride, murn_words + size_t(area.y + j) * VRAM_WIDTH + area.x,
                        size_t(area.w) * 2);
        return;
    }

    // The download reads video memory itself, so whatever is still queued has to be drawn first.
    Draw_FlushBuffer();
    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(size_t(area.w) * area.h * 4));
    if (rgba == nullptr) return;
    // If the download fails, the caller's pixels are left as they were.
    if (DownloadVramRegionAsRGBA8888(area.x, area.y, area.w, area.h, rgba)) {
        for (int j = 0; j < area.h; ++j) {
            for (int i = 0; i < area.w; ++i) {
                uint32_t p;
                std::memcpy(&p, rgba + (size_t(j) * area.w + i) * 4, 4);
                first[size_t(j) * stride + i] = ConvertRgba8888ToRgb5551(p);
            }
        }
    }
    std::free(rgba);
}

void Draw_MoveImage(const RECT* rect, int dst_x, int dst_y) {
    if (DrawHeadless()) {
        software_rasterizer.move_image(rect, dst_x, dst_y);
        return;
    }
    if (!GpuReady() || !vram_render || !vram_sample) return;
    // A move onto itself changes nothing, so it returns before paying for a flush.
    if (rect->x == dst_x && rect->y == dst_y) return;
    Draw_FlushBuffer();

    // A corner is clamped without shortening the size: a source at x -5 with width 20 becomes x 0,
    // still 20 wide, so it reads other columns than asked.
    const int sx = std::clamp(int(rect->x), 0, VRAM_WIDTH - 1), sy = std::clamp(int(rect->y), 0, VRAM_HEIGHT - 1);
    const int w = std::clamp(int(rect->w), 0, VRAM_WIDTH - sx), h = std::clamp(int(rect->h), 0, VRAM_HEIGHT - sy);
    const int dx = std::clamp(dst_x, 0, VRAM_WIDTH - 1), dy = std::clamp(dst_y, 0, VRAM_HEIGHT - 1);
    // The size is cut again to what fits at the destination: 64 columns moved to x 1000 become 24.
    const int cw = std::min(w, VRAM_WIDTH - dx), ch = std::min(h, VRAM_HEIGHT - dy);
    if (sx != rect->x || sy != rect->y || cw != rect->w || ch != rect->h || dx != dst_x || dy != dst_y) {
        LUMO_LOGW("params out of bounds: src=(%d,%d,%d,%d)->(%d,%d,%d,%d) dst=(%d,%d)->(%d,%d)", rect->x, rect->y,
                  rect->w, rect->h, sx, sy, cw, ch, dst_x, dst_y, dx, dy);
    }
    if (cw == 0 || ch == 0) {
        LUMO_LOGW("nothing to copy");
        return;
    }
    if (AcquireCmd() == nullptr) return;

    const SDL_Rect src{sx, sy, cw, ch}, dst{dx, dy, cw, ch};
    PrepareBlit();
    if (Touches(src, dst)) {
        // GL leaves copies within one texture undefined where they overlap,
        // so each row bounces through the sampling copy; rows go top first,
        // as on the console.
        for (int j = 0; j < ch; ++j) {
            // Going top first matters when moving down: with a shift of one row, row 0 is written
            // over row 1 before row 1 is read, so the first row repeats downwards.
            Blit(vram_render, sx, sy + j, cw, 1, vram_sample, sx, sy + j, cw, 1);
            Blit(vram_sample, sx, sy + j, cw, 1, vram_render, dx, dy + j, cw, 1);
        }
    } else {
        // Areas that do not overlap give the same result in one step, so two blits replace two for
        // each row.
        Blit(vram_render, sx, sy, cw, ch, vram_sample, sx, sy, cw, ch);
        Blit(vram_sample, sx, sy, cw, ch, vram_render, dx, dy, cw, ch);
    }
    UnbindFramebuffers();
    MarkVramDirty(dst);
    // The source loses its known flags as well, so a later read-back of either area goes to the
    // GPU until it is uploaded again.
    MarkVramDirty(src);
    SyncNativeVramToScaled(dx, dy, cw, ch);
}

bool DownloadVramRegionAsRGBA8888(int x, int y, int w, int h, uint8_t* out) {
    // A region that is empty or not wholly inside is refused rather than clipped, because the
    // caller's buffer is laid out for exactly w x h pixels.
    if (x < 0 || y < 0 || x > VRAM_WIDTH - 1 || y > VRAM_HEIGHT - 1 || w <= 0 || h <= 0) return false;
    if (x + w > VRAM_WIDTH || y + h > VRAM_HEIGHT || out == nullptr) return false;
    if (DrawHeadless()) {
        const uint16_t* vram = SoftwareRasterizer_GetVram();
        for (int j = 0; j < h; ++j) ExpandRow(vram + size_t(y + j) * SW_VRAM_WIDTH + x, w, out + size_t(j) * w * 4);
        return true;
    }
    if (!GpuReady() || !vram_render) return false;
    if (AcquireCmd() == nullptr) return false;
    // Only real GPU read-backs are counted, so a read served by the shadow or by the software
    // rasterizer leaves the number unchanged.
    ++s_gpu_downloads;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, vram_render.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, tex_download_transfer);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The pixels go to offset 0 of the bound pack buffer and not to client memory; they may be
    // mapped only after the wait below has succeeded.
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    UnbindFramebuffers();
    bool ok = SubmitCmdAndWait();
    if (ok) {
        const GLsizeiptr bytes = GLsizeiptr(w) * h * 4;
        const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
        if (mapped == nullptr) {
            LUMO_LOGE("SDL_MapGPUTransferBuffer: %s", GlErrorText(glGetError()));
            ok = false;
        } else {
            std::memcpy(out, mapped, size_t(bytes));
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return ok;
}

// Returns a malloc block of w * h * 3 bytes that the caller must free, or null if the size, the
// allocation or the download fails.
uint8_t* AllocRgb888Region(int x, int y, int w, int h) {
    const bool software = DrawHeadless();
    if (!software && (!GpuReady() || !vram_render)) {
        LUMO_LOGE("GPU device not initialized");
        return nullptr;
    }
    if (w <= 0 || h <= 0) return nullptr;
    auto* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
    auto* rgba = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    // Freeing a null pointer does nothing, so this one branch serves whichever step failed.
    if (rgb == nullptr || rgba == nullptr || !DownloadVramRegionAsRGBA8888(x, y, w, h, rgba)) {
        std::free(rgb);
        std::free(rgba);
        return nullptr;
    }
    // Red, green and blue are the first three bytes of each pixel; the fourth, alpha, is left
    // behind.
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) std::memcpy(rgb + i * 3, rgba + i * 4, 3);
    std::free(rgba);
    return rgb;
}

// ------------------------------------------------------------ test seams --

ScaledTargetGate Vram_SetScaledTargetGateForTest(ScaledTargetGate gate) {
    // The previous gate is handed back so that a test can restore it.
    const ScaledTargetGate previous = s_scaled_gate;
    s_scaled_gate = gate;
    return previous;
}

void Vram_SetMaxTextureSizeForTest(int size) {
    s_max_texture_size_override = size;
    // Forgetting the last reported pair lets the same fallback be logged again under the new
    // limit.
    s_fallback_logged_from = s_fallback_logged_to = 0;
}

uint64_t Vram_GpuDownloadsForTest() { return s_gpu_downloads; }
