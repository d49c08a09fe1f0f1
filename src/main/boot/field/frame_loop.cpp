// Field frame loop: one field scene from room start until another scene is
// requested, at the console's field rate (every frame ends in VSync(2)).
#include <cstring>

#include "boot/field/boot.h"
#include "draw/movie_status.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/harness.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "fieldfx/fieldfx.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/pgxp.h"
#include "menu/menu.h"
#include "orka/orka.h"
#include "platform/render/interp.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"
#include "scene/room_load.h"
#include "script/script.h"

// Boot_RunFrame covers a whole scene: Draw_InitPipeline loads the room, the loop updates and draws
// it, and ExitScene clears up. Each pass reads the movie skip first and the pause toggle second;
// an unpaused pass updates the entities and hands the picture to Draw_RenderFrame, and
// Boot_FinishFrame acts on a pause that began or ended. They share g_ActiveDrawSlot, which
// Draw_RenderFrame flips, and the two flag words, through which restarts and resets reach the
// loop.
void (*g_BootSceneStarted)();
int (*g_BootMovieSkipConfirm)();
int (*g_BootTestSave)();

namespace {

// Field-pad bits that block the pause toggle when held last frame
// (Triangle, Circle, Square and the other action buttons).
constexpr uint32_t kPauseBlockingBits = 0xB0002380u;
// Select, Start, L2, R2, L1 and R1 together: the soft reset.
constexpr uint32_t kSoftResetBits = 0x0F000006u;
// This mask tests the mapped field pad, where a set bit is a press; kPadStartButton tests the raw
// pad packet, where a clear bit is a press.
constexpr uint32_t kFieldPadStart = 0x4;
constexpr uint16_t kPadStartButton = 0x8;

// Last frame's Start state for the movie skip: 8 held, 0 released, 0xFFFF a
// press was just used to skip.
uint16_t s_MovieSkipStartState;

// Leaves GSB_BETWEEN_SCENES and GS_SCENE_EXITED set, which the next Draw_InitPipeline clears.
// DrawSync(0) comes before the unload so that no drawing is still running when the scene's data
// goes.
void ExitScene() {
    if (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) {
        RECT both{0, 0, 320, 448};
        ClearImage(&both, 0, 0, 1);
    }
    DrawSync(0);
    Lumo_GpuClearInterpolationPackets();
    Orka_Cmd_F1();
    Asset_UnloadTableEntries();

    g_GameStateBlock.flags &= ~(GSB_SCENE_CHANGE | GSB_HELD_1000 | GSB_HELD_800 | GSB_BETWEEN_SCENES);
    g_GameStateBlock.flags |= GSB_BETWEEN_SCENES;
    if (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) {
        g_GameState.flags &= ~(GS_PAUSE_BLOCKED | GS_SCENE_RESTART | GS_MOVIE_OWNS_DISPLAY | GS_SCENE_EXITED);
    } else {
        g_GameState.flags &= ~GS_SCENE_RESTART;
    }
    g_GameState.flags |= GS_SCENE_EXITED;
}

// Runs a stepped loader until it is no longer busy.
int RunToEnd(int (*step)()) {
    // A result of 1 means busy; any other value, errors included, ends the loop and goes to the
    // caller.
    int r;
    while ((r = step()) == 1) {
    }
    return r;
}

}  // namespace

