// HD sprite atlases on the GL renderer: loading and refusing atlas images,
// their companion files (WebP reference, mattes), the per-cell preparation
// (colour bleed, witness maps) compared with a numpy reference, the cell
// selection and what a selected tile shows on a scaled target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "env_fixture.h"
#include "gl_fixture.h"
#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/video_settings.h"
#include "platform/render/widescreen.h"
#include "scratch_dir.h"

namespace spriteatlastest {
namespace {

// Generated PNG and WebP files are loaded through the atlas API, and the results are checked by
// return code, by the renderer's atlas globals and by texels read back from GL. Encoding and the
// expected cell contents come from external tools, so the tests need VN_SOURCE_DIR, Python and
// cwebp. The atlas table, its cell counter and the pending selection are globals shared by the
// tests, so the fixture resets them before and after each one. Each selection applies to the next
// sprite pushed, which is why selecting always comes directly before pushing. The derived drawing
// fixture raises the scale to 2 and compares what reaches the scaled target with a per-texel
// expectation.
constexpr int kCell = 68;
using Rgba = std::vector<uint8_t>;

// Filled by Record while the fixture's log observer is installed. It is global because the
// observer is a plain function without a context argument. A test that counts per case must clear
// it itself.
std::vector<std::string> g_warnings;
void Record(int level, const char* message) {
    if (level == LUMO_LOG_WARN) g_warnings.emplace_back(message);
}

// An unset variable gives an empty string, because building a std::string from a null pointer is
// undefined. WritePng turns the empty result into a test failure.
std::string SourceDir() {
    const char* root = std::getenv("VN_SOURCE_DIR");
    return root != nullptr ? root : "";
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A fatal assertion returns only from the function it stands in, and that function must return
// void. After a failed command the caller therefore runs on, with the test already marked as
// failed.
void RunTool(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// Writes w x h RGBA bytes as a PNG (declare_only: a header declaring the size
// over data that does not decode).
void WritePng(const std::string& path, int w, int h, const Rgba& rgba, bool declare_only = false) {
    ASSERT_FALSE(SourceDir().empty()) << "VN_SOURCE_DIR is not set";
    const std::string tool = "/usr/bin/python3 '" + SourceDir() + "/tests/gpu/hd_png.py' ";
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    if (declare_only) {
        RunTool(tool + "declare " + size + " '" + path + "'");
        return;
    }
    // The pixels go to the tool through a temporary file beside the target, which is deleted once
    // the PNG exists. The buffer must hold w * h * 4 bytes, as the tool is told the size
    // separately.
    const std::string raw = path + ".rgba";
    WriteFile(raw, rgba.data(), rgba.size());
    RunTool(tool + "raw '" + raw + "' " + size + " '" + path + "'");
    std::filesystem::remove(raw);
}

// Every byte is first filled with the grey value, then each fourth byte from index 3, the alpha,
// is set to 255. Without a grey argument the image is opaque black.
Rgba Opaque(int w, int h, uint8_t grey = 0) {
    Rgba rgba(size_t(w) * h * 4, grey);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// A small deterministic generator for image contents.
struct Lcg {
    uint32_t s;
    uint32_t Next() {
        // The state wraps modulo 2^32, which keeps the sequence the same on every platform. The
        // low bits of such a generator repeat quickly, the lowest one simply alternating here, so
        // the bottom eight are dropped. This matters because callers keep only the low byte of the
        // result.
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// The atlas texture's texels of a rectangle, read through a framebuffer.
Rgba ReadAtlas(int x, int y, int w, int h) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sprite_atlas_texture, 0);
    Rgba out(size_t(w) * h * 4);
    // With a pixel pack buffer bound, glReadPixels would take the pointer as an offset into that
    // buffer. Alignment 1 and row length 0 make the rows tightly packed, which is the layout
    // callers compare with. These settings are not put back afterwards, and the read framebuffer
    // is left at 0.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return out;
}

// Art (upper) and reference (lower) of global cell g as the texture holds them.
Rgba AtlasCell(unsigned g, bool reference) {
    // The texture is 16320 texels wide, which gives 240 cells of 68 per row. Art fills the upper
    // 4080 rows and references the lower ones at the same column. Cell 241, for example, has its
    // art at (68, 68) and its reference at (68, 4148).
    return ReadAtlas(int(g % kSpriteAtlasCellsAcross) * kCell,
                     int(g / kSpriteAtlasCellsAcross) * kCell + (reference ? 4080 : 0), kCell, kCell);
}

// One 68 x 68 block of an image `w` texels wide.
Rgba Crop(const Rgba& image, int w, int x, int y) {
    Rgba out;
    for (int r = 0; r < kCell; r++) {
        // `w` is the stride of the source image in texels, so the row start is (y + r) * w + x,
        // times four bytes. The block must lie wholly inside the image, as nothing here checks it.
        const auto* row = &image[(size_t(y + r) * w + size_t(x)) * 4];
        out.insert(out.end(), row, row + kCell * 4);
    }
    return out;
}

uint64_t Slot(uint32_t w) { return w; }

// ------------------------------------------------------------- fixture --

// The GL renderer at scale 1 with no atlas loaded, atlases enabled and the
// drawing state at its start-up values; warnings are recorded.
class SpriteAtlasBigTexture : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(GpuReady()) << gpu_first_error;
        ASSERT_TRUE(scratch_.ok());
        // The member was constructed before GlTest::SetUp ran, so it is assigned anew once the
        // renderer is ready, and before the calls below change anything. TearDown restores from
        // this copy.
        saved_ = gltest::DrawingState{};
        Lumo_VideoSetInternalResolution(1);
        Draw_ResetBuffer();
        Lumo_GpuResetSpriteAtlases();
        Lumo_GpuSetSpriteAtlasesEnabled(1);
        gltest::StartUpDrawingState();
        g_warnings.clear();
        // Installed last, so whatever the resets above log does not reach g_warnings and each test
        // starts counting from zero.
        previous_observer_ = Lumo_LogSetObserverForTest(Record);
    }
    void TearDown() override {
        // The observer goes first so that clean-up is not recorded. Buffered primitives are then
        // dropped before the atlases they may refer to, and the drawing state is restored last so
        // that it overrides anything the earlier calls left.
        Lumo_LogSetObserverForTest(previous_observer_);
        Draw_ResetBuffer();
        Lumo_GpuResetSpriteAtlases();
        Lumo_GpuSetSpriteAtlasesEnabled(1);
        Lumo_VideoSetInternalResolution(1);
        saved_.Restore();
    }

    std::string Path(const std::string& name) const { return scratch_ / name; }

    // A PNG atlas of w x h texels, all opaque grey.
    std::string Plain(const std::string& name, int w, int h) {
        const std::string path = Path(name);
        WritePng(path, w, h, Opaque(w, h, 90));
        return path;
    }

    // The largest atlas image, written once for the whole run.
    static const std::string& Largest() {
        // Function-local statics are built on the first call and destroyed at program exit, so the
        // file outlives the test that wrote it. Its raw form is 1088 * 16320 * 4 bytes, about 71
        // MB, which is why it is not written again for each test. Tests must not delete or
        // overwrite it.
        static testenv::ScratchDir dir("vn-atlas-large");
        static std::string path;
        if (path.empty()) {
            path = dir / "largest.png";
            WritePng(path, 1088, 16320, Opaque(1088, 16320, 40));
        }
        return path;
    }

    int CountWarnings() const {
        int n = 0;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The comparison adds 0 or 1, and warnings with another text are not counted.
        for (const std::string& w : g_warnings) n += w.rfind("Invalid or over-budget HD sprite atlas: ", 0) == 0;
        return n;
    }

    testenv::ScratchDir scratch_{"vn-atlas"};

private:
    gltest::DrawingState saved_;
    LumoLogObserver previous_observer_ = nullptr;
};

// ------------------------------------------------------------- loading --

TEST_F(SpriteAtlasBigTexture, ImageSizeDecidesAcceptance) {
    // The loader answers 1 for loaded, -1 for a refused size with one warning, and 0 for a file it
    // could not use, without that warning. A cell takes 68 x 136 texels, art plus reference, so
    // the largest image holds 16 * 120 = 1920. The two oversized images that are only declared
    // still give -1, so the size is judged before the pixel data matters.
    struct Case {
        const char* name;
        int w, h;
        bool declare_only;
        int expect;
        unsigned cells;
    } const cases[] = {
        {"largest", 1088, 16320, false, 1, 1920},
        {"one cell", 68, 136, false, 1, 1},
        {"too wide", 1156, 136, false, -1, 0},
        {"too wide and tall (declared)", 1156, 16384, true, -1, 0},
        {"height no multiple of 136", 68, 16384, false, -1, 0},
        {"height a multiple of 68 only", 68, 68, false, -1, 0},
        {"width no multiple of 68", 100, 136, false, -1, 0},
        {"taller than any atlas (declared)", 68, 16456, true, -1, 0},
        {"fits but does not decode", 68, 136, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share key 77, and a key already loaded is not read again. Without this reset
        // the case after "largest" would return 1 whatever its file held.
        Lumo_GpuResetSpriteAtlases();
        g_warnings.clear();
        std::string path;
        if (c.w == 1088 && c.h == 16320) {
            path = Largest();
        } else {
            path = Path("size.png");
            WritePng(path, c.w, c.h, Opaque(c.w, c.h), c.declare_only);
        }
        EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(77, path.c_str()), c.expect);
        EXPECT_EQ(sprite_atlas_cells, c.cells);
        EXPECT_EQ(sprite_atlas_count, c.expect == 1 ? 1u : 0u);
        EXPECT_EQ(CountWarnings(), c.expect == -1 ? 1 : 0);
    }
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(0, Largest().c_str()), 0) << "key 0";
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(5, nullptr), 0);
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(5, Path("missing.png").c_str()), 0);
}

