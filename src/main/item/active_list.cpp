// The sound output option of the configuration screen: the row chosen and
// the sound driver's playback mode it selects.
#include "menu/status_panels.h"
#include "orka/orka.h"

int32_t g_MenuActionSubmenuSel;

namespace {
constexpr int32_t kRowMono = 0;
constexpr int32_t kDriverMono = 1;    // the driver's message 0x81
constexpr int32_t kDriverStereo = 0;  // the driver's message 0x80
}  // namespace

int32_t Menu_GetActionSubmenuSelection() { return g_MenuActionSubmenuSel; }

void Menu_SetActionSubmenuSelection(int32_t row) {
    g_MenuActionSubmenuSel = row;
    Orka_Cmd_80_81_82(row == kRowMono ? kDriverMono : kDriverStereo);
}
