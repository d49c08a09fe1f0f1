// The module state a room load clears: every listed global is filled with a
// pattern, a room's tables are bound as the loader binds them, and exactly
// the state the load clears must read as reset while everything else keeps
// its pattern. Each module adds its rows to kStateRows and, where its state
// is cleared on a condition of its own, that condition to Clears.
#include <cstring>
#include <string>
#include <vector>

#include "module_world.h"
#include "room_lib/barrage_attacks.h"
#include "room_lib/room_lib.h"
#include "room_lib/standin_calls.h"
#include "room_m005_theater/room_m005.h"
#include "room_m023_theater/room_m023.h"
#include "room_m086_central_park/room_m086.h"
#include "room_m089_central_park/room_m089.h"
#include "room_m123_precinct/room_m123.h"
#include "room_m256_museum/room_m256.h"
#include "room_m273_liberty/room_m273.h"
#include "room_m318_skytower/room_m318.h"
#include "room_m349_cruiser/room_m349.h"
#include "room_m350_cruiser/room_m350.h"
#include "room_m404_skytower/room_m404.h"
#include "scene/room_native_tables.h"
#include "scene_e18_cruiser/scene_e18.h"
#include "scene_e20_cruiser/scene_e20.h"
#include "scene_e22_liberty/scene_e22.h"
#include "scene_e19_cruiser/scene_e19_internal.h"

