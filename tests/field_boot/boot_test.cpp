// Field boot: process start, the run reset and the soft reset, against fakes
// of every service they call.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "battle_fake.h"
#include "boot/field/boot.h"
#include "field_boot_fixture.h"
#include "field_fake.h"
#include "gpu_fake.h"
#include "gte_fake.h"
#include "kernel_fake.h"
#include "menu_fake.h"
#include "pacing_fake.h"
#include "render_fake.h"

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

using Log = std::vector<std::string>;

// A file of this process's own in the temporary folder: the whole binary and
// its single tests may run side by side. (A death test's child runs the test
// again under another process id, so it cannot use one.)
std::string ScratchPath(const std::string& name) {
    // TempDir() returns a folder path that already ends in its separator, so the name is appended
    // directly. Process 4242 asking for boot_audio_capture.raw gets 4242_boot_audio_capture.raw in
    // that folder.
    return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// Gives each test a freshly reset process and an empty call log. The tests compare the log with
// exact lists, so a call left over from an earlier test would fail them.
class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldboot::ResetProcessState();
        fakes::ClearLog();
    }
    // The second reset is needed because tests leave addresses in globals. g_BootHostAudioPath,
    // for one, points into a std::string local to the test body, which is gone by the time this
    // runs. The reset also closes a capture file that is still open.
    void TearDown() override { fieldboot::ResetProcessState(); }
};

// g_BootHostActive is 0 after the fixture's reset, which makes this the interactive start. The
// three Times(0) expectations turn any VSync poll, audio start or capture callback into a failure.
TEST_F(BootTest, InteractiveSystemStartLeavesAudioAndTheHarnessAlone) {
    NiceMock<fakes::KernelMock> kernel;
    NiceMock<fakes::PacingMock> pacing;
    NiceMock<fakes::GteMock> gte;
    EXPECT_CALL(kernel, VSyncCallbacks(_, _)).Times(0);
    EXPECT_CALL(pacing, Lumo_AudioInit()).Times(0);
    EXPECT_CALL(pacing, Lumo_AudioSetCaptureCallback(_, _)).Times(0);
    {
        // The projection centre (160, 112) is half of the 320 by 224 picture the other tests set
        // up, and it has to be set before the screen distance.
        InSequence order;
        EXPECT_CALL(gte, SetGeomOffset(160, 112));
        EXPECT_CALL(gte, SetGeomScreen(240));
    }
    Boot_InitSystem();
    // LogOnly keeps just the named calls, in call order and with repeats. Other logged calls may
    // therefore come in between, but a listed call that is missing, doubled or out of place fails
    // the comparison.
    EXPECT_EQ(fakes::LogOnly({"ResetCallback", "ResetGraph(0)", "SetDispMask(0)", "ClearImage", "PutDispEnv",
                              "SpuInit", "InitGeom", "SetGeomOffset", "SetGeomScreen", "MemCard_InitManager",
                              "Boot_ResetPadInput"}),
              (Log{"ResetCallback", "ResetGraph(0)", "SetDispMask(0)", "ClearImage", "PutDispEnv", "SpuInit",
                   "InitGeom", "SetGeomOffset", "SetGeomScreen", "MemCard_InitManager", "Boot_ResetPadInput"}));
}

// Setting g_BootHostActive and a dump path before the start selects the host-driven branch with
// audio capture. Both must be in place before Boot_InitSystem, which reads them while it runs.
TEST_F(BootTest, HostDrivenSystemStartInstallsThePollAndStartsAudio) {
    NiceMock<fakes::KernelMock> kernel;
    NiceMock<fakes::PacingMock> pacing;
    const std::string path = ScratchPath("boot_audio_capture.raw");
    g_BootHostActive = 1;
    g_BootHostAudioPath = path.c_str();
    // Returns 0, as atexit does on success, without registering anything. A real handler would
    // stay in the test process until its end, long after this test has closed the file itself.
    Boot_SetAtExitRegistrarForTest([](void (*)()) { return 0; });
    {
        // The sequence fixes two orders: the capture callback is in place before audio starts, and
        // the VSync poll is installed only after ResetCallback has run.
        InSequence order;
        EXPECT_CALL(pacing, Lumo_AudioSetCaptureCallback(Boot_CaptureHostAudio, _));
        EXPECT_CALL(kernel, ResetCallback());
        EXPECT_CALL(kernel, VSyncCallbacks(0, Boot_PollHost));
        EXPECT_CALL(pacing, Lumo_AudioInit()).WillOnce(Return(0));
    }
    Boot_InitSystem();
    // ASSERT ends the test here if no file was opened, so fclose never gets a null pointer. The
    // global must then be cleared by hand, because the fixture's reset closes any non-null file
    // and would otherwise close this one twice.
    ASSERT_NE(g_BootHostAudioFile, nullptr);
    std::fclose(g_BootHostAudioFile);
    g_BootHostAudioFile = nullptr;
    std::remove(path.c_str());
}

