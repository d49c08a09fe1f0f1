// Names from outside are printed on one line whatever bytes they hold.
#include <gtest/gtest.h>

#include <string>

#include "lumo/log.h"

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
