// Destination-map selection (the shuffled tower floors).
#pragma once

int Menu_IsEquipSlotActive();
void Menu_ResetEquipSlotState();
int Menu_ConsumeEquipSlotFlag();
