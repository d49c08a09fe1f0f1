// Item rows on the real print layer, inventory and widget framework: a bag of
// fifty slots filled with every kind of item, each row drawn into the 2D
// ordering entry and read back as glyph sprites (a sprite's clut names its
// glyph), menu-font digits and dimmed colours; the name a row prints is the
// pointer the row hook is handed, and the hooks are answered by a scripted mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../draw/packet_decode.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/mods_fake.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "save/save.h"

namespace itemrowstest {
namespace {

// Text indices used here stay below this: the highest item text is 200 and the highest system text
// is 117.
constexpr int32_t kTexts = 300;
constexpr int32_t kGlyphClutBase = savescreen::kPackGlyphClutBase;
// The colour read back for each sprite and letter of a row; the dimmed one is half as strong in
// each channel (0x80 against 0x40).
constexpr uint32_t kBright = 0x808080;
constexpr uint32_t kDimmed = 0x404040;

// Four text tables of kTexts distinct two-letter texts (letter codes 10-25,
// never a digit) and the pack's glyphs and tables, with base item records.
int32_t InstallPack() {
    savescreen::PutTextPack(kTexts, 99, 112);  // base items 1-112
    return ResidentPack_Validate();
}

// The index counts from zero while a record's itemId counts from one, so a record with itemId 33
// is named by Item(32).
const uint8_t* Item(int32_t n) { return Text_LookupTable8(n); }

// What one drawing left in the ordering entry.
struct Drawn {
    // Kept in build order and not sorted by place, because the full mark, the icon and the
    // ammunition sprite are told apart by their order as well as their glyph.
    std::vector<int> sprites;                      // glyph indices, in the order built
    std::vector<std::pair<int, int>> spriteAt;     // and their places
    std::string digits;                            // menu-font digits, left to right
    // Digits are menu-font codes too, so a row that prints rounds has them here as well as in
    // digits.
    std::vector<int> letters;                      // every menu-font code, left to right
    // Two letters are the same glyph when their places match, which also works for letters whose
    // code was not learned.
    std::vector<uint32_t> places;                  // texture place of every letter, left to right
    std::vector<uint32_t> colours;                 // of every sprite and letter
    int boxes = 0;                                 // filled shapes (the highlight box)
    int digitY = -1;                               // top of the first digit
    int firstDigitX = -1;
};

// Each test draws through Draw, which clears the arena and the hook logs, runs one menu function
// and decodes the packets with Read. SetUp fills the same bag every time, so a slot number alone
// tells the expected icon (glyph 120 + slot), name and rounds. The mod side is steered by label_,
// dimmedAnswer_ and substitute_, and what it was asked is kept in the logs beside them.
class ItemRows : public ::testing::Test {
protected:
    // Bag slots of the fixture.
    static constexpr int32_t kGunsLarge = 0;   // 0-6: kinds 1-7, 1200 rounds, holding 999
    // Even offsets hold 999 and so carry the full mark; odd ones hold 998 and do not. Slot 8 is
    // one round short of full, which the comparison test relies on.
    static constexpr int32_t kGunsSmall = 7;   // 7-13: kinds 1-7, 999 rounds, holding 999 or 998
    static constexpr int32_t kArmour = 14;
    static constexpr int32_t kNamedGun = 15;
    static constexpr int32_t kNamedArmour = 16;
    static constexpr int32_t kUsable = 17;     // 17-19: kind-10 items, codes 5-7
    static constexpr int32_t kAmmo = 20;       // 20-28: codes 512-520
    static constexpr int32_t kMelee = 29;      // code 8, kind 8
    // Slots 0-29 are taken, so this is both the number of filled slots (the header's 30) and the
    // first empty slot.
    static constexpr int32_t kFilled = 30;
    // Names of the three ammunition categories follow from it: item ids 90, 91 and 92 print
    // Item(89), Item(90) and Item(91).
    static constexpr int32_t kAmmoBaseId = 90;

    void SetUp() override {
        menuscreen::LayPanels({8, 8, 2, 8, 8, 150, 16, 0});
        // Must come before FillBag, which edits base item records that it finds by lookup.
        ASSERT_EQ(InstallPack(), 0);
        // Slots 30-49 are never written by FillBag, so this clearing is what makes them empty.
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        g_InvBonusSlotCount = 0;
        g_InvCategoryBaseItemId = kAmmoBaseId;
        g_MenuSelectionLocked = 0;
        // Needs the cleared save state and the ammunition base id set above.
        FillBag();
        mods_.other = [this](int32_t hook, void* payload) { return Answer(hook, payload); };
        LearnDigits();
    }
    // These are globals that outlive the fixture. A test may leave the active list on one of its
    // own local arrays, so the list must be put back before the next test reads it.
    void TearDown() override {
        Inv_ResetActiveList();
        g_InvCategoryBaseItemId = 0;
        g_MenuSelectionLocked = 0;
        g_InvCompareLeftItem = g_InvCompareRightItem = nullptr;
    }

    static InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }
    static IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
    static int16_t* Bag() { return Inv().slots; }

