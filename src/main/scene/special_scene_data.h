// Data of the two scenes that run outside the field: the boot display and the
// travel map, read from the data image and checked before the scene starts.
#pragma once

#include <cstdint>

inline constexpr int kBootDisplayLines = 745;  // 744 lines and the end marker
inline constexpr int kBootDisplayImages = 31;
inline constexpr uint32_t kBootDisplayMinBytes = 0x5B34;

extern uint8_t* g_CdLoadAreaBase;
extern const char* g_BootDisplayPlaybackFilePath;
extern const uint8_t* g_BootDisplayCreditLines[kBootDisplayLines];
extern const uint8_t* g_BootDisplayCreditImages[kBootDisplayImages];

// Boot display data: 0, -1 refused, -2 failed, -3 bad range or no load area,
// -4 bad block.
int CdRom_LoadBootAudio();
// Travel-map data: 0, or -1 to -8.
int Boot_LoadOverlayTables();
