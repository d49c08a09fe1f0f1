// The mods' save records as the program loads them from a card file. The
// input (after a control byte) is the card file's contents: it is written to
// a card folder in a scratch directory and read back through the card
// layer's file calls in the card flow's pieces of 1024 bytes; a file that
// ends before a whole 8192-byte block is never loaded. The block then goes
// through the mod host's load admission and, once admitted, the SAVE_READ
// dispatch, on the real host started with two test mods: "fz_alpha" runs and
// registers five records (one conditional, two under the names of legacy
// records, with checks, upgrades and resets), "fz_beta" is switched off and
// has one record with a release callback and one without.
//
// What must hold: a refused block changes nothing of the host's save state or
// of any record; a loaded record holds its saved bytes, an upgraded one what
// its upgrade makes of them, a record that cannot be used is kept and its mod
// held, and the records of the mod that is off are left alone unless they
// are released; a save right after the load writes every carried record
// back byte for byte and every live one from its data, or refuses with the
// block untouched when they cannot all fit; and that save loads back to the
// same records and saves again to the same tail.
//
// Control byte: bit 0 first makes the tail's CRCs right (when its header lets
// them be computed), so that the paths behind those checks are reached; bit
// 1 loads without the admission, as a path without it would; bit 2 runs a
// FRAME after the load, which hands the released records to their callback.
//
// Seeds: with VN_MOD_RECORDS_SEEDS set to a folder the program writes there,
// instead of running inputs, the card files that the host's own writer makes
// of these records under other builds of the two mods (older and newer
// record versions, other mods, the second mod on, a record its check
// refuses). VN_MOD_RECORDS_BASE names the card file whose game part the
// seeds take (the headless program's test save); VN_MOD_RECORDS_TAILS a
// folder of 880-byte tails, each also written into that card file.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_neighbours.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "lumo/card_file.h"
#include "lumo/os.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

constexpr uint32_t kTail = VN_SAVE_TAIL_OFFSET;
constexpr uint32_t kTailSize = VN_SAVE_TAIL_SIZE;
constexpr uint32_t kBlock = VN_SAVE_BLOCK_SIZE;
constexpr uint32_t kWindow = VN_SAVE_WINDOW_OFFSET;
constexpr uint32_t kWindowEnd = VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE;
constexpr int32_t kCardPiece = 1024;
constexpr const char* kCardDevice = "bu00:BAFUZZ-MODREC";
constexpr const char* kCardName = "BAFUZZ-MODREC";

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Crc(const uint8_t* p, size_t n) { return uint32_t(crc32(crc32(0L, Z_NULL, 0), p, uInt(n))); }

// ---- The two test mods and their records ----------------------------------

// Every record's live bytes.
struct Data {
    uint8_t plain[24];
    uint8_t checked[16];
    uint8_t loot[32];
    uint8_t sort[40];
    uint8_t cond[40];
    uint8_t released[8];
    uint8_t carried[12];
};
Data g_data;

enum RecordIndex { kPlain, kChecked, kLoot, kSort, kCond, kReleased, kCarried, kRecordCount };

// What the release callback was handed.
int g_releases;
uint8_t g_released_bytes[sizeof g_data.released];

constexpr uint8_t kRefusedMark = 0xBD;  // byte 0 of "checked" that its check refuses
constexpr uint8_t kDefault = 0x11;      // the reset of "checked"

int CheckChecked(void* data) { return static_cast<const uint8_t*>(data)[0] == kRefusedMark ? 1 : 0; }

// An older "checked" of at most 15 bytes becomes its bytes followed by zeros,
// with the version it came from in the last byte.
int UpgradeChecked(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version) {
    if (old_size > sizeof g_data.checked - 1) return -1;
    auto* d = static_cast<uint8_t*>(data);
    std::memset(d, 0, sizeof g_data.checked);
    if (old_size) std::memcpy(d, old, old_size);
    d[sizeof g_data.checked - 1] = uint8_t(old_version);
    return 0;
}

void ResetChecked(void* data) { std::memset(data, kDefault, sizeof g_data.checked); }

// The legacy loot record (version 0, 32 bytes, "VNLT" first) is taken as it is.
int UpgradeLoot(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version) {
    if (old_version != 0 || old_size != sizeof g_data.loot || std::memcmp(old, "VNLT", 4) != 0) return -1;
    std::memcpy(data, old, sizeof g_data.loot);
    return 0;
}

