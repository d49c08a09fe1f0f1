// Frame interpolation: the renderer's in-between frames at 60 Hz.
#pragma once

void Lumo_GpuBeginInterpolationFrame();
void Lumo_GpuSetInterpolationCamera(int x, int y);
void Lumo_GpuPrepareInterpolatedPresent(int next_y);
void Lumo_GpuResetInterpolation();
void Lumo_GpuClearInterpolationPackets();
// The packet queue copied the word at `from` into the queue slot `to`.
void Lumo_GpuCopyInterpolationPacket(const void* from, void* to);

// The in-between frame's renderer state (target, vertex copy) that the batch
// flush reads is declared with the renderer's other GL state in gpu_internal.h.
