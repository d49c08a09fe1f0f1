// The graphics packet queue and its executor. Packet words are copied, never
// referenced, so the game may rebuild its buffers as soon as a chain is
// queued; drawing happens only when the queue is executed.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_queue"

#include "platform/render/gpu_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"

namespace {

// The GPU renderer's operations as the draw backend table the queue's
// executor dispatches through; a test may put another table in its place.
const DrawBackend kGpuRenderer = {
    Draw_Reset,          Draw_SetTexpageMode, Draw_SetTextureWindow, Draw_SetAreaStart,
    Draw_SetAreaEnd,     Draw_SetOffset,      Draw_SetHorizontalGrid, Draw_SetMask,
    Draw_ClearImage,     Draw_LoadImage,      Draw_StoreImage,        Draw_MoveImage,
    Draw_ResetBuffer,    Draw_FlushBuffer,    Draw_PushPrim,          Draw_ExequeSync,
};
// Never null, because GpuQueue_SetBackendForTest turns null into the GPU table; callers dispatch
// through it without a check.
const DrawBackend* s_backend = &kGpuRenderer;
const DrawBackend& Backend() { return *s_backend; }

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

struct UserGpuCommand {
    LumoGpuCommandHandler handler;
    void* userdata;
};

// Each command word takes a whole 64-bit slot, of which Dispatch decodes the low 32 bits. Slots
// from queue_len on are free.
uint64_t queue_buf[LUMO_GPU_QUEUE_SLOTS];
int queue_len = 0;
UserGpuCommand user_gpu_commands[256];
DR_ENV clear_cmd;

// The CPU mirror of video memory and one known flag per pixel. Both are allocated or both are
// null, so the mirror functions test vram_copy alone.
uint16_t* vram_copy = nullptr;
uint8_t* vram_copy_known = nullptr;
int vram_area_x0 = 0, vram_area_y0 = 0, vram_area_x1 = 0, vram_area_y1 = 0;
// 1 once the current drawing area has been marked unknown. An area change or a write to the mirror
// sets it back to 0, so that the next primitive marks the area again.
int vram_area_marked = 0;

// The header in front of a packet's body; `addr` is the next packet and `len` the number of body
// units, not of bytes.
struct Packet {
    uint64_t addr;
    uint64_t len;
};

const uint32_t* Body32(const Packet* p) { return reinterpret_cast<const uint32_t*>(p + 1); }

// Whether a body of `n` units is read as packed 32-bit words: primitives, and
// merged packets that carry the mark among their first n words.
bool PackedBody(const uint32_t* body, uint64_t n) {
    const uint32_t c = body[0] >> 24;
    if (c >= 0x20 && c <= 0x7F) return true;
    for (uint64_t k = 0; k < n; ++k)
        if (body[k] == LUMO_PACKED_BODY_MARK) return true;
    return false;
}

// Copies a body of n units into slots queue_len.., announcing every word to
// frame interpolation and (32-bit words only) precise geometry.
void CopyBody(const void* body, int n) {
    const auto* words = static_cast<const uint32_t*>(body);
    uint64_t* dst = queue_buf + queue_len;
    if (PackedBody(words, static_cast<uint64_t>(n))) {
        for (int k = 0; k < n; ++k) {
            dst[k] = words[k];
            Lumo_GpuCopyInterpolationPacket(&words[k], &dst[k]);
            Lumo_GteCopyQueuedPgxpSxy(&words[k], &dst[k], words[k]);
        }
    } else {
        const auto* units = static_cast<const uint64_t*>(body);
        std::memcpy(dst, units, static_cast<size_t>(n) * sizeof(uint64_t));
        for (int k = 0; k < n; ++k) Lumo_GpuCopyInterpolationPacket(&units[k], &dst[k]);
    }
}

// Coordinates are signed 16-bit halves of a word: 0xFFFF comes out as -1, not 65535.
int16_t Lo16(uint64_t slot) { return static_cast<int16_t>(slot & 0xFFFF); }
int16_t Hi16(uint64_t slot) { return static_cast<int16_t>((slot >> 16) & 0xFFFF); }

struct Clip {
    int x0, y0, x1, y1;  // end exclusive
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// The sums are done in int, so 16-bit rectangle fields cannot wrap. x = 1000 with w = 64 gives
// 1000..1024, and x = -8 with w = 32 gives 0..24.
Clip ClipToVram(int x, int y, int w, int h) {
    return Clip{std::max(x, 0), std::max(y, 0), std::min(x + w, kVramW), std::min(y + h, kVramH)};
}

void CopyFill(const RECT& r, uint32_t rgb) {
    if (!vram_copy) return;
    const Clip c = ClipToVram(r.x, r.y, r.w, r.h);
    if (c.Empty()) return;
    // Red is the low byte of `rgb`, and each channel keeps its top five bits. 0xFF8040 gives 8 |
    // 16 << 5 | 31 << 10 = 0x7E08; bit 15 stays 0.
    const uint16_t pixel = static_cast<uint16_t>(((rgb & 0xFF) >> 3) | (((rgb >> 8) & 0xFF) >> 3) << 5 |
                                                 (((rgb >> 16) & 0xFF) >> 3) << 10);
    for (int y = c.y0; y < c.y1; ++y) {
        std::fill(vram_copy + y * kVramW + c.x0, vram_copy + y * kVramW + c.x1, pixel);
        std::memset(vram_copy_known + y * kVramW + c.x0, 1, static_cast<size_t>(c.x1 - c.x0));
    }
    // The filled pixels may lie in the drawing area, where a later primitive can change them, so
    // the area has to be marked again.
    vram_area_marked = 0;
}

void CopyMove(const RECT& src, int dx, int dy) {
    if (!vram_copy) return;
    const Clip s = ClipToVram(src.x, src.y, src.w, src.h);
    const Clip d = ClipToVram(dx, dy, src.w, src.h);
    if (s.Empty() || d.Empty()) return;
    // Source and destination are clipped separately, and the smaller extent is copied so that
    // neither side leaves the mirror.
    const int w = std::min(s.x1 - s.x0, d.x1 - d.x0);
    const int h = std::min(s.y1 - s.y0, d.y1 - d.y0);
    // Overlapping rectangles: walk rows away from the destination.
    const bool upward = s.y0 < d.y0;
    for (int k = 0; k < h; ++k) {
        const int row = upward ? h - 1 - k : k;
        const size_t so = static_cast<size_t>(s.y0 + row) * kVramW + s.x0;
        const size_t doff = static_cast<size_t>(d.y0 + row) * kVramW + d.x0;
        // The row order takes care of vertical overlap; memmove takes care of overlap within one
        // row. The known flags move with their pixels, so unknown pixels stay unknown at the
        // destination.
        std::memmove(vram_copy + doff, vram_copy + so, static_cast<size_t>(w) * sizeof(uint16_t));
        std::memmove(vram_copy_known + doff, vram_copy_known + so, static_cast<size_t>(w));
    }
    vram_area_marked = 0;
}

void CopyUpload(const RECT& r, const uint16_t* pixels) {
    if (!vram_copy || pixels == nullptr) return;
    // Unlike fill and move, an upload that reaches outside video memory is not clipped: the mirror
    // ignores it entirely. Accepted pixels are packed at r.w per row, without padding.
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > kVramW || r.y + r.h > kVramH) return;
    for (int row = 0; row < r.h; ++row) {
        const size_t o = static_cast<size_t>(r.y + row) * kVramW + r.x;
        std::memcpy(vram_copy + o, pixels + static_cast<size_t>(row) * r.w, static_cast<size_t>(r.w) * 2);
        std::memset(vram_copy_known + o, 1, static_cast<size_t>(r.w));
    }
    vram_area_marked = 0;
}

// Primitives may change any pixel of the drawing area: once per area change,
// the area stops being known.
void CopyMarkDrawingArea() {
    vram_area_marked = 1;
    // The end corner is inclusive, hence the + 1: 0 to 319 is 320 wide. An inverted area gives a
    // size of 0 or less and marks nothing, and the flag set above keeps it from being tried again
    // until it is cleared.
    const int w = static_cast<int16_t>(vram_area_x1 + 1 - vram_area_x0);
    const int h = static_cast<int16_t>(vram_area_y1 + 1 - vram_area_y0);
    if (w <= 0 || h <= 0) return;
    const Clip c = ClipToVram(vram_area_x0, vram_area_y0, w, h);
    for (int y = c.y0; y < c.y1; ++y)
        std::memset(vram_copy_known + y * kVramW + c.x0, 0, static_cast<size_t>(std::max(c.x1 - c.x0, 0)));
}

// A custom command: the handler's length, or one slot when it gives none that
// fits.
int RunCustom(uint32_t c, int i) {
    const UserGpuCommand& cmd = user_gpu_commands[c];
    const int available = queue_len - i;
    if (cmd.handler == nullptr) {
        LUMO_LOGW("unsupported command %02X", c);
        return 1;
    }
    const int r = cmd.handler(&queue_buf[i], available, cmd.userdata);
    if (r < 1 || r > available) {
        LUMO_LOGW("custom command %02X returned invalid length %d", c, r);
        return 1;
    }
    return r;
}

// Fill and copy read fixed words after the command; one cut off by the end of
// the queue runs no further than the queue does.
bool ShortCommand(uint32_t c, int i, int need) {
    if (queue_len - i >= need) return false;
    LUMO_LOGW("command %02X needs %d words, %d queued", c, need, queue_len - i);
    return true;
}

// Decodes the queue from the front by the top byte of each command word. Every branch that does
// not stop the loop advances by at least one slot, which is what guarantees that it ends.
void Dispatch() {
    int i = 0;
    while (i < queue_len) {
        const uint32_t w = static_cast<uint32_t>(queue_buf[i]);
        const uint32_t c = w >> 24;
        if (c <= 0x01 || c == 0xA0 || c == 0xC0) {
            i += 1;
        } else if (c == 0x02) {
            if (ShortCommand(c, i, 3)) break;
            // The corner is in the first word and the size in the second, x or width in the low
            // half: 0x00F00140 is 320 wide and 240 high.
            const RECT r{Lo16(queue_buf[i + 1]), Hi16(queue_buf[i + 1]), Lo16(queue_buf[i + 2]),
                         Hi16(queue_buf[i + 2])};
            CopyFill(r, w);
            Backend().clear_image(&r, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16));
            i += 3;
        } else if (c >= 0x20 && c <= 0x7F) {
            // Done lazily at the first primitive, so changing the area without drawing in it costs
            // the mirror no known pixels.
            if (vram_copy && vram_area_marked == 0) CopyMarkDrawingArea();
            const int n = Backend().push_prim(&queue_buf[i], queue_len - i);
            // A backend that claims no words would stall the queue.
            i += n < 1 ? 1 : n;
        } else if (c == 0x80) {
            if (ShortCommand(c, i, 4)) break;
            // The operands are source corner, destination corner, then size, so the source
            // rectangle is put together from slots 1 and 3.
            const RECT src{Lo16(queue_buf[i + 1]), Hi16(queue_buf[i + 1]), Lo16(queue_buf[i + 3]),
                           Hi16(queue_buf[i + 3])};
            const int dx = Lo16(queue_buf[i + 2]);
            const int dy = Hi16(queue_buf[i + 2]);
            CopyMove(src, dx, dy);
            Backend().move_image(&src, dx, dy);
            i += 4;
        } else if (c == 0xE1) {
            ParamDrawTexpageMode mode;
            std::memcpy(&mode, &w, sizeof mode);
            Backend().texpage_mode(mode);
            i += 1;
        } else if (c == 0xE2) {
            Backend().texture_window(w & 0x1F, (w >> 5) & 0x1F, (w >> 10) & 0x1F, (w >> 15) & 0x1F);
            i += 1;
        } else if (c == 0xE3) {
            // The mirror keeps its own copy of the area because the backend interface used here
            // only takes these values.
            vram_area_x0 = static_cast<int>(w & 0x3FF);
            vram_area_y0 = static_cast<int>((w >> 10) & 0x3FF);
            vram_area_marked = 0;
            Backend().area_start(w & 0x3FF, (w >> 10) & 0x3FF);
            i += 1;
        } else if (c == 0xE4) {
            // Ten bits for x, then ten for y: 0xE403BD3F sets the inclusive end corner to 319,
            // 239.
            vram_area_x1 = static_cast<int>(w & 0x3FF);
            vram_area_y1 = static_cast<int>((w >> 10) & 0x3FF);
            vram_area_marked = 0;
            Backend().area_end(w & 0x3FF, (w >> 10) & 0x3FF);
            i += 1;
        } else if (c == 0xE5) {
            // The 11-bit fields are passed on without sign extension, so an offset of -1 reaches
            // the backend as 2047.
            Backend().offset(w & 0x7FF, (w >> 11) & 0x7FF);
            i += 1;
        } else if (c == 0xE6) {
            Backend().mask(static_cast<int>(w & 1), static_cast<int>((w >> 1) & 1));
            i += 1;
        } else {
            // 0x03-0x1F, 0x81-0x9F, 0xA1-0xBF, 0xC1-0xE0 and 0xE7-0xFF.
            i += RunCustom(c, i);
        }
    }
}

