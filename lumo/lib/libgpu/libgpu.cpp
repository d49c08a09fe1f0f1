// The console graphics library over the packet queue: library state, debug
// checks, environment packets and display commands. Every operation reaches
// the layer through the table `_gpucb`, as it reached the console's GPU.
#include "libgpu/libgpu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "field/harness.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "platform/render/gpu_queue.h"

namespace {

// The console's register-level operations have nothing to drive here: until
// the first full ResetGraph installs the layer's table, calls do nothing.
int InertAddque(GpuQueueOp, uintptr_t, uintptr_t) { return 0; }
int InertOp(uintptr_t, uintptr_t) { return 0; }
void InertCtl(uint32_t) {}
int InertCwb(const void*, int) { return 0; }
int InertInt(int) { return 0; }
int InertOtc(OT_TYPE*, int) { return 0; }
uint32_t InertStatus() { return 0; }

}  // namespace

// The slots are filled by position, so their order must match GpuVtable. _addque2 and _exeque are
// in place from the start, but the operations handed to them are inert and return 0 until
// FullReset passes the table to GPU_cw.
GpuVtable _gpucb = {
    "lumo", InertAddque, _addque2, InertOp, InertCtl, InertCwb, InertOp,  InertOp,
    InertOp, _exeque,    InertInt, InertOtc, InertInt, InertInt, InertStatus, InertInt,
};

