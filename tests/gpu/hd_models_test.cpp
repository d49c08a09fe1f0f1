// HD character models on the GL renderer: reading and checking a pack's
// index, hashing the shadow of video memory, page registration, the status
// text, reloading, and drawing a registered page whose rectangle matches an
// entry exactly (the HD image shows) or no longer matches (native texels).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/video_settings.h"
#include "scratch_dir.h"

namespace hdmodelstest {
namespace {

// ------------------------------------------------------------ log lines --

std::vector<std::string>& LogLines() {
    // The observer is a plain function with no context argument, so the lines live in one list
    // shared by all captures.
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(int, const char* message) { LogLines().emplace_back(message); }

// Collects the log lines written while it lives.
class LogCapture {
public:
    // The list is emptied before the observer goes in, so a capture starts with nothing from an
    // earlier one. A capture opened inside another would wipe the outer one's lines.
    LogCapture() {
        LogLines().clear();
        previous_ = Lumo_LogSetObserverForTest(KeepLine);
    }
    // Puts back whatever observer was installed before. The collected lines stay in the list until
    // the next capture or an explicit clear.
    ~LogCapture() { Lumo_LogSetObserverForTest(previous_); }
    // The text has to lie within one logged line; a match never spans two.
    bool Has(const std::string& text) const {
        for (const std::string& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : LogLines()) all += line + "\n";
        return all;
    }

private:
    LumoLogObserver previous_;
};

// -------------------------------------------------------- index writer --

struct Entry {
    // The defaults form a record that is accepted, so a test changes just the field it is about.
    uint8_t depth = 0, highest = 15;
    uint16_t x = 0, y = 0, w = 64, h = 32;
    uint64_t texture_hash = 0, palette_hash = 0;
    std::string name = "model.png";
    bool terminated = true;  // false: the 256 name bytes hold no NUL
};

// The defaults give an accepted header. The magic must have at least 8 characters, because
// IndexBytes copies exactly 8.
struct Header {
    const char* magic = "VNMURN01";
    int64_t count = -1;  // -1: the number of entries
    // One record is 1 + 1 + 4 x 2 + 8 + 8 + 256 = 282 bytes.
    uint16_t record = 282;
    uint8_t reserved[2] = {0, 0};
};

// Appends the lowest bytes of the value, low byte first, and drops the rest: 0x1234 in 2 bytes
// becomes 34 12.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// Builds the file in memory: a header of 8 + 4 + 2 + 2 = 16 bytes, then 282 bytes per entry.
// Nothing is checked here, so a test can produce a header that contradicts its records.
std::vector<uint8_t> IndexBytes(const std::vector<Entry>& entries, const Header& header = {}) {
    std::vector<uint8_t> out(header.magic, header.magic + 8);
    Put(out, header.count < 0 ? entries.size() : uint64_t(header.count), 4);
    Put(out, header.record, 2);
    out.push_back(header.reserved[0]);
    out.push_back(header.reserved[1]);
    for (const Entry& e : entries) {
        out.push_back(e.depth);
        out.push_back(e.highest);
        Put(out, e.x, 2);
        Put(out, e.y, 2);
        Put(out, e.w, 2);
        Put(out, e.h, 2);
        Put(out, e.texture_hash, 8);
        Put(out, e.palette_hash, 8);
        // The name field is 256 bytes wide. A terminated name is padded with NULs; an unterminated
        // "model.png" gets 247 letters after its 9 characters, so a reader finds no end inside the
        // record.
        std::string name = e.name;
        if (e.terminated) {
            name.resize(256, '\0');
        } else {
            while (name.size() < 256) name += 'a';
        }
        out.insert(out.end(), name.begin(), name.begin() + 256);
    }
    return out;
}

// The assertion leaves only this helper. It marks the test as failed, but the caller carries on
// with its next statement.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// ------------------------------------------------------------- hashing --

std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the command and returns its exit status. Output of a command that failed is
    // dropped, so callers see an empty string for every kind of failure.
    const int status = pclose(pipe);
    return status == 0 ? output : std::string();
}

// XXH3-64 of the words (little-endian) as the xxhsum tool computes it.
uint64_t ToolHash(const testenv::ScratchDir& dir, const std::vector<uint16_t>& words) {
    // The words go to a file low byte first, the byte order the expected hash is defined on, and
    // an external tool hashes it. The expected values are thus independent of the renderer's own
    // hashing.
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) Put(bytes, w, 2);
    const std::string file = dir / "words.bin";
    WriteFile(file, bytes);
    const std::string output = Run("xxhsum -H3 '" + file + "' 2>/dev/null");
    // The hash follows the last " = " of the output. Searching from the end keeps a path that
    // contains the same characters from being taken for it.
    const size_t at = output.rfind(" = ");
    EXPECT_NE(at, std::string::npos) << "xxhsum printed: " << output;
    // A function that returns a value can't use ASSERT, so a missing hash is recorded above and 0
    // goes back to the caller.
    if (at == std::string::npos) return 0;
    // Skips the 3 characters of " = " and reads hexadecimal digits up to the line end.
    return std::strtoull(output.c_str() + at + 3, nullptr, 16);
}

// The rectangle counts 16-bit words, not texels. Only the data pointer is passed on, so the vector
// must hold at least w * h words.
void Upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    const RECT r{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    Draw_LoadImage(&r, words.data());
}

// ------------------------------------------------------------- scene --

// A 4-bit page at x 512 (page 8) and its palette at (512, 480): the model
// rectangle is its first 64 x 32 texels (16 words x 32 rows), which use
// palette indices 1 to 3 (blue-ish colours).
constexpr unsigned kPage = 8;
// Row 480 sits above the low 6 bits, and column 512 / 16 = 32 is in them: 480 x 64 + 32 = 30752,
// the clut number that the replacement log line prints.
constexpr unsigned kClut = (480u << 6) | 32u;
constexpr int kPageX = 512;
constexpr int kPaletteX = 512, kPaletteY = 480;

// Entries 1 to 15 are 0x7C01 to 0x7C0F, all with the top five colour bits set. The drawing tests
// rely on this: masking with 0x7C00 tells a native pixel from the red HD image, which has none of
// these bits.
std::vector<uint16_t> Palette() {
    std::vector<uint16_t> p(16);
    for (int i = 1; i < 16; i++) p[size_t(i)] = uint16_t(0x7C00 | i);
    return p;
}

// Each word packs four 4-bit texels, the leftmost in the lowest bits, and the indices cycle
// through 1, 2, 3. Word 0 is 0x1321 and word 1 is 0x2132. Index 3 must occur, because a later test
// lowers an entry's highest index to 2 and expects a miss.
std::vector<uint16_t> Texels() {
    std::vector<uint16_t> words(16 * 32);
    for (size_t i = 0; i < words.size(); i++) {
        uint16_t w = 0;
        for (int n = 0; n < 4; n++) w = uint16_t(w | (1 + (i + size_t(n)) % 3) << (4 * n));
        words[i] = w;
    }
    return words;
}

// The primitive list has 64-bit elements, and each 32-bit command word takes one of its own.
uint64_t Slot(uint32_t w) { return w; }
// Both coordinates are cut to 11 bits, x in the low half and y in the high half: (100, 100) gives
// 0x00640064.
uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
// The upper half carries the palette on the first vertex, the page on the second and 0 on the
// other two. The coordinates are cut to a byte, so 256 would wrap to 0.
uint32_t UV(unsigned u, unsigned v, unsigned high) { return (u & 0xFF) | (v & 0xFF) << 8 | high << 16; }

// A raw-textured quad at (x, y) with texture coordinates (u0, v0) - (u1, v1).
void DrawQuad(int x, int y, unsigned u0, unsigned v0, unsigned u1, unsigned v1) {
    // The quad is as large as its texture span, so one texel covers one native pixel.
    const int w = int(u1 - u0), h = int(v1 - v0);
    // One command word and four position and coordinate pairs make 9 words. The corners go top
    // left, top right, bottom left, bottom right.
    const uint64_t words[] = {Slot(0x2D808080u),           Slot(XY(x, y)),         Slot(UV(u0, v0, kClut)),
                              Slot(XY(x + w, y)),          Slot(UV(u1, v0, kPage)), Slot(XY(x, y + h)),
                              Slot(UV(u0, v1, 0)),         Slot(XY(x + w, y + h)), Slot(UV(u1, v1, 0))};
    ASSERT_EQ(Draw_PushPrim(words, 9), 9);
    // Flushed at once, so that the status, the log and the pixels can be checked right after the
    // call.
    Draw_FlushBuffer();
}

// The feature, the pages and the drawing state at their start-up values.
class HdModels : public GlTest {
protected:
    // The base fixture goes first. The drawing state is then taken afresh, before anything below
    // changes it, because the member was built before the base SetUp ran; TearDown restores from
    // it.
    void SetUp() override {
        GlTest::SetUp();
        saved_ = gltest::DrawingState{};
        Draw_ResetBuffer();
        gltest::StartUpDrawingState();
        cur_twin = 0x0000FFFF;
        Murn_ResetForTest();
    }
    // Tests raise the internal resolution to 2 and leave a pack and pages behind, so these are
    // reset here before the saved drawing state goes back.
    void TearDown() override {
        Draw_ResetBuffer();
        Murn_ResetForTest();
        Lumo_VideoSetInternalResolution(1);
        saved_.Restore();
    }

