// The player's battle status each battle frame and the two message strips
// along the top or bottom of the battle screen: the item message strip and
// the scan (Analyze) strip. Menu_MainUpdate, Menu_SaveOverlayDraw and
// Save_DrawSlotMetadata are declared in menu/menu.h.
//
// Game thread only.
#pragma once

#include <cstdint>

// Frames the player stays invulnerable after an enemy's touch; counted down
// by the timed statuses (Entity_UpdateTimers).
extern int8_t g_IlkaStatusEffectTimer;
// Frames left of the item message strip (g_BattleSaveOverlayActive is its
// state: 0 off, 1 start, 2 showing).
extern int32_t g_SaveOverlayTimer;

// Frames a stun lasts, and the item and scan strips' frames.
inline constexpr int32_t kBattleStunFrames = 90;
inline constexpr int32_t kSaveOverlayFrames = 74;
inline constexpr int32_t kScanMessageFrames = 75;

// `g_BattleScanPanel.state`: bits 0-7 the timer, 8-9 the phase, 10-11 the HP
// display mode, 12-18 the weaknesses still to show (poison, acid,
// tranquilizer, heat, cold, steal, confusion in that order).
inline constexpr uint32_t kScanTimerMask = 0xFF;
inline constexpr uint32_t kScanPhaseMask = 0x300;
inline constexpr uint32_t kScanPhaseShow = 0x100;
inline constexpr uint32_t kScanPhaseNext = 0x200;
inline constexpr uint32_t kScanHpModeShift = 10;
inline constexpr uint32_t kScanFirstWeakness = 0x1000;
inline constexpr int kScanWeaknesses = 7;

// The scan strip's built-in game texts, two variants each (the variant is
// the name window index; Text_LookupBattleMessage lets a language pack
// replace them). The HP texts take the enemy's HP and HP cap as the
// dialogue numbers.
extern const uint8_t g_AnalyzeHpUnknownText[2][11];
extern const uint8_t g_AnalyzeHpFormatText[2][12];
extern const uint8_t g_TextSusceptibleToPoison[2][22];
extern const uint8_t g_TextSusceptibleToAcid[2][20];
extern const uint8_t g_AnalyzeTranquilizerWeakTexts[2][20];
extern const uint8_t g_AnalyzeHeatWeakTexts[2][18];
extern const uint8_t g_AnalyzeColdWeakTexts[2][18];
extern const uint8_t g_AnalyzeStealWeakTexts[2][22];
extern const uint8_t g_AnalyzeConfusionWeakTexts[2][21];

// The scan strip's text for a weakness (0 poison .. 6 confusion) in the
// current variant, or null out of range.
const uint8_t* Menu_ScanWeaknessText(int32_t weakness);
