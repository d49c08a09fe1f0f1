// The console graphics library: reset and debug prints, display environment
// words, drawing environment packets, transfers and ordering tables.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "recording_backend.h"

using Log = std::vector<std::string>;

namespace {

// Command words collected since the last clear. It is a global because _gpucb.ctl takes a plain
// function pointer, which has no room for a test object.
std::vector<uint32_t> g_ctl;
void RecordCtl(uint32_t cmd) { g_ctl.push_back(cmd); }

// Runs the library against the recording backend. Display words go to g_ctl and backend calls go
// to the fakes' call log, so a test reads the first for display commands and the second for
// drawing and transfers.
class LibgpuTest : public ::testing::Test {
protected:
    // As a member this is constructed before SetUp and destroyed after TearDown, so the queue runs
    // in both of them still happen while it exists.
    fakes::UseDrawBackend backend_{&recording::kBackend};

    void SetUp() override {
        SetVideoMode(0);
        // The reset must come before RecordCtl is installed below, because a full reset puts the
        // library's own entry back into _gpucb.ctl.
        ResetGraph(5);
        Lumo_GpuExeque();  // whatever an earlier test left queued
        SetGraphDebug(0);
        // Display commands are checked as the words the library sends.
        _gpucb.ctl = RecordCtl;
        g_ctl.clear();
        recording::prim_length = nullptr;
        // Cleared last, since running the leftover queue above can itself add entries to the log.
        fakes::ClearLog();
    }
    void TearDown() override {
        SetVideoMode(0);
        ResetGraph(5);  // puts the library's own display-command entry back
        Lumo_GpuExeque();
        recording::prim_length = nullptr;
    }

    // The body is a plain function pointer, so only lambdas without captures fit. Tests that need
    // to pass data in use static variables.
    static std::string Printed(void (*body)()) {
        ::testing::internal::CaptureStdout();
        body();
        // Text still held in the stdio buffer has to be written out before the captured output is
        // fetched.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    // Gives an environment whose screen rectangle is all zero, which PutDispEnv turns into the
    // default display ranges.
    static DISPENV Env(int x, int y, int w, int h) {
        DISPENV env;
        SetDefDispEnv(&env, x, y, w, h);
        return env;
    }
};

// Modes 0 and 3 print the banner, modes 5 and 1 stay silent. With start position 0, rfind can
// match only at index 0, so the comparison with 0 is a "starts with" test.
TEST_F(LibgpuTest, ResetGraphModes) {
    EXPECT_EQ(Printed([] { EXPECT_EQ(ResetGraph(0), 0); }).rfind("ResetGraph:jtb=", 0), 0u);
    const std::string banner = Printed([] { EXPECT_EQ(ResetGraph(3), 0); });
    EXPECT_EQ(banner.rfind("ResetGraph:jtb=", 0), 0u);
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 1);
    EXPECT_EQ(Printed([] { EXPECT_EQ(ResetGraph(5), 0); }), "");
    EXPECT_EQ(Printed([] { EXPECT_EQ(ResetGraph(1), 0); }), "");
    EXPECT_EQ(GetGraphType(), 0);
    EXPECT_EQ(GetODE(), 0);
    EXPECT_STREQ(_gpucb.ver, "lumo");
}

// The cache is visible only through what PutDispEnv leaves out: an unchanged environment sends
// just the display start, while a forgotten one sends all four words.
TEST_F(LibgpuTest, ResetGraphOneKeepsTheCachedEnvironments) {
    _gpucb.ctl = RecordCtl;
    DISPENV env = Env(0, 0, 320, 240);
    PutDispEnv(&env);
    ResetGraph(1);
    g_ctl.clear();
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, (std::vector<uint32_t>{0x05000000}));
    ResetGraph(5);  // a full reset forgets them
    // The full reset above replaced the recorder, so it has to be installed again before the next
    // words can be seen.
    _gpucb.ctl = RecordCtl;
    g_ctl.clear();
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl.size(), 4u);
}

// One environment and the words expected from it, in the order start, horizontal range, vertical
// range, mode. The start must be words[0], because the test uses that entry alone for the repeated
// call.
struct DispCase {
    const char* name;
    int video_mode;
    DISPENV env;
    std::vector<uint32_t> words;
};

// Printed as its name, so that the test's name holds no bytes of the record.
void PrintTo(const DispCase& c, std::ostream* os) { *os << c.name; }

