// Floor collision: the room's floor triangles keep every actor on the floor.
// A circle of the actor's radius around its new position must not touch a
// boundary edge (no neighbour, or a blocked neighbour); the player slides
// along the edge that stops it, other actors go back to where they started
// the frame. Heights come from flat regions or from the triangles' planes.
// The same even-odd rule serves the polygons that scripts give.
//
// The block comes from the disc: relocation checks every offset, count and
// index once, so the queries below index the tables without further checks.
// Products of coordinates are taken in 64 bits: two 16-bit coordinates
// differ by up to 65535 units.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#define LUMO_LOG_FILE "src/main/field/collision"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/movement.h"
#include "libgte/libgte.h"
#include "lumo/log.h"
#include "script/script.h"

namespace {

constexpr uint16_t kNoNeighbour = 0xFFFF;
constexpr uint32_t kHeaderBytes = 40;
// `g_FieldMoveLock` bit: the player stood against a boundary edge.
constexpr uint32_t kMoveLockAgainstEdge = 0x08;
// Whole units a slide pushes a point away from an edge line at most. A real
// edge needs at most about 1.5 x the radius (below 100000 units); the limit
// only stops an edge whose recorded length does not match its corners.
constexpr int32_t kPushOutLimit = 0x20000;

int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
int32_t Whole(int32_t fixed) { return fixed >> 16; }
int32_t ToFixed(int32_t whole) { return static_cast<int32_t>(static_cast<uint32_t>(whole) << 16); }

struct Point {
    int32_t x, z;
};

// ---- Access to the relocated tables ----

bool Sloped(const CollisionDatabase* db) { return db->planes != nullptr; }

size_t TriangleBytes(const CollisionDatabase* db) {
    return Sloped(db) ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ);
}

uint8_t* TriangleAt(const CollisionDatabase* db, int32_t index) {
    return db->triangles + static_cast<size_t>(index) * TriangleBytes(db);
}

// The index of the triangle record `p` points at; -1 when it is none of the
// current room's (an actor can still hold a triangle of an earlier room).
int32_t TriangleIndex(const CollisionDatabase* db, const void* p) {
    if (!db || !db->triangles || !p) return -1;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(db->triangles);
    if (at < first) return -1;
    const uintptr_t offset = at - first;
    const size_t size = TriangleBytes(db);
    if (offset % size || offset / size >= db->triangleCount) return -1;
    return static_cast<int32_t>(offset / size);
}

const CollisionTriangleLinks& Links(const CollisionDatabase* db, int32_t index) {
    uint8_t* t = TriangleAt(db, index);
    if (Sloped(db)) return reinterpret_cast<const CollisionTriangleXYZ*>(t)->links;
    return reinterpret_cast<const CollisionTriangleXZ*>(t)->links;
}

uint8_t TriangleRegion(const CollisionDatabase* db, int32_t index) { return TriangleAt(db, index)[1]; }

Point Vertex(const CollisionDatabase* db, uint16_t index) {
    if (Sloped(db)) {
        const auto* v = reinterpret_cast<const CollisionVertexXYZ*>(db->vertices) + index;
        return {v->x, v->z};
    }
    const auto* v = reinterpret_cast<const CollisionVertexXZ*>(db->vertices) + index;
    return {v->x, v->z};
}

size_t RegionHeaderBytes(bool sloped) { return sloped ? sizeof(CollisionPlaneRegion) : sizeof(CollisionFlatRegion); }

uint16_t RegionTriangleCount(const CollisionDatabase* db, int32_t region) {
    const void* r = db->regions[region];
    return Sloped(db) ? static_cast<const CollisionPlaneRegion*>(r)->triangleCount
                      : static_cast<const CollisionFlatRegion*>(r)->triangleCount;
}

const uint16_t* RegionTriangles(const CollisionDatabase* db, int32_t region) {
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(db->regions[region]) +
                                             RegionHeaderBytes(Sloped(db)));
}

int16_t RegionHeight(const CollisionDatabase* db, int32_t region) {
    return static_cast<const CollisionFlatRegion*>(db->regions[region])->height;
}

// The floor height of a sloped triangle under (x, z) (16.16).
int32_t PlaneHeight(const CollisionDatabase* db, int32_t index, int32_t x, int32_t z) {
    const auto* t = reinterpret_cast<const CollisionTriangleXYZ*>(TriangleAt(db, index));
    const CollisionPlane& p = db->planes[t->plane];
    return Math_FixedMul(Sub(Sub(t->distance, Math_FixedMul(p.a, x)), Math_FixedMul(p.c, z)), p.inverseB);
}

