// Fakes of the battle services the field engine calls.
#pragma once

#include "battle/battle.h"
#include "fake_support.h"
