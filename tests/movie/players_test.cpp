// The movie players on small raw discs: opening (folders, first-frame checks),
// frame assembly, the audio fade, slice uploads into both pages, depth flips,
// the title player's skip, video-memory parking and the audio sector source.
//
// Frames here carry their own tiny bitstream, turned into run-length words by
// the players' decoder seam: every macroblock's six blocks hold one DC value
// (quantiser 0) and an end code, so each frame decodes into a flat colour the
// movie decoder really computes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "boot/field/game_state.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "libpress/libpress.h"
#include "menu/menu.h"
#include "menu_memcard/video.h"
#include "menu_memcard/video_playback.h"
#include "movie_disc.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "pacing_fake.h"
#include "platform/render/gpu_queue.h"

namespace {

using movietest::Append;
using movietest::AudioRaw;
using movietest::DiscFile;
using movietest::Frame;
using movietest::MovieDisc;
using movietest::Sector;
using movietest::VideoSector;

// ---- Video memory as the graphics library's operations leave it ----------

std::vector<uint16_t> g_vram(1024 * 512);
// Clear only records its rectangle here and leaves g_vram as it is, so pixel checks see uploads
// alone.
std::vector<RECT> g_clears;
std::vector<std::array<int, 6>> g_moves;  // from x, y, w, h, to x, y
// One upload is one slice of a frame, so the difference across a step tells how many slices it
// sent.
int g_loads = 0;

// Runs a queued operation at once instead of queueing it, so an upload is in g_vram when the
// player's call returns and the tests need no waiting. The unnamed argument is not needed, as the
// packet is used where it lies and never copied.
int RunNow(GpuQueueOp exec, uintptr_t p1, int, uintptr_t p2) { return exec(p1, p2); }
int RunNow3(GpuQueueOp exec, uintptr_t p1, uintptr_t p2) { return exec(p1, p2); }
int Clear(uintptr_t rect, uintptr_t) {
    g_clears.push_back(*reinterpret_cast<const RECT*>(rect));
    return 0;
}
// Copies a row-major block of r.w by r.h pixels. The masks wrap coordinates at the edges of the
// 1024 x 512 memory, so column 1030 lands in column 6 and no upload can write outside the vector.
int Load(uintptr_t rect, uintptr_t pixels) {
    const RECT r = *reinterpret_cast<const RECT*>(rect);
    const auto* p = reinterpret_cast<const uint16_t*>(pixels);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) g_vram[size_t((r.y + y) & 511) * 1024 + size_t((r.x + x) & 1023)] = p[y * r.w + x];
    ++g_loads;
    return 0;
}
// Reads a move packet without moving pixels. After two skipped 64-bit words, words[1] holds the
// source, words[2] the destination and words[3] the size, each with x or width in the low 16 bits
// and y or height in the next 16. A destination word of 0x01000200 is x 512, y 256. The size is
// stored before the destination, to match the order of g_moves.
int Move(uintptr_t packet, uintptr_t) {
    const auto* words = reinterpret_cast<const uint64_t*>(packet) + 2;
    const auto lo = [](uint64_t w) { return int(int16_t(w & 0xFFFF)); };
    const auto hi = [](uint64_t w) { return int(int16_t((w >> 16) & 0xFFFF)); };
    g_moves.push_back({lo(words[1]), hi(words[1]), lo(words[3]), hi(words[3]), lo(words[2]), hi(words[2])});
    return 0;
}
// This and the stubs below stand in for the entries of the graphics table whose effect no test
// looks at; the zero they return lets the callers go on at once.
int Nothing(uintptr_t, uintptr_t) { return 0; }
void NoCtl(uint32_t) {}
int Zero() { return 0; }
int ZeroN(int) { return 0; }
int NoOtc(OT_TYPE*, int) { return 0; }
uint32_t NoStatus() { return 0; }
int NoCwb(const void*, int) { return 0; }

// Unlike Load this does not wrap, so x must stay below 1024 and y below 512.
uint16_t Pixel(int x, int y) { return g_vram[size_t(y) * 1024 + size_t(x)]; }

// ---- The frames' own bitstream ----------------------------------------------

// A frame's body: the DC value of its blocks and its macroblock count; a DC
// of 0x3FF marks a frame that does not decode, 0x3FE one whose run-length
// words end inside a macroblock (the movie decoder refuses it).
std::vector<uint8_t> Body(uint16_t dc, uint16_t macroblocks) {
    // Low byte first, so Body(7, 4) is 07 00 04 00. Frame puts it behind the first halfword of the
    // payload, where TestDecoder finds the DC value in h[1] and the macroblock count in h[2].
    return {uint8_t(dc), uint8_t(dc >> 8), uint8_t(macroblocks), uint8_t(macroblocks >> 8)};
}

int g_decodes = 0;
int g_skipAtFrame = -1;  // the frame from which the pad holds Start

