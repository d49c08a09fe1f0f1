// The game bindings and the game facts. These are the only places where the
// host touches game globals directly.
#include "host/vn_api_native.h"

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "host/vn_game_facts_tables.h"
#include "host/vn_native_testing.h"
#include "host/vn_registry.h"
#include "menu/save_state.h"
#include "script/script.h"
#include "text/scene_code.h"

namespace {

// Gives the host its view of the game's live state. vn_mod_bind_native gathers the game's pointers
// and functions into one table, which vn_api_native_bind checks and copies here once; the
// vn_api_native functions read that copy. The remaining functions query the game's globals
// directly, for the save, the player, equipment, items and the room, or look up the generated
// effect and power tables.
VnApiNative s_native{};
bool s_bound = false;

// Scene-change flags that keep the player from being free on the field:
// battle, a menu over the field, a pending scene change.
constexpr uint32_t kBlockBusyBits = GSB_BATTLE | GSB_MENU_OVER_FIELD | GSB_SCENE_CHANGE;
// Game-state flags of the script menu modes and the other states in which
// mods must not take over the field.
constexpr uint32_t kGameBusyBits = 0xB600u;

// The title scene is not a room, although its room characters are digits.
constexpr uint32_t kTitleSceneCode = 0xA9400048u;
// Bit positions of three 5-bit character indices in the scene code, hundreds digit first.
constexpr int kRoomCharShifts[3] = {17, 12, 7};

constexpr int kBagSlots = 50;
// Bag codes 256-383 are not item ids but point to the 128 equipment records.
constexpr int kEquipmentCodeFirst = 256;
constexpr int kEquipmentCodeLast = 383;
constexpr int kMaxTailCount = 10;
constexpr int kHollisVariable = 48;

// A table with any member missing is refused as a whole.
bool Complete(const VnApiNative& b) {
    return b.inventory && b.loaded && b.in_battle && b.bag_limit && b.base_item && b.selection &&
           b.from_storage && b.override_limit && b.override_items;
}

// The equipped slots are signed bytes: 255 (-1) means none.
int SlotOf(int armor) {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    return armor ? ilka.equipped_armor_slot : ilka.equipped_weapon_slot;
}

}  // namespace

int vn_api_native_bind(const VnApiNative* binding) {
    // Fixes the host's thread on the first call, and refuses foreign threads.
    if (vn_reg_registration_access() != VN_REG_OK) return 0;
    // The first binding stays; later ones are refused until the test unbind.
    if (binding == nullptr || !Complete(*binding) || s_bound) return 0;
    // Copied by value, so the caller's table may be a local, as in vn_mod_bind_native.
    s_native = *binding;
    s_bound = true;
    return 1;
}

const VnApiNative* vn_api_native() { return &s_native; }

int vn_api_native_loaded() {
    if (s_native.loaded == nullptr || s_native.inventory == nullptr) return 0;
    return s_native.loaded() == 1 ? 1 : 0;
}

int vn_api_native_in_battle() {
    // Before binding, the answer is that a battle is running, so callers hold back.
    if (s_native.in_battle == nullptr) return 1;
    return s_native.in_battle();
}

int vn_mod_bind_native() {
    VnApiNative b{};
    b.inventory = &g_SaveRuntimeState.player.runtime.inventory;
    b.loaded = vn_game_loaded;
    b.in_battle = vn_in_battle;
    b.bag_limit = Inv_GetIlkaSlotLimit;
    b.base_item = vn_base_item;
    b.selection = g_InvSavedSelectionIndex;
    b.from_storage = g_InvSavedSelectionFromStorage;
    b.override_limit = &g_InvOverrideSlotLimit;
    b.override_items = &g_InvActiveListOverride;
    return vn_api_native_bind(&b);
}

// A maximum HP of 0 is taken to mean that no save is loaded.
int vn_save_loaded() { return g_SaveRuntimeState.player.ilka.max_hp != 0 ? 1 : 0; }

int vn_game_loaded() { return vn_save_loaded() && g_PlayerEntity != nullptr ? 1 : 0; }