// Runs the loads in order and returns the first negative result at once. Only a complete load
// reaches the end, where the flags that ExitScene set are cleared.
int Draw_InitPipeline() {
    Orka_LoadVoiceBankAlt();
    int r = Scene_LoadRoom(static_cast<uint32_t>(g_SceneDispatchToken));
    if (r < 0) return r;
    r = Scene_StreamTexturePage();
    if (r < 0) return r;

    g_EntitySerialCounter = 1;
    g_ScriptNodeSeqCounter = 1;
    Entity_InitFreePool();
    Script_InitNodeFreeList();

    RenderLightingState& lighting = g_RenderLightingBlock;
    Boot_SetBackColor(&lighting, 40, 40, 40);
    std::memset(lighting.light.m, 0, sizeof lighting.light.m);
    lighting.light.m[0][0] = lighting.light.m[1][1] = lighting.light.m[2][2] = 32767;
    Boot_SetLightColor(&lighting, 0, 255, 255, 255);
    Boot_SetLightColor(&lighting, 1, 128, 128, 128);
    Boot_SetLightColor(&lighting, 2, 96, 96, 96);

    r = Render_PrepareFrame();
    if (r < 0) return r;
    if (g_GeomScroll.position.projectionDistance != nullptr) {
        SetGeomScreen(*g_GeomScroll.position.projectionDistance);
    }
    g_GeomScroll.position.tint.fadeMode |= 0x40;

    r = CdRom_DetectDiscChange();
    if (r < 0) return r;

    r = RunToEnd(Scene_LoadEntityTexture);
    if (r < 0) return r;
    r = Scene_SetStoryDay(g_GameState.current_story_day);
    if (r < 0) return r;
    r = RunToEnd(Scene_LoadEntityTextures);
    if (r < 0) return r;
    Entity_RelocateSceneData();

    const int message_slot = (g_GameState.flags & GS_SECOND_MESSAGE_BLOCK) ? 1 : 0;
    Render_SetupFogLayer(static_cast<const uint8_t*>(g_GameState.field_resource_slots[message_slot]),
                         g_FieldResourceSlotBytes[message_slot]);
    Script_DrawSyncAndFlush();
    FieldFx_ClearScriptSprites();

    // Zero marks the room's first frame, on which Boot_RunFrame ignores the pause button and
    // checks for a white tint.
    g_GlobalFrameCounter = 0;
    g_RoomFloorY = 0;
    DrawSync(0);
    SetDispMask(1);

    g_GameState.flags &= ~(GS_ROOM_START_CLEARS | GS_SCENE_EXITED);
    g_GameStateBlock.flags &= ~GSB_BETWEEN_SCENES;
    g_FieldMoveLock &= ~(0x4u | 0x8u);
    return 0;
}

