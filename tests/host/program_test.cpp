// The real program as a subprocess: usage, refusals before anything starts,
// and headless runs on the synthetic game disc.
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_fixture.h"
#include "title_pass.h"

namespace fs = std::filesystem;

namespace {

using hostprog::Result;

class ProgramTest : public hostprog::ProgramFixture {};

TEST_F(ProgramTest, HelpPrintsTheUsageOnStandardOutput) {
    const Result r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + VN_HOST_BINARY + " [--game <USA Disc 1 CUE/BIN/CHD>]", 0), 0u);
    EXPECT_NE(r.out.find("\n--download-backgrounds / --verify-backgrounds manage the optional HD pack"),
              std::string::npos);
    // Escape opens the settings overlay.
    EXPECT_NE(r.out.find(" --choose-discs selects new images. ESC opens desktop settings.\n"), std::string::npos);
}

TEST_F(ProgramTest, RefusalsExitWith1AndTheirLineBeforeAnythingStarts) {
    const struct {
        std::vector<std::string> args;
        std::string env;
        const char* line;
    } cases[] = {
        {{"--frame-limit", "10x"}, "", "Invalid frame limit"},
        {{"--portable", "--bogus"}, "", "Unknown argument: --bogus"},
        {{"--headless", "--headless-gpu"}, "", "Duplicate or conflicting headless mode"},
        {{"--internal-resolution", "9"}, "", "Invalid internal resolution"},
        {{"--headless"}, "", "Supply --disc or --disc2 with a USA CUE/BIN or CHD image"},
        {{"--headless", "--disc", "x.cue", "--dump-vram", "v"}, "", "VRAM capture requires --frame-limit"},
        {{"--headless", "--frame-limit", "5", "--dump-audio", "same", "--dump-frame", "same", "--disc", "x.cue"},
         "LUMO_AUDIO_CLOCK=video", "Capture paths must differ"},
        {{"--headless", "--frame-limit", "5", "--disc", "/nonexistent/vn.cue"}, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.env);
        fs::remove_all(dir / "home");
        fs::create_directories(dir / "home");
        const Result r = Run(c.args, c.env);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // The whole line is refused before the options and the memory cards
        // are set up, interactive or not.
        if (c.line) {
            EXPECT_EQ(r.err, std::string(c.line) + "\n");
        } else {
            EXPECT_EQ(r.err.rfind("Cannot open image: ", 0), 0u) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(dir / "home"));
    }
}

// A refused command line, windowed or headless, creates nothing: neither the
// configuration home it names nor anything in the user's home.
TEST_F(ProgramTest, ARefusedArgumentCreatesNoFolder) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool config_home;  // VN_CONFIG_HOME names a folder that does not exist yet
    } cases[] = {
        {"windowed, configuration home", {"--bogus"}, true},
        {"windowed, user's home", {"--disc", "a.cue", "--bogus"}, false},
        {"windowed, a check after the loop", {"--frame-limit", "9", "--dump-audio", "a"}, false},
        {"setup", {"--setup", "--widescreen", "yes"}, false},
        {"headless", {"--headless", "--bogus"}, true},
        {"headless without an image", {"--headless"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "home");
        const fs::path config = dir / "new-home";
        const fs::path user = dir / "h";
        fs::remove_all(config);
        fs::remove_all(user);
        std::string env = "DISPLAY=:9797 HOME=" + testcmd::Quote(user.string());
        std::vector<std::string> unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
        if (c.config_home) {
            env += " VN_CONFIG_HOME=" + testcmd::Quote(config.string());
        } else {
            unset.push_back("VN_CONFIG_HOME");
        }
        const Result r = Run(c.args, env, unset);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(config));
        EXPECT_FALSE(fs::exists(user));
        EXPECT_FALSE(fs::exists(dir / "home"));
    }
}

