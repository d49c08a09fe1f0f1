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

// Pair registration by the game's renderer: `a` and `b` are the addresses of
// one object's packet in each of the two packet areas (nothing is registered
// unless both are given). Ensure keeps a live pair of the two, with its
// history, or registers one; the background variants also mark the live pair
// of `a` as moving with the camera.
void Lumo_GpuRegisterInterpolationPair(const void* a, const void* b);
void Lumo_GpuEnsureInterpolationPair(const void* a, const void* b);
void Lumo_GpuRegisterInterpolationBackgroundPair(const void* a, const void* b);
void Lumo_GpuEnsureInterpolationBackgroundPair(const void* a, const void* b);

// Whether 60 Hz presentation is in effect, whether it is requested, and the
// in-between frames presented so far.
int Lumo_GpuGetFrameInterpolation();
int Lumo_GpuGetFrameInterpolationRequested();
uint64_t Lumo_GpuGetInterpolatedPresentCount();

// Makes sure the in-between target exists at the current internal
// resolution (false: none, or its first copy could not be confirmed).
bool InterpEnsureTarget();
// Waits for the GPU and releases the in-between target, then resets the
// frame's interpolation state; false (everything kept) when the wait fails.
bool InterpReleaseTarget();

// The frame protocol's bodies. The entry points above only forward to them
// (in their own file, which tests that record the protocol replace); the
// renderer's own resets call InterpReset directly.
void InterpBeginFrame();
void InterpSetCamera(int x, int y);
void InterpPreparePresent(int next_y);
void InterpReset();
void InterpClearPackets();

// Test seam: sees every announced queue copy before interpolation does.
using InterpCopyHook = void (*)(const void* from, void* to);
InterpCopyHook Interp_SetCopyHookForTest(InterpCopyHook hook);
// Test seam: the last registration serial given out (the next one follows it).
void Interp_SetSerialForTest(uint32_t serial);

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
