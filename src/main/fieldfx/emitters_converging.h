// The emitters of programs 105-107 and their particles: the revive glow with
// sprites that converge above the player and flicker there (105), sparks
// settling on the weapon joint, a screen flash with an expanding model and
// a fountain of spinning glows on the target (106), and glows on eight
// joints of the body shedding sparks while the whole effect fades (107).
//
// The emitters themselves are declared with the other built-in emitters in
// builtin_effects.h; this header gives their particles and shared statics.
#pragma once

#include <cstdint>

#include "math/geometry.h"

// A converging or settling sprite (16 bytes behind the particle head).
struct FieldConvergingSprite {
    int16_t x, y, z, reserved;
    uint16_t phase;  // 0 gliding, 1 flickering, 2 ended
    int16_t count;   // frames in the phase
    int16_t repeat;  // flicker cycles done
    int16_t wobble;  // angle of the sideways sway while gliding
};
static_assert(sizeof(FieldConvergingSprite) == 16);

struct FieldSettlingSprite {
    int16_t x, y, z, reserved;
    uint16_t phase;  // 0 settling, 1 jittering, 2 ended
    int16_t count;
    int16_t wobble;  // angle of the vertical sway while settling
    int16_t reserved2;
};
static_assert(sizeof(FieldSettlingSprite) == 16);

struct FieldSpinGlow {
    int16_t x, y, z;
    int16_t velocity_x, velocity_y, velocity_z;
    int16_t spin;
    int16_t intensity;
};
static_assert(sizeof(FieldSpinGlow) == 16);

// Kinds of the fade emitter's particles.
enum : int16_t {
    FIELDFX_FADE_JOINT_GLOW = 0,
    FIELDFX_FADE_DRIFT = 1,
    FIELDFX_FADE_SPARK = 2,
};

struct FieldFadeParticle {
    int16_t x, y, z;
    int16_t joint;  // the player's joint a joint glow sits on
    int16_t velocity_x, velocity_y, velocity_z;
    int16_t reserved;
    int16_t kind;
    int16_t count;
};
static_assert(sizeof(FieldFadeParticle) == 20);

// Particle callbacks (mode 1 step, 2 draw).
int32_t FieldFx_ConvergingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SettlingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SpinGlow(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_FadeParticle(int32_t mode, void* data, intptr_t argument);

// Where the converging sprites glide to and flicker around, and where the
// settling sprites settle: written by their emitters' draw steps.
extern GteShortVector g_ConvergingSpriteAnchor;
extern GteShortVector g_SettlingSpriteAnchor;
// The player's joints the fade emitter's eight glows sit on, in the order
// they appear.
extern const int16_t g_FadeEmitterParticleKinds[8];
// The fade emitter's intensity, which caps its particles' brightness.
extern int32_t g_FadeEmitterIntensity;
extern const GteShortVector g_FieldFxZeroOffset;
