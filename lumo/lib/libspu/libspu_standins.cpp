// Least bodies of what the sound library needs from its neighbours until they
// are written.
#include "libspu/libspu.h"
#include "lumo/standin.h"

// The layer's DMA priority word: nothing on the desktop reads it yet.
LUMO_STANDIN uint32_t _dma_dpcr = 0;
