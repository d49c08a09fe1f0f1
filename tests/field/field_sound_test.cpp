// The field's sound commands: the script's sound opcode against the driver
// commands it queues, positional pan and volume through the camera, the
// room's animation sounds and the room-start reset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "game_disc_fixture.h"
#include "libgte/libgte.h"
#include "lumo/spu.h"
#include "orka_fake.h"
#include "render/camera.h"
#include "scene/field_sound.h"
#include "scene/field_sound_commands.h"
#include "script/script.h"

namespace {

using ::testing::_;
using fieldtest::Block;
using Log = std::vector<std::string>;

// The driver commands the tests look at (the fake also logs render calls and
// the bank uploads of the track seeks).
Log DriverLog() {
    Log out;
    // rfind with position 0 tests only the start of the string, so this keeps entries that begin
    // with Orka_ and preserves their order, which the tests compare exactly.
    for (const std::string& s : fakes::CallLog())
        if (s.rfind("Orka_", 0) == 0) out.push_back(s);
    return out;
}

// One captured Orka_Cmd_24 call. The defaulted comparison lets a test check a whole vector of
// plays, order included, with a single EXPECT_EQ.
struct Played {
    uint8_t effect;  // first byte of the effect played
    uint32_t tag;
    int32_t pan, volume;
    bool operator==(const Played&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails. The effect byte is
// cast to int because a uint8_t would be streamed as a character.
void PrintTo(const Played& p, std::ostream* os) {
    *os << "{effect " << int(p.effect) << ", tag " << p.tag << ", pan " << p.pan << ", volume " << p.volume << "}";
}

// Puts the sound state into a known empty condition and restores the globals afterwards. Several
// globals point into members of this object during a test, so TearDown has to detach them before
// the members are destroyed.
class FieldSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the copies below, so what TearDown puts back is the state as it
        // stands after a reset.
        fieldtest::ResetProcessState();
        saved_entries_ = SavedEntries();
        saved_scroll_ = g_GeomScroll;
        saved_directory_ = g_SceneSectorDirectory;
        // Every sound asset empty: instrument banks load at once.
        g_SceneSectorDirectory = SceneSectorDirectory{};
        g_FieldActorListHead = nullptr;
        g_CurrentEntity = nullptr;
        g_ScriptNodePool = nullptr;
        g_MovieMusicSlots = 0;
        // Nothing held in either music slot.
        for (int s = 0; s < 2; ++s) {
            // -1 marks a free slot. Zero would not do, because the tests treat non-negative
            // numbers as real banks, keys and handles.
            g_GameState.scene_audio.banks[s] = -1;
            g_GameState.scene_audio.keys[s][0] = g_GameState.scene_audio.keys[s][1] = -1;
        }
        // These four drive the volume falloff: f8 is the near distance, fa the far distance, f7
        // the volume at the near end and f6 the volume at the far end. They equal the defaults
        // that the room-start reset test expects.
        g_GameState.bank_value_f8 = 256;
        g_GameState.bank_value_fa = 2048;
        g_GameState.bank_value_f7 = 127;
        g_GameState.bank_value_f6 = 48;
        // The sound code looks up the room's records through this pointer, so whatever
        // RoomEffects, Track or List put into room_ later in a test is what the commands find.
        g_GameState.loaded_scene_archive = room_.bytes.data();
        // The 10240-byte buffer is split into two sequence areas of 5120 bytes: area 0 starts at
        // the base and area 1 at bank_work_end.
        g_GameState.bank_work_base = sequences_.data();
        g_GameState.bank_work_end = sequences_.data() + 5120;
        g_GameState.scene_load_scratch = g_SceneLoadScratchArea;
        // A camera looking down +z: screen x = x * 256 / z, depth z / 4.
        camera_ = MATRIX{};
        // 4096 is 1.0 in the fixed-point format of libgte matrices, so this is an identity
        // rotation, and the zeroed MATRIX leaves no translation.
        camera_.m[0][0] = camera_.m[1][1] = camera_.m[2][2] = 4096;
        projection_ = 256;
        // The camera record now refers to members of this fixture, which is why TearDown must
        // write the saved record back.
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&camera_);
        g_GeomScroll.position.projectionDistance = &projection_;
        // With a zero offset, screen x is the bare projection: a point at x 160, z 256 lands on
        // 160 * 256 / 256 = 160.
        SetGeomOffset(0, 0);
        // Cleared last, so that a test's log holds nothing from the set-up.
        fakes::ClearLog();
    }
    void TearDown() override {
        // The table is a plain global array that Footsteps and the animation commands write into,
        // so its full contents go back for the tests that follow.
        std::memcpy(g_OrkaVoiceBankEntries, saved_entries_.data(), sizeof g_OrkaVoiceBankEntries);
        g_GeomScroll = saved_scroll_;
        g_SceneSectorDirectory = saved_directory_;
        g_FieldActorListHead = nullptr;
        g_CurrentEntity = nullptr;
        // The node pool and the script cursor may still point at node_ and code_, which go away
        // with the fixture.
        g_ScriptNodePool = nullptr;
        g_ScriptCursorValue.pointer = nullptr;
        g_MovieMusicSlots = 0;
        SetGeomOffset(160, 112);
        fieldtest::ResetProcessState();
        fakes::ClearLog();
    }
    // The player's four footstep entries as the game starts with them (room
    // loads of other tests write into the table).
    static void Footsteps(uint16_t first, uint16_t second) {
        // Each pair is an animation mode and the frame at which the step sounds: two steps in mode
        // 22 and two in mode 23.
        const uint8_t modes[4][2] = {{22, 0}, {22, 19}, {23, 0}, {23, 9}};
        for (int i = 0; i < 4; ++i) {
            // Odd entries take the next id, and the second id keeps the same distance from its own
            // base. Footsteps(1000, 2000) gives entries 0 and 2 the ids 1000 and 2000, and entries
            // 1 and 3 the ids 1001 and 2001.
            const uint16_t id = uint16_t((i & 1) ? first + 1 : first);
            g_OrkaVoiceBankEntries[i] = {0, 0, modes[i][0], modes[i][1], {id, uint16_t(id - first + second)}};
        }
    }
    static std::vector<OrkaVoiceBankEntry> SavedEntries() {
        return {g_OrkaVoiceBankEntries, g_OrkaVoiceBankEntries + kOrkaVoiceBankEntryCount};
    }

