// Profile transactions on the real host with the outfit mods: who may add an
// adapter, every refusal of a purchase (each leaving the Junk where it was),
// the receipts' limits, and the receipts' way into the profile file: only
// after a save is committed or a save holding them is loaded, retried after
// a profile write fails, never from a purchase that was not saved.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_support.h"
#include "file_text.h"
#include "game_double.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_profile_transactions.h"
#include "host/vn_registry.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "host/vn_services.h"
#include "outfit_mods.h"
#include "scratch_dir.h"
#include "vn_economy/vn_junk.h"

namespace transactionstest {
namespace {

using gamedouble::FromMod;
using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

using Block = std::vector<uint8_t>;

unsigned Pending(const char* item) { return vn_profile_transactions_pending(kOutfitsAdapterKey, item); }

int Unused(const char*, unsigned) { return 1; }
unsigned NoneOwned(const char*) { return 0; }

// A valid adapter of `key` for a probe mod.
VnProfileTransactionAdapter Adapter(const char* key, unsigned bits = 1) {
    return VnProfileTransactionAdapter{sizeof(VnProfileTransactionAdapter), key, bits, Unused, NoneOwned, Unused};
}

// What the outfit mod's callbacks saw, through its probe.
struct Seen {
    std::vector<std::string> calls;  // "<what> <item>"
    int outside_window = 0;          // callbacks that ran with the window closed
    int inner_buy = -1;              // a purchase started from inside a callback
    const char* buy_from = nullptr;  // the callback that starts it
    bool close_window_first = false; // the callback closes the window before buying
    const VnJunkApi* give_in_owned = nullptr;  // owned adds 5 Junk through it
};
Seen g_seen;

void Probe(const char* what, const char* item) {
    g_seen.calls.push_back(std::string(what) + " " + item);
    if (!vn_reg_callback_active()) ++g_seen.outside_window;
    if (g_seen.give_in_owned && std::strcmp(what, "owned") == 0) g_seen.give_in_owned->give(5);
    if (g_seen.buy_from && std::strcmp(what, g_seen.buy_from) == 0) {
        g_seen.buy_from = nullptr;  // once: the inner purchase asks the mod too
        if (g_seen.close_window_first) vn_reg_readonly_end();
        g_seen.inner_buy = vn_profile_transactions_buy(kOutfitsAdapterKey, "scarf", 1, 1);
    }
}

// Fails the rename that would put a new profile file in place.
const VnFileOps kProfileRenameFails = {
    nullptr,
    nullptr,
    nullptr,
    [](const char* from, const char* to) -> int {
        if (std::strstr(to, kOutfitsProfileFile)) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_seen = Seen{};
        fakes::ClearLog();
        std::filesystem::create_directories(dir_ / "bu00");
        slot_ = dir_ / "bu00/SLOT-A";
    }
    void TearDown() override {
        vn_files_set_ops_for_test(nullptr);
        vn_reg_readonly_end();
        outfit_mods_reset();
        table_.reset();
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        vn_save_reset_state();
    }

    // Starts the host afresh, as a new process would, on the outfit mods and
    // `extra`, with the profile and saves already on disk kept.
    void Start(std::vector<TestMod> extra = {}, Toggles toggles = Toggles().AllMods(true)) {
        table_.reset();
        outfit_mods_reset();
        outfits_set_callback_probe(Probe);
        vn_save_reset_state();
        vn_hooks_reset();
        std::vector<TestMod> mods = {FromMod(kJunkMod), FromMod(kOutfitsMod)};
        for (TestMod& m : extra) mods.push_back(std::move(m));
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // Started, with a new game loaded on the field.
    void StartPlaying(std::vector<TestMod> extra = {}) {
        Start(std::move(extra));
        game_.Loaded();
        NewGame();
    }
    static void NewGame() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    }
    // SAVE_WRITE into a fresh card block for the slot, as the card flow runs
    // it; the block is returned for publishing.
    Block Write() {
        Block block(VN_SAVE_BLOCK_SIZE, 0x5A);
        EXPECT_EQ(vn_mod_save_path(slot_.c_str()), 0);
        EXPECT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()), 0);
        return block;
    }
    // The written block moved into place and the save declared complete.
    void Commit(const Block& block) {
        const std::string tmp = dir_ / "bu00/.SLOT-A.tmp";
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
        ASSERT_EQ(vn_mod_save_publish(tmp.c_str(), slot_.c_str()), 1);
        vn_mod_save_committed(slot_.c_str());
    }
    Block Save() {
        Block block = Write();
        Commit(block);
        return block;
    }
    // The card at the slot admitted and applied, as a load runs it.
    void Load(Block& block) {
        ASSERT_EQ(vn_mod_load_admit(slot_.c_str(), block.data()), 0);
        vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
    }
    void WriteProfile(const std::string& text) {
        std::ofstream(dir_ / kOutfitsProfileFile, std::ios::binary) << text;
    }
    std::string ProfileText() const { return testenv::ReadText(dir_ / kOutfitsProfileFile); }