namespace modulestest::resettable {
namespace {

// What clears a piece of state.
enum class Clears {
    Never,            // no load of these cases: state of other rooms and of the library
    EveryRoom272,     // every load of room 272
    Room273Slot82,    // a load of room 273 that binds class slot 82
    TableM005,        // binding g_RoomM005Effects, whatever the room and slot
    TableM023,        // binding g_RoomM023Effects, whatever the room and slot
    RecordWords,      // binding either of those: the shared record words 0-9
    TableM086,        // binding either of room 86's programs
    TableM089,        // binding g_RoomM089Program
    Room123Slot73,    // a load of room 123 that binds class slot 73
    Room256Slot75,    // a load of room 256 that binds class slot 75
    EveryRoom318,     // every load of room 318
    Room350Slot75,    // a load of room 350 that binds class slot 75
    Room404Slot75,    // a load of room 404 that binds class slot 75
    TableM349,        // binding g_RoomM349FlareEffects, whatever the room and slot
    Room428Slot75,    // a load of room 428 that binds class slot 75
    TableE20,         // binding g_SceneE20HoverOrbProgram, whatever the room and slot
    Room432Slot75,    // a load of room 432 that binds class slot 75 (SceneE22_ResetModule)
    Room429Slot75,    // a load of scene E19 (map 429) that binds class slot 75
};

bool TrackTimingCleared(const void* at);
bool TrapCornersInitial(const void* at);

struct StateRow {
    const char* name;
    void* at;
    size_t bytes;
    Clears clears;
    // The state as the reset leaves it, when that is not all zero.
    bool (*reset)(const void* at) = nullptr;
    // Other loads that clear it too.
    Clears also = Clears::Never;
    Clears also2 = Clears::Never;
};

// The sine table as the reset builds it: rsin and rcos of every angle.
bool TrigRebuilt(const void*) {
    for (int32_t a = 0; a < kRoomM273TrigEntries; ++a)
        if (g_RoomM273Trig[a].sin != rsin(a) || g_RoomM273Trig[a].cos != rcos(a)) return false;
    return true;
}

const StateRow kStateRows[] = {
    // M272: the phase and the kept strip.
    {"g_RoomM272Phase", &g_RoomM272Phase, sizeof g_RoomM272Phase, Clears::EveryRoom272},
    {"RoomM272_Rec", RoomM272_Rec, sizeof RoomM272_Rec, Clears::EveryRoom272},
    // M005 and M023: the beacon models and the drift rays' centre and yaw.
    {"g_RoomM005BeaconModel0", &g_RoomM005BeaconModel0, sizeof g_RoomM005BeaconModel0, Clears::TableM005},
    {"g_RoomM005BeaconModel1", &g_RoomM005BeaconModel1, sizeof g_RoomM005BeaconModel1, Clears::TableM005},
    {"g_RoomM005BeaconOffset", &g_RoomM005BeaconOffset, sizeof g_RoomM005BeaconOffset, Clears::TableM005},
    {"g_RoomM005BeaconCenter", &g_RoomM005BeaconCenter, sizeof g_RoomM005BeaconCenter, Clears::TableM005},
    {"g_RoomM023BeaconModel", &g_RoomM023BeaconModel, sizeof g_RoomM023BeaconModel, Clears::TableM023},
    // The colour tracks keep their cached words: they are laid out again
    // identically.
    {"g_RoomM005CrossFlareColorTrack", &g_RoomM005CrossFlareColorTrack, sizeof g_RoomM005CrossFlareColorTrack,
     Clears::Never},
    {"RoomM005_Rec2", &RoomM005_Rec2, sizeof RoomM005_Rec2, Clears::Never},
    {"g_RoomM023BeaconColorTrack", &g_RoomM023BeaconColorTrack, sizeof g_RoomM023BeaconColorTrack, Clears::Never},
    // Word 0 is room 123's as well.
    {"g_RoomScriptRecordWords[0]", g_RoomScriptRecordWords, 2, Clears::RecordWords, nullptr, Clears::Room123Slot73},
    {"g_RoomScriptRecordWords[1-9]", g_RoomScriptRecordWords + 1, sizeof g_RoomScriptRecordWords - 2,
     Clears::RecordWords},
    // M256.
    {"g_RoomM256TrailTurnScale", &g_RoomM256TrailTurnScale, sizeof g_RoomM256TrailTurnScale, Clears::Room256Slot75},
    {"g_RoomM256TrailConfig", &g_RoomM256TrailConfig, sizeof g_RoomM256TrailConfig, Clears::Room256Slot75},
    {"g_RoomM256ScatterConfig", &g_RoomM256ScatterConfig, sizeof g_RoomM256ScatterConfig, Clears::Room256Slot75},
    {"g_RoomM256PulseModel", &g_RoomM256PulseModel, sizeof g_RoomM256PulseModel, Clears::Room256Slot75},
    {"g_RoomM256TrailModel", &g_RoomM256TrailModel, sizeof g_RoomM256TrailModel, Clears::Room256Slot75},
    {"g_RoomM256TrailHistory", g_RoomM256TrailHistory, sizeof g_RoomM256TrailHistory, Clears::Room256Slot75},
    {"g_RoomM256PulseBrightness", &g_RoomM256PulseBrightness, sizeof g_RoomM256PulseBrightness,
     Clears::Room256Slot75},
    {"g_RoomM256PulseAngles", &g_RoomM256PulseAngles, sizeof g_RoomM256PulseAngles, Clears::Room256Slot75},
    {"g_RoomM256PulseCenter", &g_RoomM256PulseCenter, sizeof g_RoomM256PulseCenter, Clears::Room256Slot75},
    // Its colour tracks keep their cached words.
    {"g_RoomM256PulseColorTrack", &g_RoomM256PulseColorTrack, sizeof g_RoomM256PulseColorTrack, Clears::Never},
    // M123.
    {"g_RoomScriptArg", &g_RoomScriptArg, sizeof g_RoomScriptArg, Clears::Room123Slot73, nullptr,
     Clears::EveryRoom318, Clears::Room404Slot75},
    {"g_RoomM123SelectedColorTrack", &g_RoomM123SelectedColorTrack, sizeof g_RoomM123SelectedColorTrack,
     Clears::Room123Slot73},
    {"g_RoomM123BeaconModel0", &g_RoomM123BeaconModel0, sizeof g_RoomM123BeaconModel0, Clears::Room123Slot73},
    {"g_RoomM123BeaconModel1", &g_RoomM123BeaconModel1, sizeof g_RoomM123BeaconModel1, Clears::Room123Slot73},
    {"g_RoomM123GlowBurstAngles", &g_RoomM123GlowBurstAngles, sizeof g_RoomM123GlowBurstAngles,
     Clears::Room123Slot73},
    {"g_RoomM123GlowBurstCenter", &g_RoomM123GlowBurstCenter, sizeof g_RoomM123GlowBurstCenter,
     Clears::Room123Slot73},
    {"g_RoomM123SwirlSpeed", &g_RoomM123SwirlSpeed, sizeof g_RoomM123SwirlSpeed, Clears::Room123Slot73},
    {"g_RoomM123SwirlBrightness", &g_RoomM123SwirlBrightness, sizeof g_RoomM123SwirlBrightness,
     Clears::Room123Slot73},
    {"g_RoomM123SwirlAngles", &g_RoomM123SwirlAngles, sizeof g_RoomM123SwirlAngles, Clears::Room123Slot73},
    {"g_RoomM123SwirlOrigin", &g_RoomM123SwirlOrigin, sizeof g_RoomM123SwirlOrigin, Clears::Room123Slot73},
    {"g_RoomM123GlowColorTrack", &g_RoomM123GlowColorTrack, sizeof g_RoomM123GlowColorTrack, Clears::Room123Slot73,
     TrackTimingCleared},
    {"g_RoomM123GlowBurstColorTrack", &g_RoomM123GlowBurstColorTrack, sizeof g_RoomM123GlowBurstColorTrack,
     Clears::Room123Slot73, TrackTimingCleared},
    {"g_RoomM123BeaconColorTrack", &g_RoomM123BeaconColorTrack, sizeof g_RoomM123BeaconColorTrack,
     Clears::Room123Slot73, TrackTimingCleared},
    {"g_RoomM123PulseColorTrack0", &g_RoomM123PulseColorTrack0, sizeof g_RoomM123PulseColorTrack0,
     Clears::Room123Slot73, TrackTimingCleared},
    {"g_RoomM123PulseColorTrack1", &g_RoomM123PulseColorTrack1, sizeof g_RoomM123PulseColorTrack1,
     Clears::Room123Slot73, TrackTimingCleared},
    {"g_RoomM123WaveColorTrack", &g_RoomM123WaveColorTrack, sizeof g_RoomM123WaveColorTrack, Clears::Room123Slot73,
     TrackTimingCleared},
    // M086 and M089.
    {"g_RoomM086ControllerParams", &g_RoomM086ControllerParams, sizeof g_RoomM086ControllerParams, Clears::TableM086},
    {"g_RoomM086BounceGlintParams", &g_RoomM086BounceGlintParams, sizeof g_RoomM086BounceGlintParams,
     Clears::TableM086},
    {"g_RoomM086SeekerModelA", &g_RoomM086SeekerModelA, sizeof g_RoomM086SeekerModelA, Clears::TableM086},
    {"g_RoomM086SeekerModelB", &g_RoomM086SeekerModelB, sizeof g_RoomM086SeekerModelB, Clears::TableM086},
    {"g_RoomM089Anchor", g_RoomM089Anchor, sizeof g_RoomM089Anchor, Clears::TableM089},
    {"g_RoomM089PulseModel", &g_RoomM089PulseModel, sizeof g_RoomM089PulseModel, Clears::TableM089},
    {"g_RoomM089CoreModel", &g_RoomM089CoreModel, sizeof g_RoomM089CoreModel, Clears::TableM089},
    {"g_RoomM089PulseColorTrack", &g_RoomM089PulseColorTrack, sizeof g_RoomM089PulseColorTrack, Clears::TableM089,
     TrackTimingCleared},
    // M273 (RoomM273_ResetModule).
    {"g_RoomM273SweepPoint", &g_RoomM273SweepPoint, sizeof g_RoomM273SweepPoint, Clears::Room273Slot82},
    {"g_RoomM273HandRingBandPool", &g_RoomM273HandRingBandPool, sizeof g_RoomM273HandRingBandPool, Clears::Room273Slot82},
    {"g_RoomM273HandTrailLandingFanPool", &g_RoomM273HandTrailLandingFanPool, sizeof g_RoomM273HandTrailLandingFanPool,
     Clears::Room273Slot82},
    {"g_RoomM273GrabSparkPool", &g_RoomM273GrabSparkPool, sizeof g_RoomM273GrabSparkPool, Clears::Room273Slot82},
    {"g_RoomM273HoldFlareSpawned", &g_RoomM273HoldFlareSpawned, sizeof g_RoomM273HoldFlareSpawned, Clears::Room273Slot82},
    {"g_RoomM273GrabEffectStopped", &g_RoomM273GrabEffectStopped, sizeof g_RoomM273GrabEffectStopped,
     Clears::Room273Slot82},
    {"g_RoomM273PlayerPulseSpawned", &g_RoomM273PlayerPulseSpawned, sizeof g_RoomM273PlayerPulseSpawned,
     Clears::Room273Slot82},
    {"g_RoomM273PlayerTrailDelay", &g_RoomM273PlayerTrailDelay, sizeof g_RoomM273PlayerTrailDelay, Clears::Room273Slot82},
    {"g_RoomM273PlayerTrailBurstsLeft", &g_RoomM273PlayerTrailBurstsLeft, sizeof g_RoomM273PlayerTrailBurstsLeft,
     Clears::Room273Slot82},
    {"g_RoomM273GrabColorIndex", &g_RoomM273GrabColorIndex, sizeof g_RoomM273GrabColorIndex, Clears::Room273Slot82},
    {"g_RoomM273HandTrailCooldown", &g_RoomM273HandTrailCooldown, sizeof g_RoomM273HandTrailCooldown,
     Clears::Room273Slot82},
    {"g_RoomM273HandTrailPhase", &g_RoomM273HandTrailPhase, sizeof g_RoomM273HandTrailPhase, Clears::Room273Slot82},
    {"g_RoomM273HandTrailPeriodA", &g_RoomM273HandTrailPeriodA, sizeof g_RoomM273HandTrailPeriodA, Clears::Room273Slot82},
    {"g_RoomM273HandTrailPeriodB", &g_RoomM273HandTrailPeriodB, sizeof g_RoomM273HandTrailPeriodB, Clears::Room273Slot82},
    {"g_RoomM273SwayPointerSpawned", &g_RoomM273SwayPointerSpawned, sizeof g_RoomM273SwayPointerSpawned,
     Clears::Room273Slot82},
    {"g_RoomM273SweepRisingDelay", &g_RoomM273SweepRisingDelay, sizeof g_RoomM273SweepRisingDelay, Clears::Room273Slot82},
    {"g_RoomM273HandTrailState", &g_RoomM273HandTrailState, sizeof g_RoomM273HandTrailState, Clears::Room273Slot82},
    {"g_RoomM273SweepState", &g_RoomM273SweepState, sizeof g_RoomM273SweepState, Clears::Room273Slot82},
    {"g_RoomM273SwayStorage", &g_RoomM273SwayStorage, sizeof g_RoomM273SwayStorage, Clears::Room273Slot82},
    {"g_RoomM273GrabModel", &g_RoomM273GrabModel, sizeof g_RoomM273GrabModel, Clears::Room273Slot82},
    {"g_RoomM273HandTrailDropOffset.vz", &g_RoomM273HandTrailDropOffset.vz, sizeof g_RoomM273HandTrailDropOffset.vz,
     Clears::Room273Slot82},
    // Only the drop's z is cleared: x and y are never written.
    {"g_RoomM273HandTrailDropOffset x, y", &g_RoomM273HandTrailDropOffset, 4, Clears::Never},
    {"g_RoomM273Trig", g_RoomM273Trig, sizeof g_RoomM273Trig, Clears::Room273Slot82, &TrigRebuilt},
    // M318: its stores, shared points, model and pool pointers and the star
    // flares' phase; its colour tracks keep their cached words.
    {"g_RoomM318ActorParams", g_RoomM318ActorParams, sizeof g_RoomM318ActorParams, Clears::EveryRoom318},
    {"g_RoomM318EmberBurstParams", &g_RoomM318EmberBurstParams, sizeof g_RoomM318EmberBurstParams,
     Clears::EveryRoom318},
    {"g_RoomM318RisingColumnParams", &g_RoomM318RisingColumnParams, sizeof g_RoomM318RisingColumnParams,
     Clears::EveryRoom318},
    {"g_RoomM318ScriptArg2", &g_RoomM318ScriptArg2, sizeof g_RoomM318ScriptArg2, Clears::EveryRoom318},
    {"g_RoomM318EmberFountainAnchor", &g_RoomM318EmberFountainAnchor, sizeof g_RoomM318EmberFountainAnchor,
     Clears::EveryRoom318},
    {"g_RoomM318RisingColumnAnchor", &g_RoomM318RisingColumnAnchor, sizeof g_RoomM318RisingColumnAnchor,
     Clears::EveryRoom318},
    {"g_RoomM318CrossFlashAnchor", &g_RoomM318CrossFlashAnchor, sizeof g_RoomM318CrossFlashAnchor,
     Clears::EveryRoom318},
    {"g_RoomM318FanSweepAnchor", &g_RoomM318FanSweepAnchor, sizeof g_RoomM318FanSweepAnchor, Clears::EveryRoom318},
    {"g_RoomM318ShakeSweepAnchor", &g_RoomM318ShakeSweepAnchor, sizeof g_RoomM318ShakeSweepAnchor,
     Clears::EveryRoom318},
    {"g_RoomM318EmberSpiralModel", &g_RoomM318EmberSpiralModel, sizeof g_RoomM318EmberSpiralModel,
     Clears::EveryRoom318},
    {"g_RoomM318FanSweepSparkPool", &g_RoomM318FanSweepSparkPool, sizeof g_RoomM318FanSweepSparkPool,
     Clears::EveryRoom318},
    {"g_RoomM318StarFlarePhase", &g_RoomM318StarFlarePhase, sizeof g_RoomM318StarFlarePhase, Clears::EveryRoom318},
    {"g_RoomM318EmberSpiralColorTrack", &g_RoomM318EmberSpiralColorTrack, sizeof g_RoomM318EmberSpiralColorTrack,
     Clears::Never},
    {"g_RoomM318SpiralDropColorTrack", &g_RoomM318SpiralDropColorTrack, sizeof g_RoomM318SpiralDropColorTrack,
     Clears::Never},
    // E18 (SceneE18_ResetModule) and E20.
    {"g_SceneE18RisingStop", &g_SceneE18RisingStop, sizeof g_SceneE18RisingStop, Clears::Room428Slot75},
    {"g_SceneE18ShellModel", &g_SceneE18ShellModel, sizeof g_SceneE18ShellModel, Clears::Room428Slot75},
    {"g_SceneE18FlankModel", &g_SceneE18FlankModel, sizeof g_SceneE18FlankModel, Clears::Room428Slot75},
    {"g_SceneE18FlankRemaining", &g_SceneE18FlankRemaining, sizeof g_SceneE18FlankRemaining, Clears::Room428Slot75},
    {"g_SceneE18ExpandingRingRemaining", &g_SceneE18ExpandingRingRemaining, sizeof g_SceneE18ExpandingRingRemaining,
     Clears::Room428Slot75},
    {"g_SceneE20EffectSlots", g_SceneE20EffectSlots, sizeof g_SceneE20EffectSlots, Clears::TableE20},
    {"g_SceneE20HoverOrbHitCooldown", &g_SceneE20HoverOrbHitCooldown, sizeof g_SceneE20HoverOrbHitCooldown,
     Clears::TableE20},
    {"g_SceneE20HoverOrbModel", &g_SceneE20HoverOrbModel, sizeof g_SceneE20HoverOrbModel, Clears::TableE20},
    // Its flare track keeps its cached words.
    {"g_SceneE20FlareColorTrack", &g_SceneE20FlareColorTrack, sizeof g_SceneE20FlareColorTrack, Clears::Never},
    // E22 (SceneE22_ResetModule); its colour tracks keep their cached words.
    {"g_SceneE22BurstAnchor", &g_SceneE22BurstAnchor, sizeof g_SceneE22BurstAnchor, Clears::Room432Slot75},
    {"g_SceneE22BlastTarget", &g_SceneE22BlastTarget, sizeof g_SceneE22BlastTarget, Clears::Room432Slot75},
    {"g_SceneE22BoltModel", &g_SceneE22BoltModel, sizeof g_SceneE22BoltModel, Clears::Room432Slot75},
    {"g_SceneE22QuakeModel0", &g_SceneE22QuakeModel0, sizeof g_SceneE22QuakeModel0, Clears::Room432Slot75},
    {"g_SceneE22QuakeModel1", &g_SceneE22QuakeModel1, sizeof g_SceneE22QuakeModel1, Clears::Room432Slot75},
    {"g_SceneE22TwistBeamStop", &g_SceneE22TwistBeamStop, sizeof g_SceneE22TwistBeamStop, Clears::Room432Slot75},
    {"g_SceneE22QuakeColorTrack", &g_SceneE22QuakeColorTrack, sizeof g_SceneE22QuakeColorTrack, Clears::Never},
    // E19 (SceneE19_ResetModule); its colour tracks keep their cached words.
    {"g_SceneE19BlastGlow", &g_SceneE19BlastGlow, sizeof g_SceneE19BlastGlow, Clears::Room429Slot75},
    {"g_SceneE19HomingBurstParams", g_SceneE19HomingBurstParams, sizeof g_SceneE19HomingBurstParams,
     Clears::Room429Slot75},
    {"g_SceneE19SpinRayOrigin", &g_SceneE19SpinRayOrigin, sizeof g_SceneE19SpinRayOrigin, Clears::Room429Slot75},
    {"g_SceneE19OrbitTrailCenter", &g_SceneE19OrbitTrailCenter, sizeof g_SceneE19OrbitTrailCenter,
     Clears::Room429Slot75},
    {"g_SceneE19BlastModel0", &g_SceneE19BlastModel0, sizeof g_SceneE19BlastModel0, Clears::Room429Slot75},
    {"g_SceneE19BlastModel1", &g_SceneE19BlastModel1, sizeof g_SceneE19BlastModel1, Clears::Room429Slot75},
    {"g_SceneE19BlastModel2", &g_SceneE19BlastModel2, sizeof g_SceneE19BlastModel2, Clears::Room429Slot75},
    {"g_SceneE19BlastModel3", &g_SceneE19BlastModel3, sizeof g_SceneE19BlastModel3, Clears::Room429Slot75},
    {"g_SceneE19BlastModel4", &g_SceneE19BlastModel4, sizeof g_SceneE19BlastModel4, Clears::Room429Slot75},
    {"g_SceneE19EmberFlareColorTrack", &g_SceneE19EmberFlareColorTrack, sizeof g_SceneE19EmberFlareColorTrack,
     Clears::Never},

    // M350: the hand, the sweep, the orb, area, rush and drop stores; the
    // trap corners go back to their initial corners.
    {"g_RoomM350HandActor", &g_RoomM350HandActor, sizeof g_RoomM350HandActor, Clears::Room350Slot75},
    {"g_RoomM350HandPoints", g_RoomM350HandPoints, sizeof g_RoomM350HandPoints, Clears::Room350Slot75},
    {"g_RoomM350HandSweepRepeats", &g_RoomM350HandSweepRepeats, sizeof g_RoomM350HandSweepRepeats,
     Clears::Room350Slot75},
    {"g_RoomM350HandSweepDone", &g_RoomM350HandSweepDone, sizeof g_RoomM350HandSweepDone, Clears::Room350Slot75},
    {"g_RoomM350HandSweepHit", &g_RoomM350HandSweepHit, sizeof g_RoomM350HandSweepHit, Clears::Room350Slot75},
    {"g_RoomM350HandSweepTrapCorners", g_RoomM350HandSweepTrapCorners, sizeof g_RoomM350HandSweepTrapCorners,
     Clears::Room350Slot75, TrapCornersInitial},
    {"g_RoomM350OrbData", &g_RoomM350OrbData, sizeof g_RoomM350OrbData, Clears::Room350Slot75},
    {"g_RoomM350AreaData", &g_RoomM350AreaData, sizeof g_RoomM350AreaData, Clears::Room350Slot75},
    {"g_RoomM350RushData", &g_RoomM350RushData, sizeof g_RoomM350RushData, Clears::Room350Slot75},
    {"g_RoomEffectTrailPositions", &g_RoomEffectTrailPositions, sizeof g_RoomEffectTrailPositions,
     Clears::Room350Slot75},
    // M349: the ring's parameters.
    {"g_RoomM349FlareParams", &g_RoomM349FlareParams, sizeof g_RoomM349FlareParams, Clears::TableM349},

    // What the rooms share with other rooms and the library: none of these
    // loads may touch it.
    {"g_RoomScriptArgA", &g_RoomScriptArgA, sizeof g_RoomScriptArgA, Clears::Never},
    {"g_RoomScriptArgB", &g_RoomScriptArgB, sizeof g_RoomScriptArgB, Clears::Never},
    {"g_RoomScriptArgs", g_RoomScriptArgs, sizeof g_RoomScriptArgs, Clears::Never},
    {"g_RoomCometSparkTrail", g_RoomCometSparkTrail, sizeof g_RoomCometSparkTrail, Clears::Never},
    {"g_RoomWaveSparkColors", &g_RoomWaveSparkColors, sizeof g_RoomWaveSparkColors, Clears::Never},
};

// A track's cached timing cleared and the rest of the pattern kept: the
// header and each key's two cached words 0, the colours and lengths not.
bool TrackTimingCleared(const void* at) {
    const auto& t = *static_cast<const FieldFxTrackStore*>(at);
    if (t.header.duration != 0 || t.header.count != 0) return false;
    for (const RenderColorKey& k : t.keys) {
        if (k.length != 0 || k.start != 0 || k.r == 0 || k.frames == 0) return false;
    }
    return true;
}

bool TrapCornersInitial(const void* at) {
    const auto* c = static_cast<const GteShortVector*>(at);
    const int16_t expected[4][4] = {{-128, 0, 0, 0}, {128, 0, 0, 0}, {128, 0, 240, 0}, {-128, 0, 240, 0}};
    for (int i = 0; i < 4; ++i) {
        if (c[i].vx != expected[i][0] || c[i].vy != expected[i][1] || c[i].vz != expected[i][2] ||
            c[i].pad != expected[i][3])
            return false;
    }
    return true;
}

// A load: the room, the directory slots it leaves out, and tables bound
// beside its own (slot, table).
struct Load {
    const char* what;
    int map;
    std::vector<uint32_t> leave_out;
    std::vector<std::pair<uint32_t, const void*>> extra;
    std::vector<Clears> clears;
};

class ResetTableTest : public ModuleWorld {
protected:
    void SetUp() override {
        ModuleWorld::SetUp();
        for (const StateRow& r : kStateRows) {
            const auto* p = static_cast<const uint8_t*>(r.at);
            saved_.emplace_back(p, p + r.bytes);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kStateRows); ++i) std::memcpy(kStateRows[i].at, saved_[i].data(), saved_[i].size());
        ModuleWorld::TearDown();
    }