// The dump path stays null from the fixture's reset. Audio still starts for a host-driven run, but
// neither the capture callback nor the file is set up, so capture depends on the path alone.
TEST_F(BootTest, HostAudioWithoutADumpPathOpensNoFile) {
    NiceMock<fakes::PacingMock> pacing;
    g_BootHostActive = 1;
    EXPECT_CALL(pacing, Lumo_AudioSetCaptureCallback(_, _)).Times(0);
    EXPECT_CALL(pacing, Lumo_AudioInit()).WillOnce(Return(0));
    Boot_InitSystem();
    EXPECT_EQ(g_BootHostAudioFile, nullptr);
}

using BootDeathTest = BootTest;

// Each EXPECT_EXIT statement runs in a child process, so the exit and the globals changed inside
// the statement do not reach the parent. Settings made between the statements do carry over to the
// later ones.
TEST_F(BootDeathTest, HarnessStartFailuresExitWithStatus2AndTheirMessage) {
    // In this style the child starts the binary afresh and runs this test from the top up to its
    // own EXPECT_EXIT, rather than continuing from a fork of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_BootHostActive = 1;

    g_BootHostAudioPath = "/nonexistent-folder/for/sure/capture.raw";
    // The missing folder makes the open fail. The pattern is anchored at both ends, so the message
    // must be all that the child writes to stderr, and the exit status must be 2.
    EXPECT_EXIT(Boot_InitSystem(), ::testing::ExitedWithCode(2), "^Cannot open audio capture\n$");

    const std::string path = ::testing::TempDir() + "boot_audio_capture_cleanup.raw";
    g_BootHostAudioPath = path.c_str();
    // Here the path can be opened, so the start gets as far as the failing registrar. That
    // registrar is installed inside the statement and so exists only in the child.
    EXPECT_EXIT(
        {
            Boot_SetAtExitRegistrarForTest([](void (*)()) { return -1; });
            Boot_InitSystem();
        },
        ::testing::ExitedWithCode(2), "^Cannot register audio capture cleanup\n$");

    // Without a dump path no capture is set up, which leaves the audio start as the step that
    // fails. The text from Lumo_AudioInitFailure must appear between the fixed first line and the
    // advice on running without sound.
    g_BootHostAudioPath = nullptr;
    EXPECT_EXIT(
        {
            // exit() skips destructors: the mock is left for the process to end.
            auto* pacing = new NiceMock<fakes::PacingMock>;
            ::testing::Mock::AllowLeak(pacing);
            ON_CALL(*pacing, Lumo_AudioInit()).WillByDefault(Return(-1));
            ON_CALL(*pacing, Lumo_AudioInitFailure()).WillByDefault(Return("Tried the moon: no air"));
            Boot_InitSystem();
        },
        ::testing::ExitedWithCode(2),
        "^Cannot initialize host audio\nTried the moon: no air\n"
        "To run without sound, set SDL_AUDIODRIVER=dummy, or use --headless with LUMO_AUDIO_CLOCK=video for a run "
        "without a window\n$");
    // The capture file belongs to a child that has already exited, so the parent removes it by
    // name. The result is ignored, since a file that is not there is no failure.
    std::remove(path.c_str());
}