TEST_F(SpriteAtlasBigTexture, The513thAtlasIsRefusedAndEarlierOnesStaySelectable) {
    const std::string tiny = Plain("tiny.png", 68, 136);
    // Each load takes one cell, so key k starts at global cell k - 1. The 512 cells are far below
    // the cell limit, which leaves the number of atlases as the only limit reached here.
    for (uint64_t key = 1; key <= 512; key++) ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(key, tiny.c_str()), 1) << key;
    EXPECT_EQ(CountWarnings(), 0);
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(513, tiny.c_str()), -1);
    EXPECT_EQ(CountWarnings(), 1);
    EXPECT_EQ(sprite_atlas_count, 512u);
    for (const uint64_t key : {uint64_t(1), uint64_t(300), uint64_t(512)}) {
        Lumo_GpuSelectSpriteAtlas(key, 0);
        ASSERT_NE(next_sprite_atlas, nullptr) << key;
        EXPECT_EQ(next_sprite_atlas->key, key);
        EXPECT_EQ(next_sprite_atlas->first_cell, unsigned(key - 1));
    }
    // Key 512 is still selected from the loop, so the null result shows that an unknown key clears
    // an earlier selection instead of leaving it in place.
    Lumo_GpuSelectSpriteAtlas(513, 0);
    EXPECT_EQ(next_sprite_atlas, nullptr);
}

