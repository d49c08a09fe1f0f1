// The program entry: prepares storage, runs the setup window on a first
// launch, installs the crash reporter, loads the options, reads the command
// line, mounts the disc images, hands the host callbacks to the game, starts
// the mod host and the console run-time and runs the top-level scene loop.
#include "boot/host/host_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/title_display.h"
#include "boot/host/crash_report.h"
#include "boot/host/host_callbacks.h"
#include "boot/host/host_cmdline.h"
#include "boot/host/host_dialog.h"
#include "boot/host/host_disc.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_screenshot.h"
#include "boot/host/host_settings.h"
#include "boot/host/host_setup.h"
#include "boot/host/host_storage.h"
#include "cdrom/game_image.h"
#include "field/harness.h"
#include "fx_common/travel_map.h"
#include "host/vn_host.h"
#include "host/vn_hooks.h"
#include "host/vn_mod_menu.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "menu/title_scene.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/video_settings.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"
#include "script/script.h"
#include "text/scene_code.h"

HostOptions host_options;
VnDisc* host_images;
char host_executable[kHostPathMax];
int host_setup_pending;

namespace {

constexpr HostSceneSteps kGameSteps{
    Boot_SyncShutdown,      Asset_OpenVnImage,      Boot_InitGameState,     Boot_InitSubsystems,
    Scene_LoadSceneData,    Render_InitDisplayLists, Scene_LoadFieldBg,     CdRom_LoadInitialImage,
    MenuCard_RunListScreen, Draw_InitDisplay,       CdRom_LoadBootAudio,    BootDisplay_RunDisplay,
    Boot_LoadOverlayTables, FxCommon_RunFrameLoop,  Boot_RunFrame};
const HostSceneSteps* s_steps = &kGameSteps;

constexpr int kStoryProgressVariable = 74;
constexpr uint32_t kStoryDisc2 = 600;
constexpr uint32_t kFieldResourcesAndExit = 0x3;

// 1 when Host_Main started a windowed run; 0 for a headless run and for the
// scene loop run on its own.
int s_interactive;
// Set once a scene has started to show frames: until then a failure leaves
// nothing but a window that vanishes.
bool s_frameShown;

int Fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

int FailStatus(const char* format, int status) {
    std::fprintf(stderr, format, status);
    std::fputc('\n', stderr);
    return 1;
}

// A windowed start that ends before the player has seen anything says why in
// an error box as well: the line alone goes to a terminal the player may
// never see.
void StartupBox(const std::string& text) {
    if (s_interactive && !s_frameShown)
        Host_MessageBox(HOST_BOX_ERROR, "Vorlane Nyra", text.c_str(), nullptr, 0, nullptr);
}

void StartFailedBox(const char* message) {
    std::string text = message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    StartupBox(text);
}

int StartupFailure(const std::string& text, int code = 1) {
    std::fprintf(stderr, "%s\n", text.c_str());
    StartupBox(text);
    return code;
}

// The disc dialog could not be shown or failed: its reason was printed when
// it happened; the player sees it in the box.
int DialogFailure() {
    const std::string reported = Host_FileDialogFailure();
    if (reported.empty()) return StartupFailure("No file dialog: the disc dialog failed");
    // Where the dialog found no display, a box finds none either.
    if (!Host_FileDialogHadNoDisplay()) StartupBox(reported);
    return 1;
}

std::string Printable(const char* text) { return Lumo_PrintablePath(text ? text : ""); }

// What a status of the game image check means.
const char* ImageStatusMeaning(int status) {
    switch (status) {
    case -1: return "no image is open";
    case -2: return "not a game disc (no identity file or no data image)";
    case -3: return "damaged image (boot file, executable, tables or ranges)";
    case -4: return "not the disc needed";
    default: return "unexpected status";
    }
}

// The remembered path of disc `disc` (1 or 2), empty when none.
const char* DiscPath(int disc) { return host_options.discs[disc - 1]; }

// "Disc 1 (PATH)" for each mounted disc, "" when none is.
std::string MountedDiscs() {
    std::string list;
    for (int disc = 1; disc <= 2; ++disc) {
        if (!g_CdImageVolumes[disc - 1]) continue;
        if (!list.empty()) list += ", ";
        list += "Disc " + std::to_string(disc);
        if (DiscPath(disc)[0]) list += " (" + Printable(DiscPath(disc)) + ")";
    }
    return list;
}

// "Game image selection failed: %d" and what it means: which disc the next
// scene needs, what is mounted and how to supply the missing disc.
int DiscSwitchFailure(int status, int disc) {
    std::string text = "Game image selection failed: " + std::to_string(status);
    if (disc != 1 && disc != 2) return StartupFailure(text);
    const std::string needed = "Disc " + std::to_string(disc);
    text += ": the next scene needs " + needed;
    if (!g_CdImageVolumes[disc - 1]) {
        const std::string mounted = MountedDiscs();
        text += ", which is not mounted";
        if (!mounted.empty()) text += " (mounted: " + mounted + ")";
        text += disc == 1 ? "; start with --disc <Disc 1 image>" : "; start with --disc2 <Disc 2 image>";
    } else {
        text += "; its image";
        if (DiscPath(disc)[0]) text += " " + Printable(DiscPath(disc));
        text += status == -4 ? " is not " + needed : std::string(": ") + ImageStatusMeaning(status);
    }
    return StartupFailure(text);
}

// "Game image mount failed: %d" with the image in use and what is wrong.
int MountFailure(int status) {
    std::string text = "Game image mount failed: " + std::to_string(status) + ": ";
    for (int disc = 1; disc <= 2; ++disc) {
        if (g_CdImage && g_CdImageVolumes[disc - 1] == g_CdImage && DiscPath(disc)[0]) {
            text += Printable(DiscPath(disc)) + ": ";
            break;
        }
    }
    return StartupFailure(text + ImageStatusMeaning(status));
}

// "Effect scene startup failed" with the scene's code and the step of the
// travel map's run that failed (its result).
std::string EffectSceneFailure(uint32_t code, int result) {
    const char* step = "its frame loop failed";
    if (result == kFxCommonSetUpFailed) step = "its scene set-up failed";
    if (result == kFxCommonFrameFailed) step = "a frame's packet buffer failed";
    char text[160];
    std::snprintf(text, sizeof text, "Effect scene startup failed: scene code 0x%08X: %s (%d)", code, step, result);
    return text;
}

// The disc check before the next scene: story progress 600 and on needs disc
// 2, earlier progress disc 1.
void CheckDisc(int* switch_to) {
    const uint32_t next = static_cast<uint32_t>(g_SceneDispatchToken);
    if (Host_SceneSkipsDiscCheck(next)) return;
    const int needed = g_ScriptVariableBank[kStoryProgressVariable] >= kStoryDisc2 ? 2 : 1;
    const uint32_t bit = needed == 2 ? VN_DISC_2 : VN_DISC_1;
    if ((g_GameState.display_list_modes & bit) == 0) {
        g_GameState.flags |= GS_DISC_SWITCH;
        *switch_to = needed;
    }
}

// How a scene ended: the next scene is to be checked for its disc, a disc
// switch was requested instead, or an error was printed.
enum SceneOutcome { kCheckDisc, kSkipCheck, kError };

SceneOutcome RunScene(int* switch_to) {
    const uint32_t code = static_cast<uint32_t>(g_SceneDispatchCur);
    if (code == static_cast<uint32_t>(SCENE_CODE_TITLE)) {
        const int r = s_steps->load_initial_image();
        if (r < 0) return StartupFailure("Title assets failed: " + std::to_string(r)), kError;
        s_frameShown = true;
        const int result = s_steps->run_title();
        if (result == 1 || result == 3) {
            VnHookNewGame payload{result};
            vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
        }
        s_steps->leave_title(result);
        g_GameState.flags |= kFieldResourcesAndExit;
        return kCheckDisc;
    }
    if (code == SCENE_CODE_BOOT_DISPLAY) {
        if ((g_GameState.display_list_modes & VN_DISC_2) == 0) {
            g_GameState.flags |= GS_DISC_SWITCH;
            *switch_to = 2;
            return kSkipCheck;
        }
        if (s_steps->load_boot_audio() < 0) return StartupFailure("Boot display assets failed"), kError;
        s_frameShown = true;
        if (s_steps->run_boot_display() < 0) return Fail("Boot display failed"), kError;
        g_GameState.flags |= GS_FIELD_RESOURCES;
        g_SceneDispatchToken = static_cast<int32_t>(SCENE_CODE_NEW_GAME);
        return kCheckDisc;
    }
    if (code == SCENE_CODE_TRAVEL_MAP) {
        const int r = s_steps->load_overlay_tables();
        if (r < 0) return StartupFailure("Boot assets failed: " + std::to_string(r)), kError;
        s_frameShown = true;
        const int run = s_steps->run_travel_map();
        if (run < 0) return Fail(EffectSceneFailure(code, run).c_str()), kError;
        g_GameState.flags |= GS_FIELD_RESOURCES;
        return kCheckDisc;
    }
    s_frameShown = true;
    const int r = s_steps->run_field();
    if (r < 0) return FailStatus("Scene frame startup failed: %d", r), kError;
    return kCheckDisc;
}

// Mounts the chosen images, each as the disc it identifies itself as. 0, or 1
// after printing why (also left in `why` for the error box); the drive is
// unbound and the images are closed then.
int MountImages(VnDisc images[2], const char* paths[2], const char* by_disc[2], std::string* why) {
    why->clear();
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    by_disc[0] = by_disc[1] = nullptr;
    int failed = 0;
    for (int slot = 0; slot < 2 && !failed; ++slot) {
        if (!paths[slot]) continue;
        if (!vn_disc_open(&images[slot], paths[slot])) {
            *why = "Cannot open image: " + Printable(images[slot].error);
            std::fprintf(stderr, "%s\n", why->c_str());
            failed = 1;
            break;
        }
        CdRom_BindImage(&images[slot], nullptr);
        const int status = s_steps->open_image();
        const uint32_t identity = g_GameState.display_list_modes;
        std::string problem;
        const std::string path = Printable(paths[slot]);
        if (status != 0) {
            // The check leaves what it found in the image's error text.
            problem = path + ": " + ImageStatusMeaning(status);
            if (images[slot].error[0] != '\0') problem += ": " + Printable(images[slot].error);
        } else if (identity == (VN_DISC_1 | VN_DISC_2)) {
            problem = path + " carries the identity files of both discs";
        } else if (identity != VN_DISC_1 && identity != VN_DISC_2) {
            problem = path + " is neither Disc 1 nor Disc 2";
        } else if (g_CdImageVolumes[identity - 1] != nullptr) {
            *why = "Invalid or duplicate USA disc image (status 0): both images are Disc " + std::to_string(identity) +
                   " (" + Printable(by_disc[identity - 1]) + " and " + path + "); give one image of each disc";
        }
        if (!problem.empty()) {
            *why = "Invalid or duplicate USA disc image (status " + std::to_string(status) + "): " + problem +
                   "; select the USA Disc 1 or Disc 2 CUE/BIN or CHD image";
        }
        if (!why->empty()) {
            std::fprintf(stderr, "%s\n", why->c_str());
            failed = 1;
            break;
        }
        g_CdImageVolumes[identity - 1] = &images[slot];
        by_disc[identity - 1] = paths[slot];
    }
    if (failed) {
        CdRom_BindImage(nullptr, nullptr);
        g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
        vn_disc_close(&images[0]);
        vn_disc_close(&images[1]);
        return failed;
    }
    CdRom_BindImage(g_CdImageVolumes[0] ? g_CdImageVolumes[0] : g_CdImageVolumes[1], nullptr);
    return 0;
}

void CopyPath(char* out, const char* path) {
    std::snprintf(out, kHostPathMax, "%s", path ? path : "");
}

void SetExecutable(const char* argv0) {
    const char* name = argv0 ? argv0 : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.has_parent_path()) {
        std::snprintf(host_executable, sizeof host_executable, "%s/%s", self.parent_path().c_str(), name);
    } else {
        std::snprintf(host_executable, sizeof host_executable, "%s", name);
    }
}

