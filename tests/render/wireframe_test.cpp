// Wireframe line models: which edges a face gives front and back, their
// colours and materials, the packets and their ordering-table entries, the
// byte budget, the depth limit, the model placement, and data that ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/camera.h"
#include "render/model_pipeline.h"

namespace wireframetest {
namespace {

constexpr int16_t kOne = 4096;
constexpr int kOrderingTableEntries = 4096;
constexpr int32_t kUnitScale = (4 * kOne) << 16;  // model scale 1.0

struct Colour {
    int r, g, b;
    bool operator==(const Colour&) const = default;
};
constexpr Colour kCyan{0, 255, 255}, kGreen{0, 128, 0};

// A wireframe model written field by field from its layout: header, vertices,
// the 4-byte records before the faces, faces, then the material records.
struct WireModel {
    std::vector<RenderAnimVertex> vertices;
    std::vector<RenderAnimFace> faces;
    std::vector<uint8_t> material_flags;
    uint8_t count4_a = 2, count4_b = 1;

    std::vector<uint8_t> Build(size_t* material_at = nullptr, size_t* faces_end = nullptr) const {
        std::vector<uint8_t> out(sizeof(RenderAnimFrame), 0);
        for (const RenderAnimVertex& v : vertices) Append(&out, v);
        out.insert(out.end(), (size_t(count4_a) + count4_b) * 4, 0xEE);
        for (const RenderAnimFace& f : faces) Append(&out, f);
        if (faces_end) *faces_end = out.size();
        const size_t materials = out.size();
        for (uint8_t flags : material_flags) Append(&out, RenderAnimMaterialRecord{{0x11, 0x22, 0x33}, flags});
        if (material_at) *material_at = materials;
        RenderAnimFrame h{};
        h.vertex_count = uint8_t(vertices.size());
        h.count4_a = count4_a;
        h.count4_b = count4_b;
        h.face_count = uint8_t(faces.size());
        h.data_offset_words = uint16_t(materials / 4);
        std::memcpy(out.data(), &h, sizeof h);
        return out;
    }
    template <typename T>
    static void Append(std::vector<uint8_t>* out, const T& v) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out->insert(out->end(), b, b + sizeof v);
    }
};

RenderAnimVertex V(int16_t x, int16_t y, int16_t z, uint8_t material = 0) { return {x, y, z, material, 0}; }

// Seen from the camera (0, 0, -1000) with distance 1000: vertices 0 and 1 and
// 4 lie on the ground plane, 2 and 3 above it. Face (0, 2, 1) faces the
// camera; (0, 1, 2), (1, 2, 0), (2, 0, 1) and (0, 2, 3) face away; (0, 1, 4)
// is edge-on.
std::vector<RenderAnimVertex> BaseVertices() {
    return {V(-100, 0, 0), V(100, 0, 200), V(0, -100, 0), V(-100, -100, 0), V(0, 0, 0)};
}

struct Projected {
    int32_t sxy;
    int32_t sz;
};
// A camera-space point projected by the unit with nothing in front of it.
Projected ProjectCamera(int32_t x, int32_t y, int32_t z) {
    MATRIX id{};
    id.m[0][0] = id.m[1][1] = id.m[2][2] = kOne;
    SetRotMatrix(&id);
    SetTransMatrix(&id);
    const SVECTOR v{int16_t(x), int16_t(y), int16_t(z), 0};
    int32_t sxy, p, flag;
    const int32_t otz = RotTransPers(&v, &sxy, &p, &flag);
    (void)otz;
    uint32_t sz;
    Lumo_GteStsz(&sz);
    return {sxy, int32_t(sz)};
}

struct Line {
    int a, b;  // expected ends
    Colour colour;
    int rate;  // -1: opaque
};

class Wireframe : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scroll_ = g_GeomScroll;
        view_ = MATRIX{};
        view_.m[0][0] = view_.m[1][1] = view_.m[2][2] = kOne;
        view_.t[2] = 1000;
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view_);
        SetGeomOffset(160, 112);
        SetGeomScreen(1000);
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        buffer_.assign(512, 0xCD);
        position_ = RenderAnimPositionInput{};
        model_.vertices = BaseVertices();
    }
    void TearDown() override { g_GeomScroll = saved_scroll_; }

    int32_t Draw(int32_t capacity = 512, int32_t bytes = -1, int32_t scale = kUnitScale, int32_t yaw = 0) {
        data_ = model_.Build();
        const uint32_t size = bytes < 0 ? uint32_t(data_.size()) : uint32_t(bytes);
        return Render_DrawWireframeModel(reinterpret_cast<RenderAnimFrame*>(data_.data()), size, &position_,
                                         scale, yaw, ot_.data(), buffer_.data(), capacity);
    }
    // Vertex i of the model seen by the identity view at translation (0, 0, 1000).
    Projected Seen(int i) const {
        const RenderAnimVertex& v = model_.vertices[size_t(i)];
        return ProjectCamera(v.x + position_.x, v.y + position_.y, v.z + position_.z + view_.t[2]);
    }
    // Every packet linked in the table: its entry and its place in the chain
    // from that entry (0 = drawn first).
    std::map<const void*, std::pair<int, int>> Linked() const {
        std::map<const void*, std::pair<int, int>> out;
        for (int i = 0; i < kOrderingTableEntries; ++i) {
            int n = 0;
            for (uint64_t p = ot_[size_t(i)].tag; p != 0; p = reinterpret_cast<const P_TAG*>(p)->addr)
                out[reinterpret_cast<const void*>(p)] = {i, n++};
        }
        return out;
    }
    // The lines at the buffer's start, in order, as expected.
    void ExpectLines(const std::vector<Line>& lines, int32_t used) {
        const auto linked = Linked();
        int32_t at = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "line " << k);
            const Line& want = lines[k];
            const auto* line = reinterpret_cast<const FieldLineG2Packet*>(buffer_.data() + at);
            const Projected a = Seen(want.a), b = Seen(want.b);
            EXPECT_EQ(line->length, 4u);
            EXPECT_EQ(line->code, want.rate < 0 ? 0x50 : 0x52);
            EXPECT_EQ((Colour{line->r0, line->g0, line->b0}), want.colour);
            EXPECT_EQ((Colour{line->r1, line->g1, line->b1}), want.colour);
            EXPECT_EQ(line->p1, 0);
            EXPECT_EQ(line->xy0, a.sxy);
            EXPECT_EQ(line->xy1, b.sxy);
            const int entry = (a.sz + b.sz) / 8;
            ASSERT_TRUE(linked.count(line));
            EXPECT_EQ(linked.at(line).first, entry);
            at += 32;
            if (want.rate >= 0) {
                const auto* mode = reinterpret_cast<const DR_TPAGE*>(buffer_.data() + at);
                EXPECT_EQ(mode->len, 1u);
                EXPECT_EQ(mode->code[0], 0xE1000200u | uint32_t(want.rate) << 5);
                ASSERT_TRUE(linked.count(mode));
                // The draw mode comes right before its line.
                EXPECT_EQ(linked.at(mode).first, entry);
                EXPECT_EQ(linked.at(mode).second + 1, linked.at(line).second);
                at += 24;
            }
        }
        EXPECT_EQ(used, at);
        EXPECT_EQ(Linked().size(), size_t(std::count_if(lines.begin(), lines.end(), [](const Line& l) {
                                             return l.rate >= 0;
                                         })) + lines.size());
    }

    GeomScrollRecord saved_scroll_{};
    MATRIX view_{};
    WireModel model_;
    std::vector<uint8_t> data_;
    RenderAnimPositionInput position_{};
    std::vector<OT_TYPE> ot_;
    std::vector<uint8_t> buffer_;
};

