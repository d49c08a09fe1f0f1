// The picture states of both presentations frame by frame, back and
// forward, the size word's limits, the decode bounded by the block, the load
// area's limits and the end of image mode.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "boot_display_fixture.h"
#include "boot/field/boot.h"
#include "field/harness.h"
#include "scratch_dir.h"
#include "time/game_time.h"

namespace bootdisplay {
namespace {

// The 16-bit video-memory units of a flat picture of `level`, decoded by the
// movie decoder as the scene decodes it: three bytes a pixel (24-bit) or one
// unit a pixel (15-bit).
std::vector<uint16_t> FlatUnits(uint32_t level, bool rgb24) {
    static uint32_t runlength[1 + 480];
    WriteFlatRunLength(runlength, level);
    std::vector<uint32_t> out(15360);
    DecDCTReset(1);
    DecDCTin(runlength, rgb24 ? 1 : 0);
    DecDCTout(out.data(), rgb24 ? 15360 : 10240);
    const auto* units = reinterpret_cast<const uint16_t*>(out.data());
    return std::vector<uint16_t>(units, units + 3);
}

struct Frame {
    uint32_t counter;
    int32_t state;
    int timer;
    int index;
};

class PictureTest : public BootDisplayTest {
protected:
    void EachFrame() override {
        frames_log_.push_back({g_BootDisplayFrameCounter, g_BootDisplayState, g_BootDisplayStateTimer,
                               g_BootDisplayBufferIndex});
        BootDisplayTest::EachFrame();
    }
    // The first frame of the log at `counter`.
    const Frame& At(uint32_t counter) {
        for (const Frame& f : frames_log_)
            if (f.counter == counter) return f;
        static Frame none{0, -9, -9, -9};
        return none;
    }
    std::vector<Frame> frames_log_;
};

// Enough lines to keep the text on screen for `frames` frames.
std::vector<std::string> LongText(int frames) { return std::vector<std::string>(frames / 18 + 14, "Xy"); }

TEST_F(PictureTest, ImageModeDecodesUploadsAndSwapsOnThe450FrameCadence) {
    g_GameStateBlock.flags = 0x10000;
    SetLines(LongText(1000));
    g_decoder.split = true;  // the first picture in two calls
    const std::vector<uint16_t> grey0 = FlatUnits(8, true), grey1 = FlatUnits(12, true);
    ASSERT_NE(grey0, grey1);
    frame_hook_ = [&] {
        if (g_BootDisplayFrameCounter == 440) {
            // Picture 0 lies in the other canvas, centred, 160 x 120.
            const std::vector<uint16_t> v = Vram(512 + 120, 256 + 52, 240, 120);
            EXPECT_EQ(std::set<uint16_t>(v.begin(), v.end()), std::set<uint16_t>(grey0.begin(), grey0.end()));
            EXPECT_EQ(Vram(512 + 119, 256 + 52, 1, 1)[0], 0);
            EXPECT_EQ(Vram(512 + 360, 256 + 52, 1, 1)[0], 0);
            EXPECT_EQ(Vram(512 + 120, 256 + 51, 1, 1)[0], 0);
            EXPECT_EQ(Vram(512 + 120, 256 + 172, 1, 1)[0], 0);
        }
        if (g_BootDisplayFrameCounter == 451) {
            // The front frame is now picture 0 (letters aside, at pen 24).
            const BootRgb24Pixel* f = g_BootDisplayImageBuffers[1].pixels;
            const BootRgb24Pixel p = f[100 * 320 + 150];
            const auto* want = reinterpret_cast<const uint8_t*>(grey0.data());
            EXPECT_EQ(p.red, want[0]);
            EXPECT_EQ(p.green, want[1]);
            EXPECT_EQ(p.blue, want[2]);
            EXPECT_EQ(f[100 * 320 + 79].red, 0);
        }
    };
    stop_after_ = 1400 - 420 + 1;
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);

