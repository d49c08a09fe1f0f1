// Model instances: set-up from model data written by the Python model writer
// (packet heads and texture fields in both draw buffers, bound-point entries,
// matrices, instance fields), texture relocation, the colour fades, the
// current-buffer edits, links between models, bound-point instances and the
// interpolation pairs, observed through the real interpolation matcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "model_fixture.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/interp.h"
#include "render/render_object.h"

namespace {

using modeltest::kTwoPartPacketAt;
using modeltest::kTwoPartPacketSize;

// Eight primitives, in descriptor order, matching kTwoPartPacketAt and kTwoPartPacketSize. An
// index below 4 is a textured primitive and one from 4 up is a Gouraud one, which the page and
// clut checks rely on.
constexpr int kPrims = 8;
// Class and kind of each primitive of the two-part model.
constexpr int kClass[kPrims] = {0x34, 0x34, 0x28, 0x28, 0x24, 0x24, 0x1C, 0x1C};
// The odd primitives are the ones marked "semi" in the JSON. Their packet code has bit 0x02 set
// straight after set-up, and ending a fade or a blend mode of 0 must bring the bit back to exactly
// this pattern.
constexpr bool kSemi[kPrims] = {false, true, false, true, false, true, false, true};

// The JSON gives the classes in decimal: 52 is 0x34 and 36 is 0x24, the quads, while 40 (0x28) and
// 28 (0x1C) are triangles.
int Corners(int cls) { return cls == 0x34 || cls == 0x24 ? 4 : 3; }
bool Textured(int cls) { return cls == 0x34 || cls == 0x28; }

// Fixture that holds the model bytes, the packet block and the instance for one test. A test may
// first edit the header, then calls PlaceModel, then works on obj_ and reads the results out of
// block_. Set-up writes into the model header as well, so each test gets its own copy of the model
// from BuildModel's cache.
class ModelInstance : public ::testing::Test {
protected:
    // The two globals are saved before the build can fail, because TearDown also runs after a
    // fatal failure here and would otherwise restore values that had not been saved.
    void SetUp() override {
        saved_slot_ = g_ActiveDrawSlot;
        saved_fade_ = g_RenderFadeColour;
        g_ActiveDrawSlot = 0;
        ASSERT_TRUE(modeltest::BuildModel(modeltest::kTwoPartModel, &model_));
    }
    void TearDown() override {
        g_ActiveDrawSlot = saved_slot_;
        g_RenderFadeColour = saved_fade_;
    }

    // Sets the two-part model up over a block of exactly the size it needs.
    void PlaceModel(int32_t setup = 1, int32_t init_count = 0, int32_t x = 0, int32_t y = 0, int32_t row = 0) {
        // The checker reports the block size the model needs: 832 bytes of packets, two 12-byte
        // entries and two 32-byte matrices, 920 in all. Allocating just that many leaves no slack
        // to hide a write past the end.
        uint32_t need = 0;
        ASSERT_EQ(Render_CheckModel(model_.data(), uint32_t(model_.size()), &need), 1);
        ASSERT_EQ(need, modeltest::kTwoPartBlockBytes);
        // The 0xCD fill lets later checks tell bytes that set-up wrote from bytes it left alone.
        block_.assign(need, 0xCD);
        // The instance starts as 0xEE bytes, so a field that reads zero, null or identity
        // afterwards must have been written by set-up.
        std::memset(&obj_, 0xEE, sizeof obj_);
        // With init_count 0 the texture fields stay as the model gives them; the relocation tests
        // pass 1. With setup 0 no packets are built. On success textures_ receives the address of
        // the texture records inside the model.
        ASSERT_EQ(Render_SetupEntityPrims(&obj_, model_.data(), block_.data(), x, y, 0, row, init_count,
                                          &textures_, setup),
                  1);
    }
    // The two buffers of a primitive lie back to back. Primitive 1 starts at 128 and is 64 bytes
    // long, so its buffer-1 packet is at 192; the last one, primitive 7 in buffer 1, is at 752 +
    // 40 = 792 and ends at 832.
    uint8_t* Packet(int prim, int buffer) {
        return block_.data() + kTwoPartPacketAt[prim] + size_t(buffer) * kTwoPartPacketSize[prim];
    }
    // The cast is unchecked: this layout fits primitives 0 and 1, and the next one fits 2 and 3.
    RenderPacket34* Textured34(int prim, int buffer) { return reinterpret_cast<RenderPacket34*>(Packet(prim, buffer)); }
    RenderPacket28* Textured28(int prim, int buffer) { return reinterpret_cast<RenderPacket28*>(Packet(prim, buffer)); }
    // Byte 19 is the top byte of the first colour word, which starts at 16. Painting a colour
    // therefore shares a word with the code and has to preserve it.
    uint8_t& Code(int prim, int buffer) { return Packet(prim, buffer)[19]; }
    // The count is copied out as bytes, which avoids reading a 64-bit object through a pointer of
    // another type.
    uint64_t Words(int prim, int buffer) {
        uint64_t w;
        std::memcpy(&w, Packet(prim, buffer) + 8, 8);
        return w;
    }
    // The colour word of `corner` (colour words are 12 bytes apart in textured
    // packets, 8 in Gouraud ones).
    RenderPacketValue* Colour(int prim, int buffer, int corner) {
        // In a textured quad corner 3 is at 16 + 36 = 52, inside its 64 bytes. In a Gouraud
        // triangle corner 2 is at 16 + 16 = 32, inside its 40.
        const size_t stride = Textured(kClass[prim]) ? 12 : 8;
        return reinterpret_cast<RenderPacketValue*>(Packet(prim, buffer) + 16 + stride * size_t(corner));
    }
    // Valid for primitives 0 to 3; a Gouraud packet has no page or clut field to read.
    uint16_t PageBits(int prim, int buffer) {
        return prim < 2 ? Textured34(prim, buffer)->page_bits : Textured28(prim, buffer)->page_bits;
    }
    uint16_t Clut(int prim, int buffer) {
        return prim < 2 ? Textured34(prim, buffer)->clut : Textured28(prim, buffer)->clut;
    }
    // Gives write access to the header in the test's own model bytes, so a test can alter a count
    // or plant a stale value without building another model.
    RenderObjectHeader* Header() { return reinterpret_cast<RenderObjectHeader*>(model_.data()); }

