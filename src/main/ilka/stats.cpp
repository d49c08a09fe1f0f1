// The player's stats and levels. Every table comes from the resident pack;
// a refused table makes the queries answer 0 and leaves the record alone,
// since the pack is disc data and nothing here may read outside it.
#include "ilka/stats.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/widget.h"

// Turns stat points into levels by searching the growth tables, adds the armour's offsets held
// here and copies the selected rows into the player's Combatant. Category levels are worked out
// afresh from the saved points at each query, so a change of points or offsets reaches the core
// only when Inv_RecalcSlotStats runs again. The EXP review computes its targets in advance and
// leaves the saved EXP, level and points as they were. Casting and cost display share one cost
// function.
int32_t g_StatScaleBase[kIlkaStatCategories];

namespace {

// Steps of 32, 16, 8, 4, 2 and 1 add up to 63, so a search from 64 stays within 1 to 127, and both
// t[index - 1] and t[index] lie inside a 128-entry table.
constexpr int32_t kSearchStart = 64;
constexpr int32_t kSearchFirstStep = 32;
constexpr int32_t kSearchSteps = 6;
constexpr int32_t kHpScale = 20;
// Each rebuild of parameterWord carries its top four bits over; the three armour values share the
// low 28.
constexpr uint32_t kArmorKeptBits = 0xF0000000u;
constexpr int32_t kArmorStatCap = 999;
constexpr int32_t kArmorThirdTop = 159;
constexpr int32_t kArmorModCodeMask = 0x1F;
constexpr int32_t kExpReviewDescriptor = 20;
constexpr int32_t kSpellThirdOfMax = 5;
constexpr int32_t kSpellAllEnergyA = 6;
constexpr int32_t kSpellAllEnergyB = 19;
// Points given to a category, not a level, although they are stored in stats.levels.
constexpr int32_t kStatWordsMaxLevel = 1000;
constexpr int32_t kEnemyEscapeBit = 9;

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

// Null without a player entity or its state, so callers test the result before touching battle
// stats.
Combatant* PlayerCore() {
    if (g_PlayerEntity == nullptr || g_PlayerEntity->state == nullptr) return nullptr;
    return AsCombatant(g_PlayerEntity->state);
}

// Index the six-step search stops at: t[index - 1] <= value < t[index] when
// the table is ascending (1 below t[1], 127 at or above t[126]).
int32_t SearchIndex(int32_t value, const int32_t* t) {
    // For a value between t[10] and t[11] the index goes 64, 32, 16, 8, 12, 10, 11, which callers
    // read as level 10.
    int32_t index = kSearchStart;
    int32_t step = kSearchFirstStep;
    for (int32_t i = 0; i < kSearchSteps; ++i) {
        if (value < t[index]) {
            if (value >= t[index - 1]) break;
            index -= step;
        } else {
            index += step;
        }
        step /= 2;
    }
    return index;
}

// Index 99 already means level 98, so thresholds past t[98] make no difference to the level.
bool AtTop(int32_t index) { return index - 1 > kIlkaMaxLevel || index == kIlkaMaxLevel + 1; }

// A result the 32-bit answer cannot hold (only for values far below the
// table) is pinned to the nearest end instead of wrapping around, so that a
// value below level 0 never reads as a high sub-level or a negative distance.
int32_t Saturate(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

// (value - t[level]) * 49 / (t[level + 1] - t[level]); 0 between equal
// thresholds. Widened so that large thresholds cannot overflow the product.
int64_t SubLevel(int32_t value, const int32_t* t, int32_t level) {
    const int64_t span = int64_t{t[level + 1]} - t[level];
    if (span == 0) return 0;
    // With thresholds 100 and 200, a value of 150 gives 50 * 49 / 100 = 24 and 199 gives 48. A
    // value below t[level] can give a negative result.
    return (int64_t{value} - t[level]) * kIlkaSubLevelSteps / span;
}

// Level of the stat points of one category (0 without the growth table).
int32_t CategoryLevel(int32_t category) {
    const int32_t* t = Ilka_GetStatGrowthTable(category);
    return t != nullptr ? Ilka_StatBinarySearch(Ilka().stats.levels[category], t) : 0;
}

// Not for category 0, whose g_StatScaleBase entry is an HP modifier and not a level offset.
const IlkaLevelStats* RowFor(int32_t category) {
    return Ilka_LookupLevelStats(CategoryLevel(category) + g_StatScaleBase[category]);
}

// Level of an EXP total. The pack's EXP table may be shorter than the
// search's 128 entries: the missing entries read as unreachable.
int32_t ExpLevel(uint32_t exp) {
    const int32_t* table = Ilka_GetLevelExpTable();
    const int32_t count = Ilka_GetLevelExpCount();
    if (table == nullptr || count <= 0) return 0;
    int32_t padded[kStatGrowthThresholds];
    // With 99 entries, a total above table[98] still ends at index 99, which is level 98.
    for (int32_t i = 0; i < kStatGrowthThresholds; ++i) padded[i] = i < count ? table[i] : INT32_MAX;
    return Ilka_StatBinarySearch(static_cast<int32_t>(exp), padded);
}

// Record of the bag entry holding the equipped armour, without changing the
// active list (the menus may be showing another list).
const ItemDataRecord* EquippedArmor() {
    const int32_t slot = Ilka().equipped_armor_slot;
    // A slot outside the bag yields null, which ArmorHasModification takes as no armour.
    if (slot < 0 || slot >= kIlkaMaxBagSlots) return nullptr;
    return Inv_LookupData(Ilka().inventory_items[slot]);
}

// The armour's modification codes are the low five bits of its tail bytes;
// the upper bits carry the modification's level.
bool ArmorHasModification(const ItemDataRecord* armor, int32_t code) {
    if (armor == nullptr) return false;
    // The record's own count is capped at the room in tailData. A tail byte of 0x4E has 14 in its
    // low five bits and so matches kArmorPowerSaverCode.
    const int32_t n = std::min<int32_t>(armor->tailCount, sizeof armor->tailData);
    for (int32_t i = 0; i < n; ++i)
        if ((armor->tailData[i] & kArmorModCodeMask) == code) return true;
    return false;
}

// Maps the third stat to at most 159, which fits its eight bits. The root curve and the straight
// line meet at 50: 84 gives 501 / 10, and 85 gives (101 + 402) / 10. At 999 the line reaches 159,
// the value used from 1000 up. A negative stat gives 0, as Math_IntSqrt does.
uint32_t ArmorThird(int32_t v) {
    if (v >= 1000) return kArmorThirdTop;
    if (v > 84) return static_cast<uint32_t>((v * 249 / 208 + 402) / 10);
    return static_cast<uint32_t>(Math_IntSqrt(v * 3000) / 10);
}

// The flags of the tail's codes are joined; code 0 and codes from 18 up set none.
uint32_t ArmorEffectFlags(const ItemDataRecord& armor) {
    uint32_t flags = 0;
    const int32_t n = std::min<int32_t>(armor.tailCount, sizeof armor.tailData);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t code = armor.tailData[i] & kArmorModCodeMask;
        switch (code) {
        case 1: case 2: case 3: case 4: case 5: flags |= 1u << (code - 1); break;
        case 6: flags |= 0x4000; break;
        case 7: flags |= 0x8000; break;
        case 8: case 9: case 10:
            // Codes 8 to 10 share a three-bit field and exclude each other, the last one in the
            // tail winning: 8 followed by 10 leaves 0x80, not 0xA0.
            flags = (flags & ~0xE0u) | (0x20u << (code - 8));
            break;
        case 11: flags |= 0x800; break;
        case 12: flags |= 0x2000; break;
        case 13: flags |= 0x10000; break;
        case 14: flags |= 0x200; break;
        case 15: flags |= 0x20000; break;
        case 16: flags |= 0x400; break;
        case 17: flags |= 0x1000; break;
        default: break;
        }
    }
    return flags;
}

}  // namespace

