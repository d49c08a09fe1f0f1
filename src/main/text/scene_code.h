// Scene codes: the 32-bit name of every scene, six characters of a 32-letter
// alphabet packed five bits each from bit 27 down to bit 2.
#pragma once

#include <cstdint>

extern const char g_Base32CharTable[33];

inline constexpr uint32_t SCENE_CODE_BOOT_DISPLAY = 0xAA108448u;  // m8888i
inline constexpr uint32_t SCENE_CODE_TRAVEL_MAP = 0xA8000048u;    // m0000i
inline constexpr uint32_t SCENE_CODE_NEW_GAME = 0xA80830C8u;      // m0431i

// Writes the six characters upper-cased and a NUL into `out`; returns 0.
int Text_EncodeBase32(char* out, uint32_t code);
// The code of six lower-case characters.
uint32_t Text_ParseBase32Id(const char* text);
// The decimal number of characters 3 to 5 (the map number of a room code).
int32_t Text_ParseMapNumber(const char* text);
// The decimal number of the code's characters 2 to 5.
int32_t Text_DecodeBase32(uint32_t code);