TEST_F(Wireframe, FrontFacesDrawEveryEdgeAndBackFacesOnlyTheirGroundEdge) {
    struct Case {
        RenderAnimFace face;
        std::vector<Line> lines;
        bool empty_record;
    } const cases[] = {
        // Front: three edges, cyan where both ends are on the ground.
        {{0, 2, 1, 0}, {{0, 2, kGreen, -1}, {2, 1, kGreen, -1}, {1, 0, kCyan, -1}}, false},
        // Back, v0 and v1 on the ground.
        {{0, 1, 2, 0}, {{0, 1, kCyan, -1}}, false},
        // Back, v0 and v2 on the ground, v1 above it.
        {{1, 2, 0, 0}, {{1, 0, kCyan, -1}}, false},
        // Back, edge-on (NCLIP 0), all on the ground: v0-v1.
        {{0, 1, 4, 0}, {{0, 1, kCyan, -1}}, false},
        // Back, v0 above the ground; back, only v0 on it.
        {{2, 0, 1, 0}, {}, true},
        {{0, 2, 3, 0}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.face.vertex0) << "," << int(c.face.vertex1) << ","
                                        << int(c.face.vertex2));
        model_.faces = {c.face};
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        buffer_.assign(512, 0xCD);
        const int32_t used = Draw();
        ExpectLines(c.lines, used);
        if (c.empty_record) {
            // A zeroed record takes the place of a line; nothing is linked.
            EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.begin() + 16, [](uint8_t b) { return b == 0; }));
            EXPECT_EQ(buffer_[16], 0xCD);
        }
    }
}

