// Mod save records end to end through the game's own card block: the real
// block builder dispatches SAVE_WRITE into the real mod host, which packs the
// records of two test mods into the block's save tail; the independent Python
// readers accept that tail; the real loader asks the host's admission and
// then hands the block to SAVE_READ, which brings the records back. Tails the
// host cannot use are refused before anything changes, and tails it does not
// know are carried into the next save unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "../save/card_folder_fixture.h"
#include "command_fixture.h"
#include "field/movement.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "load_regions.h"
#include "lumo/os.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "render/camera.h"
#include "save/save.h"
#include "save_screen_probe.h"
#include "scratch_dir.h"
#include "script/script.h"
#include "time/game_time.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two test mods and their records: alpha's is always written and has a
// reset of its own; beta's is conditional and written once beta enables it.
constexpr const char* kAlphaId = "e2e_alpha";
constexpr const char* kBetaId = "e2e_beta";
uint8_t g_alpha[24];
uint8_t g_beta[40];
constexpr uint8_t kAlphaDefault = 0x5A;
void ResetAlpha(void* data) { std::memset(data, kAlphaDefault, sizeof g_alpha); }
const VnSaveRecord kAlpha{"e2e_alpha.counts", 2, g_alpha, sizeof g_alpha, nullptr, nullptr, ResetAlpha, nullptr};
const VnSaveRecord kBeta{"e2e_beta.flags", 1, g_beta, sizeof g_beta, nullptr, nullptr, nullptr, nullptr};

// What the mods' own handlers saw.
int g_alpha_reads = 0;
int g_beta_reads = 0;
int g_alpha_writes = 0;
int g_register_results[2];

