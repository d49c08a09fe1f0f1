// The quick-save mod: the keys, the frame handlers that wait for a settled
// scene, and saving and loading a slot through the host's checkpoints.
#include "vn_quicksave/vn_quicksave.h"

#include <SDL.h>

#include <cstdio>

#include "boot/field/game_state.h"
#include "draw/movie_status.h"
#include "host/ui/vn_toast.h"
#include "host/vn_api_native.h"
#include "host/vn_checkpoint.h"
#include "host/vn_extension.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel.h"
#include "host/vn_mods.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "save/save.h"
#include "script/script.h"

namespace {

constexpr char kModId[] = "vn_quicksave";
constexpr int kSlots = 10;
constexpr int kPendingNone = 0;
constexpr int kPendingSave = 1;
constexpr int kPendingLoad = 2;
// No scene, the empty scene, the boot display and a new game's opening.
constexpr int32_t kSceneNone = 0;
constexpr int32_t kSceneEmpty = static_cast<int32_t>(0xA8000048u);
constexpr int32_t kSceneBoot = static_cast<int32_t>(0xAA108448u);
constexpr int32_t kSceneOpening = static_cast<int32_t>(0xA80830C8u);
// The order is tied to PollKeys, which acts by index: 0 asks for a save, 1 for a load, 2 steps the
// slot.
constexpr int kKeys[3] = {SDL_SCANCODE_F10, SDL_SCANCODE_F11, SDL_SCANCODE_F12};
constexpr char kNoGame[] = "Quick save: start or load a game first";

int s_slot = 0;
int s_hotkeys = 1;
// Holds at most one request, shared by the hotkeys, the panel rows and the frame handlers. A newer
// request replaces one still waiting, and the slot is read only when the request runs, so changing
// s_slot meanwhile redirects it.
int s_pending = kPendingNone;
bool s_down[3];
VnQuicksaveKeyboard s_keyboard = nullptr;

// Gives SDL's call the signature of VnQuicksaveKeyboard. The returned array belongs to SDL and
// must not be freed.
const uint8_t* SdlKeyboard(int* count) { return SDL_GetKeyboardState(count); }

// fmt must take exactly one int, since the compiler's format check is off here. Text past 95
// characters is cut.
void Toast(const char* fmt, int value) {
    char text[96];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, fmt, value);
#pragma GCC diagnostic pop
    vn_toast(text);
}

// Turns key presses into requests or a slot step; saving and loading are left to the frame
// handlers. With F10 and F11 going down in the same frame the load wins, because it is tested
// later.
void PollKeys() {
    int count = 0;
    const uint8_t* keys = (s_keyboard ? s_keyboard : SdlKeyboard)(&count);
    for (int i = 0; i < 3; ++i) {
        // A null array, or one too short to hold the scancode, reads as key up.
        const bool down = keys && kKeys[i] < count && keys[kKeys[i]] != 0;
        // Only the frame a key goes down acts: a held key saves once.
        if (down && !s_down[i] && s_hotkeys) {
            if (i == 0) s_pending = kPendingSave;
            if (i == 1) s_pending = kPendingLoad;
            if (i == 2) {
                // Wraps from the last slot to the first: 9 + 1 = 10, and 10 % 10 = 0.
                s_slot = (s_slot + 1) % kSlots;
                Toast("Quick save slot %d", s_slot);
            }
        }
        // Recorded even with hotkeys off, so a key held while they are switched on does nothing
        // until it is released and pressed again.
        s_down[i] = down;
    }
}

void SaveSlot() {
    if (vn_checkpoint_build_card() != 0) {
        vn_mod_save_cancelled();
        vn_toast("Quick save failed: the game can't be saved right now");
        return;
    }
    char path[1100];
    char legacy[1100];
    vn_quicksave_slot_paths(s_slot, path, legacy, sizeof path);
    // The result is kept and tested only after the staged bytes are dropped, so that happens
    // whether or not the write succeeded.
    const int written = vn_checkpoint_write(path, g_MemCardFileBuffer);
    // The staged companion bytes are inside the checkpoint now.
    vn_mod_save_cancelled();
    if (written != 0) {
        vn_toast("Quick save failed: the previous checkpoint was kept");
        return;
    }
    Toast("Quick saved to slot %d", s_slot);
    vn_log("quicksave", "slot=%d room=%d", s_slot, vn_room_number());
}

