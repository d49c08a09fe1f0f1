// Least bodies of CD audio streaming until it is written: no stream runs.
#include "lumo/cd_audio.h"
#include "lumo/standin.h"

LUMO_STANDIN int Lumo_CdPullSamples(int16_t*, int) { return 0; }
