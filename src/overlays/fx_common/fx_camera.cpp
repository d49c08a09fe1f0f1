/*
 * Moves and aims the camera over sampled paths, tests points against its view, and drives the
 * labels and nodes that use the same path table. Timed moves and flights both write
 * g_FxCommonCameraPosition and g_FxCommonCameraTarget, so starting a flight cancels the moves.
 * FxCommon_UpdateCameraMatrices has to run after the camera has moved, and
 * FxCommon_UpdateFrustumPlanes after that, because the planes are built from the camera matrix;
 * the in-view tests then read the planes last stored. A path that cannot be sampled leaves the
 * point it would have set as it was.
 */
#include "fx_common/fx_camera.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fx_common/fx_destinations.h"
#include "fx_common/fx_nodes.h"

const void* g_FxCommonPathTable;

FxCommonVec3 g_FxCommonCameraPosition;
FxCommonVec3 g_FxCommonCameraTarget;

FxCommonShortVec3 g_FxCommonMotionOrigin0, g_FxCommonMotionOrigin1;
FxCommonShortVec3 g_FxCommonMotionTarget0, g_FxCommonMotionTarget1;
FxCommonVec3 g_FxCommonMotionStep0, g_FxCommonMotionStep1;
FxCommonVec3 g_FxCommonMotionAccum0, g_FxCommonMotionAccum1;
int16_t g_FxCommonMotionShift0, g_FxCommonMotionShift1;
int16_t g_FxCommonMotionRemaining0, g_FxCommonMotionRemaining1;

uint8_t g_FxCommonCameraPathIndex;
uint8_t g_FxCommonCameraPathStep;
uint8_t g_FxCommonCameraPathRemaining;
uint8_t g_FxCommonPathWrapped;

MATRIX g_FxCommonViewMatrix;
MATRIX g_FxCommonCameraMatrix;
FxCommonShortVec3 g_FxCommonCameraAngles;

FxCommonVec3 g_FxCommonFrustumNormal0, g_FxCommonFrustumNormal1, g_FxCommonFrustumNormal2, g_FxCommonFrustumNormal3;
int64_t g_FxCommonFrustumDistance0, g_FxCommonFrustumDistance1, g_FxCommonFrustumDistance2,
    g_FxCommonFrustumDistance3;
int64_t g_FxCommonFrustumSide0, g_FxCommonFrustumSide1, g_FxCommonFrustumSide2, g_FxCommonFrustumSide3;
int64_t g_FxCommonFrustumLength0, g_FxCommonFrustumLength1, g_FxCommonFrustumLength2, g_FxCommonFrustumLength3;
// The screen's corners at the projection distance, in camera space.
SVECTOR g_FxCommonFrustumCorner0 = {-160, 120, 768, 0};
SVECTOR g_FxCommonFrustumCorner1 = {160, 120, 768, 0};
SVECTOR g_FxCommonFrustumCorner2 = {-160, -120, 768, 0};
SVECTOR g_FxCommonFrustumCorner3 = {160, -120, 768, 0};

FxCommonMotionRecord g_FxCommonMotionPositions[kFxCommonLabelCount];
FxCommonMotionRecord g_FxCommonMotionDeltas[kFxCommonLabelCount];
int16_t g_FxCommonMotionBlendFrames;

int32_t g_FxCommonFlyerPathPosition;
int32_t g_FxCommonTailPathPosition;

