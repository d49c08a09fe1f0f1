// TIM files, image records and offset tables uploaded into video memory (the
// software rasterizer's, with LUMO_HEADLESS=1), and uploads whose offsets or
// sizes would leave their block skipped.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "asset/tim.h"
#include "boot/field/game_state.h"
#include "draw/image_upload.h"
#include "draw/movie_status.h"
#include "game_disc_fixture.h"
#include "libgpu/libgpu.h"
#include "host/vn_hooks.h"
#include "mods_fake.h"
#include "platform/render/software_rasterizer.h"

using fieldtest::Put16;
using fieldtest::Put32;
using fieldtest::Px;

namespace timtest {
namespace {

// Bit 15 is set in each value, so a test pixel is never 0 and Blank cannot mistake an uploaded one
// for empty memory. Pixel(3, 0) is 3 * 977 = 0x0B73 with the top bit added, 0x8B73. The seed
// shifts the pattern so that images can be told apart.
uint16_t Pixel(int seed, int i) { return uint16_t(0x8000 | ((seed * 977 + i * 31) & 0x7FFF)); }

// A TIM block: length, rectangle, pixels.
void AppendBlock(std::vector<uint8_t>& f, int x, int y, int w, int h, int seed) {
    // Writing from the current end lets blocks be chained, a palette and then an image.
    const size_t at = f.size();
    f.resize(at + 12 + size_t(w) * h * 2);
    // The length counts its own 12 header bytes: a block of 8 by 4 pixels has 12 + 64 = 76.
    // Several tests damage this word or the sizes at offsets 8 and 10 of the block.
    Put32(f, at, uint32_t(12 + w * h * 2));
    Put16(f, at + 4, uint16_t(x));
    Put16(f, at + 6, uint16_t(y));
    Put16(f, at + 8, uint16_t(w));
    Put16(f, at + 10, uint16_t(h));
    for (int i = 0; i < w * h; ++i) Put16(f, at + 12 + 2 * i, Pixel(seed, i));
}

// Builds a whole file in memory: 8 header bytes, the palette block if asked for, then the image
// block. Without a palette the image pixels start at 8 + 12 = 20. The palette block of 16 by 1
// pixels takes 12 + 32 = 44 bytes and moves them to 8 + 44 + 12 = 64.
std::vector<uint8_t> Tim(int x, int y, int w, int h, int seed, bool clut = false) {
    std::vector<uint8_t> f(8);
    Put32(f, 0, 0x10);
    // Bit 0x8 of this word announces a palette block; the low bits are the pixel mode.
    Put32(f, 4, clut ? 0x9 : 0x2);
    // The palette uses the next seed, so swapping the two uploads would be noticed.
    if (clut) AppendBlock(f, 0, 480, 16, 1, seed + 1);
    AppendBlock(f, x, y, w, h, seed);
    return f;
}

// Compares row by row with the order in which AppendBlock wrote the pixels: position (i, j) holds
// pixel j * w + i. The first difference ends it.
bool Shows(int x, int y, int w, int h, int seed) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (Px(x + i, y + j) != Pixel(seed, j * w + i)) return false;
    return true;
}

// Relies on video memory being 0 after a reset and on Pixel never giving 0.
bool Blank(int x, int y, int w, int h) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (Px(x + i, y + j) != 0) return false;
    return true;
}

class TimTest : public ::testing::Test {
protected:
    // The log is cleared last, because some tests compare the whole call log and not a filtered
    // part of it.
    void SetUp() override {
        fieldtest::ResetProcessState();
        fieldtest::UseSoftwareRasterizer();
        fakes::ClearLog();
    }
    void TearDown() override { fieldtest::ResetProcessState(); }
};

