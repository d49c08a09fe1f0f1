// The boot display's audio file: found on the disc, its sector range, and
// the ring its data sectors are collected into.
#include "boot_display/boot_display.h"
#include "cdrom/game_image.h"
#include "scene/special_scene_data.h"

VnDiscFile g_BootDisplayPlaybackFile;
int32_t g_BootDisplayPlaybackStartPos;
int32_t g_BootDisplayPlaybackEndPos;
int32_t g_BootDisplayPlaybackCurrentPos;
int32_t g_BootDisplayReportedPos;
uint8_t* g_BootDisplayPlaybackSectorBuffer;

namespace {
// The ring's end must stay below the last sectors of the load area.
constexpr uint32_t kRingEndLimit = 0xFC000;
}  // namespace

int BootDisplay_InitPlaybackFile() {
    if (!g_CdImage || !g_BootDisplayPlaybackFilePath) return -1;
    VnDiscFile file;
    if (!vn_disc_find(g_CdImage, g_BootDisplayPlaybackFilePath, &file)) return -1;
    if (file.directory || file.size < 2048) return -2;
    const uint32_t ring = BootDisplay_SceneBytes() + kBootDisplayRingAt;
    if (!g_CdLoadAreaBase || ring + kBootDisplayRingSlots * 2048 > kRingEndLimit) return -2;
    g_BootDisplayPlaybackFile = file;
    g_BootDisplayPlaybackStartPos = int32_t(file.sector);
    g_BootDisplayPlaybackEndPos = int32_t(file.sector + file.size / 2048);
    g_BootDisplayPlaybackCurrentPos = g_BootDisplayPlaybackStartPos;
    g_BootDisplayReportedPos = g_BootDisplayPlaybackStartPos;
    g_BootDisplayPlaybackSectorBuffer = g_CdLoadAreaBase + ring;
    return 0;
}