void Release(void* data) {
    ++g_releases;
    std::memcpy(g_released_bytes, data, sizeof g_released_bytes);
}

// One build of the two mods: the ids they run under, their record versions
// and layouts, and whether the second runs.
struct Build {
    const char* seed;      // the seed file it writes, or null for this program's own build
    const char* alpha_id;  // the running mod
    const char* beta_id;   // the mod switched off (unless beta_on)
    int version_delta;     // added to every record version (kept at least 1)
    bool small_checked;    // "checked" in an older 12-byte layout
    bool beta_on;
    bool refused_check;    // "checked" saved with the byte its check refuses
};

constexpr Build kOwnBuild{nullptr, "fz_alpha", "fz_beta", 0, false, false, false};
constexpr Build kSeedBuilds[] = {
    {"host-current", "fz_alpha", "fz_beta", 0, false, false, false},
    {"host-older-build", "fz_alpha", "fz_beta", -1, true, false, false},
    {"host-newer-build", "fz_alpha", "fz_beta", 1, false, false, false},
    {"host-other-mods", "fz_gamma", "fz_delta", 0, false, true, false},
    {"host-beta-on", "fz_alpha", "fz_beta", 0, false, true, false},
    {"host-refused-check", "fz_alpha", "fz_beta", 0, false, false, true},
};

struct Registered {
    const Build* build = nullptr;
    std::string names[kRecordCount];
    VnSaveRecord records[kRecordCount]{};
    VnMod alpha{}, beta{};
    const VnMod* table[3] = {};
    int refused = 0;  // registrations the host refused
};
Registered g_mods;

const char* const kNoRequirement[] = {nullptr};

uint32_t Version(int base) { return uint32_t(std::max(1, base + g_mods.build->version_delta)); }

void MakeRecords(const Build& b) {
    Registered& m = g_mods;
    m.build = &b;
    const std::string alpha = b.alpha_id, beta = b.beta_id;
    m.names[kPlain] = alpha + ".plain";
    m.names[kChecked] = alpha + ".checked";
    m.names[kLoot] = "vn_economy.loot";
    m.names[kSort] = "vn_qol.sort";
    m.names[kCond] = alpha + ".cond";
    m.names[kReleased] = beta + ".released";
    m.names[kCarried] = beta + ".carried";
    VnSaveRecord* r = m.records;
    r[kPlain] = {nullptr, Version(2), g_data.plain, sizeof g_data.plain, nullptr, nullptr, nullptr, nullptr};
    r[kChecked] = {nullptr,         Version(3),     g_data.checked, b.small_checked ? 12u : uint32_t(sizeof g_data.checked),
                   CheckChecked,    UpgradeChecked, ResetChecked,   nullptr};
    r[kLoot] = {nullptr, Version(1), g_data.loot, sizeof g_data.loot, nullptr, UpgradeLoot, nullptr, nullptr};
    r[kSort] = {nullptr, Version(1), g_data.sort, sizeof g_data.sort, nullptr, nullptr, nullptr, nullptr};
    r[kCond] = {nullptr, Version(1), g_data.cond, sizeof g_data.cond, nullptr, nullptr, nullptr, nullptr};
    r[kReleased] = {nullptr, Version(1), g_data.released, sizeof g_data.released, nullptr, nullptr, nullptr, Release};
    r[kCarried] = {nullptr, Version(1), g_data.carried, sizeof g_data.carried, nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < kRecordCount; ++i) r[i].name = m.names[i].c_str();
}

// The running mod also writes its sort record straight into the block's
// window during SAVE_WRITE, as the owner of that legacy record does.
uint32_t SortOffset() {
    for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
        if (std::strcmp(rec.name, "vn_qol.sort") == 0) return rec.offset;
    std::abort();
}

int AlphaWrite(void* ctx, void*) {
    std::memcpy(static_cast<uint8_t*>(ctx) + kTail + SortOffset(), g_data.sort, sizeof g_data.sort);
    return 0;
}

void Count(int rc) {
    if (rc != 0) ++g_mods.refused;
}

