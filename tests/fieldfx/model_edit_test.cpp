// The effect model's colour and texture-coordinate edits, the packed vertex
// transform, and every model call on a missing model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model_fixture.h"

namespace modeltest {
namespace {

using ModelEdit = ModelFixture;

// Edits models in place and reads the bytes back to see what changed. Colored builds one flat
// triangle and one flat quad around a given colour list, and ColorsOf, UvsOf and Same fetch and
// compare the edited parts. Two kinds of state outlive a call: the scroll offsets kept in the
// model itself, and the global colour backup that a save fills and a restore reads, so a save has
// to come before its restore. The final test fills that global state with known marks and checks
// that null models leave them alone.
ModelSpec Colored(std::vector<Color> colors) {
    ModelSpec s;
    s.colors = std::move(colors);
    s.vertices = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {100, 100, 0, 0}};
    s.groups[0].push_back({{0, 1, 2}, {0x0102, 0xFF10, 0x80F0}});
    s.groups[2].push_back({{0, 1, 2, 3}, {0x0000, 0x00FF, 0xFF00, 0x7F7F}});
    return s;
}

std::vector<Color> ColorsOf(FieldTexturedModel* m) {
    std::vector<Color> out;
    // The colour offset counts bytes from the start of the model, and each colour takes four
    // bytes, of which the last is the code byte left out here.
    const auto* c = reinterpret_cast<const uint8_t*>(m) + m->colorOffset;
    for (int k = 0; k < m->colorCount; ++k) out.push_back({c[4 * k], c[4 * k + 1], c[4 * k + 2]});
    return out;
}

std::vector<uint16_t> UvsOf(FieldTexturedModel* m) {
    std::vector<uint16_t> out;
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    // One triangle's three uv words, then one quad's four.
    for (size_t at : {22u, 24u, 26u, 36u, 38u, 40u, 42u}) out.push_back(uint16_t(b[at] | b[at + 1] << 8));
    return out;
}

bool Same(const std::vector<Color>& a, const std::vector<Color>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].r != b[k].r || a[k].g != b[k].g || a[k].b != b[k].b) return false;
    return true;
}

TEST_F(ModelEdit, ColourEditsClampAndSaturate) {
    // The values sit around the limits: 0 and 255 are the ends of a byte, while 127 and 128 lie on
    // either side of the point where doubling saturates.
    const std::vector<Color> start = {{0, 1, 127}, {128, 200, 255}};
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*edit)(FieldTexturedModel*);
        std::vector<Color> want;
    };
    // Scaling multiplies by the factor and divides by 128, dropping the fraction: at 64, 127
    // becomes 63 and 1 becomes 0. At 65535 even 1 saturates to 255, but 0 stays 0.
    const Case cases[] = {
        {"shift -300", [](FieldTexturedModel* m) { FieldFx_ModelShiftColors(m, -300, -300, -300); },
         {{0, 0, 0}, {0, 0, 0}}},
        {"shift +300", [](FieldTexturedModel* m) { FieldFx_ModelShiftColors(m, 300, 300, 300); },
         {{255, 255, 255}, {255, 255, 255}}},
        {"shift by component", [](FieldTexturedModel* m) { FieldFx_ModelShiftColors(m, 1, -1, 128); },
         {{1, 0, 255}, {129, 199, 255}}},
        {"scale 128 keeps them", [](FieldTexturedModel* m) { FieldFx_ModelScaleColors(m, 128); },
         {{0, 1, 127}, {128, 200, 255}}},
        // 127 x 256 = 32512 stays below 32768; 128 x 256 reaches it.
        {"scale 256 doubles up to 255", [](FieldTexturedModel* m) { FieldFx_ModelScaleColors(m, 256); },
         {{0, 2, 254}, {255, 255, 255}}},
        {"scale 64 halves", [](FieldTexturedModel* m) { FieldFx_ModelScaleColors(m, 64); },
         {{0, 0, 63}, {64, 100, 127}}},
        {"scale 65535", [](FieldTexturedModel* m) { FieldFx_ModelScaleColors(m, 65535); },
         {{0, 255, 255}, {255, 255, 255}}},
        {"set", [](FieldTexturedModel* m) { FieldFx_ModelSetColors(m, 9, 8, 7); }, {{9, 8, 7}, {9, 8, 7}}},
    };
    for (const Case& c : cases) {
        ModelBlock block(Build(Colored(start)));
        c.edit(block.model());
        EXPECT_TRUE(Same(ColorsOf(block.model()), c.want)) << c.what;
        // The code byte is the model's, not a colour.
        EXPECT_EQ(block.bytes()[block.model()->colorOffset + 3], 0) << c.what;
    }
}

