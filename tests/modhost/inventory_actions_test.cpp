// Inventory actions on the real host and the game's own inventory code: grants,
// adoptions, effects and destruction with every refusal, the ledger's way
// through saves and loads, the guards the game asks before it changes, merges
// or discards equipment, and the equipment sync.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle_commands.h"
#include "file_text.h"
#include "host/vn_host_tables.h"
#include "host/vn_inventory_api.h"
#include "item/inventory.h"
#include "item/item_actions.h"
#include "long_runs.h"
#include "model_json.h"
#include "services_fixture.h"

namespace inventoryactionstest {
namespace {

using namespace servicestest;

constexpr const char* kGun = "probe/gun";
constexpr const char* kArmor = "probe/armor";

// What the probe mod registers; a test may leave the content out (a later
// build of the mod that dropped it).
bool g_with_content = true;

// Runs as the probe mod's init. Registrations return VN_REG_PENDING here because they belong to
// the open batch, so the content and effects are usable only once start-up has finished. The
// effects stay outside the g_with_content check: a build without the items still registers them,
// which the missing-definition test relies on.
void RegisterDefs() {
    ASSERT_EQ(vn_reg_batch("defs", 0, nullptr), VN_REG_OK);
    if (g_with_content) {
        // The counts set here are the bounds for the effect tests. With 2 on the gun, slots 0 and
        // 1 are valid and slot 2 is refused, while 3 on the armour makes slot 2 its last valid
        // one.
        VnContentDef gun = Content(kGun, 1, 1);
        gun.count = 2;  // two slots in use, empty
        VnContentDef armor = Content(kArmor, 2, 9);
        armor.count = 3;
        EXPECT_EQ(vn_content_register("defs", &gun), VN_REG_PENDING);
        EXPECT_EQ(vn_content_register("defs", &armor), VN_REG_PENDING);
    }
    // A 1 as third argument makes an armour effect, and a 0 as fourth makes one that cannot be
    // removed. The case table further down expects rof2 and rof3 to clash as one group, so
    // changing these rows changes its expected results.
    const VnEffectDef effects[] = {Effect("probe/rof2", 1),      Effect("probe/rof3", 2),
                                   Effect("probe/heat", 9),      Effect("probe/fixed", 11, 0, 0),
                                   Effect("probe/bag2", 9, 1),   Effect("probe/resist", 1, 1),
                                   Effect("probe/econ", 18, 1)};
    for (const VnEffectDef& e : effects) EXPECT_EQ(vn_effect_register("defs", &e), VN_REG_PENDING) << e.key;
}

// Copies raw memory, so comparing two snapshots catches a change in a field no test names, padding
// included.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}
std::vector<uint8_t> LedgerBytes() { return Bytes(vn_inventory_ledger(), sizeof(VnLedger)); }
// Covers the whole runtime block, so bag, storage and records are compared together when a refusal
// must leave them alone.
std::vector<uint8_t> InventoryBytes() { return Bytes(&Inv(), sizeof(InventoryRuntime)); }

class InventoryActions : public ServicesTest {
protected:
    // The flag is a global that one test switches off, so it is set back here; otherwise the
    // result would depend on test order.
    void SetUp() override {
        ServicesTest::SetUp();
        g_with_content = true;
    }
    void Play() { StartPlaying({ModWithInit("probe", "Probe", RegisterDefs)}); }
    // EXPECT does not stop the test, so a failed grant returns 0. That is no usable id: inspecting
    // 0 gives VN_REG_BAD_ARGUMENT.
    uint32_t Grant(const char* key) {
        uint32_t id = 0;
        EXPECT_EQ(vn_inventory_grant(key, &id), VN_REG_OK) << key;
        return id;
    }
    VnInventoryInstance Inspect(uint32_t id) {
        VnInventoryInstance out{};
        EXPECT_EQ(vn_inventory_inspect(id, &out), VN_REG_OK) << id;
        return out;
    }
    // Fills the bag up to its limit with a base item.
    void FillBag() {
        // Ten slots is the bag limit without a bonus. Code 5 is below 256, so it is a base item
        // and takes up no equipment record.
        for (int i = 0; i < 10; ++i)
            if (Inv().slots[i] == 0) Inv().slots[i] = 5;
    }
};

TEST_F(InventoryActions, AGrantWritesThePreviewedRecordTheBagAndTheLedger) {
    Play();
    Inv().slots[0] = 5;
    // With slot 0 and slot 1 taken and record 0 in use, the grant has to pick slot 2 and record 1,
    // which shows that it searches for bag room and for a record separately.
    game_.GunInBag(1, 0);  // record 0 is the game's
    ItemDataRecord want{};
    ASSERT_EQ(vn_content_preview(kGun, &want), VN_REG_OK);
    const uint32_t id = Grant(kGun);
    EXPECT_EQ(id, 1u);
    // Codes from 256 up name an equipment record, the index being the code minus 256. Here 257
    // stands for record 1.
    EXPECT_EQ(Inv().slots[2], 256 + 1);
    EXPECT_EQ(std::memcmp(&Inv().equipment[1], &want, sizeof want), 0);
    const VnLedger& l = *vn_inventory_ledger();
    EXPECT_EQ(std::memcmp(l.magic, "VNC1", 4), 0);
    EXPECT_EQ(l.next_id, 2u);
    // The stamp is taken over the equipment array as it is after the grant, with the new record
    // already written. A stamp from before that write would not match the save.
    EXPECT_EQ(l.stamp, vn_inventory_stamp(reinterpret_cast<const uint8_t*>(Inv().equipment)));
    ASSERT_EQ(l.dict_count, 1);
    EXPECT_STREQ(l.dict[0].key, kGun);
    EXPECT_EQ(l.dict[0].kind, VN_LEDGER_ITEM);
    ASSERT_EQ(l.instance_count, 1);
    EXPECT_EQ(l.instances[0].pool, 1);
    // The fingerprint can be worked out from the preview because the stored record was just shown
    // to be byte for byte the same.
    EXPECT_EQ(l.instances[0].fingerprint, vn_equipment_fingerprint(reinterpret_cast<const uint8_t*>(&want)));
    const VnInventoryInstance info = Inspect(id);
    EXPECT_STREQ(info.key, kGun);
    EXPECT_EQ(info.revision, 1);
    EXPECT_EQ(info.pool, 1);
    EXPECT_EQ(info.state, VN_INSTANCE_ACTIVE);
    // A second grant of the same key shares its dictionary entry.
    EXPECT_EQ(Grant(kGun), 2u);
    EXPECT_EQ(vn_inventory_ledger()->dict_count, 1);
    // Through the service table.
    const auto* api = static_cast<const VnInventoryActionsApi*>(vn_service_get("inventory_actions", 1));
    ASSERT_NE(api, nullptr);
    uint32_t third = 0;
    EXPECT_EQ(api->grant(kArmor, &third), VN_REG_OK);
    // Ids run on across keys and across both ways of calling: two direct grants gave 1 and 2, so
    // the call through the table gives 3.
    EXPECT_EQ(third, 3u);
}

TEST_F(InventoryActions, AGrantWithoutRoomChangesNothing) {
    Play();
    FillBag();
    const auto inventory = InventoryBytes();
    const auto ledger = LedgerBytes();
    // A marker value that no grant here would return, to show that a refusal leaves the output
    // argument as it was.
    uint32_t id = 77;
    EXPECT_EQ(vn_inventory_grant(kGun, &id), VN_REG_CAPACITY);  // full bag, free records
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(InventoryBytes(), inventory);
    EXPECT_EQ(LedgerBytes(), ledger);
    // Free bag, every record in use.
    Inv().slots[9] = 0;
    // A nonzero iconId marks a record as used. Filling 128 of them leaves bag slot 9 free but no
    // record to put behind it, the other half of the capacity check.
    for (int i = 0; i < 128; ++i) Inv().equipment[i].iconId = 1;
    EXPECT_EQ(vn_inventory_grant(kGun, &id), VN_REG_CAPACITY);
    // A record that is free but still named by an instance is not reused.
    for (int i = 0; i < 128; ++i) Inv().equipment[i].iconId = 0;
    const uint32_t first = Grant(kGun);
    // The bag slot and the ledger row still name this record, so the instance becomes orphaned
    // rather than disappearing.
    Inv().equipment[Inspect(first).pool].iconId = 0;  // the game freed it
    EXPECT_EQ(Inspect(first).state, VN_INSTANCE_ORPHANED);
    // Makes room in the bag again. Without it the next grant would fail on capacity and say
    // nothing about which record it picks.
    Inv().slots[8] = 0;
    EXPECT_NE(Inspect(Grant(kGun)).pool, Inspect(first).pool);
}

TEST_F(InventoryActions, ActionsAreGatedOnTheGameAndTheLedger) {
    Play();
    const uint32_t id = Grant(kGun);
    uint32_t out = 0;
    // Battle blocks the actions that change something, while reading an instance still works.
    game_.Battle(true);
    EXPECT_EQ(vn_inventory_grant(kGun, &out), VN_REG_WRONG_PHASE);
    EXPECT_EQ(vn_inventory_destroy(id), VN_REG_WRONG_PHASE);
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_ACTIVE);  // inspect only needs a game
    game_.Battle(false);
    VnInventoryInstance info{};
    // Id 0 is a malformed argument, whereas 99 is well formed but unknown, so the two get
    // different results.
    EXPECT_EQ(vn_inventory_inspect(0, &info), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_inventory_inspect(id, nullptr), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_inventory_inspect(99, &info), VN_REG_UNAVAILABLE);
    game_.NoGame();
    // Without a game, inspect reports unavailable and grant reports the wrong phase. Callers can
    // tell the two apart.
    EXPECT_EQ(vn_inventory_inspect(id, &info), VN_REG_UNAVAILABLE);
    EXPECT_EQ(vn_inventory_grant(kGun, &out), VN_REG_WRONG_PHASE);
    game_.Loaded();
    // A damaged ledger: every action 13, and the game may change no
    // equipment at all.
    const_cast<VnLedger*>(vn_inventory_ledger())->reserved = 1;
    EXPECT_EQ(vn_inventory_inspect(id, &info), VN_REG_UNSAVEABLE);
    EXPECT_EQ(vn_inventory_grant(kGun, &out), VN_REG_UNSAVEABLE);
    EXPECT_EQ(vn_inventory_adopt(300, &out), VN_REG_UNSAVEABLE);
    // Here 0 means refused and 1 allowed. No instance owns record 100, so the refusal comes from
    // the ledger's condition alone. Code 5 is a base item with no record behind it and stays
    // allowed.
    EXPECT_EQ(vn_inventory_native_guard(256 + 100), 0);
    EXPECT_EQ(vn_inventory_native_guard(5), 1);
    const_cast<VnLedger*>(vn_inventory_ledger())->reserved = 0;
    // Restoring the field is enough to allow the change again, so the ledger is judged at the time
    // of the call and the damage is not remembered.
    EXPECT_EQ(vn_inventory_native_guard(256 + 100), 1);
}

TEST_F(InventoryActions, DestroyingClearsEveryListButNotTheEquippedItems) {
    Play();
    // The order of these grants matters: the armour lands in bag slot 0 and the gun in slot 1, and
    // the Equip calls below use those numbers. Equip takes the weapon slot first, then the armour
    // slot, with -1 for none.
    const uint32_t armor = Grant(kArmor);
    const uint32_t gun = Grant(kGun);
    const int armor_pool = Inspect(armor).pool;
    const int gun_pool = Inspect(gun).pool;
    game_.Equip(-1, 0);  // the armour sits in bag slot 0
    EXPECT_EQ(vn_inventory_destroy(armor), VN_REG_CONFLICT);
    game_.Equip(1, -1);
    EXPECT_EQ(vn_inventory_destroy(gun), VN_REG_CONFLICT);
    game_.Equip(-1, -1);
    // Gives the gun an effect row in the ledger, so that the effect count of 0 after the
    // destruction proves the row went with its instance.
    ASSERT_EQ(vn_equipment_effect_apply(gun, "probe/heat", 0), VN_REG_OK);
    // The same item code is planted in two more lists. A code left behind would point at a freed
    // record that a later grant could fill with something else.
    Inv().storage[40] = static_cast<int16_t>(256 + gun_pool);
    Inv().specialStorage[3] = static_cast<int16_t>(256 + gun_pool);
    ASSERT_EQ(vn_inventory_destroy(gun), VN_REG_OK);
    EXPECT_EQ(Inv().slots[1], 0);
    EXPECT_EQ(Inv().storage[40], 0);
    EXPECT_EQ(Inv().specialStorage[3], 0);
    EXPECT_EQ(Inv().equipment[gun_pool].iconId, 0);
    EXPECT_EQ(vn_inventory_ledger()->instance_count, 1);
    EXPECT_EQ(vn_inventory_ledger()->effect_count, 0);
    EXPECT_EQ(vn_inventory_destroy(gun), VN_REG_UNAVAILABLE);
    EXPECT_EQ(Inspect(armor).pool, armor_pool);
    // A changed record is no longer the mod's to destroy.
    Inv().equipment[armor_pool].itemId = 44;
    EXPECT_EQ(Inspect(armor).state, VN_INSTANCE_UNCERTAIN);
    EXPECT_EQ(vn_inventory_destroy(armor), VN_REG_UNAVAILABLE);
}

TEST_F(InventoryActions, EffectsAreCheckedAgainstTheRecordAndTheirDefinitions) {
    Play();
    const uint32_t gun = Grant(kGun);      // two slots in use
    const uint32_t armor = Grant(kArmor);  // three slots in use
    struct Case {
        const char* what;
        uint32_t id;
        const char* key;
        int slot;
        VnRegResult want;
    };
    // The cases run in order on the same two items and build on each other. "slot taken", "same
    // group" and "same effect" are conflicts only because "first effect" has already put rof2 into
    // slot 0 of the gun.
    const Case cases[] = {
        {"unknown instance", 42, "probe/rof2", 0, VN_REG_UNAVAILABLE},
        {"unknown effect", gun, "probe/none", 0, VN_REG_UNAVAILABLE},
        {"slot past the count", gun, "probe/rof2", 2, VN_REG_BAD_ARGUMENT},
        {"negative slot", gun, "probe/rof2", -1, VN_REG_BAD_ARGUMENT},
        {"armour effect on a gun", gun, "probe/resist", 0, VN_REG_BAD_ARGUMENT},
        {"gun effect on armour", armor, "probe/rof2", 0, VN_REG_BAD_ARGUMENT},
        {"bag bonus on armour", armor, "probe/bag2", 0, VN_REG_UNSUPPORTED},
        {"economy armour effect without the economy", armor, "probe/econ", 0, VN_REG_UNAVAILABLE},
        {"first effect", gun, "probe/rof2", 0, VN_REG_OK},
        {"slot taken", gun, "probe/heat", 0, VN_REG_CONFLICT},
        {"same group", gun, "probe/rof3", 1, VN_REG_CONFLICT},
        {"same effect", gun, "probe/rof2", 1, VN_REG_CONFLICT},
        {"second effect", gun, "probe/fixed", 1, VN_REG_OK},
        {"armour effect", armor, "probe/resist", 2, VN_REG_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the accepted ones do change the record; a refused one
        // must leave the inventory byte for byte as it was.
        const auto before = InventoryBytes();
        EXPECT_EQ(vn_equipment_effect_apply(c.id, c.key, c.slot), c.want);
        if (c.want != VN_REG_OK) EXPECT_EQ(InventoryBytes(), before);
    }
    // A reference into the live array, not a copy. The check after the removal below reads the new
    // slot value through it.
    const ItemDataRecord& g = Inv().equipment[Inspect(gun).pool];
    // The slot holds a single packed number: 1 * 32 + 1 is 33, and the ledger row stores the same
    // value.
    EXPECT_EQ(g.tailData[0], 1 * 32 + 1);
    EXPECT_EQ(g.tailData[1], 11);
    const VnLedger& l = *vn_inventory_ledger();
    ASSERT_EQ(l.effect_count, 3);
    // Rows stand in the order the effects were applied: rof2 on the gun, fixed on the gun, resist
    // on the armour. That is why row 1 is the one that is not removable.
    EXPECT_EQ(l.effects[0].instance, gun);
    EXPECT_EQ(l.effects[0].effect, 1 * 32 + 1);
    EXPECT_EQ(l.effects[1].removable, 0);
    // Items and effects share one dictionary, so a row's index has to lead to an entry of the
    // effect kind.
    EXPECT_EQ(l.dict[l.effects[2].dict].kind, VN_LEDGER_EFFECT);
    EXPECT_STREQ(l.dict[l.effects[2].dict].key, "probe/resist");
    // The fingerprint does not cover the slots: still active.
    EXPECT_EQ(Inspect(gun).state, VN_INSTANCE_ACTIVE);

    // Slot 10 is outside the range the call accepts. Slot 5 is within it but has no row in the
    // ledger, which makes it a conflict instead of a bad argument.
    EXPECT_EQ(vn_equipment_effect_remove(gun, 10), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_equipment_effect_remove(gun, 5), VN_REG_CONFLICT);    // nothing recorded there
    EXPECT_EQ(vn_equipment_effect_remove(gun, 1), VN_REG_UNAVAILABLE);  // not removable
    Inv().equipment[Inspect(armor).pool].tailData[2] = 3;              // another mod changed it
    EXPECT_EQ(vn_equipment_effect_remove(armor, 2), VN_REG_UNAVAILABLE);
    ASSERT_EQ(vn_equipment_effect_remove(gun, 0), VN_REG_OK);
    // A removal clears the slot in the record and drops the ledger row, taking the count from 3 to
    // 2. Asking again therefore finds nothing recorded and gives a conflict.
    EXPECT_EQ(g.tailData[0], 0);
    EXPECT_EQ(vn_inventory_ledger()->effect_count, 2);
    EXPECT_EQ(vn_equipment_effect_remove(gun, 0), VN_REG_CONFLICT);
}

TEST_F(InventoryActions, AdoptingTakesTheGamesOwnItemOnce) {
    Play();
    // Puts a gun with item id 0x2a into bag slot 3, backed by record 7. The id comes back in hex
    // in the key checked below.
    game_.GunInBag(3, 7, 0x2a);
    ItemDataRecord odd{};
    odd.iconId = 1;
    odd.kind = 16;  // ammunition goods
    game_.Equipment(8, odd);
    Inv().storage[2] = 256 + 8;
    ItemDataRecord loose = *game_.GunInBag(4, 9);
    Inv().slots[4] = 0;  // in no list
    (void)loose;
    uint32_t id = 0;
    // Equipment codes run from 256 to 383 for the 128 records, so 255 and 384 are the nearest
    // values outside on either side.
    EXPECT_EQ(vn_inventory_adopt(255, &id), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_inventory_adopt(384, &id), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_inventory_adopt(256 + 7, nullptr), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_inventory_adopt(256 + 8, &id), VN_REG_UNSUPPORTED);
    EXPECT_EQ(vn_inventory_adopt(256 + 20, &id), VN_REG_UNSUPPORTED);  // free record
    // Record 9 is filled but its bag slot was emptied above, so no list holds the item and there
    // is nothing to adopt.
    EXPECT_EQ(vn_inventory_adopt(256 + 9, &id), VN_REG_UNAVAILABLE);
    ASSERT_EQ(vn_inventory_adopt(256 + 7, &id), VN_REG_OK);
    EXPECT_EQ(id, 1u);
    const VnInventoryInstance info = Inspect(id);
    EXPECT_STREQ(info.key, "vn_host/native-2a");
    EXPECT_EQ(info.state, VN_INSTANCE_ACTIVE);  // adopted items need no definition
    EXPECT_EQ(vn_inventory_ledger()->instances[0].flags, VN_LEDGER_ADOPTED);
    uint32_t again = 0;
    // Adopting the same code again succeeds and gives back the existing id. A second row for one
    // record would leave two instances claiming it.
    EXPECT_EQ(vn_inventory_adopt(256 + 7, &again), VN_REG_OK);
    EXPECT_EQ(again, id);
    EXPECT_EQ(vn_inventory_ledger()->instance_count, 1);
    // From the adoption on, the game's own code is refused this item, just as with a granted one.
    EXPECT_EQ(vn_inventory_native_guard(256 + 7), 0);
}

TEST_F(InventoryActions, TheLedgerTravelsWithTheSaveAndIsReDerivedOnLoad) {
    Play();
    Block before = Save();  // nothing granted yet
    const uint32_t id = Grant(kGun);
    const int pool = Inspect(id).pool;
    Block with = Save();
    // The companion file holds the ledger as the Python reader sees it.
    NewGame();
    // A new game starts with an empty ledger, so the instance found after the next load must have
    // come from the save.
    EXPECT_EQ(vn_inventory_ledger()->instance_count, 0);
    ASSERT_EQ(Load(with), 0);
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_ACTIVE);
    EXPECT_EQ(Inspect(id).pool, pool);
    // A save made before the grant knows no such instance.
    ASSERT_EQ(Load(before), 0);
    VnInventoryInstance info{};
    EXPECT_EQ(vn_inventory_inspect(id, &info), VN_REG_UNAVAILABLE);
    // A save whose equipment no longer matches the stamp is refused at
    // admission: the ledger would name records the card does not hold.
    Block edited = with;
    // The equipment array starts 64 + 0x8C = 204 bytes into the runtime state, which itself starts
    // at byte 256 of the block. With 32 bytes a record, record 50 begins at 256 + 204 + 1600 =
    // 2060.
    edited[256 + 64 + 0x8C + 32 * 50] = 9;  // another record appears
    EXPECT_EQ(Load(edited), -1);
}

TEST_F(InventoryActions, AnInstanceWhoseDefinitionIsGoneIsUnavailableAfterALoad) {
    Play();
    const uint32_t id = Grant(kGun);
    Block saved = Save();
    // Has to be cleared before Start, because the mod's init reads it while registering.
    g_with_content = false;  // a later build of the mod dropped the item
    Start({ModWithInit("probe", "Probe", RegisterDefs)});
    game_.Loaded().BagLimit(10);
    ASSERT_EQ(Load(saved), 0);
    // The record came back unchanged, but its key has no definition now. The instance stays in the
    // ledger and is reported as unavailable.
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_UNAVAILABLE);
    uint32_t out = 0;
    EXPECT_EQ(vn_inventory_grant(kGun, &out), VN_REG_UNAVAILABLE);
    // rof2 is still registered in this build, so the refusal is due to the instance and not to a
    // missing effect.
    EXPECT_EQ(vn_equipment_effect_apply(id, "probe/rof2", 0), VN_REG_UNAVAILABLE);
}

