// Frame interpolation: the game draws 30 frames a second and the host presents
// 60, so between two game frames the renderer shows an in-between frame in
// which objects seen in both frames stand halfway between their positions.
//
// The game double-buffers its packets, so one on-screen object has one packet
// per packet area: those two addresses are registered as a pair. Every packet
// word the queue copies is announced, so a queue slot inherits the pair of the
// packet copied into it; when the batch converts a primitive from that slot,
// the matcher compares its vertices with the pair's positions of the previous
// frame and writes the midpoint into the in-between copy of the batch, which
// the flush draws into a second, parallel video-memory target.
#define LUMO_LOG_FILE "lumo/src/platform/render/interp"

#include "platform/render/interp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"

bool interpolation_enabled = false;
GpuTexture interpolated_vram;
unsigned interpolated_scale = 0;
Vertex interpolated_vertices[kBatchVertices];
bool interp_pair_ready = false;
uint32_t interp_matches = 0;
float ws_mid_shift[2] = {0.0f, 0.0f};
float ws_mid_qx[2] = {0.0f, 0.0f};
float ws_mid_qy[2] = {0.0f, 0.0f};

int interp_next_y = -1;
uint32_t interp_phase = 0;
bool interpolation_requested = false;
bool interp_present_mid = false;
uint64_t interpolated_present_count = 0;