// Alpha counts its saves in its first byte while SAVE_WRITE runs, so the
// packed tail shows that the handlers ran before the host packed it.
int AlphaWrite(void*, void*) {
    ++g_alpha_writes;
    ++g_alpha[0];
    return 0;
}
int AlphaRead(void*, void*) {
    ++g_alpha_reads;
    return 0;
}
int BetaRead(void*, void*) {
    ++g_beta_reads;
    return 0;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

Bytes Of(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

std::string Hex(const Bytes& b) {
    std::string s;
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

std::vector<Bytes> TakeGame() { return vntest::TakeRegions(vntest::kLoadRegions); }
void PutGame(const std::vector<Bytes>& s) { vntest::PutRegions(vntest::kLoadRegions, s); }

std::string CardPath(char slot_letter) {
    char path[64];
    std::snprintf(path, sizeof path, g_MemCardFilenameFormatPtr, 0, '0', slot_letter);
    return path;
}

Bytes Block() { return Of(g_MemCardFileBuffer, kSaveBlockSize); }

// Puts `block` in the card buffer with `tail` as its save tail and the CRC
// word computed again the way the game's writer computes it.
void PutBlockWithTail(const Bytes& block, const Bytes& tail) {
    std::memcpy(g_MemCardFileBuffer, block.data(), kSaveBlockSize);
    std::memcpy(g_MemCardFileBuffer + VN_SAVE_TAIL_OFFSET, tail.data(), VN_SAVE_TAIL_SIZE);
    std::memset(g_MemCardFileBuffer + kSaveCrcOffset, 0, 4);
    const uint32_t crc = Save_CalcCrc16(kSaveBlockSize, g_MemCardFileBuffer);
    std::memcpy(g_MemCardFileBuffer + kSaveCrcOffset, &crc, 4);
}

class ModSaveE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        kept_game_ = TakeGame();
        kept_path_cb_ = Lumo_AdjustPathGetCB();
        Lumo_AdjustPathCB(savetest::MapCardPath);
        g_alpha_reads = g_beta_reads = g_alpha_writes = 0;
        g_register_results[0] = g_register_results[1] = 99;

        gamedouble::TestMod alpha = gamedouble::MakeMod(kAlphaId, "E2E Alpha");
        alpha.in_init = [] {
            g_register_results[0] = vn_save_register(&kAlpha);
            vn_hook_add(VN_HOOK_SAVE_WRITE, AlphaWrite, nullptr, 0, kAlphaId);
            vn_hook_add(VN_HOOK_SAVE_READ, AlphaRead, nullptr, 0, kAlphaId);
        };
        gamedouble::TestMod beta = gamedouble::MakeMod(kBetaId, "E2E Beta");
        beta.in_init = [] {
            g_register_results[1] = vn_save_register_conditional(&kBeta);
            vn_hook_add(VN_HOOK_SAVE_READ, BetaRead, nullptr, 0, kBetaId);
        };
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{alpha, beta});
        vn_hooks_reset();
        vn_save_reset_state();
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        ASSERT_EQ(g_register_results[0], 0);
        ASSERT_EQ(g_register_results[1], 0);
        ASSERT_EQ(vn_mod_active(kAlphaId), 1);
        ASSERT_EQ(vn_mod_active(kBetaId), 1);
        game_.Loaded();
    }

    void TearDown() override {
        vn_hooks_reset();
        table_.reset();  // the host goes back to the built-in table
        vn_save_reset_state();
        Lumo_AdjustPathCB(kept_path_cb_);
        PutGame(kept_game_);
        g_MemCardLoadSucceeded = 0;
    }

    // A new game, beta's record switched on, both records given bytes, and a
    // game state of its own; then the save of slot A.
    void PlayAndSave() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        ASSERT_EQ(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload), 0);
        // The new game reset both records: alpha to its defaults, beta to zeros.
        ASSERT_EQ(Of(g_alpha, sizeof g_alpha), Bytes(sizeof g_alpha, kAlphaDefault));
        ASSERT_EQ(Of(g_beta, sizeof g_beta), Bytes(sizeof g_beta, 0));
        ASSERT_EQ(vn_save_enable_record(&kBeta), VN_SAVE_EMISSION_OK);
        const Bytes a = Pattern(sizeof g_alpha, 0x10), b = Pattern(sizeof g_beta, 0x80);
        std::memcpy(g_alpha, a.data(), a.size());
        std::memcpy(g_beta, b.data(), b.size());
        g_ScriptVariableBank[kScriptVarStoryProgress] = 300;
        g_ScriptVariableBank[200] = 0xC0FFEE;

        ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
        ASSERT_EQ(g_alpha_writes, 1);
        saved_block_ = Block();
        saved_alpha_ = Of(g_alpha, sizeof g_alpha);  // its first byte counted the save
        saved_beta_ = b;
        ASSERT_EQ(saved_alpha_[0], uint8_t(a[0] + 1));
        saved_game_ = TakeGame();
        std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "%s", CardPath('A').c_str());
    }

    // The game and both mods move on from the save.
    void PlayOn() {
        std::memset(g_alpha, 0xE1, sizeof g_alpha);
        std::memset(g_beta, 0xE2, sizeof g_beta);
        g_ScriptVariableBank[200] = 7;
        g_ScriptVariableBank[kScriptVarStoryProgress] = 500;
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) const {
        const std::string path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The independent check of `block` (see check_tail.py), with its words.
    ::testing::AssertionResult CheckTail(const Bytes& block, const std::string& args) const {
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tests/modsave_e2e/check_tail.py", &tool); !found)
            return found;
        const std::string file = WriteFile("block.bin", block);
        return testcmd::Succeeded(
            testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " + testcmd::Quote(file) + " " + args));
    }

    // The Python model's fixture tail `kind` (880 bytes).
    ::testing::AssertionResult ModelTail(const std::string& kind, Bytes* tail) const {
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tools/vn_tail.py", &tool); !found) return found;
        const std::string out = dir_ / ("model-" + kind + ".bin");
        if (::testing::AssertionResult ok = testcmd::Succeeded(testcmd::Run(
                "/usr/bin/python3 " + testcmd::Quote(tool) + " write " + kind + " " + testcmd::Quote(out)));
            !ok) {
            return ok;
        }
        *tail = ReadFile(out);
        if (tail->size() != VN_SAVE_TAIL_SIZE)
            return ::testing::AssertionFailure() << kind << " tail holds " << tail->size() << " bytes";
        return ::testing::AssertionSuccess();
    }

    // A tail packed by the Python model from `records` (--record words).
    ::testing::AssertionResult MadeTail(const std::string& records, Bytes* tail) const {
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tests/modsave_e2e/make_tail.py", &tool); !found)
            return found;
        const std::string out = dir_ / "made-tail.bin";
        if (::testing::AssertionResult ok = testcmd::Succeeded(testcmd::Run(
                "/usr/bin/python3 " + testcmd::Quote(tool) + " " + testcmd::Quote(out) + " " + records));
            !ok) {
            return ok;
        }
        *tail = ReadFile(out);
        if (tail->size() != VN_SAVE_TAIL_SIZE)
            return ::testing::AssertionFailure() << "the made tail holds " << tail->size() << " bytes";
        return ::testing::AssertionSuccess();
    }

    static std::string Expect(const VnSaveRecord& r, const Bytes& bytes) {
        return std::string(" --record ") + r.name + " " + std::to_string(r.version) + " " + Hex(bytes);
    }

    testenv::ScratchDir dir_{"vn-modsave-e2e"};
    gamedouble::GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
    Bytes saved_block_, saved_alpha_, saved_beta_;
    std::vector<Bytes> saved_game_;

private:
    std::vector<Bytes> kept_game_;
    LumoAdjustPathCallback kept_path_cb_ = nullptr;
};

TEST_F(ModSaveE2E, TheSavedTailHoldsBothRecordsAndALoadBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(PlayAndSave());
    // Both records, with the bytes they had when the host packed them, and
    // nothing else; the block as a whole is still a valid one.
    EXPECT_TRUE(CheckTail(saved_block_, Expect(kAlpha, saved_alpha_) + Expect(kBeta, saved_beta_) + " --exact"));

    PlayOn();
    Save_LoadCardFileIntoRuntime();

    ASSERT_EQ(g_MemCardLoadSucceeded, 1);
    EXPECT_EQ(Of(g_alpha, sizeof g_alpha), saved_alpha_);
    EXPECT_EQ(Of(g_beta, sizeof g_beta), saved_beta_);
    EXPECT_EQ(g_ScriptVariableBank[200], 0xC0FFEEu) << "the game's own state came back too";
    EXPECT_EQ(vn_save_find_registration(&kAlpha)->load, VN_SAVE_RECORD_LOADED);
    EXPECT_EQ(vn_save_find_registration(&kBeta)->load, VN_SAVE_RECORD_LOADED);
    EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_SUPPORTED);
    // Neither mod is held: both heard of the load.
    EXPECT_EQ(vn_save_owner_available(kAlphaId), 1);
    EXPECT_EQ(vn_save_owner_available(kBetaId), 1);
    EXPECT_EQ(g_alpha_reads, 1);
    EXPECT_EQ(g_beta_reads, 1);

    // The loaded tail carried beta's record, so beta's record stays switched
    // on: the next save writes both again, alpha's with its next count.
    ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
    Bytes alpha_next = saved_alpha_;
    ++alpha_next[0];
    EXPECT_TRUE(CheckTail(Block(), Expect(kAlpha, alpha_next) + Expect(kBeta, saved_beta_) + " --exact"));

    // A new game switches beta's record off until beta enables it again.
    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    ASSERT_EQ(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload), 0);
    ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
    Bytes alpha_fresh(sizeof g_alpha, kAlphaDefault);
    ++alpha_fresh[0];
    EXPECT_TRUE(CheckTail(Block(), Expect(kAlpha, alpha_fresh) + " --exact"));
}

