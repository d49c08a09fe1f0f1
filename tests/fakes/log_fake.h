// Observer of the layer's real log sink: every message is also recorded in the
// call log as "<level letter> <message>", e.g. "W unsupported command E7" (the
// source file, line and function are left out so tests do not depend on them).
#pragma once

#include "fake_support.h"
#include "lumo/log.h"
