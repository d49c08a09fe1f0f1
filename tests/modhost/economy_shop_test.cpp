// The economy shop and catalog discovery on the real host with the test Junk
// wallet: a quote and a buy that goes through only while nothing changed,
// Junk spent last, stock and discovery kept in the save's companion file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/vn_host_tables.h"
#include "host/vn_inventory_api.h"
#include "host/vn_shop_api.h"
#include "services_fixture.h"
#include "vn_economy/vn_junk.h"

namespace economyshoptest {
namespace {

using namespace servicestest;

constexpr const char* kGunOffer = "probe/gun-offer";    // 30 Junk, unlimited
constexpr const char* kLimited = "probe/limited";       // 10 Junk, 2 in stock
constexpr const char* kEntryOffer = "probe/entry-offer";  // 20 Junk, unlocks probe/e00
// One more than the 20 records discovery can keep, so that e01 to e20 fill the table and e00 finds
// no room.
constexpr int kEntries = 21;

// The entries name probe/fx, and the offers name probe/gun and probe/e00, all registered in the
// same batch. An offer delivers content unless VN_OFFER_CATALOG says that it unlocks an entry.
void RegisterShop() {
    ASSERT_EQ(vn_reg_batch("shop", 0, nullptr), VN_REG_OK);
    const VnContentDef gun = Content("probe/gun", 1, 1);
    const VnEffectDef fx = Effect("probe/fx", 9);
    EXPECT_EQ(vn_content_register("shop", &gun), VN_REG_PENDING);
    EXPECT_EQ(vn_effect_register("shop", &fx), VN_REG_PENDING);
    for (int i = 0; i < kEntries; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "probe/e%02d", i);
        const VnCatalogEntryDef e = CatalogEntry(key, "probe/fx", static_cast<uint16_t>(i));
        EXPECT_EQ(vn_catalog_entry_register("shop", &e), VN_REG_PENDING);
    }
    const VnShopOfferDef offers[] = {Offer(kGunOffer, "probe/gun", 30), Offer(kLimited, "probe/gun", 10, 2),
                                     Offer(kEntryOffer, "probe/e00", 20, 0, VN_OFFER_CATALOG)};
    for (const VnShopOfferDef& o : offers) EXPECT_EQ(vn_shop_offer_register("shop", &o), VN_REG_PENDING);
}

// A wallet whose spend always fails, for the mod "brokejunk".
uint32_t g_broke_balance = 100;
int BrokeEnabled() { return 1; }
uint32_t BrokeJunk() { return g_broke_balance; }
// Returns 0 for failure and leaves the balance alone. With 100 Junk shown, the offers of 10 and 20
// look affordable, so a buy gets as far as the spend and isn't refused for a low balance.
int BrokeSpend(uint32_t) { return 0; }
void BrokeGive(uint32_t) {}
const VnJunkApi kBrokeJunk = {BrokeEnabled, BrokeJunk, BrokeSpend, BrokeGive, nullptr, nullptr, nullptr, nullptr};

// Looked up at each call and not kept, since the tests start the host, and with it the wallet mod,
// more than once. It needs a wallet to be running: the callers use the result without a null
// check.
const VnJunkApi* Junk() { return static_cast<const VnJunkApi*>(vn_service_get("junk", 1)); }

// Copies the raw bytes of the whole inventory, so a change in a record that no bag slot uses shows
// up as well.
std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> b(sizeof(InventoryRuntime));
    std::memcpy(b.data(), &Inv(), b.size());
    return b;
}

class EconomyShop : public ServicesTest {
protected:
    // Starts the host afresh, and may be called again within a test to get back to full stock and
    // 100 Junk. The balances expected later, such as 70 and 80, count down from that 100.
    void Open() {
        StartPlaying({FromMod(kJunkMod), ModWithInit("probe", "Probe", RegisterShop)});
        ASSERT_EQ(test_junk_balance(), 100u);
    }
    // If the quote fails, the test is marked as failed and a zeroed quote comes back. Its token is
    // 0, which a buy refuses.
    VnShopQuote Quote(const char* offer) {
        VnShopQuote q{};
        EXPECT_EQ(vn_economy_shop_quote(offer, &q), VN_REG_OK) << offer;
        return q;
    }
};

