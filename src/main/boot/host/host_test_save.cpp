// The headless harness's scheduled test save: card 1, first slot, written
// from the running game between two field frames without disturbing it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "boot/host/host_callbacks.h"
#include "field/harness.h"
#include "host/vn_extension.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "menu/save_state.h"
#include "save/save.h"

namespace {

// Field mode bits that hold the save back: battle running, menu over the
// field, scene change.
constexpr uint32_t kBlockingFieldFlags = GSB_BATTLE | GSB_MENU_OVER_FIELD | GSB_SCENE_CHANGE;
static_assert(kBlockingFieldFlags == 0x2006u);
// Run-wide bits that hold it back: a movie owning the display, a room
// starting, pausing blocked, and the transition bits 0x1000 and 0x2000.
constexpr uint32_t kBlockingRunFlags = GS_MOVIE_OWNS_DISPLAY | GS_ROOM_START_CLEARS | 0x1000u | 0x2000u | GS_PAUSE_BLOCKED;
static_assert(kBlockingRunFlags == 0xB600u);
constexpr size_t kHostPathMax = 4096;
// The exit status of a run whose scheduled save failed: a harness failure.
constexpr int kTestSaveFailedStatus = 2;

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr HostTestSaveFileOps kSystem{SysOpen, ::write, ::close, ::unlink};
const HostTestSaveFileOps* s_ops = &kSystem;

// "." + name + ".tmp" in the save's own folder: the rename stays inside one
// file system, the card listing skips dot-files, and the card layer removes
// a leftover of a killed save the next time it opens the folder.
std::string TemporaryPathOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + ".tmp";
}

// The reason of a failed call: its name and the system's text for errno.
std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Empty when all bytes went out, else why not.
std::string WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = s_ops->write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed("cannot write the temporary file");
        if (n == 0) return "the temporary file took no bytes";
        data += n;
        size -= static_cast<size_t>(n);
    }
    return "";
}

// Writes the block beside the save and hands it to the mod host, which
// commits it to disk, moves it over the save and commits the folder, as for
// a save from the card menu: the companion file staged for this save belongs
// to it only once the card is in place. A crash at any point leaves either
// the old save or the new one, never a mix or nothing. Empty on success;
// else why not, after removing the temporary file (the old save is kept).
std::string WriteBlock(const std::string& path, const std::string& temp) {
    // A save is the player's own, as every card file the save flow writes.
    const int fd = s_ops->open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Failed("cannot create the temporary file");
    std::string why = WriteAll(fd, g_MemCardFileBuffer, sizeof g_MemCardFileBuffer);
    // A failed close can lose data written before it.
    if (s_ops->close(fd) != 0 && why.empty()) why = Failed("cannot close the temporary file");
    if (why.empty() && vn_mod_save_publish(temp.c_str(), path.c_str()) != 1)
        why = "cannot commit the temporary file over the save";
    if (!why.empty()) s_ops->unlink(temp.c_str());
    return why;
}

// A scheduled save that did not happen fails the run, as the harness's other
// failures do.
[[noreturn]] void EndRun(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

HostTestSaveEnd s_end = EndRun;

}  // namespace

void Host_SetTestSaveFileOpsForTest(const HostTestSaveFileOps* ops) { s_ops = ops ? ops : &kSystem; }

void Host_SetTestSaveEndForTest(HostTestSaveEnd end) { s_end = end ? end : EndRun; }

int Host_TestSave() {
    if ((g_GameStateBlock.flags & kBlockingFieldFlags) != 0 || (g_GameState.flags & kBlockingRunFlags) != 0 ||
        g_GameState.scene_audio.movie_active != 0) {
        return 0;
    }

    // The save must leave the running game as it was: the header build
    // changes the record, and the block builder the transfer size.
    const int32_t keptTransferSize = D_800A5D50;
    BattleAction* const keptAction = g_IlkaBattleState.action;
    BattleAttributes* const keptAttributes = g_IlkaBattleState.attributes;
    static SaveRuntimeState s_keptRecord;
    std::memcpy(&s_keptRecord, &g_SaveRuntimeState, sizeof s_keptRecord);
    Save_BuildHeader();
    // The tail can only encode references to the saved records.
    if (g_IlkaBattleState.action != nullptr && g_IlkaBattleState.action != &g_SavedBattleStateTail) {
        g_IlkaBattleState.action = &g_SavedBattleStateTail;
    }
    if (g_IlkaBattleState.attributes != nullptr && g_IlkaBattleState.attributes != &g_BattleEquipStateBlock) {
        g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
    }

    char name[kMemCardFilePathBytes];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(name, sizeof name, g_MemCardFilenameFormatPtr, 0, '0', 'A');  // card 1, first slot
#pragma GCC diagnostic pop
    const int built = Save_BuildCardFile(name);

    g_IlkaBattleState.action = keptAction;
    g_IlkaBattleState.attributes = keptAttributes;
    std::memcpy(&g_SaveRuntimeState, &s_keptRecord, sizeof s_keptRecord);
    D_800A5D50 = keptTransferSize;

    char mapped[kHostPathMax] = {};
    Lumo_AdjustPath(mapped, name, sizeof mapped);
    const std::string path = mapped;
    const std::string temp = TemporaryPathOf(path);
    const char* outcome = "failed to write";
    std::string why;
    if (built < 0) {
        if (!path.empty()) s_ops->unlink(temp.c_str());
        outcome = "refused";
        why = "the game refused to build the save block";
    } else if (path.empty()) {
        why = std::string("no host path for ") + name;
    } else {
        why = WriteBlock(path, temp);
        if (why.empty()) outcome = "wrote";
    }
    // The mod host's storage stays staged until it hears how the save ended.
    if (why.empty())
        vn_mod_save_committed(path.c_str());
    else
        vn_mod_save_cancelled();
    std::fprintf(stderr, "Test save: %s %s at VBlank %u%s%s\n", outcome, Lumo_PrintablePath(path).c_str(),
                 g_BootHostVBlankCount, why.empty() ? "" : ": ", why.c_str());
    std::fflush(stderr);
    if (!why.empty()) s_end(kTestSaveFailedStatus);
    return 1;
}