// Stands in for the bitstream decoder of both players: it turns a body into a header word and one
// word per block. Four macroblocks give 24 words and the header 0x38000018. It is also the hook
// for pressing Start, because MenuCard_PlayVideo runs its own loop and gives a test no other
// moment to act.
int32_t TestDecoder(const uint32_t* input, size_t input_bytes, uint32_t* output, const uint32_t*) {
    ++g_decodes;
    // Three halfwords are read below, so a shorter input is refused before the copy.
    if (input_bytes < 6) return -1;
    uint16_t h[3];
    std::memcpy(h, input, sizeof h);
    if (h[1] == 0x3FF) return -1;
    // Three words are three of the six blocks of a macroblock, so this output passes as a
    // bitstream result and fails only later, in the movie decoder.
    const uint32_t words = h[1] == 0x3FE ? 3 : uint32_t(h[2]) * 6;
    output[0] = 0x38000000u | words;  // decode, 15-bit: the header the bitstream decoder writes
    // The low halfword is the DC value with quantiser 0 in its upper six bits, the high halfword
    // the end code 0xFE00. A DC of 87 becomes 0xFE000057.
    for (uint32_t k = 0; k < words; ++k) output[1 + k] = (h[1] & 0x3FFu) | 0xFE000000u;
    if (g_skipAtFrame >= 0 && g_GameState.scene_audio.movie_frame >= g_skipAtFrame) {
        g_PadPackets[0].header = 0x00FF;  // no pad: the field reads Start once
    }
    return 0;
}

// The DC value of frame f: frames next to each other differ.
uint16_t Dc(int f) { return uint16_t(50 + (f * 37) % 400); }

// A silent movie (unless `audio`: an audio sector before each frame) of
// `count` frames numbered from 1, `width` x `height`.
std::vector<Sector> Movie(int count, uint16_t width = 32, uint16_t height = 32, bool audio = false) {
    std::vector<Sector> file;
    // Sizes are rounded up to whole 16-pixel macroblocks: 32 x 32 has 4, 64 x 48 has 12, and a
    // width of 17 would already need two columns.
    const uint16_t mbs = uint16_t(((width + 15) / 16) * ((height + 15) / 16));
    for (int f = 1; f <= count; ++f) {
        // With audio the file begins with an audio sector and has two sectors per frame, which the
        // audio source test counts on.
        if (audio) file.push_back(AudioRaw());
        Append(file, Frame(uint32_t(f), width, height, 1, 8, Body(Dc(f), mbs)));
    }
    return file;
}

// A version 2 frame's bytes as the game's bitstream decoder reads them:
// header (32-bit words it decodes to, the decoder command, the quantiser
// scale, the version), then for each block a raw 10-bit DC and the end of
// block code "10", the end code 0x1FF and zero bits up to 32-bit words, as
// 16-bit little-endian words read from their top bit.
std::vector<uint8_t> V2Frame(int macroblocks, uint16_t dc, uint16_t qscale = 0) {
    std::vector<bool> bits;
    // Appends the lowest `count` bits of a value, the highest of them first, as the decoder reads
    // them.
    const auto put = [&bits](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
    };
    for (int b = 0; b < macroblocks * 6; ++b) {
        put(dc & 0x3FF, 10);
        put(0b10, 2);
    }
    // For 4 macroblocks the 24 blocks take 24 x 12 = 288 bits; the end code makes 298, padded to
    // 320. With the 8 header bytes the frame has 48 bytes.
    put(0x1FF, 10);
    while (bits.size() % 32) bits.push_back(false);
    // Each block decodes to one 32-bit word, its DC halfword and its end halfword, so 4
    // macroblocks make 24. TestDecoder writes the same count.
    const uint16_t count = uint16_t(macroblocks * 6);
    std::vector<uint8_t> out = {uint8_t(count), uint8_t(count >> 8), 0x00, 0x38, uint8_t(qscale), 0, 2, 0};
    // The first bit of each 16 becomes the top bit of the word, which is then stored low byte
    // first. DC 87, the code 10 and the next block's first four bits give 0x15E1, stored as E1 15.
    for (size_t at = 0; at < bits.size(); at += 16) {
        uint16_t word = 0;
        for (size_t i = 0; i < 16; ++i) word = uint16_t(word << 1 | (bits[at + i] ? 1 : 0));
        out.push_back(uint8_t(word));
        out.push_back(uint8_t(word >> 8));
    }
    return out;
}

