// The battle display's primitives, the status block with its gauges, HP and
// status icons, the rising icon and the floating numbers.
#include "battle/battle_display.h"

#include <cstring>

#include "battle/battle.h"
#include "battle/battle_display_parts.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "menu/input_queue.h"
#include "menu/menu.h"

// Draws the player's status block, the status icons, the rising icon and the floating numbers from
// packets kept once per draw buffer. Battle_DrawHPBar must have set up both buffers first; after
// that a frame picks the current buffer with Prims, adjusts its packets and links them into the
// ordering table. Battle_DrawActiveStatus settles g_ActiveActor, clamps that combatant's values,
// draws the gauges at g_HudOrigin and then calls the HP and icon drawing, which read the same
// actor. Battle_FlashGauges changes the shared gauge colours and Battle_ResetGaugeColors restores
// them.
int32_t g_MenuActiveMode;
BattleHudOrigin g_HudOrigin{221, 177};
BattleDisplayPrims g_BattleDisplayPrims[2];
int32_t g_BattleStatusPanelSlot;
int32_t g_BattleSpritePrimCountdown;

using namespace battle_display;

namespace {

constexpr BattleHudOrigin kCorners[4] = {{221, 177}, {15, 177}, {15, 15}, {221, 15}};

constexpr int32_t kGaugeWidth = 56;
constexpr int32_t kMaxHpShown = 9999;  // four digit sprites
constexpr int32_t kEnergyFeature = 0x2;
constexpr int32_t kFirstIconGlyph = 106;
constexpr int32_t kRisingFrames = 30;

// Gauge colours.
constexpr Rgb kGaugeLeft{0, 70, 130};
constexpr Rgb kGaugeRight{159, 255, 249};
constexpr Rgb kGaugeFlat{80, 163, 190};
constexpr Rgb kFilledLeft{0, 130, 54};
constexpr Rgb kFilledRight{74, 255, 59};
constexpr Rgb kEmptyLeft{255, 61, 129};
constexpr Rgb kEmptyRight{131, 19, 1};
constexpr Rgb kEmptyFlat{193, 40, 65};
constexpr Rgb kTrack{29, 62, 50};

struct GaugeColours {
    Rgb left, right, marker;
};
GaugeColours s_gauge{kGaugeLeft, kGaugeRight, kGaugeRight};

constexpr BattleGaugeGradient Gradient(Rgb left, Rgb right) { return {{left.r, left.g, left.b}, {right.r, right.g, right.b}}; }
constexpr BattleVnGaugeColors kVnGaugeNormal{Gradient(kFilledLeft, kFilledRight), Gradient(kEmptyLeft, kEmptyRight)};
Rgb Left(const BattleGaugeGradient& g) { return {g.left[0], g.left[1], g.left[2]}; }
Rgb Right(const BattleGaugeGradient& g) { return {g.right[0], g.right[1], g.right[2]}; }

// The rising icon's place and glyph.
struct RisingIcon {
    int32_t x, y;
    int32_t icon;
};
RisingIcon s_rising;

// Outside a battle this also points g_ActiveActor at the player core, because the HP and icon
// drawing read that global. The result can be null.
Combatant* StatusCore() {
    if (!Battle_GetStateFlag1()) g_ActiveActor = battle_flow::PlayerCore();
    return g_ActiveActor;
}

// Vertices 0 and 2 form the left edge and 1 and 3 the right, so the shading runs from left to
// right.
void Quad(POLY_G4& q, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Rgb left, Rgb right) {
    q.x0 = q.x2 = int16_t(x0);
    q.x1 = q.x3 = int16_t(x1);
    q.y0 = q.y1 = int16_t(y0);
    q.y2 = q.y3 = int16_t(y1);
    q.r0 = q.r2 = left.r;
    q.g0 = q.g2 = left.g;
    q.b0 = q.b2 = left.b;
    q.r1 = q.r3 = right.r;
    q.g1 = q.g3 = right.g;
    q.b1 = q.b3 = right.b;
}

void Tile(TILE& t, int32_t x, int32_t y, int32_t w, int32_t h) {
    t.x0 = int16_t(x);
    t.y0 = int16_t(y);
    t.w = int16_t(w);
    t.h = int16_t(h);
}

// 0..16..0 over 32 frames.
int32_t Pulse() {
    const int32_t m = int32_t(g_FrameRngCounter % 32);
    // Frame 20 gives 32 - 20 = 12, and the wrap from 31 to 0 makes no jump.
    return m <= 16 ? m : 32 - m;
}

// The HP digits of `value` from the HP texture row, the last at x; the
// sprites used.
int32_t HpDigits(BattleSprite* digits, int32_t count, int32_t x, int32_t y, int32_t value, Rgb colour) {
    int32_t n = 0;
    int32_t v = value;
    // Digits come out units first and fill the array from its end. The body runs once even for 0,
    // which therefore shows a single 0.
    do {
        BattleSprite& s = digits[count - 1 - n];
        Place(s, x - kDigitStep * n, y);
        Cell(s, kHpDigitRow, v % 10, colour);
        v /= 10;
        ++n;
    } while (v > 0 && n < count);
    // Only the n sprites set above are linked, so digits left in the array by an earlier, longer
    // value stay off the screen.
    for (int32_t i = 0; i < n; ++i) Link(kEntryHp, digits[count - 1 - i]);
    return n;
}

}  // namespace