    // Runs the sound opcode with operands a0..a5; a5 starts at `out`.
    int Run(int32_t a0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0) {
        // a5 is loaded from out_ before the call and copied back after it, so a command that
        // leaves a5 alone also leaves out_ as it was. That is how the tests tell "not written"
        // from "written".
        cells_ = {a0, a1, a2, a3, a4, out_};
        ScriptOperand ops[kScriptMaxOperands];
        int32_t zero[kScriptMaxOperands] = {};
        // Operands are pointers, so every slot needs a target. Those past a5 get a zero cell of
        // their own, and a stray read or write there cannot touch a5.
        for (int i = 0; i < kScriptMaxOperands; ++i) ops[i] = i < 6 ? &cells_[i] : &zero[i];
        const int r = Orka_ProcessCommand(ops);
        out_ = cells_[5];
        return r;
    }

    // Room effects keyed `id`, whose first byte is `tag_byte`, without parts.
    void RoomEffects(const std::vector<std::pair<uint16_t, uint8_t>>& effects) {
        // The id goes in the high half of a record's third word, and the second word is the offset
        // of the effect inside the room block.
        std::vector<std::array<uint32_t, 3>> records;
        // Effect bodies start at 2048 and are 16 bytes apart, so the second effect of a list lies
        // at 2064.
        uint32_t at = 2048;
        for (const auto& [id, byte] : effects) {
            // The first byte of each body serves as a marker: CapturePlays reads it back through
            // the effect pointer and so learns which effect was chosen.
            records.push_back({8, at, uint32_t(id) << 16});
            room_.bytes[at] = byte;
            room_.Put32(at + 4, 0xFFFFFFFFu);  // no parts
            at += 16;
        }
        room_.List(44, records);
    }
    // A music track record of the room: key, instrument bank, sequence bytes.
    void Track(uint16_t key, uint16_t bank, uint32_t flags = 0) {
        // Key and bank share the third word, key in the high half: Track(3, 5) stores 0x00030005.
        // Extra flag bits are merged into the first word beside the 16. The call writes list 48
        // with this one record, so a test that needs several fills the list itself.
        room_.List(48, {{flags | 16, 3072, uint32_t(key) << 16 | bank}});
        // A recognisable ramp from 0xA0 to 0xAF, so that a test can see whether these bytes
        // arrived in a sequence area.
        for (int i = 0; i < 16; ++i) room_.bytes[3072 + i] = uint8_t(0xA0 + i);
    }

    // Hands out the next element of actors_, so a test can create at most six. Order of creation
    // matters, because lookups by type and sub id take the first live match in the list.
    FieldActor* Actor(uint8_t type, uint8_t sub, int32_t x, int32_t y, int32_t z) {
        FieldActor* a = &actors_[actor_count_++];
        *a = FieldActor{};
        a->type_id = type;
        a->sub_id = sub;
        // Positions are 16.16 fixed point, so the whole units given by the caller go into the
        // upper half.
        a->pos_x = x << 16;
        a->pos_y = y << 16;
        a->pos_z = z << 16;
        // Appended: list order is creation order.
        FieldActor** link = &g_FieldActorListHead;
        while (*link) link = &(*link)->next;
        *link = a;
        return a;
    }

    // Records every effect start.
    void CapturePlays(fakes::OrkaMock& orka, int32_t result = 5) {
        // The effect's first byte is copied during the call, so the record does not depend on the
        // pointer afterwards. WillRepeatedly also accepts zero calls, which leaves it to each test
        // to check played_. The result given here is what the sound code sees as the driver's
        // answer.
        EXPECT_CALL(orka, Orka_Cmd_24(_, _, _, _)).WillRepeatedly([this, result](void* e, uint32_t tag, int32_t pan, int32_t vol) {
            played_.push_back({*static_cast<uint8_t*>(e), tag, pan, vol});
            return result;
        });
    }

    Block room_;
    std::vector<uint8_t> sequences_ = std::vector<uint8_t>(10240);
    std::array<int32_t, 6> cells_{};
    // An arbitrary value that the tested commands do not produce, so finding it again proves that
    // a5 was not written.
    int32_t out_ = 1234;
    MATRIX camera_{};
    int32_t projection_ = 256;
    // The running thread and its code, for the globals that point at them
    // until TearDown.
    ScriptNode node_{};
    uint32_t code_[16]{};
    FieldActor actors_[6]{};
    int actor_count_ = 0;
    std::vector<Played> played_;
    std::vector<OrkaVoiceBankEntry> saved_entries_;
    GeomScrollRecord saved_scroll_{};
    SceneSectorDirectory saved_directory_{};
};

// ---- The generated sub-command table ----------------------------------------

TEST(FieldSoundTable, GeneratedRowsMatchHandTypedOnes) {
    // The expected form of one table row. Each args pair is the operand number and the factor
    // applied to it before the driver or action gets it, so {3, 8} means a3 times 8.
    struct Row {
        int sub;
        FieldSoundAction action;
        const char* name;
        std::vector<std::pair<int, int>> args;
        bool output;
    };
    const Row rows[] = {
        {100, FieldSoundAction::Driver, "Orka_Cmd_99_9B_9D", {{1, 1}}, false},
        {200, FieldSoundAction::StartTrack, "StartTrack", {{1, 1}, {2, 1}}, true},
        {207, FieldSoundAction::TrackSetSlide, "TrackSetSlide", {{1, 1}, {2, 2}, {3, 1}, {4, 1}}, false},
        {216, FieldSoundAction::Driver, "Orka_Cmd_DA", {{1, 2}, {2, 1}, {3, 1}}, false},
        {307, FieldSoundAction::Driver, "Orka_Cmd_A3", {{1, 1}, {2, 1}, {3, 8}, {4, 1}}, false},
        {314, FieldSoundAction::Driver, "Orka_Cmd_F1", {}, false},
        {353, FieldSoundAction::EffectAtPoint, "EffectAtPoint", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, true},
        {408, FieldSoundAction::StartTrack, "StartTrack", {{1, 1}, {2, 1}}, true},
        {410, FieldSoundAction::Driver, "Orka_Cmd_92", {{1, 1}}, false},
    };
    for (const Row& want : rows) {
        SCOPED_TRACE(want.sub);
        const FieldSoundCommand* got = FieldSound_FindCommand(want.sub);
        // ASSERT rather than EXPECT, since the following lines dereference the row.
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->action, want.action);
        EXPECT_STREQ(got->name, want.name);
        // A wrong count must stop the test here, because the loop below indexes the row's
        // arguments by the expected length.
        ASSERT_EQ(got->argc, want.args.size());
        for (size_t i = 0; i < want.args.size(); ++i) {
            EXPECT_EQ(got->args[i].operand, want.args[i].first);
            EXPECT_EQ(got->args[i].scale, want.args[i].second);
        }
        EXPECT_EQ(got->output, want.output);
        // A driver function is present exactly for rows with the Driver action; the other actions
        // must carry a null pointer.
        EXPECT_EQ(got->driver != nullptr, want.action == FieldSoundAction::Driver);
    }
    // The count follows from the ranges: 100 to 101 give 2, 200 to 217 without 202 give 17, 300 to
    // 314 give 15, 350 to 353 give 4, and 400 to 410 without 403 and 404 give 9, which makes 47.
    // Adding a command means changing this number.
    EXPECT_EQ(g_FieldSoundCommandCount, 47);
    // These lie in the gaps and just outside the ranges, so a lookup that rounds to a neighbouring
    // row would show up here.
    for (int sub : {0, 99, 102, 202, 218, 315, 354, 403, 404, 411, 65535}) EXPECT_EQ(FieldSound_FindCommand(sub), nullptr) << sub;
}