int AlphaInit() {
    const VnSaveRecord* r = g_mods.records;
    for (int i : {kPlain, kChecked, kLoot, kSort}) Count(vn_save_register(&r[i]));
    Count(vn_save_register_conditional(&r[kCond]));
    Count(vn_hook_add(VN_HOOK_SAVE_WRITE, AlphaWrite, nullptr, 0, g_mods.build->alpha_id));
    return 0;
}

int BetaInit() {
    Count(vn_save_register(&g_mods.records[kReleased]));
    Count(vn_save_register(&g_mods.records[kCarried]));
    return 0;
}

// "Manage mods" in the settings file beside the options file: all mods on,
// the second one as the build has it.
void WriteToggles(const Build& b, const std::string& prefs_file) {
    const std::filesystem::path file = std::filesystem::path(prefs_file).parent_path() / "vn_mods.ini";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Manage mods/All mods=1\nManage mods/Fuzz Beta=" << (b.beta_on ? 1 : 0) << "\n";
    Require(out.flush().good());
}

void Fill(uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + 7 * i);
}

// Starts the host on the build's mods, then a new game in which every record
// takes bytes of its own and the conditional record is switched on.
void StartHost(const Build& b, const std::string& prefs_file) {
    vn_hooks_reset();
    vn_save_reset_state();
    MakeRecords(b);
    Registered& m = g_mods;
    m.refused = 0;
    m.alpha = VnMod{b.alpha_id, "Fuzz Alpha", "1.0", kNoRequirement, AlphaInit, nullptr};
    m.beta = VnMod{b.beta_id, "Fuzz Beta", "1.0", kNoRequirement, BetaInit, nullptr};
    m.table[0] = &m.alpha;
    m.table[1] = &m.beta;
    m.table[2] = nullptr;
    VnHostTestSeam seam{};
    seam.mods = m.table;
    vn_host_test_reset(seam);
    WriteToggles(b, prefs_file);
    const VnHookInit init{0, prefs_file.c_str()};
    Require(vn_host_init(&init) == 0);
    Require(m.refused == 0);
    Require(vn_mod_active(b.alpha_id) == 1 && vn_mod_active(b.beta_id) == (b.beta_on ? 1 : 0));

    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    Require(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload) == 0);
    Fill(g_data.plain, sizeof g_data.plain, 0x20);
    Fill(g_data.checked, sizeof g_data.checked, 0x30);
    Fill(g_data.loot, sizeof g_data.loot, 0x40);
    std::memcpy(g_data.loot, "VNLT", 4);
    Fill(g_data.sort, sizeof g_data.sort, 0x50);
    std::memcpy(g_data.sort, "SORT", 4);
    Fill(g_data.cond, sizeof g_data.cond, 0x60);
    Fill(g_data.released, sizeof g_data.released, 0x70);
    Fill(g_data.carried, sizeof g_data.carried, 0x80);
    if (b.refused_check) g_data.checked[0] = kRefusedMark;
    Require(vn_save_enable_record(&m.records[kCond]) == VN_SAVE_EMISSION_OK);
}

// ---- The scratch card folder ----------------------------------------------

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-mod-records");
    return dir;
}

// Card devices map into the scratch folder ("bu00:NAME" to <scratch>/bu00/NAME).
int MapCard(char* dst, const char* src, size_t maxlen) {
    const char* colon = std::strchr(src, ':');
    const std::string device(src, colon ? size_t(colon - src) : 0);
    const int n = std::snprintf(dst, maxlen, "%s/%s/%s", Scratch().path().c_str(),
                                device.empty() ? "host" : device.c_str(), colon ? colon + 1 : src);
    return n >= 0 && size_t(n) < maxlen ? 0 : -1;
}

std::string CardFile() { return Scratch() / (std::string("bu00/") + kCardName); }

