// The command line: a table of argument lists with their effects on the
// start-up state and the harness settings, or their refusal line.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/host/host_cmdline.h"
#include "boot/host/host_options.h"
#include "../env_fixture.h"
#include "field/harness.h"
#include "host_fixture.h"

namespace {

// The command line sets the harness, the options, LUMO_HEADLESS and reads
// the variables below: each test leaves them as it found them.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { hosttest::ResetHost(); }
    void TearDown() override { hosttest::ResetHost(); }
    testenv::SavedEnv env_{"LUMO_HEADLESS", "LUMO_AUDIO_CLOCK", "VN_HOST_TEST_DISC"};
};

// The code is kHostContinue when start-up may go on, 0 after the usage text and 1 after a refusal.
// Only Parse fills cmd; Check leaves it zeroed.
struct Outcome {
    int code;
    std::string out;
    std::string err;
    HostCommandLine cmd;
};

// Parses `args` (after the program name) and, when parsing lets start-up go
// on, checks the switches against each other.
Outcome Parse(std::vector<std::string> args, const char* headless_env = nullptr, const char* audio_clock = nullptr) {
    // Each call starts from a clean harness and fresh options, so the cases of a table don't build
    // on each other. Otherwise a --dump-vram path from one case could make the next one a
    // duplicate.
    hosttest::ResetHarness();
    host_options = HostOptions{};
    host_options.scale = 1;
    // Parsing --headless itself sets LUMO_HEADLESS, so without this the next case of a table would
    // run as headless. It also shuts out values from the shell that started the tests.
    unsetenv("LUMO_HEADLESS");
    unsetenv("LUMO_AUDIO_CLOCK");
    if (headless_env) setenv("LUMO_HEADLESS", headless_env, 1);
    if (audio_clock) setenv("LUMO_AUDIO_CLOCK", audio_clock, 1);
    // Static, so that pointers into the argument text stay valid after Parse returns: callers
    // still read cmd.paths and the dump paths of the harness. The next call overwrites the text,
    // so an outcome's paths are good only until then.
    static std::vector<std::string> storage;
    storage = args;
    // The program name goes in before any data() pointer is taken, because inserting moves the
    // strings and would leave earlier pointers dangling.
    storage.insert(storage.begin(), "vorlane-nyra");
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // The closing null is not counted in argc, which comes from storage and not from argv.
    argv.push_back(nullptr);
    Outcome o{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    o.code = Host_ParseArguments(static_cast<int>(storage.size()), argv.data(), &o.cmd);
    // Only a line that parsed to its end gets the consistency check; a refusal or --help keeps its
    // own code. The check answers 0 for a consistent line, which is turned back into
    // kHostContinue, and any other answer becomes 1.
    if (o.code == kHostContinue) o.code = Host_CheckSwitches(o.cmd) == 0 ? kHostContinue : 1;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

// A null headless or clock means that the variable is unset for the case. The line is held without
// its newline, which the tests add.
struct Refusal {
    std::vector<std::string> args;
    const char* headless;
    const char* clock;
    const char* line;
};

// Shared by the test of the argument loop and the test of the check before start-up, so a new
// refusal added here is demanded of both. The arguments leave out the program name, which Parse
// and Check put in front.
std::vector<Refusal> Refusals() {
    // Many entries sit just past a limit: resolution 9 where 8 is accepted, buttons 0x10000 where
    // 0xFFFF is accepted, an HP value of 65536 where 65535 is accepted, and a frame limit of
    // 2147483648, which is 2 to the power 31. Pad events may share a frame but not go back, as 100
    // then 99 does, while HP events at 50 and 50 are already refused. A control point must lie
    // below the frame limit, so 9 with limit 9 fails, but an HP event may fall on the limit
    // itself.
    return {
        {{"--bogus"}, nullptr, nullptr, "Unknown argument: --bogus"},
        {{"--verify-backgrounds", "--headless"}, nullptr, nullptr, "Unknown argument: --verify-backgrounds"},
        {{"--headless", "--headless-gpu"}, nullptr, nullptr, "Duplicate or conflicting headless mode"},
        {{"--headless", "--headless"}, nullptr, nullptr, "Duplicate or conflicting headless mode"},
        {{"--internal-resolution"}, nullptr, nullptr, "Missing or duplicate internal resolution"},
        {{"--internal-resolution", "2", "--internal-resolution", "2"}, nullptr, nullptr,
         "Missing or duplicate internal resolution"},
        {{"--internal-resolution", "02"}, nullptr, nullptr, "Invalid internal resolution"},
        {{"--internal-resolution", "9"}, nullptr, nullptr, "Invalid internal resolution"},
        {{"--internal-resolution", "2x"}, nullptr, nullptr, "Invalid internal resolution"},
        {{"--internal-resolution", "0"}, nullptr, nullptr, "Invalid internal resolution"},
        {{"--widescreen", "yes"}, nullptr, nullptr, "Missing, invalid or duplicate graphics effect (use 0 or 1)"},
        {{"--widescreen"}, nullptr, nullptr, "Missing, invalid or duplicate graphics effect (use 0 or 1)"},
        {{"--antialiasing", "1", "--antialiasing", "0"}, nullptr, nullptr,
         "Missing, invalid or duplicate graphics effect (use 0 or 1)"},
        {{"--frame-limit", "0"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "2147483648"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "12a"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--control-at", "5", "--control-at", "6"}, nullptr, nullptr, "Invalid control boundary"},
        {{"--test-crash-after", "5", "--test-abort-after", "6"}, nullptr, nullptr,
         "Invalid or duplicate test crash VBlank"},
        {{"--test-save-after", "5", "--test-save-after", "6"}, nullptr, nullptr,
         "Invalid or duplicate test save VBlank"},
        {{"--dump-vram"}, nullptr, nullptr, "Missing or duplicate capture path"},
        {{"--dump-vram", "a", "--dump-vram", "b"}, nullptr, nullptr, "Missing or duplicate capture path"},
        {{"--dump-frame", "a", "--dump-frame", "b"}, nullptr, nullptr, "Missing or duplicate rendered capture path"},
        {{"--dump-audio"}, nullptr, nullptr, "Missing or duplicate audio capture path"},
        {{"--pad-at"}, nullptr, nullptr, "Invalid input schedule"},
        {{"--pad-at", "100"}, nullptr, nullptr, "Invalid input frame"},
        {{"--pad-at", "0:1"}, nullptr, nullptr, "Invalid input frame"},
        {{"--pad-at", "100:0x10000"}, nullptr, nullptr, "Invalid input buttons/order"},
        {{"--pad-at", "100:"}, nullptr, nullptr, "Invalid input buttons/order"},
        {{"--pad-at", "100:1", "--pad-at", "99:1"}, nullptr, nullptr, "Invalid input buttons/order"},
        {{"--diagnostic-hp-at"}, nullptr, nullptr, "Invalid diagnostic HP schedule"},
        {{"--diagnostic-hp-at", "50:10"}, nullptr, nullptr, "Invalid diagnostic HP event"},
        {{"--diagnostic-hp-at", "50:10:65536"}, nullptr, nullptr, "Invalid diagnostic HP event"},
        {{"--diagnostic-hp-at", "0:10:5"}, nullptr, nullptr, "Invalid diagnostic HP event"},
        {{"--diagnostic-hp-at", "50:+1:5"}, nullptr, nullptr, "Invalid diagnostic HP event"},
        {{"--diagnostic-hp-at", "50:10:5", "--diagnostic-hp-at", "50:10:6"}, nullptr, nullptr,
         "Diagnostic HP events must have strictly increasing frames"},
        {{"--disc-env", "VN_HOST_TEST_UNSET_VARIABLE"}, nullptr, nullptr, "Missing image environment variable"},
        {{"--game", "a.cue", "--game", "b.cue"}, nullptr, nullptr, "Missing or duplicate image argument"},
        {{"--disc", "a.cue", "--game", "b.cue"}, nullptr, nullptr, "Missing or duplicate image argument"},
        {{"--disc2", "a.cue", "--disc2", "b.cue"}, nullptr, nullptr, "Missing or duplicate image argument"},
        {{"--disc"}, nullptr, nullptr, "Missing or duplicate image argument"},
        // A count is digits only: no white space or sign before them.
        {{"--frame-limit", " 10"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "\t10"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "+10"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "-10"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "10abc"}, nullptr, nullptr, "Invalid frame limit"},
        {{"--frame-limit", "10 "}, nullptr, nullptr, "Invalid frame limit"},
        {{"--control-at", " 5"}, nullptr, nullptr, "Invalid control boundary"},
        {{"--test-crash-after", "+5"}, nullptr, nullptr, "Invalid or duplicate test crash VBlank"},
        {{"--test-save-after", " 5"}, nullptr, nullptr, "Invalid or duplicate test save VBlank"},
        {{"--pad-at", " 100:1"}, nullptr, nullptr, "Invalid input frame"},
        {{"--pad-at", "100: 0x10"}, nullptr, nullptr, "Invalid input buttons/order"},
        {{"--pad-at", "100:-0"}, nullptr, nullptr, "Invalid input buttons/order"},
        // A path that starts with "--" is the next switch, not a file.
        {{"--dump-vram", "--disc", "D"}, nullptr, nullptr,
         "Missing path after --dump-vram: --disc looks like an option (write ./--disc for a file of that name)"},
        {{"--dump-frame", "--frame-limit", "9"}, nullptr, nullptr,
         "Missing path after --dump-frame: --frame-limit looks like an option (write ./--frame-limit for a file of "
         "that name)"},
        {{"--dump-audio", "--headless"}, nullptr, nullptr,
         "Missing path after --dump-audio: --headless looks like an option (write ./--headless for a file of that "
         "name)"},
        {{"--game", "--disc2", "b.cue"}, nullptr, nullptr,
         "Missing path after --game: --disc2 looks like an option (write ./--disc2 for a file of that name)"},
        {{"--disc", "--"}, nullptr, nullptr,
         "Missing path after --disc: -- looks like an option (write ./-- for a file of that name)"},
        {{"--disc2", "--odd\nname"}, nullptr, nullptr,
         "Missing path after --disc2: --odd\\nname looks like an option (write ./--odd\\nname for a file of that "
         "name)"},
        // Consistency of the switches.
        {{"--headless", "--internal-resolution", "2"}, nullptr, nullptr,
         "Software headless supports only internal resolution 1; use --headless-gpu"},
        {{"--headless", "--antialiasing", "1"}, nullptr, nullptr, "Graphics enhancements require --headless-gpu"},
        {{"--model-filtering", "1"}, "1", nullptr, "Graphics enhancements require --headless-gpu"},
        {{"--dump-vram", "v"}, nullptr, nullptr, "VRAM capture requires --frame-limit"},
        {{"--frame-limit", "9", "--dump-vram", "same", "--dump-frame", "same"}, nullptr, nullptr,
         "Capture paths must differ"},
        {{"--dump-frame", "f"}, nullptr, nullptr, "Rendered capture requires --frame-limit"},
        {{"--headless", "--frame-limit", "9", "--dump-audio", "a"}, nullptr, nullptr,
         "Audio capture requires headless mode, --frame-limit and LUMO_AUDIO_CLOCK=video"},
        {{"--frame-limit", "9", "--dump-audio", "a"}, nullptr, "video",
         "Audio capture requires headless mode, --frame-limit and LUMO_AUDIO_CLOCK=video"},
        {{"--frame-limit", "9", "--dump-frame", "same", "--dump-audio", "same"}, "1", "video",
         "Capture paths must differ"},
        {{"--frame-limit", "9", "--control-at", "4"}, nullptr, nullptr,
         "Control requires headless mode and a later frame limit"},
        {{"--headless", "--frame-limit", "9", "--control-at", "9"}, nullptr, nullptr,
         "Control requires headless mode and a later frame limit"},
        {{"--headless", "--control-at", "4"}, nullptr, nullptr,
         "Control requires headless mode and a later frame limit"},
        {{"--headless", "--frame-limit", "9", "--control-at", "4", "--pad-at", "5:1"}, nullptr, nullptr,
         "Input schedule extends beyond control boundary"},
        {{"--headless-gpu", "--frame-limit", "90", "--diagnostic-hp-at", "50:1:2"}, nullptr, nullptr,
         "Diagnostic HP schedule requires headless mode and a frame limit covering every event"},
        {{"--headless", "--frame-limit", "49", "--diagnostic-hp-at", "50:1:2"}, nullptr, nullptr,
         "Diagnostic HP schedule requires headless mode and a frame limit covering every event"},
        {{"--headless", "--diagnostic-hp-at", "50:1:2"}, nullptr, nullptr,
         "Diagnostic HP schedule requires headless mode and a frame limit covering every event"},
    };
}

TEST_F(CommandLine, RefusalsPrintTheirLineAndExitWith1) {
    for (const Refusal& c : Refusals()) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Outcome o = Parse(c.args, c.headless, c.clock);
        EXPECT_EQ(o.code, 1);
        // Compared whole, so a second message or a missing newline fails too.
        EXPECT_EQ(o.err, std::string(c.line) + "\n");
        EXPECT_EQ(o.out, "");
    }
}

// What the check before start-up answers for `args`, with what it printed;
// it must leave the options, LUMO_HEADLESS and the harness as they were.
Outcome Check(std::vector<std::string> args, const char* headless_env, const char* audio_clock, int interactive) {
    // The harness and options are set to known values first, so that any difference found after
    // the call was made by the call itself.
    hosttest::ResetHarness();
    host_options = HostOptions{};
    host_options.scale = 5;  // not read: a headless run starts from the defaults
    testenv::SetOrUnsetEnv("LUMO_HEADLESS", headless_env);
    testenv::SetOrUnsetEnv("LUMO_AUDIO_CLOCK", audio_clock);
    // The copy lives only for this call. That is enough here, unlike in Parse, because the check
    // must leave no pointer to the arguments behind in the harness.
    args.insert(args.begin(), "vorlane-nyra");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    Outcome o{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    o.code = Host_CheckArguments(static_cast<int>(args.size()), argv.data(), interactive);
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();

    // Built the same way as host_options above, down to the scale of 5, so the two match unless
    // the check wrote to the options. Comparing the whole structure means that a field added later
    // is covered without a change here.
    HostOptions untouched{};
    untouched.scale = 5;
    EXPECT_EQ(std::memcmp(&host_options, &untouched, sizeof untouched), 0) << "the options changed";
    const char* now = std::getenv("LUMO_HEADLESS");
    // An unset variable is written as "(unset)" on both sides, since a std::string can't be made
    // from a null pointer. A check that set LUMO_HEADLESS to 1 for --headless would show up here.
    EXPECT_EQ(now ? std::string(now) : "(unset)", headless_env ? headless_env : "(unset)");
    // ResetHarness ran before the call, so a value other than zero or null from here on means that
    // the check stored an argument it should only have examined.
    EXPECT_EQ(g_BootHostVBlankLimit, 0u);
    EXPECT_EQ(g_BootHostControlAt, 0u);
    EXPECT_EQ(g_BootHostCrashAt, 0u);
    EXPECT_EQ(g_BootHostSaveAt, 0u);
    EXPECT_EQ(g_BootHostVramPath, nullptr);
    EXPECT_EQ(g_BootHostFramePath, nullptr);
    EXPECT_EQ(g_BootHostAudioPath, nullptr);
    EXPECT_EQ(g_BootHostPadEvents, nullptr);
    EXPECT_EQ(g_BootHostHealthEvents, nullptr);
    return o;
}

// Start-up checks the whole line before it writes anything: the same
// refusals as the argument loop and its consistency checks, changing nothing.
TEST_F(CommandLine, TheCheckBeforeStartUpRefusesWhatTheLoopRefusesAndChangesNothing) {
    for (const Refusal& c : Refusals()) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // Checked as an interactive start, because most of these lines name no image and a run
        // without a window would need one as well.
        const Outcome o = Check(c.args, c.headless, c.clock, 1);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, std::string(c.line) + "\n");
        EXPECT_EQ(o.out, "");
    }
    // Here err is the complete expected text with its newline, unlike the line of a Refusal, so
    // that an empty string can stand for no output.
    struct Case {
        std::vector<std::string> args;
        const char* headless;
        const char* clock;
        int interactive;
        int code;
        const char* err;
    };
    // The order of the arguments matters in the last rows: --help before --bogus ends the check
    // with 0, while --bogus before --help is refused with 1. A newline inside an unknown argument
    // is printed as a backslash and an n, which keeps the refusal on one line.
    const Case cases[] = {
        {{"--headless", "--frame-limit", "300", "--pad-at", "100:0x10", "--control-at", "250", "--disc", "a.cue"},
         nullptr, nullptr, 0, kHostContinue, ""},
        {{"--headless-gpu", "--internal-resolution", "8", "--antialiasing", "1", "--disc", "a.cue"}, nullptr, nullptr,
         0, kHostContinue, ""},
        {{"--headless", "--frame-limit", "60", "--diagnostic-hp-at", "50:100:20", "--dump-audio", "a", "--disc2",
          "b.cue"},
         nullptr, "video", 0, kHostContinue, ""},
        {{"--frame-limit", "10", "--frame-limit", "20", "--test-save-after", "7"}, nullptr, nullptr, 1, kHostContinue,
         ""},
        // A run without a window needs an image.
        {{"--headless"}, nullptr, nullptr, 0, 1, "Supply --disc or --disc2 with a USA CUE/BIN or CHD image\n"},
        {{"--frame-limit", "9"}, "1", nullptr, 0, 1, "Supply --disc or --disc2 with a USA CUE/BIN or CHD image\n"},
        // "--help" stops the check as it stops the loop.
        {{"--widescreen", "1", "--help", "--bogus"}, nullptr, nullptr, 0, 0, ""},
        {{"--bogus", "--help"}, nullptr, nullptr, 0, 1, "Unknown argument: --bogus\n"},
        {{"--bo\ngus"}, nullptr, nullptr, 1, 1, "Unknown argument: --bo\\ngus\n"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Outcome o = Check(c.args, c.headless, c.clock, c.interactive);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.err, c.err);
        // Code 0 comes only from --help. Searching backwards from position 0 can match only at the
        // very start, so this tests a prefix and leaves the rest of the usage text open.
        if (c.code == 0) {
            EXPECT_EQ(o.out.rfind("Usage: vorlane-nyra [--game <USA Disc 1 CUE/BIN/CHD>] ", 0), 0u);
        } else {
            EXPECT_EQ(o.out, "");
        }
    }
}

// The check runs after Parse and looks both at the outcome and at the global harness state that
// parsing filled.
struct Accepted {
    std::vector<std::string> args;
    const char* headless;
    const char* clock;
    std::function<void(const Outcome&)> check;
};

TEST_F(CommandLine, AcceptedArgumentsFillTheStartUpStateAndTheHarness) {
    // Set before the table is run, because --disc-env takes the name of a variable and the parser
    // looks up its value.
    setenv("VN_HOST_TEST_DISC", "/images/from-env.cue", 1);
    const Accepted cases[] = {
        {{"--frame-limit", "10", "--frame-limit", "20"}, nullptr, nullptr,
         [](const Outcome&) { EXPECT_EQ(g_BootHostVBlankLimit, 20u); }},
        {{"--headless", "--frame-limit", "300", "--pad-at", "100:0x10", "--pad-at", "100:16", "--pad-at", "200:010",
          "--control-at", "250"},
         nullptr, nullptr,
         [](const Outcome&) {
             // An assertion that fails here leaves only this lambda, which is enough to keep the
             // lines below from reading events that don't exist.
             ASSERT_EQ(g_BootHostPadEventCount, 3u);
             // The two events at frame 100 stay separate entries in the order given; 0x10 and 16
             // are the same buttons written in two bases.
             EXPECT_EQ(g_BootHostPadEvents[0].vblank, 100u);
             EXPECT_EQ(g_BootHostPadEvents[0].buttons, 0x10);
             EXPECT_EQ(g_BootHostPadEvents[1].buttons, 16);
             EXPECT_EQ(g_BootHostPadEvents[2].vblank, 200u);
             EXPECT_EQ(g_BootHostPadEvents[2].buttons, 8);  // octal
             EXPECT_EQ(g_BootHostControlAt, 250u);
             EXPECT_STREQ(std::getenv("LUMO_HEADLESS"), "1");
         }},
        {{"--pad-at", "7:0xFFFF"}, nullptr, nullptr,
         [](const Outcome&) {
             ASSERT_EQ(g_BootHostPadEventCount, 1u);
             // The highest value accepted, with all 16 bits set; 0x10000 is among the refusals.
             EXPECT_EQ(g_BootHostPadEvents[0].buttons, 0xFFFF);
         }},
        {{"--headless", "--frame-limit", "60", "--diagnostic-hp-at", "50:100:20", "--diagnostic-hp-at", "60:20:65535"},
         nullptr, nullptr,
         [](const Outcome&) {
             // Each event reads as frame, expected value and new value, so 50:100:20 gives vblank
             // 50, expected 100 and value 20. The second event falls on frame 60, exactly the
             // frame limit, and is still covered by it.
             ASSERT_EQ(g_BootHostHealthEventCount, 2u);
             EXPECT_EQ(g_BootHostHealthEvents[0].vblank, 50u);
             EXPECT_EQ(g_BootHostHealthEvents[0].expected, 100);
             EXPECT_EQ(g_BootHostHealthEvents[0].value, 20);
             EXPECT_EQ(g_BootHostHealthEvents[1].value, 65535);
         }},
        {{"--test-abort-after", "6", "--test-save-after", "7"}, nullptr, nullptr,
         [](const Outcome&) {
             // The crash and abort switches share this one frame, and g_BootHostCrashAbort tells
             // them apart: 1 here, 0 for --test-crash-after. That is why giving both is refused as
             // a duplicate.
             EXPECT_EQ(g_BootHostCrashAt, 6u);
             EXPECT_EQ(g_BootHostCrashAbort, 1);
             EXPECT_EQ(g_BootHostSaveAt, 7u);
         }},
        {{"--test-crash-after", "5"}, nullptr, nullptr,
         [](const Outcome&) {
             EXPECT_EQ(g_BootHostCrashAt, 5u);
             EXPECT_EQ(g_BootHostCrashAbort, 0);
         }},
        {{"--headless-gpu", "--internal-resolution", "8", "--antialiasing", "1", "--widescreen", "0",
          "--geometry-correction", "0"},
         nullptr, nullptr,
         [](const Outcome& o) {
             EXPECT_EQ(o.cmd.internal_resolution, 8u);
             EXPECT_EQ(o.cmd.resolution_argument, 1);
             EXPECT_EQ(o.cmd.headless_argument, 1);
             // The mask records which switches were given, not their values: --widescreen 0 and
             // --geometry-correction 0 set their bits as well. The values themselves go to
             // host_options.
             EXPECT_EQ(o.cmd.graphics, HOST_SWITCH_ANTIALIASING | HOST_SWITCH_WIDESCREEN |
                                           HOST_SWITCH_GEOMETRY_CORRECTION);
             EXPECT_EQ(host_options.antialiasing, 1);
             EXPECT_EQ(host_options.geometry_correction, 0);
             // The two headless modes differ in the variable's value: "gpu" here and "1" for
             // --headless.
             EXPECT_STREQ(std::getenv("LUMO_HEADLESS"), "gpu");
         }},
        // A file whose name starts with dashes, written as a path.
        {{"--disc", "./--odd.cue", "--disc2", "-two.chd"}, nullptr, nullptr,
         [](const Outcome& o) {
             EXPECT_STREQ(o.cmd.paths[0], "./--odd.cue");
             // One leading dash is still a file name; only two dashes make an argument look like
             // the next switch.
             EXPECT_STREQ(o.cmd.paths[1], "-two.chd");
         }},
        {{"--game", "one.cue"}, nullptr, nullptr,
         [](const Outcome& o) {
             EXPECT_STREQ(o.cmd.paths[0], "one.cue");
             EXPECT_EQ(o.cmd.paths[1], nullptr);
             // --game fills the same first path as --disc, so only this flag shows which of them
             // was used. Sharing the path is also why the two together are refused as a duplicate.
             EXPECT_EQ(o.cmd.game_argument, 1);
         }},
        {{"--disc-env", "VN_HOST_TEST_DISC", "--disc2", "two.chd", "--choose-discs", "--setup"}, nullptr, nullptr,
         [](const Outcome& o) {
             // The path is the value of the variable, not its name.
             EXPECT_STREQ(o.cmd.paths[0], "/images/from-env.cue");
             EXPECT_STREQ(o.cmd.paths[1], "two.chd");
             EXPECT_EQ(o.cmd.choose_discs, 1);
         }},
        {{"--headless", "--frame-limit", "9", "--dump-vram", "v", "--dump-frame", "f", "--dump-audio", "a"}, nullptr,
         "video",
         [](const Outcome&) {
             EXPECT_STREQ(g_BootHostVramPath, "v");
             EXPECT_STREQ(g_BootHostFramePath, "f");
             EXPECT_STREQ(g_BootHostAudioPath, "a");
         }},
        // A set headless variable counts as headless for the checks.
        {{"--frame-limit", "9", "--control-at", "8"}, "gpu", nullptr,
         [](const Outcome&) { EXPECT_EQ(g_BootHostControlAt, 8u); }},
    };
    for (const Accepted& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Outcome o = Parse(c.args, c.headless, c.clock);
        EXPECT_EQ(o.code, kHostContinue) << o.err;
        EXPECT_EQ(o.err, "");
        // Has to run before the next Parse, which resets the harness and overwrites the argument
        // text that the paths may point to.
        c.check(o);
    }
    unsetenv("VN_HOST_TEST_DISC");
}

TEST_F(CommandLine, HelpPrintsTheUsageOnStandardOutputAndStopsWith0) {
    // The unknown --bogus after --help would be refused if it were reached, so code 0 and an empty
    // error output show that parsing stopped at --help.
    const Outcome o = Parse({"--widescreen", "1", "--help", "--bogus"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage: vorlane-nyra [--game <USA Disc 1 CUE/BIN/CHD>] ", 0), 0u);
    // Counts newlines, so the last line must end with one to be included; adding or removing a
    // usage line means changing the 14 below.
    int lines = 0;
    for (char ch : o.out) lines += ch == '\n';
    EXPECT_EQ(lines, 14);
    // The newline in front ties the match to the start of a line.
    EXPECT_NE(o.out.find("\n--test-save-after N saves to memory card 1, slot 1"), std::string::npos);
}

TEST_F(CommandLine, EarlyScanAndPortableRemoval) {
    // Held in strings because argv needs writable characters, which literals are not.
    std::string a0 = "prog", a1 = "--portable", a2 = "--disc", a3 = "x.cue", a4 = "--portable";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    int argc = 5;
    // Both --portable entries go, the one at the front and the one at the end, so argc falls from
    // 5 to 3. The remaining arguments keep their order, and the closing null moves up to index 3.
    EXPECT_EQ(Host_RemovePortable(&argc, argv), 1);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "--disc");
    EXPECT_STREQ(argv[2], "x.cue");
    EXPECT_EQ(argv[3], nullptr);

    // The scan for an interactive start also looks at this variable, as the end of this test
    // shows, so a value from outside would change the first two cases.
    unsetenv("LUMO_HEADLESS");
    // A background command counts only when it stands alone: --verify-backgrounds gives 2, but
    // with --headless added it gives 0 and the line is left to the ordinary parser, which refuses
    // it. Such a line is not interactive in either form.
    const struct {
        std::vector<std::string> args;
        int interactive, setup, command;
    } cases[] = {
        {{}, 1, 0, 0},
        {{"--setup", "--disc", "a"}, 1, 1, 0},
        {{"--headless-gpu"}, 0, 0, 0},
        {{"--disc", "a", "--help"}, 0, 0, 0},
        {{"--download-backgrounds"}, 0, 0, 1},
        {{"--verify-backgrounds"}, 0, 0, 2},
        {{"--verify-backgrounds", "--headless"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.args;
        // As in Parse, the program name is inserted before the pointers are taken; each case
        // builds its own strings, which outlive the three scans below.
        storage.insert(storage.begin(), "prog");
        std::vector<char*> v;
        for (std::string& s : storage) v.push_back(s.data());
        v.push_back(nullptr);
        const int n = static_cast<int>(storage.size());
        EXPECT_EQ(Host_ScanInteractive(n, v.data()), c.interactive) << n;
        EXPECT_EQ(Host_ScanSetup(n, v.data()), c.setup) << n;
        EXPECT_EQ(Host_BackgroundCommand(n, v.data()), c.command) << n;
    }
    // The bare program name was interactive in the first case above, so the 0 expected here can
    // only come from the variable.
    setenv("LUMO_HEADLESS", "1", 1);
    char* plain[] = {a0.data(), nullptr};
    EXPECT_EQ(Host_ScanInteractive(1, plain), 0);
    unsetenv("LUMO_HEADLESS");
}

}  // namespace
