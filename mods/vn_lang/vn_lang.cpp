// The language mod: the loaded packs, the choice in use, the mod's start and
// shutdown, the first-start question, its settings rows and the import of a
// new pack. Game thread only, except the file dialog's answer.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_dialog.h"
#include "host/ui/vn_toast.h"
#include "host/vn_files.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_l10n.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel.h"
#include "host/vn_mods.h"
#include "platform/overlay.h"
#include "platform/paths.h"
#include "vn_lang/vn_lang_bundle.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_selection.h"

namespace {

constexpr const char* kExtension = ".vnlang";
constexpr size_t kPathMax = 4096;

// Packs are held by 0-based slot, while a choice is 1-based with 0 for English: choice 2 means
// s_packs[1]. Slots from s_pack_count on are unused.
VnLangPack s_packs[VN_LANG_MAX_PACKS];
int s_pack_count = 0;
char s_labels[VN_LANG_MAX_PACKS][VN_LANG_LABEL_SIZE];
// The list the menu shows, indexed by choice: entry 0 is English and entry slot + 1 points into
// s_labels.
const char* s_names[VN_LANG_MAX_PACKS + 1];
// The choice in use during this run. After the start only the first-start question changes it; the
// settings row and an import leave it alone.
int s_choice = 0;
// The choice last saved for the next start. It differs from s_choice while a change waits for a
// restart.
int s_next = 0;
int s_ask = 0;

// A pack named "Deutsch" with lang "de" in slot 0 is shown as "Deutsch (de)" at s_names[1].
void SetLabel(int slot) {
    std::snprintf(s_labels[slot], sizeof s_labels[slot], "%s (%s)", s_packs[slot].name, s_packs[slot].lang);
    s_names[slot + 1] = s_labels[slot];
}

// The packs are freed before the array is zeroed, since zeroing would lose their pointers. Callers
// run ResetParts first.
void FreeAll() {
    for (int i = 0; i < s_pack_count; ++i) vn_lang_pack_free(&s_packs[i]);
    std::memset(s_packs, 0, sizeof s_packs);
    std::memset(s_labels, 0, sizeof s_labels);
    s_pack_count = 0;
    s_choice = s_next = s_ask = 0;
    for (auto& n : s_names) n = nullptr;
    s_names[0] = "English";
}

void ResetParts() {
    vn_lang_text_reset();
    vn_lang_font_reset();
    vn_lang_names_reset();
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign in a path
    // is printed as it is.
    vn_mod_log(VN_LANG_MOD_ID, "%s", text);
}

// A toast of English text with at most one string in it, offered to the pack
// in use first.
void Toast(const char* english, const char* arg = nullptr) {
    char text[512];
    // The translation is looked up by the format and not by the finished text, so one entry serves
    // every pack name.
    std::snprintf(text, sizeof text, vn_l10n_ui(english), arg ? arg : "");
    vn_toast(text);
}

// The compares are bounded by the field sizes, so a field filled to its last byte is still
// compared correctly.
bool SameId(const VnLangPack& a, const VnLangPack& b) {
    return std::strncmp(a.lang, b.lang, sizeof a.lang) == 0 && std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

// The slot of the loaded pack with the lang and name of `pack`, or -1.
int FindSame(const VnLangPack& pack) {
    for (int i = 0; i < s_pack_count; ++i)
        if (SameId(s_packs[i], pack)) return i;
    return -1;
}

const char* LabelOf(int choice) {
    return choice >= 1 && choice <= s_pack_count ? s_labels[choice - 1] : "the game's own text";
}

// Letter case is ignored, so "DE.VNLANG" counts as a pack file too.
bool EndsWithExtension(const char* name) {
    const size_t n = std::strlen(name), e = std::strlen(kExtension);
    return n >= e && strcasecmp(name + n - e, kExtension) == 0;
}

// Takes the loaded pack (zeroing the source): its 0-based slot, or -1 when
// the list is full (the pack is freed). A pack with the lang and name of one
// already loaded replaces it in its slot.
int AddPack(VnLangPack* loaded, const char* path) {
    int slot = FindSame(*loaded);
    if (slot >= 0) {
        // The replacement keeps the old slot, so the numbers of the other choices do not move. The
        // old pack must be freed before its entry is overwritten.
        vn_lang_pack_free(&s_packs[slot]);
    } else if (s_pack_count >= VN_LANG_MAX_PACKS) {
        Log("skipped %s: pack limit reached", path);
        vn_lang_pack_free(loaded);
        return -1;
    } else {
        slot = s_pack_count++;
    }
    s_packs[slot] = *loaded;
    // The slot now owns what the pack points to. Zeroing the source keeps the caller from holding
    // second pointers to the same memory.
    std::memset(loaded, 0, sizeof *loaded);
    SetLabel(slot);
    Log("%s: %s, %u entries, %u picture pieces", path, s_labels[slot], s_packs[slot].count,
        s_packs[slot].pictures.count);
    return slot;
}

void CollectName(const char* name, void* user) {
    if (EndsWithExtension(name)) static_cast<std::vector<std::string>*>(user)->emplace_back(name);
}

// Loads every pack file of `folder` (ending with '/') in byte order of the
// names.
void LoadDir(const char* folder) {
    std::vector<std::string> names;
    // A folder that can't be listed adds no packs and is no error, so either lang/ folder may be
    // absent.
    if (vn_files().list(folder, CollectName, &names) != 0) return;
    // Sorting makes slot numbers independent of the order in which the folder is listed. It also
    // settles duplicates: if a.vnlang and b.vnlang hold the same lang and name, b's content ends
    // up in a's slot.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& name : names) {
        char path[kPathMax];
        const int n = std::snprintf(path, sizeof path, "%s%s", folder, name.c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
        VnLangPack pack{};
        const VnLangOpen result = vn_lang_bundle_load(&pack, path);
        if (result != VN_LANG_OPEN_OK) {
            // A bad file is logged and passed over, so it can't keep the packs after it from
            // loading.
            Log("skipped %s: %s", path, vn_lang_bundle_error(result));
            continue;
        }
        AddPack(&pack, path);
    }
}

int SelectionPath(char* out, size_t size) { return vn_mod_path(out, size, VN_LANG_SELECTION_FILE); }

// Saves `choice` for the next start: 1, or 0 when it is out of range or the
// file could not be written.
int SaveChoice(int choice) {
    if (choice < 0 || choice > s_pack_count) return 0;
    // The file stores lang and name, not the number, because numbers shift when packs are added or
    // removed. For English both stay empty but the file is still written, which sets a chosen
    // English apart from no choice at all.
    VnLangSelection id{};
    if (choice > 0) {
        std::snprintf(id.lang, sizeof id.lang, "%s", s_packs[choice - 1].lang);
        std::snprintf(id.name, sizeof id.name, "%s", s_packs[choice - 1].name);
    }
    char path[kPathMax];
    const int saved = SelectionPath(path, sizeof path) == 0 ? vn_lang_selection_save(path, &id) : -1;
    if (saved < 0) {
        Log("could not save language selection");
        return 0;
    }
    // The new file is already in place in this case, so it counts as saved and only the log tells
    // of it.
    if (saved == VN_FILE_REPLACED_NOT_DURABLE)
        Log("language selection saved, but its folder could not be committed to disk: %s", std::strerror(errno));
    // Set only after the file was written, so the settings row never shows a choice that was not
    // saved.
    s_next = choice;
    Log("language for the next start: %s", LabelOf(choice));
    return 1;
}

// The row shows the choice for the next start, not the one in use; the "In use" row tells the two
// apart.
int LanguageGet() { return s_next; }

// Saves the choice and leaves s_choice alone, so the text in use does not change during the run.
// With 1 in use, picking 2 asks for a restart, and picking 1 again reports that the language
// stays.
int LanguageSet(int choice) {
    if (choice < 0 || choice > s_pack_count) return -1;
    if (!SaveChoice(choice)) {
        Toast("Could not save the language. Nothing changed.");
        return -1;
    }
    Toast(choice == s_choice ? "The language stays as it is." : "Restart the game to change the language.");
    return 0;
}

// The name field of choice's pack, or "English".
const char* ShortName(int choice) {
    return choice >= 1 && choice <= s_pack_count ? s_packs[choice - 1].name : "English";
}

void ActiveText(char* out, unsigned size) {
    if (!out || size == 0) return;
    // With no change waiting, the row shows the active pack and its entry count. Without an active
    // pack it says "English" if packs were loaded, else that none were found.
    if (s_choice == s_next) {
        if (const VnLangPack* pack = vn_lang_active())
            std::snprintf(out, size, vn_l10n_ui("%s, %u entries"), pack->name, pack->count);
        else
            std::snprintf(out, size, "%s", vn_l10n_ui(s_pack_count > 0 ? "English" : "no packs found"));
        return;
    }
    // While a restart is due both are named, such as "Deutsch now, English after a restart".
    std::snprintf(out, size, vn_l10n_ui("%s now, %s after a restart"), ShortName(s_choice), ShortName(s_next));
}

void AskLanguage() {
    // Cleared before the question is shown, so it is put at most once in a run, even if it is
    // dismissed or the save fails.
    s_ask = 0;
    const int picked = vn_menu_choose(
        "Language", "Pick the language for the game's text. To change it later: F1 > Language, then restart the game.",
        s_names, s_pack_count + 1, 0);
    // A negative answer is no pick: nothing is saved and the choice in use stays.
    if (picked < 0) return;
    if (!SaveChoice(picked)) return;
    // Unlike LanguageSet, the first pick applies at once, without a restart. It is reached only
    // after the save succeeded, so s_choice and s_next agree again.
    s_choice = picked;
    Log("language: %s (picked at the first start)", LabelOf(picked));
}

// ---- Import ----

// The file dialog's answer. The dialog may answer on another thread: the
// game thread reads `outcome` and `path` only after it has seen `done`.
struct Picked {
    std::atomic<int> done{0};
    int outcome = -1;  // 0 chosen, 1 cancelled, -1 failed
    const char* why = "";
    char path[kPathMax];
};

// A null list means the dialog failed and a list whose first entry is null means it was cancelled.
// Only the first chosen file is used.
void OnPicked(void* user, const char* const* files, int) {
    auto* picked = static_cast<Picked*>(user);
    if (!files) {
        picked->outcome = -1;
    } else if (!files[0]) {
        picked->outcome = 1;
    } else if (std::strlen(files[0]) >= sizeof picked->path) {
        picked->outcome = -1;
        picked->why = "the chosen path is too long";
    } else {
        std::memcpy(picked->path, files[0], std::strlen(files[0]) + 1);
        picked->outcome = 0;
    }
    // Must stay the last write. The release store pairs with the acquire load in PickTranslation,
    // which makes the outcome, reason and path written above visible to the game thread.
    picked->done.store(1, std::memory_order_release);
}

// Copies `source` into the user folder's lang/ as `dest` (filled in): 0, or
// -1 with the reason in why.
int CopyIntoUserFolder(const char* source, char* dest, size_t size, std::string* why) {
    char folder[kPathMax];
    if (vn_mod_path(folder, sizeof folder, "lang/") != 0) {
        *why = "the path is too long";
        return -1;
    }
    // A lang/ folder left by an earlier import is fine; any other error ends the import.
    if (vn_files().mkdir(folder, 0755) != 0 && errno != EEXIST) {
        *why = std::strerror(errno);
        return -1;
    }
    // Takes what follows the last slash of either kind, so only the file's own name is carried
    // over into lang/.
    const char* base = source;
    for (const char* p = source; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // The extension is added when it is missing, because LoadDir skips files without it. A chosen
    // "de.zip" is stored as "de.zip.vnlang" and so is found at the next start.
    const int n = std::snprintf(dest, size, "%s%s%s", folder, base, EndsWithExtension(base) ? "" : kExtension);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        *why = "the path is too long";
        return -1;
    }
    // The same file under another name (a link, or the folder reached another
    // way) must not be copied onto itself.
    struct stat from{}, to{};
    // Device and inode must both match, since inode numbers are unique only within one file
    // system. If dest does not exist yet, its stat fails and the copy goes ahead.
    if (::stat(source, &from) == 0 && ::stat(dest, &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return 0;
    const int copied = vn_file_copy_replace(dest, source);
    if (copied < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    if (copied == VN_FILE_REPLACED_NOT_DURABLE)
        Log("%s added, but its folder could not be committed to disk: %s", dest, std::strerror(errno));
    return 0;
}

// The order matters: the file is parsed before it is copied, so a bad one never reaches lang/, and
// it is copied before the list changes, so a listed pack has a file to load at the next start.
// From a good parse on, the pack must be freed here or handed to AddPack on every path.
void PickTranslation() {
    // 1-2.
    const char* const patterns[] = {"vnlang", nullptr};
    const HostFileDialogRequest request{"Add a translation", "Vorlane Nyra translation (*.vnlang)", patterns, 0,
                                        Lumo_GetWindow_SDL3()};
    Picked picked;
    Host_ClearFileDialogFailure();
    // The dialog pumps the game's events every 10 ms while it is open and
    // answers once before it returns.
    const int ran = Host_RunFileDialog(request, OnPicked, &picked);
    const bool answered = picked.done.load(std::memory_order_acquire) == 1;
    Lumo_DropKeyEvents_SDL3();
    Lumo_IgnoreHeldKeys_SDL3();
    // 3.
    if (ran != 0 || !answered || picked.outcome < 0) {
        // The callback's own reason comes first, then the host's, then a fixed phrase, so the log
        // never shows an empty reason.
        const char* why = *picked.why ? picked.why : Host_FileDialogFailure();
        Log("file picker failed: %s", *why ? why : "the file dialog could not be shown");
        Toast("The file picker could not open.");
        return;
    }
    // Cancelling is no failure and ends without a message.
    if (picked.outcome == 1) return;
    // 4.
    VnLangPack loaded{};
    const VnLangOpen result = vn_lang_bundle_load(&loaded, picked.path);
    if (result != VN_LANG_OPEN_OK) {
        Log("could not add %s: %s", picked.path, vn_lang_bundle_error(result));
        Toast("Not added: %s.", vn_l10n_ui(vn_lang_bundle_error(result)));
        return;
    }
    // 5.
    char dest[kPathMax];
    std::string why;
    if (CopyIntoUserFolder(picked.path, dest, sizeof dest, &why) != 0) {
        Log("could not copy %s into the user folder: %s", picked.path, why.c_str());
        vn_lang_pack_free(&loaded);
        Toast("Not added: the file could not be copied.");
        return;
    }
    Log("added %s as %s", picked.path, dest);
    // 6. The pack in use stays as it is until the next start.
    int slot = FindSame(loaded);
    // The pack in use is not replaced, because the text, font and name parts may hold what they
    // took from it. The fresh parse is dropped, and the copied file is read at the next start.
    if (slot >= 0 && slot + 1 == s_choice) {
        vn_lang_pack_free(&loaded);
    } else {
        slot = AddPack(&loaded, dest);
    }
    // AddPack has already freed the pack in this case, so there is nothing left to release.
    if (slot < 0) {
        Toast("Not added: the language list is full.");
        return;
    }
    // The menu row was registered with the old number of entries, so it must learn the new one
    // before the added pack can be picked. The 1 is for English.
    vn_menu_live_choice_resize(s_names, static_cast<unsigned>(s_pack_count + 1));
    // The imported pack becomes the choice for the next start. If that can't be saved, the pack
    // still stays in the list.
    if (SaveChoice(slot + 1))
        Toast("Added %s. Restart the game to use it.", s_labels[slot]);
    else
        Toast("Added %s, but the choice could not be saved.", s_labels[slot]);
}

// ---- Hooks of this file ----

int OnSceneStart(void*, void*) {
    vn_lang_text_scene_start();
    vn_lang_font_scene_start();
    return 0;
}

int OnCjkFrame(void*, void*) {
    vn_lang_names_frame();
    vn_lang_font_frame();
    return 0;
}

// A hook that can't be registered is logged and the others are still added.
void AddHook(int id, VnHookFn fn, int priority) {
    if (vn_hook_add(id, fn, nullptr, priority, VN_LANG_MOD_ID) != 0)
        Log("could not register a handler for hook %d", id);
}

void RegisterHooks() {
    // Other modules use this hook as well: the Smoke Grenade's texts are registered on it with
    // priority 100, so the number settles the order between the two.
    AddHook(VN_HOOK_TEXT_LOOKUP, on_text_lookup, -100);
    AddHook(VN_HOOK_TEXT_PAGE, on_text_page, -100);
    AddHook(VN_HOOK_SCENE_START, OnSceneStart, 0);
    AddHook(VN_HOOK_TIM_UPLOAD, on_tim_upload, 0);
    AddHook(VN_HOOK_TEXT_GLYPH, on_text_glyph, 0);
    AddHook(VN_HOOK_TEXT_STRETCH, on_text_stretch, 0);
    AddHook(VN_HOOK_SAVE_WRITE, on_names_write, 0);
    AddHook(VN_HOOK_SAVE_READ, on_names_read, 0);
    AddHook(VN_HOOK_NEW_GAME, on_names_new_game, 0);
    AddHook(VN_HOOK_TEXT_LETTER, on_text_letter, 0);
    AddHook(VN_HOOK_TEXT_SCRIPT, on_text_script, 0);
    AddHook(VN_HOOK_FRAME_DRAWN, OnCjkFrame, 0);
    AddHook(VN_HOOK_DISC_READ, on_disc_read, 0);
}

// Runs after the packs are loaded, as the row takes the list and its length at this point. An
// import later changes the length through vn_menu_live_choice_resize.
void RegisterRows() {
    vn_menu_begin("Language");
    vn_menu_top_page("Language", "Play with the game's text from a language pack.", 20);
    vn_menu_register_live_choice(nullptr, "Language",
                                 "The language the game starts in. A change takes effect after a restart.", s_names,
                                 static_cast<unsigned>(s_pack_count + 1), LanguageGet, LanguageSet);
    vn_menu_register_info(nullptr, "In use", "Untranslated text stays as the game has it.", ActiveText);
    vn_menu_register_action(
        nullptr, "Add a translation",
        "Pick a .vnlang file: it is checked and copied to lang/ in the user folder. Restart to use it.",
        PickTranslation);
    vn_menu_begin(nullptr);
}

}  // namespace

int lang_init(void) {
    // 1.
    vn_lang_text_publish();
    // 2.
    char folder[kPathMax];
    char base[kPathMax];
    // Packs beside the program are loaded first and those in the user folder second. A user's pack
    // with the same lang and name therefore replaces the supplied one, in its slot.
    if (Lumo_GetBasePath(base, sizeof base) == 0) {
        const int n = std::snprintf(folder, sizeof folder, "%slang/", base);
        if (n > 0 && static_cast<size_t>(n) < sizeof folder) LoadDir(folder);
    }
    if (vn_mod_path(folder, sizeof folder, "lang/") == 0) LoadDir(folder);
    // 3-4.
    char path[kPathMax];
    VnLangSelection id{};
    const int saved = SelectionPath(path, sizeof path) == 0 && vn_lang_selection_load(path, &id) == 0 ? 1 : 0;
    // The saved lang and name are matched against the packs loaded just now, so this can't come
    // before the two LoadDir calls. Without a readable file the choice is 0.
    s_choice = s_next = saved ? vn_lang_selection_find(&id, s_packs, s_pack_count) : 0;
    // 5.
    s_ask = vn_lang_selection_ask(saved, s_pack_count, vn_mod_interactive() && vn_mod_requested(VN_LANG_MOD_ID));
    // 6.
    Log("language: %s%s", LabelOf(s_choice), s_ask ? " (to be asked)" : "");
    // Needed before RegisterRows hands the list to the menu, because on a first start FreeAll has
    // not run to set this entry.
    s_names[0] = "English";
    RegisterHooks();
    RegisterRows();
    return 0;
}

void lang_shutdown(void) {
    // The parts forget what they took from the packs before the packs go.
    ResetParts();
    FreeAll();
}

VnLangPack* vn_lang_packs() { return s_packs; }
int vn_lang_pack_count() { return s_pack_count; }
const char* vn_lang_label(int slot) { return slot >= 0 && slot < s_pack_count ? s_labels[slot] : nullptr; }
int vn_lang_choice() { return s_choice; }
// Null when the choice is 0, so callers must expect it whenever the game runs in its own English.
const VnLangPack* vn_lang_active() {
    return s_choice >= 1 && s_choice <= s_pack_count ? &s_packs[s_choice - 1] : nullptr;
}
const char* vn_lang_active_label() { return vn_lang_active() ? s_labels[s_choice - 1] : nullptr; }

void vn_lang_ask_if_pending() {
    // Asked only once the question can really show: taken off before that,
    // it would be lost for the whole run.
    if (!s_ask || !vn_menu_can_choose()) return;
    AskLanguage();
}

// Takes over the given packs and zeroes the caller's entries, so the caller must not free those.
// Packs beyond the limit stay with the caller, and a choice out of range becomes 0.
void vn_lang_adopt_for_test(VnLangPack* packs, int count, int choice) {
    ResetParts();
    FreeAll();
    for (int i = 0; i < count && i < VN_LANG_MAX_PACKS; ++i) {
        s_packs[i] = packs[i];
        std::memset(&packs[i], 0, sizeof packs[i]);
        s_pack_count = i + 1;
        SetLabel(i);
    }
    s_choice = s_next = choice >= 0 && choice <= s_pack_count ? choice : 0;
}

void vn_lang_reset_for_test() {
    ResetParts();
    FreeAll();
}
