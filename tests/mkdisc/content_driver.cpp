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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_main.h"
#include "driver_cards.h"
#include "driver_game.h"
#include "entity/entity.h"
#include "host/vn_api_native.h"
#include "host/vn_content_api.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_inventory_api.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"

namespace {

constexpr const char* kGun = "probe/gun";

bool s_load_mode = false;
bool s_granted = false;

int OnFrame(void*, void*) {
    if (s_load_mode || s_granted || !vn_game_loaded() || !vn_free_field()) return 0;
    s_granted = true;
    DriverMakeTheBagLoadable();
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

int Load(const char* image) {
    if (!DriverStartGame("content_driver", image)) return 1;
    MenuWidget_InitPool();
    MenuInput_InitQueue();
    Menu_InitStateBuffer();
    const std::string card = DriverCardFolder();
    const std::string name = DriverNewestSave(card);
    if (!name.empty()) DriverLoadCard("content_driver", card, name);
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