// The status of a windowed run without a display, as of one whose audio
// cannot start (the engine's).
constexpr int kNoDisplayStatus = 2;

// A window needs an X or Wayland display named in the environment.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// A display that is named but cannot be opened leaves the same unseen run:
// a window is not opened on it (the file dialogs find out for themselves and
// say so). 0, or the status after the line that says why.
int RefuseUnseenWindow() {
    if (!Host_DisplayCannotBeOpened()) return 0;
    std::string named;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (named.empty() && value && *value) named = Lumo_PrintablePath(value);
    }
    std::fprintf(stderr, "No display: %s cannot be opened; use --headless\n", named.c_str());
    return kNoDisplayStatus;
}

bool s_workersStopped;

void StopWorkersAtExit() { Host_StopWorkers(); }

// The video layer must draw at the resolution the command line asked for.
int SelectResolution(unsigned resolution) {
    if (Lumo_VideoSetInternalResolution(static_cast<int>(resolution)) != 0)
        return StartupFailure("Cannot select internal resolution");
    return 0;
}

int StartInteractive(const HostCommandLine& cmd, VnDisc images[2]) {
    if (const int refused = RefuseUnseenWindow()) return refused;
    static bool installed = false;
    host_images = images;
    g_CdImageRequest = Host_RequestImage;
    g_CdDiscErrorPrompt = Host_DiscErrorBox;
    g_BootMovieSkipConfirm = Host_ConfirmMovieSkip;
    Host_HdInit();
    if (!installed) {
        installed = true;
        s_prevOverlayInit = Lumo_OverlayInit_SDL3GPU(Host_OverlayInitGPU);
        s_prevOverlayRender = Lumo_OverlayRender_SDL3GPU(Host_OverlayRenderGPU);
        s_prevOverlayDestroy = Lumo_OverlayDestroyCB(Host_OverlayDestroyGPU);
        Lumo_SetOverlayEventFilter_SDL3(Host_SettingsEvent);
    }
    Host_ApplyOptions(nullptr);
    Host_SaveOptions();
    g_BootHostActive = 1;
    vn_mod_bind_native();
    const VnHookInit init{1, host_options.user_file};
    vn_host_init(&init);
    if (SelectResolution(cmd.internal_resolution) != 0) return 1;
    Lumo_GpuSetVramCopy(1);
    // The engine's start ends the process when audio cannot start; the
    // player sees its line in a box before the window goes.
    g_BootStartFailed = StartFailedBox;
    Boot_InitSystem();
    g_BootStartFailed = nullptr;
    if (cmd.resolution_argument && Lumo_VideoGetInternalResolution() != cmd.internal_resolution)
        return StartupFailure("Requested internal resolution unavailable");
    Host_ApplyOptions(Lumo_GetWindow_SDL3());
    Host_SaveOptions();
    return 0;
}

