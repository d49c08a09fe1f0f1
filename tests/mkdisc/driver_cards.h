// What the test drivers that save and load cards share: card 1's folder as
// the card layer maps it, its newest save, a load of it as the card flow
// makes one, and the fix that lets the synthetic discs' new game be saved
// and loaded back.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "item/inventory.h"
#include "lumo/os.h"
#include "memcard/memcard.h"
#include "save/save.h"

// The folder of card 1's saves.
inline std::string DriverCardFolder() {
    char mapped[4096] = {};
    Lumo_AdjustPath(mapped, "bu00:X", sizeof mapped);
    const std::string card = mapped;
    return card.substr(0, card.rfind('/'));
}

// The newest save in the folder (dot-files are the card layer's); empty
// when there is none.
inline std::string DriverNewestSave(const std::string& folder) {
    std::string best;
    struct timespec best_time{};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return best;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        struct stat st{};
        if (::stat((folder + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const bool newer = best.empty() || st.st_mtim.tv_sec > best_time.tv_sec ||
                           (st.st_mtim.tv_sec == best_time.tv_sec && st.st_mtim.tv_nsec > best_time.tv_nsec);
        if (newer) {
            best = e->d_name;
            best_time = st.st_mtim;
        }
    }
    ::closedir(dir);
    return best;
}

// Loads the save `name` of the folder as the card flow does (admission, the
// game's record, SAVE_READ); a short file is reported on stderr after `who`.
inline void DriverLoadCard(const char* who, const std::string& folder, const std::string& name) {
    std::memset(g_MemCardFileBuffer, 0, sizeof g_MemCardFileBuffer);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "rb");
    const size_t n = f ? std::fread(g_MemCardFileBuffer, 1, sizeof g_MemCardFileBuffer, f) : 0;
    if (f) std::fclose(f);
    if (n != sizeof g_MemCardFileBuffer) std::fprintf(stderr, "%s: %s holds %zu bytes\n", who, name.c_str(), n);
    std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "bu00:%s", name.c_str());
    Save_LoadCardFileIntoRuntime();
}

// The synthetic discs' new game equips bag slot 1 as armour, where their
// pack puts a firearm's record (bag code 257), and the load's inventory check
// refuses such a bag: the record goes, as the save room's own script takes
// it out, so that every save made afterwards can be loaded back.
inline void DriverMakeTheBagLoadable() {
    constexpr int32_t kFirearmAsArmour = 257;
    Inv_SelectActiveList(0);
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        if (g_InvItemPtr[i] == kFirearmAsArmour) {
            Inv_RemoveActiveListItem(i);
            break;
        }
    }
}