TEST_F(Wireframe, ALineTakesTheMaterialOfItsFirstEnd) {
    // Materials: 0 opaque, 1 semi-transparent rate 2, 2 semi-transparent
    // rate 3 (other flag bits do not matter), 3 rate bits without 0x20.
    model_.material_flags = {0x00, 0x22, 0xE3, 0x03};
    model_.vertices[0].material_index = 1;
    model_.vertices[2].material_index = 2;
    model_.vertices[1].material_index = 3;
    model_.faces = {{0, 2, 1, 0}};
    const int32_t used = Draw();
    ExpectLines({{0, 2, kGreen, 2}, {2, 1, kGreen, 3}, {1, 0, kCyan, -1}}, used);
    EXPECT_EQ(used, 56 + 56 + 32);
}

TEST_F(Wireframe, StopsWhenTheNextLineDoesNotFitTheBudget) {
    model_.faces = {{0, 2, 1, 0}, {0, 1, 2, 0}};  // three lines, then one
    struct Case {
        int32_t capacity;
        int32_t used;
    } const cases[] = {{-5, 0}, {0, 0}, {31, 0}, {32, 32}, {95, 64}, {96, 96}, {127, 96}, {128, 128}, {512, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        buffer_.assign(512, 0xCD);
        EXPECT_EQ(Draw(c.capacity), c.used);
        EXPECT_EQ(Linked().size(), size_t(c.used / 32));
        EXPECT_EQ(buffer_[size_t(c.used)], 0xCD);
    }
    // A semi-transparent line needs room for its draw mode too.
    model_.material_flags = {0x20};
    for (int32_t capacity : {31, 55}) {
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        EXPECT_EQ(Draw(capacity), 0) << capacity;
        EXPECT_TRUE(Linked().empty());
    }
    EXPECT_EQ(Draw(56), 56);
}

TEST_F(Wireframe, OnlyLinesWhoseDepthSumFitsTheTableAreLinked) {
    model_.vertices = {V(-100, 0, 0), V(100, 0, 0), V(0, -100, 0)};
    model_.faces = {{0, 1, 2, 0}};  // one ground line, both ends at the same depth
    struct Case {
        int32_t depth;  // of each end
        bool linked;
    } const cases[] = {{1000, true}, {16383, true}, {16384, false}, {30000, false}, {40000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        view_.t[2] = c.depth;
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        buffer_.assign(512, 0xCD);
        const int32_t used = Draw();
        if (c.linked) {
            ExpectLines({{0, 1, kCyan, -1}}, used);
        } else {
            EXPECT_EQ(used, 0);
            EXPECT_TRUE(Linked().empty());
        }
    }
    // A semi-transparent line beyond the table leaves only its draw mode
    // written, and the next line takes the place.
    model_.material_flags = {0x21};
    view_.t[2] = 16384;
    buffer_.assign(512, 0xCD);
    EXPECT_EQ(Draw(), 0);
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.begin() + 32, [](uint8_t b) { return b == 0xCD; }));
    EXPECT_EQ(reinterpret_cast<const DR_TPAGE*>(buffer_.data() + 32)->code[0], 0xE1000220u);
}

