// The companion file beside a card save, as a load reads it. The input
// (after a control byte) is the companion file's bytes; the card block is a
// save the real host made at start, of a test mod "fz_ext" with four
// sections: "plain" (64 bytes), "checked" (40 bytes, version 3, with an
// upgrade from older versions and a check that refuses one byte), "native"
// (16 bytes, checked against the card block's game part) and "idle" (8
// bytes, registered but never enabled). The load goes through the host's
// admission (vn_mod_load_admit, or the checkpoint's embedded bytes) and, once
// admitted, the SAVE_READ dispatch that applies the sections.
//
// What must hold: an admitted file's sections come back as their stored
// bytes, or their upgrade of them, or (absent) zero; a section whose stored
// data fails is zero and held, never half applied; a save right after the
// load carries every stored section it does not own byte for byte, and that
// save loads back to the same sections and availability. A refused file
// changes no section.
//
// Control byte: bit 0 makes the file's CRCs right (each section's and the
// whole file's) where its table lets them be computed; bit 1 makes the card's
// link record name this file (its generation, size, CRC and count) instead
// of the save's own; bit 2 hands the bytes to the admission as a checkpoint
// embeds them instead of through the file.
//
// Seeds: with VN_COMPANION_SEEDS set to a folder, the program writes there,
// instead of running inputs, the companion files the host writes for a few
// states of the sections (all on, an older "checked", a refused "checked",
// one section only) with control byte 3.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

using Bytes = std::vector<uint8_t>;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Crc(const uint8_t* p, size_t n) { return uint32_t(crc32(crc32(0L, Z_NULL, 0), p, uInt(n))); }

// ---- The test mod's sections ------------------------------------------------

constexpr uint8_t kRefusedMark = 0xBD;  // byte 0 of "checked" that its check refuses

struct Data {
    uint8_t plain[64];
    uint8_t checked[40];
    uint8_t native[16];
    uint8_t idle[8];
};
Data g_data;

int CheckChecked(const void* data) { return static_cast<const uint8_t*>(data)[0] == kRefusedMark ? 1 : 0; }

// An older "checked" of at most 39 bytes: its bytes, zeros, and the version
// it came from in the last byte.
int UpgradeChecked(void* data, const void* old, uint32_t old_size, uint32_t old_version) {
    if (old_size > sizeof g_data.checked - 1) return -1;
    auto* d = static_cast<uint8_t*>(data);
    std::memset(d, 0, sizeof g_data.checked);
    std::memcpy(d, old, old_size);
    d[sizeof g_data.checked - 1] = uint8_t(old_version);
    return 0;
}

// "native" agrees with the card when its first byte is the game part's first.
int CheckNative(const void* data, const uint8_t* block) {
    return static_cast<const uint8_t*>(data)[0] == block[0] ? 0 : 1;
}

enum SectionIndex { kPlain, kChecked, kNative, kIdle, kSectionCount };

VnExtensionSection g_sections[kSectionCount] = {
    {"fz_ext/plain", 1, 1, sizeof g_data.plain, g_data.plain, nullptr, nullptr, nullptr},
    {"fz_ext/checked", 3, 1, sizeof g_data.checked, g_data.checked, UpgradeChecked, CheckChecked, nullptr},
    {"fz_ext/native", 1, 1, sizeof g_data.native, g_data.native, nullptr, nullptr, CheckNative},
    {"fz_ext/idle", 1, 1, sizeof g_data.idle, g_data.idle, nullptr, nullptr, nullptr},
};

uint8_t* DataOf(int i) { return static_cast<uint8_t*>(g_sections[i].data); }

int g_refused;  // registrations the host refused

int ExtInit() {
    for (const VnExtensionSection& s : g_sections)
        if (vn_extension_register(&s) != 0) ++g_refused;
    return 0;
}

const char* const kNoRequirement[] = {nullptr};
VnMod g_mod{"fz_ext", "Fuzz Ext", "1.0", kNoRequirement, ExtInit, nullptr};
const VnMod* g_table[] = {&g_mod, nullptr};

