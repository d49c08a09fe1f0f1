// Room loading: a scene code's room read from the game image and committed.
#pragma once

#include <cstdint>

int Scene_LoadRoom(uint32_t sceneCode);
int Scene_StreamTexturePage();
int CdRom_DetectDiscChange();