TEST_F(SpriteAtlasBigTexture, CellsBeyond14400AreRefused) {
    // Seven atlases of 1920 cells make 13440, leaving 960 of 14400. The refused 976-cell image
    // must not use up any cells, or the exact fit that follows would fail.
    for (uint64_t key = 1; key <= 7; key++) ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(key, Largest().c_str()), 1);
    ASSERT_EQ(sprite_atlas_cells, 13440u);
    // 976 cells do not fit in the 960 left; 960 do, and then nothing more.
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(8, Plain("976.png", 1088, 136 * 61).c_str()), -1);
    EXPECT_EQ(CountWarnings(), 1);
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(9, Plain("960.png", 1088, 136 * 60).c_str()), 1);
    EXPECT_EQ(sprite_atlas_cells, 14400u);
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(10, Plain("one.png", 68, 136).c_str()), -1);
    EXPECT_EQ(CountWarnings(), 2);
    // Key 3 is the third atlas, so it starts at 2 * 1920 = 3840. Cell numbers are relative to the
    // atlas, which makes 1919 the last valid one.
    Lumo_GpuSelectSpriteAtlas(3, 1919);
    ASSERT_NE(next_sprite_atlas, nullptr);
    EXPECT_EQ(next_sprite_atlas->first_cell, 3840u);
    EXPECT_EQ(next_sprite_cell, 1919u);
    Lumo_GpuSelectSpriteAtlas(3, 1920);
    EXPECT_EQ(next_sprite_atlas, nullptr) << "past the atlas's last cell";
}

TEST_F(SpriteAtlasBigTexture, AKeyIsReadOnce) {
    const std::string path = Plain("once.png", 136, 136);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(9, path.c_str()), 1);
    // With the file gone, the second load can only succeed from the table of loaded keys. The
    // unchanged counts show that it neither added an entry nor took more cells.
    ASSERT_TRUE(std::filesystem::remove(path));
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(9, path.c_str()), 1);
    EXPECT_EQ(sprite_atlas_count, 1u);
    EXPECT_EQ(sprite_atlas_cells, 2u);
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(10, path.c_str()), 0) << "another key reads the (gone) file";
}

// A ".webp" atlas holds the art; its ".ref.png" the reference, stacked below.
TEST_F(SpriteAtlasBigTexture, WebpArtNeedsAReferenceOfItsSize) {
    constexpr int kW = 136, kH = 68;
    Rgba art = Opaque(kW, kH), ref = Opaque(kW, kH);
    Lcg lcg{7};
    for (size_t i = 0; i < art.size(); i++) {
        // Alpha stays 255 in both images. Opaque art has no transparent texels for the colour
        // bleed to fill, so the uploaded cells can be compared directly with the source pixels.
        if (i % 4 == 3) continue;
        art[i] = uint8_t(lcg.Next());
        ref[i] = uint8_t(lcg.Next());
    }
    const std::string png = Path("art.png");
    WritePng(png, kW, kH, art);
    // The mixed-case extension checks that it is recognised whatever its case. The reference name
    // replaces the extension: atlas.WebP goes with atlas.ref.png. Lossless encoding is needed for
    // the byte comparison at the end.
    const std::string webp = Path("atlas.WebP");
    RunTool("cwebp -quiet -lossless -exact '" + png + "' -o '" + webp + "'");
    const std::string ref_path = Path("atlas.ref.png");

    struct Case {
        const char* name;
        int ref_w, ref_h;  // 0: no reference file
        int expect;
    } const cases[] = {
        {"reference of another size", kW, 2 * kH, -1},
        {"no reference", 0, 0, -1},
        {"matching pair", kW, kH, 1},
    };
    // Each attempt uses a new key, and the old reference is removed first so that no case sees its
    // predecessor's file. Only the last case loads, which is why the checks afterwards can use
    // entry 0.
    uint64_t key = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ref_path);
        if (c.ref_w != 0) WritePng(ref_path, c.ref_w, c.ref_h, c.ref_w == kW && c.ref_h == kH ? ref : Opaque(c.ref_w, c.ref_h));
        EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(++key, webp.c_str()), c.expect);
    }
    ASSERT_EQ(sprite_atlas_count, 1u);
    EXPECT_EQ(sprite_atlases[0].columns, 2u);
    EXPECT_EQ(sprite_atlases[0].rows, 1u);
    for (unsigned k = 0; k < 2; k++) {
        EXPECT_EQ(AtlasCell(k, false), Crop(art, kW, int(k) * kCell, 0)) << "art of cell " << k;
        EXPECT_EQ(AtlasCell(k, true), Crop(ref, kW, int(k) * kCell, 0)) << "reference of cell " << k;
    }
}

