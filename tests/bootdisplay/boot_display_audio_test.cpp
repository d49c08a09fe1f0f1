// The boot display's disc audio: the file and its ring, the stream start in
// mode 0xC8, the sector source under the real drive and XA decoder, the
// 32-blank check, the detach, and the scene's end waiting for the audio.
#include "boot_display_fixture.h"
#include "lumo/cd_audio.h"
#include "orka/orka_internal.h"
#include "time/game_time.h"

namespace bootdisplay {
namespace {

bool EveryThirdIsData(uint32_t i) { return i % 3 != 2; }
bool AllAudio(uint32_t) { return true; }

// Pulls a video frame's worth of disc audio; false once the stream stopped.
bool PullFrame() {
    int16_t buf[735 * 2];
    LumoAudioGuard guard;
    return Lumo_CdPullSamples(buf, 735) == 735;
}

LumoKernelHandler InstalledVBlank() {
    const LumoKernelHandler current = VSyncCallback(nullptr);
    VSyncCallback(current);
    return current;
}

class AudioTest : public BootDisplayTest {};

TEST_F(AudioTest, TheFileMustBeAFileOfASectorWithRoomForItsRing) {
    struct Case {
        const char* what;
        bool disc;
        const char* path;
        uint32_t sectors, scene_bytes;
        int result;
    } cases[] = {
        {"no disc", false, "CREDIT.XA", 4, 0x20000, -1},
        {"no path", true, nullptr, 4, 0x20000, -1},
        {"missing", true, "NONE.XA", 4, 0x20000, -1},
        {"a directory", true, "SUB", 4, 0x20000, -2},
        {"empty", true, "CREDIT.XA", 0, 0x20000, -2},
        {"ring ends at 0xFC000", true, "\\CREDIT.XA;1", 4, 0xC3800, 0},
        {"ring past 0xFC000", true, "CREDIT.XA", 4, 0xC4000, -2},
    };
    for (const Case& c : cases) {
        if (disc_.stream) vn_disc_close(&disc_);
        g_CdImage = nullptr;
        if (c.disc) MakeRawDisc(c.sectors, AllAudio);
        g_BootDisplayPlaybackFilePath = c.path;
        SetSceneBytes(c.scene_bytes);
        EXPECT_EQ(BootDisplay_InitPlaybackFile(), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(g_BootDisplayPlaybackStartPos, 20) << c.what;
            EXPECT_EQ(g_BootDisplayPlaybackEndPos, 24) << c.what;
            EXPECT_EQ(g_BootDisplayPlaybackSectorBuffer, g_load + c.scene_bytes + 105 * 2048) << c.what;
        }
    }
}

TEST_F(AudioTest, APlainImageCannotStreamAudioSoTheSceneEndsWithMinus2) {
    MakePlainDisc(8);
    SetLines({"A"});
    g_GameStateBlock.flags = 0x20000;
    EXPECT_EQ(BootDisplay_RunDisplay(), -2);
    EXPECT_EQ(g_BootDisplayPlaybackActive, 0);
    EXPECT_EQ(BootDisplay_PlaybackView().image, nullptr);
    EXPECT_EQ(InstalledVBlank(), Boot_VsyncCallback);
    EXPECT_EQ(frames_, 0) << "no frame ran";
}

TEST_F(AudioTest, AudioSectorsPlayDataSectorsFillTheRingAndTheEndIsNoticedEvery32Blanks) {
    MakeRawDisc(24, EveryThirdIsData);
    ASSERT_EQ(BootDisplay_InitPlaybackFile(), 0);
    ASSERT_EQ(BootDisplay_StartPlayback(), 0);
    EXPECT_EQ(g_BootDisplayPlaybackActive, 1);
    EXPECT_EQ(CdMode(), 0xC8);
    EXPECT_EQ(InstalledVBlank(), BootDisplay_CheckPlaybackTime);

    // Before the end the 32nd blank records the drive's position.
    ASSERT_TRUE(PullFrame());
    for (int i = 0; i < 31; ++i) BootDisplay_CheckPlaybackTime();
    EXPECT_EQ(g_BootDisplayReportedPos, 20) << "the file's start until the drive is asked";
    BootDisplay_CheckPlaybackTime();
    EXPECT_GT(g_BootDisplayPlaybackCurrentPos, 20);
    EXPECT_EQ(g_BootDisplayReportedPos, g_BootDisplayPlaybackCurrentPos - 1);
    EXPECT_EQ(g_BootDisplayPlaybackEnded, 0);

    int frames = 0;
    while (PullFrame() && frames < 1000) ++frames;
    ASSERT_LT(frames, 1000);
    const BootDisplayPlaybackView view = BootDisplay_PlaybackView();
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(view.error, 0);
    EXPECT_EQ(view.current, 44);
    EXPECT_EQ(g_BootDisplayPlaybackAltCount, 16);
    EXPECT_EQ(g_BootDisplayPlaybackReadCount, 8);
    EXPECT_EQ(g_BootDisplayPlaybackRingIndex, 0);
    // Ring slot k holds data sector 3k + 2 of the file.
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t* slot = g_BootDisplayPlaybackSectorBuffer + 2048 * k;
        EXPECT_EQ(slot[0], uint8_t(3 * k + 2)) << k;
        EXPECT_EQ(slot[2047], uint8_t(3 * k + 2 + 2047)) << k;
    }

