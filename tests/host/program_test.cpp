// The real program as a subprocess: usage, refusals before anything starts,
// and headless runs on the synthetic game disc.
#include <sys/wait.h>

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
        // An interactive start prepares the memory cards with the options,
        // before the arguments are read; a headless one touches nothing.
        const bool headless = c.args.front().rfind("--headless", 0) == 0;
        const std::string cards =
            headless ? "" : "Memory cards: " + (dir / "home" / "memory-cards").string() + " (bu00 is card 1, bu10 card 2)\n";
        if (c.line) {
            EXPECT_EQ(r.err, cards + c.line + "\n");
        } else {
            EXPECT_EQ(r.err.rfind(cards + "Cannot open image: ", 0), 0u) << r.err;
        }
        // No options file is written before the game starts.
        EXPECT_FALSE(fs::exists(dir / "home" / "vorlane-nyra.toml"));
        if (headless) {
            EXPECT_TRUE(fs::is_empty(dir / "home"));
        }
    }
}

TEST_F(ProgramTest, PackCommandWithoutAPackWorkerFailsWithTheInvitation) {
    const Result r = Run({"--portable", "--verify-backgrounds"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("Optional HD backgrounds can be downloaded from https://", 0), 0u) << r.out;
}

TEST_F(ProgramTest, HeadlessRunOnTheSyntheticDiscEndsAtTheFrameLimit) {
    for (const char* form : {"cue", "chd", "iso"}) {
        SCOPED_TRACE(form);
        std::string disc;
        ASSERT_TRUE(Disc("1", form, &disc));
        const Result r = Run({"--headless", "--frame-limit", "40", "--disc", disc}, "LUMO_AUDIO_CLOCK=video");
        EXPECT_EQ(r.code, 0) << r.err;
        // The title started a new game, whose field scene ran until the limit.
        EXPECT_NE(r.out.find("{\"event\":\"frame_limit\",\"vblanks\":40,\"scene\":2819109064,"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
        // The mod host's logs and the card folders are all a headless run
        // writes there.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "home")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "vn_mods.log" || name == "vn_play.log" || name == "memory-cards") << name;
        }
    }
}

// The demo rooms' single actor waits 30 frames in each room and then sends
// the game to the other room: after the title, room 431 from vertical blank
// 3, room 430 from 64, and so on every 62 blanks (31 field frames of two
// blanks). Every disc form must give the same run, blank for blank.
TEST_F(ProgramTest, HeadlessRunAlternatesBetweenTheTwoRoomsAtFixedFrameCounts) {
    constexpr uint32_t kRoomA = 0xA80830C8u;  // m0431i
    constexpr uint32_t kRoomB = 0xA8083048u;  // m0430i
    const struct {
        int vblanks;
        uint32_t scene;
    } expected[] = {
        {3, kRoomA}, {63, kRoomA}, {64, kRoomB}, {125, kRoomB}, {126, kRoomA}, {187, kRoomA}, {188, kRoomB},
    };
    std::vector<std::string> first;
    for (const char* form : {"iso", "cue", "chd"}) {
        SCOPED_TRACE(form);
        std::string disc;
        ASSERT_TRUE(Disc("1", form, &disc));
        std::vector<std::string> lines;
        for (const auto& e : expected) {
            SCOPED_TRACE(e.vblanks);
            const Result r = Run({"--headless", "--frame-limit", std::to_string(e.vblanks), "--disc", disc},
                                 "LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video");
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string head =
                "{\"event\":\"frame_limit\",\"vblanks\":" + std::to_string(e.vblanks) + ",\"scene\":";
            const size_t at = r.out.find(head);
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(std::stoul(r.out.substr(at + head.size())), e.scene) << r.out;
            lines.push_back(r.out.substr(at));
        }
        if (first.empty()) first = lines;
        else EXPECT_EQ(lines, first);
    }
}

TEST_F(ProgramTest, MountingRefusesASecondImageOfTheSameDisc) {
    std::string a, b;
    ASSERT_TRUE(Disc("1", "cue", &a));
    ASSERT_TRUE(Disc("1", "iso", &b));
    const Result r = Run({"--headless", "--frame-limit", "40", "--disc", a, "--disc2", b});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Invalid or duplicate USA disc image (status 0)\n");
}

TEST_F(ProgramTest, HeadlessRunWithOnlyDisc2AsksForDisc1AndFails) {
    std::string disc;
    ASSERT_TRUE(Disc("2", "cue", &disc));
    const Result r = Run({"--headless", "--frame-limit", "40", "--disc2", disc}, "LUMO_AUDIO_CLOCK=video");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("Game image selection failed: -4\n"), std::string::npos) << r.err;
}

}  // namespace
