// What the save-record loading tests share: card blocks whose mod tail
// is built here independently of the host (zlib's CRC-32, FNV-1a by hand), a
// probe record whose callbacks note what they were handed, and a fixture that
// starts the host on two test mods ("mod_a" on, "mod_b" on or off) whose init
// registers the records a test names.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_support.h"
#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hook_steps.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_neighbours.h"
#include "host/vn_registry.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"

namespace loadtest {

constexpr uint32_t kTail = 7312;

inline uint32_t Fnv(const std::string& name) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

inline uint32_t Crc(const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One record of a tail: by name (its FNV-1a id), version and bytes.
struct Rec {
    std::string name;
    uint16_t version;
    std::vector<uint8_t> bytes;
};

using Block = std::vector<uint8_t>;

// An 8192-byte card block whose game part is a fixed pattern (so two blocks
// with the same tail have the same CRC) and whose tail is `tail`.
inline Block BlockWithTail(const std::vector<uint8_t>& tail, uint8_t game_fill = 0x5A) {
    Block b(VN_SAVE_BLOCK_SIZE, game_fill);
    std::copy(tail.begin(), tail.end(), b.begin() + kTail);
    return b;
}

// A "VNMC" tail holding `recs` (sorted by id here), with an all-zero window.
inline std::vector<uint8_t> VnmcTail(std::vector<Rec> recs, uint8_t format = 1, uint8_t byte5 = 0) {
    std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return Fnv(a.name) < Fnv(b.name); });
    uint8_t linear[744] = {};
    std::memcpy(linear, "VNMC", 4);
    linear[4] = format;
    linear[5] = byte5;
    uint32_t at = 20;
    for (const Rec& r : recs) {
        uint8_t* p = linear + at;
        Put32(p, Fnv(r.name));
        Put16(p + 4, r.version);
        Put16(p + 6, static_cast<uint32_t>(r.bytes.size()));
        std::memcpy(p + 12, r.bytes.data(), r.bytes.size());
        std::vector<uint8_t> covered(p, p + 8);
        covered.insert(covered.end(), r.bytes.begin(), r.bytes.end());
        Put32(p + 8, Crc(covered.data(), covered.size()));
        at += 12 + static_cast<uint32_t>(r.bytes.size());
    }
    Put16(linear + 6, at);
    std::vector<uint8_t> tail(880, 0);
    Put32(linear + 12, Crc(tail.data() + 512, 136));
    Put16(linear + 16, 1);
    Put16(linear + 18, 1);
    Put32(linear + 8, Crc(linear, at));
    std::copy(linear, linear + 512, tail.begin());
    std::copy(linear + 512, linear + 744, tail.begin() + 648);
    return tail;
}

inline Block VnmcBlock(const std::vector<Rec>& recs) { return BlockWithTail(VnmcTail(recs)); }

// The same tail with its whole CRC broken: the records still pass their own.
inline Block DamagedBlock(const std::vector<Rec>& recs) {
    std::vector<uint8_t> tail = VnmcTail(recs);
    tail[8] ^= 0xFF;
    return BlockWithTail(tail);
}

inline Block NewerBlock(const std::vector<Rec>& recs) { return BlockWithTail(VnmcTail(recs, 2)); }
inline Block CorruptBlock() { return BlockWithTail(VnmcTail({}, 0)); }
inline Block OpaqueBlock() { return BlockWithTail(std::vector<uint8_t>(880, 0x77)); }
inline Block EmptyBlock() { return BlockWithTail(std::vector<uint8_t>(880, 0)); }

// A legacy tail: the economy's "VNLT" loot record at 0 (32 bytes).
inline Block LegacyLootBlock(uint8_t fill) {
    std::vector<uint8_t> tail(880, 0);
    std::memcpy(tail.data(), "VNLT", 4);
    std::fill(tail.begin() + 4, tail.begin() + 32, fill);
    return BlockWithTail(tail);
}