// The floor height (16.16) of triangle `index` under the actor.
int32_t FloorHeight(const CollisionDatabase* db, int32_t index, const FieldActor* a) {
    if (Sloped(db)) return PlaneHeight(db, index, a->pos_x, a->pos_z);
    return ToFixed(RegionHeight(db, TriangleRegion(db, index)));
}

// ---- Plane geometry ----

// Twice the signed area of (a, b, p): which side of the line a-b the point
// lies on, and, over the line's length, how far.
int64_t Cross(Point a, Point b, int64_t x, int64_t z) {
    return (int64_t{a.x} - b.x) * (z - b.z) - (int64_t{a.z} - b.z) * (x - b.x);
}

bool Within(Point p, int64_t x, int64_t z, int64_t r) {
    const int64_t dx = x - p.x, dz = z - p.z;
    return dx * dx + dz * dz <= r * r;
}

// Both end points beyond the same side of the circle's box.
bool OutsideBox(Point a, Point b, int64_t x, int64_t z, int64_t r) {
    return (a.x < x - r && b.x < x - r) || (a.x > x + r && b.x > x + r) || (a.z < z - r && b.z < z - r) ||
           (a.z > z + r && b.z > z + r);
}

// The length of a vector whose squared length is `squared`: the console's
// square root where it applies, the exact integer root beyond 32 bits.
int64_t Length(int64_t squared) {
    if (squared <= INT32_MAX) return SquareRoot0(static_cast<int32_t>(squared));
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(squared)));
    while (root * root > squared) --root;
    while ((root + 1) * (root + 1) <= squared) ++root;
    return root;
}

// Unit direction (4.12) of (dx, dz). The console normalises 16-bit
// components; a longer vector is halved until it fits, keeping its direction.
void UnitDirection(int64_t dx, int64_t dz, int32_t* ux, int32_t* uz) {
    while (dx > 32767 || dx < -32767 || dz > 32767 || dz < -32767) {
        dx /= 2;
        dz /= 2;
    }
    const VECTOR in{static_cast<int32_t>(dx), 0, static_cast<int32_t>(dz), 0};
    VECTOR out{};
    VectorNormal(&in, &out);
    *ux = out.vx;
    *uz = out.vz;
}

// Pushes (x, z) (16.16) away from the line a-b in whole units, trying +x, -x,
// +z, -z at distance 1, 2, 3 ... until its distance (cross product over
// `length`) exceeds r. False when no such point is found within the limit.
bool PushOut(Point a, Point b, int64_t length, int64_t r, int32_t* x, int32_t* z) {
    if (a.x == b.x && a.z == b.z) return false;  // no line to leave
    const int64_t ix = Whole(*x), iz = Whole(*z);
    for (int32_t w = 1; w <= kPushOutLimit; ++w) {
        const int32_t steps[4][2] = {{w, 0}, {-w, 0}, {0, w}, {0, -w}};
        for (const auto& s : steps) {
            if (Abs64(Cross(a, b, ix + s[0], iz + s[1]) / length) > r) {
                *x = Add(*x, ToFixed(s[0]));
                *z = Add(*z, ToFixed(s[1]));
                return true;
            }
        }
    }
    return false;
}

// The even-odd rule: edges from the last corner to corner 0, then 0 to 1 and
// so on; an edge whose z range straddles pz (strict comparisons) toggles the
// result when the point lies left of it.
template <class CornerAt>
int32_t EvenOdd(int64_t px, int64_t pz, int32_t count, CornerAt corner) {
    int32_t inside = 0;
    Point p = corner(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        const Point c = corner(i);
        if ((pz < c.z) != (pz < p.z)) {
            if (px < p.x && px < c.x) {
                inside ^= 1;
            } else if (px < p.x || px < c.x) {
                const int64_t d = (int64_t{p.x} - c.x) * (pz - c.z);
                const int64_t e = (px - c.x) * (int64_t{p.z} - c.z);
                if (p.z < c.z ? d < e : e < d) inside ^= 1;
            }
        }
        p = c;
    }
    return inside;
}

// ---- The boundary query ----

// Marks edge id `id` looked at; false when it already was.
bool MarkVisited(uint16_t id) {
    const uint32_t word = id >> 5u;
    if (word >= kFloorEdgeVisitedWords) return false;
    const uint32_t bit = 1u << (id & 31u);
    if (g_FloorEdgeVisitedBitmap[word] & bit) return false;
    g_FloorEdgeVisitedBitmap[word] |= bit;
    return true;
}

void ClearVisited(const CollisionDatabase* db) {
    const uint32_t words = db->visitedWordCount < kFloorEdgeVisitedWords ? db->visitedWordCount
                                                                          : kFloorEdgeVisitedWords;
    std::memset(g_FloorEdgeVisitedBitmap, 0, words * sizeof g_FloorEdgeVisitedBitmap[0]);
}

