// The event scene E20 module (room 430): a hover orb that trails a ribbon,
// wanders above the floor keeping its aim on the player and, when the
// scene's script commands it through one of four command slots, glides to
// the commanded point, fires a beam at a commanded spot on the floor and
// bursts there. Binding its program clears the module's state.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_SceneE20HoverOrbProgram;
extern const uint16_t g_SceneE20HoverOrbScript[];

// One command slot the scene's script fills through the initialize callback.
struct SceneEffectSlot {
    GteShortVector position;  // the commanded beam spot (on the floor)
    GteShortVector target;    // the commanded orb destination
    int32_t duration;         // frames of the commanded glide
    int32_t pending;          // 1 while a command waits for the orb
};
static_assert(sizeof(SceneEffectSlot) == 24);

inline constexpr int kSceneE20EffectSlots = 4;
extern SceneEffectSlot g_SceneE20EffectSlots[kSceneE20EffectSlots];
static_assert(sizeof(g_SceneE20EffectSlots) == 24 * 4);  // 24 words
extern int32_t g_SceneE20HoverOrbHitCooldown;
extern FieldTexturedModel* g_SceneE20HoverOrbModel;

inline constexpr uint32_t kSceneE20OrbModelKey = 0xC5543704u;
extern const RenderColor g_SceneE20OrbBeamColor;
extern const RenderColor g_SceneE20OrbEdgeColor;
extern const RenderColor g_SceneE20OrbFlashColorOdd;
extern const RenderColor g_SceneE20OrbFlashColorEven;
extern const RenderColor g_SceneE20FlareGlowColor;
extern const RenderColor g_SceneE20FlareStreakColor;
extern FieldFxTrackStore g_SceneE20FlareColorTrack;

// The orb's phases.
enum : int16_t {
    kSceneE20Wander = 0,      // a new wander point
    kSceneE20Glide = 1,       // gliding to it
    kSceneE20Pause = 2,       // four frames' pause; a pending command is taken at its end
    kSceneE20Commanded = 3,   // the commanded glide
    kSceneE20Fire = 4,        // the flash and the growing beam
    kSceneE20Strike = 5,      // the glow, the sparks and the strike test
    kSceneE20Fade = 6,        // the owner's command value has fallen: fade and end
};

// The orb: the task record.
struct SceneE20TrailEffect {
    GteShortVector position;
    GteShortVector rotation;  // YXZ look angles from `position` to `endpoint`
    GteShortVector endpoint;  // where the beam points
    GteShortVector target;    // the orb's destination
    GteShortVector previousPosition;
    GteShortVector commandedEndpoint;
    GteShortVector previousEndpoint;
    GteShortVector trailHead, trailTail;  // the ribbon segment's ends
    int16_t phase;
    int16_t timer;     // frames in the phase
    int16_t alpha;     // brightness; 0 hides the orb
    int16_t duration;  // frames of the current glide
    FieldTrailPair history[7];
    int16_t spare[2];
};
static_assert(sizeof(SceneE20TrailEffect) == 196);

enum : int16_t { kSceneE20Flash = 0, kSceneE20Glow = 1, kSceneE20Spark = 2 };
struct SceneE20Particle {
    GteShortVector position;
    GteShortVector velocity;  // the orb's rotation at launch for a flash or a glow
    int16_t kind;
    int16_t timer;
};
static_assert(sizeof(SceneE20Particle) == 20);

// The initialize callback: fills command slot `index` (0-3) and returns its
// address, the orb's task argument; null for any other index.
intptr_t SceneE20_CommandEffectSlot(int32_t command, intptr_t index, intptr_t value, intptr_t z);
int32_t SceneE20_HoverOrbController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE20_FlareParticle(int32_t mode, void* data, intptr_t argument);

// Clears the command slots, the hit cooldown and the model pointer.
void SceneE20_ResetModule();
