// The target overlay of the target cursor (pointer, panel, shots, ammunition,
// value, symbol and command-slot marks) and the weapon range ring.
#include <cstring>

#include "asset/resident.h"
#include "battle/attack_rules.h"
#include "battle/battle.h"
#include "battle/battle_display.h"
#include "battle/battle_display_parts.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "item/inventory.h"
#include "libgte/libgte.h"
#include "render/model_pipeline.h"
#include "render/render.h"
#include "render/render_object.h"

// Draws the overlay that accompanies the target cursor and the ring that marks the weapon's range.
// Battle_DrawStatusOverlay settles two shared values before its helpers run: the panel origin,
// which they place everything against, and the marker colour, which tints the value digits. It
// then picks a panel height and contents by mode, with the weapon taken from g_ActiveActor.
// Render_AnimationFrame works separately: it keeps its own frame counter and adds the ring's
// packets at g_DrawPacketOffset.
BattleHudOrigin g_BattleOverlayOrigin;
BattleRingDrawFn g_BattleRingDraw = Render_DrawWireframeModel;
// At 0 the ring starts over, with its sound and its growth; the code here only counts it up.
int32_t g_BattleAttackAnimFrame;

const uint8_t g_BattleStatusShades[3] = {224, 96, 16};
const BattleSymbolPoint g_BattleStatusSymbolUv[9] = {{0, 0},     {0, 248},   {212, 240}, {0, 0},   {144, 232},
                                                     {40, 248},  {180, 239}, {80, 248},  {88, 232}};
const BattleSymbolPoint g_BattleStatusSymbolSize[9] = {{0, 0},  {40, 7}, {20, 7}, {0, 0}, {64, 7},
                                                       {40, 7}, {28, 7}, {48, 7}, {56, 7}};
// The x offsets centre each symbol in the 80-pixel panel: symbol 4 is 64 wide, so (80 - 64) / 2 =
// 8. A new width needs a new offset.
const BattleSymbolPoint g_BattleStatusSymbolOffset[9] = {{0, 0},  {20, 8}, {30, 8}, {0, 0}, {8, 8},
                                                         {20, 8}, {26, 8}, {16, 8}, {12, 8}};

using namespace battle_display;

namespace {

constexpr int32_t kModeNone = 8;
constexpr int32_t kPointerSplitX = 167;
constexpr int32_t kPointerSplitY = 81;
constexpr Rgb kInRange{150, 20, 20};
constexpr Rgb kOutOfRange{50, 10, 10};
constexpr int32_t kEntryPanel = 7;
constexpr int32_t kEntryPointerLight = 7;
constexpr int32_t kEntryPointerDark = 6;
constexpr int32_t kEntryMarker = 5;
constexpr int32_t kEntryOverlay = 4;
constexpr int32_t kEntrySlots = 7;
constexpr int32_t kRingSound = 1111;
constexpr int32_t kRingGrowFrames = 10;
constexpr int32_t kDarkReachStep = 20;
constexpr uint32_t kRingEntry = 2;  // of the room geometry table

Rgb s_markerColour = kInRange;

const BattleAction* Weapon() { return g_ActiveActor != nullptr ? g_ActiveActor->action : nullptr; }

void LineF(LINE_F2& l, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shade) {
    l.r0 = l.g0 = l.b0 = shade;
    l.x0 = int16_t(x0);
    l.y0 = int16_t(y0);
    l.x1 = int16_t(x1);
    l.y1 = int16_t(y1);
}

// What the queue will still fire from the loaded weapon.
int32_t QueuedAmmo(const BattleAction& w) {
    // A queued shot or burst costs one round, except that in the every-target mode a burst costs
    // the weapon's whole action count. With three actions there, one shot and one burst use 1 + 3
    // = 4.
    const int32_t actions = int32_t(BattleTurnActions(w));
    const bool every_target = BattleTurnMode(w) == attack_rules::kModeEveryTarget;
    int32_t used = 0;
    const int32_t count = g_BattleActionQueueCount < kBattleQueueEntries ? g_BattleActionQueueCount : kBattleQueueEntries;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t command = g_BattleActionQueue[i].command;
        if (command == BATTLE_CMD_SHOT || command == BATTLE_CMD_POWER_BOOSTED_SHOT) used += 1;
        else if (command == BATTLE_CMD_BURST_SHOT) used += every_target ? actions : 1;
    }
    return used;
}

