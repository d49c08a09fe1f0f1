// The travel map's model drawers: model resources by kind (lit, flat and
// tinted) and the city's polygon resource with texture levels and near
// subdivision. Packets are built whole and copied into the frame's packet
// buffer, so neither the buffer nor the resource needs any alignment.
#include "fx_common/fx_models.h"

#include <cstring>

#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"

// Turns stored model records into GPU packets linked into the frame's ordering table. A drawer
// first checks the resource against its byte size, then takes each record through the same steps:
// read it into a Primitive, transform it with the GTE, drop it when it does not face the viewer,
// choose an ordering entry, build the packet and emit it. The transforms use whatever matrix is
// loaded in the GTE, so the caller must load it first. A failure is kept in the buffer's error
// field, and while it is set further draw calls return at once; packets already linked stay
// linked.
FxCommonRenderScratchpad g_FxCommonRenderWorkspace;
// Added to a primitive's average depth before the division by four: depth 1000 with bias 40 gives
// (1000 + 40) >> 2 = entry 260. The flat drawer takes it as the entry itself.
int32_t g_FxCommonDepthBias;
// The same kind of offset for the polygon resource only; the model drawers do not read it.
int32_t g_FxCommonDepthBase;
// The tinted drawer puts this colour on textured records. Its code byte is replaced on the first
// corner, so only the colour part matters there.
FxCommonPacketRgb g_FxCommonFlatColor;