namespace {

// Library state. w and h bound the rectangle checks and clamps; draw and disp keep copies of the
// last environments put. Level 0 is silent, level 1 reports bad rectangles and higher levels trace
// calls.
struct GpuLibInfo {
    uint8_t version;
    uint8_t D_800B8929;  // queue mode
    uint8_t level;
    uint8_t reverse;
    int16_t w, h;
    uint8_t spare[4];
    DrawSyncCallbackFunc drawSyncCb;
    DRAWENV draw;
    DISPENV disp;
};

GpuLibInfo info;

// Four no-op commands that every cleared ordering table ends in.
struct {
    uint64_t tag;
    uint64_t len;
    uint64_t code[4];
} D_800B89E4 = {LUMO_OT_END, 4, {0, 0, 0, 0}};

uintptr_t Word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Debug prints show 32-bit addresses, as the console's did.
unsigned Addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Each half is cut to 16 bits first, so a negative low value cannot spill into the high half:
// Pack16(-1, 2) gives 0x0002FFFF.
uint32_t Pack16(int lo, int hi) {
    return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}

// Only reports; callers go on with the rectangle whatever the result. Level 1 prints those that
// are empty or leave the info.w by info.h area, higher levels print each one.
void CheckRect(const char* name, const RECT* r) {
    if (info.level == 0) return;
    if (info.level == 1) {
        const bool ok = r->w <= info.w && r->x + r->w <= info.w && r->y <= info.h && r->x >= 0 && r->y >= 0 &&
                        r->w > 0 && r->h > 0 && r->y + r->h <= info.h;
        if (ok) return;
        GPU_printf("%s:bad RECT", name);
    } else {
        GPU_printf("%s:", name);
    }
    GPU_printf("(%d,%d)-(%d,%d)\n", r->x, r->y, r->w, r->h);
}

int Limit(int v, int top) { return v < 0 ? 0 : std::min(v, top); }

// Clamps the corner before packing x into bits 0 to 9 and y from bit 10. After a full reset (1100,
// 600) becomes (1023, 511), so command 0xE3000000 yields 0xE307FFFF.
uint32_t AreaWord(uint32_t cmd, int x, int y) {
    const int xl = Limit(x, info.w - 1);
    const int yl = Limit(y, info.h - 1);
    return cmd | ((static_cast<uint32_t>(yl) << 10) & 0xFFC00) | (static_cast<uint32_t>(xl) & 0x3FF);
}

// Offsets may be negative and are kept as 11-bit two's complement: (-1, 2) gives 0xE50017FF.
uint32_t OffsetWord(int x, int y) {
    return 0xE5000000 | ((static_cast<uint32_t>(y) << 11) & 0x3FF800) | (static_cast<uint32_t>(x) & 0x7FF);
}

uint32_t DrawModeWord(int dfe, int dtd, int tpage) {
    // The mask leaves bits 9 and 10 of tpage out, because dtd and dfe supply them. A tpage of 10
    // with both flags set gives 0xE100060A.
    return 0xE1000000 | (static_cast<uint32_t>(tpage) & 0x9FF) | (dtd ? 0x200u : 0u) | (dfe ? 0x400u : 0u);
}

// Works in steps of 8 texels. Negating the size turns it into a mask: a width of 64 gives -8,
// which is 0x18 in five bits, while widths 0 and 256 both give 0. A null window yields 0, a no-op
// command.
uint32_t TexWindowWord(const RECT* tw) {
    if (tw == nullptr) return 0;
    return 0xE2000000 | (static_cast<uint32_t>(-tw->w >> 3) & 0x1F) | (static_cast<uint32_t>(-tw->h >> 3) & 0x1F) << 5 |
           (static_cast<uint32_t>(tw->x >> 3) & 0x1F) << 10 | (static_cast<uint32_t>(tw->y >> 3) & 0x1F) << 15;
}

// Units 0 to 5 shared by both environment packets.
void EnvHeader(DR_ENV* p, const DRAWENV* env) {
    p->code[0] = AreaWord(0xE3000000, env->clip.x, env->clip.y);
    // The end corner is inclusive: x 0 with width 320 ends at 319.
    p->code[1] = AreaWord(0xE4000000, env->clip.x + env->clip.w - 1, env->clip.y + env->clip.h - 1);
    p->code[2] = OffsetWord(env->ofs[0], env->ofs[1]);
    p->code[3] = DrawModeWord(env->dfe, env->dtd, env->tpage);
    p->code[4] = TexWindowWord(&env->tw);
    // The same word SetPriority builds with both flags off, so mask settings from an earlier
    // packet do not carry over.
    p->code[5] = 0xE6000000;
}

// Sizes stop one short of the full area: 1024 by 512 becomes 1023 by 511, and negative sizes
// become 0.
uint32_t BackgroundSize(const DRAWENV* env) {
    const int w = env->clip.w < 0 ? 0 : std::min<int>(env->clip.w, info.w - 1);
    const int h = env->clip.h < 0 ? 0 : std::min<int>(env->clip.h, info.h - 1);
    return Pack16(w, h);
}

// Queues a linked chain by its address with a size of 0, whereas callers with a rectangle or a
// local packet give its byte size.
void Queue(const void* chain) { _gpucb.addque2(_gpucb.cwc, Word(chain), 0, 0); }

void FullReset() {
    // Must come first: it also clears the debug level, the reverse flag and the draw-sync
    // callback, and would wipe the fields set below.
    std::memset(&info, 0, sizeof info);
    ResetCallback();
    GPU_cw(&_gpucb);
    info.version = static_cast<uint8_t>(lumo_gpu_version(0));
    info.D_800B8929 = 1;
    info.w = 1024;
    info.h = 512;
    std::memset(&info.draw, 0xFF, sizeof info.draw);
    // All-ones fields differ from an ordinary environment, so the next PutDispEnv sends its range
    // and mode words.
    std::memset(&info.disp, 0xFF, sizeof info.disp);
}

bool SameRect(const RECT& a, const RECT& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

}  // namespace

int GPU_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // A host-driven run keeps standard output for its JSON lines.
    const int n = std::vfprintf(g_BootHostActive ? stderr : stdout, format, ap);
    va_end(ap);
    return n;
}