    // Equipment record k in bag slot `slot`.
    static ItemDataRecord& Equip(int32_t slot, int32_t kind, int32_t base2, int32_t bonus2, int32_t ammo) {
        // Record index and bag slot are the same number here, so equipment[slot] is the record
        // that the code stored in Bag()[slot] refers to.
        ItemDataRecord& r = Inv().equipment[slot];
        r = {};
        r.iconId = static_cast<uint8_t>(121 + slot);  // glyph 120 + slot
        // Gives slot s the name Item(39 + s): slot 7 has item id 47 and prints Item(46).
        r.itemId = static_cast<uint8_t>(40 + slot);
        r.kind = static_cast<uint8_t>(kind);
        // The base part is one byte, so a capacity above 255 has to be split with the bonus: 200 +
        // 1000 makes the 1200 rounds of the large guns.
        r.baseStats[2] = static_cast<uint8_t>(base2);
        r.bonusStats[2] = static_cast<int16_t>(bonus2);
        r.ammo = static_cast<uint16_t>(ammo);
        // The bag holds only a code; the record stays in the equipment array, and the returned
        // reference lets the caller set flags after the record was cleared.
        Bag()[slot] = static_cast<int16_t>(kItemCodeInstanceFirst + slot);
        return r;
    }
    // Changes the shared base record of an item and not a copy per slot, so any list holding the
    // same code shows this icon. Code 5 in slot 17 gets icon id 138, which is glyph 137. A failed
    // lookup ends only this helper, leaving the slot empty.
    static void Base(int32_t slot, int32_t code, int32_t kind) {
        ItemDataRecord* r = Item_LookupBaseData(code - 1);
        ASSERT_NE(r, nullptr);
        *r = {};
        r->iconId = static_cast<uint8_t>(121 + slot);
        r->itemId = static_cast<uint8_t>(code);
        r->kind = static_cast<uint8_t>(kind);
        Bag()[slot] = static_cast<int16_t>(code);
    }

    void FillBag() {
        Ilka().inventory_slot_count = 50;
        for (int32_t k = 0; k < 7; ++k) {
            // Capacity 1200 is more than the three digits can show, so 999 rounds already count as
            // full.
            Equip(kGunsLarge + k, k + 1, 200, 1000, 999);
            // Capacity is 99 + 900 = 999, so for even k the gun is exactly full and for odd k it
            // lacks one round.
            Equip(kGunsSmall + k, k + 1, 99, 900, k % 2 == 0 ? 999 : 998);
        }
        Equip(kArmour, 9, 0, 0, 0);
        // The flag is set on the returned record, after Equip has zeroed it. With 12 of 1200
        // rounds this gun shows no full mark.
        Equip(kNamedGun, 3, 200, 1000, 12).flags = ITEM_FLAG_CUSTOM_NAME;
        Equip(kNamedArmour, 9, 0, 0, 0).flags = ITEM_FLAG_CUSTOM_NAME;
        for (int32_t k = 0; k < 3; ++k) Base(kUsable + k, 5 + k, ITEM_KIND_USABLE);
        for (int32_t k = 0; k < 9; ++k) {
            // The first ammunition code belongs to record 1, not 0, hence k + 1.
            ItemDataRecord& r = g_InventoryItemWorkspace.ammo[k + 1];
            r = {};
            r.iconId = static_cast<uint8_t>(121 + kAmmo + k);
            // Nine stacks share three categories. Stack k = 7 lands in slot 27 with item id 91,
            // the second kind and 107 rounds, and so prints the same name as stacks 1 and 4.
            r.itemId = static_cast<uint8_t>(kAmmoBaseId + k % 3);
            r.kind = static_cast<uint8_t>(ITEM_KIND_AMMO_RECORD_FIRST + k % 3);
            r.ammo = static_cast<uint16_t>(100 + k);
            Bag()[kAmmo + k] = static_cast<int16_t>(kItemCodeAmmoFirst + k);
        }
        Base(kMelee, 8, ITEM_KIND_MELEE);
        // Window 0 names the marked weapon and window 1 the marked armour. Each text is two
        // letters and the 0xFF that ends it.
        std::memcpy(g_SaveRuntimeState.cursorMetadata[0].text, "\x0A\x0B\xFF", 3);
        std::memcpy(g_SaveRuntimeState.cursorMetadata[1].text, "\x0C\x0D\xFF", 3);
        // The equipped pair is also the custom-named pair, so the status panel test sees both
        // custom names.
        Ilka().equipped_weapon_slot = kNamedGun;
        Ilka().equipped_armor_slot = kNamedArmour;
        // Comes last, after the slot count and the slots are in place, so that tests start with
        // the bag as the active list.
        Inv_ResetActiveList();
    }

    // The scripted mod.
    int Answer(int32_t hook, void* payload) {
        // The result is 1 only where the payload was changed, and 0 where the call was just
        // recorded or ignored.
        switch (hook) {
            case VN_HOOK_SLOT_ROW: {
                auto** label = static_cast<const uint8_t**>(payload);
                // Logged before any replacement, so labels_ holds what the row offered and not
                // what the mod left.
                labels_.push_back(*label);
                // Two levels of pointer separate three answers: label_ null leaves the row alone,
                // label_ pointing at a text replaces the label, and label_ pointing at a null
                // pointer removes it.
                if (label_) *label = *label_;
                return label_ ? 1 : 0;
            }
            case VN_HOOK_SLOT_DRAWN: {
                const auto* p = static_cast<VnHookSlotDrawn*>(payload);
                drawnSlots_.push_back({p->list, p->index});
                return 0;
            }
            case VN_HOOK_INVENTORY_ROW: {
                auto* p = static_cast<VnHookInventoryRow*>(payload);
                // Copies the dimmed value before the answer overwrites it, so a test can check
                // both what the row proposed and what came of it.
                rowsAsked_.push_back({p->node, p->slot, *p->dimmed});
                if (dimmedAnswer_ >= 0) *p->dimmed = dimmedAnswer_;
                return dimmedAnswer_ >= 0 ? 1 : 0;
            }
            case VN_HOOK_INVENTORY_HEADER: headers_.push_back(payload); return 0;
            case VN_HOOK_TEXT_LOOKUP: {
                auto* p = static_cast<VnHookTextLookup*>(payload);
                // Only lookups in table 4 are logged; item names come from table 8 and pass
                // through without a trace.
                if (p->table == 4) systemTexts_.push_back(static_cast<int32_t>(p->index));
                // Asks with count first, since indexing the map would add an empty text for every
                // index looked up.
                if (p->table == 4 && substitute_.count(static_cast<int32_t>(p->index)) != 0) {
                    *p->text = substitute_[static_cast<int32_t>(p->index)].data();
                    return 1;
                }
                return 0;
            }
            default: return 0;
        }
    }