// Edge j of triangle `index` becomes the boundary edge found: vertex j first,
// then vertex j - 1.
void StoreBoundary(const CollisionDatabase* db, int32_t index, int j) {
    const CollisionTriangleLinks& l = Links(db, index);
    const Point first = Vertex(db, l.vertices[j]);
    const Point second = Vertex(db, l.vertices[(j + 2) % 3]);
    g_FloorBlockedEdges[0] = {static_cast<int16_t>(first.x), static_cast<int16_t>(first.z)};
    g_FloorBlockedEdges[1] = {static_cast<int16_t>(second.x), static_cast<int16_t>(second.z)};
    g_FloorBlockedEdgeMinX = static_cast<int16_t>(first.x < second.x ? first.x : second.x);
    g_FloorBlockedEdgeMaxX = static_cast<int16_t>(first.x < second.x ? second.x : first.x);
    g_FloorBlockedEdgeMinZ = static_cast<int16_t>(first.z < second.z ? first.z : second.z);
    g_FloorBlockedEdgeMaxZ = static_cast<int16_t>(first.z < second.z ? second.z : first.z);
    g_FieldCollisionTriIndex = l.edgeIds[j];
}

// Whether the circle touches edge j of triangle `index`.
bool TouchesFloorEdge(const CollisionDatabase* db, const CollisionTriangleLinks& l, int j, int64_t x, int64_t z,
                      int64_t r) {
    const uint16_t ia = l.vertices[(j + 2) % 3], ib = l.vertices[j];
    const Point a = Vertex(db, ia), b = Vertex(db, ib);
    if (OutsideBox(a, b, x, z, r)) return false;
    const RampEdge& e = db->rampEdges[l.edgeIds[j]];
    if (Abs64(Cross(a, b, x, z) / e.length.parts.integer) > r) return false;
    // The edge's direction runs from its lower-numbered vertex; the product
    // of a 16.16 direction and whole units is the 16.16 projection.
    const Point v0 = ia < ib ? a : b, v1 = ia < ib ? b : a;
    const int64_t s = int64_t{e.directionX} * (x - v0.x) + int64_t{e.directionZ} * (z - v0.z);
    return (s >= 0 || Within(v0, x, z, r)) && (s <= e.length.value || Within(v1, x, z, r));
}

// A triangle whose edges are being followed: the neighbours across its
// touched edges, queried in edge order.
struct FloodFrame {
    int32_t triangle;
    uint8_t count, next;
    uint8_t edge[3];
    uint16_t neighbour[3];
};

std::vector<FloodFrame>& FloodStack() {
    static std::vector<FloodFrame> stack;
    return stack;
}

// Looks at the unvisited edges of one triangle; false when one is a boundary
// (then stored), else the neighbours to follow are in `f`.
bool ScanTriangle(const CollisionDatabase* db, int32_t index, int64_t x, int64_t z, int64_t r, FloodFrame* f) {
    f->triangle = index;
    f->count = f->next = 0;
    const CollisionTriangleLinks& l = Links(db, index);
    for (int j = 0; j < 3; ++j) {
        if (!MarkVisited(l.edgeIds[j])) continue;
        if (!TouchesFloorEdge(db, l, j, x, z, r)) continue;
        const uint16_t n = l.neighbours[j];
        if (n == kNoNeighbour || (TriangleAt(db, n)[0] & kCollisionTriangleBlocked)) {
            StoreBoundary(db, index, j);
            return false;
        }
        f->edge[f->count] = static_cast<uint8_t>(j);
        f->neighbour[f->count] = n;
        ++f->count;
    }
    return true;
}

// ---- Moving actors ----

void PutBack(FieldActor* a) {
    a->flags |= ACTOR_FLOOR_PUT_BACK;
    a->pos_x = a->base_x;
    a->pos_y = a->base_y;
    a->pos_z = a->base_z;
}

// A boundary query at the actor's position from triangle `start`, with edge
// `skip` (or none for -1) counted as looked at already.
bool QueryClear(const CollisionDatabase* db, const FieldActor* a, void* start, int32_t skip) {
    ClearVisited(db);
    if (skip >= 0) MarkVisited(static_cast<uint16_t>(skip));
    return Geo_ClipToFloorBoundary(Whole(a->pos_x), Whole(a->pos_z), start) != 0;
}

