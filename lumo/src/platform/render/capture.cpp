// Frame capture for screenshots and dumps: the picture as the player sees it
// (internal resolution, antialiasing, widescreen view, title backdrop), the
// displayed rectangle at native resolution, and all of video memory. Every
// buffer is RGB888, rows top to bottom, and belongs to the caller.
#define LUMO_LOG_FILE "lumo/src/platform/render/capture"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_title.h"
#include "platform/render/interp.h"
#include "platform/render/widescreen.h"
#include "platform/video.h"

namespace {

// The download buffer holds one native-size video memory picture at 4 bytes a pixel; larger
// pictures take several passes.
constexpr GLsizeiptr kDownloadBytes = GLsizeiptr(VRAM_WIDTH) * VRAM_HEIGHT * 4;

// Either pointer may be null here, so callers can use this to reject their own null arguments.
unsigned char* Fail(int* w, int* h) {
    if (w != nullptr) *w = 0;
    if (h != nullptr) *h = 0;
    return nullptr;
}

// Takes a possibly null buffer, so a failed read or allocation ends as null with a 0 x 0 size. On
// success w and h must not be null.
unsigned char* Done(unsigned char* rgb, int width, int height, int* w, int* h) {
    if (rgb == nullptr) return Fail(w, h);
    *w = width;
    *h = height;
    return rgb;
}

// The composed title picture (RGBA32) as RGB888.
unsigned char* SurfaceToRgb(const SDL_Surface* s) {
    auto* rgb = static_cast<unsigned char*>(std::malloc(size_t(s->w) * size_t(s->h) * 3));
    if (rgb == nullptr) return nullptr;
    for (int y = 0; y < s->h; ++y) {
        // Rows are found by pitch, since a surface may pad them; the output is packed.
        const auto* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
        for (int x = 0; x < s->w; ++x) std::memcpy(rgb + (size_t(y) * s->w + x) * 3, row + size_t(x) * 4, 3);
    }
    return rgb;
}

// Reads w x h pixels at (x, y) of `source` through the download buffer, in
// bands of rows that fit it; null on failure.
unsigned char* Download(const GpuTexture& source, int x, int y, int w, int h) {
    // A row wider than the buffer would make the band height below zero rows, and the loop would
    // never advance.
    if (w <= 0 || h <= 0 || GLsizeiptr(w) * 4 > kDownloadBytes) return nullptr;
    auto* rgb = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (rgb == nullptr) return nullptr;
    // At twice VRAM_WIDTH, for example, a band is half of VRAM_HEIGHT rows; the last band may be
    // shorter.
    const int band = int(kDownloadBytes / (GLsizeiptr(w) * 4));
    for (int row = 0; row < h; row += band) {
        const int rows = std::min(band, h - row);
        if (AcquireCmd() == nullptr) {
            std::free(rgb);
            return nullptr;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, tex_download_transfer);
        // Row length 0 packs rows by the width read, and 4-byte pixels need no padding, so the
        // copy below can treat the band as one run of pixels.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // With a pack buffer bound, the null pointer means offset 0 in that buffer, so each band
        // overwrites the one before and must be copied out first.
        glReadPixels(x, y + row, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        bool ok = SubmitCmdAndWait();
        if (ok) {
            const GLsizeiptr bytes = GLsizeiptr(w) * rows * 4;
            const auto* mapped = static_cast<const uint8_t*>(
                glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT));
            if (mapped == nullptr) {
                LUMO_LOGE("SDL_MapGPUTransferBuffer: GL error 0x%04x", unsigned(glGetError()));
                ok = false;
            } else {
                unsigned char* out = rgb + size_t(row) * size_t(w) * 3;
                for (size_t i = 0, n = size_t(w) * size_t(rows); i < n; ++i) std::memcpy(out + i * 3, mapped + i * 4, 3);
                glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            }
        }
        // Unbound on success and failure alike, or a later glReadPixels would take its memory
        // pointer for a buffer offset.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (!ok) {
            std::free(rgb);
            return nullptr;
        }
    }
    return rgb;
}

}  // namespace

// The native-resolution path, also the fallback of Lumo_VideoAllocRenderedFrame. The colour depth
// picks the reader, because a 24-bit picture packs its pixels differently in video memory.
unsigned char* Lumo_VideoAllocCapturedFrame(int* w, int* h) {
    if (w == nullptr || h == nullptr) return Fail(w, h);
    const int dw = display_size.x, dh = display_size.y;
    DrawHeadless();
    unsigned char* rgb = display_rgb24 ? Sdl3Common_ReadRgb24(display_area.x, display_area.y, dw, dh)
                                       : AllocRgb888Region(display_area.x, display_area.y, dw, dh);
    return Done(rgb, dw, dh, w, h);
}