// Cycle detection for a chain walk (Brent): a packet seen twice means the
// chain loops, since every packet has one successor.
struct LoopGuard {
    const void* saved = nullptr;
    uint64_t steps = 0;
    uint64_t limit = 1;
    // Called with each successor before it is dereferenced. The remembered packet is replaced
    // after 1, 2, 4, ... steps, so a loop is found only after some of it was queued again: for A
    // to B to A, B is remembered, A is queued twice and the walk stops at the second B.
    bool Revisits(const void* p) {
        if (p == saved) return true;
        if (++steps == limit) {
            saved = p;
            limit <<= 1;
            steps = 0;
        }
        return false;
    }
};

}  // namespace

// Follows the links from packet to packet; one of length 0, such as an ordering-table entry, adds
// nothing and is only a link. A long chain may be executed in several parts.
void GPU_Enqueue(const void* packets) {
    LoopGuard guard;
    const auto* p = static_cast<const Packet*>(packets);
    while (p != nullptr && reinterpret_cast<uintptr_t>(p) != LUMO_OT_END) {
        const uint64_t n = p->len;
        // Testing the length before anything else keeps the later casts to int in range and
        // ensures that an emptied queue can hold the packet.
        if (n > static_cast<uint64_t>(LUMO_GPU_QUEUE_SLOTS)) {
            // The count comes from game memory; no queue could hold it, so the
            // packet is skipped. A count past 32 bits shows as 0xFFFFFFFF.
            LUMO_LOGE("packet 0x%X long, likely corrupted", static_cast<unsigned>(std::min<uint64_t>(n, 0xFFFFFFFF)));
        } else {
            // Executing empties the queue, so a packet that passed the test above fits afterwards.
            // A packet over 256 units is only reported here; it is still queued.
            if (static_cast<uint64_t>(queue_len) + n > static_cast<uint64_t>(LUMO_GPU_QUEUE_SLOTS)) {
                if (n > 256) LUMO_LOGE("packet 0x%X long, likely corrupted", static_cast<unsigned>(n));
                LUMO_LOGI("GPU queue full, calling exeque");
                Lumo_GpuExeque();
            }
            if (n > 0) {
                CopyBody(Body32(p), static_cast<int>(n));
                queue_len += static_cast<int>(n);
            }
        }
        p = reinterpret_cast<const Packet*>(static_cast<uintptr_t>(p->addr));
        if (guard.Revisits(p)) {
            LUMO_LOGE("packet chain loops back to %p; rest of the chain dropped", static_cast<const void*>(p));
            return;
        }
    }
}