// The player's slide along the boundary edge found last, with its re-queries;
// false when the player was put back.
bool SlideAndQuery(const CollisionDatabase* db, FieldActor* a, void* start) {
    const uint16_t first = g_FieldCollisionTriIndex;
    Entity_SlideOnRamp(a);
    if (QueryClear(db, a, start, -1)) return true;
    if (g_FieldCollisionTriIndex == first) {
        // Still against the same edge: with that edge left out, a clear query
        // means the slide did not get away from it.
        if (QueryClear(db, a, start, first)) {
            PutBack(a);
            return false;
        }
    }
    Entity_SlideOnRamp(a);
    if (QueryClear(db, a, start, -1)) return true;
    PutBack(a);
    return false;
}

// Whether the player, who stood against the boundary edge last frame, is to
// slide along it again before any query: it crosses the edge's line or does
// not move away from it, and the circle's box meets the edge's box as below.
bool StillAgainstEdge(int32_t ix, int32_t iz, int32_t bx, int32_t bz, int64_t r) {
    const Point e0{g_FloorBlockedEdges[0].x, g_FloorBlockedEdges[0].z};
    const Point e1{g_FloorBlockedEdges[1].x, g_FloorBlockedEdges[1].z};
    // The side of a point is the sign of the geometry coprocessor's
    // normal-clip value of (e0, e1, point), taken here in 64 bits.
    auto side = [&](int64_t x, int64_t z) {
        return (int64_t{e1.x} - e0.x) * (z - e0.z) - (x - e0.x) * (int64_t{e1.z} - e0.z);
    };
    const int64_t now = side(ix, iz), before = side(bx, bz);
    const bool crossed = (now < 0 && before > 0) || (now > 0 && before < 0);
    if (!crossed && Abs64(before) < Abs64(now)) return false;
    const int64_t minX = g_FloorBlockedEdgeMinX, maxX = g_FloorBlockedEdgeMaxX;
    const int64_t minZ = g_FloorBlockedEdgeMinZ, maxZ = g_FloorBlockedEdgeMaxZ;
    const int64_t wx = maxX - minX, wz = maxZ - minZ;
    const bool overlapX = !(minX > ix + r || maxX < ix - r);
    const bool overlapZ = !(minZ > iz + r || maxZ < iz - r);
    if (overlapX) return overlapZ || wx >= wz;
    if (minX > ix + r) return wz >= wx && overlapZ;
    return wz >= wx && maxZ >= iz && minZ <= iz + r;
}

}  // namespace

// ---- Relocation ----

namespace {

// The block's checks: every table inside the block and aligned for its
// records, every index below its count. On the console a bad block crashed
// or read past the room; here it leaves the room without collision data.
const char* CheckBlock(const uint8_t* block, uint64_t size) {
    auto le16 = [&](uint32_t at) { return static_cast<uint16_t>(block[at] | block[at + 1] << 8); };
    auto le32 = [&](uint32_t at) {
        return static_cast<uint32_t>(block[at] | block[at + 1] << 8 | block[at + 2] << 16) |
               static_cast<uint32_t>(block[at + 3]) << 24;
    };
    auto aligned = [&](uint64_t offset, size_t alignment) {
        return (reinterpret_cast<uintptr_t>(block) + offset) % alignment == 0;
    };
    if (size < kHeaderBytes) return "header past the block";
    const uint32_t regionCount = le16(2), triangleCount = le16(4), planeCount = le16(6), visitedBits = le16(8);
    const uint64_t vertices = le32(24), triangles = le32(28), planes = le32(32), edges = le32(36);
    const bool sloped = planes != 0;
    if (visitedBits / 32 + 1 > kFloorEdgeVisitedWords) return "too many edge ids";
    if (kHeaderBytes + 4ull * regionCount > size) return "region list past the block";
    const size_t vertexBytes = sloped ? sizeof(CollisionVertexXYZ) : sizeof(CollisionVertexXZ);
    const size_t triangleBytes = sloped ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ);
    if (vertices > size || edges > size) return "vertex or edge table past the block";
    const uint64_t vertexCount = (size - vertices) / vertexBytes;
    const uint64_t edgeCount = (size - edges) / sizeof(RampEdge);
    if (triangles + uint64_t{triangleCount} * triangleBytes > size) return "triangle table past the block";
    if (sloped && planes + uint64_t{planeCount} * sizeof(CollisionPlane) > size) return "plane table past the block";
    if (triangleCount &&
        (!aligned(vertices, alignof(int16_t)) || !aligned(triangles, sloped ? alignof(int32_t) : alignof(int16_t)) ||
         !aligned(edges, alignof(int32_t)))) {
        return "misaligned table";
    }
    if (sloped && planeCount && !aligned(planes, alignof(int32_t))) return "misaligned table";
    const size_t regionHeader = RegionHeaderBytes(sloped);
    for (uint32_t k = 0; k < regionCount; ++k) {
        const uint64_t at = le32(kHeaderBytes + 4 * k);
        if (at + regionHeader > size || !aligned(at, alignof(int16_t))) return "region record past the block";
        const uint32_t count = le16(static_cast<uint32_t>(at + regionHeader - 2));
        if (at + regionHeader + 2ull * count > size) return "region record past the block";
        for (uint32_t i = 0; i < count; ++i) {
            if (le16(static_cast<uint32_t>(at + regionHeader + 2 * i)) >= triangleCount) return "bad region triangle";
        }
    }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint8_t* rec = block + triangles + uint64_t{t} * triangleBytes;
        const uint32_t linksAt = static_cast<uint32_t>(triangles + uint64_t{t} * triangleBytes + (sloped ? 8 : 2));
        if (sloped ? le16(static_cast<uint32_t>(rec - block) + 2) >= planeCount : rec[1] >= regionCount) {
            return sloped ? "bad triangle plane" : "bad triangle region";
        }
        for (uint32_t j = 0; j < 3; ++j) {
            if (le16(linksAt + 2 * j) >= vertexCount) return "bad triangle vertex";
            const uint16_t id = le16(linksAt + 6 + 2 * j);
            if (id >= visitedBits || id >= edgeCount) return "bad edge id";
            if (static_cast<int16_t>(le16(static_cast<uint32_t>(edges + 12ull * id + 2))) <= 0) {
                return "edge of no length";
            }
            const uint16_t n = le16(linksAt + 12 + 2 * j);
            if (n != kNoNeighbour && n >= triangleCount) return "bad neighbour";
        }
    }
    return nullptr;
}