    // After PlaceModel the instance points into both vectors, so neither may be resized or
    // reassigned while obj_ is still in use.
    std::vector<uint8_t> model_;
    std::vector<uint8_t> block_;
    RenderObjectEntity obj_{};
    void* textures_ = nullptr;
    int32_t saved_slot_ = 0;
    uint32_t saved_fade_ = 0;
};

// ------------------------------------------------------------------ set-up --

TEST_F(ModelInstance, SetupWritesEveryPacketHeadInBothBuffers) {
    PlaceModel();
    struct Head {
        uint8_t code;
        uint64_t words;
    };
    // The count follows from the corners: three words each when textured (4 * 3 = 12, 3 * 3 = 9)
    // and two each when Gouraud (4 * 2 = 8, 3 * 2 = 6). A semi-transparent primitive has its
    // partner's code plus 2, as in 0x3C and 0x3E.
    const Head expected[kPrims] = {{0x3C, 12}, {0x3E, 12}, {0x34, 9}, {0x36, 9},
                                   {0x38, 8},  {0x3A, 8},  {0x30, 6}, {0x32, 6}};
    for (int p = 0; p < kPrims; ++p) {
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("primitive " + std::to_string(p) + " buffer " + std::to_string(b));
            EXPECT_EQ(Code(p, b), expected[p].code);
            EXPECT_EQ(Words(p, b), expected[p].words);
        }
    }
    EXPECT_EQ(obj_.primitive_buffer, block_.data());
    EXPECT_EQ(obj_.draw_count, 1);
}

TEST_F(ModelInstance, SetupCopiesTextureRecordsIntoBothBuffers) {
    PlaceModel();
    // The texture records follow the two-byte command list filled to four.
    const uint8_t* tex = model_.data() + model_.size() - 2 * 16 - 2 * 12;
    // The records close the model: two of 16 bytes for the quads, then two of 12 for the
    // triangles. The model is 360 bytes long, so they start at 360 - 56 = 304.
    EXPECT_EQ(textures_, tex);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("buffer " + std::to_string(b));
        // The second quad and the second triangle are read in full, so a record index that failed
        // to advance, or did not restart for the triangles, would show up as the wrong
        // coordinates.
        const RenderPacket34* q = Textured34(1, b);
        EXPECT_EQ((std::vector<int>{q->u0, q->v0, q->u1, q->v1, q->u2, q->v2, q->u3, q->v3}),
                  (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18}));
        EXPECT_EQ(q->clut, 28801);
        EXPECT_EQ(q->page_bits, 9);
        const RenderPacket28* t = Textured28(3, b);
        EXPECT_EQ((std::vector<int>{t->u0, t->v0, t->u1, t->v1, t->u2, t->v2}),
                  (std::vector<int>{31, 140, 33, 170, 35, 36}));
        EXPECT_EQ(t->clut, 28803);
        EXPECT_EQ(t->page_bits, 11);
        EXPECT_EQ(Textured34(0, b)->page_bits, 8);
        EXPECT_EQ(Textured28(2, b)->clut, 28802);
    }
}