    // The menu-font digits: code d's texture place names digit d.
    void LearnDigits() {
        for (int d = 0; d <= 9; ++d) {
            draw_.Reset();
            // Codes 0-9 are drawn one at a time, so the single quad found must be that digit's.
            Draw_AllocTexturedQuad(d);
            const auto quads = packets::OfKind(packets::Built(draw_.entry), packets::Kind::kTexQuad);
            ASSERT_EQ(quads.size(), 1u) << d;
            digitOf_[Place(quads[0])] = d;
        }
        // Codes that do not give exactly one quad are left out. When two codes share a place,
        // emplace keeps the lower one, so both are read back as that code.
        for (int c = 0; c < 64; ++c) {
            draw_.Reset();
            Draw_AllocTexturedQuad(c);
            const auto quads = packets::OfKind(packets::Built(draw_.entry), packets::Kind::kTexQuad);
            if (quads.size() == 1) codeOf_.emplace(Place(quads[0]), c);
        }
        // Leaves the arena empty for the test that follows.
        draw_.Reset();
    }
    // A textured quad's first texture place and palette.
    static uint32_t Place(const packets::Packet& q) {
        const auto* p = static_cast<const uint8_t*>(q.at);
        // Packs the two coordinate bytes and the 16-bit palette into one key: bytes 8 and 16 with
        // palette 0x1234 give 0x12341008. The palette is part of it, so the same place under
        // another palette is a different letter.
        return uint32_t{p[24]} | uint32_t{p[25]} << 8 | uint32_t(packets::S16(p, 26) & 0xFFFF) << 16;
    }

    Drawn Read() const {
        Drawn d;
        const std::vector<packets::Packet> all = packets::Built(draw_.entry);
        std::vector<packets::Packet> quads;
        for (const packets::Packet& p : all) {
            switch (p.kind) {
                case packets::Kind::kSprite:
                    // The palette number minus the pack's first glyph palette is the glyph index.
                    d.sprites.push_back(p.clut - kGlyphClutBase);
                    d.spriteAt.push_back({p.x[0], p.y[0]});
                    d.colours.push_back(p.colour);
                    break;
                case packets::Kind::kTexQuad:
                    // Letters are set aside because their build order need not be their reading
                    // order; they are sorted by x below.
                    quads.push_back(p);
                    d.colours.push_back(p.colour);
                    break;
                case packets::Kind::kFlatTri:
                case packets::Kind::kGouraudQuad:
                case packets::Kind::kTile: ++d.boxes; break;
                default: break;
            }
        }
        // Sorting looks only at x, so digits from two rows are merged by column and not read row
        // by row. The stable sort keeps the build order for letters with the same left edge.
        std::stable_sort(quads.begin(), quads.end(), [](const auto& a, const auto& b) { return a.x[0] < b.x[0]; });
        for (const packets::Packet& q : quads) {
            const uint32_t place = Place(q);
            d.places.push_back(place);
            if (auto c = codeOf_.find(place); c != codeOf_.end()) d.letters.push_back(c->second);
            // Not an alternative to the test above: a digit is added to both letters and digits.
            if (auto digit = digitOf_.find(place); digit != digitOf_.end()) {
                // Runs for the leftmost digit only, as digitY stays -1 until then.
                if (d.digitY < 0) d.digitY = q.y[0], d.firstDigitX = q.x[0];
                d.digits += static_cast<char>('0' + digit->second);
            }
        }
        return d;
    }
    // One drawing with the cursor at (x, y); rows put the cursor back, panels
    // leave that to the framework.
    Drawn Draw(int32_t x, int32_t y, const std::function<void()>& draw, bool restores = true) {
        draw_.Reset();
        // A dimmed state left by an earlier drawing would colour this one; the colour must come
        // from the row itself.
        g_DrawTextDimmed = 0;
        g_DrawTextPosX = 150;
        g_MenuListRowHeight = 16;
        // These three logs cover one drawing. headers_ and systemTexts_ are not cleared here, so a
        // test that counts system texts clears them itself.
        labels_.clear();
        drawnSlots_.clear();
        rowsAsked_.clear();
        Draw_SetCursor(x, y);
        draw();
        if (restores) {
            EXPECT_EQ(g_TextCursorX, x) << "the cursor comes back";
            EXPECT_EQ(g_TextCursorY, y) << "the cursor comes back";
        }
        // The packets stay in the arena after this, so Read can be called again on the same
        // drawing.
        return Read();
    }
    // The menu-font codes the print layer emits for `text`.
    std::vector<int> LettersOf(const uint8_t* text) {
        // Discards the previous drawing, so take its Drawn first. Where the text is printed does
        // not matter, as only the codes are returned.
        draw_.Reset();
        Draw_PrintRawText(text);
        return Read().letters;
    }

