#include "actor_neighbours_fake.h"

#include <string>

FAKE_VOID(ActorNeighboursMock, Entity_ApplyCollisionResponse, (FieldActor * player), (player))
FAKE_VOID(ActorNeighboursMock, Entity_UpdateAndRender, (FieldActor * actor), (actor))
// The rest of the floor collision that the actor code and its opcodes reach:
// the room has no floor in these tests.
void Entity_FindFloor(FieldActor*) { fakes::Record("Entity_FindFloor"); }
void Entity_ResolvePosition(FieldActor*, int32_t) { fakes::Record("Entity_ResolvePosition"); }
int32_t Geo_PointInPoly(int32_t, int32_t, const PolygonVertex*, int32_t) {
    fakes::Record("Geo_PointInPoly");
    return 0;
}
void Entity_RelocateSceneData() { fakes::Record("Entity_RelocateSceneData"); }
FAKE_VOID(ActorNeighboursMock, Scene_CheckFlagBits, (void* ctx, SceneFlagRecord* const* table, int32_t* index),
          (ctx, table, index))
FAKE_RET(ActorNeighboursMock, int32_t, Orka_LoadVoiceBank, (FieldActor * actor), (actor), 0)
FAKE_RET(ActorNeighboursMock, int32_t, Scene_FreeEntityTable, (void* owner), (owner), 0)
int32_t Pm_RunBatch() {
    fakes::Record("Pm_RunBatch");
    return 0;
}
int32_t Pm_RunPrimary() {
    fakes::Record("Pm_RunPrimary");
    return 0;
}
int Scene_LoadEntityTextures() {
    fakes::Record("Scene_LoadEntityTextures");
    return 0;
}

// The rest of the process manager that the actor code and its opcodes reach:
// no process is ever running in these tests.
int32_t Scene_LoadRoomAssets(uint32_t, void*) {
    fakes::Record("Scene_LoadRoomAssets");
    return -3;
}
void Pm_InitScene() { fakes::Record("Pm_InitScene"); }
int32_t Pm_SendCmd(int32_t, int32_t, int32_t, intptr_t, intptr_t, intptr_t) {
    fakes::Record("Pm_SendCmd");
    return 0;
}
int32_t Pm_SetGetState(int32_t, int32_t, intptr_t) {
    fakes::Record("Pm_SetGetState");
    return 0;
}
int32_t Pm_Stop(int32_t, void*, int32_t) {
    fakes::Record("Pm_Stop");
    return 0;
}
int32_t Pm_StopAllBoth() {
    fakes::Record("Pm_StopAllBoth");
    return 0;
}
int32_t Pm_StopAll() {
    fakes::Record("Pm_StopAll");
    return 0;
}

// The dialogue font's places the field resources keep (their loaders are
// not linked here): the game's own initial places.
#include "render/textbox_font.h"
FieldFontTextureState g_FieldFontTextureState = {{
    {320, 0, 320, 252, 0, 0},
    {832, 0, 768, 501, 0, 0},
    {896, 0, 768, 502, 0, 0},
    {768, 480, 768, 503, 0, 0},
}};

// The model variant the battle's weapon change asks the field resources for.
int Scene_SetStoryDay(int32_t day) {
    fakes::Record(("Scene_SetStoryDay(" + std::to_string(day) + ")").c_str());
    return 0;
}

// What the battle's powers read of the process manager and ask of the field
// resources (the transformation's model rebuild): no process runs here and
// the rebuild is done at once.
#include "pm/process_manager.h"
#include "scene/field_resources.h"
PmTables g_PmTables;
int32_t Pm_StopLowerHalf() {
    fakes::Record("Pm_StopLowerHalf");
    return 0;
}
int Scene_InitEntityPlayer(int32_t resume) {
    fakes::Record(("Scene_InitEntityPlayer(" + std::to_string(resume) + ")").c_str());
    return 0;
}