int StartHeadless(const HostCommandLine& cmd, int argc, char** argv) {
    const char* home = std::getenv("VN_CONFIG_HOME");
    if (home && *home) {
        const int n = std::snprintf(host_options.user_file, sizeof host_options.user_file, "%s/vorlane-nyra.toml", home);
        if (n >= 1 && static_cast<size_t>(n) < sizeof host_options.user_file) {
            Host_HdInit();
        } else {
            host_options.user_file[0] = '\0';
        }
    }
    Host_MapMemoryCards();
    g_BootHostActive = 1;
    vn_mod_bind_native();
    const VnHookInit init{0, host_options.user_file};
    vn_host_init(&init);
    if (SelectResolution(cmd.internal_resolution) != 0) return 1;

    const char* headless = std::getenv("LUMO_HEADLESS");
    bool geometry_argument = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--geometry-correction") == 0) geometry_argument = true;
    const HostOptions& o = host_options;
    if ((cmd.internal_resolution > 1 && headless && std::strcmp(headless, "gpu") == 0) || geometry_argument ||
        o.antialiasing || o.model_filtering) {
        Lumo_VideoSetGeometryCorrection(o.geometry_correction);
    }
    Lumo_GpuSetFrameInterpolation(o.frame_interpolation);
    Lumo_VideoSetAntialiasing(o.antialiasing);
    Lumo_VideoSetModelFiltering(o.model_filtering);
    Lumo_VideoSetWidescreen(o.widescreen);
    Lumo_VideoSetDynamicLighting(o.dynamic_lighting);
    Lumo_VideoSetEffectGeometryCorrection(o.effect_geometry_correction);
    Lumo_GpuSetVramCopy(1);
    Boot_InstallHostStopSignals();
    Boot_InitSystem();
    if (Lumo_VideoGetInternalResolution() != cmd.internal_resolution)
        return Fail("Requested internal resolution unavailable");
    return 0;
}

}  // namespace

