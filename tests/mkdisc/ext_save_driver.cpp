// The game and the mod host with two test mods (a Junk wallet and an outfits
// mod that buys profile ownership with it), for the end-to-end tests of
// companion files and profile transactions:
//
//   ext_save_driver run ARGUMENTS...   (the program's own arguments)
//
// is the headless program; the outfits mod buys "vn1/coat" (bits 1, 10 Junk)
// at the first field frame where a game is loaded and the player is free
// (first taking out of the bag the record the synthetic discs' new game
// wrongly equips as armour, so that the save loads back).
// With --test-save-after the run then saves card 1's first slot, card and
// companion file.
//
//   ext_save_driver play IMAGE
//
// is the same program on IMAGE, started as the title's new-game row starts a
// game (without showing the title): at the first free field frame it saves
// (nothing bought yet), buys the coat, saves again (the save that pays for
// it, whose commit promotes it into the profile) and ends with the state line
// of the frame limit.
//
//   ext_save_driver load IMAGE [save]
//
// mounts IMAGE, loads the game's data, maps the card folders into
// VN_CONFIG_HOME, starts the mod host with the test mods and loads the newest
// save of card 1 as the card flow does. It prints one line:
//   {"event":"ext_load","card":NAME or null,"loaded":0/1,"junk":N,"owned":BITS,
//    "pending":BITS,"wardrobe_available":0/1,"wardrobe":"HEX","record_changed":0/1}
// (record_changed: whether the game's save record differs from before the
// load).
// With "save" it then makes the harness's test save and prints the companion
// folder: {"event":"ext_listing","files":[NAMES]}.
//
// In every mode, from the environment:
// - VN_FILE_CALL_LOG=PATH appends one line per file call of the test save
//   and of the mod host ("open F", "write F", "fsync F", "fsync-folder D",
//   "close F", "rename A B", "rename-noreplace A B", "link A B", "unlink F",
//   "mkdir D", "read F", "list D"), each written at once;
// - VN_KILL_AFTER_FILE_CALL=N kills the process (SIGKILL) right after the
//   N-th of those calls returns;
// - VN_FAIL_FILE_CALL=N makes the N-th call fail with EIO without running
//   it (its log line ends with " failed").
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "boot/field/title_display.h"
#include "boot/host/host_callbacks.h"
#include "boot/host/host_main.h"
#include "boot/host/host_storage.h"
#include "cdrom/disc.h"
#include "driver_cards.h"
#include "driver_game.h"
#include "cdrom/game_image.h"
#include "field/harness.h"
#include "fx_common/travel_map.h"
#include "lumo/os.h"
#include "host/vn_api_native.h"
#include "host/vn_files.h"
#include "host/vn_host.h"
#include "host/vn_host_tables.h"
#include "host/vn_host_testing.h"
#include "host/vn_hooks.h"
#include "host/vn_services.h"
#include "item/inventory.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/title_scene.h"
#include "menu/widget.h"
#include "outfit_mods.h"
#include "save/save.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"
#include "time/game_time.h"