// ---- The scratch folder -----------------------------------------------------

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-companion");
    return dir;
}

std::string Card(const char* slot) { return Scratch() / (std::string("saves/") + slot); }

std::string Companion(const char* slot, uint32_t generation) {
    char name[64];
    std::snprintf(name, sizeof name, "saves/.vn-ext/%s.%08x.vnx", slot, unsigned(generation));
    return Scratch() / name;
}

Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Require(out.flush().good());
}

// ---- The host -----------------------------------------------------------------

void StartHost() {
    vn_hooks_reset();
    vn_save_reset_state();
    VnHostTestSeam seam{};
    seam.mods = g_table;
    vn_host_test_reset(seam);
    const std::string prefs = Scratch() / "options.toml";
    {
        std::ofstream toggles(Scratch() / "vn_mods.ini", std::ios::binary | std::ios::trunc);
        toggles << "Manage mods/All mods=1\n";
        Require(toggles.flush().good());
    }
    const VnHookInit init{0, prefs.c_str()};
    Require(vn_host_init(&init) == 0);
    Require(g_refused == 0 && vn_mod_active("fz_ext") == 1);
}

void NewGame() {
    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    Require(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload) == 0);
}

// A save into the card `slot` as the card flow makes it; the block written,
// or an empty one when the save was refused.
Bytes Save(const char* slot, const Bytes& game) {
    const std::string card = Card(slot);
    const std::string temp = card + ".part";
    Bytes block(VN_SAVE_BLOCK_SIZE, 0);
    std::memcpy(block.data(), game.data(), VN_SAVE_TAIL_OFFSET);
    Require(vn_mod_save_path(card.c_str()) == 0);
    if (vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()) < 0) {
        vn_mod_save_cancelled();
        return {};
    }
    WriteWhole(temp, block.data(), block.size());
    Require(vn_mod_save_publish(temp.c_str(), card.c_str()) == 1);
    vn_mod_save_committed(card.c_str());
    return block;
}

// ---- The card block's link record ---------------------------------------------

constexpr uint32_t kTail = VN_SAVE_TAIL_OFFSET;

// The link record's bytes in the linear view of `block`'s tail, as the host
// wrote them (offset into the linear view), or 0 when there is none.
uint32_t LinkAt(const uint8_t* linear) {
    const uint32_t id = vn_save_record_id("vn_host.extlink");
    const uint32_t used = Get16(linear + 6);
    for (uint32_t at = VN_SAVE_HEADER_SIZE; at + VN_SAVE_RECORD_HEADER <= used;) {
        const uint32_t size = Get16(linear + at + 6);
        if (Get32(linear + at) == id) return size == VN_EXT_LINK_SIZE ? at + VN_SAVE_RECORD_HEADER : 0;
        at += VN_SAVE_RECORD_HEADER + size;
    }
    return 0;
}

// Replaces the link record of `block` (a save of this host) with `link`,
// its record CRC and the tail's whole CRC made right again.
void PutLink(uint8_t* block, const uint8_t* link) {
    uint8_t* tail = block + kTail;
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(tail, linear);
    const uint32_t at = LinkAt(linear);
    Require(at != 0);
    std::memcpy(linear + at, link, VN_EXT_LINK_SIZE);
    uint8_t* record = linear + at - VN_SAVE_RECORD_HEADER;
    Bytes covered(record, record + 8);
    covered.insert(covered.end(), link, link + VN_EXT_LINK_SIZE);
    Put32(record + 8, Crc(covered.data(), covered.size()));
    const uint32_t used = Get16(linear + 6);
    std::memset(linear + 8, 0, 4);
    Put32(linear + 8, Crc(linear, used));
    // Back into the tail around the window.
    constexpr uint32_t kWindowEnd = VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE;
    std::memcpy(tail, linear, VN_SAVE_WINDOW_OFFSET);
    std::memcpy(tail + kWindowEnd, linear + VN_SAVE_WINDOW_OFFSET, VN_SAVE_TAIL_SIZE - kWindowEnd);
}

