// Test seam of the game binding: forget it so that a test can bind again.
#pragma once

#include "host/vn_api_native.h"

// Drops the host's copy of the binding; the next bind is treated as the first.
void vn_api_native_test_unbind();