// The records a tail holds, by walking its linear view (the independent
// reading the round trips compare against).
inline std::vector<Rec> ReadVnmc(const uint8_t* tail, const std::vector<std::string>& names) {
    uint8_t linear[744];
    std::memcpy(linear, tail, 512);
    std::memcpy(linear + 512, tail + 648, 232);
    std::vector<Rec> out;
    if (std::memcmp(linear, "VNMC", 4) != 0) return out;
    const uint32_t len = linear[6] | (linear[7] << 8);
    for (uint32_t at = 20; at + 12 <= len;) {
        const uint8_t* p = linear + at;
        const uint32_t id = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        const uint16_t version = static_cast<uint16_t>(p[4] | (p[5] << 8));
        const uint32_t size = p[6] | (p[7] << 8);
        std::string name = "?";
        for (const std::string& n : names)
            if (Fnv(n) == id) name = n;
        out.push_back(Rec{name, version, std::vector<uint8_t>(p + 12, p + 12 + size)});
        at += 12 + size;
    }
    return out;
}

// ---- Probe records ------------------------------------------------------

// What the probe callbacks were handed; cleared by the fixture.
struct Probe {
    int upgrade_result = 0;          // what upgrade returns
    int upgrade_calls = 0;
    uint32_t upgrade_old_version = 0;
    uint32_t upgrade_old_size = 0;
    int reset_calls = 0;
    int release_calls = 0;
    uint8_t released_first = 0;      // data[0] when release ran
    int depth_in_release = 0;        // the lifecycle depth seen by release
    const VnSaveRecord* enable_target = nullptr;  // release tries to enable it
    int enable_in_release = 99;      // what enabling it answered there
    int check_calls = 0;
    int check_in_window = 0;         // the registry's window was open in a check
    // Per test mod (0 "mod_a", 1 "mod_b"): how often its handlers ran.
    int frames[2] = {};
    int new_games[2] = {};
    int reads[2] = {};
};
inline Probe g_probe;

// Data byte 0 equal to kBad fails the check.
constexpr uint8_t kBad = 0xBD;
// The reset callback fills with kDefault.
constexpr uint8_t kDefault = 0x11;
// A successful upgrade puts the old byte 0 plus kUpgradeMark into byte 0.
constexpr uint8_t kUpgradeMark = 0x40;

inline int ProbeCheck(void* data) {
    ++g_probe.check_calls;
    if (vn_reg_callback_active()) g_probe.check_in_window = 1;
    return static_cast<uint8_t*>(data)[0] == kBad ? 1 : 0;
}
inline int ProbeUpgrade(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version) {
    ++g_probe.upgrade_calls;
    g_probe.upgrade_old_version = old_version;
    g_probe.upgrade_old_size = old_size;
    if (g_probe.upgrade_result != 0) return g_probe.upgrade_result;
    static_cast<uint8_t*>(data)[0] = static_cast<uint8_t>(old[0] + kUpgradeMark);
    return 0;
}
inline void ProbeReset(void* data) {
    ++g_probe.reset_calls;
    std::memset(data, kDefault, 8);
}
inline void ProbeRelease(void* data) {
    ++g_probe.release_calls;
    g_probe.released_first = static_cast<uint8_t*>(data)[0];
    g_probe.depth_in_release = g_vn_save.depth;
    if (g_probe.enable_target) g_probe.enable_in_release = vn_save_enable_record(g_probe.enable_target);
}

// An 8-byte record of `name` at version `version` with the probe callbacks
// chosen by the flags; its data lives in the object.
struct ProbeRecord {
    uint8_t data[8] = {};
    VnSaveRecord rec{};
    ProbeRecord(const char* name, uint32_t version, bool check, bool upgrade, bool reset, bool release) {
        rec.name = name;
        rec.version = version;
        rec.data = data;
        rec.size = sizeof data;
        rec.check = check ? ProbeCheck : nullptr;
        rec.upgrade = upgrade ? ProbeUpgrade : nullptr;
        rec.reset = reset ? ProbeReset : nullptr;
        rec.release = release ? ProbeRelease : nullptr;
    }
    void Fill(uint8_t v) { std::memset(data, v, sizeof data); }
    const VnSaveRegistration& reg() const { return *vn_save_find_registration(&rec); }
    // Its prepared slot: the registration's place (the host registers its
    // own records before the mods start).
    int slot() const { return static_cast<int>(&reg() - g_vn_save.regs); }
};