// ---- Driver sub-commands ------------------------------------------------------

struct DriverCase {
    // A sub-command number and the exact driver log it must produce; an empty log means that the
    // driver must not be called.
    int32_t sub;
    Log log;
};

class FieldSoundDriverTest : public FieldSoundTest, public ::testing::WithParamInterface<DriverCase> {};

// Operands 3, 5, 7, 11: the x2 and x8 operands reach the driver scaled.
TEST_P(FieldSoundDriverTest, QueuesTheDriverCommand) {
    const DriverCase& c = GetParam();
    // The result is 1 for unknown numbers too: the script moves on to its next instruction instead
    // of waiting. With these operands 209 sends 3 * 2 = 6 and 5, and 307 sends 7 * 8 = 56 as its
    // third value.
    EXPECT_EQ(Run(c.sub, 3, 5, 7, 11), 1);
    EXPECT_EQ(DriverLog(), c.log);
    EXPECT_EQ(out_, 1234) << "a5 is not written";
}

INSTANTIATE_TEST_SUITE_P(
    EverySubCommand, FieldSoundDriverTest,
    ::testing::Values(DriverCase{100, {"Orka_Cmd_99_9B_9D(3)"}}, DriverCase{101, {"Orka_Cmd_98_9A_9C(3)"}},
                      DriverCase{204, {"Orka_Cmd_90(3)"}}, DriverCase{208, {"Orka_Cmd_D0(3)"}},
                      DriverCase{209, {"Orka_Cmd_D1(6,5)"}}, DriverCase{210, {"Orka_Cmd_D2(6,5,7)"}},
                      DriverCase{211, {"Orka_Cmd_D4(3)"}}, DriverCase{212, {"Orka_Cmd_D5(6,5)"}},
                      DriverCase{213, {"Orka_Cmd_D6(6,5,7)"}}, DriverCase{214, {"Orka_Cmd_D8(3)"}},
                      DriverCase{215, {"Orka_Cmd_D9(6,5)"}}, DriverCase{216, {"Orka_Cmd_DA(6,5,7)"}},
                      DriverCase{217, {"Orka_Cmd_F0"}}, DriverCase{301, {"Orka_Cmd_21(3,5)"}},
                      DriverCase{302, {"Orka_Cmd_A0(3,5,7)"}}, DriverCase{303, {"Orka_Cmd_A1(3,5,14,11)"}},
                      DriverCase{304, {"Orka_Cmd_A8(3)"}}, DriverCase{305, {"Orka_Cmd_A9(6,5)"}},
                      DriverCase{306, {"Orka_Cmd_A2(3,5,7)"}}, DriverCase{307, {"Orka_Cmd_A3(3,5,56,11)"}},
                      DriverCase{308, {"Orka_Cmd_AA(3)"}}, DriverCase{309, {"Orka_Cmd_AB(6,5)"}},
                      DriverCase{310, {"Orka_Cmd_A4(3,5,7)"}}, DriverCase{311, {"Orka_Cmd_A5(3,5,14,11)"}},
                      DriverCase{312, {"Orka_Cmd_AC(3)"}}, DriverCase{313, {"Orka_Cmd_AD(6,5)"}},
                      DriverCase{314, {"Orka_Cmd_F1"}}, DriverCase{410, {"Orka_Cmd_92(3)"}},
                      // Sub-commands with nothing to do here, and unknown ones.
                      DriverCase{350, {}}, DriverCase{400, {}}, DriverCase{405, {}}, DriverCase{0, {}},
                      DriverCase{102, {}}, DriverCase{999, {}}, DriverCase{-1, {}}),
    [](const ::testing::TestParamInfo<DriverCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the minus sign
        // of -1 has to be spelled out.
        return info.param.sub < 0 ? std::string("minus1") : "sub" + std::to_string(info.param.sub);
    });

// ---- Music tracks ------------------------------------------------------------

// 200 seeks the track into group 0, starts sequence area 0 at full volume and
// keeps the driver's handle in slot 0.
TEST_F(FieldSoundTest, StartTrackStartsAreaZeroAndRegistersTheSlot) {
    // Bank 0 is empty in the zeroed sector directory, so the seek finishes within this one call
    // and the track can start at once.
    Track(3, 0);
    fakes::OrkaMock orka;
    void* started = nullptr;
    // The mock keeps the block pointer, to show which area was started, and returns 9 as the
    // handle that must turn up in both a5 and the slot.
    EXPECT_CALL(orka, Orka_Cmd_10(_)).WillOnce([&](void* block) {
        started = block;
        return 9;
    });
    g_GameState.flags |= 0x8000;  // a movie is running
    EXPECT_EQ(Run(200, 3, 0), 1);
    // The order matters: the old music is ended first, then the new sequence starts, and its
    // volume is set last.
    EXPECT_EQ(DriverLog(), (Log{"Orka_Cmd_F0", "Orka_Cmd_10", "Orka_Cmd_C0_WithSlot(0,127)"}));
    EXPECT_EQ(started, sequences_.data());
    EXPECT_EQ(sequences_[0], 0xA0) << "the sequence was read into area 0";
    EXPECT_EQ(out_, 9);
    // Each slot holds a pair: the first number is the track's key and the second is the driver's
    // handle. Later commands search by key and talk to the driver by handle.
    EXPECT_EQ(g_GameState.scene_audio.keys[0][0], 3);
    EXPECT_EQ(g_GameState.scene_audio.keys[0][1], 9);
    EXPECT_EQ(g_GameState.track_volumes[0], 127);
    // Slot 0 is marked because the movie flag was set above. The test for group 1 runs without
    // that flag and expects the value to stay 0.
    EXPECT_EQ(g_MovieMusicSlots, 1);
}

