// The room M273 module: the hovering boss of room 273. Its hover class and
// weighted choice of the next action, its grab class, and the task programs
// of its grab, hand-trail, sweep and sway effects, with the reset of its
// state the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "math/geometry.h"
#include "pm/process_manager.h"
#include "render/render_object.h"
#include "room_lib/room_ent.h"

extern const PmCommand g_RoomM273GrabClass;
extern const PmCommand g_RoomM273OscillationClass;
extern const FieldFxTaskProgram g_RoomM273GrabPlacementEffects;
extern const FieldFxTaskProgram g_RoomM273GrabEffects;
extern const FieldFxTaskProgram g_RoomM273HandTrailEffects;
extern const FieldFxTaskProgram g_RoomM273SweepEffects;
extern const FieldFxTaskProgram g_RoomM273SwayEffects;

// Clears the module's state and rebuilds its sine and cosine table; the room
// loader calls it when room 273 binds class slot 82.
void RoomM273_ResetModule();

// ---- The sine and cosine table ----

struct GteSineWord {
    int16_t sin, cos;
};
static_assert(sizeof(GteSineWord) == 4);
inline constexpr int kRoomM273TrigEntries = 4096;
extern GteSineWord g_RoomM273Trig[kRoomM273TrigEntries];

// ---- Hover class and weighted choice ----

// The hover's parameters behind its slot header. The two outputs double as
// the choice's inputs: the player's angle relative to the boss's facing
// and its distance.
struct RoomOscillationParams {
    int32_t* angle_out;
    int32_t* distance_out;
    int32_t* signal;
    int32_t frame;
    int32_t base_height;  // 16.16
    int16_t active;
    int16_t amplitude;
    int16_t period;
};
struct RoomOscillationEffect {
    uint8_t status;  // 4 = stop
    uint8_t command, flag2, flag3;
    uint32_t ticks;
    FieldActor* actor;  // the driven actor
    RoomOscillationParams params;
};
static_assert(sizeof(RoomOscillationEffect) <= sizeof(PmSecondarySlot));

struct RoomLibertyChoiceInputs {
    const int32_t* variant_bits;  // the player's angle relative to the facing
    const int32_t* distance;
};

inline constexpr int kRoomM273WeightSets = 8;
inline constexpr int kRoomM273WeightSetBytes = 84;
extern const uint8_t g_RoomM273ActionWeights[kRoomM273WeightSets * kRoomM273WeightSetBytes];

// The next action, 0 to 6, of weight set `set` (1-7) for the player's
// quarter and distance band; set 0, a set outside 0-7 or missing inputs
// give 6.
int32_t RoomM273_ChooseWeightedAction(int32_t set, const RoomLibertyChoiceInputs* inputs);

void RoomM273_OscillationNop0();
void RoomM273_OscillationInit(PmSlotHeader* slot);
int32_t RoomM273_OscillationConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                      intptr_t c);
int32_t RoomM273_OscillationNop3(PmSlotHeader* slot);
int32_t RoomM273_OscillationUpdate(PmSlotHeader* slot);
int32_t RoomM273_OscillationRelease(PmSlotHeader* slot);
void RoomM273_OscillationNop6();

// ---- Grab class ----

struct RoomPlacementState {
    RoomSub sub;  // the step and the signal word
    int16_t phase_countdown;  // squeezes still to come
    uint8_t reserved12[4];
    uint8_t started;
    uint8_t reserved17;
    RenderMatrix hold;  // the player's model matrix while held
    int32_t vertical_step;
    int32_t fallback_x, fallback_z;  // 16.16: where the player was caught
    int16_t vertical_ticks;
    uint8_t placement_checked;
    uint8_t active;  // the player is held
    uint8_t pending_action;
};
static_assert(kRoomStateFits<RoomPlacementState>);

extern const int16_t g_RoomM273GrabInitAngles[3];
extern const GteMatrix g_RoomM273GrabInitMatrix;
extern const int32_t g_RoomM273GrabInitTranslationX;
extern const int32_t g_RoomM273GrabInitTranslationY;
extern const int32_t g_RoomM273GrabInitTranslationZ;
inline constexpr int kRoomM273GrabSelections = 3;
extern const uint8_t g_RoomM273GrabSelectionByIndex[kRoomM273GrabSelections];

void RoomM273_GrabNop0();
void RoomM273_GrabInit(PmSlotHeader* slot);
int32_t RoomM273_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM273_GrabNop3(PmSlotHeader* slot);
int32_t RoomM273_GrabRelease(PmSlotHeader* slot);
void RoomM273_GrabNop6();
int32_t RoomM273_GrabWaitRelease(RoomEnt* ent);
int32_t RoomM273_GrabHoldStep(RoomEnt* ent);
int32_t RoomM273_ReturnPlayerToPlacement(FieldActor* owner, RoomPlacementState* state);

// ---- Grab effects ----

