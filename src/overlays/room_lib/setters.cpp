// The argument setters the task programs share (each turns the values a
// script sends with operation 0 into the task argument), their stores, and
// the list of which library table's binding clears which store.
#include <cstring>

#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/task_runtime.h"
#include "room_lib/flare_attacks.h"
#include "room_lib/grab_attacks.h"
#include "room_lib/homing_attacks.h"
#include "room_lib/ring_attacks.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/spark_attacks.h"
#include "room_lib/trail_attacks.h"

int32_t g_RoomScriptArg;
int32_t g_RoomScriptArgA;
int32_t g_RoomScriptArgB;
int32_t g_RoomScriptArgs[3];
RoomSlotRec RoomLib_SlotTable[kRoomSlotRecords];
RoomSparkRingParams g_RoomSparkCapture;
int16_t g_RoomScriptRecordWords[kRoomScriptRecordWords];

namespace {

// Where an index outside the table lands: handed back zeroed every time, so
// nothing a room writes through it survives to the next call.
RoomSlotRec g_SpareSlotRec;

constexpr int32_t kCaptureRadius = 1900;

intptr_t AddressOf(const void* p) { return reinterpret_cast<intptr_t>(p); }

}  // namespace

intptr_t RoomLib_SetArg1(int32_t, intptr_t a1, intptr_t, intptr_t) {
    g_RoomScriptArg = int32_t(a1);
    return AddressOf(&g_RoomScriptArg);
}

intptr_t RoomLib_SetArgA(int32_t, intptr_t a1, intptr_t, intptr_t) {
    g_RoomScriptArgA = int32_t(a1);
    return AddressOf(&g_RoomScriptArgA);
}

intptr_t RoomLib_SetArgB(int32_t, intptr_t a1, intptr_t, intptr_t) {
    g_RoomScriptArgB = int32_t(a1);
    return AddressOf(&g_RoomScriptArgB);
}

intptr_t RoomLib_SetArgs3(int32_t, intptr_t a, intptr_t b, intptr_t c) {
    g_RoomScriptArgs[0] = int32_t(a);
    g_RoomScriptArgs[1] = int32_t(b);
    g_RoomScriptArgs[2] = int32_t(c);
    return AddressOf(g_RoomScriptArgs);
}

intptr_t RoomLib_SetTaskVar0(int32_t mode, intptr_t, intptr_t, intptr_t) {
    // Variable 0 set to 1 releases a task script waiting on it.
    if (mode == 1 && g_FieldFxTaskContext != nullptr) g_FieldFxTaskContext->variables[0] = 1;
    return AddressOf(g_RoomScriptRecordWords);
}

void RoomLib_ClearRecordWords() { std::memset(g_RoomScriptRecordWords, 0, sizeof g_RoomScriptRecordWords); }

intptr_t RoomLib_SlotSet(int32_t mode, intptr_t idx, intptr_t a, intptr_t b) {
    if (idx < 0 || idx >= kRoomSlotRecords) {
        g_SpareSlotRec = RoomSlotRec{};
        return AddressOf(&g_SpareSlotRec);
    }
    RoomSlotRec& rec = RoomLib_SlotTable[idx];
    if (mode == 1) {
        rec.w8 = int32_t(a);
        rec.wC = int32_t(b);
    } else {
        rec.h0 = int16_t(a);
        rec.h2 = int16_t(g_RoomFloorY);
        rec.h4 = int16_t(b);
    }
    return AddressOf(&rec);
}

intptr_t RoomLib_CaptureFrameSample(int32_t, intptr_t, intptr_t, intptr_t) {
    // The owner of the program being started, which the task class has made
    // current before it calls the setter.
    const GteShortVector target = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
    g_RoomSparkCapture = RoomSparkRingParams{};
    g_RoomSparkCapture.x = target.vx;
    g_RoomSparkCapture.y = int16_t(g_RoomFloorY);
    g_RoomSparkCapture.z = target.vz;
    g_RoomSparkCapture.radius = kCaptureRadius;
    return AddressOf(&g_RoomSparkCapture);
}