    struct Want {
        uint32_t counter;
        int32_t state;
        int timer, index;
    } wants[] = {
        {420, 1, 0, 0},   // first chunk decoded
        {421, 2, 0, 0},   // the rest
        {422, 3, 0, 0},   // fed to the movie decoder
        {423, 4, 0, 0},   // collected
        {424, 4, 0, 0},   // first column up
        {432, 4, 0, 0},
        {433, 5, 0, 0},   // the tenth column up
        {449, 5, 0, 0},
        {450, 6, 0, 0},   // its time: shown at this frame's end
        {451, 2, 1, 1},   // the next picture, into the other canvas
        {462, 4, 1, 1},   // one call, one frame sooner than the split first
        {463, 5, 1, 1},
        {899, 5, 1, 1},
        {900, 6, 1, 1},
        {901, 2, 2, 0},
        {1350, 6, 2, 0},
        {1351, 2, 3, 1},
    };
    for (const Want& w : wants) {
        const Frame& f = At(w.counter);
        EXPECT_EQ(f.state, w.state) << w.counter;
        EXPECT_EQ(f.timer, w.timer) << w.counter;
        EXPECT_EQ(f.index, w.index) << w.counter;
    }
    EXPECT_EQ(g_decoder.continuations, 1);
    ASSERT_GE(g_decoder.starts.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_decoder.starts[size_t(i)].first,
                                          reinterpret_cast<const uint32_t*>(g_BootDisplayCreditImages[i]));
}

TEST_F(PictureTest, ThePictureDecodeIsBoundedByTheBlocksEnd) {
    g_GameStateBlock.flags = 0x10000;
    SetLines(LongText(100));
    stop_after_ = 2;
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    ASSERT_FALSE(g_decoder.starts.empty());
    // The block is 0x20000 bytes; picture 0 lies at kPicturesAt.
    EXPECT_EQ(g_decoder.starts[0].second, size_t(0x20000 - kPicturesAt));
}

TEST_F(PictureTest, TheSizeWordMustBeNonZeroAndAtMost10751) {
    struct Case {
        uint32_t word;
        int result;
    } cases[] = {{0, -3}, {1, 0}, {10751, 0}, {10752, -3}, {0xFFFF, -3}};
    for (const Case& c : cases) {
        BootDisplay_ResetForTest();
        g_GameStateBlock.flags = 0x10000;
        g_decoder = DecoderLog{};
        SetLines(LongText(100));
        SetPicture(0, c.word, 20);
        frames_ = 0;
        stop_after_ = 3;
        EXPECT_EQ(BootDisplay_RunDisplay(), c.result) << c.word;
        EXPECT_EQ(g_decoder.starts.size(), c.result == 0 ? 1u : 0u) << c.word;
        EXPECT_EQ(g_GameStateBlock.flags & 0x10000, 0u) << "cleared at the end";
    }
}

TEST_F(PictureTest, ARefusedBitstreamEndsTheSceneWithFailure) {
    g_GameStateBlock.flags = 0x10000;
    SetLines(LongText(100));
    SetPicture(0, 100, 0xFFFF);
    stop_after_ = 10;
    EXPECT_EQ(BootDisplay_RunDisplay(), -3);
    EXPECT_EQ(g_BootDisplayState, -1);
    EXPECT_EQ(g_BootDisplayDone, -1);
}

TEST_F(PictureTest, BackAndForwardNeedBit31) {
    g_GameStateBlock.flags = 0x10000;
    ASSERT_EQ(g_BootDisplayImageCallbacks.init(), 0);
    struct Case {
        uint32_t held, pressed;
        int timer;
        int want_timer;
        bool restarted;
    } cases[] = {
        {0x80000000, 0x2000000, 5, 6, true},    // forward
        {0x80000000, 0x1000000, 5, 4, true},    // back
        {0x00000000, 0x2000000, 5, 5, false},   // no bit 31: nothing
        {0x7FFFFFFF, 0x1000000, 5, 5, false},
        {0x80000000, 0x2000000, 30, 30, false}, // the last picture
        {0x80000000, 0x2000000, 29, 30, true},
        {0x80000000, 0x1000000, 0, 0, false},   // the first
        {0x80000000, 0x3000000, 7, 7, true},    // both: back, then forward
    };
    for (const Case& c : cases) {
        g_BootDisplayState = 5;
        g_BootDisplayStateTimer = int16_t(c.timer);
        g_BootDisplayFrameCounter = 451;
        g_FieldPadBits = c.held | c.pressed;
        g_FieldPadPressed = c.pressed;
        g_decoder = DecoderLog{};
        g_BootDisplayImageCallbacks.text();
        EXPECT_EQ(g_BootDisplayStateTimer, c.want_timer) << c.timer << " " << std::hex << c.held;
        // A restart decodes the chosen picture at once.
        EXPECT_EQ(g_BootDisplayState, c.restarted ? 2 : 5) << c.timer;
        if (c.restarted) {
            ASSERT_EQ(g_decoder.starts.size(), 1u);
            EXPECT_EQ(g_decoder.starts[0].first,
                      reinterpret_cast<const uint32_t*>(g_BootDisplayCreditImages[c.want_timer]));
        }
    }
}

TEST_F(PictureTest, TheLastPictureIsShownAndThenNoMore) {
    g_GameStateBlock.flags = 0x10000;
    ASSERT_EQ(g_BootDisplayImageCallbacks.init(), 0);
    g_BootDisplayStateTimer = 30;
    g_BootDisplayState = 6;
    EXPECT_EQ(g_BootDisplayImageCallbacks.present(), 0);
    EXPECT_EQ(g_BootDisplayState, 7);
    EXPECT_EQ(g_BootDisplayBufferIndex, 1);
    g_BootDisplayStateTimer = 29;
    g_BootDisplayState = 6;
    EXPECT_EQ(g_BootDisplayImageCallbacks.present(), 0);
    EXPECT_EQ(g_BootDisplayState, 0);
    EXPECT_EQ(g_BootDisplayStateTimer, 30);
}

TEST_F(PictureTest, TheLoadAreaLimitsOfBothModes) {
    constexpr uint32_t kSpriteLargest = (0x100000 - 378176 - 1) / 2048 * 2048;
    struct Case {
        uint32_t flags, scene_bytes;
        bool loads;
    } cases[] = {
        {0x10000, 0x77800, true},
        {0x10000, 0x77800 + 2048, false},
        {0x10000, 0x6000, true},
        {0x10000, 0x5000, false},  // no room for the font
        {0x20000, kSpriteLargest, true},
        {0x20000, kSpriteLargest + 2048, false},
    };
    for (const Case& c : cases) {
        BootDisplay_ResetForTest();
        g_GameStateBlock.flags = c.flags;
        SetSceneBytes(c.scene_bytes);
        BootDisplayCallbacks& table = (c.flags & 0x10000) ? g_BootDisplayImageCallbacks : g_BootDisplaySpriteCallbacks;
        EXPECT_EQ(table.init(), 0) << std::hex << c.scene_bytes;
        EXPECT_EQ(g_BootDisplayState, c.loads ? 0 : -1) << std::hex << c.scene_bytes;
        EXPECT_EQ(g_BootDisplayDone, c.loads ? 0 : -1) << std::hex << c.scene_bytes;
    }
    // In the loop a refused block ends the scene with -3.
    BootDisplay_ResetForTest();
    g_GameStateBlock.flags = 0x10000;
    SetSceneBytes(0x77800 + 2048);
    EXPECT_EQ(BootDisplay_RunDisplay(), -3);
    g_CdLoadAreaBase = nullptr;
    g_GameStateBlock.flags = 0x10000;
    SetSceneBytes(0x20000);
    EXPECT_EQ(BootDisplay_RunDisplay(), -3);
}

TEST_F(PictureTest, ImageModeEndsWithTheGamesVerticalBlankWorkInstalled) {
    g_GameStateBlock.flags = 0x10000;
    SetLines({"Z"});
    VSyncCallback(nullptr);
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    // The game's vertical-blank callback is back after the shutdown step.
    EXPECT_EQ(VSyncCallback(nullptr), Boot_VsyncCallback);
    EXPECT_EQ(g_GameStateBlock.flags & 0x10000, 0u);
}

// Image mode's end puts the game's display back without starting the
// run-time a second time: a host-driven run keeps its audio capture.
TEST_F(PictureTest, ImageModesEndLeavesTheHostsAudioCaptureAlone) {
    const testenv::ScratchDir dir("vn-boot-display");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "audio.raw";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("held", f);
    std::fclose(f);
    const int32_t saved_active = g_BootHostActive;
    const char* const saved_path = g_BootHostAudioPath;
    FILE* const saved_file = g_BootHostAudioFile;
    g_BootHostActive = 1;
    g_BootHostAudioPath = path.c_str();
    Boot_SetAtExitRegistrarForTest([](void (*)()) { return 0; });
    g_GameStateBlock.flags = 0x10000;
    SetLines({"Z"});
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    EXPECT_EQ(g_BootHostAudioFile, saved_file);
    g_BootHostActive = saved_active;
    g_BootHostAudioPath = saved_path;
    g_BootHostAudioFile = saved_file;
    Boot_SetAtExitRegistrarForTest([](void (*fn)()) { return std::atexit(fn); });
    EXPECT_EQ(std::filesystem::file_size(path), 4u) << "the capture so far is kept";
    // The game's 15-bit display is back.
    DISPENV disp;
    GetDispEnv(&disp);
    EXPECT_EQ(disp.isrgb24, 0);
}

// Sprite mode's states, driven frame by frame as the scene's loop does.
class SpritePictureTest : public PictureTest {
protected:
    void Step() {
        g_BootDisplaySpriteCallbacks.step();
        g_BootDisplaySpriteCallbacks.text();
        frames_log_.push_back({g_BootDisplayFrameCounter, g_BootDisplayState, g_BootDisplayStateTimer,
                               g_BootDisplayImageBrightness});
        ASSERT_EQ(g_BootDisplaySpriteCallbacks.present(), 0);
        ++g_BootDisplayFrameCounter;
    }
};

TEST_F(SpritePictureTest, PicturesFadeOutAt357AndTheNextStartsAt0UntilPicture29) {
    g_GameStateBlock.flags = 0x20000;
    ASSERT_EQ(g_BootDisplaySpriteCallbacks.init(), 0);
    g_BootDisplayFrameCounter = 420;
    for (int i = 0; i < 1400 - 420; ++i) Step();
    // (index field holds the brightness here)
    struct Want {
        uint32_t counter;
        int32_t state;
        int timer, brightness;
    } wants[] = {
        {420, 2, 0, 4},   {422, 4, 0, 12},   {431, 4, 0, 48},  {432, 5, 0, 52},
        {450, 0, 1, 0},   // shown, dark, the next decoding
        {451, 2, 1, 4},   {481, 5, 1, 124},  {482, 5, 1, 128}, {806, 5, 1, 128},
        {807, 5, 1, 128}, // its fade-out starts here
        {808, 5, 1, 124}, {838, 5, 1, 4},    {839, 5, 1, 0},   {899, 5, 1, 0},
        {900, 0, 2, 0},
    };
    for (const Want& w : wants) {
        const Frame& f = At(w.counter);
        EXPECT_EQ(f.state, w.state) << w.counter;
        EXPECT_EQ(f.timer, w.timer) << w.counter;
        EXPECT_EQ(f.index, w.brightness) << w.counter;
    }
    // The 15-bit pictures went up as ten 16 x 128 columns into the canvases
    // in turn: picture 2 (level 16) at (512, 256), picture 3 (20) at (512, 0).
    for (const auto& [y, level] : {std::pair{0, 20u}, {256, 16u}}) {
        const std::vector<uint16_t> v = Vram(512, int16_t(y), 160, 128);
        EXPECT_EQ(std::set<uint16_t>(v.begin(), v.end()), std::set<uint16_t>{FlatUnits(level, false)[0]}) << y;
        EXPECT_EQ(Vram(512 + 160, int16_t(y), 1, 1)[0], 0) << y;
    }

    // After picture 29 it stays.
    g_BootDisplayStateTimer = 29;
    g_BootDisplayState = 5;
    g_BootDisplayFrameCounter = 450 * 40;
    Step();
    EXPECT_EQ(g_BootDisplayState, 7);
    for (int i = 0; i < 900; ++i) Step();
    EXPECT_EQ(g_BootDisplayState, 7);
    EXPECT_EQ(g_BootDisplayStateTimer, 29);
}

TEST_F(SpritePictureTest, APictureCornerFollowsItsIndexAndAFullBufferFails) {
    g_GameStateBlock.flags = 0x20000;
    ASSERT_EQ(g_BootDisplaySpriteCallbacks.init(), 0);
    // 300 packets fit; the 301st fails the scene.
    g_BootDisplaySpriteCallbacks.step();
    for (int i = 0; i < BOOT_DISPLAY_SPRITE_CAPACITY; ++i) g_BootDisplaySpriteCallbacks.glyph(i % 300, 10, 'A');
    EXPECT_EQ(g_BootDisplayState, 0);
    g_BootDisplaySpriteCallbacks.glyph(0, 10, 'A');
    EXPECT_EQ(g_BootDisplayState, -1);
    EXPECT_EQ(g_BootDisplayDone, -1);
}

}  // namespace
}  // namespace bootdisplay