    // Row i's pattern: no byte zero, no two rows alike.
    static std::vector<uint8_t> PatternOf(size_t i, size_t bytes) {
        std::vector<uint8_t> p(bytes);
        for (size_t k = 0; k < bytes; ++k) p[k] = uint8_t(0x11 + 29 * i + k % 199) | 1;
        return p;
    }
    static void FillAll() {
        for (size_t i = 0; i < std::size(kStateRows); ++i) {
            const std::vector<uint8_t> p = PatternOf(i, kStateRows[i].bytes);
            std::memcpy(kStateRows[i].at, p.data(), p.size());
        }
    }
    static void Run(const Load& load) {
        BindRoom(load.map, load.leave_out);
        for (const auto& [slot, table] : load.extra) SceneRoom_BindTable(load.map, slot, table);
    }
    static void ExpectState(const Load& load) {
        for (size_t i = 0; i < std::size(kStateRows); ++i) {
            const StateRow& r = kStateRows[i];
            const auto in_load = [&](Clears c) {
                return c != Clears::Never && std::find(load.clears.begin(), load.clears.end(), c) != load.clears.end();
            };
            const bool cleared = in_load(r.clears) || in_load(r.also) || in_load(r.also2);
            const auto* p = static_cast<const uint8_t*>(r.at);
            if (!cleared) {
                EXPECT_EQ(std::memcmp(p, PatternOf(i, r.bytes).data(), r.bytes), 0) << r.name << " was touched";
            } else if (r.reset != nullptr) {
                EXPECT_TRUE(r.reset(r.at)) << r.name << " is not as its reset leaves it";
            } else {
                EXPECT_TRUE(std::all_of(p, p + r.bytes, [](uint8_t b) { return b == 0; })) << r.name << " not cleared";
            }
        }
    }