// Resets the batch, dispatches, flushes what the primitives left in the batch, then syncs; an
// empty queue still gets the reset and the sync. queue_len is cleared only at the end, so a
// command handler must not call this: the same words would be dispatched again.
int Lumo_GpuExeque() {
    Backend().reset_buffer();
    if (queue_len > 0) {
        Dispatch();
        Backend().flush_buffer();
    }
    Backend().exeque_sync();
    queue_len = 0;
    return 0;
}

// Replaces whatever was registered; a null handler clears the entry. Only opcodes that Dispatch
// does not decode itself reach the table, so a handler for 0x20, for instance, is not called.
int Lumo_GpuRegisterCommandHandler(unsigned opcode, LumoGpuCommandHandler handler, void* userdata) {
    if (opcode > 255) return -1;
    user_gpu_commands[opcode] = UserGpuCommand{handler, handler ? userdata : nullptr};
    return 0;
}

// The current owner may register again, which updates its data; a different handler is refused
// with -1 and the entry stays as it was.
int Lumo_GpuRegisterCommandHandlerIfVacant(unsigned opcode, LumoGpuCommandHandler handler, void* data) {
    if (opcode > 255 || handler == nullptr) return -1;
    UserGpuCommand& e = user_gpu_commands[opcode];
    if (e.handler != nullptr && e.handler != handler) return -1;
    e = UserGpuCommand{handler, data};
    return 0;
}

