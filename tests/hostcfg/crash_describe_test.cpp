// The host's crash report sections over the real game globals: the game
// state with settings and bindings, the room-start snapshots (battles,
// refused mod data, stray battle-record links) and the save data section
// with its hex dumps, which a Python script formats a second time.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "boot/host/crash_describe.h"
#include "boot/host/crash_report.h"
#include "boot/host/host_options.h"
#include "field/harness.h"
#include "menu/save_state.h"
#include "platform/render/video_settings.h"
#include "platform/video.h"
#include "save/save.h"
#include "script/script.h"
#include "text/scene_code.h"
#include "time/game_time.h"

namespace {

// Large enough that the reports compared in full below are not cut: a report that reached this
// limit would lose its last section, and the comparisons that run to the end of the text would
// fail.
constexpr size_t kBig = 256 * 1024;

// Scene codes are packed integers in the game's globals. Going through the game's own parser lets
// the tests name rooms as text, such as m0431i, without repeating the encoding.
int32_t Code(const char* text) { return static_cast<int32_t>(Text_ParseBase32Id(text)); }

// Runs a describer on a buffer filled with 0x7F instead of zeros. The result is read up to the
// first NUL, so a describer that forgot its terminator is not helped by memory that happened to be
// zero.
std::string Describe(void (*describer)(char*, size_t), size_t size = kBig) {
    std::vector<char> out(size, '\x7f');
    describer(out.data(), out.size());
    return std::string(out.data());
}

// The text between `from` (included) and the next `until` (excluded), or the end.
std::string Section(const std::string& text, const std::string& from, const std::string& until) {
    // A missing heading comes back as a marker text, not as an empty string, so the comparison
    // fails and its message says which heading was not found.
    const size_t at = text.find(from);
    if (at == std::string::npos) return "<missing " + from + ">";
    // The search for the end starts behind `from`, so an `until` that also matches inside the
    // opening heading cannot end the section at once. An empty `until`, or one that does not
    // occur, takes the rest of the text.
    const size_t end = until.empty() ? std::string::npos : text.find(until, at + from.size());
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The dump of `bytes` as the Python reference writes it.
std::string ReferenceDump(const uint8_t* bytes, size_t count, unsigned first) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. The same array is then the path for the shell command and for
    // unlink.
    char path[] = "/tmp/vn-hexdump-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "<no temporary file>";
    // A short write counts as a failure too: a reference made from part of the bytes would look
    // like a fault in the dump under test.
    const bool written = write(fd, bytes, count) == static_cast<ssize_t>(count);
    close(fd);
    std::string result = "<not written>";
    if (written) {
        // The script takes the offset of the first byte as bare hexadecimal digits, so 0x1C90 is
        // passed as 1C90. The bytes themselves reach it through standard input.
        char offset[16];
        std::snprintf(offset, sizeof offset, "%X", first);
        const std::string command =
            std::string(VN_PYTHON3) + " " VN_HEX_DUMP_REF " " + offset + " < " + path + " 2>&1";
        result.clear();
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.append(buf, n);
            // pclose gives a wait status, which has to be unpacked before the exit code can be
            // read. On failure the output is kept behind a marker; since the command sends
            // standard error to the same pipe, the script's own message shows up in the failed
            // comparison.
            const int status = pclose(p);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = "<reference failed> " + result;
        } else {
            result = "<no interpreter>";
        }
    }
    unlink(path);
    return result;
}

// What the seam hands back for the mods' recovery data.
struct RecoveryScript {
    // A negative result makes the fake refuse and leave the snapshot untouched; 0 lets it fill the
    // snapshot. Tests change this between two rooms to script a refusal after a success.
    int result = 0;
    int calls = 0;
    uint32_t companion_size = 0;
    // The address the taker was given, kept so that a test can check that it was handed the
    // snapshot's own bytes and not the live record.
    const uint8_t* record = nullptr;
    uint32_t size = 0;
};
// The seam takes a plain function with no context argument, so the fake finds the running test's
// script through this pointer. SetUp points it at the fixture's member and TearDown clears it.
RecoveryScript* s_recovery = nullptr;

