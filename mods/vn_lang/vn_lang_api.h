// The language mod's services as other mods and the host call them: every
// English interface text a mod shows is offered to the active language pack
// first, and the pack turns text into the game's own letter codes.
#pragma once

#include <cstdint>

// Service "interface_text", version 1.
struct VnInterfaceTextApi {
    // The active pack's translation of an English UI text (UTF-8), or NULL (no
    // pack, no entry, or a text that cannot be written as UTF-8). The string
    // belongs to the pack and lives until the mod shuts down.
    const char* (*localize)(const char* english);
    // Writes UTF-8 `text` as game text into `out` (at most `size` bytes, ended
    // by 0xFF); the bytes written without the final 0xFF.
    int (*encode)(uint8_t* out, int size, const char* text);
    // The active pack's name of item id 1-255 as UTF-8, else NULL.
    const char* (*item_name)(int id);
};
static_assert(sizeof(VnInterfaceTextApi) == 24);

inline constexpr const char* VN_INTERFACE_TEXT_SERVICE = "interface_text";
inline constexpr int VN_INTERFACE_TEXT_VERSION = 1;

// Service "translations", version 1.
struct VnTranslationsApi {
    // The active pack's game text (letter codes ended by 0xFF) for a key
    // beginning "mod/", else NULL. The bytes belong to the pack and live until
    // the mod shuts down.
    const uint8_t* (*find)(const char* key);
};
static_assert(sizeof(VnTranslationsApi) == 8);

inline constexpr const char* VN_TRANSLATIONS_SERVICE = "translations";
inline constexpr int VN_TRANSLATIONS_VERSION = 1;