// Switching on twice keeps the existing contents. A new mirror starts with no pixel known, and if
// either allocation fails both are given back. Switching off frees the buffers, so pointers from
// Lumo_GpuGetVramCopy must not be used after it.
int Lumo_GpuSetVramCopy(int enabled) {
    vram_area_marked = 0;
    if (enabled == 0) {
        std::free(vram_copy);
        std::free(vram_copy_known);
        vram_copy = nullptr;
        vram_copy_known = nullptr;
        return 0;
    }
    if (vram_copy != nullptr) return 0;
    vram_copy = static_cast<uint16_t*>(std::calloc(kVramW * kVramH, sizeof(uint16_t)));
    vram_copy_known = static_cast<uint8_t*>(std::calloc(kVramW * kVramH, 1));
    if (vram_copy == nullptr || vram_copy_known == nullptr) {
        std::free(vram_copy);
        std::free(vram_copy_known);
        vram_copy = nullptr;
        vram_copy_known = nullptr;
        return -1;
    }
    return 0;
}

// The queue keeps ownership of both buffers; both pointers are null while the mirror is off.
uint16_t* Lumo_GpuGetVramCopy(uint8_t** known) {
    if (known != nullptr) *known = vram_copy_known;
    return vram_copy;
}

// Goes straight to the backend, ahead of any words still waiting in the queue.
int Lumo_GpuSetHorizontalGrid(unsigned source_width, unsigned target_width) {
    return Backend().horizontal_grid(source_width, target_width);
}