TEST_F(ModelInstance, SetupPointsIntoTheModelAndFillsTheInstance) {
    // A non-zero value is planted before set-up so that the zero expected below proves that set-up
    // clears it in the model itself.
    Header()->shadow_radius = 77;
    g_ActiveDrawSlot = 1;
    PlaceModel();
    uint8_t* m = model_.data();
    EXPECT_EQ(obj_.header, reinterpret_cast<RenderObjectHeader*>(m));
    // The sections follow one another after a 28-byte header: two parts of 12 bytes, eight
    // vertices of 8, eight colours of 4, eight descriptors of 12, 16 bytes of section 14, two
    // 16-byte bounds, 8 bytes of origin, then the matrix commands at 300.
    EXPECT_EQ(obj_.parts, m + 28);
    EXPECT_EQ(obj_.vertices, m + 28 + 2 * 12);
    EXPECT_EQ(obj_.vertex_colours, m + 52 + 8 * 8);
    EXPECT_EQ(obj_.primitive_descriptors, m + 116 + 8 * 4);
    EXPECT_EQ(obj_.model_section14, m + 148 + 8 * 12);
    EXPECT_EQ(obj_.bounds_vertices, m + 244 + 16);
    EXPECT_EQ(obj_.projection_origin, m + 260 + 2 * 16);
    EXPECT_EQ(obj_.matrix_commands, m + 292 + 8);

    // The radius is the fourth value of section 14. The other two come from the origin [5, 60, 7,
    // 291]: its fourth value is taken as it is, and its second is raised by a sixteenth of the
    // fourth, 18 + 60 = 78.
    EXPECT_EQ(obj_.hit_cylinder.radius, 44);
    EXPECT_EQ(obj_.hit_cylinder.bounds_value1, 291);
    EXPECT_EQ(obj_.hit_cylinder.animation_id, (291 >> 4) + 60);
    EXPECT_EQ(Header()->shadow_radius, 0);
    EXPECT_EQ(Header()->visible_part_count, 8);  // vertex count less hidden parts (none)

    EXPECT_EQ(obj_.table_value2c, 0);
    EXPECT_EQ(obj_.table_value2e, 0);
    EXPECT_EQ(obj_.table_value30, 0);
    EXPECT_EQ(obj_.table_index, 1);
    // A diagonal of 4096 is the fixed-point form of one, so this is the identity rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(obj_.model_matrix.rotation[r][c], r == c ? 4096 : 0);
    EXPECT_EQ(obj_.flags_9C, 0);
    // A remaining count of -1 means that no fade is running; the fade tests see the same value
    // once a fade has finished. The default steps agree with the default duration: 128 / 50 is 2
    // in whole numbers.
    EXPECT_EQ(obj_.fade_remaining, -1);
    EXPECT_EQ(obj_.fade_duration, 50);
    EXPECT_EQ((std::vector<int>{obj_.fade_red_step, obj_.fade_green_step, obj_.fade_blue_step}),
              (std::vector<int>{2, 2, 2}));
    EXPECT_EQ((std::vector<int>{obj_.primitive_red, obj_.primitive_green, obj_.primitive_blue}),
              (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(obj_.variant_visible, 1);
    EXPECT_EQ(obj_.reserved9f, 1);
    EXPECT_EQ(obj_.animation_source, nullptr);
    EXPECT_EQ(obj_.animation_state, 0);
    EXPECT_EQ(obj_.animation_id, 0);
    for (const RenderRotationOverride& o : obj_.rotation_overrides) {
        EXPECT_EQ(o.matrix_index, 0);
        EXPECT_EQ(o.flags, 0);
    }
    EXPECT_EQ(obj_.animation_data, nullptr);
    EXPECT_EQ(obj_.active_matrix, nullptr);
}

TEST_F(ModelInstance, SetupPlacesEntriesThenIdentityMatricesAfterThePackets) {
    PlaceModel();
    // The entries start where the packets end, at 832. Two of them take 24 bytes, which puts the
    // matrices at 856.
    auto* entries = reinterpret_cast<RenderAnimationLookupEntry*>(block_.data() + modeltest::kTwoPartPacketBytes);
    ASSERT_EQ(obj_.animation_entries, entries);
    EXPECT_EQ(entries[0].animation_id, 0);
    // The radius is the fourth number of the part's "bound" and bounds_value1 is its "entry"
    // value; animation_id is the part's index.
    EXPECT_EQ(entries[0].radius, 7);
    EXPECT_EQ(entries[0].bounds_value1, 5);
    EXPECT_EQ(entries[1].animation_id, 1);
    EXPECT_EQ(entries[1].radius, 9);
    EXPECT_EQ(entries[1].bounds_value1, 6);
    ASSERT_EQ(obj_.matrices, reinterpret_cast<RenderMatrix*>(entries + 2));
    for (int p = 0; p < 2; ++p) {
        const RenderMatrix& mx = obj_.matrices[p];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(mx.rotation[r][c], r == c ? 4096 : 0);
            EXPECT_EQ(mx.translation[r], 0);
        }
        EXPECT_EQ(uint16_t(mx.reserved12), 0xCDCD);  // left as it was
    }
}

// Entries skip hidden parts (any `visible` other than 1) and parts whose
// second bound vertex has a negative pad; the hidden parts also lower the
// visible count.
TEST_F(ModelInstance, EntriesSkipHiddenAndUnmarkedParts) {
    // Part 1 is hidden by a `visible` of 2 and part 2 is unmarked by an entry of -1, which leaves
    // parts 0 and 3 with entries.
    ASSERT_TRUE(modeltest::BuildModel(R"({
      "parts": [
        {"vertex_start": 0, "vertex_count": 2, "bound": [10, 20, 30, 7], "entry": 5},
        {"vertex_start": 2, "vertex_count": 2, "visible": 2, "bound": [0, 0, 0, 8], "entry": 3},
        {"vertex_start": 4, "vertex_count": 1, "bound": [0, 0, 0, 4], "entry": -1},
        {"vertex_start": 5, "vertex_count": 1, "bound": [40, 50, 60, 9], "entry": 0}
      ],
      "vertices": [[0,0,0,0],[1,0,0,0],[2,0,0,0],[3,0,0,0],[4,0,0,0],[5,0,0,0]],
      "prims": [{"kind_class": 28, "corners": [0, 1, 2]}]
    })",
                                      &model_));
    uint32_t need = 0;
    ASSERT_EQ(Render_CheckModel(model_.data(), uint32_t(model_.size()), &need), 1);
    // One Gouraud triangle takes two packets of 40 bytes. The two skipped parts get no entry but
    // do keep a matrix, so there are two entries and four matrices: 80 + 24 + 128 = 232.
    ASSERT_EQ(need, 80u + 2 * 12 + 4 * 32);
    block_.assign(need, 0xCD);
    ASSERT_EQ(Render_SetupEntityPrims(&obj_, model_.data(), block_.data(), 0, 0, 0, 0, 0, &textures_, 1), 1);
    ASSERT_EQ(obj_.animation_entries, reinterpret_cast<RenderAnimationLookupEntry*>(block_.data() + 80));
    EXPECT_EQ(obj_.animation_entries[0].animation_id, 0);
    EXPECT_EQ(obj_.animation_entries[0].bounds_value1, 5);
    // The second entry carries part number 3, not its own position 1. Lookups by part therefore
    // have to compare ids and cannot index the table.
    EXPECT_EQ(obj_.animation_entries[1].animation_id, 3);
    EXPECT_EQ(obj_.animation_entries[1].radius, 9);
    // An entry value of 0 still counts as marked; it is the negative one that drops a part.
    EXPECT_EQ(obj_.animation_entries[1].bounds_value1, 0);
    EXPECT_EQ(obj_.matrices, reinterpret_cast<RenderMatrix*>(block_.data() + 80 + 24));
    // The count drops by one for the hidden part, not by that part's two vertices: 6 - 1 = 5.
    EXPECT_EQ(Header()->visible_part_count, 6 - 1);
}

TEST_F(ModelInstance, WithoutPacketsEntriesAndMatricesStartTheBlock) {
    // The block keeps its full size although no packets are built, so the part past the matrices
    // can be checked for stray writes.
    PlaceModel(0);
    EXPECT_EQ(obj_.draw_count, 0);
    EXPECT_EQ(obj_.animation_entries, reinterpret_cast<RenderAnimationLookupEntry*>(block_.data()));
    EXPECT_EQ(obj_.matrices, reinterpret_cast<RenderMatrix*>(block_.data() + 24));
    EXPECT_EQ(obj_.matrices[1].rotation[2][2], 4096);
    // Nothing past the matrices was written: no packet heads anywhere.
    for (size_t i = 24 + 64; i < block_.size(); ++i) ASSERT_EQ(block_[i], 0xCD) << "byte " << i;
    // With no packets to fade, both fade calls report finished at once, so a caller that waits for
    // a 1 does not wait for ever.
    EXPECT_EQ(Render_ColorEntity(&obj_), 1);
    EXPECT_EQ(Render_TickObject(&obj_), 1);
}

// --------------------------------------------------------------- relocation --