BattleVnGaugeColors g_BattleVnGauges[2] = {kVnGaugeNormal, kVnGaugeNormal};

namespace battle_display {

OT_TYPE* Ordering() { return g_GameState.render_buffers.ordering[g_ActiveDrawSlot & 1]; }
BattleDisplayPrims& Prims() { return g_BattleDisplayPrims[g_ActiveDrawSlot & 1]; }

void Link(int32_t entry, void* packet) { AddPrim(&Ordering()[entry], packet); }
void Link(int32_t entry, BattleSprite& s) { Link(entry, &s.page); }

void Place(BattleSprite& s, int32_t x, int32_t y) {
    s.sprite.x0 = int16_t(x);
    s.sprite.y0 = int16_t(y);
}

void Colour(BattleSprite& s, Rgb c) {
    s.sprite.r0 = c.r;
    s.sprite.g0 = c.g;
    s.sprite.b0 = c.b;
}

void Texture(BattleSprite& s, int32_t u, int32_t v, int32_t w, int32_t h) {
    s.sprite.u0 = uint8_t(u);
    s.sprite.v0 = uint8_t(v);
    s.sprite.w = int16_t(w);
    s.sprite.h = int16_t(h);
}

void Cell(BattleSprite& s, int32_t row, int32_t digit, Rgb colour) {
    s.sprite.u0 = uint8_t(digit * kDigitCell);
    s.sprite.v0 = uint8_t(row);
    Colour(s, colour);
}

void Glyph(BattleSprite& s, int32_t index) {
    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(index);
    // An unknown glyph leaves the sprite with the texture it had before.
    if (g == nullptr) return;
    // The draw-mode word stays inside the merged packet: only its page bits
    // change.
    const uint32_t page = GetTPage(g->mode, 1, kIconPageX, 0);
    // The mask 0x9FF covers bits 0 to 8 and bit 11; bits 9 and 10 and everything above bit 11 keep
    // the values the packet was initialised with.
    s.page.code[0] = (s.page.code[0] & ~uint64_t{0x9FF}) | (page & 0x9FF);
    s.sprite.clut = g->clut;
    Texture(s, g->u, g->v, g->width, g->height);
}

void InitSprite(BattleSprite& s, int32_t u, int32_t v, int32_t w, int32_t h, int32_t clut_row) {
    Draw_InitDrawModeSprtPacket(&s, GetTPage(0, 1, kHudPageX, kHudPageY));
    s.sprite.clut = GetClut(kHudClutX, clut_row);
    Texture(s, u, v, w, h);
    Colour(s, kNeutral);
}

}  // namespace battle_display

// ---- Corners ----

