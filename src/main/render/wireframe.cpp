// Small line models (the range ring around the player while a battle target is
// chosen): every vertex is projected once, front faces are drawn as their
// three edges and back faces only by their edge on the model's ground plane,
// so the far half of the ring stays visible as its outline on the floor.
#include <cstddef>
#include <cstring>

#include "libgpu/libgpu.h"
#include "lumo/gte.h"
#include "math/geometry.h"
#include "render/camera.h"
#include "render/model_pipeline.h"

namespace {

constexpr int kWireVertices = 256;
uint32_t s_WireScreenXY[kWireVertices];
int16_t s_WireDepth[kWireVertices];

constexpr uint8_t kSemiTransparent = 0x20;
constexpr uint8_t kBlendRateMask = 0x03;
constexpr uint8_t kLineCode = 0x50;  // two-point Gouraud line
constexpr uint8_t kSemiLineCode = 0x52;
constexpr uint64_t kLineWords = 4;
constexpr int32_t kLineBytes = sizeof(FieldLineG2Packet);
constexpr int32_t kModeBytes = sizeof(DR_TPAGE);
constexpr int32_t kEmptyRecordBytes = 16;
constexpr int32_t kLastDepthSum = 32767;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kGroundEdge{0, 255, 255};
constexpr Colour kRaisedEdge{0, 128, 0};

// The model data, bounded by its size: a record that does not lie wholly
// inside it is not read.
class FrameData {
public:
    FrameData(const RenderAnimFrame* frame, uint32_t bytes) : base_(reinterpret_cast<const uint8_t*>(frame)), bytes_(bytes) {}

    template <typename T>
    bool Read(uint64_t at, T* out) const {
        if (at > bytes_ || bytes_ - at < sizeof(T)) return false;
        std::memcpy(out, base_ + at, sizeof(T));
        return true;
    }

private:
    const uint8_t* base_;
    uint64_t bytes_;
};

// Builds and links lines into the caller's buffer within its capacity.
class LineWriter {
public:
    LineWriter(const FrameData& data, const RenderAnimFrame& header, OT_TYPE* ot, uint8_t* buffer, int32_t capacity)
        : data_(data), header_(header), ot_(ot), buffer_(buffer), capacity_(capacity > 0 ? capacity : 0) {}

    int32_t Used() const { return used_; }

    // The line from vertex a to vertex b in one colour, in the material of
    // a. False when the buffer has no room for it: drawing stops there.
    bool Line(const RenderAnimVertex& first, int a, int b, Colour colour) {
        RenderAnimMaterialRecord material{};
        const uint64_t at = uint64_t(header_.data_offset_words) * 4 + uint64_t(first.material_index) * 4;
        // A material the data does not hold draws the line opaque.
        const bool semi = data_.Read(at, &material) && (material.flags & kSemiTransparent);
        const int32_t need = semi ? kLineBytes + kModeBytes : kLineBytes;
        if (capacity_ - used_ < need) return false;
        uint8_t* const packet = buffer_ + used_;
        auto* mode = reinterpret_cast<DR_TPAGE*>(packet + kLineBytes);
        if (semi) SetDrawTPage(mode, 0, 1, GetTPage(0, material.flags & kBlendRateMask, 0, 0));
        const int32_t sum = int32_t(s_WireDepth[a]) + int32_t(s_WireDepth[b]);
        // Beyond the ordering table: nothing is linked and the space is reused.
        if (sum < 0 || sum > kLastDepthSum) return true;
        auto* line = reinterpret_cast<FieldLineG2Packet*>(packet);
        line->length = kLineWords;
        line->code = semi ? kSemiLineCode : kLineCode;
        line->r0 = line->r1 = colour.r;
        line->g0 = line->g1 = colour.g;
        line->b0 = line->b1 = colour.b;
        line->p1 = 0;
        line->xy0 = static_cast<int32_t>(s_WireScreenXY[a]);
        line->xy1 = static_cast<int32_t>(s_WireScreenXY[b]);
        OT_TYPE* entry = ot_ + sum / 8;
        AddPrim(entry, line);
        // Linked after the line, so the draw mode is set before it is drawn.
        if (semi) AddPrim(entry, mode);
        used_ += need;
        return true;
    }

    // A back face without a ground edge leaves an empty record where a line
    // would go; it is not linked and the next line takes its place.
    void EmptyRecord() {
        if (capacity_ - used_ >= kEmptyRecordBytes) std::memset(buffer_ + used_, 0, kEmptyRecordBytes);
    }

private:
    const FrameData& data_;
    const RenderAnimFrame& header_;
    OT_TYPE* ot_;
    uint8_t* buffer_;
    int32_t capacity_;
    int32_t used_ = 0;
};

}  // namespace