// The ring model's bytes from the room geometry table: a list of u32 byte
// offsets counted from the table's start. Null when the table, the entry or
// the model lies outside the data the table came in.
RenderAnimFrame* RingModel(uint32_t* bytes) {
    auto* table = static_cast<uint8_t*>(g_GameState.room_geometry_table);
    if (table == nullptr) return nullptr;
    const uint32_t span = Asset_DataBlockBytes(table);
    // The table must reach past entry 2, so at least 12 bytes, before that offset is read.
    if (span < 4 * (kRingEntry + 1)) return nullptr;
    uint32_t offset;
    std::memcpy(&offset, table + 4 * kRingEntry, sizeof offset);
    // The first test has to come before the subtraction, which would wrap round for an offset
    // beyond the span. What remains must hold at least one RenderAnimFrame.
    if (offset >= span || span - offset < sizeof(RenderAnimFrame)) return nullptr;
    *bytes = span - offset;
    return reinterpret_cast<RenderAnimFrame*>(table + offset);
}

}  // namespace

// ---- Overlay ----

void Battle_DrawStatusOverlay(const RenderObjectEntity* model, int32_t mode, int32_t out_of_range, int32_t number) {
    BattleHudOrigin& p = g_BattleOverlayOrigin;
    s_markerColour = out_of_range ? kOutOfRange : kInRange;
    // Any mode outside 0 to 7 gets the plain panel with symbol 8.
    if (mode == kModeNone || mode < 0 || mode > kModeNone) {
        p = {120, 108};
        Battle_LayoutStatusPrimRow(24);
        Battle_DrawStatusSymbol(kModeNone);
    } else {
        // These modes have no pointer, so their panel is fixed. Like the plain one above it is
        // centred on (160, 120): 104 + 32 / 2 = 120 and 108 + 24 / 2 = 120.
        if (mode == 1 || mode == 2) p = {120, 104};
        else Battle_BuildStatusPrimHeader(model, out_of_range);
        switch (mode) {
        case 0:
            Battle_LayoutStatusPrimRow(40);
            Battle_DrawSpellName();
            Battle_DrawATBGauge();
            Battle_DrawStatusValue(number, 30);
            break;
        case 1:
        case 2:
            Battle_LayoutStatusPrimRow(32);
            Battle_DrawStatusSymbol(mode);
            Battle_DrawATBGauge();
            break;
        case 3: {
            Battle_LayoutStatusPrimRow(28);
            BattleSprite& label = Prims().valueLabel;
            Place(label, p.x + 28, p.y + 8);
            Link(kEntryOverlay, label);
            Battle_DrawStatusValue(number, 18);
            break;
        }
        case 4:
            Battle_LayoutStatusPrimRow(40);
            Battle_DrawStatusSymbol(4);
            Battle_DrawATBGauge();
            Battle_DrawStatusValue(number, 30);
            break;
        default:
            Battle_LayoutStatusPrimRow(32);
            Battle_DrawStatusSymbol(mode);
            Battle_DrawStatusValue(number, 22);
            break;
        }
    }
    const BattleAction* w = Weapon();
    if (w != nullptr) {
        const uint32_t slots = BattleTurnSlots(*w);
        if (slots == 2 || slots == 3) Battle_DrawTargetHighlight();
    }
}