TEST_F(Wireframe, FacesNamingAVertexBeyondTheCountAreSkipped) {
    // 255 vertices: index 255 is one past the last.
    std::vector<RenderAnimVertex> many = BaseVertices();
    many.resize(255, V(0, -50, 0));
    model_.vertices = many;
    model_.faces = {{0, 1, 255, 0}, {255, 0, 1, 0}, {0, 255, 1, 0}, {0, 1, 2, 0}};
    ExpectLines({{0, 1, kCyan, -1}}, Draw());

    // Two vertices: index 2 is one past the last.
    model_.vertices = {V(-100, 0, 0), V(100, 0, 200)};
    model_.faces = {{0, 1, 2, 0}};
    ot_.assign(kOrderingTableEntries, OT_TYPE{});
    EXPECT_EQ(Draw(), 0);
    EXPECT_TRUE(Linked().empty());
}

TEST_F(Wireframe, ScalesTurnsAndPlacesTheModelInTheView) {
    // Half size, a quarter turn: model (x, y, z) -> (z, y, -x) / 2; placed at
    // (10, -5, 30); the view turned a quarter too: world (x, y, z) is seen at
    // (z, y, -x) + (7, 3, 900).
    view_ = MATRIX{};
    view_.m[0][2] = kOne;
    view_.m[1][1] = kOne;
    view_.m[2][0] = -kOne;
    view_.t[0] = 7;
    view_.t[1] = 3;
    view_.t[2] = 900;
    position_.x = 10;
    position_.y = -5;
    position_.z = 30;
    model_.faces = {{0, 1, 2, 0}};
    const int32_t used = Draw(512, -1, (2 * kOne) << 16, 1024);
    ASSERT_GE(used, 32);
    auto seen = [&](int i) {
        const RenderAnimVertex& v = model_.vertices[size_t(i)];
        const int32_t wx = v.z / 2 + 10, wy = v.y / 2 - 5, wz = -v.x / 2 + 30;
        return ProjectCamera(wz + 7, wy + 3, -wx + 900);
    };
    // Whichever way the face turns, its ground edge 0-1 is the first line.
    const auto* line = reinterpret_cast<const FieldLineG2Packet*>(buffer_.data());
    EXPECT_EQ(line->xy0, seen(0).sxy);
    EXPECT_EQ(line->xy1, seen(1).sxy);
    EXPECT_EQ(Linked().at(line).first, (seen(0).sz + seen(1).sz) / 8);
}

