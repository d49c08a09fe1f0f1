// Least bodies of the title screen and the boot display until they are
// written: the title starts a new game at once, the boot display ends at once.
#include "lumo/standin.h"
#include "menu/title_scene.h"

LUMO_STANDIN int32_t g_BootDisplayPlaybackActive;

LUMO_STANDIN int MenuCard_RunListScreen() { return 1; }
LUMO_STANDIN int BootDisplay_RunDisplay() { return 0; }
LUMO_STANDIN int BootDisplay_WaitForCdAndRestoreCallbacks() {
    g_BootDisplayPlaybackActive = 0;
    return 0;
}
