// Least bodies of the GPU renderer until it is written. Headless runs
// (LUMO_HEADLESS exactly "1") already draw: every drawing operation goes to
// the software rasterizer. Otherwise nothing is drawn and a primitive takes
// every slot left, so none of its words is mistaken for a command.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lumo/standin.h"
#include "platform/render/gpu_renderer.h"

namespace {

// The environment is read once: the backend never changes during a run.
// -1 until it is read, then 1 for the software rasterizer, else 0.
std::atomic<int> s_headless{-1};

bool Headless() {
    int headless = s_headless.load(std::memory_order_acquire);
    if (headless < 0) {
        const char* v = std::getenv("LUMO_HEADLESS");
        headless = v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
        s_headless.store(headless, std::memory_order_release);
    }
    return headless == 1;
}

}  // namespace

void Draw_ResetBackendChoiceForTest() { s_headless.store(-1, std::memory_order_release); }

LUMO_STANDIN void Draw_Reset() {
    if (Headless()) software_rasterizer.reset();
}
LUMO_STANDIN void Draw_SetTexpageMode(ParamDrawTexpageMode mode) {
    if (Headless()) software_rasterizer.texpage_mode(mode);
}
LUMO_STANDIN void Draw_SetTextureWindow(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y) {
    if (Headless()) software_rasterizer.texture_window(mask_x, mask_y, off_x, off_y);
}
LUMO_STANDIN void Draw_SetAreaStart(unsigned x, unsigned y) {
    if (Headless()) software_rasterizer.area_start(x, y);
}
LUMO_STANDIN void Draw_SetAreaEnd(unsigned x, unsigned y) {
    if (Headless()) software_rasterizer.area_end(x, y);
}
LUMO_STANDIN void Draw_SetOffset(unsigned x, unsigned y) {
    if (Headless()) software_rasterizer.offset(x, y);
}
LUMO_STANDIN int Draw_SetHorizontalGrid(unsigned source_width, unsigned target_width) {
    if (Headless()) return software_rasterizer.horizontal_grid(source_width, target_width);
    return source_width == 0 || target_width == 0 ? -1 : 0;
}
LUMO_STANDIN void Draw_SetMask(int set_mask, int check_mask) {
    if (Headless()) software_rasterizer.mask(set_mask, check_mask);
}
LUMO_STANDIN void Draw_ClearImage(const RECT* rect, uint8_t r, uint8_t g, uint8_t b) {
    if (Headless()) software_rasterizer.clear_image(rect, r, g, b);
}
LUMO_STANDIN void Draw_LoadImage(const RECT* rect, const uint16_t* pixels) {
    if (Headless()) software_rasterizer.load_image(rect, pixels);
}
LUMO_STANDIN void Draw_StoreImage(const RECT* rect, uint16_t* pixels) {
    if (Headless()) software_rasterizer.store_image(rect, pixels);
}
LUMO_STANDIN void Draw_MoveImage(const RECT* rect, int dst_x, int dst_y) {
    if (Headless()) software_rasterizer.move_image(rect, dst_x, dst_y);
}
LUMO_STANDIN void Draw_ResetBuffer() {
    if (Headless()) software_rasterizer.reset_buffer();
}
LUMO_STANDIN void Draw_FlushBuffer() {
    if (Headless()) software_rasterizer.flush_buffer();
}
LUMO_STANDIN int Draw_PushPrim(const uint64_t* words, int available) {
    if (Headless()) return software_rasterizer.push_prim(words, available);
    return available;
}
LUMO_STANDIN int Draw_ExequeSync() {
    if (Headless()) return software_rasterizer.exeque_sync();
    return 0;
}

LUMO_STANDIN void Draw_DisplayEnable(int) {}
LUMO_STANDIN void Draw_DisplayArea(int, int) {}
LUMO_STANDIN void Draw_DisplayHorizontalRange(int, int) {}
LUMO_STANDIN void Draw_DisplayVerticalRange(int, int) {}
LUMO_STANDIN void Draw_SetDisplayMode(DisplayMode) {}
