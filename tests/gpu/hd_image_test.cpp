// HD image loading: the decoder chosen by extension, and the size checks that
// come before any decoding, since the images come from downloaded packs.
#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumo/log_capture.h"
#include "platform/render/hd_title.h"
#include "scratch_dir.h"

namespace {

using testenv::ScratchDir;

std::string Source(const std::string& relative) {
    const char* root = std::getenv("VN_SOURCE_DIR");
    return std::string(root ? root : "") + "/" + relative;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A w x h RGBA picture whose texel (x, y) is (x, y, x ^ y, 255 - x).
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    uint8_t* texel = p.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, texel += 4) {
            texel[0] = uint8_t(x);
            texel[1] = uint8_t(y);
            texel[2] = uint8_t(x ^ y);
            texel[3] = uint8_t(255 - x);
        }
    return p;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Writes the pattern as a PNG with the Python zlib writer.
void WritePng(const std::string& path, int w, int h) {
    WriteBytes(path + ".rgba", Pattern(w, h));
    ASSERT_TRUE(Shell("/usr/bin/python3 " + Source("tests/gpu/hd_png.py") + " raw '" + path + ".rgba' " + std::to_string(w) + " " +
                    std::to_string(h) + " '" + path + "'"));
}

// Writes the pattern as a lossless WebP through a PNG and the cwebp tool.
void WriteWebp(const std::string& path, int w, int h) {
    WritePng(path + ".src.png", w, h);
    ASSERT_TRUE(Shell("cwebp -quiet -lossless -exact '" + path + ".src.png' -o '" + path + "'"));
}

void WriteBmp(const std::string& path, int w, int h) {
    std::vector<uint8_t> p = Pattern(w, h);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(p.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// The surface is RGBA32 and holds the pattern (alpha too unless `opaque`).
void ExpectPattern(SDL_Surface* s, int w, int h, bool opaque) {
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->format, uint32_t(SDL_PIXELFORMAT_RGBA32));
    ASSERT_EQ(s->w, w);
    ASSERT_EQ(s->h, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(row[4 * x], uint8_t(x)) << x << "," << y;
            ASSERT_EQ(row[4 * x + 1], uint8_t(y));
            ASSERT_EQ(row[4 * x + 2], uint8_t(x ^ y));
            if (!opaque) {
                ASSERT_EQ(row[4 * x + 3], uint8_t(255 - x));
            }
        }
    }
}

TEST(HdImage, EachExtensionInAnyCaseTakesItsDecoder) {
    ScratchDir dir("vn-hdimg");
    WritePng(dir / "a.png", 7, 5);
    WritePng(dir / "b.PnG", 3, 9);
    WriteWebp(dir / "c.WEBP", 6, 4);
    WriteBmp(dir / "d", 5, 3);          // no point: BMP
    WriteBmp(dir / "e.bmpx", 4, 2);     // any other extension: BMP
    WritePng(dir / "f.png.bmp", 2, 2);  // the last point decides: a PNG read as BMP fails

    SDL_Surface* s = LoadHdImage((dir / "a.png").c_str());
    ExpectPattern(s, 7, 5, false);
    SDL_FreeSurface(s);
    s = LoadHdImage((dir / "b.PnG").c_str());
    ExpectPattern(s, 3, 9, false);
    SDL_FreeSurface(s);
    s = LoadHdImage((dir / "c.WEBP").c_str());
    ExpectPattern(s, 6, 4, false);
    SDL_FreeSurface(s);
    s = LoadHdImage((dir / "d").c_str());
    ExpectPattern(s, 5, 3, true);
    SDL_FreeSurface(s);
    s = LoadHdImage((dir / "e.bmpx").c_str());
    ExpectPattern(s, 4, 2, true);
    SDL_FreeSurface(s);
    bool beyond = true;
    EXPECT_EQ(LoadHdImageWithin((dir / "f.png.bmp").c_str(), HdImageLimits{}, &beyond), nullptr);
    EXPECT_FALSE(beyond) << "unreadable, not too large";
    EXPECT_EQ(LoadHdImage((dir / "missing.png").c_str()), nullptr);
    EXPECT_EQ(LoadHdImage(nullptr), nullptr);
    EXPECT_EQ(LoadHdImage(""), nullptr);
}

// A file of about a hundred bytes declaring a picture of 40 GB: decoding it
// would try to allocate that much, which the address sanitizer turns into a
// crash. It is refused from its header.
TEST(HdImage, ADeclaredSizeBeyondTheLimitsIsRefusedBeforeDecoding) {
    ScratchDir dir("vn-hdimg");
    ASSERT_TRUE(Shell("/usr/bin/python3 " + Source("tests/gpu/hd_png.py") + " declare 100000 100000 '" + (dir / "huge.png") + "'"));
    LogCapture log;
    EXPECT_EQ(LoadHdImage((dir / "huge.png").c_str()), nullptr);
    EXPECT_EQ(log.Count("declares 100000x100000, beyond the limit"), 1);

    // The same for a BMP header (40-byte info header, 24 bits, top-down rows).
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    const uint32_t w = 60000;
    const int32_t h = -60000;
    std::memcpy(&bmp[18], &w, 4);
    std::memcpy(&bmp[22], &h, 4);
    bmp[26] = 1;
    bmp[28] = 24;
    WriteBytes(dir / "huge.bmp", bmp);
    EXPECT_EQ(LoadHdImage((dir / "huge.bmp").c_str()), nullptr);
    EXPECT_EQ(log.Count("declares 60000x60000, beyond the limit"), 1);
}

TEST(HdImage, TheLimitsHoldForEveryFormat) {
    ScratchDir dir("vn-hdimg");
    WritePng(dir / "wide.png", 4097, 1);
    WriteWebp(dir / "wide.webp", 4097, 1);
    WriteBmp(dir / "wide.bmp", 4097, 1);
    for (const char* name : {"wide.png", "wide.webp", "wide.bmp"}) {
        EXPECT_EQ(LoadHdImage((dir / name).c_str()), nullptr) << name;
    }

    WritePng(dir / "p.png", 8, 4);
    WriteWebp(dir / "p.webp", 8, 4);
    WriteBmp(dir / "p.bmp", 8, 4);
    struct Case {
        HdImageLimits limits;
        bool loads;
    } cases[] = {
        {{8, 4, 32, size_t(64) << 20}, true},
        {{7, 4, 32, size_t(64) << 20}, false},   // one column too wide
        {{8, 3, 32, size_t(64) << 20}, false},   // one row too high
        {{8, 4, 31, size_t(64) << 20}, false},   // one pixel too many
        {{8, 4, 32, 20}, false},                 // a longer file than allowed
    };
    for (const char* name : {"p.png", "p.webp", "p.bmp"}) {
        for (const Case& c : cases) {
            bool beyond = true;
            SDL_Surface* s = LoadHdImageWithin((dir / name).c_str(), c.limits, &beyond);
            EXPECT_EQ(beyond, !c.loads) << name;
            EXPECT_EQ(s != nullptr, c.loads) << name << " " << c.limits.max_width << "x" << c.limits.max_height << " "
                                             << c.limits.max_pixels << " " << c.limits.max_file_bytes;
            SDL_FreeSurface(s);
        }
    }
}

TEST(HdImage, BoundedFileReads) {
    ScratchDir dir("vn-hdimg");
    WriteBytes(dir / "ten", std::vector<uint8_t>(10, 7));
    std::vector<uint8_t> out;
    int err = -1;
    EXPECT_EQ(ReadHdFile((dir / "ten").c_str(), 10, &out, &err), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(10, 7));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadHdFile((dir / "ten").c_str(), 9, &out, &err), -1);
    EXPECT_EQ(err, EFBIG);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ReadHdFile((dir / "none").c_str(), 9, &out, &err), -1);
    EXPECT_EQ(err, ENOENT);

    // Longer than one read piece, and exactly at the limit.
    WriteBytes(dir / "big", std::vector<uint8_t>(200000, 1));
    EXPECT_EQ(ReadHdFile((dir / "big").c_str(), 200000, &out, &err), 0);
    EXPECT_EQ(out.size(), 200000u);
    EXPECT_EQ(ReadHdFile((dir / "big").c_str(), 199999, &out, &err), -1);
    EXPECT_EQ(err, EFBIG);
}

TEST(HdImage, PngHeaderAndDecoderErrors) {
    ScratchDir dir("vn-hdimg");
    WritePng(dir / "p.png", 5, 6);
    std::vector<uint8_t> png;
    int err = 0;
    ASSERT_EQ(ReadHdFile((dir / "p.png").c_str(), 1 << 20, &png, &err), 0);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngDeclaredSize(png.data(), png.size(), &w, &h));
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 6u);
    EXPECT_FALSE(PngDeclaredSize(png.data(), 23, &w, &h));
    std::vector<uint8_t> bad = png;
    bad[1] = 'Q';
    EXPECT_FALSE(PngDeclaredSize(bad.data(), bad.size(), &w, &h));

    std::string error;
    SDL_Surface* s = DecodePngRgba(png.data(), png.size(), &error);
    ExpectPattern(s, 5, 6, false);
    SDL_FreeSurface(s);
    // Cut inside the image data: a reason, no surface.
    EXPECT_EQ(DecodePngRgba(png.data(), png.size() - 20, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
