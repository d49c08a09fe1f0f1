// Small routines every effect shares: angle arithmetic (4096 to a turn),
// look angles and distances between points, transforms through GTE
// matrices and an actor's model matrices, hit tests in the ground (XZ)
// plane, random scatter, point histories, the background shake step, the
// owner-actor routines and sounds placed in the world.
#pragma once

#include <cstdint>

#include "fieldfx/fieldfx_types.h"
#include "math/geometry.h"

struct FieldActor;

// A field position: x, y, z in 16.16 (the integer part in the high half).
struct Vec3Fixed {
    int32_t x, y, z;
};
static_assert(sizeof(Vec3Fixed) == 12);

// One entry of a point history: x, y, z and a fourth halfword.
using RenderHistoryPoint = GteShortVector;
static_assert(sizeof(RenderHistoryPoint) == 8);

// A room class's animation loop over an actor's action: the other bytes of
// the record belong to the class that embeds it.
struct FieldFxAnimLoopController {
    FieldActor* actor;
    int16_t repeats;      // -1 loops for ever
    int8_t restartFrame;
};

extern uint16_t g_FieldFxRandomPhaseCounter;  // 3-bit phase of the scatter offsets
extern const GteVector g_FieldPlacementUpAxis;  // (0, -4096, 0)

// ---- Angles ----
// Shortest distance between two angles, 0-2048.
int32_t FieldFx_AngleDistance(int32_t lhs, int32_t rhs);
// +1 or -1, the way round that is shorter, and the distance (when asked).
int32_t FieldFx_GetTurnDirection(int32_t from, int32_t to, int16_t* distance);
// Turns by at most `step` the shorter way; masked to 12 bits.
int32_t FieldFx_TurnToward(int32_t current, int32_t target, int32_t step);
// Moves x and y of `to` toward `from` by speed / 4096 of the shortest
// distance, in place.
void FieldFx_EaseAngles(const GteShortVector* from, GteShortVector* to, uint16_t speed);
// Look angles (pitch, yaw, 0) from one point to another.
void FieldFx_CalculateLookAngles(const GteShortVector* from, const GteShortVector* to, GteShortVector* out);
void FieldFx_FixedVecToLookAngles(const Vec3Fixed* from, const Vec3Fixed* to, GteShortVector* out);
// The yaw between two field positions, signed 16-bit, not masked.
int32_t FieldFx_VecToAngle(const Vec3Fixed* from, const Vec3Fixed* to);
// out = (0, 0, distance) turned by (pitch, yaw); clears the roll of `angles`.
void FieldFx_AnglesToVector(GteShortVector* angles, int16_t distance, GteShortVector* out);
// out = origin + `radius` along the angles + an arm of `arm` turned by `roll`
// about that direction.
void FieldFx_OffsetPointByAngles(const GteShortVector* origin, GteShortVector* out, int32_t radius,
                                 const GteShortVector* angles, int32_t arm, int32_t roll);

// ---- Distances ----
// The integer square root (rounded down); 0 for 0 or below.
int64_t FieldFx_IntSqrt(int64_t value);
// Whole units between the integer parts of two field positions.
int32_t FieldFx_GetDistanceXZ(const Vec3Fixed* a, const Vec3Fixed* b);
int32_t FieldFx_GetFixedDistance3D(const Vec3Fixed* a, const Vec3Fixed* b);
int32_t FieldFx_GetShortDistance3D(const GteShortVector* a, const GteShortVector* b);
// The 3D distance, at least 1.
int32_t FieldFx_GetDistanceNonZero(const GteShortVector* a, const GteShortVector* b);

