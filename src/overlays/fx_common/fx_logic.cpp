// The travel map's per-frame logic. Each frame, in this order: the cursor's
// check, the exit countdown, the approach, the shown destination's ticks,
// the pad, the craft views, the replay camera, the introductory flight, the
// camera flight, the caption and the camera's timed moves.
#include "fx_common/fx_logic.h"

#include "boot/field/game_state.h"
#include "draw/textbox.h"
#include "field/pad_map.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene_state.h"
#include "orka/orka.h"
#include "scene/field_sound.h"

namespace {

constexpr int kCaptionStyle = 3;  // bottom dialogue in the highlight colour
constexpr int32_t kCaptionGrey = 128;
constexpr int kMaxLinks = 10;

// Camera moves: 2^4 frames for the target, 2^5 for the position.
constexpr int32_t kTargetShift = 4, kPositionShift = 5;

// The craft views: the tail path and the craft's two paths, and how far
// ahead of the craft they look.
constexpr int32_t kTailPath = 74, kCraftPath = 76, kBehindPath = 77;
constexpr int32_t kTailLookAhead = 32, kCraftLookAhead = 256;
constexpr int32_t kBehindCraftRise = 100;  // the move into the view behind the craft
constexpr int32_t kTailViewRise = 300;     // the view behind the craft once it is there
constexpr int kCraftNode = 0, kBehindNode = 2, kTailNode = 5;

constexpr int32_t kReplayStride = 128;

// The introductory flight: its camera paths, captions and brightness.
constexpr int32_t kIntroPositionPath = 78, kIntroTargetPath = 79;
constexpr int32_t kIntroStride = 16;
constexpr int32_t kIntroFirstPage = 11;
constexpr int kIntroPages = 4;
constexpr uint16_t kIntroOpenFrames[kIntroPages] = {75, 315, 555, 795};
constexpr uint16_t kIntroCloseFrames[kIntroPages] = {285, 525, 765, 1005};
constexpr uint16_t kIntroLastCloseAgain = 1035;
constexpr uint8_t kShadeOpen = 5, kShadeStep = 5, kShadeRiseLimit = 119, kShadeFloor = 10;
constexpr int32_t kShadeHoldAfter = 24, kShadeFallAfter = 186;
constexpr int32_t kIntroMusicFadeTicks = 220;
constexpr int32_t kIntroEffectsFadeTicks = 44;

enum : uint8_t { kShadeRising = 0, kShadeHolding = 1, kShadeFalling = 2 };

void Fail() { g_FxCommonActiveBuffer->error = FXCOMMON_BUFFER_LOGIC; }

const FxCommonEffectSetupRecord& Cursor() { return g_FxCommonEffectSetup[g_FxCommonRoomVariant]; }

bool Forced() { return g_FxCommonAutoPlay != -1; }

// A camera flight still has steps to take.
bool Flying() { return g_FxCommonCameraPathRemaining > 1; }

void PlayUiSound(int32_t id) {
    // No table, no sound: the lookup answers -1 for a missing table.
    Orka_SendTableCommand(g_GameState.sound_table_handles[0], id, 0, 128, 127);
}

void StartExit() {
    g_FxCommonScreenFade = 1;
    g_FxCommonExitCountdown = kFxCommonExitFrames;
    g_FxCommonExitVariant = g_FxCommonRoomVariant;
}

// Back from a shown destination to the map: no approach, no replay.
void DropShown() {
    g_FxCommonPlaying = 0;
    g_FxCommonPlayAdvance = 0;
    g_FxCommonReplayCamera = 0;
}

bool Sample(int32_t path, uint32_t position, FxCommonVec3* out) {
    int32_t p[3];
    int16_t extra[3];
    if (FxCommon_SamplePath(position, path, g_FxCommonPathTable, p, extra) < 0) return false;
    *out = {p[0], p[1], p[2]};
    return true;
}

FxCommonVec3 NodePosition(int k) {
    const MATRIX& m = g_FxCommonPathNodes[k]->transform.matrix;
    return {m.t[0], m.t[1], m.t[2]};
}

void ToMapView() {
    g_FxCommonViewMode = FXCOMMON_VIEW_MAP;
    g_FxCommonTailViewEntered = 0;
    g_FxCommonMarkerFade = 1;
    FxCommon_StartCameraMove(g_FxCommonRoomVariant, kTargetShift, kPositionShift, 0);
    PlayUiSound(kFxCommonSoundBack);
}

void ToBehindCraftView() {
    g_FxCommonViewMode = FXCOMMON_VIEW_BEHIND_CRAFT;
    g_FxCommonTailViewEntered = 1;
    g_FxCommonMarkerFade = -1;
    g_FxCommonDrawTintedCopies = 1;
    DropShown();
    PlayUiSound(kFxCommonSoundForward);
    FxCommonVec3 position;
    if (!Sample(kTailPath, uint32_t(g_FxCommonTailPathPosition + kTailLookAhead), &position)) return;
    position.y -= kBehindCraftRise;
    const FxCommonVec3 target = g_FxCommonCameraTarget;
    FxCommon_SetMotionEndpoints(&position, &target, kTargetShift, kPositionShift);
}

void ToFromCraftView() {
    g_FxCommonViewMode = FXCOMMON_VIEW_FROM_CRAFT;
    PlayUiSound(kFxCommonSoundForward);
    // Coming from the view behind the craft the labels are hidden already;
    // fading them out again would flash them first.
    g_FxCommonMarkerFade = g_FxCommonTailViewEntered ? 0 : -1;
    g_FxCommonTailViewEntered = 0;
    DropShown();
    const uint32_t at = uint32_t(g_FxCommonFlyerPathPosition + kCraftLookAhead);
    FxCommonVec3 target, position;
    if (!Sample(kCraftPath, at, &target) || !Sample(kBehindPath, at, &position)) return;
    FxCommon_SetMotionEndpoints(&position, &target, kTargetShift, kPositionShift);
}

void Select(uint32_t held) {
    switch ((g_FxCommonViewMode + 1) % 3) {
    case FXCOMMON_VIEW_MAP: ToMapView(); break;
    case FXCOMMON_VIEW_BEHIND_CRAFT:
        if (held & kFxCommonPadDown)
            ToBehindCraftView();
        else
            ToFromCraftView();
        break;
    default: ToFromCraftView(); break;
    }
}

void Confirm() {
    if (g_FxCommonCameraPathRemaining == 1) StartExit();
    PlayUiSound(kFxCommonSoundForward);
    if (g_FxCommonPlaying) {
        StartExit();
    } else {
        g_FxCommonPlayAdvance = 1;
        g_FxCommonPlaying = 1;
        g_FxCommonPlayFrame = 0;
        g_FxCommonPlayTicks = 1;
        g_FxCommonMarkerFade = -1;
    }
    if (g_FxCommonConfirmExit != -1 && g_FxCommonConfirmExitVariant == g_FxCommonRoomVariant) {
        StartExit();
        g_FxCommonPlayAdvance = 0;
        g_FxCommonPlaying = 0;
    }
}

void Cancel() {
    g_FxCommonDrawTintedCopies = 1;
    if (!g_FxCommonPlaying) return;
    PlayUiSound(kFxCommonSoundBack);
    FxCommon_StartCameraMove(g_FxCommonRoomVariant, kTargetShift, kPositionShift, 0);
    g_FxCommonMarkerFade = 1;
    DropShown();
}

uint8_t Link(const FxCommonEffectSetupRecord& d, bool left) { return left ? d.value22 : d.value23; }

// The first link of a press: a link that names no destination (255, and
// any other above 9) leaves the press to the other direction, when that is
// pressed too. Returns false when neither leads anywhere.
bool FirstLink(uint32_t pressed, bool* left, uint8_t* link) {
    const FxCommonEffectSetupRecord& d = Cursor();
    if ((pressed & kFxCommonPadLeft) && d.value22 < kFxCommonDestinationCount) {
        *left = true;
        *link = d.value22;
        return true;
    }
    if ((pressed & kFxCommonPadRight) && d.value23 < kFxCommonDestinationCount) {
        *left = false;
        *link = d.value23;
        return true;
    }
    return false;
}

// Left or right: false when the link chain is broken.
bool MoveCursor(uint32_t pressed) {
    if (g_FxCommonPlaying) g_FxCommonMarkerFade = 1;
    DropShown();
    g_FxCommonDrawTintedCopies = 1;
    bool left;
    uint8_t next;
    if (!FirstLink(pressed, &left, &next)) return true;
    // A disabled destination passes the press on along its own link.
    for (int k = 0;; ++k) {
        if (next >= kFxCommonDestinationCount || k == kMaxLinks) return false;
        if (g_FxCommonEffectSetup[next].enabled) break;
        next = Link(g_FxCommonEffectSetup[next], left);
    }
    g_FxCommonRoomVariant = next;
    g_FxCommonPageChanged = 1;
    g_FxCommonPlayFrame = Cursor().value0c;
    FxCommon_StartCameraMove(next, kTargetShift, kPositionShift, 0);
    FxCommon_BeginMotionBlend(next);
    return true;
}

// The pad; false when the cursor's links are broken.
bool ReadInput() {
    const uint32_t pressed = g_FieldPadPressed;
    const uint32_t held = g_FieldPadBits;
    if ((pressed & kFxCommonPadSelect) && !Forced()) Select(held);

    const int16_t view = g_FxCommonViewMode;
    if (view == FXCOMMON_VIEW_BEHIND_CRAFT || view == FXCOMMON_VIEW_FROM_CRAFT) {
        if ((pressed & (kFxCommonPadLeft | kFxCommonPadRight)) && !Forced()) ToMapView();
        return true;
    }
    if (view != FXCOMMON_VIEW_MAP || Flying()) return true;
    if (pressed & kFxCommonPadConfirm) Confirm();
    if (Forced()) return true;
    if (pressed & kFxCommonPadCancel) Cancel();
    if (pressed & (kFxCommonPadLeft | kFxCommonPadRight)) return MoveCursor(pressed);
    return true;
}

void CraftView() {
    if (g_FxCommonMotionRemaining0 != 0 || g_FxCommonMotionRemaining1 != 0) return;
    g_FxCommonCameraTarget = NodePosition(kCraftNode);
    if (g_FxCommonViewMode == FXCOMMON_VIEW_BEHIND_CRAFT) {
        g_FxCommonCameraPosition = NodePosition(kTailNode);
        g_FxCommonCameraPosition.y -= kTailViewRise;
    } else {
        g_FxCommonCameraPosition = NodePosition(kBehindNode);
    }
}

void Replay() {
    const FxCommonEffectSetupRecord& d = Cursor();
    const uint32_t at = uint32_t(g_FxCommonCameraPathPosition);
    FxCommonVec3 position, target;
    if (Sample(d.motionIndices[3], at, &position)) g_FxCommonCameraPosition = position;
    if (Sample(d.motionIndices[2], at, &target)) g_FxCommonCameraTarget = target;
    g_FxCommonCameraPathPosition += kReplayStride;
}

void CloseIntroPage(int32_t page) {
    Draw_CloseTextboxPage(page);
    if (g_FxCommonResourceState.current == page) g_FxCommonResourceState = {-1, -1};
}

void OpenIntroPage(int32_t page) {
    if (g_FxCommonResourceState.current != page) {
        if (g_FxCommonResourceState.current != -1) Draw_CloseTextboxPage(g_FxCommonResourceState.current);
        Menu_SetHighlightColor(0, kCaptionGrey, kCaptionGrey, kCaptionGrey);
        Render_SetupColorTable(page, kCaptionStyle, nullptr);
        g_FxCommonResourceState = {1, page};
    }
    g_FxCommonDemoResource = int16_t(page);
    g_FxCommonDemoResourceTicks = 0;
    g_FxCommonDemoShade = kShadeOpen;
    g_FxCommonDemoFadePhase = kShadeRising;
}

// The caption's brightness: up for 24 frames after its page opened, held,
// and down from 186 frames on.
void StepIntroShade() {
    if (g_FxCommonResourceState.current == -1) return;
    const int32_t t = ++g_FxCommonDemoResourceTicks;
    if (t < kShadeHoldAfter) {
        if (g_FxCommonDemoShade <= kShadeRiseLimit) g_FxCommonDemoShade = uint8_t(g_FxCommonDemoShade + kShadeStep);
    } else if (t < kShadeFallAfter) {
        g_FxCommonDemoFadePhase = kShadeHolding;
    } else {
        g_FxCommonDemoFadePhase = kShadeFalling;
        if (g_FxCommonDemoShade > kShadeFloor) g_FxCommonDemoShade = uint8_t(g_FxCommonDemoShade - kShadeStep);
    }
}

void Intro() {
    const uint16_t frame = ++g_FxCommonDemoFrame;
    const int32_t tick = ++g_FxCommonDemoTicks;

    const uint32_t at = uint32_t(g_FxCommonCameraPathPosition);
    FxCommonVec3 position, target;
    if (Sample(kIntroPositionPath, at, &position)) g_FxCommonCameraPosition = position;
    if (Sample(kIntroTargetPath, at, &target)) g_FxCommonCameraTarget = target;
    g_FxCommonCameraPathPosition += kIntroStride;

    bool opened = false;
    for (int k = 0; k < kIntroPages; ++k) {
        if (frame == kIntroOpenFrames[k]) {
            OpenIntroPage(kIntroFirstPage + k);
            opened = true;
        }
        if (frame == kIntroCloseFrames[k]) CloseIntroPage(kIntroFirstPage + k);
    }
    if (frame == kIntroLastCloseAgain) CloseIntroPage(kIntroFirstPage + kIntroPages - 1);
    if (!opened) StepIntroShade();
    if (g_FxCommonResourceState.current != -1)
        Menu_SetHighlightColor(0, g_FxCommonDemoShade, g_FxCommonDemoShade, g_FxCommonDemoShade);

    if (tick == kFxCommonIntroMusicFadeTick)
        Orka_Cmd_C1_WithSlot(g_GameState.scene_audio.keys[0][1], kIntroMusicFadeTicks, 0);
    if (tick == kFxCommonIntroExitTick) {
        StartExit();
        Orka_Cmd_A9(kIntroEffectsFadeTicks, 0);
        g_FxCommonDemoExiting = 1;
    }
}

void Caption() {
    if (!g_FxCommonPageChanged || g_FxCommonViewMode == FXCOMMON_VIEW_INTRO) return;
    if (g_FxCommonPageOpen) Draw_CloseTextboxPage(g_FxCommonPageId);
    Menu_SetHighlightColor(0, kCaptionGrey, kCaptionGrey, kCaptionGrey);
    const int32_t page = Cursor().value25;
    Render_SetupColorTable(page, kCaptionStyle, nullptr);
    g_FxCommonPageId = int16_t(page);
    g_FxCommonPageOpen = 1;
    g_FxCommonPageChanged = 0;
}

}  // namespace

