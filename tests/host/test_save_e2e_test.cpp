// The headless program's scheduled test save, end to end on the synthetic
// disc: the card file it writes is a valid block for the independent reader,
// holds the state the harness printed at the save's vertical blank, carries
// the title made from that state, leaves the mod region zero, and a later save
// replaces it without leaving a temporary file behind. The card folder is in
// the configuration home, never in the working folder, unless the home cannot
// hold it, which the run then says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "title_pass.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSlotAName = "DAZADE-073150000000A";

struct SaveRun {
    int code = -1;
    std::string out_file;  // the run's standard output (its state lines)
    std::string err;
    std::string path;      // the saved file's path as the program printed it
    unsigned vblank = 0;   // the vertical blank the program printed
    int lines = 0;         // "Test save:" lines printed
};

class TestSaveE2E : public hostprog::ProgramFixture {
protected:
    // Runs the program headless in the working folder `cwd` with the
    // configuration home `home` and a save from vertical blank `at` and a
    // control point there, stepping one blank at a time past the save so that
    // the save's blank has its state line.
    SaveRun RunSave(const fs::path& cwd, const fs::path& home, const std::string& disc, unsigned at,
                    const std::string& tag) {
        using testcmd::Quote;
        fs::create_directories(cwd);
        const fs::path input = dir / ("in-" + tag);
        {
            std::ofstream in(input);
            for (int i = 0; i < 6; ++i) in << "advance 1 0\n";
            in << "quit\n";
        }
        SaveRun run;
        run.out_file = (dir / ("out-" + tag)).string();
        const fs::path err = dir / ("err-" + tag);
        std::string cmd = "cd " + Quote(cwd.string()) + " && env -u VN_HD_SERVER VN_CONFIG_HOME=" +
                          Quote(home.string()) + " LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video " + Quote(VN_HOST_BINARY);
        for (const std::string& a : titlepass::ThroughTitle({"--headless", "--frame-limit", std::to_string(at + 200),
                                                             "--control-at", std::to_string(at), "--test-save-after",
                                                             std::to_string(at), "--disc", disc}))
            cmd += " " + Quote(a);
        cmd += " >" + Quote(run.out_file) + " 2>" + Quote(err.string()) + " <" + Quote(input.string());
        const int status = std::system(cmd.c_str());
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = testenv::ReadText(err);
        const std::regex line("Test save: wrote (\\S+) at VBlank ([0-9]+)\n");
        for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), line); it != std::sregex_iterator(); ++it) {
            ++run.lines;
            run.path = (*it)[1];
            run.vblank = static_cast<unsigned>(std::stoul((*it)[2]));
        }
        return run;
    }

    // The saved block checked by the independent reader against the state
    // line of the save's blank, the title made from it, the demo pack's icon
    // and default player name, and a zero mod region.
    ::testing::AssertionResult CheckSaved(const fs::path& file, const SaveRun& run) {
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tests/save/check_expect.py", &tool); !found) {
            return found;
        }
        const fs::path expect = dir / "expect.json";
        std::ofstream(expect) << R"({"valid":true,"modRegion":{"zero":true},"record":{"reserved1E":0}})";
        using testcmd::Quote;
        return testcmd::Succeeded(testcmd::Run(
            "/usr/bin/python3 " + Quote(tool) + " " + Quote(file.string()) + " --expect " + Quote(expect.string()) +
            " --state " + Quote(run.out_file) + " --vblank " + std::to_string(run.vblank) +
            " --title A --header-built --icon --new-game-name"));
    }

    static std::vector<char> Bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // "path mode" of every file under folder whose mode is not 0600.
    static std::vector<std::string> FilesNotPrivate(const fs::path& folder) {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(folder, ignored)) {
            struct stat st{};
            if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            if ((st.st_mode & 07777) != 0600) found.push_back(e.path().string() + " " + mode);
        }
        return found;
    }

    static std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(folder, ignored)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(TestSaveE2E, WritesACheckedBlockAndALaterSaveReplacesIt) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    const fs::path cwd = dir / "cwd";
    const fs::path home = dir / "home";

    // Play timer about 100 blanks: one second, away from a second's edge.
    const SaveRun first = RunSave(cwd, home, disc, 100, "1");
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(first.lines, 1) << first.err;
    EXPECT_GE(first.vblank, titlepass::After(disc, 100));
    EXPECT_LE(first.vblank, titlepass::After(disc, 105)) << "the save waited past the blanks the control points cover";
    // Card 1 is in the configuration home; the working folder stays
    // empty and no options file is written.
    const fs::path file = home / "memory-cards" / "bu00" / kSlotAName;
    EXPECT_EQ(first.path, file.string());
    EXPECT_TRUE(Entries(cwd).empty());
    EXPECT_FALSE(fs::exists(home / "vorlane-nyra.toml"));
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fs::file_size(file), 8192u);
    EXPECT_TRUE(CheckSaved(file, first));
    EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{kSlotAName});
    const std::vector<char> first_block = Bytes(file);

    // A later save (about three seconds of play) replaces the file.
    const SaveRun second = RunSave(cwd, home, disc, 200, "2");
    ASSERT_EQ(second.code, 0) << second.err;
    ASSERT_EQ(second.lines, 1) << second.err;
    EXPECT_EQ(second.path, first.path);
    EXPECT_TRUE(CheckSaved(file, second));
    EXPECT_NE(Bytes(file), first_block);
    EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{kSlotAName}) << "a temporary file was left";
    // Whatever the runs wrote into the player's folder is readable by the
    // player only, whatever the umask lets through.
    EXPECT_EQ(FilesNotPrivate(home), std::vector<std::string>{});
}