    testenv::ScratchDir dir_{"vn-receipts"};
    gamedouble::GameDouble game_;
    std::unique_ptr<TestModTable> table_;
    std::string slot_;
};

// ---- add ---------------------------------------------------------------------

TEST_F(Transactions, AddAcceptsOnlyValidAdaptersOfTheCallingModDuringInit) {
    const std::string k47 = "probe/" + std::string(41, 'k');
    const std::string k48 = "probe/" + std::string(42, 'k');
    VnProfileTransactionAdapter no_admit = Adapter("probe/x");
    no_admit.admit = nullptr;
    VnProfileTransactionAdapter no_owned = Adapter("probe/x");
    no_owned.owned = nullptr;
    VnProfileTransactionAdapter no_promote = Adapter("probe/x");
    no_promote.promote = nullptr;
    VnProfileTransactionAdapter small = Adapter("probe/x");
    small.struct_size = 40;
    struct Case {
        const char* what;
        int before;  // valid adapters "probe/a<n>" the probe adds first
        VnProfileTransactionAdapter adapter;
        bool null_adapter;
        int expected;
    };
    const Case cases[] = {
        {"valid", 0, Adapter("probe/x"), false, 1},
        {"null adapter", 0, {}, true, 0},
        {"struct_size 40", 0, small, false, 0},
        {"null key", 0, Adapter(nullptr), false, 0},
        {"47-character key", 0, Adapter(k47.c_str()), false, 1},
        {"48-character key", 0, Adapter(k48.c_str()), false, 0},
        {"bits 0", 0, Adapter("probe/x", 0), false, 0},
        {"bits 255", 0, Adapter("probe/x", 255), false, 1},
        {"bits 256", 0, Adapter("probe/x", 256), false, 0},
        {"no admit", 0, no_admit, false, 0},
        {"no owned", 0, no_owned, false, 0},
        {"no promote", 0, no_promote, false, 0},
        {"another mod's id", 0, Adapter("test/hats"), false, 0},
        {"id without slash", 0, Adapter("probex/hats"), false, 0},
        {"id alone", 0, Adapter("probe"), false, 0},
        {"space in key", 0, Adapter("probe/my hat"), false, 0},
        {"key already added", 1, Adapter("probe/a0"), false, 0},
        {"8th adapter", 6, Adapter("probe/x"), false, 1},
        {"9th adapter", 7, Adapter("probe/x"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        std::vector<int> before_results;
        TestMod probe = MakeMod("probe", "Probe");
        probe.in_init = [&] {
            for (int i = 0; i < c.before; ++i) {
                // The host keeps its own copy of the key.
                const std::string key = "probe/a" + std::to_string(i);
                const VnProfileTransactionAdapter a = Adapter(key.c_str());
                before_results.push_back(vn_profile_transactions_add(&a));
            }
            result = vn_profile_transactions_add(c.null_adapter ? nullptr : &c.adapter);
        };
        Start({probe});
        EXPECT_EQ(outfits_adapter_added(), 1);
        EXPECT_EQ(before_results, std::vector<int>(static_cast<size_t>(c.before), 1));
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(Transactions, AddIsRefusedOnceTheModsHaveStarted) {
    Start();
    const VnProfileTransactionAdapter a = Adapter("test/late");
    EXPECT_EQ(vn_profile_transactions_add(&a), 0);
}

// ---- buy ---------------------------------------------------------------------

TEST_F(Transactions, BuySpendsTheJunkAndLeavesAReceiptButNoOwnership) {
    StartPlaying();
    ASSERT_EQ(test_junk_balance(), kJunkStartBalance);
    ASSERT_EQ(outfits_buy("coat", 1, 30), 1);
    EXPECT_EQ(test_junk_balance(), 70u);
    EXPECT_EQ(Pending("coat"), 1u);
    EXPECT_EQ(outfits_profile_owned("coat"), 0u);
    // More bits of the same item share its receipt.
    ASSERT_EQ(outfits_buy("coat", 3, 10), 1);
    EXPECT_EQ(Pending("coat"), 3u);
    EXPECT_EQ(test_junk_balance(), 60u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(outfits_wardrobe())), "coat");
    // The mod's callbacks only ever run inside the read-only window.
    EXPECT_EQ(g_seen.outside_window, 0);
    EXPECT_FALSE(g_seen.calls.empty());
}

TEST_F(Transactions, BuyRefusalsSpendNothing) {
    const std::string k63 = std::string(63, 'i');
    const std::string k64 = std::string(64, 'i');
    struct Case {
        const char* what;
        const char* adapter;
        const char* item;
        unsigned bits;
        uint32_t price;
        int expected;
    };
    const Case cases[] = {
        {"null item", kOutfitsAdapterKey, nullptr, 1, 1, 0},
        {"empty item", kOutfitsAdapterKey, "", 1, 1, 0},
        {"63-character item", kOutfitsAdapterKey, k63.c_str(), 1, 1, 1},
        {"64-character item", kOutfitsAdapterKey, k64.c_str(), 1, 1, 0},
        {"space in item", kOutfitsAdapterKey, "red coat", 1, 1, 0},
        {"bits 0", kOutfitsAdapterKey, "coat", 0, 1, 0},
        {"bit outside the supported", kOutfitsAdapterKey, "coat", 0x10, 1, 0},
        {"one bit outside", kOutfitsAdapterKey, "coat", 0x1F, 1, 0},
        {"null adapter", nullptr, "coat", 1, 1, 0},
        {"unknown adapter", "test/hats", "coat", 1, 1, 0},
        {"price above the balance", kOutfitsAdapterKey, "coat", 1, 101, 0},
        {"the whole balance", kOutfitsAdapterKey, "coat", 1, 100, 1},
        {"price 100000", kOutfitsAdapterKey, "coat", 1, 100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartPlaying();
        const uint32_t before = test_junk_balance();
        EXPECT_EQ(vn_profile_transactions_buy(c.adapter, c.item, c.bits, c.price), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(test_junk_balance(), before);
            EXPECT_EQ(Pending(c.item ? c.item : "coat"), 0u);
        } else {
            EXPECT_EQ(test_junk_balance(), before - c.price);
        }
    }
}

TEST_F(Transactions, BuyNeedsALoadedGameOutOfBattle) {
    struct Case {
        const char* what;
        void (*set)(gamedouble::GameDouble&);
    };
    const Case cases[] = {
        {"battle", [](gamedouble::GameDouble& g) { g.Battle(true); }},
        {"no game", [](gamedouble::GameDouble& g) { g.NoGame(); }},
        {"between rooms", [](gamedouble::GameDouble& g) { g.SaveOnly(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartPlaying();
        c.set(game_);
        EXPECT_EQ(outfits_buy("coat", 1, 10), 0);
        EXPECT_EQ(test_junk_balance(), kJunkStartBalance);
        EXPECT_EQ(Pending("coat"), 0u);
    }
}

TEST_F(Transactions, OwnedOrPendingBitsAreNotSoldAgain) {
    WriteProfile("coat 3\n");
    StartPlaying();
    EXPECT_EQ(outfits_buy("coat", 1, 10), 0);
    EXPECT_EQ(outfits_buy("coat", 3, 10), 0);
    EXPECT_EQ(test_junk_balance(), kJunkStartBalance);
    // One bit not owned is enough.
    ASSERT_EQ(outfits_buy("coat", 7, 10), 1);
    EXPECT_EQ(Pending("coat"), 7u);
    EXPECT_EQ(outfits_buy("coat", 4, 10), 0);
    EXPECT_EQ(outfits_buy("coat", 6, 10), 0);
    EXPECT_EQ(test_junk_balance(), 90u);
}

TEST_F(Transactions, TwelveReceiptsFillTheTable) {
    StartPlaying();
    for (int i = 0; i < VN_PT_RECEIPTS; ++i)
        ASSERT_EQ(outfits_buy(("item" + std::to_string(i)).c_str(), 1, 1), 1) << i;
    EXPECT_EQ(outfits_buy("item12", 1, 1), 0);
    EXPECT_EQ(test_junk_balance(), kJunkStartBalance - VN_PT_RECEIPTS);
    EXPECT_EQ(Pending("item12"), 0u);
    // An item that already has a receipt still takes more bits.
    EXPECT_EQ(outfits_buy("item0", 2, 1), 1);
    EXPECT_EQ(Pending("item0"), 3u);
}

TEST_F(Transactions, BuyNeedsTheWalletService) {
    Start({}, Toggles().AllMods(true).Mod("Test Junk", false));
    game_.Loaded();
    NewGame();
    ASSERT_EQ(outfits_adapter_added(), 1);
    EXPECT_EQ(outfits_buy("coat", 1, 1), 0);
    EXPECT_TRUE(g_seen.calls.empty());
}

TEST_F(Transactions, AnAdapterWhoseModFailedToStartSellsNothing) {
    TestMod quitter = MakeMod("quitter", "Quitter", {}, -1);
    int added = 0;
    quitter.in_init = [&] {
        static const VnProfileTransactionAdapter a = Adapter("quitter/hats");
        added = vn_profile_transactions_add(&a);
    };
    StartPlaying({quitter});
    ASSERT_EQ(added, 1);
    EXPECT_EQ(vn_profile_transactions_buy("quitter/hats", "cap", 1, 1), 0);
    EXPECT_EQ(test_junk_balance(), kJunkStartBalance);
}

TEST_F(Transactions, BuyIsRefusedWhileTheReceiptsCannotBeSaved) {
    // No new game and no load yet: the game has no companion storage.
    Start();
    game_.Loaded();
    EXPECT_EQ(outfits_buy("coat", 1, 10), 0);
    EXPECT_EQ(test_junk_balance(), kJunkStartBalance);
    EXPECT_EQ(Pending("coat"), 0u);
}

TEST_F(Transactions, BuyIsRefusedWhileASaveIsBeingWritten) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("hat", 1, 10), 1);
    // The receipt's companion file is staged until the save completes.
    const Block block = Write();
    EXPECT_EQ(outfits_buy("coat", 1, 10), 0);
    EXPECT_EQ(test_junk_balance(), 90u);
    Commit(block);
    EXPECT_EQ(outfits_buy("coat", 1, 10), 1);
    EXPECT_EQ(test_junk_balance(), 80u);
}

TEST_F(Transactions, ABalanceThatMovedDuringTheQuestionsRefusesThePurchase) {
    StartPlaying();
    g_seen.give_in_owned = static_cast<const VnJunkApi*>(vn_service_get("junk", 1));
    ASSERT_NE(g_seen.give_in_owned, nullptr);
    EXPECT_EQ(outfits_buy("coat", 1, 10), 0);
    EXPECT_EQ(test_junk_balance(), kJunkStartBalance + 5);
    EXPECT_EQ(Pending("coat"), 0u);
}

TEST_F(Transactions, APurchaseFromInsideAPurchaseIsRefused) {
    struct Case {
        const char* what;
        bool close_window;
    };
    // Inside the window the registry already refuses; a callback that closes
    // the window itself still meets the busy flag.
    for (const Case c : {Case{"window open", false}, Case{"window closed by the mod", true}}) {
        SCOPED_TRACE(c.what);
        StartPlaying();
        g_seen.buy_from = "admit";
        g_seen.close_window_first = c.close_window;
        EXPECT_EQ(outfits_buy("coat", 1, 10), 1);
        EXPECT_EQ(g_seen.inner_buy, 0);
        EXPECT_EQ(Pending("scarf"), 0u);
        EXPECT_EQ(test_junk_balance(), 90u);
        // The flag is down again afterwards.
        EXPECT_EQ(outfits_buy("scarf", 1, 1), 1);
    }
}

TEST_F(Transactions, APurchaseFromInsideAPromotionIsRefused) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 1, 10), 1);
    g_seen.buy_from = "promote";
    g_seen.close_window_first = true;
    Save();
    EXPECT_EQ(g_seen.inner_buy, 0);
    EXPECT_EQ(outfits_profile_owned("coat"), 1u);
    EXPECT_EQ(Pending("scarf"), 0u);
    EXPECT_EQ(test_junk_balance(), 90u);
    EXPECT_EQ(outfits_buy("scarf", 1, 1), 1);
}

TEST_F(Transactions, PendingAnswersNothingForMissingKeys) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 1, 10), 1);
    EXPECT_EQ(vn_profile_transactions_pending(nullptr, "coat"), 0u);
    EXPECT_EQ(vn_profile_transactions_pending(kOutfitsAdapterKey, nullptr), 0u);
    EXPECT_EQ(vn_profile_transactions_pending("test/hats", "coat"), 0u);
    EXPECT_EQ(Pending("coat"), 1u);
}