// The draw slot starts at 1 so that the final check for 0 proves the reset wrote it and did not
// merely find it there.
TEST_F(BootTest, ResetSceneSetsUpDoubleBuffering) {
    g_ActiveDrawSlot = 1;
    NiceMock<fakes::GpuMock> gpu;
    // The rectangle is matched by a wildcard and read inside the action, because the pointer is
    // sure to be valid only during the call.
    EXPECT_CALL(gpu, ClearImage(_, 0, 0, 1)).WillOnce([](RECT* r, uint8_t, uint8_t, uint8_t) {
        EXPECT_EQ(r->x, 0);
        EXPECT_EQ(r->y, 0);
        EXPECT_EQ(r->w, 1023);
        EXPECT_EQ(r->h, 512);
        return 0;
    });
    EXPECT_CALL(gpu, PutDispEnv(&g_RenderDispEnvArray[0]));
    Render_ResetScene(320, 224);

    const DISPENV& d0 = g_RenderDispEnvArray[0];
    const DISPENV& d1 = g_RenderDispEnvArray[1];
    // The two slots are mirrored. Slot 0 draws at y 0 and shows y 224, while slot 1 draws at y 224
    // and shows y 0, so the half being drawn is never the one on screen.
    EXPECT_EQ(d0.disp.y, 224);
    EXPECT_EQ(d1.disp.y, 0);
    for (const DISPENV* d : {&d0, &d1}) {
        EXPECT_EQ(d->disp.x, 0);
        EXPECT_EQ(d->disp.w, 320);
        EXPECT_EQ(d->disp.h, 224);
        EXPECT_EQ(d->screen.x, 0);
        EXPECT_EQ(d->screen.y, 8);
        EXPECT_EQ(d->screen.h, 224);
    }
    EXPECT_EQ(g_RenderDrawEnvArray[0].clip.y, 0);
    EXPECT_EQ(g_RenderDrawEnvArray[1].clip.y, 224);
    // Both draw environments must agree in everything but their position. isbg makes PutDrawEnv
    // clear the clip area to the background colour, and dtd turns dithering on.
    for (const DRAWENV& e : g_RenderDrawEnvArray) {
        EXPECT_EQ(e.clip.w, 320);
        EXPECT_EQ(e.clip.h, 224);
        EXPECT_EQ(e.dtd, 1);
        EXPECT_EQ(e.isbg, 1);
    }
    EXPECT_EQ(g_ActiveDrawSlot, 0);
}

// The offsets form one unbroken run of areas, so changing the size of one moves every area after
// it. A size can be checked by subtracting neighbouring offsets.
TEST_F(BootTest, MemoryLayoutCarvesTheFixedAreas) {
    Boot_InitMemoryLayout();
    const Vn1GameState& gs = g_GameState;
    const auto& rb = gs.render_buffers;
    EXPECT_EQ(gs.bank_asset_source, g_BootWorkArea);
    EXPECT_EQ(gs.voice_bank_base, g_BootWorkArea + 6144);
    EXPECT_EQ(gs.voice_bank_base_1400, g_BootWorkArea + 24576);
    EXPECT_EQ(gs.entity_texture_blob, g_BootWorkArea + 81920);
    EXPECT_EQ(gs.scene_object_work, D_80120D08);
    // Each ordering table takes 4096 entries of 16 bytes, which is 65536 bytes: 14640 + 65536 =
    // 80176 for the second table, and 80176 + 65536 = 145712, where load buffer 1 begins.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rb.ordering[0]), D_80120D08 + 14640);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rb.ordering[1]), D_80120D08 + 80176);
    EXPECT_EQ(rb.load_buffers[0], D_8010BD00);
    // Load buffers 1 and 2 are 18424 bytes each: 145712 + 18424 = 164136, and 164136 + 18424 =
    // 182560, the start of the scratch area. Load buffer 0 lies outside this run, at an address of
    // its own.
    EXPECT_EQ(rb.load_buffers[1], D_80120D08 + 145712);
    EXPECT_EQ(rb.load_buffers[2], D_80120D08 + 164136);
    EXPECT_EQ(rb.scratch[0], D_80120D08 + 182560);
    // The front and back areas are 16384 bytes each and the two animation areas 57344 each, so the
    // last one ends at 861472 + 57344 = 918816, where the process slots begin.
    EXPECT_EQ(rb.front[0], D_80120D08 + 771360);
    EXPECT_EQ(rb.back[0], D_80120D08 + 787744);
    EXPECT_EQ(rb.animation[0], D_80120D08 + 804128);
    EXPECT_EQ(rb.animation[1], D_80120D08 + 861472);
    EXPECT_EQ(gs.scene_process_slots, D_80120D08 + 918816);
    EXPECT_EQ(gs.scene_load_scratch, g_SceneLoadScratchArea);
    EXPECT_EQ(gs.str_file_directory, g_StrFileDirBuffer);
    // The archive pointer lies 8 bytes before the directory buffer, so byte 8 of the archive is
    // the first byte of the directory.
    EXPECT_EQ(static_cast<uint8_t*>(gs.loaded_scene_archive), g_StrFileDirBuffer - 8);
    // A scene movie decodes into this buffer, and opcode 53 refuses one that
    // does not start on 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_StrFileDirBuffer) % 16, 0u);
    // The actor model slots (16 x 36800 bytes) end where the front buffer begins.
    EXPECT_EQ(rb.scratch[0] + 16 * 36800, rb.front[0]);
    // The ordering tables are 16-byte aligned arrays of 4096 entries.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rb.ordering[0]) % 16, 0u);
}