// Puts the test's operations into the graphics library's table, the test decoder into both players
// and the shared movie state back to its start. Every test may leave a movie prepared or playing,
// since TearDown gives it back.
class MoviePlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole table is kept, so that later tests in the program get the real operations
        // back.
        saved_ = _gpucb;
        _gpucb.addque = RunNow3;
        _gpucb.addque2 = RunNow;
        _gpucb.clr = Clear;
        _gpucb.ctl = NoCtl;
        _gpucb.cwb = NoCwb;
        _gpucb.cwc = Move;
        _gpucb.drs = Nothing;
        _gpucb.dws = Load;
        _gpucb.exeque = Zero;
        _gpucb.getctl = ZeroN;
        _gpucb.otc = NoOtc;
        _gpucb.param = ZeroN;
        _gpucb.reset = ZeroN;
        _gpucb.status = NoStatus;
        _gpucb.sync = ZeroN;
        std::fill(g_vram.begin(), g_vram.end(), 0);
        g_clears.clear();
        g_moves.clear();
        g_loads = 0;
        g_decodes = 0;
        g_skipAtFrame = -1;
        g_GameState.flags = 0;
        g_GameStateBlock.flags = 0;
        g_GameState.scene_audio.movie_active = 0;
        g_GameState.scene_audio.movie_frame = 0;
        g_GameState.scene_audio.movie_wide = 0;
        g_ActiveDrawSlot = 0;
        g_BootHostActive = 0;
        g_PadPackets[0].header = kPadHeaderDigital;
        // Pad buttons read 0 when pressed, so all ones means that nothing is held.
        g_PadPackets[0].buttons = 0xFFFF;
        g_OrkaPlaybackMode = 0;
        g_MenuCardScreenVideo.decodeFrame = TestDecoder;
        g_MenuCardVideo.decodeFrame = TestDecoder;
        // Playing the title movie sets its entry's wide flag, which would otherwise carry over
        // into the next test.
        for (VideoEntry& e : g_MenuCardScreenVideoTable) e.wide = 0;
    }
    // The displays are reset while the test's table is still in place, because giving video memory
    // back issues moves; after the table is restored they would go to the real operations.
    void TearDown() override {
        MenuCard_ResetDisplayState();
        MenuCardFirst_ResetDisplayState();
        g_GameState.scene_audio.movie_active = 0;
        g_MenuCardScreenVideo.decodeFrame = DecDCTvlc2Sized;
        g_MenuCardVideo.decodeFrame = DecDCTvlc2Sized;
        // Takes away the output callback, so that the movie decoder cannot call into a player
        // after its test.
        DecDCToutCallback(nullptr);
        _gpucb = saved_;
    }
    // Prepares the title player's buffers and opens `number`.
    int32_t OpenTitle(int32_t number) {
        uint8_t* buffer = g_MenuCardScreenVideoBuffer;
        // Preparing fails while a movie is already prepared, so a test that opens several must
        // call MenuCard_ResetDisplayState in between. EXPECT is used because ASSERT cannot return
        // from a function with a value.
        EXPECT_EQ(MenuCard_InitVideoBuffers(1, &buffer), 1);
        return MenuCard_OpenVideo(number);
    }

    GpuVtable saved_{};
    // Lives until the fixture is destroyed, after TearDown, so the disc is still bound while the
    // players are reset.
    MovieDisc disc_;
};

// Fixes the layout that the decoder and the slice uploads share. From one buffer come two decode
// buffers of 64000 bytes, a ring of 131072, the table of 69632 and two slices of 11520, each
// starting where the last ends.
TEST_F(MoviePlayersTest, BuffersAreCarvedFromOneOrTwoCallerBuffers) {
    static uint8_t second[kVideoVlcTableBytes + 2 * kVideoSliceBufferBytes];
    uint8_t* one = g_MenuCardScreenVideoBuffer;
    ASSERT_EQ(MenuCard_InitVideoBuffers(1, &one), 1);
    const MoviePlayer& p = g_MenuCardScreenVideo;
    EXPECT_EQ(p.decodeBuffer[1] - one, 64000);
    EXPECT_EQ(p.streamRing - one, 128000);
    // 128000 + 131072 = 259072, and the slices begin another 69632 bytes on, at 328704. A slice of
    // 11520 bytes is 16 columns of 240 lines at 3 bytes a pixel.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(p.vlcTable) - one, 259072);
    EXPECT_EQ(p.sliceBuffer[0] - one, 328704);
    EXPECT_EQ(p.sliceBuffer[1] - one, 340224);
    EXPECT_EQ(g_GameState.scene_audio.movie_active, 1);
    EXPECT_EQ(g_GameState.scene_audio.movie_volume, 152);
    EXPECT_EQ(MenuCard_InitVideoBuffers(1, &one), 0) << "a movie is already prepared";
    MenuCard_ResetDisplayState();
    // With two buffers the second takes the table and both slices, while the decode buffers and
    // the ring stay in the first.
    uint8_t* two[2] = {one, second};
    ASSERT_EQ(MenuCard_InitVideoBuffers(2, two), 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(p.vlcTable), second);
    EXPECT_EQ(p.sliceBuffer[1] - second, 69632 + 11520);
    // Given back first, so that the refusals below come from the arguments and not from a movie
    // already prepared.
    MenuCard_ResetDisplayState();
    uint8_t* missing[2] = {one, nullptr};
    EXPECT_EQ(MenuCard_InitVideoBuffers(2, missing), 0);
    EXPECT_EQ(MenuCard_InitVideoBuffers(3, two), 0);
    EXPECT_EQ(MenuCard_InitVideoBuffers(1, nullptr), 0);
}