// Two cells: cell 0's art has a transparent texel, cell 1's is opaque.
TEST_F(SpriteAtlasBigTexture, MatteFilesAreReadOnlyWhenWellFormed) {
    // In the flag byte, 1 means the cell's art has a transparent texel and 2 that the second matte
    // form marks the cell, so 3 is both. After VNM2 comes a bit mask with the lowest bit for cell
    // 0: 02 marks cell 1, while 06 also sets bit 2, which two cells do not have. A malformed matte
    // is ignored and the atlas still loads. The explicit lengths keep zero bytes that a plain
    // string literal would cut off.
    struct Case {
        const char* name;
        std::string matte;  // empty: no file
        bool authored;
        bool static_cover, selective;
        uint8_t flags0, flags1;
    } const cases[] = {
        {"no matte", "", true, false, false, 1, 0},
        {"first form", "VNM1", true, true, false, 1, 0},
        {"first form, opaque art", "VNM1", false, false, false, 0, 0},
        {"second form marks cell 1", std::string("VNM2\x02", 5), true, false, true, 1, 2},
        {"second form marks cell 0", std::string("VNM2\x01", 5), true, false, true, 3, 0},
        {"second form, opaque art", std::string("VNM2\x02", 5), false, false, false, 0, 2},
        {"bit past the last cell", std::string("VNM2\x06", 5), true, false, false, 1, 0},
        {"no bit set", std::string("VNM2\x00", 5), true, false, false, 1, 0},
        {"second form too long", std::string("VNM2\x02\x00", 6), true, false, false, 1, 0},
        {"first form too long", std::string("VNM1\x00", 5), true, false, false, 1, 0},
        {"wrong magic", std::string("VNM3\x02", 5), true, false, false, 1, 0},
    };
    uint64_t key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgba image = Opaque(136, 136, 30);
        // Texel (10, 10) lies in the top left 68 x 68 block, the art of cell 0. Clearing its alpha
        // leaves cell 1 and both references opaque.
        if (c.authored) image[(size_t(10) * 136 + 10) * 4 + 3] = 0;
        const std::string name = "m" + std::to_string(++key);
        WritePng(Path(name + ".png"), 136, 136, image);
        if (!c.matte.empty()) WriteFile(Path(name + "-matte.bin"), c.matte.data(), c.matte.size());
        ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(key, Path(name + ".png").c_str()), 1);
        // The atlases of earlier cases stay loaded, so the newest is the last entry and its flags
        // start at its own first cell, two further on with each case.
        const SpriteAtlas& a = sprite_atlases[sprite_atlas_count - 1];
        EXPECT_EQ(a.authored_coverage, c.authored);
        EXPECT_EQ(a.static_hd_coverage, c.static_cover);
        EXPECT_EQ(a.selective_hd_coverage, c.selective);
        EXPECT_EQ(sprite_atlas_cell_alpha[a.first_cell], c.flags0);
        EXPECT_EQ(sprite_atlas_cell_alpha[a.first_cell + 1], c.flags1);
    }
}