    Spu_SetVoiceVolume(144);
    for (int i = 0; i < 31; ++i) BootDisplay_CheckPlaybackTime();
    EXPECT_EQ(g_BootDisplayPlaybackEnded, 0) << "only every 32nd blank looks";
    BootDisplay_CheckPlaybackTime();
    EXPECT_EQ(g_BootDisplayPlaybackEnded, 1);
    EXPECT_EQ(g_OrkaCdVolume.val0, 0);
    EXPECT_EQ(g_OrkaCdVolume.val2, 0);
    EXPECT_EQ(g_BootDisplayState, 0);

    EXPECT_EQ(BootDisplay_WaitForCdAndRestoreCallbacks(), 0);
    EXPECT_EQ(g_BootDisplayPlaybackActive, 0);
    EXPECT_EQ(InstalledVBlank(), Boot_VsyncCallback);
    EXPECT_FALSE(PullFrame()) << "the drive stopped";
}

TEST_F(AudioTest, TheSourceServesOnlyWholeSectorsOfTheAttachedImage) {
    MakeRawDisc(6, AllAudio);
    ASSERT_EQ(BootDisplay_InitPlaybackFile(), 0);
    ASSERT_EQ(BootDisplay_StartPlayback(), 0);
    uint8_t buffer[2352];
    LumoCdRead request{20, 2352, buffer};
    EXPECT_EQ(BootDisplay_StepPlaybackTransfer(&request), 2352);
    request.size = 2048;
    EXPECT_EQ(BootDisplay_StepPlaybackTransfer(&request), -1);
    request.size = 2352;
    request.sector = 26;
    EXPECT_EQ(BootDisplay_StepPlaybackTransfer(&request), -1);
    EXPECT_EQ(BootDisplay_PlaybackView().ended, 1);
    EXPECT_EQ(BootDisplay_PlaybackView().error, 0);
    request.sector = 19;  // before the file: a read error
    EXPECT_EQ(BootDisplay_StepPlaybackTransfer(&request), -1);
    EXPECT_EQ(BootDisplay_PlaybackView().error, 1);
    for (int i = 0; i < 32; ++i) BootDisplay_CheckPlaybackTime();
    EXPECT_EQ(g_BootDisplayState, -1) << "an error ends the scene";
}

TEST_F(AudioTest, AnotherDiscImageEndsTheSceneWithFailure) {
    MakeRawDisc(6, AllAudio);
    ASSERT_EQ(BootDisplay_InitPlaybackFile(), 0);
    ASSERT_EQ(BootDisplay_StartPlayback(), 0);
    VnDisc other;
    g_CdImage = &other;
    for (int i = 0; i < 32; ++i) BootDisplay_CheckPlaybackTime();
    EXPECT_EQ(g_BootDisplayState, -1);
    EXPECT_EQ(g_BootDisplayDone, -1);
    g_CdImage = &disc_;
}

// The scene without pictures: done once the text has gone and the audio has
// ended, whichever comes last. The host's vertical blank is played by the
// frame hook: a frame of audio and one blank.
TEST_F(AudioTest, WithoutPicturesTheSceneWaitsForTextAndAudio) {
    struct Case {
        uint32_t sectors;
        int lines;
        bool audio_last;
    } cases[] = {{120, 1, true}, {12, 20, false}};
    for (const Case& c : cases) {
        BootDisplay_ResetForTest();
        if (disc_.stream) vn_disc_close(&disc_);
        MakeRawDisc(c.sectors, AllAudio);
        SetLines(std::vector<std::string>(size_t(c.lines), "Ab"));
        g_GameStateBlock.flags = 0;
        frames_ = 0;
        int text_gone = 0, audio_ended = 0;
        frame_hook_ = [&] {
            if (frames_ == 1) {
                EXPECT_EQ(g_OrkaCdVolume.val0, 218);
            }
            PullFrame();
            BootDisplay_CheckPlaybackTime();
            if (!audio_ended && g_BootDisplayPlaybackEnded) audio_ended = frames_;
            // The row this frame's first line was drawn at (the step is done).
            const int top = (g_BootDisplayTextScrollX + 256) >> 8;
            if (!text_gone && top + 18 * (c.lines - 1) < -7) text_gone = frames_;
        };
        stop_after_ = 5000;
        EXPECT_EQ(BootDisplay_RunDisplay(), 0);
        ASSERT_GT(text_gone, 0);
        ASSERT_GT(audio_ended, 0);
        if (c.audio_last) {
            EXPECT_GT(audio_ended, text_gone);
            EXPECT_EQ(frames_, audio_ended + 1);
        } else {
            EXPECT_LT(audio_ended, text_gone);
            EXPECT_LE(frames_, text_gone + 2);
        }
        EXPECT_EQ(InstalledVBlank(), Boot_VsyncCallback);
        EXPECT_TRUE(g_decoder.starts.empty()) << "no picture is decoded";
    }
}

// With pictures, after the text the block fades in, holds at full level
// until the audio has ended and a button is held, then fades out.
TEST_F(AudioTest, WithPicturesTheBlockWaitsForTheAudioAndAButton) {
    MakeRawDisc(12, AllAudio);
    SetLines({"Ab"});
    g_GameStateBlock.flags = 0x20000;
    int press_at = 0, ended_at = 0;
    frame_hook_ = [&] {
        if (frames_ == 1) {
            EXPECT_EQ(g_OrkaCdVolume.val0, 144);
        }
        PullFrame();
        BootDisplay_CheckPlaybackTime();
        if (!ended_at && g_BootDisplayPlaybackEnded) ended_at = frames_;
        // A button from frame 600 on: long after the fade-in and the audio.
        g_FieldPadBits = frames_ >= 600 ? 0x20000000 : 0;
        if (frames_ == 600) press_at = frames_;
    };
    stop_after_ = 5000;
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    ASSERT_GT(ended_at, 0);
    EXPECT_LT(ended_at, 600);
    // Seen in the frame after the press, then 64 steps of 4 down from 255.
    EXPECT_EQ(frames_, press_at + 1 + 64 + 1);
}

}  // namespace
}  // namespace bootdisplay