// Stores `bytes` as the card file and reads it back as the card flow does:
// 1024 bytes at a time until the block is whole; false when the file ends
// first.
bool ReadCard(const uint8_t* bytes, size_t size, uint8_t* block) {
    const int fd = ::open(CardFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Require(fd >= 0);
    for (size_t at = 0; at < size;) {
        const ssize_t n = ::write(fd, bytes + at, size - at);
        Require(n > 0);
        at += size_t(n);
    }
    Require(::close(fd) == 0);
    const int32_t card = lumo_open(kCardDevice, LUMO_O_RDONLY);
    Require(card >= 0);
    uint32_t got = 0;
    while (got < kBlock) {
        const int32_t n = lumo_read(card, block + got, std::min<int32_t>(kCardPiece, int32_t(kBlock - got)));
        if (n <= 0) break;
        got += uint32_t(n);
    }
    Require(lumo_close(card) == 0);
    return got == kBlock;
}

// ---- What the tail says, read here on its own -----------------------------

void LinearOf(const uint8_t* tail, uint8_t* linear) {
    std::memcpy(linear, tail, kWindow);
    std::memcpy(linear + kWindow, tail + kWindowEnd, kTailSize - kWindowEnd);
}

void PutLinear(const uint8_t* linear, uint8_t* tail) {
    std::memcpy(tail, linear, kWindow);
    std::memcpy(tail + kWindowEnd, linear + kWindow, kTailSize - kWindowEnd);
}

bool IsVnmc(const uint8_t* tail) { return std::memcmp(tail, "VNMC", 4) == 0; }

// A "VNMC" tail's header as this build reads it: format 1, byte 5 zero and a
// used length of 20 to 744.
bool SaneHeader(const uint8_t* tail) {
    const uint32_t used = Get16(tail + 6);
    return IsVnmc(tail) && tail[4] == 1 && tail[5] == 0 && used >= VN_SAVE_HEADER_SIZE && used <= VN_SAVE_LINEAR_SIZE;
}

bool WholeCrcRight(const uint8_t* tail) {
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    LinearOf(tail, linear);
    const uint32_t used = Get16(linear + 6);
    uint32_t stored;
    std::memcpy(&stored, linear + 8, 4);
    std::memset(linear + 8, 0, 4);
    uint8_t want[4];
    Put32(want, Crc(linear, used));
    return std::memcmp(&stored, want, 4) == 0;
}

// Makes every record CRC, the window CRC and the whole CRC of a tail with a
// sane header right.
void FixCrcs(uint8_t* tail) {
    if (!SaneHeader(tail)) return;
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    LinearOf(tail, linear);
    const uint32_t used = Get16(linear + 6);
    for (uint32_t at = VN_SAVE_HEADER_SIZE; at + VN_SAVE_RECORD_HEADER <= used;) {
        uint8_t* r = linear + at;
        const uint32_t size = Get16(r + 6);
        if (size > used - at - VN_SAVE_RECORD_HEADER) break;
        std::vector<uint8_t> covered(r, r + 8);
        covered.insert(covered.end(), r + VN_SAVE_RECORD_HEADER, r + VN_SAVE_RECORD_HEADER + size);
        Put32(r + 8, Crc(covered.data(), covered.size()));
        at += VN_SAVE_RECORD_HEADER + size;
    }
    Put32(linear + 12, Crc(tail + kWindow, VN_SAVE_WINDOW_SIZE));
    std::memset(linear + 8, 0, 4);
    Put32(linear + 8, Crc(linear, used));
    PutLinear(linear, tail);
}

// The source a load of `tail` must report, as far as it can be told from the
// tail's header, its whole CRC and its legacy magics (a "VNMC" tail whose
// whole CRC holds may still be corrupt when a record is lost).
bool SourceFits(const uint8_t* tail, VnSaveSource source) {
    if (IsVnmc(tail)) {
        if (tail[4] > 1 || tail[5] != 0) return source == VN_SAVE_SOURCE_NEWER;
        if (!SaneHeader(tail)) return source == VN_SAVE_SOURCE_CORRUPT;
        if (!WholeCrcRight(tail)) return source == VN_SAVE_SOURCE_RECOVERED;
        return source == VN_SAVE_SOURCE_SUPPORTED || source == VN_SAVE_SOURCE_CORRUPT;
    }
    bool zero = true;
    for (uint32_t i = 0; i < kTailSize && zero; ++i) zero = tail[i] == 0;
    if (zero) return source == VN_SAVE_SOURCE_EMPTY;
    bool legacy = false;
    for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
        legacy = legacy || std::memcmp(tail + rec.offset, rec.magic, 4) == 0;
    return source == (legacy ? VN_SAVE_SOURCE_LEGACY : VN_SAVE_SOURCE_OPAQUE);
}

// ---- The host's state around a load ----------------------------------------

// The host's save state and every record's bytes.
struct State {
    VnSaveHostState save;
    Data data;
};

// The state after the host started, from which every input starts.
State& Start() {
    static State* s = new State;
    return *s;
}

// The state before an admission.
State& Before() {
    static State* s = new State;
    return *s;
}

void Keep(State& s) {
    std::memcpy(&s.save, &g_vn_save, sizeof g_vn_save);
    s.data = g_data;
}

void PutBack(const State& s) {
    std::memcpy(&g_vn_save, &s.save, sizeof g_vn_save);
    g_data = s.data;
}

bool Unchanged(const State& s) {
    return std::memcmp(&g_vn_save, &s.save, sizeof g_vn_save) == 0 && std::memcmp(&g_data, &s.data, sizeof g_data) == 0;
}

// The harness's own records; the host registers records of its own at
// start (the companion file's link, the stack counts), which it keeps.
bool Ours(const VnSaveRegistration& reg) {
    for (int i = 0; i < kRecordCount; ++i)
        if (reg.record == &g_mods.records[i]) return true;
    return false;
}

int IndexOf(const VnSaveRegistration& reg) {
    for (int i = 0; i < kRecordCount; ++i)
        if (reg.record == &g_mods.records[i]) return i;
    std::abort();
}

const VnSaveEntry* Carried(uint32_t id) {
    for (int i = 0; i < g_vn_save.carried_count; ++i)
        if (g_vn_save.carried[i].id == id) return &g_vn_save.carried[i];
    return nullptr;
}

bool Within(const void* p, size_t n, const void* area, size_t area_size) {
    const auto* b = static_cast<const uint8_t*>(p);
    const auto* a = static_cast<const uint8_t*>(area);
    return b >= a && b <= a + area_size && n <= size_t(a + area_size - b);
}

// The bytes a record's reset gives.
std::vector<uint8_t> ResetBytes(const VnSaveRecord& r) {
    std::vector<uint8_t> bytes(r.size, 0);
    if (r.reset) r.reset(bytes.data());
    return bytes;
}

std::vector<uint8_t> Bytes(const VnSaveRecord& r) {
    const auto* p = static_cast<const uint8_t*>(r.data);
    return std::vector<uint8_t>(p, p + r.size);
}

// The bytes `d` holds for a record (whose data lies in g_data).
std::vector<uint8_t> BytesIn(const Data& d, const VnSaveRecord& r) {
    const size_t at = size_t(static_cast<const uint8_t*>(r.data) - reinterpret_cast<const uint8_t*>(&g_data));
    const auto* p = reinterpret_cast<const uint8_t*>(&d) + at;
    return std::vector<uint8_t>(p, p + r.size);
}

// What a load left in each record, checked against the entries the host now
// carries. `before` holds the records' bytes before the load; `prepared` says
// whether the load came through the admission's dry run.
void CheckLoaded(const Data& before, bool prepared) {
    Require(g_vn_save.carried_count >= 0 && g_vn_save.carried_count <= VN_SAVE_MAX_ENTRIES);
    for (int i = 0; i < g_vn_save.carried_count; ++i) {
        const VnSaveEntry& e = g_vn_save.carried[i];
        Require(Within(e.bytes, e.size, g_vn_save.tail, sizeof g_vn_save.tail) ||
                Within(e.bytes, e.size, g_vn_save.linear, sizeof g_vn_save.linear));
        for (int j = 0; j < i; ++j) Require(g_vn_save.carried[j].id != e.id);
    }
    Require(g_vn_save.loaded_source == g_vn_save.carried_source);
    Require(SourceFits(g_vn_save.tail, g_vn_save.loaded_source));
    Require(g_vn_save.foreign == (g_vn_save.loaded_source == VN_SAVE_SOURCE_NEWER ? 1 : 0));
    const VnSaveSource src = g_vn_save.loaded_source;
    const bool unusable = g_vn_save.foreign || src == VN_SAVE_SOURCE_RECOVERED || src == VN_SAVE_SOURCE_CORRUPT ||
                          src == VN_SAVE_SOURCE_OPAQUE;

    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!Ours(reg)) continue;
        const VnSaveRecord& r = *reg.record;
        const std::vector<uint8_t> was = BytesIn(before, r);
        const VnSaveEntry* e = Carried(reg.id);
        if (reg.conditional) Require(reg.emitting == (e ? 1 : 0));
        if (!vn_mod_active(reg.owner) && !r.release) {
            // Not loaded: its carried bytes pass into the next save.
            Require(reg.load == VN_SAVE_RECORD_NOT_READ && Bytes(r) == was && !reg.kept);
            continue;
        }
        if (!vn_mod_active(reg.owner)) Require(reg.released == (!reg.kept && e) && reg.release_due == reg.released);
        if (!e) {
            Require(!reg.kept && Bytes(r) == ResetBytes(r));
            Require(reg.load == (unusable && !prepared ? VN_SAVE_RECORD_UNAVAILABLE : VN_SAVE_RECORD_MISSING));
            continue;
        }
        const std::vector<uint8_t> saved(e->bytes, e->bytes + e->size);
        switch (reg.load) {
            case VN_SAVE_RECORD_LOADED:
                Require(e->version == r.version && e->size == r.size && Bytes(r) == saved && !reg.kept);
                Require(!r.check || r.check(r.data) == 0);
                break;
            case VN_SAVE_RECORD_UPGRADED: {
                Require(e->version < r.version && r.upgrade && !reg.kept);
                std::vector<uint8_t> want = was;
                Require(r.upgrade(want.data(), e->bytes, e->size, e->version) == 0 && Bytes(r) == want);
                break;
            }
            case VN_SAVE_RECORD_NEWER:
                Require(e->version > r.version);
                [[fallthrough]];
            case VN_SAVE_RECORD_REJECTED:
                // The dry run zero-fills what it cannot use; the direct load resets it.
                Require(reg.kept && Bytes(r) == (prepared ? std::vector<uint8_t>(r.size, 0) : ResetBytes(r)));
                Require(vn_save_owner_available(reg.owner) == 0);
                break;
            default:
                std::abort();
        }
    }
}

