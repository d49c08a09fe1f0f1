// SHA-256 against the standard's vectors and against Python's hashlib for
// every length up to 200 bytes and lengths across the 64 KiB pieces files
// are read in.
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "command_fixture.h"
#include "pack_fixture.h"

using namespace hdtest;

namespace {

// Hashes known data through HdSha in pieces of chosen sizes and compares the text with fixed
// digests or with hdpack.py's output, then checks the rules for pack file names and hash text.
// Digest is the shared path: Init, one Add per piece, then End, which fills 64 digits and a
// closing zero. Empty data makes no Add call at all, and `piece` must be above 0 or the loop would
// not advance.
std::string Digest(const std::string& data, size_t piece) {
    HdSha s;
    HdShaInit(&s);
    for (size_t at = 0; at < data.size(); at += piece) HdShaAdd(&s, data.data() + at, std::min(piece, data.size() - at));
    char hex[65];
    HdShaEnd(&s, hex);
    return hex;
}

TEST(HdShaTest, StandardVectors) {
    // The 56-byte message is the shortest kind whose padding spills over: 56 + 1 + 8 = 65 bytes,
    // one more than a 64-byte block.
    const struct {
        std::string message;
        const char* digest;
    } kVectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : kVectors) {
        // One byte at a time, just under a block, exactly a block, and a piece larger than any
        // message, which takes it in one call.
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000001)})
            EXPECT_EQ(Digest(v.message, piece), v.digest) << v.message.size() << " bytes in pieces of " << piece;
    }
}

std::string Pattern(size_t n) {
    std::string out(n, '\0');
    // Has to give the same bytes as hdpack.py's sha command. The second term keeps the data from
    // repeating every 256 bytes: byte 0 is 0, while byte 256 is (1792 + 13) & 255 = 13.
    for (size_t i = 0; i < n; ++i) out[i] = char((i * 7 + (i >> 8) * 13) & 0xFF);
    return out;
}

TEST(HdShaTest, EveryLengthMatchesHashlib) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // One below, at and one above 64 KiB and 128 KiB. The largest length stays last, because
    // lengths.back() sizes the data below.
    for (size_t n : {65535, 65536, 65537, 131071, 131072, 131073, 200003}) lengths.push_back(n);
    std::string command = std::string(testcmd::kPython) + " " + Source("tools/hdpack.py") + " sha";
    for (size_t n : lengths) command += " " + std::to_string(n);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<size_t, std::string> expected;
    unsigned long n;
    char hex[65];
    while (std::fscanf(p, "%lu %64s", &n, hex) == 2) expected[n] = hex;
    ASSERT_EQ(pclose(p), 0);
    // The lengths are all different, so equal counts mean that each one got an answer.
    ASSERT_EQ(expected.size(), lengths.size());
    // A byte depends only on its index, so each shorter pattern is a prefix of this one.
    const std::string data = Pattern(lengths.back());
    testenv::ScratchDir dir("vn-hd-sha");
    // A fixed seed, so a failing piece size comes up again on the next run.
    std::mt19937 random(92);
    for (size_t len : lengths) {
        const std::string prefix = data.substr(0, len);
        // From 1 to 200, never 0.
        const size_t piece = 1 + random() % 200;
        EXPECT_EQ(Digest(prefix, piece), expected[len]) << len << " bytes in pieces of " << piece;
        // Files are written only for 0, 50, 100, 150, 200 and the seven long lengths.
        if (len > 1000 || len % 50 == 0) {
            WriteFile(dir / "f", prefix);
            char got[65];
            ASSERT_EQ(HdHashFile((dir / "f").c_str(), got), 1);
            EXPECT_EQ(std::string(got), expected[len]) << len << " bytes from a file";
        }
    }
}

TEST(HdShaTest, NamesAndHashes) {
    // Besides the fixed names, a key is exactly 16 lower-case hex digits: 15, 17 or upper case is
    // refused, and so is a folder in front.
    const struct {
        const char* name;
        int allowed;
    } kNames[] = {
        {"manifest.json", 1},          {"title.webp", 1},           {"title.png", 1},
        {"0123456789abcdef.webp", 1},  {"0123456789abcdef.png", 1}, {"0123456789abcdef.ref.png", 1},
        {"0123456789abcdef-wide.bin", 1}, {"0123456789abcdef-under.bin", 1},
        // The matte the atlas loader reads beside "<key>.webp".
        {"0123456789abcdef-matte.bin", 1},
        {"0123456789abcdef.webp-matte.bin", 0}, {"0123456789abcdef.ref-matte.bin", 0},
        {"0123456789ABCDEF.png", 0},   {"0123456789abcde.png", 0},  {"0123456789abcdef0.png", 0},
        {"0123456789abcdef.bmp", 0},   {"sub/0123456789abcdef.png", 0}, {"../0123456789abcdef.png", 0},
        {"0123456789abcdef.png/", 0},  {"title.jpg", 0},            {"", 0},
    };
    for (const auto& c : kNames) EXPECT_EQ(HdName(c.name), c.allowed) << c.name;
    EXPECT_EQ(HdHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 1);
    // An upper-case digit, then 63 and 65 digits: only 64 lower-case ones pass.
    EXPECT_EQ(HdHex("E3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 0);
    EXPECT_EQ(HdHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85"), 0);
    EXPECT_EQ(HdHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b8550"), 0);
}

}  // namespace
