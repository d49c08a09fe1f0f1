// The generator of the travel map's tables refuses slips in its data file
// with the file and line, rather than building a table the scene would read
// wrongly: a path number outside the path table, a row out of order, a
// scene code not in hex.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command_fixture.h"
#include "scratch_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TmSceneTables, TheGeneratorRefusesSlipsWithTheirLine) {
    std::string tool, data;
    ASSERT_TRUE(testcmd::SourceTool("tools/gen_travel_map_tables.py", &tool));
    ASSERT_TRUE(testcmd::SourceTool("tools/data/travel_map_tables.txt", &data));
    const std::string text = ReadAll(data);
    testenv::ScratchDir dir("tm-tables");
    ASSERT_TRUE(dir.ok());
    auto run = [&](const std::string& body) {
        std::ofstream(dir / "tables.txt") << body;
        return testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool) + " " + testcmd::Quote(dir / "tables.txt") + " " +
                            testcmd::Quote(dir / "out.cpp"));
    };
    ASSERT_TRUE(testcmd::Succeeded(run(text)));

    const struct {
        const char* from;
        const char* to;
        const char* message;
    } slips[] = {
        {"27,26,47,46", "27,26,80,46", "path 80 outside 0..79"},
        {"2    25,24,45,44", "4    25,24,45,44", "destination 4 out of order"},
        {"0xA8046048", "2818990152", "scene code not in hex"},
        {"0xA80034C8  plays", "0xA80034C8  loud", "music must be stops or plays"},
        {"24,26,25", "24,26,85", "model kind 85 outside 0..84"},
    };
    for (const auto& s : slips) {
        std::string body = text;
        const size_t at = body.find(s.from);
        ASSERT_NE(at, std::string::npos) << s.from;
        body.replace(at, std::string(s.from).size(), s.to);
        const size_t line = size_t(std::count(body.begin(), body.begin() + long(at), '\n')) + 1;
        const testcmd::Outcome o = run(body);
        EXPECT_NE(o.status, 0) << s.message;
        EXPECT_NE(o.output.find("tables.txt:" + std::to_string(line) + ": "), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(s.message), std::string::npos) << o.output;
    }
}

}  // namespace
