// Leaving the title screen: the title ran the display itself, with its own
// ordering tables and primitive areas; the field's frames need the engine's
// buffers back, a blank screen and the screen tint at black before the first
// room fades in.
#include "boot/field/title_display.h"

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "field/map_select.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "menu/draw_frame.h"
#include "render/camera.h"
#include "render/render.h"
#include "text/scene_code.h"

namespace {

// The tint's state bits while a fade runs (the tint clears them when the
// fade has reached its colour).
constexpr uint8_t kTintFading = 0x02;
constexpr int32_t kFadeFrames = 2;

bool TintFading() { return (g_GeomScroll.position.tint.fadeMode & kTintFading) != 0; }

}  // namespace

void Draw_InitDisplay(int result) {
    VSync(0);
    SetDispMask(0);
    PutDispEnv(&g_RenderDispEnvArray[0]);
    RECT screen{0, 0, 320, 448};
    ClearImage(&screen, 0, 0, 1);
    DrawSync(0);

    // The title pointed the ordering tables and primitive areas at its own
    // screen buffers; the draw buffers are built from these pointers.
    Boot_InitMemoryLayout();
    Draw_InitBuffers();

    CdRom_SetSeekPos(kFadeFrames);
    do {
        ClearOTagR(g_GameState.render_buffers.ordering[g_ActiveDrawSlot], kOrderingTableEntries);
        Render_SetCDDCSlot();
        Draw_RenderFrame();
    } while (TintFading());

    g_GameState.scene_init_subphase = 0;
    Menu_ConsumeEquipSlotFlag();
    if (result == 1) g_SceneDispatchToken = static_cast<int32_t>(SCENE_CODE_NEW_GAME);
    if (result == 3) g_SceneDispatchToken = SCENE_CODE_TUTORIAL;
}