// ---- The save after a load --------------------------------------------------

struct Planned {
    uint32_t id;
    uint32_t version;
    std::vector<uint8_t> bytes;
};

// What the next save must write: every live record that is not kept from its
// data, every carried entry of no such record as it is.
std::vector<Planned> ExpectedRecords() {
    std::vector<Planned> out;
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!Ours(reg) || reg.kept || !vn_save_is_live(reg)) continue;
        out.push_back(Planned{reg.id, reg.record->version, Bytes(*reg.record)});
    }
    const size_t live = out.size();
    for (int c = 0; c < g_vn_save.carried_count; ++c) {
        const VnSaveEntry& e = g_vn_save.carried[c];
        bool is_live = false;
        for (size_t i = 0; i < live; ++i) is_live = is_live || out[i].id == e.id;
        if (!is_live) out.push_back(Planned{e.id, e.version, std::vector<uint8_t>(e.bytes, e.bytes + e.size)});
    }
    return out;
}

bool Fits(const std::vector<Planned>& records) {
    uint32_t bytes = VN_SAVE_HEADER_SIZE;
    for (const Planned& p : records) bytes += uint32_t(p.bytes.size()) + VN_SAVE_RECORD_HEADER;
    return bytes <= VN_SAVE_LINEAR_SIZE && records.size() <= size_t(VN_SAVE_MAX_ENTRIES);
}