// ---- The file, read here on its own ---------------------------------------------

struct Stored {
    std::string key;
    uint16_t version;
    uint16_t min_reader;
    Bytes data;
};

// The sections of a file the host admitted or wrote (whose table is sound).
std::vector<Stored> SectionsOf(const uint8_t* f, size_t size) {
    std::vector<Stored> out;
    Require(size >= VN_EXT_HEADER_SIZE);
    const uint32_t count = Get16(f + 16);
    Require(VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * count <= size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = f + VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * i;
        const uint32_t offset = Get32(e + 52), length = Get32(e + 56);
        Require(offset <= size && length <= size - offset);
        out.push_back({std::string(reinterpret_cast<const char*>(e)), Get16(e + 48), Get16(e + 50),
                       Bytes(f + offset, f + offset + length)});
    }
    return out;
}

const Stored* FindStored(const std::vector<Stored>& all, const char* key) {
    for (const Stored& s : all)
        if (s.key == key) return &s;
    return nullptr;
}

// Makes each section's CRC and the file's CRC right where the table lets
// them be computed.
void FixFileCrcs(uint8_t* f, size_t size) {
    if (size < VN_EXT_HEADER_SIZE) return;
    const uint32_t count = std::min<uint32_t>(Get16(f + 16), VN_EXT_MAX_SECTIONS);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = f + VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * i;
        if (e + VN_EXT_ENTRY_SIZE > f + size) break;
        const uint32_t offset = Get32(e + 52), length = Get32(e + 56);
        if (offset <= size && length <= size - offset) Put32(e + 60, Crc(f + offset, length));
    }
    Put32(f + 88, 0);
    Put32(f + 88, Crc(f, size));
}

// ---- What a section holds after a load ----------------------------------------

struct Expected {
    bool applied;  // its data is `data` and it can be used
    bool held;     // stored but failed: zero and not available
    Bytes data;
};

Expected Expect(int i, const std::vector<Stored>& file, const uint8_t* block) {
    const VnExtensionSection& sec = g_sections[i];
    const Stored* stored = FindStored(file, sec.key);
    Expected e{false, false, Bytes(sec.size, 0)};
    if (!stored) return e;
    Bytes cand(sec.size, 0);
    bool ok;
    if (stored->version == sec.version) {
        ok = stored->min_reader <= 1 && stored->data.size() == sec.size;
        if (ok) cand = stored->data;
    } else if (stored->version > sec.version || stored->min_reader > 1) {
        ok = false;
    } else {
        ok = sec.upgrade && sec.upgrade(cand.data(), stored->data.data(), uint32_t(stored->data.size()),
                                        stored->version) == 0;
    }
    ok = ok && !(sec.check && sec.check(cand.data()) != 0);
    ok = ok && !(sec.check_native && sec.check_native(cand.data(), block) != 0);
    if (ok) {
        e.applied = true;
        e.data = cand;
    } else {
        e.held = true;
    }
    return e;
}

// The sections after a load, as the host shows them.
struct Seen {
    Bytes data[kSectionCount];
    int available[kSectionCount];
};

Seen Look() {
    Seen s;
    for (int i = 0; i < kSectionCount; ++i) {
        s.data[i].assign(DataOf(i), DataOf(i) + g_sections[i].size);
        s.available[i] = vn_extension_available(&g_sections[i]);
    }
    return s;
}

bool SameSeen(const Seen& a, const Seen& b) {
    for (int i = 0; i < kSectionCount; ++i)
        if (a.data[i] != b.data[i] || a.available[i] != b.available[i]) return false;
    return true;
}

// ---- The save the fuzzer loads ---------------------------------------------------

struct Template {
    Bytes block;  // the card of slot "TEMPLATE"
    uint8_t link[VN_EXT_LINK_SIZE];
};
Template g_template;

