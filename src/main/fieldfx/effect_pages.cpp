// The effect texture pages: the page words effects draw their cells with,
// and which of the two effect images from the start-up data sits in video
// memory at (896, 256).
#include <cstdint>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "libgpu/libgpu.h"

#define LUMO_LOG_FILE "src/main/fieldfx/effect_pages"
#include "lumo/log.h"

namespace {

constexpr int kImageX = 896, kImageY = 256, kImageW = 64, kImageH = 256;
constexpr int kNeighbourX = 832;
constexpr uint32_t kImageBytes = kImageW * kImageH * 2;
constexpr int kPage4Bit = 0, kPage8Bit = 1;

// An image too small is reported once a run per image: a frame may ask for
// it every frame.
bool s_warned[2];

void UploadEffectImage(int32_t index) {
    const int image = index != 0 ? 1 : 0;
    const void* words = g_GameState.startup_resource_tables[image];
    const uint32_t bytes = g_StartupResourceTableBytes[image];
    if (words == nullptr || bytes < kImageBytes) {
        // The upload copies a whole 64 x 256 image: a shorter table would be
        // read past its end.
        if (!s_warned[image]) {
            s_warned[image] = true;
            LUMO_LOGW("effect image %d of the start-up data (resident range 3) holds %u bytes; %u (64 x 256 "
                      "texels) are needed: it is not uploaded and its effects draw from what video memory holds",
                      image, words == nullptr ? 0u : bytes, kImageBytes);
        }
        return;
    }
    RECT rect{kImageX, kImageY, kImageW, kImageH};
    LoadImage(&rect, static_cast<const uint16_t*>(words));
    g_FieldFxLoadedTexturePage = static_cast<int16_t>(image);
}

}  // namespace

void FieldFx_InitTexturePageTable() {
    g_FieldFxTpageTable[0] = GetTPage(kPage4Bit, 0, kImageX, kImageY);
    g_FieldFxTpageTable[1] = GetTPage(kPage4Bit, 0, kNeighbourX, kImageY);
    g_FieldFxTpageTable[2] = GetTPage(kPage8Bit, 0, kImageX, kImageY);
    g_FieldFxTpageTable[3] = GetTPage(kPage8Bit, 0, kNeighbourX, kImageY);
}

void FieldFx_EnsureEffectTexturePage(int32_t index) {
    const int image = index != 0 ? 1 : 0;
    if (g_FieldFxLoadedTexturePage == image) return;
    UploadEffectImage(image);
}

void FieldFx_LoadEffectTexturePage(int32_t index) { UploadEffectImage(index); }

void* FieldFx_GetEffectResource(int32_t index) {
    switch (index) {
        case 0:
        case 1:
            return g_GameState.startup_resource_tables[index];
        case 2:
            return g_GameState.field_resource_slots[2];
        default:
            return nullptr;
    }
}

void FieldFx_ResetEffectPageWarningsForTest() { s_warned[0] = s_warned[1] = false; }