class PutDispEnvTest : public LibgpuTest, public ::testing::WithParamInterface<DispCase> {};

// SetUp has emptied the cache, so the first call sends the full set. The call also stores the
// video mode in pad0 of the caller's environment, and the byte comparison at the end shows that
// the copy handed back by GetDispEnv includes it.
TEST_P(PutDispEnvTest, SendsTheWords) {
    SetVideoMode(GetParam().video_mode);
    DISPENV env = GetParam().env;
    EXPECT_EQ(PutDispEnv(&env), &env);
    EXPECT_EQ(g_ctl, GetParam().words);
    EXPECT_EQ(env.pad0, GetParam().video_mode);
    // The same environment again: only the display start.
    g_ctl.clear();
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, std::vector<uint32_t>{GetParam().words[0]});
    DISPENV got;
    GetDispEnv(&got);
    EXPECT_EQ(std::memcmp(&got, &env, sizeof env), 0);
}

// An all-zero screen asks for the default ranges. The two trailing zeros are the pad fields, of
// which PutDispEnv fills pad0.
DISPENV Disp(RECT disp, RECT screen = {0, 0, 0, 0}, uint8_t inter = 0, uint8_t rgb24 = 0) {
    return DISPENV{disp, screen, inter, rgb24, 0, 0};
}
// Start in the low 12 bits, end in the bits from 12 up: H(608, 3168) is 0x06C60260.
constexpr uint32_t H(int hs, int he) { return 0x06000000u | static_cast<uint32_t>(hs) | static_cast<uint32_t>(he) << 12; }
// Same idea with 10-bit fields: V(16, 256) is 0x07040010.
constexpr uint32_t V(int vs, int ve) { return 0x07000000u | static_cast<uint32_t>(vs) | static_cast<uint32_t>(ve) << 10; }

// Horizontal positions are 608 + 10 * screen.x, limited to 500..3290, with the end worked out from
// the unlimited start: x -20 gives 408, sent as 500, and 408 + 2560 = 2968. The end is at least 80
// past the start, so width 5 gives 688 and not 658. Vertical ranges start at 16, or 19 in mode 1,
// and span 240 lines when the height is 0. Their end is at least 2 past the start, so y 8 with
// height 1 gives 24 to 26.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutDispEnvTest,
    ::testing::Values(
        DispCase{"Ntsc320x240", 0, Disp({0, 0, 320, 240}), {0x05000000, H(608, 3168), V(16, 256), 0x08000001}},
        DispCase{"SecondBuffer", 0, Disp({0, 240, 320, 240}), {0x05000000 | 240 << 10, H(608, 3168), V(16, 256), 0x08000001}},
        DispCase{"Width256", 0, Disp({1023, 0, 256, 240}), {0x050003FF, H(608, 3168), V(16, 256), 0x08000000}},
        DispCase{"Width368", 0, Disp({0, 0, 368, 240}), {0x05000000, H(608, 3168), V(16, 256), 0x08000040}},
        DispCase{"Width512", 0, Disp({0, 0, 512, 240}), {0x05000000, H(608, 3168), V(16, 256), 0x08000002}},
        DispCase{"Ntsc640x480", 0, Disp({0, 0, 640, 480}), {0x05000000, H(608, 3168), V(16, 256), 0x08000027}},
        DispCase{"Pal320x256", 1, Disp({0, 0, 320, 256}), {0x05000000, H(608, 3168), V(19, 259), 0x08000009}},
        DispCase{"Pal320x289", 1, Disp({0, 0, 320, 289}), {0x05000000, H(608, 3168), V(19, 259), 0x0800002D}},
        DispCase{"Rgb24Interlaced", 0, Disp({0, 0, 320, 240}, {0, 0, 0, 0}, 1, 1), {0x05000000, H(608, 3168), V(16, 256), 0x08000031}},
        DispCase{"ScreenLeftOfRange", 0, Disp({0, 0, 320, 240}, {-20, 0, 0, 0}), {0x05000000, H(500, 2968), V(16, 256), 0x08000001}},
        DispCase{"ScreenRightOfRange", 0, Disp({0, 0, 320, 240}, {300, 0, 0, 0}), {0x05000000, H(3290, 3290), V(16, 256), 0x08000001}},
        DispCase{"NarrowScreen", 0, Disp({0, 0, 320, 240}, {0, 0, 5, 0}), {0x05000000, H(608, 688), V(16, 256), 0x08000001}},
        DispCase{"FlatScreen", 0, Disp({0, 0, 320, 240}, {0, 8, 0, 1}), {0x05000000, H(608, 3168), V(24, 26), 0x08000001}},
        DispCase{"LowScreen", 0, Disp({0, 0, 320, 240}, {0, 300, 0, 0}), {0x05000000, H(608, 3168), V(256, 258), 0x08000001}},
        DispCase{"PalLowScreen", 1, Disp({0, 0, 320, 240}, {0, 300, 0, 0}), {0x05000000, H(608, 3168), V(310, 312), 0x08000009}}),
    [](const auto& info) { return std::string(info.param.name); });