int Boot_RunFrame() {
    const int start = Draw_InitPipeline();
    if (start < 0) return start;

    // If the two scene codes differ after loading, no frame runs and control goes straight to
    // ExitScene.
    if (g_SceneDispatchToken == g_SceneDispatchCur) {
        vn_hook_dispatch(VN_HOOK_SCENE_START, nullptr);
        Lumo_GpuResetInterpolation();
        if (g_BootSceneStarted) g_BootSceneStarted();

        for (;;) {
            Lumo_PgxpNextFrame();
            g_DrawPacketOffset = 0;
            g_GameState.bank_state_12 = 0;

            Field_HandleStateTransition();
            vn_hook_dispatch(VN_HOOK_FRAME, nullptr);

            // The save is tried again each frame once its VBlank is reached, until the callback
            // returns nonzero; zeroing the mark then stops it.
            if (g_BootHostSaveAt != 0 && g_BootHostVBlankCount >= g_BootHostSaveAt && g_BootTestSave &&
                g_BootTestSave()) {
                g_BootHostSaveAt = 0;
            }

            // F and G hold the flags as they were before this frame's updates. Tests that must see
            // changes made during the frame read the globals again.
            const uint32_t F = g_GameStateBlock.flags;
            const uint32_t G = g_GameState.flags;
            g_GameStateBlock.flags &= ~(GSB_PAUSE_BEGAN | GSB_PAUSE_ENDED);

            // Movie skip on a fresh Start press.
            const PadPacket& pad = g_PadPackets[0];
            const bool padOk = (pad.header & 0xFF) == 0;
            const uint16_t startNow = (padOk && !(pad.buttons & kPadStartButton)) ? 8 : 0;
            int skip = 0;
            // A skip needs Start to go from released to held. The press that skips stores 0xFFFF;
            // if Start is still held next frame the state becomes 8, and only a release brings it
            // back to 0, so one long press skips once.
            if (padOk && startNow == 8 && s_MovieSkipStartState == 0 && !(F & GSB_PAUSED) && !(G & GS_SOFT_RESET) &&
                g_GameState.scene_audio.movie_active >= 2 && Draw_CheckDrawStatus() != 0) {
                skip = g_BootMovieSkipConfirm ? g_BootMovieSkipConfirm() : 1;
                // Clearing the presses keeps this same Start press from toggling the pause below,
                // even when the confirm callback refuses the skip.
                g_FieldPadPressed = 0;
                s_MovieSkipStartState = 0xFFFF;
            } else {
                s_MovieSkipStartState = startNow;
            }

            // Pause toggle on Start.
            bool paused;
            if (g_GlobalFrameCounter != 0 && (g_FieldPadPressed & kFieldPadStart) &&
                !(g_FieldPadLastFrame & kPauseBlockingBits) && !(G & GS_PAUSE_BLOCKED)) {
                if (F & GSB_PAUSED) {
                    // XOR with 0x21 drops GSB_PAUSED and raises GSB_PAUSE_ENDED: 0x01 becomes
                    // 0x20. F was read before the two edge bits were cleared, so they are masked
                    // out again here.
                    g_GameStateBlock.flags = (F & ~(GSB_PAUSE_BEGAN | GSB_PAUSE_ENDED)) ^ 0x21u;
                    paused = false;
                } else {
                    // XOR with 0x11 raises GSB_PAUSED and GSB_PAUSE_BEGAN together: 0x00 becomes
                    // 0x11.
                    g_GameStateBlock.flags = (F & ~(GSB_PAUSE_BEGAN | GSB_PAUSE_ENDED)) ^ 0x11u;
                    paused = true;
                }
            } else {
                paused = (g_GameStateBlock.flags & GSB_PAUSED) != 0;
            }

            // Stays true on paused frames, so the frame counter goes on during a pause; only the
            // frame that ends a movie is left out.
            bool countFrame = true;
            if (paused) {
                VSync(2);
            } else {
                const int slot = g_ActiveDrawSlot;
                if (!(G & GS_MOVIE_OWNS_DISPLAY)) {
                    ClearOTagR(g_GameState.render_buffers.ordering[slot], kOrderingTableEntries);
                }
                g_FrameRngCounter += 1;
                Scene_UpdateEntityList();
                Entity_FrameUpdate();

                bool submitted = false;
                if (g_GameState.flags & GS_SOFT_RESET) {
                    // A soft reset: nothing more is drawn this frame.
                } else if (Draw_CheckDrawStatus() != 0) {
                    const bool ended = !MenuCardFirst_StepVideo();
                    if (ended || skip) {
                        if (skip) {
                            MenuCardFirst_StopVideo();
                            Script_StopMovieMusic();
                        }
                        MenuCardFirst_ResetDisplayState();
                        Draw_ClearOnFlag();
                        countFrame = false;
                    } else {
                        Draw_RenderFrame();
                        submitted = true;
                    }
                } else {
                    // Uses G, like the ClearOTagR test above, so primitives are linked only into a
                    // table that was cleared this frame.
                    if (!(G & GS_MOVIE_OWNS_DISPLAY)) {
                        Render_Update();
                        Menu_DrawTextboxEntries();
                        Render_SetGteScreenOffset();
                        FieldFx_UpdateScriptSprites();
                        Render_ResetGteScreenOffset();
                        Render_SetCDDCSlot();
                    }
                    Draw_RenderFrame();
                    submitted = true;
                }
                // On the first frame shown, a pure white target tint with bit 0x40, which
                // Draw_InitPipeline sets, calls for Render_SetFadeColour(15).
                if (submitted && g_GlobalFrameCounter == 0) {
                    const RenderTintState& tint = g_GeomScroll.position.tint;
                    if (tint.targetR == 255 && tint.targetG == 255 && tint.targetB == 255 && (tint.fadeMode & 0x40)) {
                        Render_SetFadeColour(15);
                    }
                }
            }

            if (countFrame) {
                if (!(g_GameState.flags & (GS_MOVIE_OWNS_DISPLAY | GS_NO_SOFT_RESET)) &&
                    (g_FieldPadBits & kSoftResetBits) == kSoftResetBits) {
                    Boot_Shutdown();
                }
                // The flag is read after the possible Boot_Shutdown, so a reset raised there also
                // skips the end of the frame.
                if (!(g_GameState.flags & GS_SOFT_RESET)) Boot_FinishFrame();

                g_GlobalFrameCounter += 1;
                // A restart of the same room needs both flags, because the scene code does not
                // change then; a move to another scene is caught by the code comparison below,
                // which also runs on uncounted frames.
                if ((g_GameStateBlock.flags & GSB_SCENE_CHANGE) && (g_GameState.flags & GS_SCENE_RESTART)) break;
            }
            if (g_SceneDispatchToken != g_SceneDispatchCur) break;
        }
    }
    ExitScene();
    return 0;
}