TEST_F(Wireframe, DataThatEndsEarlyDrawsOnlyWhatLiesInside) {
    // Line 0-1 in the semi-transparent material 1 (56 bytes), then line 1-0
    // opaque (32 bytes).
    model_.vertices[0].material_index = 1;
    model_.material_flags = {0x00, 0x21};
    model_.faces = {{0, 1, 2, 0}, {1, 2, 0, 0}};
    size_t materials = 0, faces_end = 0;
    const size_t full = model_.Build(&materials, &faces_end).size();
    const size_t vertex2 = sizeof(RenderAnimFrame) + 2 * sizeof(RenderAnimVertex);
    struct Case {
        const char* name;
        size_t bytes;
        int32_t used;
    } const cases[] = {
        {"whole", full, 56 + 32},
        {"material 1 cut: opaque", full - 1, 32 + 32},
        {"materials outside", faces_end, 32 + 32},
        {"second face cut", faces_end - 1, 32},
        {"vertex 2 cut: both faces use it", vertex2 + 7, 0},
        {"header cut", sizeof(RenderAnimFrame) - 1, 0},
        {"nothing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ot_.assign(kOrderingTableEntries, OT_TYPE{});
        EXPECT_EQ(Draw(512, int32_t(c.bytes)), c.used);
    }
    (void)materials;
}

TEST_F(Wireframe, MissingInputsOrViewDrawNothing) {
    model_.faces = {{0, 2, 1, 0}};
    data_ = model_.Build();
    auto* frame = reinterpret_cast<RenderAnimFrame*>(data_.data());
    const uint32_t size = uint32_t(data_.size());
    EXPECT_EQ(Render_DrawWireframeModel(nullptr, size, &position_, kUnitScale, 0, ot_.data(), buffer_.data(), 512), 0);
    EXPECT_EQ(Render_DrawWireframeModel(frame, size, nullptr, kUnitScale, 0, ot_.data(), buffer_.data(), 512), 0);
    EXPECT_EQ(Render_DrawWireframeModel(frame, size, &position_, kUnitScale, 0, nullptr, buffer_.data(), 512), 0);
    EXPECT_EQ(Render_DrawWireframeModel(frame, size, &position_, kUnitScale, 0, ot_.data(), nullptr, 512), 0);
    g_GeomScroll.position.matrixWords = nullptr;
    EXPECT_EQ(Render_DrawWireframeModel(frame, size, &position_, kUnitScale, 0, ot_.data(), buffer_.data(), 512), 0);
    EXPECT_TRUE(Linked().empty());
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](uint8_t b) { return b == 0xCD; }));
}

// The modifier records sit after the faces and every undrawn record group;
// each draw clears their bit 7 and nothing else, and a record the data does
// not wholly hold is left alone.
TEST_F(Wireframe, ModifierFlagsLoseBitSevenInsideTheDataOnly) {
    model_.faces = {{0, 2, 1, 0}};
    std::vector<uint8_t> data = model_.Build();
    RenderAnimFrame h;
    std::memcpy(&h, data.data(), sizeof h);
    h.count4_c = 1;
    h.count4_d = 2;
    h.count8_a = 1;
    h.count8_d = 1;
    h.count2_b = 3;
    h.modifier_count = 3;
    std::memcpy(data.data(), &h, sizeof h);
    const size_t groups = (1 + 2) * 4 + (1 + 1) * 8 + 3 * 2;
    data.insert(data.end(), groups, 0xFF);
    const size_t modifiers = data.size();
    for (uint8_t flags : {0xFF, 0x80, 0xC0}) {
        data.push_back(flags);
        data.push_back(0x9C);
    }
    // The third record's flags byte is inside the data, its value byte is not.
    const uint32_t size = uint32_t(data.size() - 1);
    Render_DrawWireframeModel(reinterpret_cast<RenderAnimFrame*>(data.data()), size, &position_, kUnitScale, 0,
                              ot_.data(), buffer_.data(), 512);
    EXPECT_EQ(data[modifiers + 0], 0x7F);
    EXPECT_EQ(data[modifiers + 2], 0x00);
    EXPECT_EQ(data[modifiers + 4], 0xC0);  // not wholly inside: left alone
    for (size_t i = 1; i < 6; i += 2) EXPECT_EQ(data[modifiers + i], 0x9C);
    for (size_t i = modifiers - groups; i < modifiers; ++i) EXPECT_EQ(data[i], 0xFF) << i;
}

}  // namespace
}  // namespace wireframetest
