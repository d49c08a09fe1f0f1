// The headless program's test save with the real mod host and no mod that
// registers a save record: after a new game the host has no live records and
// carries nothing, so the save tail it leaves in the card file is the new
// game's tail image, 880 zero bytes, which both independent readers take for
// an empty tail in a valid block.
#include <gtest/gtest.h>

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

class ModTailE2E : public hostprog::ProgramFixture {};

TEST_F(ModTailE2E, TheTestSaveLeavesAnEmptyModTail) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "iso", &disc));
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    const fs::path input = dir / "input";
    {
        std::ofstream in(input);
        for (int i = 0; i < 6; ++i) in << "advance 1 0\n";
        in << "quit\n";
    }
    using testcmd::Quote;
    const fs::path out = dir / "out", err = dir / "err";
    std::string cmd = "cd " + Quote(cwd.string()) + " && env -u VN_HD_SERVER VN_CONFIG_HOME=" +
                      Quote((dir / "home").string()) + " LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video " +
                      Quote(VN_HOST_BINARY);
    for (const std::string& a : titlepass::ThroughTitle({"--headless", "--frame-limit", "300", "--control-at", "100",
                                                         "--test-save-after", "100", "--disc", disc}))
        cmd += " " + Quote(a);
    cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " <" + Quote(input.string());
    const int status = std::system(cmd.c_str());
    const std::string errors = testenv::ReadText(err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(errors, saved, std::regex("Test save: wrote (\\S+) at VBlank"))) << errors;
    const fs::path file = saved[1].str();
    ASSERT_EQ(file, dir / "home" / "memory-cards" / "bu00" / "DAZADE-073150000000A");

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> block{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(block.size(), 8192u);
    const std::vector<char> tail(block.begin() + 7312, block.end());
    EXPECT_EQ(tail, std::vector<char>(880, 0));
    // The save went through the host's write path, which refused nothing.
    EXPECT_EQ(errors.find("save refused"), std::string::npos) << errors;

    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/modsave_e2e/check_tail.py", &tool));
    EXPECT_TRUE(testcmd::Succeeded(
        testcmd::Run("/usr/bin/python3 " + Quote(tool) + " " + Quote(file.string()) + " --empty")));
}

}  // namespace