    // The model page and palette in video memory, the page registered.
    static void PlaceScene() {
        // Can be called again within a test: the uploads put back the original palette and texels,
        // and beginning a new set empties the page list, so the count is 1 again.
        Upload(kPaletteX, kPaletteY, 16, 1, Palette());
        Upload(kPageX, 0, 16, 32, Texels());
        // The 3 comes back as bank-hint=3 in the log line of a submitted replacement.
        Lumo_GpuBeginPlayerTextureSet(3);
        Lumo_GpuRegisterPlayerTexturePage(kPage, kClut);
        ASSERT_EQ(murn_pages_count, 1);
    }

    // The entry for the scene's rectangle with hashes from the tool.
    Entry SceneEntry(const std::string& name) const {
        // The default rectangle, 64 x 32 texels at the page's origin, is the scene's own.
        Entry e;
        e.highest = 3;
        e.name = name;
        std::vector<uint16_t> palette = Palette();
        // The palette hash covers entries 0 up to the highest index, so highest = 3 means 4
        // colours and not the whole 16.
        palette.resize(4);
        e.palette_hash = ToolHash(dir_, palette);
        e.texture_hash = ToolHash(dir_, Texels());
        return e;
    }

    void WriteIndex(const std::vector<Entry>& entries) const { WriteFile(dir_ / "model-index.bin", IndexBytes(entries)); }

