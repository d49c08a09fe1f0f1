// The room library's class tables and task programs that rooms bind by
// slot, and the resets of its private state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const PmCommand g_RoomFxMirrorHandlers;
extern const FieldFxTaskProgram g_RoomOrbitFlareEffects;
extern const FieldFxTaskProgram g_RoomDroppedFlareProgram;
extern const PmCommand g_RoomWindowClassHandlers;
extern const FieldFxTaskProgram g_RoomLineBurstProgram;
extern const PmCommand g_RoomGlowOrbHandlers;
extern const PmCommand g_RoomOrbitSetHandlers;
extern const PmCommand g_RoomThreeParticleHandlers;
extern const PmCommand g_RoomPairedGlowHandlers;
extern const PmCommand g_RoomFallingBurstHandlers;
extern const PmCommand g_RoomGroundEruptionHandlers;
extern const FieldFxTaskProgram g_RoomHomingProgram;
extern const PmCommand g_RoomGrabHandlers;
extern const FieldFxTaskProgram g_RoomGroundSweepProgram;
extern const FieldFxTaskProgram g_RoomOrbitTrailProgram;
extern const FieldFxTaskProgram g_RoomRisingSprayProgram;
extern const PmCommand g_RoomActorClassTable[5];
extern const PmCommand g_RoomDropFieldHandlers;
extern const FieldFxTaskProgram g_RoomBurstOrbProgram;
extern const FieldFxTaskProgram g_RoomBeamSparkProgram;
extern const FieldFxTaskProgram g_RoomJitterSparkProgram;
extern const PmCommand g_RoomEffectSequenceHandlers;
extern const FieldFxTaskProgram g_RoomSoundBurstProgram;
extern const PmCommand g_RoomTwelveElementHandlers;
extern const FieldFxTaskProgram g_RoomJointSprayProgram;
extern const FieldFxTaskProgram g_RoomHomingFlashProgram;
extern const PmCommand g_RoomFloorWalkerHandlers;
extern const FieldFxTaskProgram g_RoomTimedSpawnProgram;
extern const PmCommand g_RoomMotionHandlers;
extern const FieldFxTaskProgram g_RoomSparkRingProgram;
extern const FieldFxTaskProgram g_RoomBurstSparkProgram;
extern const FieldFxTaskProgram g_RoomSeekingTrailProgram;
extern const FieldFxTaskProgram g_RoomScatterTrailProgram;
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram124;
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram125;
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram127;

// Motion glyph and trail state (maps 75, 80, 82, 419, 420).
void RoomLib_ResetMotionState();
// Spark state and its colour tracks (maps 188 and 390).
void RoomLib_ResetSparkState();
// The private state of the library module that owns `table`.
void RoomLib_ResetTableState(const void* table);
