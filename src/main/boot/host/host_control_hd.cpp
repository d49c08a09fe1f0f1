// The harness's "backgrounds" command: points the field and the title screen
// at a pack folder, or at none, without the pack manager's checks, so a run
// can compare the game's own tiles with a pack's.
#include <cstdlib>
#include <cstring>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_hd.h"
#include "menu_memcard/title_screen.h"
#include "platform/render/hd_select.h"
#include "render/hd_background.h"

void Host_ControlHd(int enabled, const char* name) {
    if (!name) name = "";
    const size_t n = std::strlen(name);
    // A name that cannot be held whole would point at another folder.
    if (n >= sizeof host_hd.active) return;
    host_hd.development = 0;
    std::memcpy(host_hd.active, name, n + 1);
    host_hd.enabled = enabled;
    if (n > 0) setenv("VN_HD_BACKGROUNDS", name, 1);
    Lumo_GpuSetSpriteAtlasesEnabled(enabled);
    Render_RefreshHdBackgrounds();
    MenuCard_RefreshHdBackground();
}