    std::vector<std::vector<uint8_t>> saved_;
};

TEST_F(ResetTableTest, ExactlyTheListedStateIsClearedOnEveryLoad) {
    const Load loads[] = {
        {"room 272", 272, {}, {}, {Clears::EveryRoom272}},
        {"room 273", 273, {}, {}, {Clears::Room273Slot82}},
        {"room 273 without slot 82", 273, {82}, {}, {}},
        {"room 272 with slot 82 bound", 272, {}, {{82, &g_RoomM273OscillationClass}}, {Clears::EveryRoom272}},
        {"another room with slot 82 bound", 22, {}, {{82, &g_RoomM273OscillationClass}}, {}},
        {"room 273 with its hover class at another slot", 273, {82}, {{81, &g_RoomM273OscillationClass}}, {}},
        {"room 5", 5, {}, {}, {Clears::TableM005, Clears::RecordWords}},
        {"room 23", 23, {}, {}, {Clears::TableM023, Clears::RecordWords}},
        {"room 5 without its program", 5, {117}, {}, {}},
        {"another room with room 5's program at another slot", 22, {}, {{140, &g_RoomM005Effects}},
         {Clears::TableM005, Clears::RecordWords}},
        {"room 5 with room 23's program too", 5, {}, {{118, &g_RoomM023Effects}},
         {Clears::TableM005, Clears::TableM023, Clears::RecordWords}},
        {"room 86", 86, {}, {}, {Clears::TableM086}},
        {"room 86 with its glints only", 86, {120}, {}, {Clears::TableM086}},
        {"room 86 with neither program", 86, {120, 121}, {}, {}},
        {"room 89", 89, {}, {}, {Clears::TableM089}},
        {"room 89 without its program", 89, {119}, {}, {}},
        {"another room with room 89's program", 22, {}, {{150, &g_RoomM089Program}}, {Clears::TableM089}},
        {"room 123", 123, {}, {}, {Clears::Room123Slot73}},
        {"room 256", 256, {}, {}, {Clears::Room256Slot75}},
        {"room 256 without slot 75", 256, {75}, {}, {}},
        {"room 256's programs in another room with slot 75", 22, {},
         {{76, &g_RoomM256SwingClass}, {131, &g_RoomM256ScatterEffects}, {132, &g_RoomM256TrailEffects}}, {}},
        {"room 123 without slot 73", 123, {73}, {}, {}},
        {"another room with slot 73 and room 123's programs", 22, {},
         {{128, &g_RoomM123JointEffects}, {143, &g_RoomM123PulseRingEffects}, {144, &g_RoomM123WaveBurstEffects}},
         {}},
        {"scene E19", 429, {}, {}, {Clears::Room429Slot75}},
        {"scene E19 without slot 75", 429, {75}, {}, {}},
        {"scene E19's tables in another room with slot 75", 22, {},
         {{80, &g_SceneE19GrabClass}, {145, &g_SceneE19BlastProgram}, {146, &g_SceneE19HomingProgram}}, {}},
        {"room 350", 350, {}, {}, {Clears::Room350Slot75}},
        {"room 350 without slot 75", 350, {75}, {}, {}},
        {"room 350's programs in another room with slot 75", 22, {},
         {{155, &g_RoomM350HandEffects}, {156, &g_RoomM350OrbEffects}, {159, &g_RoomM350DropEffects}}, {}},
        {"room 404", 404, {}, {}, {Clears::Room404Slot75}},
        {"room 404 without slot 75", 404, {75}, {}, {}},
        {"room 349", 349, {}, {}, {Clears::TableM349}},
        {"room 349 without its program", 349, {181}, {}, {}},
        {"another room with room 349's program at another slot", 22, {}, {{140, &g_RoomM349FlareEffects}},
         {Clears::TableM349}},
        {"room 273 binding slot 82 twice", 273, {}, {{82, &g_RoomM273OscillationClass}}, {Clears::Room273Slot82}},
        {"room 318", 318, {}, {}, {Clears::EveryRoom318}},
        {"room 318 without its programs", 318, {168, 169, 170, 171, 172, 173, 174, 175}, {}, {Clears::EveryRoom318}},
        {"another room with room 318's programs", 22, {},
         {{168, &g_RoomM318FanSweepEffects}, {173, &g_RoomM318EmberFountainEffects}, {175, &g_RoomM318TwinRibbonEffects}},
         {}},
        {"room 428", 428, {}, {}, {Clears::Room428Slot75}},
        {"room 428 without slot 75", 428, {75}, {}, {}},
        {"another room with slot 75 and room 428's programs", 22, {},
         {{75, &g_RoomActorClassTable[2]}, {152, &g_SceneE18ShellProgram}, {153, &g_SceneE18PulseProgram},
          {154, &g_SceneE18WaveProgram}},
         {}},
        {"room 430", 430, {}, {}, {Clears::TableE20}},
        {"room 430 without its program", 430, {188}, {}, {}},
        {"another room with room 430's program at another slot", 22, {}, {{150, &g_SceneE20HoverOrbProgram}},
         {Clears::TableE20}},
        {"room 432", 432, {}, {}, {Clears::Room432Slot75}},
        {"room 432 without slot 75", 432, {75}, {}, {}},
        {"another room with slot 75 and room 432's swirl bolt", 22, {},
         {{75, &g_RoomActorClassTable[2]}, {162, &g_SceneE22SwirlBoltProgram}}, {}},
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.what);
        // Twice: entering the same room again clears the same state again.
        for (int pass = 0; pass < 2; ++pass) {
            FillAll();
            Run(load);
            ExpectState(load);
        }
    }
}