TEST_F(TestSaveE2E, AFullDiskEndsTheRunWithStatus2AndALineNamingTheFileAndWhy) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "iso", &disc));
    const fs::path cwd = dir / "cwd-full";
    const fs::path home = dir / "home-full";
    const fs::path card = home / "memory-cards" / "bu00";
    fs::create_directories(card);
    // The save's temporary file leads to the device that is always full; the
    // card layer's sweep of unfinished temporaries leaves links alone.
    fs::create_symlink("/dev/full", card / (std::string(".") + kSlotAName + ".tmp"));
    const SaveRun run = RunSave(cwd, home, disc, 100, "full");
    EXPECT_EQ(run.code, 2) << run.err;
    const std::regex line("Test save: failed to write " + (card / kSlotAName).string() +
                          " at VBlank [0-9]+: cannot write the temporary file: No space left on device\n");
    EXPECT_TRUE(std::regex_search(run.err, line)) << run.err;
    EXPECT_EQ(run.lines, 0) << run.err;
    EXPECT_EQ(Entries(card), std::vector<std::string>{}) << "no save and no temporary are left";
    EXPECT_EQ(testenv::ReadText(run.out_file).find("frame_limit"), std::string::npos)
        << "the run went on after the failed save";
}

TEST_F(TestSaveE2E, AHomeThatCannotHoldTheCardsLeavesThemInTheWorkingFolderAndSaysSo) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "iso", &disc));
    const fs::path cwd = dir / "cwd";
    const fs::path home = dir / "home";
    fs::create_directories(home);
    std::ofstream(home / "memory-cards") << "a file where the card folders belong";

    const SaveRun run = RunSave(cwd, home, disc, 100, "blocked");
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.lines, 1) << run.err;
    const std::string why = (home / "memory-cards" / "bu00").string() + ": Not a directory";
    const std::string line = "Cannot prepare user memory cards (" + why + "); legacy cards remain in use: " +
                             (cwd / "bu00").string() + " and " + (cwd / "bu10").string() + ".\n";
    const size_t at = run.err.find(line);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << "announced twice:\n" << run.err;
    EXPECT_EQ(run.path, std::string("bu00/") + kSlotAName);
    EXPECT_TRUE(CheckSaved(cwd / run.path, run));
}

}  // namespace