// Only the low three bits choose. Modes 0, 3 and 5 rebuild the library state and return the
// version, 5 without the banner; the others call the table's reset and leave info as it is.
int ResetGraph(int mode) {
    switch (mode & 7) {
    case 0:
    case 3:
        GPU_printf("ResetGraph:jtb=%08x,env=%08x\n", Addr32(&_gpucb), Addr32(&info));
        [[fallthrough]];
    case 5:
        FullReset();
        return info.version;
    default:
        if (info.level > 1) GPU_printf("ResetGraph(%d)...\n", mode);
        return _gpucb.reset(1);
    }
}

int SetGraphDebug(int level) {
    const int previous = info.level;
    info.level = static_cast<uint8_t>(level);
    if (info.level != 0) GPU_printf("SetGraphDebug:level:%d,type:%d reverse:%d\n", info.level, info.version, info.reverse);
    return previous;
}

int GetGraphDebug() { return info.level; }
int GetGraphType() { return info.version; }

int SetGraphReverse(int mode) {
    const int previous = info.reverse;
    if (info.level > 1) GPU_printf("SetGraphReverse(%d)...\n", mode);
    // Kept as well as sent, because PutDispEnv builds its mode word from scratch and has to add
    // the reverse bit again.
    info.reverse = static_cast<uint8_t>(mode);
    const uint32_t extra = static_cast<uint32_t>(_gpucb.getctl(8));
    _gpucb.ctl((info.reverse ? 0x08000080u : 0x08000000u) | extra);
    return previous;
}

int SetGraphQueue(int mode) {
    const int previous = info.D_800B8929;
    if (info.level > 1) GPU_printf("SetGrapQue(%d)...\n", mode);
    // Setting the current mode again must not disturb anything; a real change resets first and
    // removes the callback of DMA channel 2.
    if (mode != previous) {
        _gpucb.reset(1);
        info.D_800B8929 = static_cast<uint8_t>(mode);
        DMACallback(2, nullptr);
    }
    return previous;
}

DrawSyncCallbackFunc DrawSyncCallback(DrawSyncCallbackFunc func) {
    if (info.level > 1) GPU_printf("DrawSyncCallback(%08x)...\n", Addr32(reinterpret_cast<const void*>(func)));
    const DrawSyncCallbackFunc previous = info.drawSyncCb;
    info.drawSyncCb = func;
    return previous;
}

int DrawSync(int mode) {
    if (info.level > 1) GPU_printf("DrawSync(%d)...\n", mode);
    return _gpucb.sync(mode);
}

void SetDispMask(int mask) {
    if (info.level > 1) GPU_printf("SetDispMask(%d)...\n", mask);
    if (mask == 0) {
        // Forgets the last display environment, so the next PutDispEnv sends range and mode again
        // even for the same settings.
        std::memset(&info.disp, 0xFF, sizeof info.disp);
        _gpucb.ctl(0x03000001);
    } else {
        _gpucb.ctl(0x03000000);
    }
}

