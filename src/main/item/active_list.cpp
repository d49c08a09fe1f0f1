// The sound output option of the configuration screen (the row chosen and
// the sound driver's playback mode it selects), and the item row every list
// of items in the menus draws: icon, name, full-magazine mark and the loaded
// ammunition, for an entry of the active list, a lone record or an entry of
// the found-items list.
#include <algorithm>

#include "draw/print.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "orka/orka.h"

int32_t g_MenuActionSubmenuSel;
// The item screens' weapon flag (1 weapons, 0 armour), set by the top menu,
// the arrange lists and the detail panel.
int32_t g_InvItemUsableFlag;

// The EXP review's and the level-up result's values, filled by the EXP grant
// and the script's bonus points and shown by the screens; they live here,
// outside the screens a fake may replace, since the grant fills them too.
int32_t g_MenuPendingTotalExp;
int32_t g_MenuExpAllocTarget;
int32_t g_MenuExpReviewLevel;
int32_t g_MenuLevelUpAnimTimer;
int32_t g_MenuLevelDisplayValue;
int32_t g_MenuLevelDisplayTarget;
int32_t g_MenuHpMaxDisplayValue;
int32_t g_MenuHpMaxDisplayTarget;
int32_t g_MenuHpMaxAnimTimer;
int32_t g_BonusPointDisplayValue;
int32_t g_MenuBonusPointDisplayTarget;
MenuBonusStatWorkspace g_MenuBonusStatWorkspace;
int32_t g_MenuBonusPointBarAnimActive;
int32_t g_BonusPointBarAnimProgress;
int32_t g_BonusPointBarAnimStep;
int32_t g_MenuStatBarWidths[kMenuStatBars];
int32_t g_MenuStatBarSettleTimers[kMenuStatBars];

// The item pick's modes and its data: the menu reset, the help panel and the
// item code read and clear them, so they live outside the screens a fake may
// replace.
int32_t g_MenuItemSelectFlag;
int32_t g_MenuItemUseMode;
int32_t g_MenuItemRenameMode;
int32_t g_MenuItemDiscardMode;
int32_t g_MenuLayoutLocked;
int32_t g_MenuSourceItemSlot = -1;
int32_t g_MenuSourceItemList;
int32_t g_MenuStatItemStatIndex;
int32_t g_MenuStatItemAmount;
int32_t g_StatBaseTable[kMenuToolKinds];
int32_t g_MenuSelectedItemIndex;
int32_t g_MenuSelectedItemList;
int32_t g_MenuSelectedItemSlot = -1;
int32_t g_BonusPointSpendStat;
int32_t g_BonusPointSpendWorkingValue;
int32_t g_BonusPointSpendCurrentValue;
ItemDataRecord g_BonusPointSpendItemCopy;
ItemDataRecord g_MenuItemUseSelectedItemSnapshot;

// The menus' consistency checks report here and carry on; the last codes are
// kept in a small ring so that a test can see which check was reached.
int32_t g_InvAssertRecord[kInvAssertRecordSize];
uint32_t g_InvAssertRecordCount;

void Inv_BoundsCheckAssertStub(int32_t code) {
    g_InvAssertRecord[g_InvAssertRecordCount % kInvAssertRecordSize] = code;
    ++g_InvAssertRecordCount;
}

namespace {
constexpr int32_t kRowMono = 0;
constexpr int32_t kDriverMono = 1;    // the driver's message 0x81
constexpr int32_t kDriverStereo = 0;  // the driver's message 0x80

// Item row layout.
constexpr int32_t kSpriteFullMark = 105;
constexpr int32_t kLastGunKind = 7;
constexpr int32_t kLastItemKind = 18;     // kinds above are ammunition records
constexpr int32_t kGunSpriteBase = 26;    // guns: max(kind, 5) + 26
constexpr int32_t kGunSpriteLeast = 5;
constexpr int32_t kAmmoSpriteBase = 12;   // ammunition: kind + 12
constexpr int32_t kShownRoundsMax = 999;  // three digits
constexpr int32_t kNameIndent = 18;
constexpr int32_t kAmmoIndent = 86;
constexpr int32_t kAmmoDrop = 5;
}  // namespace

int32_t Menu_GetActionSubmenuSelection() { return g_MenuActionSubmenuSel; }

void Menu_SetActionSubmenuSelection(int32_t row) {
    g_MenuActionSubmenuSel = row;
    Orka_Cmd_80_81_82(row == kRowMono ? kDriverMono : kDriverStereo);
}

// ---- Item rows ----

void Menu_DrawSlotRow(const ItemDataRecord* record, const uint8_t* name) {
    if (record == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t kind = record->kind;
    if (kind <= kLastGunKind) {
        // A magazine larger than three digits can show is full at 999.
        const int32_t capacity = record->bonusStats[2] + record->baseStats[2];
        if (record->ammo == std::min(capacity, kShownRoundsMax)) Draw_AllocSprite(kSpriteFullMark);
    }
    Draw_AllocSprite(record->iconId - 1);
    Draw_OffsetCursor(kNameIndent, 0);
    const uint8_t* label = name;
    vn_hook_dispatch(VN_HOOK_SLOT_ROW, &label);
    Draw_PrintRawText(label);  // nothing for a null label
    if ((kind >= 1 && kind <= kLastGunKind) || kind > kLastItemKind) {
        Draw_OffsetCursor(kAmmoIndent, 0);
        Draw_AllocSprite(kind <= kLastGunKind ? std::max(kind, kGunSpriteLeast) + kGunSpriteBase
                                              : kind + kAmmoSpriteBase);
        Draw_OffsetCursor(0, kAmmoDrop);
        Draw_PrintNumberWidth3(record->ammo);
    }
    Draw_SetCursor(x, y);
}

void Menu_DrawActiveListSlot(int32_t slot) {
    // The list is read afresh: a mod may have pointed it elsewhere.
    if (g_InvItemPtr == nullptr || slot < 0 || slot >= g_InvSlotLimit) return;
    if (const ItemDataRecord* record = Inv_LookupActiveListData(slot)) {
        Menu_DrawSlotRow(record, Inv_LookupActiveListDisplayData(slot));
    }
    VnHookSlotDrawn drawn{g_InvItemPtr, slot};
    vn_hook_dispatch(VN_HOOK_SLOT_DRAWN, &drawn);
}

void Menu_CursorRenderData(const ItemDataRecord* record) {
    Menu_DrawSlotRow(record, Inv_LookupRecordDisplayName(record));
}

// ---- The found-items list ----

int32_t Menu_GetBattleCount() { return g_InvActiveListCount; }

int32_t Menu_GetBattleCountEntry(int32_t i) {
    return i >= 0 && i < std::min(g_InvActiveListCount, kInvRewardListMax) ? g_InvActiveListItems[i] : 0;
}