void FxCommon_StepEffects() {
    // 1. The cursor indexes the destination table.
    if (g_FxCommonRoomVariant < 0 || g_FxCommonRoomVariant >= kFxCommonDestinationCount) return Fail();

    // 2. The exit.
    if (g_FxCommonExitCountdown != 0) {
        if (--g_FxCommonExitCountdown == 1) g_FxCommonExitRequested = 1;
    }

    // 3. The approach: the camera rides the destination's approach paths.
    if (g_FxCommonPlayAdvance) {
        const FxCommonEffectSetupRecord& d = Cursor();
        FxCommon_StartCameraMove(g_FxCommonRoomVariant, 0, 0, uint32_t(g_FxCommonPlayFrame) << 8);
        if (g_FxCommonPlayFrame >= d.value30) g_FxCommonDrawTintedCopies = 0;
        if (g_FxCommonPlayFrame < d.value0c - 1)
            ++g_FxCommonPlayFrame;
        else
            g_FxCommonPlayAdvance = 0;
    }

    // 4. The shown destination; on the way out the camera flies on.
    if (g_FxCommonPlaying) {
        ++g_FxCommonPlayTicks;
        if (!g_FxCommonReplayCamera && g_FxCommonPlayTicks >= kFxCommonReplayAfterTicks && !Flying()) {
            g_FxCommonReplayCamera = 1;
            g_FxCommonCameraPathPosition = 0;
        }
    }
    if (g_FxCommonExitCountdown != 0 && !g_FxCommonPlayAdvance && g_FxCommonViewMode != FXCOMMON_VIEW_INTRO &&
        !g_FxCommonReplayCamera && !Forced()) {
        ++g_FxCommonPlayFrame;
        FxCommon_StartCameraMove(g_FxCommonRoomVariant, 0, 0, uint32_t(g_FxCommonPlayFrame) << 8);
    }

    // 5. The pad.
    if (g_FxCommonExitCountdown == 0 && g_FieldPadBits != 0) {
        if (!ReadInput()) return Fail();
    }

    // 6. The craft views follow the craft once the camera got there.
    if (g_FxCommonViewMode == FXCOMMON_VIEW_BEHIND_CRAFT || g_FxCommonViewMode == FXCOMMON_VIEW_FROM_CRAFT)
        CraftView();

    // 7. The replay camera.
    if (g_FxCommonReplayCamera) Replay();

    // 8. The introductory flight.
    if (g_FxCommonViewMode == FXCOMMON_VIEW_INTRO) Intro();

    // 9. The camera flight.
    if (FxCommon_StepCameraPath() < 0) return Fail();

    // 10. The cursor destination's caption.
    Caption();

    // 11. The camera's timed moves.
    FxCommon_StepCameraMoves();
}
