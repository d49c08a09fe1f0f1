// The block's CRC-16 against its check value and against Python's own CRC
// code on random buffers of every size the function takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "save/save.h"
#include "scratch_dir.h"

namespace {

TEST(BlockCrc, CheckValueAndEmptyBuffer) {
    const char* check = "123456789";
    // 0xD64E is the complement of 0x29B1, the usual check value for polynomial 0x1021 started at
    // 0xFFFF. The length 9 leaves out the terminating zero.
    EXPECT_EQ(Save_CalcCrc16(9, reinterpret_cast<const uint8_t*>(check)), 0xD64E);
    // Nothing read: the start value complemented.
    EXPECT_EQ(Save_CalcCrc16(0, reinterpret_cast<const uint8_t*>(check)), 0x0000);
}

// The script writes the buffers to a file, each behind a 4-byte length, and prints one CRC line
// per buffer. The loop walks both in step.
TEST(BlockCrc, MatchesPythonOnRandomBuffers) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/save/block_crc_model.py", &tool));
    testenv::ScratchDir dir("vn-block-crc");
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "buffers.bin";
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " --out " + testcmd::Quote(out));
    ASSERT_TRUE(testcmd::Succeeded(o));
    // Opening at the end lets tellg give the file size; seekg then rewinds for the read.
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in) << out;
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) << out;
    std::istringstream expected(o.output);
    size_t at = 0;
    int buffers = 0;
    for (std::string line; std::getline(expected, line); ++buffers) {
        ASSERT_LE(at + 4, bytes.size()) << "buffer " << buffers;
        // The length is little-endian: bytes 2C 01 00 00 mean 300.
        const uint32_t size = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                              uint32_t(bytes[at + 3]) << 24;
        at += 4;
        ASSERT_LE(at + size, bytes.size()) << "buffer " << buffers;
        char got[8];
        // Zero padding matters because the result is compared as text: 0x2b has to read "002b".
        std::snprintf(got, sizeof got, "%04x", Save_CalcCrc16(size, bytes.data() + at));
        ASSERT_EQ(got, line) << "buffer " << buffers << " of " << size << " bytes";
        at += size;
    }
    EXPECT_EQ(buffers, 1000);
    // Together with the count, this catches output that stops early or file bytes that no line
    // accounts for.
    EXPECT_EQ(at, bytes.size());
}

}  // namespace
