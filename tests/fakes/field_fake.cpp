/*
 * Stands in for the field engine's modules with plain globals and functions that do no real work.
 * Most functions record their name and return a fixed value; those made with the macros also pass
 * the call to FieldMock while one is installed, and a few stay silent to keep the log short. No
 * function here reads or changes the globals, so a test sees in them just what it or the code
 * under test has written.
 */
#include "field_fake.h"

// Data of the faked modules, owned here so tests can set it directly.
uint32_t g_DrawPrimGeneratorWords[33];
// These start as zero or null and nothing in this group resets them, so a value written by one
// test stays until something overwrites it.
GameTimerEntry g_GameTimers[4];
PadPacket g_PadPackets[2];
uint32_t g_FieldPadBits;
uint32_t g_FieldPadPressed;
uint32_t g_FieldPadReleased;
uint32_t g_FieldPadLastFrame;
int32_t g_BootHostActive;
const char* g_BootHostAudioPath;
uint32_t g_BootHostSaveAt;
uint32_t g_BootHostVBlankCount;
FILE* g_BootHostAudioFile;
OrkaVoiceBankEntry g_OrkaVoiceBankEntries[20];
uint32_t g_ScriptVariableBank[512];
uint16_t g_ScriptNodeSeqCounter;
uint8_t g_FieldSfxQueueCount;
uint32_t g_EntitySerialCounter;
int32_t g_RoomFloorY;
uint32_t g_FieldMoveLock;

void Draw_InitGpuHwRegs() { fakes::Record("Draw_InitGpuHwRegs"); }
uint32_t Draw_FlushPrimQueue() {
    // Not logged: the run reset calls it 2000 times.
    if (fakes::FieldMock::current) return fakes::FieldMock::current->Draw_FlushPrimQueue();
    return 0;
}
// Hands back the first argument unchanged; the second leaves no trace in the result.
int32_t Draw_PackPrimColor(int32_t low, int32_t) { return low; }
void Boot_VsyncCallback() { fakes::Record("Boot_VsyncCallback"); }
void Scene_TickTimers() {}
void GameTime_InitCounters() { fakes::Record("GameTime_InitCounters"); }
// The single counters log nothing, and GameTime_InitCounters above does not call them.
void GameTime_InitCounter0() {}
void GameTime_InitCounter1() {}
void GameTime_InitCounter2() {}

void Boot_ResetPadInput() { fakes::Record("Boot_ResetPadInput"); }
void Boot_BuildRenderFlagTable() { fakes::Record("Boot_BuildRenderFlagTable"); }
// The name is recorded before the mock runs, so anything a mock action records comes after it.
FAKE_VOID(FieldMock, Field_HandleStateTransition, (), ())

void Boot_StartHost() { fakes::Record("Boot_StartHost"); }
void Boot_PollHost() { fakes::Record("Boot_PollHost"); }
// The samples are dropped without a log entry.
void Boot_CaptureHostAudio(const int16_t*, int, void*) {}
void Boot_CloseHostAudioCapture() {}

void Orka_LoadVoiceBankAlt() { fakes::Record("Orka_LoadVoiceBankAlt"); }

// The log gets the bare name without the room code; a test that checks the code has to expect it
// on the mock.
FAKE_RET(FieldMock, int, Scene_LoadRoom, (uint32_t code), (code), 0)
FAKE_RET(FieldMock, int, Scene_StreamTexturePage, (), (), 0)
int CdRom_DetectDiscChange() {
    fakes::Record("CdRom_DetectDiscChange");
    return 0;
}
FAKE_RET(FieldMock, int, Scene_LoadEntityTexture, (), (), 0)
FAKE_RET(FieldMock, int, Scene_SetStoryDay, (int32_t day), (day), 0)
FAKE_RET(FieldMock, int, Scene_LoadEntityTextures, (), (), 0)

FAKE_RET(FieldMock, int, Draw_CheckDrawStatus, (), (), 0)
FAKE_RET(FieldMock, int, Seq_GetElapsed, (), (), -1)
void Draw_ClearOnFlag() { fakes::Record("Draw_ClearOnFlag"); }

int Asset_UnloadTableEntries() {
    fakes::Record("Asset_UnloadTableEntries");
    return 0;
}

void Script_InitNodePool() { fakes::Record("Script_InitNodePool"); }
void Script_InitNodeFreeList() { fakes::Record("Script_InitNodeFreeList"); }
void Scene_UpdateEntityList() { fakes::Record("Scene_UpdateEntityList"); }
void Script_StopMovieMusic() { fakes::Record("Script_StopMovieMusic"); }

void Entity_ResetAllPools() { fakes::Record("Entity_ResetAllPools"); }
void Entity_InitFreePool() { fakes::Record("Entity_InitFreePool"); }
FAKE_VOID(FieldMock, Entity_FrameUpdate, (), ())
void Script_DrawSyncAndFlush() { fakes::Record("Script_DrawSyncAndFlush"); }
void Entity_RelocateSceneData() { fakes::Record("Entity_RelocateSceneData"); }

FAKE_RET(FieldMock, int, Menu_IsEquipSlotActive, (), (), 0)
void Menu_ResetEquipSlotState() { fakes::Record("Menu_ResetEquipSlotState"); }
// Answers 255 on each call: no flag is kept, so neither the reset above nor an earlier call
// changes the result.
int Menu_ConsumeEquipSlotFlag() {
    fakes::Record("Menu_ConsumeEquipSlotFlag");
    return 255;
}

// The dialogue font's places the field resources keep and the lengths of the
// room's field-resource blocks (their loaders are not linked here): the
// game's own initial places; no room loaded.
#include "render/textbox_font.h"
#include "scene/room_load.h"
FieldFontTextureState g_FieldFontTextureState = {{
    {320, 0, 320, 252, 0, 0},
    {832, 0, 768, 501, 0, 0},
    {896, 0, 768, 502, 0, 0},
    {768, 480, 768, 503, 0, 0},
}};
uint32_t g_FieldResourceSlotBytes[kFieldResourceSlots];
