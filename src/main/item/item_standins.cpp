// Least bodies of the inventory's services until they are written.
#include "item/inventory.h"
#include "lumo/standin.h"
#include "menu/widget.h"

// The hook itself does nothing; the ring only lets tests see the guards.
int32_t g_InvAssertRecord[kInvAssertRecordSize];
uint32_t g_InvAssertRecordCount;

LUMO_STANDIN void Inv_BoundsCheckAssertStub(int32_t code) {
    g_InvAssertRecord[g_InvAssertRecordCount % kInvAssertRecordSize] = code;
    ++g_InvAssertRecordCount;
}

// The item screens' weapon flag (1 weapons, 0 armour), set by the top menu.
LUMO_STANDIN int32_t g_InvItemUsableFlag;