void Battle_BuildStatusPrimHeader(const RenderObjectEntity* model, int32_t out_of_range) {
    // Without a model the origin keeps its earlier value, and the panel goes there.
    if (model == nullptr) return;
    BattleDisplayPrims& prims = Prims();
    BattleHudOrigin& p = g_BattleOverlayOrigin;
    const int32_t tx = model->projected_target_x;
    const int32_t ty = model->projected_target_y;
    // s and u point from the target towards the panel. A target at (100, 120) gives 1 and -1 and
    // puts the origin at (135, 85), where the pointer line ends. For targets on the right, 115 is
    // 35 plus the panel's width of 80, so the line meets the panel's right edge instead.
    const int32_t s = tx < kPointerSplitX ? 1 : -1;
    const int32_t u = ty > kPointerSplitY ? -1 : 1;
    p.x = tx < kPointerSplitX ? tx + 35 : tx - 115;
    p.y = ty > kPointerSplitY ? ty - 35 : ty + 35;

    LineF(prims.pointerLines[0], tx + 8 * s, ty + 8 * u, tx + 35 * s, ty + 35 * u, 224);
    Link(kEntryPointerLight, &prims.pointerLines[0]);
    LineF(prims.pointerLines[1], tx + 8 * s, ty + 8 * u + 1, tx + 35 * s, ty + 35 * u + 1, 96);
    Link(kEntryPointerDark, &prims.pointerLines[1]);

    const Rgb colour = out_of_range ? kOutOfRange : kInRange;
    BattleSprite& marker = prims.targetMarker;
    Place(marker, tx - 12, ty - 12);
    Colour(marker, colour);
    Link(kEntryMarker, marker);

    // The triangle turns in the screen plane through the geometry library.
    MATRIX m{};
    // 4096 is 1.0 in the library's fixed point. RotMatrixZ turns the matrix it is given, so it
    // must start as the identity.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    // A full turn is 4096 units, so 64 a frame brings the triangle round in 64 frames.
    RotMatrixZ(int32_t(g_FrameRngCounter * 64), &m);
    // The last corner is the origin, so the tip stays on the target while the base swings round
    // it.
    static constexpr int16_t kCorners[3][2] = {{-3, -16}, {3, -16}, {0, 0}};
    int32_t xy[3][2];
    for (int i = 0; i < 3; ++i) {
        const SVECTOR v{kCorners[i][0], kCorners[i][1], 0, 0};
        VECTOR r;
        ApplyMatrix(&m, &v, &r);
        xy[i][0] = tx + r.vx;
        xy[i][1] = ty + r.vy;
    }
    POLY_F3& t = prims.pointerTriangle;
    t.r0 = colour.r;
    t.g0 = colour.g;
    t.b0 = colour.b;
    t.x0 = int16_t(xy[0][0]);
    t.y0 = int16_t(xy[0][1]);
    t.x1 = int16_t(xy[1][0]);
    t.y1 = int16_t(xy[1][1]);
    t.x2 = int16_t(xy[2][0]);
    t.y2 = int16_t(xy[2][1]);
    Link(kEntryMarker, &t);
}

void Battle_LayoutStatusPrimRow(int32_t height) {
    BattleDisplayPrims& prims = Prims();
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    // Each tile is inset one pixel on every side of the one before, which leaves two one-pixel
    // borders round the innermost. Going inwards, each takes the next lower ordering entry.
    for (int32_t i = 0; i < 3; ++i) {
        TILE& t = prims.panelTiles[i];
        t.x0 = int16_t(p.x + i);
        t.y0 = int16_t(p.y + i);
        t.w = int16_t(80 - 2 * i);
        t.h = int16_t(height - 2 * i);
        Link(kEntryPanel - i, &t);
    }
}

