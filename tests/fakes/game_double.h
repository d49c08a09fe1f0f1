// The test game double: sets the game state the mod host and the mods read,
// through the game's own headers and globals, and starts the mod host on test
// mod tables with "Manage mods" toggles as a loaded settings file would give.
//
// It is not a fake group: it writes the real globals and the real lookups
// read them (base items through the resident pack, the bag size through the
// player record).
//
// One GameDouble at a time; it clears everything it touches when made and
// again when it goes, so tests stay independent in any order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "host/vn_mods.h"

struct FieldActor;

namespace gamedouble {

// The flags word of the game state block the facts read.
inline constexpr uint32_t kBlockBattle = 0x2;
inline constexpr uint32_t kBlockMenu = 0x4;
inline constexpr uint32_t kBlockSceneChange = 0x2000;
// The game state's script menu mode bits.
inline constexpr uint32_t kStateMenuMode = 0x1000;

// Scene codes the mods know.
inline constexpr int32_t kSceneTitle = static_cast<int32_t>(0xA9400048u);
inline constexpr int32_t kSceneOpening = static_cast<int32_t>(0xA80830C8u);  // room 431

class GameDouble {
public:
    GameDouble();
    ~GameDouble();
    GameDouble(const GameDouble&) = delete;
    GameDouble& operator=(const GameDouble&) = delete;

    // No game: an empty save record and no player entity.
    GameDouble& NoGame();
    // A loaded game: the player record's maximum HP and a player entity
    // whose battle core is core().
    GameDouble& Loaded(uint16_t max_hp = 120);
    // A game in the save record without a player entity (between rooms).
    GameDouble& SaveOnly(uint16_t max_hp = 120);

    GameDouble& Battle(bool on);
    GameDouble& Menu(bool on);
    GameDouble& SceneChange(bool on);
    // The game state's flags word, whole.
    GameDouble& StateFlags(uint32_t flags);

    // The equipped gun and armor bag slots (-1 none).
    GameDouble& Equip(int8_t gun_slot, int8_t armor_slot);
    // Bag slot `slot` holds item code `code`.
    GameDouble& Bag(int slot, int16_t code);
    // Equipment record `index` (bag code 256 + index); returns the record.
    ItemDataRecord* Equipment(int index, const ItemDataRecord& record);
    // A gun (kind 1) in equipment record `index`, in bag slot `slot`.
    ItemDataRecord* GunInBag(int slot, int index, uint8_t item_id = 1);

    // The scene code now running and asked for (no change pending).
    GameDouble& Scene(int32_t code);
    // Script variable 48, the workshop character's counter.
    GameDouble& ScriptVar48(uint32_t value);
    // The base item record of item id `id` (1-255).
    ItemDataRecord* BaseItem(int id, const ItemDataRecord& record);
    // The bag size: the player record's bag-slot count, with no armour bonus.
    GameDouble& BagLimit(int slots);

    FieldActor* player();
    Combatant* core();

    // Clears everything the double sets.
    void Reset();
};

// One test mod: what its init does and returns, and what it requires.
struct TestMod {
    std::string id;
    std::string name;
    std::string version = "1.0";
    std::vector<std::string> requires_ids;
    int init_result = 0;
    std::function<void()> in_init;  // e.g. adds hook handlers
    bool has_shutdown = false;
    // A real mod's init, run after in_init; its result replaces init_result.
    int (*init_fn)() = nullptr;
};

// A test mod by id and label, with its requirements and init result.
inline TestMod MakeMod(std::string id, std::string name, std::vector<std::string> requires_ids = {},
                       int init_result = 0) {
    TestMod mod;
    mod.id = std::move(id);
    mod.name = std::move(name);
    mod.requires_ids = std::move(requires_ids);
    mod.init_result = init_result;
    return mod;
}

// A real mod descriptor (id, name and init) as a test mod, so that it can
// share a table with test mods; its requirements are not carried over.
inline TestMod FromMod(const VnMod& descriptor) {
    TestMod mod = MakeMod(descriptor.id, descriptor.name);
    mod.init_fn = descriptor.init;
    return mod;
}

// The "Manage mods" toggles (and any other settings) as the settings file
// holds them; a key left out has no stored value (the host's default
// applies), and no key at all means no settings file.
struct Toggles {
    std::map<std::string, int> stored;  // key "Manage mods/<label>" -> 0 or 1

    static Toggles None() { return {}; }
    Toggles& AllMods(bool on);
    Toggles& Mod(const std::string& name, bool on);
    // Writes them as vn_mods.ini into `prefs_folder`, or removes the file
    // there when there are none.
    void WriteTo(const std::string& prefs_folder) const;
};

// A mod table for the host's test seam, built from TestMods. Each init and
// shutdown records "<id>.init" and "<id>.shutdown" in the fake call log.
class TestModTable {
public:
    explicit TestModTable(std::vector<TestMod> mods);
    ~TestModTable();
    TestModTable(const TestModTable&) = delete;
    TestModTable& operator=(const TestModTable&) = delete;

    const VnMod* const* table() const { return pointers_.data(); }
    int size() const { return static_cast<int>(mods_.size()); }

private:
    std::vector<TestMod> mods_;
    std::vector<std::vector<const char*>> requires_;
    std::vector<VnMod> descriptors_;
    std::vector<const VnMod*> pointers_;
};

// Forgets every start of the host and makes it use `mods` (NULL: the
// built-in table); `toggles` go into the settings file of `prefs_folder`,
// which the host's next start loads (toggles without a folder fail the
// test).
void ResetHost(const TestModTable* mods, const Toggles& toggles, const std::string& prefs_folder = {});

}  // namespace gamedouble