TEST_F(InventoryActions, ARecordChangedOutsideTheHostIsUncertain) {
    Play();
    const uint32_t id = Grant(kArmor);
    game_.Equip(-1, 0);
    ItemDataRecord& r = Inv().equipment[Inspect(id).pool];
    r.bonusStats[0] = 5;  // not in the fingerprint
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_ACTIVE);
    r.baseStats[1] = 99;  // in it
    // One field outside the fingerprint and one inside it show where the line runs: bonus stats
    // may change in play, base stats may not.
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_UNCERTAIN);
    // Stored after a load as well, whatever the record says later.
    Block saved = Save();
    ASSERT_EQ(Load(saved), 0);
    EXPECT_EQ(Inspect(id).state, VN_INSTANCE_UNCERTAIN);
    // Reads the ledger row itself, to show that the load wrote the state down and that inspect did
    // not merely work it out again.
    EXPECT_EQ(vn_inventory_ledger()->instances[0].state, VN_INSTANCE_UNCERTAIN);
}

TEST_F(InventoryActions, TheRecoverySnapshotStampsOverTheNativeCopy) {
    Play();
    std::vector<uint8_t> native(sizeof g_SaveRuntimeState, 0);
    uint8_t out[VN_LEDGER_SIZE];
    ASSERT_EQ(vn_inventory_snapshot_ledger(out, sizeof out, native.data(), 4676), 0);
    // With nothing granted yet, the snapshot is plain zeros and carries no magic.
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(VN_LEDGER_SIZE, 0));
    Grant(kGun);
    std::memcpy(native.data(), &g_SaveRuntimeState, native.size());
    // Changes the first byte of record 3 in the copy only. The stamp must now follow the copy, or
    // a recovery from it would be refused as not matching its equipment.
    native[204 + 32 * 3] = 1;  // the copy differs from the live inventory
    ASSERT_EQ(vn_inventory_snapshot_ledger(out, sizeof out, native.data(), static_cast<uint32_t>(native.size())), 0);
    VnLedger copy;
    std::memcpy(&copy, out, sizeof copy);
    EXPECT_EQ(copy.stamp, vn_inventory_stamp(native.data() + 204));
    EXPECT_NE(copy.stamp, vn_inventory_ledger()->stamp);
    // Putting the live stamp in place lets the comparison below prove that the stamp was the sole
    // difference.
    copy.stamp = vn_inventory_ledger()->stamp;
    EXPECT_EQ(std::memcmp(&copy, vn_inventory_ledger(), sizeof copy), 0);
    // A buffer or a native copy that is too small is refused; 4675 is one byte less than the size
    // accepted above.
    EXPECT_EQ(vn_inventory_snapshot_ledger(out, 2047, native.data(), 4676), -1);
    EXPECT_EQ(vn_inventory_snapshot_ledger(out, sizeof out, native.data(), 4675), -1);
}