// The start address goes out on each call, the range and mode words only where env differs from
// the last one put. May write the video mode into env->pad0, so env cannot be constant.
DISPENV* PutDispEnv(DISPENV* env) {
    if (info.level > 1) GPU_printf("PutDispEnv(%08x)...\n", Addr32(env));
    _gpucb.ctl(0x05000000 | ((static_cast<uint32_t>(env->disp.y) << 10) & 0xFFC00) |
               (static_cast<uint32_t>(env->disp.x) & 0x3FF));
    if (!SameRect(env->screen, info.disp.screen)) {
        env->pad0 = static_cast<uint8_t>(GetVideoMode());
        const bool pal = env->pad0 != 0;
        // Ten steps per screen unit, and a width of 0 means 2560 steps: a zero screen rectangle
        // gives 608 to 3168. The start is held within 500 to 3290 and the end at least 80 steps
        // after it.
        int hs = 608 + 10 * env->screen.x;
        hs = std::max(std::min(hs, 3290), 500);
        int he = 608 + 10 * env->screen.x + (env->screen.w ? 10 * env->screen.w : 2560);
        he = he > hs + 79 ? std::min(he, 3290) : hs + 80;
        // A height of 0 means 240 lines, so a zero rectangle gives 16 to 256, or 19 to 259 in PAL.
        // The end is computed before the start is clamped, then kept at least two lines after the
        // clamped start.
        int vs = env->screen.y + (pal ? 19 : 16);
        int ve = vs + (env->screen.h ? env->screen.h : 240);
        const int vtop = pal ? 310 : 256;
        vs = std::max(std::min(vs, vtop), 16);
        ve = ve > vs + 1 ? std::min(ve, vtop + 2) : vs + 2;
        _gpucb.ctl(0x06000000 | (static_cast<uint32_t>(hs) & 0xFFF) | (static_cast<uint32_t>(he) & 0xFFF) << 12);
        _gpucb.ctl(0x07000000 | (static_cast<uint32_t>(vs) & 0x3FF) | (static_cast<uint32_t>(ve) & 0x3FF) << 10);
    }
    const bool bytes_differ = env->isinter != info.disp.isinter || env->isrgb24 != info.disp.isrgb24 ||
                              env->pad0 != info.disp.pad0 || env->pad1 != info.disp.pad1;
    if (!SameRect(env->disp, info.disp.disp) || bytes_differ) {
        env->pad0 = static_cast<uint8_t>(GetVideoMode());
        const bool pal = env->pad0 != 0;
        uint32_t mode = 0x08000000 | (pal ? 0x08u : 0u) | (env->isrgb24 ? 0x10u : 0u) | (env->isinter ? 0x20u : 0u) |
                        (info.reverse ? 0x80u : 0u);
        const int w = env->disp.w;
        // The limits lie between the usual widths: 256 sets no bit, 320 sets 0x01, 368 sets 0x40,
        // 512 sets 0x02 and 640 sets 0x03.
        if (w > 560) {
            mode |= 0x03;
        } else if (w > 400) {
            mode |= 0x02;
        } else if (w > 352) {
            mode |= 0x40;
        } else if (w > 280) {
            mode |= 0x01;
        }
        // Taller than one field: 0x24 selects the high vertical resolution together with
        // interlace, even when isinter is 0.
        if (env->disp.h > (pal ? 288 : 256)) mode |= 0x24;
        _gpucb.ctl(mode);
    }
    // Copied last, since the comparisons above need the previous environment.
    info.disp = *env;
    return env;
}

DISPENV* GetDispEnv(DISPENV* env) {
    *env = info.disp;
    return env;
}

DISPENV* SetDefDispEnv(DISPENV* env, int x, int y, int w, int h) {
    env->disp = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    // Zero width and height make PutDispEnv choose its default range.
    env->screen = RECT{0, 0, 0, 0};
    env->isinter = 0;
    env->isrgb24 = 0;
    env->pad0 = 0;
    env->pad1 = 0;
    return env;
}

int ClearImage(RECT* rect, uint8_t r, uint8_t g, uint8_t b) {
    CheckRect("ClearImage", rect);
    // The 8 is the byte size of the rectangle. Red is the lowest colour byte: 1, 2, 3 packs to
    // 0x030201.
    return _gpucb.addque2(_gpucb.clr, Word(rect), 8, static_cast<uintptr_t>(r | g << 8 | b << 16));
}

int ClearImage2(RECT* rect, uint8_t r, uint8_t g, uint8_t b) {
    CheckRect("ClearImage", rect);
    // Bit 31 is the only difference from the word ClearImage hands to the same operation.
    return _gpucb.addque2(_gpucb.clr, Word(rect), 8, static_cast<uintptr_t>(0x80000000u | r | g << 8 | b << 16));
}

int LoadImage(RECT* rect, const uint16_t* p) {
    CheckRect("LoadImage", rect);
    return _gpucb.addque2(_gpucb.dws, Word(rect), 8, Word(p));
}

int StoreImage(RECT* rect, uint16_t* p) {
    CheckRect("StoreImage", rect);
    return _gpucb.addque2(_gpucb.drs, Word(rect), 8, Word(p));
}

