// The game and the mod host with a test mod that adds an item, for the
// end-to-end test of the host's content services:
//
//   content_driver run ARGUMENTS...   (the program's own arguments)
//
// is the headless program with the mod "probe", which registers the content
// definition "probe/gun" (a gun on base item 1) in its init, so that the seal
// at the host's start accepts it, and grants it at the first field frame
// where a game is loaded and the player is free (first taking out of the bag
// the record the synthetic discs' new game wrongly equips as armour, so that
// the save loads back). It prints one line for the grant:
//   {"event":"content_grant","result":R,"id":ID,"pool":P}
// With --test-save-after the run then saves card 1's first slot, whose
// companion file holds the instance ledger.
//
//   content_driver load IMAGE
//
// mounts IMAGE, loads the game's data, maps the card folders into
// VN_CONFIG_HOME, starts the mod host with the test mod and loads the newest
// save of card 1 as the card flow does, then inspects instance 1:
//   {"event":"content_load","loaded":0/1,"result":R,"state":S,"pool":P,"key":"KEY"}
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_main.h"
#include "driver_game.h"
#include "entity/entity.h"
#include "host/vn_api_native.h"
#include "host/vn_content_api.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_inventory_api.h"
#include "item/inventory.h"
#include "lumo/os.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "save/save.h"

namespace {

constexpr const char* kGun = "probe/gun";
constexpr int32_t kFirearmAsArmour = 257;  // the bag code of the new game's second record

bool s_load_mode = false;
bool s_granted = false;

// The synthetic discs' new game equips bag slot 1 as armour, where their
// pack puts a firearm's record, and the load's inventory check refuses such a
// bag: the record goes, as the save room's own script takes it out.
void MakeTheBagLoadable() {
    Inv_SelectActiveList(0);
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        if (g_InvItemPtr[i] == kFirearmAsArmour) {
            Inv_RemoveActiveListItem(i);
            break;
        }
    }
}

int OnFrame(void*, void*) {
    if (s_load_mode || s_granted || !vn_game_loaded() || !vn_free_field()) return 0;
    s_granted = true;
    MakeTheBagLoadable();
    uint32_t id = 0;
    const VnRegResult r = vn_inventory_grant(kGun, &id);
    VnInventoryInstance info{};
    if (r == VN_REG_OK) vn_inventory_inspect(id, &info);
    std::printf("{\"event\":\"content_grant\",\"result\":%d,\"id\":%u,\"pool\":%d}\n", r, id,
                r == VN_REG_OK ? info.pool : -1);
    std::fflush(stdout);
    return 0;
}

int ProbeInit() {
    if (vn_reg_batch("items", 1, nullptr) != VN_REG_OK) return -1;
    VnContentDef gun{};
    gun.api = {VN_API_VERSION, sizeof gun};
    std::snprintf(gun.key, sizeof gun.key, "%s", kGun);
    std::snprintf(gun.name, sizeof gun.name, "Probe Gun");
    gun.revision = 1;
    gun.kind = 1;
    gun.native_item = 1;
    gun.base[0] = 12;
    gun.base[1] = 3;
    gun.base[2] = 6;
    gun.capacity = 4;
    gun.count = 1;
    gun.effects[0] = 1 * 32 + 2;  // Rate of Fire 3
    gun.bonus[0] = 5;
    if (vn_content_register("items", &gun) != VN_REG_PENDING) return -1;
    return vn_hook_add(VN_HOOK_FRAME, OnFrame, nullptr, 0, "probe");
}

const char* const kNoRequirements[] = {nullptr};
const VnMod kProbeMod = {"probe", "Probe", "1.0", kNoRequirements, ProbeInit, nullptr};
const VnMod* const kMods[] = {&kProbeMod, nullptr};

// The newest save in card 1's folder (dot-files are the card layer's).
std::string NewestSave(const std::string& folder) {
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

int Load(const char* image) {
    if (!DriverStartGame("content_driver", image)) return 1;
    MenuWidget_InitPool();
    MenuInput_InitQueue();
    Menu_InitStateBuffer();
    char mapped[4096] = {};
    Lumo_AdjustPath(mapped, "bu00:X", sizeof mapped);
    std::string card = mapped;
    card = card.substr(0, card.rfind('/'));
    const std::string name = NewestSave(card);
    if (!name.empty()) {
        std::memset(g_MemCardFileBuffer, 0, sizeof g_MemCardFileBuffer);
        FILE* f = std::fopen((card + "/" + name).c_str(), "rb");
        const size_t n = f ? std::fread(g_MemCardFileBuffer, 1, sizeof g_MemCardFileBuffer, f) : 0;
        if (f) std::fclose(f);
        if (n != sizeof g_MemCardFileBuffer) std::fprintf(stderr, "content_driver: %s holds %zu bytes\n", name.c_str(), n);
        std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "bu00:%s", name.c_str());
        Save_LoadCardFileIntoRuntime();
    }
    // The inventory actions need a loaded game, whose player entity comes
    // with the first room, which this program does not run: a stand-in.
    static FieldActor player{};
    if (g_PlayerEntity == nullptr) g_PlayerEntity = &player;
    VnInventoryInstance info{};
    const VnRegResult r = vn_inventory_inspect(1, &info);
    std::printf("{\"event\":\"content_load\",\"loaded\":%d,\"result\":%d,\"state\":%d,\"pool\":%d,\"key\":\"%s\"}\n",
                g_MemCardLoadSucceeded, r, info.state, info.pool, info.key);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "run" && !(mode == "load" && argc == 3)) {
        std::fprintf(stderr, "usage: %s run ARGUMENTS... | load IMAGE\n", argv[0]);
        return 1;
    }
    VnHostTestSeam seam{};
    seam.mods = kMods;
    vn_host_test_reset(seam);
    if (mode == "load") {
        s_load_mode = true;
        return Load(argv[2]);
    }
    std::vector<char*> args = {argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return Host_Main(argc - 1, args.data());
}
