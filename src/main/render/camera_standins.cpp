// Least state of the field camera until it is written.
#include "lumo/standin.h"
#include "render/camera.h"

LUMO_STANDIN void Render_UpdateScrollPosition(const int32_t*, int32_t, int32_t) {}
LUMO_STANDIN void Render_StepCameraTransition() {}
LUMO_STANDIN void Render_SetViewport(const int32_t*) {}
LUMO_STANDIN int32_t Render_SetScrollMode(int32_t, int32_t, int32_t, int32_t) { return 0; }