// ---- Against the independent model (ledger_model.py) ------------------------

std::vector<std::string> Split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = s.find(by, at)) != std::string::npos; at = next + by.size())
        out.push_back(s.substr(at, next - at));
    out.push_back(s.substr(at));
    return out;
}

// The model prints one line per step with four fields: the operation, its expected results, the
// ledger in hex and the equipment records in hex. The test performs the operation on the host and
// compares all of them.
TEST_F(InventoryActions, RandomOperationsMatchTheModelStepByStep) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/modhost/ledger_model.py", &model));
    const int runs = vntest::LongRunCases(3, 60);
    std::map<int, int> codes;  // result codes seen, to show the runs reach them
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("seed " + std::to_string(run));
        // The run number is the model's seed, so a failure can be repeated from the trace message.
        // 300 is the number of steps.
        const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) + " " +
                                                std::to_string(run) + " 300");
        ASSERT_TRUE(o.ok()) << o.command << ": " << o.how << o.output;
        // Clears what the previous seed left behind, so that ids, records and lists start out as
        // the model expects.
        game_.Reset();
        Play();
        std::vector<Block> saves;
        std::istringstream in(o.output);
        std::string line;
        int step = 0;
        while (std::getline(in, line)) {
            const std::vector<std::string> parts = Split(line, " | ");
            ASSERT_EQ(parts.size(), 4u) << line;
            const std::vector<std::string> op = Split(parts[0], " ");
            const std::vector<std::string> want = Split(parts[1], " ");
            // Uses at(), so a line with too few operands throws and fails the test instead of
            // reading past the end.
            const auto num = [&op](size_t i) { return std::stoi(op.at(i)); };
            std::vector<std::string> got;
            uint32_t id = 0;
            if (op[0] == "grant") {
                const VnRegResult r = vn_inventory_grant(op[1].c_str(), &id);
                // The id counts only on success; a refusal is written as 0, the form the model's
                // line is compared in.
                got = {std::to_string(r), std::to_string(r == VN_REG_OK ? id : 0)};
            } else if (op[0] == "adopt") {
                const VnRegResult r = vn_inventory_adopt(num(1), &id);
                got = {std::to_string(r), std::to_string(r == VN_REG_OK ? id : 0)};
            } else if (op[0] == "destroy") {
                got = {std::to_string(vn_inventory_destroy(static_cast<uint32_t>(num(1))))};
            } else if (op[0] == "apply") {
                got = {std::to_string(vn_equipment_effect_apply(static_cast<uint32_t>(num(1)), op[2].c_str(), num(3)))};
            } else if (op[0] == "remove") {
                got = {std::to_string(vn_equipment_effect_remove(static_cast<uint32_t>(num(1)), num(2)))};
            } else if (op[0] == "inspect") {
                VnInventoryInstance info{};
                const VnRegResult r = vn_inventory_inspect(static_cast<uint32_t>(num(1)), &info);
                got = {std::to_string(r), std::to_string(r == VN_REG_OK ? info.state : 0)};
            } else if (op[0] == "edit") {
                // Pokes one byte of a record without asking the host: record index, byte offset,
                // value. This brings about fingerprint mismatches and altered effect slots. Such
                // direct writes have no result of their own and report 0.
                reinterpret_cast<uint8_t*>(&Inv().equipment[num(1)])[num(2)] = static_cast<uint8_t>(num(3));
                got = {"0"};
            } else if (op[0] == "record") {
                const std::vector<uint8_t> bytes = modeljson::FromHex(op[2]);
                // Checked before the copy, since a longer hex string would write over the records
                // that follow.
                ASSERT_EQ(bytes.size(), sizeof(ItemDataRecord));
                std::memcpy(&Inv().equipment[num(1)], bytes.data(), bytes.size());
                got = {"0"};
            } else if (op[0] == "bag" || op[0] == "storage" || op[0] == "special") {
                int16_t* list = op[0] == "bag" ? Inv().slots : op[0] == "storage" ? Inv().storage : Inv().specialStorage;
                list[num(1)] = static_cast<int16_t>(num(2));
                got = {"0"};
            } else if (op[0] == "equip") {
                game_.Equip(static_cast<int8_t>(num(1)), static_cast<int8_t>(num(2)));
                got = {"0"};
            } else if (op[0] == "save") {
                saves.push_back(Save("SLOT-" + std::to_string(num(1))));
                // The model numbers its saves from 0 in the order they are made, and a load uses
                // that number as the index into this vector.
                ASSERT_EQ(static_cast<int>(saves.size()) - 1, num(1));
                got = {"0"};
            } else if (op[0] == "load") {
                got = {std::to_string(Load(saves.at(static_cast<size_t>(num(1))), "SLOT-" + op[1]))};
            } else {
                FAIL() << "unknown operation " << line;
            }
            ++codes[std::stoi(got[0])];
            // Results are compared first, then the ledger, then the records. Stopping at the first
            // difference matters, because the steps after it would run on diverged state.
            ASSERT_EQ(got, want) << "step " << step << ": " << parts[0];
            ASSERT_EQ(modeljson::Hex(LedgerBytes()), parts[2]) << "ledger after step " << step << ": " << parts[0];
            ASSERT_EQ(modeljson::Hex(Bytes(Inv().equipment, sizeof Inv().equipment)), parts[3])
                << "records after step " << step << ": " << parts[0];
            ++step;
        }
        // Catches output that ended early, which would otherwise pass with fewer steps compared.
        EXPECT_EQ(step, 300);
    }
    // Agreement means little if the random runs keep to a few outcomes, so each listed code must
    // have come up at least once over all seeds.
    for (int code : {0, 2, 7, 9, 11, 12}) EXPECT_GT(codes[code], 0) << "no result " << code;
}

