// Drawing through the console graphics library and the packet queue into the
// software rasterizer, with the renderer's CPU copy of video memory on and
// empty: what a headless run of the program does.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "../gl_pin.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"

namespace rendertest {

inline void UseSoftwareRasterizer() {
    setenv("LUMO_HEADLESS", "1", 1);
    testenv::PinLoadedLibraries();
    Draw_ResetBackendChoiceForTest();
    ResetGraph(0);
    SoftwareRasterizer_Reset();
    Lumo_GpuSetVramCopy(0);
    Lumo_GpuSetVramCopy(1);
}

// Pixels into video memory the way the game's images go there.
inline void Upload(int x, int y, int w, int h, const uint16_t* pixels) {
    RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    LoadImage(&r, pixels);
    DrawSync(0);
}

// Draws a dot with the drawing area set to (x, y, w, h): the copy stops
// knowing that area, as after any drawing into it.
inline void DrawInto(int x, int y, int w, int h) {
    Lumo_GpuWriteGP0(0xE3000000u | static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 10);
    Lumo_GpuWriteGP0(0xE4000000u | static_cast<uint32_t>(x + w - 1) | static_cast<uint32_t>(y + h - 1) << 10);
    Lumo_GpuWriteGP0(0x60000000u);
    Lumo_GpuWriteGP0(static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16);
    Lumo_GpuWriteGP0(0x00010001u);
    Lumo_GpuExeque();
}

inline uint16_t Pixel(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }

}  // namespace rendertest