void Host_StoreSetupDiscs(const char (*chosen)[kHostPathMax]) {
    char folder[kHostPathMax];
    const int known = Host_ProgramFolder(folder, sizeof folder);
    const size_t length = known ? std::strlen(folder) : 0;
    const bool portable = Welcome_PortableActive();
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = chosen[slot];
        if (!path[0]) continue;
        char stored[kHostPathMax];
        int n = 0;
        if (portable) {
            // Folder names differ by case on this system: only the very
            // folder counts as inside.
            const bool inside = known && std::strncmp(path, folder, length) == 0;
            n = std::snprintf(stored, sizeof stored, "%s", inside ? path + length : path);
        } else {
            const bool absolute = path[0] == '/' || path[0] == '\\' ||
                                  (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':');
            n = std::snprintf(stored, sizeof stored, "%s%s", absolute || !known ? "" : folder, path);
        }
        // A path that would not fit is not stored cut short.
        if (n < 0 || static_cast<size_t>(n) >= sizeof stored) continue;
        CopyPath(host_options.discs[slot], stored);
    }
}

void Host_SetSceneStepsForTest(const HostSceneSteps* steps) { s_steps = steps ? steps : &kGameSteps; }

bool Host_SceneSkipsDiscCheck(uint32_t code) {
    return code == static_cast<uint32_t>(SCENE_CODE_TUTORIAL) || (code & ~0x100u) == (0xA80660C8u & ~0x100u) ||
           (code & ~0x80u) == (0xA8065248u & ~0x80u) || (code & ~0x200u) == (0xA8066148u & ~0x200u);
}