// Slot-tied resets belong to their room: slot 75 resets a module only in
// rooms 256, 350, 404, 428, 429 and 432, slot 73 only in room 123, slot 82
// only in room 273 (the resets of rooms 123, 256, 273, 350, 404, 428, 429
// and 432 are written: their state rows above show where they run).
TEST_F(ResetTableTest, SlotResetsBelongToTheirRoom) {
    struct Case {
        int map;
        uint32_t slot;
        const char* reset;  // the stand-in reset that runs, or null
    };
    const Case cases[] = {
        {256, 75, nullptr}, {350, 75, nullptr}, {404, 75, nullptr},
        {428, 75, nullptr}, {429, 75, nullptr}, {432, 75, nullptr},
        {273, 75, nullptr},  {22, 75, nullptr},  {123, 75, nullptr}, {123, 73, nullptr},
        {123, 72, nullptr},  {256, 73, nullptr}, {273, 82, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("M" + std::to_string(c.map) + " slot " + std::to_string(c.slot));
        RoomLib_StandInCalls().clear();
        // An actor-control class: a table without resets of its own.
        SceneRoom_BindTable(c.map, c.slot, &g_RoomActorClassTable[2]);
        std::vector<std::string> calls;
        for (const RoomStandInCall& call : RoomLib_StandInCalls()) calls.push_back(call.call);
        EXPECT_EQ(calls, c.reset ? std::vector<std::string>{c.reset} : std::vector<std::string>{});
    }
    RoomLib_StandInCalls().clear();
}

// What the binder stores: a class slot takes a process class, a task slot a
// task program at the slot minus 85, for every entry of the rooms' directories.
TEST_F(ResetTableTest, BindingStoresEveryDirectoryEntryWhereItsSlotSays) {
    for (int map : {272, 273}) {
        SCOPED_TRACE(map);
        const std::vector<DirectoryEntry> directory = RoomDirectory(map);
        ASSERT_FALSE(directory.empty());
        BindRoom(map);
        for (const DirectoryEntry& e : directory) {
            const void* table = SceneRoom_ResolveScriptDescriptor(map, e.slot, e.address);
            const void* bound = e.slot < kPmTaskClass ? static_cast<const void*>(g_PmCmdHandlerArray[e.slot])
                                                      : g_FieldFxTaskPrograms[e.slot - kPmTaskClass];
            EXPECT_EQ(bound, table) << "slot " << e.slot;
        }
    }
    EXPECT_EQ(g_PmCmdHandlerArray[15], &g_RoomM272Handlers);
    EXPECT_EQ(g_PmCmdHandlerArray[82], &g_RoomM273OscillationClass);
    EXPECT_EQ(g_FieldFxTaskPrograms[186 - kPmTaskClass], &g_RoomM273SwayEffects);
}

}  // namespace
}  // namespace modulestest::resettable