namespace {

constexpr int32_t kLastEntry = kFxCommonOrderingEntries - 1;

// Record sizes per group, for a model and for the polygon resource.
constexpr uint32_t kModelRecord[8] = {sizeof(FxCommonModelF3),  sizeof(FxCommonModelF4),  sizeof(FxCommonModelG3),
                                      sizeof(FxCommonModelG4),  sizeof(FxCommonModelFt3), sizeof(FxCommonModelFt4),
                                      sizeof(FxCommonModelGt3), sizeof(FxCommonModelGt4)};
// These sizes are the stride from record to record as well as the measure for the bounds check, so
// they must agree with the bytes ReadPolyRecord steps over for each group.
constexpr uint32_t kPolyRecord[8] = {sizeof(FxCommonFlatTriangle),
                                     sizeof(FxCommonFlatQuad),
                                     sizeof(FxCommonColoredTriangle),
                                     sizeof(FxCommonColoredQuad),
                                     sizeof(FxCommonTexturedTriangle),
                                     sizeof(FxCommonTexturedQuad),
                                     sizeof(FxCommonColoredTexturedTriangle),
                                     sizeof(FxCommonColoredTexturedQuad)};

// The city's texture levels and subdivision, by ordering index.
constexpr int32_t kWholeTriangleIndex = 500;
// One higher than for triangles: at entry 500 a triangle is drawn whole while a quadrilateral is
// still split.
constexpr int32_t kWholeQuadIndex = 501;
// Last entries that use texture set 0 and set 1; beyond the second one set 2 is used.
constexpr int32_t kNearSetLastIndex = 509;
constexpr int32_t kMiddleSetLastIndex = 700;

// Copies the bytes because an offset may sit at any address, where a direct int32_t read could be
// misaligned.
int32_t ReadS32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether `count` records of `record` bytes from `start` lie inside `size`.
bool Inside(int64_t start, uint32_t count, uint32_t record, uint32_t size) {
    // The sum is done in 64 bits so that a large count cannot wrap round and pass. A block may end
    // exactly at the size: start 100 with 3 records of 20 bytes fits in 160 bytes but not in 159.
    return start >= 0 && start + int64_t(count) * record <= int64_t(size);
}

// Returns null when all groups fit, otherwise a text naming the problem. The caller must already
// have checked that the header at `base` lies inside the bytes. Group offsets count from `base`,
// not from the start of the data.
const char* GroupsProblem(const uint8_t* data, uint32_t size, int64_t base, const uint32_t* records) {
    FxCommonPolyResource h;
    std::memcpy(&h, data + base, sizeof h);
    for (int g = 0; g < 8; ++g) {
        // An empty group's offset is not checked, since no record is read through it.
        if (h.counts[g] == 0) continue;
        if (!Inside(base + h.offsets[g], h.counts[g], records[g], size)) return "a group of records outside the bytes";
    }
    return nullptr;
}

// A packet of `words` command words: the header, the words and the padding
// that rounds the console's record up to whole 64-bit units.
struct Packet {
    // Twelve is the largest case: a shaded, textured quadrilateral has colour, position and
    // texture word for each of four corners. Add does not check the limit.
    uint32_t words[12];
    int count = 0;
    void Add(uint32_t w) { words[count++] = w; }
    // 16 header bytes plus the words rounded up to 8: 7 words are 28 bytes, rounded to 32, so 48
    // in total.
    uint32_t Bytes() const { return uint32_t(16 + ((4 * count + 7) & ~7)); }
};

// An exact fit counts as room. Emit makes no test of its own, so this must have succeeded for the
// packet's full size beforehand.
bool HasRoom(const FxCommonBuffer* b, uint32_t bytes) {
    return b->end != nullptr && b->data != nullptr && b->end >= b->data && uint64_t(b->end - b->data) >= bytes;
}

// Writes the packet at the buffer's next free byte and links it at the head
// of ordering entry `index` (checked by the caller to lie in the table).
void Emit(FxCommonBuffer* b, const Packet& p, int32_t index) {
    // Zero-filled so that the padding after an odd number of words has a fixed value.
    uint8_t bytes[16 + 48] = {};
    OT_TYPE& entry = b->allocation[index];
    // The old head has to be read before the entry is overwritten, or the packets already linked
    // there would be lost. Inserting at the head means that, within one entry, the packet emitted
    // last is met first.
    const uint64_t next = entry.tag;
    const uint64_t len = uint64_t(p.count);
    std::memcpy(bytes, &next, 8);
    std::memcpy(bytes + 8, &len, 8);
    std::memcpy(bytes + 16, p.words, 4 * size_t(p.count));
    const uint32_t n = p.Bytes();
    std::memcpy(b->data, bytes, n);
    // The table now holds an address inside the packet buffer, so the buffer must stay in place
    // and unchanged until the list has been drawn.
    entry.tag = uint64_t(reinterpret_cast<uintptr_t>(b->data));
    b->data += n;
}

uint32_t Word(FxCommonPacketRgb c) {
    uint32_t w;
    std::memcpy(&w, &c, 4);
    return w;
}

SVECTOR Sv(const FxCommonVector& v) { return SVECTOR{v.x, v.y, v.z, v.pad}; }

// The transform of one primitive: its screen words, normal clip and
// average depth (valid when the normal clip is positive).
struct Projected {
    uint32_t xy[4];
    int32_t nclip;
    int32_t z;
};

// Through the transform-and-average routines (four depths for a
// quadrilateral).
Projected TransformAveraged(const FxCommonVector* v, int corners) {
    FxCommonRenderScratchpad& w = g_FxCommonRenderWorkspace;
    Projected out{};
    const SVECTOR a = Sv(v[0]), b = Sv(v[1]), c = Sv(v[2]);
    int32_t s[4] = {}, otz = 0;
    if (corners == 3) {
        out.nclip = RotAverageNclip3(&a, &b, &c, &s[0], &s[1], &s[2], &w.perspective, &otz, &w.transformFlags);
    } else {
        const SVECTOR d = Sv(v[3]);
        out.nclip =
            RotAverageNclip4(&a, &b, &c, &d, &s[0], &s[1], &s[2], &s[3], &w.perspective, &otz, &w.transformFlags);
    }
    // For a triangle the fourth word stays 0; BuildPacket stops at the corner count and does not
    // use it.
    for (int k = 0; k < 4; ++k) out.xy[k] = uint32_t(s[k]);
    out.z = otz;
    return out;
}

// Through the separate commands: the first three corners, their normal clip
// and the average of their depths, then a quadrilateral's fourth corner.
Projected TransformSeparate(const FxCommonVector* v, int corners) {
    Projected out{};
    const SVECTOR a = Sv(v[0]), b = Sv(v[1]), c = Sv(v[2]);
    // The order of these commands matters. The normal clip and the depth average work on the three
    // results the GTE holds, and projecting a fourth corner pushes the first one out, so
    // everything about the first three is stored before that. A quadrilateral's depth therefore
    // ignores its last corner.
    Lumo_GteLdv3(&a, &b, &c);
    Lumo_GteRtpt();
    Lumo_GteNclip();
    Lumo_GteStopz(&out.nclip);
    Lumo_GteAvsz3();
    uint32_t otz = 0;
    Lumo_GteStotz(&otz);
    out.z = int32_t(otz);
    Lumo_GteStsxy3(&out.xy[0], &out.xy[1], &out.xy[2]);
    if (corners == 4) {
        const SVECTOR d = Sv(v[3]);
        Lumo_GteLdv0(&d);
        Lumo_GteRtps();
        Lumo_GteStsxy(&out.xy[3]);
    }
    return out;
}

// A model record read into one shape: colour words, texture words and corners.
struct Primitive {
    int corners = 3;
    bool gouraud = false, textured = false;
    uint32_t colors[4] = {};
    uint32_t tex[4] = {};
    FxCommonVector v[4] = {};
};

// The group number encodes the shape: odd groups have four corners, groups 2, 3, 6 and 7 have a
// colour per corner, and groups from 4 on are textured. Group 5, for example, is read as one
// colour word, 12 texture bytes and four corners.
Primitive ReadModelRecord(int group, const uint8_t* p) {
    Primitive r;
    r.corners = (group & 1) ? 4 : 3;
    r.gouraud = group == 2 || group == 3 || group >= 6;
    r.textured = group >= 4;
    const int colors = r.gouraud ? r.corners : 1;
    std::memcpy(r.colors, p, 4 * size_t(colors));
    p += 4 * colors;
    if (r.textured) {
        std::memcpy(r.tex, p, 12);
        // A quadrilateral keeps its third and fourth coordinates as two
        // halves of one word; the third goes to the packet as stored.
        if (r.corners == 4) r.tex[3] = r.tex[2] >> 16;
        p += 12;
    }
    std::memcpy(r.v, p, sizeof(FxCommonVector) * size_t(r.corners));
    return r;
}

// Writes each corner as colour, position, texture word, leaving out what the shape lacks; an
// unshaded one has a colour on its first corner only. That gives 4 words for a plain triangle, 9
// for an unshaded textured quadrilateral and 12 for a shaded one. The first colour word also
// carries the GPU command code in its top byte.
void BuildPacket(const Primitive& r, const uint32_t* xy, Packet* out) {
    for (int k = 0; k < r.corners; ++k) {
        if (k == 0 || r.gouraud) out->Add(r.colors[k]);
        out->Add(xy[k]);
        if (r.textured) out->Add(r.tex[k]);
    }
}

enum class Mode { Lit, Flat, Tinted };

// The ordering index of a facing primitive of `group` at average depth z;
// -1 to skip it, -2 for an index the table cannot hold.
int32_t ModelIndex(Mode mode, int group, int32_t z) {
    // The limits differ by group. Some test the sum `s`, others the entry after the shift: a sum
    // of 3 gives entry 0, which lit group 0 accepts and lit group 2 skips, while a sum of
    // kLastEntry + 1 is skipped by group 0 but drawn by group 2. In the higher groups an entry
    // past the table is an error instead of a skip.
    const int32_t b = g_FxCommonDepthBias;
    const int32_t s = z + b;
    const int32_t index = s >> 2;
    switch (mode) {
        case Mode::Flat:
            // Depth plays no part here: the whole model goes into the one entry named by the bias.
            return (b < 0 || b > kLastEntry) ? -2 : b;
        case Mode::Lit:
            if (group <= 1) return (s >= 1 && s <= kLastEntry) ? index : -1;
            if (group == 2) return (index >= 1 && index <= kLastEntry) ? index : -1;
            if (s <= 0) return -1;
            return index > kLastEntry ? -2 : index;
        case Mode::Tinted:
            if (group <= 2) return (index >= 1 && index <= kLastEntry) ? index : -1;
            if (group == 3) return (s >= 1 && s <= kLastEntry) ? index : -1;
            if (index < 1) return -1;
            return index > kLastEntry ? -2 : index;
    }
    return -1;
}

// Common body of the three model drawers; the mode affects only the choice of entry and the
// colours. The kind is checked completely before the first record is read, so the loop can step
// through records without further bounds tests.
void DrawModelAs(Mode mode, FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind) {
    if (buffer == nullptr || buffer->error != FXCOMMON_BUFFER_OK || buffer->allocation == nullptr) return;
    if (FxCommon_ModelProblem(resource, kind) != nullptr) {
        buffer->error = FXCOMMON_BUFFER_LOGIC;
        return;
    }
    FxCommonRenderScratchpad& w = g_FxCommonRenderWorkspace;
    // The table entry is a byte offset from the start of the resource, while the group offsets
    // below count from the model's own header.
    const uint8_t* model = resource.data + ReadS32(resource.data + 4 * size_t(kind));
    FxCommonPolyResource h;
    std::memcpy(&h, model, sizeof h);
    for (int g = 0; g < 8; ++g) {
        const uint8_t* rec = model + h.offsets[g];
        for (uint32_t i = 0; i < h.counts[g]; ++i, rec += kModelRecord[g]) {
            Primitive r = ReadModelRecord(g, rec);
            Packet p;
            // Only the word count matters in this first build; the texture words merely fill the
            // places of the screen positions. As the test comes before the transform, a record
            // that is later skipped needs room too.
            BuildPacket(r, r.tex, &p);  // sized now for the room test
            if (!HasRoom(buffer, p.Bytes())) {
                buffer->error = FXCOMMON_BUFFER_FULL;
                return;
            }
            const Projected t = g <= 2 ? TransformAveraged(r.v, r.corners) : TransformSeparate(r.v, r.corners);
            w.normalClip = t.nclip;
            // Zero or less means facing away or edge-on. The depth is not valid then, so this test
            // must come before the entry is worked out.
            if (t.nclip <= 0) continue;
            const int32_t index = ModelIndex(mode, g, t.z);
            if (index == -2) {
                buffer->error = FXCOMMON_BUFFER_DEPTH;
                return;
            }
            if (index < 0) continue;
            w.orderingDepth = index;
            std::memcpy(w.screenCoordinates, t.xy, sizeof t.xy);
            // Untextured records keep their own colours even in tinted mode.
            if (mode == Mode::Tinted && r.textured) {
                FxCommonPacketRgb first = g_FxCommonFlatColor;
                // The command code in the top byte must survive, as it tells the GPU the packet's
                // shape: from 0x2C808080 the 0x2C is kept and only the colour is exchanged.
                first.code = uint8_t(r.colors[0] >> 24);
                r.colors[0] = Word(first);
                for (int k = 1; k < r.corners; ++k) r.colors[k] = Word(g_FxCommonFlatColor);
            }
            // Add appends, so without a fresh packet the words of the sizing pass would stay in
            // front and the array would overflow.
            p = Packet{};
            BuildPacket(r, t.xy, &p);
            Emit(buffer, p, index);
        }
    }
}

// ---- The polygon resource ---------------------------------------------------

Primitive ReadPolyRecord(int group, const uint8_t* p, const uint8_t** sets) {
    // Works like ReadModelRecord, but leaves the texture words empty and hands back a pointer to
    // the record's texture sets, because the choice of set depends on a depth not yet known. The
    // pointer means nothing for the untextured groups 0 to 3.
    Primitive r;
    r.corners = (group & 1) ? 4 : 3;
    r.gouraud = group == 2 || group == 3 || group >= 6;
    r.textured = group >= 4;
    const int colors = r.gouraud ? r.corners : 1;
    std::memcpy(r.colors, p, 4 * size_t(colors));
    p += 4 * colors;
    size_t skip = 0;
    // Groups 4 and 5 hold three sets, one per texture level. Groups 6 and 7 hold one set followed
    // by 12 or 16 bytes that are stepped over unread.
    if (group == 4 || group == 5) skip = 3 * sizeof(FxCommonTextureSet);
    if (group == 6) skip = sizeof(FxCommonTextureSet) + 12;
    if (group == 7) skip = sizeof(FxCommonTextureSet) + 16;
    *sets = p;
    p += skip;
    std::memcpy(r.v, p, sizeof(FxCommonVector) * size_t(r.corners));
    return r;
}

// `k` is not checked: it may be 0 to 2 for groups 4 and 5, and only 0 for groups 6 and 7.
FxCommonTextureSet ReadSet(const uint8_t* sets, int k) {
    FxCommonTextureSet s;
    std::memcpy(&s, sets + sizeof s * size_t(k), sizeof s);
    return s;
}

// The set's first 12 bytes serve as the texture words of three corners; the fourth is put together
// from its own coordinate. A triangle leaves that last word unused.
void SetTexWords(Primitive* r, const FxCommonTextureSet& s) {
    std::memcpy(r->tex, &s, 12);
    r->tex[3] = uint32_t(s.uv3.u) | uint32_t(s.uv3.v) << 8;
}

uint32_t Uv(FxCommonUv t) { return uint32_t(t.u) | uint32_t(t.v) << 8; }

// The sum is widened first, so 30000 + 30000 does not overflow. Swapping the two ends gives the
// same point, so two split neighbours agree on the middle of a shared edge. Rounding is downwards:
// -3 and 0 give -2, not -1.
FxCommonVector Mid(const FxCommonVector& a, const FxCommonVector& b) {
    // floor of the halved sum, as an arithmetic shift gives it
    return FxCommonVector{int16_t((int32_t(a.x) + b.x) >> 1), int16_t((int32_t(a.y) + b.y) >> 1),
                          int16_t((int32_t(a.z) + b.z) >> 1), 0};
}

// Also rounds down, with the sum taken in a wider type: 255 and 254 give 509 >> 1 = 254.
FxCommonUv Mid(FxCommonUv a, FxCommonUv b) {
    return FxCommonUv{uint8_t((unsigned(a.u) + b.u) >> 1), uint8_t((unsigned(a.v) + b.v) >> 1)};
}

// Replaces the corner and the newest result held in the GTE, so the parent's screen words must
// already have been stored, as they are in Projected.
uint32_t Project(const FxCommonVector& v) {
    const SVECTOR s = Sv(v);
    Lumo_GteLdv0(&s);
    Lumo_GteRtps();
    uint32_t xy = 0;
    Lumo_GteStsxy(&xy);
    return xy;
}

// One textured packet of a split primitive: corners given by screen word
// and texture coordinate, set 0's palette and page on the first two.
void EmitSplit(FxCommonBuffer* buffer, uint32_t color, const uint32_t* xy, const FxCommonUv* uv, int corners,
               const FxCommonTextureSet& set0, int32_t index) {
    // The colour word is the parent's, command code included, so a piece must have as many corners
    // as its parent. The caller has already tested the room for all four pieces.
    Packet p;
    p.Add(color);
    for (int k = 0; k < corners; ++k) {
        p.Add(xy[k]);
        uint32_t t = Uv(uv[k]);
        if (k == 0) t |= uint32_t(set0.clut) << 16;
        if (k == 1) t |= uint32_t(set0.tpage) << 16;
        p.Add(t);
    }
    Emit(buffer, p, index);
}

// Splits a near textured triangle into four at its edge midpoints.
void SplitTriangle(FxCommonBuffer* buffer, const Primitive& r, const Projected& t, const FxCommonTextureSet& s,
                   int32_t index) {
    // The midpoints are taken in model space and then projected, not averaged on the screen, so
    // the texture follows perspective more closely on a near surface.
    FxCommonRenderScratchpad& w = g_FxCommonRenderWorkspace;
    w.midpoints[0] = Mid(r.v[0], r.v[1]);  // m01
    w.midpoints[1] = Mid(r.v[1], r.v[2]);  // m12
    w.midpoints[2] = Mid(r.v[0], r.v[2]);  // m02
    w.midpointUv[0] = Mid(s.uv0, s.uv1);
    w.midpointUv[1] = Mid(s.uv1, s.uv2);
    w.midpointUv[2] = Mid(s.uv0, s.uv2);
    for (int k = 0; k < 3; ++k) w.midpointScreenCoordinates[k] = Project(w.midpoints[k]);
    const uint32_t* m = w.midpointScreenCoordinates;
    const FxCommonUv* mu = w.midpointUv;
    // Three corner triangles and the middle one, each listed in the parent's turning direction.
    // The rows of `uvs` must keep the same order as these.
    const uint32_t parts[4][3] = {{t.xy[0], m[0], m[2]}, {m[0], t.xy[1], m[1]}, {m[0], m[1], m[2]}, {m[1], t.xy[2], m[2]}};
    const FxCommonUv uvs[4][3] = {{s.uv0, mu[0], mu[2]}, {mu[0], s.uv1, mu[1]}, {mu[0], mu[1], mu[2]}, {mu[1], s.uv2, mu[2]}};
    // All pieces share the parent's ordering entry and colour; neither depth nor facing is worked
    // out again for them.
    for (int k = 0; k < 4; ++k) EmitSplit(buffer, r.colors[0], parts[k], uvs[k], 3, s, index);
}

// Splits a near textured quadrilateral into four around its centre.
void SplitQuad(FxCommonBuffer* buffer, const Primitive& r, const Projected& t, const FxCommonTextureSet& s,
               int32_t index) {
    FxCommonRenderScratchpad& w = g_FxCommonRenderWorkspace;
    w.midpoints[0] = Mid(r.v[0], r.v[1]);  // m01
    w.midpoints[1] = Mid(r.v[0], r.v[2]);  // m02
    w.midpoints[2] = Mid(r.v[1], r.v[3]);  // m13
    w.midpoints[3] = Mid(r.v[2], r.v[3]);  // m23
    // Needs midpoints 1 and 2 finished first. It rounds down a second time: with x values 0, 1, 1,
    // 2 the side midpoints are 0 and 1 and the centre is 0, although the plain average is 1.
    w.midpoints[4] = Mid(w.midpoints[1], w.midpoints[2]);  // centre
    w.midpointUv[0] = Mid(s.uv0, s.uv1);
    w.midpointUv[1] = Mid(s.uv0, s.uv2);
    w.midpointUv[2] = Mid(s.uv1, s.uv3);
    w.midpointUv[3] = Mid(s.uv2, s.uv3);
    w.midpointUv[4] = Mid(w.midpointUv[1], w.midpointUv[2]);
    for (int k = 0; k < 5; ++k) w.midpointScreenCoordinates[k] = Project(w.midpoints[k]);
    const uint32_t* m = w.midpointScreenCoordinates;
    const FxCommonUv* mu = w.midpointUv;
    // Each piece keeps the parent's corner order, in which corners 0 and 1 form one edge and 2 and
    // 3 the opposite one. Listing them round the outline would make the GPU draw a crossed shape.
    const uint32_t parts[4][4] = {{t.xy[0], m[0], m[1], m[4]},
                                  {m[0], t.xy[1], m[4], m[2]},
                                  {m[1], m[4], t.xy[2], m[3]},
                                  {m[4], m[2], m[3], t.xy[3]}};
    const FxCommonUv uvs[4][4] = {{s.uv0, mu[0], mu[1], mu[4]},
                                  {mu[0], s.uv1, mu[4], mu[2]},
                                  {mu[1], mu[4], s.uv2, mu[3]},
                                  {mu[4], mu[2], mu[3], s.uv3}};
    for (int k = 0; k < 4; ++k) EmitSplit(buffer, r.colors[0], parts[k], uvs[k], 4, s, index);
}

}  // namespace

