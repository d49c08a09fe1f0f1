// What the E08 classes' handlers share: the controller of the running
// object, the owner point and the strike centre, template copies and the
// draws every class repeats.
#pragma once

#include <cstdint>

#include "room_lib/room_fx.h"
#include "scene_e08_skytower/scene_e08.h"

namespace e08 {

// The running object's controller, or null before it starts.
inline SceneE08Context* Context() { return static_cast<SceneE08Context*>(FieldFx_GetScriptContext()); }
// The translation of the controller's copy of the owner's first matrix.
GteShortVector OwnerPoint();
// The controller's effect sheet (-1 without a controller).
int32_t Sheet();
// The sprite state of a draw handler: the controller's sheet, 16-colour
// CLUTs, additive blend and the cell size.
void SpriteState(int32_t cell_w, int32_t cell_h);
// Class 2's strike centre: x and z as the controller stored them.
int32_t CentreX();
int32_t CentreZ();
// An identity placement scaled by (sx, sy, sz) at (x, y, z).
GteMatrix Scaled(int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z);
// RotMatrix of `r` scaled by (sx, sy, sz) at (x, y, z).
GteMatrix Turned(const GteShortVector& r, int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z);
// A positioned record drawn as the template it begins with.
FieldGlowSprite AsSprite(const SceneE08PositionedSprite& p);
// Fills a template's fields; a positioned record's last word (class 2's
// strike centre) stays.
template <class Template>
void SetTemplate(Template* t, uint8_t r, uint8_t g, uint8_t b, uint8_t cell, uint8_t clut, uint8_t flip,
                 int16_t offset, uint16_t depth) {
    t->r = r;
    t->g = g;
    t->b = b;
    t->pad03 = 0;
    t->cell = cell;
    t->clut = clut;
    t->flip = flip;
    t->pad07 = 0;
    t->offset = offset;
    t->depth = depth;
}
// The controllers' common start: the script context, the owner and its
// first matrix, the effect sheet; with `contact` the cooldown's reload 30.
SceneE08Context* StartController(FieldFxObject* object, void* data, bool contact);
// A ramp's colour at `step`.
RenderColor Ramp(const RenderColorRampEntry* ramp, uint32_t step);
// The effect texture page and CLUT words of the ribbons.
int32_t Page(int32_t eight_bit, int32_t y);
int32_t Clut(int32_t y);
// Builds ring `ring`'s vertices into `source` and returns its geometry.
FieldRingGeometry Ring(GteShortVector* source, uint16_t segments, uint16_t extent0, uint16_t extent1,
                       int16_t offset, RenderColor inner, RenderColor outer);
// The player's integer field position.
GteShortVector PlayerPoint();
// The translation of `actor`'s joint `index` (joint 0 when its model is
// smaller; the origin without a model).
GteShortVector JointPoint(const FieldActor* actor, int32_t index);
// A table sound of the room archive, when one is loaded.
void Sound(int32_t id);

}  // namespace e08