TEST_F(EconomyShop, AQuoteThenABuyDeliversTheItemAndSpendsTheJunk) {
    Open();
    const VnShopQuote q = Quote(kGunOffer);
    EXPECT_EQ(q.generation, vn_reg_generation());
    EXPECT_NE(q.token, 0u);  // tokens count up for the whole process
    EXPECT_STREQ(q.offer, kGunOffer);
    EXPECT_EQ(q.price, 30u);
    // Read stock_left together with unlimited: here 0 doesn't mean sold out.
    EXPECT_EQ(q.stock_left, 0);
    EXPECT_EQ(q.unlimited, 1);
    uint32_t id = 0;
    ASSERT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_OK);
    EXPECT_EQ(test_junk_balance(), 70u);
    VnInventoryInstance info{};
    ASSERT_EQ(vn_inventory_inspect(id, &info), VN_REG_OK);
    EXPECT_STREQ(info.key, "probe/gun");
    // A bag slot refers to equipment as 256 plus its place in the pool, and the new item goes into
    // the first slot.
    EXPECT_EQ(Inv().slots[0], 256 + info.pool);
    // A quote is used once.
    EXPECT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_CONFLICT);
    EXPECT_EQ(test_junk_balance(), 70u);
    // Through the service table, with the next token.
    const auto* api = static_cast<const VnEconomyShopApi*>(vn_service_get("economy_shop", 1));
    ASSERT_NE(api, nullptr);
    VnShopQuote q2{};
    ASSERT_EQ(api->quote(kGunOffer, &q2), VN_REG_OK);
    // Tokens go up by one for each quote made; the refused second buy above took none.
    EXPECT_EQ(q2.token, q.token + 1);
    EXPECT_EQ(api->buy(&q2, nullptr), VN_REG_BAD_ARGUMENT);  // a content offer needs the id out
}

// A change may touch the game or the quote itself, which is why it gets the quote by reference.
// Even a byte in an equipment record that the bag doesn't refer to makes the quote out of date. A
// wrong generation has a code of its own; the other changes are conflicts.
TEST_F(EconomyShop, AnythingChangedSinceTheQuoteRefusesTheBuy) {
    struct Case {
        const char* what;
        std::function<void(VnShopQuote&)> change;
        VnRegResult want;
    };
    const Case cases[] = {
        {"the balance", [](VnShopQuote&) { Junk()->give(1); }, VN_REG_CONFLICT},
        {"the inventory", [](VnShopQuote&) { Inv().slots[5] = 7; }, VN_REG_CONFLICT},
        {"an unused record", [](VnShopQuote&) { Inv().equipment[100].ammo = 3; }, VN_REG_CONFLICT},
        {"the price handed back", [](VnShopQuote& q) { q.price = 9; }, VN_REG_CONFLICT},
        {"the stock (a unit sold meanwhile)",
         [](VnShopQuote&) {
             VnShopQuote other{};
             uint32_t id = 0;
             ASSERT_EQ(vn_economy_shop_quote(kLimited, &other), VN_REG_OK);
             ASSERT_EQ(vn_economy_shop_buy(&other, &id), VN_REG_OK);
         },
         VN_REG_CONFLICT},
        {"the stock handed back", [](VnShopQuote& q) { q.stock_left = 1; }, VN_REG_CONFLICT},
        {"the token", [](VnShopQuote& q) { q.token += 32; }, VN_REG_CONFLICT},
        {"no token", [](VnShopQuote& q) { q.token = 0; }, VN_REG_CONFLICT},
        {"the generation", [](VnShopQuote& q) { ++q.generation; }, VN_REG_STALE_GENERATION},
        {"a load", [](VnShopQuote&) { vn_shop_api_loaded(); }, VN_REG_CONFLICT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new start for each case, so that Junk given or stock sold by one case doesn't carry
        // over to the next.
        Open();
        VnShopQuote q = Quote(kLimited);
        c.change(q);
        // Taken after the change, so the comparison shows only what the refused buy did. Taken
        // before it, the Junk given in the first case would look like a fault of the buy.
        const uint32_t balance = test_junk_balance();
        const auto inventory = Snapshot();
        uint32_t id = 0;
        EXPECT_EQ(vn_economy_shop_buy(&q, &id), c.want);
        EXPECT_EQ(test_junk_balance(), balance);
        EXPECT_EQ(Snapshot(), inventory);
    }
}

TEST_F(EconomyShop, StockRunsOutAndTravelsWithTheSave) {
    Open();
    uint32_t id = 0;
    for (int i = 0; i < 2; ++i) {
        VnShopQuote q = Quote(kLimited);
        // 2 before the first buy and 1 before the second. The third quote is refused for lack of
        // stock, so no buy is needed to find that out.
        EXPECT_EQ(q.stock_left, 2 - i);
        EXPECT_EQ(q.unlimited, 0);
        ASSERT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_OK);
    }
    VnShopQuote q{};
    EXPECT_EQ(vn_economy_shop_quote(kLimited, &q), VN_REG_CAPACITY);
    Block sold_out = Save();
    // A new game brings the stock back to 2 without a new start of the host. The load must then
    // put the sold count back, which shows that the count belongs to the save and not to the
    // offer.
    NewGame();
    EXPECT_EQ(Quote(kLimited).stock_left, 2);
    ASSERT_EQ(Load(sold_out), 0);
    EXPECT_EQ(vn_economy_shop_quote(kLimited, &q), VN_REG_CAPACITY);
}

