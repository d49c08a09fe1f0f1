// Least bodies of the menu screens', the card manager's and the item code's
// services that the menu frame and the menu reset call, until those are
// written: no screen flag set, no swap pending, no card dialog, no result.
#include "lumo/standin.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/status_panels.h"
#include "save/save.h"

// The storage menu's help texts come with the storage screens; until then
// every row names misc text 0.
LUMO_STANDIN uint16_t g_MenuContextHelpTextIds[kMenuStorageHelpRows];