// Filling the state with 0xA5 first means a zero, a null or a -1 found afterwards was written by
// the reset. On a zeroed state, a forgotten field would pass unnoticed.
TEST_F(BootTest, RunResetSetsTheStartingValuesAndKeepsTheRest) {
    std::memset(static_cast<void*>(&g_GameState), 0xA5, sizeof g_GameState);
    // These four fields get recognisable values over the fill. They appear again at the end of the
    // table, unchanged, because the reset must not touch them.
    g_GameState.vn_image_base_lba = 1234;
    g_GameState.cd_range_state = 7;
    g_GameState.display_list_modes = 0x30;
    g_GameState.geometry_disk_bytes = 99;
    // All entries start alike, with ids 1000 and 1001. The table then expects entry 3 to have lost
    // its second id and entry 4 to have kept its first, so the reset must pick out entries and not
    // clear the whole bank.
    for (auto& e : g_OrkaVoiceBankEntries) e = OrkaVoiceBankEntry{22, 0, 22, 0, {1000, 1001}};
    Boot_InitGameState();
    const Vn1GameState& gs = g_GameState;

    // Widening to long long lets one table hold fields of different widths and signs. A signed -1
    // stays -1, whereas an unsigned byte holding 0xFF would widen to 255 and fail.
    struct Field {
        const char* name;
        long long actual;
        long long expected;
    };
    // The two work ends are compared as distances from voice_bank_base, 5120 and 10240 bytes, so
    // these rows hold wherever the base was placed.
    const Field fields[] = {
        {"flags", gs.flags, 3},
        {"saved_state_004", gs.saved_state_004, 10},
        {"field_bg_cache_id", gs.field_bg_cache_id, -1},
        {"room_type", gs.room_type, 2},
        {"field_bg_cache_bank", gs.field_bg_cache_bank, -1},
        {"requested_entity_bank", gs.requested_entity_bank, 11},
        {"loaded_entity_bank", gs.loaded_entity_bank, 0},
        {"current_story_day", gs.current_story_day, -1},
        {"pending_story_day", gs.pending_story_day, 1},
        {"story_day_flags", gs.story_day_flags, 0},
        {"unk_00f", gs.unk_00f, 0},
        {"cd_range_read_mode", gs.cd_range_read_mode, 0},
        {"bank_state_11", gs.bank_state_11, 0},
        {"bank_state_12", gs.bank_state_12, 0},
        {"scene_area_type_backup", gs.scene_area_type_backup, 0},
        {"scene_audio.reserved[1]", gs.scene_audio.reserved[1], 8},
        {"scene_audio.banks[1]", gs.scene_audio.banks[1], -1},
        {"scene_audio.keys[1][1]", gs.scene_audio.keys[1][1], -1},
        {"scene_audio.pending_key", gs.scene_audio.pending_key, 39},
        {"scene_audio.pending_bank", gs.scene_audio.pending_bank, 13},
        {"scene_audio.movie_active", gs.scene_audio.movie_active, 0},
        {"scene_audio.movie_wide", gs.scene_audio.movie_wide, 1},
        {"scene_audio.movie_frame", gs.scene_audio.movie_frame, -1},
        {"scene_audio.movie_volume", gs.scene_audio.movie_volume, 152},
        {"scene_audio.movie_index", gs.scene_audio.movie_index, -1},
        {"pending_sample_bank", gs.pending_sample_bank, -1},
        {"pending_stream_banks[1]", gs.pending_stream_banks[1], 0},
        {"entity_texture_phase", gs.entity_texture_phase, 0},
        {"scene_init_phase", gs.scene_init_phase, 32},
        {"scene_init_subphase", gs.scene_init_subphase, 0},
        {"tim_load_state", gs.tim_load_state, 0},
        {"cd_read_phase", gs.cd_read_phase, 0},
        {"cd_track_phase", gs.cd_track_phase, 0},
        {"cd_transition_phase", gs.cd_transition_phase, 0},
        {"memcard_init_phase", gs.memcard_init_phase, 0},
        {"bank_value_f6", gs.bank_value_f6, 48},
        {"bank_value_f7", gs.bank_value_f7, 127},
        {"bank_value_f8", gs.bank_value_f8, 256},
        {"bank_value_fa", gs.bank_value_fa, 2048},
        {"track_volumes[0]", gs.track_volumes[0], 127},
        {"fade_tile.len", static_cast<long long>(gs.fade_tile.tag.len), 3},
        {"fade_tile.code", gs.fade_tile.code, 0x62},
        {"fade_tile.r", gs.fade_tile.r, 32},
        {"fade_tile.w", gs.fade_tile.w, 320},
        {"fade_tile.h", gs.fade_tile.h, 224},
        {"fade_tpage.len", static_cast<long long>(gs.fade_tpage.tag.len), 1},
        {"fade_tpage.mode", static_cast<long long>(gs.fade_tpage.mode), 0xE1000440},
        {"bank_work_end - base", gs.bank_work_end - gs.voice_bank_base, 5120},
        {"bank_work_far_end - base", gs.bank_work_far_end - gs.voice_bank_base, 10240},
        {"footstep id", g_OrkaVoiceBankEntries[3].ids[1], 0},
        {"other sound entry id", g_OrkaVoiceBankEntries[4].ids[0], 1000},
        // Left alone: set by the image mount or owned by others.
        {"vn_image_base_lba", gs.vn_image_base_lba, 1234},
        {"cd_range_state", gs.cd_range_state, 7},
        {"display_list_modes", gs.display_list_modes, 0x30},
        {"geometry_disk_bytes", gs.geometry_disk_bytes, 99},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
    // wrong field by name.
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;

    EXPECT_EQ(gs.bank_work_base, gs.voice_bank_base);
    EXPECT_EQ(gs.scene_object.header, nullptr);
    EXPECT_EQ(gs.scene_object.draw_count, 0);
    EXPECT_EQ(gs.scene_object_model, nullptr);
    EXPECT_EQ(gs.room_geometry_table, nullptr);
    EXPECT_EQ(gs.bank_asset_table, nullptr);
    // The elements checked here lie past the first of their arrays, so clearing only element 0
    // would fail.
    EXPECT_EQ(gs.scene_object_tables[2], nullptr);
    EXPECT_EQ(gs.startup_resource_tables[1], nullptr);
    EXPECT_EQ(gs.startup_resource_blob, nullptr);
    // The work-area pointers carved just before survive.
    EXPECT_EQ(gs.render_buffers.load_buffers[0], D_8010BD00);
    // This test never calls Boot_InitMemoryLayout, and the fill had overwritten the pointers, so
    // Boot_InitGameState must have set them again itself.
    EXPECT_EQ(gs.scene_load_scratch, g_SceneLoadScratchArea);
}

TEST_F(BootTest, SubsystemResetWarmsTheGeneratorAndInstallsTheGameCallback) {
    NiceMock<fakes::FieldMock> field;
    NiceMock<fakes::KernelMock> kernel;
    NiceMock<fakes::RenderMock> render;
    // The count is exact: 1999 or 2001 calls fail just as none would.
    EXPECT_CALL(field, Draw_FlushPrimQueue()).Times(2000);
    {
        InSequence order;
        // The log holds only the callback's name, so the arguments are checked here. The old
        // callback must be removed first and the game's installed second.
        EXPECT_CALL(kernel, VSyncCallback(nullptr));
        EXPECT_CALL(kernel, VSyncCallback(Boot_VsyncCallback));
    }
    EXPECT_CALL(render, Menu_SetEquipSlotIndex(0));
    // Non-zero starting values, so that the zeros checked after the call can only come from it.
    g_SceneDispatchToken = 5;
    g_SceneDispatchCur = 6;
    g_GameStateBlock.flags = 0xFFFF;
    g_FrameRngCounter = 77;
    g_ActiveDrawSlot = 1;
    g_FieldSfxQueueCount = 9;

    Boot_InitSubsystems();

    EXPECT_EQ(g_SceneDispatchToken, 0);
    EXPECT_EQ(g_SceneDispatchCur, 0);
    EXPECT_EQ(g_GameStateBlock.flags, 0u);
    EXPECT_EQ(g_FrameRngCounter, 0u);
    EXPECT_EQ(g_ActiveDrawSlot, 0);
    EXPECT_EQ(g_FieldSfxQueueCount, 0);
    // VSyncCallback is named once in the filter but expected twice, because the filter keeps both
    // the removal and the installation. Both must fall between the counter reset and the equip
    // slot reset.
    EXPECT_EQ(fakes::LogOnly({"Draw_InitGpuHwRegs", "Boot_BuildRenderFlagTable", "GameTime_InitCounters",
                              "VSyncCallback", "Menu_SetEquipSlotIndex", "Save_InitSystem", "CdRom_InitScreenState",
                              "Script_InitNodePool", "Entity_ResetAllPools", "Menu_ConsumeEquipSlotFlag"}),
              (Log{"Draw_InitGpuHwRegs", "Boot_BuildRenderFlagTable", "GameTime_InitCounters", "VSyncCallback",
                   "VSyncCallback", "Menu_SetEquipSlotIndex", "Save_InitSystem", "CdRom_InitScreenState",
                   "Script_InitNodePool", "Entity_ResetAllPools", "Menu_ConsumeEquipSlotFlag"}));
}

TEST_F(BootTest, RunStartSoundResetStartsTheDriverAndSilencesIt) {
    Boot_SyncShutdown();
    // This compares the whole log without a filter, so any further logged call during the sound
    // reset fails the test.
    EXPECT_EQ(fakes::CallLog(), (Log{"Spu_InitHardware", "Orka_Cmd_F0", "Orka_Cmd_F1", "Orka_Cmd_98_9A_9C(0)"}));
}

TEST_F(BootTest, SoftResetStopsSoundAndRequestsTheTitle) {
    NiceMock<fakes::FieldMock> field;
    // An active equip slot is what makes the soft reset call Menu_ResetEquipSlotState. The next
    // test covers the other branch.
    ON_CALL(field, Menu_IsEquipSlotActive()).WillByDefault(Return(1));
    g_SceneDispatchToken = 0x12345678;
    g_GameState.flags = 3;
    EXPECT_EQ(Boot_Shutdown(), &g_GameState);
    // The query is left out of the comparison, so the soft reset may ask more than once without
    // breaking the test.
    EXPECT_EQ(fakes::LogWithout({"Menu_IsEquipSlotActive"}),
              (Log{"Orka_Cmd_D8(0)", "Orka_Cmd_F0", "Orka_Cmd_F1", "Spu_Shutdown", "Menu_ResetEquipSlotState"}));
    // The old scene code must be copied to script variable 1 before the title code replaces it in
    // the token, or it would be lost.
    EXPECT_EQ(g_ScriptVariableBank[1], 0x12345678u);
    EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE);
    // Bit 0x100 is added to the flags already set: 0x3 becomes 0x103.
    EXPECT_EQ(g_GameState.flags, 0x103u);
}

