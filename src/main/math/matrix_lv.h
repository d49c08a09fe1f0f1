// Matrix times a 32-bit vector on the geometry coprocessor, at full precision.
#pragma once

#include "libgte/libgte.h"

// out = matrix x v (the 3 x 3 part, 4.12), each component the floor of the
// exact product over 4096, kept to 32 bits; returns out. The coprocessor's
// rotation registers, IR and MAC hold the last pass afterwards. `out` may be
// `v`.
VECTOR* ApplyMatrixLV(const MATRIX* matrix, const VECTOR* v, VECTOR* out);
