// Item rows of the lists beside the bag: an entry of the other list (the
// found items or a storage), dimmed while it may not be picked, and the two
// records of an ammunition move, which show the rounds as they are moved.
#include "draw/print.h"
#include "item/inventory.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"

namespace {
constexpr int32_t kComparisonRowStep = 24;
}  // namespace

void Menu_DrawArmorItemDetail(int32_t slot) {
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(1);
    if (Inv_LookupActiveListData(slot) != nullptr) {
        const int32_t dimmed = g_DrawTextDimmed;
        g_DrawTextDimmed = Inv_TestSelectionBit(slot) == 0 ? 1 : 0;
        Menu_DrawActiveListSlot(slot);
        g_DrawTextDimmed = dimmed;
    }
    Inv_SelectActiveList(wasOverride);
}

void Menu_DrawWeaponComparisonPanel() {
    // Nothing until a move has recorded its pair.
    if (g_InvCompareLeftItem == nullptr || g_InvCompareRightItem == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Menu_CursorRenderData(&g_InvCompareSlotLeft);
    Draw_SetCursor(x, y + kComparisonRowStep);
    Menu_CursorRenderData(&g_InvCompareSlotRight);
    Draw_SetCursor(x, y);
}
