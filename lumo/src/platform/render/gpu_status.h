// The GPU renderer's status queries and the entry points of a CPU material
// path that this build does not provide (fixed answers).
#pragma once

#include <cstdint>

// 1 once the first GPU error happened.
int Lumo_GpuFailed();
// The first error text ("stage: text"); empty before one.
const char* Lumo_GpuFirstError();
// 1 when submitted GPU work may still be running (objects are then kept).
int Lumo_GpuRetirementUncertain();
// The measured presentation rate; 0 until presentation measures one.
float Lumo_GpuGetPresentedFps();

int Lumo_CpuGeometryAvailable();
// 0 for scale 1, -1 for any other.
int Lumo_CpuGeometryConfigure(unsigned scale);
unsigned Lumo_CpuGeometryRequested();
unsigned Lumo_CpuGeometryEffective();
uint64_t Lumo_CpuGeometryFrames(unsigned scale);
uint64_t Lumo_CpuGeometryFallbacks(int reason);

int Lumo_CpuFieldMaterialAvailable();
// Stores the request (a bad directory is refused: empty and disabled); 0.
int Lumo_CpuFieldMaterialConfigure(int enabled, const char* directory);
const char* Lumo_CpuFieldMaterialDirectory();
// The 2 x 2 material samples of texel (px, py) of a 16 x 16 sprite; 1 with
// four 15-bit pixels in `out`, else 0.
int Lumo_CpuMaterialSample2x(int px, int py, uint16_t native, uint16_t* out);
void Lumo_CpuMaterialEndPrimitive();
// Logs the summary line, resets the software rasterizer's material state and
// empties the cache.
void CpuMaterialReset();

// Test seams: the stored request and the counters.
int CpuMaterialRequestedForTest();
const char* CpuMaterialDirectoryForTest();
