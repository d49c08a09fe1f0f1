// Least body of the sound library until it is written.
#include "libspu/libspu.h"
#include "lumo/standin.h"

LUMO_STANDIN void SpuInit() {}
