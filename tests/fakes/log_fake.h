// Fake of the layer's log sink: every message is recorded in the call log as
// "<level letter> <message>", e.g. "W unsupported command E7" (the source
// file, line and function are left out so tests do not depend on them); the
// line also goes to standard error as the real sink writes it.
#pragma once

#include "fake_support.h"
#include "lumo/log.h"
