// What the M273 effects share: the module's sine table, the boss (the
// task's owner) and the player as its effects read them, the hit without
// counter, the sounds at points and the particle lists behind a task.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/task_runtime.h"
#include "room_lib/room_attack.h"
#include "room_m273_liberty/room_m273.h"

namespace m273 {

inline int32_t Sin(int32_t a) { return g_RoomM273Trig[a & 4095].sin; }
inline int32_t Cos(int32_t a) { return g_RoomM273Trig[a & 4095].cos; }

inline int32_t Frame(const FieldActor* a) { return a->anim.parts.frame; }
inline int32_t PrevFrame(const FieldActor* a) { return a->anim_prev >> 16; }
inline void SetFrame(FieldActor* a, int32_t frame) { a->anim.fixed = int32_t(uint32_t(frame) << 16); }

// The boss: the running task's owner actor.
inline FieldActor* Boss() { return RoomAttack_Owner(); }
inline int32_t Age() { return g_FieldFxCurrentAge; }

// The translation of the actor's placement (its model matrix), as 16.16.
Vec3Fixed ModelPosition(const FieldActor* a);
// The translation of the actor's model matrix in whole units.
GteShortVector ModelPoint(const FieldActor* a);
// The translation of the owner's joint matrix n (the origin without one).
GteShortVector Joint(int32_t n);
// The player's first model matrix translation.
GteShortVector PlayerPoint();
// The player's field position in whole units.
GteShortVector PlayerWhole();

// Floor of the square root of dx² + dz².
int32_t DistanceXZ(int32_t dx, int32_t dz);
// The XZ distance from a point to the player's model matrix translation.
int32_t DistanceToPlayerModel(const GteShortVector& p);

// The hit without the busy test and without a counter: the player's flag
// 0x4000 and the boss's bit 31.
void HitPlayer();
// The boss's action state byte = v, when it has one.
void SetBossAction(uint8_t v);
// A positioned sound tagged with the boss's progress.
void SoundAt(int32_t id, const GteShortVector& p);

// The elevation angle from `from` to the player's whole-unit position.
int32_t ElevationToPlayer(const GteShortVector& from);
// R × v for R the YXZ rotation of (pitch, yaw, 0).
GteShortVector Aim(int32_t pitch, int32_t yaw, const GteShortVector& v);

// A list `offset` bytes behind the running task's record: the bytes it
// takes, or -1; *out gets the list.
int32_t ListAt(int32_t offset, int32_t stride, int32_t count, FieldFxCallbackListCallback cb,
               FieldFxCallbackList** out = nullptr);
// The running task's particle list and, right behind it, a pool the task
// steps and draws itself (*pool): the bytes both take, or -1.
int32_t ListWithPool(int32_t stride, int32_t count, FieldFxCallbackListCallback cb, int32_t pool_stride,
                     int32_t pool_count, FieldFxCallbackListCallback pool_cb, FieldFxCallbackList** pool);
template <typename T>
T* Take(FieldFxCallbackList* list) {
    return static_cast<T*>(FieldFx_AcquireCallbackSlot(list));
}
template <typename T>
T* Take() {
    return RoomAttack_Take<T>();
}

// A sprite without rotation at p.
void Sprite(const GteShortVector& p, int32_t scale, int32_t cell, int32_t column, int32_t row, int32_t intensity,
            const RenderColor* colour = nullptr, const GteRotation* rotation = nullptr, int32_t scale_y = -1,
            int32_t palette = -1);
inline int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace m273

// The module's callbacks.
int32_t RoomM273_GrabPlacementFanEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabPlacementScaledFanEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabPlayerPulseEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabPlacementFanCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabPlacementScaledFanCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabPlayerPulseCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabModelEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabPlayerStreakEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabPlayerTrailEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabStarBurstEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabHoldFlareEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabEffectController(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_GrabHoldFlareCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabModelCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabModelRingCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabPlayerStreakCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabPlayerTrailCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabStarBurstCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_GrabSparkTriangleCallback(int32_t mode, void* data, intptr_t arg);

int32_t RoomM273_HandTrailEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_HandTrailLandingEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_HandTrailHitEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_HandGlowEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_HandTrailController(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_HandTrailCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_HandTrailHitCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_HandTrailLandingPulseCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_HandTrailLandingFanCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_PulseSpriteCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_HandRingBandCallback(int32_t mode, void* data, intptr_t arg);

int32_t RoomM273_SweepDropEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepSplashEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepDropHitEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepRisingEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepFlashEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepArcEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepController(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SweepArcCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SweepDropCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SweepDropHitCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SweepFlashCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SweepRisingCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SweepSplashCallback(int32_t mode, void* data, intptr_t arg);

int32_t RoomM273_SwayShardEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayGroundEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayGroundRingEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayBurstEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayPointerEmitter(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayController(int32_t mode, void* record, intptr_t arg, int32_t index);
int32_t RoomM273_SwayPointerCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SwayShardCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SwayShardTrailCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SwayGroundCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SwayGroundRingCallback(int32_t mode, void* data, intptr_t arg);
int32_t RoomM273_SwayBurstCallback(int32_t mode, void* data, intptr_t arg);
