// A turning, animated game model in a box on a mod screen: posed each frame,
// drawn by a small software rasterizer into a 320 x 224 picture that the
// present layer puts over the game's frame. The game's renderer is not used.
#pragma once

#include <cstdint>

#include "host/vn_model.h"
#include "host/vn_present.h"

// The model's horizontal centre and radius and vertical extent at frame 0.
struct VnViewFit {
    float cx, cz, radius, y0, y1;
};
static_assert(sizeof(VnViewFit) == 20);

// One render request.
struct VnView {
    int w, h;
    int yaw;  // 4096 per turn
    int frame;
    int silhouette;
    uint32_t silhouette_rgb;  // 0xRRGGBB
};
static_assert(sizeof(VnView) == 24);

struct VnModelStage {
    int slot;  // present slot 0-3
    uint32_t box_rgb;
    int x, y, w, h;
    int fullscreen, paused, manual, silhouette;
    int yaw;
    int ticks;
    int has_source, shown;
    VnModelSource source;  // its folder must stay valid while shown
    const VnModel* model;
    VnViewFit fit;
    uint8_t* rgba;  // 320 x 224 x 4, allocated on the first draw
};

inline constexpr uint32_t VN_SILHOUETTE_RGB = 0x080810;

void vn_stage_init(VnModelStage* stage, int slot, uint32_t box_rgb);
void vn_stage_place(VnModelStage* stage, int x, int y, int w, int h);
void vn_stage_fullscreen(VnModelStage* stage, int on);
void vn_stage_pause(VnModelStage* stage, int paused);
// 1 when a model is ready (or src is NULL), 0 when it failed.
int vn_stage_show(VnModelStage* stage, const VnModelSource* src, int silhouette);
void vn_stage_turn(VnModelStage* stage, int delta);
// Once per frame while the screen is open; 1 when the picture is shown.
int vn_stage_draw(VnModelStage* stage);
void vn_stage_hide(VnModelStage* stage);
void vn_stage_free(VnModelStage* stage);

int vn_model_fit(const VnModel* model, VnViewFit* fit);
int vn_model_render(const VnModel* model, const VnViewFit* fit, const VnView* view, VnImage* image);