// ---- The guards, asked by the game's own inventory code ---------------------

class Guards : public InventoryActions {
protected:
    // A granted gun in bag slot 0 and the game's own gun in bag slot 1.
    void PlaceGuns() {
        Play();
        // The grant comes before the other guns so that it gets slot 0 and record 0, hence code
        // 256, on which the tests below depend.
        granted_ = Grant(kGun);
        ASSERT_EQ(Inv().slots[0], 256);
        // The 9 marks this gun as the source of a merge: where the value ends up shows whether the
        // transfer took place.
        game_.GunInBag(1, 5, 1)->bonusStats[0] = 9;
        game_.GunInBag(2, 6, 1);
        Inv_SelectActiveList(0);
    }
    uint32_t granted_ = 0;
};

TEST_F(Guards, TheGameMayNotDiscardSellOrMergeAGrantedGun) {
    PlaceGuns();
    // Discard.
    EXPECT_EQ(Inv_RemoveActiveListItem(0), 0);
    EXPECT_EQ(Inv().slots[0], 256);
    EXPECT_EQ(Inv_RemoveActiveListItem(2), 256 + 6);
    EXPECT_EQ(Inv().slots[2], 0);
    // Merge (a Tool transfer of the bonus stats) from or into it.
    const auto merge = [](int from, int to) {
        g_InvSavedSelectionIndex[0] = from;
        g_InvSavedSelectionIndex[1] = to;
        g_InvSavedSelectionFromStorage[0] = g_InvSavedSelectionFromStorage[1] = 0;
        Inv_SelectActiveList(0);
        return Inv_TransferItemBetweenLists(0, -1, 1, 999);
    };
    EXPECT_EQ(merge(1, 0), 0);
    EXPECT_EQ(Inv().equipment[5].bonusStats[0], 9);
    EXPECT_EQ(merge(0, 1), 0);
    // Puts back the gun discarded above, so that two of the game's own guns are there for the next
    // merge.
    game_.GunInBag(2, 6, 1);
    // The counter-check: the same call succeeds between two unguarded guns, so the refusals above
    // come from the guard and not from a bad setup.
    EXPECT_EQ(merge(1, 2), 1);
    EXPECT_EQ(Inv().equipment[6].bonusStats[0], 9);
    // The script's removal by item id (a shop buying it back) takes the
    // game's own gun, never the granted one.
    Inv_DispatchCommand(1112, 1, 0, nullptr);
    Inv_DispatchCommand(1112, 1, 0, nullptr);
    Inv_DispatchCommand(1112, 1, 0, nullptr);
    EXPECT_EQ(Inv().slots[0], 256);
    EXPECT_EQ(Inspect(granted_).state, VN_INSTANCE_ACTIVE);
}