TEST(ShopTables, UsedRecordsNeedATerminatedKeyOfTheirOwn) {
    struct Case {
        const char* what;
        // A string's place in the list is its record number, so the free record in "a key twice"
        // checks that keys are compared across a gap.
        std::vector<std::string> keys;  // "" a free record; 48 characters unterminated
        int want;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"two keys", {"probe/a", "", "probe/b"}, 0},
        {"a key twice", {"probe/a", "", "probe/a"}, 1},
        {"an unterminated key", {"", std::string(48, 'k')}, 1},
        {"a 47-character key", {std::string(47, 'k')}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records are 50 bytes long, with the key in the first 48. The table starts as zeros, so a
        // 47-character key keeps a zero at byte 47 as its end, while one of 48 fills the field and
        // has none.
        uint8_t table[VN_STOCK_SECTION_SIZE] = {};
        for (size_t i = 0; i < c.keys.size(); ++i)
            std::memcpy(table + 50 * i, c.keys[i].data(), c.keys[i].size());
        table[49] = 0xFF;  // the sold count is not part of the check
        EXPECT_EQ(vn_shop_table_check(table, VN_STOCK_RECORDS), c.want);
    }
}

TEST_F(EconomyShop, ACatalogOfferUnlocksItsEntryOnce) {
    Open();
    // Starts at a value that isn't an expected answer, so a call that succeeds without writing the
    // flags would be caught.
    uint8_t flags = 9;
    ASSERT_EQ(vn_catalog_entry_state("probe/e00", &flags), VN_REG_OK);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(vn_catalog_entry_visible("probe/e00"), nullptr);
    VnShopQuote q = Quote(kEntryOffer);
    // No id is asked for, because unlocking an entry makes no item. The offer of a gun refuses the
    // same null.
    ASSERT_EQ(vn_economy_shop_buy(&q, nullptr), VN_REG_OK);
    EXPECT_EQ(test_junk_balance(), 80u);
    ASSERT_EQ(vn_catalog_entry_state("probe/e00", &flags), VN_REG_OK);
    EXPECT_EQ(flags, VN_DISCOVERED | VN_UNLOCKED);
    EXPECT_NE(vn_catalog_entry_visible("probe/e00"), nullptr);
    EXPECT_EQ(vn_economy_shop_quote(kEntryOffer, &q), VN_REG_CONFLICT);  // already unlocked
}

TEST_F(EconomyShop, DiscoveryKeepsTwentyRecords) {
    Open();
    uint8_t flags = 0;
    EXPECT_EQ(vn_catalog_entry_state("probe/none", &flags), VN_REG_UNAVAILABLE);
    EXPECT_EQ(vn_catalog_entry_state(nullptr, &flags), VN_REG_BAD_ARGUMENT);
    // The second argument says whether to unlock as well, and only 0 and 1 are accepted.
    EXPECT_EQ(vn_catalog_entry_discover("probe/e01", 2), VN_REG_BAD_ARGUMENT);
    // Starts at 1 to leave e00 without a record. The 20 entries fill the table; odd ones are
    // unlocked too and read 3, even ones are only discovered and read 1.
    for (int i = 1; i < kEntries; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "probe/e%02d", i);
        ASSERT_EQ(vn_catalog_entry_discover(key, i % 2), VN_REG_OK) << key;
        ASSERT_EQ(vn_catalog_entry_state(key, &flags), VN_REG_OK);
        EXPECT_EQ(flags, i % 2 ? 3 : 1);
    }
    // Again: the same record.
    EXPECT_EQ(vn_catalog_entry_discover("probe/e02", 1), VN_REG_OK);
    ASSERT_EQ(vn_catalog_entry_state("probe/e02", &flags), VN_REG_OK);
    EXPECT_EQ(flags, 3);
    // The 21st entry finds no free record and is refused, and no older record makes way for it.
    EXPECT_EQ(vn_catalog_entry_discover("probe/e00", 0), VN_REG_CAPACITY);
    game_.Battle(true);
    // A battle refuses the change even for an entry that already has its record.
    EXPECT_EQ(vn_catalog_entry_discover("probe/e02", 0), VN_REG_WRONG_PHASE);
    game_.Battle(false);
    // The saved table comes back with a load; a damaged one is refused.
    Block saved = Save();
    NewGame();
    // After a new game the entry is still known and its state can be read; only its flags are back
    // to 0.
    ASSERT_EQ(vn_catalog_entry_state("probe/e05", &flags), VN_REG_OK);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(Load(saved), 0);
    ASSERT_EQ(vn_catalog_entry_state("probe/e05", &flags), VN_REG_OK);
    // 5 is odd, so the entry was unlocked in the loop above and must read 3 again after the load.
    EXPECT_EQ(flags, 3);
}

