// The GPU renderer around the packet queue in tests: the queue dispatches to a
// draw backend table the test chooses (the software rasterizer unless one is
// installed, whatever LUMO_HEADLESS says), and the display operations are
// recorded in the call log, e.g. "Draw_DisplayArea(64,0)".
#pragma once

#include "fake_support.h"
#include "platform/render/draw_backend.h"

namespace fakes {

// Installs `backend` as the target of the drawing operations while it lives.
class UseDrawBackend {
public:
    explicit UseDrawBackend(const DrawBackend* backend);
    ~UseDrawBackend();
    UseDrawBackend(const UseDrawBackend&) = delete;
    UseDrawBackend& operator=(const UseDrawBackend&) = delete;

private:
    const DrawBackend* previous_;
};

}  // namespace fakes