TEST_F(MoviePlayersTest, MoviesUpTo20AreInTheFirstFolderAndLaterOnesInTheSecond) {
    struct Case {
        const char* folder20;
        const char* folder21;
        bool opens;
    };
    // The second case has the same files with the folders exchanged. Nothing may open then, which
    // shows that a player looks in one folder only and does not fall back on the other.
    for (const Case& c : {Case{"FMV1", "FMV2", true}, Case{"FMV2", "FMV1", false}}) {
        SCOPED_TRACE(c.folder20);
        ASSERT_TRUE(disc_.Open({DiscFile{c.folder20, "FMV017B.STR", Movie(3)}, DiscFile{c.folder21, "FMV018.STR", Movie(3)}}));
        for (int32_t number : {20, 21}) {
            EXPECT_EQ(OpenTitle(number) != 0, c.opens) << "title player, movie " << number;
            // Each player gives its buffers back before the other prepares, because a movie
            // already prepared would make the next preparation fail.
            MenuCard_ResetDisplayState();
            uint8_t* buffer = g_MenuCardScreenVideoBuffer;
            MenuCardFirst_InitVideoBuffers(1, &buffer);
            EXPECT_EQ(MenuCardFirst_OpenVideo(number) != 0, c.opens) << "scene player, movie " << number;
            MenuCardFirst_ResetDisplayState();
        }
    }
}

