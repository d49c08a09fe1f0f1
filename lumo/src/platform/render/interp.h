// Frame interpolation: the renderer's in-between frames at 60 Hz.
#pragma once

#include <cstdint>

void Lumo_GpuBeginInterpolationFrame();
void Lumo_GpuSetInterpolationCamera(int x, int y);
void Lumo_GpuPrepareInterpolatedPresent(int next_y);
void Lumo_GpuResetInterpolation();
void Lumo_GpuClearInterpolationPackets();
// The packet queue copied the word at `from` into the queue slot `to`.
void Lumo_GpuCopyInterpolationPacket(const void* from, void* to);

// The in-between frame's renderer state (target, vertex copy) that the batch
// flush reads is declared with the renderer's other GL state in gpu_internal.h.

// What presentation reads and steps of the in-between frame: the row the next
// display switch shows (-1 none), 0 until the first present after the
// preparation and 1 after it, the host's request, whether this present shows
// the in-between frame, and the in-between frames presented so far.
extern int interp_next_y;
extern uint32_t interp_phase;
extern bool interpolation_requested;
extern bool interp_present_mid;
extern uint64_t interpolated_present_count;
