#include "gpu_renderer_fake.h"

#include <cstring>
#include <string>

#include "platform/render/gpu_renderer.h"

namespace {
const DrawBackend* g_backend = &software_rasterizer;

void Record(const char* name, int a, int b) {
    fakes::Record((std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")").c_str());
}
}  // namespace

namespace fakes {
UseDrawBackend::UseDrawBackend(const DrawBackend* backend) : previous_(g_backend) { g_backend = backend; }
UseDrawBackend::~UseDrawBackend() { g_backend = previous_; }
}  // namespace fakes

void Draw_Reset() { g_backend->reset(); }
void Draw_SetTexpageMode(ParamDrawTexpageMode mode) { g_backend->texpage_mode(mode); }
void Draw_SetTextureWindow(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y) {
    g_backend->texture_window(mask_x, mask_y, off_x, off_y);
}
void Draw_SetAreaStart(unsigned x, unsigned y) { g_backend->area_start(x, y); }
void Draw_SetAreaEnd(unsigned x, unsigned y) { g_backend->area_end(x, y); }
void Draw_SetOffset(unsigned x, unsigned y) { g_backend->offset(x, y); }
int Draw_SetHorizontalGrid(unsigned source_width, unsigned target_width) {
    return g_backend->horizontal_grid(source_width, target_width);
}
void Draw_SetMask(int set_mask, int check_mask) { g_backend->mask(set_mask, check_mask); }
void Draw_ClearImage(const RECT* rect, uint8_t r, uint8_t g, uint8_t b) { g_backend->clear_image(rect, r, g, b); }
void Draw_LoadImage(const RECT* rect, const uint16_t* pixels) { g_backend->load_image(rect, pixels); }
void Draw_StoreImage(const RECT* rect, uint16_t* pixels) { g_backend->store_image(rect, pixels); }
void Draw_MoveImage(const RECT* rect, int dst_x, int dst_y) { g_backend->move_image(rect, dst_x, dst_y); }
void Draw_ResetBuffer() { g_backend->reset_buffer(); }
void Draw_FlushBuffer() { g_backend->flush_buffer(); }
int Draw_PushPrim(const uint64_t* words, int available) { return g_backend->push_prim(words, available); }
int Draw_ExequeSync() { return g_backend->exeque_sync(); }

void Draw_DisplayEnable(int enabled) { fakes::Record(("Draw_DisplayEnable(" + std::to_string(enabled) + ")").c_str()); }
void Draw_DisplayArea(int x, int y) { Record("Draw_DisplayArea", x, y); }
void Draw_DisplayHorizontalRange(int x1, int x2) { Record("Draw_DisplayHorizontalRange", x1, x2); }
void Draw_DisplayVerticalRange(int y1, int y2) { Record("Draw_DisplayVerticalRange", y1, y2); }
void Draw_SetDisplayMode(DisplayMode mode) {
    uint32_t bits = 0;
    std::memcpy(&bits, &mode, sizeof bits);
    fakes::Record(("Draw_SetDisplayMode(" + std::to_string(bits) + ")").c_str());
}
