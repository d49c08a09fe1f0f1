// What the mod host and the mods read of the game: the binding handed over
// once at start-up, and the accessors ("facts") that answer questions about
// the running game without exposing its record layouts to the mods.
#pragma once

#include <cstdint>

struct FieldActor;
struct Combatant;
struct InventoryRuntime;
struct ItemDataRecord;

// The game's inventory state as the host's services reach it. Every field
// must be set for a binding to be accepted.
struct VnApiNative {
    InventoryRuntime* inventory;              // the bag view inside the save record
    int (*loaded)(void);                      // a game is running
    int (*in_battle)(void);                   // a battle is running
    int (*bag_limit)(void);                   // current bag size, at most 50
    ItemDataRecord* (*base_item)(unsigned);   // base record of item id 1-255
    int* selection;                           // the two remembered list selections
    int* from_storage;                        // whether each came from an override list
    int* override_limit;                      // entries of the override list
    short** override_items;                   // the override list, null when none
};

// Builds the binding from the game's globals and binds it; the result is
// the bind result (1 bound, 0 refused). Called once before the host starts.
int vn_mod_bind_native();
// 1 when bound; 0 outside the registry's collecting phase, off the host's
// thread, for a null binding or field, or when already bound.
int vn_api_native_bind(const VnApiNative* binding);
// The host's copy of the binding (all fields null until bound).
const VnApiNative* vn_api_native();
// 1 only when `loaded` and `inventory` are bound and `loaded` answers 1.
int vn_api_native_loaded();
// The bound `in_battle` answer; 1 when unbound, so that actions that must
// not run in battle are refused.
int vn_api_native_in_battle();

// Game facts: each reads live game state and keeps nothing.
int vn_game_loaded();   // the save record holds a game and a player actor exists
int vn_save_loaded();   // the save record holds a game (max HP non-zero)
int vn_in_battle();     // a battle is running
int vn_free_field();    // no battle, menu, scene change or script menu mode
FieldActor* vn_player();     // the player actor, or null (its battle view in battle)
Combatant* vn_ilka_core();   // the player's battle core, null without a player
// The equipped gun (armor 0) or armor (armor non-zero) record, or null when
// the slot is outside the bag or does not hold an equipment item.
ItemDataRecord* vn_equipped(int armor);
// The base record of item id 1-255, else null.
ItemDataRecord* vn_base_item(unsigned id);
// 1 when one of the record's modifications in use carries the effect.
int vn_rec_has_effect(const ItemDataRecord* record, int effect);
// The room number of the requested scene (0-999), -1 when the scene is not
// a numbered room (the title among them).
int vn_room_number();
// Floor of the square root.
uint32_t vn_isqrt(uint32_t v);
// The workshop character's counter (script global 48): read as its low 16
// bits, written as the whole word.
int vn_hollis_count();
void vn_set_hollis_count(int count);
// English name of a gun (armor 0) or armor effect, null when out of range.
const char* vn_mod_effect_name(int armor, int effect);
// The effect's exclusivity group (0 none, also out of range).
int vn_mod_effect_group(int armor, int effect);
// The tag of energy power 0-19, "?" otherwise.
const char* vn_power_tag(int power);
