#include "battle_fake.h"

#include <string>

void Save_InitSystem() { fakes::Record("Save_InitSystem"); }
void Battle_InitEquipLists(FieldActor*) { fakes::Record("Battle_InitEquipLists"); }
void Battle_Update() { fakes::Record("Battle_Update"); }
void Inv_OpenIlkaItemList(int32_t in_battle) {
    fakes::Record(("Inv_OpenIlkaItemList(" + std::to_string(in_battle) + ")").c_str());
}
