// The battle action glint effects: seven task programs (classes 108 to 114)
// that the process start binds on first use. They draw the flashes, glints,
// rings and trails of the player's own special actions: a ring burst around
// the player (108), a cross of light between the player's hands (109), glint
// bursts at the target with spinning rings (110) and a link, a plain or a
// sine trail (111-113), and a one-frame signal that follows the cross flash
// (114).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "math/geometry.h"

extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd108;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd109;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd110;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd111;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd112;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd113;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd114;

// Puts the seven glint colour tracks and the glints' shared counters (origin,
// sine and cosine colours, cross-flash flags) back to their starting values.
void MenuCard_ResetGlintTracks();

// ---- Records. Every record holds only numbers: joints are kept by their
// number and looked up when used, so a model that changes or has fewer parts
// never leaves a stale pointer behind.

// Ring burst (class 108).
struct MemcardRingBurst {
    GteShortVector position;  // the player's model position at the start
    int16_t phase;            // 0 gathering, 1 bursting
    int16_t count;            // frames in the phase
    int32_t sound;            // the start sound's handle
    int32_t reserved;
};
static_assert(sizeof(MemcardRingBurst) == 20);

// Cross flash (class 109): four trail histories between the hands, of 8, 8,
// 10 and 10 quads (9, 9, 11 and 11 point pairs).
inline constexpr int kMemcardCrossTrailPairs = 9 + 9 + 11 + 11;
struct MemcardCrossFlash {
    int16_t attachA;  // the owner's joints the two glows sit on
    int16_t attachB;
    int16_t count;    // frames updated
    int16_t reserved;
    FieldTrailPair trails[kMemcardCrossTrailPairs];
};
static_assert(sizeof(MemcardCrossFlash) == 648);

// Glint burst (classes 110-113).
struct MemcardGlintBurst {
    GteShortVector position;  // the owner's target point
};
static_assert(sizeof(MemcardGlintBurst) == 8);

// Spin burst (classes 110-113).
struct MemcardSpinBurst {
    GteShortVector position;  // the owner's target point
    GteRotation rotation;     // the player's look angles, pitch 0
};
static_assert(sizeof(MemcardSpinBurst) == 16);

// Link (class 111): a trail of 16 quads between joints 25 and 26.
inline constexpr int kMemcardLinkPairs = 17;
struct MemcardLinkState {
    int16_t opacity;
    int16_t count;
    int32_t reserved;
    FieldTrailPair history[kMemcardLinkPairs];
};
static_assert(sizeof(MemcardLinkState) == 280);

// Plain and sine trails (classes 112 and 113).
struct MemcardTrailState {
    int16_t count;
    int16_t joint;  // the player's joint the trail follows
    int32_t reserved;
};
static_assert(sizeof(MemcardTrailState) == 8);

// Particles: 20 bytes each, the kind at byte 16.
struct MemcardGlintParticle {  // drift glows, rising embers, fading glints
    int16_t x, y, z;
    int16_t count;  // frames stepped
    int16_t vx, vy, vz;
    int16_t size;  // a fading glint's size (4096 = 1)
    int16_t kind;
    int16_t reserved;
};
static_assert(sizeof(MemcardGlintParticle) == 20);
static_assert(offsetof(MemcardGlintParticle, kind) == 16);

struct MemcardSpinParticle {  // spin rings, slivers and the model ring
    int16_t x, y, z;
    int16_t count;
    GteRotation rotation;  // its fourth word is the spin per frame
    int16_t kind;
    int16_t reserved;
};
static_assert(sizeof(MemcardSpinParticle) == 20);
static_assert(offsetof(MemcardSpinParticle, kind) == 16);

struct MemcardPulseState {  // after-images and pulse images
    int16_t x, y, z;
    int16_t count;
    GteRotation rotation;  // the look angles a sine after-image keeps
    int16_t kind;
    int16_t reserved;
};
static_assert(sizeof(MemcardPulseState) == 20);
static_assert(offsetof(MemcardPulseState, kind) == 16);

// ---- Task callbacks (mode 0 create, 1 step, 2 draw).
int32_t MenuCard_RingBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_CrossFlashController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_GlintBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_SpinBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_LinkEffect(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_TrailEffect(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_SineTrailEffect(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t MenuCard_ConsumeCrossFlashFlag(int32_t mode, void* record, intptr_t argument, int32_t index);

// ---- Particle callbacks (mode 1 step, 2 draw).
int32_t MenuCard_DriftGlowParticle(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_RisingEmberParticle(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_FadingGlintParticle(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_SpinRingParticle(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_CosineImage(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_SineRotatingImage(int32_t mode, void* data, intptr_t argument);
int32_t MenuCard_PulseImage(int32_t mode, void* data, intptr_t argument);

// ---- Initialise callbacks: each returns the address of g_MemcardGlintOrigin.
intptr_t MenuCard_GetGlintOriginA(int32_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t MenuCard_GetGlintOriginB(int32_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t MenuCard_GetGlintOriginC(int32_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t MenuCard_GetGlintOriginD(int32_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t MenuCard_GetGlintOriginE(int32_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t MenuCard_GetGlintOriginF(int32_t a, intptr_t b, intptr_t c, intptr_t d);

// ---- Task scripts.
extern const uint16_t g_MenuCardGlintScript108[12];
extern const uint16_t g_MenuCardGlintScript109[12];
extern const uint16_t g_MenuCardGlintScript110[15];
extern const uint16_t g_MenuCardGlintScript111[18];
extern const uint16_t g_MenuCardGlintScript112[18];
extern const uint16_t g_MenuCardGlintScript113[18];
extern const uint16_t g_MenuCardGlintScript114[9];

// ---- Shared values.
// Where the spin burst was last drawn; the spin rings and the model ring are
// drawn around it.
extern GteShortVector g_MemcardGlintOrigin;
extern const GteShortVector g_MenuCardHandOffset;
extern const GteShortVector g_MenuCardCrossFlashCenterOffset;
extern const GteShortVector g_MenuCardCrossFlashTipAOffset;
extern const GteShortVector g_MenuCardCrossFlashTipBOffset;
extern const int16_t g_MenuCardLinkJointA;
extern const int16_t g_MenuCardLinkJointB;
extern const GteRotation g_MenuCardEffectTiltRotation;
extern const RenderColor g_MenuCardCrossFlashInnerColor, g_MenuCardCrossFlashOuterColor,
    g_MenuCardCrossFlashEdgeColor, g_MenuCardGlintFlashColor, g_MenuCardRingGlowColor, g_MenuCardRingColor,
    g_MenuCardRingBandColor, g_MenuCardSpinRingColorA, g_MenuCardSpinRingColorB, g_MenuCardLinkColorA,
    g_MenuCardLinkColorB;
// Set while the cross flash updates; read and cleared by class 114.
extern int32_t g_MenuCardCrossFlashRaised;
// The colours the sine and plain trails last drew with (black once ended).
extern RenderColor g_MemcardSineColor;
extern RenderColor g_MemcardCosineColor;

// ---- Colour tracks (keys r, g, b, frames; a zero-frame key ends).
extern FieldFxTrackStore g_MenuCardDriftGlowColorTrack, g_MenuCardGlintBurstColorTrack, g_MenuCardPulseColorTrack,
    g_MenuCardRisingEmberColorTrack, g_MenuCardSineTrailColorTrack, g_MenuCardTrailColorTrack,
    g_MenuCardSpinRingColorTrack;

// Sounds.
inline constexpr int32_t kMenuCardRingBurstSound = 1207;
inline constexpr int32_t kMenuCardSpinBurstSound = 1201;
