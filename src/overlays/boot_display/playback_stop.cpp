// The end of the boot display's audio: the sector source detached, the drive
// stopped, the game's vertical-blank work back.
#include "boot_display/boot_display.h"
#include "libcd/libcd.h"
#include "lumo/kernel.h"
#include "menu/title_scene.h"
#include "platform/audio.h"
#include "time/game_time.h"

int BootDisplay_WaitForCdAndRestoreCallbacks() {
    bool attached;
    {
        LumoAudioGuard guard;
        attached = g_BootDisplayPlaybackActive != 0;
    }
    BootDisplay_DetachPlayback();
    int result = 0;
    if (attached && CdControlB(CdlStop, nullptr, nullptr) != 1) result = -1;
    VSyncCallback(Boot_VsyncCallback);
    return result;
}