void Battle_SetWindowBoundsByMode(int32_t corner) {
    // A corner outside 0 to 3 is ignored, which keeps g_MenuActiveMode and g_HudOrigin in step and
    // the table index in range.
    if (corner < 0 || corner > 3) return;
    g_MenuActiveMode = corner;
    g_HudOrigin = kCorners[corner];
}

int32_t Menu_GetActiveMode() { return g_MenuActiveMode; }

// ---- Building ----

void Battle_DrawHPBar() {
    // Prepares the packets of both buffers and links none. What no frame rewrites, such as the
    // track's colour and the labels' textures, holds from here on.
    for (BattleDisplayPrims& p : g_BattleDisplayPrims) {
        Draw_InitDrawModeTilePacket(&p.background, GetTPage(0, 1, kHudPageX, kHudPageY));
        SetSemiTrans(&p.background.tile, 1);
        p.background.tile.r0 = p.background.tile.g0 = p.background.tile.b0 = kBackgroundShade;
        SetTile(&p.gaugeTrack);
        p.gaugeTrack.r0 = kTrack.r;
        p.gaugeTrack.g0 = kTrack.g;
        p.gaugeTrack.b0 = kTrack.b;
        Tile(p.gaugeTrack, 0, 0, kGaugeWidth, 3);
        for (POLY_G4* q : {&p.gauge, &p.energyFilled, &p.energyEmpty}) SetPolyG4(q);
        InitSprite(p.gaugeMarker, kMarkerUv.x, kMarkerUv.y, 4, 8);
        InitSprite(p.gaugeLabel, kGaugeLabel.u, kGaugeLabel.v, kGaugeLabel.w, kGaugeLabel.h);
        InitSprite(p.energyLabel, kEnergyLabel.u, kEnergyLabel.v, kEnergyLabel.w, kEnergyLabel.h);
        InitSprite(p.hpLabel, kHpLabel.u, kHpLabel.v, kHpLabel.w, kHpLabel.h);
        for (BattleSprite& s : p.hpCurrent) InitSprite(s, 0, kHpDigitRow, kDigitCell, kDigitCell);
        for (BattleSprite& s : p.hpMaximum) InitSprite(s, 0, kHpDigitRow, kDigitCell, kDigitCell);

        InitSprite(p.targetMarker, kTargetMarker.u, kTargetMarker.v, kTargetMarker.w, kTargetMarker.h);
        for (LINE_F2& l : p.pointerLines) SetLineF2(&l);
        SetPolyF3(&p.pointerTriangle);
        for (int i = 0; i < 3; ++i) {
            SetTile(&p.panelTiles[i]);
            p.panelTiles[i].r0 = p.panelTiles[i].g0 = p.panelTiles[i].b0 = g_BattleStatusShades[i];
        }
        for (BattleSprite& s : p.shots) InitSprite(s, kShotU, kShotV, 4, 16, kClutShots);
        for (BattleSprite& s : p.commandSlots) InitSprite(s, kSlotIdleU, kSlotV, kSlotW, kSlotH);
        InitSprite(p.ammoLabel, kAmmoLabel.u, kAmmoLabel.v, kAmmoLabel.w, kAmmoLabel.h);
        for (BattleSprite& s : p.ammoDigits) InitSprite(s, 0, kValueDigitRow, kDigitCell, kValueDigitHeight);
        InitSprite(p.valueLabel, kValueLabel.u, kValueLabel.v, kValueLabel.w, kValueLabel.h);
        InitSprite(p.valueMarker, kValueMarker.u, kValueMarker.v, kValueMarker.w, kValueMarker.h);
        for (BattleSprite& s : p.valueDigits) InitSprite(s, 0, kValueDigitRow, kDigitCell, kValueDigitHeight);
        InitSprite(p.symbol, 0, 0, 0, 0);
        for (auto& slot : p.numbers)
            for (BattleSprite& s : slot) InitSprite(s, 0, kNumberRow, kDigitCell, kDigitCell);
        for (BattleSprite& s : p.icons) InitSprite(s, 0, 0, 0, 0);
        InitSprite(p.risingIcon, 0, 0, 0, 0);
    }
}

// ---- Gauge colours ----