void ClearRuntime() {
    g_CollisionDb = nullptr;
    g_CollisionRuntime = CollisionDatabase{};
    g_CollisionPlaneTable = nullptr;
    g_RegionHeightTable = nullptr;
    g_SceneDataTable2 = nullptr;
}

}  // namespace

void Entity_RelocateSceneData() {
    ClearRuntime();
    auto* block = static_cast<uint8_t*>(g_GameState.bank_reset_948);
    if (!block) return;
    const uint64_t size = g_GameState.task_data_bytes;
    if (const char* fault = CheckBlock(block, size)) {
        LUMO_LOGW("floor collision data refused (%s): the room has no floor collision", fault);
        return;
    }
    auto le32 = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    auto le16 = [&](uint32_t at) {
        uint16_t v;
        std::memcpy(&v, block + at, 2);
        return v;
    };
    CollisionDatabase& db = g_CollisionRuntime;
    db.regionCount = le16(2);
    db.triangleCount = le16(4);
    db.planeCount = le16(6);
    db.visitedBits = le16(8);
    db.visitedWordCount = db.visitedBits / 32u + 1u;
    db.vertices = block + le32(24);
    db.triangles = block + le32(28);
    db.planes = le32(32) ? reinterpret_cast<CollisionPlane*>(block + le32(32)) : nullptr;
    db.rampEdges = reinterpret_cast<RampEdge*>(block + le32(36));
    db.rampEdgeCount = static_cast<uint32_t>((size - le32(36)) / sizeof(RampEdge));
    for (uint32_t k = 0; k < db.regionCount; ++k) g_CollisionRegions[k] = block + le32(kHeaderBytes + 4 * k);
    db.regions = g_CollisionRegions;
    g_CollisionPlaneTable = db.planes;
    g_RegionHeightTable = g_CollisionRegions;
    g_SceneDataTable2 = db.rampEdges;
    // The boundary query's work stack: on a sound floor a triangle is on it
    // at most once.
    if (FloodStack().size() < db.triangleCount) FloodStack().resize(db.triangleCount);
    g_CollisionDb = &db;
}

// ---- Point in polygon ----

int32_t Geo_PointInPoly(int32_t x, int32_t z, const PolygonVertex* corners, int32_t count) {
    if (!corners || count <= 0) return 0;
    return EvenOdd(x >> 16, z >> 16, count, [corners](int32_t i) { return Point{corners[i].x, corners[i].z}; });
}

int32_t Geo_PointInTri(const void* triangle, int32_t x, int32_t z) {
    const CollisionDatabase* db = g_CollisionDb;
    const int32_t index = TriangleIndex(db, triangle);
    if (index < 0) return 0;
    const CollisionTriangleLinks& l = Links(db, index);
    return EvenOdd(x, z, 3, [db, &l](int32_t i) { return Vertex(db, l.vertices[i]); });
}

// ---- Floor boundary and triangle search ----

