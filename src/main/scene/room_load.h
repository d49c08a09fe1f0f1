// Room loading: a scene code's room read from the game image, checked, and
// committed into the game state, the process manager's class tables and the
// task-program table.
#pragma once

#include <cstdint>

// 0; -1 bad map number or sector range, or a refused or failed read; -2 a
// room class or task program without a native table; -3 invalid geometry,
// task block or records. On any failure the previous room's state stays.
int Scene_LoadRoom(uint32_t sceneCode);
// Loads the texture page of `room_type`: 0; -1 read refused, -2 read failed,
// -3 bad range or scratch buffer, -4 not an acceptable TIM.
int Scene_StreamTexturePage();
// Marks the player's banks for reloading when the room wants another bank;
// always 0.
int CdRom_DetectDiscChange();

// The class slots of the loaded room's `scripts` records in list order;
// false when no room is loaded.
bool Scene_RoomClassSlots(const uint8_t** slots, uint32_t* count);

// The loader's private state back to "no room loaded": the converted
// geometry freed and the loaded texture page forgotten.
void Scene_ResetRoomLoader();

// Bytes of each field-resource slot's block (g_GameState.field_resource_slots)
// as its record gives them, cut at the room's end; 0 while a slot holds none
// from a room. The message block's reader reads no further.
inline constexpr int kFieldResourceSlots = 3;
extern uint32_t g_FieldResourceSlotBytes[kFieldResourceSlots];
