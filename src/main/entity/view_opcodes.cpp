// Script opcodes for what the field looks like: the colour fades, lighting and
// cut-plane variants of the actor's model, the camera, the screen tint, and
// the background's layers and animation controllers.
#include <cstdint>
#include <cstring>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "lumo/log.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/render_object.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"

using script_opcodes::Actor;
using script_opcodes::Thread;

namespace {

// Model flags (`flags_9C`) the scripts drive.
constexpr uint16_t kModelFadeOut = 0x02;
constexpr uint16_t kModelFadeIn = 0x04;
constexpr uint16_t kModelCutColour = 0x08;
constexpr uint16_t kModelCutFlatten = 0x10;

// Camera record flags.
constexpr int32_t kCameraScrollState = 0x07;
constexpr int32_t kCameraFollow = 0x40;
constexpr int32_t kCameraViewChanged = 0x80;
constexpr int32_t kScrollHeld = 4;  // a scripted scroll has ended, following held
constexpr uint8_t kTintOn = 0x40;

constexpr int32_t kScrollLinear = 0, kScrollEased = 8;
constexpr int32_t kCentreFrames = 30;

// Bit 1 of the field control word: the scene object stays hidden outside
// battle while it is set.
constexpr uint32_t kSceneObjectHidden = 0x2;

// A room-file layer record of the geometry block.
constexpr int64_t kLayerRecordBytes = 56;

// Two-phase opcodes: true at the first run, which marks the thread; the
// caller starts its work there and waits.
bool FirstRun() {
    ScriptNode* t = Thread();
    if (t->flags & SCRIPT_NODE_PHASE2) return false;
    t->flags |= SCRIPT_NODE_PHASE2;
    return true;
}

void EndTwoPhase() { Thread()->flags &= ~SCRIPT_NODE_PHASE2; }

// A fade of the actor's model; the player's scene object fades with it.
void StartFade(FieldActor* actor, int32_t frames, uint16_t flag) {
    Anim_SetInterpRate(&actor->render_object, frames);
    actor->render_object.flags_9C |= flag;
    if (actor == g_PlayerEntity) {
        Anim_SetInterpRate(&g_GameState.scene_object, frames);
        g_GameState.scene_object.flags_9C |= flag;
    }
}

// Nothing steps the fade of a model that cannot be drawn.
bool Drawable(const RenderObjectEntity& obj) { return obj.header && obj.draw_count; }

// The layer record a layer number names: a native entry of the loaded
// geometry block, or beyond the room's layers a 56-byte record of the room
// file's payload kept at the block's start. Null when the record does not lie
// inside that data.
GeomScrollEntry* LayerRecord(int32_t layer) {
    auto* block = static_cast<uint8_t*>(g_GameState.geometry_state);
    if (!block || layer < 0) return nullptr;
    const auto* header = reinterpret_cast<const GeomState*>(block);
    uint32_t bytes;  // the loaded block's length
    std::memcpy(&bytes, header->pad00, sizeof bytes);
    if (bytes < sizeof(GeomState)) return nullptr;
    int64_t at, end;
    if (layer < header->entry_count06) {
        at = int64_t(header->entry_offset) + int64_t(layer) * int64_t(sizeof(GeomEntry));
        end = bytes;
        if (header->entry_offset < 0 || at % alignof(GeomEntry) || at + int64_t(sizeof(GeomEntry)) > end)
            return nullptr;
    } else {
        // The payload starts with the header; its records hold 32-bit words.
        at = int64_t(g_GameState.geometry_disk_entry_offset) + int64_t(layer) * kLayerRecordBytes;
        end = g_GameState.geometry_disk_bytes;
        if (end > bytes || at < int64_t(sizeof(GeomState)) || at % alignof(GeomScrollEntry) ||
            at + kLayerRecordBytes > end) {
            return nullptr;
        }
    }
    return reinterpret_cast<GeomScrollEntry*>(block + at);
}

}  // namespace

// ---- Model colour and lighting ----

int Script_SetAnimInterpRate(const ScriptOperand* ops) {
    StartFade(Actor(), *ops[0], kModelFadeOut);
    return 1;
}