int32_t Geo_ClipToFloorBoundary(int32_t x, int32_t z, void* triangle) {
    const CollisionDatabase* db = g_CollisionDb;
    const int32_t root = TriangleIndex(db, triangle);
    if (root < 0) return 1;
    const int64_t r = g_CollisionRadius;
    // Depth-first over the touched triangles, as a recursion would go, on a
    // work stack: on a sound floor each triangle is on it at most once, so it
    // holds the triangle count. A malformed floor that would go deeper gets
    // the edge it would cross next as its boundary.
    std::vector<FloodFrame>& stack = FloodStack();
    if (stack.size() < db->triangleCount) stack.resize(db->triangleCount);
    const size_t limit = db->triangleCount;
    if (!ScanTriangle(db, root, x, z, r, &stack[0])) return 0;
    size_t depth = 1;
    while (depth > 0) {
        FloodFrame& top = stack[depth - 1];
        if (top.next == top.count) {
            --depth;
            continue;
        }
        const int k = top.next++;
        if (depth == limit) {
            StoreBoundary(db, top.triangle, top.edge[k]);
            return 0;
        }
        if (!ScanTriangle(db, top.neighbour[k], x, z, r, &stack[depth])) return 0;
        ++depth;
    }
    return 1;
}

void* Geo_ClipToFloorBoundarySub(void* triangle, void* previous, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
    const CollisionDatabase* db = g_CollisionDb;
    int32_t current = TriangleIndex(db, triangle);
    if (current < 0) return nullptr;
    int32_t before = TriangleIndex(db, previous);
    // Each step goes on from the first crossed edge's neighbour and returns
    // what that finds, so the search is a walk. Its state is the triangle and
    // the one it came from; on a sound floor that is one of at most four, so
    // a walk longer than four steps a triangle has repeated a state and would
    // never end.
    const int64_t limit = 4 * int64_t{db->triangleCount} + 4;
    const int64_t sx0 = x0 < x1 ? x0 : x1, sx1 = x0 < x1 ? x1 : x0;
    const int64_t sz0 = z0 < z1 ? z0 : z1, sz1 = z0 < z1 ? z1 : z0;
    const int64_t mx = int64_t{x0} - x1, mz = int64_t{z0} - z1;  // the movement
    for (int64_t step = 0; step < limit; ++step) {
        const CollisionTriangleLinks& l = Links(db, current);
        int32_t next = -1;
        for (int j = 0; j < 3 && next < 0; ++j) {
            const Point a = Vertex(db, l.vertices[(j + 2) % 3]), b = Vertex(db, l.vertices[j]);
            if ((a.x < sx0 && b.x < sx0) || (a.x > sx1 && b.x > sx1) || (a.z < sz0 && b.z < sz0) ||
                (a.z > sz1 && b.z > sz1)) {
                continue;
            }
            // Movement from (x1, z1) by m, edge from a by e: both parameters
            // of the meeting point within [0, 1]; parallel edges are not crossed.
            const int64_t ex = int64_t{b.x} - a.x, ez = int64_t{b.z} - a.z;
            const int64_t d = mx * ez - mz * ex;
            if (d == 0) continue;
            const int64_t qx = int64_t{a.x} - x1, qz = int64_t{a.z} - z1;
            int64_t t = qx * ez - qz * ex;  // along the movement, times d
            int64_t u = qx * mz - qz * mx;  // along the edge, times d
            int64_t span = d;
            if (span < 0) t = -t, u = -u, span = -span;
            if (t < 0 || t > span || u < 0 || u > span) continue;
            const uint16_t n = l.neighbours[j];
            if (n == kNoNeighbour || static_cast<int32_t>(n) == before) continue;
            next = n;
        }
        if (next < 0) return nullptr;
        void* found = TriangleAt(db, next);
        if (Geo_PointInTri(found, x0, z0)) return found;
        before = current;
        current = next;
    }
    return nullptr;
}

// ---- Slides ----

void Entity_SlideOnRamp(FieldActor* actor) {
    g_FieldMoveLock |= kMoveLockAgainstEdge;
    const CollisionDatabase* db = g_CollisionDb;
    const uint16_t id = g_FieldCollisionTriIndex;
    if (!db || !db->rampEdges || id >= db->visitedBits || id >= db->rampEdgeCount) return;
    const RampEdge& e = db->rampEdges[id];
    const int64_t length = e.length.parts.integer;
    if (length <= 0) return;
    const int32_t s = Add(Math_FixedMul(e.directionX, Sub(actor->pos_x, actor->base_x)),
                          Math_FixedMul(e.directionZ, Sub(actor->pos_z, actor->base_z)));
    int32_t x = Add(actor->base_x, Math_FixedMul(e.directionX, s));
    int32_t z = Add(actor->base_z, Math_FixedMul(e.directionZ, s));
    const Point a{g_FloorBlockedEdges[0].x, g_FloorBlockedEdges[0].z};
    const Point b{g_FloorBlockedEdges[1].x, g_FloorBlockedEdges[1].z};
    const int64_t r = g_CollisionRadius;
    if (Abs64(Cross(a, b, Whole(x), Whole(z)) / length) <= r) PushOut(a, b, length, r, &x, &z);
    actor->pos_x = x;
    actor->pos_z = z;
}

