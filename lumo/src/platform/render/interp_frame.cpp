// The frame protocol of frame interpolation as the field frame loop calls it:
// a file of its own so that tests recording that protocol can replace it
// whole while the renderer's interpolation stays real.
#include "platform/render/interp.h"

void Lumo_GpuBeginInterpolationFrame() { InterpBeginFrame(); }
void Lumo_GpuSetInterpolationCamera(int x, int y) { InterpSetCamera(x, y); }
void Lumo_GpuPrepareInterpolatedPresent(int next_y) { InterpPreparePresent(next_y); }
void Lumo_GpuResetInterpolation() { InterpReset(); }
void Lumo_GpuClearInterpolationPackets() { InterpClearPackets(); }