// Returns null when the kind can be drawn. Each test makes the next read possible: the kind before
// its table entry, the entry before the header it points to, the header before the group counts.
const char* FxCommon_ModelProblem(const FxCommonResourceView& resource, int32_t kind) {
    if (resource.data == nullptr || kind < 0 || uint32_t(kind) >= resource.kinds) return "a kind outside the offset table";
    if (!Inside(4 * int64_t(kind), 1, 4, resource.size)) return "an offset-table entry outside the bytes";
    const int32_t at = ReadS32(resource.data + 4 * size_t(kind));
    // The length takes in the value at the margin offset, which FxCommon_GetOffsetTableValue reads
    // after this check.
    if (!Inside(at, 1, kFxCommonModelMarginOffset + 4, resource.size)) return "a model header outside the bytes";
    return GroupsProblem(resource.data, resource.size, at, kModelRecord);
}

// Here the header is at the very start of the resource and there is no table of kinds, so group
// offsets count from byte 0.
const char* FxCommon_PolyResourceProblem(const FxCommonResourceView& resource) {
    if (resource.data == nullptr || resource.size < sizeof(FxCommonPolyResource)) return "a header outside the bytes";
    return GroupsProblem(resource.data, resource.size, 0, kPolyRecord);
}

// Returns the number stored at the margin offset of the model's header, not the table entry
// itself. A kind that fails the check gives 0, which a caller cannot tell from a stored 0.
int32_t FxCommon_GetOffsetTableValue(const FxCommonResourceView& table, int32_t index) {
    if (FxCommon_ModelProblem(table, index) != nullptr) return 0;
    const int32_t at = ReadS32(table.data + 4 * size_t(index));
    return ReadS32(table.data + at + kFxCommonModelMarginOffset);
}