struct RelocateCase {
    const char* name;
    // A texture destination in video memory, with the palette row given separately.
    int x, y, row;
    // Amounts added to the packet fields. A page is 64 wide and the half at y = 256 adds 16 to its
    // number; a palette row is worth 64 in the clut field.
    int page_delta, clut_delta;
    bool lower_v;  // every v less 128, and one more page for v0 >= 128
};

class Relocate : public ModelInstance, public ::testing::WithParamInterface<RelocateCase> {};

TEST_P(Relocate, MovesPagesAndPalettesOfTexturedPacketsInBothBuffers) {
    const RelocateCase& c = GetParam();
    // An init_count of 1 makes set-up run the relocation right after it has filled the packets.
    PlaceModel(1, 1, c.x, c.y, c.row);
    // The values the JSON gives to primitives 0 to 3, before the move.
    const uint16_t pages[4] = {8, 9, 10, 11};
    const uint16_t cluts[4] = {28800, 28801, 28802, 28803};
    for (int p = 0; p < 4; ++p) {
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE(std::to_string(p) + "/" + std::to_string(b));
            // Only primitive 3 has v0 in the upper half of its page (140).
            const int extra = c.lower_v && p == 3 ? 1 : 0;
            // In the LowerHalf case primitive 3 goes from page 11 to 11 + 3 + 1 = 15, while
            // primitive 2, whose v0 is 22, goes from 10 to 13.
            EXPECT_EQ(PageBits(p, b), pages[p] + c.page_delta + extra);
            EXPECT_EQ(Clut(p, b), uint16_t(cluts[p] + c.clut_delta));
        }
    }
    const int dv = c.lower_v ? 128 : 0;
    for (int b = 0; b < 2; ++b) {
        const RenderPacket34* q = Textured34(1, b);
        // The subtraction wraps within a byte: 12 - 128 is stored as 140, and in the triangle
        // below 140 becomes 12 and 36 becomes 164. The extra page depends on v0 alone, but every v
        // is shifted.
        EXPECT_EQ((std::vector<int>{q->v0, q->v1, q->v2, q->v3}),
                  (std::vector<int>{uint8_t(12 - dv), uint8_t(14 - dv), uint8_t(16 - dv), uint8_t(18 - dv)}));
        EXPECT_EQ(q->u0, 11);
        const RenderPacket28* t = Textured28(3, b);
        EXPECT_EQ((std::vector<int>{t->v0, t->v1, t->v2}),
                  (std::vector<int>{uint8_t(140 - dv), uint8_t(170 - dv), uint8_t(36 - dv)}));
    }
    // Gouraud packets carry no texture: their words are untouched.
    EXPECT_EQ(Colour(4, 0, 1)->code, 0xCD);
}

// The deltas are counted from page 8 and row 450. For x = 960, y = 256 the page is 15 + 16 = 31,
// so the delta is 23, and row 448 gives (448 - 450) * 64 = -128. For x = 704 the page is 11, a
// delta of 3, and y = 128 asks for the shift in v. For x = 640 it is 10, a delta of 2, and row 451
// gives 64.
INSTANTIATE_TEST_SUITE_P(ModelInstance, Relocate,
                         ::testing::Values(RelocateCase{"PlayerPage", 960, 256, 448, 23, -128, false},
                                           RelocateCase{"LowerHalf", 704, 128, 450, 3, 0, true},
                                           RelocateCase{"UpperRow", 640, 0, 451, 2, 64, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelInstance, RelocatingToThePlayerPageTwiceMovesOnce) {
    PlaceModel(1, 1, 960, 256, 448);
    ASSERT_EQ(PageBits(0, 0), 31);
    const std::vector<uint8_t> once = block_;
    // Relocation adds to whatever the packets hold, so an unguarded repeat would move the pages by
    // another 23. The whole block is compared, to catch a change in any field.
    Render_InitPrimBlock(&obj_, 960, 256, 0, 448);
    EXPECT_EQ(block_, once);
    // Another column is not recognised as done.
    Render_InitPrimBlock(&obj_, 896, 256, 0, 450);
    // Column 896 is page 14 + 16 = 30, a delta of 22, and it is added to the page that was already
    // moved: 31 + 22 = 53.
    EXPECT_EQ(PageBits(0, 0), 31 + 22);
}

// ------------------------------------------------------------------- fades --

TEST_F(ModelInstance, InterpRateSetsDurationAndSteps) {
    PlaceModel();
    struct Case {
        int frames, duration, step;
    };
    // The frame count is held to 1..127 and the step is 128 divided by it in whole numbers, so 3
    // gives 42 and 127 gives 1. Zero and negative counts become 1, which also keeps the division
    // from dividing by zero.
    for (const Case& c : {Case{0, 1, 128}, Case{1, 1, 128}, Case{3, 3, 42}, Case{64, 64, 2}, Case{127, 127, 1},
                          Case{128, 127, 1}, Case{256, 127, 1}, Case{1000, 127, 1}, Case{-1, 1, 128},
                          Case{INT32_MIN, 1, 128}}) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(Anim_SetInterpRate(&obj_, c.frames), c.step);
        EXPECT_EQ(obj_.fade_duration, c.duration);
        EXPECT_EQ((std::vector<int>{obj_.fade_red_step, obj_.fade_green_step, obj_.fade_blue_step}),
                  (std::vector<int>{c.step, c.step, c.step}));
    }
}

// Over a fade of four frames: start, second buffer, one step down, the last
// frame (primitives stop being built), then finished.
TEST_F(ModelInstance, FadeOutRunsItsFramesAndFinishes) {
    PlaceModel();
    obj_.fade_duration = 4;
    // Red and blue start above 128 and green below it, so clamping can be told apart from merely
    // setting the colour to 128.
    obj_.primitive_red = 200;
    obj_.primitive_green = 100;
    obj_.primitive_blue = 255;
    struct Frame {
        int result, remaining, red, green, blue, visible;
    };
    // The start takes its steps from the clamped colour: 128 / 4 = 32 and 100 / 4 = 25. The colour
    // holds for a second frame so that both buffers get the starting shade, then steps down once,
    // and holds again on the last frame.
    const Frame frames[] = {
        {0, 3, 128, 100, 128, 1},  // clamped to 128; steps 32, 25, 32
        {0, 2, 128, 100, 128, 1},  // the other buffer
        {0, 1, 96, 75, 96, 1},     // one step down
        {0, 0, 96, 75, 96, 0},     // last frame
        {1, -1, 96, 75, 96, 0},    // finished
    };
    int f = 0;
    for (const Frame& e : frames) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // The draw slot flips before each call, as it does between real frames, so the fade
        // reaches both packet buffers.
        g_ActiveDrawSlot = f++ & 1;
        EXPECT_EQ(Render_ColorEntity(&obj_), e.result);
        EXPECT_EQ(obj_.fade_remaining, e.remaining);
        EXPECT_EQ((std::vector<int>{obj_.fade_red, obj_.fade_green, obj_.fade_blue}),
                  (std::vector<int>{e.red, e.green, e.blue}));
        EXPECT_EQ(obj_.variant_visible, e.visible);
        // The shared fade colour must be back at neutral grey after each call, or whatever is lit
        // next would take on this model's fade.
        EXPECT_EQ(g_RenderFadeColour, 0x808080u);
    }
    // The clamped values are stored back in the instance, and the steps replace the 2s that set-up
    // left.
    EXPECT_EQ((std::vector<int>{obj_.primitive_red, obj_.primitive_green, obj_.primitive_blue}),
              (std::vector<int>{128, 100, 128}));
    EXPECT_EQ((std::vector<int>{obj_.fade_red_step, obj_.fade_green_step, obj_.fade_blue_step}),
              (std::vector<int>{32, 25, 32}));
    // Both buffers were made additive: semi-transparent, blend rate 1.
    for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < kPrims; ++p) EXPECT_TRUE(Code(p, b) & 0x02) << p << "/" << b;
        // The blend rate is the two-bit field at bits 5 and 6 of the page bits.
        EXPECT_EQ((PageBits(0, b) >> 5) & 3, 1);
        EXPECT_EQ((PageBits(3, b) >> 5) & 3, 1);
    }
}