// Each case changes the first frame of movie 0 and says whether it opens.
TEST_F(MoviePlayersTest, TheFirstFrameIsCheckedSectorBySector) {
    struct Case {
        const char* what;
        int sectors;
        // A plain function pointer, so the changes must be lambdas without captures.
        void (*change)(std::vector<VideoSector>& frame);
        bool opens;
    };
    // The limits come in pairs, the last value taken and the first refused. 65 payloads of 2016
    // bytes are 131040 and fit the ring of 131072, while 66 would be 133056. A first word of 15999
    // plus the header word makes 16000 words, exactly the 64000 bytes of a decode buffer. The last
    // case writes the DC value 0x3FF, which TestDecoder refuses.
    const Case cases[] = {
        {"a good frame of two sectors", 2, [](std::vector<VideoSector>&) {}, true},
        {"sectors out of order", 2, [](std::vector<VideoSector>& f) { std::swap(f[0], f[1]); }, false},
        {"a first sector numbered 1", 1, [](std::vector<VideoSector>& f) { f[0].header.secCount = 1; }, false},
        {"a repeated sector number", 2, [](std::vector<VideoSector>& f) { f[1].header.secCount = 0; }, false},
        {"no sectors", 1, [](std::vector<VideoSector>& f) { f[0].header.nSectors = 0; }, false},
        {"65 sectors", 65, [](std::vector<VideoSector>&) {}, true},
        {"66 sectors", 66, [](std::vector<VideoSector>&) {}, false},
        {"size 12", 1, [](std::vector<VideoSector>& f) { f[0].header.frameSize = 12; }, true},
        {"size 11", 1, [](std::vector<VideoSector>& f) { f[0].header.frameSize = 11; }, false},
        {"size past the sectors", 1, [](std::vector<VideoSector>& f) { f[0].header.frameSize = 2017; }, false},
        {"width 320", 1, [](std::vector<VideoSector>& f) { f[0].header.width = 320; }, true},
        {"width 0", 1, [](std::vector<VideoSector>& f) { f[0].header.width = 0; }, false},
        {"width 321", 1, [](std::vector<VideoSector>& f) { f[0].header.width = 321; }, false},
        {"height 240", 1, [](std::vector<VideoSector>& f) { f[0].header.height = 240; }, true},
        {"height 0", 1, [](std::vector<VideoSector>& f) { f[0].header.height = 0; }, false},
        {"height 241", 1, [](std::vector<VideoSector>& f) { f[0].header.height = 241; }, false},
        {"frame number 0x7FFF", 1, [](std::vector<VideoSector>& f) { f[0].header.frameCount = 0x7FFF; }, true},
        {"frame number 0x8000", 1, [](std::vector<VideoSector>& f) { f[0].header.frameCount = 0x8000; }, false},
        {"first word 1", 1, [](std::vector<VideoSector>& f) { f[0].payload[0] = 1, f[0].payload[1] = 0; }, true},
        {"first word 15999", 1, [](std::vector<VideoSector>& f) { f[0].payload[0] = 0x7F, f[0].payload[1] = 0x3E; }, true},
        {"first word 0", 1, [](std::vector<VideoSector>& f) { f[0].payload[0] = 0; }, false},
        {"first word 16000", 1, [](std::vector<VideoSector>& f) { f[0].payload[0] = 0x80, f[0].payload[1] = 0x3E; }, false},
        {"a later sector of another frame", 2, [](std::vector<VideoSector>& f) { f[1].header.frameCount = 9; }, false},
        {"a later sector of another size", 2, [](std::vector<VideoSector>& f) { f[1].header.frameSize = 2016; }, false},
        {"a later sector of another width", 2, [](std::vector<VideoSector>& f) { f[1].header.width = 48; }, false},
        {"a later sector of another height", 2, [](std::vector<VideoSector>& f) { f[1].header.height = 48; }, false},
        {"a later sector of another count", 2, [](std::vector<VideoSector>& f) { f[1].header.nSectors = 3; }, false},
        {"a frame that does not decode", 1, [](std::vector<VideoSector>& f) { f[0].payload[2] = 0xFF, f[0].payload[3] = 3; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body always describes 4 macroblocks, even where a case widens the frame to 320. That
        // still opens, because opening only decodes the bitstream; the movie decoder first sees
        // the words in a step.
        std::vector<VideoSector> frame = Frame(1, 32, 32, uint16_t(c.sectors), 8, Body(7, 4));
        c.change(frame);
        std::vector<Sector> file{AudioRaw()};  // audio before the frame is passed over
        Append(file, frame);
        Append(file, Frame(2, 32, 32, 1, 8, Body(8, 4)));
        ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
        EXPECT_EQ(OpenTitle(0) != 0, c.opens);
        if (c.opens) {
            // State 2 is an open movie, 1 one that is only prepared, 0 none.
            EXPECT_EQ(g_GameState.scene_audio.movie_active, 2);
            EXPECT_EQ(g_GameState.scene_audio.movie_frame, 1);
        }
        MenuCard_ResetDisplayState();
        EXPECT_EQ(g_GameState.scene_audio.movie_active, 0);
    }
}

TEST_F(MoviePlayersTest, AFileEndingBeforeOrInsideAFrameGivesNoFrame) {
    std::vector<Sector> cut{AudioRaw()};
    // Only the first of three sectors is kept, so the file ends while the frame is still being
    // gathered.
    Append(cut, {Frame(1, 32, 32, 3, 8, Body(7, 4))[0]});
    for (const auto& file : {std::vector<Sector>{AudioRaw(), AudioRaw()}, cut}) {
        ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
        EXPECT_EQ(OpenTitle(0), 0);
        MenuCard_ResetDisplayState();
    }
}

// The volume falls in a straight line from 152 at frame 134 to 0 at frame 148. Frame 141 is 7 of
// those 14 frames in, so half is left, 76.
TEST_F(MoviePlayersTest, TheAudioFadesOverTheLastFramesOfMovie0) {
    std::vector<Sector> file;
    // The gaps are allowed, as frame numbers only have to rise; they spare the test the frames in
    // between.
    const int numbers[] = {1, 133, 134, 141, 148, 149, 150};
    for (int f : numbers) Append(file, Frame(uint32_t(f), 32, 32, 1, 8, Body(uint16_t(f), 4)));
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
    ASSERT_NE(OpenTitle(0), 0);
    EXPECT_EQ(g_OrkaCdVolume.val0, 152);
    const std::map<int, int> expected = {{133, 152}, {134, 152}, {141, 76}, {148, 0}, {149, 0}, {150, 0}};
    for (int f : {133, 134, 141, 148, 149, 150}) {
        SCOPED_TRACE(f);
        // 200 is no value the fade gives, so finding it again at frame 133 proves that the step
        // did not touch the volume.
        g_OrkaCdVolume.val0 = 200;  // a fade step sets it; frames before the fade leave it
        const bool more = MenuCard_StepVideo() != 0;
        EXPECT_EQ(g_OrkaCdVolume.val0, f == 133 ? 200 : expected.at(f));
        EXPECT_EQ(more, f < 150) << "frame 150 is the end";
    }
}

// Opening takes frame 1 and the steps take 2 and 5, a jump forward that is accepted. Frame 4 is
// lower than 5 and ends the movie, so frame 6 is never reached.
TEST_F(MoviePlayersTest, AFrameNumberGoingBackEndsTheMovie) {
    std::vector<Sector> file;
    for (int f : {1, 2, 5, 4, 6}) Append(file, Frame(uint32_t(f), 32, 32, 1, 8, Body(uint16_t(f), 4)));
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
    ASSERT_NE(OpenTitle(0), 0);
    EXPECT_EQ(MenuCard_StepVideo(), 1);
    EXPECT_EQ(MenuCard_StepVideo(), 1);
    EXPECT_EQ(MenuCard_StepVideo(), 0);
    // The movie falls back from open to prepared: its buffers are still held and must be given
    // back by a reset.
    EXPECT_EQ(g_GameState.scene_audio.movie_active, 1);
    EXPECT_EQ(MenuCard_StepVideo(), 0) << "a finished movie steps no more";
}

TEST_F(MoviePlayersTest, AFrameWithSectorsOutOfOrderEndsTheMovie) {
    std::vector<Sector> file;
    Append(file, Frame(1, 32, 32, 1, 8, Body(1, 4)));
    std::vector<VideoSector> second = Frame(2, 32, 32, 2, 8, Body(2, 4));
    std::swap(second[0], second[1]);
    Append(file, second);
    Append(file, Frame(3, 32, 32, 1, 8, Body(3, 4)));
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
    ASSERT_NE(OpenTitle(0), 0);
    // The first step already fails because it takes in the next frame as well as showing the
    // current one. The player does not search on for the good frame 3.
    EXPECT_EQ(MenuCard_StepVideo(), 0);
    EXPECT_EQ(g_GameState.scene_audio.movie_active, 1);
}

// The frames land on alternate pages, each filling the movie's rectangle
// with its own flat colour; a size change clears video memory once.
TEST_F(MoviePlayersTest, FramesAreUploadedSliceBySliceOntoAlternatePages) {
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(4, 64, 48)}}));
    ASSERT_NE(OpenTitle(0), 0);
    // The clear comes with the opening and covers both pages, two of 240 lines.
    ASSERT_EQ(g_clears.size(), 1u);
    EXPECT_EQ(g_clears[0].w, 320);
    EXPECT_EQ(g_clears[0].h, 480);
    uint16_t colours[2] = {0, 0};
    for (int step = 0; step < 2; ++step) {
        const int loads = g_loads;
        ASSERT_EQ(MenuCard_StepVideo(), 1);
        // The frame taken in by the opening is uploaded in this step, in 64 / 16 = 4 slices.
        EXPECT_EQ(g_loads - loads, 64 / 16) << "one slice of 16 columns at a time";
        const int top = step == 0 ? 0 : 240;
        const uint16_t colour = Pixel(0, top);
        colours[step] = colour;
        // SetUp fills video memory with zeros, so any other value must come from the upload.
        EXPECT_NE(colour, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(Pixel(x, top + y), colour) << x << "," << y;
        EXPECT_EQ(Pixel(64, top), 0) << "nothing right of the frame";
        EXPECT_EQ(Pixel(0, top + 48), 0) << "nothing below the frame";
    }
    EXPECT_NE(colours[0], colours[1]) << "frames 1 and 2 differ";
    EXPECT_EQ(g_clears.size(), 1u) << "the size did not change";
}

