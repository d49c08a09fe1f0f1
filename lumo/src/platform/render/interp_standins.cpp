// Least bodies of frame interpolation until it is written: never in effect.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/interp.h"

LUMO_STANDIN void Lumo_GpuBeginInterpolationFrame() {}
LUMO_STANDIN void Lumo_GpuSetInterpolationCamera(int, int) {}
LUMO_STANDIN void Lumo_GpuPrepareInterpolatedPresent(int) {}
LUMO_STANDIN void Lumo_GpuResetInterpolation() {}
LUMO_STANDIN void Lumo_GpuClearInterpolationPackets() {}
LUMO_STANDIN void Lumo_GpuCopyInterpolationPacket(const void*, void*) {}

// The in-between frame's state read by the batch flush: off, no target.
LUMO_STANDIN bool interpolation_enabled = false;
LUMO_STANDIN GpuTexture interpolated_vram;
LUMO_STANDIN unsigned interpolated_scale = 0;
LUMO_STANDIN Vertex interpolated_vertices[kBatchVertices];
LUMO_STANDIN bool interp_pair_ready = false;
LUMO_STANDIN uint32_t interp_matches = 0;
LUMO_STANDIN float ws_mid_shift[2] = {0.0f, 0.0f};
LUMO_STANDIN float ws_mid_qx[2] = {0.0f, 0.0f};
LUMO_STANDIN float ws_mid_qy[2] = {0.0f, 0.0f};

// What presentation reads: no in-between frame is ever prepared.
LUMO_STANDIN int interp_next_y = -1;
LUMO_STANDIN uint32_t interp_phase = 0;
LUMO_STANDIN bool interpolation_requested = false;
LUMO_STANDIN bool interp_present_mid = false;
LUMO_STANDIN uint64_t interpolated_present_count = 0;
