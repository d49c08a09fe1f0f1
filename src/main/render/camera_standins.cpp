// Least state of the field camera until it is written.
#include "lumo/standin.h"
#include "render/camera.h"

namespace {
// An identity basis: pad-relative velocities are world velocities until the
// camera sets its own.
constexpr GeomScrollRecord IdentityBasis() {
    GeomScrollRecord r{};
    for (int i = 0; i < 3; ++i) r.position.cameraBasis[i][i] = 4096;
    return r;
}
}  // namespace

LUMO_STANDIN constinit GeomScrollRecord g_GeomScroll = IdentityBasis();
LUMO_STANDIN void Render_UpdateScrollPosition(const int32_t*, int32_t, int32_t) {}
LUMO_STANDIN void Render_StepCameraTransition() {}
LUMO_STANDIN void Render_SetViewport(const int32_t*) {}
LUMO_STANDIN int32_t Render_SetScrollMode(int32_t, int32_t, int32_t, int32_t) { return 0; }
LUMO_STANDIN int32_t Render_LoadGeomState(int32_t) { return 0; }