// The display start goes out on both calls, followed only by the words whose values differ from
// the cached environment.
TEST_F(LibgpuTest, OnlyChangedPartsAreSentAgain) {
    DISPENV env = Env(0, 0, 320, 240);
    PutDispEnv(&env);
    g_ctl.clear();
    // The vertical start becomes 16 + 8 = 24. The end would be 264 but is limited to 258.
    env.screen.y = 8;
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, (std::vector<uint32_t>{0x05000000, H(608, 3168), V(24, 258)}));
    g_ctl.clear();
    // The display width changes only the mode word. The horizontal range comes from the screen
    // rectangle, so it is not sent again.
    env.disp.w = 640;
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, (std::vector<uint32_t>{0x05000000, 0x08000003}));
}

// The mask word is inverted: SetDispMask(1) sends 0x03000000 and SetDispMask(0) sends 0x03000001.
// SetGraphReverse returns the previous setting and sends a mode word on all four calls, even when
// the setting stays the same.
TEST_F(LibgpuTest, DisplayMaskAndReverse) {
    DISPENV env = Env(0, 0, 320, 240);
    PutDispEnv(&env);
    g_ctl.clear();
    SetDispMask(1);
    SetDispMask(0);  // also forgets the cached environment
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, (std::vector<uint32_t>{0x03000000, 0x03000001, 0x05000000, H(608, 3168), V(16, 256), 0x08000001}));
    g_ctl.clear();
    EXPECT_EQ(SetGraphReverse(1), 0);
    EXPECT_EQ(SetGraphReverse(1), 1);
    EXPECT_EQ(SetGraphReverse(0), 1);
    SetGraphReverse(1);
    // Width 256 has mode bits 0, so the last word shows the reverse bit 0x80 by itself, merged
    // into the mode that PutDispEnv sends.
    env.disp.w = 256;
    PutDispEnv(&env);
    EXPECT_EQ(g_ctl, (std::vector<uint32_t>{0x08000080, 0x08000080, 0x08000000, 0x08000080, 0x05000000, 0x08000080}));
}

TEST_F(LibgpuTest, DisplayCommandsReachTheDisplay) {
    // With the recorder gone, the words are decoded into backend calls. The log shows their
    // payload without the command byte, and the enable flag with its inversion undone.
    ResetGraph(5);  // the layer's own display command operation
    SetDispMask(1);
    DISPENV env = Env(64, 256, 320, 240);
    PutDispEnv(&env);
    EXPECT_EQ(fakes::CallLog(), (Log{"Draw_DisplayEnable(1)", "Draw_DisplayArea(64,256)",
                                     "Draw_DisplayHorizontalRange(608,3168)", "Draw_DisplayVerticalRange(16,256)",
                                     "Draw_SetDisplayMode(1)"}));
}

TEST_F(LibgpuTest, DefaultEnvironments) {
    struct Case {
        int video_mode, h, dfe;
    };
    // Values on both sides of the limit: dfe is 1 up to height 256 in mode 0 and up to 288 in mode
    // 1.
    for (const Case c : {Case{0, 256, 1}, Case{0, 257, 0}, Case{1, 288, 1}, Case{1, 289, 0}}) {
        SetVideoMode(c.video_mode);
        DRAWENV env;
        // Filling with 0xAB first makes a field that the call leaves alone show up as garbage
        // instead of a lucky zero.
        std::memset(&env, 0xAB, sizeof env);
        SetDefDrawEnv(&env, 16, 32, 320, c.h);
        EXPECT_EQ(env.dfe, c.dfe) << c.video_mode << " " << c.h;
        EXPECT_EQ(env.clip.x, 16);
        EXPECT_EQ(env.clip.h, c.h);
        EXPECT_EQ(env.ofs[0], 16);
        EXPECT_EQ(env.ofs[1], 32);
        EXPECT_EQ(env.tw.w, 0);
        EXPECT_EQ(env.tpage, 10);
        EXPECT_EQ(env.dtd, 1);
        EXPECT_EQ(env.isbg, 0);
        EXPECT_EQ(env.r0 | env.g0 | env.b0, 0);
    }
    DISPENV d;
    std::memset(&d, 0xAB, sizeof d);
    SetDefDispEnv(&d, 0, 240, 320, 240);
    const DISPENV want{{0, 240, 320, 240}, {0, 0, 0, 0}, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0);
}

