// The event scene E18 module (room 428): three effects around the scene's
// actor. A shell spins open while two pairs of blades sweep out to its
// flanks and rings spread from it; four pulse rings shrink around the actor,
// the last of which can strike the player; a wave of rising sparks and
// tilted rings loops the actor's animation. And the reset of its state the
// room loader calls when room 428 binds class slot 75.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_SceneE18ShellProgram;
extern const FieldFxTaskProgram g_SceneE18PulseProgram;
extern const FieldFxTaskProgram g_SceneE18WaveProgram;
extern const uint16_t g_SceneE18ShellScript[];
extern const uint16_t g_SceneE18PulseScript[];
extern const uint16_t g_SceneE18WaveScript[];

inline constexpr uint32_t kSceneE18ShellModelKey = 0xC54C7704u;
inline constexpr uint32_t kSceneE18FlankModelKey = 0xC58C7704u;
extern const RenderColor g_SceneE18PulseRingColors[2];
extern const RenderColor g_SceneE18WaveFanColor0;
extern const RenderColor g_SceneE18WaveFanColor1;

extern FieldTexturedModel* g_SceneE18ShellModel;
extern FieldTexturedModel* g_SceneE18FlankModel;
extern int16_t g_SceneE18FlankRemaining;            // blades not yet gone
extern uint16_t g_SceneE18ExpandingRingRemaining;   // rings not yet gone
extern uint8_t g_SceneE18RisingStop;                // set once the wave has made its last ring

struct SceneE18SpinShell {
    int16_t width, height;
    int16_t widthGrowth, heightGrowth;
    int16_t angle, turn;
    int16_t brightness;
    int16_t spare;
};
static_assert(sizeof(SceneE18SpinShell) == 16);

// The flank, expanding-ring, rising and wave emitters' record.
struct SceneE18EmitterState {
    int16_t count;  // particles made
    int16_t delay;  // frames to the next one
};
static_assert(sizeof(SceneE18EmitterState) == 4);

struct SceneE18PulseState {
    int16_t stage;   // rings made
    uint16_t ticks;  // frames since the last ring
};
static_assert(sizeof(SceneE18PulseState) == 4);

// A blade: `position` points at the owner's model position, so the blade
// follows the owner.
struct SceneE18FlankParticle {
    const int32_t* position;
    int16_t angle, turn;
    int16_t width, height;
    int16_t widthGrowth, heightGrowth;
    int16_t brightness;
    int16_t leader;  // 1 while the blade still tests the player
};
static_assert(sizeof(SceneE18FlankParticle) == 24);

// An expanding ring: a band bright at `outer` that fades to `inner` on
// both sides.
struct Effect {
    uint8_t inner[4];  // r, g, b, code
    uint8_t outer[4];
    int16_t frame;  // the ring's scale
    int16_t speed;  // added to `frame` each step
    int16_t size;   // the ring's brightness
    int16_t spare;
};
static_assert(sizeof(Effect) == 16);

struct SceneE18PulseRing {
    int16_t size, shrink, radius;
    uint8_t active;  // the ring marks the owner's action done when it ends
    uint8_t last;    // 1 while the ring still tests the player
};
static_assert(sizeof(SceneE18PulseRing) == 8);

struct SceneE18RisingParticle {
    GteShortVector position;  // `pad` holds the spark's rising speed
    int16_t size;
    int16_t spare;
};
static_assert(sizeof(SceneE18RisingParticle) == 12);

struct SceneE18WaveParticle {
    GteShortVector position;
    int16_t controls[4];  // the ring's rotation x, y, z and its flags word
    int16_t brightness, size, amplitude;
    int16_t spare;
};
static_assert(sizeof(SceneE18WaveParticle) == 24);

int32_t SceneE18_SpinShell(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_FlankEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_FlankParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE18_ExpandingRingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_ExpandingRingCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE18_PulseRingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_PulseRingCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE18_RisingParticleEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_RisingParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE18_WaveRingEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE18_WaveRingCallback(int32_t mode, void* data, intptr_t argument);

// Clears the rising stop flag, both model pointers and both remaining
// counters.
void SceneE18_ResetModule();
