// The battle's enemies, display and script interface, the player's per-frame
// battle status, the message strips and the battle item list, recorded (see
// battle_parts_fake.h, which holds the mock both groups share).
#pragma once

#include "battle_parts_fake.h"