TEST_F(TimTest, TimWithoutPaletteIsOneUpload) {
    std::vector<uint8_t> tim = Tim(100, 20, 8, 4, 3);
    uint8_t* pixels = Asset_LoadTimImage(tim.data(), uint32_t(tim.size()));
    EXPECT_EQ(pixels, tim.data() + 20);
    EXPECT_TRUE(Shows(100, 20, 8, 4, 3));
    EXPECT_TRUE(Blank(0, 480, 16, 1));
    // The complete log is compared, so the hook has to run exactly once for the file and nothing
    // else may be logged.
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{"hook:41"});
    const uint32_t bytes = uint32_t(tim.size());
    RECT rect{};
    // A missing palette is no error: its two accessors answer null and false while those for the
    // image still succeed on the same file.
    EXPECT_EQ(Asset_GetTimClutPixels(tim.data(), bytes), nullptr);
    EXPECT_FALSE(Asset_GetTimClutRect(tim.data(), bytes, &rect));
    EXPECT_EQ(Asset_GetTimImagePixels(tim.data(), bytes), tim.data() + 20);
    ASSERT_TRUE(Asset_GetTimImageRect(tim.data(), bytes, &rect));
    EXPECT_EQ(rect.x, 100);
}

TEST_F(TimTest, TimWithPaletteUploadsBoth) {
    std::vector<uint8_t> tim = Tim(200, 40, 4, 4, 5, true);
    uint8_t* pixels = Asset_LoadTimImage(tim.data(), uint32_t(tim.size()));
    EXPECT_EQ(pixels, tim.data() + 8 + 44 + 12);
    EXPECT_TRUE(Shows(200, 40, 4, 4, 5));
    // Tim was called with seed 5, so the palette carries seed 6.
    EXPECT_TRUE(Shows(0, 480, 16, 1, 6));
    const uint32_t bytes = uint32_t(tim.size());
    RECT rect{};
    EXPECT_EQ(Asset_GetTimClutPixels(tim.data(), bytes), tim.data() + 20);
    ASSERT_TRUE(Asset_GetTimClutRect(tim.data(), bytes, &rect));
    EXPECT_EQ(rect.y, 480);
    EXPECT_EQ(rect.w, 16);
    ASSERT_TRUE(Asset_GetTimImageRect(tim.data(), bytes, &rect));
    EXPECT_EQ(rect.y, 40);
    // The accessor and the upload have to name the same address, since callers may use either to
    // find the pixels.
    EXPECT_EQ(Asset_GetTimImagePixels(tim.data(), bytes), pixels);
}

// The hook is handed the file with the length it came in, which handlers
// check what they read against: the length given for a file cut short (which
// the upload then skips) and the whole length of a whole file, before
// anything reaches video memory.
TEST_F(TimTest, TheUploadHookIsGivenTheFileAndItsLength) {
    const std::vector<uint8_t> tim = Tim(100, 20, 8, 4, 3, true);
    // The lengths are the bare header, one byte short of the whole, and the whole. The hook is
    // expected once for each, so it runs before the file's blocks are checked.
    for (const uint32_t bytes : {8u, uint32_t(tim.size() - 1), uint32_t(tim.size())}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> file = tim;
        std::vector<VnHookTimUpload> seen;
        // Starts as true so that the expectation at the end fails if the hook never runs.
        bool drawn_before = true;
        fakes::ModsScript mods;
        mods.other = [&](int32_t id, void* payload) {
            EXPECT_EQ(id, VN_HOOK_TIM_UPLOAD);
            // The payload is copied during the call, because the pointer need not be valid once
            // the hook has returned.
            seen.push_back(*static_cast<const VnHookTimUpload*>(payload));
            drawn_before = !Blank(100, 20, 8, 4);
            return 0;
        };
        Asset_LoadTimImage(file.data(), bytes);
        // Stops the test before seen[0] is read if the hook did not run.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].file, file.data());
        EXPECT_EQ(seen[0].bytes, bytes);
        EXPECT_FALSE(drawn_before);
    }
}