// The projection scratch of the wireframe models: vertex i's screen word and
// depth.
struct RenderWireScratch {
    uint32_t* screenXY;
    int16_t* depth;
};
RenderWireScratch g_WireScratch{s_WireScreenXY, s_WireDepth};

int32_t Render_DrawWireframeModel(RenderAnimFrame* frame, uint32_t frame_bytes,
                                  const RenderAnimPositionInput* position, int32_t scale, int32_t yaw, OT_TYPE* ot,
                                  void* buffer, int32_t capacity) {
    const auto* view = reinterpret_cast<const MATRIX*>(g_GeomScroll.position.matrixWords);
    if (!frame || !position || !ot || !buffer || !view) return 0;
    const FrameData data(frame, frame_bytes);
    RenderAnimFrame header;
    if (!data.Read(0, &header)) return 0;

    // Model to screen: a uniform scale turned about the vertical axis, placed
    // at the position and seen through the view.
    const int16_t s = static_cast<int16_t>((scale >> 16) / 4);
    MATRIX model{};
    model.m[0][0] = model.m[1][1] = model.m[2][2] = s;
    RotMatrixY(yaw, &model);
    MATRIX toScreen;
    MulMatrix0(view, &model, &toScreen);
    const VECTOR place{position->x, position->y, position->z, 0};
    VECTOR seen;
    ApplyMatrixLV(view, &place, &seen);
    toScreen.t[0] = seen.vx + view->t[0];
    toScreen.t[1] = seen.vy + view->t[1];
    toScreen.t[2] = seen.vz + view->t[2];
    SetRotMatrix(&toScreen);
    SetTransMatrix(&toScreen);

    const uint64_t vertexAt = sizeof(RenderAnimFrame);
    // Only the vertices the data holds are projected and may be drawn.
    int present = 0;
    RenderAnimVertex vertices[kWireVertices];
    for (; present < header.vertex_count; ++present) {
        RenderAnimVertex& v = vertices[present];
        if (!data.Read(vertexAt + uint64_t(present) * sizeof(RenderAnimVertex), &v)) break;
        const SVECTOR point{v.x, v.y, v.z, 0};
        Lumo_GteLdv0(&point);
        Lumo_GteRtps();
        uint32_t depth;
        Lumo_GteStsxy(&s_WireScreenXY[present]);
        Lumo_GteStsz(&depth);
        s_WireDepth[present] = static_cast<int16_t>(depth);
    }

    const uint64_t faceAt = vertexAt + uint64_t(header.vertex_count) * sizeof(RenderAnimVertex) +
                            (uint64_t(header.count4_a) + header.count4_b) * 4;
    // The modifier records follow the faces and the undrawn record groups;
    // each frame starts with their bit 7 clear. Only records wholly inside
    // the data are touched.
    const uint64_t modifierAt = faceAt + uint64_t(header.face_count) * sizeof(RenderAnimFace) +
                                (uint64_t(header.count4_c) + header.count4_d) * 4 +
                                (uint64_t(header.count8_a) + header.count8_b + header.count8_c + header.count8_d) * 8 +
                                (uint64_t(header.count2_a) + header.count2_b) * 2;
    auto* bytes = reinterpret_cast<uint8_t*>(frame);
    for (int m = 0; m < header.modifier_count; ++m) {
        const uint64_t at = modifierAt + uint64_t(m) * sizeof(RenderAnimModifier);
        if (at + sizeof(RenderAnimModifier) > frame_bytes) break;
        bytes[at + offsetof(RenderAnimModifier, flags)] &= 0x7F;
    }
    LineWriter out(data, header, ot, static_cast<uint8_t*>(buffer), capacity);
    for (int f = 0; f < header.face_count; ++f) {
        RenderAnimFace face;
        if (!data.Read(faceAt + uint64_t(f) * sizeof(RenderAnimFace), &face)) break;
        const int a = face.vertex0, b = face.vertex1, c = face.vertex2;
        if (a >= present || b >= present || c >= present) continue;
        const RenderAnimVertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
        const bool groundA = va.y == 0, groundB = vb.y == 0, groundC = vc.y == 0;
        if (NormalClip(int32_t(s_WireScreenXY[a]), int32_t(s_WireScreenXY[b]), int32_t(s_WireScreenXY[c])) >= 1) {
            const int ends[3][2] = {{a, b}, {b, c}, {c, a}};
            for (const auto& e : ends) {
                const bool ground = vertices[e[0]].y == 0 && vertices[e[1]].y == 0;
                if (!out.Line(vertices[e[0]], e[0], e[1], ground ? kGroundEdge : kRaisedEdge)) return out.Used();
            }
        } else if (groundA && groundB) {
            if (!out.Line(va, a, b, kGroundEdge)) return out.Used();
        } else if (groundA && groundC && !groundB) {
            if (!out.Line(va, a, c, kGroundEdge)) return out.Used();
        } else {
            out.EmptyRecord();
        }
    }
    return out.Used();
}