    // A solid RGBA image of w x h as a PNG in the pack folder.
    void WritePng(const std::string& name, int w, int h, const uint8_t rgba[4]) const {
        // Four bytes per pixel, repeating the one colour. The script turns this raw file into the
        // PNG.
        std::vector<uint8_t> raw(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < raw.size(); i++) raw[i] = rgba[i % 4];
        WriteFile(dir_ / "raw.rgba", raw);
        const char* source = std::getenv("VN_SOURCE_DIR");
        // Without VN_SOURCE_DIR the script is looked up from the current directory, so the test
        // must then run in the source root.
        const std::string root = source != nullptr ? source : ".";
        const std::string command = "/usr/bin/python3 '" + root + "/tests/gpu/hd_png.py' raw '" + (dir_ / "raw.rgba") + "' " +
                                    std::to_string(w) + " " + std::to_string(h) + " '" + (dir_ / name) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The test framework builds a new fixture for each test, so no index or image carries over
    // from one test to the next.
    testenv::ScratchDir dir_{"vn-hd-models"};

private:
    gltest::DrawingState saved_;
};

// ------------------------------------------------------------- index --

TEST_F(HdModels, IndexIsStagedOrRejectedAtItsStage) {
    // Each bad entry or header differs from an accepted one in a single field, so the logged stage
    // can be put down to that field.
    Entry good;
    Entry slash = good, dots = good, no_nul = good, not_png = good, empty = good, depth = good, wide = good,
          odd_x = good, palette = good;
    slash.name = "dir/model.png";
    dots.name = "model..png";
    no_nul.terminated = false;
    not_png.name = "model.bmp";
    empty.name = "";
    depth.depth = 2;
    // 200 + 64 = 264 texels, past the page's 256.
    wide.x = 200;
    // A 4-bit word holds four texels, so a rectangle starting at texel 2 would begin in the middle
    // of a word.
    odd_x.x = 2;
    // A 4-bit texel can't exceed 15.
    palette.highest = 16;
    Header count0, count_over, record281, reserved14, reserved15, magic;
    count0.count = 0;
    // The file made with this count holds one record. The expected stage header-contract shows
    // that the count is refused before the records are read.
    count_over.count = 45001;
    record281.record = 281;
    reserved14.reserved[0] = 1;
    reserved15.reserved[1] = 1;
    magic.magic = "VNMURN02";

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        const char* stage;           // null: staged
        const char* entry;
    };
    // Two records make 580 bytes. One more byte or one less has to fail at different stages, since
    // a short file breaks off within the records and a long one still has data after them.
    std::vector<uint8_t> trailing = IndexBytes({good, good});
    trailing.push_back(0);
    std::vector<uint8_t> short_file = IndexBytes({good, good});
    short_file.pop_back();
    // 10 bytes end inside the 4-byte count, before the 16-byte header is complete.
    const std::vector<uint8_t> short_header(trailing.begin(), trailing.begin() + 10);
    // Entries are numbered from 0. Where a good record comes before the bad one, the case also
    // shows that one bad record rejects the whole file.
    const Case cases[] = {
        {"good", IndexBytes({good, good}), nullptr, nullptr},
        {"count 0", IndexBytes({}, count0), "header-contract", nullptr},
        {"count 45001", IndexBytes({good}, count_over), "header-contract", nullptr},
        {"record 281", IndexBytes({good}, record281), "header-contract", nullptr},
        {"reserved 14", IndexBytes({good}, reserved14), "header-contract", nullptr},
        {"reserved 15", IndexBytes({good}, reserved15), "header-contract", nullptr},
        {"magic", IndexBytes({good}, magic), "header-contract", nullptr},
        {"folder separator", IndexBytes({good, slash}), "record", "entry=1 "},
        {"two points", IndexBytes({dots}), "record", "entry=0 "},
        // The unterminated name is the file's last bytes: reading past the
        // record would leave the buffer.
        {"no NUL", IndexBytes({good, no_nul}), "record", "entry=1 "},
        {"not a PNG name", IndexBytes({not_png}), "record", "entry=0 "},
        {"empty name", IndexBytes({good, good, empty}), "record", "entry=2 "},
        {"depth 2", IndexBytes({depth}), "record", nullptr},
        {"past the page", IndexBytes({wide}), "record", nullptr},
        {"unaligned 4-bit column", IndexBytes({odd_x}), "record", nullptr},
        {"palette index 16 on a 4-bit page", IndexBytes({palette}), "record", nullptr},
        {"trailing byte", trailing, "length-or-read-error", nullptr},
        {"one byte short", short_file, "records-read", nullptr},
        {"short header", short_header, "header-read", nullptr},
        {"no file", {}, "open", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path. Without the removal, the "no file" case would open the index
        // of the case before it.
        std::remove((dir_ / "model-index.bin").c_str());
        if (!c.bytes.empty()) WriteFile(dir_ / "model-index.bin", c.bytes);
        // A capture per case, so a line from an earlier case can't satisfy this one's checks.
        LogCapture log;
        uint8_t* buffer = nullptr;
        uint32_t count = 0;
        const int ok = MurnReadIndex(dir_.path().c_str(), &buffer, &count);
        if (c.stage == nullptr) {
            ASSERT_EQ(ok, 1) << log.All();
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(std::memcmp(buffer, c.bytes.data(), c.bytes.size()), 0) << "the whole file, header included";
            // 16 + 2 x 282 = 580 bytes.
            EXPECT_TRUE(log.Has("[HD models] index-staged entries=2 bytes=580 pixels-rendered=0")) << log.All();
            // On success the caller owns the buffer and releases it with free; a rejected index
            // leaves the pointer null and the count 0.
            std::free(buffer);
            continue;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(count, 0u);
        // The blank after the stage name makes the whole name match, not just its beginning.
        EXPECT_TRUE(log.Has(std::string("[HD models] index-rejected stage=") + c.stage + " ")) << log.All();
        if (c.entry != nullptr) {
            EXPECT_TRUE(log.Has(c.entry)) << log.All();
        }
    }
}

TEST_F(HdModels, IndexPathMustStayShort) {
    LogCapture log;
    uint8_t* buffer = nullptr;
    uint32_t count = 0;
    // With "/model-index.bin" added, the path is 1206 characters long. The folder doesn't exist
    // either, so the logged stage is what tells the length check from a failed open.
    const std::string root(1190, 'r');
    EXPECT_EQ(MurnReadIndex(root.c_str(), &buffer, &count), 0);
    EXPECT_TRUE(log.Has("index-rejected stage=path-too-long")) << log.All();
}

// ------------------------------------------------------------- hashing --

TEST_F(HdModels, RectangleHashIsXxh3OfTheLittleEndianWords) {
    std::vector<uint16_t> words(40 * 3);
    // The multiplier is odd, so all 120 words differ, and hashing a shifted row or column would
    // give another result.
    for (size_t i = 0; i < words.size(); i++) words[i] = uint16_t(0x9E37u * (i + 1) ^ 0x1234u);
    Upload(100, 200, 40, 3, words);
    uint64_t hash = 0;
    ASSERT_EQ(MurnHashRect(100, 200, 40, 3, &hash), 1);
    EXPECT_EQ(hash, ToolHash(dir_, words));
    // A part of it: rows 1-2, columns 5-14.
    std::vector<uint16_t> part;
    // The expected words are packed without the gap between rows: 2 rows of 10 give 20 words. The
    // rectangle's corner is (100 + 5, 200 + 1).
    for (int y = 1; y < 3; y++)
        for (int x = 5; x < 15; x++) part.push_back(words[size_t(y) * 40 + size_t(x)]);
    ASSERT_EQ(MurnHashRect(105, 201, 10, 2, &hash), 1);
    EXPECT_EQ(hash, ToolHash(dir_, part));

    struct Case {
        int x, y, w, h;
    };
    // Empty, outside video memory, wider than 256, or reaching a word the GPU
    // drew over (unknown).
    const Case refused[] = {{100, 200, 0, 3}, {100, 200, 40, 0}, {1000, 0, 25, 1}, {0, 510, 4, 3}, {0, 0, 257, 1}};
    for (const Case& c : refused) {
        EXPECT_EQ(MurnHashRect(c.x, c.y, c.w, c.h, &hash), 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // This word is column 20, row 2 of the uploaded rectangle.
    const RECT fill{120, 202, 1, 1};
    Draw_ClearImage(&fill, 0, 0, 0);
    EXPECT_EQ(MurnHashRect(100, 200, 40, 3, &hash), 0) << "a word the GPU wrote is unknown";
    // Columns 100 to 119 stop just short of the filled word at 120, so the narrower rectangle is
    // still known.
    EXPECT_EQ(MurnHashRect(100, 200, 20, 3, &hash), 1);
}

// -------------------------------------------------------- registration --

TEST_F(HdModels, PlayerPagesSkipFifteenBitAndWidePalettes) {
    Lumo_GpuBeginPlayerTextureSet(1);
    struct Case {
        unsigned page, clut;
        bool added;
    };
    // Bits 7 and 8 of the page give the depth. An 8-bit palette is 256 words, or 16 columns of 16:
    // from column 48 it ends at 64 x 16 = 1024, the edge of video memory, and from 49 it would run
    // past.
    const Case cases[] = {
        {0x108, 0, false},             // 15-bit
        {0x188, 0, false},             // depth 3: bit 8 set
        {0x088, 49, false},            // 8-bit, palette column 49
        {0x088, 48, true},             // 8-bit, palette column 48
        {0x088, 48, false},            // already listed
        {0xE08, 0x8000 | 7, true},     // kept as page & 0x1FF, clut & 0x7FFF
        {0x008, 7, false},             // the same pair
    };
    int expected = 0;
    for (const Case& c : cases) {
        Lumo_GpuRegisterPlayerTexturePage(c.page, c.clut);
        expected += c.added;
        EXPECT_EQ(murn_pages_count, expected) << std::hex << c.page << " " << c.clut;
    }
    // The second pair kept is 0xE08 with 0x8007. It is stored masked, which is why the plain pair
    // 0x008 and 7 counts as a repeat.
    EXPECT_EQ(murn_pages[1].page, 0x008);
    EXPECT_EQ(murn_pages[1].clut, 7);
    // The palettes 100 to 169 are all new and the pages 4-bit, so nothing but the limit stops
    // them: two pairs are listed already and 62 of the 70 fit.
    for (unsigned i = 0; i < 70; i++) Lumo_GpuRegisterPlayerTexturePage(i & 0x7F, 100 + i);
    EXPECT_EQ(murn_pages_count, 64) << "the list holds 64 pages";
    Lumo_GpuBeginPlayerTextureSet(2);
    EXPECT_EQ(murn_pages_count, 0);
}

TEST_F(HdModels, ActorPairsAreCheckedWholeAndAppendedTogether) {
    Lumo_GpuBeginPlayerTextureSet(0);
    // One pair is listed beforehand, so "nothing added" below means that the count stays at 1.
    Lumo_GpuRegisterPlayerTexturePage(1, 10);
    const unsigned short good[] = {1, 10, 2, 20, 2, 20, 3, 30};  // one listed, one repeated
    struct Case {
        const char* name;
        const unsigned short* pairs;
        unsigned count, type;
    };
    // In this list and the next two the first pair is valid and new. Were pairs added while being
    // checked, the count would rise to 2 before the bad one is found.
    const unsigned short page512[] = {2, 20, 512, 0};
    const unsigned short eight_bit[] = {2, 20, 0x80, 0};
    const unsigned short clut_high[] = {2, 20, 4, 0x8000};
    // The count is in pairs, so the 8 values of the good list are 4. The case of 65 has to be
    // refused before the list is read, since the array is much shorter.
    const Case refused[] = {
        {"no pairs", nullptr, 1, 1},    {"count 0", good, 0, 1},          {"count 65", good, 65, 1},
        {"type 0", good, 4, 0},         {"type 10", good, 4, 10},         {"page 512", page512, 2, 1},
        {"8-bit page", eight_bit, 2, 1}, {"palette 0x8000", clut_high, 2, 1},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Lumo_GpuRegisterActorTexturePages(c.pairs, c.count, c.type, 0), 0) << c.name;
        EXPECT_EQ(murn_pages_count, 1) << c.name << ": nothing added";
    }
    LogCapture log;
    // Of the four pairs, (1, 10) is listed and the second (2, 20) is a repeat; (2, 20) and (3, 30)
    // are added, giving added=2 total=3. Type 9 is accepted where 10 was refused.
    ASSERT_EQ(Lumo_GpuRegisterActorTexturePages(good, 4, 9, 5), 1);
    EXPECT_EQ(murn_pages_count, 3);
    EXPECT_EQ(murn_pages[2].page, 3);
    EXPECT_EQ(murn_pages[2].clut, 30);
    EXPECT_TRUE(log.Has("[HD models] actor-pages admitted type=9 sub=5 added=2 total=3 replacement-hit-not-yet-observed=1"))
        << log.All();

    // 62 more would make 65: none is added.
    std::vector<unsigned short> many;
    // The palettes start at 1000, so none of these pairs is a repeat and all 62 count against the
    // limit.
    for (unsigned short i = 0; i < 62; i++) {
        many.push_back(uint16_t(i & 0x1F));
        many.push_back(uint16_t(1000 + i));
    }
    EXPECT_EQ(Lumo_GpuRegisterActorTexturePages(many.data(), 62, 1, 2), 0);
    EXPECT_EQ(murn_pages_count, 3);
    EXPECT_TRUE(log.Has("[HD models] actor-pages rejected=capacity type=1 sub=2 existing=3 requested=62 "
                        "original-unregistered-retained=1"))
        << log.All();
    // One pair fewer gives 3 + 61 = 64, which fills the list exactly.
    EXPECT_EQ(Lumo_GpuRegisterActorTexturePages(many.data(), 61, 1, 2), 1);
    EXPECT_EQ(murn_pages_count, 64);
}

// ----------------------------------------------------- switch and status --

TEST_F(HdModels, StatusFollowsTheStateInOrder) {
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Off");
    // A root of 1024 characters is refused and leaves the stored root empty.
    EXPECT_EQ(Lumo_GpuSetHdModels(1, std::string(1024, 'r').c_str()), -1);
    EXPECT_STREQ(Lumo_GpuHdModelsRoot(), "");
    LogCapture log;
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    EXPECT_TRUE(log.Has("[HD models] requested=1 root=" + dir_.path() +
                        " effective=identity-match-only source=registered-model-pages geometry=original"))
        << log.All();
    EXPECT_EQ(Lumo_GpuHdModelsRoot(), dir_.path());
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Needs render scale above 1x");
    // The scale is still 1x here, so this also shows that the missing hardware renderer is
    // reported ahead of the scale. The flag is a global and must go back to false before the draw
    // further down.
    headless_renderer = true;
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Hardware renderer required");
    headless_renderer = false;
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Waiting for model texture draw");
    EXPECT_EQ(Lumo_GpuHdModelsStateSafe(), 1);

    // The first draw of a registered page reads the index: there is none.
    PlaceScene();
    DrawQuad(100, 100, 0, 0, 64, 32);
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Pack unavailable or invalid");
    EXPECT_TRUE(log.Has("index-rejected stage=open")) << log.All();

    // No image of this name is written. The reload reads the index alone, so the pack counts as
    // indexed without it.
    WriteIndex({SceneEntry("missing.png")});
    ASSERT_EQ(Lumo_GpuReloadHdModels(dir_.path().c_str()), 0);
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Pack indexed; waiting for exact match");
    EXPECT_EQ(Lumo_GpuHdModelsStateSafe(), 1);
    // Switching off needs no root.
    ASSERT_EQ(Lumo_GpuSetHdModels(0, nullptr), 0);
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Off");
}

TEST_F(HdModels, ReloadKeepsTheOldPackOnABadIndex) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    WriteIndex({SceneEntry("model.png")});
    LogCapture log;
    ASSERT_EQ(Lumo_GpuReloadHdModels(dir_.path().c_str()), 0);
    // The epoch's value is left out of the check; the text is matched up to the equals sign.
    EXPECT_TRUE(log.Has("[HD models] reload-committed root=" + dir_.path() + " entries=1 epoch=")) << log.All();

    testenv::ScratchDir bad("vn-hd-models-bad");
    // The folder separator in the name makes the record invalid, so the reload fails while reading
    // the new index, before the old pack is given up.
    WriteFile(bad / "model-index.bin", IndexBytes({Entry{.name = "a/b.png"}}));
    EXPECT_EQ(Lumo_GpuReloadHdModels(bad.path().c_str()), -1);
    EXPECT_TRUE(log.Has("[HD models] reload-rejected stage=index old-pack-retained=1 epoch=")) << log.All();
    EXPECT_EQ(Lumo_GpuHdModelsRoot(), dir_.path());
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Pack indexed; waiting for exact match");
    EXPECT_EQ(Lumo_GpuReloadHdModels(""), -1);
    EXPECT_EQ(Lumo_GpuReloadHdModels(nullptr), -1);

    // The index is the old one: the scene's page resolves to its entry.
    PlaceScene();
    // The result is the number of entries that match the page at this position of the list.
    EXPECT_EQ(Murn_ResolvePageForTest(0), 1u);
}

// A polygon under a texture window, or one whose coordinates leave the
// matched rectangle, keeps its native texture without loading any image.
TEST_F(HdModels, NoReplacementOutsideTheRectangleOrUnderATextureWindow) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    // The image file is left out on purpose. An attempt to load it would change the status checked
    // at the end of the test.
    WriteIndex({SceneEntry("model.png")});
    PlaceScene();
    Vertex v[3] = {};
    const unsigned uv[3][2] = {{0, 0}, {64, 0}, {0, 33}};  // row 32 is outside
    for (int i = 0; i < 3; i++) {
        v[i].u = uint16_t(uv[i][0]);
        v[i].v = uint16_t(uv[i][1]);
    }
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    // The third component stays 0 for a polygon that keeps its native texture; a replaced one gets
    // 5.
    EXPECT_EQ(v[0].hd_uv[2], 0.0f);
    // 32 is the rectangle's lower edge and still counts as inside, so from here on the texture
    // window is what stands in the way.
    v[2].v = 32;
    Draw_SetTextureWindow(1, 0, 0, 0);
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    Draw_SetTextureWindow(0, 0, 0, 0);
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage + 1, kClut)) << "page not registered";
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Pack indexed; waiting for exact match") << "no image was loaded";
}

