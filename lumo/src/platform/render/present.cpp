// Presentation: once per host frame the displayed rectangle of video memory
// (or the 24-bit picture, or the whole memory in the debug view) goes into
// the window, fitted to the game's aspect ratio with black bars, the host
// overlay on top, then the swap.
//
// The window's default framebuffer is the swapchain. It is usable while the
// window is shown, not minimised and has a drawable size; that is checked on
// every present, so a window that goes away just stops receiving pictures.
// Every texture keeps row y of video memory at framebuffer row y; the single
// blit into the window is the only place the picture is turned upright.
#define LUMO_LOG_FILE "lumo/src/platform/render/present"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_title.h"
#include "platform/render/interp.h"
#include "platform/render/overlay_gpu.h"
#include "platform/render/widescreen.h"
#include "platform/video.h"

// ----------------------------------------------------------- display state --

Posi display_area = {0, 0};
Posi display_size = {256, 240};
bool display_rgb24;
bool display_double_height;
bool is_pal;
bool disp_on;
int set_disp_horiz = 256;
int set_disp_vert = 240;

// ---------------------------------------------------- presentation textures --

GpuTexture presentation_display;
int presentation_width, presentation_height;
GpuTexture antialias_display;
int antialias_width, antialias_height;
GpuTexture prescale_display;
int prescale_width, prescale_height;
float actual_present_fps;
uint64_t window_frame_count;

namespace {

constexpr GLuint64 kFrameFenceTimeoutNs = 10'000'000'000ull;

GpuTexture rgb24_display;  // 1024 x 512, a 24-bit picture expanded to RGBA
GpuTexture title_texture;  // the composed title picture
unsigned title_uploaded;
bool title_uploaded_valid;

bool driver_present_pending;
bool present_commit_pending;
bool present_commit_mid;

uint64_t present_window_start;  // ms; 0 when no window is open
unsigned present_window_frames;
unsigned present_window_mid;

GLsync frame_fences[2];
int frame_fence_idx;

bool resize_watch_installed;

void StampFinish() { finish_time = Pacing_Now(); }

void CloseRateWindow() {
    present_window_start = 0;
    present_window_frames = 0;
    present_window_mid = 0;
    actual_present_fps = 0.0f;
}

// Blits and clears obey the scissor and the colour mask: both neutral.
void NeutralBlitState() {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ClearToBlack(GLuint framebuffer) {
    static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    NeutralBlitState();
    glClearBufferfv(GL_COLOR, 0, kBlack);
}

// Makes `t` a w x h texture, keeping it when it already is; false (and sizes
// 0) when it cannot be made.
bool EnsureTexture(GpuTexture& t, int& tw, int& th, int w, int h) {
    if (t && tw == w && th == h) return true;
    ReleaseGpuTexture(t);
    tw = th = 0;
    if (w <= 0 || h <= 0 || !CreateGpuTexture(t, w, h)) return false;
    tw = w;
    th = h;
    return true;
}

// Puts back every GL state the renderer's drawing relies on, whatever the
// overlay callback left: bindings, enables, pixel-store parameters.
void RestoreRendererGlState() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_PRIMITIVE_RESTART);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_PROGRAM_POINT_SIZE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glUseProgram(0);
    glBindVertexArray(0);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (GLint u = std::min(units, 16) - 1; u >= 0; --u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(GLuint(u), 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, prim_vertex_ubo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, prim_fragment_ubo);
    for (GLenum p : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT,
                     GL_UNPACK_SKIP_IMAGES, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                     GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES})
        glPixelStorei(p, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
}

// Uploads w x h RGBA pixels (rows `row_pixels` apart) into the top-left of `t`.
void UploadRgba(const GpuTexture& t, const void* pixels, int w, int h, int row_pixels) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pixels == w ? 0 : row_pixels);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The 24-bit picture for this present: the composed title picture when a
// backdrop applies, else the displayed rectangle expanded into rgb24_display.
// False when there is none.
bool Prepare24BitSource(const GpuTexture** texture, SDL_Rect* region) {
    const int w = display_size.x, h = display_size.y;
    uint8_t* rgb = Sdl3Common_ReadRgb24(display_area.x, display_area.y, w, h);
    title_present_active = false;
    if (rgb == nullptr) return false;
    bool ok = false;
    if (SDL_Surface* title = BuildTitleDisplay(rgb)) {
        int tw = title_texture.width, th = title_texture.height;
        if (tw != title->w || th != title->h) title_uploaded_valid = false;
        if (EnsureTexture(title_texture, tw, th, title->w, title->h)) {
            if (!title_uploaded_valid || title_uploaded != title_generation) {
                UploadRgba(title_texture, title->pixels, title->w, title->h, title->pitch / 4);
                title_uploaded = title_generation;
                title_uploaded_valid = true;
            }
            *texture = &title_texture;
            *region = SDL_Rect{0, 0, title->w, title->h};
            title_present_active = true;
            ok = true;
        }
    }
    if (!ok && w > 0 && h > 0 && w <= VRAM_WIDTH && h <= VRAM_HEIGHT) {
        int rw = rgb24_display.width, rh = rgb24_display.height;
        if (EnsureTexture(rgb24_display, rw, rh, VRAM_WIDTH, VRAM_HEIGHT)) {
            std::vector<uint8_t> rgba(size_t(w) * h * 4);
            for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
                std::memcpy(&rgba[i * 4], rgb + i * 3, 3);
                rgba[i * 4 + 3] = 255;
            }
            UploadRgba(rgb24_display, rgba.data(), w, h, w);
            *texture = &rgb24_display;
            *region = SDL_Rect{0, 0, w, h};
            ok = true;
        }
    }
    std::free(rgb);
    return ok;
}