TEST_F(Guards, TheHandlerRefusesWhatItCannotRead) {
    PlaceGuns();
    struct Case {
        const char* what;
        bool null_payload;
        VnHookEquipmentGuard guard;
        int refused;
    };
    // The guard's fields are kind, item code, record pointer and selection. Kind 0 asks by code, 1
    // by record and 2 by selection. The hook returns 1 for refused, the reverse of the vn_mod
    // guards below, where 1 means allowed.
    const Case cases[] = {
        {"no payload", true, {}, 1},
        {"unknown kind", false, {3, 5, nullptr, 0}, 1},
        {"a base item code", false, {0, 5, nullptr, 0}, 0},
        {"the granted gun's code", false, {0, 256, nullptr, 0}, 1},
        {"the game's gun's code", false, {0, 256 + 5, nullptr, 0}, 0},
        {"the granted gun's record", false, {1, 0, &Inv().equipment[0], 0}, 1},
        {"the game's gun's record", false, {1, 0, &Inv().equipment[5], 0}, 0},
        {"a record outside the array", false, {1, 0, &Inv().equipment[0] + 128, 0}, 0},
        {"a selection above 1", false, {2, 0, nullptr, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and the hook takes a writable payload, so each case is dispatched on
        // its own copy.
        VnHookEquipmentGuard g = c.guard;
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_EQUIPMENT_GUARD, c.null_payload ? nullptr : &g), c.refused);
    }
    // A pointer into a record, not at its start, is not a record.
    const auto* inside = reinterpret_cast<const ItemDataRecord*>(reinterpret_cast<const uint8_t*>(&Inv().equipment[0]) + 4);
    EXPECT_EQ(vn_mod_equipment_record_guard(inside), 1);
    // Within a callback window no record is editable.
    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    // Record 5 is the game's own and editable at other times, so this refusal is due to the window
    // alone.
    EXPECT_EQ(vn_mod_equipment_record_guard(&Inv().equipment[5]), 0);
    vn_reg_readonly_end();
    // The legacy guard asks the record guard.
    EXPECT_EQ(vn_legacy_record_editable(&Inv().equipment[0]), 0);
    EXPECT_EQ(vn_legacy_record_editable(&Inv().equipment[5]), 1);
    // A Tool transfer naming the granted gun from the storage override list.
    static int16_t storage[3] = {256 + 5, 256, 0};
    g_InvActiveListOverride = storage;
    g_InvOverrideSlotLimit = 3;
    g_InvSavedSelectionIndex[0] = 2;
    g_InvSavedSelectionIndex[1] = 1;
    g_InvSavedSelectionFromStorage[0] = 0;
    g_InvSavedSelectionFromStorage[1] = 1;
    EXPECT_EQ(vn_mod_tool_guard(0), 0);
    g_InvSavedSelectionIndex[1] = 0;
    EXPECT_EQ(vn_mod_tool_guard(1), 1);
    g_InvSavedSelectionIndex[1] = 3;  // past the list
    EXPECT_EQ(vn_mod_tool_guard(1), 1);
    // These globals belong to the game's inventory code and outlive the test, so they go back to
    // their resting values.
    g_InvActiveListOverride = nullptr;
    g_InvOverrideSlotLimit = 0;
    g_InvSavedSelectionIndex[0] = g_InvSavedSelectionIndex[1] = 0;
    g_InvSavedSelectionFromStorage[1] = 0;
}

