// The small routines every effect shares: angles on the 4096-per-turn scale,
// look angles, distances, transforms through the geometry coprocessor, hit
// tests in the ground (XZ) plane, random scatter, point histories and the
// background shake step.
//
// Positions are 16-bit, so two of them can lie 65535 units apart: every
// squared distance is taken in 64 bits, where it cannot wrap and make a far
// point test "near".
#include <cstdint>
#include <cstring>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/glow_sprites.h"
#include "libetc/libetc.h"
#include "lumo/gte.h"
#include "render/background.h"
#include "render/camera.h"

// Turns positions, angles and matrices into the offsets, headings and yes-or-no tests effects work
// from. Ground tests reduce their input to PointXZ and end either in InTriangle, which reads the
// signs from EdgeValue, or in a comparison of squared distances. State kept between calls includes
// the scatter phase, the triangle scratch area, the fallback matrix of FieldFx_LoadRotationMatrix
// and the coprocessor's loaded rotation and translation. That last one makes call order matter:
// FieldFx_TransformTranslation works from whatever was loaded before it, and only
// FieldFx_AnglesToVector and FieldFx_OffsetPointByAngles put the camera's view back.
uint16_t g_FieldFxRandomPhaseCounter;
const GteVector g_FieldPlacementUpAxis = {0, -4096, 0, 0};