namespace {
void SetEmpty(const BattleGaugeGradient& g) {
    // Both buffers' copies change together, otherwise the colours would differ between alternating
    // frames. The filled part is left alone.
    for (BattleVnGaugeColors& c : g_BattleVnGauges) c.second = g;
}
}  // namespace

void Battle_FlashGauges(int32_t energy) {
    // Over four frames the gauge shows normal, flat, reversed and flat colours, with the marker
    // matching its right end. The empty part of the energy gauge joins in only when energy is
    // nonzero.
    switch (g_FrameRngCounter % 4) {
    case 0:
        s_gauge = {kGaugeLeft, kGaugeRight, kGaugeRight};
        if (energy) SetEmpty(Gradient(kEmptyLeft, kEmptyRight));
        break;
    case 2:
        s_gauge = {kGaugeRight, kGaugeLeft, kGaugeLeft};
        if (energy) SetEmpty(Gradient(kEmptyRight, kEmptyLeft));
        break;
    default:
        s_gauge = {kGaugeFlat, kGaugeFlat, kGaugeFlat};
        if (energy) SetEmpty(Gradient(kEmptyFlat, kEmptyFlat));
        break;
    }
}

void Battle_ResetGaugeColors() {
    s_gauge = {kGaugeLeft, kGaugeRight, kGaugeRight};
    for (BattleVnGaugeColors& c : g_BattleVnGauges) c = kVnGaugeNormal;
}

// ---- The status block ----

void Battle_DrawActiveStatus() {
    Combatant* c = StatusCore();
    if (c == nullptr) return;
    BattleDisplayPrims& p = Prims();
    const BattleHudOrigin o = g_HudOrigin;
    const bool in_battle = Battle_GetStateFlag1() != 0;

    // The clamp is written back to the combatant, not just applied to the picture.
    if (c->atb > kBattleGaugeFull) c->atb = kBattleGaugeFull;
    // Multiplying before dividing keeps the precision: a half-full gauge gives 28 of the 56
    // pixels.
    const int32_t width = c->atb * kGaugeWidth / kBattleGaugeFull;
    // The energy's whole parts; an empty maximum with no energy above it
    // shows an empty gauge rather than dividing by it.
    const int32_t maximum = c->maxVn >> 16;
    int32_t energy_width = 0;
    if ((c->currentVn >> 16) > maximum) {
        c->currentVn = c->maxVn;
        energy_width = kGaugeWidth;
    } else if (c->currentVn < 0) {
        c->currentVn = 0;
    } else if (maximum > 0) {
        // With 30 of 40 units the filled part is 30 * 56 / 40 = 42 pixels wide.
        energy_width = (c->currentVn >> 16) * kGaugeWidth / maximum;
    }
    if (c->curHP > c->maxHP) c->curHP = c->maxHP;

    if (in_battle) {
        Tile(p.gaugeTrack, o.x + 8, o.y + 4, kGaugeWidth, 3);
        Link(kEntryTrack, &p.gaugeTrack);
        Quad(p.gauge, o.x + 8, o.x + 8 + width, o.y + 4, o.y + 7, s_gauge.left, s_gauge.right);
        Link(kEntryGauge, &p.gauge);
        Place(p.gaugeMarker, o.x + 8 + width, o.y + 2);
        Colour(p.gaugeMarker, s_gauge.marker);
        Link(kEntryLabel, p.gaugeMarker);
        Place(p.gaugeLabel, o.x + 68, o.y + 3);
        Link(kEntryLabel, p.gaugeLabel);
    }

    const bool with_energy = (Menu_GetItemContextFlag() & kEnergyFeature) != 0;
    // The background ends at o.y + 32 with energy shown and at o.y + 25 without. Outside a battle
    // its top moves down 7 pixels because the upper gauge is absent, so it is 25 or 18 high.
    int32_t bg_y = o.y;
    int32_t bg_h = 25;
    if (with_energy) {
        const BattleVnGaugeColors& vn = g_BattleVnGauges[g_ActiveDrawSlot & 1];
        Quad(p.energyFilled, o.x + 8, o.x + 8 + energy_width, o.y + 25, o.y + 28, Left(vn.main), Right(vn.main));
        Link(kEntryGauge, &p.energyFilled);
        // The empty part begins where the filled part ends and runs to o.x + 64, so the two
        // together span 56 pixels whatever the energy.
        Quad(p.energyEmpty, o.x + 8 + energy_width, o.x + 64, o.y + 25, o.y + 28, Left(vn.second), Right(vn.second));
        Link(kEntryGauge, &p.energyEmpty);
        Place(p.energyLabel, o.x + 68, o.y + 24);
        Link(kEntryLabel, p.energyLabel);
        if (in_battle) bg_h = 32;
        else bg_y = o.y + 7;
    } else if (!in_battle) {
        bg_y = o.y + 7;
        bg_h = 18;
    }
    Tile(p.background.tile, o.x, bg_y, 84, bg_h);
    Link(kEntryBackground, &p.background.mode);

    Battle_DrawEnemyHP(c->maxHP, c->curHP);
    Place(p.hpLabel, o.x + 68, o.y + 14);
    Link(kEntryLabel, p.hpLabel);
    Draw_StatusIcons();
}

