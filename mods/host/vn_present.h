// Presented images: up to four small true-colour pictures a mod pastes into
// the game's own frame buffer after each frame is drawn, so that they show
// inside the game picture and under the game's own overlays.
#pragma once

#include <cstdint>

struct VnImage {
    int w;
    int h;
    uint8_t* rgba;  // w x h pixels of R, G, B, A; the caller's, copied
};

enum VnPresentMode : int {
    VN_PRESENT_BOX = 0,     // the whole rectangle, transparency mixed with a box colour
    VN_PRESENT_STRIPS = 1,  // only pixels of alpha 128 or more, as horizontal runs
};

struct VnPresentStats {
    int frame_x, frame_y, frame_w, frame_h;  // the drawing area pasted into at the last frame
    int draw_slot;                           // g_ActiveDrawSlot then
    unsigned pastes;                         // images and runs pasted at the last frame
    double avg_us;                           // a frame's pasting, averaged over 60 frames that pasted
};
static_assert(sizeof(VnPresentStats) == 32);

inline constexpr int VN_PRESENT_SLOTS = 4;
inline constexpr int VN_PRESENT_MAX_W = 320;
inline constexpr int VN_PRESENT_MAX_H = 224;

// Shows image in slot (0-3) at (x, y) of the game's drawing area: 0, or -1
// when refused. box_rgb is 0xRRGGBB.
int vn_present_show(int slot, int x, int y, const VnImage* image, VnPresentMode mode, uint32_t box_rgb);
void vn_present_hide(int slot);
void vn_present_stats(VnPresentStats* out);
// Registers the paste on hook FRAME_DRAWN (host start).
void vn_present_install();
// The paste itself (hook FRAME_DRAWN): always 0.
int vn_on_frame_drawn(void* ctx, void* user);