// ---- The equipment sync ---------------------------------------------------------

class EquipSync : public InventoryActions {
protected:
    void Frame() { vn_hook_dispatch(VN_HOOK_FRAME, nullptr); }
    std::string PlayLog() const { return testenv::ReadText(dir_ / "vn_play.log"); }
    // Counts how often the tag appears in the log. The sync writes it once per rebuild, so the
    // count tells how many rebuilds there were.
    static int Lines(const std::string& log) {
        int n = 0;
        for (size_t at = log.find("equip_sync"); at != std::string::npos; at = log.find("equip_sync", at + 1)) ++n;
        return n;
    }
};

TEST_F(EquipSync, UnequippingABagArmourKeepsTheBonusWhileItsSlotsHoldItems) {
    Play();
    // The sync works only while the core points at these two standard records; the next test shows
    // that it does nothing otherwise.
    game_.core()->action = &g_SavedBattleStateTail;
    game_.core()->attributes = &g_BattleEquipStateBlock;
    ItemDataRecord armour = BaseRecord(2, 9);
    armour.tailCount = 1;
    // The packed value is 5 * 32 + 10 = 170, and loading the modifiers turns it into the four
    // bonus slots checked below.
    armour.tailData[0] = 5 * 32 + 10;  // Bag +4
    game_.Equipment(3, armour);
    Inv().slots[0] = 256 + 3;
    game_.Equip(-1, 0);
    BattleCmd_LoadWeaponModifiers();
    ASSERT_EQ(g_InvBonusSlotCount, 4);
    // Slots 10 to 13 are the four beyond the basic ten, the ones that would become unreachable if
    // the bonus were dropped.
    for (int s = 10; s < 14; ++s) Inv().slots[s] = 5;
    Frame();  // remembered only
    EXPECT_EQ(Lines(PlayLog()), 0);
    Frame();
    EXPECT_EQ(Lines(PlayLog()), 0);  // unchanged: nothing rebuilt

    game_.Equip(-1, -1);
    Frame();
    // The rebuild did run, as the log line shows, but the bonus is held because items still lie in
    // those slots. The limit stays at 10 + 4 = 14.
    EXPECT_EQ(g_InvBonusSlotCount, 4);
    EXPECT_NE(PlayLog().find("equip_sync weapon_slot=-1 armor_slot=-1"), std::string::npos) << PlayLog();
    EXPECT_EQ(Inv_GetIlkaSlotLimit(), 14);

    // With the bonus slots empty the bonus goes.
    game_.Equip(-1, 0);
    // This frame must run with the armour on again, so that the sync sees the next removal as a
    // change.
    Frame();
    for (int s = 10; s < 14; ++s) Inv().slots[s] = 0;
    game_.Equip(-1, -1);
    Frame();
    EXPECT_EQ(g_InvBonusSlotCount, 0);
    // One rebuild each for taking the armour off, putting it back on and taking it off again.
    EXPECT_EQ(Lines(PlayLog()), 3);
}