TEST_F(ModSaveE2E, UnusableTailsAreRefusedBeforeAnythingChanges) {
    ASSERT_NO_FATAL_FAILURE(PlayAndSave());
    // One of our own records damaged after the save: its CRC and the whole
    // CRC fail, so the tail is damaged.
    Bytes damaged(saved_block_.begin() + VN_SAVE_TAIL_OFFSET, saved_block_.end());
    damaged[VN_SAVE_HEADER_SIZE + VN_SAVE_RECORD_HEADER + 3] ^= 0x40;
    struct Row {
        const char* what;
        const char* model_kind;  // made by the Python model, else `tail`
        Bytes tail;
    };
    const Row rows[] = {
        {"newer format (model)", "newer-format", {}},
        {"newer, byte 5 set (model)", "newer-byte5", {}},
        {"format 0 (model)", "format0", {}},
        {"record CRC wrong, whole CRC right (model)", "bad-record-crc", {}},
        {"whole CRC wrong, records intact (model)", "recovered", {}},
        {"our own record damaged", nullptr, damaged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes tail = row.tail;
        if (row.model_kind) {
            ASSERT_TRUE(ModelTail(row.model_kind, &tail));
        }
        PutGame(saved_game_);
        PlayOn();
        const std::vector<Bytes> running = TakeGame();
        const Bytes alpha = Of(g_alpha, sizeof g_alpha), beta = Of(g_beta, sizeof g_beta);
        PutBlockWithTail(saved_block_, tail);
        MenuWidget_InitPool();
        Menu_CreateMemCardProgressWidget(70);  // the panel of the load
        g_alpha_reads = g_beta_reads = 0;
        g_MemCardLoadSucceeded = 7;

        Save_LoadCardFileIntoRuntime();

        EXPECT_EQ(g_MemCardLoadSucceeded, 0);
        EXPECT_FALSE(savescreen::ProgressOpen());
        EXPECT_EQ(savescreen::OpenDialogs(),
                  (std::vector<savescreen::ShownDialog>{{savescreen::kTwoLine, 85, 86, SAVE_PANEL_NOTIFICATION}}));
        MenuWidget_InitPool();
        EXPECT_TRUE(TakeGame() == running) << "the running game changed";
        EXPECT_EQ(Of(g_alpha, sizeof g_alpha), alpha);
        EXPECT_EQ(Of(g_beta, sizeof g_beta), beta);
        EXPECT_EQ(g_alpha_reads + g_beta_reads, 0) << "SAVE_READ reached the mods";
        EXPECT_EQ(vn_save_owner_available(kAlphaId), 1);
        EXPECT_EQ(vn_save_owner_available(kBetaId), 1);

        // The refused tail did not become the host's: the next save writes
        // the mods' live records, not the refused bytes.
        ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
        Bytes alpha_next = alpha;
        ++alpha_next[0];
        EXPECT_TRUE(CheckTail(Block(), Expect(kAlpha, alpha_next) + Expect(kBeta, beta) + " --exact"));
    }
}

TEST_F(ModSaveE2E, RecordsNoModKnowsAreCarriedIntoTheNextSave) {
    ASSERT_NO_FATAL_FAILURE(PlayAndSave());
    // Tails of other mods' records, in this build's format and in the older
    // fixed-offset one (whose records are carried on as version 0).
    for (const char* kind : {"records-7", "legacy"}) {
        SCOPED_TRACE(kind);
        Bytes foreign;
        ASSERT_TRUE(ModelTail(kind, &foreign));
        PutBlockWithTail(saved_block_, foreign);
        PlayOn();
        g_alpha_reads = 0;

        Save_LoadCardFileIntoRuntime();

        ASSERT_EQ(g_MemCardLoadSucceeded, 1);
        // Neither of our records was in that tail: alpha starts from its own
        // defaults, beta from zeros and switched off.
        EXPECT_EQ(Of(g_alpha, sizeof g_alpha), Bytes(sizeof g_alpha, kAlphaDefault));
        EXPECT_EQ(Of(g_beta, sizeof g_beta), Bytes(sizeof g_beta, 0));
        EXPECT_EQ(vn_save_find_registration(&kAlpha)->load, VN_SAVE_RECORD_MISSING);
        EXPECT_EQ(vn_save_find_registration(&kBeta)->load, VN_SAVE_RECORD_MISSING);
        EXPECT_EQ(g_alpha_reads, 1);

        ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
        Bytes alpha_next(sizeof g_alpha, kAlphaDefault);
        ++alpha_next[0];
        // The window keeps the loaded tail's bytes for the owners that write
        // into it straight.
        const auto window = g_MemCardFileBuffer + VN_SAVE_TAIL_OFFSET + VN_SAVE_WINDOW_OFFSET;
        EXPECT_EQ(Of(window, VN_SAVE_WINDOW_SIZE),
                  Bytes(foreign.begin() + VN_SAVE_WINDOW_OFFSET,
                        foreign.begin() + VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE));
        const std::string foreign_file = WriteFile(std::string("foreign-") + kind + ".bin", foreign);
        EXPECT_TRUE(CheckTail(Block(), Expect(kAlpha, alpha_next) + " --carries " + testcmd::Quote(foreign_file) +
                                           " --exact"));
    }
}

TEST_F(ModSaveE2E, AnUnusableRecordHoldsItsModAndItsBytesAreWrittenBack) {
    ASSERT_NO_FATAL_FAILURE(PlayAndSave());
    // Alpha's record as another build wrote it, beside a sound beta record.
    struct Row {
        const char* what;
        uint32_t version;
        Bytes bytes;
        VnSaveRecordLoad load;
    };
    const Row rows[] = {
        {"newer version", 3, Pattern(sizeof g_alpha, 0x31), VN_SAVE_RECORD_NEWER},
        {"same version, other size", 2, Pattern(20, 0x32), VN_SAVE_RECORD_REJECTED},
        {"older version, no upgrade", 1, Pattern(sizeof g_alpha, 0x33), VN_SAVE_RECORD_REJECTED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes tail;
        ASSERT_TRUE(MadeTail(std::string("--record ") + kAlpha.name + " " + std::to_string(row.version) + " " +
                                 Hex(row.bytes) + Expect(kBeta, saved_beta_),
                             &tail));
        PutBlockWithTail(saved_block_, tail);
        PlayOn();
        g_alpha_reads = g_beta_reads = g_alpha_writes = 0;

        Save_LoadCardFileIntoRuntime();

        // The save loads; only alpha is held, and it does not hear of the load.
        ASSERT_EQ(g_MemCardLoadSucceeded, 1);
        EXPECT_EQ(vn_save_find_registration(&kAlpha)->load, row.load);
        EXPECT_EQ(vn_save_find_registration(&kBeta)->load, VN_SAVE_RECORD_LOADED);
        EXPECT_EQ(Of(g_beta, sizeof g_beta), saved_beta_);
        EXPECT_EQ(vn_save_owner_available(kAlphaId), 0);
        EXPECT_EQ(vn_save_owner_available(kBetaId), 1);
        EXPECT_EQ(g_alpha_reads, 0);
        EXPECT_EQ(g_beta_reads, 1);

        // Every later save writes alpha's saved bytes back as they were, and
        // alpha's own SAVE_WRITE handler sits out.
        for (int save = 0; save < 2; ++save) {
            ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
            EXPECT_TRUE(CheckTail(Block(), std::string(" --record ") + kAlpha.name + " " +
                                               std::to_string(row.version) + " " + Hex(row.bytes) +
                                               Expect(kBeta, saved_beta_) + " --exact"));
        }
        EXPECT_EQ(g_alpha_writes, 0);

        // A new game lets alpha go: its own data is written again.
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        ASSERT_EQ(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload), 0);
        EXPECT_EQ(vn_save_owner_available(kAlphaId), 1);
        ASSERT_EQ(Save_BuildCardFile(CardPath('A').c_str()), 0);
        EXPECT_EQ(g_alpha_writes, 1);
        Bytes alpha_next(sizeof g_alpha, kAlphaDefault);
        ++alpha_next[0];
        EXPECT_TRUE(CheckTail(Block(), Expect(kAlpha, alpha_next) + " --exact"));
        // Back to the state of the first save for the next row.
        ASSERT_EQ(vn_save_enable_record(&kBeta), VN_SAVE_EMISSION_OK);
    }
}

}  // namespace