namespace {

constexpr uint32_t kPairCount = 16384;
constexpr uint32_t kPairMask = kPairCount - 1;
constexpr uint32_t kMapSize = 65536;
constexpr int kProbes = 4;
constexpr int kMaxVertices = 6;
// A move larger than this on either axis is a jump (a cut or a respawn), not
// motion worth smoothing.
constexpr float kMaxMove = 32.0f;
// A registered packet is keyed by its first body word: that is the word the
// queue announces and the slot address the matcher is given. The packet
// header (next address and unit count) is 16 bytes.
constexpr size_t kBodyOffset = 16;

struct InterpPair {
    const void* a;
    const void* b;
    uint32_t serial;  // 0: no live pair
    uint32_t frame;   // interpolation frame of the stored positions; 0 unknown
    uint32_t count;
    bool background;
    uint64_t signature;
    float position[kMaxVertices][3];
};

struct InterpAddress {
    const void* address;  // null: empty
    uint32_t pair;
    uint32_t serial;  // 0: dead
};

InterpPair interp_pairs[kPairCount];
// An address map with a bit per slot telling whether it is taken: most words
// the queue announces are no registered packet, and the bits (8 KiB) answer
// that from the cache where the slots (1 MiB) would not.
struct AddressMap {
    InterpAddress slots[kMapSize];
    uint64_t taken[kMapSize / 64];
};

AddressMap interp_addresses;
AddressMap interp_queue;

uint32_t interp_serial = 0;
uint32_t interp_frame = 0;
uint32_t interp_camera_frame = 0;
int interp_camera_x = 0, interp_camera_y = 0;
float interp_camera_half_x = 0.0f, interp_camera_half_y = 0.0f;
bool interp_camera_previous = false;
GpuTexture interp_unwitnessed;

// The last (requested, effective) pair logged; -1 before the first.
int s_logged_requested = -1, s_logged_effective = -1;
InterpCopyHook s_copy_hook = nullptr;

uint32_t Hash(const void* p) {
    const uint64_t a = reinterpret_cast<uintptr_t>(p);
    return static_cast<uint32_t>((a >> 2) ^ (a >> 16) ^ (a >> 30));
}

bool Taken(const AddressMap& map, uint32_t slot) { return (map.taken[slot >> 6] >> (slot & 63)) & 1; }

void MapInsert(AddressMap& map, const void* p, uint32_t pair, uint32_t serial) {
    const uint32_t h = Hash(p);
    uint32_t chosen = kMapSize;
    for (int k = 0; k < kProbes && chosen == kMapSize; ++k) {
        const uint32_t slot = (h + uint32_t(k)) & (kMapSize - 1);
        if (Taken(map, slot) && map.slots[slot].address == p) chosen = slot;
    }
    for (int k = 0; k < kProbes && chosen == kMapSize; ++k) {
        const uint32_t slot = (h + uint32_t(k)) & (kMapSize - 1);
        if (!Taken(map, slot)) chosen = slot;
    }
    if (chosen == kMapSize) chosen = h & (kMapSize - 1);
    map.slots[chosen] = InterpAddress{p, pair, serial};
    map.taken[chosen >> 6] |= uint64_t(1) << (chosen & 63);
}

// Slots are only ever overwritten, never emptied one by one, and an insert
// takes the first free probe: so an address is never stored behind a free
// probe, and a search ends at the first one.
InterpAddress* MapFind(AddressMap& map, const void* p) {
    const uint32_t h = Hash(p);
    for (int k = 0; k < kProbes; ++k) {
        const uint32_t slot = (h + uint32_t(k)) & (kMapSize - 1);
        if (!Taken(map, slot)) return nullptr;
        if (map.slots[slot].address == p) return &map.slots[slot];
    }
    return nullptr;
}

void MapClear(AddressMap& map) {
    std::memset(static_cast<void*>(map.slots), 0, sizeof map.slots);
    std::memset(map.taken, 0, sizeof map.taken);
}

bool Live(const InterpAddress* e) {
    return e != nullptr && e->serial != 0 && e->pair < kPairCount && interp_pairs[e->pair].serial == e->serial;
}

const void* Key(const void* packet) { return static_cast<const uint8_t*>(packet) + kBodyOffset; }

// Returns the pair's slot.
uint32_t Register(const void* a, const void* b) {
    interp_serial = interp_serial == 0xFFFFFFFFu ? 1u : interp_serial + 1u;
    const uint32_t slot = interp_serial & kPairMask;
    interp_pairs[slot] = InterpPair{};
    interp_pairs[slot].a = a;
    interp_pairs[slot].b = b;
    interp_pairs[slot].serial = interp_serial;
    MapInsert(interp_addresses, Key(a), slot, interp_serial);
    MapInsert(interp_addresses, Key(b), slot, interp_serial);
    return slot;
}

void Ensure(const void* a, const void* b) {
    const InterpAddress* ea = MapFind(interp_addresses, Key(a));
    const InterpAddress* eb = MapFind(interp_addresses, Key(b));
    if (ea != nullptr && eb != nullptr && ea->pair == eb->pair && ea->serial == eb->serial && Live(ea)) return;
    Register(a, b);
}

void MarkBackground(const void* a) {
    if (a == nullptr) return;
    const InterpAddress* e = MapFind(interp_addresses, Key(a));
    if (Live(e)) interp_pairs[e->pair].background = true;
}

// Settings arrive before the platform starts, so a headless run is also
// recognised from its environment switch.
bool HeadlessRun() {
    if (is_platform_initialized) return headless_renderer;
    const char* v = std::getenv("LUMO_HEADLESS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

bool DeviceReady() { return is_platform_init_successful && !headless_renderer && gl_context != nullptr; }

// Precise vertices are needed for the in-between positions of models even
// when no geometry option asks for them.
void SwitchPreciseGeometry() {
    const bool active = !HeadlessRun() && (set_geometry_correction || set_effect_geometry_correction ||
                                           set_model_filtering || interpolation_enabled);
    Lumo_PgxpSetActive(active ? 1 : 0);
    Lumo_PgxpSetCulling(set_geometry_correction ? 1 : 0);
    Lumo_PgxpSetEffectEnabled(set_effect_geometry_correction ? 1 : 0);
}

// Waits for the GPU and releases the in-between target and an unconfirmed one.
void ReleaseTargets() {
    if (!DeviceReady() || gpu_failed) return;
    if (interpolated_vram || interp_unwitnessed) {
        SubmitCmdAndWait();
        RetireGpu();
        ReleaseGpuTexture(interp_unwitnessed);
        ReleaseGpuTexture(interpolated_vram);
    }
    interpolated_scale = 0;
}

}  // namespace

InterpCopyHook Interp_SetCopyHookForTest(InterpCopyHook hook) {
    const InterpCopyHook old = s_copy_hook;
    s_copy_hook = hook;
    return old;
}

void Interp_SetSerialForTest(uint32_t serial) { interp_serial = serial; }

// ------------------------------------------------------------ registration --

void Lumo_GpuRegisterInterpolationPair(const void* a, const void* b) {
    if (a != nullptr && b != nullptr) Register(a, b);
}

void Lumo_GpuEnsureInterpolationPair(const void* a, const void* b) {
    if (a != nullptr && b != nullptr) Ensure(a, b);
}

void Lumo_GpuRegisterInterpolationBackgroundPair(const void* a, const void* b) {
    // A room start registers tens of thousands of tiles: the new pair is
    // marked directly rather than looked up again.
    if (a != nullptr && b != nullptr) interp_pairs[Register(a, b)].background = true;
}

void Lumo_GpuEnsureInterpolationBackgroundPair(const void* a, const void* b) {
    Lumo_GpuEnsureInterpolationPair(a, b);
    MarkBackground(a);
}

// ------------------------------------------------------------ queue copies --

void Lumo_GpuCopyInterpolationPacket(const void* from, void* to) {
    if (s_copy_hook != nullptr) s_copy_hook(from, to);
    if (!interpolation_enabled) return;
    const InterpAddress* source = MapFind(interp_addresses, from);
    if (Live(source)) {
        MapInsert(interp_queue, to, source->pair, source->serial);
    } else if (InterpAddress* stale = MapFind(interp_queue, to)) {
        // The slot now holds an unregistered packet: it must never match.
        stale->serial = 0;
    }
}

// ---------------------------------------------------------------- matcher --

void InterpMatchPrimitive(const void* packet, int first, int count) {
    if (first < 0 || count <= 0 || first + count > kBatchVertices) return;
    const bool correction = (geometry_correction || effect_geometry_correction) && internal_res >= 2;
    for (int k = 0; k < count; ++k) {
        Vertex& copy = interpolated_vertices[first + k];
        copy = vertex_buf[first + k];
        const bool keep = correction && (copy.t & kVertexPolygon) != 0 && copy.pgxp_pos[2] > 0.0f;
        if (!keep) copy.pgxp_pos[2] = -1.0f;
    }

    if (!interpolation_enabled || count > kMaxVertices) return;
    if (!interpolated_vram && interpolated_scale == internal_res) return;
    const InterpAddress* e = MapFind(interp_queue, packet);
    if (e == nullptr) e = MapFind(interp_addresses, packet);
    if (!Live(e)) return;
    InterpPair& pair = interp_pairs[e->pair];

    uint64_t signature = 0xcbf29ce484222325ull;
    for (int k = 0; k < count; ++k) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&vertex_buf[first + k]);
        for (int i = 4; i < 12; ++i) {
            signature ^= bytes[i];
            signature *= 0x100000001b3ull;
        }
    }
    bool exact = pair.frame != 0 && pair.frame + 1u == interp_frame && pair.count == uint32_t(count) &&
                 pair.signature == signature;

