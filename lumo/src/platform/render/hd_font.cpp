// The HD dialogue font: two glyph-sheet contexts the renderer draws in place
// of the native 12-pixel glyphs, the glyph selection primitive conversion
// takes with the next packet, and the watches that tell a caller when the
// native font page or its palette in video memory changed.
//
// Nothing in the game loads a sheet, so by default every context is empty
// and the selection always stays at "none".
#define LUMO_LOG_FILE "lumo/src/platform/render/hd_font"

#include <cstdint>
#include <cstring>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"


NativeFontGpu native_fonts[2] = {};
// A watch starts at token 1 so that 0 can mean "refused" to callers.
NativeFontWatch dialogue_watches[2] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0, 0, 0},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0, 0, 0},
};

int dialogue_next_glyph = -1;
int dialogue_next_context = -1;
int dialogue_next_crop = 0;
int dialogue_next_width = 12;
int dialogue_font_batch = -1;

namespace {

constexpr int kSheetWidth = 416;
constexpr int kSheetHeight = 520;
static_assert(kFontSheetBytes == unsigned(kSheetWidth) * unsigned(kSheetHeight) * 4u);

// A started GL platform (it may have failed since).
bool DeviceUp() { return is_platform_init_successful && !headless_renderer && gl_context != nullptr; }

// Only 4-bit pages hold the font; the colour-depth bits 7 and 8 must be clear.
bool FourBitPage(unsigned page) { return (page & 0x180u) == 0; }

void ClearSelection() {
    dialogue_next_glyph = -1;
    dialogue_next_context = -1;
    dialogue_next_crop = 0;
    dialogue_next_width = 12;
}

// Advances a watch's token; the watch dies when the counter has run out.
void Advance(NativeFontWatch& w) {
    if (w.overflow) return;
    if (w.token == UINT64_MAX) {
        w.overflow = 1;
    } else {
        ++w.token;
    }
}

void DeleteTexture(GLuint& name) {
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
}

void DeleteBuffer(GLuint& name) {
    if (name != 0) glDeleteBuffers(1, &name);
    name = 0;
}

// Everything outstanding (the batch, then the queued packets) reaches video
// memory; false when the GPU failed on the way.
bool SettlePendingWrites() {
    Draw_FlushBuffer();
    Lumo_GpuExeque();
    return !gpu_failed;
}

}  // namespace

// --------------------------------------------------------------- sheets --

int Lumo_GpuLoadFontContext(unsigned context, const unsigned char* rgba, unsigned bytes) {
    if (context > 1 || rgba == nullptr || bytes != kFontSheetBytes) return 0;
    if (!GpuReady()) return 0;
    NativeFontGpu& font = native_fonts[context];
    if (font.quarantine_texture != 0 || font.quarantine_transfer != 0) return 0;
    // The previous sheet may still be read by submitted draws.
    if (!RetireGpu()) return 0;
    if (AcquireCmd() == nullptr) return 0;

    GLuint texture = 0, transfer = 0;
    glGenTextures(1, &texture);
    glGenBuffers(1, &transfer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, transfer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), rgba, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSheetWidth, kSheetHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const bool uploaded = GpuCheck("font sheet upload");
    const bool completed = uploaded && SubmitCmdAndWait();
    if (!completed) {
        if (gpu_retirement_uncertain) {
            // The GPU may still read the transfer and write the texture:
            // neither may be released until that is known.
            font.quarantine_texture = texture;
            font.quarantine_transfer = transfer;
            LUMO_LOGE("font context %u: upload completion unconfirmed, resources quarantined", context);
            return 0;
        }
        DeleteTexture(texture);
        DeleteBuffer(transfer);
        return 0;
    }
    DeleteBuffer(transfer);

    if (font.sampler == 0) {
        const GLuint sampler = CreateLinearClampSampler("font sampler");
        if (sampler == 0) {
            DeleteTexture(texture);
            return 0;
        }
        font.sampler = sampler;
    }
    DeleteTexture(font.texture);
    font.texture = texture;
    font.valid = 1;
    return 1;
}

int Lumo_GpuLoadDialogueFont(const unsigned char* rgba, unsigned bytes) {
    return Lumo_GpuLoadFontContext(0, rgba, bytes);
}

int Lumo_GpuHasFontContext(unsigned context) {
    if (context > 1 || !DeviceUp()) return 0;
    if (!scaled_vram_render || internal_res < 2) return 0;
    const NativeFontGpu& font = native_fonts[context];
    return font.valid && font.texture != 0 && font.sampler != 0 && font.quarantine_texture == 0 ? 1 : 0;
}

int Lumo_GpuHasDialogueFont() { return Lumo_GpuHasFontContext(0); }

void ReleaseNativeFonts() {
    const bool may_delete = gl_context != nullptr && !gpu_retirement_uncertain;
    for (NativeFontGpu& font : native_fonts) {
        if (may_delete) {
            DeleteTexture(font.texture);
            DeleteTexture(font.quarantine_texture);
            DeleteBuffer(font.quarantine_transfer);
            if (font.sampler != 0) glDeleteSamplers(1, &font.sampler);
        }
        font = NativeFontGpu{};
    }
    ClearSelection();
}