inline std::vector<uint8_t> Bytes(uint8_t v, size_t n = 8) { return std::vector<uint8_t>(n, v); }

// ---- The fixture ----------------------------------------------------------

// What each test mod's init registers.
struct ModRecords {
    std::vector<const VnSaveRecord*> plain;
    std::vector<const VnSaveRecord*> conditional;
    bool hooks = false;  // FRAME, NEW_GAME and SAVE_READ handlers that count

    ModRecords() = default;
    ModRecords(std::vector<const VnSaveRecord*> p, std::vector<const VnSaveRecord*> c = {}, bool h = false)
        : plain(std::move(p)), conditional(std::move(c)), hooks(h) {}
};

template <int Mod>
int CountFrame(void*, void*) {
    ++g_probe.frames[Mod];
    return 0;
}
template <int Mod>
int CountNewGame(void*, void*) {
    ++g_probe.new_games[Mod];
    return 0;
}
template <int Mod>
int CountRead(void*, void*) {
    ++g_probe.reads[Mod];
    return 0;
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        vn_save_reset_state();
        vn_hooks_reset();
        g_probe = Probe{};
        vn_toast_recorded_clear();
        fakes::ClearLog();
    }
    void TearDown() override {
        table_.reset();
        vn_hooks_reset();
        vn_save_reset_state();
    }

    // Starts the host: "mod_a" (on) and "mod_b" (on when b_on) register
    // their records in init; the FRAME release handler is added as the
    // host's install adds it.
    void Start(const ModRecords& a, const ModRecords& b = {}, bool b_on = true) {
        table_.reset();
        vn_save_reset_state();
        vn_hooks_reset();
        g_probe = Probe{};
        vn_toast_recorded_clear();
        a_ = a;
        b_ = b;
        gamedouble::TestMod mod_a = gamedouble::MakeMod("mod_a", "Mod A");
        mod_a.in_init = [this] { Register<0>(a_, "mod_a"); };
        gamedouble::TestMod mod_b = gamedouble::MakeMod("mod_b", "Mod B");
        mod_b.in_init = [this] { Register<1>(b_, "mod_b"); };
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{mod_a, mod_b});
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true).Mod("Mod B", b_on), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        Mark();
    }

    // Forgets the log lines so far.
    void Mark() { mark_ = testenv::ReadText(dir_ / "vn_mods.log").size(); }
    // The mod-log lines ("owner: text") written since the last Mark.
    std::vector<std::string> Lines() const {
        const std::string all = testenv::ReadText(dir_ / "vn_mods.log");
        std::vector<std::string> out;
        std::istringstream in(all.substr(std::min(mark_, all.size())));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The load at SAVE_READ as the game dispatches it.
    static int Read(Block& block) { return vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data()); }
    // A save as the card builder dispatches it, into `block`.
    static int Write(Block& block) { return vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()); }
    static int NewGame() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        return vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    }
    static int Frame() { return vn_hook_dispatch(VN_HOOK_FRAME, nullptr); }

    testenv::ScratchDir dir_;
    gamedouble::GameDouble game_;

private:
    template <int Mod>
    static void Register(const ModRecords& recs, const char* id) {
        if (recs.hooks) {
            ASSERT_EQ(vn_hook_add(VN_HOOK_FRAME, CountFrame<Mod>, nullptr, 0, id), 0);
            ASSERT_EQ(vn_hook_add(VN_HOOK_NEW_GAME, CountNewGame<Mod>, nullptr, 0, id), 0);
            ASSERT_EQ(vn_hook_add(VN_HOOK_SAVE_READ, CountRead<Mod>, nullptr, 0, id), 0);
        }
        for (const VnSaveRecord* r : recs.plain) ASSERT_EQ(vn_save_register(r), 0) << r->name;
        for (const VnSaveRecord* r : recs.conditional) ASSERT_EQ(vn_save_register_conditional(r), 0) << r->name;
    }

    std::unique_ptr<gamedouble::TestModTable> table_;
    ModRecords a_, b_;
    size_t mark_ = 0;
};

}  // namespace loadtest