    // One question put to the mod: the list being drawn (null for a row drawn on its own), the
    // slot, and the dimmed value proposed.
    struct RowAsk {
        MenuWidgetNode* node;
        int32_t slot;
        int32_t dimmed;
        bool operator==(const RowAsk&) const = default;
    };

    fakes::ModsScript mods_;
    savescreen::DrawArena draw_;
    std::vector<const uint8_t*> labels_;                        // hook 14: the label offered
    const uint8_t* const* label_ = nullptr;                     // hook 14: what the mod leaves
    std::vector<std::pair<const int16_t*, int32_t>> drawnSlots_;  // hook 46
    std::vector<RowAsk> rowsAsked_;                             // hook 33
    int32_t dimmedAnswer_ = -1;                                 // hook 33: what the mod sets (-1 nothing)
    std::vector<void*> headers_;                                // hook 26
    std::vector<int32_t> systemTexts_;
    std::map<int32_t, std::vector<uint8_t>> substitute_;        // system texts a mod replaces
    std::map<uint32_t, int> digitOf_;
    std::map<uint32_t, int> codeOf_;

private:
    // Declared last, so it is built after the members above and destroyed before them.
    menuscreen::MenuWorld world_;
};

// ---- One record's row ----

TEST_F(ItemRows, FullMarkAmmunitionSpriteAndRoundsFollowKindAndCapacity) {
    struct Case {
        const char* what;
        int kind, base2, bonus2, ammo;
        std::vector<int> sprites;  // icon is glyph 7
        std::string digits;
    };
    // Kinds 0-7 get the mark (105) when the rounds reach the capacity, base plus bonus cut to 999:
    // kind 5 with 20 + 10 has it at 30 and not at 29. Kind 0 passes as 0 of 0, while kinds 8-10
    // with the same zeros do not. Ammunition 21 holds 999 of 999 and still has none.
    const std::vector<Case> cases = {
        {"1200 rounds holding 999: full at what three digits show", 1, 200, 1000, 999, {105, 7, 31}, "999"},
        {"1200 rounds holding 998", 1, 200, 1000, 998, {7, 31}, "998"},
        {"999 rounds holding 999", 2, 99, 900, 999, {105, 7, 31}, "999"},
        {"999 rounds holding 998", 2, 99, 900, 998, {7, 31}, "998"},
        {"30 rounds holding 30", 5, 20, 10, 30, {105, 7, 31}, "30"},
        {"30 rounds holding 29", 5, 20, 10, 29, {7, 31}, "29"},
        {"kind 6", 6, 20, 10, 3, {7, 32}, "3"},
        {"kind 7", 7, 20, 10, 30, {105, 7, 33}, "30"},
        {"kind 0 shows the mark but no rounds", 0, 0, 0, 0, {105, 7}, ""},
        {"melee", 8, 0, 0, 0, {7}, ""},
        {"armour", 9, 0, 0, 0, {7}, ""},
        {"menu item", 10, 0, 0, 0, {7}, ""},
        {"kind 18", 18, 0, 0, 5, {7}, ""},
        {"ammunition 19", 19, 0, 999, 40, {7, 31}, "40"},
        {"ammunition 21", 21, 0, 999, 999, {7, 33}, "999"},
        {"kind 22", 22, 0, 0, 7, {7, 34}, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemDataRecord r{};
        r.iconId = 8;
        r.itemId = 33;
        r.kind = static_cast<uint8_t>(c.kind);
        r.baseStats[2] = static_cast<uint8_t>(c.base2);
        r.bonusStats[2] = static_cast<int16_t>(c.bonus2);
        r.ammo = static_cast<uint16_t>(c.ammo);
        // The record is drawn directly from a local variable, so neither the bag nor the active
        // list plays a part.
        const Drawn d = Draw(40, 60, [&] { Menu_CursorRenderData(&r); });
        EXPECT_EQ(d.sprites, c.sprites);
        EXPECT_EQ(d.digits, c.digits);
        ASSERT_EQ(labels_, std::vector<const uint8_t*>{Item(32)});
        // Mark and icon at the row's start, the ammunition sprite 104 right,
        // its rounds 5 lower.
        for (size_t i = 0; i < d.sprites.size(); ++i) {
            // Picks out the ammunition sprites by glyph, since their position in the list shifts
            // by one when the mark is there. They belong at x 40 + 104 = 144.
            const bool ammo = d.sprites[i] >= 31 && d.sprites[i] <= 35;
            EXPECT_EQ(d.spriteAt[i], std::make_pair(ammo ? 144 : 40, 60)) << d.sprites[i];
        }
        if (!c.digits.empty()) {
            // 60 + 5 = 65 is the least the digit's top can be.
            EXPECT_GE(d.digitY, 65);
            EXPECT_GE(d.firstDigitX, 144);
        }
    }
}

TEST_F(ItemRows, TheRowHookReplacesOrRemovesTheLabel) {
    ItemDataRecord r{};
    r.iconId = 8;
    r.itemId = 33;
    r.kind = ITEM_KIND_USABLE;
    // A usable item prints no rounds, so all the letters belong to the label and can be compared
    // with the text printed alone.
    const std::vector<int> plain = Draw(40, 60, [&] { Menu_CursorRenderData(&r); }).letters;
    EXPECT_EQ(plain, LettersOf(Item(32)));

    const uint8_t* other = Item(200);
    label_ = &other;
    Drawn d = Draw(40, 60, [&] { Menu_CursorRenderData(&r); });
    // The hook is offered the item's own name even though the mod then replaces it.
    EXPECT_EQ(labels_, std::vector<const uint8_t*>{Item(32)});
    EXPECT_EQ(d.letters, LettersOf(other));

    const uint8_t* none = nullptr;
    label_ = &none;
    d = Draw(40, 60, [&] { Menu_CursorRenderData(&r); });
    EXPECT_TRUE(d.letters.empty());
    // Removing the label takes away only the text; the icon is still drawn.
    EXPECT_EQ(d.sprites, std::vector<int>{7});
}

// ---- The bag, slot by slot ----

TEST_F(ItemRows, EveryBagSlotShowsItsIconNameMarkAndRounds) {
    struct Case {
        int32_t slot;
        std::vector<int> sprites;
        std::string digits;
        const uint8_t* name;
    };
    const uint8_t* weaponName = g_SaveRuntimeState.cursorMetadata[0].text;
    const uint8_t* armourName = g_SaveRuntimeState.cursorMetadata[1].text;
    // Slot 12 is the sixth small gun: kind 6 gives sprite 32, 998 of 999 rounds gives no mark,
    // glyph 120 + 12 = 132, and item id 52 prints Item(51).
    const std::vector<Case> cases = {
        {0, {105, 120, 31}, "999", Item(39)},  {1, {105, 121, 31}, "999", Item(40)},
        {4, {105, 124, 31}, "999", Item(43)},  {5, {105, 125, 32}, "999", Item(44)},
        {6, {105, 126, 33}, "999", Item(45)},  {7, {105, 127, 31}, "999", Item(46)},
        {8, {128, 31}, "998", Item(47)},       {12, {132, 32}, "998", Item(51)},
        {13, {105, 133, 33}, "999", Item(52)}, {kArmour, {134}, "", Item(53)},
        {kNamedGun, {135, 31}, "12", weaponName},
        {kNamedArmour, {136}, "", armourName},
        {kUsable, {137}, "", Item(4)},         {kUsable + 2, {139}, "", Item(6)},
        {kAmmo, {140, 31}, "100", Item(kAmmoBaseId - 1)},
        {kAmmo + 1, {141, 32}, "101", Item(kAmmoBaseId)},
        {kAmmo + 2, {142, 33}, "102", Item(kAmmoBaseId + 1)},
        // The later copies are named by their category.
        {kAmmo + 3, {143, 31}, "103", Item(kAmmoBaseId - 1)},
        {kAmmo + 7, {147, 32}, "107", Item(kAmmoBaseId)},
        {kAmmo + 8, {148, 33}, "108", Item(kAmmoBaseId + 1)},
        {kMelee, {149}, "", Item(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        const Drawn d = Draw(20, 40, [&] { Menu_DrawSelectableEquipSlotRow(c.slot); });
        EXPECT_EQ(d.sprites, c.sprites);
        EXPECT_EQ(d.digits, c.digits);
        // Compares pointers and not letters, so a custom name must come from the name window
        // itself and not from an equal text elsewhere.
        EXPECT_EQ(labels_, std::vector<const uint8_t*>{c.name});
        // The name lookup used outside the row has to agree with the one the row printed.
        EXPECT_EQ(Inv_LookupActiveListDisplayData(c.slot), c.name);
        EXPECT_EQ(drawnSlots_, (std::vector<std::pair<const int16_t*, int32_t>>{{Bag(), c.slot}}));
    }
}

TEST_F(ItemRows, ArmourNameWinsOverTheWeaponNameUntilTheMarkIsCleared) {
    // Both records of a class may not carry the mark; here a weapon and an
    // armour do, and each row takes its own class's window.
    const uint8_t* armourName = g_SaveRuntimeState.cursorMetadata[1].text;
    Draw(0, 0, [] { Menu_DrawActiveListSlot(kNamedArmour); });
    EXPECT_EQ(labels_, std::vector<const uint8_t*>{armourName});
    // Without the flag the row falls back to the item's name: slot 16 has item id 56, so Item(55).
    Inv().equipment[kNamedArmour].flags = 0;
    Draw(0, 0, [] { Menu_DrawActiveListSlot(kNamedArmour); });
    EXPECT_EQ(labels_, std::vector<const uint8_t*>{Item(40 + kNamedArmour - 1)});
    // The gun's flag is cleared separately, and its row then prints Item(54).
    Inv().equipment[kNamedGun].flags = 0;
    Draw(0, 0, [] { Menu_DrawActiveListSlot(kNamedGun); });
    EXPECT_EQ(labels_, std::vector<const uint8_t*>{Item(40 + kNamedGun - 1)});
}

TEST_F(ItemRows, EmptyAndOutsideSlots) {
    // An empty slot in the bag draws no row but still tells the mods.
    Drawn d = Draw(20, 40, [] { Menu_DrawSelectableEquipSlotRow(kFilled); });
    EXPECT_TRUE(d.sprites.empty());
    EXPECT_TRUE(labels_.empty());
    EXPECT_EQ(drawnSlots_.size(), 1u);
    EXPECT_EQ(rowsAsked_.size(), 1u);
    // Outside 0 .. limit - 1 nothing at all, the hooks neither.
    Ilka().inventory_slot_count = 40;
    // The limit was just lowered to 40, so the active list is set up again to take it in.
    Inv_ResetActiveList();
    // Puts a real item beyond the limit, so that slot 45 stays blank because of the limit and not
    // because it is empty.
    Bag()[45] = 5;
    // Covers below zero, the first slot outside, a filled slot outside, the old limit and a far
    // value.
    for (int32_t slot : {-1, 40, 45, 50, 1000}) {
        for (auto row : {Menu_DrawSelectableEquipSlotRow, Menu_DrawActiveListSlot}) {
            d = Draw(20, 40, [&] { row(slot); });
            EXPECT_TRUE(d.sprites.empty() && d.letters.empty()) << slot;
            EXPECT_TRUE(labels_.empty() && drawnSlots_.empty() && rowsAsked_.empty()) << slot;
        }
    }
}

// ---- Dimming and the row hook ----

TEST_F(ItemRows, RowsAreDimmedWhenLockedOrNotSelectableAndTheModMayChangeIt) {
    struct Case {
        int locked, bit, answer;  // answer -1: the mod leaves it
        int asked;                // the dimmed value the mod is shown
        uint32_t colour;
    };
    // The row proposes dimmed when the selection is locked or the bit is clear, and the mod's
    // answer then has the last word: {0, 0, 0} is proposed as 1 and drawn bright, {0, 1, 1} is
    // proposed as 0 and drawn dimmed.
    const Case cases[] = {
        {0, 1, -1, 0, kBright}, {0, 0, -1, 1, kDimmed}, {1, 1, -1, 1, kDimmed},
        {1, 0, -1, 1, kDimmed}, {0, 0, 0, 1, kBright},  {0, 1, 1, 0, kDimmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "locked " << c.locked << " bit " << c.bit << " answer " << c.answer);
        g_MenuSelectionLocked = c.locked;
        // Drops the bit set by the previous case.
        Inv_ClearSelectionBitset();
        if (c.bit) Inv_SetSelectionBit(kGunsLarge + 2);
        dimmedAnswer_ = c.answer;
        const Drawn d = Draw(20, 40, [] { Menu_DrawSelectableEquipSlotRow(kGunsLarge + 2); });
        EXPECT_EQ(rowsAsked_, (std::vector<RowAsk>{{nullptr, kGunsLarge + 2, c.asked}}));
        // The loop below would pass on an empty drawing, so something must have been drawn first.
        ASSERT_FALSE(d.colours.empty());
        for (uint32_t colour : d.colours) EXPECT_EQ(colour, c.colour);
    }
}

TEST_F(ItemRows, TheEquippedSlotsGetTheHighlightBox) {
    for (int32_t slot = 0; slot < kFilled; ++slot) {
        const Drawn d = Draw(20, 40, [&] { Menu_DrawSelectableEquipSlotRow(slot); });
        EXPECT_EQ(d.boxes > 0, slot == kNamedGun || slot == kNamedArmour) << slot;
    }
    // Not when the list drawn is not the bag.
    int16_t other[kNamedGun + 1] = {};
    // The same gun at the same index as the equipped slot, so the list is the only difference from
    // the boxed row above.
    other[kNamedGun] = static_cast<int16_t>(kItemCodeInstanceFirst + kNamedGun);
    Inv_SetActiveListOverride(other, kNamedGun + 1);
    Inv_SelectActiveList(1);
    const Drawn d = Draw(20, 40, [] { Menu_DrawSelectableEquipSlotRow(kNamedGun); });
    // The row itself is drawn as in the bag; only the box is gone.
    EXPECT_EQ(d.sprites, (std::vector<int>{135, 31}));
    EXPECT_EQ(d.boxes, 0);
}

TEST_F(ItemRows, TheBagListAsksTheModForEachRowWithTheListAndLeavesTheSelectedListAlone) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuBagPanel, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuBagPanel, panel, panel);
    ASSERT_NE(list, nullptr);
    // The second argument is the number of slots the list runs over, here 50.
    Draw_SetPrimCallback(list, Inv_GetIlkaSlotLimit());
    // Scrolling counts rows of two slots: 2 * 2 = 4 is the first slot, and eight visible rows end
    // at 4 + 16 - 1 = 19.
    list->scroll_y = 2;  // rows 2-9: slots 4-19
    int16_t other[3] = {5, 6, 7};
    Inv_SetActiveListOverride(other, 3);
    // Selects another list before the bag list is drawn, so the drawing has to read the bag by
    // itself and then give this selection back.
    Inv_SelectActiveList(1);
    Draw(20, 40, [&] { Menu_DrawSelectableEquipSlotList(list); });
    std::vector<int32_t> slots;
    for (const RowAsk& a : rowsAsked_) {
        EXPECT_EQ(a.node, list);
        slots.push_back(a.slot);
    }
    std::vector<int32_t> expected;
    for (int32_t s = 4; s < 20; ++s) expected.push_back(s);
    EXPECT_EQ(slots, expected);
    ASSERT_EQ(drawnSlots_.size(), expected.size());
    // The list reported with each row is the bag, although the other list was selected when
    // drawing began.
    for (const auto& [at, slot] : drawnSlots_) EXPECT_EQ(at, Bag()) << slot;
    EXPECT_EQ(g_InvItemPtr, other) << "the list the handlers chose stays selected";
}

// ---- The bag header ----

TEST_F(ItemRows, HeaderShowsTheCountAndLimitAndIsHandedToTheMod) {
    MenuWidgetNode* header = MenuWidget_CreateSimpleNode(kMenuBagHeaderPanel, nullptr, nullptr, 0);
    ASSERT_NE(header, nullptr);
    systemTexts_.clear();
    const Drawn d = Draw(30, 150, [&] { Menu_DrawAmmoTypeHeader(header); });
    EXPECT_EQ(d.sprites, std::vector<int>{76});
    // The count and the limit are printed side by side and read back as one string, "30" then
    // "50".
    EXPECT_EQ(d.digits, "3050");  // 30 of 50 slots filled
    EXPECT_EQ(systemTexts_, std::vector<int32_t>{37});
    EXPECT_EQ(headers_, std::vector<void*>{header});
}

TEST_F(ItemRows, HeaderSitsUnderTheLastVisibleRowAndFollowsAShortLastRow) {
    g_MenuWidgetSimpleDescriptors[kMenuBagPanel] = {20, 30, 300, 140};
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuBagPanel, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuBagPanel, panel, panel);
    MenuWidgetNode* header = MenuWidget_CreateSimpleNode(kMenuBagHeaderPanel, nullptr, nullptr, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(header, nullptr);
    // 30 + 128 + 4 = 162, the header's place when the bottom visible row is full.
    constexpr int32_t kUnder = 30 + 8 * 16 + 4;  // descriptor y + 8 rows + 4
    struct Case {
        int32_t slots, scroll, adjust, y;
    };
    // 49 slots: 25 rows, the last one short; the end is scroll 17.
    const Case cases[] = {
        {49, 0, 0, kUnder},       {49, 16, 0, kUnder},      {49, 17, 0, kUnder - 16},
        {49, 17, 8, kUnder - 8},  {49, 17, 15, kUnder - 1}, {49, 16, -8, kUnder - 8},
        {49, 16, -15, kUnder - 15}, {49, 15, -8, kUnder},   {50, 17, 0, kUnder},
        {50, 17, 8, kUnder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, scroll " << c.scroll << " adjust " << c.adjust);
        Draw_SetPrimCallback(list, c.slots);
        list->scroll_y = c.scroll;
        list->scroll_adjust = c.adjust;
        Draw(0, 0, [&] { Menu_DrawAmmoTypeHeader(header); });
        // The same header node serves all the cases, so each drawing must work out y afresh and
        // not add to the last one.
        EXPECT_EQ(header->y, c.y);
    }
}

// ---- Other lists ----

TEST_F(ItemRows, FoundItemsRowsDimWithTheirBitAndSkipEmptyEntries) {
    // An ammunition stack, an empty entry and two usable items. The first is stack k = 6, which
    // has glyph 146 and is named by the first category.
    int16_t found[4] = {static_cast<int16_t>(kItemCodeAmmoFirst + 6), 0, 5, 6};
    Inv_SetActiveListOverride(found, 4);
    Inv_SelectActiveList(1);
    Inv_ClearSelectionBitset();
    Inv_SetSelectionBit(2);
    // Goes back to the bag before drawing, so the row must reach the found list on its own and
    // leave the bag selected afterwards.
    Inv_SelectActiveList(0);
    struct Case {
        int32_t slot;
        std::vector<int> sprites;
        const uint8_t* name;
        uint32_t colour;
    };
    const Case cases[] = {
        {0, {146, 31}, Item(kAmmoBaseId - 1), kDimmed},
        {1, {}, nullptr, 0},
        {2, {137}, Item(4), kBright},
        {3, {138}, Item(5), kDimmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const Drawn d = Draw(20, 40, [&] { Menu_DrawArmorItemDetail(c.slot); });
        EXPECT_EQ(d.sprites, c.sprites);
        // An empty entry here does not call the drawn hook, unlike an empty bag slot.
        if (c.name == nullptr) {
            EXPECT_TRUE(labels_.empty());
            EXPECT_TRUE(drawnSlots_.empty());
            continue;
        }
        EXPECT_EQ(labels_, std::vector<const uint8_t*>{c.name});
        EXPECT_EQ(drawnSlots_, (std::vector<std::pair<const int16_t*, int32_t>>{{found, c.slot}}));
        for (uint32_t colour : d.colours) EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(g_InvItemPtr, Bag()) << "the bag stays selected";
    }
}

TEST_F(ItemRows, TheFoundItemsListReadsTheRewardList) {
    g_InvActiveListItems[0] = 5;
    g_InvActiveListItems[1] = 300;
    // Lies beyond the count of 2, so reading entry 2 must give 0 and not this 7.
    g_InvActiveListItems[2] = 7;
    g_InvActiveListCount = 2;
    EXPECT_EQ(Menu_GetBattleCount(), 2);
    EXPECT_EQ(Menu_GetBattleCountEntry(0), 5);
    EXPECT_EQ(Menu_GetBattleCountEntry(1), 300);
    EXPECT_EQ(Menu_GetBattleCountEntry(2), 0);
    EXPECT_EQ(Menu_GetBattleCountEntry(-1), 0);
    g_InvActiveListCount = 12;  // past the list: only its ten entries are read
    // Entry 9 is the last one in the list; with the count at 12, entry 10 is refused by the list's
    // size and not by the count.
    EXPECT_EQ(Menu_GetBattleCountEntry(9), g_InvActiveListItems[9]);
    EXPECT_EQ(Menu_GetBattleCountEntry(10), 0);
    // TearDown does not touch this count, so it is put back here.
    g_InvActiveListCount = 0;
}

TEST_F(ItemRows, ComparisonShowsBothWorkingRecordsWithTheirRounds) {
    // Ammunition from slot 20 into the gun of slot 8, two rounds moved so far.
    ASSERT_EQ(Inv_BuildDisplayFromList(0, kAmmo, 0, kGunsSmall + 1), 1);
    // The stack in slot 20 starts with 100 rounds and the gun in slot 8 with 998; after this they
    // hold 99 and 999.
    Inv_SpendAmmo(1);
    // The gun's row now has the mark (105), which slot 8 lacks in the bag test: the panel shows
    // the working records with the moved round counted in.
    EXPECT_EQ(Draw(50, 60, [] { Menu_DrawWeaponComparisonPanel(); }).sprites, (std::vector<int>{140, 31, 105, 128, 31}));
    EXPECT_EQ(labels_, (std::vector<const uint8_t*>{Item(kAmmoBaseId - 1), Item(46 + 1)}));
    // Decodes the same drawing again, since nothing has reset the arena.
    const Drawn d = Read();
    EXPECT_EQ(d.spriteAt[0], std::make_pair(50, 60));
    // Sprite 3 is the gun's icon, after the stack's icon, its ammunition sprite and the gun's
    // mark. The second row is 24 below the first.
    EXPECT_EQ(d.spriteAt[3], std::make_pair(50, 84));
    // The two rows' digits are merged by x, but as they are all nines the order cannot show.
    EXPECT_EQ(d.digits, "99999");  // 99 left, 999 in the gun
    // With no records to compare, the panel draws no row.
    g_InvCompareLeftItem = g_InvCompareRightItem = nullptr;
    EXPECT_TRUE(Draw(50, 60, [] { Menu_DrawWeaponComparisonPanel(); }).sprites.empty());
}

// ---- The status panel's equipment rows ----

TEST_F(ItemRows, StatusPanelDrawsTheEquippedWeaponAndArmourRows) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuStatusPanel, nullptr, nullptr, 0);
    // The last argument is false because a panel does not put the cursor back.
    Drawn d = Draw(10, 20, [&] { Menu_DrawStatusPanel(panel); }, false);
    const uint8_t* weaponName = g_SaveRuntimeState.cursorMetadata[0].text;
    const uint8_t* armourName = g_SaveRuntimeState.cursorMetadata[1].text;
    EXPECT_EQ(labels_, (std::vector<const uint8_t*>{weaponName, armourName}));
    // Finds a sprite by its glyph and gives (-1, -1) when it was not drawn. It refers to d, so it
    // reads the second drawing once d is assigned again.
    auto at = [&](int sprite) {
        const auto i = std::find(d.sprites.begin(), d.sprites.end(), sprite);
        return i == d.sprites.end() ? std::make_pair(-1, -1) : d.spriteAt[static_cast<size_t>(i - d.sprites.begin())];
    };
    // Rows 16 right of the panel's inset, on its third and fourth lines.
    EXPECT_EQ(at(135), std::make_pair(10 + 2 + 16, 20 + 2 + 32));
    EXPECT_EQ(at(136), std::make_pair(10 + 2 + 16, 20 + 2 + 48));
    EXPECT_EQ(at(31), std::make_pair(10 + 2 + 16 + 104, 20 + 2 + 32));

    // A slot of -1 means no armour is worn; the panel then prints system text 57 once and no
    // armour row.
    Ilka().equipped_armor_slot = -1;
    systemTexts_.clear();
    d = Draw(10, 20, [&] { Menu_DrawStatusPanel(panel); }, false);
    EXPECT_EQ(labels_, std::vector<const uint8_t*>{weaponName});
    EXPECT_EQ(std::count(systemTexts_.begin(), systemTexts_.end(), 57), 1);
    EXPECT_EQ(at(136), std::make_pair(-1, -1));
}

// ---- The letter grid of name entry ----

TEST_F(ItemRows, LetterGridTakesItsSetFromThePageListRow) {
    // Text 116 holds a two-byte letter: its page byte then the letter.
    substitute_[116] = {251, 5, 12, 0xFF};
    g_MenuWidgetGridDescriptors[17] = {0, 0, 4, 1, 1, 20, 16, 0};
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(17, nullptr, nullptr, 0);
    MenuWidgetNode* grid = MenuWidget_CreateNode(17, panel, panel);
    ASSERT_NE(grid, nullptr);
    // Builds the expected letters by emitting the text byte by byte up to its 0xFF. It compares
    // places and not codes, because codeOf_ knows only codes 0-63.
    auto lettersOf = [&](int32_t text) {
        draw_.Reset();
        const uint8_t* t = Text_LookupTable4(text);
        for (; *t != 0xFF; ++t) Draw_AllocTexturedQuad(*t);
        return Read().places;
    };
    struct Case {
        int32_t pageRow;  // -1: no page list
        int32_t text;
    };
    // Page rows 0, 1 and 2 choose texts 115, 116 and 117, and without a page list the grid uses
    // 117, as for row 2.
    for (const Case c : {Case{-1, 117}, Case{0, 115}, Case{1, 116}, Case{2, 117}}) {
        SCOPED_TRACE(c.pageRow);
        MenuWidget_NavScrollTo(23);
        if (c.pageRow >= 0) {
            MenuWidgetNode* pagePanel = MenuWidget_CreateSimpleNode(23, nullptr, nullptr, 0);
            MenuWidgetNode* pages = MenuWidget_CreateNode(23, pagePanel, pagePanel);
            ASSERT_NE(pages, nullptr);
            // The grid is given nothing directly: the chosen row of the page list is all that
            // differs between these cases.
            pages->cursor_y = c.pageRow;
        }
        // Computed before the grid is drawn, as it uses the same arena.
        const std::vector<uint32_t> want = lettersOf(c.text);
        // Two empty lists would compare equal, so the expected text must have printed something.
        ASSERT_FALSE(want.empty());
        // A row scrolling in above adds only negative cells, which print nothing.
        grid->scroll_adjust = 8;
        const Drawn d = Draw(0, 0, [&] { Menu_DrawItemIconList(grid); });
        EXPECT_EQ(d.places, want);
    }
}

}  // namespace
}  // namespace itemrowstest
