// The boot display's disc audio: the drive streams the audio file in
// double-speed XA mode and this sector source hands it the file's raw
// sectors; the real-time audio sectors play through the XA decoder, the
// others are collected in the ring. A vertical-blank check follows the
// drive's position and notices the end.
#include <cstring>

#include "boot_display/boot_display.h"
#include "cdrom/game_image.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "orka/orka.h"
#include "platform/audio.h"

// Streams the audio file by acting as the drive's sector source. StartPlayback installs the
// source, sets up the drive and starts the read; StepPlaybackTransfer then serves each requested
// sector, and CheckPlaybackTime looks at the progress from the vertical blank. The file, its start
// and end positions and the ring must be set before the start. The source and the check share the
// image, error mark and position under the audio lock.
uint16_t g_BootDisplayPlaybackReadCount;
uint16_t g_BootDisplayPlaybackRingIndex;
uint16_t g_BootDisplayPlaybackAltCount;
int32_t g_BootDisplayPlaybackActive;
int32_t g_BootDisplayPlaybackEnded;

namespace {

constexpr uint8_t kStreamMode = 0xC8;  // double speed, XA audio, XA filter
constexpr uint8_t kAudioSubmode = 0x44;  // real-time and audio
constexpr uint32_t kCheckEvery = 32;

// Shared with the sector source under the audio lock.
VnDisc* playbackImage;
int32_t playbackEnded;
int32_t playbackError;
uint32_t s_blanks;

}  // namespace

BootDisplayPlaybackView BootDisplay_PlaybackView() {
    LumoAudioGuard guard;
    return {playbackImage, playbackEnded, playbackError, g_BootDisplayPlaybackCurrentPos};
}

// StepPlaybackTransfer takes the same lock, so a transfer either completes before this or finds no
// image and returns -1.
void BootDisplay_DetachPlayback() {
    LumoAudioGuard guard;
    if (g_BootDisplayPlaybackActive) Lumo_CdSetReadCB(nullptr);
    g_BootDisplayPlaybackActive = 0;
    playbackImage = nullptr;
}

void BootDisplay_ResetForTest() {
    {
        LumoAudioGuard guard;
        playbackImage = nullptr;
        playbackEnded = 0;
        playbackError = 0;
        g_BootDisplayPlaybackActive = 0;
        g_BootDisplayPlaybackCurrentPos = 0;
    }
    s_blanks = 0;
    g_BootDisplayPlaybackEnded = 0;
    g_BootDisplayPlaybackReadCount = g_BootDisplayPlaybackRingIndex = g_BootDisplayPlaybackAltCount = 0;
    g_BootDisplayPlaybackStartPos = g_BootDisplayPlaybackEndPos = g_BootDisplayReportedPos = 0;
    g_BootDisplayPlaybackFile = {};
    g_BootDisplayPlaybackSectorBuffer = nullptr;
    BootDisplay_ResetSceneState();
}

int BootDisplay_SetCdFilter(uint32_t channel) {
    // The drive takes the channel as one byte; without this test 256 would silently select channel
    // 0.
    if (channel > 255) return -1;
    uint8_t param[2] = {1, uint8_t(channel)};
    return CdControlB(CdlSetfilter, param, nullptr) == 1 ? 0 : -1;
}

int BootDisplay_IssuePlaybackRead(int command, int parameter) {
    // The one read this scene makes: a streaming read, retried by the drive.
    if (command != 200 || parameter != CdlReadS) return -1;
    return CdControlB(CdlReadS, nullptr, nullptr) == 1 ? 0 : -1;
}

