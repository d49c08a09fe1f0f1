// Names from outside are printed on one line whatever bytes they hold.
#include <gtest/gtest.h>

#include <string>

#include "lumo/log.h"
#include "log_capture.h"

namespace {

TEST(PrintablePath, EscapesWhatCouldSplitOrForgeALine) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/home/ana/discs/disc 1.cue", "/home/ana/discs/disc 1.cue"},
        {"a\nFake: line", "a\\nFake: line"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"caf\xc3\xa9.bin", "caf\xc3\xa9.bin"},  // UTF-8 stays as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Lumo_PrintablePath(c.in), c.out) << c.out;
}

}  // namespace

namespace {

// Every log call is one line, whatever the names it prints hold.
TEST(PrintablePath, TheLogWritesEachMessageOnOneLine) {
    LogCapture capture;
    lumo_log(LUMO_LOG_WARN, "lumo/test", 1, "f", "HD image %s: bad", "pack/a\nFAKE.png");
    lumo_log(LUMO_LOG_WARN, "lumo/test", 2, "f", "plain %s", "name");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[W][lumo/test:1][f] HD image pack/a\\nFAKE.png: bad");
    EXPECT_EQ(lines[1].text, "[W][lumo/test:2][f] plain name");
}

}  // namespace