// ------------------------------------------------------------ selection --

void Lumo_GpuSetFontContextEnabled(unsigned context, int on) {
    if (context > 1) return;
    const int value = on ? 1 : 0;
    if (native_fonts[context].enabled == value) return;
    // Glyphs already batched were converted for the old state.
    if (GpuReady()) Draw_FlushBuffer();
    ClearSelection();
    native_fonts[context].enabled = value;
}

void Lumo_GpuSetDialogueFontEnabled(int on) { Lumo_GpuSetFontContextEnabled(0, on); }

void Lumo_GpuSelectFontGlyph(unsigned context, unsigned code, unsigned crop, unsigned width) {
    const bool known = context <= 1;
    dialogue_next_context = known ? int(context) : -1;
    dialogue_next_crop = int(crop);
    dialogue_next_width = int(width);
    const bool usable = known && native_fonts[context].enabled && native_fonts[context].valid;
    const bool fits = code < kFontGlyphs && crop <= 11 && width >= 1 && width <= 12 - crop;
    dialogue_next_glyph = usable && fits ? int(code) : -1;
}

void Lumo_GpuSelectDialogueGlyph(unsigned code) { Lumo_GpuSelectFontGlyph(0, code, 0, 12); }

// -------------------------------------------------------------- watches --

uint64_t Lumo_GpuWatchFontContext(unsigned context, unsigned page, unsigned clut) {
    if (page > 0xFFFF || clut > 0xFFFF || context > 1 || !FourBitPage(page)) return 0;
    if (!DeviceUp()) return 0;
    NativeFontWatch& w = dialogue_watches[context];
    if (w.overflow || clut > 0x7FFF) return 0;
    if (w.bound && w.page == page && w.clut == clut) return w.token;
    w.pixels = SDL_Rect{int(page & 0xF) * 64, (page & 0x10) ? 256 : 0, 64, 48};
    w.palette = SDL_Rect{int(clut & 0x3F) * 16, int(clut >> 6), 16, 1};
    w.page = page;
    w.clut = clut;
    w.bound = 1;
    Advance(w);
    return w.overflow ? 0 : w.token;
}

uint64_t Lumo_GpuWatchDialogueFont(unsigned page, unsigned clut) { return Lumo_GpuWatchFontContext(0, page, clut); }

uint64_t Lumo_GpuFontContextGeneration(unsigned context, unsigned page, unsigned clut) {
    if (Lumo_GpuWatchFontContext(context, page, clut) == 0) return 0;
    if (!SettlePendingWrites()) return 0;
    const NativeFontWatch& w = dialogue_watches[context];
    return w.overflow ? 0 : w.token;
}

uint64_t Lumo_GpuDialogueFontGeneration(unsigned page, unsigned clut) {
    return Lumo_GpuFontContextGeneration(0, page, clut);
}

uint64_t Lumo_GpuInvalidateDialogueFont() {
    for (NativeFontWatch& w : dialogue_watches) Advance(w);
    const NativeFontWatch& last = dialogue_watches[1];
    return last.overflow ? UINT64_MAX : last.token;
}

int Lumo_GpuDialogueStateIdle() {
    for (const NativeFontGpu& font : native_fonts)
        if (font.quarantine_texture != 0 || font.quarantine_transfer != 0) return 0;
    if (dialogue_next_glyph != -1 || dialogue_font_batch != -1) return 0;
    if (n_vertices != 0 || n_indices != 0) return 0;
    for (const NativeFontWatch& w : dialogue_watches)
        if (w.overflow) return 0;
    return 1;
}

// ------------------------------------------------------------ read-back --

int Lumo_GpuReadDialogueFont(unsigned page, unsigned clut, unsigned short* texels, unsigned short* palette) {
    if (texels == nullptr || palette == nullptr) return 0;
    if (page > 0xFFFF || clut > 0xFFFF || !FourBitPage(page) || clut > 0x7FFF) return 0;
    if (!DeviceUp() || !vram_render || gpu_failed) return 0;
    if (!SettlePendingWrites()) return 0;

    constexpr int kPageWords = 64 * 48;
    uint8_t rgba[kPageWords * 4];
    uint8_t clut_rgba[16 * 4];
    const int x = int(page & 0xF) * 64, y = (page & 0x10) ? 256 : 0;
    if (!DownloadVramRegionAsRGBA8888(x, y, 64, 48, rgba)) return 0;
    if (!DownloadVramRegionAsRGBA8888(int(clut & 0x3F) * 16, int(clut >> 6), 16, 1, clut_rgba)) return 0;
    for (int i = 0; i < kPageWords; ++i) {
        uint32_t p;
        std::memcpy(&p, rgba + size_t(i) * 4, 4);
        texels[i] = ConvertRgba8888ToRgb5551(p);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t p;
        std::memcpy(&p, clut_rgba + size_t(i) * 4, 4);
        palette[i] = ConvertRgba8888ToRgb5551(p);
    }
    return 1;
}
