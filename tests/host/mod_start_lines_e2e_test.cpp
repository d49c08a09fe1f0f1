// The mod host's start lines, end to end: the headless program on the demo
// disc (its BIN/CUE form), with a fresh configuration home, writes
// to the mod log there the host's eight services in the directory's order
// right after its first line, and the registry's first generation with
// nothing registered once the mods have started; standard error carries the
// same lines prefixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "title_pass.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<std::string>& ServiceLines() {
    static const std::vector<std::string> lines = {
        "host: service profile_transactions v1", "host: service content_registry v1",
        "host: service inventory_actions v1",    "host: service equipment_effects v1",
        "host: service equipment_guard v1",      "host: service catalog_entries v1",
        "host: service economy_shop v1",         "host: service economy_policy v1",
    };
    return lines;
}

constexpr const char* kRegistryLine = "host: registry generation 1: content 0, effects 0, catalog 0, shop 0 ready";

class ModStartLinesE2E : public hostprog::ProgramFixture {};

TEST_F(ModStartLinesE2E, ServicesAndTheFirstRegistryGenerationAreLogged) {
    {
        std::string disc;
        ASSERT_TRUE(Disc("1", "cue", &disc));
        const fs::path log_path = dir / "home" / "vn_mods.log";
        fs::remove(log_path);

        const hostprog::Result run = Run(titlepass::ThroughTitle({"--headless", "--frame-limit", "60", "--disc", disc}),
                                         "LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video");
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_TRUE(fs::exists(log_path)) << run.err;
        const std::vector<std::string> log = Lines(testenv::ReadText(log_path));

        // The first line, then the host's services before anything else.
        ASSERT_GE(log.size(), 1 + ServiceLines().size());
        EXPECT_EQ(log[0], "host: mod host started (mod API 1, headless)");
        EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + ServiceLines().size()), ServiceLines());
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("host: service ", 0) == 0; }),
                  static_cast<long>(ServiceLines().size()));

        // The seal comes once, after every mod's start line.
        const auto seal = std::find(log.begin(), log.end(), kRegistryLine);
        ASSERT_NE(seal, log.end()) << testenv::ReadText(log_path);
        EXPECT_EQ(std::count(log.begin(), log.end(), kRegistryLine), 1);
        const auto last_mod = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) {
            return l.find(": started ") != std::string::npos || l.find(": inactive (") != std::string::npos;
        });
        ASSERT_NE(last_mod, log.rend());
        EXPECT_GT(seal - log.begin(), log.rend() - last_mod - 1) << "the registry was sealed before a mod started";

        // Standard error carries the same lines, in the same order.
        std::vector<std::string> err_mods;
        for (const std::string& l : Lines(run.err))
            if (l.rfind("[mods] ", 0) == 0) err_mods.push_back(l.substr(7));
        ASSERT_GE(err_mods.size(), log.size());
        EXPECT_EQ(std::vector<std::string>(err_mods.begin(), err_mods.begin() + static_cast<long>(log.size())), log);
    }
}

}  // namespace