// Two matched rectangles of the same smallest area select neither.
TEST_F(HdModels, TieForTheSmallestRectangleSelectsNothing) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    // The entries differ in name only, so both match the page with the same 64 x 32 area.
    WriteIndex({SceneEntry("one.png"), SceneEntry("two.png")});
    PlaceScene();
    ASSERT_EQ(Murn_ResolvePageForTest(0), 2u);
    Vertex v[3] = {};
    v[1].u = 10;
    v[2].v = 10;
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    // Neither image exists, so the unchanged status shows that no load was tried for either.
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Pack indexed; waiting for exact match");
}

// The page scan needs the palette and every texel to match: one changed
// palette word or texel, or a texel above the highest index, and no entry
// matches.
TEST_F(HdModels, ResolveNeedsTheExactContent) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    Entry entry = SceneEntry("model.png");
    Entry low = entry;
    // The palette hash below is made to fit the three colours 0 to 2, so only the texels with
    // index 3 keep this entry from matching.
    low.highest = 2;  // the rectangle uses index 3
    std::vector<uint16_t> palette = Palette();
    palette.resize(3);
    low.palette_hash = ToolHash(dir_, palette);
    Entry eight = entry;
    // Same rectangle and hashes, but an 8-bit entry can't match a page registered as 4-bit.
    eight.depth = 1;
    WriteIndex({entry, low, eight});
    PlaceScene();
    ASSERT_EQ(Murn_ResolvePageForTest(0), 1u) << "only the first entry";
    // Colour 2 is among the four that the entry's hash covers.
    Upload(kPaletteX + 2, kPaletteY, 1, 1, {0x1234});
    EXPECT_EQ(Murn_ResolvePageForTest(0), 0u) << "palette changed";
    // Puts the palette back, so the next miss comes from the texel alone.
    PlaceScene();
    // The last word of the rectangle, 0x2132 before. The new texels all have index 1, within the
    // highest index, so it is the hash that fails.
    Upload(kPageX + 15, 31, 1, 1, {0x1111});
    EXPECT_EQ(Murn_ResolvePageForTest(0), 0u) << "texel changed";
}