// Leaves a scene without running the frame loop. The flags are read after ExitScene, so
// GS_SCENE_EXITED is set in the result.
uint32_t Boot_FlushSceneFast() {
    Lumo_GpuResetInterpolation();
    ExitScene();
    return g_GameState.flags;
}

// Waits for the previous drawing and the VBlank, then shows and draws with the current slot's
// environments and flips the slot. The order matters: switching the display before VSync could
// change the picture in mid-scan.
int Draw_RenderFrame() {
    const int slot = g_ActiveDrawSlot;
    DrawSync(0);
    Menu_DrawSaveBg();
    vn_hook_dispatch(VN_HOOK_FRAME_DRAWN, nullptr);
    Lumo_GpuPrepareInterpolatedPresent(-1);

    const bool moviePlaying = Draw_CheckDrawStatus() != 0;
    if (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) {
        VSync(4);
        if (Seq_GetElapsed() > 2) SetDispMask(1);
    } else {
        // The other slot is the one the previous call drew with, so its clip row locates that
        // picture; -1 is passed while a movie plays.
        const int row = moviePlaying ? -1 : g_RenderDrawEnvArray[1 - slot].clip.y;
        Lumo_GpuPrepareInterpolatedPresent(row);
        VSync(2);
    }

    ResetGraph(1);
    PutDispEnv(&g_RenderDispEnvArray[slot]);
    DRAWENV& draw = g_RenderDrawEnvArray[slot];
    if (moviePlaying || (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY)) {
        PutDrawEnv(&draw);
        Render_CommitWidescreenPicture(slot, -1);
    } else {
        OT_TYPE* ot = g_GameState.render_buffers.ordering[slot];
        Render_LinkFieldSubpixel(slot, ot);
        Render_CommitWidescreenPicture(slot, draw.clip.y);
        // A textbox takes precedence over an open menu widget. Its flag is used up here, so it has
        // to be set again for each frame that draws one.
        int centring = 0;
        if (g_TextboxDrawnThisFrame) {
            centring = 2;
            g_TextboxDrawnThisFrame = 0;
        } else if (g_MenuWidgetCurrentNode != nullptr) {
            centring = 1;
        }
        Render_CentreWidescreenOverlay(slot, ot, centring);
        Lumo_GpuBeginInterpolationFrame();
        Lumo_GpuSetInterpolationCamera(g_GeomScroll.position.x, g_GeomScroll.position.y);
        // The tables are built in reverse: the chain starts at the last entry.
        DrawOTagEnv(&ot[kOrderingTableEntries - 1], &draw);
    }
    g_ActiveDrawSlot = 1 - slot;
    return g_ActiveDrawSlot;
}

void Boot_FinishFrame() {
    if (!(g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) && (g_GameStateBlock.flags & GSB_PAUSE_BEGAN)) {
        // Dim the picture on screen once: it stays while the game is paused.
        DRAWENV& draw = g_RenderDrawEnvArray[g_ActiveDrawSlot];
        // With dfe set the GPU may draw into the displayed area, and with isbg clear PutDrawEnv
        // does not wipe the picture first. Both are put back for normal frames. This runs once per
        // pause, as the loop clears GSB_PAUSE_BEGAN at its next pass.
        draw.dfe = 1;
        draw.isbg = 0;
        PutDrawEnv(&draw);
        DrawPrim(&g_GameState.fade_tpage);
        DrawPrim(&g_GameState.fade_tile);
        draw.dfe = 0;
        draw.isbg = 1;
        Orka_Cmd_99_9B_9D(0);
    }
    if (g_GameStateBlock.flags & GSB_PAUSE_ENDED) Orka_Cmd_98_9A_9C(0);
}
