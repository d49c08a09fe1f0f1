// Least bodies of the console graphics library until it is written: nothing
// is drawn, and ordering tables are left as the caller built them.
#include "libgpu/libgpu.h"
#include "lumo/standin.h"

// Answers the graphics calls with fixed results: status calls return 0 and the Put calls hand back
// their argument, while the two SetDef functions really fill in an environment.
LUMO_STANDIN int ResetGraph(int) { return 0; }
LUMO_STANDIN int SetGraphDebug(int) { return 0; }
LUMO_STANDIN int DrawSync(int) { return 0; }
LUMO_STANDIN void SetDispMask(int) {}
LUMO_STANDIN DISPENV* PutDispEnv(DISPENV* env) { return env; }
LUMO_STANDIN DISPENV* SetDefDispEnv(DISPENV* env, int x, int y, int w, int h) {
    *env = DISPENV{};
    // The screen rectangle and the flags stay zero from the clear above.
    env->disp = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    return env;
}
LUMO_STANDIN DRAWENV* PutDrawEnv(DRAWENV* env) { return env; }
LUMO_STANDIN DRAWENV* SetDefDrawEnv(DRAWENV* env, int x, int y, int w, int h) {
    *env = DRAWENV{};
    env->clip = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    // The drawing offset equals the clip corner, so coordinate (0, 0) lands on the area's top
    // left.
    env->ofs[0] = static_cast<int16_t>(x);
    env->ofs[1] = static_cast<int16_t>(y);
    env->tpage = 10;
    env->dtd = 1;
    // A height of 240 sets dfe, 480 clears it.
    env->dfe = h <= 256 ? 1 : 0;
    return env;
}
LUMO_STANDIN int ClearImage(RECT*, uint8_t, uint8_t, uint8_t) { return 0; }
LUMO_STANDIN int LoadImage(RECT*, const uint32_t*) { return 0; }
LUMO_STANDIN int StoreImage(RECT*, uint32_t*) { return 0; }
// Returns the address of the last entry, so n must be at least 1; the reversed form returns the
// first.
LUMO_STANDIN OT_TYPE* ClearOTag(OT_TYPE* ot, int n) { return ot + (n - 1); }
LUMO_STANDIN OT_TYPE* ClearOTagR(OT_TYPE* ot, int) { return ot; }
LUMO_STANDIN void DrawOTag(const void*) {}
LUMO_STANDIN void DrawOTagEnv(const void*, DRAWENV*) {}
LUMO_STANDIN void DrawPrim(const void*) {}
