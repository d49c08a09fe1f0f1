// The room library's class tables and task programs that rooms bind by
// slot, and the resets of its private state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/room_ent.h"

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
// The actor-control classes, in table order: D, D, E, B, C, A.
inline constexpr int kRoomActorClassCount = 6;
extern const PmCommand g_RoomActorClassTable[kRoomActorClassCount];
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

// ---- Operations several class tables share ----

void RoomLib_ClassNop0();
void RoomLib_ClassNop6();
// Send: stores the 64-bit value b into object-script variable a (0-8) of the
// slot's object; ignores the query flag; 0.
int32_t RoomLib_Spawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d);
// Stop, and the close path of the object-script classes: asks the process
// manager to end the slot and tells an owner with a state that its effect is
// over (hold count cleared, action byte 4); 0.
int32_t RoomLib_CloseTarget(PmSlotHeader* slot);
// Execute of the room modules' actor classes: runs the slot's step callback;
// 0.
int32_t RoomLib_UpdateCallback(PmSlotHeader* slot);

// ---- The first steps of the room modules' grab classes ----

// Waits for the owner's grab stance (mode 16), then hands over to the
// module's approach step.
int32_t RoomLib_GrabAwaitStance(RoomEnt* ent);
int32_t RoomLib_GrabAwaitStance__scene_e19_cruiser(RoomEnt* ent);
// The modules' approach steps: the catch test of their grab classes.
int32_t RoomLib_GrabOnApproach(RoomEnt* ent);
int32_t RoomLib_GrabOnApproach__scene_e19_cruiser(RoomEnt* ent);

// What an object-script class draws and runs: its draw list, its update
// list, its init list and the slot sizes of its handlers.
struct RoomScriptLists {
    const FieldFxHandler* draw;
    const FieldFxHandler* update;
    const FieldFxHandler* init;
    const uint16_t* sizes;
};

// The bodies the object-script classes' start and execute operations share;
// each class's named operation passes its own lists.
// Start: the draw pass while the owner status is above 1 (`active_only`:
// exactly 3); 0.
int32_t RoomLib_RegisterDrawListWith(PmSlotHeader* slot, const RoomScriptLists& lists, bool active_only);
// Execute: the update pass and the object script while the owner status is
// above 1 (`active_only`: exactly 3); closes the slot when either returns -1
// or the status falls; 0.
int32_t RoomLib_RegisterPairedTablesWith(PmSlotHeader* slot, const RoomScriptLists& lists, bool active_only);
// Initialize: resets the slot's object and plants `script` of `words` words
// as its command list.
void RoomLib_PlantScriptWith(PmSlotHeader* slot, const uint32_t* script, uint16_t words);

// The object-script classes' scripts and lists. Each class's shared
// operations below are bound to its own script and lists by name.
struct RoomObjectScript {
    const uint32_t* words;
    uint16_t count;
};
// The effect sequence's script.
extern const RoomObjectScript g_RoomScript;
// The glow orb's lists (its script is planted by its own initialize).
extern const FieldFxHandler g_RoomInitList[];
extern const FieldFxHandler g_RoomUpdateList[];
extern const FieldFxHandler g_RoomDrawList[];
extern const uint16_t g_RoomSpawnLayout[];
// The falling burst.
extern const RoomObjectScript g_RoomScript__falling;
extern const FieldFxHandler g_RoomInitList__falling[];
extern const FieldFxHandler g_RoomUpdateList__falling[];
extern const FieldFxHandler g_RoomDrawList__falling[];
extern const uint16_t g_RoomSpawnLayout__falling[];
// The motion particles.
extern const RoomObjectScript g_RoomScript__motion;
extern const FieldFxHandler g_RoomInitList__motion[];
extern const FieldFxHandler g_RoomUpdateList__motion[];
extern const FieldFxHandler g_RoomDrawList__motion[];
extern const uint16_t g_RoomSpawnLayout__motion[];
// The paired glow.
extern const RoomObjectScript g_RoomScript__paired;
extern const FieldFxHandler g_RoomInitList__paired[];
extern const FieldFxHandler g_RoomUpdateList__paired[];
extern const FieldFxHandler g_RoomDrawList__paired[];
extern const uint16_t g_RoomSpawnLayout__paired[];
// The sky tower scene's fade class.
extern const RoomObjectScript g_RoomScript__scene_e08_skytower;

// Initialize: resets the slot's object and plants the class's script.
void RoomLib_PlantScript(PmSlotHeader* slot);
void RoomLib_PlantScript__falling(PmSlotHeader* slot);
void RoomLib_PlantScript__motion(PmSlotHeader* slot);
void RoomLib_PlantScript__paired(PmSlotHeader* slot);
void RoomLib_PlantScript__scene_e08_skytower(PmSlotHeader* slot);
// Start: the draw pass while the owner status is above 1 (Active: exactly 3).
int32_t RoomLib_RegisterDrawList__falling(PmSlotHeader* slot);
int32_t RoomLib_RegisterDrawList__motion(PmSlotHeader* slot);
int32_t RoomLib_RegisterDrawList__paired(PmSlotHeader* slot);
int32_t RoomLib_RegisterDrawListActive(PmSlotHeader* slot);
// Execute: update pass and script while the owner status is above 1
// (Active: exactly 3), closing the slot when either ends or the status falls.
int32_t RoomLib_RegisterPairedTables__falling(PmSlotHeader* slot);
int32_t RoomLib_RegisterPairedTables__paired(PmSlotHeader* slot);
int32_t RoomLib_RegisterPairedTablesActive(PmSlotHeader* slot);
// As __falling, but nothing at all happens in a frame in which the owner's
// mode is 0 or 1 and its state's start flag is 0.
int32_t RoomLib_RegisterPairedTablesGated__motion(PmSlotHeader* slot);

// ---- Argument setters of the task programs, and their stores ----

extern int32_t g_RoomScriptArg;
extern int32_t g_RoomScriptArgA;
extern int32_t g_RoomScriptArgB;
extern int32_t g_RoomScriptArgs[3];
inline constexpr int kRoomSlotRecords = 8;
extern RoomSlotRec RoomLib_SlotTable[kRoomSlotRecords];
extern RoomSparkRingParams g_RoomSparkCapture;
inline constexpr int kRoomScriptRecordWords = 10;
extern int16_t g_RoomScriptRecordWords[kRoomScriptRecordWords];
// Zeroes the record words: the room loader does it when a room binds a
// program whose initialize setter hands them out (RoomLib_SetTaskVar0), so
// that no room reads the words the last room left.
void RoomLib_ClearRecordWords();

intptr_t RoomLib_SetArg1(int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3);
intptr_t RoomLib_SetArgA(int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3);
intptr_t RoomLib_SetArgB(int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3);
intptr_t RoomLib_SetArgs3(int32_t a0, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomLib_SetTaskVar0(int32_t mode, intptr_t a, intptr_t b, intptr_t c);
// Record idx (0-7): mode 1 sets w8 and wC, any other mode x, the floor height
// and z. An index outside 0-7 stores nothing and gets a zeroed spare record.
intptr_t RoomLib_SlotSet(int32_t mode, intptr_t idx, intptr_t a, intptr_t b);
intptr_t RoomLib_CaptureFrameSample(int32_t mode, intptr_t x, intptr_t y, intptr_t z);