// The prepared cells equal the numpy reference byte for byte: bleed of the
// art, witness maps in the marked cells' references, the flag bytes. The
// atlas starts at global cell 236, so its cells run across a grid row.
TEST_F(SpriteAtlasBigTexture, PreparedCellsMatchTheReference) {
    // The fillers hold 16 * 14 = 224 and 12 cells, 236 together. With 240 cells to a row, the
    // tested atlas has cells 236 to 239 at the end of the first row and 240 to 243 at the start of
    // the second.
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(1, Plain("a.png", 1088, 136 * 14).c_str()), 1);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(2, Plain("b.png", 816, 136).c_str()), 1);
    ASSERT_EQ(sprite_atlas_cells, 236u);

    constexpr int kW = 4 * kCell, kH = 4 * kCell;  // 8 cells
    // The mask A5 is 10100101 in binary, which marks cells 0, 2, 5 and 7. The reference script
    // gets the same mask as text, so the two fields must be changed together.
    struct Case {
        const char* name;
        std::string matte, reference_arg;
    } const cases[] = {
        {"second form", std::string("VNM2\xA5", 5), "selective:a5"},
        {"first form", "VNM1", "static"},
    };
    uint64_t key = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lcg lcg{uint32_t(key)};
        Rgba image(size_t(kW) * kH * 4);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint8_t* p = &image[(size_t(y) * kW + size_t(x)) * 4];
                // The upper two block rows are the art of cells 0 to 7 and the lower two their
                // references, so the row number is taken modulo 2. Texel (150, 210) is in block
                // row 3 and column 2, giving 1 * 4 + 2 = cell 6, in its reference.
                const int cell = (y / kCell % 2) * 4 + x / kCell;
                // Four numbers are drawn for every texel before any branch, so changing the rules
                // for one cell does not shift the random values of the others.
                const uint32_t r = lcg.Next();
                for (int i = 0; i < 3; i++) p[i] = uint8_t(lcg.Next());
                if (y < kH / 2) {
                    // Art: cell 0 opaque, cell 1 empty, others sparse.
                    p[3] = cell == 0 ? 255 : cell == 1 ? 0 : (r % 11 == 0 ? uint8_t(1 + r % 255) : 0);
                } else {
                    // Reference: dark blocks near the threshold, some lit;
                    // cell 2 entirely dark.
                    const bool lit = cell != 2 && r % 5 == 0;
                    const uint8_t dark = uint8_t(r % 6);
                    if (!lit) p[0] = p[1] = p[2] = dark;
                    p[3] = 255;
                }
            }
        const std::string base = "p" + std::to_string(key);
        WritePng(Path(base + ".png"), kW, kH, image);
        WriteFile(Path(base + "-matte.bin"), c.matte.data(), c.matte.size());
        const std::string raw = Path(base + ".rgba"), expect = Path(base + ".expect");
        WriteFile(raw, image.data(), image.size());
        RunTool("/usr/bin/python3 '" + SourceDir() + "/tests/gpu/atlas_reference.py' '" + raw + "' " + std::to_string(kW) + " " +
            std::to_string(kH) + " " + c.reference_arg + " '" + expect + "'");
        const std::vector<uint8_t> want = ReadFile(expect);
        constexpr size_t kCellBytes = size_t(kCell) * kCell * 4;
        // The script writes art and reference for each cell in turn, 2 * 18496 bytes, and then
        // eight flag bytes. The total is checked first because the pointers below are computed
        // from this layout without further checks.
        ASSERT_EQ(want.size(), 8 * (2 * kCellBytes + 1));

        // The reset also empties the cell counter, so both fillers must be loaded again to bring
        // the tested atlas back to cell 236. Without it the second case would start at 244.
        Lumo_GpuResetSpriteAtlases();
        ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(1, Path("a.png").c_str()), 1);
        ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(2, Path("b.png").c_str()), 1);
        ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(++key, Path(base + ".png").c_str()), 1);
        for (unsigned k = 0; k < 8; k++) {
            const auto* at = want.data() + k * 2 * kCellBytes;
            EXPECT_TRUE(AtlasCell(236 + k, false) == Rgba(at, at + kCellBytes)) << "art of cell " << k;
            EXPECT_TRUE(AtlasCell(236 + k, true) == Rgba(at + kCellBytes, at + 2 * kCellBytes))
                << "reference of cell " << k;
            EXPECT_EQ(sprite_atlas_cell_alpha[236 + k], want[8 * 2 * kCellBytes + k]) << "flags of cell " << k;
        }
    }
}

// ----------------------------------------------------------- selection --