// ---- Threshold search --------------------------------------------------------

int32_t Ilka_StatBinarySearch(int32_t value, const int32_t* table) {
    // SearchIndex gives at least 1, so even a value under t[0] reads as level 0.
    return std::min(SearchIndex(value, table) - 1, kIlkaMaxLevel);
}

int32_t Ilka_StatQueryLevelAndSubLevel(int32_t category, int32_t value, int32_t* level_out, int32_t* sub_level_out) {
    const int32_t* t = Ilka_GetStatGrowthTable(category);
    int32_t level = 0, sub = 0;
    if (t != nullptr) {
        const int32_t index = SearchIndex(value, t);
        // At the top the answer is fixed at 98 and 48 however large the value, and SubLevel is not
        // asked.
        if (AtTop(index)) {
            level = kIlkaMaxLevel;
            sub = kIlkaTopSubLevel;
        } else {
            level = index - 1;
            sub = Saturate(std::min<int64_t>(SubLevel(value, t, level), kIlkaTopSubLevel));
        }
    }
    if (level_out != nullptr) *level_out = level;
    if (sub_level_out != nullptr) *sub_level_out = sub;
    return sub;
}

// With t[3] = 120 and t[4] = 200, a value of 150 is 50 points short and has sub-level 30 * 49 / 80
// = 18. At the top the distance is 0; without a table both answers are 0.
int32_t Ilka_StatQueryDistanceAndSubLevel(int32_t category, int32_t value, int32_t* distance_out,
                                          int32_t* sub_level_out) {
    const int32_t* t = Ilka_GetStatGrowthTable(category);
    int32_t distance = 0, sub = 0;
    if (t != nullptr) {
        const int32_t index = SearchIndex(value, t);
        if (AtTop(index)) {
            sub = kIlkaTopSubLevel;
        } else {
            const int32_t level = index - 1;
            distance = Saturate(int64_t{t[level + 1]} - value);
            sub = Saturate(SubLevel(value, t, level));
        }
    }
    if (distance_out != nullptr) *distance_out = distance;
    if (sub_level_out != nullptr) *sub_level_out = sub;
    return sub;
}

