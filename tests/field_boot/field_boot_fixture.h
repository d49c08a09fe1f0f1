// The process-wide state the field boot and the frame loop read and write,
// as a fresh process holds it: the game state, the counters of the frame
// loop, the pad words, the camera tint and lighting, the host's harness
// settings and callbacks. Both fixtures of this binary put it back before and
// after each test, so that no test sees what another left.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "menu/menu.h"
#include "render/camera.h"
#include "render/render.h"
#include "scene/field_sound.h"
#include "script/script.h"

namespace fieldboot {

inline void ResetProcessState() {
    g_GameState = Vn1GameState{};
    g_GameStateBlock = GameStateBlock{};
    g_SceneDispatchToken = g_SceneDispatchCur = 0;
    g_ActiveDrawSlot = 0;
    g_FrameRngCounter = 0;
    g_GlobalFrameCounter = 0;
    g_RenderLightingBlock = RenderLightingState{};
    g_GeomScroll = GeomScrollRecord{};
    g_RoomFloorY = 0;
    g_FieldSfxQueueCount = 0;
    for (uint32_t& v : g_ScriptVariableBank) v = 0;
    for (OrkaVoiceBankEntry& e : g_OrkaVoiceBankEntries) e = OrkaVoiceBankEntry{};
    for (PadPacket& p : g_PadPackets) p = PadPacket{};
    g_FieldPadBits = g_FieldPadPressed = g_FieldPadLastFrame = 0;
    g_TextboxDrawnThisFrame = 0;
    g_MenuWidgetCurrentNode = nullptr;

    g_BootSceneStarted = nullptr;
    g_BootMovieSkipConfirm = nullptr;
    g_BootTestSave = nullptr;
    g_BootHostActive = 0;
    g_BootHostAudioPath = nullptr;
    g_BootHostSaveAt = 0;
    g_BootHostVBlankCount = 0;
    if (g_BootHostAudioFile != nullptr) std::fclose(g_BootHostAudioFile);
    g_BootHostAudioFile = nullptr;
    Boot_SetAtExitRegistrarForTest([](void (*handler)()) { return std::atexit(handler); });
}

}  // namespace fieldboot
