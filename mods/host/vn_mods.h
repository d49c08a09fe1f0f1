// The built-in mods: their constant descriptors and the table the host starts
// them from.
#pragma once

// One built-in mod. `requires_` lists the ids of the mods that must run for
// this one to run (NULL-terminated; NULL or empty for none); the trailing
// underscore only keeps the field clear of the language keyword.
struct VnMod {
    const char* id;
    const char* name;
    const char* version;
    const char* const* requires_;
    int (*init)(void);       // 0 started; NULL counts as started
    void (*shutdown)(void);  // optional; called at process exit for a running mod
};

// The host handles at most this many mods (it stops counting there even
// without the terminating NULL).
constexpr int VN_MAX_MODS = 32;

// A mod's state, decided once at start.
enum {
    VN_MOD_RUNNING = 0,
    VN_MOD_OFF = 1,
    VN_MOD_NEEDS = 2,
    VN_MOD_FAILED = 3,
    VN_MOD_ALL_OFF = 4,
};

// The NULL-terminated table of built-in mods in start order (generated).
extern const VnMod* const g_vn_mods[];

// The built-in mods' entry points, each in its mod's folder.
int qol_init(void);
void vn_inventory_menu_shutdown(void);
int rebalance_init(void);
void rebalance_shutdown(void);
int economy_init(void);
void vn_smoke_shutdown(void);
int rewards_init(void);
int catalog_init(void);
int shops_init(void);
int collection_init(void);
void collection_shutdown(void);
int wardrobe_init(void);
void wardrobe_shutdown(void);
int stacks_init(void);
int warp_init(void);
int quicksave_init(void);
int cheats_init(void);
int vn_phone_init(void);
int lang_init(void);
void lang_shutdown(void);