TEST_F(SpriteAtlasBigTexture, SelectionGivesTheNextSixteenSquareSpriteItsMode) {
    // The case with variant 2 expects the result for a narrow screen, so the table holds only
    // while widescreen is off.
    ASSERT_FALSE(widescreen);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(1, Plain("first.png", 68, 136).c_str()), 1);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(42, Plain("six.png", 408, 136).c_str()), 1);
    // Bits 22 and 23 of the cell word carry the variant and the low bits the cell: 0x400005 is
    // variant 1 of cell 5, 0x800005 variant 2. Mode 1 is a plain atlas cell and 2 an atlas cell
    // with a variant. Mode 3 is a variant without usable atlas art, and 0 is neither. Six cells
    // make index 5 the last valid one.
    struct Case {
        const char* name;
        uint64_t key;
        unsigned cell;
        bool enabled;
        float mode;
    } const cases[] = {
        {"variant 1", 42, 0x400005, true, 2.0f},
        {"variant 1, atlases off", 42, 0x400005, false, 3.0f},
        {"variant 2 without widescreen", 42, 0x800005, true, 3.0f},
        {"plain cell", 42, 5, true, 1.0f},
        {"plain cell, atlases off", 42, 5, false, 0.0f},
        {"past the last cell", 42, 6, true, 0.0f},
        {"unknown key", 43, 5, true, 0.0f},
        {"unknown key with a variant", 43, 0x400005, true, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 checks that any nonzero value is stored and reported as 1.
        EXPECT_EQ(Lumo_GpuSetSpriteAtlasesEnabled(c.enabled ? 7 : 0), c.enabled ? 1 : 0);
        EXPECT_EQ(Lumo_GpuGetSpriteAtlasesEnabled(), c.enabled ? 1 : 0);
        // Emptying the buffer makes the sprite of this case start at vertex_buf[0], where the
        // checks below look.
        Draw_ResetBuffer();
        Lumo_GpuSelectSpriteAtlas(c.key, c.cell);
        EXPECT_EQ(next_sprite_extension, (c.cell >> 22) & 3);
        const uint64_t sprite[] = {Slot(0x7C808080u), Slot(0), Slot(0)};
        ASSERT_EQ(Draw_PushPrim(sprite, 3), 3);
        EXPECT_EQ(next_sprite_atlas, nullptr) << "taken by the sprite";
        EXPECT_EQ(vertex_buf[0].hd_uv[2], c.mode);
        if (c.mode == 1.0f || c.mode == 2.0f) {
            // Global cell 1 + 5 = 6 of the grid.
            EXPECT_FLOAT_EQ(vertex_buf[0].hd_uv[0], (6.0f * 68.0f + 2.0f) / 16320.0f);
            EXPECT_FLOAT_EQ(vertex_buf[3].hd_uv[1], 66.0f / 8160.0f);
        }
    }
    Draw_ResetBuffer();
}

TEST_F(SpriteAtlasBigTexture, ResetDropsEveryAtlasAndTheSelection) {
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(3, Plain("r.png", 136, 136).c_str()), 1);
    // A variant is selected as well, so the reset has both the atlas pointer and the extension to
    // clear.
    Lumo_GpuSelectSpriteAtlas(3, 0x400001);
    ASSERT_NE(next_sprite_atlas, nullptr);
    Lumo_GpuResetSpriteAtlases();
    EXPECT_EQ(next_sprite_atlas, nullptr);
    EXPECT_EQ(next_sprite_extension, 0u);
    EXPECT_EQ(sprite_atlas_count, 0u);
    EXPECT_EQ(sprite_atlas_cells, 0u);
    EXPECT_EQ(sprite_atlas_bytes, 0u);
    EXPECT_NE(sprite_atlas_texture, 0u) << "the texture is kept";
    Lumo_GpuSelectSpriteAtlas(3, 1);
    EXPECT_EQ(next_sprite_atlas, nullptr);
    // The key loads again, into the first cells.
    EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(3, Path("r.png").c_str()), 1);
    EXPECT_EQ(sprite_atlases[0].first_cell, 0u);
    EXPECT_EQ(sprite_atlas_bytes, size_t(136) * 136 * 4);
}

// -------------------------------------------------------------- drawing --

// A 16 x 16 native tile of 15-bit texels at (640, 0) drawn as a raw-textured
// sprite at (100, 100) on a target of scale 2.
class SpriteAtlasDrawBigTexture : public SpriteAtlasBigTexture {
protected:
    static constexpr int kScale = 2;
    static constexpr int kX = 100, kY = 100;
    // Red is 20 and blue 4 in this word. Tile texels have odd red and the art has blue 20, so the
    // background cannot be mistaken for either.
    static constexpr uint16_t kBackground = 0x1234;