TEST_F(ModelEdit, ScrollMovesTheCoordinatesOnlyOnAChangeAndAlwaysResetsTheBias) {
    struct Case {
        const char* what;
        std::vector<std::array<uint8_t, 2>> calls;
        int du, dv;
    };
    // The arguments are a step to add, not a position: (4, 0) then (5, 0) adds both, giving 9. A
    // repeat of the pair stored in the model adds nothing.
    const Case cases[] = {
        {"(4, 0) twice moves by 4 once", {{{4, 0}}, {{4, 0}}}, 4, 0},
        {"(4, 0) then (5, 0) moves by 9", {{{4, 0}}, {{5, 0}}}, 9, 0},
        {"(0, 0) on a fresh model does nothing", {{{0, 0}}}, 0, 0},
        {"bytes wrap on their own", {{{200, 130}}}, 200, 130},
    };
    for (const Case& c : cases) {
        ModelBlock block(Build(Colored({{1, 2, 3}})));
        const std::vector<uint16_t> before = UvsOf(block.model());
        for (const auto& call : c.calls) {
            // Set again before each call so that the reset shows even when the call leaves the
            // coordinates alone.
            FieldFx_ModelSetDepthBias(-77);
            FieldFx_ModelScrollUv(block.model(), call[0], call[1]);
            EXPECT_EQ(g_FieldFxModelDepthBias, 0) << c.what;
        }
        const std::vector<uint16_t> after = UvsOf(block.model());
        for (size_t k = 0; k < before.size(); ++k) {
            // u and v are compared as separate bytes because no carry may pass between them: the
            // word 0x00FF moved by (4, 0) becomes 0x0003, not 0x0103.
            EXPECT_EQ(after[k] & 0xFF, (before[k] + c.du) & 0xFF) << c.what << " uv " << k;
            EXPECT_EQ(after[k] >> 8, ((before[k] >> 8) + c.dv) & 0xFF) << c.what << " uv " << k;
        }
        // The model remembers the last pair passed, not the total moved: after (4, 0) and (5, 0)
        // it holds 5.
        EXPECT_EQ(block.model()->uOffset, c.calls.back()[0]) << c.what;
        EXPECT_EQ(block.model()->vOffset, c.calls.back()[1]) << c.what;
    }
}

TEST_F(ModelEdit, SaveAndRestoreCoverAtMost256Colours) {
    std::vector<Color> colors;
    // The first 256 colours all differ, so one restored to the wrong place would be noticed.
    for (int k = 0; k < 300; ++k) colors.push_back({uint8_t(k), uint8_t(k >> 1), uint8_t(255 - k % 256)});
    ModelBlock block(Build(Colored(colors)));
    FieldFx_ModelSaveColors(block.model());
    FieldFx_ModelSetColors(block.model(), 1, 1, 1);
    FieldFx_ModelRestoreColors(block.model());
    const std::vector<Color> after = ColorsOf(block.model());
    for (int k = 0; k < 300; ++k) {
        // The backup holds 256 colours, so those from 256 to 299 keep the 1, 1, 1 written after
        // the save.
        const Color want = k < 256 ? colors[size_t(k)] : Color{1, 1, 1};
        EXPECT_TRUE(after[size_t(k)].r == want.r && after[size_t(k)].g == want.g && after[size_t(k)].b == want.b)
            << "colour " << k;
    }
}