TEST_F(TimTest, TimLeavingItsBytesIsSkipped) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tim;
        uint32_t bytes;
    };
    std::vector<uint8_t> long_block = Tim(300, 0, 4, 4, 7);
    // Offset 8 is the length word of the file's first block, which is the palette's when there is
    // one. A file of 4 by 4 pixels without a palette has 52 bytes, 44 of them in this block.
    Put32(long_block, 8, 0x7FFFFFFF);
    std::vector<uint8_t> big_rect = Tim(300, 0, 4, 4, 7);
    // Offset 16 is the width. 400 by 4 pixels would need 3200 bytes where the block holds 32, so a
    // check of the block's length alone would not catch this one.
    Put16(big_rect, 16, 400);  // width beyond what the block's length holds
    std::vector<uint8_t> short_length = Tim(300, 0, 4, 4, 7);
    Put32(short_length, 8, 4);
    std::vector<uint8_t> palette_past = Tim(300, 0, 4, 4, 7, true);
    Put32(palette_past, 8, 0x100000);
    const std::vector<uint8_t> whole = Tim(300, 0, 4, 4, 7);
    Case cases[] = {
        {"block length past the file", long_block, uint32_t(long_block.size())},
        {"rectangle larger than the block", big_rect, uint32_t(big_rect.size())},
        {"block length below its header", short_length, uint32_t(short_length.size())},
        {"palette block past the file", palette_past, uint32_t(palette_past.size())},
        {"file cut short", whole, uint32_t(whole.size() - 1)},
        {"no header", whole, 7},
    };
    for (Case& c : cases) {
        // No reset is needed between the cases, since none of them may upload anything; a wrong
        // upload would also make the following cases fail.
        EXPECT_EQ(Asset_LoadTimImage(c.tim.data(), c.bytes), nullptr) << c.name;
        EXPECT_TRUE(Blank(300, 0, 4, 4)) << c.name;
    }
}

// The accessors answer only for a file whose blocks lie in its bytes, and
// copy rectangles out, at an even or an odd address; they agree with the
// upload. Each file lies in a heap buffer of exactly its bytes, so a read
// past them is caught.
TEST_F(TimTest, AccessorsStayInsideTheirBytes) {
    // Here clut tells whether the file has a palette, but it is compared only for accepted files.
    // A refused file gets no answer from any of the accessors.
    struct Case {
        const char* name;
        std::vector<uint8_t> tim;
        uint32_t bytes;
        long image_at;  // offset of the image pixels, -1 refused
        bool clut;
    };
    std::vector<uint8_t> palette_past = Tim(300, 0, 4, 4, 7, true);
    Put32(palette_past, 8, 0x100000);
    std::vector<uint8_t> palette_short = Tim(300, 0, 4, 4, 7, true);
    Put32(palette_short, 8, 8);
    std::vector<uint8_t> big_rect = Tim(300, 0, 4, 4, 7);
    Put16(big_rect, 18, 400);  // height beyond what the block's length holds
    std::vector<uint8_t> image_past = Tim(300, 0, 4, 4, 7, true);
    // 8 + 44 = 52 is where the image block's length lies after a palette. Added to 52 in 32 bits,
    // 0xFFFFFFF0 wraps round to 36, which would look as if the block ended inside the file.
    Put32(image_past, 8 + 44, 0xFFFFFFF0u);
    const std::vector<uint8_t> plain = Tim(300, 0, 4, 4, 7), paletted = Tim(300, 0, 4, 4, 7, true);
    // The cuts fall on different parts: 19 is one byte short of the file and image headers
    // together, 30 lies inside the palette block that runs from 8 to 52, and 7 is one byte short
    // of the file header.
    const Case cases[] = {
        {"whole, no palette", plain, uint32_t(plain.size()), 20, false},
        {"whole, palette", paletted, uint32_t(paletted.size()), 8 + 44 + 12, true},
        {"cut inside the pixels", plain, uint32_t(plain.size() - 1), -1, false},
        {"cut inside the image header", plain, 19, -1, false},
        {"header only", plain, 8, -1, false},
        {"no header", plain, 7, -1, false},
        {"palette past the file", palette_past, uint32_t(palette_past.size()), -1, true},
        {"palette length below its header", palette_short, uint32_t(palette_short.size()), -1, true},
        {"palette, cut inside its block", paletted, 30, -1, true},
        {"image past the file after a palette", image_past, uint32_t(image_past.size()), -1, true},
        {"rectangle larger than the block", big_rect, uint32_t(big_rect.size()), -1, false},
    };
    for (const Case& c : cases) {
        for (const size_t shift : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + (shift ? " at an odd address" : ""));
            // The storage has exactly the shifted file's size, so its last byte is the last one
            // that may be read. With a shift of 1 the words and pixels also lie at odd addresses.
            std::vector<uint8_t> storage(shift + c.bytes);
            std::memcpy(storage.data() + shift, c.tim.data(), c.bytes);
            uint8_t* file = storage.data() + shift;
            // Filled with -1 so that a refusal which wrote to the rectangle would show.
            RECT rect{-1, -1, -1, -1};
            if (c.image_at < 0) {
                EXPECT_EQ(Asset_GetTimImagePixels(file, c.bytes), nullptr);
                EXPECT_FALSE(Asset_GetTimImageRect(file, c.bytes, &rect));
                // Palette and image are accepted or refused together: in the case of an image past
                // the file the palette block itself is whole, yet its accessors must answer
                // nothing too.
                EXPECT_EQ(Asset_GetTimClutPixels(file, c.bytes), nullptr);
                EXPECT_FALSE(Asset_GetTimClutRect(file, c.bytes, &rect));
                EXPECT_EQ(rect.x, -1);  // untouched
                EXPECT_EQ(Asset_LoadTimImage(file, c.bytes), nullptr);
                continue;
            }
            EXPECT_EQ(Asset_GetTimImagePixels(file, c.bytes), file + c.image_at);
            ASSERT_TRUE(Asset_GetTimImageRect(file, c.bytes, &rect));
            EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.w, rect.h}), (std::vector<int>{300, 0, 4, 4}));
            EXPECT_EQ(Asset_GetTimClutPixels(file, c.bytes), c.clut ? file + 20 : nullptr);
            EXPECT_EQ(Asset_GetTimClutRect(file, c.bytes, &rect), c.clut);
            if (c.clut) {
                EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.w, rect.h}), (std::vector<int>{0, 480, 16, 1}));
            }
            EXPECT_EQ(Asset_LoadTimImage(file, c.bytes), file + c.image_at);
        }
    }
}

