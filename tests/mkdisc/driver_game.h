// What the test drivers that link the game share: the disc mounted and the
// game's data loaded as a run does, the card folders mapped into
// VN_CONFIG_HOME and the mod host started as a headless run starts it (its
// files beside the options file in the configuration home).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/host/host_storage.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "host/vn_host.h"

// False after one line on stderr that starts with `who`.
inline bool DriverStartGame(const char* who, const char* image) {
    setenv("LUMO_HEADLESS", "1", 0);
    static VnDisc disc;
    if (!vn_disc_open(&disc, image)) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", who, image, disc.error);
        return false;
    }
    CdRom_BindImage(&disc, nullptr);
    if (Asset_OpenVnImage() != 0) {
        std::fprintf(stderr, "%s: no game image on %s\n", who, image);
        return false;
    }
    Boot_InitGameState();
    if (const int loaded = Scene_LoadSceneData(); loaded != 0) {
        std::fprintf(stderr, "%s: the game data did not load (%d)\n", who, loaded);
        return false;
    }
    if (Host_MapMemoryCards() != 1) {
        std::fprintf(stderr, "%s: the card folders are not in VN_CONFIG_HOME\n", who);
        return false;
    }
    static char options[4096];
    const char* home = std::getenv("VN_CONFIG_HOME");
    std::snprintf(options, sizeof options, "%s/vorlane-nyra.toml", home ? home : ".");
    vn_mod_bind_native();
    const VnHookInit init{0, options};
    vn_host_init(&init);
    return true;
}