void RecordPresentedCommit() {
    present_commit_pending = false;
    const uint64_t now = std::max<uint64_t>(SDL_GetTicks64(), 1);
    if (present_window_start == 0) {
        present_window_start = now;
        present_window_frames = 0;
        present_window_mid = 0;
        return;
    }
    present_window_frames++;
    if (present_commit_mid) present_window_mid++;
    const uint64_t elapsed = now - present_window_start;
    if (elapsed < 1000) return;
    actual_present_fps = float(double(present_window_frames) * 1000.0 / double(elapsed));
    LUMO_LOGI("[Presentation FPS] actual=%.1f midpoint=%.1f requested=%d effective=%d logic=original elapsed_ms=%llu",
              double(actual_present_fps), double(present_window_mid) * 1000.0 / double(elapsed),
              interpolation_requested ? 1 : 0, interpolation_enabled ? 1 : 0,
              static_cast<unsigned long long>(elapsed));
    present_window_start = now;
    present_window_frames = 0;
    present_window_mid = 0;
}

// The precision statistics of the frames since the last sample, while the
// samples an internal-resolution change armed last.
void LogPrecisionSample() {
    if (pgxp_trace_budget == 0 || (pgxp_valid_polygons == 0 && pgxp_fallback_polygons == 0)) return;
    LumoPgxpReasons reasons{};
    Lumo_PgxpTraceReasonsTake(&reasons);
    const unsigned requested = antialiasing ? internal_res / 2 : internal_res;
    LUMO_LOGI("GPU precision sample requested_scale=%u physical_scale=%u AA=%d geometry_requested=%d "
              "geometry_effective=%d effect_requested=%d effect_effective=%d filtering=%d polygons_precision=%llu "
              "polygons_fallback=%llu polygons_nonfinite=%llu (fallback also includes ordinary2D polygons; model "
              "jitter cause unconfirmed)",
              requested, unsigned(internal_res), antialiasing ? 1 : 0, set_geometry_correction ? 1 : 0,
              geometry_correction ? 1 : 0, set_effect_geometry_correction ? 1 : 0,
              effect_geometry_correction ? 1 : 0, model_filtering ? 1 : 0,
              static_cast<unsigned long long>(pgxp_valid_polygons),
              static_cast<unsigned long long>(pgxp_fallback_polygons),
              static_cast<unsigned long long>(pgxp_nonfinite_polygons));
    LUMO_LOGI("GPU precision reasons matrix_high=%llu matrix_integer=%llu xy_clip=%llu xy_disagree=%llu "
              "lookup_hit=%llu lookup_miss=%llu copy_hit=%llu copy_miss=%llu polygon_mixed=%llu polygon_none=%llu "
              "(lookups include ordinary2D; model identity unobserved)",
              static_cast<unsigned long long>(reasons.matrix_high),
              static_cast<unsigned long long>(reasons.matrix_integer),
              static_cast<unsigned long long>(reasons.xy_clip), static_cast<unsigned long long>(reasons.xy_disagree),
              static_cast<unsigned long long>(reasons.lookup_hit),
              static_cast<unsigned long long>(reasons.lookup_miss),
              static_cast<unsigned long long>(reasons.copy_hit), static_cast<unsigned long long>(reasons.copy_miss),
              static_cast<unsigned long long>(pgxp_mixed_polygons),
              static_cast<unsigned long long>(pgxp_none_polygons));
    const uint32_t samples = std::min<uint32_t>(reasons.samples, 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const LumoPgxpReasonSample& s = reasons.sample[i];
        LUMO_LOGI("GPU precision rejection sample=%u reason_bits=%u projected=%.5f,%.5f integer=%.5f,%.5f "
                  "depth=%.5f (clip=1 disagreement=2)",
                  unsigned(i), unsigned(s.reason), double(s.expected_x), double(s.expected_y), double(s.actual_x),
                  double(s.actual_y), double(s.depth));
    }
    pgxp_trace_budget--;
    pgxp_valid_polygons = pgxp_fallback_polygons = pgxp_none_polygons = 0;
    pgxp_mixed_polygons = pgxp_nonfinite_polygons = 0;
    if (pgxp_trace_budget == 0) Lumo_PgxpTraceReasonsEnable(0);
}