// Stands in for the mod host's recovery data. The call is counted and its arguments are noted
// before a refusal returns, so refused attempts show in `calls` as well.
int FakeRecovery(const uint8_t* record, uint32_t size, VnModRecoverySnapshot* snapshot) {
    RecoveryScript& r = *s_recovery;
    ++r.calls;
    r.record = record;
    r.size = size;
    if (r.result < 0) return r.result;
    snapshot->version = 1;
    snapshot->companion_size = r.companion_size;
    // The checksum and the card bytes depend on the call count, so two rooms' snapshots differ:
    // the first call gives 0xC0FFEE01, the second 0xC0FFEE02. A report that mixed two snapshots
    // would not match.
    snapshot->checksum = 0xC0FFEE00u + static_cast<uint32_t>(r.calls);
    for (uint32_t i = 0; i < sizeof snapshot->card; ++i) snapshot->card[i] = static_cast<uint8_t>(i * 7 + r.calls);
    // The bytes run 255, 252, 249 down to 0 at index 85 and then wrap to 253 at index 86, which
    // keeps them distinct from the card's rising pattern.
    for (uint32_t i = 0; i < sizeof snapshot->companion; ++i)
        snapshot->companion[i] = static_cast<uint8_t>(255 - i * 3);
    return r.result;
}

// The describers read process-wide game globals, so the fixture copies what the tests touch, sets
// a known start state and puts the copies back. A test that changes a further global has to add it
// to SetUp and TearDown, or the change leaks into the tests that follow.
class CrashDescribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_game_state_ = std::make_unique<Vn1GameState>(g_GameState);
        saved_record_ = std::make_unique<SaveRuntimeState>(g_SaveRuntimeState);
        saved_options_ = std::make_unique<HostOptions>(host_options);
        std::memcpy(saved_variables_, g_ScriptVariableBank, sizeof saved_variables_);
        std::memcpy(saved_timers_, g_GameTimers, sizeof saved_timers_);
        saved_block_ = g_GameStateBlock;
        saved_token_ = g_SceneDispatchToken;
        saved_cur_ = g_SceneDispatchCur;
        saved_vblank_ = g_BootHostVBlankCount;
        saved_frame_ = g_GlobalFrameCounter;
        saved_battle_ = g_IlkaBattleState;
        saved_cursor_ = g_SaveIoCursor;
        saved_speed_ = Lumo_VideoGetSpeed();
        // Snapshots outlive a test, so they are dropped here. Without this the first room of a
        // test might not land in slot 0, and the test for a crash before the first room would find
        // an older one.
        Host_ForgetRoomSnapshotsForTest();
        s_recovery = &recovery_;
        Host_SetRecoveryTakerForTest(FakeRecovery);

        host_options = HostOptions{};
        // A value-initialised HostOptions has 0 in these entries, and 0 is a real controller
        // button (a). Unbound has to be written as -1.
        for (int i = 0; i < kHostBindingSlots; ++i) host_options.buttons[i] = -1;
        g_GameStateBlock.flags = 0;
        g_SceneDispatchToken = Code("m0431i");
        g_SceneDispatchCur = g_SceneDispatchToken;
        g_BootHostVBlankCount = 0;
        // Null links count as undamaged, so a snapshot taken by a test that does not care about
        // them reports no repair.
        g_IlkaBattleState.action = nullptr;
        g_IlkaBattleState.attributes = nullptr;
    }

    void TearDown() override {
        // The fake goes before the pointer it dereferences, so there is no moment in which a call
        // could reach it with s_recovery null.
        Host_SetRecoveryTakerForTest(nullptr);
        s_recovery = nullptr;
        Host_ForgetRoomSnapshotsForTest();
        Lumo_VideoSetSpeed(saved_speed_);
        g_GameState = *saved_game_state_;
        g_SaveRuntimeState = *saved_record_;
        host_options = *saved_options_;
        std::memcpy(g_ScriptVariableBank, saved_variables_, sizeof saved_variables_);
        std::memcpy(g_GameTimers, saved_timers_, sizeof saved_timers_);
        g_GameStateBlock = saved_block_;
        g_SceneDispatchToken = saved_token_;
        g_SceneDispatchCur = saved_cur_;
        g_BootHostVBlankCount = saved_vblank_;
        g_GlobalFrameCounter = saved_frame_;
        g_IlkaBattleState = saved_battle_;
        g_SaveIoCursor = saved_cursor_;
    }

    // Starts a room: the scene code, the story day and the vertical-blank count then.
    void StartRoom(const char* code, int story_day, uint32_t vblank) {
        // Host_TakeRoomSnapshot takes no arguments and reads the room, day and blank count from
        // the globals, so they have to be set before the call. Whether a snapshot is published
        // then depends on the battle flag and on the recovery script.
        g_SceneDispatchToken = Code(code);
        g_GameState.current_story_day = static_cast<int8_t>(story_day);
        g_BootHostVBlankCount = vblank;
        Host_TakeRoomSnapshot();
    }

    RecoveryScript recovery_;