TEST_F(BootTest, SoftResetLeavesAnIdleMapSelectionAlone) {
    Boot_Shutdown();
    EXPECT_THAT(fakes::LogOnly({"Menu_ResetEquipSlotState"}), ::testing::IsEmpty());
}

// The strict mock fails on any control register write that is not listed, so writes to other
// registers are caught as well as wrong values.
TEST_F(BootTest, LightColoursGoToTheCoprocessorColourMatrix) {
    StrictMock<fakes::GteMock> gte;
    RenderLightingState lighting{};
    // A stray value in the light matrix, to show that setting the back colour also clears that
    // matrix.
    lighting.light.m[1][1] = 55;
    {
        InSequence order;
        // Each channel is scaled by 16 on its way to the background colour registers, so 40 is
        // written as 640.
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(13, 40u * 16));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(14, 41u * 16));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(15, 42u * 16));
    }
    Boot_SetBackColor(&lighting, 40, 41, 42);
    EXPECT_EQ(lighting.light.m[1][1], 0);

    // Light 1 is column 1 of the colour matrix: words 16..20 hold the nine
    // halfwords in row order, then the pad.
    {
        InSequence order;
        // Red is halfword 1, the upper half of word 16, hence 200 << 16. Green is halfword 4, the
        // lower half of word 18. Blue is halfword 7, the upper half of word 19.
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(16, 200u << 16));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(17, 0u));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(18, 100u));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(19, 50u << 16));
        EXPECT_CALL(gte, Lumo_GteCtrlWrite(20, 0u));
    }
    Boot_SetLightColor(&lighting, 1, 200, 100, 50);
    // The two copies are indexed in opposite order: light_colors by light, then channel, and
    // color.m by channel, then light. Green of light 1 is therefore color.m[1][1], which holds
    // 100.
    EXPECT_EQ(lighting.light_colors[1][0], 200);
    EXPECT_EQ(lighting.light_colors[1][2], 50);
    EXPECT_EQ(lighting.color.m[1][1], 100);
}

}  // namespace