TEST_F(EconomyShop, AFailingSpendLeavesNoItemAndNoStockChange) {
    // This mod publishes its own table under the name "junk", where the shop looks for a wallet,
    // so the test mod with the working wallet is left out.
    StartPlaying({ModWithInit("brokejunk", "Broke Junk",
                              [] { ASSERT_EQ(vn_service_publish("junk", 1, &kBrokeJunk, "brokejunk"), 0); }),
                  ModWithInit("probe", "Probe", RegisterShop)});
    // One offer delivers an item and the other unlocks an entry, so both ways of undoing a
    // purchase are tried.
    for (const char* offer : {kLimited, kEntryOffer}) {
        SCOPED_TRACE(offer);
        VnShopQuote q = Quote(offer);
        const auto inventory = Snapshot();
        // Copied byte by byte, because the pointer leads to the live ledger and would show any
        // change on both sides of the comparison.
        const std::vector<uint8_t> ledger(reinterpret_cast<const uint8_t*>(vn_inventory_ledger()),
                                          reinterpret_cast<const uint8_t*>(vn_inventory_ledger()) + VN_LEDGER_SIZE);
        uint32_t id = 0;
        EXPECT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_CONFLICT);
        EXPECT_EQ(Snapshot(), inventory);
        EXPECT_EQ(std::memcmp(vn_inventory_ledger(), ledger.data(), VN_LEDGER_SIZE), 0);
        // Read through a new quote, which also shows that the offer can still be quoted after the
        // failed buy.
        EXPECT_EQ(Quote(offer).stock_left, q.stock_left);
    }
    uint8_t flags = 0;
    ASSERT_EQ(vn_catalog_entry_state("probe/e00", &flags), VN_REG_OK);
    EXPECT_EQ(flags, 0);
}

TEST_F(EconomyShop, NoWalletNoGameOrABattleRefuseTheQuote) {
    // The wallet mod is in the table but switched off, so no wallet is published. The shop reports
    // that as unavailable, not as a balance of 0.
    StartPlaying({FromMod(kJunkMod), ModWithInit("probe", "Probe", RegisterShop)},
                 Toggles().AllMods(true).Mod("Test Junk", false));
    VnShopQuote q{};
    EXPECT_EQ(vn_economy_shop_quote(kGunOffer, &q), VN_REG_UNAVAILABLE);
    Open();
    EXPECT_EQ(vn_economy_shop_quote("probe/none", &q), VN_REG_UNAVAILABLE);
    EXPECT_EQ(vn_economy_shop_quote(nullptr, &q), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_economy_shop_quote(kGunOffer, nullptr), VN_REG_BAD_ARGUMENT);
    // Made before the battle starts, so the buy below is tried with a quote from a time when
    // buying was allowed and is refused for the phase.
    q = Quote(kGunOffer);
    game_.Battle(true);
    EXPECT_EQ(vn_economy_shop_quote(kGunOffer, &q), VN_REG_WRONG_PHASE);
    uint32_t id = 0;
    EXPECT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_WRONG_PHASE);
    game_.Battle(false);
    game_.NoGame();
    EXPECT_EQ(vn_economy_shop_quote(kGunOffer, &q), VN_REG_WRONG_PHASE);
    // Not enough Junk: the quote is made, the buy refused.
    game_.Loaded();
    // Leaves 100 - 80 = 20 Junk against a price of 30. The spend comes before the quote, so the
    // refusal is due to the low balance and not to a balance that changed after quoting.
    ASSERT_TRUE(Junk()->spend(80));
    q = Quote(kGunOffer);
    EXPECT_EQ(vn_economy_shop_buy(&q, &id), VN_REG_CONFLICT);
    EXPECT_EQ(test_junk_balance(), 20u);
}

}  // namespace
}  // namespace economyshoptest
