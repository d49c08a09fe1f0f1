// Seam for tests: empties the phone registry, its conditions and the heard
// record between tests of one process.
#pragma once

void vn_phone_service_clear_for_tests(void);