// --------------------------------------------------------------- drawing --

// Uploads matched images into the atlas texture.
class HdModelsBigTexture : public HdModels {
protected:
    // Draws the scene's quad at resolution 2 and reads the word at its middle.
    static uint16_t DrawAndRead() {
        DrawQuad(100, 100, 0, 0, 64, 32);
        // Native pixel (120, 110) is at (240, 220) in the doubled picture. It shows texel (20,
        // 10), well away from the quad's edges.
        return gltest::ReadWords(scaled_vram_render, 2 * 120, 2 * 110, 1, 1)[0];
    }
};

constexpr uint8_t kRed[4] = {255, 0, 0, 255};
// Full red is 31 in the low five bits.
constexpr uint16_t kRedWord = 0x001F;

TEST_F(HdModelsBigTexture, MatchedRectangleShowsItsImageUntilTheTexelsChange) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    WriteIndex({SceneEntry("model.png")});
    WritePng("model.png", 256, 128, kRed);  // k = 4
    PlaceScene();

    // The atlas coordinates: the first image of the arena sits at (2, 2)
    // above no atlas cells, 4 texels per native texel.
    ASSERT_EQ(sprite_atlas_cells, 0u);
    Vertex v[3] = {};
    v[1].u = 64;
    v[2].v = 32;
    LogCapture log;
    ASSERT_TRUE(MurnReplacePolygon(v, 3, kPage, kClut)) << log.All();
    EXPECT_FLOAT_EQ(v[0].hd_uv[0], 2.0f / kSpriteAtlasWidth);
    EXPECT_FLOAT_EQ(v[0].hd_uv[1], 2.0f / kSpriteAtlasHeight);
    // 2 + 64 x 4 = 258 across, and 2 + 32 x 4 = 130 down for the third vertex.
    EXPECT_FLOAT_EQ(v[1].hd_uv[0], 258.0f / kSpriteAtlasWidth);
    EXPECT_FLOAT_EQ(v[2].hd_uv[1], 130.0f / kSpriteAtlasHeight);
    for (const Vertex& x : v) EXPECT_EQ(x.hd_uv[2], 5.0f);
    EXPECT_TRUE(log.Has("[HD models] replacement-polygon-submitted bank-hint=3 page=8 clut=30752 file=model.png "
                        "vertices=3 gpu-pixels=human-unverified"))
        << log.All();
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Replacement polygons submitted");

    EXPECT_EQ(DrawAndRead(), kRedWord) << "the HD image's colour";
    // One word of the rectangle changes: its hash no longer matches.
    Upload(kPageX + 3, 5, 1, 1, {0x2222});
    EXPECT_EQ(DrawAndRead() & 0x7C00, 0x7C00) << "the native palette colour";
}