// 203 starts the track from area 1 with its volume while the other plays.
TEST_F(FieldSoundTest, StartTrackKeepingThePlayingOneUsesGroupOne) {
    Track(4, 0);
    fakes::OrkaMock orka;
    // The matcher checks both that the pointer is the start of area 1, 5120 bytes in, and that the
    // volume 90 is passed in the same command.
    EXPECT_CALL(orka, Orka_Cmd_19_Then_C0(sequences_.data() + 5120, 90)).WillOnce(::testing::Return(6));
    // For 203 the volume sits in a2, which moves the no-wait operand to a3.
    EXPECT_EQ(Run(203, 4, 90, 0), 1);
    EXPECT_EQ(DriverLog(), (Log{"Orka_Cmd_19_Then_C0(90)"})) << "group 1 does not end the playing music";
    EXPECT_EQ(out_, 6);
    EXPECT_EQ(g_GameState.scene_audio.keys[1][0], 4);
    EXPECT_EQ(g_GameState.track_volumes[1], 90);
    EXPECT_EQ(g_MovieMusicSlots, 0);
}

// No such track, or its slot still in use: nothing starts, a5 unchanged.
TEST_F(FieldSoundTest, StartTrackWithoutATrackOrWithItsSlotInUseDoesNothing) {
    for (int32_t sub : {200, 203, 408}) {
        fakes::ClearLog();
        // A missing track is not an error for the script: the result is 1, so the instruction
        // counts as done and is not repeated.
        EXPECT_EQ(Run(sub, 77, 1, 1), 1);
        EXPECT_EQ(DriverLog(), Log{}) << sub;
        EXPECT_EQ(out_, 1234) << sub;
    }
    g_GameState.scene_audio.keys[0][0] = 3;
    g_GameState.scene_audio.banks[0] = 2;
    g_GameState.flags |= 0x40;
    fakes::ClearLog();
    EXPECT_EQ(Run(200, 3, 0), 1);
    EXPECT_EQ(DriverLog(), Log{});
    EXPECT_EQ(out_, 1234);
}

// While the seek is busy the instruction runs again next frame: the cursor
// goes back over its 32 bytes, the thread is marked active, the handler yields.
TEST_F(FieldSoundTest, BusySeekYieldsAndRewindsTheInstruction) {
    Track(3, 5);
    // Bank 5 spans from boundary 5 to boundary 6. The difference of 10 makes it non-empty, so the
    // seek has something to read and cannot finish in one call.
    g_SceneSectorDirectory.boundaries[5] = 0;
    g_SceneSectorDirectory.boundaries[6] = 10;  // a bank that takes reading
    g_ScriptNodePool = &node_;
    for (int32_t sub : {200, 203, 401, 402, 408}) {
        SCOPED_TRACE(sub);
        // The previous command left a seek under way. Phase 0 makes each sub-command begin its own
        // instead of continuing that one.
        g_GameState.cd_track_phase = 0;
        node_.active = 0;
        // The cursor counts 32-bit words, so code_ + 8 is 32 bytes past the instruction's start,
        // where it stands once the operands have been fetched.
        g_ScriptCursorValue.pointer = code_ + 8;
        out_ = 1234;
        // The no-wait operand: a2 for all but 203 (a3).
        EXPECT_EQ(sub == 203 ? Run(sub, 3, 100, 1) : Run(sub, 3, 1), 0);
        // A result of 0 alone would not repeat the instruction. The cursor must be back at its
        // first word, or the script would go on with the next one and the track would never start.
        EXPECT_EQ(g_ScriptCursorValue.pointer, code_);
        EXPECT_EQ(node_.active, 1);
        EXPECT_EQ(out_, 1234);
        EXPECT_THAT(DriverLog(), ::testing::Not(::testing::Contains("Orka_Cmd_10")));
    }
}

// 401 and 402 load without starting; a5 is the out slot, also -1.
TEST_F(FieldSoundTest, LoadTrackWritesTheOutSlot) {
    Track(3, 0);
    // 402 loads into slot 1 and reports that number. The bank is empty, so the load completes
    // without yielding.
    EXPECT_EQ(Run(402, 3, 0), 1);
    EXPECT_EQ(out_, 1);
    // Key 55 is not in the room, so a5 becomes -1. This differs from 200, 203 and 408, which leave
    // a5 alone when the track is missing.
    EXPECT_EQ(Run(401, 55, 0), 1);
    EXPECT_EQ(out_, -1);
    EXPECT_THAT(DriverLog(), ::testing::Not(::testing::Contains("Orka_Cmd_10")));
}