int Script_PlayEntityAnim(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    if (FirstRun()) {
        a->flags &= ~ACTOR_NO_MODEL;
        StartFade(a, *ops[0], kModelFadeIn);
        if (a == g_PlayerEntity) g_FieldMoveLock &= ~kSceneObjectHidden;
        return Script_WaitHere(1);
    }
    if ((a->render_object.flags_9C & kModelFadeIn) && Drawable(a->render_object)) return Script_WaitHere(1);
    EndTwoPhase();
    return 1;
}

// Relights the model in its first frame's pose; its colours reach one draw
// buffer a run, so the opcode runs twice unless the actor has just been
// spawned (nothing of it has been drawn yet).
int Script_SetGteMatrix(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    RenderObjectEntity& obj = a->render_object;
    Entity_BuildModelMatrix(a);
    obj.shade = static_cast<uint8_t>(*ops[0]);
    obj.lightNegativeY = static_cast<uint8_t>(*ops[1]);
    obj.lightPositiveY = static_cast<uint8_t>(*ops[2]);
    Render_InitRoomPrimState(&obj);
    if (a->action_data) Anim_BuildRotationMatrices(&obj, a->action_data, 0);
    Render_TransformVertices(&obj);
    Render_DrawObject(&obj, &g_RenderLightingBlock);
    if (a->flags & ACTOR_SPAWNED_THIS_FRAME) {
        Render_UpdateClutTable(&obj, 1, 0);
        Render_UpdateClutTable(&obj, 1, 1);
        return 1;
    }
    Render_UpdateClutTable(&obj, 1, g_ActiveDrawSlot);
    if (!(a->flags & ACTOR_RELIGHTING)) {
        a->flags |= ACTOR_RELIGHTING;
        return Script_WaitHere(3);
    }
    a->flags &= ~ACTOR_RELIGHTING;
    return 1;
}

int Script_SetRenderFlag8Params(const ScriptOperand* ops) {
    RenderObjectEntity& obj = Actor()->render_object;
    obj.script_value9a = static_cast<int16_t>(*ops[0]);
    obj.script_param97 = static_cast<uint8_t>(*ops[1]);
    obj.script_param98 = static_cast<uint8_t>(*ops[2]);
    obj.script_param99 = static_cast<uint8_t>(*ops[3]);
    obj.flags_9C |= kModelCutColour;
    return 1;
}

int Script_ClearRenderFlag8(const ScriptOperand*) {
    Actor()->render_object.flags_9C &= ~kModelCutColour;
    return 1;
}

int Script_SetRenderFlag10Value(const ScriptOperand* ops) {
    RenderObjectEntity& obj = Actor()->render_object;
    obj.flags_9C |= kModelCutFlatten;
    obj.script_value9a = static_cast<int16_t>(*ops[0]);
    return 1;
}

int Script_ClearRenderFlag10(const ScriptOperand*) {
    Actor()->render_object.flags_9C &= ~kModelCutFlatten;
    return 1;
}

int Script_SetMeshFadeLevel(const ScriptOperand* ops) {
    g_GeomScroll.position.meshTintLevel = static_cast<int8_t>(*ops[0]);
    return 1;
}

// ---- Camera ----

int Script_SetFogParams(const ScriptOperand* ops) {
    Render_SetScrollMode(*ops[0], *ops[1], static_cast<int16_t>(*ops[2]), kScrollLinear);
    return 1;
}

int Script_SetFogParamsAlt(const ScriptOperand* ops) {
    Render_SetScrollMode(*ops[0], *ops[1], static_cast<int16_t>(*ops[2]), kScrollEased);
    return 1;
}

int Script_ResetPlayerCameraPos(const ScriptOperand*) {
    if (const FieldActor* p = g_PlayerEntity) {
        const int32_t position[3] = {p->pos_x, p->pos_y, p->pos_z};
        Render_UpdateScrollPosition(position, kCentreFrames, kScrollLinear);
    }
    return 1;
}

int Script_LoadGeomState(const ScriptOperand* ops) {
    Render_LoadGeomState(*ops[0]);
    return 1;
}

int Script_SetScreenScrollPos(const ScriptOperand* ops) {
    g_GeomScroll.position.baseAngleDigital = static_cast<uint16_t>(*ops[0]);
    g_GeomScroll.position.baseAngleAnalog = static_cast<uint16_t>(*ops[1]);
    return 1;
}