TEST_F(HdModelsBigTexture, ImageOfAnotherScaleOnOneAxisIsRefused) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    WriteIndex({SceneEntry("model.png")});
    // 256 / 64 = 4 but 96 / 32 = 3. The entry matches and the file exists, so the unequal scale is
    // what gets the image refused.
    WritePng("model.png", 256, 96, kRed);  // 4 across, 3 down
    PlaceScene();
    LogCapture log;
    EXPECT_EQ(DrawAndRead() & 0x7C00, 0x7C00);
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Matched image unavailable or over budget");
    EXPECT_TRUE(log.Has("[HD models] matched-image-rejected file=" + (dir_ / "model.png") + " original-retained=1"))
        << log.All();
    EXPECT_EQ(Lumo_GpuHdModelsStateSafe(), 1);
}

// The smallest matched rectangle holding the polygon is taken; an entry
// whose image failed is skipped from then on, and each decoder stage logs.
TEST_F(HdModels, SmallestRectangleFirstAndFailedImagesAreSkipped) {
    ASSERT_EQ(Lumo_GpuSetHdModels(1, dir_.path().c_str()), 0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    Entry whole = SceneEntry("big.png");
    Entry left = SceneEntry("cut.png");  // the left 32 x 32 texels: 8 words a row
    left.w = 32;
    std::vector<uint16_t> words;
    const std::vector<uint16_t> texels = Texels();
    // A row is 16 words in the page, and the left half takes the first 8 of each. The palette hash
    // stays valid, as the colours and the highest index are the same.
    for (size_t y = 0; y < 32; y++) words.insert(words.end(), texels.begin() + y * 16, texels.begin() + y * 16 + 8);
    left.texture_hash = ToolHash(dir_, words);
    WriteIndex({whole, left});
    const char* source = std::getenv("VN_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : ".") + "/tests/gpu/hd_png.py";
    // 1025 is refused from the dimensions alone. The other image has a fitting size, 128 / 32 = 4
    // on both axes, so it gets past that check and fails in decoding.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' declare 1025 128 '" + (dir_ / "big.png") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' declare 128 128 '" + (dir_ / "cut.png") + "'").c_str()), 0);
    PlaceScene();
    ASSERT_EQ(Murn_ResolvePageForTest(0), 2u);

    Vertex v[3] = {};
    // The triangle reaches texel 8 both ways, so it fits both rectangles, and their areas decide:
    // 32 x 32 = 1024 against 64 x 32 = 2048.
    v[1].u = 8;
    v[2].v = 8;
    LogCapture log;
    // One call tries one image. When the smaller rectangle's fails, the polygon stays native, and
    // the larger one gets its turn with the next call.
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    EXPECT_TRUE(log.Has("[HD models] png-rejected stage=decode file=" + (dir_ / "cut.png"))) << log.All();
    EXPECT_FALSE(log.Has("big.png")) << "the smaller rectangle is tried first";
    EXPECT_STREQ(Lumo_GpuHdModelsStatus(), "Matched image unavailable or over budget");
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    EXPECT_TRUE(log.Has("[HD models] png-rejected stage=header-contract file=" + (dir_ / "big.png") +
                        " dimensions=1025x128"))
        << log.All();
    EXPECT_TRUE(log.Has("[HD models] matched-image-rejected file=" + (dir_ / "big.png") + " original-retained=1"));
    // Both failed: nothing is tried again.
    LogLines().clear();
    EXPECT_FALSE(MurnReplacePolygon(v, 3, kPage, kClut));
    EXPECT_TRUE(LogLines().empty()) << log.All();
}

}  // namespace
}  // namespace hdmodelstest