// Without a display the platform would draw off screen and the game would
// run unseen until killed: a windowed run refuses at once, before anything
// is written.
TEST_F(ProgramTest, AWindowedRunWithoutADisplayRefusesWith2) {
    fs::remove_all(dir / "home");
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY"};
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--setup"}, {"--disc", "a.cue"}}) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
        const Result r = Run(args, "", no_display);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "No display: use --headless\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "home"));
    }
    // Empty values name no display either.
    const Result empty = Run({}, "DISPLAY= WAYLAND_DISPLAY=");
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.err, "No display: use --headless\n");

    // Headless runs and "--help" need none.
    const Result help = Run({"--help"}, "", no_display);
    EXPECT_EQ(help.code, 0);
    const Result headless = Run({"--headless", "--disc", "/nonexistent/vn.cue"}, "", no_display);
    EXPECT_EQ(headless.code, 1);
    EXPECT_EQ(headless.err.rfind("Cannot open image: ", 0), 0u) << headless.err;
}

// A display that is named but cannot be opened leaves SDL to draw off screen
// by itself: the setup window or the game would go on unseen until killed.
// Neither opens on it: the run ends with 2, naming the display, the options
// file untouched. (The disc dialog finds out for itself: see below.)
TEST_F(ProgramTest, AWindowWhoseDisplayCannotBeOpenedIsNotOpenedAndTheRunEndsWith2) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "iso", &disc));
    // The D-Bus connection SDL opens while it looks for a display stays open
    // at exit.
    std::string suppressions;
    ASSERT_TRUE(testcmd::SourceTool("tests/gpu/lsan.supp", &suppressions));
    // `timeout` is a hang guard only: a run that goes on unseen is killed
    // (status 137) instead of holding the test up.
    const std::string env = "DISPLAY=:9797 SDL_AUDIODRIVER=dummy LUMO_AUDIO_CLOCK=video LSAN_OPTIONS=suppressions=" +
                            testcmd::Quote(suppressions) + ":print_suppressions=0 timeout -s KILL 300";
    const std::vector<std::string> unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const fs::path options = dir / "home" / "vorlane-nyra.toml";
    const struct {
        const char* what;
        bool options_file;  // false: a first launch, which opens the setup window
        std::vector<std::string> args;
    } cases[] = {
        {"first launch", false, {}},
        {"first launch with a disc", false, {"--disc", disc}},
        {"setup window", true, {"--setup"}},
        {"game window", true, {"--disc", disc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "home");
        fs::create_directories(dir / "home");
        if (c.options_file) testenv::WriteText(options, "[graphics]\n");
        const Result r = Run(c.args, env, unset);
        EXPECT_EQ(r.code, 2) << r.err;
        // The last line is the program's; what SDL's look at the other
        // display systems printed may come before it.
        const std::string line = "No display: :9797 cannot be opened; use --headless\n";
        ASSERT_GE(r.err.size(), line.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << r.err;
        EXPECT_EQ(r.err.find("No display"), r.err.size() - line.size()) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fs::exists(options) ? testenv::ReadText(options) : "", c.options_file ? "[graphics]\n" : "");
    }
}

