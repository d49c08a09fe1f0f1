// Where the program keeps what it writes for the user (options, memory cards,
// mods' files, HD packs): portable mode beside the program, or the per-user
// folders, chosen at start-up; and the console's memory-card paths inside it.
//
// Per-user folders follow the desktop's base-directory rules: the options
// file lives in the configuration folder ($XDG_CONFIG_HOME, default
// ~/.config, + "/Vorlane Nyra/"), everything else in the data folder
// ($XDG_DATA_HOME, default ~/.local/share, + "/Vorlane Nyra/"). A relative
// XDG value is ignored. With VN_CONFIG_HOME set (portable mode sets it) both
// are that one folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "boot/host/host_options.h"

// Chooses the configuration home at start-up (`portable`: "--portable" was
// given). 0, or 1 when the program must end with exit code 1 (the reason, if
// any, was printed).
int Host_PrepareStorage(int portable);
// An existing "userdata" folder beside the program selects portable mode when
// nothing set VN_CONFIG_HOME: the variable is set to it and the program folder
// becomes the working directory.
void Host_PortableMode();
// The folder of the options file: VN_CONFIG_HOME, else the per-user
// configuration folder (created 0700, ends with '/'). 0 when there is none or
// it does not fit. A per-user folder that is missing (no HOME) or cannot be
// made leaves the card files in the compatibility layer's default places,
// which is announced once on standard error.
int Host_ConfigHome(char* out, size_t capacity);
// Why the last Host_ConfigHome gave no folder although the per-user one is
// known: "the configuration folder PATH could not be created (REASON)".
// Empty after a call that gave a folder, or when there is no per-user folder
// at all (HOME not set).
std::string Host_ConfigHomeFailure();
// The folder of memory cards and every other file: VN_CONFIG_HOME, else the
// per-user data folder (created 0700, ends with '/'). 0 when there is none or
// it does not fit.
int Host_DataHome(char* out, size_t capacity);
// The program's folder, ending with '/'; 0 when unknown or it does not fit.
int Host_ProgramFolder(char* out, size_t capacity);
// Test seam: the program folder from now on ("" = unknown); null restores the
// platform's answer. Lets tests put "userdata" and "portable.txt" in a scratch
// folder instead of beside the test program.
void Host_SetProgramFolderForTest(const char* folder);

// 1 when VN_CONFIG_HOME lies in the program folder (portable storage in use).
int Welcome_PortableActive();
// The per-user configuration folder (4096 bytes); 0 when there is none.
int Welcome_StandardDir(char* out);
// Moves the storage location: 1 to portable ("userdata" beside the program),
// 0 to the per-user folders. 1 when the move happened; 0 after printing why it
// did not (nothing is switched then).
int Host_MoveStorage(int portable);

// Directory enumeration: the callback gets its user data, the enumerated
// folder and one entry name, and returns 1 to go on or 0 to stop.
using HostEnumerateCallback = int (*)(void* user, const char* dir, const char* name);
// Calls `callback` for every entry of `dir` but "." and "..". 1 when the whole
// folder was read, 0 when it could not be opened or read.
int Host_EnumerateDirectory(const char* dir, HostEnumerateCallback callback, void* user);
// Where Welcome_CopyEntry copies to, and what went wrong on the way.
struct HostCopyTarget {
    const char* folder = nullptr;  // the target folder
    unsigned errors = 0;           // entries that could not be copied (each printed)
    unsigned kept = 0;             // files left alone: the target's copy is newer
};
// Enumeration callback copying one entry (recursively) into the folder of the
// HostCopyTarget given as user data; always goes on. A file goes through a
// temporary file in the target folder and a rename; a file the target already
// holds with a later modification time is kept (and reported). Every failure
// is printed and counted in `errors`.
int Welcome_CopyEntry(void* target, const char* dir, const char* name);

// The host's mapping of console device paths, installed with
// Lumo_AdjustPathCB: "buXY:NAME" becomes DATA/memory-cards/buXY/NAME. -1 for
// a path that is not a card path (the default mapping applies), else 0 with
// the path in `out`, or empty when it cannot be made.
int Host_CardPath(char* out, const char* device, size_t capacity);

// One pass of the legacy save import.
inline constexpr unsigned kHostImportMaxSaves = 128;
struct HostCardImport {
    int ok = 1;
    unsigned count = 0;     // saves copied
    unsigned kept = 0;      // saves skipped: a current save has the same name
    unsigned rejected = 0;  // files refused
    char* created[kHostImportMaxSaves] = {};  // paths of the saves copied (heap)
    const char* listed = nullptr;  // the marker's lines, with a newline before and after
    int has_before = 0;            // the marker exists but is empty
    struct timespec before = {};   // its modification time then
    char* added = nullptr;         // the new marker lines (heap)
    size_t added_length = 0;
};
// Enumeration callback of the import, with the HostCardImport as user data;
// always goes on. A save whose check sum does not match is refused (counted
// in `rejected`) and left out of the marker, so that a repaired copy is
// considered at a later start.
int Host_ImportCard(void* import, const char* dir, const char* name);
// What one import pass did.
struct HostImportSummary {
    unsigned imported = 0;  // saves copied
    unsigned kept = 0;      // saves skipped: a current save has the same name
    unsigned rejected = 0;  // files refused
};
// One pass of the legacy save import over `places` (folders that may hold
// "bu00" and "bu10"), into the memory-card folders of the data home and
// guided by their marker, which it updates. 1 when it succeeded; 0 when it
// failed or the card folders cannot be made, with every save it copied
// removed again and the marker unchanged. Installs no mapping.
int Host_ImportLegacyCards(const char* const* places, size_t count, HostImportSummary* summary);
// The memory-card set-up at the end of loading the options: the legacy import
// and, when it succeeds, the card path mapping. 1 when the mapping was
// installed; otherwise the default places that stay in use, and why, were
// announced.
int Host_PrepareMemoryCards();
// The memory-card set-up of runs that load no options (headless): when
// VN_CONFIG_HOME names the configuration home, the card path mapping into it,
// without the legacy import. 1 when the mapping was installed; 0 without
// VN_CONFIG_HOME, or after announcing the default places that stay in use
// and why.
int Host_MapMemoryCards();
// Test seams: the folder creation the storage code goes through (null
// restores mkdir), so a read-only home can be had as root; and forgetting
// that the default card places were announced.
void Host_SetMakeFolderForTest(int (*make_folder)(const char* path, mode_t mode));
void Host_ResetCardNoticeForTest();
