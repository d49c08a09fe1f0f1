// The effect sprite shapes as the build generates them from their data file.
#include <gtest/gtest.h>

#include <cstdint>

#include "fieldfx/effect_draw.h"

namespace {

TEST(ShapeTable, QuadsPerShape) {
    const uint8_t want[6] = {1, 2, 2, 2, 2, 4};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(g_FieldFxStripPacketCounts[s], want[s]) << "shape " << s;
}

TEST(ShapeTable, HandTypedQuadsMatch) {
    struct Row {
        int shape, quad;
        int16_t xy[4][2];
    };
    // The single cell; the half-turned right cell; the lower cell mirrored
    // top to bottom; the half-turned lower cell; the four cells' last.
    const Row rows[] = {
        {0, 0, {{-60, -60}, {60, -60}, {-60, 60}, {60, 60}}},
        {1, 1, {{120, -60}, {0, -60}, {120, 60}, {0, 60}}},
        {2, 1, {{120, 60}, {0, 60}, {120, -60}, {0, -60}}},
        {3, 1, {{-60, 120}, {60, 120}, {-60, 0}, {60, 0}}},
        {4, 1, {{60, 120}, {-60, 120}, {60, 0}, {-60, 0}}},
        {5, 2, {{-120, 120}, {0, 120}, {-120, 0}, {0, 0}}},
        {5, 3, {{120, 120}, {0, 120}, {120, 0}, {0, 0}}},
    };
    for (const Row& r : rows)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(g_FieldFxShapeVertexTable[r.shape][r.quad][k][c], r.xy[k][c])
                    << "shape " << r.shape << " quad " << r.quad << " vertex " << k;
    // Quads past a shape's count are zero.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_FieldFxShapeVertexTable[0][1][k][0], 0);
}

}  // namespace
