// The game facts and the game binding: what the mods read of the running
// game, and the registry's thread and phase guard that the binding relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "host/vn_api_native.h"
#include "host/vn_native_testing.h"
#include "host/vn_registry.h"
#include "menu/save_state.h"
#include "script/script.h"

namespace {

// Keeps every game global the facts read, and puts it back afterwards, so
// that tests can write freely.
class FactsTest : public ::testing::Test {
protected:
    // Each value copied here has a matching line in TearDown. A test that starts writing another
    // game global needs a new member and a line in both methods, or its change stays in place for
    // the tests that run after it.
    void SetUp() override {
        std::memcpy(&saved_state_, &g_SaveRuntimeState, sizeof saved_state_);
        saved_token_ = g_SceneDispatchToken;
        saved_block_flags_ = g_GameStateBlock.flags;
        saved_game_flags_ = g_GameState.flags;
        saved_player_ = g_PlayerEntity;
        // Word 48 is the one HollisCounterReadsTheLowHalf overwrites; the rest of the bank is not
        // kept, so a test must not write other entries.
        saved_hollis_ = g_ScriptVariableBank[48];
    }
    // gtest runs this even when an assertion ended the test body early, so the globals go back on
    // failure too.
    void TearDown() override {
        std::memcpy(&g_SaveRuntimeState, &saved_state_, sizeof saved_state_);
        g_SceneDispatchToken = saved_token_;
        g_GameStateBlock.flags = saved_block_flags_;
        g_GameState.flags = saved_game_flags_;
        // LoadedNeedsAGameAndAPlayer points this global at an actor on its own stack; without this
        // line the pointer would outlive that actor.
        g_PlayerEntity = saved_player_;
        g_ScriptVariableBank[48] = saved_hollis_;
    }

private:
    SaveRuntimeState saved_state_{};
    int32_t saved_token_ = 0;
    uint32_t saved_block_flags_ = 0;
    uint32_t saved_game_flags_ = 0;
    FieldActor* saved_player_ = nullptr;
    uint32_t saved_hollis_ = 0;
};

// A scene token and the room number expected for it, with -1 for a token that names no room. Room
// 0 is a valid answer (m0000i), so a caller has to test for a negative value, not for zero.
struct RoomCase {
    uint32_t code;
    int room;
};

// Codes written by a separate encoder of scene texts (the text after each
// row); the room is the text's characters 3 to 5 when they are all digits.
const RoomCase kRoomCases[] = {
        {0xA800004Bu, 0},  // m0000i
        {0xA80830C8u, 431},  // m0431i
        {0xAA108448u, 888},  // m8888i
        {0xA81294C8u, 999},  // m0999i
        {0xA8001048u, 10},  // m0010i
        {0xA85294C8u, 999},  // m1999i
        {0x700221A8u, 123},  // e0123a
        {0xF250737Cu, 876},  // w9876y
        {0xA81430C8u, -1},  // m0a31i
        {0xA808B0C8u, -1},  // m04b1i
        {0xA8083648u, -1},  // m043ci
        {0xAFFFFFFCu, -1},  // myyyyy
        {0x00000000u, 0},  // 000000
        {0xFFFFFFFCu, -1},  // yyyyyy
        {0xA83E0049u, -1},  // m0y00i
        {0xA8000FC8u, -1},  // m000yi
        {0xA2723218u, -1},  // l9r346
        {0xB8DA22EDu, -1},  // o3d25t
        {0xD11E5D8Cu, -1},  // s4f5t3
        {0x3B8791B8u, -1},  // 7e3r3e
        {0x1225A49Cu, -1},  // 28is97
        {0x9ACCCB99u, -1},  // kb6co6
        {0x20DBFDD0u, -1},  // 43dytl
        {0xEF6F37AEu, -1},  // vvokfb
        {0x7967FAF0u, -1},  // f5kymu
        {0x910FA554u, -1},  // i47sam
        {0x4FF42250u, -1},  // 9ys24l
        {0xADBFD217u, -1},  // mnyv45
        {0x8F820270u, 104},  // hw104u
        {0x960A03D8u, 507},  // ip507n
        {0x51CE01C8u, 703},  // a7703i
        {0x43CC6394u, 667},  // 8f6675
        {0x570C8220u, 684},  // au6848
        {0xDC4C5338u, 656},  // th656e
        {0x494421B8u, 223},  // 95223e
        {0x07D22248u, 924},  // 0y924i
};

// The rows show that the characters around the three are ignored: m0999i and m1999i both give 999,
// and hw104u gives 104 although it starts with two letters. A single letter among the three is
// enough for -1, as in m04b1i.
TEST_F(FactsTest, RoomNumberReadsTheThreeRoomCharacters) {
    for (const RoomCase& c : kRoomCases) {
        // The token global is a signed 32-bit value while the codes are written unsigned. Codes
        // from 0x80000000 up become negative numbers with the same bits, so the reader must work
        // on the bits and not on the sign.
        g_SceneDispatchToken = static_cast<int32_t>(c.code);
        EXPECT_EQ(vn_room_number(), c.room) << std::hex << c.code;
    }
}

// The title scene gives the same -1 as a token whose room characters are not digits, so the answer
// alone does not tell the two apart.
TEST_F(FactsTest, TitleSceneIsNoRoom) {
    g_SceneDispatchToken = static_cast<int32_t>(0xA9400048u);
    EXPECT_EQ(vn_room_number(), -1);
}

// An input and its root rounded down. Both are unsigned, because many inputs lie above 2147483647
// and would turn negative in a signed int.
struct SqrtCase {
    uint32_t v;
    uint32_t root;
};

// Roots from an independent integer square root: small values, both sides
// of squares, the top of the range and random words.
const SqrtCase kSqrtCases[] = {
        {0u, 0u}, {1u, 1u}, {2u, 1u}, {3u, 1u},
        {4u, 2u}, {5u, 2u}, {6u, 2u}, {7u, 2u},
        {8u, 2u}, {9u, 3u}, {10u, 3u}, {11u, 3u},
        {12u, 3u}, {13u, 3u}, {14u, 3u}, {15u, 3u},
        {16u, 4u}, {17u, 4u}, {18u, 4u}, {19u, 4u},
        {20u, 4u}, {21u, 4u}, {22u, 4u}, {23u, 4u},
        {24u, 4u}, {25u, 5u}, {26u, 5u}, {27u, 5u},
        {28u, 5u}, {29u, 5u}, {30u, 5u}, {31u, 5u},
        {32u, 5u}, {33u, 5u}, {34u, 5u}, {35u, 5u},
        {36u, 6u}, {37u, 6u}, {38u, 6u}, {39u, 6u},
        {1073741823u, 32767u}, {1073741824u, 32768u}, {1073741825u, 32768u}, {2147483648u, 46340u},
        {4294967295u, 65535u}, {4294967294u, 65535u}, {4294836225u, 65535u}, {4294836224u, 65534u},
        {4294967295u, 65535u}, {9999u, 99u}, {10000u, 100u}, {10001u, 100u},
        {999999u, 999u}, {1000000u, 1000u}, {1000001u, 1000u}, {16769024u, 4094u},
        {16769025u, 4095u}, {16769026u, 4095u}, {16777215u, 4095u}, {16777216u, 4096u},
        {16777217u, 4096u}, {2147395599u, 46339u}, {2147395600u, 46340u}, {2147395601u, 46340u},
        {2147488280u, 46340u}, {2147488281u, 46341u}, {2147488282u, 46341u}, {4294705155u, 65533u},
        {4294705156u, 65534u}, {4294705157u, 65534u}, {4294836224u, 65534u}, {4294836225u, 65535u},
        {4294836226u, 65535u}, {2217639874u, 47091u}, {1553714997u, 39417u}, {3926226243u, 62659u},
        {3631169782u, 60259u}, {2226497560u, 47185u}, {3900940756u, 62457u}, {2159067275u, 46465u},
        {2733497277u, 52282u}, {3450259197u, 58738u}, {2116481898u, 46005u}, {3139638261u, 56032u},
        {4250315046u, 65194u}, {3393514374u, 58253u}, {2028255629u, 45036u}, {1478675319u, 38453u},
        {4185509962u, 64695u}, {345908635u, 18598u}, {438761609u, 20946u}, {2018978166u, 44933u},
        {1450571437u, 38086u}, {8196148u, 2862u}, {2762235647u, 52556u}, {856070305u, 29258u},
        {3818273214u, 61792u}, {2730921541u, 52258u}, {3100213626u, 55679u}, {1989259375u, 44601u},
        {682281553u, 26120u}, {4265385103u, 65309u}, {118321417u, 10877u}, {2816889499u, 53074u},
        {4026392298u, 63453u}, {2354868575u, 48526u}, {91898034u, 9586u}, {598077320u, 24455u},
        {3753401357u, 61265u}, {120232146u, 10965u}, {913882253u, 30230u}, {2152474070u, 46394u},
        {1400113410u, 37418u},
};

// The rows step across squares: 46341 squared is 2147488281, so 2147488280 must still give 46340
// and 2147488281 must give 46341. At the top, 65535 squared is 4294836225 and every larger 32-bit
// input keeps the root 65535; the next square, 65536 squared, no longer fits in 32 bits, so a root
// search that computes it in 32 bits would go wrong here.
TEST(IsqrtTest, FloorOfTheSquareRoot) {
    for (const SqrtCase& c : kSqrtCases) EXPECT_EQ(vn_isqrt(c.v), c.root) << c.v;
}

// Equipment codes run from 256 to 383 and the record index is the code minus 256, so code 300
// expects record 44. Codes 255 and 384 sit just outside both ends and expect none.
struct EquipCase {
    int armor;
    int slot;      // the equipped slot byte, as stored
    int16_t code;  // what the bag holds there (when the slot is inside it)
    int record;    // expected equipment record, -1 for none
};

const EquipCase kEquipCases[] = {
    {0, 0, 256, 0},     {0, 49, 383, 127},  {1, 3, 300, 44},   {1, 49, 256, 0},
    {1, -1, 256, -1},   {0, -1, 256, -1},   {0, 50, 256, -1},  {1, 127, 256, -1},
    {0, -128, 256, -1}, {0, 5, 255, -1},    {0, 5, 384, -1},   {1, 5, 0, -1},
    {1, 5, 512, -1},    {0, 5, -1, -1},     {1, 0, 1, -1},
};

// For each row the test empties the bag, points the other kind at a decoy, sets the equipped slot
// and its code, and then compares addresses. A negative slot, a slot of 50 or more, or a code
// outside the equipment range must all give null.
TEST_F(FactsTest, EquippedNeedsABagSlotHoldingEquipment) {
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    for (const EquipCase& c : kEquipCases) {
        // Clearing the slots for each row keeps a code left by an earlier row from being found by
        // a later one.
        std::memset(inv.slots, 0, sizeof inv.slots);
        // The other kind points at a valid item, so a mix-up shows.
        inv.slots[10] = 257;
        // These are references into the save state, so the assignments below change what
        // vn_equipped reads.
        int8_t& mine = c.armor ? g_SaveRuntimeState.player.ilka.equipped_armor_slot
                               : g_SaveRuntimeState.player.ilka.equipped_weapon_slot;
        int8_t& other = c.armor ? g_SaveRuntimeState.player.ilka.equipped_weapon_slot
                                : g_SaveRuntimeState.player.ilka.equipped_armor_slot;
        // Reading the wrong kind would reach code 257 and return record 1, which no row expects. A
        // new row must not use slot 10 itself, because its code would replace this decoy.
        other = 10;
        mine = static_cast<int8_t>(c.slot);
        // For slots outside 0 to 49 the row's code is not stored at all; those rows must fail on
        // the slot number alone.
        if (c.slot >= 0 && c.slot < 50) inv.slots[c.slot] = c.code;
        // The expected value is the address of the record inside the save state. A function
        // returning a copy with equal contents would fail.
        ItemDataRecord* want = c.record < 0 ? nullptr : &inv.equipment[c.record];
        EXPECT_EQ(vn_equipped(c.armor), want) << c.armor << " slot " << c.slot << " code " << c.code;
    }
}

// Item ids count from one and the game's lookup from zero, so id 1 maps to index 0 and id 255 to
// index 254. Id 0 and ids from 256 up, where the equipment codes begin, must give null.
TEST_F(FactsTest, BaseItemOnlyForItemIds) {
    EXPECT_EQ(vn_base_item(0), nullptr);
    EXPECT_EQ(vn_base_item(256), nullptr);
    EXPECT_EQ(vn_base_item(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(vn_base_item(1), Item_LookupBaseData(0));
    EXPECT_EQ(vn_base_item(255), Item_LookupBaseData(254));
}

// The stored byte is reduced to its effect bits before the comparison, but the effect asked for is
// not. A stored 0x20 | 12 therefore matches 12, while asking for 0x20 | 12 finds nothing.
TEST(RecordEffectTest, ComparesTheEffectBitsOfTheSlotsInUse) {
    ItemDataRecord rec{};
    // A null record is a valid argument and has no effects, so callers may pass on the result of a
    // lookup that found nothing.
    EXPECT_EQ(vn_rec_has_effect(nullptr, 0), 0);
    rec.tailData[0] = 12;
    EXPECT_EQ(vn_rec_has_effect(&rec, 12), 0) << "no slot in use";
    rec.tailCount = 1;
    EXPECT_EQ(vn_rec_has_effect(&rec, 12), 1);
    rec.tailData[0] = 0x20 | 12;  // a levelled modification of the same effect
    EXPECT_EQ(vn_rec_has_effect(&rec, 12), 1);
    EXPECT_EQ(vn_rec_has_effect(&rec, 0x20 | 12), 0);
    // The count is capped at ten: the eleventh byte is never a slot.
    rec.tailCount = 11;
    rec.tailData[10] = 7;
    EXPECT_EQ(vn_rec_has_effect(&rec, 7), 0);
    // With the count still 11, the tenth byte is found. A count that is too large is cut down to
    // ten; it does not make the whole record count as empty.
    rec.tailData[9] = 7;
    EXPECT_EQ(vn_rec_has_effect(&rec, 7), 1);
}

// The first argument picks the kind, 0 for guns with effects 0 to 20 and 1 for the other kind with
// effects 0 to 15. Indexes outside the range get a different answer from each function: null for a
// name, 0 for a group and "?" for a power tag, so only the name needs a null check.
TEST(EffectTablesTest, NamesGroupsAndTags) {
    EXPECT_STREQ(vn_mod_effect_name(0, 0), "Empty");
    EXPECT_STREQ(vn_mod_effect_name(0, 16), "Steal, half attack");
    EXPECT_STREQ(vn_mod_effect_name(0, 20), "3 Commands");
    EXPECT_EQ(vn_mod_effect_name(0, 21), nullptr);
    EXPECT_EQ(vn_mod_effect_name(0, -1), nullptr);
    EXPECT_STREQ(vn_mod_effect_name(1, 14), "VN Burden Down");
    EXPECT_STREQ(vn_mod_effect_name(1, 15), "Attack Down");
    EXPECT_EQ(vn_mod_effect_name(1, 16), nullptr);
    EXPECT_EQ(vn_mod_effect_name(1, -3), nullptr);

    // Gun effects by group; every effect outside a listed range is group 0.
    const int gun_groups[21] = {0, 1, 1, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 3, 3};
    for (int e = 0; e < 21; ++e) EXPECT_EQ(vn_mod_effect_group(0, e), gun_groups[e]) << e;
    // For kind 1 only effects 8, 9 and 10 have a group, and it is 5, a number the gun effects do
    // not use.
    for (int e = 0; e < 16; ++e) EXPECT_EQ(vn_mod_effect_group(1, e), e >= 8 && e <= 10 ? 5 : 0) << e;
    // An index out of range gives the same 0 as an effect without a group, so the group cannot
    // serve as a range check.
    EXPECT_EQ(vn_mod_effect_group(0, 21), 0);
    EXPECT_EQ(vn_mod_effect_group(1, 16), 0);
    EXPECT_EQ(vn_mod_effect_group(1, -1), 0);

    EXPECT_STREQ(vn_power_tag(0), "Heal1");
    EXPECT_STREQ(vn_power_tag(13), "Mito14");
    EXPECT_STREQ(vn_power_tag(19), "Liberate");
    EXPECT_STREQ(vn_power_tag(20), "?");
    EXPECT_STREQ(vn_power_tag(-1), "?");
}

// One bit, 0x2 of the block flags, means battle. The field is free when neither word has a
// blocking bit: 0x2, 0x4 or 0x2000 in the block flags, and 0x200, 0x400, 0x1000, 0x2000 or 0x8000
// in the game flags. Not free is thus wider than in battle, as the row with 0x4 shows.
TEST_F(FactsTest, BattleAndFreeFieldFlags) {
    struct Case {
        uint32_t block;
        uint32_t game;
        int in_battle;
        int free;
    };
    // Each blocking bit has a row of its own. The last row is the opposite check: its words are
    // the complements of the masks 0x2006 and 0xB600, so every other bit is set and the field must
    // still be free.
    const Case cases[] = {
        {0, 0, 0, 1},          {0x2, 0, 1, 0},       {0x4, 0, 0, 0},      {0x2000, 0, 0, 0},
        {0x1, 0, 0, 1},        {0x8000, 0, 0, 1},    {0, 0x200, 0, 0},    {0, 0x400, 0, 0},
        {0, 0x1000, 0, 0},     {0, 0x2000, 0, 0},    {0, 0x8000, 0, 0},   {0, 0x800, 0, 1},
        {0, 0x4000, 0, 1},     {0, 0x100, 0, 1},     {0xFFFFDFF9u, 0xFFFF49FFu, 0, 1},
    };
    for (const Case& c : cases) {
        g_GameStateBlock.flags = c.block;
        g_GameState.flags = c.game;
        EXPECT_EQ(vn_in_battle(), c.in_battle) << std::hex << c.block << " " << c.game;
        EXPECT_EQ(vn_free_field(), c.free) << std::hex << c.block << " " << c.game;
    }
}

// A nonzero maximum HP stands for a loaded save; a loaded game needs that and a player entity. The
// row with a player but zero HP must fail both, and 65535 must count as loaded, which a signed
// 16-bit reading with a greater-than-zero test would miss.
TEST_F(FactsTest, LoadedNeedsAGameAndAPlayer) {
    FieldActorState core{};
    FieldActor player{};
    // The core fact is expected to be this very pointer, taken through the player entity, and null
    // when there is no player.
    player.state = &core;
    struct Case {
        uint16_t max_hp;
        bool player;
        int save_loaded;
        int game_loaded;
    };
    const Case cases[] = {{0, false, 0, 0}, {0, true, 0, 0}, {1, false, 1, 0}, {65535, true, 1, 1}};
    for (const Case& c : cases) {
        g_SaveRuntimeState.player.ilka.max_hp = c.max_hp;
        g_PlayerEntity = c.player ? &player : nullptr;
        EXPECT_EQ(vn_save_loaded(), c.save_loaded);
        EXPECT_EQ(vn_game_loaded(), c.game_loaded);
        EXPECT_EQ(vn_player(), g_PlayerEntity);
        EXPECT_EQ(static_cast<void*>(vn_ilka_core()), c.player ? static_cast<void*>(&core) : nullptr);
    }
}

// The counter is the low 16 bits of the word: 0x12340145 reads as 0x145, which is 325.
TEST_F(FactsTest, HollisCounterReadsTheLowHalf) {
    g_ScriptVariableBank[48] = 0x12340145u;
    EXPECT_EQ(vn_hollis_count(), 0x145);
    // The setter stores the full value and does not merge it with the old upper half. 65836
    // replaces the whole word, 0x1234 is gone, and reading back gives 300 because 65536 sits above
    // the low half.
    vn_set_hollis_count(0x10000 + 300);
    EXPECT_EQ(g_ScriptVariableBank[48], 0x10000u + 300u);
    EXPECT_EQ(vn_hollis_count(), 300);
}

// A complete binding that points nowhere in the game, told apart from the
// game's own by its addresses.
int AnswerOne() { return 1; }
// The two answers differ so that a swapped pair of callbacks shows: OtherBinding answers loaded
// with 1 and in battle with 0, the reverse of what an unbound API answers.
int AnswerZero() { return 0; }
ItemDataRecord* NoItem(unsigned) { return nullptr; }
InventoryRuntime g_other_inventory;
// One row for each of the three int pointers in the binding, so that no two of them share an
// address.
int g_other_ints[3][2];
short* g_other_list;

// Fills all nine pointers a bind requires. IncompleteBindingsAreRefused clears them one at a time,
// so a new required field has to be set here and added there.
VnApiNative OtherBinding() {
    VnApiNative b{};
    b.inventory = &g_other_inventory;
    b.loaded = AnswerOne;
    b.in_battle = AnswerZero;
    b.bag_limit = AnswerOne;
    b.base_item = NoItem;
    b.selection = g_other_ints[0];
    b.from_storage = g_other_ints[1];
    b.override_limit = g_other_ints[2];
    b.override_items = &g_other_list;
    return b;
}

// Every binding test starts unbound, in the collecting phase, on the host's
// thread (the test runner's main thread).
class BindTest : public ::testing::Test {
protected:
    // The assertion comes first because the tests rely on running on the host's thread; if it
    // fails, gtest skips the test body. The reset brings back the collecting phase and the unbind
    // makes room for a new bind, since a second one is refused.
    void SetUp() override {
        ASSERT_EQ(vn_reg_on_host_thread(), 1);
        vn_registry_reset();
        vn_api_native_test_unbind();
    }
    void TearDown() override {
        vn_api_native_test_unbind();
        vn_registry_reset();
    }
};

TEST_F(BindTest, SecondBindIsRefusedAndKeepsTheFirst) {
    ASSERT_EQ(vn_mod_bind_native(), 1);
    // Every expected value is an address of the game's own data or functions, which proves the
    // binding points at the live globals.
    const VnApiNative* n = vn_api_native();
    EXPECT_EQ(n->inventory, &g_SaveRuntimeState.player.runtime.inventory);
    EXPECT_EQ(n->loaded, &vn_game_loaded);
    EXPECT_EQ(n->in_battle, &vn_in_battle);
    EXPECT_EQ(n->base_item, &vn_base_item);
    EXPECT_EQ(n->selection, g_InvSavedSelectionIndex);
    EXPECT_EQ(n->from_storage, g_InvSavedSelectionFromStorage);
    EXPECT_EQ(n->override_limit, &g_InvOverrideSlotLimit);
    EXPECT_EQ(n->override_items, &g_InvActiveListOverride);

    const VnApiNative other = OtherBinding();
    // Both ways in are refused once something is bound: a different binding through the direct
    // call, and the game's own through the mod call a second time.
    EXPECT_EQ(vn_api_native_bind(&other), 0);
    EXPECT_EQ(vn_mod_bind_native(), 0);
    EXPECT_EQ(vn_api_native()->inventory, &g_SaveRuntimeState.player.runtime.inventory);
    EXPECT_EQ(vn_api_native()->loaded, &vn_game_loaded);
}

TEST_F(BindTest, IncompleteBindingsAreRefused) {
    EXPECT_EQ(vn_api_native_bind(nullptr), 0);
    // The count and the switch go together: cases 0 to 7 and the default for 8 cover the nine
    // fields, each missing alone in an otherwise complete binding.
    for (int field = 0; field < 9; ++field) {
        VnApiNative b = OtherBinding();
        switch (field) {
            case 0: b.inventory = nullptr; break;
            case 1: b.loaded = nullptr; break;
            case 2: b.in_battle = nullptr; break;
            case 3: b.bag_limit = nullptr; break;
            case 4: b.base_item = nullptr; break;
            case 5: b.selection = nullptr; break;
            case 6: b.from_storage = nullptr; break;
            case 7: b.override_limit = nullptr; break;
            default: b.override_items = nullptr; break;
        }
        EXPECT_EQ(vn_api_native_bind(&b), 0) << "field " << field;
        // While unbound, vn_api_native still returns a readable structure whose inventory is null,
        // and a refused bind must leave it so, with no field filled in halfway.
        EXPECT_EQ(vn_api_native()->inventory, nullptr) << "field " << field;
    }
    // Nothing above counted as the one bind.
    const VnApiNative good = OtherBinding();
    EXPECT_EQ(vn_api_native_bind(&good), 1);
}

// Sealing moves the registry from collecting to running, and a complete binding is then refused
// because of the phase alone. After the reset the same binding goes through, so the refusal did
// not use up the one bind.
TEST_F(BindTest, BindOnlyWhileCollecting) {
    vn_registry_seal();
    ASSERT_EQ(vn_registry_phase(), PHASE_RUN);
    const VnApiNative b = OtherBinding();
    EXPECT_EQ(vn_api_native_bind(&b), 0);
    vn_registry_reset();
    EXPECT_EQ(vn_api_native_bind(&b), 1);
}

TEST_F(BindTest, OtherThreadIsRefused) {
    const VnApiNative b = OtherBinding();
    // The start values are ones the thread is not expected to produce, so a result that was never
    // stored fails its check.
    int on_host = -1, active = -1, bound = -1, begin = -1;
    VnRegResult access = VN_REG_OK, reg_access = VN_REG_OK;
    std::thread t([&] {
        on_host = vn_reg_on_host_thread();
        active = vn_reg_callback_active();
        access = vn_reg_access();
        reg_access = vn_reg_registration_access();
        bound = vn_api_native_bind(&b);
        begin = vn_reg_readonly_begin();
        vn_registry_seal();  // must not move the host's phase
    });
    // The thread writes these locals through references, so they may be read only after the join.
    t.join();
    EXPECT_EQ(on_host, 0);
    // From another thread the registry reports a callback as active, the answer that tells a
    // caller to keep out.
    EXPECT_EQ(active, 1);
    EXPECT_EQ(access, VN_REG_WRONG_THREAD);
    EXPECT_EQ(reg_access, VN_REG_WRONG_THREAD);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(vn_registry_phase(), PHASE_COLLECT);
    // Back on the host's thread no callback is active: the refused begin opened no window that
    // would now be left open.
    EXPECT_EQ(vn_reg_callback_active(), 0);
    EXPECT_EQ(vn_api_native_bind(&b), 1);
}

// Unbound, the answers are the cautious ones, no game loaded and in battle, so code that waits for
// a free moment does nothing.
TEST_F(BindTest, BoundAnswersAndUnboundDefaults) {
    EXPECT_EQ(vn_api_native_loaded(), 0);
    EXPECT_EQ(vn_api_native_in_battle(), 1) << "unbound counts as in battle";
    VnApiNative b = OtherBinding();
    ASSERT_EQ(vn_api_native_bind(&b), 1);
    EXPECT_EQ(vn_api_native_loaded(), 1);
    EXPECT_EQ(vn_api_native_in_battle(), 0);
    // The unbind is needed because a second bind over the first would be refused.
    vn_api_native_test_unbind();
    // With the answers reversed both results must flip, which shows that they come from the bound
    // functions and are not fixed values for a bound API.
    b.loaded = AnswerZero;
    b.in_battle = AnswerOne;
    ASSERT_EQ(vn_api_native_bind(&b), 1);
    EXPECT_EQ(vn_api_native_loaded(), 0);
    EXPECT_EQ(vn_api_native_in_battle(), 1);
}

// Registration is allowed only while collecting and ordinary access only while running. The
// read-only window lies inside the running phase: it opens once, closes ordinary access and blocks
// a reset until it is ended.
TEST_F(BindTest, PhasesAndTheReadOnlyWindow) {
    EXPECT_EQ(vn_registry_phase(), PHASE_COLLECT);
    EXPECT_EQ(vn_reg_registration_access(), VN_REG_OK);
    EXPECT_EQ(vn_reg_access(), VN_REG_WRONG_PHASE);
    EXPECT_EQ(vn_reg_readonly_begin(), 0) << "no window before the seal";

    vn_registry_seal();
    EXPECT_EQ(vn_registry_phase(), PHASE_RUN);
    EXPECT_EQ(vn_reg_registration_access(), VN_REG_WRONG_PHASE);
    EXPECT_EQ(vn_reg_access(), VN_REG_OK);

    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    EXPECT_EQ(vn_reg_readonly_begin(), 0) << "already open";
    EXPECT_EQ(vn_reg_callback_active(), 1);
    // The phase is still running here; the open window alone causes the refusal, and it is
    // reported with the same code as a wrong phase.
    EXPECT_EQ(vn_reg_access(), VN_REG_WRONG_PHASE);
    // The call gives no result, so the refusal shows only in the unchanged phase.
    vn_registry_reset();
    EXPECT_EQ(vn_registry_phase(), PHASE_RUN) << "no reset inside the window";
    vn_reg_readonly_end();
    EXPECT_EQ(vn_reg_callback_active(), 0);
    EXPECT_EQ(vn_reg_access(), VN_REG_OK);

    vn_registry_reset();
    EXPECT_EQ(vn_registry_phase(), PHASE_COLLECT);
    EXPECT_EQ(vn_reg_registration_access(), VN_REG_OK);
}

}  // namespace
