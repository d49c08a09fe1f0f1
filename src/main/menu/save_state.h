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

// The first 32 bytes: the two header name windows, or the header's fields.
union SaveRuntimeWindows {
    SaveMetadataWindow metadata[2];
    SaveRuntimeHeader header;
};
static_assert(sizeof(SaveRuntimeWindows) == 32);

// The record field by field, as the header build and the save preview see it.
struct SaveRuntimeFlat {
    SaveRuntimeWindows windows;
    uint8_t ilkaStats[60];       // start of the player's stats
    int16_t playTimeClass;       // story day 1 to 6 at save time
    int16_t currentMapNumber;    // map of the scene at save time
    int16_t menuClampValue;      // 9-bit menu feature mask
    int16_t reserved62;
    uint32_t drawBlendColor;     // menu window colour, 0x00BBGGRR
    uint8_t inventory[4196];     // bag and equipment records
    uint16_t categoryCounts[6];  // loose ammunition of ammunition records 1 to 6
    union {
        uint8_t bytes[524];
        struct {
            uint8_t reserved10D8[492];             // the storages of the player view
            SaveMetadataWindow cursorMetadata[2];  // item-name windows 0 and 1
        };
    } remainder;
};
static_assert(sizeof(SaveRuntimeFlat) == 4836);

// Both views share every byte; the player view's members are reached directly
// (g_SaveRuntimeState.player, .windows, ...), the flat one through `flat`.
struct SaveRuntimeState {
    union {
        struct {
            SaveRuntimeWindows windows;
            PlayerInventoryState player;
            uint8_t reserved1244[0x12C4 - 0x1244];  // no field of either view
            SaveMetadataWindow cursorMetadata[2];    // item-name windows 0 and 1
        };
        SaveRuntimeFlat flat;
    };
};
static_assert(sizeof(SaveRuntimeState) == 4836);
// The player view.
static_assert(offsetof(SaveRuntimeState, windows) == 0);
static_assert(offsetof(SaveRuntimeState, player) == 0x20);
static_assert(offsetof(SaveRuntimeState, player.ilka.max_hp) == 0x26);
static_assert(offsetof(SaveRuntimeState, player.ilka.current_hp) == 0x28);
static_assert(offsetof(SaveRuntimeState, player.ilka.level) == 0x2A);
static_assert(offsetof(SaveRuntimeState, player.ilka.new_game_count) == 0x2B);
static_assert(offsetof(SaveRuntimeState, player.ilka.equipped_weapon_slot) == 0x40);
static_assert(offsetof(SaveRuntimeState, player.ilka.equipped_armor_slot) == 0x42);
static_assert(offsetof(SaveRuntimeState, player.ilka.menu_clamp_value) == 0x60);
static_assert(offsetof(SaveRuntimeState, player.ilka.blend_color) == 0x64);
static_assert(offsetof(SaveRuntimeState, player.ilka.inventory_items) == 0x68);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory) == 0x40);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.slots) == 0x68);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.equipment) == 0xCC);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.categoryCounts) == 0x10CC);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.storage) == 0x10D8);
static_assert(offsetof(SaveRuntimeState, player.runtime.inventory.specialStorage) == 0x11A0);
static_assert(offsetof(SaveRuntimeState, reserved1244) == 0x1244);
static_assert(offsetof(SaveRuntimeState, cursorMetadata) == 0x12C4);
// The flat view.
static_assert(offsetof(SaveRuntimeState, flat) == 0);
static_assert(offsetof(SaveRuntimeState, flat.windows) == 0x000);
static_assert(offsetof(SaveRuntimeState, flat.windows.metadata) == 0x000);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.saveName) == 0x000);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.playTimeMinutes) == 0x008);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.gameTimeMinutes) == 0x00C);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.ilkaName) == 0x010);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.menuLayout) == 0x01D);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.reserved1E) == 0x01E);
static_assert(offsetof(SaveRuntimeState, flat.windows.header.drawBaseY) == 0x01F);
static_assert(offsetof(SaveRuntimeState, flat.ilkaStats) == 0x020);
static_assert(offsetof(SaveRuntimeState, flat.playTimeClass) == 0x05C);
static_assert(offsetof(SaveRuntimeState, flat.currentMapNumber) == 0x05E);
static_assert(offsetof(SaveRuntimeState, flat.menuClampValue) == 0x060);
static_assert(offsetof(SaveRuntimeState, flat.reserved62) == 0x062);
static_assert(offsetof(SaveRuntimeState, flat.drawBlendColor) == 0x064);
static_assert(offsetof(SaveRuntimeState, flat.inventory) == 0x068);
static_assert(offsetof(SaveRuntimeState, flat.categoryCounts) == 0x10CC);
static_assert(offsetof(SaveRuntimeState, flat.remainder) == 0x10D8);
static_assert(offsetof(SaveRuntimeState, flat.remainder.reserved10D8) == 0x10D8);
static_assert(offsetof(SaveRuntimeState, flat.remainder.cursorMetadata) == 0x12C4);
static_assert(offsetof(SaveRuntimeState, flat.remainder.cursorMetadata[1]) == 0x12D4);

extern SaveRuntimeState g_SaveRuntimeState;