    float current[kMaxVertices][3];
    const bool precise = (geometry_correction || effect_geometry_correction) && internal_res >= 2;
    for (int k = 0; k < count; ++k) {
        const Vertex& v = vertex_buf[first + k];
        const bool flagged = (v.t & kVertexPolygon) != 0;
        if (precise && flagged && v.pgxp_pos[2] > 0.0f) {
            current[k][0] = v.pgxp_pos[0];
            current[k][1] = v.pgxp_pos[1];
            current[k][2] = v.pgxp_pos[2];
        } else {
            // At scale 1 polygon vertices are drawn at pixel centres.
            const float half = (!precise && flagged && internal_res == 1) ? 0.5f : 0.0f;
            current[k][0] = float(v.x) + half;
            current[k][1] = float(v.y) + half;
            current[k][2] = 1.0f;
        }
        if (exact && (std::fabs(current[k][0] - pair.position[k][0]) > kMaxMove ||
                      std::fabs(current[k][1] - pair.position[k][1]) > kMaxMove))
            exact = false;
    }

    if (exact || (pair.background && interp_camera_previous)) {
        ++interp_matches;
        for (int k = 0; k < count; ++k) {
            float* out = interpolated_vertices[first + k].pgxp_pos;
            if (exact) {
                out[0] = (pair.position[k][0] + current[k][0]) * 0.5f;
                out[1] = (pair.position[k][1] + current[k][1]) * 0.5f;
                out[2] = 2.0f / (1.0f / pair.position[k][2] + 1.0f / current[k][2]);
            } else {
                out[0] = current[k][0] + interp_camera_half_x;
                out[1] = current[k][1] + interp_camera_half_y;
                out[2] = current[k][2];
            }
        }
    }

    std::memcpy(pair.position, current, sizeof(float) * 3 * size_t(count));
    pair.frame = interp_frame;
    pair.count = uint32_t(count);
    pair.signature = signature;
}

// ---------------------------------------------------------- frame protocol --

void InterpBeginFrame() {
    if (interp_frame == 0xFFFFFFFFu) {
        InterpReset();
        interp_frame = 1;
    } else {
        ++interp_frame;
    }
    interp_matches = 0;
    if (interpolation_enabled && DeviceReady() && !InterpEnsureTarget()) {
        LUMO_LOGW("60 Hz interpolation target unavailable; original 30 Hz presentation retained: %s", SDL_GetError());
        interpolation_enabled = false;
        InterpReset();
        SwitchPreciseGeometry();
    }
}

