// The travel map's camera and paths: everything that moves in the map follows
// the scene's path table. Sampling a path gives a point and the heading and
// bank of the way ahead; the camera's target and position glide to sampled
// points in timed moves or fly along two paths; the view planes decide what
// is worth drawing; the ten destination labels blend between path points; the
// craft and its tail ride their own paths.
//
// Matrices and vectors are the console's fixed point (4096 = 1.0, 4096 angle
// units a turn).
#pragma once

#include <cstdint>

#include "libgte/libgte.h"

struct FxCommonVec3 {
    int32_t x, y, z;
};

struct FxCommonShortVec3 {
    int16_t x, y, z;
};

// A path: a closed loop through points 0 to count - 3 (the last two points
// are not used); at least 3 points.
struct FxCommonPoint8 {
    int16_t x, y, z, pad;
};
static_assert(sizeof(FxCommonPoint8) == 8);

struct FxCommonPointList {
    uint8_t header[6];  // not read
    int16_t count;
    FxCommonPoint8 points[1];  // count of them
};
static_assert(sizeof(FxCommonPointList) == 16);

// A label position or step, 16.16 fixed point.
struct FxCommonMotionRecord {
    FxCommonVec3 point;
    int32_t pad;
};
static_assert(sizeof(FxCommonMotionRecord) == 16);

// The path table has this many paths; its numbers: 0 the destinations' map
// points, 1-9 the route markers, 62/63 the start flight, 64-73 the label
// positions of each cursor destination, 74-77 the craft, 78/79 the
// introductory flight; the others are named by the destination records.
inline constexpr int32_t kFxCommonPathCount = 80;
inline constexpr int32_t kFxCommonLabelPathBase = 64;
inline constexpr int kFxCommonLabelCount = 10;
inline constexpr int16_t kFxCommonLabelBlendFrames = 32;

// The path table: a table of 32-bit offsets from its own start, one per
// path. The scene start points it at its texture block's entry 2.
extern const void* g_FxCommonPathTable;

extern FxCommonVec3 g_FxCommonCameraPosition;
extern FxCommonVec3 g_FxCommonCameraTarget;

// Timed moves: 0 moves the target, 1 the position.
extern FxCommonShortVec3 g_FxCommonMotionOrigin0, g_FxCommonMotionOrigin1;
extern FxCommonShortVec3 g_FxCommonMotionTarget0, g_FxCommonMotionTarget1;
extern FxCommonVec3 g_FxCommonMotionStep0, g_FxCommonMotionStep1;
extern FxCommonVec3 g_FxCommonMotionAccum0, g_FxCommonMotionAccum1;
extern int16_t g_FxCommonMotionShift0, g_FxCommonMotionShift1;
extern int16_t g_FxCommonMotionRemaining0, g_FxCommonMotionRemaining1;

// Flights.
extern uint8_t g_FxCommonCameraPathIndex;
extern uint8_t g_FxCommonCameraPathStep;
extern uint8_t g_FxCommonCameraPathRemaining;
extern uint8_t g_FxCommonPathWrapped;  // set when a sample ran past its path's end

extern MATRIX g_FxCommonViewMatrix;
extern MATRIX g_FxCommonCameraMatrix;
extern FxCommonShortVec3 g_FxCommonCameraAngles;

// View planes: 0 and 1 the left and right sides, 2 and 3 bottom and top.
// Distances, sides and lengths are 64-bit: the normals of the ~800-unit
// corner vectors reach about 6 x 10^5, so their squares and a plane's value
// at map distances pass 32 bits.
extern FxCommonVec3 g_FxCommonFrustumNormal0, g_FxCommonFrustumNormal1, g_FxCommonFrustumNormal2,
    g_FxCommonFrustumNormal3;
extern int64_t g_FxCommonFrustumDistance0, g_FxCommonFrustumDistance1, g_FxCommonFrustumDistance2,
    g_FxCommonFrustumDistance3;
extern int64_t g_FxCommonFrustumSide0, g_FxCommonFrustumSide1, g_FxCommonFrustumSide2, g_FxCommonFrustumSide3;
extern int64_t g_FxCommonFrustumLength0, g_FxCommonFrustumLength1, g_FxCommonFrustumLength2,
    g_FxCommonFrustumLength3;
extern SVECTOR g_FxCommonFrustumCorner0, g_FxCommonFrustumCorner1, g_FxCommonFrustumCorner2,
    g_FxCommonFrustumCorner3;

// Labels.
extern FxCommonMotionRecord g_FxCommonMotionPositions[kFxCommonLabelCount];
extern FxCommonMotionRecord g_FxCommonMotionDeltas[kFxCommonLabelCount];
extern int16_t g_FxCommonMotionBlendFrames;

// The craft's and its tail's positions on their paths.
extern int32_t g_FxCommonFlyerPathPosition;
extern int32_t g_FxCommonTailPathPosition;

// Samples path `index` of `table` at `position` (segment position >> 8,
// fraction its low 8 bits) into out (a point) and extra (angles: 0, the
// heading, the bank). Returns the path's point count; -1 for a null
// argument, an index outside 0..79 or a path of fewer than 3 points.
int32_t FxCommon_SamplePath(uint32_t position, int32_t index, const void* table, int32_t* out, int16_t* extra);

// Moves the target to destination `index`'s approach target path and the
// position to its approach position path, both sampled at `source`, in
// 2^first and 2^second frames.
void FxCommon_StartCameraMove(int32_t index, int32_t first, int32_t second, uint32_t source);
// Moves the target to b in 2^bi frames and the position to a in 2^ai frames.
void FxCommon_SetMotionEndpoints(const FxCommonVec3* a, const FxCommonVec3* b, int32_t bi, int32_t ai);
// One frame of both timed moves.
void FxCommon_StepCameraMoves();

// Starts a flight: position on path `index`, target on path index + 1, at
// `source`. 0, or -1 (nothing changed) when index is above 78 or a path
// cannot be sampled.
int32_t FxCommon_InitCameraPath(int32_t index, int32_t unused1, int32_t unused2, uint32_t source);
// One flight step: 0 when no flight runs, 1 after a step, -1 when a path
// cannot be sampled.
int32_t FxCommon_StepCameraPath();

// The view matrix and the camera matrix from position and target; the view
// matrix becomes the geometry unit's.
void FxCommon_UpdateCameraMatrices();
void FxCommon_BuildLookAtMatrix(MATRIX* out, const SVECTOR* eye, const SVECTOR* target, const SVECTOR* up);
// The four view planes of the camera matrix seen from eye.
void FxCommon_UpdateFrustumPlanes(const FxCommonVec3* eye);

// 1 when the point is inside view planes 0 and 1, else 0.
int32_t FxCommon_IsPointInView(const FxCommonVec3* point);
int32_t FxCommon_IsShortPointInView(const SVECTOR* point);
// 1 when the point (x, y, z: a node's position) is inside or within
// margin x 8 + 30 of view planes 0 and 1 (all four), else 0; 0 as well when
// one of those planes has no length.
int32_t FxCommon_CheckBoundsWithMargin(const int32_t point[3], int16_t margin);
int32_t FxCommon_CheckFourBoundsWithMargin(const int32_t point[3], int16_t margin);

// Labels: set at once to path 64 + base, or blend there over 32 frames.
void FxCommon_SnapMotionWhole(int32_t base);
void FxCommon_BeginMotionBlend(int32_t base);
void FxCommon_StepMotionBlend();

// Moves the craft, its tail and their reflections one frame along their paths.
void FxCommon_StepPathNodes();
