// Test seam of the toasts: the clock and the presenter calls they use, and
// what they were last asked to show.
#pragma once

#include <cstdint>

struct VnSurface;

struct VnToastOps {
    uint64_t (*now_ms)();
    int (*font_ready)();
    int (*window_size)(int* w, int* h);
    int (*show)(const VnSurface* surface, int x, int y, float dim);
    void (*hide)();
};
// Null, or a null member, restores the host's own.
void vn_toast_set_ops_for_test(const VnToastOps* ops);

// The number of toasts raised since the last clear, and the text of the
// newest (`back` 0; NULL for anything older, or when none was raised).
int vn_toast_recorded_count();
const char* vn_toast_recorded(int back);
// Forgets every toast (none shown, none blocked) and the count.
void vn_toast_recorded_clear();