TEST_F(ModelInstance, FadeOutStepsBelowZeroStopAtZero) {
    PlaceModel();
    struct Case {
        uint8_t channel, step, expected;
    };
    for (const Case& c : {Case{100, 32, 68}, Case{32, 32, 0}, Case{5, 10, 0}, Case{128, 1, 127}}) {
        SCOPED_TRACE(int(c.channel));
        obj_.fade_duration = 10;
        // With 5 of 10 frames left the fade is neither starting nor on its last frame, so one call
        // makes exactly one step. A channel of 5 less a step of 10 must stop at 0 instead of
        // wrapping to 251.
        obj_.fade_remaining = 5;  // a middle frame
        obj_.fade_red = obj_.fade_green = obj_.fade_blue = c.channel;
        obj_.fade_red_step = obj_.fade_green_step = obj_.fade_blue_step = c.step;
        EXPECT_EQ(Render_ColorEntity(&obj_), 0);
        EXPECT_EQ(obj_.fade_red, c.expected);
        EXPECT_EQ(obj_.fade_blue, c.expected);
        EXPECT_EQ(obj_.fade_remaining, 4);
    }
}

class FadeIn : public ModelInstance, public ::testing::WithParamInterface<int> {};

TEST_P(FadeIn, ReachesFullColourAfterItsFramesAndEndsOpaque) {
    const int n = GetParam();
    PlaceModel();
    // Cut-plane colouring on: the relit colours are not copied back, so the
    // black the start paints stays visible.
    obj_.flags_9C = 0x0200 | 0x0004 | 0x0008;
    obj_.variant_visible = 0;
    // A value other than the default, to show that painting the packets black does not overwrite
    // the instance's stored colour.
    obj_.primitive_red = 90;
    // This must follow PlaceModel, which puts the duration back to 50.
    Anim_SetInterpRate(&obj_, n);
    for (int f = 0; f < n; ++f) {
        g_ActiveDrawSlot = f & 1;
        ASSERT_EQ(Render_TickObject(&obj_), 0) << "frame " << f;
        if (f == 0) {
            // Started: visible again, the current buffer black, codes kept.
            EXPECT_EQ(obj_.flags_9C & 0x0200, 0);
            EXPECT_EQ(obj_.variant_visible, 1);
            EXPECT_EQ(obj_.primitive_red, 90);
            for (int p = 0; p < kPrims; ++p) {
                for (int c = 0; c < Corners(kClass[p]); ++c) {
                    const RenderPacketValue* v = Colour(p, 0, c);
                    EXPECT_EQ(v->r | v->g | v->b, 0) << p << "/" << c;
                }
                // The codes are compared without bit 0x02, since the fade has made just the
                // current buffer semi-transparent and the other still has the bits of set-up.
                EXPECT_EQ(Code(p, 0) & ~0x02, Code(p, 1) & ~0x02);
                EXPECT_TRUE(Code(p, 0) & 0x02);
            }
        }
        EXPECT_EQ(g_RenderFadeColour, 0x808080u);
    }
    // The first tick already moves the colour, so n ticks make n steps: 16 frames of 8 come to
    // 128.
    EXPECT_EQ((std::vector<int>{obj_.fade_red, obj_.fade_green, obj_.fade_blue}),
              (std::vector<int>{128, 128, 128}));
    // The alternation goes on for one more tick, the one that reports the end. It draws no further
    // step but restores the buffer it runs on.
    g_ActiveDrawSlot = n & 1;
    EXPECT_EQ(Render_TickObject(&obj_), 1);
    EXPECT_EQ(obj_.fade_remaining, -1);
    EXPECT_EQ(obj_.flags_9C & 0x0820, 0x0820);
    // The finishing buffer is opaque again at blend rate 0, save the
    // semi-transparent kinds.
    const int b = n & 1;
    for (int p = 0; p < kPrims; ++p) EXPECT_EQ((Code(p, b) & 0x02) != 0, kSemi[p]) << p;
    EXPECT_EQ((PageBits(0, b) >> 5) & 3, 0);
}

// These lengths divide 128 exactly, so the steps add up to full colour with nothing left over.
// Lengths with a remainder are covered by LongFade.
INSTANTIATE_TEST_SUITE_P(ModelInstance, FadeIn, ::testing::Values(1, 2, 4, 16, 64));