// An image record: pixels at an offset from the block, a packed rectangle,
// and an optional second image counted from the first image's pixels.
TimUploadRecord Record(uint32_t offset, uint32_t height, int x, int y, int w, uint32_t second_offset = 0,
                       uint32_t second_height = 0, int x2 = 0, int y2 = 0, int w2 = 0) {
    TimUploadRecord r{};
    // The offset takes the low 24 bits and the height the top byte, so a height of 256 cannot be
    // stored and is written as 0. The rectangle word has y from bit 21, x from bit 10 and the
    // width below that; the second image is packed the same way.
    r.image_source = offset | height << 24;
    r.image_rectangle = uint32_t(y) << 21 | uint32_t(x) << 10 | uint32_t(w);
    r.secondary_source = second_offset | second_height << 24;
    r.secondary_rectangle = uint32_t(y2) << 21 | uint32_t(x2) << 10 | uint32_t(w2);
    return r;
}

std::vector<uint8_t> PixelBlock(size_t bytes, int seed, size_t at = 0) {
    // The bytes before `at` stay 0, and pixel 0 lies at `at` itself. The loop's condition requires
    // both bytes of a pixel to fit, so an odd byte at the end is left alone.
    std::vector<uint8_t> b(bytes);
    for (size_t i = 0; at + 2 * i + 1 < bytes; ++i) Put16(b, at + 2 * i, Pixel(seed, int(i)));
    return b;
}

TEST_F(TimTest, ImageRecordsWithHeightZeroUpload256Rows) {
    // 64 bytes in front, 2 * 256 * 2 = 1024 bytes for the first image and 32 to spare. The blank
    // check at row 256 shows that the upload stopped after 256 rows.
    std::vector<uint8_t> block = PixelBlock(64 + 2 * 256 * 2 + 32, 9, 64);
    TimUploadRecord r = Record(64, 0, 512, 0, 2, 2 * 256 * 2, 0, 600, 0, 4);
    EXPECT_EQ(Draw_LoadTimAsset(&r, block.data(), uint32_t(block.size())), 0);
    EXPECT_TRUE(Shows(512, 0, 2, 256, 9));
    EXPECT_TRUE(Blank(512, 256, 2, 1));
    // The second image's height byte 0 uploads no rows.
    EXPECT_TRUE(Blank(600, 0, 4, 1));
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{});  // no hook for records
}