namespace {

// Edge i of a wall polygon, from corner i - 1 (a) to corner i (b): its length
// and its unit direction from b toward a. False for an edge of no length,
// which nothing can touch.
struct WallEdge {
    Point a, b;
    int64_t length;
    int32_t ux, uz;  // 4.12
};

bool MakeWallEdge(const PolygonVertex* corners, int32_t count, int32_t i, WallEdge* e) {
    const PolygonVertex& p = corners[i == 0 ? count - 1 : i - 1];
    const PolygonVertex& c = corners[i];
    e->a = {p.x, p.z};
    e->b = {c.x, c.z};
    const int64_t dx = int64_t{p.x} - c.x, dz = int64_t{p.z} - c.z;
    const int64_t squared = dx * dx + dz * dz;
    if (squared == 0) return false;
    e->length = Length(squared);
    if (e->length <= 0) return false;
    UnitDirection(dx, dz, &e->ux, &e->uz);
    return true;
}

bool TouchesWallEdge(const WallEdge& e, int64_t x, int64_t z, int64_t r) {
    if (OutsideBox(e.a, e.b, x, z, r)) return false;
    if (Abs64(Cross(e.a, e.b, x, z) / e.length) > r) return false;
    const int64_t s = ((x - e.b.x) * e.ux + (z - e.b.z) * e.uz) >> 12;
    return (s >= 0 || Within(e.b, x, z, r)) && (s <= e.length || Within(e.a, x, z, r));
}

}  // namespace

int32_t Geo_FindNearestEdge(int32_t x, int32_t z, const PolygonVertex* corners, int32_t count) {
    if (!corners || count <= 0) return -1;
    const int64_t r = g_CollisionRadius;
    for (int32_t i = 0; i < count; ++i) {
        WallEdge e;
        if (MakeWallEdge(corners, count, i, &e) && TouchesWallEdge(e, x, z, r)) return i;
    }
    return -1;
}

void Entity_SlideOnWall(FieldActor* actor, const PolygonVertex* corners, int32_t count, int32_t edge) {
    if (!corners || edge < 0 || edge >= count) return;
    WallEdge e;
    if (!MakeWallEdge(corners, count, edge, &e)) return;
    const int64_t mx = Sub(actor->pos_x, actor->base_x), mz = Sub(actor->pos_z, actor->base_z);
    const int64_t s = (e.ux * mx + e.uz * mz) >> 12;
    int32_t x = Add(actor->base_x, static_cast<int32_t>((e.ux * s) >> 12));
    int32_t z = Add(actor->base_z, static_cast<int32_t>((e.uz * s) >> 12));
    const int64_t r = g_CollisionRadius;
    if (Abs64(Cross(e.a, e.b, Whole(x), Whole(z)) / e.length) <= r) PushOut(e.a, e.b, e.length, r, &x, &z);
    actor->pos_x = x;
    actor->pos_z = z;
}

void Entity_ApplyCollisionResponse(FieldActor* player) {
    if (!player) return;
    const PolygonVertex* corners = g_EntityCollisionWallSlot;
    const int32_t count = g_EntityCollisionWallParam;
    g_CollisionRadius =
        static_cast<uint16_t>(int32_t{player->move_speed} * player->render_object.hit_cylinder.radius / 4096);
    const int32_t edge = Geo_FindNearestEdge(Whole(player->pos_x), Whole(player->pos_z), corners, count);
    if (edge < 0) return;
    Entity_SlideOnWall(player, corners, count, edge);
    if (Geo_FindNearestEdge(Whole(player->pos_x), Whole(player->pos_z), corners, count) >= 0) {
        player->pos_x = player->base_x;
        player->pos_y = player->base_y;
        player->pos_z = player->base_z;
    }
}

// ---- Placing actors ----

