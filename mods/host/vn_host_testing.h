// Test seam of the mod host: forget every start so that a test can start the
// host again, on a mod table of its own.
#pragma once

#include "vn_host.h"
#include "vn_mods.h"

struct VnHostTestSeam {
    const VnMod* const* mods;  // NULL: the built-in table
};

// Drops all host state (closing both logs) and uses the seam from now on.
void vn_host_test_reset(const VnHostTestSeam& seam);
// The state mod i ended in at start, -1 outside the counted mods.
int vn_host_test_state(int i);
