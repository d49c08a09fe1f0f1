#include "room_m272_liberty/room_m272.h"

#include <cstring>

#include "boot/field/game_state.h"
#include "libetc/libetc.h"

int32_t g_RoomM272Phase;
uint16_t RoomM272_Rec[kRoomM272RecWords];

// The strip below both frame buffers, the area beside the second one, and
// the place in the texture area where that area waits during the scene.
namespace {
constexpr RECT kStrip = {0, 448, 320, 64};
static_assert(kStrip.w * kStrip.h == kRoomM272RecWords);
}  // namespace
const RECT RoomM272_BlobA = kStrip;
const RECT RoomM272_BlobB = {320, 256, 192, 256};
const RECT RoomM272_BlobC = {768, 256, 192, 256};

namespace {
constexpr int32_t kKeep = 0;
constexpr int32_t kRestore = 1;
}  // namespace

void RoomM272_Nop_8018F00C() {}

void RoomM272_Cinematic(PmSlotHeader*) {
    if (g_RoomM272Phase == kKeep) {
        RECT strip = RoomM272_BlobA;
        StoreImage(&strip, RoomM272_Rec);
        RECT area = RoomM272_BlobB;
        MoveImage(&area, RoomM272_BlobC.x, RoomM272_BlobC.y);
        DrawSync(0);
    }
    if (g_RoomM272Phase != kRestore) return;
    RECT strip = RoomM272_BlobA;
    LoadImage(&strip, RoomM272_Rec);
    RECT parked = RoomM272_BlobC;
    MoveImage(&parked, RoomM272_BlobB.x, RoomM272_BlobB.y);
    DrawSync(0);
    VSync(2);
    PutDispEnv(&g_RenderDispEnvArray[g_ActiveDrawSlot]);
    SetDispMask(1);
}

int32_t RoomM272_SetPhase(PmSlotHeader*, int32_t, int32_t, intptr_t phase, intptr_t, intptr_t) {
    // A query send carries a cell's address here: it is kept like any other
    // value, which is neither phase, so a later start does nothing.
    g_RoomM272Phase = int32_t(phase);
    return 0;
}

int32_t RoomM272_Nop_8018F188(PmSlotHeader*) { return 0; }
int32_t RoomM272_Nop_8018F190(PmSlotHeader*) { return 0; }
int32_t RoomM272_Nop_8018F198(PmSlotHeader*) { return 0; }
void RoomM272_Nop_8018F1A0() {}

extern const PmCommand g_RoomM272Handlers = {
    RoomM272_Nop_8018F00C, RoomM272_Cinematic, RoomM272_SetPhase, RoomM272_Nop_8018F188,
    RoomM272_Nop_8018F190, RoomM272_Nop_8018F198, RoomM272_Nop_8018F1A0,
};

void RoomM272_ResetModule() {
    g_RoomM272Phase = 0;
    std::memset(RoomM272_Rec, 0, sizeof RoomM272_Rec);
}