// Opening succeeds, as the bitstream decoder accepts the frame; the refusal comes only in the
// first step. The page must change even so, or the following frames would land on the wrong one.
TEST_F(MoviePlayersTest, AFrameTheMovieDecoderRefusesStillEndsOnTheOtherPage) {
    std::vector<Sector> file;
    Append(file, Frame(1, 32, 32, 1, 8, Body(0x3FE, 4)));
    for (int f = 2; f <= 3; ++f) Append(file, Frame(uint32_t(f), 32, 32, 1, 8, Body(Dc(f), 4)));
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
    ASSERT_NE(OpenTitle(0), 0);
    ASSERT_EQ(g_MenuCardScreenVideo.display.region, 0);
    EXPECT_EQ(MenuCard_StepVideo(), 1);
    EXPECT_EQ(g_loads, 0) << "nothing of the refused frame is uploaded";
    EXPECT_EQ(g_MenuCardScreenVideo.display.region, 1);
    EXPECT_EQ(g_MenuCardScreenVideo.display.rect.x, 0);
    EXPECT_EQ(g_MenuCardScreenVideo.display.rect.y, 240);
    EXPECT_EQ(MenuCard_StepVideo(), 1);
    EXPECT_EQ(g_loads, 2) << "the next frame is whole";
    EXPECT_NE(Pixel(0, 240), 0);
}

// The game's own bitstream decoder between the sectors and the movie
// decoder: version 2 frames of DC-only blocks fill video memory exactly as
// their run-length words do; a frame cut short of its bitstream is refused.
TEST_F(MoviePlayersTest, RealBitstreamFramesGiveThePicturesOfTheirWords) {
    std::vector<uint16_t> pictures[2];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "bitstream" : "run-length words");
        std::vector<Sector> file;
        for (int f = 1; f <= 3; ++f) {
            const std::vector<uint8_t> frame = V2Frame(4, Dc(f));
            // The first two bytes are cut off because Frame writes that halfword itself, from its
            // `words` argument; leaving them in would shift the bitstream.
            std::vector<uint8_t> body(frame.begin() + 2, frame.end());
            Append(file, Frame(uint32_t(f), 32, 32, 1, uint16_t(frame[0] | frame[1] << 8),
                               pass == 0 ? body : Body(Dc(f), 4)));
        }
        if (pass == 0) g_MenuCardScreenVideo.decodeFrame = DecDCTvlc2Sized;
        ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
        // Cleared for each pass, so the second picture cannot match by what the first left behind.
        std::fill(g_vram.begin(), g_vram.end(), 0);
        ASSERT_NE(OpenTitle(0), 0);
        // Two steps show frames 1 and 2. The third frame is in the file so that the second step
        // still finds one to take in and returns 1.
        ASSERT_EQ(MenuCard_StepVideo(), 1);
        ASSERT_EQ(MenuCard_StepVideo(), 1);
        pictures[pass] = g_vram;
        EXPECT_NE(Pixel(0, 0), Pixel(0, 240)) << "two frames on two pages";
        MenuCard_ResetDisplayState();
        g_MenuCardScreenVideo.decodeFrame = TestDecoder;
    }
    // All of video memory is compared, so a stray write beside the pictures would show as well.
    EXPECT_TRUE(pictures[0] == pictures[1]);

    g_MenuCardScreenVideo.decodeFrame = DecDCTvlc2Sized;
    std::vector<uint8_t> frame = V2Frame(4, Dc(1));
    std::vector<VideoSector> cut = Frame(1, 32, 32, 1, uint16_t(frame[0] | frame[1] << 8),
                                         std::vector<uint8_t>(frame.begin() + 2, frame.end()));
    // 12 is the smallest size the first-frame check accepts, so the refusal must come from the
    // bitstream decoder running out of data.
    cut[0].header.frameSize = 12;  // the header and half the first macroblock
    std::vector<Sector> file;
    Append(file, cut);
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", file}}));
    EXPECT_EQ(OpenTitle(0), 0);
}