TEST_F(ModelEdit, SaveAndRestoreBracketATint) {
    ModelBlock block(Build(Colored({{10, 20, 30}, {40, 50, 60}})));
    FieldFx_ModelSaveColors(block.model());
    FieldFx_ModelScaleColors(block.model(), 300);
    // The tint loses information, so only the saved copy can undo it: green 20 scales to 46, and
    // the shift by -100 then clamps it to 0.
    FieldFx_ModelShiftColors(block.model(), 5, -100, 0);
    FieldFx_ModelRestoreColors(block.model());
    EXPECT_TRUE(Same(ColorsOf(block.model()), {{10, 20, 30}, {40, 50, 60}}));
}

TEST_F(ModelEdit, TheTransformedPackedVertexIsRotatedAndMoved) {
    ModelSpec s = Colored({{1, 2, 3}});
    // Only vertex 2 gets a z and a negative y, so a transform that picked another index would give
    // different numbers.
    s.vertices[2] = {100, -50, 20, 0};
    ModelBlock block(Build(s));
    struct Case {
        const char* what;
        GteMatrix m;
        std::array<int, 3> want;
    };
    // Angles count 4096 to a full turn, so 1024 is a quarter. In the last case 100 + 32760 = 32860
    // and -50 - 32760 = -32810 both leave the 16-bit range and stop at its ends.
    const Case cases[] = {
        {"identity, moved", Placement(0, 0, 0, 7, -8, 9), {107, -58, 29}},
        // A quarter turn about y takes (x, z) to (z, -x).
        {"a quarter turn about y", Placement(0, 1024, 0, 0, 0, 0), {20, -50, -100}},
        {"saturated", Placement(0, 0, 0, 32760, -32760, 0), {32767, -32768, 20}},
    };
    for (const Case& c : cases) {
        GteShortVector out{1, 2, 3, 4};
        FieldFx_TransformPackedVertex(block.model(), &c.m, 2, &out);
        EXPECT_EQ((std::array<int, 3>{out.vx, out.vy, out.vz}), c.want) << c.what;
        // The fourth member is not part of the result and keeps the caller's value.
        EXPECT_EQ(out.pad, 4) << c.what;
    }
}

TEST_F(ModelEdit, EveryModelCallOnAMissingModelDoesNothing) {
    // Marks the backup, bias, cursor and output with values no call below would produce, so that
    // any write shows.
    for (uint32_t& w : g_FieldModelColorBackup) w = 0x5A5A5A5A;
    FieldFx_ModelSetDepthBias(33);
    NewFrame(40);
    const GteMatrix at = Placement(0, 0, 0, 0, 0, 500);
    FieldFx_ModelDraw(nullptr, &at);
    FieldFx_ModelSetColors(nullptr, 1, 2, 3);
    FieldFx_ModelScaleColors(nullptr, 256);
    FieldFx_ModelShiftColors(nullptr, 1, 1, 1);
    FieldFx_ModelSaveColors(nullptr);
    FieldFx_ModelRestoreColors(nullptr);
    FieldFx_ModelScrollUv(nullptr, 4, 4);
    GteShortVector out{1, 2, 3, 4};
    FieldFx_TransformPackedVertex(nullptr, &at, 0, &out);
    EXPECT_EQ(Read().size(), 0u);
    EXPECT_EQ(g_DrawPacketOffset, 40);
    // Scrolling resets the bias on a real model even without a change, but on a null one it must
    // return before that, so 33 survives.
    EXPECT_EQ(g_FieldFxModelDepthBias, 33);
    EXPECT_EQ((std::array<int, 4>{out.vx, out.vy, out.vz, out.pad}), (std::array<int, 4>{1, 2, 3, 4}));
    for (uint32_t w : g_FieldModelColorBackup) ASSERT_EQ(w, 0x5A5A5A5Au);
}

}  // namespace
}  // namespace modeltest