namespace bootdisplay {
namespace {

// The drive's XA filter (file, channel), as its position query reports it.
std::pair<int, int> Filter() {
    uint8_t result[8] = {};
    EXPECT_EQ(CdControlB(CdlGetlocL, nullptr, result), 1);
    return {result[4], result[5]};
}

TEST_F(AudioTest, TheFilterSelectsAChannelOfFile1) {
    for (uint32_t channel : {0u, 1u, 255u}) {
        EXPECT_EQ(BootDisplay_SetCdFilter(channel), 0);
        EXPECT_EQ(Filter(), std::make_pair(1, int(channel)));
    }
    EXPECT_EQ(BootDisplay_SetCdFilter(256), -1);
    EXPECT_EQ(Filter(), std::make_pair(1, 255)) << "unchanged";
}

TEST_F(AudioTest, InImageModeL1AndR1PickTheChannel) {
    g_GameStateBlock.flags = 0x10000;
    SetLines(std::vector<std::string>(10, "Ab"));
    BootDisplay_SetCdFilter(7);
    std::vector<std::pair<int, int>> seen;
    frame_hook_ = [&] {
        // Pressed at frames 3 (L1) and 6 (R1); each read before the next press.
        if (frames_ == 3) g_FieldPadPressed = 0x4000000;
        if (frames_ == 6) g_FieldPadPressed = 0x8000000;
        if (frames_ == 4 || frames_ == 7) {
            g_FieldPadPressed = 0;
            seen.push_back(Filter());
        }
    };
    stop_after_ = 8;
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
}

}  // namespace
}  // namespace bootdisplay