namespace {

constexpr const char* kCoat = "vn1/coat";
constexpr unsigned kCoatBits = 1;
constexpr uint32_t kCoatPrice = 10;
constexpr int kNewGameRow = 1;  // the title's result for its new-game row
constexpr uint32_t kPlayLimit = 1200;  // vertical blanks: a play that never reaches the free field

// ---- The file calls: log, failure and kill switch ----

int s_log = -1;
long s_kill_after = 0;
long s_fail_at = 0;
long s_calls = 0;
std::map<int, std::string> s_fd_paths;  // what each open descriptor names
std::map<int, bool> s_fd_folders;
const VnFileOps* s_host_own = nullptr;  // the mod host's own calls

// Runs call (unless it is the one to fail, which fails with EIO instead),
// notes it in the log and stops the process when it is the one to stop
// after; errno as the call left it.
template <typename Result, typename Call>
Result Noted(std::string line, Call call) {
    Result r;
    if (++s_calls == s_fail_at) {
        errno = EIO;
        r = -1;
        line += " failed";
    } else {
        r = call();
    }
    const int saved = errno;
    if (s_log >= 0) {
        line += "\n";
        (void)!::write(s_log, line.data(), line.size());
    }
    if (s_calls == s_kill_after) ::kill(::getpid(), SIGKILL);
    errno = saved;
    return r;
}

std::string PathOf(int fd) {
    const auto it = s_fd_paths.find(fd);
    return it == s_fd_paths.end() ? "fd" + std::to_string(fd) : it->second;
}

bool IsFolder(const char* path, int flags) {
    if (flags & O_DIRECTORY) return true;
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int LoggedOpen(const char* path, int flags, mode_t mode) {
    return Noted<int>(std::string("open ") + path, [&] {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0) {
            s_fd_paths[fd] = path;
            s_fd_folders[fd] = IsFolder(path, flags);
        }
        return fd;
    });
}
ssize_t LoggedWrite(int fd, const void* data, size_t size) {
    return Noted<ssize_t>("write " + PathOf(fd), [&] { return ::write(fd, data, size); });
}
ssize_t LoggedRead(int fd, void* data, size_t size) {
    return Noted<ssize_t>("read " + PathOf(fd), [&] { return ::read(fd, data, size); });
}
int LoggedFsync(int fd) {
    return Noted<int>((s_fd_folders[fd] ? "fsync-folder " : "fsync ") + PathOf(fd), [&] { return ::fsync(fd); });
}
int LoggedClose(int fd) {
    const std::string path = PathOf(fd);
    s_fd_paths.erase(fd);
    s_fd_folders.erase(fd);
    // A failed close releases the descriptor all the same, as on the host.
    return Noted<int>("close " + path, [&] { return ::close(fd); });
}
int LoggedRename(const char* from, const char* to) {
    return Noted<int>(std::string("rename ") + from + " " + to, [&] { return ::rename(from, to); });
}
int LoggedRenameNoreplace(const char* from, const char* to) {
    return Noted<int>(std::string("rename-noreplace ") + from + " " + to,
                      [&] { return s_host_own->rename_noreplace(from, to); });
}
int LoggedLink(const char* from, const char* to) {
    return Noted<int>(std::string("link ") + from + " " + to, [&] { return ::link(from, to); });
}
int LoggedUnlink(const char* path) {
    return Noted<int>(std::string("unlink ") + path, [&] { return ::unlink(path); });
}
int LoggedMkdir(const char* path, mode_t mode) {
    return Noted<int>(std::string("mkdir ") + path, [&] { return ::mkdir(path, mode); });
}
int LoggedList(const char* folder, void (*each)(const char*, void*), void* user) {
    return Noted<int>(std::string("list ") + folder, [&] { return s_host_own->list(folder, each, user); });
}

void InstallFileCalls() {
    const char* log = std::getenv("VN_FILE_CALL_LOG");
    const char* kill_after = std::getenv("VN_KILL_AFTER_FILE_CALL");
    const char* fail_at = std::getenv("VN_FAIL_FILE_CALL");
    if (kill_after && *kill_after) s_kill_after = std::strtol(kill_after, nullptr, 10);
    if (fail_at && *fail_at) s_fail_at = std::strtol(fail_at, nullptr, 10);
    if (log && *log) s_log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if ((log && *log && s_log < 0)) {
        std::fprintf(stderr, "ext_save_driver: cannot open the call log %s\n", log);
        std::exit(1);
    }
    if (s_log < 0 && s_kill_after <= 0 && s_fail_at <= 0) return;
    static VnFileOps own;
    own = vn_files();  // the host's own calls, before the logging ones
    s_host_own = &own;
    static const HostTestSaveFileOps kTestSave = {LoggedOpen, LoggedWrite, LoggedClose, LoggedUnlink};
    static const VnFileOps kHost = {LoggedOpen,   LoggedFsync, LoggedClose, LoggedRename, LoggedRenameNoreplace,
                                    LoggedLink,   LoggedUnlink, LoggedMkdir, LoggedRead,  LoggedWrite,
                                    LoggedList};
    Host_SetTestSaveFileOpsForTest(&kTestSave);
    vn_files_set_ops_for_test(&kHost);
}

// ---- The test mods ----

enum class Mode { kRun, kPlay, kLoad };
Mode s_mode = Mode::kRun;
int s_step = 0;

void Finish() {
    // The harness's frame limit ends the run with its state line.
    g_BootHostVBlankLimit = g_BootHostVBlankCount + 1;
}

// At the first free field frame of a loaded game: the purchase, and in the
// play mode the saves around it (the harness's test save, scheduled for the
// end of this frame's hooks).
int OnFrame(void*, void*) {
    if (s_mode == Mode::kLoad || !vn_game_loaded() || !vn_free_field()) return 0;
    if (s_mode == Mode::kRun) {
        if (s_step++ != 0) return 0;
        DriverMakeTheBagLoadable();
        if (!outfits_buy(kCoat, kCoatBits, kCoatPrice)) std::fprintf(stderr, "ext_save_driver: the coat was not bought\n");
        return 0;
    }
    if (g_BootHostSaveAt != 0) return 0;  // the last save has not run yet
    switch (s_step++) {
    case 0:  // a save before anything is bought
        DriverMakeTheBagLoadable();
        g_BootHostSaveAt = 1;
        break;
    case 1:  // the purchase and the save that pays for it
        if (!outfits_buy(kCoat, kCoatBits, kCoatPrice)) {
            std::fprintf(stderr, "ext_save_driver: the coat was not bought\n");
            std::exit(1);
        }
        g_BootHostSaveAt = 1;
        break;
    case 2: Finish(); break;
    default: break;
    }
    return 0;
}

int OutfitsWithPurchaseInit() {
    if (kOutfitsMod.init() != 0) return -1;
    return vn_hook_add(VN_HOOK_FRAME, OnFrame, nullptr, 0, kOutfitsMod.id);
}

const VnMod kDriverOutfitsMod = {kOutfitsMod.id,        kOutfitsMod.name,        kOutfitsMod.version,
                                 kOutfitsMod.requires_, OutfitsWithPurchaseInit, kOutfitsMod.shutdown};
const VnMod* const kMods[] = {&kJunkMod, &kDriverOutfitsMod, nullptr};

void UseTestMods() {
    VnHostTestSeam seam{};
    seam.mods = kMods;
    vn_host_test_reset(seam);
}

// ---- play: a new game without the title ----

int NewGameRow() {
    // What the title's new-game row does before it returns.
    GameTime_InitCounter2();
    GameTime_InitCounter0();
    return kNewGameRow;
}

constexpr HostSceneSteps kPlaySteps{
    Boot_SyncShutdown,      Asset_OpenVnImage,     Boot_InitGameState,  Boot_InitSubsystems,
    Scene_LoadSceneData,    Render_InitDisplayLists, Scene_LoadFieldBg, CdRom_LoadInitialImage,
    NewGameRow,             Draw_InitDisplay,      CdRom_LoadBootAudio, BootDisplay_RunDisplay,
    Boot_LoadOverlayTables, FxCommon_RunFrameLoop, Boot_RunFrame};

int Play(const char* program, const char* image) {
    Host_SetSceneStepsForTest(&kPlaySteps);
    static std::string limit = std::to_string(kPlayLimit);
    const char* argv[] = {program, "--headless", "--disc", image, "--frame-limit", limit.c_str(), nullptr};
    return Host_Main(6, const_cast<char**>(argv));
}

// ---- load ----

std::string Hex(const uint8_t* data, size_t size) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

uint32_t Crc32Of(const void* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::string Json(const std::string& text) { return "\"" + text + "\""; }  // names and paths of the tests only

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Load(const char* image, bool save_after) {
    if (!DriverStartGame("ext_save_driver", image)) return 1;
    MenuWidget_InitPool();
    MenuInput_InitQueue();
    Menu_InitStateBuffer();

    const std::string card = DriverCardFolder();
    const std::string name = DriverNewestSave(card);
    const uint32_t record_before = Crc32Of(&g_SaveRuntimeState, sizeof g_SaveRuntimeState);
    if (!name.empty()) DriverLoadCard("ext_save_driver", card, name);
    const auto* transactions =
        static_cast<const VnProfileTransactionsApi*>(vn_service_get("profile_transactions", 1));
    const unsigned pending = transactions ? transactions->pending(kOutfitsAdapterKey, kCoat) : 0;
    std::printf("{\"event\":\"ext_load\",\"card\":%s,\"loaded\":%d,\"junk\":%u,\"owned\":%u,\"pending\":%u,"
                "\"wardrobe_available\":%d,\"wardrobe\":\"%s\",\"record_changed\":%d}\n",
                name.empty() ? "null" : Json(name).c_str(), g_MemCardLoadSucceeded, test_junk_balance(),
                outfits_profile_owned(kCoat), pending, outfits_wardrobe_available(),
                Hex(outfits_wardrobe(), kWardrobeSize).c_str(),
                Crc32Of(&g_SaveRuntimeState, sizeof g_SaveRuntimeState) != record_before);
    std::fflush(stdout);
    if (!save_after) return 0;

    // A failed test save ends the process with status 2 after its line.
    if (Host_TestSave() != 1) {
        std::fprintf(stderr, "ext_save_driver: the test save held back\n");
        return 1;
    }
    std::string files;
    for (const std::string& f : Listing(card + "/.vn-ext")) files += (files.empty() ? "" : ",") + Json(f);
    std::printf("{\"event\":\"ext_listing\",\"files\":[%s]}\n", files.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc > 1) {
        s_mode = Mode::kRun;
    } else if (mode == "play" && argc == 3) {
        s_mode = Mode::kPlay;
    } else if (mode == "load" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "save") == 0))) {
        s_mode = Mode::kLoad;
    } else {
        std::fprintf(stderr, "usage: %s run ARGUMENTS... | play IMAGE | load IMAGE [save]\n", argv[0]);
        return 1;
    }
    UseTestMods();
    InstallFileCalls();
    switch (s_mode) {
    case Mode::kRun: {
        // The program's own arguments, after its name.
        std::vector<char*> args = {argv[0]};
        args.insert(args.end(), argv + 2, argv + argc);
        args.push_back(nullptr);
        return Host_Main(argc - 1, args.data());
    }
    case Mode::kPlay: return Play(argv[0], argv[2]);
    case Mode::kLoad: return Load(argv[2], argc == 4);
    }
    return 1;
}