// A full queue drops the word here, where GPU_Enqueue would execute the queue to make room.
void Lumo_GpuWriteGP0(uint32_t word) {
    if (queue_len >= LUMO_GPU_QUEUE_SLOTS) {
        LUMO_LOGW("GPU queue full");
        return;
    }
    queue_buf[queue_len++] = word;
}

// Takes effect at once instead of being queued. Only six opcode bits count, so 0x45 acts as 0x05.
void Lumo_GpuDisplayCommand(uint32_t cmd) {
    const uint32_t op = (cmd >> 24) & 0x3F;
    switch (op) {
    case 0x00: Backend().reset(); break;
    case 0x01:
    case 0x02:
    case 0x04: break;
    // The command's bit 0 means display off, hence the inversion.
    case 0x03: Draw_DisplayEnable(1 - static_cast<int>(cmd & 1)); break;
    case 0x05: Draw_DisplayArea(static_cast<int>(cmd & 0x3FF), static_cast<int>((cmd >> 10) & 0x3FF)); break;
    case 0x06: Draw_DisplayHorizontalRange(static_cast<int>(cmd & 0xFFF), static_cast<int>((cmd >> 12) & 0xFFF)); break;
    case 0x07: Draw_DisplayVerticalRange(static_cast<int>(cmd & 0x3FF), static_cast<int>((cmd >> 10) & 0x3FF)); break;
    case 0x08: {
        const uint32_t bits = cmd & 0xFFFFFF;
        DisplayMode mode;
        std::memcpy(&mode, &bits, sizeof mode);
        Draw_SetDisplayMode(mode);
        break;
    }
    default: LUMO_LOGW("unhandled ctl %02X (%08X)", op, cmd); break;
    }
}

// The library's low-level operations.

int lumo_addque(GpuQueueOp exec, uintptr_t p1, uintptr_t p2) { return exec(p1, p2); }
int lumo_addque2(GpuQueueOp exec, uintptr_t p1, int, uintptr_t p2) { return exec(p1, p2); }

