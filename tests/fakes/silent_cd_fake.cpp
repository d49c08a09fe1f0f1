// The CD drive for programs that do not link it (the sound driver's
// stand-alone fuzz and thread-sanitizer programs): the disc input mix is
// accepted and the disc audio stream is silent, so the sound processor mixes
// only the driver's voices.
#include "libcd/libcd.h"
#include "lumo/cd_audio.h"

int CdMix(CdlATV*) { return 1; }

int Lumo_CdPullSamples(int16_t*, int) { return 0; }