// Returns true only once the checkpoint is committed. Each check that can refuse the slot's own
// data comes before the running game's movie and widgets are touched. in_game is false from the
// title screen, which skips that teardown.
bool LoadSlot(bool in_game) {
    char path[1100];
    char legacy[1100];
    vn_quicksave_slot_paths(s_slot, path, legacy, sizeof path);
    // 1.
    const int state = vn_checkpoint_slot_state(path, legacy);
    if (state == VN_CHECKPOINT_SLOT_EMPTY) {
        Toast("Slot %d is empty", s_slot);
        return false;
    }
    // 2.
    if (state == VN_CHECKPOINT_SLOT_CURRENT) {
        if (vn_checkpoint_read(path, VN_CHECKPOINT_BINDING, g_MemCardFileBuffer) != 0) {
            vn_toast("Quick load refused: checkpoint is damaged or incompatible");
            return false;
        }
    } else if (vn_checkpoint_read_legacy(legacy, g_MemCardFileBuffer) != 0) {
        Toast("Slot %d is damaged", s_slot);
        return false;
    }
    // 3.
    if (!vn_checkpoint_native_valid(g_MemCardFileBuffer)) {
        // What the read admitted must not be applied by a later load.
        vn_mod_load_admit(nullptr, nullptr);
        Toast("Slot %d is damaged", s_slot);
        return false;
    }
    // 4.
    if (in_game) {
        // Reached only after the buffer passed validation, so a damaged slot leaves a playing
        // movie running.
        if (Draw_CheckDrawStatus() != 0) {
            MenuCardFirst_StopVideo();
            Script_StopMovieMusic();
        }
        MenuWidget_InitPool();
    }
    // 5.
    if (state == VN_CHECKPOINT_SLOT_LEGACY && vn_mod_load_admit(legacy, g_MemCardFileBuffer) != 0) {
        vn_toast("Older quick save can't be loaded: its mod data was refused");
        return false;
    }
    // 6.
    if (vn_checkpoint_commit_portable() != 0) return false;
    // 7.
    Toast("Quick loaded slot %d", s_slot);
    // Logged after the commit, so this is the token as the load left it.
    vn_log("quickload", "slot=%d token=%08X", s_slot, static_cast<unsigned>(g_SceneDispatchToken));
    return true;
}

// Runs a pending request once the scene has settled, meaning the dispatch token equals the current
// one. For example, F11 during a scene change leaves s_pending at 2, and each frame returns early
// until the two match; then the slot loads and the request clears.
int OnFrame(void*, void*) {
    // 1.
    PollKeys();
    if (s_pending == kPendingNone) return 0;
    const int32_t token = g_SceneDispatchToken;
    // 2.
    if (token == kSceneNone || token == kSceneEmpty) {
        vn_toast(s_pending == kPendingLoad ? "Quick load: after the title screen appears" : kNoGame);
        s_pending = kPendingNone;
        return 0;
    }
    // 3.
    if (s_pending == kPendingLoad) {
        // Keeps the request and tries again next frame.
        if (token != g_SceneDispatchCur) return 0;
        LoadSlot(true);
        s_pending = kPendingNone;
        return 0;
    }
    // 4.
    if (!vn_game_loaded() || token == kSceneBoot || token == kSceneOpening) {
        // Refused at once instead of waiting, so the save cannot fire later in a scene the player
        // did not ask from. Loads have already returned above and are not held to this test.
        vn_toast(kNoGame);
        s_pending = kPendingNone;
        return 0;
    }
    if (token != g_SceneDispatchCur) return 0;
    SaveSlot();
    s_pending = kPendingNone;
    return 0;
}

