// The menus' feature mask: which top-menu actions the story allows, and the
// walk from a row of the top list to its action. Kept apart from the screens
// so that the story's opcodes and the new game reach it without the menus.
#include "item/inventory.h"
#include "menu/status_panels.h"
#include "save/save.h"

int32_t g_MenuItemContextFlag;
int32_t g_MenuSelectionLocked;

namespace {
constexpr int32_t kActionCount = 9;
}  // namespace

// ---- Mask and action walk ----

void Menu_ClampRange(int32_t value) {
    const int32_t mask = value & kMenuMaskAll;
    g_MenuItemContextFlag = mask != 0 ? mask : kMenuMaskAll;
}

int32_t Menu_GetItemContextFlag() { return g_MenuItemContextFlag; }

int32_t Menu_GetModeItemMask() {
    return g_MenuItemContextFlag & (Menu_GetBattleEquipMode() != 0 ? kMenuMaskBattle : kMenuMaskField);
}

int32_t Menu_ActionOfCell(int32_t mask, int32_t cell) {
    int32_t left = cell;
    for (int32_t bit = 0; bit < kActionCount; ++bit) {
        if ((mask & (1 << bit)) == 0) continue;
        if (left == 0) return bit;
        --left;
    }
    return kMenuActionMod;
}

