// What the room M350 module's files share: the owner's animation frame and
// action byte, the hit as this module registers it, the quad test, joint
// points, the fades of its sprites and the scatter of its sparks.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/task_runtime.h"
#include "room_m350_cruiser/room_m350.h"

namespace roomm350 {

inline int32_t Frame(const FieldActor* a) { return a != nullptr ? uint16_t(uint32_t(a->anim.fixed) >> 16) : 0; }
inline int32_t PrevFrame(const FieldActor* a) { return a != nullptr ? uint16_t(uint32_t(a->anim_prev) >> 16) : 0; }
// The frame went from `at` - 1 or less to `at` or more in the last step.
inline bool Reached(const FieldActor* a, int32_t at) { return PrevFrame(a) < at && Frame(a) >= at; }
inline bool InMode(const FieldActor* a, int32_t mode) { return a != nullptr && a->mode == mode; }

// The owner's action byte: set to v, or moved from 1 to 2.
void SetAction(uint8_t v);
void AdvanceAction();
// Owner bit 30: linked to the attack.
void MarkOwnerLinked();
// A hit: the player's flag 0x4000 and the owner's bit 31; the owner's
// counter is left alone.
void RegisterHit();
bool PlayerModeAbove3();

// The animation restarted at frame `loop`.
inline void Restart(FieldActor* a, int32_t loop) { a->anim.fixed = loop << 16; }
// The owner turned toward the player by `speed`, `offset` beside the
// player's bearing (model positions).
void TurnTowardPlayer(FieldActor* owner, int32_t speed, int32_t offset);

// Joint `j` of `actor` applied to the local point (the origin for an actor
// without the joint).
GteShortVector JointPoint(const FieldActor* actor, int32_t j, int32_t x = 0, int32_t y = 0, int32_t z = 0);
// A pointer to the translation of joint `j` (null without it).
const int32_t* JointTranslation(const FieldActor* actor, int32_t j);
GteShortVector PlayerModel();
GteShortVector OwnerModel();
// The player's joint 0.
GteShortVector PlayerJoint0();

// 1 when `p` lies inside the quad of world corners (x, z), else 0.
int32_t PointInQuad(const GteShortVector& p, const GteShortVector corners[4]);
// Integer square root of a horizontal distance squared.
int32_t HorizontalDistance(int32_t dx, int32_t dz);

// Sprite fades: intensity from the particle's age with step 128 (or `step`).
int32_t SinFade(int32_t age, int32_t step = 128);
int32_t CosFade(int32_t age, int32_t step = 128);
int32_t FadeAngle(int32_t age, int32_t step = 128);

// A byte of the random byte generator; a signed byte of it.
int32_t Rb();
inline int32_t SignedRb() { return int8_t(uint8_t(Rb())); }
// RotMatrixYXZ(rb x 16, rb x 16, 0) applied to (0, 0, ((rb1 x 256 + rb2)
// mod `mod`) + `base`).
GteShortVector Scatter(int32_t mod, int32_t base);
GteShortVector Rotate(const GteShortVector& angles, int32_t x, int32_t y, int32_t z);

// A positioned sound tagged with the owner state's progress; its handle.
int32_t SoundAt(int32_t id, const GteShortVector& p);

inline int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }

// A particle at a point, with a speed it rises or falls by (bursts,
// splashes, trail points, pulses).
struct PointSprite {
    int16_t x, y, z, speed;
};
static_assert(sizeof(PointSprite) == 8);
inline GteShortVector At(const PointSprite& p) { return GteShortVector{p.x, p.y, p.z, 0}; }
inline GteShortVector Add(const GteShortVector& a, const GteShortVector& b) {
    return GteShortVector{int16_t(a.vx + b.vx), int16_t(a.vy + b.vy), int16_t(a.vz + b.vz), 0};
}

}  // namespace roomm350