void FillSections() {
    for (int i = 0; i < kSectionCount; ++i)
        for (uint32_t k = 0; k < g_sections[i].size; ++k) DataOf(i)[k] = uint8_t(0x20 * (i + 1) + 3 * k);
}

// A new game with every section but "idle" enabled and filled.
void ReadyGame(const Bytes& game) {
    NewGame();
    FillSections();
    DataOf(kNative)[0] = game[0];
    for (int i : {kPlain, kChecked, kNative}) Require(vn_extension_enable(&g_sections[i]) == VN_REG_OK);
}

Bytes GamePart() {
    Bytes game(VN_SAVE_BLOCK_SIZE, 0);
    for (uint32_t i = 0; i < VN_SAVE_TAIL_OFFSET; ++i) game[i] = uint8_t(i * 13 + 5);
    return game;
}

void MakeTemplate() {
    const Bytes game = GamePart();
    ReadyGame(game);
    g_template.block = Save("TEMPLATE", game);
    Require(!g_template.block.empty());
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(g_template.block.data() + kTail, linear);
    const uint32_t at = LinkAt(linear);
    Require(at != 0);
    std::memcpy(g_template.link, linear + at, VN_EXT_LINK_SIZE);
}

void WriteSeed(const std::string& folder, const std::string& name, const Bytes& file) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(char(3));
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    Require(out.good());
}

// The companion file a save of the current sections writes.
Bytes SavedFile(const char* slot) {
    const Bytes block = Save(slot, GamePart());
    Require(!block.empty());
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(block.data() + kTail, linear);
    const uint32_t at = LinkAt(linear);
    Require(at != 0);
    return ReadWhole(Companion(slot, Get32(linear + at + 4)));
}

[[noreturn]] void WriteSeeds(const char* folder) {
    const Bytes game = GamePart();
    ReadyGame(game);
    WriteSeed(folder, "all-sections", SavedFile("TEMPLATE"));
    // An older "checked" (version 2, 24 bytes): the same bytes under an older
    // registration.
    ReadyGame(game);
    g_sections[kChecked].version = 2;
    g_sections[kChecked].size = 24;
    WriteSeed(folder, "older-checked", SavedFile("TEMPLATE"));
    g_sections[kChecked].version = 3;
    g_sections[kChecked].size = sizeof g_data.checked;
    ReadyGame(game);
    DataOf(kChecked)[0] = kRefusedMark;
    DataOf(kNative)[0] = uint8_t(game[0] + 1);
    WriteSeed(folder, "refused-checks", SavedFile("TEMPLATE"));
    NewGame();
    FillSections();
    Require(vn_extension_enable(&g_sections[kPlain]) == VN_REG_OK);
    WriteSeed(folder, "plain-only", SavedFile("TEMPLATE"));
    std::exit(0);
}

// ---- One load ------------------------------------------------------------------------

struct Control {
    bool fix_crcs;
    bool fix_link;
    bool embedded;
};

// Admits and applies `file` beside `block` (slot "TEMPLATE"): the admission's
// result, with the sections checked against the file when admitted.
int Load(const uint8_t* block, const uint8_t* link, const Bytes& file, const Control& c) {
    const Seen before = Look();
    const std::string card = Card("TEMPLATE");
    int admitted;
    if (c.embedded) {
        admitted = vn_extension_validate_embedded(card.c_str(), block, file.data(), uint32_t(file.size()));
    } else {
        const std::string path = Companion("TEMPLATE", Get32(link + 4));
        if (Get32(link + 4) != 0) WriteWhole(path, file.data(), file.size());
        admitted = vn_mod_load_admit(card.c_str(), block);
        std::filesystem::remove(path);
    }
    Require(admitted == 0 || admitted == -1);
    // A file other than the one the link names is never admitted.
    if (file.size() != Get32(link + 8) || Crc(file.data(), file.size()) != Get32(link + 12)) Require(admitted == -1);
    if (admitted != 0) {
        Require(SameSeen(before, Look()));
        return admitted;
    }
    Require(vn_hook_dispatch(VN_HOOK_SAVE_READ, const_cast<uint8_t*>(block)) == 0);
    const std::vector<Stored> stored = SectionsOf(file.data(), file.size());
    Require(stored.size() == link[16]);
    for (int i = 0; i < kSectionCount; ++i) {
        const Expected e = Expect(i, stored, block);
        Require(std::equal(e.data.begin(), e.data.end(), DataOf(i)));
        Require(vn_extension_available(&g_sections[i]) == (e.held ? 0 : 1));
    }
    return 0;
}