// Counts from the threshold one level under the level reached. With t[4] = 200 and t[5] = 300, a
// value of 340 at level 5 gives 140. At the top the base is t[97]; level 0 has no level under it
// and gives 0.
int32_t Ilka_StatOverflowQuery(int32_t category, int32_t value) {
    const int32_t* t = Ilka_GetStatGrowthTable(category);
    if (t == nullptr) return 0;
    const int32_t index = SearchIndex(value, t);
    if (AtTop(index)) return Saturate(int64_t{value} - t[kIlkaMaxLevel - 1]);
    if (index <= 1) return 0;
    return Saturate(int64_t{value} - t[index - 2]);
}

// ---- Stats -------------------------------------------------------------------

int32_t Battle_GetScaledMaxHP(int32_t level) {
    const IlkaLevelStats* row = Ilka_LookupLevelStats(level);
    if (row == nullptr) return 0;
    // Multiplying before dividing keeps the fraction: a modifier of 5 and 333 HP give 25 * 333 /
    // 20 = 416.
    return (g_StatScaleBase[0] + kHpScale) * row->hp / kHpScale;
}

// This is the live array: an entry written through it counts at the next row or HP query, but
// reaches the core only with a recalculation.
int32_t* Battle_GetModifierTable() { return g_StatScaleBase; }

// The saved max_hp is renewed even without a core; the steps after it need one. Current HP is only
// lowered to a smaller maximum and never raised to a larger one.
void Inv_RecalcSlotStats() {
    IlkaSaveState& ilka = Ilka();
    // The level 0 row stands for the whole table: without it the record and the core keep their
    // values.
    if (Ilka_LookupLevelStats(0) == nullptr) return;
    const int32_t max_hp = Battle_GetScaledMaxHP(CategoryLevel(0));
    ilka.max_hp = static_cast<uint16_t>(max_hp);
    Combatant* core = PlayerCore();
    if (core == nullptr) return;
    core->maxHP = ilka.max_hp;
    core->curHP = std::min(core->curHP, core->maxHP);
    core->hpMirror = std::min(core->hpMirror, core->maxHP);
    ilka.current_hp = std::min(ilka.current_hp, ilka.max_hp);

    // Categories 1 to 5 go through RowFor, so they include the armour's level offsets.
    core->stat1E = static_cast<int16_t>(RowFor(1)->offense);
    core->stat20 = static_cast<int16_t>(RowFor(2)->defense);
    const IlkaLevelStats* energy = RowFor(3);
    core->maxAtk = energy->battleMaxAtk;
    core->atbRate = energy->battleAtbRate;
    core->atbStep = energy->battleAtbStep;
    const IlkaLevelStats* status = RowFor(4);
    core->statusStep3C = status->statusStep3C;
    core->statusStep3E = status->statusStep3E;
    core->stat22 = RowFor(5)->battleStat22;
    // Category 6 sets the bag size; the armour's level offsets do not reach it.
    const int32_t capacity = Ilka_LookupLevelStats(CategoryLevel(6))->inventoryCapacity;
    core->stat26 = static_cast<int16_t>(capacity);
    Inv_SetIlkaSlotCount(capacity);
    // Levels 0 to 98 become ranks 1 to 99.
    core->identity.rank = static_cast<uint8_t>(ilka.level + 1);
    core->identity.kind = 0;
}

