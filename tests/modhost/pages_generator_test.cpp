// The generator of the built-in pages' descriptions refuses slips in its data
// file with the file and line, rather than building a page tree the panel
// would show wrongly: a page given twice, a page before its parent or outside
// the top page, a path the settings would cut, an order that is no number, an
// empty or non-ASCII text, a line without its three fields. Texts with quotes
// and backslashes come out as the same C strings.
#include <gtest/gtest.h>

#include <algorithm>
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

class PagesGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testcmd::SourceTool("tools/gen_vn_pages.py", &tool_));
        std::string data;
        ASSERT_TRUE(testcmd::SourceTool("tools/data/vn_pages.tsv", &data));
        text_ = ReadAll(data);
        ASSERT_TRUE(dir_.ok());
    }
    testcmd::Outcome Run(const std::string& body) {
        std::ofstream(dir_ / "pages.tsv") << body;
        return testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool_) + " " + testcmd::Quote(dir_ / "pages.tsv") + " " +
                            testcmd::Quote(dir_ / "out.cpp"));
    }
    // The shipped data with its first `from` replaced by `to`, and the line
    // of the change.
    std::string Edited(const std::string& from, const std::string& to, size_t* line) {
        std::string body = text_;
        const size_t at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at == std::string::npos) return body;
        body.replace(at, from.size(), to);
        *line = size_t(std::count(body.begin(), body.begin() + long(at), '\n')) + 1;
        return body;
    }

    std::string tool_;
    std::string text_;
    testenv::ScratchDir dir_{"vn-pages-gen"};
};

TEST_F(PagesGenerator, RefusesSlipsWithTheirLine) {
    ASSERT_TRUE(testcmd::Succeeded(Run(text_)));
    size_t line = 0;
    const std::string longest =
        Edited("DU Devidizadido/Economy/Rebuild\t", "DU Devidizadido/Economy/" + std::string(71, 'R') + "\t", &line);
    EXPECT_TRUE(testcmd::Succeeded(Run(longest))) << "a path of 95 bytes is whole";

    const struct {
        const char* from;
        std::string to;
        const char* message;
    } slips[] = {
        {"DU Devidizadido/Debug/Collection\t", "DU Devidizadido/Collection\t", "given twice"},
        {"DU Devidizadido/Combat/Mod effects\t", "DU Devidizadido/Combat/Mods/Mod effects\t",
         "comes before its parent"},
        {"DU Devidizadido/Movement\t", "Movement\t", "is not below the top page"},
        {"DU Devidizadido/Economy/Rebuild\t", "DU Devidizadido/Economy/" + std::string(72, 'R') + "\t",
         "longer than 95 bytes"},
        {"Movement\t10\t", "Movement\tten\t", "order is not a number"},
        {"\tBuy dismantled gear back.", "\t ", "empty description"},
        {"Ilka's outfits", "Ilka\xE2\x80\x99s outfits", "outside printable ASCII"},
        {"\t50\tCustom playstyle", "\t50 Custom playstyle", "expected three tab-separated fields"},
        {"DU Devidizadido\t10\t", "DU Devidizadido/Top\t10\t", "the first page must be the top page"},
    };
    for (const auto& s : slips) {
        SCOPED_TRACE(s.message);
        size_t line = 0;
        const std::string body = Edited(s.from, s.to, &line);
        const testcmd::Outcome o = Run(body);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.output.find("pages.tsv:" + std::to_string(line) + ": "), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(s.message), std::string::npos) << o.output;
    }
}

TEST_F(PagesGenerator, QuotesAndBackslashesStayTheSameText) {
    size_t line = 0;
    const std::string body = Edited("Buy dismantled gear back.", "Buy \"old\" gear\\back.", &line);
    ASSERT_TRUE(testcmd::Succeeded(Run(body)));
    EXPECT_NE(ReadAll(dir_ / "out.cpp").find("{\"Economy/Rebuild\", \"Buy \\\"old\\\" gear\\\\back.\", 30},"),
              std::string::npos)
        << ReadAll(dir_ / "out.cpp");
}

}  // namespace
