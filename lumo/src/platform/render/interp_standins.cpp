// Least bodies of frame interpolation until it is written: never in effect.
#include "lumo/standin.h"
#include "platform/render/interp.h"

LUMO_STANDIN void Lumo_GpuBeginInterpolationFrame() {}
LUMO_STANDIN void Lumo_GpuSetInterpolationCamera(int, int) {}
LUMO_STANDIN void Lumo_GpuPrepareInterpolatedPresent(int) {}
LUMO_STANDIN void Lumo_GpuResetInterpolation() {}
LUMO_STANDIN void Lumo_GpuClearInterpolationPackets() {}
LUMO_STANDIN void Lumo_GpuCopyInterpolationPacket(const void*, void*) {}
