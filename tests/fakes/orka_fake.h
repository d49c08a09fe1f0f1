// Fakes of the sound driver's start, stop and commands.
#pragma once

#include "fake_support.h"
#include "orka/orka.h"