// ---- promotion ---------------------------------------------------------------

TEST_F(Transactions, APurchaseNeverSavedLeavesTheProfileAlone) {
    WriteProfile("hat 1\n");
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 1, 30), 1);
    // Quit without saving, start again.
    Start();
    EXPECT_EQ(ProfileText(), "hat 1\n");
    EXPECT_EQ(outfits_profile_owned("coat"), 0u);
    game_.Loaded();
    NewGame();
    EXPECT_EQ(Pending("coat"), 0u);
    EXPECT_EQ(outfits_buy("coat", 1, 30), 1);
}

TEST_F(Transactions, ACommittedSavePromotesTheReceipt) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 5, 30), 1);
    const Block block = Write();
    // Written but not yet on disk: still only a receipt.
    EXPECT_EQ(outfits_profile_owned("coat"), 0u);
    Commit(block);
    EXPECT_EQ(outfits_profile_owned("coat"), 5u);
    EXPECT_EQ(Pending("coat"), 0u);
    EXPECT_EQ(test_junk_balance(), 70u);
    EXPECT_EQ(g_seen.outside_window, 0);
    // Owned now: not sold again.
    EXPECT_EQ(outfits_buy("coat", 1, 1), 0);
}

TEST_F(Transactions, AFailedPromotionKeepsTheReceiptForTheNextSave) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 1, 30), 1);
    vn_files_set_ops_for_test(&kProfileRenameFails);
    Save();
    vn_files_set_ops_for_test(nullptr);
    EXPECT_EQ(outfits_profile_owned("coat"), 0u);
    EXPECT_EQ(Pending("coat"), 1u);
    Save();
    EXPECT_EQ(outfits_profile_owned("coat"), 1u);
    EXPECT_EQ(Pending("coat"), 0u);
}