private:
    std::unique_ptr<Vn1GameState> saved_game_state_;
    std::unique_ptr<SaveRuntimeState> saved_record_;
    std::unique_ptr<HostOptions> saved_options_;
    // The copies in SetUp and TearDown are sized by this array and the timer array below it, not
    // by the globals, so their lengths decide how much is saved and restored.
    uint32_t saved_variables_[kScriptVariableCount];
    GameTimerEntry saved_timers_[4];
    GameStateBlock saved_block_{};
    int32_t saved_token_ = 0;
    int32_t saved_cur_ = 0;
    uint32_t saved_vblank_ = 0;
    uint32_t saved_frame_ = 0;
    IlkaBattleState saved_battle_{};
    uint8_t* saved_cursor_ = nullptr;
    uint32_t saved_speed_ = 1;
};

// ---- Appending ----

TEST(CrashAppendTest, AppendsUntilTheBufferIsFullAndNeverPastIt) {
    struct Case {
        size_t size;
        size_t len_before;
        const char* text;
        size_t len_after;
        const char* content;
    };
    // With size 8 and length 3 there is room for four more characters and the terminator, so
    // "defgh" is cut to "defg" and the length stops at 7. A length already past the size, 9 in a
    // buffer of 4, must come back unchanged.
    const Case cases[] = {
        {16, 0, "abc", 3, "abc"},
        {16, 3, "defg", 7, "xyzdefg"},
        {8, 3, "defgh", 7, "xyzdefg"},  // cut: the length stops at size - 1
        {8, 3, "defghijk", 7, "xyzdefg"},
        {8, 7, "more", 7, "xyzxyzx"},  // already full
        {4, 9, "more", 9, "xyz"},      // a length past the size writes nothing
        {1, 0, "abc", 0, ""},
    };
    for (const Case& c : cases) {
        // Eight guard bytes follow the size that the function is told about. They are checked at
        // the end of each case, so a write even one byte too far is caught.
        std::vector<char> buffer(c.size + 8, '#');
        std::memcpy(buffer.data(), "xyzxyzxyz", std::min<size_t>(c.len_before, c.size));
        if (c.len_before < c.size) buffer[c.len_before] = '\0';
        if (c.len_before == 0) buffer[0] = '\0';
        size_t len = c.len_before;
        Host_CrashAppend(buffer.data(), c.size, &len, "%s", c.text);
        EXPECT_EQ(len, c.len_after) << c.size << " " << c.len_before << " " << c.text;
        // Only a starting length inside the buffer leaves a terminated string to compare. With
        // size 4 and length 9 the setup fills all four bytes, and reading them as a string would
        // run on into the guard bytes.
        if (c.len_before < c.size) {
            EXPECT_STREQ(buffer.data(), c.content) << c.size << " " << c.text;
        }
        for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "written past the buffer";
    }
    // With no buffer at all the call must not touch the pointer, and the length stays 0.
    size_t len = 0;
    Host_CrashAppend(nullptr, 0, &len, "x");
    EXPECT_EQ(len, 0u);
}

// ---- The game-state section ----

TEST_F(CrashDescribeTest, RoomIsTheDecimalOfCharactersThreeToFiveOrMinusOne) {
    struct Case {
        const char* code;
        int room;
    };
    // The digit right after the m is not part of the number, so m5000i is room 0 and m8888i is
    // 888. A letter in any one of the three places gives -1 instead of a number made from the
    // remaining digits.
    for (const Case& c : {Case{"m0431i", 431}, Case{"m5000i", 0}, Case{"m8888i", 888}, Case{"m0450a", 450},
                          Case{"m04a1i", -1}, Case{"m0b31i", -1}, Case{"m043ci", -1}, Case{"yyyyyy", -1}}) {
        g_SceneDispatchToken = Code(c.code);
        EXPECT_EQ(Host_CrashRoom(), c.room) << c.code;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The comma after the number keeps a longer number from passing for a shorter one.
        EXPECT_EQ(Describe(Host_DescribeCrash).rfind("Game: room " + std::to_string(c.room) + ", ", 0), 0u)
            << c.code;
    }
}