// Each page has its own display settings and a step changes only one page's, so a flip needs two
// steps before both show 24-bit colour.
TEST_F(MoviePlayersTest, ADepthFlipReachesBothPages) {
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(5, 32, 32)}}));
    ASSERT_NE(OpenTitle(0), 0);
    EXPECT_EQ(g_RenderDispEnvArray[0].isrgb24, 0);
    EXPECT_EQ(g_RenderDispEnvArray[1].isrgb24, 0);
    MenuCard_RequestVideoDepthFlip(0);
    EXPECT_EQ(g_MenuCardScreenVideo.depthFlip, 0) << "already 15-bit";
    MenuCard_RequestVideoDepthFlip(1);
    ASSERT_EQ(MenuCard_StepVideo(), 1);  // the flip lands when this frame is complete
    EXPECT_EQ(g_GameState.scene_audio.movie_wide, 1);
    // After the step, region names the page whose settings were just changed; the other still has
    // the old depth.
    const int first = g_MenuCardScreenVideo.display.region;
    EXPECT_EQ(g_RenderDispEnvArray[first].isrgb24, 1);
    EXPECT_EQ(g_RenderDispEnvArray[first ^ 1].isrgb24, 0);
    ASSERT_EQ(MenuCard_StepVideo(), 1);
    EXPECT_EQ(g_RenderDispEnvArray[0].isrgb24, 1);
    EXPECT_EQ(g_RenderDispEnvArray[1].isrgb24, 1);
    EXPECT_EQ(g_RenderDrawEnvArray[0].clip.w, 320);
    EXPECT_EQ(g_MenuCardScreenVideo.decodeMode, 3);
    // 32 pixels of 3 bytes are 96 bytes, or 48 of the 16-bit units video memory is measured in.
    EXPECT_EQ(g_MenuCardScreenVideo.display.regions[0].w, 48) << "24-bit columns: 32 pixels are 48 units";
    const int loads = g_loads;
    ASSERT_EQ(MenuCard_StepVideo(), 1);
    // 16 columns at 24 bits are 24 units, so a width of 48 still needs two uploads.
    EXPECT_EQ(g_loads - loads, 2) << "two slices of 24 units";
}

// Preparing a movie copies the areas it may overwrite to columns from 512 on, and the reset copies
// them back with source and destination exchanged. A picture of 320 columns at 24 bits is 480
// units wide and would run into the area at 320. With the keep flag the lower area is left alone,
// so there is one move each way.
TEST_F(MoviePlayersTest, VideoMemoryIsParkedAndPutBack) {
    struct Case {
        uint32_t flags;
        size_t moves;
    };
    for (const Case& c : {Case{0, 2}, Case{kVideoKeepLowerAreaFlag, 1}}) {
        SCOPED_TRACE(c.flags);
        g_moves.clear();
        g_GameState.flags = c.flags;
        uint8_t* buffer = g_MenuCardScreenVideoBuffer;
        ASSERT_EQ(MenuCard_InitVideoBuffers(1, &buffer), 1);
        ASSERT_EQ(g_moves.size(), c.moves);
        EXPECT_EQ(g_moves[0], (std::array<int, 6>{320, 0, 192, 256, 512, 0}));
        if (c.moves == 2) {
            EXPECT_EQ(g_moves[1], (std::array<int, 6>{0, 448, 320, 64, 512, 256}));
        }
        g_moves.clear();
        MenuCard_ResetDisplayState();
        ASSERT_EQ(g_moves.size(), c.moves);
        EXPECT_EQ(g_moves[0], (std::array<int, 6>{512, 0, 192, 256, 320, 0}));
        if (c.moves == 2) {
            EXPECT_EQ(g_moves[1], (std::array<int, 6>{512, 256, 320, 64, 0, 448}));
        }
        // Emptied before a second reset, which must not copy the parked areas back again over
        // newer contents.
        g_moves.clear();
        MenuCard_ResetDisplayState();
        EXPECT_TRUE(g_moves.empty()) << "nothing to give back a second time";
    }
}

TEST_F(MoviePlayersTest, TheTitleMovieIsSkippedWithOrWithoutAWait) {
    struct Case {
        int skip_at;
        int32_t result;
    };
    // 1405 frames leave a few after the later skip at 1400, so the movie ends by the skip and not
    // by the end of the file.
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV001.STR", Movie(1405, 16, 16)}}));
    // The result depends on how far the movie had come: skipped at frame 5 it is 1, at frame 1400
    // it is 0.
    for (const Case& c : {Case{5, 1}, Case{1400, 0}}) {
        SCOPED_TRACE(c.skip_at);
        // TestDecoder changed the pad header to signal Start in the case before, so it is set back
        // for each case.
        g_PadPackets[0].header = kPadHeaderDigital;
        g_GameStateBlock.flags = 0;
        g_skipAtFrame = c.skip_at;
        EXPECT_EQ(MenuCard_PlayVideo(1), c.result);
        EXPECT_EQ(g_GameState.scene_audio.movie_active, 0);
        EXPECT_GE(g_GameState.scene_audio.movie_frame, c.skip_at);
        // The skip may take effect a little after the press: for 5, the last frame must be 5, 6 or
        // 7.
        EXPECT_LT(g_GameState.scene_audio.movie_frame, c.skip_at + 3);
        EXPECT_EQ(g_GameState.flags & GS_MOVIE_OWNS_DISPLAY, 0u);
        EXPECT_EQ(g_MenuCardScreenVideoTable[1].wide, 1) << "the title plays its movie in 24-bit colour";
    }
}