    void SetUp() override {
        SpriteAtlasBigTexture::SetUp();
        // The base set-up has just forced scale 1, so the scale is raised only after it. A result
        // of 0 is success here.
        ASSERT_EQ(Lumo_VideoSetInternalResolution(kScale), 0);
        ASSERT_TRUE(scaled_vram_render);
        // Red and green are odd and fix x and y, so each texel is unique and none is 0, the
        // transparent value, until a test writes one. Texel (3, 5) becomes red 7, green 11, blue
        // 8, or 0x2167.
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) tile_[y][x] = uint16_t(((x * 2 + 1) | (y * 2 + 1) << 5 | (x + y) << 10) & 0x7FFF);
    }

    // Changes to tile_ reach the renderer only through this upload, so a test that edits the array
    // must call it again before drawing.
    void PutNative() {
        std::vector<uint16_t> words(256);
        for (int i = 0; i < 256; i++) words[size_t(i)] = tile_[i / 16][i % 16];
        const RECT r{640, 0, 16, 16};
        Draw_LoadImage(&r, words.data());
    }

    static uint16_t ArtWord(int x, int y) { return uint16_t((31 - x) | (31 - y) << 5 | 20 << 10); }

    // The atlas: art block (x, y) in ArtWord's colour with alpha from
    // `alpha`, the reference showing the native tile as it is now.
    std::string WriteAtlas(const std::string& name, const std::vector<std::pair<int, int>>& clear_blocks) {
        Rgba image = Opaque(kCell, 2 * kCell);
        for (int y = 0; y < kCell; y++)
            for (int x = 0; x < kCell; x++) {
                // Each native texel covers a 4 x 4 art block inside the border of 2, and the clamp
                // repeats the outer blocks into the border. Columns 2 to 5 belong to block 0 and 6
                // to 9 to block 1; column 67 would give 16 and is held at 15.
                const int bx = std::clamp((x - 2) / 4, 0, 15), by = std::clamp((y - 2) / 4, 0, 15);
                uint8_t* art = &image[(size_t(y) * kCell + size_t(x)) * 4];
                uint8_t* ref = &image[(size_t(y + kCell) * kCell + size_t(x)) * 4];
                gltest::FromWord(ArtWord(bx, by), art);
                art[3] = 255;
                for (const auto& b : clear_blocks) {
                    if (b.first == bx && b.second == by) art[3] = 0;
                }
                gltest::FromWord(tile_[by][bx], ref);
                ref[3] = 255;
            }
        const std::string path = Path(name + ".png");
        WritePng(path, kCell, 2 * kCell, image);
        return path;
    }

    // Draws the sprite (with the selection of `key`, 0 none) over the
    // background and reads the 32 x 32 result.
    std::vector<uint16_t> Draw(uint64_t key) {
        const std::vector<uint16_t> back(size_t(16 * kScale) * 16 * kScale, kBackground);
        // The background is written anew for every draw, otherwise transparent texels would show
        // the result of the previous one.
        gltest::WriteWords(scaled_vram_render, kX * kScale, kY * kScale, 16 * kScale, 16 * kScale, back.data());
        // Page 10 starts at 10 * 64 = 640, where PutNative puts the tile, and the value 2 in bits
        // 7 and 8 selects 15-bit texels.
        cur_tpage = uint16_t(10 | 2 << 7);
        if (key != 0) Lumo_GpuSelectSpriteAtlas(key, 0);
        const uint64_t sprite[] = {Slot(0x7D808080u), Slot(uint32_t(kY) << 16 | uint32_t(kX)), Slot(0)};
        EXPECT_EQ(Draw_PushPrim(sprite, 3), 3);
        // The sprite is only buffered until this flush, so reading the target before it would
        // return the bare background.
        Draw_FlushBuffer();
        EXPECT_TRUE(GpuCheck("sprite draw"));
        return gltest::ReadWords(scaled_vram_render, kX * kScale, kY * kScale, 16 * kScale, 16 * kScale);
    }

    // The pixels whose native texel differs from the expectation `want`.
    static std::string Mismatches(const std::vector<uint16_t>& got, uint16_t (*want)(int, int, void*), void* ctx) {
        // Positions are divided by the scale, so each native texel is checked at four pixels. All
        // mismatches are counted but only the first four are described. An empty string means a
        // full match, which lets callers compare with "".
        std::string out;
        int n = 0;
        for (int y = 0; y < 16 * kScale; y++)
            for (int x = 0; x < 16 * kScale; x++) {
                const uint16_t w = want(x / kScale, y / kScale, ctx);
                const uint16_t g = got[size_t(y) * 16 * kScale + size_t(x)];
                if (g != w && ++n <= 4)
                    out += "(" + std::to_string(x) + "," + std::to_string(y) + ") got " + std::to_string(g) +
                           " want " + std::to_string(w) + "; ";
            }
        return n == 0 ? "" : std::to_string(n) + " wrong: " + out;
    }

    uint16_t tile_[16][16];
};

// Per native texel: what the sprite shows.
struct Expect {
    // This points at the fixture's live array and does not copy it. Later edits to tile_ therefore
    // change the expectation too, and the tests rely on that when they draw over a texel.
    const uint16_t (*tile)[16];
    std::vector<std::pair<int, int>> native;  // texels showing the native colour
    std::vector<std::pair<int, int>> art;     // transparent texels the art covers
};

uint16_t Want(int x, int y, void* ctx) {
    const Expect& e = *static_cast<const Expect*>(ctx);
    // The lists are searched in order of precedence. A texel in `native` shows its tile colour, or
    // the background if it is 0, and one in `art` shows the art even where the tile is 0. For a
    // texel in neither list, 0 gives the background and anything else the art.
    for (const auto& n : e.native)
        if (n.first == x && n.second == y) return e.tile[y][x] == 0 ? uint16_t(0x1234) : e.tile[y][x];
    for (const auto& a : e.art)
        if (a.first == x && a.second == y) return uint16_t((31 - x) | (31 - y) << 5 | 20 << 10);
    if (e.tile[y][x] == 0) return 0x1234;
    return uint16_t((31 - x) | (31 - y) << 5 | 20 << 10);
}

TEST_F(SpriteAtlasDrawBigTexture, UnknownKeyDrawsTheNativeTile) {
    PutNative();
    const std::vector<uint16_t> plain = Draw(0);
    Expect e{tile_, {}, {}};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) e.native.emplace_back(x, y);
    EXPECT_EQ(Mismatches(plain, Want, &e), "");
    EXPECT_EQ(Draw(555), plain);
}