// The column model and the pool of its ring records.
struct AssetState {
    FieldTexturedModel* model;
    FieldFxCallbackList* pool;
};

inline constexpr int kRoomM273GrabColors = 4;
extern const RenderColor g_RoomM273GrabColors[kRoomM273GrabColors];
extern int16_t g_RoomM273GrabColorIndex;
extern AssetState g_RoomM273GrabModel;
extern uint8_t g_RoomM273GrabEffectStopped;
extern uint8_t g_RoomM273HoldFlareSpawned;
extern uint8_t g_RoomM273PlayerPulseSpawned;
extern int16_t g_RoomM273PlayerTrailBurstsLeft;
extern int16_t g_RoomM273PlayerTrailDelay;
extern FieldFxCallbackList* g_RoomM273GrabSparkPool;
extern const GteRotation g_RoomM273FloorRotation;

intptr_t RoomM273_GrabEffectConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// ---- Hand-trail attack ----

inline constexpr int kRoomM273Landings = 8;
struct RoomM273BossState {
    GteShortVector hands[2];
    int16_t hit[3];
    int16_t hit_flag;
    int32_t base_height;  // 16.16
    int16_t landing_x[kRoomM273Landings], landing_y[kRoomM273Landings], landing_z[kRoomM273Landings];
    int16_t landing_count;
    int16_t repeat;
    int16_t floor;
    int16_t spin_target, spin, spin_step;
    int16_t tick;
    int16_t tick_limit;
    uint8_t done;
    uint8_t reserved;
    uint8_t spinning;
};
static_assert(sizeof(RoomM273BossState) <= 96);

struct RoomM273FallingTrail {
    GteShortVector position;
    int16_t pitch, yaw, spin;
    int16_t landed;
    int16_t trail_x[16], trail_z[16], trail_y[8];
    int16_t head;
    int16_t count;
};
static_assert(sizeof(RoomM273FallingTrail) == 100);

extern RoomM273BossState g_RoomM273HandTrailState;
extern int16_t g_RoomM273HandTrailPhase;
extern int16_t g_RoomM273HandTrailCooldown;
extern int16_t g_RoomM273HandTrailPeriodA;
extern int16_t g_RoomM273HandTrailPeriodB;
extern GteShortVector g_RoomM273HandTrailDropOffset;
extern FieldFxCallbackList* g_RoomM273HandRingBandPool;
extern FieldFxCallbackList* g_RoomM273HandTrailLandingFanPool;

intptr_t RoomM273_HandTrailConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// ---- Sweep attack ----

inline constexpr int kRoomM273SweepLandings = 12;
struct RoomM273DropQueue {
    int16_t hit[3];
    int16_t hit_flag;
    int16_t x[kRoomM273SweepLandings], y[kRoomM273SweepLandings], z[kRoomM273SweepLandings];
    int16_t count;
    int16_t loops;
    int16_t reserved;  // a copy of the repeats
    int16_t side;
    int16_t divisor;
    int16_t step;
    int16_t target;
    int16_t floor;
    int16_t contact;
    int16_t turn;
    uint8_t in_contact, done, in_window, started;
    FieldTexturedModel* model;  // the sway's ring column model
};
static_assert(sizeof(RoomM273DropQueue) <= 112);

struct RoomM273SweepStep {
    int16_t start, loop_start, loop_end, end, scale, offset;
};
extern const RoomM273SweepStep g_RoomM273SweepSteps[2];

struct RoomM273Drop {
    GteShortVector position;  // fourth word: frames since landing
    GteRotation ring;
    int16_t vx, vy, vz;
    int16_t touched;
};
static_assert(sizeof(RoomM273Drop) == 24);

extern RoomM273DropQueue g_RoomM273SweepState;
extern GteShortVector g_RoomM273SweepPoint;
extern int16_t g_RoomM273SweepRisingDelay;

intptr_t RoomM273_SweepConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// ---- Sway attack ----

struct RoomM273SwayState {
    GteShortVector points[2];
    GteShortVector hits[2];  // fourth word: request bits, 1 ring column, 2 burst
    int16_t animation;
    int16_t frame;
    int16_t frame_1A;
    int16_t repeat;
    int16_t sway_timer;
    int16_t sway_step;
    int16_t cooldown;
    uint8_t done;
};
struct RoomM273SwayStorage {
    int32_t reserved;
    FieldFxCallbackList* trail_pool;
    RoomM273SwayState state;
};
static_assert(sizeof(RoomM273SwayStorage) <= 64);

struct RoomM273SwayShard {
    GteShortVector position;
    GteShortVector velocity;
    int8_t side;
    uint8_t frame;
    uint8_t state;
};
static_assert(sizeof(RoomM273SwayShard) <= 20);

extern RoomM273SwayStorage g_RoomM273SwayStorage;
extern int16_t g_RoomM273SwayPointerSpawned;

intptr_t RoomM273_SwayConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