// The volume commands act on the driver handle of the slot holding the key
// and record the new volume; a key no slot holds does nothing.
TEST_F(FieldSoundTest, TrackVolumeCommandsUseTheSlotsHandle) {
    // The log is what the driver must receive, and volume is what track_volumes[1] must hold
    // afterwards.
    struct Case {
        int32_t sub, a1, a2, a3, a4;
        Log log;
        int volume;
    };
    // 206 and 207 double their a2, so 10 reaches the driver as 20. The recorded volume is the last
    // operand, where the slide ends: 70 for 207, not the 20 in a3. Key 5 is in no slot, so those
    // rows expect no command and the old volume 100.
    const Case cases[] = {
        {205, 4, 60, 0, 0, {"Orka_Cmd_C0_WithSlot(7,60)"}, 60},
        {206, 4, 10, 50, 0, {"Orka_Cmd_C1_WithSlot(7,20,50)"}, 50},
        {207, 4, 10, 20, 70, {"Orka_Cmd_C2_WithSlot(7,20,20,70)"}, 70},
        {205, 5, 60, 0, 0, {}, 100},
        {206, 5, 10, 50, 0, {}, 100},
        {207, 5, 10, 20, 70, {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        // Set again for every case, because a matching command overwrites the volume that the next
        // case starts from.
        g_GameState.scene_audio.keys[1][0] = 4;
        g_GameState.scene_audio.keys[1][1] = 7;
        g_GameState.track_volumes[1] = 100;
        fakes::ClearLog();
        EXPECT_EQ(Run(c.sub, c.a1, c.a2, c.a3, c.a4), 1);
        EXPECT_EQ(DriverLog(), c.log);
        EXPECT_EQ(g_GameState.track_volumes[1], c.volume);
    }
}

// 201 ends the held track's music and releases its slot.
TEST_F(FieldSoundTest, StopTrackEndsItsMusicAndReleasesTheSlot) {
    g_GameState.scene_audio.keys[1][0] = 4;
    g_GameState.scene_audio.keys[1][1] = 7;
    g_GameState.scene_audio.banks[1] = 2;
    // 0x80 is the in-use flag that goes with slot 1, and releasing the slot must clear it along
    // with the key.
    g_GameState.flags |= 0x80;
    EXPECT_EQ(Run(201, 4), 1);
    EXPECT_EQ(DriverLog(), (Log{"Orka_Cmd_11(7)"}));
    EXPECT_EQ(g_GameState.scene_audio.keys[1][0], -1);
    EXPECT_EQ(g_GameState.flags & 0x80, 0u);
    fakes::ClearLog();
    // The key became -1 in the first call, so a repeated stop finds nothing and must not send the
    // driver the old handle 7.
    EXPECT_EQ(Run(201, 4), 1);
    EXPECT_EQ(DriverLog(), Log{}) << "a key no slot holds";
}

// ---- Settings, banks, animation entries, CD mix -----------------------------

TEST_F(FieldSoundTest, SettingsBankSelectionAndCdMix) {
    // The operands do not follow the order of the fields: near distance, far volume, far distance,
    // near volume.
    EXPECT_EQ(Run(350, 300, 20, 900, 110), 1);
    EXPECT_EQ(g_GameState.bank_value_f8, 300);
    EXPECT_EQ(g_GameState.bank_value_f6, 20);
    EXPECT_EQ(g_GameState.bank_value_fa, 900);
    EXPECT_EQ(g_GameState.bank_value_f7, 110);

    // The first record with the bank flag and the key; one without the flag
    // is passed over.
    room_.List(48, {{0x00000020, 0x100, 0x00030008}, {0x10000020, 0x200, 0x00040006}, {0x10000020, 0x300, 0x00030007}});
    // Key 3 occurs twice. The first record has bank 8 but lacks the 0x10000000 bit, and the second
    // has the bit but key 4, so the third wins with bank 7 and offset 0x300.
    EXPECT_EQ(Run(400, 3), 1);
    EXPECT_EQ(g_GameState.scene_audio.pending_key, 3);
    EXPECT_EQ(g_GameState.scene_audio.pending_bank, 7);
    EXPECT_EQ(g_GameState.bank_asset_table, room_.at(0x300));
    EXPECT_EQ(Run(400, 9), 1);
    EXPECT_EQ(g_GameState.scene_audio.pending_key, 3) << "no match changes nothing";

    // bank_state_12 selects the second id of a sound entry; the footstep test shows its effect.
    EXPECT_EQ(Run(405), 1);
    EXPECT_EQ(g_GameState.bank_state_12, 1);

    EXPECT_EQ(Run(409, 80), 1);
    EXPECT_EQ(g_GameState.scene_audio.movie_volume, 80);
}

TEST_F(FieldSoundTest, AnimationEntriesAppendUpToSixteen) {
    FieldActor* a = Actor(6, 2, 0, 0, 0);
    // An entry takes its group and set from the actor running the script, here type 6 and sub id
    // 2; the operands supply the rest.
    g_CurrentEntity = a;
    // 406 takes a single id and stores it in both places, so the entry sounds the same whichever
    // id is selected. 407 takes two separate ids.
    EXPECT_EQ(Run(406, 11, 4, 500), 1);
    EXPECT_EQ(Run(407, 12, 5, 600, 601), 1);
    EXPECT_EQ(g_GameState.bank_state_11, 2);
    // Room entries begin at index 4, behind the four footstep entries, so bank_state_11 counts
    // from there and not from the start of the table.
    const OrkaVoiceBankEntry& e0 = g_OrkaVoiceBankEntries[4];
    const OrkaVoiceBankEntry& e1 = g_OrkaVoiceBankEntries[5];
    EXPECT_EQ((std::vector<int>{e0.group, e0.set, e0.index, e0.frame, e0.ids[0], e0.ids[1]}),
              (std::vector<int>{6, 2, 11, 4, 500, 500}));
    EXPECT_EQ((std::vector<int>{e1.group, e1.set, e1.index, e1.frame, e1.ids[0], e1.ids[1]}),
              (std::vector<int>{6, 2, 12, 5, 600, 601}));

    // At 16 the room's share is full. Further commands still return 1, but must change neither the
    // count nor the table.
    g_GameState.bank_state_11 = 16;
    const std::vector<OrkaVoiceBankEntry> before = SavedEntries();
    EXPECT_EQ(Run(406, 1, 1, 1), 1);
    EXPECT_EQ(Run(407, 1, 1, 1, 1), 1);
    EXPECT_EQ(g_GameState.bank_state_11, 16);
    // The whole table is compared, so a write into any entry is noticed, not just one into the
    // next free place.
    EXPECT_EQ(std::memcmp(before.data(), g_OrkaVoiceBankEntries, sizeof g_OrkaVoiceBankEntries), 0);
}

// ---- Positional effects -------------------------------------------------------

TEST(FieldSoundPan, ScreenXToPan) {
    // The expected values follow (x + 40) * 128 / 400 + 64, with 255 for results outside 0 to 255.
    // For 500 this is 540 * 128 / 400 = 172, plus 64 = 236; for 600 it is 204 + 64 = 268, hence
    // 255. For -244 the division gives -65, and the sum -1 also ends at 255.
    struct Case {
        int32_t x, pan;
    };
    const Case cases[] = {{-40, 64}, {160, 128}, {360, 192}, {-41, 64},
                          // Truncation toward zero keeps -243 at 0 ...
                          {-240, 0}, {-243, 0},
                          // ... and anything left of that goes hard to 255,
                          // as does anything far to the right.
                          {-244, 255}, {-1024, 255}, {500, 236}, {600, 255}};
    for (const Case& c : cases) EXPECT_EQ(Orka_PanFromScreenX(c.x), c.pan) << c.x;
}

TEST(FieldSoundVolume, DepthToVolume) {
    struct Case {
        uint16_t near, far;
        uint8_t near_volume, far_volume;
        int32_t depth, volume;
    };
    // Between the two distances the volume is the far volume plus (far - depth)^2 / (far - near) *
    // (near volume - far volume) / (far - near), with each division truncated. The near distance
    // is tested first, which is why depth 700 with near 1000 and far 500 still gives the near
    // volume.
    const Case cases[] = {
        {256, 2048, 127, 48, 256, 127},   // exactly at the near distance
        {256, 2048, 127, 48, 0, 127},     // inside it
        {256, 2048, 127, 48, 2048, 48},   // at the far distance
        {256, 2048, 127, 48, 9000, 48},   // beyond it
        {256, 2048, 127, 48, 1152, 67},   // 896^2 / 1792 = 448; 448 * 79 / 1792 = 19
        {256, 2048, 200, 48, 256, 127},   // above 127 is held at 127
        // Near and far equal: no division by zero.
        {500, 500, 100, 20, 500, 100},
        {500, 500, 100, 20, 501, 20},
        {500, 500, 100, 20, 0, 100},
        // Far inside near.
        {1000, 500, 100, 20, 700, 100},
        {1000, 500, 100, 20, 1001, 20},
        // (far - d)^2 beyond 32 bits.
        {0, 65535, 127, 0, 0, 127},
        {0, 65535, 127, 0, 32768, 31},     // 32767^2 / 65535 = 16383; * 127 / 65535 = 31
        {100, 65535, 120, 10, 100, 120},
    };
    for (const Case& c : cases) {
        g_GameState.bank_value_f8 = c.near;
        g_GameState.bank_value_fa = c.far;
        g_GameState.bank_value_f7 = c.near_volume;
        g_GameState.bank_value_f6 = c.far_volume;
        EXPECT_EQ(Orka_VolumeFromDepth(c.depth), c.volume)
            << "near " << c.near << " far " << c.far << " depth " << c.depth;
    }
    // This test does not use the fixture, so no TearDown follows and it has to clear the distances
    // and volumes itself.
    g_GameState = Vn1GameState{};
}

// Through the camera: screen x = x * 256 / z and depth z / 4 here.
TEST_F(FieldSoundTest, PanAndVolumeComeThroughTheCamera) {
    EXPECT_EQ(Run(350, 64, 10, 256, 100), 1);  // near 64, far 256
    struct Case {
        int16_t x, z;
        int32_t pan, volume;
    };
    // Point 0, 1024 has screen x 0, so its pan is 40 * 128 / 400 = 12 plus 64 = 76, and its depth
    // 256 is exactly the far distance. The points at z 256 have depth 64, exactly the near
    // distance, and get the full 100.
    const Case cases[] = {{160, 256, 128, 100}, {-40, 256, 64, 100}, {0, 1024, 76, 10}, {-1000, 256, 255, 100},
                          {0, 4000, 76, 10}};
    for (const Case& c : cases) {
        const SVECTOR p{c.x, 0, c.z, 0};
        // Starting both at -1 shows that the call writes them, since neither is an expected
        // result.
        int32_t pan = -1, volume = -1;
        EXPECT_EQ(Orka_Calc3DPan(&p, &pan, &volume), 0);
        EXPECT_EQ(pan, c.pan) << c.x << "," << c.z;
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.z;
    }
}

// 351 plays at the actor running the script, 352 at the first live actor of
// a type and sub id (type 0: the player), 353 at a 16.16 point.
TEST_F(FieldSoundTest, EffectsPlayAtActorsAndPoints) {
    RoomEffects({{21, 0x21}, {22, 0x22}});
    fakes::OrkaMock orka;
    CapturePlays(orka, 8);
    // The dead actor comes first in the list and stands at screen x 1000, where the pan would be
    // 255. The expected pan of 64 for 352 therefore shows that the search went on to the live one.
    Actor(5, 1, 1000, 0, 256)->flags = ACTOR_DEAD;  // passed over
    FieldActor* second = Actor(5, 1, -40, 0, 256);
    FieldActor* player = Actor(0, 0, 360, 0, 256);
    g_PlayerEntity = player;
    g_CurrentEntity = second;

    EXPECT_EQ(Run(351, 21), 1);
    EXPECT_EQ(out_, 8);
    EXPECT_EQ(Run(352, 22, 5, 1), 1);
    // Sub id 9 matches no actor here. For type 0 the sub id is ignored and the effect plays at
    // g_PlayerEntity, at screen x 360 with pan 192.
    EXPECT_EQ(Run(352, 21, 0, 9), 1);
    // The coordinate is 160.5 in 16.16, and the half unit does not change the pan, which stays
    // 128. The depth of 64 lies inside the near distance of 256, so the volume is 127.
    EXPECT_EQ(Run(353, 22, 160 << 16 | 0x8000, 0, 256 << 16), 1);
    EXPECT_EQ(played_, (std::vector<Played>{{0x21, 0, 64, 127}, {0x22, 0, 64, 127}, {0x21, 0, 192, 127},
                                            {0x22, 0, 128, 127}}));

    // A missing effect is -1 in a5; no such actor leaves a5 alone.
    EXPECT_EQ(Run(351, 99), 1);
    EXPECT_EQ(out_, -1);
    // Put back by hand, because the -1 from the missing effect would otherwise hide whether the
    // next command writes a5.
    out_ = 1234;
    played_.clear();
    EXPECT_EQ(Run(352, 21, 9, 9), 1);
    EXPECT_EQ(out_, 1234);
    EXPECT_TRUE(played_.empty());
}

TEST_F(FieldSoundTest, TableEffectsStereoAndReadyRecords) {
    RoomEffects({{30, 0x30}, {31, 0x31}, {40, 0x40}});
    fakes::OrkaMock orka;
    int32_t result = 3;
    EXPECT_CALL(orka, Orka_Cmd_24(_, _, _, _)).WillRepeatedly([&](void* e, uint32_t tag, int32_t pan, int32_t vol) {
        played_.push_back({*static_cast<uint8_t*>(e), tag, pan, vol});
        // Each play gets the next number, starting at 3, so a returned handle tells which of the
        // plays it came from.
        return result++;
    });
    // 300: explicit pan and volume, the tag cut to 24 bits.
    EXPECT_EQ(Run(300, 30, 0x1ABCDEF, 200, 90), 1);
    // The expected play further down has the tag 0xABCDEF: the top digit of 0x1ABCDEF lies above
    // bit 23 and is dropped.
    EXPECT_EQ(out_, 3);
    EXPECT_EQ(Run(300, 77, 1, 2, 3), 1);
    EXPECT_EQ(out_, -1);

    // The stereo pair from the resident table: id and id + 1, the first's
    // result; at screen x 10 and depth 1024: pan 50 * 128 / 400 + 64 = 80,
    // volume 48 + (1024^2 / 1792 = 585) * 79 / 1792 = 73.
    g_GameState.sound_table_handles[0] = room_.bytes.data();
    // Two effects start here, with results 4 and 5, and 4 is returned. The next pair call
    // therefore gets 6, which confirms that the second half of this pair was really played.
    EXPECT_EQ(Orka_SendPositionalCmdStereo(30, 2, 160, 0, 4096), 4);
    EXPECT_EQ(Orka_SendPositionalCmdStereo(40, 2, 160, 0, 4096), 6) << "no id + 1: one effect";
    EXPECT_EQ(Orka_SendPositionalCmdStereo(50, 2, 160, 0, 4096), -1);

    // Ready records play only while ranged reads are on.
    uint8_t ready = 0x77;
    // Ready record 1 is found in handle 2. Record 0 has no handle set, which gives the -1 below.
    g_GameState.sound_table_handles[2] = &ready;
    // With ranged reads off the result is 0, not -1, and no play is recorded: the next play still
    // gets 7.
    EXPECT_EQ(Orka_SetPos3D(1, 4, 160, 0, 256), 0);
    g_GameState.cd_range_read_mode = 1;
    EXPECT_EQ(Orka_SetPos3D(1, 4, 160, 0, 256), 7);
    EXPECT_EQ(Orka_SetPos3D(0, 4, 160, 0, 256), -1) << "no record";
    // One handle points at a local variable and the other into the fixture, so neither may outlive
    // the test.
    g_GameState.sound_table_handles[0] = g_GameState.sound_table_handles[2] = nullptr;

    EXPECT_EQ(played_, (std::vector<Played>{{0x30, 0xABCDEF, 200, 90},
                                            {0x30, 2, 80, 73},
                                            {0x31, 2, 80, 73},
                                            {0x40, 2, 80, 73},
                                            {0x77, 4, 128, 127}}));
}

// ---- Animation sounds ----------------------------------------------------------

struct AnimCase {
    const char* what;
    // Stored in the actor's action field before the call.
    int last;  // the animation's last frame
    // prev and now are whole frames. step is a 16.16 speed whose sign gives the direction, which
    // is needed to tell a wrap from ordinary movement: from 9 to 1 is a wrap when running forward.
    int prev, now, step;
    int frame;
    bool plays;
};

class FieldSoundAnimTest : public FieldSoundTest, public ::testing::WithParamInterface<AnimCase> {};

TEST_P(FieldSoundAnimTest, EntryPlaysWhenItsFrameIsCrossed) {
    const AnimCase& c = GetParam();
    RoomEffects({{600, 0x60}});
    fakes::OrkaMock orka;
    CapturePlays(orka);
    FieldActor* a = Actor(6, 2, 0, 0, 256);
    a->mode = 3;
    a->action = uint8_t(c.last);
    a->anim_prev = c.prev << 16;
    // The current position gets a quarter frame on top, so the crossing test must work on whole
    // frames: at 4.25, running forward, frame 4 does not count as crossed yet.
    a->anim.fixed = c.now << 16 | 0x4000;
    a->anim_step = c.step;
    // Group 6, set 2 and index 3 match the actor's type, sub id and mode, so the frame alone
    // decides whether the entry plays.
    g_OrkaVoiceBankEntries[4] = {6, 2, 3, uint8_t(c.frame), {600, 600}};
    g_GameState.bank_state_11 = 1;
    EXPECT_EQ(Orka_LoadVoiceBank(a), 0);
    EXPECT_EQ(played_.size(), c.plays ? 1u : 0u) << c.what;
}

// Forward, a frame plays if prev <= frame < now; backward, if now < frame <= prev. The frame just
// reached is left for the next call, so successive calls neither skip nor repeat one. On a wrap
// both ends of the range count: forward from 9 to 1 plays 9 and 0 but not 1, and backward from 0
// to 8 plays 0 and 9 but not 8.
INSTANTIATE_TEST_SUITE_P(
    Frames, FieldSoundAnimTest,
    ::testing::Values(AnimCase{"forward from", 9, 2, 4, 0x8000, 2, true}, AnimCase{"forward through", 9, 2, 4, 0x8000, 3, true},
                      AnimCase{"forward not yet", 9, 2, 4, 0x8000, 4, false},
                      AnimCase{"forward behind", 9, 2, 4, 0x8000, 1, false},
                      AnimCase{"forward wrap to 1 passes 0", 9, 9, 1, 0x8000, 0, true},
                      AnimCase{"forward wrap plays the last", 9, 8, 0, 0x8000, 9, true},
                      AnimCase{"forward wrap stops short", 9, 9, 1, 0x8000, 1, false},
                      AnimCase{"backward from", 9, 5, 3, -0x8000, 5, true},
                      AnimCase{"backward through", 9, 5, 3, -0x8000, 4, true},
                      AnimCase{"backward not yet", 9, 5, 3, -0x8000, 3, false},
                      AnimCase{"backward wrap", 9, 0, 8, -0x8000, 9, true},
                      AnimCase{"backward wrap from 0", 9, 0, 8, -0x8000, 0, true},
                      AnimCase{"backward wrap stops short", 9, 0, 8, -0x8000, 8, false},
                      AnimCase{"still", 9, 4, 4, 0, 4, false}),
    [](const ::testing::TestParamInfo<AnimCase>& info) { return "case" + std::to_string(info.index); });

// The player's footsteps: only when not in battle and not suppressed, with
// the second id after 405; a room without entries plays only footsteps.
TEST_F(FieldSoundTest, FootstepsFollowThePlayersModeAndTheSecondIdFlag) {
    RoomEffects({{1000, 0x10}, {1001, 0x11}, {2000, 0x20}, {2001, 0x21}});
    fakes::OrkaMock orka;
    CapturePlays(orka);
    FieldActor* player = Actor(0, 0, 160, 0, 256);
    FieldActor* other = Actor(0, 1, 160, 0, 256);
    g_PlayerEntity = player;
    // The entry for frame 19 of mode 22 gets the ids 1001 and 2001, whose effects carry the marks
    // 0x11 and 0x21.
    Footsteps(1000, 2000);
    g_GameState.bank_state_11 = 0;
    for (FieldActor* a : {player, other}) {
        a->mode = 22;
        a->action = 29;
        // Moving from 18 to 20 crosses frame 19 but not frame 0, so just one of the two entries
        // for mode 22 can sound.
        a->anim_prev = 18 << 16;
        a->anim.fixed = 20 << 16;
        a->anim_step = 0x10000;
    }
    // Returns the effects played since the last use and empties the list, so each check below sees
    // the plays of a single call.
    auto effects = [&] {
        std::vector<int> e;
        for (const Played& p : played_) e.push_back(p.effect);
        played_.clear();
        return e;
    };
    Orka_LoadVoiceBank(player);
    EXPECT_EQ(effects(), std::vector<int>{0x11}) << "frame 19 of mode 22";
    Orka_LoadVoiceBank(other);
    EXPECT_EQ(effects(), std::vector<int>{}) << "not the player";
    // The actor's frames are unchanged, so the same crossing is tested again and the different
    // effect comes from this flag alone.
    g_GameState.bank_state_12 = 1;
    Orka_LoadVoiceBank(player);
    EXPECT_EQ(effects(), std::vector<int>{0x21});
    g_GameStateBlock.flags |= GSB_BATTLE;
    Orka_LoadVoiceBank(player);
    EXPECT_EQ(effects(), std::vector<int>{});
    // The battle flag is cleared before the next one is set, so the silence that follows is due to
    // 0x800000 by itself.
    g_GameStateBlock.flags = 0;
    g_GameState.flags |= 0x800000;
    Orka_LoadVoiceBank(player);
    EXPECT_EQ(effects(), std::vector<int>{});
    EXPECT_EQ(Orka_LoadVoiceBank(nullptr), -1);
}

// ---- Resets and the voice volume call -------------------------------------

TEST_F(FieldSoundTest, RoomStartResetRestoresTheDefaults) {
    Block source;
    source.List(8, {{16, 0x400, 0x5EAF6804u}});
    uint8_t voice[16384];
    // The block where the game keeps it: the lookup is bounded by its area.
    std::memcpy(g_BootWorkArea, source.bytes.data(), source.bytes.size());
    g_GameState.bank_asset_source = g_BootWorkArea;
    g_GameState.voice_bank_base = voice;
    // Of the bits set here the reset must drop 0x400000 and keep 0x8001, so it may not simply zero
    // the word.
    g_GameState.flags = 0x400000 | 0x8001;
    g_GameState.bank_state_11 = 5;
    g_GameState.bank_state_12 = 1;
    g_GameState.bank_value_f8 = 1;
    g_GameState.bank_slots[3] = voice;
    g_GameState.room_geometry_table = voice;
    // Every entry gets a non-zero id, so the checks can tell entries the reset clears from those
    // it leaves alone.
    for (auto& e : g_OrkaVoiceBankEntries) e.ids[0] = e.ids[1] = 77;
    Footsteps(77, 77);
    Orka_LoadVoiceBankAlt();
    EXPECT_EQ(g_GameState.bank_asset_table, g_BootWorkArea + 0x400);
    // The work areas are laid out from voice_bank_base, with the second one 5120 bytes further on,
    // the same split as in the fixture.
    EXPECT_EQ(g_GameState.bank_work_base, voice);
    EXPECT_EQ(g_GameState.bank_work_end, voice + 5120);
    EXPECT_EQ(g_GameState.flags, 0x8001u);
    EXPECT_EQ(g_GameState.scene_audio.pending_key, 39);
    EXPECT_EQ(g_GameState.scene_audio.pending_bank, 13);
    EXPECT_EQ(g_GameState.bank_state_11, 0);
    EXPECT_EQ(g_GameState.bank_state_12, 0);
    EXPECT_EQ(g_GameState.bank_slots[3], nullptr);
    EXPECT_EQ(g_GameState.room_geometry_table, nullptr);
    EXPECT_EQ((std::vector<int>{g_GameState.bank_value_f7, g_GameState.bank_value_f6, g_GameState.bank_value_f8,
                                g_GameState.bank_value_fa}),
              (std::vector<int>{127, 48, 256, 2048}));
    // The reset clears the ids of the footstep entries but must leave them with their modes and
    // frames; without those the footsteps could not be matched to the animation.
    const int modes[4][2] = {{22, 0}, {22, 19}, {23, 0}, {23, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_OrkaVoiceBankEntries[i].ids[0], 0);
        EXPECT_EQ(g_OrkaVoiceBankEntries[i].ids[1], 0);
        EXPECT_EQ(g_OrkaVoiceBankEntries[i].index, modes[i][0]);
        EXPECT_EQ(g_OrkaVoiceBankEntries[i].frame, modes[i][1]);
    }
    EXPECT_EQ(g_OrkaVoiceBankEntries[4].ids[0], 77) << "room entries are left to bank_state_11";
}

TEST_F(FieldSoundTest, PositionalResetForgetsTheMusicAndEndsIt) {
    g_GameState.flags = 0x1F0F;
    // SetUp left both slots at -1, so they are filled first; otherwise the checks below would pass
    // without the command doing anything.
    for (int s = 0; s < 2; ++s) {
        g_GameState.scene_audio.banks[s] = 3;
        g_GameState.scene_audio.keys[s][0] = g_GameState.scene_audio.keys[s][1] = 4;
    }
    EXPECT_EQ(Run(217), 1);
    EXPECT_EQ(g_GameState.flags, 0x1F0Fu & ~0xF0u);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(g_GameState.scene_audio.banks[s], -1);
        EXPECT_EQ(g_GameState.scene_audio.keys[s][0], -1);
        EXPECT_EQ(g_GameState.scene_audio.keys[s][1], -1);
    }
    EXPECT_EQ(DriverLog(), (Log{"Orka_Cmd_F0"}));
}

TEST(FieldSoundVoiceVolume, WritesTheVoiceVolumeRegisters) {
    struct Case {
        int32_t volume, mode;
        uint16_t reg;
    };
    // Mode 0 writes the volume cut to 15 bits, so 0xFFFF becomes 0x7FFF. Modes 1 and 7 put a
    // pattern in the top bits, 0x8000 and 0xE000 here, above the 0x7F. Modes 8 and -1 are out of
    // range and act like mode 0.
    const Case cases[] = {{0x3FFF, 0, 0x3FFF}, {0xFFFF, 0, 0x7FFF}, {0x7F, 1, 0x807F},
                          {0x7F, 7, 0xE07F}, {0x10, 8, 0x0010}, {0x10, -1, 0x0010}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpuSetVoiceVolumeAttr(5, c.volume, 0x1234, c.mode, 0), 169);
        EXPECT_EQ(spu_RXX.voice[5].volume.left, c.reg) << c.volume << " mode " << c.mode;
        // The right side has mode 0 in every case, so it must keep its plain value whatever the
        // left mode is.
        EXPECT_EQ(spu_RXX.voice[5].volume.right, 0x1234);
    }
    const SPU_RXX before = spu_RXX;
    // Voices run from 0 to 23. For 24 and -1 the call returns the same 169, so the result does not
    // tell a caller that nothing was written; the register comparison below does.
    EXPECT_EQ(SpuSetVoiceVolumeAttr(24, 1, 1, 0, 0), 169);
    EXPECT_EQ(SpuSetVoiceVolumeAttr(-1, 1, 1, 0, 0), 169);
    EXPECT_EQ(std::memcmp(&before, &spu_RXX, sizeof before), 0);
    // There is no fixture here to restore the registers, so the voice used is set back to zero by
    // hand.
    spu_RXX.voice[5].volume = {0, 0};
}

}  // namespace
