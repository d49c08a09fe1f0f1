// Least bodies of the destination-map selection until it is written.
#include "field/map_select.h"
#include "lumo/standin.h"

LUMO_STANDIN int Menu_IsEquipSlotActive() { return 0; }
LUMO_STANDIN void Menu_ResetEquipSlotState() {}
LUMO_STANDIN int Menu_ConsumeEquipSlotFlag() { return 255; }
