// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call,
// and class steps of the room modules that only wait.
#include "room_lib/room_lib.h"

#include "lumo/standin.h"
#include "fieldfx/object_script.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomOrbitFlareEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomDroppedFlareProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomLineBurstProgram = {};
LUMO_STANDIN extern const PmCommand g_RoomGlowOrbHandlers = RoomLib_StandInClass<&g_RoomGlowOrbHandlers, 0>();
LUMO_STANDIN extern const PmCommand g_RoomOrbitSetHandlers = RoomLib_StandInClass<&g_RoomOrbitSetHandlers, 0>();
LUMO_STANDIN extern const PmCommand g_RoomThreeParticleHandlers = RoomLib_StandInClass<&g_RoomThreeParticleHandlers, 0>();
LUMO_STANDIN extern const PmCommand g_RoomPairedGlowHandlers = RoomLib_StandInClass<&g_RoomPairedGlowHandlers, 0>();
LUMO_STANDIN extern const PmCommand g_RoomFallingBurstHandlers = RoomLib_StandInClass<&g_RoomFallingBurstHandlers, 0>();
LUMO_STANDIN extern const PmCommand g_RoomGroundEruptionHandlers = RoomLib_StandInClass<&g_RoomGroundEruptionHandlers, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomHomingProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomGroundSweepProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomOrbitTrailProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomRisingSprayProgram = {};
LUMO_STANDIN extern const PmCommand g_RoomDropFieldHandlers = RoomLib_StandInClass<&g_RoomDropFieldHandlers, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomBurstOrbProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomBeamSparkProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomJitterSparkProgram = {};
LUMO_STANDIN extern const PmCommand g_RoomEffectSequenceHandlers = RoomLib_StandInClass<&g_RoomEffectSequenceHandlers, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSoundBurstProgram = {};
LUMO_STANDIN extern const PmCommand g_RoomTwelveElementHandlers = RoomLib_StandInClass<&g_RoomTwelveElementHandlers, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomJointSprayProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomHomingFlashProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomTimedSpawnProgram = {};
LUMO_STANDIN extern const PmCommand g_RoomMotionHandlers = RoomLib_StandInClass<&g_RoomMotionHandlers, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSparkRingProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomBurstSparkProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSeekingTrailProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomScatterTrailProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSparkBarrageProgram124 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSparkBarrageProgram125 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomSparkBarrageProgram127 = {};

LUMO_STANDIN void RoomLib_ResetMotionState() { RoomLib_RecordStandInCall(nullptr, "RoomLib_ResetMotionState"); }
LUMO_STANDIN void RoomLib_ResetSparkState() { RoomLib_RecordStandInCall(nullptr, "RoomLib_ResetSparkState"); }

// The object-script classes' scripts and lists, until their classes are
// written: each script only ends, so no list entry is ever reached.
namespace {
constexpr uint32_t kEndOnly[] = {kFieldFxScriptEnd};
}  // namespace

LUMO_STANDIN extern const RoomObjectScript g_RoomScript = {kEndOnly, 1};
LUMO_STANDIN extern const FieldFxHandler g_RoomInitList[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomUpdateList[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomDrawList[1] = {};
LUMO_STANDIN extern const uint16_t g_RoomSpawnLayout[1] = {};
LUMO_STANDIN extern const RoomObjectScript g_RoomScript__falling = {kEndOnly, 1};
LUMO_STANDIN extern const FieldFxHandler g_RoomInitList__falling[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomUpdateList__falling[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomDrawList__falling[1] = {};
LUMO_STANDIN extern const uint16_t g_RoomSpawnLayout__falling[1] = {};
LUMO_STANDIN extern const RoomObjectScript g_RoomScript__motion = {kEndOnly, 1};
LUMO_STANDIN extern const FieldFxHandler g_RoomInitList__motion[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomUpdateList__motion[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomDrawList__motion[1] = {};
LUMO_STANDIN extern const uint16_t g_RoomSpawnLayout__motion[1] = {};
LUMO_STANDIN extern const RoomObjectScript g_RoomScript__paired = {kEndOnly, 1};
LUMO_STANDIN extern const FieldFxHandler g_RoomInitList__paired[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomUpdateList__paired[1] = {};
LUMO_STANDIN extern const FieldFxHandler g_RoomDrawList__paired[1] = {};
LUMO_STANDIN extern const uint16_t g_RoomSpawnLayout__paired[1] = {};
LUMO_STANDIN extern const RoomObjectScript g_RoomScript__scene_e08_skytower = {kEndOnly, 1};

// The rooms' own approach steps, until their rooms are written.
LUMO_STANDIN int32_t RoomLib_GrabOnApproach(RoomEnt*) { return 0; }
LUMO_STANDIN int32_t RoomLib_GrabOnApproach__scene_e19_cruiser(RoomEnt*) { return 0; }
