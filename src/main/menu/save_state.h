// The persistent game record: the save header, the player character's stats
// and bag, the equipment records, the storages and the item-name windows. It
// lives in memory for the whole run and is copied verbatim into a save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "battle/battle.h"

// One 16-byte name window of game text.
struct SaveMetadataWindow {
    uint8_t text[16];
};
static_assert(sizeof(SaveMetadataWindow) == 16);

struct SaveRuntimeHeader {
    uint8_t saveName[8];      // name window 0
    int32_t playTimeMinutes;  // in seconds, despite the name
    int32_t gameTimeMinutes;
    uint8_t ilkaName[13];     // name window 1: the player's name
    uint8_t menuLayout;
    uint8_t reserved1E;
    int8_t drawBaseY;
};
static_assert(sizeof(SaveRuntimeHeader) == 32);

// The player part of the record, seen as the character's stats or as the bag.
union PlayerInventoryState {
    IlkaSaveState ilka;
    struct {
        uint8_t prefix[32];
        InventoryRuntime inventory;
    } runtime;
};
static_assert(sizeof(PlayerInventoryState) == 4644);

struct SaveRuntimeState {
    union {
        SaveMetadataWindow metadata[2];
        SaveRuntimeHeader header;
    } windows;
    PlayerInventoryState player;
    uint8_t reserved1244[0x12C4 - 0x1244];  // no field of either view
    SaveMetadataWindow cursorMetadata[2];    // item-name windows 0 and 1
};
static_assert(sizeof(SaveRuntimeState) == 4836);
static_assert(offsetof(SaveRuntimeState, player) == 0x20);
static_assert(offsetof(SaveRuntimeState, player.ilka.max_hp) == 0x26);
static_assert(offsetof(SaveRuntimeState, player.ilka.equipped_weapon_slot) == 0x40);
static_assert(offsetof(SaveRuntimeState, player.ilka.inventory_items) == 0x68);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory) == 0x40);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.slots) == 0x68);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.equipment) == 0xCC);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.categoryCounts) == 0x10CC);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.storage) == 0x10D8);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.specialStorage) == 0x11A0);
static_assert(offsetof(SaveRuntimeState, cursorMetadata) == 0x12C4);

extern SaveRuntimeState g_SaveRuntimeState;
