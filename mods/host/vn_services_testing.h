// Test seam of named events and services: forget every name and service so
// that a host started again begins with empty tables.
#pragma once

void vn_services_test_reset();