int MoveImage(RECT* rect, int x, int y) {
    CheckRect("MoveImage", rect);
    // An empty move is refused before anything is queued.
    if (rect->w == 0 || rect->h == 0) return -1;
    struct {
        uint64_t tag;
        uint64_t len;
        uint64_t code[4];
    } packet = {LUMO_OT_END, 4, {0x80000000, Pack16(rect->x, rect->y), Pack16(x, y), Pack16(rect->w, rect->h)}};
    static_assert(sizeof packet == 48);
    // The packet is on the stack, so its whole size is given: two 8-byte header fields and four
    // 8-byte units. The assertion guards the literal 48.
    _gpucb.addque2(_gpucb.cwc, Word(&packet), 48, 0);
    return 0;
}

uint16_t LoadTPage(const uint16_t* pix, int tp, int abr, int x, int y, int w, int h) {
    // Units of 16 bits: four 4-bit or two 8-bit texels each; a depth of 3
    // has no texel size of its own and uploads as 15-bit.
    const int units = tp == 0 ? w / 4 : tp == 1 ? w / 2 : w;
    // A 4-bit image 256 texels wide becomes 64 units; x and y are already in 16-bit units and are
    // not scaled.
    RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(units), static_cast<int16_t>(h)};
    LoadImage(&r, pix);
    return GetTPage(tp, abr, x, y);
}

uint16_t LoadClut(const uint16_t* clut, int x, int y) {
    // One line of 256 entries, the palette size of 8-bit textures; LoadClut2 loads the 16 of a
    // 4-bit one.
    RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), 256, 1};
    LoadImage(&r, clut);
    return GetClut(x, y);
}

uint16_t LoadClut2(const uint16_t* clut, int x, int y) {
    RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), 16, 1};
    LoadImage(&r, clut);
    return GetClut(x, y);
}

OT_TYPE* ClearOTag(OT_TYPE* ot, int n) {
    if (info.level > 1) GPU_printf("ClearOTag(%08x,%d)...\n", Addr32(ot), n);
    // Links run forward: with n = 3, ot[0] leads to ot[1], ot[2] and then the shared terminator. n
    // must be at least 1, because ot[n - 1] is written in any case.
    for (int k = 0; k < n - 1; ++k) ot[k] = OT_TYPE{Word(&ot[k + 1]), 0};
    ot[n - 1] = OT_TYPE{Word(&D_800B89E4), 0};
    return &ot[n - 1];
}

OT_TYPE* ClearOTagR(OT_TYPE* ot, int n) {
    if (info.level > 1) GPU_printf("ClearOTagR(%08x,%d)...\n", Addr32(ot), n);
    _gpucb.otc(ot, n);
    // Has to follow otc, which is given the whole table; this entry then leads to the shared
    // terminator.
    ot[0] = OT_TYPE{Word(&D_800B89E4), 0};
    return ot;
}

void DrawOTag(const void* p) {
    if (info.level > 1) GPU_printf("DrawOTag(%08x)...\n", Addr32(p));
    Queue(p);
}

void DrawOTagEnv(const void* p, DRAWENV* env) {
    // The second conversion of this banner never printed on the console
    // either; the text is kept as the library had it.
    if (info.level > 1) GPU_printf("DrawOTagEnv(%08x,&08x)...\n", Addr32(p));
    SetDrawEnv2(&env->dr_env, env);
    // Puts the environment packet at the head of the chain, so its settings apply before the
    // primitives at p.
    env->dr_env.tag = Word(p);
    Queue(&env->dr_env);
    info.draw = *env;
}

void DrawPrim(const void* p) {
    // The words go straight to cwb and not through the queue, so drawing queued earlier has to
    // finish first.
    _gpucb.sync(0);
    const auto* tag = static_cast<const P_TAG*>(p);
    _gpucb.cwb(tag + 1, static_cast<int>(tag->len & 0xFF));
}