TEST_F(Transactions, LoadingASaveHoldingReceiptsPromotesThem) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 2, 30), 1);
    // The profile cannot be written when the save completes: the save on
    // disk holds the receipt.
    vn_files_set_ops_for_test(&kProfileRenameFails);
    Block block = Save();
    vn_files_set_ops_for_test(nullptr);
    ASSERT_EQ(outfits_profile_owned("coat"), 0u);

    Start();
    game_.Loaded();
    Load(block);
    EXPECT_EQ(outfits_profile_owned("coat"), 2u);
    EXPECT_EQ(Pending("coat"), 0u);
    EXPECT_EQ(test_junk_balance(), 70u);
    // The outfits mod's own section came back with the save.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(outfits_wardrobe())), "coat");
    uint32_t purchases = 0;
    std::memcpy(&purchases, outfits_wardrobe() + kWardrobeKeyField, sizeof purchases);
    EXPECT_EQ(purchases, 1u);
}

TEST_F(Transactions, ReceiptsOfAModThatDoesNotRunWaitForIt) {
    StartPlaying();
    ASSERT_EQ(outfits_buy("coat", 2, 30), 1);
    vn_files_set_ops_for_test(&kProfileRenameFails);
    Block block = Save();
    vn_files_set_ops_for_test(nullptr);

    Start({}, Toggles().AllMods(true).Mod("Test Outfits", false));
    game_.Loaded();
    Load(block);
    EXPECT_EQ(outfits_profile_owned("coat"), 0u);
    EXPECT_EQ(Pending("coat"), 2u);
    // Saved again while the mod is off, the receipt travels on.
    block = Save();

    Start();
    game_.Loaded();
    Load(block);
    EXPECT_EQ(outfits_profile_owned("coat"), 2u);
    EXPECT_EQ(Pending("coat"), 0u);
}

}  // namespace
}  // namespace transactionstest
