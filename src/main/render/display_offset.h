// The display's vertical offset on the screen, kept in the game record.
#pragma once

#include <cstdint>

// For y from 0 to 15 moves both display environments' screen to y and saves
// it; any other value changes nothing. Returns 0.
int32_t Draw_SetBaseY(int32_t unused, int32_t y);
