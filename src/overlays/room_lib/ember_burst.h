// The ember task record that scenes E19 (its ember flare) and E22 (its ember
// drift) both run: one declaration for the two modules.
#pragma once

#include <cstdint>

struct SceneE22EmberBurst {
    int16_t x, y, z;  // the embers' centre
    int16_t reserved06;
    int16_t state;  // 0 rise, 1 erupt, 2 strike (E19) or fade (E22)
    int16_t timer;
    int16_t glow;
};
static_assert(sizeof(SceneE22EmberBurst) == 14);