// Frames that reach no window are bounded to two in flight.
void SubmitThroughFenceRing() {
    GLsync& slot = frame_fences[frame_fence_idx];
    if (slot != nullptr) {
        const GLenum waited = glClientWaitSync(slot, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameFenceTimeoutNs);
        glDeleteSync(slot);
        slot = nullptr;
        if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
            GpuFail("frame SDL_WaitForGPUFences", true, waited == GL_TIMEOUT_EXPIRED ? "timeout" : "wait failed");
            return;
        }
    }
    if (driver_present_pending) {
        driver_present_pending = false;
        PaceDriverPresent();
    }
    if (!SubmitCmd()) return;
    slot = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (slot == nullptr) {
        GpuFail("frame submit/fence", true, "no fence");
        return;
    }
    if (present_commit_pending) RecordPresentedCommit();
    frame_fence_idx = (frame_fence_idx + 1) & 1;
}

// The window can take a picture now: shown, not minimised, with pixels.
bool SwapchainUsable(int* w, int* h) {
    const Uint32 flags = SDL_GetWindowFlags(sdl3_window);
    *w = *h = 0;
    if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & SDL_WINDOW_MINIMIZED) != 0) return false;
    SDL_GL_GetDrawableSize(sdl3_window, w, h);
    if (*w < 1 || *h < 1) return false;
    const bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_AtomicGet(&swapchain_resize_pending) != 0 || *w != swapchain_window_w || *h != swapchain_window_h ||
        fullscreen != swapchain_window_fullscreen) {
        // The default framebuffer follows the window by itself; only the
        // record of what it is changes.
        SDL_AtomicSet(&swapchain_resize_pending, 0);
        swapchain_window_w = *w;
        swapchain_window_h = *h;
        swapchain_window_fullscreen = fullscreen;
    }
    return true;
}

}  // namespace