namespace {

constexpr unsigned kRotTransV0 = 0x480012;  // MVMVA: rotation x V0 + translation, >> 12
constexpr unsigned kIr1 = 9;

// The triangle tests' work area: the edge, relative and product vectors of
// the last test.
struct TriangleScratch {
    GteVector edge[3];
    GteVector relative[3];
    GteVector product[3];
};
// Shared by all triangle tests and overwritten edge by edge, so its contents mean nothing once
// another test has run.
TriangleScratch g_FieldFxTriScratch;

// Masking also brings negative angles into 0-4095: -96 becomes 4000.
int32_t Wrap12(int32_t a) { return a & 0xFFF; }

int64_t Square(int64_t v) { return v * v; }

// The integer part of the difference of two 16.16 values.
int64_t WholeDifference(int32_t a, int32_t b) { return (int64_t(a) - b) >> 16; }

// The camera's view goes back into the coprocessor after a routine borrowed
// it for a rotation, so the effect's next projection sees the room.
void ReloadViewMatrix() {
    const uint32_t* words = g_GeomScroll.position.matrixWords;
    // Without a view matrix the coprocessor simply keeps the rotation the caller left in it.
    if (words == nullptr) return;
    const auto* view = reinterpret_cast<const GteMatrix*>(words);
    SetRotMatrix(view);
    SetTransMatrix(view);
}

// The library's table root where its argument fits, the exact root beyond.
int32_t TableRoot(int64_t sum) {
    // SquareRoot0 takes a signed 32-bit argument. Two axes 40000 apart already sum to 3200000000,
    // past INT32_MAX, and go to the exact root.
    if (sum <= INT32_MAX) return SquareRoot0(static_cast<int32_t>(sum));
    return static_cast<int32_t>(FieldFx_IntSqrt(sum));
}

// ratan2 of two values that may leave 32 bits: halved together until both
// fit, which keeps their ratio and so the angle.
int32_t WideRatan2(int64_t a, int64_t b) {
    // A horizontal distance of 40000 scaled to 16.16 is 2621440000, so one halving of both values
    // brings it to 1310720000.
    while (a > INT32_MAX || a < INT32_MIN || b > INT32_MAX || b < INT32_MIN) {
        a >>= 1;
        b >>= 1;
    }
    return ratan2(static_cast<int32_t>(a), static_cast<int32_t>(b));
}

// The coprocessor's rotation times `in` plus its translation, as 16-bit
// results.
void RotTransShort(const GteShortVector* in, GteShortVector* out) {
    // Uses the rotation and translation already loaded, so the caller must set both first. The
    // results are read from IR1 to IR3, which clamp to the 16-bit range instead of wrapping.
    Lumo_GteLdv0(in);
    Lumo_GteCommand(kRotTransV0);
    out->vx = static_cast<int16_t>(Lumo_GteDataRead(kIr1));
    out->vy = static_cast<int16_t>(Lumo_GteDataRead(kIr1 + 1));
    out->vz = static_cast<int16_t>(Lumo_GteDataRead(kIr1 + 2));
}

bool FitsShort(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// A point in the ground plane.
struct PointXZ {
    int64_t x, z;
};

// The XZ cross value of an edge and the point's offset from the edge's
// start: from the coprocessor's outer product while both fit its 16-bit
// registers, exactly beyond (points further apart than 32767 units).
int64_t EdgeValue(int i, PointXZ edge, PointXZ relative) {
    TriangleScratch& s = g_FieldFxTriScratch;
    s.edge[i] = GteVector{int32_t(edge.x), 0, int32_t(edge.z), 0};
    s.relative[i] = GteVector{int32_t(relative.x), 0, int32_t(relative.z), 0};
    if (FitsShort(edge.x) && FitsShort(edge.z) && FitsShort(relative.x) && FitsShort(relative.z)) {
        // The product's y is edge.z * relative.x - edge.x * relative.z, the same order as the
        // exact formula below. The two paths must agree in sign, since one triangle may use both.
        OuterProduct0(&s.edge[i], &s.relative[i], &s.product[i]);
        return s.product[i].vy;
    }
    return edge.z * relative.x - edge.x * relative.z;
}

// Inside when the three edge values share a sign (zero counting as
// positive), except when all three are equal: a point on one edge with the
// other two values positive is inside.
bool InTriangle(PointXZ p, const PointXZ v[3]) {
    int64_t c[3];
    for (int i = 0; i < 3; ++i) {
        const PointXZ& a = v[i];
        const PointXZ& b = v[(i + 1) % 3];
        c[i] = EdgeValue(i, {b.x - a.x, b.z - a.z}, {p.x - a.x, p.z - a.z});
    }
    // Differing signs set the top bit of an XOR and make the whole value negative. Values 5, 3, 0
    // give 6 | 3 = 7, inside; 5, -3, 2 give a negative number, outside. Three negative values also
    // pass, so either winding works. A triangle collapsed to one point gives three zeros and
    // contains nothing.
    return ((c[1] ^ c[0]) | (c[1] ^ c[2])) > 0;
}

// The two triangles are corners 0-1-2 and 1-2-3, sharing the edge 1-2. Corners must therefore come
// in strip order, not in order round the outline.
bool InQuad(PointXZ p, const PointXZ q[4]) { return InTriangle(p, q) || InTriangle(p, q + 1); }

PointXZ GroundPoint(const GteShortVector& v) { return {v.vx, v.vz}; }

bool PlayerGroundPoint(PointXZ* out) {
    const FieldActor* player = g_PlayerEntity;
    if (player == nullptr) return false;
    *out = {player->pos_x >> 16, player->pos_z >> 16};
    return true;
}

int64_t SquaredXZ(PointXZ a, PointXZ b) { return Square(a.x - b.x) + Square(a.z - b.z); }

}  // namespace

// ---- Angles ----

int32_t FieldFx_AngleDistance(int32_t lhs, int32_t rhs) {
    // The inputs are not masked here, so the result holds only while they differ by at most one
    // turn. 100 and 4000 differ by 3900, which becomes 196.
    int32_t d = static_cast<int16_t>(lhs - rhs);
    if (d < 0) d = -d;
    return d <= 2048 ? d : 4096 - d;
}

int32_t FieldFx_GetTurnDirection(int32_t from, int32_t to, int16_t* distance) {
    const int32_t f = Wrap12(from), t = Wrap12(to);
    int32_t a = f - t;
    if (a < 0) a = -a;
    // The sign is meant to be subtracted: +1 says the goal lies below. From 100 to 4000 the plain
    // difference is 3900 and the sign -1; being over half a turn, it flips to +1 with distance
    // 196, and 100 - 196 is 4000 again after masking.
    int32_t direction = t < f ? 1 : -1;
    if (a > 2048) {
        direction = -direction;
        a = 4096 - a;
    }
    if (distance != nullptr) *distance = static_cast<int16_t>(a);
    return direction;
}

int32_t FieldFx_TurnToward(int32_t current, int32_t target, int32_t step) {
    const int32_t d = static_cast<int16_t>(Wrap12(target) - Wrap12(current));
    const int32_t size = d < 0 ? -d : d;
    // Within one step the target is returned exactly as passed, which ends the turn without
    // oscillating round it.
    if (size <= step) return target;
    const int32_t toward = d < 0 ? -step : step;
    // Past half a turn the step goes the opposite way, through the 0/4096 seam: from 4000 to 100
    // by 50, d is -3900 and the result is 4050.
    return Wrap12(size <= 2048 ? current + toward : current - toward);
}

void FieldFx_EaseAngles(const GteShortVector* from, GteShortVector* to, uint16_t speed) {
    int16_t* axes[2] = {&to->vx, &to->vy};
    // Despite the parameter names, `from` holds the goal and `to` the angles being moved.
    const int16_t goals[2] = {from->vx, from->vy};
    for (int i = 0; i < 2; ++i) {
        int16_t distance = 0;
        // +1: the goal lies the shorter way down from the angle.
        const int32_t direction = FieldFx_GetTurnDirection(*axes[i], goals[i], &distance);
        // The division truncates, so easing stops short of the goal: at speed 512 a distance of
        // 1000 moves 125, but a distance of 7 moves 0. The stored angle is not masked and may
        // leave 0-4095; FieldFx_GetTurnDirection wraps it on the next call.
        const int32_t move = int32_t(distance) * speed / 4096;
        *axes[i] = static_cast<int16_t>(*axes[i] - direction * move);
    }
}

void FieldFx_CalculateLookAngles(const GteShortVector* from, const GteShortVector* to, GteShortVector* out) {
    const int32_t dx = to->vx - from->vx, dy = to->vy - from->vy, dz = to->vz - from->vz;
    const int32_t horizontal = TableRoot(Square(dx) + Square(dz));
    out->vx = static_cast<int16_t>(Wrap12(-ratan2(dy, horizontal)));
    // Yaw 0 looks along +z and 1024 along +x. Pitch is negated, so a target at larger y gives a
    // pitch just below 4096, such as 3072 for straight along +y.
    out->vy = static_cast<int16_t>(Wrap12(1024 - ratan2(dz, dx)));
    out->vz = 0;
}

void FieldFx_FixedVecToLookAngles(const Vec3Fixed* from, const Vec3Fixed* to, GteShortVector* out) {
    const int64_t horizontal =
        FieldFx_IntSqrt(Square(WholeDifference(from->x, to->x)) + Square(WholeDifference(from->z, to->z)));
    // The horizontal distance is in whole units while the y difference is still 16.16, so it is
    // scaled by 65536 to match. Taking from minus to gives the same pitch sign as
    // FieldFx_CalculateLookAngles.
    out->vx = static_cast<int16_t>(Wrap12(WideRatan2(int64_t(from->y) - to->y, horizontal * 65536)));
    out->vy = static_cast<int16_t>(Wrap12(WideRatan2(int64_t(to->x) - from->x, int64_t(to->z) - from->z)));
    out->vz = 0;
}

int32_t FieldFx_VecToAngle(const Vec3Fixed* from, const Vec3Fixed* to) {
    return static_cast<int16_t>(WideRatan2(int64_t(to->x) - from->x, int64_t(to->z) - from->z));
}

void FieldFx_AnglesToVector(GteShortVector* angles, int16_t distance, GteShortVector* out) {
    // This writes to the caller's own angles; a roll needed later must be saved before the call.
    angles->vz = 0;
    GteMatrix m{};
    RotMatrixYXZ(angles, &m);
    const GteShortVector ahead{0, 0, distance, 0};
    GteShortVector v;
    ApplyMatrixSV(&m, &ahead, &v);
    out->vx = v.vx;
    out->vy = v.vy;
    out->vz = v.vz;
    ReloadViewMatrix();
}

void FieldFx_OffsetPointByAngles(const GteShortVector* origin, GteShortVector* out, int32_t radius,
                                 const GteShortVector* angles, int32_t arm, int32_t roll) {
    GteMatrix m{};
    RotMatrixYXZ(angles, &m);
    // Unlike FieldFx_AnglesToVector, the angles keep their own roll here, and it adds to `roll`
    // when the arm is turned.
    const GteShortVector ahead{0, 0, static_cast<int16_t>(radius), 0};
    GteShortVector forward;
    ApplyMatrixSV(&m, &ahead, &forward);

    GteMatrix spin{};
    // RotMatrixZ multiplies the matrix it is given, so the spin has to start as identity.
    spin.m[0][0] = spin.m[1][1] = spin.m[2][2] = 4096;
    RotMatrixZ(roll, &spin);
    GteMatrix turned;
    // The spin is on the right, so the arm is rolled about local z first and then aimed with the
    // angles. With zero angles, radius 500, arm 100 and roll 1024, the offset is (0, 100, 500).
    MulMatrix0(&m, &spin, &turned);
    const GteShortVector side{static_cast<int16_t>(arm), 0, 0, 0};
    GteShortVector point;
    ApplyMatrixSV(&turned, &side, &point);

    out->vx = static_cast<int16_t>(origin->vx + point.vx + forward.vx);
    out->vy = static_cast<int16_t>(origin->vy + point.vy + forward.vy);
    out->vz = static_cast<int16_t>(origin->vz + point.vz + forward.vz);
    // Must stay after the last matrix call, since each of them may replace the loaded rotation.
    ReloadViewMatrix();
}

// ---- Distances ----

int64_t FieldFx_IntSqrt(int64_t value) {
    if (value <= 0) return 0;
    uint64_t rest = static_cast<uint64_t>(value);
    uint64_t root = 0;
    // The search starts at the largest power of four not above the value and settles one binary
    // digit of the root per pass. For 10: bit 4 leaves rest 6 and root 4, then bit 1 leaves rest 1
    // and root 3.
    uint64_t bit = uint64_t(1) << 62;
    while (bit > rest) bit >>= 2;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int64_t>(root);
}

int32_t FieldFx_GetDistanceXZ(const Vec3Fixed* a, const Vec3Fixed* b) {
    return static_cast<int32_t>(
        FieldFx_IntSqrt(Square(WholeDifference(a->x, b->x)) + Square(WholeDifference(a->z, b->z))));
}

int32_t FieldFx_GetFixedDistance3D(const Vec3Fixed* a, const Vec3Fixed* b) {
    const int64_t horizontal =
        FieldFx_IntSqrt(Square(WholeDifference(a->x, b->x)) + Square(WholeDifference(a->z, b->z)));
    // The horizontal part is already rounded down before this second root, so the result can fall
    // below a single root's: offsets (2, 1, 2) give 2 here and 3 in FieldFx_GetShortDistance3D.
    return static_cast<int32_t>(FieldFx_IntSqrt(Square(horizontal) + Square(WholeDifference(a->y, b->y))));
}

int32_t FieldFx_GetShortDistance3D(const GteShortVector* a, const GteShortVector* b) {
    return static_cast<int32_t>(
        FieldFx_IntSqrt(Square(a->vx - b->vx) + Square(a->vy - b->vy) + Square(a->vz - b->vz)));
}

int32_t FieldFx_GetDistanceNonZero(const GteShortVector* a, const GteShortVector* b) {
    const int32_t d = TableRoot(Square(a->vx - b->vx) + Square(a->vy - b->vy) + Square(a->vz - b->vz));
    // Coincident points give 1, so a caller can divide by the result.
    return d < 1 ? 1 : d;
}

// ---- Transforms ----

GteMatrix* FieldFx_LoadRotationMatrix(const GteShortVector* rotation, const GteVector* scale, GteMatrix* matrix) {
    static GteMatrix s_temporary;
    // Calls without a matrix share one temporary, so the returned pointer holds its values only
    // until the next such call.
    GteMatrix* m = matrix != nullptr ? matrix : &s_temporary;
    RotMatrixYXZ(rotation, m);
    if (scale != nullptr) ScaleMatrix(m, scale);
    // Has to run before SetRotMatrix, while the parent's rotation is still loaded. The fourth
    // halfword acts as a flag, so callers must set it deliberately, to 0 for a standalone
    // rotation.
    if (rotation->pad != 0) MulRotMatrix(m);
    SetRotMatrix(m);
    return m;
}

void FieldFx_RotateVector(const GteMatrix* matrix, const GteShortVector* in, GteShortVector* out) {
    SetRotMatrix(matrix);
    // The transform command always adds the translation, so it is zeroed to leave a pure rotation.
    Lumo_GteLdTr(0, 0, 0);
    GteShortVector v;
    RotTransShort(in, &v);
    out->vx = v.vx;
    out->vy = v.vy;
    out->vz = v.vz;
}

void FieldFx_TransformTranslation(const GteShortVector* in, GteMatrix* matrix) {
    GteVector v{};
    int32_t flag = 0;
    // Call this while the parent's transform is loaded. After FieldFx_LoadRotationMatrix the point
    // would be turned by the object's own rotation instead.
    RotTrans(in, &v, &flag);
    if (matrix == nullptr) return;
    matrix->t[0] = v.vx;
    matrix->t[1] = v.vy;
    matrix->t[2] = v.vz;
}

void FieldFx_TransformMatrixPoint(const FieldActor* actor, int32_t index, const GteShortVector* in,
                                  GteShortVector* out) {
    const RenderMatrix* joint = FieldFx_ActorMatrix(actor, index);
    if (joint == nullptr) return;
    const auto* m = reinterpret_cast<const GteMatrix*>(joint);
    SetRotMatrix(m);
    // The joint's transform stays loaded afterwards; a caller that projects next must load its
    // view again.
    SetTransMatrix(m);
    GteShortVector v;
    RotTransShort(in, &v);
    out->vx = v.vx;
    out->vy = v.vy;
    out->vz = v.vz;
}

void FieldFx_GetTransformLookAngles(const FieldActor* actor, int32_t index, GteShortVector* out) {
    const RenderMatrix* joint = FieldFx_ActorMatrix(actor, index);
    if (joint == nullptr) return;
    // A long vector keeps the angles precise and still fits 16 bits under an unscaled rotation. An
    // identity matrix yields pitch 0 and yaw 2048, because the vector points backwards.
    const GteShortVector back{0, 0, -16384, 0};
    GteShortVector direction;
    ApplyMatrixSV(reinterpret_cast<const GteMatrix*>(joint), &back, &direction);
    const GteShortVector origin{};
    FieldFx_CalculateLookAngles(&origin, &direction, out);
}

void FieldFx_BuildPlacementBasis(const GteShortVector* from, const GteShortVector* to, GteMatrix* matrix) {
    const GteVector forward{to->vx - from->vx, to->vy - from->vy, to->vz - from->vz, 0};
    GteVector side, up;
    // The points must differ in the ground plane: a vertical forward is parallel to the up axis
    // and leaves side at zero, with no direction to normalize.
    OuterProduct12(&forward, &g_FieldPlacementUpAxis, &side);
    // For forward (0, 0, 100) side is (100, 0, 0) and up is (0, 2, 0), since 10000 is divided by
    // 4096. Close points thus lose precision before the rows are normalized.
    OuterProduct12(&forward, &side, &up);
    const GteVector* rows[3] = {&side, &up, &forward};
    for (int r = 0; r < 3; ++r) {
        GteShortVector unit;
        VectorNormalS(rows[r], &unit);
        matrix->m[r][0] = unit.vx;
        matrix->m[r][1] = unit.vy;
        matrix->m[r][2] = unit.vz;
    }
}

// ---- Hit tests ----

int32_t FieldFx_IsPointInTriangleXZ(const GteShortVector* point, const GteShortVector triangle[3]) {
    const PointXZ v[3] = {GroundPoint(triangle[0]), GroundPoint(triangle[1]), GroundPoint(triangle[2])};
    return InTriangle(GroundPoint(*point), v) ? 1 : 0;
}

int32_t FieldFx_IsPlayerInTriangleXZ(const GteShortVector triangle[3]) {
    PointXZ p;
    if (!PlayerGroundPoint(&p)) return 0;
    const PointXZ v[3] = {GroundPoint(triangle[0]), GroundPoint(triangle[1]), GroundPoint(triangle[2])};
    return InTriangle(p, v) ? 1 : 0;
}

int32_t FieldFx_IsPointInQuadXZ(const GteShortVector* point, const GteShortVector quad[4]) {
    const PointXZ q[4] = {GroundPoint(quad[0]), GroundPoint(quad[1]), GroundPoint(quad[2]), GroundPoint(quad[3])};
    return InQuad(GroundPoint(*point), q) ? 1 : 0;
}

int32_t FieldFx_IsPlayerInQuadXZ(const GteShortVector quad[4]) {
    PointXZ p;
    if (!PlayerGroundPoint(&p)) return 0;
    const PointXZ q[4] = {GroundPoint(quad[0]), GroundPoint(quad[1]), GroundPoint(quad[2]), GroundPoint(quad[3])};
    return InQuad(p, q) ? 1 : 0;
}

int32_t FieldFx_IsPlayerInSegmentBand(const GteShortVector* a, const GteShortVector* b, int32_t radius) {
    PointXZ p;
    if (!PlayerGroundPoint(&p)) return 0;
    const int32_t angle = ratan2(b->vz - a->vz, b->vx - a->vx);
    // (d, e) is the segment's direction turned a quarter and scaled to `radius`. For a segment
    // from (0, 0) to (100, 0) and radius 10 it is (0, 10), giving a band 20 wide that ends flat at
    // both points.
    const int64_t d = int64_t(radius) * rsin(-angle) / 4096;
    const int64_t e = int64_t(radius) * rcos(-angle) / 4096;
    const PointXZ q[4] = {
        {a->vx - d, a->vz - e},
        {a->vx + d, a->vz + e},
        {b->vx - d, b->vz - e},
        {b->vx + d, b->vz + e},
    };
    return InQuad(p, q) ? 1 : 0;
}

int32_t FieldFx_IsPointInSpriteQuad(const GteShortVector* point, const GteMatrix* matrix) {
    PointXZ q[4];
    for (int i = 0; i < 4; ++i) {
        GteShortVector turned;
        ApplyMatrixSV(matrix, &g_FieldFxCellQuad[i], &turned);
        // ApplyMatrixSV only rotates, so the translation is added here, in 64 bits where the sum
        // cannot wrap.
        q[i] = {int64_t(turned.vx) + matrix->t[0], int64_t(turned.vz) + matrix->t[2]};
    }
    return InQuad(GroundPoint(*point), q) ? 1 : 0;
}

int32_t FieldFx_IsPlayerWithinRadius(const GteShortVector* point, int32_t extraRadius) {
    PointXZ p;
    // Success also means g_PlayerEntity is not null, which the radius read below depends on.
    if (!PlayerGroundPoint(&p)) return 0;
    const int64_t reach = int64_t(extraRadius) + g_PlayerEntity->render_object.hit_cylinder.radius;
    return SquaredXZ(p, GroundPoint(*point)) < Square(reach) ? 1 : 0;
}

int32_t FieldFx_IsActorWithinRadius(const FieldActor* actor, const GteShortVector* point, uint16_t radius) {
    if (actor == nullptr) return 0;
    const PointXZ at{actor->pos_x >> 16, actor->pos_z >> 16};
    // The radius is measured to the actor's centre; its own size is not added, unlike in the
    // player test. A distance exactly equal to the radius is outside.
    return SquaredXZ(at, GroundPoint(*point)) < Square(radius) ? 1 : 0;
}

int32_t FieldFx_CirclesOverlapXZ(const GteShortVector* a, int32_t radiusA, const GteShortVector* b,
                                 int32_t radiusB) {
    return SquaredXZ(GroundPoint(*a), GroundPoint(*b)) < Square(int64_t(radiusA) + radiusB) ? 1 : 0;
}

// ---- Other ----

namespace {
// One scatter offset: a far axis spread by the phase and a near axis whose
// sign alternates with it.
void ScatterAxes(int16_t* first, int16_t* second) {
    // Eight successive calls visit four bands of the first axis with both signs of the second.
    // Phase 5 gives a first value of 2304-2815 and a positive second of 256-767. The XY and YZ
    // variants advance the same counter, so mixing them splits the cycle between them.
    g_FieldFxRandomPhaseCounter = static_cast<uint16_t>((g_FieldFxRandomPhaseCounter + 1) & 7);
    const int32_t phase = g_FieldFxRandomPhaseCounter;
    *first = static_cast<int16_t>(256 + (((phase * 512) & 0xC00) | (Lumo_Rand() & 0x1FF)));
    int32_t near = 256 + (Lumo_Rand() & 0x1FF);
    if ((phase & 1) == 0) near = -near;
    *second = static_cast<int16_t>(near);
}
}  // namespace

void FieldFx_RandomScatterOffsetXY(GteShortVector* out) {
    ScatterAxes(&out->vx, &out->vy);
    out->vz = 0;
}

void FieldFx_RandomScatterOffsetYZ(GteShortVector* out) {
    out->vx = 0;
    ScatterAxes(&out->vy, &out->vz);
}

void FieldFx_UpdatePointHistory(RenderHistoryPoint* history, int16_t count, const RenderHistoryPoint* value,
                                int32_t reset) {
    if (reset != 0) {
        // A count of 32767 is refused on reset and leaves the history untouched.
        if (count > 32766) return;
        for (int32_t k = 0; k <= count; ++k) history[k] = *value;
        return;
    }
    // Runs from the oldest entry down, so each is copied before it is overwritten. `value` must
    // not point at entries 1 to count, which have already shifted when it is read.
    for (int32_t k = count; k >= 1; --k) history[k] = history[k - 1];
    history[0] = *value;
}

void Geo_ClipAlternatingArcPoint(int32_t radius, int32_t divisor, int32_t segment) {
    auto* block = static_cast<GeomState*>(g_GameState.geometry_state);
    if (block == nullptr) return;
    // A divisor of 0 has no arc to follow: the background stays at rest.
    int32_t y = 0;
    if (divisor != 0) {
        // As `segment` runs from 0 to `divisor` the angle covers a quarter turn, so the swing
        // fades from full radius to 0 while its sign alternates. Radius 8 and divisor 4 give -8,
        // 7, -5, 3, 0.
        const int64_t angle = int64_t(segment) * 1024 / divisor;
        y = static_cast<int32_t>(int64_t(radius) * rcos(static_cast<int32_t>(angle)) / 4096);
        if ((segment & 1) == 0) y = -y;
    }
    block->clip_min_x = -128;
    block->clip_max_x = 128;
    block->clip_min_y = -128;
    block->clip_max_y = 128;
    // The depth argument that leaves the block's base depth where it is.
    Render_ClipPoint(0, y, int32_t(block->field26) - int32_t(block->depth_offset));
}