// A windowed run without a disc opens the disc dialog. The player's Cancel
// ends the run with 0; a dialog that could not be shown is a failure: exit
// status 1 and one line that says why.
TEST_F(ProgramTest, ADiscDialogThatCannotShowFailsWith1AndACancelEndsWith0) {
    std::string suppressions;
    ASSERT_TRUE(testcmd::SourceTool("tests/gpu/lsan.supp", &suppressions));
    const fs::path bin = dir / "bin";
    struct Case {
        const char* what;
        const char* zenity;  // the script standing in for the dialog program; null: none on PATH
        bool real;           // the installed dialog program on a display that does not exist
        int code;
        const char* line;    // the start of the failure line; null: none
    };
    const Case cases[] = {
        {"cancelled", "exit 1", false, 0, nullptr},
        {"dialog error", "exit 2", false, 1, "File dialog failed: zenity exited with status 2\n"},
        {"killed", "kill -KILL $$", false, 1, "File dialog failed: zenity was ended by signal 9\n"},
        {"no display",
         "echo '(zenity:7): Gtk-WARNING **: 10:00:00.000: cannot open display: :9797' >&2\nexit 1", false, 1,
         "No file dialog: zenity cannot open the display; it said: (zenity:7): Gtk-WARNING **: 10:00:00.000: "
         "cannot open display: :9797\n"},
        {"not installed", nullptr, false, 1,
         "No file dialog: zenity cannot be started (No such file or directory); install zenity or pass --disc\n"},
        {"installed, display missing", nullptr, true, 1, "No file dialog: zenity cannot open the display; it said: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "home");
        fs::remove_all(bin);
        fs::create_directories(bin);
        // An options file: no first launch, no saved disc.
        testenv::WriteText(dir / "home" / "vorlane-nyra.toml", "[graphics]\n");
        if (c.zenity) {
            testenv::WriteText(bin / "zenity", std::string("#!/bin/sh\n") + c.zenity + "\n");
            fs::permissions(bin / "zenity", fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        const std::string search = c.real ? std::string(path ? path : "/usr/bin:/bin") : bin.string();
        const Result r = Run({}, "DISPLAY=:9797 PATH=" + testcmd::Quote(search) + " LSAN_OPTIONS=suppressions=" +
                                     testcmd::Quote(suppressions) + ":print_suppressions=0",
                             {"WAYLAND_DISPLAY"});
        EXPECT_EQ(r.code, c.code) << r.err;
        const size_t at = c.line ? r.err.find(c.line) : std::string::npos;
        if (c.line) {
            EXPECT_NE(at, std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("dialog"), std::string::npos) << r.err;
        }
    }
}

TEST_F(ProgramTest, VerifyingWithoutAnInstalledPackFails) {
    const Result r = Run({"--portable", "--verify-backgrounds"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "No installed background pack to verify.\n") << r.out;
}

TEST_F(ProgramTest, HeadlessRunOnTheSyntheticDiscEndsAtTheFrameLimit) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    const Result r =
        Run(titlepass::ThroughTitle({"--headless", "--frame-limit", "40", "--disc", disc}), "LUMO_AUDIO_CLOCK=video");
    EXPECT_EQ(r.code, 0) << r.err;
    // The title started a new game, whose field scene ran until the limit.
    EXPECT_NE(r.out.find("{\"event\":\"frame_limit\",\"vblanks\":" + std::to_string(titlepass::After(disc, 40)) +
                         ",\"scene\":2819109064,"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    // The mod host's logs and the card folders are all a headless run
    // writes there.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "home")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "vn_mods.log" || name == "vn_play.log" || name == "memory-cards") << name;
    }
}

// The demo rooms' single actor waits 30 frames in each room and then sends
// the game to the other room: after the title, room 431 from vertical blank
// 3, room 430 from 64, and so on every 62 blanks (31 field frames of two
// blanks). One run stops at each of those blanks: a control point at the
// first, the control stream's advances to the others, the frame limit at the
// last. (The disc layer's tests read every form alike.)
TEST_F(ProgramTest, HeadlessRunAlternatesBetweenTheTwoRoomsAtFixedFrameCounts) {
    constexpr uint32_t kRoomA = 0xA80830C8u;  // m0431i
    constexpr uint32_t kRoomB = 0xA8083048u;  // m0430i
    const struct {
        int vblanks;
        uint32_t scene;
    } expected[] = {
        {3, kRoomA}, {63, kRoomA}, {64, kRoomB}, {125, kRoomB}, {126, kRoomA}, {187, kRoomA}, {188, kRoomB},
    };
    const size_t stops = std::size(expected);
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    std::string input;
    for (size_t k = 1; k < stops; ++k)
        input += "advance " + std::to_string(expected[k].vblanks - expected[k - 1].vblanks) + " 0\n";
    const Result r = Run(titlepass::ThroughTitle({"--headless", "--frame-limit", std::to_string(expected[stops - 1].vblanks),
                                                  "--control-at", std::to_string(expected[0].vblanks), "--disc", disc}),
                         "LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video", {}, input);
    ASSERT_EQ(r.code, 0) << r.err;
    size_t from = 0;
    for (size_t k = 0; k < stops; ++k) {
        SCOPED_TRACE(expected[k].vblanks);
        const std::string head = std::string("{\"event\":\"") + (k + 1 < stops ? "control" : "frame_limit") +
                                 "\",\"vblanks\":" + std::to_string(titlepass::After(disc, expected[k].vblanks)) +
                                 ",\"scene\":";
        const size_t at = r.out.find(head, from);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(std::stoul(r.out.substr(at + head.size())), expected[k].scene) << r.out;
        from = at + head.size();
    }
}

// A refused image is named (escaped) with what is wrong with it and what to
// give instead; the line starts as it always did.
TEST_F(ProgramTest, MountingNamesTheImageItRefusesAndWhy) {
    std::string one_cue, one_iso, both;
    ASSERT_TRUE(Disc("1", "cue", &one_cue));
    ASSERT_TRUE(Disc("1", "iso", &one_iso));
    ASSERT_TRUE(Disc("both", "iso", &both));
    const std::string image = testenv::ReadText(one_iso);
    ASSERT_GT(image.size(), 200u * 1024);
    // Cut after its folders: the identity file's sector is gone.
    const fs::path cut = dir / "cut\nimage.iso";
    testenv::WriteText(cut, image.substr(0, 40 * 1024));
    // The boot file names no executable.
    std::string patched = image;
    const size_t boot = patched.find("cdrom:");
    ASSERT_NE(boot, std::string::npos);
    patched.replace(boot, 6, "cdrum:");
    const fs::path damaged = dir / "damaged.iso";
    testenv::WriteText(damaged, patched);

    const std::string choose = "; select the USA Disc 1 or Disc 2 CUE/BIN or CHD image\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"two of disc 1", {"--disc", one_cue, "--disc2", one_iso},
         "Invalid or duplicate USA disc image (status 0): both images are Disc 1 (" + one_cue + " and " + one_iso +
             "); give one image of each disc\n"},
        {"both identities", {"--disc", both},
         "Invalid or duplicate USA disc image (status 0): " + both + " carries the identity files of both discs" +
             choose},
        {"cut", {"--disc", cut.string()},
         "Invalid or duplicate USA disc image (status -2): " + (dir / "cut\\nimage.iso").string() +
             ": not a game disc (no identity file or no data image): ISO9660 file extent exceeds the disc image" +
             choose},
        {"damaged", {"--disc", damaged.string()},
         "Invalid or duplicate USA disc image (status -3): " + damaged.string() +
             ": damaged image (boot file, executable, tables or ranges): SYSTEM.CNF names no executable; expected a "
             "line BOOT = cdrom:\\NAME.EXE;1" +
             choose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--headless", "--frame-limit", "40"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.line);
    }

    // The reader's text is printed escaped too.
    const Result missing = Run({"--headless", "--disc", (dir / "no\nsuch.cue").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.rfind("Cannot open image: ", 0), 0u) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST_F(ProgramTest, HeadlessRunWithOnlyDisc2AsksForDisc1AndFailsNamingWhatItHas) {
    std::string disc;
    ASSERT_TRUE(Disc("2", "cue", &disc));
    // Disc 2's title waits for Start (it has no movie to show while idle);
    // the new game chosen there needs disc 1.
    const Result r =
        Run(titlepass::ThroughTitle({"--headless", "--frame-limit", "40", "--disc", disc}), "LUMO_AUDIO_CLOCK=video");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("Game image selection failed: -4: the next scene needs Disc 1, which is not mounted "
                         "(mounted: Disc 2 (" + disc + ")); start with --disc <Disc 1 image>\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
