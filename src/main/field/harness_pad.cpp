// Scheduled pad input of the automation harness: the host's "--pad-at"
// schedule and the control stream's buttons turned into the buttons in force
// at each vertical blank, and what the pad mapping reads of them.
#include "field/harness.h"

uint16_t g_BootHostButtons;

namespace {

// Index of the next event not yet applied.
uint32_t s_NextPadEvent;
// An event has been applied that no pad read has seen yet.
bool s_ScheduleUnseen;
// An advance's buttons waiting for that read.
bool s_ControlWaiting;
uint16_t s_ControlButtons;

}  // namespace

void Boot_ApplyHostPadEvents(uint32_t vblank) {
    if (g_BootHostPadEvents == nullptr) return;
    // Events sharing a vertical blank all apply, so the last one listed wins.
    bool applied = false;
    while (s_NextPadEvent < g_BootHostPadEventCount && g_BootHostPadEvents[s_NextPadEvent].vblank <= vblank) {
        g_BootHostButtons = g_BootHostPadEvents[s_NextPadEvent].buttons;
        ++s_NextPadEvent;
        applied = true;
    }
    if (applied) {
        // The schedule's newer change replaces an advance still waiting.
        s_ScheduleUnseen = true;
        s_ControlWaiting = false;
    }
}

void Boot_SetHostControlButtons(uint16_t buttons) {
    // The game reads the pad once a frame, after the vertical blanks the
    // control point stopped in: replacing an event applied in them now would
    // drop its press before any read saw it.
    if (s_ScheduleUnseen) {
        s_ControlButtons = buttons;
        s_ControlWaiting = true;
        return;
    }
    g_BootHostButtons = buttons;
}

uint16_t Boot_TakeHostButtons() {
    const uint16_t seen = g_BootHostButtons;
    s_ScheduleUnseen = false;
    if (s_ControlWaiting) {
        g_BootHostButtons = s_ControlButtons;
        s_ControlWaiting = false;
    }
    return seen;
}

void Boot_ResetHostPadEventsForTest() {
    s_NextPadEvent = 0;
    g_BootHostButtons = 0;
    s_ScheduleUnseen = false;
    s_ControlWaiting = false;
    s_ControlButtons = 0;
}