int vn_in_battle() { return (g_GameStateBlock.flags & GSB_BATTLE) != 0 ? 1 : 0; }

int vn_free_field() {
    if (g_GameStateBlock.flags & kBlockBusyBits) return 0;
    if (g_GameState.flags & kGameBusyBits) return 0;
    return 1;
}

FieldActor* vn_player() { return g_PlayerEntity; }

Combatant* vn_ilka_core() {
    if (g_PlayerEntity == nullptr) return nullptr;
    return AsCombatant(g_PlayerEntity->state);
}

ItemDataRecord* vn_equipped(int armor) {
    const int slot = SlotOf(armor);
    // Rejects the -1 of an empty hand as well as anything past the bag's 50 slots.
    if (slot < 0 || slot >= kBagSlots) return nullptr;
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    const int code = inv.slots[slot];
    if (code < kEquipmentCodeFirst || code > kEquipmentCodeLast) return nullptr;
    // Code 300 gives record 44. The pointer leads into the live save data, so writing through it
    // changes the player's equipment.
    return &inv.equipment[code - kEquipmentCodeFirst];
}

ItemDataRecord* vn_base_item(unsigned id) {
    if (id < 1 || id > 255) return nullptr;
    // Ids start at 1 while the game's lookup starts at 0, so id 1 asks for entry 0.
    return Item_LookupBaseData(static_cast<int32_t>(id - 1));
}

int vn_rec_has_effect(const ItemDataRecord* record, int effect) {
    if (record == nullptr) return 0;
    // The stored count is capped so that a bad record cannot lead the loop past ten entries.
    const int count = record->tailCount < kMaxTailCount ? record->tailCount : kMaxTailCount;
    for (int i = 0; i < count; ++i) {
        // Only the low five bits name the effect; the upper bits are ignored.
        if ((record->tailData[i] & 31) == effect) return 1;
    }
    return 0;
}

int vn_room_number() {
    const uint32_t code = static_cast<uint32_t>(g_SceneDispatchToken);
    if (code == kTitleSceneCode) return -1;
    int number = 0;
    for (int shift : kRoomCharShifts) {
        const char c = g_Base32CharTable[(code >> shift) & 31];
        // One character that is not a digit means the scene has no room number. The characters 0,
        // 4, 2 build up 0, 4, 42.
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

uint32_t vn_isqrt(uint32_t v) {
    uint32_t root = 0;
    uint32_t bit = 1u << 30;
    while (bit > v) bit >>= 2;
    // Finds the root bit by bit, rounded down. For v = 10 the first bit is 4: the remainder
    // becomes 6 and root 4; then bit 1 leaves remainder 1 and root 3. For 0 the loop never runs.
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

int vn_hollis_count() { return static_cast<int>(g_ScriptVariableBank[kHollisVariable] & 0xFFFFu); }

// Replaces the whole 32-bit variable, while the reader above takes only its low 16 bits.
void vn_set_hollis_count(int count) { g_ScriptVariableBank[kHollisVariable] = static_cast<uint32_t>(count); }

const char* vn_mod_effect_name(int armor, int effect) {
    if (effect < 0) return nullptr;
    // Weapons and armor number their effects separately, so the same number can mean different
    // things in the two tables.
    if (armor) return effect < kVnArmorEffects ? kVnArmorEffectNames[effect] : nullptr;
    return effect < kVnGunEffects ? kVnGunEffectNames[effect] : nullptr;
}

int vn_mod_effect_group(int armor, int effect) {
    if (effect < 0) return 0;
    if (armor) return effect < kVnArmorEffects ? kVnArmorEffectGroups[effect] : 0;
    return effect < kVnGunEffects ? kVnGunEffectGroups[effect] : 0;
}

const char* vn_power_tag(int power) {
    if (power < 0 || power >= kVnPowers) return "?";
    return kVnPowerTags[power];
}

void vn_api_native_test_unbind() {
    // Empties the table in place, so pointers from vn_api_native stay valid but see no members.
    s_native = VnApiNative{};
    s_bound = false;
}