namespace {

// 64 bits are too few here: a cross product with the up vector reaches about 8 x 10^7, and its
// square times 2^24 is near 10^23.
__extension__ typedef __int128 Wide;

// The highest flight path: its target path is the one after it.
constexpr int32_t kLastFlightPath = kFxCommonPathCount - 2;
constexpr int16_t kUpY = -20000;

FxCommonPoint8 PointAt(const uint8_t* path, int32_t k) {
    FxCommonPoint8 p;
    std::memcpy(&p, path + offsetof(FxCommonPointList, points) + size_t(k) * sizeof(FxCommonPoint8), sizeof p);
    return p;
}

// floor(sqrt(v)), exactly.
uint64_t ExactRoot(uint64_t v) {
    // The double root may be slightly off for large v; the two loops settle it, and their 128-bit
    // squares cannot overflow at the top of the range.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && Wide(r) * r > Wide(v)) --r;
    while (Wide(r + 1) * (r + 1) <= Wide(v)) ++r;
    return r;
}

struct Long3 {
    int64_t x, y, z;
};

Long3 Cross(const Long3& a, const Long3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// v scaled to length 4096, each part rounded toward zero exactly (the
// vectors here pass the 16-bit range the coprocessor's normalisation takes).
Long3 Normalised(const Long3& v) {
    const Wide s = Wide(v.x) * v.x + Wide(v.y) * v.y + Wide(v.z) * v.z;
    if (s == 0) return {0, 0, 0};
    const double length = std::sqrt(static_cast<double>(s));
    auto part = [&](int64_t c) -> int64_t {
        // Rounds the absolute value and puts the sign back: for (3, -4, 0) the parts are 2457 and
        // -3276, from 2457.6 and -3276.8.
        const int64_t a = c < 0 ? -c : c;
        // q = floor(a * 4096 / sqrt(s)): the largest q with q^2 s <= a^2 2^24.
        const Wide limit = Wide(a) * a * (Wide(1) << 24);
        int64_t q = static_cast<int64_t>(static_cast<double>(a) * 4096.0 / length);
        while (q > 0 && Wide(q) * q * s > limit) --q;
        while (Wide(q + 1) * (q + 1) * s <= limit) ++q;
        return c < 0 ? -q : q;
    };
    return {part(v.x), part(v.y), part(v.z)};
}

struct Move {
    FxCommonShortVec3& origin;
    FxCommonShortVec3& end;
    FxCommonVec3& step;
    FxCommonVec3& accum;
    int16_t& shift;
    int16_t& remaining;
    FxCommonVec3& point;
};

Move TargetMove() {
    return {g_FxCommonMotionOrigin0, g_FxCommonMotionTarget0, g_FxCommonMotionStep0, g_FxCommonMotionAccum0,
            g_FxCommonMotionShift0,  g_FxCommonMotionRemaining0, g_FxCommonCameraTarget};
}

Move PositionMove() {
    return {g_FxCommonMotionOrigin1, g_FxCommonMotionTarget1, g_FxCommonMotionStep1, g_FxCommonMotionAccum1,
            g_FxCommonMotionShift1,  g_FxCommonMotionRemaining1, g_FxCommonCameraPosition};
}

// Starts from wherever the point is now, so a move can be replaced midway without a jump. step
// holds the whole distance, and StepMove divides the running sum by 2^shift. Points have to fit 16
// bits, and shift has to stay within 0 to 14, since 1 << 15 does not fit remaining.
void StartMove(const Move& m, const int32_t end[3], int32_t shift) {
    m.origin = {int16_t(m.point.x), int16_t(m.point.y), int16_t(m.point.z)};
    m.end = {int16_t(end[0]), int16_t(end[1]), int16_t(end[2])};
    m.step = {end[0] - m.origin.x, end[1] - m.origin.y, end[2] - m.origin.z};
    m.accum = {0, 0, 0};
    m.shift = int16_t(shift);
    m.remaining = int16_t(1 << shift);
}

void StepMove(const Move& m) {
    if (m.remaining == 0) return;
    --m.remaining;
    m.accum.x += m.step.x;
    m.accum.y += m.step.y;
    m.accum.z += m.step.z;
    if (m.remaining == 0) {
        // The last frame lands on the end itself, whatever the division left.
        m.point = {m.end.x, m.end.y, m.end.z};
        return;
    }
    // Dividing the sum instead of the step keeps the rounding from adding up: 0 to 100 with shift
    // 3 passes 12, 25, 37, 50, 62, 75 and 87 before the last frame sets 100.
    m.point = {m.origin.x + (m.accum.x >> m.shift), m.origin.y + (m.accum.y >> m.shift),
               m.origin.z + (m.accum.z >> m.shift)};
}

void Place(FxCommonVec3& v, const int32_t p[3]) { v = {p[0], p[1], p[2]}; }

struct Plane {
    FxCommonVec3& normal;
    int64_t& distance;
    int64_t& side;
    int64_t& length;
};

Plane PlaneAt(int k) {
    switch (k) {
    case 0: return {g_FxCommonFrustumNormal0, g_FxCommonFrustumDistance0, g_FxCommonFrustumSide0, g_FxCommonFrustumLength0};
    case 1: return {g_FxCommonFrustumNormal1, g_FxCommonFrustumDistance1, g_FxCommonFrustumSide1, g_FxCommonFrustumLength1};
    case 2: return {g_FxCommonFrustumNormal2, g_FxCommonFrustumDistance2, g_FxCommonFrustumSide2, g_FxCommonFrustumLength2};
    default: return {g_FxCommonFrustumNormal3, g_FxCommonFrustumDistance3, g_FxCommonFrustumSide3, g_FxCommonFrustumLength3};
    }
}

// The plane's value at p: 64-bit, for the normals reach about 6 x 10^5.
int64_t PlaneValue(int k, int64_t x, int64_t y, int64_t z) {
    const Plane p = PlaneAt(k);
    return p.normal.x * x + p.normal.y * y + p.normal.z * z + p.distance;
}

// The inner side is whichever sign the off-plane corner gave, so the direction of the normal does
// not matter. A value of exactly 0 counts as not inside.
bool Inside(int k, int64_t v) {
    const int64_t side = PlaneAt(k).side;
    return (v > 0 && side > 0) || (v < 0 && side < 0);
}

int32_t InPlanes(int planes, const int32_t point[3], int16_t margin) {
    for (int k = 0; k < planes; ++k)
        if (PlaneAt(k).length <= 0) return 0;
    // Value over length is the distance from the plane in map units. With margin 1 the reach is
    // 38, so a point 37 units outside passes and one 38 units outside fails. Margins above 4092 do
    // not fit the 16-bit reach.
    const int16_t reach = int16_t(margin * 8 + 30);
    for (int k = 0; k < planes; ++k) {
        const int64_t v = PlaneValue(k, point[0], point[1], point[2]);
        if (Inside(k, v)) continue;
        if ((v < 0 ? -v : v) / PlaneAt(k).length >= reach) return 0;
    }
    return 1;
}

}  // namespace

int32_t FxCommon_SamplePath(uint32_t position, int32_t index, const void* table, int32_t* out, int16_t* extra) {
    if (table == nullptr || out == nullptr || extra == nullptr) return -1;
    if (index < 0 || index >= kFxCommonPathCount) return -1;
    uint32_t offset;
    std::memcpy(&offset, static_cast<const uint8_t*>(table) + size_t(index) * 4, sizeof offset);
    const uint8_t* path = static_cast<const uint8_t*>(table) + offset;
    int16_t count;
    std::memcpy(&count, path + offsetof(FxCommonPointList, count), sizeof count);
    if (count < 3) return -1;

    // The last two points are left out, and the count test above keeps n at 1 or more, so the
    // modulo is defined. With count 6, n is 4: position 0x380 gives segment 3 and fraction 128,
    // halfway from point 3 to point 0, with point 1 as the one after.
    const uint32_t n = uint32_t(count - 2);
    const uint32_t segment = position >> 8;
    if (segment > n) g_FxCommonPathWrapped = 1;
    const int32_t b = int32_t(segment % n);
    const int32_t f = int32_t(position & 0xFF);
    const FxCommonPoint8 p = PointAt(path, b);
    const FxCommonPoint8 q = PointAt(path, int32_t((uint32_t(b) + 1) % n));
    const FxCommonPoint8 r = PointAt(path, int32_t((uint32_t(b) + 2) % n));

    out[0] = (p.x * 256 + (q.x - p.x) * f) >> 8;
    out[1] = (p.y * 256 + (q.y - p.y) * f) >> 8;
    out[2] = (p.z * 256 + (q.z - p.z) * f) >> 8;

    // Headings of this segment and the next, unwrapped so that the blend
    // between them takes the short way round.
    const int32_t a1 = ratan2(q.z - p.z, q.x - p.x);
    const int32_t a2 = ratan2(r.z - q.z, r.x - q.x);
    int32_t h1 = int16_t(-a1);
    int32_t h2 = int16_t(-a2);
    // For h1 2000 and h2 -2000 the gap is 4000, so h2 becomes 2096 and the turn shrinks to -96.
    if (h1 - h2 >= 2049) h2 = int16_t(4096 - a2);
    if (h2 - h1 > 2048) h1 = int16_t(4096 - a1);

    // The bank is an eighth of the turn, held to -128..128; 1031 is the largest turn whose eighth
    // still rounds down to 128. Turns from -24 to 31 come out as no bank. It stays the same over a
    // whole segment, while the heading is blended.
    const int32_t turn = h1 - h2;
    int32_t bank;
    if (turn > 1031) {
        bank = 128;
    } else {
        bank = turn >> 3;
        if (bank < -128) bank = -128;
        if (bank >= -3 && bank <= 3) bank = 0;  // no lean on a near-straight way
    }
    extra[0] = 0;
    // At f 0 this is the segment's own heading, and it nears the next one's as f grows, so the
    // heading does not jump where segments meet.
    extra[1] = int16_t(h1 + (((h2 - h1) * f) >> 8));
    extra[2] = int16_t(bank);
    return count;
}

void FxCommon_StartCameraMove(int32_t index, int32_t first, int32_t second, uint32_t source) {
    if (index < 0 || index >= kFxCommonDestinationCount) return;
    const FxCommonEffectSetupRecord& d = g_FxCommonEffectSetup[index];
    int32_t target[3], position[3];
    int16_t extra[3];
    if (FxCommon_SamplePath(source, d.motionIndices[0], g_FxCommonPathTable, target, extra) >= 0)
        StartMove(TargetMove(), target, first);
    if (FxCommon_SamplePath(source, d.motionIndices[1], g_FxCommonPathTable, position, extra) >= 0)
        StartMove(PositionMove(), position, second);
}

void FxCommon_SetMotionEndpoints(const FxCommonVec3* a, const FxCommonVec3* b, int32_t bi, int32_t ai) {
    const int32_t target[3] = {b->x, b->y, b->z};
    const int32_t position[3] = {a->x, a->y, a->z};
    StartMove(TargetMove(), target, bi);
    StartMove(PositionMove(), position, ai);
}

void FxCommon_StepCameraMoves() {
    StepMove(TargetMove());
    StepMove(PositionMove());
}

int32_t FxCommon_InitCameraPath(int32_t index, int32_t, int32_t, uint32_t source) {
    if (index > kLastFlightPath) return -1;
    const uint8_t wrapped = g_FxCommonPathWrapped;
    int32_t position[3], target[3];
    int16_t extra[3];
    const int32_t count = FxCommon_SamplePath(source, index, g_FxCommonPathTable, position, extra);
    if (count < 0 || FxCommon_SamplePath(source, index + 1, g_FxCommonPathTable, target, extra) < 0) {
        g_FxCommonPathWrapped = wrapped;
        return -1;
    }
    g_FxCommonCameraPathIndex = uint8_t(index);
    // Being placed on the start uses up one of the count - 2 points, and FxCommon_StepCameraPath
    // stops at a remainder of 1: a path of 12 points gives 10 here and so 9 steps.
    g_FxCommonCameraPathRemaining = uint8_t(count - 2);
    g_FxCommonCameraPathStep = 0;
    // Stops both timed moves, or FxCommon_StepCameraMoves would go on overwriting the flight's
    // points.
    g_FxCommonMotionRemaining0 = 0;
    g_FxCommonMotionRemaining1 = 0;
    g_FxCommonMarkerFade = 0;
    Place(g_FxCommonCameraTarget, target);
    Place(g_FxCommonCameraPosition, position);
    return 0;
}

int32_t FxCommon_StepCameraPath() {
    if (g_FxCommonCameraPathRemaining < 2) return 0;
    const int32_t index = g_FxCommonCameraPathIndex;
    if (index > kLastFlightPath) return -1;
    const uint8_t wrapped = g_FxCommonPathWrapped;
    // Kept local until both paths are sampled, so a failed step leaves the flight where it was.
    // The target path is read at the same step as the position path.
    const uint8_t step = uint8_t(g_FxCommonCameraPathStep + 1);
    int32_t position[3], target[3];
    int16_t extra[3];
    if (FxCommon_SamplePath(uint32_t(step) * 256, index, g_FxCommonPathTable, position, extra) < 0 ||
        FxCommon_SamplePath(uint32_t(step) * 256, index + 1, g_FxCommonPathTable, target, extra) < 0) {
        g_FxCommonPathWrapped = wrapped;
        return -1;
    }
    g_FxCommonCameraPathStep = step;
    --g_FxCommonCameraPathRemaining;
    Place(g_FxCommonCameraTarget, target);
    Place(g_FxCommonCameraPosition, position);
    return 1;
}

// Writes the world-to-camera transform, with the side, vertical and forward vectors as its rows,
// scaled to 4096. Looking along +z with up at negative y gives the identity: f is (0, 0, 4096), s
// (4096, 0, 0) and u (0, 4096, 0).
void FxCommon_BuildLookAtMatrix(MATRIX* out, const SVECTOR* eye, const SVECTOR* target, const SVECTOR* up) {
    Long3 f = Normalised({int64_t(target->vx) - eye->vx, int64_t(target->vy) - eye->vy,
                          int64_t(target->vz) - eye->vz});
    // Keeps the side vector defined when looking straight along the up axis.
    if (f.z == up->vz) f.z += 1;
    // Straight down, f is (0, 4096, 0), whose product with an up vector of (0, -20000, 0) would be
    // zero; with f.z nudged to 1 it is (20000, 0, 0), and s comes out as (4096, 0, 0).
    const Long3 s = Normalised(Cross(f, {up->vx, up->vy, up->vz}));
    const Long3 u = Normalised(Cross(f, s));
    const Long3 rows[3] = {s, u, f};
    for (int i = 0; i < 3; ++i) {
        out->m[i][0] = int16_t(rows[i].x);
        out->m[i][1] = int16_t(rows[i].y);
        out->m[i][2] = int16_t(rows[i].z);
        const int64_t turned = rows[i].x * eye->vx + rows[i].y * eye->vy + rows[i].z * eye->vz;
        out->t[i] = int32_t(-(turned >> 12));
    }
}

void FxCommon_UpdateCameraMatrices() {
    const FxCommonVec3& p = g_FxCommonCameraPosition;
    const FxCommonVec3& t = g_FxCommonCameraTarget;
    const SVECTOR eye = {int16_t(p.x), int16_t(p.y), int16_t(p.z), 0};
    const SVECTOR target = {int16_t(t.x), int16_t(t.y), int16_t(t.z), 0};
    const SVECTOR up = {0, kUpY, 0, 0};
    FxCommon_BuildLookAtMatrix(&g_FxCommonViewMatrix, &eye, &target, &up);

    const int64_t dx = int64_t(t.x) - p.x, dy = int64_t(t.y) - p.y, dz = int64_t(t.z) - p.z;
    const int32_t flat = int32_t(ExactRoot(uint64_t(dx * dx + dz * dz)));
    // Both angles are measured from a level view along +z: there flat over 0 and dz over 0 each
    // give ratan2 1024, a quarter turn, so pitch and yaw are 0.
    g_FxCommonCameraAngles = {int16_t(1024 - ratan2(flat, int32_t(-dy))),
                              int16_t(1024 - ratan2(int32_t(dz), int32_t(dx))), 0};
    const SVECTOR angles = {g_FxCommonCameraAngles.x, g_FxCommonCameraAngles.y, 0, 0};
    // This matrix goes the other way, from camera to world, which is what turns the screen corners
    // into map points for the view planes.
    RotMatrixZYX(&angles, &g_FxCommonCameraMatrix);
    g_FxCommonCameraMatrix.t[0] = p.x;
    g_FxCommonCameraMatrix.t[1] = p.y;
    g_FxCommonCameraMatrix.t[2] = p.z;

    SetRotMatrix(&g_FxCommonViewMatrix);
    SetTransMatrix(&g_FxCommonViewMatrix);
}

// eye has to be the position the camera matrix was built with, for each plane is laid through eye
// and two of the turned corners.
void FxCommon_UpdateFrustumPlanes(const FxCommonVec3* eye) {
    const SVECTOR* corners[4] = {&g_FxCommonFrustumCorner0, &g_FxCommonFrustumCorner1, &g_FxCommonFrustumCorner2,
                                 &g_FxCommonFrustumCorner3};
    VECTOR c[4];
    // The corners are turned with the camera matrix; the geometry unit keeps
    // the view matrix the scene draws with.
    PushMatrix();
    SetRotMatrix(&g_FxCommonCameraMatrix);
    SetTransMatrix(&g_FxCommonCameraMatrix);
    for (int k = 0; k < 4; ++k) {
        int32_t flag;
        RotTrans(corners[k], &c[k], &flag);
    }
    PopMatrix();

    VECTOR rel[4];
    for (int k = 0; k < 4; ++k) rel[k] = {c[k].vx - eye->x, c[k].vy - eye->y, c[k].vz - eye->z, 0};
    // Per plane: the two corners spanning it with the eye, the corner its
    // offset is taken at, and a corner off it that marks the inner side.
    static constexpr int kSpan[4][2] = {{2, 0}, {3, 1}, {3, 2}, {1, 0}};
    static constexpr int kOn[4] = {2, 3, 2, 1};
    static constexpr int kOff[4] = {1, 0, 1, 3};
    // For an unturned camera at the origin, plane 0 gets normal (-184320, 0, -38400), distance 0
    // and side -58982400 from corner 1. A point at (0, 0, 100) gives -3840000, the same sign, and
    // so lies inside.
    for (int k = 0; k < 4; ++k) {
        VECTOR n;
        OuterProduct0(&rel[kSpan[k][0]], &rel[kSpan[k][1]], &n);
        const Plane p = PlaneAt(k);
        p.normal = {n.vx, n.vy, n.vz};
        const VECTOR& on = c[kOn[k]];
        const VECTOR& off = c[kOff[k]];
        p.distance = -(int64_t(n.vx) * on.vx + int64_t(n.vy) * on.vy + int64_t(n.vz) * on.vz);
        p.side = PlaneValue(k, off.vx, off.vy, off.vz);
        const uint64_t square = uint64_t(int64_t(n.vx) * n.vx) + uint64_t(int64_t(n.vy) * n.vy) +
                                uint64_t(int64_t(n.vz) * n.vz);
        p.length = int64_t(ExactRoot(square));
    }
}

// Tests the left and right sides only, so a point above or below the screen still counts; a point
// exactly on one of the two planes does not.
int32_t FxCommon_IsPointInView(const FxCommonVec3* point) {
    return Inside(0, PlaneValue(0, point->x, point->y, point->z)) &&
                   Inside(1, PlaneValue(1, point->x, point->y, point->z))
               ? 1
               : 0;
}

int32_t FxCommon_IsShortPointInView(const SVECTOR* point) {
    const FxCommonVec3 p = {point->vx, point->vy, point->vz};
    return FxCommon_IsPointInView(&p);
}

int32_t FxCommon_CheckBoundsWithMargin(const int32_t point[3], int16_t margin) { return InPlanes(2, point, margin); }

int32_t FxCommon_CheckFourBoundsWithMargin(const int32_t point[3], int16_t margin) {
    return InPlanes(4, point, margin);
}

namespace {

// The ten label points of path 64 + base, 16.16; false when the path cannot
// be sampled.
bool LabelPoints(int32_t base, FxCommonVec3 points[kFxCommonLabelCount]) {
    // Whole multiples of 256 have no fraction, so each label sits exactly on a path point. On
    // failure the array may be partly filled, which is why the callers use it only after success.
    for (int i = 0; i < kFxCommonLabelCount; ++i) {
        int32_t p[3];
        int16_t extra[3];
        if (FxCommon_SamplePath(uint32_t(i) * 256, kFxCommonLabelPathBase + base, g_FxCommonPathTable, p, extra) < 0)
            return false;
        points[i] = {p[0] * 65536, p[1] * 65536, p[2] * 65536};
    }
    return true;
}

// The shift by 5 has to match kFxCommonLabelBlendFrames, 2^5 = 32. It rounds down, so a blend can
// end up to 31/65536 of a unit below its goal. The difference is taken in 64 bits because two
// 16.16 values can lie further apart than 32 bits hold.
int32_t BlendStep(int32_t to, int32_t from) { return int32_t((int64_t(to) - from) >> 5); }

}  // namespace

void FxCommon_SnapMotionWhole(int32_t base) {
    FxCommonVec3 points[kFxCommonLabelCount];
    if (!LabelPoints(base, points)) return;
    for (int i = 0; i < kFxCommonLabelCount; ++i) g_FxCommonMotionPositions[i].point = points[i];
    // Drops a blend still running, whose deltas would otherwise carry the labels away from the
    // points just set.
    g_FxCommonMotionBlendFrames = 0;
}

void FxCommon_BeginMotionBlend(int32_t base) {
    FxCommonVec3 points[kFxCommonLabelCount];
    if (!LabelPoints(base, points)) return;
    for (int i = 0; i < kFxCommonLabelCount; ++i) {
        // Measured from the present positions, so a new blend can start in the middle of an old
        // one without a jump.
        const FxCommonVec3& from = g_FxCommonMotionPositions[i].point;
        g_FxCommonMotionDeltas[i].point = {BlendStep(points[i].x, from.x), BlendStep(points[i].y, from.y),
                                           BlendStep(points[i].z, from.z)};
    }
    g_FxCommonMotionBlendFrames = kFxCommonLabelBlendFrames;
}

void FxCommon_StepMotionBlend() {
    if (g_FxCommonMotionBlendFrames <= 0) return;
    for (int i = 0; i < kFxCommonLabelCount; ++i) {
        FxCommonVec3& p = g_FxCommonMotionPositions[i].point;
        const FxCommonVec3& d = g_FxCommonMotionDeltas[i].point;
        p = {p.x + d.x, p.y + d.y, p.z + d.z};
    }
    --g_FxCommonMotionBlendFrames;
}

namespace {

constexpr int32_t kTailPaths[2] = {74, 75};
constexpr int32_t kCraftPath = 76, kBehindPath = 77;
constexpr int32_t kBankLimit = 512, kBankSettled = 504, kBehindBankLimit = 384, kBankEase = 8;
constexpr int16_t kQuarterTurn = 1024;

// Places the node on the path; the sampled angles, or false when the path
// cannot be sampled.
bool Ride(FxCommonNode* node, int32_t path, int32_t position, int16_t angles[3]) {
    int32_t p[3];
    if (FxCommon_SamplePath(uint32_t(position), path, g_FxCommonPathTable, p, angles) < 0) return false;
    node->transform.matrix.t[0] = p[0];
    node->transform.matrix.t[1] = p[1];
    node->transform.matrix.t[2] = p[2];
    return true;
}

}  // namespace

// Nodes 4 and 5 take all their angles from the path, while 0 and 2 take the heading and add the
// sampled bank to the z they already have, so their lean builds up over frames. Nodes 1 and 3 are
// copies of 0 and 2.
void FxCommon_StepPathNodes() {
    FxCommonNode* const* nodes = g_FxCommonPathNodes;
    int16_t angles[3];
    for (int k = 0; k < 2; ++k) {
        FxCommonNode* tail = nodes[4 + k];
        if (Ride(tail, kTailPaths[k], g_FxCommonTailPathPosition, angles))
            tail->transform.seed = {angles[0], angles[1], angles[2], tail->transform.seed.w};
    }

    FxCommonTransformSeed& craft = nodes[0]->transform.seed;
    FxCommonTransformSeed& behind = nodes[2]->transform.seed;
    if (Ride(nodes[0], kCraftPath, g_FxCommonFlyerPathPosition, angles)) {
        craft.y = angles[1];
        // The craft leans into turns and eases back upright by 8 a frame.
        int32_t bank = craft.z + angles[2];
        // A bank past the limit drops to 504, which is 512 less one easing step: 500 + 64 is 564
        // and becomes 504, while 100 + 64 becomes 156.
        if (bank > kBankLimit) {
            bank = kBankSettled;
        } else if (bank < -kBankLimit) {
            bank = -kBankSettled;
        } else {
            if (bank > 0) bank -= kBankEase;
            if (bank < 0) bank += kBankEase;
        }
        craft.z = int16_t(bank);
    }
    if (Ride(nodes[2], kBehindPath, g_FxCommonFlyerPathPosition, angles)) {
        behind.y = angles[1];
        int32_t bank = behind.z + angles[2];
        if (bank > kBehindBankLimit) bank = kBehindBankLimit;
        if (bank < -kBehindBankLimit) bank = -kBehindBankLimit;
        behind.z = int16_t(bank);
        // The lean of node 2 shifts the craft's own by a further 8 the opposite way, after the
        // craft's limits have been applied.
        if (bank > 0) craft.z = int16_t(craft.z - kBankEase);
        if (bank < 0) craft.z = int16_t(craft.z + kBankEase);
    }

    // Advanced after sampling, so this frame used the old positions. At 4 and 16 out of 256, a
    // segment takes the tails 64 frames and the others 16; FxCommon_SamplePath wraps positions
    // that pass the end.
    g_FxCommonTailPathPosition += 4;
    g_FxCommonFlyerPathPosition += 16;
    for (int k : {4, 5, 0, 2})
        nodes[k]->transform.seed.y = int16_t(nodes[k]->transform.seed.y - kQuarterTurn);

    // Copied last, so that the copies have the final bank and the quarter turn.
    nodes[1]->transform.matrix = nodes[0]->transform.matrix;
    nodes[1]->transform.seed = nodes[0]->transform.seed;
    nodes[3]->transform.matrix = nodes[2]->transform.matrix;
    nodes[3]->transform.seed = nodes[2]->transform.seed;
}