void Battle_DrawEnemyHP(int32_t maximum, int32_t current) {
    // The values come from the parameters but the tints from g_ActiveActor's flags; with no actor
    // both numbers are neutral.
    const Combatant* c = g_ActiveActor;
    BattleDisplayPrims& p = Prims();
    const BattleHudOrigin o = g_HudOrigin;
    const int32_t t = Pulse();
    const int32_t flags = c != nullptr ? c->stateFlags : 0;
    const Rgb max_colour = (flags & COMBATANT_AUTO_REVIVE) ? Rgb{uint8_t(6 * t + 32), uint8_t(t + 96), 128} : kNeutral;
    const Rgb cur_colour = (flags & COMBATANT_REGENERATION) ? Rgb{uint8_t(8 * t), 128, uint8_t(6 * t + 32)} : kNeutral;
    const int32_t y = o.y + 11;

    // The four digit sprites of each value hold at most 9999.
    const int32_t shown_max = maximum > kMaxHpShown ? kMaxHpShown : (maximum < 0 ? 0 : maximum);
    const int32_t shown_cur = current > kMaxHpShown ? kMaxHpShown : (current < 0 ? 0 : current);
    // The maximum is laid out first because its digit count decides where the rest goes. For 120,
    // the separator stands three steps left of the maximum's units digit, and the current value
    // ends one step left of the separator.
    const int32_t n = HpDigits(p.hpMaximum, 4, o.x + 56, y, shown_max, max_colour);
    BattleSprite& separator = p.hpMaximum[4];
    const int32_t separator_x = o.x + 56 - kDigitStep * n;
    Place(separator, separator_x, y);
    Cell(separator, kHpDigitRow, kSeparatorCell, max_colour);
    Link(kEntryHp, separator);
    HpDigits(p.hpCurrent, 4, separator_x - kDigitStep, y, shown_cur, cur_colour);
}

// ---- Status icons ----

void Draw_StatusIcons() {
    const Combatant* c = g_ActiveActor;
    if (c == nullptr) return;
    const int32_t corner = g_MenuActiveMode;
    // The row starts on the side opposite the status block and grows towards it: from x 289
    // leftwards for a left-hand corner, otherwise from 15 rightwards.
    const bool leftwards = corner == 1 || corner == 2;
    const int32_t y = (corner == 0 || corner == 1) ? 193 : 15;
    const uint32_t f = uint32_t(c->stateFlags);

    int32_t shown[kBattleStatusIcons];
    int32_t n = 0;
    // Each shift selects a two-bit field. The value 3 gives icon 4 + i, while 1 and 2 both give
    // icon i. Flags 0x0C therefore show icon 4, and 0x10 shows icon 1.
    constexpr int kPairShifts[4] = {2, 4, 6, 0};
    for (int i = 0; i < 4; ++i) {
        const uint32_t pair = (f >> kPairShifts[i]) & 3;
        if (pair != 0) shown[n++] = pair == 3 ? 4 + i : i;
    }
    // The position in this table, not the bit order, sets the icon number: 8 for 0x1000 up to 12
    // for 0x200.
    constexpr uint32_t kBits[5] = {0x1000, 0x100, 0x400, 0x800, 0x200};
    for (int i = 0; i < 5; ++i)
        if (f & kBits[i]) shown[n++] = 8 + i;

    BattleDisplayPrims& p = Prims();
    for (int32_t i = 0; i < n; ++i) {
        BattleSprite& s = p.icons[i];
        Glyph(s, kFirstIconGlyph + shown[i]);
        Place(s, leftwards ? 289 - 16 * i : 15 + 16 * i, y);
        Link(kEntryIcons, s);
    }
}

