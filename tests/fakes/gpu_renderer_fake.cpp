/*
 * Makes the draw queue use the software rasterizer from program start and logs the display
 * settings instead of applying them. UseDrawBackend swaps in another table for as long as it
 * lives.
 */
#include "gpu_renderer_fake.h"

#include <cstring>
#include <string>

#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"

namespace {
// Tracks the table in force, so that UseDrawBackend knows what to restore.
const DrawBackend* g_backend = &software_rasterizer;

// The queue draws with the software rasterizer in these tests, whatever
// LUMO_HEADLESS says, unless a test installs another table.
const bool s_installed = (GpuQueue_SetBackendForTest(&software_rasterizer), true);

void Record(const char* name, int a, int b) {
    fakes::Record((std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")").c_str());
}
}  // namespace

namespace fakes {
// Saves the current table before replacing it, so nested uses restore correctly when they end in
// reverse order.
UseDrawBackend::UseDrawBackend(const DrawBackend* backend) : previous_(g_backend) {
    g_backend = backend;
    GpuQueue_SetBackendForTest(backend);
}
UseDrawBackend::~UseDrawBackend() {
    g_backend = previous_;
    GpuQueue_SetBackendForTest(previous_);
}
}  // namespace fakes

void Draw_DisplayEnable(int enabled) { fakes::Record(("Draw_DisplayEnable(" + std::to_string(enabled) + ")").c_str()); }
void Draw_DisplayArea(int x, int y) { Record("Draw_DisplayArea", x, y); }
void Draw_DisplayHorizontalRange(int x1, int x2) { Record("Draw_DisplayHorizontalRange", x1, x2); }
void Draw_DisplayVerticalRange(int y1, int y2) { Record("Draw_DisplayVerticalRange", y1, y2); }
void Draw_SetDisplayMode(DisplayMode mode) {
    uint32_t bits = 0;
    // The mode's raw bytes become one number, logged in decimal.
    std::memcpy(&bits, &mode, sizeof bits);
    fakes::Record(("Draw_SetDisplayMode(" + std::to_string(bits) + ")").c_str());
}