// A fade's length lives in a signed byte. Lengths it cannot hold run as the
// longest it can (a negative one as the shortest): every frame moves the
// model's fade colour and relights it, and the fade ends, so a script waiting
// on it goes on.
struct LongFadeCase {
    int32_t frames;
    int duration;  // frames the fade runs before it reports finished
};

class LongFade : public ModelInstance, public ::testing::WithParamInterface<LongFadeCase> {
protected:
    // The colour of the first corner of the first textured primitive in the
    // current buffer, as the relight left it (textured corners are lit from
    // the fade colour).
    uint32_t Lit() {
        // The three channels are packed into one number for comparison. They fade together by
        // equal steps, so a larger number means a brighter colour.
        const RenderPacketValue* v = Colour(0, g_ActiveDrawSlot & 1, 0);
        return uint32_t(v->r) | uint32_t(v->g) << 8 | uint32_t(v->b) << 16;
    }
    static constexpr int kGiveUp = 300;  // well past any length a byte holds
};

TEST_P(LongFade, FadeInMovesEveryFrameAndEnds) {
    const LongFadeCase c = GetParam();
    PlaceModel();
    obj_.shade = 255;  // the relit colours follow the fade colour
    obj_.flags_9C = 0x0200 | 0x0004;
    // The returned step is the amount each frame must add: 1 for the long fades, 128 for the
    // negative lengths that run as a single frame.
    const int step = Anim_SetInterpRate(&obj_, c.frames);
    int f = 0, before = 0;  // the fade starts from black
    uint32_t first_lit = 0, last_lit = 0;
    for (; f < kGiveUp; ++f) {
        g_ActiveDrawSlot = f & 1;
        // The loop counts the ticks that were still running, so f ends equal to the duration. A
        // fade that did not end would stop at kGiveUp and fail the check below.
        if (Render_TickObject(&obj_) == 1) break;
        ASSERT_EQ(obj_.fade_red, before + step) << "frame " << f;
        before = obj_.fade_red;
        (f == 0 ? first_lit : last_lit) = Lit();
    }
    EXPECT_EQ(f, c.duration);
    EXPECT_EQ(obj_.fade_remaining, -1);
    // With 127 frames of step 1 the colour ends at 127, one short of 128, because the division
    // drops its remainder.
    EXPECT_EQ(obj_.fade_red, c.duration * step);
    // A one-frame fade sets first_lit and leaves last_lit at 0, so there is nothing to compare.
    if (c.duration > 1) {
        EXPECT_GT(last_lit, first_lit);
    }
}

TEST_P(LongFade, FadeOutEnds) {
    const LongFadeCase c = GetParam();
    PlaceModel();
    obj_.flags_9C = 0x0002;
    Anim_SetInterpRate(&obj_, c.frames);
    int f = 0;
    for (; f < kGiveUp; ++f) {
        g_ActiveDrawSlot = f & 1;
        if (Render_ColorEntity(&obj_) == 1) break;
    }
    EXPECT_EQ(f, c.duration);
    EXPECT_EQ(obj_.fade_remaining, -1);
    // In a one-frame fade the starting frame is also the last one, so visibility is checked for
    // the longer fades.
    if (c.duration > 1) {
        EXPECT_EQ(obj_.variant_visible, 0);  // its last frame stopped the primitives
    }
}

INSTANTIATE_TEST_SUITE_P(ModelInstance, LongFade,
                         ::testing::Values(LongFadeCase{127, 127}, LongFadeCase{128, 127}, LongFadeCase{200, 127},
                                           LongFadeCase{255, 127}, LongFadeCase{256, 127},
                                           LongFadeCase{1000, 127}, LongFadeCase{INT32_MAX, 127},
                                           LongFadeCase{-1, 1}, LongFadeCase{-200, 1}),
                         [](const auto& info) {
                             const int32_t n = info.param.frames;
                             // A test name cannot contain a minus sign, so -200 becomes
                             // "Minus200". Negating in 64 bits keeps the lowest 32-bit value from
                             // overflowing.
                             return (n < 0 ? "Minus" : "") + std::to_string(n < 0 ? -int64_t(n) : n);
                         });

// ------------------------------------------------------------ buffer edits --

TEST_F(ModelInstance, BlendModeEditsOnlyTheCurrentBuffer) {
    PlaceModel();
    g_ActiveDrawSlot = 1;
    // With slot 1 active the edit goes to buffer 1, and buffer 0 still has to show the pattern of
    // set-up.
    Render_SetEntityBlendMode(&obj_, 1);
    for (int p = 0; p < kPrims; ++p) {
        EXPECT_TRUE(Code(p, 1) & 0x02) << p;
        EXPECT_EQ((Code(p, 0) & 0x02) != 0, kSemi[p]) << p;
    }
    // Mode 0 returns each primitive to its own kind; it does not simply clear bit 0x02, since the
    // odd primitives must remain semi-transparent.
    Render_SetEntityBlendMode(&obj_, 0);
    for (int p = 0; p < kPrims; ++p) EXPECT_EQ((Code(p, 1) & 0x02) != 0, kSemi[p]) << p;
}

TEST_F(ModelInstance, TexturePageMovesTheBlendRateOfTheCurrentBuffer) {
    PlaceModel();
    g_ActiveDrawSlot = 1;
    // The rate is placed in bits 5 and 6, so rate 2 adds 64 to page bits whose rate was 0: 8
    // becomes 72.
    Render_SetObjectTexturePage(&obj_, 2);
    const uint16_t pages[4] = {8, 9, 10, 11};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(PageBits(p, 1), pages[p] + 64) << p;
        EXPECT_EQ(PageBits(p, 0), pages[p]) << p;
    }
    Render_SetObjectTexturePage(&obj_, 2);  // already there
    EXPECT_EQ(PageBits(0, 1), 8 + 64);
    // The field is replaced, not added to: going from rate 2 to rate 1 gives 11 + 32 = 43, with
    // the page number itself kept.
    Render_SetObjectTexturePage(&obj_, 1);
    EXPECT_EQ(PageBits(3, 1), 11 + 32);
}