// The recalculation has to come first, since the fill copies its maxHP; the other way round, a
// raised maximum would leave the player short of full HP.
void Battle_SyncEquipSlots() {
    Inv_RecalcSlotStats();
    if (Combatant* core = PlayerCore()) {
        core->curHP = core->maxHP;
        core->hpMirror = core->maxHP;
    }
}

// Reads the row afresh, armour offset included, so the answer does not depend on when the core was
// last recalculated. A missing row gives 0 for both, the divisor included.
void Ilka_DeriveStats(int32_t* step_out, int32_t* divisor_out) {
    const IlkaLevelStats* row = RowFor(3);
    if (step_out != nullptr) *step_out = row != nullptr ? row->battleAtbStep : 0;
    if (divisor_out != nullptr) *divisor_out = row != nullptr ? row->battleAtbRate : 0;
}

// Raw points, with neither the growth table nor the armour's offset applied.
int32_t Ilka_GetActiveTimeRate() { return Ilka().stats.levels[5]; }

int32_t Battle_GetAgilityBonus() { return Ilka().stats.levels[0]; }

// ---- Armour --------------------------------------------------------------------

void Inv_BuildArmorList(BattleAttributes* out) {
    out->effectFlags = 0;
    // The slot is looked up in whichever list is active, so list 0 has to be selected first. It
    // stays selected afterwards, which EquippedArmor avoids.
    Inv_SelectActiveList(0);
    const ItemDataRecord* armor = Inv_LookupActiveListData(Ilka().equipped_armor_slot);
    if (armor == nullptr) {
        out->parameterWord &= kArmorKeptBits;
    } else {
        int32_t stat[3];
        for (int32_t k = 0; k < 3; ++k) stat[k] = armor->baseStats[k] + armor->bonusStats[k];
        const uint32_t first = static_cast<uint32_t>(std::min(stat[0], kArmorStatCap)) & 0x3FF;
        const uint32_t second = static_cast<uint32_t>(std::min(stat[1], kArmorStatCap)) & 0x3FF;
        const uint32_t third = ArmorThird(stat[2]) & 0xFF;
        // The values take bits 0 to 9, 10 to 19 and 20 to 27. Stats of 120, 45 and 100, the last
        // mapped to 52, give 0x340B478 under the kept bits.
        out->parameterWord = (out->parameterWord & kArmorKeptBits) | first | second << 10 | third << 20;
        out->effectFlags = ArmorEffectFlags(*armor);
    }
    // Reached with and without armour, so taking the armour off re-applies the modifications too.
    BattleCmd_LoadWeaponModifiers();
}

// ---- Experience review -------------------------------------------------------