void InterpSetCamera(int x, int y) {
    const bool recorded = interp_camera_frame != 0 && interp_camera_frame + 1u == interp_frame;
    const bool near = recorded && std::abs(x - interp_camera_x) <= 32 && std::abs(y - interp_camera_y) <= 32;
    if (near) {
        interp_camera_half_x = float(x - interp_camera_x) * 0.5f;
        interp_camera_half_y = float(y - interp_camera_y) * 0.5f;
        interp_camera_previous = true;
    } else {
        // A cut: nothing of the previous frame stands where it seemed to.
        if (recorded) InterpReset();
        interp_camera_half_x = interp_camera_half_y = 0.0f;
        interp_camera_previous = false;
    }
    interp_camera_x = x;
    interp_camera_y = y;
    interp_camera_frame = interp_frame;
}

void InterpPreparePresent(int next_y) {
    interp_phase = 0;
    interp_next_y = next_y;
    interp_pair_ready = interpolation_enabled && bool(interpolated_vram) && interp_matches > 0 && next_y >= 0 &&
                        next_y < VRAM_HEIGHT;
}

void InterpReset() {
    for (InterpPair& p : interp_pairs) p.frame = 0;
    MapClear(interp_queue);
    interp_pair_ready = false;
    interp_next_y = -1;
    interp_phase = 0;
    interp_present_mid = false;
    interp_matches = 0;
    interp_camera_frame = 0;
    interp_camera_previous = false;
}

void InterpClearPackets() {
    InterpReset();
    MapClear(interp_addresses);
    std::memset(static_cast<void*>(interp_pairs), 0, sizeof interp_pairs);
}

// ----------------------------------------------------------------- target --

bool InterpEnsureTarget() {
    if (!DeviceReady()) return false;
    const unsigned scale = internal_res > 0 ? internal_res : 1;
    if (interpolated_vram && interpolated_scale == scale) return true;
    if (gpu_failed) return false;
    if (!SubmitCmdAndWait() || !RetireGpu()) return false;
    ReleaseGpuTexture(interp_unwitnessed);
    GpuTexture target;
    if (!CreateGpuTexture(target, VRAM_WIDTH * int(scale), VRAM_HEIGHT * int(scale))) return false;
    // The new target starts as a copy of the current picture, so that
    // whatever the in-between draws do not cover matches the real frame.
    const GpuTexture& source = scaled_vram_render ? scaled_vram_render : vram_render;
    if (AcquireCmd() == nullptr) {
        ReleaseGpuTexture(target);
        return false;
    }
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    glBlitFramebuffer(0, 0, source.width, source.height, 0, 0, target.width, target.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!SubmitCmdAndWait()) {
        interp_unwitnessed = target;
        return false;
    }
    ReleaseGpuTexture(interpolated_vram);
    interpolated_vram = target;
    interpolated_scale = scale;
    InterpReset();
    return true;
}

bool InterpReleaseTarget() {
    if (DeviceReady() && interpolated_vram) {
        if (!SubmitCmdAndWait() || !RetireGpu()) return false;
        ReleaseGpuTexture(interpolated_vram);
    }
    interpolated_scale = 0;
    InterpReset();
    return true;
}

// --------------------------------------------------------------- settings --

int Lumo_GpuSetFrameInterpolation(int enabled) {
    interpolation_requested = enabled != 0;
    if (interpolation_enabled != interpolation_requested) {
        if (gl_context != nullptr) Draw_FlushBuffer();
        interpolation_enabled = interpolation_requested;
        InterpReset();
    }
    if (interpolation_enabled && DeviceReady() && !InterpEnsureTarget()) {
        interpolation_enabled = false;
        InterpReset();
        LUMO_LOGW("60 Hz interpolation admission failed; staying at original cadence: %s", SDL_GetError());
    }
    if (!interpolation_enabled) ReleaseTargets();
    SwitchPreciseGeometry();
    const int requested = interpolation_requested ? 1 : 0, effective = interpolation_enabled ? 1 : 0;
    if (requested != s_logged_requested || effective != s_logged_effective) {
        LUMO_LOGI("60 Hz presentation requested=%d effective=%d scale=%u target=%s simulation=original "
                  "rendered=unobserved",
                  requested, effective, interpolated_scale, interpolated_vram ? "admitted" : "none");
        s_logged_requested = requested;
        s_logged_effective = effective;
    }
    return 0;
}

int Lumo_GpuGetFrameInterpolation() { return interpolation_enabled ? 1 : 0; }
int Lumo_GpuGetFrameInterpolationRequested() { return interpolation_requested ? 1 : 0; }
uint64_t Lumo_GpuGetInterpolatedPresentCount() { return interpolated_present_count; }