TEST_F(TimTest, ImageRecordWithSecondImage) {
    // The second offset is 4 * 2 * 2 = 16 bytes from the first image's pixels at byte 8, which is
    // byte 24 of the block. Its first pixel is therefore number 8 of the pattern, as the loop
    // below expects.
    std::vector<uint8_t> block = PixelBlock(8 + 4 * 2 * 2 + 16 * 2, 11, 8);
    TimUploadRecord r = Record(8, 2, 700, 100, 4, 4 * 2 * 2, 1, 720, 200, 16);
    Draw_LoadTimAsset(&r, block.data(), uint32_t(block.size()));
    EXPECT_TRUE(Shows(700, 100, 4, 2, 11));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Px(720 + i, 200), Pixel(11, 8 + i)) << i;
}

TEST_F(TimTest, ImageRecordsLeavingTheirBlockAreSkipped) {
    std::vector<uint8_t> block = PixelBlock(256, 13);
    // The block has 256 bytes. In the first row 8 rows of 16 bytes from offset 200 end at 328. In
    // the last the first image fits in 32 bytes, while the second needs 255 * 16 = 4080 more; only
    // the second is skipped.
    struct Case {
        const char* name;
        TimUploadRecord record;
        bool first_shown;
    } cases[] = {
        {"pixels past the block", Record(200, 8, 800, 300, 8), false},
        {"offset past the block", Record(0xFFFFF0, 1, 800, 300, 8), false},
        {"second image past the block", Record(0, 2, 800, 300, 8, 32, 255, 840, 300, 8), true},
    };
    for (Case& c : cases) {
        // Reset for each case, so that pixels from one record cannot count for the next.
        SoftwareRasterizer_Reset();
        Draw_LoadTimAsset(&c.record, block.data(), uint32_t(block.size()));
        EXPECT_EQ(!Blank(800, 300, 8, 1), c.first_shown) << c.name;
        EXPECT_TRUE(Blank(840, 300, 8, 1)) << c.name;
    }
}

TEST_F(TimTest, OffsetTablesUploadEntriesInsideTheirBytes) {
    std::vector<uint8_t> table(16);
    std::vector<uint8_t> a = Tim(10, 300, 4, 2, 21), b = Tim(20, 300, 4, 2, 22);
    // Offsets count from the start of the table. The first file lies directly behind the four
    // words at 16 and has 8 + 12 + 16 = 36 bytes, so the second one starts at 52.
    Put32(table, 0, 16);
    table.insert(table.end(), a.begin(), a.end());
    Put32(table, 4, uint32_t(table.size()));
    table.insert(table.end(), b.begin(), b.end());
    Put32(table, 8, 0x10000000);  // outside: skipped
    Put32(table, 12, 16);
    Draw_LoadTimTable(table.data(), 3, uint32_t(table.size()));
    EXPECT_TRUE(Shows(10, 300, 4, 2, 21));
    EXPECT_TRUE(Shows(20, 300, 4, 2, 22));
    EXPECT_EQ(Draw_GetTimTableEntry(table.data(), 1, uint32_t(table.size())), table.data() + 16 + a.size());
    // A count larger than the table stops at its end.
    SoftwareRasterizer_Reset();
    // With 8 bytes there is room for two entries however large the count is, and both of their
    // offsets, 16 and 52, lie past those 8 bytes, so nothing is uploaded.
    Draw_LoadTimTable(table.data(), 1000, 8);
    EXPECT_TRUE(Blank(10, 300, 4, 2));
}