// Clamps the caller's own rectangle in place, so a width of 1024 becomes 1023. The fill is only
// queued and happens at the next execution; the mask command in front of it clears both mask bits,
// which stay cleared for what follows.
int lumo_clr(RECT* rect, uint32_t color) {
    rect->w = static_cast<int16_t>(std::clamp<int>(rect->w, 0, kVramW - 1));
    rect->h = static_cast<int16_t>(std::clamp<int>(rect->h, 0, kVramH - 1));
    clear_cmd = DR_ENV{};
    clear_cmd.tag = LUMO_OT_END;
    clear_cmd.len = 4;
    clear_cmd.code[0] = 0xE6000000;
    clear_cmd.code[1] = 0x02000000 | (color & 0xFFFFFF);
    // Going through uint16_t keeps a negative x from spilling into the y half: -1, 2 becomes
    // 0x0002FFFF.
    clear_cmd.code[2] = static_cast<uint16_t>(rect->x) | static_cast<uint32_t>(static_cast<uint16_t>(rect->y)) << 16;
    clear_cmd.code[3] = static_cast<uint16_t>(rect->w) | static_cast<uint32_t>(static_cast<uint16_t>(rect->h)) << 16;
    GPU_Enqueue(&clear_cmd);
    return 0;
}

// Runs the waiting words first to keep the order of commands; that also leaves the whole queue
// free, so any n that passed the check fits. These words are executed before it returns.
int lumo_cwb(const void* words, int n) {
    if (words == nullptr || n > LUMO_GPU_QUEUE_SLOTS) return -1;
    if (n <= 0) return 0;
    Lumo_GpuExeque();
    CopyBody(words, n);
    queue_len = n;
    Lumo_GpuExeque();
    return 0;
}

int GPU_EnqueueTrampoline(uintptr_t packets, uintptr_t) {
    GPU_Enqueue(reinterpret_cast<const void*>(packets));
    return 0;
}

int GPU_DataRead(const RECT* rect, uint16_t* pixels) {
    // Queued drawing must land before the read, or the caller would get pixels from before it.
    Lumo_GpuExeque();
    Backend().store_image(rect, pixels);
    return 0;
}

int GPU_DataWrite(const RECT* rect, const uint16_t* pixels) {
    // Primitives already queued may still sample the old contents of this rectangle, so they are
    // drawn before it is overwritten.
    Lumo_GpuExeque();
    CopyUpload(*rect, pixels);
    Backend().load_image(rect, pixels);
    return 0;
}

int lumo_getctl(int) { return 0; }

// Links each entry to the one below it and ends at ot[0], so a walk starts from the last entry.
// With n = 3 the order is ot[2], ot[1], ot[0], end.
int lumo_otc(OT_TYPE* ot, int n) {
    if (n <= 0) return 0;
    for (int k = n - 1; k >= 1; --k) ot[k] = OT_TYPE{reinterpret_cast<uintptr_t>(&ot[k - 1]), 0};
    ot[0] = OT_TYPE{LUMO_OT_END, 0};
    return 0;
}

int lumo_param(int) { return 0; }
int lumo_reset(int) { return 0; }
uint32_t lumo_status() { return 0; }

// Waiting here means executing the queue; the mode argument makes no difference.
int lumo_sync(int) {
    Lumo_GpuExeque();
    return 0;
}

int lumo_gpu_version(int) { return 0; }
int _addque2(GpuQueueOp, uintptr_t, int, uintptr_t) { return 0; }
int _exeque() { return 0; }
int get_alarm() { return 0; }

namespace {

// The table slots take their arguments as plain words.
int ClrOp(uintptr_t rect, uintptr_t color) {
    return lumo_clr(reinterpret_cast<RECT*>(rect), static_cast<uint32_t>(color));
}
int DrsOp(uintptr_t rect, uintptr_t pixels) {
    return GPU_DataRead(reinterpret_cast<const RECT*>(rect), reinterpret_cast<uint16_t*>(pixels));
}
int DwsOp(uintptr_t rect, uintptr_t pixels) {
    return GPU_DataWrite(reinterpret_cast<const RECT*>(rect), reinterpret_cast<const uint16_t*>(pixels));
}

}  // namespace

// The initialiser is positional, so its order must match the members of GpuVtable.
void GPU_cw(GpuVtable* table) {
    *table = GpuVtable{
        "lumo",      lumo_addque,    lumo_addque2, ClrOp,      Lumo_GpuDisplayCommand, lumo_cwb,
        GPU_EnqueueTrampoline, DrsOp, DwsOp,       Lumo_GpuExeque, lumo_getctl,        lumo_otc,
        lumo_param,  lumo_reset,     lumo_status,  lumo_sync,
    };
}

// Only the pointer is kept, so the table must outlive its use; null brings back the GPU renderer.
void GpuQueue_SetBackendForTest(const DrawBackend* backend) { s_backend = backend ? backend : &kGpuRenderer; }
