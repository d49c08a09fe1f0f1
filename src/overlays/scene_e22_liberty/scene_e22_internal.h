// What E22's programs share inside the module: points along angles, the
// particle shape's position and heading, spawning, motion and the stages'
// argument.
#pragma once

#include "room_lib/ember_burst.h"
#include "room_lib/room_attack.h"
#include "scene_e22_liberty/scene_e22.h"

namespace scene_e22 {

// `from` + `distance` along `angles` (pitch, yaw).
GteShortVector Along(const GteShortVector& from, const GteRotation& angles, int32_t distance);
GteShortVector At(const RoomOrbitTrailParticle& p);
// The particle's heading as a rotation; its fourth word (a spin) left out.
GteRotation Heading(const RoomOrbitTrailParticle& p);
// A particle of `kind` at `at`, everything else 0; null when the list is full.
RoomOrbitTrailParticle* Spawn(const GteShortVector& at, int16_t kind);
// Three fresh random angles.
void RandomHeading(RoomOrbitTrailParticle& p);
// position += the velocity the heading holds.
void MoveBy(RoomOrbitTrailParticle& p);
// The velocity x keep / of in x and z (and y when `vertical`).
void Damp(RoomOrbitTrailParticle& p, int32_t keep, int32_t of, bool vertical);
int32_t Cells();
bool OddAge();
// The swirl bolt's stages' target: the argument's, or the module's before
// any send gave one.
const SceneE22QuakeTarget& Target(intptr_t argument);

}  // namespace scene_e22