// Copies only the len units in use, so a comparison checks the packet's length together with its
// content.
std::vector<uint64_t> Units(const DR_ENV& p) { return std::vector<uint64_t>(p.code, p.code + p.len); }

// Checks the packing of the whole packet. The end corner is inclusive, 240 + 240 - 1 = 479.
// Offsets are cut to 11 bits. A window of 8 by 16 at (8, 16) becomes masks 0x1F and 0x1E with
// origins 1 and 2, all in steps of 8. The last three units are the background fill, whose width of
// 1024 is limited to 1023.
TEST_F(LibgpuTest, EnvironmentPacketWithFillBackground) {
    DRAWENV env;
    SetDefDrawEnv(&env, 0, 240, 1024, 240);
    env.isbg = 1;
    env.r0 = 0x11;
    env.g0 = 0x22;
    env.b0 = 0x33;
    env.ofs[0] = -5;
    env.ofs[1] = -3;
    env.tw = RECT{8, 16, 8, 16};
    DR_ENV p;
    SetDrawEnv2(&p, &env);
    EXPECT_EQ(Units(p), (std::vector<uint64_t>{
                            0xE3000000 | 240 << 10, 0xE4000000 | 479 << 10 | 1023,
                            0xE5000000 | ((-3u << 11) & 0x3FF800) | (-5u & 0x7FF), 0xE1000000 | 10 | 0x200 | 0x400,
                            0xE2000000 | 0x1F | 0x1E << 5 | 1 << 10 | 2 << 15, 0xE6000000, 0x02332211, 240u << 16,
                            1023 | 240 << 16}));
    // Without a background the three fill units are dropped, which leaves the six setting words.
    env.isbg = 0;
    SetDrawEnv2(&p, &env);
    EXPECT_EQ(p.len, 6u);
}

TEST_F(LibgpuTest, EnvironmentAreaIsLimitedToVideoMemory) {
    DRAWENV env;
    // The raw end corner is (-16 + 2000 - 1, 600 - 4 - 1) = (1983, 595), which is limited to
    // (1023, 511).
    SetDefDrawEnv(&env, -16, 600, 2000, -4);
    env.isbg = 1;
    DR_ENV p;
    SetDrawEnv2(&p, &env);
    // Start x negative gives 0, y above 511 gives 511; the end corner is
    // inclusive (x + w - 1, y + h - 1) and limited the same way.
    EXPECT_EQ(p.code[0], 0xE3000000u | 511 << 10);
    EXPECT_EQ(p.code[1], 0xE4000000u | 511 << 10 | 1023);
    EXPECT_EQ(p.code[8], 1023u);  // w 2000 gives 1023, h -4 gives 0
}

TEST_F(LibgpuTest, EnvironmentPacketWithTileBackground) {
    DRAWENV env;
    SetDefDrawEnv(&env, 320, 8, 320, 240);
    // A tile is moved by the drawing offset, unlike a fill, so its position has to have the offset
    // taken out to land on the clip rectangle.
    env.ofs[0] = 300;
    env.ofs[1] = 10;
    env.isbg = 1;
    env.b0 = 0xFF;
    DR_ENV p;
    SetDrawEnv(&p, &env);
    ASSERT_EQ(p.len, 9u);
    EXPECT_EQ(p.code[6], 0x60FF0000u);
    EXPECT_EQ(p.code[7], 20u | 0xFFFEu << 16);  // clip minus offset: (20, -2)
    EXPECT_EQ(p.code[8], 320u | 240u << 16);
}

