// Least bodies of the item screens' grid until it is written.
#include "item/inventory.h"
#include "lumo/standin.h"

LUMO_STANDIN int16_t* g_InvActiveItemList = nullptr;
