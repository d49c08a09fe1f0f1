// The console graphics library's queue entries for a program that does not
// link the layer's queue (its tables name the whole renderer): GPU_cw points
// the queue table at the upload sink of tests/fuzz/gpu_upload_sink.h, which
// reads every pixel of every upload and nothing else; the renderer's dynamic
// lighting option is off, as it starts.
#include "tests/fuzz/gpu_upload_sink.h"

int _addque2(GpuQueueOp, uintptr_t, int, uintptr_t) { return 0; }
int _exeque() { return 0; }
int lumo_gpu_version(int) { return 0; }

void GPU_cw(GpuVtable* table) {
    (void)table;
    fuzz::InstallUploadSink();
}

int Lumo_VideoGetDynamicLighting() { return 0; }