void Ilka_SetTotalExp(int32_t exp_gain, int32_t bonus_gain, BattleRewardSlot* rewards) {
    VnHookRewards hook{exp_gain, rewards};
    // The hook runs before the rewards become the shown list further down.
    vn_hook_dispatch(VN_HOOK_BATTLE_REWARDS, &hook);

    Menu_SetBattleEquipMode(0);
    BattleCmd_SyncActiveAmmo();

    IlkaSaveState& ilka = Ilka();
    // The sum is only a target for the review: total_exp itself is not changed here.
    const uint32_t target_exp = ilka.total_exp + static_cast<uint32_t>(exp_gain);
    g_MenuPendingTotalExp = static_cast<int32_t>(ilka.total_exp);
    g_MenuExpAllocTarget = static_cast<int32_t>(target_exp);
    g_MenuExpReviewLevel = ExpLevel(ilka.total_exp);
    ilka.vn_bonus_pool = static_cast<uint16_t>(ilka.vn_bonus_pool + bonus_gain);
    g_MenuSelectionLocked = 1;
    g_MenuLevelDisplayValue = ilka.level;
    g_MenuHpMaxDisplayValue = ilka.max_hp;
    g_BonusPointDisplayValue = static_cast<int32_t>(ilka.bonus_points);
    g_MenuBonusPointDisplayTarget = static_cast<int32_t>(ilka.bonus_points);
    const int32_t target_level = ExpLevel(target_exp);
    g_MenuLevelDisplayTarget = target_level;

    // Bonus points gather in the pool until a review raises the level, then the whole pool is paid
    // into the display target. With 99900 points and 250 in the pool the target is 99999, and the
    // rest is dropped with the pool.
    if (target_level > ilka.level) {
        const uint32_t paid = static_cast<uint32_t>(g_MenuBonusPointDisplayTarget) + ilka.vn_bonus_pool;
        g_MenuBonusPointDisplayTarget = static_cast<int32_t>(std::min(paid, kIlkaMaxBonusPoints));
        ilka.vn_bonus_pool = 0;
    }

    // Going from level 4 to level 6 gives each category 2 * 10 = 20 points.
    const int32_t gain = (target_level - ilka.level) * kIlkaPointsPerLevel;
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        // Whatever the field names suggest, queryResults takes the present level, deltas the
        // present points and multipliers the points to be gained.
        g_MenuBonusStatWorkspace.queryResults[i] = CategoryLevel(i);
        g_MenuBonusStatWorkspace.deltas[i] = ilka.stats.levels[i];
        g_MenuBonusStatWorkspace.multipliers[i] = gain;
    }
    const int32_t* hp_table = Ilka_GetStatGrowthTable(0);
    // Looks up the level as if the gain were already added: 130 points and a gain of 20 search for
    // 150. The saved points stay at 130.
    const int32_t hp_level = hp_table != nullptr ? Ilka_StatBinarySearch(ilka.stats.levels[0] + gain, hp_table) : 0;
    g_MenuHpMaxDisplayTarget = Battle_GetScaledMaxHP(hp_level);

    Inv_LoadHollisItemsAsOverride(rewards);
    // The review panel has no parent; its callbacks are the review's own.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kExpReviewDescriptor, nullptr, nullptr, 0);
    if (panel != nullptr) {
        panel->draw = Menu_DrawExpReviewPanel;
        panel->update = Menu_ConfirmExpAllocation;
        panel->appearance.gradientPoints = g_MenuExpReviewPanelPoints;
    }
    g_BonusPointBarAnimStep = kMenuBonusBarStep;
    // No bar shows a share of the new gains before the result panel opens.
    g_BonusPointBarAnimProgress = 0;
    g_MenuBonusPointBarAnimActive = 0;
    MenuWidget_SetCurrentNode(panel);
    Orka_SetBgmVolumeFade();
    Menu_ResetInputState();
}

int32_t Ilka_LevelOfExp(int32_t exp) { return ExpLevel(static_cast<uint32_t>(exp)); }

int32_t Ilka_ExpToNextLevel(int32_t exp) {
    const int32_t level = Ilka_LevelOfExp(exp);
    const int32_t* table = Ilka_GetLevelExpTable();
    // There is no next entry at the top level or where a short table ends, so both answer 0 and
    // table[level + 1] is not read.
    if (table == nullptr || level >= kIlkaMaxLevel || level + 1 >= Ilka_GetLevelExpCount()) return 0;
    return table[level + 1] - exp;
}

// ---- Spells ----------------------------------------------------------------------

int32_t Ilka_UnlockVorlaneSpellById(int32_t key) {
    const VorlaneSpellEntry* spells = Ilka_GetVorlaneSpellUnlockTable();
    if (spells == nullptr) return 0;
    for (int32_t n = 0; n < kVorlaneSpellCount; ++n) {
        // The first matching entry wins. A spell already learned sets the same bit again, opens
        // its panel again and still returns 1.
        if (spells[n].unlockKey != key) continue;
        Ilka().vorlane_spell_flags |= 1u << n;
        Menu_CreateVorlaneSpellInfoPanel(n);
        return 1;
    }
    return 0;
}