// Saves after an admitted load and loads that save back.
void RoundTrip(const Bytes& file) {
    const Seen loaded = Look();
    const std::vector<Stored> stored = SectionsOf(file.data(), file.size());
    const Bytes game(g_template.block.begin(), g_template.block.end());
    const Bytes block = Save("ROUND", game);
    if (block.empty()) {
        // Only an upgraded section can make the file outgrow its 8 KiB.
        const Stored* checked = FindStored(stored, g_sections[kChecked].key);
        Require(checked && checked->version < g_sections[kChecked].version);
        return;
    }
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(block.data() + kTail, linear);
    const uint32_t at = LinkAt(linear);
    if (at == 0) {
        // Nothing to write: the file held nothing and no section is on.
        Require(stored.empty());
        return;
    }
    uint8_t link[VN_EXT_LINK_SIZE];
    std::memcpy(link, linear + at, sizeof link);
    const Bytes written = ReadWhole(Companion("ROUND", Get32(link + 4)));
    Require(written.size() == Get32(link + 8));
    const std::vector<Stored> again = SectionsOf(written.data(), written.size());
    // Every section this host does not use now travels on unchanged.
    for (const Stored& s : stored) {
        bool used = false;
        for (int i = 0; i < kSectionCount; ++i) used = used || (s.key == g_sections[i].key && loaded.available[i]);
        if (used) continue;
        const Stored* kept = FindStored(again, s.key.c_str());
        Require(kept && kept->version == s.version && kept->min_reader == s.min_reader && kept->data == s.data);
    }
    // And the save loads back to the same sections.
    NewGame();
    const std::string card = Card("ROUND");
    Require(vn_mod_load_admit(card.c_str(), block.data()) == 0);
    Require(vn_hook_dispatch(VN_HOOK_SAVE_READ, const_cast<uint8_t*>(block.data())) == 0);
    Require(SameSeen(loaded, Look()));
}

// Nothing here needs to survive a power cut: the host's file calls commit
// nothing to disk, which keeps the fuzzer off the disk's flush.
int NoSync(int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(Scratch().ok());
    static VnFileOps ops{};
    ops.fsync = NoSync;
    vn_files_set_ops_for_test(&ops);
    std::filesystem::create_directories(Scratch() / "saves");
    StartHost();
    if (const char* folder = std::getenv("VN_COMPANION_SEEDS")) WriteSeeds(folder);
    MakeTemplate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > VN_EXT_MAX_FILE + 1) return 0;
    const Control c{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    Bytes file(data + 1, data + size);
    if (c.fix_crcs) FixFileCrcs(file.data(), file.size());
    Bytes block = g_template.block;
    uint8_t link[VN_EXT_LINK_SIZE];
    std::memcpy(link, g_template.link, sizeof link);
    if (c.fix_link) {
        std::memset(link, 0, sizeof link);
        link[0] = link[1] = 1;
        Put32(link + 4, file.size() >= 12 ? Get32(file.data() + 8) : 1);
        Put32(link + 8, uint32_t(file.size()));
        Put32(link + 12, Crc(file.data(), file.size()));
        link[16] = file.size() >= 17 ? file[16] : 0;
        PutLink(block.data(), link);
    }
    // Every input loads into the same new game.
    NewGame();
    if (Load(block.data(), link, file, c) != 0) return 0;
    RoundTrip(file);
    return 0;
}
