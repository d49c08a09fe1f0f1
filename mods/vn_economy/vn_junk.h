// The economy mod's Junk wallet as other mods and the host reach it: the
// service "junk", version 1. Looked up at every use; absent while the
// economy mod does not run.
#pragma once

#include <cstdint>

struct VnJunkApi {
    int (*enabled)();              // the "Junk economy" switch
    uint32_t (*junk)();            // the counter, 0 to 99999
    int (*spend)(uint32_t n);      // 1 when the counter held n and lost it; else 0, unchanged
    void (*give)(uint32_t n);      // adds n, saturating at 99999
    int (*armor_has)(int effect);  // the equipped armour carries that effect
    uint32_t (*price)(uint32_t base);
    int (*hollis_waiting)();
    int (*handin_blocked)();
};
