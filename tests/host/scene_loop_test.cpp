// The top-level scene loop against scene-code scripts: the field engine's
// scenes are faked, each field scene playing the next step of a script.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "boot/host/host_main.h"
#include "boot/host/host_options.h"
#include "cdrom/game_image.h"
#include "host/vn_hooks.h"
#include "mods_fake.h"
#include "sceneloop_fake.h"
#include "script/script.h"
#include "text/scene_code.h"

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

using Log = std::vector<std::string>;

// Scene codes are cast because codes such as 0xA8044048 have the top bit set and exceed the
// int32_t range, while g_SceneDispatchToken and Step::next are signed. In a braced Step
// initializer an uncast constant of that size would be a narrowing error. The tests cast back to
// uint32_t to compare the same 32 bits.
constexpr int32_t kBootDisplay = static_cast<int32_t>(SCENE_CODE_BOOT_DISPLAY);
constexpr int32_t kTravelMap = static_cast<int32_t>(SCENE_CODE_TRAVEL_MAP);
constexpr int32_t kNewGame = static_cast<int32_t>(SCENE_CODE_NEW_GAME);
constexpr int32_t kRoomA = static_cast<int32_t>(0xA8044048u);
constexpr int32_t kRoomB = static_cast<int32_t>(0xA8084848u);
// Returned by the faked Boot_RunFrame once no step is left. The loop treats it as a failed field
// scene, so even a passing script ends with "Scene frame startup failed: -99" and exit code 1.
constexpr int kEndOfScript = -99;

// What one field scene does before it returns.
struct Step {
    // Field order matters, since the tests fill steps by position: {kRoomA, 600} requests room A
    // and sets story progress 600, and the third value is or-ed into the game flags.
    int32_t next;              // the scene it requests
    uint32_t story = 0xFFFFFFFF;  // story progress it sets (unchanged when all ones)
    uint32_t game_flags = 0;   // g_GameState flags it sets
};

// The field engine as a script: the discs the player has, which one is
// mounted, and what each field scene does. The loop ends when the script does.
class SceneLoopTest : public ::testing::Test {
protected:
    // The loop works on globals that outlive the fixture, so the game state, state block, script
    // variables and call log are cleared before the default fakes are installed. A test may
    // override a fake with a later ON_CALL, which gMock prefers over the earlier one.
    void SetUp() override {
        g_GameState = Vn1GameState{};
        g_GameStateBlock = GameStateBlock{};
        for (uint32_t& v : g_ScriptVariableBank) v = 0;
        fakes::ClearLog();
        // Mounting reports whatever disc `mounted` holds. That is why a test that clears
        // g_GameState between cases still starts on the right disc: the next mount writes
        // display_list_modes again.
        ON_CALL(field, Asset_OpenVnImage()).WillByDefault(Invoke([this] {
            g_GameState.display_list_modes = static_cast<uint8_t>(mounted);
            return 0;
        }));
        // The disc argument is a bit tested against the `available` mask. With only VN_DISC_1
        // available, a request for VN_DISC_2 returns -4 and leaves both `mounted` and
        // display_list_modes as they were.
        ON_CALL(field, Render_InitDisplayLists(_)).WillByDefault(Invoke([this](int disc) {
            if ((available & static_cast<uint32_t>(disc)) == 0) return -4;
            mounted = static_cast<uint32_t>(disc);
            g_GameState.display_list_modes = static_cast<uint8_t>(disc);
            return 0;
        }));
        // Stands for what follows the title's choice: 1 requests the new game's scene and 3 the
        // tutorial's. Any other result leaves the token alone, so a loaded game keeps the room it
        // has already requested.
        ON_CALL(field, Draw_InitDisplay(_)).WillByDefault(Invoke([](int result) {
            if (result == 1) g_SceneDispatchToken = kNewGame;
            if (result == 3) g_SceneDispatchToken = static_cast<int32_t>(0xA80651C8u);
        }));
        ON_CALL(field, MenuCard_RunListScreen()).WillByDefault(Return(1));
        // The scene is recorded before the script is checked, so the field scene that finds the
        // script empty is logged too. With the script {{kRoomA}}, the new game's scene plays the
        // only step and room A returns kEndOfScript, which gives two entries in `scenes`.
        ON_CALL(field, Boot_RunFrame()).WillByDefault(Invoke([this] {
            scenes.push_back(static_cast<uint32_t>(g_SceneDispatchCur));
            if (next_step >= script.size()) return kEndOfScript;
            const Step& s = script[next_step++];
            g_SceneDispatchToken = s.next;
            // Entry 74 is the story progress that decides which disc the next scene needs. All
            // ones means "leave it", so a step can still set progress to 0.
            if (s.story != 0xFFFFFFFF) g_ScriptVariableBank[74] = s.story;
            g_GameState.flags |= s.game_flags;
            return 0;
        }));
    }