DRAWENV* SetDefDrawEnv(DRAWENV* env, int x, int y, int w, int h) {
    env->clip = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    env->ofs[0] = static_cast<int16_t>(x);
    env->ofs[1] = static_cast<int16_t>(y);
    env->tw = RECT{0, 0, 0, 0};
    env->tpage = 10;
    env->dtd = 1;
    // On when the height fits one field: 240 gives 1 and 480 gives 0 in both video modes.
    env->dfe = h <= (GetVideoMode() != 0 ? 288 : 256) ? 1 : 0;
    env->isbg = 0;
    env->r0 = env->g0 = env->b0 = 0;
    return env;
}

DRAWENV* PutDrawEnv(DRAWENV* env) {
    if (info.level > 1) GPU_printf("PutDrawEnv(%08x)...\n", Addr32(env));
    SetDrawEnv2(&env->dr_env, env);
    // Ends the chain here, so only the environment packet is queued.
    env->dr_env.tag = LUMO_OT_END;
    Queue(&env->dr_env);
    info.draw = *env;
    return env;
}

DRAWENV* GetDrawEnv(DRAWENV* env) {
    *env = info.draw;
    return env;
}

int GetODE() { return static_cast<int>(_gpucb.status() >> 31); }

void SetDrawEnv(DR_ENV* dr_env, const DRAWENV* env) {
    EnvHeader(dr_env, env);
    dr_env->len = 6;
    if (env->isbg) {
        dr_env->code[6] = 0x60000000 | static_cast<uint32_t>(env->b0) << 16 | static_cast<uint32_t>(env->g0) << 8 | env->r0;
        // Command 0x60 draws a rectangle that the drawing offset moves, so the offset is taken out
        // first: clip x 256 with offset 256 gives 0.
        dr_env->code[7] = Pack16(env->clip.x - env->ofs[0], env->clip.y - env->ofs[1]);
        dr_env->code[8] = BackgroundSize(env);
        dr_env->len = 9;
    }
}

void SetDrawEnv2(DR_ENV* dr_env, const DRAWENV* env) {
    EnvHeader(dr_env, env);
    dr_env->len = 6;
    if (env->isbg) {
        dr_env->code[6] = 0x02000000 | static_cast<uint32_t>(env->b0) << 16 | static_cast<uint32_t>(env->g0) << 8 | env->r0;
        // Command 0x02 fills at absolute positions and ignores the drawing offset, so the clip
        // corner is used unchanged.
        dr_env->code[7] = Pack16(env->clip.x, env->clip.y);
        dr_env->code[8] = BackgroundSize(env);
        dr_env->len = 9;
    }
}

void SetDrawMode(DR_MODE* p, int dfe, int dtd, int tpage, const RECT* tw) {
    p->len = 2;
    p->code[0] = DrawModeWord(dfe, dtd, tpage);
    // A null tw leaves a no-op here, so the length stays 2 either way.
    p->code[1] = TexWindowWord(tw);
}

void SetTexWindow(DR_TWIN* p, const RECT* tw) {
    p->len = 2;
    p->code[0] = TexWindowWord(tw);
    // A no-op that fills the second unit counted in len.
    p->code[1] = 0;
}

void SetDrawArea(DR_AREA* p, const RECT* r) {
    p->len = 2;
    p->code[0] = AreaWord(0xE3000000, r->x, r->y);
    p->code[1] = AreaWord(0xE4000000, r->x + r->w - 1, r->y + r->h - 1);
}

void SetDrawOffset(DR_OFFSET* p, const int16_t* ofs) {
    p->len = 2;
    p->code[0] = OffsetWord(ofs[0], ofs[1]);
    p->code[1] = 0;
}

void SetPriority(DR_PRIO* p, int pbc, int pbw) {
    p->len = 2;
    // pbc sets bit 1, which tests the mask bit before drawing; pbw sets bit 0, which writes it.
    // Both together give 0xE6000003.
    p->code[0] = 0xE6000000u + (pbc ? 2u : 0u) + (pbw ? 1u : 0u);
    p->code[1] = 0;
}