// An image with no pixels (width or height 0) uploads nothing, whatever its
// address: at an odd one the copy that aligns the pixels once copied zero
// bytes into no buffer at all.
TEST_F(TimTest, EmptyImagesAtOddAddressesUploadNothing) {
    struct Case {
        const char* name;
        int w, h;
    } cases[] = {{"width 0", 0, 4}, {"height 0", 4, 0}, {"both 0", 0, 0}};
    for (const Case& c : cases) {
        // One byte to make the address odd, then just the file header and the block header. There
        // is no room for a single pixel, so any read of pixel data would leave the buffer.
        std::vector<uint8_t> storage(1 + 8 + 12);
        std::vector<uint8_t> tim = Tim(400, 0, c.w, c.h, 31);
        std::memcpy(storage.data() + 1, tim.data(), tim.size());
        uint8_t* file = storage.data() + 1;
        // An empty image is not a refused one: the pixel address is returned, not null, although
        // it is already the end of the file.
        EXPECT_EQ(Asset_LoadTimImage(file, uint32_t(tim.size())), file + 20) << c.name;
        Asset_UploadPixels(RECT{400, 0, int16_t(c.w), int16_t(c.h)}, file + 21);
        EXPECT_TRUE(Blank(400, 0, 4, 4)) << c.name;
    }
}

// The sized table lookup: an entry is given only when it lies in the table
// and names a byte of it.
TEST_F(TimTest, SizedTableLookupStaysInsideTheTable) {
    std::vector<uint8_t> table(16);
    // The entries test the range from both sides: 15 is the last byte of the 16 and is accepted,
    // 16 is the end and is not, and 0xFFFFFFF0 would wrap if it were added to something.
    Put32(table, 0, 8);
    Put32(table, 4, 16);  // the table's end: no byte
    Put32(table, 8, 0xFFFFFFF0u);
    Put32(table, 12, 15);
    // Entry 3 occupies bytes 12 to 15, so it is found with 16 bytes but not with 15. Index 0x10000
    // finds entry 0, because only the low 16 bits of the index count; 0x8000 and -1 find none.
    struct Case {
        int32_t index;
        uint32_t bytes;
        long expected;  // offset of the entry, -1 for none
    } cases[] = {
        {0, 16, 8}, {1, 16, -1}, {2, 16, -1}, {3, 16, 15}, {3, 15, -1},
        {4, 16, -1}, {-1, 16, -1}, {0x10000, 16, 8}, {0x8000, 16, -1},
    };
    for (const Case& c : cases) {
        uint8_t* entry = Draw_GetTimTableEntry(table.data(), c.index, c.bytes);
        EXPECT_EQ(entry, c.expected < 0 ? nullptr : table.data() + c.expected) << c.index << " in " << c.bytes;
    }
}

TEST(MovieStatus, QueriesFollowTheSceneAudioState) {
    // This test has no fixture, so it resets the state itself, before and after.
    fieldtest::ResetProcessState();
    SceneAudioState& audio = g_GameState.scene_audio;
    audio.movie_active = 0;
    // The frame is not 0 on purpose: an inactive movie has to answer -1 and 0 whatever frame is
    // still stored.
    audio.movie_frame = 5;
    EXPECT_EQ(Seq_GetElapsed(), -1);
    EXPECT_EQ(Draw_CheckDrawStatus(), 0);
    audio.movie_active = 2;
    audio.movie_frame = 0;
    EXPECT_EQ(Seq_GetElapsed(), 0);
    // An active movie at frame 0 already has an elapsed count, 0, but its draw status stays 0
    // until a frame other than 0 is stored.
    EXPECT_EQ(Draw_CheckDrawStatus(), 0);
    audio.movie_frame = -2;  // frame 65534
    EXPECT_EQ(Seq_GetElapsed(), 65534);
    audio.movie_frame = 7;
    audio.movie_wide = 1;
    // The status also tells the width: 2 for a wide movie, 1 for any other.
    EXPECT_EQ(Draw_CheckDrawStatus(), 2);
    audio.movie_wide = 0;
    EXPECT_EQ(Draw_CheckDrawStatus(), 1);
    audio.movie_active = 0x80;
    // The active byte is returned with its sign, so 0x80 comes out as -128 and not 128.
    EXPECT_EQ(Draw_GetDrawEnabled(), -128);
    fieldtest::ResetProcessState();
}

}  // namespace
}  // namespace timtest