TEST_F(ModelInstance, FadeColourPaintsTheCurrentBufferKeepingCodes) {
    PlaceModel();
    g_ActiveDrawSlot = 1;
    // A copy of primitive 0's buffer-0 packet, whose 64 bytes open the block, to show that the
    // buffer not being painted stays as it was.
    std::vector<uint8_t> other(block_.begin(), block_.begin() + 64);
    Render_FadeEntityColor(&obj_, 10, 20, 30);
    EXPECT_EQ((std::vector<int>{obj_.primitive_red, obj_.primitive_green, obj_.primitive_blue}),
              (std::vector<int>{10, 20, 30}));
    for (int p = 0; p < kPrims; ++p) {
        for (int c = 0; c < Corners(kClass[p]); ++c) {
            const RenderPacketValue* v = Colour(p, 1, c);
            EXPECT_EQ((std::vector<int>{v->r, v->g, v->b}), (std::vector<int>{10, 20, 30})) << p << "/" << c;
        }
        EXPECT_EQ(Code(p, 1), Code(p, 0));
    }
    EXPECT_EQ(std::vector<uint8_t>(block_.begin(), block_.begin() + 64), other);
}

TEST_F(ModelInstance, TextureOffsetsMoveBothBuffers) {
    PlaceModel();
    // The coordinates wrap within a byte: u0 is 11 + 250 = 261, stored as 5, and the triangle's u2
    // is 35 + 250 = 285, stored as 29. The last argument is read as a signed byte, so 0xFF takes
    // clut 28801 down to 28800.
    Render_OffsetObjectTextureCoordinates(&obj_, 250, 3, 0xFF);  // clut offset -1
    for (int b = 0; b < 2; ++b) {
        const RenderPacket34* q = Textured34(1, b);
        EXPECT_EQ((std::vector<int>{q->u0, q->v0, q->u3, q->v3}), (std::vector<int>{5, 15, 11, 21}));
        EXPECT_EQ(q->clut, 28800);
        const RenderPacket28* t = Textured28(3, b);
        EXPECT_EQ((std::vector<int>{t->u2, t->v2}), (std::vector<int>{29, 39}));
        EXPECT_EQ(t->clut, 28802);
    }
}

// Nothing touches packets of an instance without model data or packets, and
// the fades then report finished.
TEST_F(ModelInstance, PacketOperationsLeaveAnUndrawableInstanceAlone) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        // Packets are built first and the instance is then made undrawable, so the block holds
        // real packets that a missed guard would alter.
        PlaceModel();
        if (variant == 0) {
            obj_.draw_count = 0;
        } else {
            obj_.header = nullptr;
        }
        const std::vector<uint8_t> before = block_;
        Render_SetEntityBlendMode(&obj_, 1);
        Render_SetObjectTexturePage(&obj_, 3);
        Render_FadeEntityColor(&obj_, 1, 2, 3);
        Render_OffsetObjectTextureCoordinates(&obj_, 1, 1, 1);
        Render_InitPrimBlock(&obj_, 960, 256, 0, 448);
        EXPECT_EQ(Render_ColorEntity(&obj_), 1);
        EXPECT_EQ(Render_TickObject(&obj_), 1);
        EXPECT_EQ(block_, before);
        // The stored colour is also untouched: the request for 1, 2, 3 was dropped whole, not just
        // its painting.
        EXPECT_EQ(obj_.primitive_red, 128);
    }
}

// ------------------------------------------------------- links and entries --

TEST_F(ModelInstance, LinksGiveTwoPartModelsTheirOwnStates) {
    PlaceModel();
    RenderObjectEntity source{};
    struct Case {
        int parts, linked, cleared;
    };
    // Two parts give state 3 while linked and 2 once cleared; the counts on either side of two
    // give 1 and 0. Clearing therefore does not return a two-part model to the 0 that set-up
    // wrote.
    for (const Case& c : {Case{2, 3, 2}, Case{1, 1, 0}, Case{3, 1, 0}}) {
        SCOPED_TRACE(c.parts);
        // The part count is patched in the header, so one model serves the three cases.
        Header()->part_count = uint8_t(c.parts);
        EXPECT_EQ(Render_SetObjectAnim(&obj_, &source, 7), c.linked);
        EXPECT_EQ(obj_.animation_state, c.linked);
        EXPECT_EQ(obj_.animation_source, &source);
        EXPECT_EQ(obj_.animation_id, 7);
        Render_ClearObjectAnim(&obj_);
        EXPECT_EQ(obj_.animation_state, c.cleared);
        EXPECT_EQ(obj_.animation_source, nullptr);
    }
}

TEST_F(ModelInstance, FindAnimEntrySearchesTheCountedEntries) {
    PlaceModel();
    obj_.animation_entries[1].value0 = -5;
    obj_.animation_entries[1].value1 = 6;
    obj_.animation_entries[1].value2 = 700;
    int32_t out[3] = {9, 9, 9};
    EXPECT_EQ(Render_FindAnimEntry(&obj_, 1, out), 1);
    EXPECT_EQ((std::vector<int32_t>{out[0], out[1], out[2]}), (std::vector<int32_t>{-5, 6, 700}));
    // No part has number 2, so the search fails and returns 0.
    EXPECT_EQ(Render_FindAnimEntry(&obj_, 2, out), 0);
    // The search is bounded by the count in the model header, not by what lies in the block, where
    // part 1's entry still is.
    Header()->animation_entry_count = 1;  // part 1's entry is past the count
    EXPECT_EQ(Render_FindAnimEntry(&obj_, 1, out), 0);
    Header()->animation_entry_count = 0;
    EXPECT_EQ(Render_FindAnimEntry(&obj_, 0, out), 0);
}

TEST_F(ModelInstance, BoundPointInstanceTakesTheOwnersBoundPoint) {
    PlaceModel();
    RenderObjectEntity bound{};
    // The header starts non-null so that the null expected below shows that the call clears it.
    bound.header = obj_.header;
    Render_InitObjectFromTable(&bound, &obj_, 1);
    EXPECT_EQ(bound.header, nullptr);
    EXPECT_EQ(bound.animation_source, &obj_);
    EXPECT_EQ(bound.table_index, 1);
    // Part 1's bound is [1, 2, 3, 9]. The third coordinate is raised by the radius to 12, and the
    // radius itself goes to the hit cylinder.
    EXPECT_EQ((std::vector<int>{bound.table_value2c, bound.table_value2e, bound.table_value30}),
              (std::vector<int>{1, 2, 3 + 9}));
    EXPECT_EQ(bound.hit_cylinder.radius, 9);
}