void Entity_FindFloor(FieldActor* actor) {
    const CollisionDatabase* db = g_CollisionDb;
    if (!actor || (actor->flags & ACTOR_NO_FLOOR) || !db || db->regionCount == 0) return;
    const int32_t x = Whole(actor->pos_x), z = Whole(actor->pos_z);
    for (int32_t region = 0; region < db->regionCount; ++region) {
        const uint16_t count = RegionTriangleCount(db, region);
        const uint16_t* indices = RegionTriangles(db, region);
        for (uint16_t i = 0; i < count; ++i) {
            void* t = TriangleAt(db, indices[i]);
            if (!Geo_PointInTri(t, x, z)) continue;
            actor->collision_face = actor->collision_face_mirror = t;
            if (!(actor->flags & ACTOR_AIRBORNE)) {
                actor->pos_y = Sloped(db) ? PlaneHeight(db, indices[i], actor->pos_x, actor->pos_z)
                                          : ToFixed(RegionHeight(db, region));
            }
            return;
        }
    }
}

void Entity_ResolvePosition(FieldActor* actor, int32_t index) {
    const CollisionDatabase* db = g_CollisionDb;
    if (!actor || !db || !db->triangles || index < 0 || index >= db->triangleCount) return;
    actor->collision_face = actor->collision_face_mirror = TriangleAt(db, index);
    actor->pos_y = FloorHeight(db, index, actor);
    actor->base_x = actor->pos_x;
    actor->base_y = actor->pos_y;
    actor->base_z = actor->pos_z;
}

// ---- The per-frame floor resolution ----

void Entity_UpdateAndRender(FieldActor* actor) {
    if (!actor) return;
    actor->flags &= ~ACTOR_FLOOR_PUT_BACK;
    const bool player = actor == g_PlayerEntity;
    const int32_t bx = Whole(actor->base_x), bz = Whole(actor->base_z);
    if (Whole(actor->pos_x) == bx && Whole(actor->pos_z) == bz && actor->pos_y == actor->base_y) {
        if (player) g_FieldMoveLock &= ~kMoveLockAgainstEdge;
        return;
    }
    const CollisionDatabase* db = g_CollisionDb;
    void* start = actor->collision_face;
    const int32_t startIndex = TriangleIndex(db, start);
    // Without a floor under it (no collision data, or never placed) the
    // actor moves freely.
    if (startIndex < 0) return;
    g_CollisionRadius =
        static_cast<uint16_t>((int32_t{actor->move_speed} * actor->render_object.hit_cylinder.radius) >> 12);
    const int64_t r = g_CollisionRadius;
    actor->collision_face_mirror = start;

    bool slide = false;
    if (player && (g_FieldMoveLock & kMoveLockAgainstEdge)) {
        slide = StillAgainstEdge(Whole(actor->pos_x), Whole(actor->pos_z), bx, bz, r);
        if (!slide) g_FieldMoveLock &= ~kMoveLockAgainstEdge;
    }
    if (!slide && !QueryClear(db, actor, start, -1)) {
        if (!player) {
            PutBack(actor);
            return;
        }
        slide = true;
    }
    if (slide && !SlideAndQuery(db, actor, start)) return;

    const int32_t ix = Whole(actor->pos_x), iz = Whole(actor->pos_z);
    void* found = Geo_PointInTri(start, ix, iz) ? start : Geo_ClipToFloorBoundarySub(start, nullptr, ix, iz, bx, bz);
    const int32_t index = TriangleIndex(db, found);
    if (index < 0) {
        PutBack(actor);
        return;
    }

    if (Sloped(db)) {
        const int32_t y = PlaneHeight(db, index, actor->pos_x, actor->pos_z);
        if (actor->flags & ACTOR_AIRBORNE) {
            if (y <= actor->pos_y) {  // reached the floor
                actor->pos_y = y;
                actor->flags &= ~ACTOR_AIRBORNE;
                actor->motion_y = 0;
            }
        } else {
            actor->pos_y = y;
        }
    } else {
        const int32_t h = RegionHeight(db, TriangleRegion(db, index));
        if (actor->flags & ACTOR_AIRBORNE) {
            // Kept as the game has it: the 16.16 heights are compared with the
            // region height in whole units, and the whole units are stored.
            if (actor->pos_y >= h && actor->base_y < h) {
                actor->pos_y = h;
                actor->flags &= ~ACTOR_AIRBORNE;
                actor->motion_y = 0;
            }
        } else if (TriangleRegion(db, index) != TriangleRegion(db, startIndex)) {
            // Kept as the game has it: a difference in whole units against the
            // step height in 16.16, so every change of region is taken (unless
            // the step height is 0).
            const int64_t difference = Abs64(int64_t{h} - Whole(actor->pos_y));
            if (difference >= int64_t{actor->pad_010} << 16) {
                PutBack(actor);
                return;
            }
            actor->pos_y = ToFixed(h);
        }
    }
    actor->collision_face = found;
}