void Battle_DrawSpellName() {
    // Draws the remaining shots as marks, not text. Category 2 shows one wide mark whatever the
    // number left.
    const BattleAction* w = Weapon();
    if (w == nullptr) return;
    BattleDisplayPrims& prims = Prims();
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    const uint32_t category = attack_rules::AmmoCategory(*w);
    if (category == 2) {
        BattleSprite& s = prims.shots[0];
        Texture(s, kSingleShotUv.x, kSingleShotUv.y, 8, 16);
        s.sprite.clut = GetClut(kHudClutX, kClutShotsCategory2);
        Place(s, p.x + 60, p.y + 4);
        Link(kEntryOverlay, s);
        return;
    }
    // Category 3 is tested before the cone mode and wins when both apply. Texture and palette are
    // set for each mark because the same sprites serve every weapon.
    int32_t u = kShotU;
    int32_t clut = kClutShots;
    if (category == 3) {
        u = kShotU + 4;
        clut = kClutShotsCategory3;
    } else if (BattleTurnMode(*w) == attack_rules::kModeCone) {
        u = kShotU + 8;
        clut = kClutShotsCone;
    }
    // No more than ten marks are shown, from right to left: the first at p.x + 64, the tenth at
    // p.x + 64 - 54 = p.x + 10.
    const int32_t shots = g_BattleRemainingActions < kBattleShotMarks ? g_BattleRemainingActions : kBattleShotMarks;
    for (int32_t i = 0; i < shots; ++i) {
        BattleSprite& s = prims.shots[i];
        Texture(s, u, kShotV, 4, 16);
        s.sprite.clut = GetClut(kHudClutX, clut);
        Place(s, p.x + 64 - 6 * i, p.y + 4);
        Link(kEntryOverlay, s);
    }
}

void Battle_DrawATBGauge() {
    const BattleAction* w = Weapon();
    if (w == nullptr) return;
    BattleDisplayPrims& prims = Prims();
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    Place(prims.ammoLabel, p.x + 8, p.y + 22);
    Link(kEntryOverlay, prims.ammoLabel);
    // Loaded rounds plus the inventory's figure for the category, less what the queue will still
    // use: 6 + 20 - 3 shows 23. A negative result is shown as 0.
    int32_t left = int32_t(attack_rules::LoadedAmmo(*w)) +
                   Inv_GetWeaponCategoryAmmoBase(int32_t(attack_rules::AmmoCategory(*w))) - QueuedAmmo(*w);
    if (left < 0) left = 0;
    Battle_DrawDecimalNumber(prims.ammoDigits, 4, p.x + 64, p.y + 21, left, 0);
}

void Battle_DrawStatusValue(int32_t value, int32_t dy) {
    BattleDisplayPrims& prims = Prims();
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    Place(prims.valueMarker, p.x + 8, p.y + dy);
    Link(kEntryOverlay, prims.valueMarker);
    Battle_DrawDecimalNumber(prims.valueDigits, 2, p.x + 64, p.y + dy - 1, value, 1);
}

void Battle_DrawDecimalNumber(BattleSprite* digits, int32_t count, int32_t x, int32_t y, int32_t value, int32_t mode) {
    if (digits == nullptr || count <= 0) return;
    int32_t largest = 9;
    // Builds the largest value the digits can show, 99 for two. The bound stops it at nine nines,
    // which still fits 32 bits.
    for (int32_t i = 1; i < count && largest < 100000000; ++i) largest = largest * 10 + 9;
    int32_t v = value < 0 ? 0 : (value > largest ? largest : value);
    // Mode 1 relies on s_markerColour being set for this overlay; its red becomes 190 in range and
    // 90 out of range.
    const Rgb colour =
        mode == 1 ? Rgb{uint8_t(s_markerColour.r + 40), s_markerColour.g, s_markerColour.b} : kNeutral;
    int32_t n = 0;
    do {
        BattleSprite& s = digits[count - 1 - n];
        Texture(s, (v % 10) * kDigitCell, kValueDigitRow, kDigitCell, kValueDigitHeight);
        Colour(s, colour);
        Place(s, x - kDigitStep * n, y);
        Link(kEntryOverlay, s);
        v /= 10;
        ++n;
    } while (v > 0 && n < count);
}

