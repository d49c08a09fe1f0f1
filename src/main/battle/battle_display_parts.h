// What the battle display's sources share: the HUD texture's layout, the
// ordering entries and the small helpers that place and link sprites.
#pragma once

#include <cstdint>

#include "battle/battle_display.h"

namespace battle_display {

struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kNeutral{128, 128, 128};

// The HUD texture: a 4-bit page at (256, 480) (texture rows 224 to 255 of
// the page at (256, 256)), its colour tables at (304, 504..509).
inline constexpr int32_t kHudPageX = 256;
inline constexpr int32_t kHudPageY = 480;
inline constexpr int32_t kHudClutX = 304;
inline constexpr int32_t kClutMain = 504;
inline constexpr int32_t kClutShots = 506;
inline constexpr int32_t kClutShotsCategory3 = 507;
inline constexpr int32_t kClutShotsCone = 508;
inline constexpr int32_t kClutShotsCategory2 = 509;
inline constexpr int32_t kIconPageX = 448;  // the glyph page of the status icons

struct TexRect {
    int32_t u, v, w, h;
};
inline constexpr int32_t kDigitCell = 8;
inline constexpr int32_t kDigitStep = 6;
inline constexpr int32_t kNumberRow = 224;      // floating numbers, 8 x 8
inline constexpr int32_t kHpDigitRow = 232;     // HP digits, 8 x 8; cell 10 the separator
inline constexpr int32_t kSeparatorCell = 10;
inline constexpr int32_t kValueDigitRow = 242;  // the overlay's numbers, 8 x 6
inline constexpr int32_t kValueDigitHeight = 6;
inline constexpr BattleSymbolPoint kMissUv{80, 224};     // 24 x 8
inline constexpr BattleSymbolPoint kMarkerUv{200, 224};  // the gauge's end, 4 x 8
inline constexpr int32_t kSlotChosenU = 104;              // + 24 per slot
inline constexpr int32_t kSlotIdleU = 176;
inline constexpr int32_t kSlotV = 224;
inline constexpr int32_t kSlotW = 24;
inline constexpr int32_t kSlotH = 8;
inline constexpr int32_t kShotU = 212;  // 216 category 3, 220 cone weapons
inline constexpr int32_t kShotV = 224;
inline constexpr BattleSymbolPoint kSingleShotUv{224, 224};  // 8 x 16, category 2
// Labels and markers.
inline constexpr TexRect kTargetMarker{232, 224, 24, 24};
inline constexpr TexRect kGaugeLabel{128, 248, 16, 7};
inline constexpr TexRect kEnergyLabel{144, 248, 16, 7};
inline constexpr TexRect kHpLabel{160, 248, 16, 7};
inline constexpr TexRect kValueMarker{176, 248, 8, 7};
inline constexpr TexRect kAmmoLabel{88, 240, 24, 7};
inline constexpr TexRect kValueLabel{112, 240, 24, 7};
inline constexpr uint8_t kBackgroundShade = 32;

// Ordering entries (lower entries are drawn over higher ones).
inline constexpr int32_t kEntryBackground = 7;
inline constexpr int32_t kEntryTrack = 6;
inline constexpr int32_t kEntryGauge = 5;
inline constexpr int32_t kEntryHp = 5;
inline constexpr int32_t kEntryLabel = 4;
inline constexpr int32_t kEntryIcons = 7;
inline constexpr int32_t kEntryNumbers = 7;

// The current draw buffer's ordering table and primitives.
OT_TYPE* Ordering();
BattleDisplayPrims& Prims();
void Link(int32_t entry, void* packet);
void Link(int32_t entry, BattleSprite& s);

void Place(BattleSprite& s, int32_t x, int32_t y);
void Colour(BattleSprite& s, Rgb c);
void Texture(BattleSprite& s, int32_t u, int32_t v, int32_t w, int32_t h);
void Cell(BattleSprite& s, int32_t row, int32_t digit, Rgb colour);
// A sprite of the HUD page with the colour table of row `clut_row`.
void InitSprite(BattleSprite& s, int32_t u, int32_t v, int32_t w, int32_t h, int32_t clut_row = kClutMain);
// Glyph `index` of the resident glyph table (the status icons' page).
void Glyph(BattleSprite& s, int32_t index);

}  // namespace battle_display