// The packet is built inside the caller's environment and queued. The log stays empty until
// DrawSync runs the queue, and GetDrawEnv then returns a copy that includes the nine packet units.
TEST_F(LibgpuTest, PutDrawEnvQueuesTheEnvironment) {
    DRAWENV env;
    SetDefDrawEnv(&env, 0, 0, 320, 240);
    env.isbg = 1;
    env.r0 = 1;
    env.g0 = 2;
    env.b0 = 3;
    EXPECT_EQ(PutDrawEnv(&env), &env);
    EXPECT_EQ(env.dr_env.tag, LUMO_OT_END);
    EXPECT_EQ(fakes::CallLog(), Log{});
    DrawSync(0);
    EXPECT_EQ(fakes::CallLog(),
              recording::Executed({"area_start(0,0)", "area_end(319,239)", "offset(0,0)", "texpage_mode(E100060A)",
                                   "texture_window(0,0,0,0)", "mask(0,0)", "clear_image(0,0,320,240,1,2,3)"}));
    DRAWENV got{};
    GetDrawEnv(&got);
    EXPECT_EQ(got.clip.w, 320);
    EXPECT_EQ(got.b0, 3);
    EXPECT_EQ(got.dr_env.len, 9u);
    EXPECT_EQ(got.dr_env.code[6], 0x02030201u);
}

TEST_F(LibgpuTest, DrawOTagEnvPutsTheEnvironmentInFront) {
    OT_TYPE ot[2];
    ClearOTagR(ot, 2);
    // Layout of a hand-made primitive: link to the next packet, length in units, then one GPU
    // command.
    uint64_t prim[3] = {0, 1, 0xE6000003};
    AddPrim(&ot[1], prim);
    DRAWENV env;
    SetDefDrawEnv(&env, 0, 0, 256, 256);
    DrawOTagEnv(&ot[1], &env);
    // The environment's packet links to the table entry, so its settings are executed before the
    // primitive in the table.
    EXPECT_EQ(env.dr_env.tag, reinterpret_cast<uintptr_t>(&ot[1]));
    DrawSync(0);
    EXPECT_EQ(fakes::CallLog(),
              recording::Executed({"area_start(0,0)", "area_end(255,255)", "offset(0,0)", "texpage_mode(E100060A)",
                                   "texture_window(0,0,0,0)", "mask(0,0)", "mask(1,1)"}));
}

// ClearOTag links the entries upwards and returns the last one, while ClearOTagR links them
// downwards and returns the first. Both end in the same terminator packet.
TEST_F(LibgpuTest, OrderingTables) {
    OT_TYPE ot[4];
    EXPECT_EQ(ClearOTag(ot, 4), &ot[3]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ot[k].tag, reinterpret_cast<uintptr_t>(&ot[k + 1]));
    const auto* end = reinterpret_cast<const uint64_t*>(ot[3].tag);
    EXPECT_EQ(end[0], LUMO_OT_END);
    EXPECT_EQ(end[1], 4u);  // four no-op units
    EXPECT_EQ(ClearOTagR(ot, 4), ot);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(ot[k].tag, reinterpret_cast<uintptr_t>(&ot[k - 1]));
    EXPECT_EQ(ot[0].tag, reinterpret_cast<uintptr_t>(end));
    EXPECT_EQ(ot[0].len, 0u);
    // Reverse table: the far entry is drawn first.
    uint64_t near_prim[3] = {0, 1, 0xE6000001};
    uint64_t far_prim[3] = {0, 1, 0xE6000002};
    AddPrim(&ot[0], near_prim);
    AddPrim(&ot[2], far_prim);
    // Drawing starts at the highest entry and follows the links down: ot[2] with far_prim, then
    // ot[0] with near_prim, then the terminator.
    DrawOTag(&ot[3]);
    DrawSync(0);
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(0,1)", "mask(1,0)"}));
}

TEST_F(LibgpuTest, ClearedTableEndsInFourSlots) {
    OT_TYPE ot[1];
    ClearOTagR(ot, 1);
    // 16380 slots and the four no-ops fill the queue exactly; a fifth slot
    // would not fit.
    for (int k = 0; k < LUMO_GPU_QUEUE_SLOTS - 4; ++k) Lumo_GpuWriteGP0(0);
    DrawOTag(&ot[0]);
    // An empty log means that the table's end still fitted, so no early run was needed.
    EXPECT_EQ(fakes::CallLog(), Log{});
    Lumo_GpuWriteGP0(0xE6000001);
    EXPECT_EQ(fakes::CallLog(), Log{"W GPU queue full"});
    Lumo_GpuExeque();
    fakes::ClearLog();
    // Now only three slots are free. The four no-ops do not fit, so DrawOTag has to run the queue
    // first.
    for (int k = 0; k < LUMO_GPU_QUEUE_SLOTS - 3; ++k) Lumo_GpuWriteGP0(0);
    DrawOTag(&ot[0]);
    EXPECT_EQ(fakes::CallLog().front(), "I GPU queue full, calling exeque");
}