int BootDisplay_StepPlaybackTransfer(LumoCdRead* request) {
    LumoAudioGuard guard;
    // A changed disc image only refuses the sector here. CheckPlaybackTime makes the same
    // comparison and fails the scene.
    if (!request || request->size != 2352 || !request->buffer || !playbackImage || playbackImage != g_CdImage) return -1;
    const int32_t sector = int32_t(request->sector);
    // The end position is one past the last sector, so a request at or beyond it is a normal end
    // and not an error.
    if (sector >= g_BootDisplayPlaybackEndPos) {
        playbackEnded = 1;
        return -1;
    }
    if (sector < g_BootDisplayPlaybackStartPos ||
        !vn_disc_read_raw(playbackImage, &g_BootDisplayPlaybackFile, uint32_t(sector - g_BootDisplayPlaybackStartPos),
                          request->buffer)) {
        playbackError = 1;
        return -1;
    }
    // Byte 18 of a raw sector is the submode: 12 sync bytes, 4 header bytes, then file and channel
    // come before it. Both bits must be set for the sector to count as audio.
    if ((request->buffer[18] & kAudioSubmode) == kAudioSubmode) {
        ++g_BootDisplayPlaybackAltCount;
    } else {
        if (g_BootDisplayPlaybackSectorBuffer)
            std::memcpy(g_BootDisplayPlaybackSectorBuffer + 2048u * g_BootDisplayPlaybackRingIndex, request->buffer + 24,
                        2048);
        g_BootDisplayPlaybackRingIndex = uint16_t((g_BootDisplayPlaybackRingIndex + 1) % kBootDisplayRingSlots);
        ++g_BootDisplayPlaybackReadCount;
    }
    // Holds the next sector wanted. Serving the last one makes it equal to the end position, which
    // is what CheckPlaybackTime tests for.
    g_BootDisplayPlaybackCurrentPos = sector + 1;
    return 2352;
}

int BootDisplay_StartPlayback() {
    if (g_BootDisplayPlaybackActive) BootDisplay_WaitForCdAndRestoreCallbacks();
    // Only a raw image will do, because the source hands out whole 2352-byte sectors and reads the
    // submode from them.
    if (!g_CdImage || g_CdImage->sector_size != VN_DISC_RAW_SECTOR) return -2;
    if (Lumo_AudioInit() < 0) return -2;
    CdControlB(CdlStop, nullptr, nullptr);
    {
        LumoAudioGuard guard;
        playbackImage = g_CdImage;
        playbackEnded = 0;
        playbackError = 0;
        g_BootDisplayPlaybackCurrentPos = g_BootDisplayPlaybackStartPos;
        g_BootDisplayPlaybackReadCount = g_BootDisplayPlaybackRingIndex = g_BootDisplayPlaybackAltCount = 0;
        // Installed before the read command, so that the first sector requested already finds the
        // source and a fresh position.
        Lumo_CdSetReadCB(BootDisplay_StepPlaybackTransfer);
    }
    g_BootDisplayPlaybackEnded = 0;
    uint8_t mode = kStreamMode;
    CdlLOC where{};
    CdIntToPos(g_BootDisplayPlaybackStartPos, &where);
    if (CdControlB(CdlSetmode, &mode, nullptr) != 1 || BootDisplay_SetCdFilter(0) != 0 ||
        CdControlB(CdlSetloc, reinterpret_cast<uint8_t*>(&where), nullptr) != 1 ||
        BootDisplay_IssuePlaybackRead(200, CdlReadS) != 0) {
        // Undoes the set-up so far. The active mark was never set, so BootDisplay_DetachPlayback
        // would not remove the source itself.
        CdControlB(CdlStop, nullptr, nullptr);
        LumoAudioGuard guard;
        Lumo_CdSetReadCB(nullptr);
        playbackImage = nullptr;
        return -2;
    }
    {
        LumoAudioGuard guard;
        g_BootDisplayPlaybackActive = 1;
    }
    s_blanks = 0;
    // Takes the place of the game's own vertical-blank callback until
    // BootDisplay_WaitForCdAndRestoreCallbacks puts it back.
    VSyncCallback(BootDisplay_CheckPlaybackTime);
    return 0;
}

// Acts on one blank in 32. It copies the shared values under the lock and releases it before
// failing the scene or sending a drive command.
void BootDisplay_CheckPlaybackTime() {
    if (++s_blanks % kCheckEvery != 0) return;
    VnDisc* image;
    int32_t error, current;
    {
        LumoAudioGuard guard;
        if (!g_BootDisplayPlaybackActive) return;
        image = playbackImage;
        error = playbackError;
        current = g_BootDisplayPlaybackCurrentPos;
    }
    if (error || image != g_CdImage) {
        BootDisplay_Fail();
        return;
    }
    if (current < g_BootDisplayPlaybackEndPos) {
        uint8_t result[8] = {};
        if (CdControlB(CdlGetlocL, nullptr, result) != 1) {
            BootDisplay_Fail();
            return;
        }
        g_BootDisplayReportedPos = CdPosToInt(reinterpret_cast<const CdlLOC*>(result));
    } else {
        // Reached again at every later check until playback is detached, so whatever is done here
        // must bear repeating.
        g_BootDisplayPlaybackEnded = 1;
        Spu_SetVoiceVolume(0);
    }
}