TEST_F(EquipSync, OnlyOnTheFreeFieldWithTheStandardRecords) {
    Play();
    game_.GunInBag(0, 0);
    game_.Equip(0, -1);
    Frame();  // the action pointer is not the standard one: nothing
    game_.core()->action = &g_SavedBattleStateTail;
    game_.core()->attributes = &g_BattleEquipStateBlock;
    Frame();  // remembered
    Inv().equipment[0].baseStats[0] = 50;
    game_.Menu(true);
    // The menu frame neither rebuilds nor takes the new stat as seen, so the change made above is
    // still picked up once the menu closes.
    Frame();
    EXPECT_EQ(Lines(PlayLog()), 0);
    game_.Menu(false);
    Frame();
    EXPECT_EQ(Lines(PlayLog()), 1);
    EXPECT_NE(PlayLog().find("weapon_slot=0 armor_slot=-1"), std::string::npos);
    // A room start forgets the signature: the next frame only remembers.
    vn_hook_dispatch(VN_HOOK_SCENE_START, nullptr);
    // A change that would have caused a rebuild before the room start. Now there is nothing
    // remembered to compare it with, so the count stays at 1.
    Inv().equipment[0].baseStats[0] = 51;
    Frame();
    EXPECT_EQ(Lines(PlayLog()), 1);
}

}  // namespace
}  // namespace inventoryactionstest