int Host_RunScenes() {
    for (;;) {
        s_steps->sync_shutdown();
        int r = s_steps->open_image();
        if (r != 0) return MountFailure(r);
        s_steps->init_game_state();
        s_steps->init_subsystems();
        r = s_steps->load_scene_data();
        if (r < 0) return StartupFailure("Scene startup failed: " + std::to_string(r));
        g_SceneDispatchToken = SCENE_CODE_TITLE;
        int switch_to = 0;

        for (;;) {
            if (g_GameState.flags & GS_DISC_SWITCH) {
                r = s_steps->init_display_lists(switch_to);
                if (r < 0) return DiscSwitchFailure(r, switch_to);
                g_GameState.flags &= ~GS_DISC_SWITCH;
            }
            s_steps->load_field_bg();
            g_SceneDispatchCur = g_SceneDispatchToken;
            const SceneOutcome outcome = RunScene(&switch_to);
            if (outcome == kError) return 1;
            if (outcome == kCheckDisc) CheckDisc(&switch_to);
            if (g_GameState.flags & GS_SOFT_RESET) {
                VSync(0);
                SetDispMask(0);
                g_GameState.flags &= ~GS_SOFT_RESET;
                break;
            }
        }
    }
}

void Host_StopWorkers() {
    if (s_workersStopped) return;
    s_workersStopped = true;
    Host_JoinScreenshotUpload();
    Host_HdStop();
}

void Host_ResetStopWorkersForTest() { s_workersStopped = false; }

void Host_Shutdown(VnDisc images[2]) {
    Host_StopWorkers();
    if (g_BootDisplayPlaybackActive) BootDisplay_WaitForCdAndRestoreCallbacks();
    Lumo_AudioDestroy();
    CdRom_BindImage(nullptr, nullptr);
    g_CdImageRequest = nullptr;
    g_CdDiscErrorPrompt = nullptr;
    g_BootMovieSkipConfirm = nullptr;
    g_BootSceneStarted = nullptr;
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    host_images = nullptr;
    vn_disc_close(&images[0]);
    vn_disc_close(&images[1]);
    Host_FreeSchedules();
}