int Script_ClearBattleFlags(const ScriptOperand*) {
    g_GeomScroll.flags &= ~(kCameraFollow | kCameraViewChanged);
    return 1;
}

int Script_SetBattleFlags(const ScriptOperand*) {
    g_GeomScroll.flags |= kCameraFollow | kCameraViewChanged;
    return 1;
}

int Script_SetBattleStateMode(const ScriptOperand*) {
    g_GeomScroll.flags = (g_GeomScroll.flags & ~(kCameraScrollState | kCameraFollow)) | kCameraViewChanged;
    return 1;
}

int Script_IsBattlePhase4(const ScriptOperand* ops) {
    *ops[0] = (g_GeomScroll.flags & kCameraScrollState) == kScrollHeld;
    return 1;
}

// ---- Screen tint ----

int Script_SetCdRomSeekPos(const ScriptOperand* ops) {
    CdRom_SetSeekPos(*ops[0]);
    return 1;
}

int Script_SetFogColor(const ScriptOperand* ops) {
    Render_SetFadeColour(*ops[0]);
    return 1;
}

int Script_SetCdRomScreenPos(const ScriptOperand* ops) {
    CdRom_SetScreenPos(*ops[0], *ops[1], *ops[2], *ops[3], *ops[4]);
    return 1;
}

int Script_ClearEntityFlag40(const ScriptOperand*) {
    g_GeomScroll.position.tint.fadeMode &= static_cast<uint8_t>(~kTintOn);
    return 1;
}

// ---- Background layers ----

int Script_SetRenderEntryEnabled(const ScriptOperand* ops) {
    Render_SetEntryVisible(*ops[0], *ops[1]);
    return 1;
}

int Script_SetRenderEntryPos(const ScriptOperand* ops) {
    Render_ClipPoint(*ops[0], *ops[1], *ops[2]);
    return 1;
}

int Script_SetSceneEntryAnim(const ScriptOperand* ops) {
    GeomScrollEntry* entry = LayerRecord(*ops[0]);
    if (!entry) {
        LUMO_LOGE("background layer %d lies outside the room's geometry data", *ops[0]);
        return -1;
    }
    Render_TransformPoint(entry, *ops[1], *ops[2], *ops[3]);
    return 1;
}

int Script_SetActorScreenPos(const ScriptOperand* ops) {
    Render_SetEntryPosition(*ops[0], *ops[1], *ops[2]);
    return 1;
}

int Script_SetEntryScrolled(const ScriptOperand* ops) {
    Render_SetEntryScrolled(*ops[0], *ops[1], *ops[2], *ops[3]);
    return 1;
}

int Script_SetEntryMirrored(const ScriptOperand* ops) {
    Render_SetEntryMirrored(*ops[0], *ops[1], *ops[2], *ops[3]);
    return 1;
}

// ---- Background animation controllers ----

int Script_SetObjEntryLimit(const ScriptOperand* ops) {
    Render_SetEntryLimit(*ops[0], *ops[1]);
    return 1;
}

int Script_SetFlagSlot(const ScriptOperand* ops) {
    Render_SetFlagSlot(*ops[0], *ops[1]);
    return 1;
}

int Script_GetObjEntryField6(const ScriptOperand* ops) {
    *ops[1] = Render_GetEntryField6(*ops[0]);
    return 1;
}

int Script_SetObjEntryField8(const ScriptOperand* ops) {
    Render_SetEntryField8(*ops[0], *ops[1]);
    return 1;
}

int Script_FillObjEntrySlotValues(const ScriptOperand* ops) {
    Render_FillEntrySlotValues(*ops[0], *ops[1]);
    return 1;
}

int Script_SetObjEntrySlotValue(const ScriptOperand* ops) {
    Render_SetEntrySlotValue(*ops[0], *ops[1], *ops[2]);
    return 1;
}

int Script_SetObjEntryFlags(const ScriptOperand* ops) {
    Render_SetEntryFlags(*ops[0], *ops[1]);
    return 1;
}

// The clear form of 126: the same bits cleared.
int Script_ClearObjEntryFlags(const ScriptOperand* ops) {
    Render_ClearEntryFlags(*ops[0], *ops[1]);
    return 1;
}

int Script_SetMenuSlotEntry(const ScriptOperand* ops) {
    Menu_SetSlotEntry(*ops[0], *ops[1], *ops[2]);
    return 1;
}
