#include "battle_fake.h"

void Save_InitSystem() { fakes::Record("Save_InitSystem"); }