void FxCommon_DrawModel(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind) {
    DrawModelAs(Mode::Lit, buffer, resource, kind);
}

// Set g_FxCommonDepthBias to the wanted ordering entry first; a value outside the table ends the
// drawing with a depth error at the first facing primitive.
void FxCommon_DrawModelFlat(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind) {
    DrawModelAs(Mode::Flat, buffer, resource, kind);
}

void FxCommon_DrawModelTinted(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind) {
    DrawModelAs(Mode::Tinted, buffer, resource, kind);
}

// Goes through the same steps as DrawModelAs, but chooses a texture set by depth and splits near
// textured records of groups 4 and 5. Here room is tested only for records that are really drawn.
void FxCommon_DrawPolyResource(FxCommonBuffer* buffer, const FxCommonResourceView& resource) {
    if (buffer == nullptr || buffer->error != FXCOMMON_BUFFER_OK || buffer->allocation == nullptr) return;
    if (FxCommon_PolyResourceProblem(resource) != nullptr) {
        buffer->error = FXCOMMON_BUFFER_LOGIC;
        return;
    }
    FxCommonRenderScratchpad& w = g_FxCommonRenderWorkspace;
    const int32_t base = g_FxCommonDepthBase;
    w.depthBias = base;
    FxCommonPolyResource h;
    std::memcpy(&h, resource.data, sizeof h);
    for (int g = 0; g < 8; ++g) {
        const uint8_t* rec = resource.data + h.offsets[g];
        for (uint32_t i = 0; i < h.counts[g]; ++i, rec += kPolyRecord[g]) {
            const uint8_t* sets = nullptr;
            Primitive r = ReadPolyRecord(g, rec, &sets);
            const bool split_group = g == 4 || g == 5;
            const Projected t = split_group ? TransformSeparate(r.v, r.corners) : TransformAveraged(r.v, r.corners);
            w.normalClip = t.nclip;
            if (t.nclip <= 0) continue;
            // With base 0 an average depth of 2000 gives entry 500, the first at which a triangle
            // is left whole.
            const int32_t index = (t.z + base) >> 2;
            // Groups 0 to 3 test the depth without the base, so a positive base cannot bring back
            // a primitive at depth 0.
            if (g <= 3) {
                if (t.z <= 0) continue;
            } else if (split_group) {
                // Takes the base off again after the rounding. With base 40, depth 3 gives entry
                // 10 and 40 - 40 = 0, so it is skipped; depth 4 gives entry 11 and 44 - 40 = 4, so
                // it is drawn.
                if (4 * index - base <= 0) continue;
            } else if (index < 1 || index > kLastEntry) {
                continue;
            }
            // A negative index is as far outside the table as one past its end.
            if (index < 0 || index > kLastEntry) {
                buffer->error = FXCOMMON_BUFFER_DEPTH;
                return;
            }
            w.orderingDepth = index;
            std::memcpy(w.screenCoordinates, t.xy, sizeof t.xy);
            if (split_group) {
                const bool whole = index >= (g == 4 ? kWholeTriangleIndex : kWholeQuadIndex);
                const FxCommonTextureSet s0 = ReadSet(sets, 0);
                if (!whole) {
                    // Room for the four pieces is tested in one go, so a surface is not left
                    // partly drawn when the buffer runs out.
                    const uint32_t need = (g == 4 ? sizeof(POLY_FT3) : sizeof(POLY_FT4)) * 4;
                    if (!HasRoom(buffer, need)) {
                        buffer->error = FXCOMMON_BUFFER_FULL;
                        return;
                    }
                    if (g == 4) {
                        SplitTriangle(buffer, r, t, s0, index);
                    } else {
                        SplitQuad(buffer, r, t, s0, index);
                    }
                    continue;
                }
                // Entry 505 uses set 0, entry 600 set 1 and entry 701 set 2. Split surfaces do not
                // get here; they use set 0.
                const int level = index <= kNearSetLastIndex ? 0 : index <= kMiddleSetLastIndex ? 1 : 2;
                SetTexWords(&r, ReadSet(sets, level));
            } else if (r.textured) {
                SetTexWords(&r, ReadSet(sets, 0));
            }
            Packet p;
            BuildPacket(r, t.xy, &p);
            if (!HasRoom(buffer, p.Bytes())) {
                buffer->error = FXCOMMON_BUFFER_FULL;
                return;
            }
            Emit(buffer, p, index);
        }
    }
}