namespace {

void ClearArg1() { g_RoomScriptArg = 0; }
void ClearArgA() { g_RoomScriptArgA = 0; }
void ClearArgB() { g_RoomScriptArgB = 0; }
void ClearArgs3() { std::memset(g_RoomScriptArgs, 0, sizeof g_RoomScriptArgs); }
void ClearSlotTable() { std::memset(RoomLib_SlotTable, 0, sizeof RoomLib_SlotTable); }
void ClearSparkCapture() { g_RoomSparkCapture = RoomSparkRingParams{}; }

struct TableReset {
    const void* table;
    void (*reset)();
};

// Which library table's binding clears which module state. A table may be
// listed more than once; each of its resets runs, in list order.
const TableReset kTableResets[] = {
    {&g_RoomBurstOrbProgram, ClearArg1},
    {&g_RoomSparkBarrageProgram124, ClearArgA},
    {&g_RoomSparkBarrageProgram125, ClearArgB},
    {&g_RoomHomingFlashProgram, ClearArgs3},
    {&g_RoomOrbitFlareEffects, ClearArgs3},
    {&g_RoomSoundBurstProgram, ClearArgs3},
    {&g_RoomBeamSparkProgram, ClearSlotTable},
    {&g_RoomLineBurstProgram, ClearSlotTable},
    {&g_RoomJitterSparkProgram, ClearSparkCapture},
    {&g_RoomGrabHandlers, RoomLib_ResetGrabAttackState},
    // The sweep, the orbit trail and the spray share the grab source's
    // statics: a room that binds only one of them must still start its first
    // sweep on the first side.
    {&g_RoomGroundSweepProgram, RoomLib_ResetGrabAttackState},
    {&g_RoomOrbitTrailProgram, RoomLib_ResetGrabAttackState},
    {&g_RoomRisingSprayProgram, RoomLib_ResetGrabAttackState},
    {&g_RoomBeamSparkProgram, RoomLib_ResetSparkAttackState},
    {&g_RoomBurstOrbProgram, RoomLib_ResetSparkAttackState},
    {&g_RoomJointSprayProgram, RoomLib_ResetSparkAttackState},
    {&g_RoomDroppedFlareProgram, RoomLib_ResetFlareAttackState},
    {&g_RoomTimedSpawnProgram, RoomLib_ResetFlareAttackState},
    {&g_RoomSparkRingProgram, RoomLib_ResetRingAttackState},
    {&g_RoomBurstSparkProgram, RoomLib_ResetRingAttackState},
    {&g_RoomSeekingTrailProgram, RoomLib_ResetTrailAttackState},
    {&g_RoomScatterTrailProgram, RoomLib_ResetTrailAttackState},
    {&g_RoomHomingProgram, RoomLib_ResetHomingAttackState},
    // The object-script effect classes' models and templates.
    {&g_RoomThreeParticleHandlers, RoomEffect_ResetThreeParticleState},
    {&g_RoomTwelveElementHandlers, RoomEffect_ResetTwelveElementState},
    {&g_RoomPairedGlowHandlers, RoomEffect_ResetPairedGlowState},
    {&g_RoomOrbitSetHandlers, RoomEffect_ResetOrbitSetState},
    {&g_RoomGroundEruptionHandlers, RoomEffect_ResetGroundEruptionState},
    {&g_RoomFallingBurstHandlers, RoomEffect_ResetFallingBurstState},
    {&g_RoomGlowOrbHandlers, RoomEffect_ResetGlowOrbState},
    {&g_RoomEffectSequenceHandlers, RoomEffect_ResetEffectSequenceState},
    {&g_RoomDropFieldHandlers, RoomEffect_ResetDropFieldState},
};

}  // namespace

void RoomLib_ResetTableState(const void* table) {
    for (const TableReset& r : kTableResets) {
        if (r.table == table) r.reset();
    }
}
