// A card block read from a card file, through the check that must refuse it
// before any of it reaches the game and, when it passes, its apply.
//
// Input: one control byte, then the block's 8192 bytes (a shorter input is
// zero filled). Unless bit 0 of the control byte asks for the block's own CRC
// word, the CRC is made right first, so that the checks behind it are
// reached. The block goes where the card read leaves it and the game's load
// runs on it; a refused block must leave the running game's record byte for
// byte as it was, an applied one must hold the block's record, save again and
// load back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <SDL2/SDL_log.h>

#include "../fakes/modcard_fake.h"
#include "host/vn_hooks.h"
#include "lumo/os.h"
#include "save/save.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// The game the loads run against: a fixed one, put back before every input.
struct Running {
    std::unique_ptr<uint8_t[]> record{new uint8_t[sizeof g_SaveRuntimeState]};
};

Running& Initial() {
    static Running running = [] {
        Running r;
        std::memcpy(r.record.get(), &g_SaveRuntimeState, sizeof g_SaveRuntimeState);
        return r;
    }();
    return running;
}

}  // namespace

// Card paths mapped to a folder that is never made: the load only names its
// card file to the mod host, and nothing may be written by this program.
static int MapCardPath(char* dst, const char* src, size_t maxlen) {
    std::snprintf(dst, maxlen, "/nonexistent-card-folder/%s", src);
    return 0;
}

// The load's warnings log one line each; a campaign runs millions of inputs.
static void Quiet(void*, int, SDL_LogPriority, const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Lumo_AdjustPathCB(MapCardPath);
    SDL_LogSetOutputFunction(Quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const Running& initial = Initial();
    std::memcpy(&g_SaveRuntimeState, initial.record.get(), sizeof g_SaveRuntimeState);

    std::memset(g_MemCardFileBuffer, 0, kSaveBlockSize);
    std::memcpy(g_MemCardFileBuffer, data, size < size_t(kSaveBlockSize) ? size : size_t(kSaveBlockSize));
    if (!(control & 1)) {
        std::memset(g_MemCardFileBuffer + kSaveCrcOffset, 0, 4);
        const uint32_t crc = Save_CalcCrc16(kSaveBlockSize, g_MemCardFileBuffer);
        std::memcpy(g_MemCardFileBuffer + kSaveCrcOffset, &crc, 4);
    }
    std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "bu00:DAZADE-07315000000%c%c", 'A' + (control >> 4),
                  'A');
    std::unique_ptr<uint8_t[]> block(new uint8_t[kSaveBlockSize]);
    std::memcpy(block.get(), g_MemCardFileBuffer, kSaveBlockSize);

    // The mod host's admission answers as in the save tests: admitted (its
    // own checks of the mod region are the save tail program's).
    fakes::ResetModCard();
    g_MemCardLoadSucceeded = 7;
    Save_LoadCardFileIntoRuntime();
    Require(g_MemCardLoadSucceeded == 0 || g_MemCardLoadSucceeded == 1);
    if (g_MemCardLoadSucceeded == 0) {
        Require(std::memcmp(&g_SaveRuntimeState, initial.record.get(), sizeof g_SaveRuntimeState) == 0);
    } else {
        Require(std::memcmp(&g_SaveRuntimeState, block.get() + kSaveRecordOffset, sizeof g_SaveRuntimeState) == 0);
        // What was applied saves again (title, icon, tail from the applied
        // game), and that block loads back to the same record.
        Require(Save_BuildCardFile(g_MemCardFilePath) == 0);
        fakes::ResetModCard();
        Save_LoadCardFileIntoRuntime();
        Require(g_MemCardLoadSucceeded == 1);
        Require(std::memcmp(&g_SaveRuntimeState, block.get() + kSaveRecordOffset, sizeof g_SaveRuntimeState) == 0);
    }
    return 0;
}