int Host_Main(int argc, char** argv) {
    s_interactive = 0;
    s_frameShown = false;
    // The run's kind ends with the run: the scene loop run on its own after
    // a windowed run shows no boxes.
    struct EndRun {
        ~EndRun() { s_interactive = 0; }
    } end_run;
    // 1: "--portable".
    const int portable = Host_RemovePortable(&argc, argv);
    host_portable_argument = portable;
    const int interactive = Host_ScanInteractive(argc, argv);

    // The whole command line is checked before anything is created: a
    // refused argument leaves no folder, options file or memory card behind.
    if (!Host_BackgroundCommand(argc, argv)) {
        const int checked = Host_CheckArguments(argc, argv, interactive);
        if (checked != kHostContinue) return checked;
    }
    // Without a display the platform falls back to drawing off screen: the
    // game would run, unseen, until killed.
    if (interactive && !HasDisplay()) {
        std::fputs("No display: use --headless\n", stderr);
        return kNoDisplayStatus;
    }
    s_interactive = interactive;

    // 2: the configuration home.
    if (Host_PrepareStorage(portable) != 0) return 1;

    // 3-4.
    VnDisc images[2];
    const char* paths[2] = {nullptr, nullptr};
    const int setup_argument = Host_ScanSetup(argc, argv);
    SetExecutable(argc > 0 ? argv[0] : nullptr);

    // 5: the setup window of a first launch or "--setup".
    int first_launch = 0;
    HostSetupResult setup = HOST_SETUP_CLOSED;
    static char chosen[2][kHostPathMax];
    if (interactive) {
        char home[kHostPathMax];
        std::error_code error;
        if (Host_ConfigHome(home, sizeof home) &&
            !std::filesystem::exists(std::filesystem::path(home) / "vorlane-nyra.toml", error) && !error) {
            first_launch = 1;
            if (const int refused = RefuseUnseenWindow()) return refused;
            setup = Host_RunSetupWindow(1, nullptr, chosen);
        } else if (setup_argument) {
            if (const int refused = RefuseUnseenWindow()) return refused;
            Host_InitOptions(1);
            setup = Host_RunSetupWindow(0, host_options.discs, chosen);
        }
        if (setup == HOST_SETUP_QUIT) return 0;
    }

    // 6: the crash reporter and the game's snapshot and test-save callbacks.
    CrashReport_Install(interactive, Host_DescribeCrash);
    CrashReport_SetSaveData(Host_DescribeSaveData);
    g_BootSceneStarted = Host_TakeRoomSnapshot;
    g_BootTestSave = Host_TestSave;
    CrashReport_SetMods(vn_mod_crash_describe);

    // 7-9: the options, the one-shot pack commands and the other arguments.
    Host_InitOptions(interactive);
    if (const int command = Host_BackgroundCommand(argc, argv)) return Host_RunBackgroundCommand(command);
    HostCommandLine cmd;
    const int parsed = Host_ParseArguments(argc, argv, &cmd);
    if (parsed != kHostContinue) return parsed;

    // 10: the disc paths.
    if (interactive && setup == HOST_SETUP_DISCS) Host_StoreSetupDiscs(chosen);
    host_setup_pending = setup_argument || first_launch;
    paths[0] = cmd.paths[0];
    paths[1] = cmd.paths[1];
    if (interactive) {
        if (cmd.game_argument && !paths[1] && host_options.discs[1][0]) paths[1] = host_options.discs[1];
        if (!paths[0] && !paths[1]) {
            for (int i = 0; i < 2; ++i)
                if (host_options.discs[i][0]) paths[i] = host_options.discs[i];
        }
        if (cmd.choose_discs || (!paths[0] && !paths[1])) {
            Host_ClearFileDialogFailure();
            const int r = Host_ChooseDiscs(paths);
            if (r != 1) return r == 0 ? 0 : DialogFailure();
        }
    } else if (!paths[0] && !paths[1]) {
        return Fail("Supply --disc or --disc2 with a USA CUE/BIN or CHD image");
    }

    // 11.
    if (Host_CheckSwitches(cmd) != 0) return 1;

    // 12: from here every way out runs the shutdown; a quit from the event
    // pump or the harness ends the process with exit(), so the workers are
    // stopped by an exit handler too.
    std::atexit(StopWorkersAtExit);
    const char* by_disc[2];
    std::string why;
    while (MountImages(images, paths, by_disc, &why) != 0) {
        int r = -1;
        if (interactive) {
            // The player sees the reader's own reason above the way out.
            const std::string text = why +
                                     "\n\nCannot mount these images. Select the USA Disc 1 and Disc 2 CUE or CHD "
                                     "files together. Cancel to quit.";
            Host_MessageBox(HOST_BOX_ERROR, "Vorlane Nyra", text.c_str(), nullptr, 0, nullptr);
            Host_ClearFileDialogFailure();
            r = Host_ChooseDiscs(paths);
        }
        if (r != 1) {
            Host_Shutdown(images);
            if (r == 0) return 0;
            return interactive ? DialogFailure() : 1;
        }
    }
    host_options.scale = cmd.internal_resolution;
    g_BootHostGraphicsOptions = Host_ControlGraphics;
    g_BootHostHdOptions = Host_ControlHd;
    g_BootHostModRow = vn_menu_control_row;
    g_BootHostModAction = vn_menu_control_action;
    char ordered[2][kHostPathMax];
    CopyPath(ordered[0], by_disc[0]);
    CopyPath(ordered[1], by_disc[1]);
    std::memcpy(host_options.discs, ordered, sizeof ordered);

    // 13: the game side.
    const int started = interactive ? StartInteractive(cmd, images) : StartHeadless(cmd, argc, argv);
    const int code = started != 0 ? started : Host_RunScenes();
    Host_Shutdown(images);
    return code;
}