// AddPrim links a primitive directly behind the table entry, so b ends up in front of a and is
// drawn before it.
TEST_F(LibgpuTest, AddPrimTwicePutsTheSecondFirst) {
    OT_TYPE ot[1];
    ClearOTag(ot, 1);
    uint64_t a[3] = {0, 1, 0xE6000001};
    uint64_t b[3] = {0, 1, 0xE6000002};
    AddPrim(ot, a);
    AddPrim(ot, b);
    DrawOTag(ot);
    DrawSync(0);
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(0,1)", "mask(1,0)"}));
}

TEST_F(LibgpuTest, DrawPrimRunsTheQueueThenThePrimitive) {
    // Makes the backend take all remaining units as one primitive, which is why the tile shows up
    // below as a single push_prim of length 3.
    recording::prim_length = [](const uint64_t*, int available) { return available; };
    Lumo_GpuWriteGP0(0xE6000001);
    TILE tile{};
    SetTile(&tile);
    tile.r0 = 0x40;
    tile.x0 = 3;
    tile.w = 8;
    tile.h = 9;
    tile.len |= 0x100;  // only the low byte counts
    DrawPrim(&tile);
    // The block's own run first finds the queue empty.
    Log expected = recording::Executed({"mask(1,0)"});
    expected.insert(expected.end(), {"reset_buffer", "exeque_sync"});
    const Log prim = recording::Executed({"push_prim(60000040,3)"});
    expected.insert(expected.end(), prim.begin(), prim.end());
    EXPECT_EQ(fakes::CallLog(), expected);
}

// LoadImage and StoreImage run the queue and then transfer at once. MoveImage and the two clears
// are only queued, so their calls appear together after DrawSync.
TEST_F(LibgpuTest, Transfers) {
    RECT r{16, 32, 4, 2};
    const uint16_t up[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LoadImage(&r, up), 0);
    uint16_t down[8] = {};
    EXPECT_EQ(StoreImage(&r, down), 0);
    EXPECT_EQ(down[7], 8);
    RECT empty{0, 0, 0, 5};
    EXPECT_EQ(MoveImage(&empty, 1, 1), -1);
    RECT src{1, 2, 3, 4};
    EXPECT_EQ(MoveImage(&src, 5, 6), 0);
    RECT fill{0, 0, 2000, 8};
    EXPECT_EQ(ClearImage(&fill, 1, 2, 3), 0);
    EXPECT_EQ(fill.w, 1023);  // limited in the caller's rectangle
    EXPECT_EQ(ClearImage2(&fill, 4, 5, 6), 0);
    DrawSync(0);
    Log expected = {"reset_buffer", "exeque_sync", "load_image(16,32,4,2)", "reset_buffer", "exeque_sync",
                    "store_image(16,32,4,2)"};
    const Log queued = recording::Executed({"move_image(1,2,3,4,5,6)", "mask(0,0)", "clear_image(0,0,1023,8,1,2,3)",
                                            "mask(0,0)", "clear_image(0,0,1023,8,4,5,6)"});
    expected.insert(expected.end(), queued.begin(), queued.end());
    EXPECT_EQ(fakes::CallLog(), expected);
}

// Colour depth code, width in texels, and the width in 16-bit units that the upload should have.
struct TPageLoad {
    int tp, w, units;
};

