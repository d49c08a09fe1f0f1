/*
 * Replaces the graphics library with functions that log or ignore drawing and move no pixels. The
 * environment setters and packet builders do fill in their structures, because the code under test
 * reads or links them. Some calls also go to GpuMock, which can replace the result; without it the
 * environment calls return the pointer they were given.
 */
#include "gpu_fake.h"

#include <string>

namespace {
// Puts the argument into the entry, as in "ResetGraph(3)", where the shared macros log the bare
// name.
void RecordArg(const char* name, int arg) { fakes::Record((std::string(name) + "(" + std::to_string(arg) + ")").c_str()); }
}  // namespace

int ResetGraph(int mode) {
    RecordArg("ResetGraph", mode);
    return 0;
}
int SetGraphDebug(int) { return 0; }
int DrawSync(int) {
    fakes::Record("DrawSync");
    return 0;
}
void SetDispMask(int mask) { RecordArg("SetDispMask", mask); }
FAKE_RET(GpuMock, DISPENV*, PutDispEnv, (DISPENV * env), (env), env)
// The display environment in force: none put yet.
DISPENV* GetDispEnv(DISPENV* env) {
    *env = DISPENV{};
    return env;
}
DISPENV* SetDefDispEnv(DISPENV* env, int x, int y, int w, int h) {
    *env = DISPENV{};
    env->disp = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    return env;
}
FAKE_RET(GpuMock, DRAWENV*, PutDrawEnv, (DRAWENV * env), (env), env)
DRAWENV* SetDefDrawEnv(DRAWENV* env, int x, int y, int w, int h) {
    *env = DRAWENV{};
    env->clip = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    env->ofs[0] = static_cast<int16_t>(x);
    env->ofs[1] = static_cast<int16_t>(y);
    env->tpage = 10;
    env->dtd = 1;
    // Depends on the height alone: 240 gives 1, 480 gives 0.
    env->dfe = h <= 256 ? 1 : 0;
    return env;
}
// The draw area's two words, unclamped (the fake keeps no screen size).
void SetDrawArea(DR_AREA* p, const RECT* r) {
    fakes::Record("SetDrawArea");
    p->len = 2;
    // Each word holds x in bits 0-9 and y in bits 10-19. The second is the last pixel inside the
    // area, hence the minus one: for 320 by 240 at 0,0 it is x 319, y 239, or 0xE403BD3F.
    p->code[0] = 0xE3000000u | ((uint32_t(r->y) << 10) & 0xFFC00u) | (uint32_t(r->x) & 0x3FFu);
    p->code[1] = 0xE4000000u | ((uint32_t(r->y + r->h - 1) << 10) & 0xFFC00u) | (uint32_t(r->x + r->w - 1) & 0x3FFu);
}
// The texture window's word as the library builds it (the window primitives
// link these packets).
void SetTexWindow(DR_TWIN* p, const RECT* tw) {
    p->len = 2;
    // Sizes are negated, counted in steps of 8 and cut to five bits: a width of 64 gives -8,
    // stored as 24, and 256 gives 0. The offsets are plain steps of 8.
    p->code[0] = 0xE2000000u | (uint32_t(-tw->w >> 3) & 0x1Fu) | (uint32_t(-tw->h >> 3) & 0x1Fu) << 5 |
                 (uint32_t(tw->x >> 3) & 0x1Fu) << 10 | (uint32_t(tw->y >> 3) & 0x1Fu) << 15;
    p->code[1] = 0;
}
// The draw-mode packet as the library builds it (the travel map's shade and
// label modes).
void SetDrawMode(DR_MODE* p, int dfe, int dtd, int tpage, const RECT* tw) {
    p->len = 2;
    // The mask 0x9FF leaves out bits 9 and 10 of the page, so only dtd and dfe decide them.
    p->code[0] = 0xE1000000u | (uint32_t(tpage) & 0x9FFu) | (dtd ? 0x200u : 0u) | (dfe ? 0x400u : 0u);
    // Without a window the second word is 0, and the packet's length stays 2.
    p->code[1] = tw == nullptr ? 0u
                               : 0xE2000000u | (uint32_t(-tw->w >> 3) & 0x1Fu) | (uint32_t(-tw->h >> 3) & 0x1Fu) << 5 |
                                     (uint32_t(tw->x >> 3) & 0x1Fu) << 10 | (uint32_t(tw->y >> 3) & 0x1Fu) << 15;
}
FAKE_RET(GpuMock, int, ClearImage, (RECT * r, uint8_t red, uint8_t g, uint8_t b), (r, red, g, b), 0)
int LoadImage(RECT*, const uint16_t*) { return 0; }
// The caller's buffer is left unwritten, and no entry is logged.
int StoreImage(RECT*, uint16_t*) { return 0; }
// The movie players park video memory while a movie plays.
int MoveImage(RECT*, int, int) {
    fakes::Record("MoveImage");
    return 0;
}
// Links nothing and returns the last entry: for n of 8, ot + 7. ClearOTagR returns the first.
OT_TYPE* ClearOTag(OT_TYPE* ot, int n) { return ot + (n - 1); }
FAKE_RET(GpuMock, OT_TYPE*, ClearOTagR, (OT_TYPE * ot, int n), (ot, n), ot)
void DrawOTag(const void*) { fakes::Record("DrawOTag"); }
FAKE_VOID(GpuMock, DrawOTagEnv, (const void* p, DRAWENV* env), (p, env))
FAKE_VOID(GpuMock, DrawPrim, (const void* p), (p))

void Lumo_GpuBeginInterpolationFrame() { fakes::Record("Lumo_GpuBeginInterpolationFrame"); }
FAKE_VOID(GpuMock, Lumo_GpuSetInterpolationCamera, (int x, int y), (x, y))
void Lumo_GpuPrepareInterpolatedPresent(int next_y) {
    // Written by hand so that the log holds next_y; the mock, if installed, gets it too.
    RecordArg("Lumo_GpuPrepareInterpolatedPresent", next_y);
    if (fakes::GpuMock::current) fakes::GpuMock::current->Lumo_GpuPrepareInterpolatedPresent(next_y);
}
void Lumo_GpuResetInterpolation() { fakes::Record("Lumo_GpuResetInterpolation"); }
void Lumo_GpuClearInterpolationPackets() { fakes::Record("Lumo_GpuClearInterpolationPackets"); }
int GPU_printf(const char*, ...) { return 0; }