TEST_F(MoviePlayersTest, TheTitleMoviePlaysToItsEnd) {
    // The file has 160 frames, ten more than the movie uses, so stopping at 150 is the player's
    // own limit and not the end of the file.
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(160, 16, 16)}}));
    EXPECT_EQ(MenuCard_PlayVideo(0), 0);
    EXPECT_EQ(g_GameState.scene_audio.movie_active, 0);
    EXPECT_EQ(g_GameState.scene_audio.movie_frame, 150) << "movie 0 ends at frame 150";
    // Numbers without a movie give 0, the same result as a movie played to its end, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(MenuCard_PlayVideo(47), 0);
    EXPECT_EQ(MenuCard_PlayVideo(-1), 0);
}

TEST_F(MoviePlayersTest, TheAudioSourceReadsOnlyTheMoviesExtent) {
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(4, 16, 16, true)}}));
    ASSERT_NE(OpenTitle(0), 0);
    VnDiscFile file{};
    ASSERT_TRUE(vn_disc_find(disc_.disc(), "\\FMV1\\FMV000.STR;1", &file));
    // The directory counts 2048 bytes for each sector although the image holds 2352, so this
    // division gives the true number: 4 audio and 4 video sectors.
    const uint32_t sectors = file.size / 2048;
    ASSERT_EQ(sectors, 8u);
    std::vector<uint8_t> buffer(2352);
    struct Case {
        int64_t sector;
        uint32_t size;
        bool buffer;
        int result;
    };
    // The first and last sectors are readable, and the ones just before and after are not. A
    // request for 2048 bytes or without a buffer is refused too, as only whole raw sectors are
    // handed out.
    const Case cases[] = {
        {file.sector, 2352, true, 2352},
        {file.sector + sectors - 1, 2352, true, 2352},
        {int64_t(file.sector) - 1, 2352, true, -1},
        {file.sector + sectors, 2352, true, -1},
        {file.sector, 2048, true, -1},
        {file.sector, 2352, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        LumoCdRead request{uint32_t(c.sector), c.size, c.buffer ? buffer.data() : nullptr};
        EXPECT_EQ(MenuCard_ReadMovieAudio(&request), c.result);
    }
    LumoCdRead first{file.sector, 2352, buffer.data()};
    ASSERT_EQ(MenuCard_ReadMovieAudio(&first), 2352);
    // Byte 18 is the submode in the subheader, behind 12 sync and 4 header bytes. 0x64 is what
    // AudioRaw wrote, so the first sector of the file arrived unchanged.
    EXPECT_EQ(buffer[18], 0x64) << "the raw sector, subheader and all";
    MenuCard_StopMovieAudio();
    // The same request succeeded a moment ago, so the refusal comes from the stop alone.
    EXPECT_EQ(MenuCard_ReadMovieAudio(&first), -1) << "no movie streams";
}

TEST_F(MoviePlayersTest, AMovieWhoseAudioCannotStartDoesNotOpen) {
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(4, 16, 16, true)}}));
    ::testing::NiceMock<fakes::PacingMock> pacing;
    // Makes the audio start report failure; the disc and its first frame are good, so nothing else
    // can keep the movie from opening.
    ON_CALL(pacing, Lumo_AudioInit()).WillByDefault(::testing::Return(-1));
    EXPECT_EQ(OpenTitle(0), 0);
    EXPECT_EQ(g_GameState.scene_audio.movie_active, 1) << "the buffers stay prepared for the caller to give back";
    LumoCdRead request{0, 2352, g_MenuCardScreenVideoBuffer};
    EXPECT_EQ(MenuCard_ReadMovieAudio(&request), -1) << "no sector source was left behind";
}

TEST_F(MoviePlayersTest, AMovieOnAPlainImageDoesNotStart) {
    // The same tree as 2048-byte sectors: no raw sectors, so no audio.
    ASSERT_TRUE(disc_.Open({DiscFile{"FMV1", "FMV000.STR", Movie(4, 16, 16, true)}}));
    VnDisc* disc = disc_.disc();
    const uint32_t raw = disc->sector_size;
    // Changes only the sector size the open disc reports, which is enough to make it look like a
    // plain image. It is put back below so the disc is as it was when the fixture closes it.
    disc->sector_size = VN_DISC_PAYLOAD;
    uint8_t* buffer = g_MenuCardScreenVideoBuffer;
    ASSERT_EQ(MenuCard_InitVideoBuffers(1, &buffer), 1);
    EXPECT_EQ(MenuCard_StartMovieAudio(disc), 0);
    disc->sector_size = raw;
    EXPECT_EQ(MenuCard_StartMovieAudio(nullptr), 0);
}

}  // namespace