// Mode 1: the art where the native texel equals its reference, the native
// texel where the game drew over it.
TEST_F(SpriteAtlasDrawBigTexture, ArtShowsUntilTheGameDrawsOverTheTile) {
    tile_[0][0] = 0;  // transparent stays transparent
    PutNative();
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(5, WriteAtlas("one", {}).c_str()), 1);
    Expect e{tile_, {}, {}};
    EXPECT_EQ(Mismatches(Draw(5), Want, &e), "");
    // The first index is y, so this is texel (3, 5). The atlas file still holds the old 0x2167 as
    // its reference, so after the upload this texel alone no longer matches and falls back to the
    // native colour.
    tile_[5][3] = 0x0421;
    PutNative();
    e.native = {{3, 5}};
    EXPECT_EQ(Mismatches(Draw(5), Want, &e), "");
    // Without the selection, or with atlases off, the native tile shows.
    ASSERT_EQ(Lumo_GpuSetSpriteAtlasesEnabled(0), 0);
    Expect native{tile_, {}, {}};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) native.native.emplace_back(x, y);
    EXPECT_EQ(Mismatches(Draw(5), Want, &native), "");
}

// Mode 6: where the art is transparent the native texel shows.
TEST_F(SpriteAtlasDrawBigTexture, AuthoredCoverageLetsTheNativeTexelThrough) {
    PutNative();
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(6, WriteAtlas("six", {{2, 2}, {9, 4}}).c_str()), 1);
    ASSERT_EQ(sprite_atlas_cell_alpha[sprite_atlases[0].first_cell], 1);
    Expect e{tile_, {{2, 2}, {9, 4}}, {}};
    EXPECT_EQ(Mismatches(Draw(6), Want, &e), "");
}

// Mode 7: the art covers a transparent native texel; the game drawing over
// its witness (the lit block above it) brings the native texels back.
TEST_F(SpriteAtlasDrawBigTexture, MatteCoverageFollowsTheWitnessBlock) {
    tile_[7][7] = 0;
    PutNative();
    // The cleared block at (8, 8) is needed for the matte to count: with fully opaque art the
    // first form is ignored, as the matte table above shows. The matte file must also exist before
    // the load, under the atlas's base name.
    const std::string path = WriteAtlas("seven", {{8, 8}});
    WriteFile(Path("seven-matte.bin"), "VNM1", 4);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(7, path.c_str()), 1);
    ASSERT_TRUE(sprite_atlases[0].static_hd_coverage);
    Expect e{tile_, {{8, 8}}, {{7, 7}}};
    EXPECT_EQ(Mismatches(Draw(7), Want, &e), "");
    tile_[6][7] = 0x7FFF;  // the witness of (7, 7)
    PutNative();
    // Texel (7, 6) now differs from its reference and shows its own new colour. Texel (7, 7) loses
    // its cover with it and, being 0 in the tile, lets the background through.
    e = Expect{tile_, {{8, 8}, {7, 6}, {7, 7}}, {}};
    EXPECT_EQ(Mismatches(Draw(7), Want, &e), "");
}

// ------------------------------------------------------------- headless --

TEST_F(SpriteAtlasBigTexture, HeadlessLoadsNothingAndResetLeavesTheGpuAlone) {
    const std::string tiny = Plain("h.png", 68, 136);
    ASSERT_EQ(Lumo_GpuLoadSpriteAtlas(4, tiny.c_str()), 1);
    {
        testenv::SavedEnv env{"LUMO_HEADLESS", "DISPLAY"};
        gltest::StopPlatform();
        EXPECT_EQ(sprite_atlas_count, 0u) << "the atlases died with the context";
        // Set after the platform has stopped and before the load, because that load starts the
        // renderer again. The same file loaded with 1 above, so the 0 comes from headless mode and
        // not from the image.
        setenv("LUMO_HEADLESS", "1", 1);
        EXPECT_EQ(Lumo_GpuLoadSpriteAtlas(4, tiny.c_str()), 0);
        EXPECT_TRUE(headless_renderer) << "loading starts the renderer";
        EXPECT_EQ(sprite_atlas_texture, 0u);
        sprite_atlas_cells = 3;  // stands for state a GPU reset would drop
        Lumo_GpuResetSpriteAtlases();
        EXPECT_EQ(sprite_atlas_cells, 3u);
        // The headless reset left the counter alone, so the made-up value is removed by hand
        // before the GL platform comes back.
        sprite_atlas_cells = 0;
        Lumo_GpuSelectSpriteAtlas(4, 0x400000);
        EXPECT_EQ(next_sprite_atlas, nullptr);
        // The variant is taken from the cell word even when no atlas is found: 0x400000 shifted
        // down by 22 is 1. No sprite follows to use it up, so it is cleared by hand.
        EXPECT_EQ(next_sprite_extension, 1u);
        next_sprite_extension = 0;
        const std::string error = gltest::RestartPlatform();
        ASSERT_TRUE(error.empty()) << error;
    }
}

}  // namespace
}  // namespace spriteatlastest