// A 16-bit unit holds four texels at depth 0, two at depth 1 and one at depths 2 and 3. The
// division rounds down: 6 / 4 = 1 and 3 / 2 = 1.
TEST_F(LibgpuTest, TexturePageAndColourTableUploads) {
    static const uint16_t pix[256] = {};
    for (const TPageLoad c : {TPageLoad{0, 64, 16}, TPageLoad{1, 64, 32}, TPageLoad{2, 64, 64}, TPageLoad{0, 6, 1},
                              TPageLoad{1, 3, 1}, TPageLoad{3, 64, 64}}) {
        fakes::ClearLog();
        EXPECT_EQ(LoadTPage(pix, c.tp, 1, 640, 256, c.w, 2), GetTPage(c.tp, 1, 640, 256));
        EXPECT_EQ(fakes::CallLog().back(), "load_image(640,256," + std::to_string(c.units) + ",2)") << c.tp << " " << c.w;
    }
    fakes::ClearLog();
    // The id is the row shifted left by 6 plus the column divided by 16: 480 * 64 + 256 / 16 =
    // 0x7810. LoadClut uploads 256 entries, LoadClut2 uploads 16.
    EXPECT_EQ(LoadClut(pix, 256, 480), 0x7810);
    EXPECT_EQ(fakes::CallLog().back(), "load_image(256,480,256,1)");
    EXPECT_EQ(LoadClut2(pix, 16, 1), GetClut(16, 1));
    EXPECT_EQ(fakes::CallLog().back(), "load_image(16,1,16,1)");
}

struct CheckCase {
    int level;
    RECT rect;
    const char* printed;
};

// Level 1 reports only bad rectangles, such as 1020 + 8 = 1028 beyond the 1024 columns. Level 2
// prints good ones too, and level 0 prints nothing.
TEST_F(LibgpuTest, RectangleCheckPrintsAndStillTransfers) {
    for (const CheckCase c : {
             CheckCase{1, {1020, 0, 8, 8}, "LoadImage:bad RECT(1020,0)-(8,8)\n"},
             CheckCase{1, {0, 0, 8, 8}, ""},
             CheckCase{1, {0, 510, 8, 8}, "LoadImage:bad RECT(0,510)-(8,8)\n"},
             CheckCase{1, {-1, 0, 8, 8}, "LoadImage:bad RECT(-1,0)-(8,8)\n"},
             CheckCase{1, {0, 0, 0, 8}, "LoadImage:bad RECT(0,0)-(0,8)\n"},
             CheckCase{2, {0, 0, 8, 8}, "LoadImage:(0,0)-(8,8)\n"},
             CheckCase{0, {1020, 0, 8, 8}, ""},
         }) {
        // Static, because the lambda given to Printed cannot capture the loop variable.
        static CheckCase s;
        s = c;
        SetGraphDebug(c.level);
        // Empties the stdio buffer so that output from SetGraphDebug does not end up in the
        // captured text.
        std::fflush(stdout);
        fakes::ClearLog();
        const std::string out = Printed([] {
            static const uint16_t pix[64] = {};
            LoadImage(&s.rect, pix);
        });
        EXPECT_EQ(out, c.printed) << c.level << ": " << c.rect.x << "," << c.rect.y;
        ASSERT_FALSE(fakes::CallLog().empty());
        EXPECT_EQ(fakes::CallLog().back().rfind("load_image(", 0), 0u);
    }
}

TEST_F(LibgpuTest, DebugLevelAndCallbacks) {
    EXPECT_EQ(Printed([] { SetGraphDebug(0x100); }), "");  // low byte 0: silent
    EXPECT_EQ(GetGraphDebug(), 0);
    EXPECT_EQ(SetGraphDebug(3), 0);
    EXPECT_EQ(SetGraphDebug(0), 3);
    static int calls = 0;
    // The unary plus turns the lambda into a plain function pointer that can be compared with the
    // returned one.
    auto f = +[] { ++calls; };
    auto g = +[] {};
    EXPECT_EQ(DrawSyncCallback(f), nullptr);
    EXPECT_EQ(DrawSyncCallback(g), f);
    DrawSync(0);
    EXPECT_EQ(calls, 0);  // never called
    SetGraphDebug(2);
    const std::string out = Printed([] { DrawSync(7); });
    EXPECT_EQ(out, "DrawSync(7)...\n");
}

// DMACallback returns the handler it replaces, so setting one is also the way to read the current
// one. Only a real change of the queue mode clears it.
TEST_F(LibgpuTest, GraphQueueModeClearsTheGpuDmaCallback) {
    LumoDmaCallback cb = [](int) {};
    DMACallback(2, cb);
    EXPECT_EQ(SetGraphQueue(1), 1);  // unchanged: nothing happens
    EXPECT_EQ(DMACallback(2, cb), cb);
    EXPECT_EQ(SetGraphQueue(0), 1);
    EXPECT_EQ(DMACallback(2, nullptr), nullptr);
    EXPECT_EQ(SetGraphQueue(1), 0);
}

}  // namespace
