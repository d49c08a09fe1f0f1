// The travel map's scene as its start leaves it, without the disc: the ten
// destinations with the game's paths, links and captions, a small path
// table whose every point can be told from every other, the craft's path
// nodes, the frame's buffer, the field's first sound table (the menu sounds
// 1100 and 1101) and the textboxes reset. Frames run the map's logic with a
// given pad.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "battle/sound_archive.h"
#include "boot/field/game_state.h"
#include "draw/textbox.h"
#include "fake_support.h"
#include "field/pad_map.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_logic.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene_state.h"
#include "libgte/libgte.h"
#include "orka_fake.h"

// Comparing and printing points in checks (found beside the point type).
inline bool operator==(const FxCommonVec3& a, const FxCommonVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline std::ostream& operator<<(std::ostream& o, const FxCommonVec3& v) {
    return o << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace travel {

// Every path has this many points, so a loop of ten.
inline constexpr int kPathPoints = 12;
inline constexpr int kLoop = kPathPoints - 2;

// Point k of path p: the path in x and y, the point in z.
inline FxCommonVec3 PathPoint(int p, int k) { return {p * 100 + k, -(p * 10) - 5, k * 64 - 300}; }
// A path sampled at a whole segment (fraction 0) is that point.
inline FxCommonVec3 AtSegment(int p, uint32_t segment) { return PathPoint(p, int(segment % kLoop)); }

// The path table: 80 paths of kPathPoints each; `shortPath`, when given,
// has only 2 points (it cannot be sampled).
inline std::vector<uint8_t> BuildPaths(int shortPath = -1) {
    std::vector<uint8_t> t(size_t(kFxCommonPathCount) * 4);
    for (int p = 0; p < kFxCommonPathCount; ++p) {
        const uint32_t offset = uint32_t(t.size());
        std::memcpy(t.data() + size_t(p) * 4, &offset, 4);
        const int16_t count = int16_t(p == shortPath ? 2 : kPathPoints);
        t.insert(t.end(), 6, 0);
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&count);
        t.insert(t.end(), c, c + 2);
        for (int k = 0; k < count; ++k) {
            const FxCommonVec3 v = PathPoint(p, k);
            const FxCommonPoint8 q = {int16_t(v.x), int16_t(v.y), int16_t(v.z), 0};
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&q);
            t.insert(t.end(), b, b + sizeof q);
        }
    }
    return t;
}

// The game's destinations: approach and replay paths, approach length,
// left and right links, caption page and the frame the reflections end.
struct Destination {
    uint8_t paths[4];
    int32_t length;
    uint8_t left, right;
    uint8_t page;
    int16_t reflectionsEnd;
};
inline constexpr Destination kDestinations[kFxCommonDestinationCount] = {
    {{27, 26, 47, 46}, 98, 1, 4, 9, 46},   {{11, 10, 31, 30}, 79, 2, 0, 7, 28},
    {{25, 24, 45, 44}, 86, 3, 1, 5, 39},   {{29, 28, 49, 48}, 86, 6, 2, 8, 30},
    {{19, 18, 39, 38}, 84, 0, 5, 6, 36},   {{17, 16, 37, 36}, 84, 4, 7, 10, 27},
    {{13, 12, 33, 32}, 102, 9, 3, 1, 50},  {{23, 22, 43, 42}, 83, 5, 8, 2, 11},
    {{15, 14, 35, 34}, 105, 7, 9, 4, 53},  {{21, 20, 41, 40}, 89, 8, 6, 3, 91},
};

// Bit k enables destination k.
inline constexpr uint32_t kAllEnabled = 0x3FF;

inline void FillDestinations(uint32_t enabled) {
    std::memset(g_FxCommonEffectSetup, 0, sizeof g_FxCommonEffectSetup);
    for (int k = 0; k < kFxCommonDestinationCount; ++k) {
        FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[k];
        const Destination& d = kDestinations[k];
        const FxCommonVec3 at = PathPoint(0, k);
        r.position[0] = int16_t(at.x);
        r.position[1] = int16_t(at.y);
        r.position[2] = int16_t(at.z);
        std::memcpy(r.motionIndices, d.paths, 4);
        r.value0c = d.length;
        r.value10 = 353;
        r.value22 = d.left;
        r.value23 = d.right;
        r.enabled = uint8_t((enabled >> k) & 1);
        r.value25 = d.page;
        r.value30 = d.reflectionsEnd;
    }
}

// Where the craft's path nodes stand: node k at (1000 + k, 2000 + k, 3000 + k).
inline FxCommonVec3 NodeAt(int k) { return {1000 + k, 2000 + k, 3000 + k}; }

inline FxCommonVec3 Vec(const FxCommonShortVec3& v) { return {v.x, v.y, v.z}; }
inline FxCommonVec3 Raised(FxCommonVec3 v, int32_t by) {
    v.y -= by;
    return v;
}

class TravelFixture : public ::testing::Test {
protected:
    std::vector<uint8_t> paths_ = BuildPaths();
    std::vector<uint8_t> sounds_;
    FxCommonNode nodes_[kFxCommonPathNodeCount]{};
    FxCommonBuffer buffer_{};
    ::testing::NiceMock<fakes::OrkaMock> orka_;
    std::vector<int> played_;
    void* savedSounds_ = nullptr;

    void SetUp() override {
        InitGeom();
        g_FxCommonPathTable = paths_.data();
        FillDestinations(kAllEnabled);
        for (int k = 0; k < kFxCommonPathNodeCount; ++k) {
            g_FxCommonPathNodes[k] = &nodes_[k];
            const FxCommonVec3 v = NodeAt(k);
            nodes_[k].transform.matrix.t[0] = v.x;
            nodes_[k].transform.matrix.t[1] = v.y;
            nodes_[k].transform.matrix.t[2] = v.z;
        }
        g_FxCommonActiveBuffer = &buffer_;
        savedSounds_ = g_GameState.sound_table_handles[0];
        battletest::BuildSoundArchive(sounds_, kResidentSoundTableBytes, kFxCommonSoundForward, 2);
        g_GameState.sound_table_handles[0] = sounds_.data();
        ON_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void* effect, uint32_t, int32_t pan, int32_t volume) {
                uint16_t id = 0;
                std::memcpy(&id, effect, 2);
                EXPECT_EQ(pan, 128);
                EXPECT_EQ(volume, 127);
                played_.push_back(id);
                return 0x400;
            });
        Render_SetupFogLayer(nullptr, 0);
        Menu_SetHighlightColor(0, 0, 0, 0);
        g_FieldPadPressed = g_FieldPadBits = 0;
        Reset(7);
        fakes::ClearLog();
    }

    void TearDown() override {
        g_GameState.sound_table_handles[0] = savedSounds_;
        g_FxCommonPathTable = nullptr;
        g_FxCommonActiveBuffer = nullptr;
        for (FxCommonNode*& n : g_FxCommonPathNodes) n = nullptr;
        g_FieldPadPressed = g_FieldPadBits = 0;
        Render_SetupFogLayer(nullptr, 0);
    }

    // The scene state and camera record as the scene start leaves them, the
    // cursor on `cursor` and nothing set by the story.
    static void Reset(int cursor) {
        g_FxCommonRoomVariant = int16_t(cursor);
        g_FxCommonViewMode = FXCOMMON_VIEW_MAP;
        g_FxCommonPlaying = g_FxCommonPlayAdvance = g_FxCommonReplayCamera = 0;
        g_FxCommonPlayFrame = g_FxCommonPlayTicks = g_FxCommonCameraPathPosition = 0;
        g_FxCommonExitCountdown = g_FxCommonExitRequested = 0;
        g_FxCommonExitVariant = 0;
        g_FxCommonResetRequested = 0;
        g_FxCommonMarkerFade = 1;
        g_FxCommonPageChanged = 1;
        g_FxCommonPageOpen = 0;
        g_FxCommonPageId = 0;
        g_FxCommonScreenFade = -1;
        g_FxCommonDrawTintedCopies = 1;
        g_FxCommonInputLock = 0;
        g_FxCommonAutoPlay = g_FxCommonAutoVariant = -1;
        g_FxCommonConfirmExit = g_FxCommonConfirmExitVariant = -1;
        g_FxCommonStartPreset = -1;
        g_FxCommonDemoFrame = 0;
        g_FxCommonDemoTicks = g_FxCommonDemoExiting = g_FxCommonDemoResourceTicks = 0;
        g_FxCommonDemoResource = 0;
        g_FxCommonDemoShade = g_FxCommonDemoFadePhase = 0;
        g_FxCommonResourceState = {-1, -1};
        g_FxCommonTailViewEntered = 0;
        g_FxCommonFlyerPathPosition = g_FxCommonTailPathPosition = 0;
        g_FxCommonCameraPosition = g_FxCommonCameraTarget = {0, 0, 0};
        g_FxCommonMotionRemaining0 = g_FxCommonMotionRemaining1 = 0;
        g_FxCommonCameraPathIndex = g_FxCommonCameraPathStep = g_FxCommonCameraPathRemaining = 0;
        g_FxCommonPathWrapped = 0;
        g_FxCommonMotionBlendFrames = 0;
    }

    // The map start on `cursor`: the camera on its way to the destination's
    // view and the labels at its label path.
    void Start(int cursor) {
        Reset(cursor);
        FxCommon_StartCameraMove(cursor, 1, 1, 0);
        FxCommon_SnapMotionWhole(cursor);
    }

    // One frame of logic with `pressed` newly pressed and `held` (and the
    // pressed bits) held.
    void Frame(uint32_t pressed = 0, uint32_t held = 0) {
        g_FieldPadPressed = pressed;
        g_FieldPadBits = pressed | held;
        FxCommon_StepEffects();
        g_FieldPadPressed = g_FieldPadBits = 0;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    // Frames without input until the exit is requested; how many ran, or
    // -1 when none was requested within `limit`.
    int FramesUntilExit(int limit) {
        for (int n = 1; n <= limit; ++n) {
            Frame();
            if (g_FxCommonExitRequested) return n;
        }
        return -1;
    }

    // Runs the frames of the camera's timed moves to their ends.
    void SettleCamera() {
        for (int n = 0; n < 64 && (g_FxCommonMotionRemaining0 || g_FxCommonMotionRemaining1); ++n) Frame();
    }

    std::vector<int> TakePlayed() {
        std::vector<int> p;
        p.swap(played_);
        return p;
    }

    // The sound driver's commands of the call log that start with `name`.
    static std::vector<std::string> Commands(const std::string& name) {
        std::vector<std::string> out;
        for (const std::string& c : fakes::CallLog())
            if (c.rfind(name, 0) == 0) out.push_back(c);
        return out;
    }

    // The textbox showing `page` that is open, or null.
    static const TextboxEntry* OpenBox(int page) {
        for (const TextboxEntry& e : g_TextboxEntries)
            if (e.state != 0 && e.page_id == page) return &e;
        return nullptr;
    }
    static int OpenBoxes() {
        int n = 0;
        for (const TextboxEntry& e : g_TextboxEntries) n += e.state != 0;
        return n;
    }

    // The ends of the timed moves: the target's and the position's.
    static FxCommonVec3 TargetEnd() { return Vec(g_FxCommonMotionTarget0); }
    static FxCommonVec3 PositionEnd() { return Vec(g_FxCommonMotionTarget1); }

    // Destination k's view: where a move back to it ends.
    static FxCommonVec3 ViewTarget(int k) { return AtSegment(kDestinations[k].paths[0], 0); }
    static FxCommonVec3 ViewPosition(int k) { return AtSegment(kDestinations[k].paths[1], 0); }
};

}  // namespace travel