void Battle_DrawStatusSymbol(int32_t symbol) {
    if (symbol < 0 || symbol > 8) return;
    const BattleSymbolPoint size = g_BattleStatusSymbolSize[symbol];
    if (size.x == 0) return;
    BattleSprite& s = Prims().symbol;
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    Texture(s, g_BattleStatusSymbolUv[symbol].x, g_BattleStatusSymbolUv[symbol].y, size.x, size.y);
    Place(s, p.x + g_BattleStatusSymbolOffset[symbol].x, p.y + g_BattleStatusSymbolOffset[symbol].y);
    Link(kEntryOverlay, s);
}

void Battle_DrawTargetHighlight() {
    const BattleAction* w = Weapon();
    if (w == nullptr) return;
    BattleDisplayPrims& prims = Prims();
    const BattleHudOrigin p = g_BattleOverlayOrigin;
    const int32_t slots = int32_t(BattleTurnSlots(*w));
    for (int32_t i = 0; i < slots && i < kBattleCommandSlotMarks; ++i) {
        BattleSprite& s = prims.commandSlots[i];
        // The active slot counts from 1, the marks from 0. The chosen texture differs per mark,
        // while the idle one is shared.
        const bool chosen = g_BattleActiveTurnSlot == i + 1;
        Texture(s, chosen ? kSlotChosenU + 24 * i : kSlotIdleU, kSlotV, kSlotW, kSlotH);
        Place(s, p.x + 24 * i, p.y - 8);
        Link(kEntrySlots, s);
    }
}

// ---- Range ring ----

void Render_AnimationFrame() {
    FieldActor* player = g_PlayerEntity;
    const Combatant* core = battle_flow::PlayerCore();
    if (player == nullptr || core == nullptr) return;
    const int32_t f = g_BattleAttackAnimFrame;
    if (f == 0) battle_flow::SoundAt(player, kRingSound);
    // The value 1 in bits 4 and 5 replaces the weapon's range with a fixed reach, growing 20 units
    // a frame up to 200.
    const bool dark = ((uint32_t(core->stateFlags) >> 4) & 3) == 1;
    const int32_t range = core->action != nullptr ? core->action->range : 0;
    int32_t radius;
    int32_t angle;
    // The ring reaches full size in ten frames: a range of 5000 has radius 2000 on frame 4. It
    // turns 64 units a frame while growing and 16 after.
    if (f < kRingGrowFrames) {
        radius = dark ? f * kDarkReachStep : range * f / kRingGrowFrames;
        angle = f * 64;
    } else {
        radius = dark ? kDarkReachStep * kRingGrowFrames : range;
        angle = f * 16 + 10;
    }
    // Counted before the checks below, so the animation moves on even in a frame where the ring
    // cannot be drawn.
    ++g_BattleAttackAnimFrame;

    const int32_t offset = g_DrawPacketOffset;
    if (offset < 0 || offset > kBattleRingAreaBytes) return;
    uint32_t model_bytes = 0;
    RenderAnimFrame* model = RingModel(&model_bytes);
    uint8_t* area = g_GameState.render_buffers.animation[g_ActiveDrawSlot & 1];
    if (model == nullptr || area == nullptr) return;
    RenderAnimPositionInput at{};
    at.x = int16_t(player->pos_x >> 16);
    at.y = int16_t(player->pos_y >> 16);
    at.z = int16_t(player->pos_z >> 16);
    // Render_ResetGteScreenOffset has to follow, which is why the early returns come before this
    // call.
    Render_SetGteScreenOffset();
    // The ring model spans 16384 units at scale 1.0: the size argument is
    // the radius in whole units (16.16).
    const int32_t used = g_BattleRingDraw(model, model_bytes, &at, radius * 65536, angle, Ordering(),
                                                   area + offset, kBattleRingAreaBytes - offset);
    Render_ResetGteScreenOffset();
    // Packets added at this offset afterwards start behind the ring's.
    g_DrawPacketOffset = offset + used;
}