// The block a save starts from: the loaded block's game part and a zero tail,
// as the card builder hands it to SAVE_WRITE.
std::unique_ptr<uint8_t[]> FreshBlock(const uint8_t* game) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[kBlock]);
    std::memcpy(b.get(), game, kTail);
    std::memset(b.get() + kTail, 0, kTailSize);
    return b;
}

// Saves into `block` and checks what was written; false when the save was
// refused (for want of room), which must leave the block's tail as it was.
bool SaveChecked(uint8_t* block) {
    const std::vector<Planned> want = ExpectedRecords();
    const bool foreign = g_vn_save.foreign != 0;
    uint8_t current[kTailSize];
    std::memcpy(current, g_vn_save.tail, kTailSize);
    const VnSaveRegistration* sort_reg = vn_save_find_registration(&g_mods.records[kSort]);
    Require(sort_reg != nullptr);
    const VnSaveRegistration& sort = *sort_reg;
    const bool sort_written = !sort.kept && vn_save_is_live(sort);
    const bool alpha_runs = vn_save_owner_available(g_mods.build->alpha_id) != 0;

    const int rc = vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block);
    const uint8_t* tail = block + kTail;
    if (!foreign && !Fits(want)) {
        Require(rc == VN_SAVE_WRITE_CAPACITY);
        for (uint32_t i = 0; i < kTailSize; ++i) Require(tail[i] == 0);
        Require(std::memcmp(g_vn_save.tail, current, kTailSize) == 0);
        return false;
    }
    Require(rc == 0);

    // The window: the current one, with the sort record's slot from what its
    // owner wrote into the block when its registration is written.
    uint8_t window[VN_SAVE_WINDOW_SIZE];
    std::memcpy(window, current + kWindow, sizeof window);
    if (sort_written) {
        uint8_t* slot = window + (SortOffset() - kWindow);
        if (alpha_runs)
            std::memcpy(slot, g_data.sort, sizeof g_data.sort);
        else
            std::memset(slot, 0, sizeof g_data.sort);
    }
    Require(std::memcmp(tail + kWindow, window, sizeof window) == 0);
    if (foreign) {
        // A newer tail goes back as it came, around the window.
        Require(std::memcmp(tail, current, kWindow) == 0);
        Require(std::memcmp(tail + kWindowEnd, current + kWindowEnd, kTailSize - kWindowEnd) == 0);
        return true;
    }
    Require(IsVnmc(tail) && WholeCrcRight(tail));
    std::unique_ptr<uint8_t[]> linear(new uint8_t[VN_SAVE_LINEAR_SIZE]);
    std::unique_ptr<VnSaveEntry[]> entries(new VnSaveEntry[VN_SAVE_MAX_ENTRIES]);
    VnSaveInfo info{};
    const int n = vn_save_parse_tail(tail, linear.get(), entries.get(), &info);
    Require(n == int(want.size()) && info.damaged == 0 && info.lost == 0);
    Require(info.api == VN_SAVE_WRITER_API && info.writer == VN_SAVE_WRITER_REVISION);
    for (int i = 0; i < n; ++i) {
        if (i > 0) Require(entries[i - 1].id < entries[i].id);
        const VnSaveEntry& got = entries[i];
        bool found = false;
        for (const Planned& p : want) {
            if (p.id != got.id) continue;
            found = true;
            Require(got.version == p.version && got.size == p.bytes.size());
            Require(std::equal(p.bytes.begin(), p.bytes.end(), got.bytes));
        }
        Require(found);
    }
    return true;
}