TEST_F(CrashDescribeTest, GameStateBlockFromTheGlobals) {
    g_SceneDispatchToken = Code("m0431i");
    g_SceneDispatchCur = Code("m0432i");
    g_GameState.display_list_modes = 0x12;  // disc 2, with a bit that is not an identity bit
    g_BootHostVBlankCount = 123456;
    g_GlobalFrameCounter = 789;
    g_GameState.flags = 0x00000403u;
    g_GameStateBlock.flags = 0x00000082u;
    g_SaveRuntimeState.player.ilka.current_hp = 87;
    g_SaveRuntimeState.player.ilka.max_hp = 120;
    // The stored level counts from zero: 4 here is printed as level 5 below.
    g_SaveRuntimeState.player.ilka.level = 4;
    g_SaveRuntimeState.player.ilka.total_exp = 54321;
    // The day on the save card comes from this progress value (312 gives day 3), separately from
    // current_story_day, which the report prints beside it.
    g_ScriptVariableBank[kScriptVarStoryProgress] = 312;
    g_GameState.current_story_day = 3;
    g_GameState.pending_story_day = -1;
    g_GameState.story_day_flags = 0xA5;
    char token[9], cur[9];
    std::snprintf(token, sizeof token, "%08X", static_cast<uint32_t>(g_SceneDispatchToken));
    // The expected tokens are formatted from the globals themselves, so the test checks the
    // eight-digit layout and the order of the two without fixing the packed value of a scene code.
    std::snprintf(cur, sizeof cur, "%08X", static_cast<uint32_t>(g_SceneDispatchCur));
    const std::string expected = std::string("Game: room 431, scene token 0x") + token + " (current 0x" + cur +
                                 "), disc 2, VBlank 123456, game frame 789\r\n"
                                 "Game state: flags 0x00000403 / 0x00000082, in battle\r\n"
                                 "Ilka: HP 87/120, level 5, EXP 54321\r\n"
                                 "Story: day 3 on the save card (progress 312), story day 3 (next -1), day flags "
                                 "0xA5\r\n"
                                 "Speed-up: off at the crash (normal speed)\r\n"
                                 "\r\n== Settings ==\r\n";
    EXPECT_EQ(Section(Describe(Host_DescribeCrash), "Game: ", "Settings file:"), expected);

    // The value 0x82 above reads as in battle and 0x1 does not, so the line follows a particular
    // bit and not merely a nonzero word.
    g_GameStateBlock.flags = 0x1u;
    EXPECT_NE(Describe(Host_DescribeCrash).find(", not in battle\r\n"), std::string::npos);
}

TEST_F(CrashDescribeTest, SpeedUpLineFollowsTheVideoLayersSpeed) {
    ASSERT_EQ(Lumo_VideoSetSpeed(3), 0);
    EXPECT_NE(Describe(Host_DescribeCrash).find("\r\nSpeed-up: ON at the crash, the game was running at 3x\r\n"),
              std::string::npos);
    ASSERT_EQ(Lumo_VideoSetSpeed(1), 0);
    EXPECT_NE(Describe(Host_DescribeCrash).find("\r\nSpeed-up: off at the crash (normal speed)\r\n"),
              std::string::npos);
}

