// Least bodies of the video-memory state that the HD-model matcher keeps,
// until it is written: no page is registered.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"

LUMO_STANDIN MurnPage murn_pages[64] = {};
LUMO_STANDIN int murn_pages_count = 0;
LUMO_STANDIN uint64_t murn_generation = 1;
LUMO_STANDIN uint64_t murn_resolved_generation[64] = {};