    // Clears the dispatch globals as well, so that no scene request reaches the next test. It does
    // not touch host_options, g_CdImage or g_CdImageVolumes; a test that changes those has to
    // restore them itself.
    void TearDown() override {
        g_GameState = Vn1GameState{};
        g_GameStateBlock = GameStateBlock{};
        for (uint32_t& v : g_ScriptVariableBank) v = 0;
        g_SceneDispatchToken = g_SceneDispatchCur = 0;
    }

    // Runs the loop until the script ends; returns what it printed.
    std::string Run(int expected_code = 1) {
        ::testing::internal::CaptureStderr();
        // A non-fatal check, so the capture is always closed by the line below. GoogleTest allows
        // one stderr capture at a time, and leaving it open would break the next Run.
        EXPECT_EQ(Host_RunScenes(), expected_code);
        return ::testing::internal::GetCapturedStderr();
    }

    // Picks the disc requests out of the call log by prefix, in call order and with their
    // argument, for example "Render_InitDisplayLists(2)". Refused requests count too, and an empty
    // result means that the loop never asked.
    Log Switches() const {
        Log out;
        for (const std::string& s : fakes::CallLog())
            if (s.rfind("Render_InitDisplayLists", 0) == 0) out.push_back(s);
        return out;
    }

    NiceMock<fakes::SceneLoopMock> field;
    NiceMock<fakes::ModsMock> mods;
    // A mask of the discs the player has. Tests that need a switch to succeed set both bits; the
    // default makes a request for disc 2 fail.
    uint32_t available = VN_DISC_1;
    uint32_t mounted = VN_DISC_1;
    std::vector<Step> script;
    // Has to go back to 0 whenever a test runs the loop again with a new script, or the first
    // steps would be skipped.
    size_t next_step = 0;
    std::vector<uint32_t> scenes;  // field scenes in the order they ran
};

// The title's result 1 leads to the new game's scene, which plays the single step and requests
// room A. Scene_LoadFieldBg therefore appears once during start-up and once before each of the two
// field scenes.
TEST_F(SceneLoopTest, RunStartThenTitleThenTheFieldSceneItRequests) {
    script = {{kRoomA}};
    EXPECT_THAT(Run(), HasSubstr("Scene frame startup failed: -99\n"));
    EXPECT_EQ(fakes::LogOnly({"Boot_SyncShutdown", "Asset_OpenVnImage", "Boot_InitGameState", "Boot_InitSubsystems",
                              "Scene_LoadSceneData", "Scene_LoadFieldBg", "CdRom_LoadInitialImage",
                              "MenuCard_RunListScreen", "hook:39", "Draw_InitDisplay(1)", "Boot_RunFrame"}),
              (Log{"Boot_SyncShutdown", "Asset_OpenVnImage", "Boot_InitGameState", "Boot_InitSubsystems",
                   "Scene_LoadSceneData", "Scene_LoadFieldBg", "CdRom_LoadInitialImage", "MenuCard_RunListScreen",
                   "hook:39", "Draw_InitDisplay(1)", "Scene_LoadFieldBg", "Boot_RunFrame", "Scene_LoadFieldBg",
                   "Boot_RunFrame"}));
    EXPECT_EQ(scenes, (std::vector<uint32_t>{SCENE_CODE_NEW_GAME, static_cast<uint32_t>(kRoomA)}));
    // The title sets the field-resource and scene-exit bits.
    EXPECT_EQ(g_GameState.flags & 0x3u, 0x3u);
}

