// Least bodies of the video-memory state that the HD-model matcher and the
// dialogue-font watches keep, until they are written: no page is registered
// and no watch is bound.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"

LUMO_STANDIN MurnPage murn_pages[64] = {};
LUMO_STANDIN int murn_pages_count = 0;
LUMO_STANDIN uint64_t murn_generation = 1;
LUMO_STANDIN uint64_t murn_resolved_generation[64] = {};
LUMO_STANDIN NativeFontWatch dialogue_watches[2] = {};