// A script can bind to an actor without a model or to a part its model
// lacks: the instance is made with no bound point instead of reading past
// the owner's table.
TEST_F(ModelInstance, BoundPointInstanceOfAMissingPartHasNoBoundPoint) {
    PlaceModel();
    RenderObjectEntity modelless{};
    const int parts = Header()->part_count;
    struct Case {
        RenderObjectEntity* owner;
        // The first index equals the part count, the smallest one out of range; then come a
        // negative and a very large index, and last an owner whose header is null.
        int32_t index;
    } cases[] = {{&obj_, parts}, {&obj_, -1}, {&obj_, 0x7FFF}, {&modelless, 0}};
    for (const Case& c : cases) {
        RenderObjectEntity bound{};
        // Leftover values of 77 show that the missing bound point is written as zeros and not just
        // skipped.
        bound.table_value2c = bound.table_value2e = bound.table_value30 = 77;
        bound.hit_cylinder.radius = 77;
        Render_InitObjectFromTable(&bound, c.owner, c.index);
        EXPECT_EQ(bound.animation_source, c.owner);
        // The requested index is kept even when it is out of range, cut to 16 bits: -1 is stored
        // as 65535.
        EXPECT_EQ(bound.table_index, uint16_t(c.index));
        EXPECT_EQ((std::vector<int>{bound.table_value2c, bound.table_value2e, bound.table_value30,
                                    bound.hit_cylinder.radius}),
                  (std::vector<int>{0, 0, 0, 0}))
            << c.index;
        Render_TransformSkinnedVertices(&bound, nullptr);  // skipped: no point to place
    }
}

TEST_F(ModelInstance, CopyMatrixBlockCopiesRotationAndTranslation) {
    RenderMatrix src[2], dst[2];
    std::memset(src, 0x11, sizeof src);
    std::memset(dst, 0x77, sizeof dst);
    // A negative rotation term and a translation beyond 16 bits check that sign and width survive
    // the copy.
    src[1].rotation[2][1] = -3;
    src[1].translation[2] = -100000;
    // The return value is the source position just past the last matrix copied.
    EXPECT_EQ(Render_CopyMatrixBlock(src, dst, 2), src + 2);
    EXPECT_EQ(dst[1].rotation[2][1], -3);
    EXPECT_EQ(dst[1].translation[2], -100000);
    EXPECT_EQ(dst[0].rotation[0][0], 0x1111);
    EXPECT_EQ(uint16_t(dst[0].reserved12), 0x7777);  // not part of a matrix
}

// ------------------------------------------------------ interpolation pairs --

// The pairs are seen through the interpolation matcher: a primitive drawn
// from buffer 0 one frame and from buffer 1 the next, at the same place, is
// matched only when the two packets are one pair with its history.
class InterpolationPairs : public ModelInstance {
protected:
    // The table of packets is cleared here, before the test calls PlaceModel, because set-up is
    // what registers the pairs; clearing it afterwards would drop them.
    void SetUp() override {
        ModelInstance::SetUp();
        saved_enabled_ = interpolation_enabled;
        interpolation_enabled = true;
        Lumo_GpuClearInterpolationPackets();
    }
    void TearDown() override {
        // The table is emptied while block_ still exists, so no registered packet address outlives
        // the block and gets mistaken for a later test's packet.
        Lumo_GpuClearInterpolationPackets();
        interpolation_enabled = saved_enabled_;
        ModelInstance::TearDown();
    }
    // One frame drawing primitive `prim` of `buffer`; the frame's matches.
    uint32_t Frame(int prim, int buffer) {
        // The order matters: open the frame, set the camera, copy the packet so that its slot is
        // known to the matcher, fill the vertices, then match.
        Lumo_GpuBeginInterpolationFrame();
        Lumo_GpuSetInterpolationCamera(0, 0);
        // The packet is named by the address just past its 16-byte head, where its first colour
        // word lies.
        Lumo_GpuCopyInterpolationPacket(Packet(prim, buffer) + 16, &slot_[0]);
        const int n = Corners(kClass[prim]);
        for (int k = 0; k < n; ++k) {
            Vertex& v = vertex_buf[k];
            v = Vertex{};
            // The positions and the camera are the same in each call, so whether a match is found
            // depends on which packets were drawn.
            v.x = int16_t(50 + 8 * k);
            v.y = int16_t(40 + 4 * k);
            v.t = kVertexPolygon;
            v.r = v.g = v.b = v.a = 255;
        }
        InterpMatchPrimitive(&slot_[0], 0, n);
        return interp_matches;
    }
    uint64_t slot_[4] = {};
    bool saved_enabled_ = false;
};

TEST_F(InterpolationPairs, EveryPrimitivePairsItsTwoBuffers) {
    PlaceModel();
    for (int p = 0; p < kPrims; ++p) {
        SCOPED_TRACE(p);
        Frame(p, 0);
        // The frame just before drew buffer 0 of the same primitive, so its buffer-1 packet finds
        // that history and counts one match.
        EXPECT_EQ(Frame(p, 1), 1u);
        // Another primitive's packet is no partner.
        Frame(p, 0);
        // Buffer 0 is drawn again first to give the matcher a fresh previous frame. The modulo
        // pairs primitive 7 with primitive 0.
        EXPECT_EQ(Frame((p + 1) % kPrims, 1), 0u);
    }
}

TEST_F(InterpolationPairs, EnsureKeepsHistoryAndRegisterStartsAfresh) {
    PlaceModel();
    Frame(0, 0);
    // Passing 0 keeps pairs that are already registered along with their history, so the next
    // frame still matches.
    Render_RegisterInterpolationPackets(&obj_, 0);
    EXPECT_EQ(Frame(0, 1), 1u);
    // Passing 1 registers the pairs anew and drops that history, so the following frame finds
    // nothing to match although the packets are the same.
    Render_RegisterInterpolationPackets(&obj_, 1);
    EXPECT_EQ(Frame(0, 0), 0u);
}

}  // namespace