TEST_F(SceneLoopTest, TitleResultsDispatchTheNewGameHookOnlyForANewGameOrTheTutorial) {
    struct Case {
        int result;
        int hooks;
        uint32_t first_scene;
    };
    // Result 2 is the loaded game: no hook, and room B stays requested. Results 1 and 3 each
    // dispatch the hook once, and their own scene replaces room B.
    const Case cases[] = {{1, 1, SCENE_CODE_NEW_GAME}, {3, 1, 0xA80651C8u}, {2, 0, static_cast<uint32_t>(kRoomB)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        fakes::ClearLog();
        scenes.clear();
        next_step = 0;
        // With an empty script the first field scene ends the run, so scenes[0] is the scene
        // chosen after the title.
        script = {};
        g_GameState = Vn1GameState{};
        // A loaded game has already asked for its room.
        ON_CALL(field, MenuCard_RunListScreen()).WillByDefault(Invoke([&c] {
            g_SceneDispatchToken = kRoomB;
            return c.result;
        }));
        int kind = 0;
        // The payload is read inside the callback, while the hook is being dispatched. The
        // callback refers to this iteration's `kind`, so the expectation is verified and cleared
        // before the iteration ends; that also checks the call count for each case separately.
        EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_NEW_GAME, _)).Times(c.hooks).WillRepeatedly(
            Invoke([&kind](int32_t, void* payload) {
                kind = static_cast<VnHookNewGame*>(payload)->kind;
                return 0;
            }));
        Run();
        ::testing::Mock::VerifyAndClearExpectations(&mods);
        if (c.hooks) {
            EXPECT_EQ(kind, c.result);
            const Log log = fakes::LogOnly({"hook:39", "Draw_InitDisplay(" + std::to_string(c.result) + ")"});
            EXPECT_EQ(log, (Log{"hook:39", "Draw_InitDisplay(" + std::to_string(c.result) + ")"}));
        }
        // Stops here if the loop failed before any field scene, since scenes[0] on an empty vector
        // would be undefined.
        ASSERT_FALSE(scenes.empty());
        EXPECT_EQ(scenes[0], c.first_scene);
    }
}

// The run starts on disc 1, and the boot display needs disc 2, so the switch has to come before
// its audio is loaded. The new game's scene then needs disc 1 again, which gives the requests 2
// and then 1.
TEST_F(SceneLoopTest, BootDisplayWithoutDisc2SwitchesFirstThenRunsThenChecksTheNewGameDisc) {
    available = VN_DISC_1 | VN_DISC_2;
    script = {{kBootDisplay}};
    EXPECT_CALL(field, BootDisplay_RunDisplay()).Times(1);
    Run();
    EXPECT_EQ(fakes::LogOnly({"Render_InitDisplayLists(1)", "Render_InitDisplayLists(2)", "CdRom_LoadBootAudio",
                              "BootDisplay_RunDisplay", "Boot_RunFrame"}),
              (Log{"Boot_RunFrame", "Render_InitDisplayLists(2)", "CdRom_LoadBootAudio", "BootDisplay_RunDisplay",
                   "Render_InitDisplayLists(1)", "Boot_RunFrame"}));
    // After the boot display the game goes on with the new game's scene, on
    // disc 1 again (story progress is below 600).
    EXPECT_EQ(scenes.back(), SCENE_CODE_NEW_GAME);
    EXPECT_EQ(mounted, VN_DISC_1);
    EXPECT_EQ(g_GameState.flags & GS_DISC_SWITCH, 0u);
}