// Reads all of video memory with the reader used for displays that are not 24-bit, whatever
// display_rgb24 says.
unsigned char* Lumo_VideoAllocVramDump(int* w, int* h) {
    if (w == nullptr || h == nullptr) return Fail(w, h);
    DrawHeadless();
    return Done(AllocRgb888Region(0, 0, VRAM_WIDTH, VRAM_HEIGHT), VRAM_WIDTH, VRAM_HEIGHT, w, h);
}

unsigned char* Lumo_VideoAllocRenderedFrame(int* w, int* h) {
    if (w == nullptr || h == nullptr) return Fail(w, h);
    // Zeroes the size first, so that the plain null returns below also leave 0 x 0.
    Fail(w, h);
    if (gpu_failed) return nullptr;
    const bool headless = DrawHeadless();
    // DrawHeadless may have just started the platform, so failure is checked again.
    if (gpu_failed) return nullptr;
    if (headless) return Lumo_VideoAllocCapturedFrame(w, h);
    if (!GpuReady()) return nullptr;
    // Primitives still waiting in the batch must be drawn before the picture is read.
    Draw_FlushBuffer();
    ApplyPendingInternalRes();
    if (gpu_failed) return nullptr;

    if (display_rgb24) {
        // If the game picture cannot be read or the title cannot be composed, the native capture
        // below is used instead.
        if (title_image != nullptr) {
            if (uint8_t* game = Sdl3Common_ReadRgb24(display_area.x, display_area.y, display_size.x, display_size.y)) {
                SDL_Surface* title = BuildTitleDisplay(game);
                std::free(game);
                if (title != nullptr) return Done(SurfaceToRgb(title), title->w, title->h, w, h);
            }
        }
        return Lumo_VideoAllocCapturedFrame(w, h);
    }
    // An in-between picture counts only when it is due for presentation and its texture exists.
    const bool mid = interp_present_mid && bool(interpolated_vram);
    if (!scaled_vram_render && !widescreen && !mid) return Lumo_VideoAllocCapturedFrame(w, h);

    // The display must lie wholly inside video memory, as the single rectangle read below does not
    // wrap around its edges.
    if (display_area.x < 0 || display_area.y < 0 || display_size.x <= 0 || display_size.y <= 0 ||
        display_area.x + display_size.x > VRAM_WIDTH || display_area.y + display_size.y > VRAM_HEIGHT)
        return nullptr;
    const int n = scaled_vram_render ? int(internal_res) : 1;
    // The applied scale already doubles the requested one under
    // antialiasing; the picture shown is halved back to the requested one.
    const int f = antialiasing ? std::max(n / 2, 1) : n;
    // With antialiasing, an applied scale of 4 gives f = 2, so a 320 x 240 display is captured at
    // 640 x 480.
    int cw = display_size.x * f;
    const int ch = display_size.y * f;

    if (widescreen && !debug_show_vram) {
        // The 16:9 width, rounded to the nearest pixel: a height of 240 gives 3844 / 9 = 427.
        cw = (16 * ch + 4) / 9;
        if (!ws_capture || ws_capture_width != cw || ws_capture_height != ch) {
            ReleaseGpuTexture(ws_capture);
            // Cleared before creation, so a failed attempt leaves no size that matches a missing
            // texture.
            ws_capture_width = ws_capture_height = 0;
            if (!CreateGpuTexture(ws_capture, cw, ch)) return nullptr;
            ws_capture_width = cw;
            ws_capture_height = ch;
        }
        ws_capture_active = true;
        PlatformBackend_Present();
        // Reset before the failure check, so no return leaves the flag set for later presents.
        ws_capture_active = false;
        if (gpu_failed) return nullptr;
        return Done(Download(ws_capture, 0, 0, cw, ch), cw, ch, w, h);
    }

    const GpuTexture& vram = scaled_vram_render ? scaled_vram_render : vram_render;
    const GpuTexture* source = mid ? &interpolated_vram : &vram;
    const int row = mid ? interp_next_y : display_area.y;
    // The source region uses the applied scale n, while cw and ch use f; the two differ under
    // antialiasing until PrepareDisplayTexture returns its own region and texture.
    SDL_Rect region{display_area.x * n, row * n, display_size.x * n, display_size.y * n};
    if (antialiasing) {
        if (AcquireCmd() == nullptr) return nullptr;
        const GpuTexture* shown = nullptr;
        region = PrepareDisplayTexture(*source, region, &shown);
        // The download below reads cw x ch pixels, so a prepared region of another size is
        // refused.
        if (region.w != cw || region.h != ch) return nullptr;
        source = shown;
    }
    return Done(Download(*source, region.x, region.y, cw, ch), cw, ch, w, h);
}