// ---- Transforms ----
// matrix := YXZ(rotation), scaled when a scale is given, composed with the
// GTE's rotation when the rotation's fourth halfword is non-zero; loaded as
// the GTE's rotation (a null matrix uses a temporary). Returns the matrix.
GteMatrix* FieldFx_LoadRotationMatrix(const GteShortVector* rotation, const GteVector* scale, GteMatrix* matrix);
// out = R x in (translation ignored); the GTE keeps R with zero translation.
void FieldFx_RotateVector(const GteMatrix* matrix, const GteShortVector* in, GteShortVector* out);
// The matrix's translation := the GTE's current transform of `in`.
void FieldFx_TransformTranslation(const GteShortVector* in, GteMatrix* matrix);
// out = R x in + T of the actor's model matrix `index` (unchanged when the
// actor has no such matrix).
void FieldFx_TransformMatrixPoint(const FieldActor* actor, int32_t index, const GteShortVector* in,
                                  GteShortVector* out);
// The look angles of R_index x (0, 0, -16384).
void FieldFx_GetTransformLookAngles(const FieldActor* actor, int32_t index, GteShortVector* out);
// Rotation rows := side, up and forward from `from` to `to`.
void FieldFx_BuildPlacementBasis(const GteShortVector* from, const GteShortVector* to, GteMatrix* matrix);

// ---- Hit tests in the XZ plane: 1 or 0 ----
int32_t FieldFx_IsPointInTriangleXZ(const GteShortVector* point, const GteShortVector triangle[3]);
int32_t FieldFx_IsPlayerInTriangleXZ(const GteShortVector triangle[3]);
int32_t FieldFx_IsPointInQuadXZ(const GteShortVector* point, const GteShortVector quad[4]);
int32_t FieldFx_IsPlayerInQuadXZ(const GteShortVector quad[4]);
int32_t FieldFx_IsPlayerInSegmentBand(const GteShortVector* a, const GteShortVector* b, int32_t radius);
int32_t FieldFx_IsPointInSpriteQuad(const GteShortVector* point, const GteMatrix* matrix);
int32_t FieldFx_IsPlayerWithinRadius(const GteShortVector* point, int32_t extraRadius);
int32_t FieldFx_IsActorWithinRadius(const FieldActor* actor, const GteShortVector* point, uint16_t radius);
int32_t FieldFx_CirclesOverlapXZ(const GteShortVector* a, int32_t radiusA, const GteShortVector* b, int32_t radiusB);

// ---- The owner actor ----
// Mode 0: the translation of the actor's first model matrix; 1: the integer
// parts of its field position; other modes leave `out` as it is.
void FieldFx_GetActorPosition(const FieldActor* actor, int32_t mode, GteShortVector* out);
// The running owner's `progress` (64 or less), else 128: the tag of
// positional sounds.
int32_t FieldFx_GetOwnerProgress();
int32_t FieldFx_IsOwnerBusy(FieldFxTaskOwner* owner);
void FieldFx_LoopLinkedAnimation(FieldFxAnimLoopController* controller);
int32_t FieldFx_TriggerActorHit(const FieldFxObjectPrefix* prefix);

// ---- Sounds of the room's table placed in the world ----
// At the running owner's first model matrix: the handle, or -1.
int32_t FieldFx_PlaySoundAtOwner(int32_t id, int32_t tag);
// At a point, for an active owner: the handle, -1, or 0 when skipped.
int32_t FieldFx_PlaySoundAtMatrixPosition(const FieldFxObjectPrefix* prefix, int32_t message, const GteMatrix* matrix);
int32_t FieldFx_PlaySoundAtVectorPosition(const FieldFxObjectPrefix* prefix, int32_t message, const GteVector* vector);
int32_t FieldFx_FindAssetAtShortPosition(const FieldFxObjectPrefix* prefix, int32_t message,
                                         const GteShortVector* point);

// ---- Other ----
void FieldFx_RandomScatterOffsetXY(GteShortVector* out);
void FieldFx_RandomScatterOffsetYZ(GteShortVector* out);
// history holds count + 1 entries: reset fills them all with `value`, else
// they shift back by one and entry 0 := value.
void FieldFx_UpdatePointHistory(RenderHistoryPoint* history, int16_t count, const RenderHistoryPoint* value,
                                int32_t reset);
// One step of the background's vertical shake.
void Geo_ClipAlternatingArcPoint(int32_t radius, int32_t divisor, int32_t segment);