TEST_F(CrashDescribeTest, SettingsBlockNamesFilesOnlyAndEverySetting) {
    // The settings are applied by lambdas without captures, which convert to plain function
    // pointers. `lines` is a printf format, so a literal percent sign is doubled in it and each
    // row needs exactly one %u.
    struct Case {
        const char* name;
        void (*set)(HostOptions&);
        const char* lines;  // from "Settings file:" to the end of "Discs:"; %u is the renderer's resolution
    };
    const Case cases[] = {
        {"defaults off",
         [](HostOptions& o) {
             o.scale = 1;
             o.volume = 100;
             o.speed_factor = 2;
             o.analog_run_threshold = 64;
         },
         "Settings file: none (defaults, not saved)\r\n"
         "Graphics: render resolution 1x (renderer %ux), fullscreen Off, aspect ratio Classic 4:3, dithering Off, "
         "geometry correction Off, antialiasing Off, model textures Original, dynamic lighting Off, effect geometry "
         "Off\r\n"
         "Audio: master volume 100%%\r\n"
         "Controls: speed-up 2x while held, field run threshold 64\r\n"
         "Discs: disc 1 (not set), disc 2 (not set)\r\n"},
        {"everything on, paths cut to file names",
         [](HostOptions& o) {
             o.enabled = 1;
             std::strcpy(o.user_file, "/home/player/.config/Vorlane Nyra/vorlane-nyra.toml");
             o.scale = 4;
             o.fullscreen = 1;
             // Widescreen is set together with aspect 1, and the report says Widescreen. The next
             // row sets aspect 1 alone and gets Square pixels, so the widescreen flag is the one
             // that decides when both are on.
             o.widescreen = 1;
             o.aspect = 1;
             o.dither = 1;
             o.geometry_correction = 1;
             o.antialiasing = 1;
             o.model_filtering = 1;
             o.dynamic_lighting = 1;
             o.effect_geometry_correction = 1;
             o.volume = 35;
             o.speed_factor = 4;
             o.speed_toggle = 1;
             o.analog_run_threshold = 100;
             std::strcpy(o.discs[0], "/media/discs/Game Disc 1.cue");
             std::strcpy(o.discs[1], "relative/disc2.chd");
         },
         "Settings file: vorlane-nyra.toml\r\n"
         "Graphics: render resolution 4x (renderer %ux), fullscreen On, aspect ratio Widescreen, dithering "
         "Original, geometry correction On, antialiasing 4x SSAA, model textures Bilinear, dynamic lighting On, "
         "effect geometry On\r\n"
         "Audio: master volume 35%%\r\n"
         "Controls: speed-up 4x while toggled on, field run threshold 100\r\n"
         "Discs: disc 1 Game Disc 1.cue, disc 2 disc2.chd\r\n"},
        {"square pixels, a file but options not enabled, one disc",
         [](HostOptions& o) {
             // A settings file is named only when the options are enabled and a path is present.
             // This row has the path without the flag, the last one the flag without the path, and
             // both print none.
             o.enabled = 0;
             std::strcpy(o.user_file, "/etc/vorlane-nyra.toml");
             o.scale = 2;
             o.aspect = 1;
             o.volume = 0;
             o.speed_factor = 3;
             std::strcpy(o.discs[1], "disc2.bin");
         },
         "Settings file: none (defaults, not saved)\r\n"
         "Graphics: render resolution 2x (renderer %ux), fullscreen Off, aspect ratio Square pixels, dithering Off, "
         "geometry correction Off, antialiasing Off, model textures Original, dynamic lighting Off, effect geometry "
         "Off\r\n"
         "Audio: master volume 0%%\r\n"
         "Controls: speed-up 3x while held, field run threshold 0\r\n"
         "Discs: disc 1 (not set), disc 2 disc2.bin\r\n"},
        {"enabled without a file",
         [](HostOptions& o) {
             o.enabled = 1;
             o.scale = 1;
             std::strcpy(o.discs[0], "plain.iso");
         },
         "Settings file: none (defaults, not saved)\r\n"
         "Graphics: render resolution 1x (renderer %ux), fullscreen Off, aspect ratio Classic 4:3, dithering Off, "
         "geometry correction Off, antialiasing Off, model textures Original, dynamic lighting Off, effect geometry "
         "Off\r\n"
         "Audio: master volume 0%%\r\n"
         "Controls: speed-up 0x while held, field run threshold 0\r\n"
         "Discs: disc 1 plain.iso, disc 2 (not set)\r\n"},
    };
    for (const Case& c : cases) {
        host_options = HostOptions{};
        for (int i = 0; i < kHostBindingSlots; ++i) host_options.buttons[i] = -1;
        c.set(host_options);
        std::vector<char> expected(2048);
        // The renderer's resolution comes from the video layer and does not follow the scale set
        // in the row, so the expected text asks for the current value.
        std::snprintf(expected.data(), expected.size(), c.lines, Lumo_VideoGetInternalResolution());
        const std::string text = Describe(Host_DescribeCrash);
        EXPECT_EQ(Section(text, "Settings file:", "Keyboard:"), std::string(expected.data())) << c.name;
    }
}

TEST_F(CrashDescribeTest, BindingsNameEverySlotInOrder) {
    for (int i = 0; i < kHostBindingSlots; ++i) {
        host_options.keys[i] = 0;
        host_options.buttons[i] = -1;
    }
    // Slots 0 to 3 cover named keys and one number without a name, which prints none like an
    // unbound slot. The controller entries below do the same, with 99 checking that a number
    // outside the table is not used as an index.
    host_options.keys[0] = 4;     // A
    host_options.keys[1] = 40;    // Return
    host_options.keys[2] = 225;   // Left Shift
    host_options.keys[3] = 511;   // no name
    host_options.keys[20] = 58;   // F1
    host_options.buttons[0] = 26;
    host_options.buttons[1] = 27;
    host_options.buttons[2] = 0;   // a
    host_options.buttons[3] = 6;   // start
    host_options.buttons[4] = 25;  // no name
    host_options.buttons[5] = 99;  // out of range
    host_options.buttons[20] = 11;  // dpup
    std::string keyboard = "Keyboard: L2 = A, R2 = Return, L1 = Left Shift, R1 = none";
    std::string controller =
        "Controller: L2 = Left trigger, R2 = Right trigger, L1 = a, R1 = start, Triangle = none, Circle = none";
    // Slots 0 to 3 are spelled out above for both devices, and 4 and 5 for the controller. The
    // loop adds the rest up to 19 as none, using the host's own names, and slot 20, Mods, is added
    // after it because it is bound.
    for (int i = 4; i < kHostBindingSlots; ++i) {
        if (i < 20) keyboard += std::string(", ") + host_button_names[i] + " = none";
        if (i >= 6 && i < 20) controller += std::string(", ") + host_button_names[i] + " = none";
    }
    keyboard += ", Mods = F1\r\n";
    controller += ", Mods = dpup\r\n";
    const std::string text = Describe(Host_DescribeCrash);
    EXPECT_EQ(Section(text, "Keyboard:", ""), keyboard + controller);
}

