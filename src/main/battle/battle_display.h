// The battle display: the player's status block in a corner of the screen,
// the status icons, the floating numbers over actors, the target overlay and
// pointer of the target cursor and the weapon range ring. Every primitive
// exists once per draw buffer and is built at the field-resource load
// (Battle_DrawHPBar); a frame only moves, sizes and colours them before
// linking them into the current buffer's ordering table.
#pragma once

#include <cstdint>

#include "draw/window.h"
#include "libgpu/libgpu.h"

struct RenderObjectEntity;
struct BattleStatusPanel;
struct RenderAnimFrame;
struct RenderAnimPositionInput;

// The corner of the status block (0 bottom right, 1 bottom left, 2 top left,
// 3 top right) and its origin.
struct BattleHudOrigin {
    int32_t x, y;
};
extern int32_t g_MenuActiveMode;
extern BattleHudOrigin g_HudOrigin;

// The overlay's panel origin of the current frame.
extern BattleHudOrigin g_BattleOverlayOrigin;

// Shades of the overlay's three panel tiles, outermost first.
extern const uint8_t g_BattleStatusShades[3];
// The overlay symbols 0 to 8 (0 and 3 are empty): texture corner, size and
// offset from the panel origin.
struct BattleSymbolPoint {
    uint8_t x, y;
};
extern const BattleSymbolPoint g_BattleStatusSymbolUv[9];
extern const BattleSymbolPoint g_BattleStatusSymbolSize[9];
extern const BattleSymbolPoint g_BattleStatusSymbolOffset[9];

inline constexpr int kBattleNumberSlots = 10;   // floating numbers a frame
inline constexpr int kBattleNumberDigits = 5;   // digits of one floating number
inline constexpr int kBattleStatusIcons = 13;
inline constexpr int kBattleShotMarks = 10;
inline constexpr int kBattleCommandSlotMarks = 3;
inline constexpr int kBattleRingAreaBytes = 57344;  // a draw buffer's packet area

using BattleSprite = RenderPagedSpritePacket;

// One draw buffer's primitives.
struct BattleDisplayPrims {
    RenderModeTilePacket background;
    TILE gaugeTrack;
    POLY_G4 gauge;
    BattleSprite gaugeMarker;
    BattleSprite gaugeLabel;
    POLY_G4 energyFilled;
    POLY_G4 energyEmpty;
    BattleSprite energyLabel;
    BattleSprite hpCurrent[4];
    BattleSprite hpMaximum[5];  // four digits and the separator
    BattleSprite hpLabel;
    BattleSprite targetMarker;
    LINE_F2 pointerLines[2];
    POLY_F3 pointerTriangle;
    TILE panelTiles[3];
    BattleSprite shots[kBattleShotMarks];
    BattleSprite commandSlots[kBattleCommandSlotMarks];
    BattleSprite ammoLabel;
    BattleSprite ammoDigits[4];
    BattleSprite valueLabel;
    BattleSprite valueMarker;
    BattleSprite valueDigits[2];
    BattleSprite symbol;
    BattleSprite numbers[kBattleNumberSlots][kBattleNumberDigits];
    BattleSprite icons[kBattleStatusIcons];
    BattleSprite risingIcon;
};
extern BattleDisplayPrims g_BattleDisplayPrims[2];

// The parts of the status block and the overlay.
// Digits of `value` from the value texture row, 6 pixels apart with the last
// at x; mode 1 tints them like the target marker. Shows at most the largest
// value `count` digits hold.
void Battle_DrawDecimalNumber(BattleSprite* digits, int32_t count, int32_t x, int32_t y, int32_t value, int32_t mode);
void Battle_LayoutStatusPrimRow(int32_t height);
void Battle_BuildStatusPrimHeader(const RenderObjectEntity* model, int32_t out_of_range);
void Battle_DrawSpellName();
void Battle_DrawATBGauge();
void Battle_DrawStatusSymbol(int32_t symbol);
void Battle_DrawStatusValue(int32_t value, int32_t dy);
void Battle_DrawTargetHighlight();
void Battle_DrawEnemyHP(int32_t maximum, int32_t current);
void Draw_StatusIcons();

// How the range ring is drawn: the wireframe renderer's entry
// (Render_DrawWireframeModel); tests put a recorder in its place.
using BattleRingDrawFn = int32_t (*)(RenderAnimFrame* frame, uint32_t frame_bytes,
                                     const RenderAnimPositionInput* position, int32_t scale, int32_t yaw, OT_TYPE* ot,
                                     void* buffer, int32_t capacity);
extern BattleRingDrawFn g_BattleRingDraw;