TEST_F(SceneLoopTest, StoryProgressFrom600NeedsDisc2BeforeTheNextSceneStarts) {
    struct Case {
        uint32_t story;
        uint32_t mounted_after;
        Log switches;
    };
    // The limit is inclusive: 599 stays on disc 1 without a request, while 600 and 700 each switch
    // once.
    const Case cases[] = {
        {599, VN_DISC_1, {}},
        {600, VN_DISC_2, {"Render_InitDisplayLists(2)"}},
        {700, VN_DISC_2, {"Render_InitDisplayLists(2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        fakes::ClearLog();
        g_GameState = Vn1GameState{};
        available = VN_DISC_1 | VN_DISC_2;
        mounted = VN_DISC_1;
        g_ScriptVariableBank[74] = 0;
        scenes.clear();
        next_step = 0;
        // The new game's scene sets the progress and requests room A, room A requests room B, and
        // room B ends the script. That makes three Boot_RunFrame calls, with the switch between
        // the first and the second.
        script = {{kRoomA, c.story}, {kRoomB}};
        Run();
        EXPECT_EQ(Switches(), c.switches);
        EXPECT_EQ(mounted, c.mounted_after);
        // Asked once, before room A starts; room B needs nothing more.
        const Log order = fakes::LogOnly({"Render_InitDisplayLists(2)", "Boot_RunFrame"});
        if (!c.switches.empty()) {
            EXPECT_EQ(order, (Log{"Boot_RunFrame", "Render_InitDisplayLists(2)", "Boot_RunFrame", "Boot_RunFrame"}));
        }
    }
}

// The new game's scene runs at progress 0 and then sets 600. Room A's disc check fails with -4
// before the room starts, so `scenes` holds only the new game. No volumes are set here, so the
// message has no "(mounted: ...)" part.
TEST_F(SceneLoopTest, OnlyDisc1And600FailsTheDiscSwitch) {
    script = {{kRoomA, 600}};
    const std::string err = Run();
    EXPECT_EQ(err, "Game image selection failed: -4: the next scene needs Disc 2, which is not mounted; start with "
                   "--disc2 <Disc 2 image>\n");
    EXPECT_EQ(scenes, (std::vector<uint32_t>{SCENE_CODE_NEW_GAME}));
}

// A failed disc switch says which disc the scene needs, what is mounted (the
// paths escaped) and how to supply the missing disc, after the status.
TEST_F(SceneLoopTest, AFailedDiscSwitchNamesTheNeededDiscAndWhatIsMounted) {
    const HostOptions kept = host_options;
    // Only the addresses matter here: a non-null entry in g_CdImageVolumes marks that disc's image
    // as present, index 0 for disc 1 and index 1 for disc 2. The entries are set back to null
    // before these locals go out of scope.
    VnDisc one, two;
    struct Case {
        const char* what;
        VnDisc* volumes[2];
        uint32_t story;
        int status;
        const char* line;
    };
    // The status alone does not choose the wording. With -4, an empty slot gives "not mounted" and
    // a filled one gives "is not Disc 2"; -3 reports a damaged image.
    const Case cases[] = {
        {"disc 2 missing", {&one, nullptr}, 600, -4,
         "Game image selection failed: -4: the next scene needs Disc 2, which is not mounted (mounted: Disc 1 "
         "(/discs/one\\n.cue)); start with --disc2 <Disc 2 image>\n"},
        {"disc 1 missing", {nullptr, &two}, 0, -4,
         "Game image selection failed: -4: the next scene needs Disc 1, which is not mounted (mounted: Disc 2 "
         "(/discs/two.cue)); start with --disc <Disc 1 image>\n"},
        {"disc 2 damaged", {&one, &two}, 600, -3,
         "Game image selection failed: -3: the next scene needs Disc 2; its image /discs/two.cue: damaged image "
         "(boot file, executable, tables or ranges)\n"},
        {"disc 2 not disc 2", {&one, &two}, 600, -4,
         "Game image selection failed: -4: the next scene needs Disc 2; its image /discs/two.cue is not Disc 2\n"},
    };
    // The path contains a real newline, and the message has to show it as the two characters \n so
    // that it stays on one line.
    std::snprintf(host_options.discs[0], kHostPathMax, "/discs/one\n.cue");
    std::snprintf(host_options.discs[1], kHostPathMax, "/discs/two.cue");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::ClearLog();
        scenes.clear();
        next_step = 0;
        g_GameState = Vn1GameState{};
        g_ScriptVariableBank[74] = 0;
        // With disc 2 mounted and progress 0, the new game's own check already fails, before any
        // step is played. The other cases start on disc 1 and fail after the first step has set
        // 600.
        mounted = c.volumes[0] ? VN_DISC_1 : VN_DISC_2;
        g_CdImageVolumes[0] = c.volumes[0];
        g_CdImageVolumes[1] = c.volumes[1];
        ON_CALL(field, Render_InitDisplayLists(_)).WillByDefault(Return(c.status));
        script = {{kRoomA, c.story}};
        EXPECT_EQ(Run(), c.line);
    }
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    host_options = kept;
}

TEST_F(SceneLoopTest, AFailedMountNamesTheImageInUse) {
    const HostOptions kept = host_options;
    VnDisc* const kept_image = g_CdImage;
    VnDisc one, two;
    std::snprintf(host_options.discs[1], kHostPathMax, "/discs/two.cue");
    g_CdImageVolumes[0] = &one;
    g_CdImageVolumes[1] = &two;
    // Both volumes are present, so g_CdImage is what marks the second as the image in use; the
    // message is expected to carry the second path.
    g_CdImage = &two;
    ON_CALL(field, Asset_OpenVnImage()).WillByDefault(Return(-3));
    EXPECT_EQ(Run(), "Game image mount failed: -3: /discs/two.cue: damaged image (boot file, executable, tables or "
                     "ranges)\n");
    g_CdImage = kept_image;
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    host_options = kept;
}

TEST_F(SceneLoopTest, TheSevenExemptScenesNeverAskForTheOtherDisc) {
    const uint32_t exempt[] = {0xA80651C8u, 0xA80660C8u, 0xA80661C8u, 0xA8065248u,
                               0xA80652C8u, 0xA8066148u, 0xA8066348u};
    for (uint32_t code : exempt) EXPECT_TRUE(Host_SceneSkipsDiscCheck(code)) << std::hex << code;
    // Neighbours that differ in another bit are checked.
    const uint32_t checked[] = {0xA80650C8u, 0xA80662C8u, 0xA8065249u, 0xA8066149u, 0xA8066140u,
                                SCENE_CODE_NEW_GAME, SCENE_CODE_TRAVEL_MAP, SCENE_CODE_BOOT_DISPLAY,
                                static_cast<uint32_t>(SCENE_CODE_TITLE)};
    for (uint32_t code : checked) EXPECT_FALSE(Host_SceneSkipsDiscCheck(code)) << std::hex << code;

    // Entering an exempt scene at story 600 with only disc 1 runs it on disc 1.
    script = {{static_cast<int32_t>(0xA80661C8u), 600}};
    EXPECT_EQ(Run(), "Scene frame startup failed: -99\n");
    EXPECT_TRUE(Switches().empty());
    EXPECT_EQ(scenes.back(), 0xA80661C8u);
}

TEST_F(SceneLoopTest, SoftResetRemountsAndRebuildsTheRunAndShowsTheTitleAgain) {
    // The first step requests room A and a soft reset together. The reset wins: the title comes up
    // again, the new game's scene runs a second time and plays the second step, and room A never
    // runs.
    script = {{kRoomA, 0xFFFFFFFF, GS_SOFT_RESET}, {kRoomB}};
    Run();
    // Host_InitOptions is in the filter but not in the expected log, which checks that a reset
    // does not set up the options again.
    EXPECT_EQ(fakes::LogOnly({"Boot_SyncShutdown", "Asset_OpenVnImage", "Scene_LoadSceneData",
                              "MenuCard_RunListScreen", "VSync(0)", "SetDispMask(0)", "Host_InitOptions"}),
              (Log{"Boot_SyncShutdown", "Asset_OpenVnImage", "Scene_LoadSceneData", "MenuCard_RunListScreen",
                   "VSync(0)", "SetDispMask(0)", "Boot_SyncShutdown", "Asset_OpenVnImage", "Scene_LoadSceneData",
                   "MenuCard_RunListScreen"}));
    EXPECT_EQ(g_GameState.flags & GS_SOFT_RESET, 0u);
    EXPECT_EQ(scenes, (std::vector<uint32_t>{SCENE_CODE_NEW_GAME, SCENE_CODE_NEW_GAME, static_cast<uint32_t>(kRoomB)}));
}

TEST_F(SceneLoopTest, TravelMapRunsItsOwnLoopAndAsksForTheFieldResources) {
    script = {{kTravelMap}};
    // The travel map does not go through Boot_RunFrame and so consumes no script step. This fake
    // has to request the next scene itself; room B then finds the script empty and ends the run.
    ON_CALL(field, FxCommon_RunFrameLoop()).WillByDefault(Invoke([] {
        g_SceneDispatchToken = kRoomB;
        return 0;
    }));
    Run();
    EXPECT_EQ(fakes::LogOnly({"Boot_LoadOverlayTables", "FxCommon_RunFrameLoop"}),
              (Log{"Boot_LoadOverlayTables", "FxCommon_RunFrameLoop"}));
    EXPECT_EQ(scenes.back(), static_cast<uint32_t>(kRoomB));
}

TEST_F(SceneLoopTest, EveryStartupAndSceneErrorPrintsItsLineAndEndsWithExitCode1) {
    struct Case {
        const char* what;
        std::function<void(fakes::SceneLoopMock&)> fail;
        // Only `next` is used, as the scene requested right after the title. For the mount,
        // resident data and title data cases the run fails before that point, so the value has no
        // effect.
        Step first;
        const char* message;
    };
    const Case cases[] = {
        {"mount", [](auto& m) { ON_CALL(m, Asset_OpenVnImage()).WillByDefault(Return(-2)); }, {kRoomA},
         "Game image mount failed: -2: not a game disc (no identity file or no data image)\n"},
        {"resident data", [](auto& m) { ON_CALL(m, Scene_LoadSceneData()).WillByDefault(Return(-3)); }, {kRoomA},
         "Scene startup failed: -3\n"},
        {"title data", [](auto& m) { ON_CALL(m, CdRom_LoadInitialImage()).WillByDefault(Return(-1)); }, {kRoomA},
         "Title assets failed: -1\n"},
        {"boot display data", [](auto& m) { ON_CALL(m, CdRom_LoadBootAudio()).WillByDefault(Return(-4)); },
         {kBootDisplay}, "Boot display assets failed\n"},
        {"boot display", [](auto& m) { ON_CALL(m, BootDisplay_RunDisplay()).WillByDefault(Return(-1)); },
         {kBootDisplay}, "Boot display failed\n"},
        {"travel-map data", [](auto& m) { ON_CALL(m, Boot_LoadOverlayTables()).WillByDefault(Return(-5)); },
         {kTravelMap}, "Boot assets failed: -5\n"},
        // The travel map's failure names the scene's code and the step.
        {"travel-map set-up", [](auto& m) { ON_CALL(m, FxCommon_RunFrameLoop()).WillByDefault(Return(-1)); },
         {kTravelMap}, "Effect scene startup failed: scene code 0xA8000048: its scene set-up failed (-1)\n"},
        {"travel-map frame", [](auto& m) { ON_CALL(m, FxCommon_RunFrameLoop()).WillByDefault(Return(-2)); },
         {kTravelMap}, "Effect scene startup failed: scene code 0xA8000048: a frame's packet buffer failed (-2)\n"},
        {"travel-map other", [](auto& m) { ON_CALL(m, FxCommon_RunFrameLoop()).WillByDefault(Return(-7)); },
         {kTravelMap}, "Effect scene startup failed: scene code 0xA8000048: its frame loop failed (-7)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh mock for each case keeps one case's failure out of the next. It takes the calls
        // in place of the fixture's `field`, so it needs its own working defaults for the mount
        // and the title.
        NiceMock<fakes::SceneLoopMock> broken;
        ON_CALL(broken, Asset_OpenVnImage()).WillByDefault(Invoke([] {
            // Both disc bits are reported as mounted so that no case, the boot display included,
            // stops at a disc switch before it reaches the failure under test.
            g_GameState.display_list_modes = VN_DISC_1 | VN_DISC_2;
            return 0;
        }));
        ON_CALL(broken, MenuCard_RunListScreen()).WillByDefault(Return(1));
        ON_CALL(broken, Draw_InitDisplay(_)).WillByDefault(Invoke([&c](int) { g_SceneDispatchToken = c.first.next; }));
        // Has to follow the defaults above: gMock uses the latest matching ON_CALL, so an earlier
        // call would let the working Asset_OpenVnImage hide the mount failure.
        c.fail(broken);
        g_GameState = Vn1GameState{};
        EXPECT_EQ(Run(), c.message);
    }
}

}  // namespace