TEST_F(CrashDescribeTest, ASmallBufferIsCutNotOverrun) {
    for (size_t size : {size_t(1), size_t(10), size_t(200), size_t(1000)}) {
        // The allocation is exactly the size passed, so a memory checker can see a write past it.
        // Each size is shorter than the whole report, hence the text must fill it to size - 1; for
        // size 1 that is an empty string.
        std::unique_ptr<char[]> out(new char[size]);
        Host_DescribeCrash(out.get(), size);
        EXPECT_EQ(std::strlen(out.get()), size - 1) << size;
    }
}

// ---- Snapshots and the save-data section ----

TEST_F(CrashDescribeTest, CrashBeforeTheFirstRoomHasNoSaveData) {
    EXPECT_EQ(Describe(Host_DescribeSaveData),
              "\r\n== Room snapshot ==\r\nNone: no room had started yet, so there is no save data.\r\n");
}

TEST_F(CrashDescribeTest, SnapshotHoldsTheRecordWithItsHeaderAndTheTailAndLeavesTheGameAsItWas) {
    g_ScriptVariableBank[kScriptVarStoryProgress] = 540;  // story day 5 on the card
    // A stale value: the snapshot must hold 5, worked out from the progress 540, while the live
    // record keeps this 1.
    g_SaveRuntimeState.flat.playTimeClass = 1;
    g_SaveRuntimeState.player.ilka.total_exp = 0x01020304;
    // 60000 frames appear as 1000 in the snapshot's playTimeMinutes, which is one unit for 60
    // frames.
    g_GameTimers[2].current = 60 * 1000;  // the play timer, in frames
    const SaveRuntimeState before = g_SaveRuntimeState;
    uint8_t* const cursor = g_SaveIoCursor;
    StartRoom("m0431i", 4, 1000);

    ASSERT_EQ(host_room_snapshot.load(), 0);
    const HostRoomSnapshot& s = host_room_snapshots[0];
    EXPECT_EQ(std::memcmp(&g_SaveRuntimeState, &before, sizeof before), 0) << "the live record changed";
    EXPECT_EQ(g_SaveIoCursor, cursor);
    SaveRuntimeState recorded;
    std::memcpy(&recorded, s.data, sizeof recorded);
    EXPECT_EQ(recorded.flat.playTimeClass, 5);
    EXPECT_EQ(recorded.flat.currentMapNumber, 431);
    EXPECT_EQ(recorded.flat.windows.header.playTimeMinutes, 1000);
    EXPECT_EQ(recorded.player.ilka.total_exp, 0x01020304u);

    // The expected tail comes from the game's own serializer, which writes through g_SaveIoCursor.
    // The cursor is pointed at a local buffer for the call and then put back; in the snapshot the
    // tail follows directly after the record.
    std::vector<uint8_t> tail(kSaveTailSize);
    g_SaveIoCursor = tail.data();
    ASSERT_EQ(Save_SerializeTailData(), 0);
    g_SaveIoCursor = cursor;
    EXPECT_EQ(std::memcmp(s.data + sizeof(SaveRuntimeState), tail.data(), tail.size()), 0);

    EXPECT_EQ(recovery_.calls, 1);
    EXPECT_EQ(recovery_.record, s.data);
    EXPECT_EQ(recovery_.size, kHostSnapshotBytes);
    EXPECT_EQ(s.room, 431);
    EXPECT_EQ(s.story_day, 4);
    EXPECT_EQ(s.vblank, 1000u);
    EXPECT_EQ(s.links_fixed, 0);
}

TEST_F(CrashDescribeTest, SaveDataSectionMatchesAnIndependentFormatting) {
    g_SaveRuntimeState.player.ilka.max_hp = 0xBEEF;
    // At 32 bytes a line, 70 bytes make lines of 32, 32 and 6.
    recovery_.companion_size = 70;  // three lines, the last one short
    StartRoom("m0120i", 2, 500);
    // This is 7559 blanks after the room started. At 60 a second that is just under 126 seconds,
    // so the expected 125 shows that the age is rounded down.
    g_BootHostVBlankCount = 500 + 125 * 60 + 59;
    const HostRoomSnapshot& s = host_room_snapshots[host_room_snapshot.load()];
    const std::string text = Describe(Host_DescribeSaveData);

    EXPECT_EQ(Section(text, "\r\n== Room snapshot", "\r\n== Save data"),
              "\r\n== Room snapshot ==\r\nTaken when room 120 started, story day 2, 125 seconds before the crash. "
              "The save data below is all from that moment.\r\n");
    EXPECT_EQ(Section(text, "\r\n== Save data", "\r\n== Save tail"),
              "\r\n== Save data (save file bytes from 0x0100) ==\r\n" +
                  ReferenceDump(s.data, kHostSnapshotBytes, 0x100));
    // The tail is dumped from the recovery card at its place in the save file: 0x1C90 is 7312, and
    // 7312 + 880 = 8192, the size of the whole file.
    EXPECT_EQ(Section(text, "\r\n== Save tail", "\r\n== Mod recovery"),
              "\r\n== Save tail (save file bytes from 0x1C90) ==\r\n" +
                  ReferenceDump(s.recovery.card + 0x1C90, 880, 0x1C90));
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", s.recovery.checksum);
    EXPECT_EQ(Section(text, "\r\n== Mod recovery", "\r\n== Mod companion"),
              std::string("\r\n== Mod recovery snapshot v1 ==\r\nNative bytes: 7052\r\nTail bytes: 880\r\n"
                          "Companion bytes: 70\r\nSnapshot CRC32: ") +
                  crc + "\r\n");
    EXPECT_EQ(Section(text, "\r\n== Mod companion", ""),
              "\r\n== Mod companion (VNEX v1, snapshot bytes from 0x0000) ==\r\n" +
                  ReferenceDump(s.recovery.companion, 70, 0));
}