// ---- One load ----------------------------------------------------------------

struct Control {
    bool fix_crcs;
    bool skip_admission;
    bool frame;
};

// Loads `block` as the program does; false when the load was refused (and
// then nothing may have changed).
bool Load(const uint8_t* block, const Control& c) {
    const uint8_t* tail = block + kTail;
    if (!c.skip_admission) {
        Keep(Before());
        const int admitted = vn_mod_load_admit(CardFile().c_str(), block);
        Require(admitted == 0 || admitted == -1);
        // A tail this build cannot read, or one whose whole CRC failed, would
        // cost the mods their data; anything that is not "VNMC" is read.
        if (IsVnmc(tail) && (!SaneHeader(tail) || !WholeCrcRight(tail))) Require(admitted == -1);
        if (!IsVnmc(tail)) Require(admitted == 0);
        if (admitted != 0) {
            Require(Unchanged(Before()));
            return false;
        }
    }
    const Data before = g_data;
    Require(vn_hook_dispatch(VN_HOOK_SAVE_READ, const_cast<uint8_t*>(block)) == 0);
    Require(g_vn_save.prepared_valid == 0 && g_vn_save.depth == 0 && g_vn_save.write_in_progress == 0);
    CheckLoaded(before, !c.skip_admission);
    return true;
}

void Frame() {
    int due = 0;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!reg.release_due) continue;
        ++due;
        bytes = Bytes(*reg.record);
    }
    g_releases = 0;
    vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
    Require(g_releases == due);
    if (due) Require(std::equal(bytes.begin(), bytes.end(), g_released_bytes));
    for (int i = 0; i < g_vn_save.reg_count; ++i) Require(g_vn_save.regs[i].release_due == 0);
}

// The states and bytes of the records after a load, to compare with the next.
struct Records {
    VnSaveRecordLoad load[kRecordCount];
    int kept[kRecordCount];
    int live[kRecordCount];
    Data data;
};