int32_t Inv_GetSlotHighlightState(int32_t spell, int32_t available) {
    // This spell costs a third of the maximum, whatever is left. Like the all-energy spells below,
    // it returns before the cost hook and the armour's saving.
    if (spell == kSpellThirdOfMax) {
        int32_t max_energy = 0;
        BattleCmd_GetRemainingAmmo(&max_energy);
        return max_energy / 3;
    }
    if (spell == kSpellAllEnergyA || spell == kSpellAllEnergyB) return available;
    const VorlaneSpellEntry* spells = Ilka_GetVorlaneSpellUnlockTable();
    int32_t cost = spells != nullptr && spell >= 0 && spell < kVorlaneSpellCount ? spells[spell].cost : 0;
    // The hook gets the cost by address and may change it; the armour's saving then applies to the
    // changed cost.
    VnHookPowerCost hook{spell, &cost};
    vn_hook_dispatch(VN_HOOK_POWER_COST, &hook);
    // The menu and the battle both charge through here, so the armour's
    // saving is read the same way as its effect bit (low five bits).
    if (ArmorHasModification(EquippedArmor(), kArmorPowerSaverCode)) cost = 2 * cost / 3;
    return cost;
}

void Battle_UseItem(int32_t spell) {
    if (Menu_GetBattleEquipMode() == 0) {
        // In mode 0 a spell is cast only if the low byte of its item's first bonus stat is 1;
        // otherwise nothing happens.
        const ItemDataRecord* base = Inv_LookupData(kVorlaneSpellBaseItem + spell);
        if (base != nullptr && (base->bonusStats[0] & 0xFF) == 1) BattleCmd_ChangeWeaponAndSync(spell);
        return;
    }
    if (BattleCmdEntry* entry = BattleCmd_AllocSlot()) {
        entry->opcode = 1;
        entry->payload.ammo_spend.item_index = spell;
        // The amount is fixed when the command is queued, from the energy left at that moment; an
        // all-energy spell spends all of it.
        entry->payload.ammo_spend.amount = Inv_GetSlotHighlightState(spell, BattleCmd_GetRemainingAmmo(nullptr));
    }
    int16_t power = static_cast<int16_t>(spell);
    Inv_SetActiveList(1, &power);
}

// Flags with bits 0, 3 and 5 set give 0, 3, 5 and a count of 3. Entries past the count are not
// cleared, so readers must go by g_InvPackedListCount.
void Item_PackVorlaneSpells() {
    int32_t count = 0;
    for (int32_t n = 0; n < kVorlaneSpellCount; ++n)
        if (Ilka().vorlane_spell_flags & (1u << n)) g_InventoryItemWorkspace.packed[count++] = static_cast<int16_t>(n);
    g_InvPackedListCount = count;
    g_InvPackedListCursor = 0;
}

// ---- Set-ups -----------------------------------------------------------------------

void Inv_InitMaxLevelInventory(int32_t flag) {
    IlkaSaveState& ilka = Ilka();
    // With a player core this size is provisional: the recalculation at the end sets it again from
    // category 6.
    Inv_SetIlkaSlotCount(kIlkaMaxBagSlots);
    ilka.level = kIlkaMaxLevel;
    const int32_t* exp = Ilka_GetLevelExpTable();
    // Entry 98 exists only in a table of at least 99 entries; with a shorter one total_exp stays
    // as it was.
    if (exp != nullptr && Ilka_GetLevelExpCount() > kIlkaMaxLevel) ilka.total_exp = static_cast<uint32_t>(exp[kIlkaMaxLevel]);
    if (const IlkaLevelStats* row = Ilka_LookupLevelStats(kIlkaMaxLevel)) {
        // The plain row value, without the HP modifier; the recalculation below replaces max_hp
        // with the scaled one.
        ilka.max_hp = row->hp;
        ilka.current_hp = row->hp;
    }
    ilka.vorlane_spell_flags = kVorlaneAllSpells;
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) ilka.stats.levels[i] = kStatWordsMaxLevel;
    if (flag != 0) ilka.stats.levels[1] = ilka.stats.levels[2] = 0;
    // Has to come last, since it derives the core's stats from the level and points set above.
    Battle_SyncEquipSlots();
}

// ---- Small accessors ---------------------------------------------------------------

int32_t Battle_GetStateFlag1() { return (g_GameStateBlock.flags & GSB_BATTLE) != 0 ? 1 : 0; }

int32_t Battle_GetEnemyEscapeFlag() {
    const Combatant* core = PlayerCore();
    // Without a player core the answer is 0, the same as with the bit clear.
    return core != nullptr ? (core->stateFlags >> kEnemyEscapeBit) & 1 : 0;
}

int32_t Battle_IsActiveWrapped() { return Battle_IsActive(); }

int32_t Battle_IsInputAllowedWrapped() { return Pad_IsMenuConfirmAvailable(); }
