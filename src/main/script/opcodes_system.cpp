// The scene movie opcode and the extended command opcode.
#include <cstdint>
#include <cstdio>

#include "asset/tim.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/movie_status.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "menu/menu.h"
#include "render/camera.h"
#include "render/render.h"
#include "script/opcodes.h"
#include "script/script.h"

namespace {

// Valid movie numbers run from 0 to 46.
inline constexpr int32_t kMovieCount = 47;

// Operands 1 to 3 are 16.16 coordinates, and the shift keeps the whole part, rounding down:
// 0x00028000 (2.5) becomes 2, -0x8000 (-0.5) becomes -1. Operand 4 keeps its low 16 bits, operand
// 5 its low byte.
void SpawnSprite(const ScriptOperand* ops, int32_t mode, const uint8_t* rgb) {
    const int16_t position[3] = {static_cast<int16_t>(*ops[1] >> 16), static_cast<int16_t>(*ops[2] >> 16),
                                 static_cast<int16_t>(*ops[3] >> 16)};
    FieldFx_SpawnScriptSprite(position, mode, static_cast<int16_t>(*ops[4]), *ops[5] & 0xFF, rgb[0], rgb[1], rgb[2]);
}

}  // namespace

// Starts the movie numbered by operand 0. The tests for image, 16-byte aligned buffer, number and
// draw status come before any state changes, so the early returns of -1 and -2 have nothing to
// undo.
int Script_LoadSceneData(const ScriptOperand* ops) {
    const int32_t number = *ops[0];
    uint8_t* load_area = g_StrFileDirBuffer;
    if (!g_CdImage || !load_area || (reinterpret_cast<uintptr_t>(load_area) & 15) != 0) return -1;
    if (number < 0 || number >= kMovieCount) return -1;
    if (Draw_CheckDrawStatus()) return -2;
    // Both copies must be taken before the flags change, since a failed start puts them back
    // whole. When the movie opens, the new flags stay set on return.
    const uint32_t saved_flags = g_GameState.flags;
    const SceneAudioState saved_audio = g_GameState.scene_audio;
    g_GameState.flags |= GS_MOVIE_OWNS_DISPLAY | GS_PAUSE_BLOCKED;
    // Drawing finishes and a vertical blank passes before the display is masked and the graphics
    // system reset.
    DrawSync(0);
    VSync(0);
    SetDispMask(0);
    ResetGraph(1);
    g_MovieMusicSlots = 0;
    MenuCardFirst_RequestVideoDepthFlip(0);
    MenuCardFirst_InitVideoBuffers(1, &load_area);
    if (MenuCardFirst_OpenVideo(number)) return 1;
    MenuCardFirst_ResetDisplayState();
    // The display was masked before the start attempt, so it has to be shown again for the scene
    // to go on.
    SetDispMask(1);
    g_GameState.flags = saved_flags;
    g_GameState.scene_audio = saved_audio;
    // A movie that cannot start (its file missing, its first frame bad, or
    // an image without raw sectors, which carry the movie's audio) is left
    // out: the scene goes on without it, as the player would want.
    static bool warned = false;
    if (!warned) {
        warned = true;
        std::fprintf(stderr,
                     "Scene movie %d did not start from the disc image %s: movies need their STR file on a raw "
                     "2352-byte image (BIN/CUE or CHD); the scene goes on without movies\n",
                     number, Lumo_PrintablePath(g_CdImage->path).c_str());
    }
    return 1;
}

// Operand 0 picks the command, which gives the other operands their meaning. An unknown number
// does nothing and still returns 1.
int Script_DispatchScriptCmd(const ScriptOperand* ops) {
    FieldActor* actor = g_CurrentEntity;
    switch (*ops[0]) {
    case 2101:
        g_GameState.flags |= 0x800;
        break;
    case 2200:
        if (g_PlayerEntity) {
            const int32_t position[3] = {g_PlayerEntity->pos_x, g_PlayerEntity->pos_y, g_PlayerEntity->pos_z};
            Render_UpdateScrollPosition(position, *ops[1], *ops[2]);
        }
        break;
    case 2201:
        g_GeomScroll.position.originX = static_cast<int16_t>(*ops[1]);
        g_GeomScroll.position.originY = static_cast<int16_t>(*ops[2]);
        break;
    case 2300:
        Script_SetCollisionFlag(*ops[1] != 0);
        break;
    case 2400: {
        static const uint8_t kBlack[3] = {0, 0, 0};
        SpawnSprite(ops, 0, kBlack);
        break;
    }
    // The colour stays in g_ScriptCameraBytes for a later 2402; command 2400 passes black instead.
    case 2401:
        for (int i = 0; i < 3; ++i) g_ScriptCameraBytes[i] = static_cast<uint8_t>(*ops[1 + i]);
        break;
    case 2402:
        SpawnSprite(ops, 1, g_ScriptCameraBytes);
        break;
    case 2500: {
        const uint8_t descriptor[2] = {static_cast<uint8_t>(*ops[1]), static_cast<uint8_t>(*ops[2])};
        FieldActor* spawned = Scene_LoadMap(descriptor, actor, 0);
        if (!spawned) return -1;
        // These cells are stored unshifted, unlike the sprite positions, which drop their
        // fraction.
        spawned->pos_x = *ops[3];
        spawned->pos_y = *ops[4];
        spawned->pos_z = *ops[5];
        break;
    }
    case 2600:
        actor->shadow_matrix_index = static_cast<uint8_t>(*ops[1]);
        break;
    case 2601:
        actor->shadow_intensity = static_cast<uint8_t>(*ops[1]);
        break;
    case 2700:
        for (int i = 0; i < 3; ++i) g_GeomScroll.position.lightTint[i] = static_cast<uint8_t>(*ops[1 + i]);
        break;
    case 2800:
        Battle_DrawActiveStatus();
        break;
    case 2801:
        Battle_SetWindowBoundsByMode(*ops[1]);
        break;
    case 2900:
        g_GameState.flags |= 0x400000;
        break;
    case 3000:
        Script_FindActor(*ops[1], *ops[2]);
        break;
    case 3100:
        // While the loader returns 1, the thread waits and runs this command again at its next
        // visit. The 8 must match the instruction's operand count.
        if (Asset_LoadTimTextures(1) == 1) return Script_WaitHere(8);
        break;
    case 3200:
        g_GameState.flags |= 0x8000000;
        break;
    default:
        break;
    }
    return 1;
}