TEST(HexDumpReferenceTest, AgreesWithADumpWrittenByHand) {
    // The reference is a real process; were it missing or broken, the
    // comparisons above would fail rather than pass on empty text.
    uint8_t bytes[33];
    // The 33 bytes run from E0 to FF and then wrap to 00. That fills one line of 32 and leaves one
    // byte for a second line, whose offset is 0x10 + 0x20 = 0x30.
    for (int i = 0; i < 33; ++i) bytes[i] = static_cast<uint8_t>(0xE0 + i);
    std::string line = "0010:";
    for (int i = 0; i < 32; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", 0xE0 + i);
        line += hex;
    }
    EXPECT_EQ(ReferenceDump(bytes, 33, 0x10), line + "\r\n0030: 00\r\n");
}

TEST_F(CrashDescribeTest, ARoomStartedInBattleKeepsTheSnapshot) {
    StartRoom("m0431i", 1, 100);
    // During a battle a new room must not replace the snapshot. The taker is not even called, so
    // its count stays at 1 and the report still names room 431.
    g_GameStateBlock.flags = GSB_BATTLE;
    StartRoom("m0432i", 2, 200);
    EXPECT_EQ(host_room_snapshot.load(), 0);
    EXPECT_EQ(recovery_.calls, 1);
    EXPECT_NE(Describe(Host_DescribeSaveData).find("Taken when room 431 started, story day 1,"), std::string::npos);
    g_GameStateBlock.flags = 0;
    StartRoom("m0433i", 3, 300);
    // Publishing moves to the other slot, so the previous snapshot stays whole while the new one
    // is being filled.
    EXPECT_EQ(host_room_snapshot.load(), 1);
    EXPECT_NE(Describe(Host_DescribeSaveData).find("Taken when room 433 started, story day 3,"), std::string::npos);
}

TEST_F(CrashDescribeTest, TwoRefusalsAfterACompleteSnapshotKeepTheOlderRoomAndSaySo) {
    StartRoom("m0431i", 1, 100);
    // From here the mods' data is refused. Room 431 has a complete snapshot, which is worth more
    // than a newer one without that data, so slot 0 stays published and each refused room only
    // raises the skip count.
    recovery_.result = -1;
    StartRoom("m0432i", 1, 200);
    StartRoom("m0433i", 1, 300);
    EXPECT_EQ(host_room_snapshot.load(), 0);
    EXPECT_EQ(host_room_snapshots_skipped, 2u);
    std::string text = Describe(Host_DescribeSaveData);
    EXPECT_NE(text.find("Taken when room 431 started"), std::string::npos);
    EXPECT_NE(text.find("\r\nNote: this is the last complete snapshot; the mods' data of 2 newer room(s) could not "
                        "be taken.\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Not available"), std::string::npos);

    // One success ends the state: the newer room is published, the count returns to 0 and the note
    // disappears from the report.
    recovery_.result = 0;
    StartRoom("m0434i", 1, 400);
    EXPECT_EQ(host_room_snapshots_skipped, 0u);
    text = Describe(Host_DescribeSaveData);
    EXPECT_NE(text.find("Taken when room 434 started"), std::string::npos);
    EXPECT_EQ(text.find("Note: this is the last complete snapshot"), std::string::npos);
}

TEST_F(CrashDescribeTest, RefusalWithoutEarlierModDataPublishesTheRoomWithoutIt) {
    // No complete snapshot exists to fall back on, so the newest room is published even without
    // the mods' data. The second room lands in slot 1, and neither counts as skipped.
    recovery_.result = -1;
    StartRoom("m0431i", 1, 100);
    StartRoom("m0432i", 2, 200);
    EXPECT_EQ(host_room_snapshot.load(), 1);
    EXPECT_EQ(host_room_snapshots_skipped, 0u);
    const std::string text = Describe(Host_DescribeSaveData);
    EXPECT_NE(text.find("Taken when room 432 started"), std::string::npos);
    EXPECT_EQ(Section(text, "\r\n== Save tail", ""),
              "\r\n== Save tail (save file bytes from 0x1C90) ==\r\nNot available: the mods' save data could not be "
              "taken when the room started.\r\n");
}