// ---- The rising icon ----

void Draw_SetupSprites(FieldActor* actor, int32_t, int32_t icon) {
    if (actor == nullptr) return;
    // The screen position is copied once, so the icon does not follow the actor. A second call
    // replaces the icon and restarts the countdown.
    s_rising = {actor->render_object.projected_x - 8, actor->render_object.projected_y - 16, icon};
    g_BattleSpritePrimCountdown = kRisingFrames;
}

void Draw_QueuePrimitive() {
    // Two pixels a frame over the 30 counted frames lift the icon 60 pixels. It is drawn even at a
    // countdown of zero, so the caller decides when to stop.
    s_rising.y -= 2;
    BattleSprite& s = Prims().risingIcon;
    Glyph(s, kFirstIconGlyph + s_rising.icon);
    Place(s, s_rising.x, s_rising.y);
    Link(kEntryIcons, s);
    if (g_BattleSpritePrimCountdown > 0) --g_BattleSpritePrimCountdown;
}

// ---- Floating numbers ----

void Battle_DrawStatusPanel(int32_t mode, BattleStatusPanel* panel) {
    // Once the frame's slots are used up, further numbers are dropped. The slot counter only goes
    // up here, so it has to be reset before each new frame's numbers.
    if (panel == nullptr || g_BattleStatusPanelSlot >= kBattleNumberSlots) return;
    if (g_ActiveDrawSlot != 0 && g_ActiveDrawSlot != 1) return;
    BattleSprite* digits = Prims().numbers[g_BattleStatusPanelSlot];
    ++g_BattleStatusPanelSlot;
    const int32_t t = panel->timer;
    // Shade and height both follow the timer: 30 gives shade 120 at panel->y, and 10 gives shade
    // 40 twenty pixels higher. The shade fits its byte for timers up to 63.
    const uint8_t c = uint8_t(4 * t);
    const int32_t y = panel->y + t - 30;
    // In mode 1 a negative value selects a single red sprite; in other modes it is shown as 0.
    if (mode == 1 && panel->value < 0) {
        BattleSprite& s = digits[0];
        Texture(s, kMissUv.x, kMissUv.y, 24, 8);
        Colour(s, Rgb{c, 0, 0});
        Place(s, panel->x - 16, y);
        Link(kEntryNumbers, s);
        return;
    }
    const int32_t value = panel->value < 0 ? 0 : panel->value;
    int32_t count = 1;
    for (int32_t v = value / 10; v > 0; v /= 10) ++count;
    // Each entry switches colour channels on or off, giving white, green, yellow and magenta.
    static constexpr Rgb kStyles[4] = {{1, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
    const Rgb style = kStyles[panel->style & 3];
    const Rgb colour{uint8_t(style.r * c), uint8_t(style.g * c), uint8_t(style.b * c)};
    // Each extra digit moves the start 4 pixels left, which keeps the number centred: one digit
    // starts at x + 4, while three stand at x - 4, x + 4 and x + 12.
    const int32_t first_x = panel->x - 4 * (count - 1) + 4;
    int32_t v = value;
    for (int32_t i = count - 1; i >= 0; --i) {
        BattleSprite& s = digits[i];
        Texture(s, (v % 10) * kDigitCell, kNumberRow, kDigitCell, kDigitCell);
        Colour(s, colour);
        Place(s, first_x + 8 * i, y);
        v /= 10;
    }
    for (int32_t i = 0; i < count; ++i) Link(kEntryNumbers, digits[i]);
}
