// Fake of the console sound library front end, whole: the boot's start of the
// library is recorded in the call log and does nothing else.
#pragma once

#include "fake_support.h"
#include "libspu/libspu.h"
