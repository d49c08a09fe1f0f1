// Least bodies of the item actions the transfers call, until those are
// written: no mask is kept, and an entry may be picked unless it is locked,
// the equipped weapon, or the last melee weapon.
#include "item/inventory_commands.h"
#include "lumo/standin.h"
#include "menu/save_state.h"

LUMO_STANDIN void Inv_RebuildSelectableMask() {}

LUMO_STANDIN int32_t Inv_IsSlotSelectable(int32_t index) {
    const ItemDataRecord* r = Inv_LookupActiveListData(index);
    if (r == nullptr) return 1;
    if ((r->flags & ITEM_FLAG_LOCKED) != 0) return 0;
    if (g_InvItemPtr == g_SaveRuntimeState.player.runtime.inventory.slots &&
        index == g_SaveRuntimeState.player.ilka.equipped_weapon_slot) {
        return 0;
    }
    if (r->kind == ITEM_KIND_MELEE) return Inv_CountByCategory(ITEM_KIND_MELEE) > 1 ? 1 : 0;
    return 1;
}