// -------------------------------------------------------------------------

SDL_Rect PrepareDisplayTexture(const GpuTexture& source, SDL_Rect region, const GpuTexture** shown) {
    *shown = &source;
    if (region.w <= 0 || region.h <= 0) return region;
    if (!EnsureTexture(presentation_display, presentation_width, presentation_height, region.w, region.h))
        return region;

    // Only the part of the rectangle inside the source is copied; the rest
    // stays black rather than showing whatever lies beyond the texture.
    const SDL_Rect bounds{0, 0, source.width, source.height};
    SDL_Rect inside{};
    const bool any = SDL_IntersectRect(&region, &bounds, &inside) == SDL_TRUE;
    if (!any || inside.w != region.w || inside.h != region.h) ClearToBlack(presentation_display.framebuffer);
    NeutralBlitState();
    if (any) {
        const int dx = inside.x - region.x, dy = inside.y - region.y;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, presentation_display.framebuffer);
        glBlitFramebuffer(inside.x, inside.y, inside.x + inside.w, inside.y + inside.h, dx, dy, dx + inside.w,
                          dy + inside.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    *shown = &presentation_display;
    SDL_Rect out{0, 0, region.w, region.h};

    if (antialiasing) {
        const int aw = region.w / 2, ah = region.h / 2;
        if (EnsureTexture(antialias_display, antialias_width, antialias_height, aw, ah)) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, presentation_display.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, antialias_display.framebuffer);
            glBlitFramebuffer(0, 0, region.w, region.h, 0, 0, aw, ah, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            *shown = &antialias_display;
            out = SDL_Rect{0, 0, aw, ah};
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

void ReleaseTransientDisplayTextures() {
    if (gl_context == nullptr) return;
    // A GPU that cannot be waited for keeps every texture it may still read.
    if (!InterpReleaseTarget()) return;
    ReleaseGpuTexture(presentation_display);
    presentation_width = presentation_height = 0;
    ReleaseGpuTexture(antialias_display);
    antialias_width = antialias_height = 0;
    ReleaseGpuTexture(prescale_display);
    prescale_width = prescale_height = 0;
}

int WatchSwapchainResize(void*, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        SDL_Window* window = sdl3_window;
        if (window != nullptr && event->window.windowID == SDL_GetWindowID(window))
            SDL_AtomicSet(&swapchain_resize_pending, 1);
    }
    return 1;
}

void PresentStartup() {
    if (sdl3_window == nullptr || resize_watch_installed) return;
    SDL_AddEventWatch(WatchSwapchainResize, nullptr);
    resize_watch_installed = true;
}

void PresentShutdown() {
    if (resize_watch_installed) SDL_DelEventWatch(WatchSwapchainResize, nullptr);
    resize_watch_installed = false;
    if (gl_context != nullptr) {
        ReleaseTransientDisplayTextures();
        ReleaseGpuTexture(rgb24_display);
        ReleaseGpuTexture(title_texture);
        for (GLsync& fence : frame_fences) {
            if (fence != nullptr) glDeleteSync(fence);
            fence = nullptr;
        }
    }
    title_uploaded_valid = false;
    frame_fence_idx = 0;
    CloseRateWindow();
}

bool PlatformBackend_SetDriverVsync(bool enable) {
    if (gl_context == nullptr || !swapchain_ok || gpu_failed) return false;
    int mode = 1;
    if (!enable) {
        // No vsync when the driver allows it, else the vsync it keeps.
        if (swapchain_present_mode == 0 || SDL_GL_SetSwapInterval(0) == 0) {
            swapchain_present_mode = 0;
            return false;
        }
        mode = 1;
    }
    if (mode != swapchain_present_mode) {
        if (SDL_GL_SetSwapInterval(mode) != 0) {
            // Unlike a swapchain that is given up, the window keeps
            // presenting with the interval in force: only driver vsync is
            // not granted, and pacing falls back to its own limiter.
            LUMO_LOGE("could not set swapchain present mode: %s", SDL_GetError());
            swapchain_present_mode = SDL_GL_GetSwapInterval() == 0 ? 0 : -1;
            return false;
        }
        swapchain_present_mode = mode;
    }
    return enable && swapchain_present_mode == 1;
}

void PlatformBackend_Present() {
    frame_presented = false;
    present_commit_pending = false;
    driver_present_pending = false;
    if (HostClockPaused() || SDL_AtomicGet(&app_in_background) != 0) {
        CloseRateWindow();
        Lumo_GpuResetInterpolation();
    }
    if (gpu_failed) return;

    if (!is_platform_initialized) InitPlatform();
    if (headless_renderer || gpu_failed || !is_platform_init_successful || sdl3_window == nullptr ||
        gl_context == nullptr) {
        StampFinish();
        return;
    }
    if (SDL_AtomicGet(&app_in_background) != 0 && !ws_capture_active) {
        StampFinish();
        return;
    }

    Draw_FlushBuffer();
    ApplyPendingInternalRes();

    bool presentable = swapchain_ok && !present_skip;
    int window_w = 0, window_h = 0;
    // Checked for every renderer: the hidden one has no swapchain anyway.
    if (presentable && !ws_capture_active && !SwapchainUsable(&window_w, &window_h)) presentable = false;

    // The picture's source.
    const uint32_t speed = Lumo_VideoGetSpeed();
    bool mid = false;
    bool take24 = false;
    if (ws_capture_active) {
        if (display_rgb24) {
            take24 = true;
        } else if (speed != 1) {
            Lumo_GpuResetInterpolation();
        }
    } else {
        const bool possible = interp_pair_ready && interpolation_enabled && bool(interpolated_vram) &&
                              interpolated_scale == internal_res && interp_next_y >= 0 &&
                              interp_next_y <= VRAM_HEIGHT - display_size.y;
        if (possible) {
            if (display_rgb24) {
                take24 = true;
            } else if (debug_show_vram) {
                if (speed != 1) Lumo_GpuResetInterpolation();
            } else if (speed == 1) {
                if (interp_phase == 0) {
                    interp_phase = 1;
                } else {
                    mid = true;
                    interpolated_present_count++;
                }
            } else {
                Lumo_GpuResetInterpolation();
            }
        } else if (display_rgb24) {
            take24 = true;
        } else if (speed != 1) {
            Lumo_GpuResetInterpolation();
        }
    }
    interp_present_mid = mid;

    // The record is opened first so that the 24-bit picture is uploaded on
    // the renderer's own context.
    if (AcquireCmd() == nullptr) {
        StampFinish();
        return;
    }

    const GpuTexture* source24 = nullptr;
    SDL_Rect region24{};
    if (take24) {
        Lumo_GpuResetInterpolation();
        if (disp_on && !debug_show_vram && (presentable || ws_capture_active) &&
            !Prepare24BitSource(&source24, &region24))
            source24 = nullptr;
        // Reading the picture back from video memory submits the record to
        // wait for the GPU: the frame is drawn on a record of its own, which
        // the swap below then submits.
        if (AcquireCmd() == nullptr) {
            StampFinish();
            return;
        }
    }

    GLuint target = 0;
    int target_w = 0, target_h = 0;
    bool drawn = false;
    if (!presentable && !ws_capture_active) {
        if (LumoOverlayFrameCB frame = OverlayFrameCallback()) frame();
    } else if (ws_capture_active) {
        if (ws_capture) {
            target = ws_capture.framebuffer;
            target_w = ws_capture.width;
            target_h = ws_capture.height;
            drawn = true;
        }
    } else {
        target_w = window_w;
        target_h = window_h;
        driver_present_pending = true;
        frame_presented = true;
        present_commit_mid = mid;
        present_commit_pending = !HostClockPaused();
        drawn = true;
    }

    if (drawn) {
        // The window is drawn upside down from video memory's point of view.
        const bool flip = !ws_capture_active;
        ClearToBlack(target);
        if (disp_on && display_size.x > 0 && display_size.y > 0) {
            const bool scaled = bool(scaled_vram_render);
            const GpuTexture& vram = scaled ? scaled_vram_render : vram_render;
            const int n = scaled ? int(internal_res) : 1;
            double aspect = GetCurrentGameAspectRatio(display_size.x, display_size.y);
            const GpuTexture* source = nullptr;
            SDL_Rect region{};
            bool view = false;
            GLenum filter = GL_NEAREST;
            if (source24 != nullptr) {
                source = source24;
                region = region24;
                if (source24 == &title_texture && widescreen) aspect = 16.0 / 9.0;
            } else if (take24) {
                // No 24-bit picture this frame: black.
            } else if (debug_show_vram) {
                source = &vram;
                region = SDL_Rect{0, 0, VRAM_WIDTH * n, VRAM_HEIGHT * n};
                aspect = 2.0;
            } else {
                const GpuTexture& from = mid ? interpolated_vram : vram;
                const int row = mid ? interp_next_y : display_area.y;
                region = PrepareDisplayTexture(
                    from, SDL_Rect{display_area.x * n, row * n, display_size.x * n, display_size.y * n}, &source);
                view = true;
            }
            if (source != nullptr) {
                SDL_Rect dest = FitGameToWindow(aspect, target_w, target_h);
                if (view && widescreen && aspect > 0.0) {
                    WidescreenView wide{};
                    if (WidescreenPresentView(*source, region, unsigned(n), target_w, target_h, aspect, &wide) &&
                        wide.source != nullptr) {
                        source = wide.source;
                        region = wide.region;
                        dest = wide.dest;
                        filter = GL_LINEAR;
                    }
                }
                NeutralBlitState();
                glBindFramebuffer(GL_READ_FRAMEBUFFER, source->framebuffer);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
                const int top = flip ? target_h - dest.y : dest.y;
                const int bottom = flip ? target_h - dest.y - dest.h : dest.y + dest.h;
                glBlitFramebuffer(region.x, region.y, region.x + region.w, region.y + region.h, dest.x, top,
                                  dest.x + dest.w, bottom, GL_COLOR_BUFFER_BIT, filter);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        if (!ws_capture_active) {
            if (LumoOverlayFrameCB frame = OverlayFrameCallback()) frame();
            if (LumoOverlayRenderCB render = OverlayGpuRenderCallback()) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDisable(GL_BLEND);
                glDisable(GL_SCISSOR_TEST);
                glDisable(GL_DEPTH_TEST);
                glViewport(0, 0, target_w, target_h);
                render(target_w, target_h);
                // The overlay may have made its own context current.
                if (SDL_GL_GetCurrentContext() != gl_context) SDL_GL_MakeCurrent(sdl3_window, gl_context);
                RestoreRendererGlState();
            }
        }
    }

    StampFinish();
    LogPrecisionSample();

    if (gpu_failed) return;
    // A frame drawn into the window is swapped even when something during
    // the present (a callback reading video memory back) already submitted
    // the record: skipping the swap would leave the window without it.
    if (swapchain_ok && frame_presented) {
        if (driver_present_pending) {
            driver_present_pending = false;
            PaceDriverPresent();
        }
        if (!SubmitCmd()) {
            frame_presented = false;
            return;
        }
        SDL_GL_SwapWindow(sdl3_window);
        window_frame_count++;
        if (present_commit_pending) RecordPresentedCommit();
        return;
    }
    if (pending_cmd == nullptr) return;
    SubmitThroughFenceRing();
}