Records TakeRecords() {
    Records s{};
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!Ours(reg)) continue;
        const int k = IndexOf(reg);
        s.load[k] = reg.load;
        s.kept[k] = reg.kept;
        s.live[k] = vn_save_is_live(reg);
    }
    s.data = g_data;
    return s;
}

uint32_t LinkId() { return vn_save_record_id("vn_host.extlink"); }

void RoundTrip(const uint8_t* loaded, const Control& c) {
    const Records first = TakeRecords();
    const bool links = Carried(LinkId()) != nullptr;
    std::unique_ptr<uint8_t[]> saved = FreshBlock(loaded);
    if (!SaveChecked(saved.get())) return;
    const bool foreign = g_vn_save.foreign != 0;

    // The written block loads again: the mods get back what was saved.
    if (!Load(saved.get(), c)) {
        // Only what this build cannot take is refused: a newer tail it
        // carried, or a link to a companion file.
        Require(!c.skip_admission && (foreign || links));
        return;
    }
    const Records second = TakeRecords();
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!Ours(reg)) continue;
        const int k = IndexOf(reg);
        const bool same_bytes = BytesIn(first.data, *reg.record) == BytesIn(second.data, *reg.record);
        if (foreign) continue;
        if (first.kept[k]) {
            // The same saved bytes come back, and are refused the same way.
            Require(second.kept[k] && second.load[k] == first.load[k]);
        } else if (first.live[k]) {
            Require(second.load[k] == VN_SAVE_RECORD_LOADED && !second.kept[k] && same_bytes);
        }
    }
    if (c.frame) Frame();

    // And saves again to the very same tail.
    std::unique_ptr<uint8_t[]> again = FreshBlock(loaded);
    Require(SaveChecked(again.get()));
    Require(std::memcmp(again.get() + kTail, saved.get() + kTail, kTailSize) == 0);
}

// ---- Seeds ----------------------------------------------------------------------

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSeed(const std::string& folder, const std::string& name, uint8_t control, const uint8_t* block) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(char(control));
    out.write(reinterpret_cast<const char*>(block), kBlock);
    Require(out.good());
}

// Writes the seeds (see the top of this file) and ends the program.
[[noreturn]] void WriteSeeds(const char* folder, const std::string& prefs) {
    std::vector<uint8_t> base(kBlock, 0);
    if (const char* path = std::getenv("VN_MOD_RECORDS_BASE")) {
        base = ReadWhole(path);
        Require(base.size() == kBlock);
    }
    for (const Build& b : kSeedBuilds) {
        StartHost(b, prefs);
        std::vector<uint8_t> block = base;
        std::memset(block.data() + kTail, 0, kTailSize);
        Require(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()) == 0);
        WriteSeed(folder, b.seed, 0, block.data());
    }
    if (const char* tails = std::getenv("VN_MOD_RECORDS_TAILS")) {
        for (const auto& entry : std::filesystem::directory_iterator(tails)) {
            const std::vector<uint8_t> tail = ReadWhole(entry.path().string());
            // A tail the card file already has would only repeat "test-save".
            if (tail.size() != kTailSize || std::equal(tail.begin(), tail.end(), base.begin() + kTail)) continue;
            std::vector<uint8_t> block = base;
            std::memcpy(block.data() + kTail, tail.data(), kTailSize);
            WriteSeed(folder, "tail-" + entry.path().stem().string(), 0, block.data());
        }
    }
    WriteSeed(folder, "test-save", 0, base.data());
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(Scratch().ok());
    std::filesystem::create_directories(Scratch() / "bu00");
    Lumo_AdjustPathCB(MapCard);
    const std::string prefs = Scratch() / "options.toml";
    if (const char* folder = std::getenv("VN_MOD_RECORDS_SEEDS")) WriteSeeds(folder, prefs);
    StartHost(kOwnBuild, prefs);
    Keep(Start());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Control c{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    ++data;
    --size;
    // Every input starts from the same game.
    PutBack(Start());
    g_releases = 0;

    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
    std::vector<uint8_t> file(data, data + size);
    if (c.fix_crcs && file.size() >= kBlock) FixCrcs(file.data() + kTail);
    if (!ReadCard(file.data(), file.size(), block.get())) return 0;
    if (!Load(block.get(), c)) return 0;
    if (c.frame) Frame();
    RoundTrip(block.get(), c);
    return 0;
}
