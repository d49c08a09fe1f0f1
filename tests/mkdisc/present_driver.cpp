// The headless program with one test mod that presents a picture: at every
// scene start it shows a 16 x 8 picture in box mode in slot 0 at the
// position VN_PRESENT_AT ("x,y") of the game's drawing area; without that
// variable it shows nothing. Everything else is the program itself.
//
//   present_driver ARGS...
//
// The picture: pixel (i, j) is red 16 i, green 32 j, blue 200, opaque,
// except column 3, which is transparent and takes the box colour 0x204080.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "boot/host/host_main.h"
#include "host/vn_hooks.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_present.h"

namespace {

constexpr int kW = 16;
constexpr int kH = 8;
uint8_t s_rgba[kW * kH * 4];
int s_x, s_y;

int ShowAtSceneStart(void*, void*) {
    for (int j = 0; j < kH; ++j) {
        for (int i = 0; i < kW; ++i) {
            uint8_t* p = s_rgba + 4 * (j * kW + i);
            p[0] = static_cast<uint8_t>(16 * i);
            p[1] = static_cast<uint8_t>(32 * j);
            p[2] = 200;
            p[3] = i == 3 ? 0 : 255;
        }
    }
    VnImage image{kW, kH, s_rgba};
    if (vn_present_show(0, s_x, s_y, &image, VN_PRESENT_BOX, 0x204080) != 0)
        std::fprintf(stderr, "present_driver: the picture was refused\n");
    return 0;
}

int PresentInit() {
    const char* at = std::getenv("VN_PRESENT_AT");
    if (!at || std::sscanf(at, "%d,%d", &s_x, &s_y) != 2) return 0;
    return vn_hook_add(VN_HOOK_SCENE_START, ShowAtSceneStart, nullptr, 0, "present_test");
}

const char* const kNoRequirements[] = {nullptr};
const VnMod kPresentMod = {"present_test", "Present Test", "1.0", kNoRequirements, PresentInit, nullptr};
const VnMod* const kMods[] = {&kPresentMod, nullptr};

}  // namespace

int main(int argc, char** argv) {
    vn_host_test_reset(VnHostTestSeam{kMods});
    return Host_Main(argc, argv);
}
