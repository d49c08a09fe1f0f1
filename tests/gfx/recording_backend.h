// A draw backend that writes every call into the fakes' call log, so tests see
// exactly what the packet queue's executor dispatched and in which order.
// Primitives consume the slots `prim_length` says (1 unless a test sets it).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_support.h"
#include "gpu_renderer_fake.h"
#include "platform/render/draw_backend.h"

namespace recording {

inline int (*prim_length)(const uint64_t* words, int available) = nullptr;
// Pixels handed out by store_image: each is its index in the rectangle + 1.
inline bool fill_downloads = true;
// Rows of the last load_image, copied out so tests can compare them.
inline std::vector<uint16_t> last_upload;

// A call without arguments is recorded as written: it is a name, not a format.
template <typename... A>
void Log(const char* format, A... args) {
    if constexpr (sizeof...(A) == 0) {
        fakes::Record(format);
    } else {
        char text[160];
        std::snprintf(text, sizeof text, format, args...);
        fakes::Record(text);
    }
}

inline void Reset() { Log("reset"); }
inline void TexpageMode(ParamDrawTexpageMode mode) {
    uint32_t bits;
    std::memcpy(&bits, &mode, sizeof bits);
    Log("texpage_mode(%08X)", bits);
}
inline void TextureWindow(unsigned mx, unsigned my, unsigned ox, unsigned oy) {
    Log("texture_window(%u,%u,%u,%u)", mx, my, ox, oy);
}
inline void AreaStart(unsigned x, unsigned y) { Log("area_start(%u,%u)", x, y); }
inline void AreaEnd(unsigned x, unsigned y) { Log("area_end(%u,%u)", x, y); }
inline void Offset(unsigned x, unsigned y) { Log("offset(%u,%u)", x, y); }
inline int HorizontalGrid(unsigned s, unsigned t) {
    Log("horizontal_grid(%u,%u)", s, t);
    return s == 0 || t == 0 ? -1 : 0;
}
inline void Mask(int set, int check) { Log("mask(%d,%d)", set, check); }
inline void ClearImage(const RECT* r, uint8_t red, uint8_t g, uint8_t b) {
    Log("clear_image(%d,%d,%d,%d,%u,%u,%u)", r->x, r->y, r->w, r->h, red, g, b);
}
inline void LoadImage(const RECT* r, const uint16_t* pixels) {
    Log("load_image(%d,%d,%d,%d)", r->x, r->y, r->w, r->h);
    last_upload.assign(pixels, pixels + (r->w > 0 && r->h > 0 ? r->w * r->h : 0));
}
inline void StoreImage(const RECT* r, uint16_t* pixels) {
    Log("store_image(%d,%d,%d,%d)", r->x, r->y, r->w, r->h);
    if (fill_downloads && r->w > 0 && r->h > 0)
        for (int k = 0; k < r->w * r->h; ++k) pixels[k] = static_cast<uint16_t>(k + 1);
}
inline void MoveImage(const RECT* r, int x, int y) { Log("move_image(%d,%d,%d,%d,%d,%d)", r->x, r->y, r->w, r->h, x, y); }
inline void ResetBuffer() { Log("reset_buffer"); }
inline void FlushBuffer() { Log("flush_buffer"); }
inline int PushPrim(const uint64_t* words, int available) {
    Log("push_prim(%08X,%d)", static_cast<unsigned>(words[0]), available);
    return prim_length ? prim_length(words, available) : 1;
}
inline int ExequeSync() {
    Log("exeque_sync");
    return 0;
}

inline constexpr DrawBackend kBackend = {
    Reset,      TexpageMode, TextureWindow, AreaStart,   AreaEnd,     Offset,   HorizontalGrid, Mask,
    ClearImage, LoadImage,   StoreImage,    MoveImage,   ResetBuffer, FlushBuffer, PushPrim,    ExequeSync,
};

// The calls of one execution that dispatched slots.
inline std::vector<std::string> Executed(std::vector<std::string> body) {
    body.insert(body.begin(), "reset_buffer");
    body.push_back("flush_buffer");
    body.push_back("exeque_sync");
    return body;
}

}  // namespace recording
