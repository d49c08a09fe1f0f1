/*
 * Puts the real game globals into a chosen state and runs the mod host on tables of test mods.
 * GameDouble first clears everything it owns, then its chained setters write the save record,
 * flags, scene and item data that the game's own lookups read. TestModTable turns TestMods into
 * the host's descriptors, whose init and shutdown find their mod through s_mods. ResetHost writes
 * the toggles file and hands such a table to the host, so the table has to outlive the host's use
 * of it.
 */
#include "game_double.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "host/vn_host_testing.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "save_screen_probe.h"
#include "script/script.h"

namespace gamedouble {
namespace {

// The player actor and its battle core live here while a double sets them.
alignas(16) FieldActor s_player;
alignas(16) Combatant s_core;

// A resident pack of the 255 base item records (zeroed) and distinct system
// texts (the message boxes tell their messages by them); the other tables
// read as empty.
void LoadItemOnlyPack() {
    // Clearing the whole pack first leaves the item records zeroed; the directory is filled in
    // afterwards and validated last, once every offset is set.
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    constexpr int32_t kFirst = sizeof(ResidentTableDirectory);
    // PutTextArea's result is added as a length, so the item records start right behind the texts.
    const int32_t items = kFirst + savescreen::PutTextArea(reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + kFirst);
    const int32_t kAfterItems = items + 255 * int32_t(sizeof(ItemDataRecord));
    ResidentTableDirectory& d = g_ResidentDataPack.directory;
    d.reserved = 0;
    d.text = kFirst;
    // Glyph descriptors and item records share one offset, which leaves no room for glyphs between
    // the two.
    d.glyphDescriptors = d.itemBaseData = items;
    // Every remaining table starts at the same place, behind the 255 item records, so none has any
    // content of its own.
    d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds = d.glyphMetrics =
        d.locationNames = kAfterItems;
    ResidentPack_Validate();
}

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
InventoryRuntime& Inventory() { return g_SaveRuntimeState.player.runtime.inventory; }

// Changes one bit and keeps the rest: clearing 0x4 in 0x6 leaves 0x2, setting it again gives 0x6.
void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

}  // namespace

GameDouble::GameDouble() { Reset(); }
GameDouble::~GameDouble() { Reset(); }

void GameDouble::Reset() {
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    // After the clear, 0 would mean that bag slot 0 is equipped, so both slots get -1 for none.
    Ilka().equipped_weapon_slot = -1;
    Ilka().equipped_armor_slot = -1;
    std::memset(&s_player, 0, sizeof s_player);
    std::memset(&s_core, 0, sizeof s_core);
    g_PlayerEntity = nullptr;
    // Two separate flags words: Battle, Menu and SceneChange write the block's, StateFlags writes
    // the game state's.
    g_GameStateBlock.flags = 0;
    g_GameState.flags = 0;
    g_SceneDispatchToken = 0;
    g_SceneDispatchCur = 0;
    // Just this one script variable is cleared; others that a test writes keep their values.
    g_ScriptVariableBank[48] = 0;
    LoadItemOnlyPack();
    g_InvBonusSlotCount = 0;
}

GameDouble& GameDouble::NoGame() {
    // Only the maximum HP and the player pointer change here; the bag, the equipment and the
    // current HP stay as they were.
    Ilka().max_hp = 0;
    g_PlayerEntity = nullptr;
    return *this;
}

GameDouble& GameDouble::Loaded(uint16_t max_hp) {
    // Has to come first: SaveOnly sets g_PlayerEntity to null, which would undo the assignment at
    // the end.
    SaveOnly(max_hp);
    // The actor's first field points at the player's battle core.
    s_player.state = reinterpret_cast<FieldActorState*>(&s_core);
    // The battle core holds its own HP beside the save record's, so both are set to the same full
    // value.
    s_core.maxHP = max_hp;
    s_core.curHP = max_hp;
    g_PlayerEntity = &s_player;
    return *this;
}

GameDouble& GameDouble::SaveOnly(uint16_t max_hp) {
    Ilka().max_hp = max_hp;
    Ilka().current_hp = max_hp;
    g_PlayerEntity = nullptr;
    return *this;
}

GameDouble& GameDouble::Battle(bool on) {
    SetBit(g_GameStateBlock.flags, kBlockBattle, on);
    return *this;
}

GameDouble& GameDouble::Menu(bool on) {
    SetBit(g_GameStateBlock.flags, kBlockMenu, on);
    return *this;
}

GameDouble& GameDouble::SceneChange(bool on) {
    SetBit(g_GameStateBlock.flags, kBlockSceneChange, on);
    return *this;
}

GameDouble& GameDouble::StateFlags(uint32_t flags) {
    // Replaces the whole word, unlike the setters above, which change one bit each.
    g_GameState.flags = flags;
    return *this;
}

GameDouble& GameDouble::Equip(int8_t gun_slot, int8_t armor_slot) {
    Ilka().equipped_weapon_slot = gun_slot;
    Ilka().equipped_armor_slot = armor_slot;
    return *this;
}

GameDouble& GameDouble::Bag(int slot, int16_t code) {
    Inventory().slots[slot] = code;
    return *this;
}

ItemDataRecord* GameDouble::Equipment(int index, const ItemDataRecord& record) {
    // The record is copied in and the stored copy's address returned, so a test can go on changing
    // what the game reads.
    Inventory().equipment[index] = record;
    return &Inventory().equipment[index];
}

ItemDataRecord* GameDouble::GunInBag(int slot, int index, uint8_t item_id) {
    ItemDataRecord gun{};
    gun.iconId = 1;
    gun.itemId = item_id;
    gun.kind = 1;
    gun.tailCapacity = 3;
    // Bag codes from 256 up point at equipment records: index 2 gives code 258.
    Bag(slot, static_cast<int16_t>(256 + index));
    return Equipment(index, gun);
}

GameDouble& GameDouble::Scene(int32_t code) {
    g_SceneDispatchToken = code;
    g_SceneDispatchCur = code;
    return *this;
}

GameDouble& GameDouble::ScriptVar48(uint32_t value) {
    g_ScriptVariableBank[48] = value;
    return *this;
}

ItemDataRecord* GameDouble::BaseItem(int id, const ItemDataRecord& record) {
    // Item ids start at 1 and the lookup at 0, so id 1 is entry 0 and id 255 is entry 254. The
    // write goes into the resident pack, which the next Reset rebuilds.
    ItemDataRecord* slot = Item_LookupBaseData(id - 1);
    *slot = record;
    return slot;
}

GameDouble& GameDouble::BagLimit(int slots) {
    Ilka().inventory_slot_count = static_cast<uint8_t>(slots);
    g_InvBonusSlotCount = 0;
    return *this;
}

FieldActor* GameDouble::player() { return &s_player; }
Combatant* GameDouble::core() { return &s_core; }

// ---- Toggles -----------------------------------------------------------

Toggles& Toggles::AllMods(bool on) {
    stored["Manage mods/All mods"] = on ? 1 : 0;
    return *this;
}

Toggles& Toggles::Mod(const std::string& name, bool on) {
    stored["Manage mods/" + name] = on ? 1 : 0;
    return *this;
}

void Toggles::WriteTo(const std::string& prefs_folder) const {
    const std::filesystem::path file = std::filesystem::path(prefs_folder) / "vn_mods.ini";
    if (stored.empty()) {
        // Passing an error code keeps remove from throwing; a file that is already absent is fine.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "# Mods panel settings (page/label=value)\n";
    // The map is sorted by key, so the same toggles give the same file whatever order they were
    // set in.
    for (const auto& [key, value] : stored) out << key << '=' << value << '\n';
    // The flush brings out buffered write errors, and also fails if the file could not be opened;
    // the test is then marked as failed but runs on.
    if (!out.flush()) ADD_FAILURE() << "cannot write " << file.string();
}

// ---- Test mod tables ---------------------------------------------------

namespace {

// Points at the mods of the table built last; null while no table is in use.
const std::vector<TestMod>* s_mods = nullptr;

int RunInit(int i) {
    if (!s_mods) return -1;
    const TestMod& mod = (*s_mods)[static_cast<size_t>(i)];
    fakes::Record((mod.id + ".init").c_str());
    if (mod.in_init) mod.in_init();
    // A real init, when given, decides the result and init_result is ignored; in_init has already
    // run by then, so its hooks are in place.
    return mod.init_fn ? mod.init_fn() : mod.init_result;
}

void RunShutdown(int i) {
    if (s_mods) fakes::Record(((*s_mods)[static_cast<size_t>(i)].id + ".shutdown").c_str());
}

// Init and shutdown take no context, so each table position has its own.
template <size_t... I>
constexpr std::array<int (*)(), sizeof...(I)> Inits(std::index_sequence<I...>) {
    // Each lambda has its index built in as a constant and captures nothing, which lets the plus
    // sign turn it into a plain function pointer.
    return {+[]() { return RunInit(static_cast<int>(I)); }...};
}
template <size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> Shutdowns(std::index_sequence<I...>) {
    return {+[]() { RunShutdown(static_cast<int>(I)); }...};
}
constexpr auto kInits = Inits(std::make_index_sequence<VN_MAX_MODS>());
constexpr auto kShutdowns = Shutdowns(std::make_index_sequence<VN_MAX_MODS>());

}  // namespace

// The descriptors hold raw pointers into the strings of mods_ and the lists of requires_, so
// neither may change once the table is built. Copying is deleted for the same reason.
TestModTable::TestModTable(std::vector<TestMod> mods) : mods_(std::move(mods)) {
    requires_.reserve(mods_.size());
    descriptors_.reserve(mods_.size());
    for (size_t i = 0; i < mods_.size() && i < kInits.size(); ++i) {
        const TestMod& m = mods_[i];
        std::vector<const char*> req;
        for (const std::string& r : m.requires_ids) req.push_back(r.c_str());
        // The list ends with a null pointer; a mod without requirements gets a list of just that
        // null.
        req.push_back(nullptr);
        requires_.push_back(std::move(req));
        descriptors_.push_back(VnMod{m.id.c_str(), m.name.c_str(), m.version.c_str(), requires_.back().data(),
                                     kInits[i], m.has_shutdown ? kShutdowns[i] : nullptr});
    }
    // Addresses are taken only after the last descriptor is added, so no growth of the vector can
    // move them.
    for (const VnMod& d : descriptors_) pointers_.push_back(&d);
    pointers_.push_back(nullptr);
    s_mods = &mods_;
}

TestModTable::~TestModTable() {
    // The host must not reach these descriptors once they are gone (its exit
    // handler walks the running mods): it goes back to the built-in table.
    if (s_mods == &mods_) {
        // An empty seam has a null mod table, which selects the built-in one. If a newer table has
        // replaced this one, s_mods differs and the host is left alone.
        VnHostTestSeam seam{};
        vn_host_test_reset(seam);
        // Cleared after the reset, so a shutdown called during it could still find its mod.
        s_mods = nullptr;
    }
}

void ResetHost(const TestModTable* mods, const Toggles& toggles, const std::string& prefs_folder) {
    if (!prefs_folder.empty())
        toggles.WriteTo(prefs_folder);
    else if (!toggles.stored.empty())
        ADD_FAILURE() << "the toggles need the host's preferences folder to be written into";
    // The settings file is written before this reset, so the next start finds the new toggles.
    // With no folder and no toggles, the file is not touched.
    VnHostTestSeam seam{};
    seam.mods = mods ? mods->table() : nullptr;
    vn_host_test_reset(seam);
}

}  // namespace gamedouble


// ---- The host facilities of later parts, recorded in call order --------
// Each answers as its least body does and records its call, so a test sees
// the host's start steps in order. A row here goes when its facility is
// written (the link then names the symbol twice).

#include "host/vn_host_neighbours.h"