TEST_F(CrashDescribeTest, StrayBattleRecordLinksAreWrittenAsTheSavedRecordsAndPutBack) {
    // Valid objects, but not the saved records that the links may point to. They live on this
    // stack frame; TearDown puts the earlier battle state back, so the links do not outlast the
    // test.
    BattleAction stray_action{};
    BattleAttributes stray_attributes{};
    struct Case {
        BattleAction* action;
        BattleAttributes* attributes;
        int fixed;
    };
    // A link may be null or point to its own saved record. One stray link is enough to set
    // links_fixed to 1, also when the other one is good.
    const Case cases[] = {
        {nullptr, nullptr, 0},
        {&g_SavedBattleStateTail, &g_BattleEquipStateBlock, 0},
        {&stray_action, nullptr, 1},
        {nullptr, &stray_attributes, 1},
        {&g_SavedBattleStateTail, &stray_attributes, 1},
    };
    // Each case starts a room of its own, 401 to 405, so the room number proves that the snapshot
    // read below belongs to this case and not to the one before.
    int room = 400;
    for (const Case& c : cases) {
        g_IlkaBattleState.action = c.action;
        g_IlkaBattleState.attributes = c.attributes;
        char code[7];
        std::snprintf(code, sizeof code, "m0%03di", ++room);
        StartRoom(code, 1, 0);
        const HostRoomSnapshot& s = host_room_snapshots[host_room_snapshot.load()];
        EXPECT_EQ(s.room, room) << "the snapshot was not published";
        EXPECT_EQ(s.links_fixed, c.fixed) << room;
        // The repair is for the written copy only: the live links must be back as they were, even
        // the stray ones.
        EXPECT_EQ(g_IlkaBattleState.action, c.action);
        EXPECT_EQ(g_IlkaBattleState.attributes, c.attributes);
        const bool noted = Describe(Host_DescribeSaveData)
                               .find("\r\nNote: Ilka's battle record links were damaged; written as the saved "
                                     "records.\r\n") != std::string::npos;
        EXPECT_EQ(noted, c.fixed == 1) << room;
    }
}

TEST_F(CrashDescribeTest, HexDumpStopsAtAFullBufferWithoutOverrun) {
    StartRoom("m0431i", 1, 0);
    const std::string whole = Describe(Host_DescribeSaveData);
    // The last two sizes sit on the edge: a buffer of whole.size() loses the final character to
    // the terminator, and one byte more is the first that holds everything.
    for (size_t size : {size_t(50), size_t(300), size_t(5000), whole.size(), whole.size() + 1}) {
        std::unique_ptr<char[]> out(new char[size]);
        Host_DescribeSaveData(out.get(), size);
        const std::string cut(out.get());
        EXPECT_EQ(cut.size(), std::min(size - 1, whole.size())) << size;
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << size;
    }
}

TEST_F(CrashDescribeTest, ACompanionSizePastItsRoomDumpsTheRoomOnly) {
    // The taker claims more bytes than the companion array holds. The report repeats the claimed
    // 9000 in its header, but the dump has to stop at the array's end. The larger buffer keeps a
    // cut by the output size from being mistaken for that limit.
    recovery_.companion_size = 9000;
    StartRoom("m0431i", 1, 0);
    const HostRoomSnapshot& s = host_room_snapshots[host_room_snapshot.load()];
    const std::string text = Describe(Host_DescribeSaveData, 1024 * 1024);
    EXPECT_NE(text.find("Companion bytes: 9000\r\n"), std::string::npos);
    EXPECT_EQ(Section(text, "\r\n== Mod companion", ""),
              "\r\n== Mod companion (VNEX v1, snapshot bytes from 0x0000) ==\r\n" +
                  ReferenceDump(s.recovery.companion, sizeof s.recovery.companion, 0));
}

TEST_F(CrashDescribeTest, BeforeTheModHostStartsTheTailIsNotAvailable) {
    // The mod host refuses its recovery data before it has started.
    Host_SetRecoveryTakerForTest(nullptr);
    // This is the first room, so the refusal leaves no older snapshot to keep: slot 0 is published
    // and only the tail is reported as not available.
    StartRoom("m0431i", 1, 0);
    EXPECT_EQ(host_room_snapshot.load(), 0);
    EXPECT_NE(Describe(Host_DescribeSaveData).find("Not available:"), std::string::npos);
}

}  // namespace
