// Scheduled pad input of the automation harness: the host's "--pad-at"
// schedule turned into the buttons in force at each vertical blank.
#include "field/harness.h"

uint16_t g_BootHostButtons;

namespace {

// Index of the next event not yet applied.
uint32_t s_NextPadEvent;

}  // namespace

void Boot_ApplyHostPadEvents(uint32_t vblank) {
    if (g_BootHostPadEvents == nullptr) return;
    // Events sharing a vertical blank all apply, so the last one listed wins.
    while (s_NextPadEvent < g_BootHostPadEventCount && g_BootHostPadEvents[s_NextPadEvent].vblank <= vblank) {
        g_BootHostButtons = g_BootHostPadEvents[s_NextPadEvent].buttons;
        ++s_NextPadEvent;
    }
}

void Boot_ResetHostPadEventsForTest() {
    s_NextPadEvent = 0;
    g_BootHostButtons = 0;
}