// Nothing waits here: a save is refused, a load is tried at once, and the request clears either
// way. The caller's int becomes 1 only after a successful load, and stays untouched otherwise.
int OnTitleFrame(void* ctx, void*) {
    PollKeys();
    if (s_pending == kPendingSave) vn_toast(kNoGame);
    if (s_pending == kPendingLoad && LoadSlot(false) && ctx) *static_cast<int*>(ctx) = 1;
    s_pending = kPendingNone;
    return 0;
}

int OnNewGame(void*, void*) {
    // Drops a request still waiting, so it cannot act on the new game.
    s_pending = kPendingNone;
    return 0;
}

void SlotText(char* out, unsigned size) {
    char path[1100];
    char legacy[1100];
    vn_quicksave_slot_paths(s_slot, path, legacy, sizeof path);
    // Looked up on every call, so the text follows slot changes and new saves.
    const int state = vn_checkpoint_slot_state(path, legacy);
    std::snprintf(out, size, "%s",
                  state == VN_CHECKPOINT_SLOT_CURRENT  ? "Saved"
                  : state == VN_CHECKPOINT_SLOT_LEGACY ? "Saved, older format"
                                                       : "Empty");
}

// Only files the request; a frame handler carries it out later under the same checks as the
// hotkey.
void AskSave() {
    s_pending = kPendingSave;
    vn_mod_panel_close();
}

void AskLoad() {
    s_pending = kPendingLoad;
    vn_mod_panel_close();
}

}  // namespace

void vn_quicksave_set_keyboard_for_test(VnQuicksaveKeyboard keyboard) { s_keyboard = keyboard; }
int vn_quicksave_slot() { return s_slot; }
int vn_quicksave_pending() { return s_pending; }

// size is the capacity of each buffer, not of both together. Slot 3 gives quicksave_3.vnc and
// quicksave_3.mcd. The slot number is not range checked here.
void vn_quicksave_slot_paths(int slot, char* checkpoint, char* legacy, unsigned size) {
    char name[32];
    std::snprintf(name, sizeof name, "quicksave_%d.vnc", slot);
    if (vn_mod_path(checkpoint, size, name) != 0) std::snprintf(checkpoint, size, "%s", name);
    std::snprintf(name, sizeof name, "quicksave_%d.mcd", slot);
    if (vn_mod_path(legacy, size, name) != 0) std::snprintf(legacy, size, "%s", name);
}

int quicksave_init(void) {
    s_slot = 0;
    s_hotkeys = 1;
    s_pending = kPendingNone;
    // With every key marked as up, one already held at start counts as a press on the first poll.
    for (bool& d : s_down) d = false;
    vn_hook_add(VN_HOOK_FRAME, OnFrame, nullptr, 100, kModId);
    vn_hook_add(VN_HOOK_TITLE_FRAME, OnTitleFrame, nullptr, 0, kModId);
    vn_hook_add(VN_HOOK_NEW_GAME, OnNewGame, nullptr, 0, kModId);
    vn_menu_begin("Quick save");
    vn_menu_top_page("Quick save", "Save and load at any moment, 10 slots.", 40);
    // The row is given s_slot itself, the variable F12 steps, with bounds 0 to 9 that match the
    // wrap in PollKeys.
    vn_menu_register_int(nullptr, "Slot", "Which of the 10 slots F10 / F11 and the rows below use.", &s_slot, 0,
                         kSlots - 1, 1);
    vn_menu_register_info(nullptr, "This slot", "Whether the slot holds a quick save.", SlotText);
    vn_menu_register_action(nullptr, "Save", "Save to the slot and return to the game.", AskSave);
    vn_menu_register_action(nullptr, "Load", "Load the slot: the saved room starts again, as a loaded save does.",
                            AskLoad);
    vn_menu_register_toggle(nullptr, "Hotkeys", "F10 saves, F11 loads, F12 picks the next slot.", &s_hotkeys,
                            nullptr);
    vn_menu_begin(nullptr);
    return 0;
}
