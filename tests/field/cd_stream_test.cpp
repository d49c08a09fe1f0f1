// CD streaming: the sound-asset reader over a data image served through the
// image-read seam, the music track seek and its slots, the room stream
// reload, the battle music hand-over (checked by the sound-driver commands it
// queues), the disc positions, and the disc error that ends a headless run.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset/data_block.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "cdrom/cd_stream_internal.h"
#include "cdrom/game_image.h"
#include "drive_image_fixture.h"
#include "env_fixture.h"
#include "fake_support.h"
#include "field/harness.h"
#include "game_disc_fixture.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "orka_fake.h"
#include "scene/field_resources.h"

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

constexpr uint32_t kImageFirstSector = 1000;
constexpr uint32_t kImageSectors = 4096;
constexpr uint32_t kSoundBase = 100;

// ---- The data image behind the read seam -----------------------------------

struct ImageReads {
    std::vector<uint64_t> sectors;  // first sector of each read, from the image's start
    std::vector<uint64_t> counts;
    int fail_left = 0;              // reads that fail before the image reads again
    bool fail_always = false;
    const char* reason = "hunk 3 of /discs/damaged.chd is damaged";
};
ImageReads s_reads;

// Each byte of sector s is s & 0xFF, so a copy shows where it came from.
int ServeImage(VnDisc* disc, const VnDiscFile*, uint64_t offset, void* data, uint64_t size) {
    if (s_reads.fail_always || s_reads.fail_left > 0) {
        if (s_reads.fail_left > 0) --s_reads.fail_left;
        std::snprintf(disc->error, sizeof disc->error, "%s", s_reads.reason);
        return 0;
    }
    s_reads.sectors.push_back(offset / 2048);
    s_reads.counts.push_back(size / 2048);
    auto* out = static_cast<uint8_t*>(data);
    for (uint64_t i = 0; i < size; ++i) out[i] = uint8_t((offset + i) / 2048);
    return 1;
}

// The reader the program uses, counted.
int s_realReads = 0;
int CountRealReads(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size) {
    ++s_realReads;
    return vn_disc_read(disc, file, offset, data, size);
}

std::vector<std::string> s_logLines;
void KeepLogLine(int level, const char* message) {
    if (level >= LUMO_LOG_WARN) s_logLines.emplace_back(message);
}

int s_endStatus = -1;
int s_endCalls = 0;
void RecordEnd(int status) {
    s_endStatus = status;
    ++s_endCalls;
}

// The host's box, answered from a script: each entry is Retry (true) or Quit
// (so is a box past the script); the Retry of box number `heal_at` (from 1)
// finds the image readable again.
struct Boxes {
    std::vector<std::string> texts;
    std::vector<bool> answers;
    size_t heal_at = 0;
};
Boxes s_boxes;

int AnswerBox(const char* text) {
    s_boxes.texts.emplace_back(text);
    const size_t n = s_boxes.texts.size();
    const bool retry = n <= s_boxes.answers.size() && s_boxes.answers[n - 1];
    if (retry && n == s_boxes.heal_at) s_reads.fail_always = false;
    return retry ? 1 : 0;
}

int CountLines(const std::string& part) {
    int n = 0;
    for (const std::string& l : s_logLines) n += l.find(part) != std::string::npos;
    return n;
}

// The driver commands of the call log (the uploads and polls left out unless
// asked for).
std::vector<std::string> Commands(bool with_uploads = false) {
    std::vector<std::string> out;
    for (const std::string& call : fakes::CallLog()) {
        const bool command = call.rfind("Orka_Cmd_", 0) == 0;
        const bool upload = call.rfind("Spu_", 0) == 0 || call.rfind("Orka_StepNoteSequencer", 0) == 0;
        if (command || (with_uploads && upload)) out.push_back(call);
    }
    return out;
}

// An opened image bound as the drive's: unbound and closed at the end.
struct BoundDisc {
    VnDisc disc;
    ~BoundDisc() {
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc);
    }
};

class CdStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldtest::ResetProcessState();
        // The queue wait's vertical blanks must not start a window.
        fieldtest::UseSoftwareRasterizer();
        Boot_InitGameState();
        fakes::ClearLog();
        s_reads = ImageReads{};
        s_logLines.clear();
        s_endStatus = -1;
        s_endCalls = 0;
        g_OrkaMessageQueueCount = 0;
        g_GlobalFrameCounter = 0;
        previous_reader_ = CdRom_SetImageReader(ServeImage);
        previous_end_ = CdRom_SetDiscErrorEndForTest(RecordEnd);
        s_boxes = Boxes{};
        g_CdDiscErrorPrompt = nullptr;
        previous_observer_ = Lumo_LogSetObserverForTest(KeepLogLine);
        disc_.stream = reinterpret_cast<FILE*>(this);  // never read: the seam serves every read
        disc_.chd = &chd_;
        chd_.path = "/discs/damaged.chd";
        const VnDiscFile archive{kImageFirstSector, kImageSectors * 2048, 0};
        CdRom_BindImage(&disc_, &archive);
        g_GameState.vn_image_base_lba = kImageFirstSector;
        g_SceneSectorDirectory = SceneSectorDirectory{};
        g_SceneSectorDirectory.base = kSoundBase;
        // The mount's tables name the game file a failed read lies in; tests
        // of other suites leave theirs behind.
        std::memset(g_RoomSectorTable, 0, sizeof g_RoomSectorTable);
        std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
    }
    void TearDown() override {
        CdRom_BindImage(nullptr, nullptr);
        disc_.stream = nullptr;
        disc_.chd = nullptr;
        Lumo_LogSetObserverForTest(previous_observer_);
        CdRom_SetDiscErrorEndForTest(previous_end_);
        CdRom_SetImageReader(previous_reader_);
        g_CdDiscErrorPrompt = nullptr;
        std::memset(g_RoomSectorTable, 0, sizeof g_RoomSectorTable);
        g_OrkaMessageQueueCount = 0;
        g_BootHostActive = 0;
        // The tables a fresh process has, for the tests that run after.
        g_SceneSectorDirectory = SceneSectorDirectory{};
        std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
        fieldtest::ResetProcessState();
    }

    // Asset i spans `sizes[i]` sectors; the rest are empty.
    static void Assets(const std::vector<uint16_t>& sizes) {
        uint16_t at = 0;
        for (size_t i = 0; i < 251; ++i) {
            g_SceneSectorDirectory.boundaries[i] = at;
            if (i < sizes.size()) at = uint16_t(at + sizes[i]);
        }
    }

    // Calls a non-blocking machine until it is done: the busy calls made.
    template <typename F>
    static int RunToDone(F step, int limit = 1000) {
        int busy = 0;
        while (step() == 1) {
            if (++busy > limit) return -1;
        }
        return busy;
    }

    VnDisc disc_;
    VnChd chd_;
    CdImageReader previous_reader_ = nullptr;
    CdDiscErrorEnd previous_end_ = nullptr;
    LumoLogObserver previous_observer_ = nullptr;
};

// ---- Sound assets -----------------------------------------------------------

TEST_F(CdStreamTest, AssetReaderRefusesBadArgumentsAndStartsOver) {
    Assets({4});
    struct Case {
        const char* name;
        int32_t kind, asset;
        bool buffer;
        int32_t limit;
    } const cases[] = {
        {"kind 4", 4, 0, true, 33},      {"kind -1", -1, 0, true, 33}, {"asset 250", 0, 250, true, 33},
        {"asset -1", 0, -1, true, 33},   {"no buffer", 0, 0, false, 33}, {"limit 0", 0, 0, true, 0},
        {"limit -5", 0, 0, true, -5},
    };
    for (const Case& c : cases) {
        g_GameState.cd_read_phase = 8;
        EXPECT_EQ(CdRom_ReadAssetSectors(c.kind, c.asset, 0, c.buffer ? g_SceneLoadScratchArea : nullptr, c.limit, 1),
                  -1)
            << c.name;
        EXPECT_EQ(g_GameState.cd_read_phase, 0) << c.name;
    }
    EXPECT_TRUE(s_reads.sectors.empty());
}

TEST_F(CdStreamTest, AssetReaderRefusesADecreasingOrWrappingDirectory) {
    Assets({4, 4});
    g_SceneSectorDirectory.boundaries[2] = 1;  // asset 1 ends before it starts
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 1, 0, g_SceneLoadScratchArea, 33, 1), -1);
    EXPECT_EQ(g_GameState.cd_read_phase, 0);

    g_SceneSectorDirectory.base = 0xFFFFFFFFu - kImageFirstSector;  // start wraps past 2^32
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 0, 0, g_SceneLoadScratchArea, 33, 1), -1);
    EXPECT_EQ(g_GameState.cd_read_phase, 0);
    EXPECT_TRUE(s_reads.sectors.empty());
}

TEST_F(CdStreamTest, EmptyLastAssetEndsAtOnce) {
    Assets({});
    g_SceneSectorDirectory.boundaries[249] = g_SceneSectorDirectory.boundaries[250] = 7;
    EXPECT_EQ(CdRom_ReadAssetSectors(1, 249, 0, g_SceneLoadScratchArea, 33, 0), 0);
    EXPECT_EQ(g_GameState.cd_read_phase, 0);
    EXPECT_TRUE(s_reads.sectors.empty());
}

// A 100-sector asset in chunks of 33: each chunk is read from where the last
// ended and handed to the driver's call for its kind.
TEST_F(CdStreamTest, ChunksOf33Over100SectorsAreHandedOnByKind) {
    struct Case {
        int32_t kind;
        std::vector<std::string> calls;
    } const cases[] = {
        {0,
         {"Spu_SetStreamModeA", "Orka_StepNoteSequencer(67584)", "Orka_StepNoteSequencer(67584)",
          "Orka_StepNoteSequencer(67584)", "Orka_StepNoteSequencer(2048)"}},
        {1,
         {"Spu_UploadSampleBlockBlocking", "Spu_UploadSampleBlockBlocking", "Spu_UploadSampleBlockBlocking",
          "Spu_UploadSampleBlockBlocking"}},
        {2,
         {"Spu_UploadStreamBlockB(1)", "Spu_UploadStreamBlockB(1)", "Spu_UploadStreamBlockB(1)",
          "Spu_UploadStreamBlockB(1)"}},
        {3,
         {"Spu_SetStreamModeB", "Spu_UploadStreamBlockA(1,67584)", "Spu_UploadStreamBlockA(1,67584)",
          "Spu_UploadStreamBlockA(1,67584)", "Spu_UploadStreamBlockA(1,2048)"}},
    };
    Assets({5, 5, 100});
    for (const Case& c : cases) {
        for (int32_t blocking : {0, 1}) {
            fakes::ClearLog();
            s_reads = ImageReads{};
            const int busy = RunToDone(
                [&] { return CdRom_ReadAssetSectors(c.kind, 2, 1, g_SceneLoadScratchArea, 33, blocking); });
            EXPECT_EQ(busy, blocking ? 0 : 4) << "kind " << c.kind;
            EXPECT_EQ(fakes::LogWithout({"hook:53"}), c.calls) << "kind " << c.kind << " blocking " << blocking;
            EXPECT_EQ(s_reads.counts, (std::vector<uint64_t>{33, 33, 33, 1})) << "kind " << c.kind;
            EXPECT_EQ(s_reads.sectors, (std::vector<uint64_t>{kSoundBase + 10, kSoundBase + 43, kSoundBase + 76,
                                                              kSoundBase + 109}));
            EXPECT_EQ(g_GameState.cd_read_phase, 0);
            // The last chunk landed at the buffer's start.
            EXPECT_EQ(g_SceneLoadScratchArea[0], uint8_t(kSoundBase + 109));
        }
    }
}

TEST_F(CdStreamTest, DriverRefusalsAndFailedReadsEndTheLoadWithAnError) {
    Assets({40});
    struct Case {
        const char* name;
        int32_t upload, status;
        bool read_fails;
    } const cases[] = {
        {"upload refused", -1, 0, false},
        {"bank header refused", 0, -1, false},
        {"read failed", 0, 0, true},
    };
    for (const Case& c : cases) {
        NiceMock<fakes::OrkaMock> orka;
        EXPECT_CALL(orka, Spu_UploadStreamBlockA(_, _, _)).WillRepeatedly(Return(c.upload));
        EXPECT_CALL(orka, Spu_GetTransferStatus()).WillRepeatedly(Return(c.status));
        s_reads.fail_always = c.read_fails;
        EXPECT_EQ(CdRom_ReadAssetSectors(3, 0, 0, g_SceneLoadScratchArea, 33, 1), -1) << c.name;
        EXPECT_EQ(g_GameState.cd_read_phase, 0) << c.name;
        s_reads.fail_always = false;
    }
}

// Kinds 1 and 2 hand a whole bank over per chunk: each chunk is checked
// against the bytes read first, and a refused one ends the load with an error
// before anything of it is uploaded.
TEST_F(CdStreamTest, RefusedBankChunkFailsTheLoadWithoutUploading) {
    Assets({40});  // chunks of 33 and 7 sectors
    struct Case {
        const char* name;
        int32_t kind;
        int32_t refused_chunk;  // 0 the first, 1 the second
        int32_t refusal;
        const char* upload;
    } const cases[] = {
        {"kind 1, first chunk", 1, 0, -1, "Spu_UploadSampleBlockBlocking"},
        {"kind 1, second chunk", 1, 1, -1, "Spu_UploadSampleBlockBlocking"},
        {"kind 2, first chunk", 2, 0, -1, "Spu_UploadStreamBlockB(1)"},
        {"kind 2, second chunk", 2, 1, -3, "Spu_UploadStreamBlockB(1)"},
    };
    for (const Case& c : cases) {
        for (int32_t blocking : {0, 1}) {
            const std::string name = std::string(c.name) + (blocking ? ", blocking" : ", polled");
            fakes::ClearLog();
            s_reads = ImageReads{};
            NiceMock<fakes::OrkaMock> orka;
            {
                ::testing::InSequence order;
                if (c.refused_chunk == 1) {
                    EXPECT_CALL(orka, Spu_CheckSampleBlock(g_SceneLoadScratchArea, 33u * 2048)).WillOnce(Return(0));
                }
                const uint32_t bytes = (c.refused_chunk == 0 ? 33u : 7u) * 2048;
                EXPECT_CALL(orka, Spu_CheckSampleBlock(g_SceneLoadScratchArea, bytes)).WillOnce(Return(c.refusal));
            }
            int32_t r = 1;
            for (int calls = 0; r == 1 && calls < 100; ++calls)
                r = CdRom_ReadAssetSectors(c.kind, 0, 1, g_SceneLoadScratchArea, 33, blocking);
            EXPECT_EQ(r, -1) << name;
            EXPECT_EQ(g_GameState.cd_read_phase, 0) << name;
            // Only the chunks before the refused one reached the driver.
            const std::vector<std::string> uploads(size_t(c.refused_chunk), c.upload);
            EXPECT_EQ(fakes::LogOnly({c.upload}), uploads) << name;
            EXPECT_EQ(s_reads.counts.size(), size_t(c.refused_chunk + 1)) << name;
            ::testing::Mock::VerifyAndClearExpectations(&orka);
        }
    }
}

TEST_F(CdStreamTest, AnUploadInFlightKeepsANonBlockingLoadBusy) {
    Assets({10});
    NiceMock<fakes::OrkaMock> orka;
    EXPECT_CALL(orka, Spu_GetTransferStatus()).WillOnce(Return(1)).WillOnce(Return(1)).WillRepeatedly(Return(0));
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 0, 0, g_SceneLoadScratchArea, 33, 0), 1);  // read started
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 0, 0, g_SceneLoadScratchArea, 33, 0), 1);  // transfer running
    EXPECT_EQ(g_GameState.cd_read_phase, 10);
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 0, 0, g_SceneLoadScratchArea, 33, 0), 1);
    EXPECT_EQ(CdRom_ReadAssetSectors(0, 0, 0, g_SceneLoadScratchArea, 33, 0), 0);
    EXPECT_EQ(s_reads.counts.size(), 1u);
}

TEST_F(CdStreamTest, AChunkThatDoesNotFitItsBufferIsRefused) {
    Assets({10});
    uint8_t* near_end = g_SceneLoadScratchArea + kSceneLoadScratchBytes - 4 * 2048;
    EXPECT_EQ(CdRom_ReadAssetSectors(1, 0, 0, near_end, 33, 1), -1);
    EXPECT_TRUE(s_reads.sectors.empty());
    EXPECT_EQ(CdRom_ReadAssetSectors(1, 0, 0, near_end, 4, 1), 0);
    EXPECT_EQ(s_reads.counts, (std::vector<uint64_t>{4, 4, 2}));
}

// ---- Music track seek and slots ---------------------------------------------

// A room block with a `tracks` list of {size, offset, bank | key << 16} and a
// `streams` list of {flags << 24, bank | channel << 16}; `bytes` bounds the
// block through its task data (0: the whole buffer).
struct Room {
    fieldtest::Block block;
    void Tracks(const std::vector<std::array<uint32_t, 3>>& records) { block.List(DATA_BLOCK_TRACKS, records); }
    void Streams(const std::vector<std::array<uint32_t, 2>>& records) {
        std::vector<uint8_t> raw;
        for (const auto& r : records) {
            for (uint32_t w : r)
                for (int b = 0; b < 4; ++b) raw.push_back(uint8_t(w >> (8 * b)));
        }
        block.RawList(36, uint32_t(records.size()), raw);
    }
    void Install(uint32_t bytes = 0) {
        Vn1GameState& gs = g_GameState;
        auto* base = static_cast<uint8_t*>(gs.loaded_scene_archive);
        std::memcpy(base, block.bytes.data(), block.bytes.size());
        if (bytes) {
            gs.bank_reset_948 = base + 64;
            gs.task_data_bytes = bytes - 64;
        }
    }
};

uint32_t TrackWord(uint16_t bank, uint16_t key) { return uint32_t(bank) | uint32_t(key) << 16; }

TEST_F(CdStreamTest, SeekLoadsTheBankAndCopiesTheSequenceIntoItsGroupsArea) {
    Assets({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 5});
    for (int32_t group : {0, 1}) {
        Room room;
        room.Tracks({{16, 3000, TrackWord(0xFFFF, 21)}, {300, 3000, TrackWord(13, 21)}});
        for (int i = 0; i < 300; ++i) room.block.bytes[3000 + i] = uint8_t(i * 7);
        room.Install();
        Vn1GameState& gs = g_GameState;
        uint8_t* area = group == 0 ? gs.bank_work_base : gs.bank_work_end;
        std::memset(area, 0, 400);
        fakes::ClearLog();
        s_reads = ImageReads{};
        int32_t slot = 99;
        EXPECT_EQ(CdRom_SeekToTrack(21, 1, group, &slot, 1), 0);
        EXPECT_EQ(slot, group);
        EXPECT_EQ(gs.scene_audio.keys[group][0], 21);
        EXPECT_EQ(gs.scene_audio.banks[group], 13);
        EXPECT_EQ(gs.cd_track_phase, 0);
        EXPECT_EQ(std::memcmp(area, room.block.bytes.data() + 3000, 300), 0);
        EXPECT_EQ(area[300], 0);
        // Bank 13 (5 sectors, the record with a bank) as a music bank; only
        // a start into group 0 ends the music of both banks first.
        EXPECT_EQ(s_reads.counts, (std::vector<uint64_t>{5}));
        EXPECT_EQ(s_reads.sectors, (std::vector<uint64_t>{kSoundBase + 39}));
        std::vector<std::string> want = {"Spu_SetStreamModeA", "Orka_StepNoteSequencer(10240)"};
        if (group == 0) want.insert(want.begin(), "Orka_Cmd_F0");
        EXPECT_EQ(Commands(true), want) << "group " << group;
        gs.scene_audio.keys[group][0] = gs.scene_audio.banks[group] = -1;
    }
}

TEST_F(CdStreamTest, NonBlockingSeekIsBusyWhileTheBankLoads) {
    Assets({40});
    Room room;
    room.Tracks({{8, 3000, TrackWord(0, 5)}});
    room.Install();
    int32_t slot = 99;
    const int busy = RunToDone([&] { return CdRom_SeekToTrack(5, 1, 1, &slot, 0); });
    EXPECT_EQ(busy, 2);  // two chunks of 33 and 7
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(g_GameState.scene_audio.keys[1][0], 5);
}

TEST_F(CdStreamTest, SeekOfAKeyASlotHolds) {
    struct Case {
        const char* name;
        int8_t key0, bank0, key1, bank1;
        uint32_t in_use;
        int32_t key, mode;
        int32_t want_slot;
        int8_t want_key0, want_bank0, want_key1, want_bank1;
        uint32_t want_in_use;
    } const cases[] = {
        {"start slot 0", 7, 4, 9, 6, 0, 7, 1, 0, 7, 4, 9, 6, 0},
        {"start slot 0 in use", 7, 4, 9, 6, 0x40, 7, 1, -2, 7, 4, 9, 6, 0x40},
        {"start slot 1", 7, 4, 9, 6, 0x40, 9, 1, 1, 7, 4, 9, 6, 0x40},
        {"start slot 1 in use", 7, 4, 9, 6, 0x80, 9, 1, -2, 7, 4, 9, 6, 0x80},
        {"release slot 1", 7, 4, 9, 6, 0xC0, 9, 0, 1, 7, 4, -1, -1, 0x40},
        {"release slot 0", 7, 4, 9, 6, 0xC0, 7, 0, 0, -1, -1, 9, 6, 0x80},
        {"slot 0 without a bank", 7, -1, 9, 6, 0, 7, 1, -1, 7, -1, 9, 6, 0},
        {"unknown key", 7, 4, 9, 6, 0x40, 11, 1, -1, 7, 4, 9, 6, 0x40},
        {"unknown key released", 7, 4, 9, 6, 0x40, 11, 0, -1, 7, 4, 9, 6, 0x40},
        {"empty slots hold no key", -1, -1, -1, -1, 0, -1, 0, -1, -1, -1, -1, -1, 0},
    };
    Room room;
    room.Tracks({});
    room.Install();
    for (const Case& c : cases) {
        Vn1GameState& gs = g_GameState;
        SceneAudioState& a = gs.scene_audio;
        a.keys[0][0] = c.key0;
        a.banks[0] = c.bank0;
        a.keys[1][0] = c.key1;
        a.banks[1] = c.bank1;
        gs.flags = (gs.flags & ~0xC0u) | c.in_use;
        fakes::ClearLog();
        int32_t slot = 99;
        EXPECT_EQ(CdRom_SeekToTrack(c.key, c.mode, 0, &slot, 1), 0) << c.name;
        EXPECT_EQ(slot, c.want_slot) << c.name;
        EXPECT_EQ(a.keys[0][0], c.want_key0) << c.name;
        EXPECT_EQ(a.banks[0], c.want_bank0) << c.name;
        EXPECT_EQ(a.keys[1][0], c.want_key1) << c.name;
        EXPECT_EQ(a.banks[1], c.want_bank1) << c.name;
        EXPECT_EQ(gs.flags & 0xC0u, c.want_in_use) << c.name;
        EXPECT_EQ(gs.cd_track_phase, 0) << c.name;
        EXPECT_TRUE(s_reads.sectors.empty()) << c.name << ": no bank is loaded for a held key";
        EXPECT_TRUE(Commands().empty()) << c.name;
    }
}

// A sequence larger than its 5120-byte area, or one that leaves the room
// block, is refused instead of copied.
TEST_F(CdStreamTest, SeekRefusesASequenceThatDoesNotFit) {
    Assets({3});
    struct Case {
        const char* name;
        uint32_t size, offset, room_bytes;
    } const cases[] = {
        {"larger than the area", 5121, 100, 0},
        {"24-bit size far too large", 0xFFFFFF, 100, 0},
        {"past the room block", 200, 3900, 4000},
        {"offset past the room block", 1, 4000, 4000},
    };
    for (const Case& c : cases) {
        Room room;
        room.Tracks({{c.size, c.offset, TrackWord(0, 3)}});
        room.Install(c.room_bytes);
        Vn1GameState& gs = g_GameState;
        std::memset(gs.bank_work_base, 0xEE, kMusicSequenceBytes);
        s_logLines.clear();
        int32_t slot = 99;
        EXPECT_EQ(CdRom_SeekToTrack(3, 1, 0, &slot, 1), 0) << c.name;
        EXPECT_EQ(slot, -1) << c.name;
        EXPECT_EQ(gs.cd_track_phase, 0) << c.name;
        EXPECT_EQ(gs.scene_audio.keys[0][0], -1) << c.name;
        EXPECT_EQ(s_logLines.size(), 1u) << c.name;
        EXPECT_EQ(gs.bank_work_base[0], 0xEE) << c.name;
        EXPECT_EQ(gs.bank_work_base[kMusicSequenceBytes - 1], 0xEE) << c.name;
        gs.bank_reset_948 = nullptr;
        gs.task_data_bytes = 0;
    }
    // At the limits it is copied.
    Room room;
    room.Tracks({{5120, 8192 - 5120, TrackWord(0, 3)}});
    room.block.bytes.resize(8192);
    room.Install(8192);
    int32_t slot = 99;
    EXPECT_EQ(CdRom_SeekToTrack(3, 1, 0, &slot, 1), 0);
    EXPECT_EQ(slot, 0);
}

// A bank that cannot be loaded no longer keeps the seek busy for ever.
TEST_F(CdStreamTest, SeekGivesUpAfterThreeFailedBankLoads) {
    Assets({3});
    for (int32_t blocking : {0, 1}) {
        Room room;
        room.Tracks({{8, 3000, TrackWord(0, 3)}});
        room.Install();
        s_reads = ImageReads{};
        s_reads.fail_always = true;
        s_logLines.clear();
        int32_t slot = 99;
        int calls = 0, r = 1;
        while (r == 1 && calls < 10) {
            r = CdRom_SeekToTrack(3, 1, 0, &slot, blocking);
            ++calls;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(calls, blocking ? 1 : kTrackBankAttempts);
        EXPECT_EQ(slot, -1);
        EXPECT_EQ(g_GameState.cd_track_phase, 0);
        EXPECT_EQ(g_GameState.scene_audio.keys[0][0], -1);
        EXPECT_EQ(CountLines("could not be loaded after 3 attempts"), 1) << "blocking " << blocking;
    }
    // A bank number outside the directory fails the same way.
    Room room;
    room.Tracks({{8, 3000, TrackWord(300, 4)}});
    room.Install();
    int32_t slot = 99;
    EXPECT_EQ(CdRom_SeekToTrack(4, 1, 0, &slot, 1), 0);
    EXPECT_EQ(slot, -1);
}

// The group-0 copy waits for the driver's queue to drain; the count is read
// between vertical blanks, whose callback here drains one message each.
void DrainOneMessage() {
    if (g_OrkaMessageQueueCount > 0) --g_OrkaMessageQueueCount;
}

// The driver's timer counts as running while its event descriptor is kept and
// root counter 2 is started.
struct RunningDriverTimer {
    RunningDriverTimer() : saved(g_OrkaTimerEventDesc) {
        g_OrkaTimerEventDesc = 0xF1000000;
        StartRCnt(kRootCounter2);
    }
    ~RunningDriverTimer() {
        StopRCnt(kRootCounter2);
        g_OrkaTimerEventDesc = saved;
    }
    RunningDriverTimer(const RunningDriverTimer&) = delete;
    RunningDriverTimer& operator=(const RunningDriverTimer&) = delete;
    static constexpr uint32_t kRootCounter2 = 0xF2000002u;
    int32_t saved;
};

TEST_F(CdStreamTest, GroupZeroCopyWaitsForAnEmptyDriverQueue) {
    Assets({3});
    Room room;
    room.Tracks({{8, 3000, TrackWord(0, 3)}});
    room.Install();
    RunningDriverTimer timer;
    g_OrkaMessageQueueCount = 2;
    const LumoKernelHandler previous = VSyncCallbacks(0, DrainOneMessage);
    int32_t slot = 99;
    EXPECT_EQ(CdRom_SeekToTrack(3, 1, 0, &slot, 1), 0);
    VSyncCallbacks(0, previous);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
}

// Without a running driver timer nothing drains the queue (and nothing queued
// can play): the copy goes ahead at once instead of waiting for ever.
TEST_F(CdStreamTest, GroupZeroCopyDoesNotWaitForAStoppedDriver) {
    Assets({3});
    Room room;
    room.Tracks({{8, 3000, TrackWord(0, 3)}});
    room.Install();
    g_OrkaMessageQueueCount = 2;
    int32_t slot = 99;
    EXPECT_EQ(CdRom_SeekToTrack(3, 1, 0, &slot, 1), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(g_OrkaMessageQueueCount, 2);
}

TEST_F(CdStreamTest, MusicSlots) {
    Vn1GameState& gs = g_GameState;
    EXPECT_EQ(CdRom_RegisterAudioSlot(0, 12, 5, 90), 0);
    EXPECT_EQ(CdRom_RegisterAudioSlot(1, 20, 6, 70), 0);
    EXPECT_EQ(CdRom_RegisterAudioSlot(2, 30, 7, 50), 0);  // no such slot
    EXPECT_EQ(gs.flags & 0xC0u, 0xC0u);
    EXPECT_EQ(gs.track_volumes[0], 90);
    EXPECT_EQ(gs.track_volumes[1], 70);
    struct Case {
        int32_t key, slot, handle;
    } const cases[] = {{12, 0, 5}, {20, 1, 6}, {30, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CdRom_FindAudioSlotIndex(c.key), c.slot) << c.key;
        EXPECT_EQ(CdRom_GetAudioSlotByKey(c.key), c.handle) << c.key;
    }
    // A release by track seek frees the slot's key.
    Room room;
    room.Tracks({});
    room.Install();
    gs.scene_audio.banks[1] = 4;
    int32_t slot = 99;
    EXPECT_EQ(CdRom_SeekToTrack(20, 0, 0, &slot, 1), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(CdRom_FindAudioSlotIndex(20), -1);
    EXPECT_EQ(gs.flags & 0xC0u, 0x40u);
}

// ---- Room sound streams -----------------------------------------------------

TEST_F(CdStreamTest, RoomStreamReloadLoadsTheCommonAndRoomBanksThenFlaggedStreamBanks) {
    Assets({2, 2, 2, 2, 2, 2, 2, 2});
    Room room;
    room.Streams({{0x10u << 24, 5 | 1u << 16},   // a stream bank for channel 1
                  {0, 6},                          // not flagged
                  {0x10u << 24, 1},                // bank 1 is not a stream bank
                  {0x10u << 24, 7 | 0u << 16}});  // channel 0
    room.Install();
    for (uint8_t mode : {uint8_t(3), uint8_t(1)}) {
        g_GameState.cd_range_read_mode = mode;
        fakes::ClearLog();
        s_reads = ImageReads{};
        const int busy = RunToDone([] { return CdRom_FindNextDataSector(); });
        EXPECT_GT(busy, 0);
        EXPECT_EQ(g_GameState.cd_range_state, 0);
        std::vector<uint64_t> want = {kSoundBase + 2};  // asset 1
        if (mode == 3) want.push_back(kSoundBase + 6);  // asset 3
        want.push_back(kSoundBase + 10);                // asset 5
        want.push_back(kSoundBase + 14);                // asset 7
        EXPECT_EQ(s_reads.sectors, want) << "mode " << int(mode);
        std::vector<std::string> calls = fakes::LogOnly({"Spu_UploadStreamBlockA(1,4096)",
                                                         "Spu_UploadStreamBlockA(0,4096)"});
        EXPECT_EQ(calls, (std::vector<std::string>{"Spu_UploadStreamBlockA(1,4096)", "Spu_UploadStreamBlockA(0,4096)"}));
    }
}

// ---- Battle music hand-over --------------------------------------------------

class HandOverTest : public CdStreamTest {
protected:
    void SetUp() override {
        CdStreamTest::SetUp();
        Assets(std::vector<uint16_t>(20, 2));
        Room room;
        room.Tracks({{16, 3000, TrackWord(4, 7)}});
        room.Install();
        Vn1GameState& gs = g_GameState;
        gs.flags |= 0x400000;  // no battle-start effects: they need the resident table
        gs.bank_asset_table = static_cast<uint8_t*>(gs.loaded_scene_archive) + 3000;
        g_GlobalFrameCounter = 1000;
    }
    // Runs the hand-over to its end, one frame a call: the busy calls.
    int Run(int32_t active) {
        return RunToDone([&] {
            const int r = CdRom_StepReadState(active);
            ++g_GlobalFrameCounter;
            return r;
        });
    }
};

TEST_F(HandOverTest, BattleStartWithTheSameMusicOnlyStartsTheRoomMusic) {
    Vn1GameState& gs = g_GameState;
    gs.scene_audio.keys[0][0] = gs.scene_audio.pending_key;
    gs.flags |= 0x40;
    EXPECT_GT(Run(1), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"Orka_Cmd_F1", "Orka_Cmd_10", "Orka_Cmd_C0_WithSlot(0,127)"}));
    EXPECT_EQ(gs.flags & 0x4u, 0u);
    EXPECT_EQ(gs.cd_transition_phase, 0);
}

TEST_F(HandOverTest, BattleStartWithOtherMusicFadesSavesAndLoadsThePendingBank) {
    Vn1GameState& gs = g_GameState;
    gs.scene_audio.keys[0][0] = 7;
    gs.scene_audio.pending_bank = 9;
    gs.flags |= 0x40;
    Run(1);
    EXPECT_EQ(Commands(true), (std::vector<std::string>{
                                  "Orka_Cmd_F1",
                                  "Orka_Cmd_C1_WithSlot(0,60,0)",      // the fade begins
                                  "Spu_UploadSampleBlockBlocking",     // streams: asset 1
                                  "Orka_Cmd_C1_WithSlot(0,16,0)",      // cut short
                                  "Orka_Cmd_40", "Orka_Cmd_F0",        // saved, ended
                                  "Spu_SetStreamModeA", "Orka_StepNoteSequencer(4096)",  // pending bank
                                  "Orka_Cmd_10", "Orka_Cmd_C0_WithSlot(0,127)"}));
    EXPECT_EQ(s_reads.sectors.back(), kSoundBase + 18u);  // asset 9
    EXPECT_EQ(gs.flags & 0x4u, 0x4u);  // the change stays marked for the battle's end
    // Without music in slot 0 nothing is faded or saved.
    fakes::ClearLog();
    gs.flags &= ~0x44u;
    Run(1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"Orka_Cmd_F1", "Orka_Cmd_10", "Orka_Cmd_C0_WithSlot(0,127)"}));
}

// The battle ends: with channel 0 empty and channel 1 set, only channel 1's
// stream bank loads; then slot 0's bank and track come back.
TEST_F(HandOverTest, BattleEndReloadsChannelBanksAndRestartsSlotZero) {
    Vn1GameState& gs = g_GameState;
    gs.flags |= 0x4 | 0x40;
    gs.pending_stream_banks[0] = 0;
    gs.pending_stream_banks[1] = 6;
    gs.pending_sample_bank = -1;
    gs.scene_audio.keys[0][0] = 7;
    gs.scene_audio.banks[0] = 4;
    gs.track_volumes[0] = 100;
    NiceMock<fakes::OrkaMock> orka;
    EXPECT_CALL(orka, Orka_Cmd_10(gs.bank_work_base)).WillOnce(Return(-1)).WillOnce(Return(5));
    Run(0);
    EXPECT_EQ(Commands(true), (std::vector<std::string>{
                                  "Orka_Cmd_F1", "Orka_Cmd_C1_WithSlot(0,60,0)",
                                  "Spu_UploadStreamBlockB(1)",   // channel 1 only
                                  "Orka_Cmd_C1_WithSlot(0,16,0)", "Orka_Cmd_F0",
                                  "Spu_SetStreamModeA", "Orka_StepNoteSequencer(4096)",  // slot 0's bank
                                  "Orka_Cmd_10",                                          // refused
                                  "Spu_SetStreamModeA", "Orka_StepNoteSequencer(4096)",  // loaded again
                                  "Orka_Cmd_10", "Orka_Cmd_C1_WithSlot(5,60,100)"}));
    EXPECT_EQ(s_reads.sectors.front(), kSoundBase + 12u);  // asset 6
    EXPECT_EQ(gs.scene_audio.keys[0][1], 5);
    EXPECT_EQ(gs.flags & 0x44u, 0x40u);
    EXPECT_EQ(gs.cd_transition_phase, 0);
}

TEST_F(HandOverTest, BattleEndWithoutAChangeLoadsTheSampleBankAndEnds) {
    Vn1GameState& gs = g_GameState;
    gs.flags |= 0x40;
    gs.pending_stream_banks[0] = 3;
    gs.pending_stream_banks[1] = 0;
    gs.pending_sample_bank = 8;
    Run(0);
    EXPECT_EQ(Commands(true), (std::vector<std::string>{"Orka_Cmd_F1", "Spu_UploadStreamBlockB(0)",
                                                        "Spu_UploadSampleBlockBlocking"}));
    EXPECT_EQ(s_reads.sectors, (std::vector<uint64_t>{kSoundBase + 6, kSoundBase + 16}));
    EXPECT_EQ(gs.flags & 0x40u, 0x40u);
}

// The fade wait: the frames left of the 60-tick fade, cut to 8 (and the fade
// shortened) when more remain.
TEST_F(HandOverTest, FadeWaitIsCutShortAboveEightFrames) {
    struct Case {
        int elapsed;  // frames between the fade's start and the wait's computation
        int wait;
        bool cut;
    } const cases[] = {{0, 8, true}, {51, 8, true}, {52, 8, false}, {55, 5, false}, {60, 0, false}, {90, 0, false}};
    for (const Case& c : cases) {
        Vn1GameState& gs = g_GameState;
        gs.flags = (gs.flags & ~0x44u) | 0x4;  // change marked, slot 0 free: the battle simply ends
        gs.pending_stream_banks[0] = 3;         // one load, so the wait is computed a call later
        gs.pending_stream_banks[1] = 0;
        gs.pending_sample_bank = -1;
        fakes::ClearLog();
        g_GlobalFrameCounter = 500;
        ASSERT_EQ(CdRom_StepReadState(0), 1);  // fade begun at 500; the bank is loading
        g_GlobalFrameCounter = 500 + c.elapsed;
        int waits = 0;
        while (CdRom_StepReadState(0) == 1) {
            if (gs.cd_transition_phase == 0x40) ++waits;
            ASSERT_LT(waits, 100);
        }
        EXPECT_EQ(waits, c.wait) << "elapsed " << c.elapsed;
        const std::vector<std::string> cut = fakes::LogOnly({"Orka_Cmd_C1_WithSlot(0,16,0)"});
        EXPECT_EQ(cut.size(), c.cut ? 1u : 0u) << "elapsed " << c.elapsed;
        EXPECT_EQ(Commands().back(), "Orka_Cmd_F0") << "elapsed " << c.elapsed;
        EXPECT_EQ(gs.flags & 0x4u, 0u);
    }
}

// ---- Disc positions ---------------------------------------------------------

TEST(CdStreamPositions, SectorNumbersAndPositions) {
    struct Case {
        int32_t sector;
        uint8_t minute, second, frame;
    } const cases[] = {
        {0, 0x00, 0x02, 0x00}, {-150, 0x00, 0x00, 0x00}, {74, 0x00, 0x02, 0x74},
        {4350, 0x01, 0x00, 0x00}, {449849, 0x99, 0x59, 0x74},
    };
    for (const Case& c : cases) {
        CdlLOC loc{};
        loc.track = 0x33;
        EXPECT_EQ(DsIntToPos(c.sector, &loc), &loc);
        EXPECT_EQ(loc.minute, c.minute) << c.sector;
        EXPECT_EQ(loc.second, c.second) << c.sector;
        EXPECT_EQ(loc.sector, c.frame) << c.sector;
        EXPECT_EQ(loc.track, 0x33) << "the track byte is carried along";
        EXPECT_EQ(DsPosToInt(&loc), c.sector);
    }
}

TEST(CdStreamPositions, SmallCalls) {
    uint32_t words[600] = {};
    EXPECT_EQ(DsGetSector(words, 589), 0);
    EXPECT_EQ(DsGetSector2(nullptr, 4), 0);
    EXPECT_EQ(DsGetSector(words, -1), 0);
    CdlATV mix{128, 0, 128, 0};
    EXPECT_EQ(DsMix(&mix), 1);
    EXPECT_EQ(DsMix(nullptr), 1);
    const int32_t before = DsSetDebug(2);
    EXPECT_EQ(DsSetDebug(before), 2);
    EXPECT_EQ(DsDataSync(), 0);
    // The kept position is what a null argument gets back, and a copy of it
    // what a given record gets.
    CdlLOC* kept = DsLastPos(nullptr);
    ASSERT_NE(kept, nullptr);
    CdlLOC mine{};
    EXPECT_EQ(DsLastPos(&mine), &mine);
    EXPECT_EQ(std::memcmp(&mine, kept, sizeof mine), 0);
}

// ---- Disc errors ------------------------------------------------------------

// A read that keeps failing is one error line naming the image, the file and
// the sector; only a headless run of the program ends, with status 1.
TEST_F(CdStreamTest, AReadThatKeepsFailingIsADiscError) {
    struct Case {
        const char* headless;
        int32_t host;
        bool ends;
    } const cases[] = {{"1", 1, true}, {"gpu", 1, true}, {nullptr, 1, false}, {"", 1, false}, {"1", 0, false}};
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    for (const Case& c : cases) {
        testenv::SetOrUnsetEnv("LUMO_HEADLESS", c.headless);
        g_BootHostActive = c.host;
        s_reads = ImageReads{};
        s_reads.fail_always = true;
        s_logLines.clear();
        s_endCalls = 0;
        uint8_t out[2048 * 2];
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 40, out, 2), -1);
        EXPECT_EQ(CdRom_PollReady(), -1);
        ASSERT_EQ(s_logLines.size(), 1u);
        const std::string& line = s_logLines[0];
        EXPECT_NE(line.find("/discs/damaged.chd"), std::string::npos) << line;
        EXPECT_NE(line.find("\\VN.IMG;1"), std::string::npos) << line;
        EXPECT_NE(line.find("sector 40"), std::string::npos) << line;
        EXPECT_NE(line.find("hunk 3 of"), std::string::npos) << line;
        EXPECT_EQ(s_endCalls, c.ends ? 1 : 0) << (c.headless ? c.headless : "unset") << " host " << c.host;
        if (c.ends) {
            EXPECT_EQ(s_endStatus, 1);
        }
        // The same range failing again (a loader retrying) adds no line; a
        // read that works forgets it.
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 40, out, 2), -1);
        EXPECT_EQ(s_logLines.size(), 1u);
        s_reads.fail_always = false;
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 40, out, 2), 1);
        EXPECT_EQ(CdRom_PollReady(), 0);
    }
}

TEST_F(CdStreamTest, AReadThatRecoversWithinItsTriesIsNoError) {
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    setenv("LUMO_HEADLESS", "1", 1);
    s_reads.fail_left = kCdReadAttempts - 1;
    uint8_t out[2048];
    EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 3, out, 1), 1);
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_TRUE(s_logLines.empty());
    EXPECT_EQ(s_endCalls, 0);
}

// A raw image whose sector no longer matches its EDC (one flipped data bit)
// through the program's own reader: the read used to hand the changed bytes
// on; now each try fails, the damaged sector is warned about once, and after
// the bounded tries the read is a disc error like any other, ending a
// headless run. Sectors around it read at the first try.
TEST_F(CdStreamTest, ADamagedRawSectorIsRetriedThenIsADiscError) {
    BoundDisc image;
    constexpr uint32_t kFirst = 20, kDamaged = kFirst + 5;
    std::vector<uint8_t> payload(size_t(kFirst + 10) * 2048);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i / 2048);
    std::vector<uint8_t> raw = testdrive::RawImageOf(payload);
    raw[size_t(kDamaged) * 2352 + 24 + 700] ^= 0x10;
    ASSERT_TRUE(testdrive::BindRawImage(&image.disc, raw, kFirst, "/discs/flip\nped.bin"));
    g_GameState.vn_image_base_lba = kFirst;
    CdRom_SetImageReader(CountRealReads);
    s_realReads = 0;
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    setenv("LUMO_HEADLESS", "1", 1);

    uint8_t out[3 * 2048] = {};
    EXPECT_EQ(CdRom_ReadSectorsFromLba(kDamaged - 2, out, 2), 1);
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_EQ(out[2048], kDamaged - 1);
    EXPECT_EQ(s_realReads, 1);

    s_realReads = 0;
    EXPECT_EQ(CdRom_ReadSectorsFromLba(kDamaged - 1, out, 3), -1);
    EXPECT_EQ(CdRom_PollReady(), -1);
    EXPECT_EQ(s_realReads, kCdReadAttempts);
    EXPECT_EQ(s_endCalls, 1);
    EXPECT_EQ(s_endStatus, 1);
    // One warning for all the tries, naming the file (escaped) and the
    // sector; then the disc error line with the reader's reason.
    ASSERT_EQ(s_logLines.size(), 2u);
    EXPECT_EQ(s_logLines[0].rfind("/discs/flip\\nped.bin: sector 25 (LBA) is damaged: its EDC reads ", 0), 0u)
        << s_logLines[0];
    EXPECT_NE(s_logLines[1].find("sector 4 (3 sectors) could not be read: sector 25 of /discs/flip\\nped.bin is "
                                 "damaged (EDC mismatch)"),
              std::string::npos)
        << s_logLines[1];

    // The same image undamaged reads the same range at the first try.
    raw = testdrive::RawImageOf(payload);
    ASSERT_TRUE(testdrive::BindRawImage(&image.disc, raw, kFirst, "/discs/good.bin"));
    CdRom_SetImageReader(CountRealReads);
    s_realReads = 0;
    s_logLines.clear();
    EXPECT_EQ(CdRom_ReadSectorsFromLba(kDamaged - 1, out, 3), 1);
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_EQ(out[2048], kDamaged);
    EXPECT_EQ(out[2048 + 700], kDamaged);
    EXPECT_EQ(s_realReads, 1);
    EXPECT_TRUE(s_logLines.empty());
}

// In a windowed run each Retry reads the damaged sector the bounded number
// of times again; the warning stays the one of the first try.
TEST_F(CdStreamTest, RetryingADamagedRawSectorWarnsOnce) {
    BoundDisc image;
    std::vector<uint8_t> payload(size_t(8) * 2048, 0x5A);
    std::vector<uint8_t> raw = testdrive::RawImageOf(payload);
    raw[size_t(3) * 2352 + 24] ^= 0x01;
    ASSERT_TRUE(testdrive::BindRawImage(&image.disc, raw, 0, "/discs/bad.bin"));
    g_GameState.vn_image_base_lba = 0;
    CdRom_SetImageReader(CountRealReads);
    s_realReads = 0;
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    unsetenv("LUMO_HEADLESS");
    g_CdDiscErrorPrompt = AnswerBox;
    s_boxes.answers = {true, true, false};
    uint8_t out[2048];
    EXPECT_EQ(CdRom_ReadSectorsFromLba(3, out, 1), -1);
    EXPECT_EQ(s_boxes.texts.size(), 3u);
    EXPECT_EQ(s_realReads, 3 * kCdReadAttempts);
    EXPECT_EQ(CountLines("(LBA) is damaged"), 1);
    ASSERT_FALSE(s_boxes.texts.empty());
    EXPECT_NE(s_boxes.texts[0].find("Reason: sector 3 of /discs/bad.bin is damaged (EDC mismatch)\n"),
              std::string::npos)
        << s_boxes.texts[0];
    EXPECT_EQ(s_endCalls, 1);
}

// The field resources over a damaged image: no longer a warning and a run
// that goes on, but the disc error.
TEST_F(CdStreamTest, FieldResourcesOverADamagedImageEndAHeadlessRun) {
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    setenv("LUMO_HEADLESS", "1", 1);
    for (int k = 0; k < kVnImageSectorMarks; ++k) g_VnImageSectorTable[k] = uint16_t(10 + k);
    s_reads.fail_always = true;
    g_GameState.flags |= GS_FIELD_RESOURCES;
    EXPECT_EQ(Scene_LoadFieldBg(), -1);
    EXPECT_EQ(s_endCalls, 1);
    EXPECT_EQ(s_endStatus, 1);
    ASSERT_EQ(s_logLines.size(), 1u);
    EXPECT_NE(s_logLines[0].find("sector 19 "), std::string::npos) << s_logLines[0];  // range 9's first sector
}

// In a windowed run the host's box stands between a read that keeps failing
// and the loader that would ask for it again every frame: Retry reads the
// image again (bounded tries each time), Quit ends the run with status 1; a
// headless run still ends without a box, and so does no run with no host box.
TEST_F(CdStreamTest, AWindowedDiscErrorAsksThePlayerToRetryOrQuit) {
    struct Case {
        const char* name;
        const char* headless;  // null: unset
        int32_t host;
        bool prompt;
        std::vector<bool> answers;
        size_t heal_at;
        int read;      // what the read returns
        size_t boxes;  // boxes shown
        int ends;      // calls of the end
    } const cases[] = {
        {"retry, readable again", nullptr, 1, true, {true}, 1, 1, 1, 0},
        {"retry on a still damaged image, retry", nullptr, 1, true, {true, true}, 2, 1, 2, 0},
        {"quit", nullptr, 1, true, {false}, 0, -1, 1, 1},
        {"retry, still damaged, quit", nullptr, 1, true, {true, false}, 0, -1, 2, 1},
        {"empty LUMO_HEADLESS is windowed", "", 1, true, {false}, 0, -1, 1, 1},
        {"headless: no box, the run ends", "1", 1, true, {true}, 1, -1, 0, 1},
        {"headless outside the program: no box", "gpu", 0, true, {true}, 1, -1, 0, 0},
        {"windowed without the host's box", nullptr, 1, false, {}, 0, -1, 0, 0},
    };
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    for (const Case& c : cases) {
        testenv::SetOrUnsetEnv("LUMO_HEADLESS", c.headless);
        g_BootHostActive = c.host;
        g_CdDiscErrorPrompt = c.prompt ? AnswerBox : nullptr;
        s_reads = ImageReads{};
        s_reads.fail_always = true;
        s_boxes = Boxes{};
        s_boxes.answers = c.answers;
        s_boxes.heal_at = c.heal_at;
        s_logLines.clear();
        s_endCalls = 0;
        s_endStatus = -1;
        uint8_t out[2048 * 2] = {};
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 40, out, 2), c.read) << c.name;
        EXPECT_EQ(s_boxes.texts.size(), c.boxes) << c.name;
        EXPECT_EQ(s_endCalls, c.ends) << c.name;
        if (c.ends) {
            EXPECT_EQ(s_endStatus, 1) << c.name;
        }
        EXPECT_EQ(CdRom_PollReady(), c.read == 1 ? 0 : -1) << c.name;
        if (c.read == 1) {
            // The bytes of the round that worked.
            EXPECT_EQ(out[0], 40) << c.name;
            EXPECT_EQ(out[2048], 41) << c.name;
        }
        // One error line for all the rounds of the same range.
        EXPECT_EQ(s_logLines.size(), 1u) << c.name;
        // A read that works forgets the range for the next case.
        s_reads.fail_always = false;
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + 40, out, 2), 1);
        CdRom_PollReady();
    }
}

// The box names the image (control characters escaped, as in the log line),
// the game file that holds the sector as the mount's tables tell it (the
// smallest room, sound asset or image range), else the sectors read, the
// sector and the reader's reason.
TEST_F(CdStreamTest, TheDiscErrorBoxNamesImageFileAndSector) {
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    unsetenv("LUMO_HEADLESS");
    g_CdDiscErrorPrompt = AnswerBox;
    disc_.path = std::string("/discs/dam\naged\x7f\x01.chd");
    // Image ranges 0..1 = sectors 0-299, 1..2 = 300-999, 2..3 = 1000-2999;
    // sound assets from sector 100: 0 = 100-149, 1 = 150-249; room 3 =
    // sectors 500-529 (10 + 12 + 8).
    std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
    g_VnImageSectorTable[1] = 300;
    g_VnImageSectorTable[2] = 1000;
    g_VnImageSectorTable[3] = 3000;
    for (int k = 4; k < kVnImageSectorMarks; ++k) g_VnImageSectorTable[k] = 3000;
    Assets({50, 100});
    g_RoomSectorTable[2] = SceneRoomSectorRange{500, 10u | 12u << 8 | 8u << 20};
    struct Case {
        uint32_t sector, count;
        const char* file;
    } const cases[] = {
        {520, 2, "File: room M003 in \\VN.IMG;1\n"},
        {529, 1, "File: room M003 in \\VN.IMG;1\n"},
        {530, 1, "File: image range 1..2 in \\VN.IMG;1\n"},
        {149, 3, "File: sound asset 0 in \\VN.IMG;1\n"},
        {150, 1, "File: sound asset 1 in \\VN.IMG;1\n"},
        {99, 1, "File: image range 0..1 in \\VN.IMG;1\n"},
        {3500, 4, "File: sectors 3500 to 3503 of \\VN.IMG;1\n"},
    };
    for (const Case& c : cases) {
        s_reads = ImageReads{};
        s_reads.fail_always = true;
        s_boxes = Boxes{};
        s_logLines.clear();
        std::vector<uint8_t> out(size_t(c.count) * 2048);
        EXPECT_EQ(CdRom_ReadSectorsFromLba(kImageFirstSector + c.sector, out.data(), c.count), -1);
        ASSERT_EQ(s_boxes.texts.size(), 1u) << c.sector;
        const std::string& text = s_boxes.texts[0];
        EXPECT_NE(text.find("Image: /discs/dam\\naged\\x7f\\x01.chd\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.file), std::string::npos) << text;
        const std::string sector =
            "Sector: " + std::to_string(c.sector) + " of \\VN.IMG;1 (" + std::to_string(c.count) + " sectors)\n";
        EXPECT_NE(text.find(sector), std::string::npos) << text;
        EXPECT_NE(text.find("Reason: hunk 3 of /discs/damaged.chd is damaged\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Retry"), std::string::npos) << text;
        EXPECT_NE(text.find("Quit"), std::string::npos) << text;
        // The log line names the same, on one line.
        ASSERT_EQ(s_logLines.size(), 1u);
        EXPECT_EQ(s_logLines[0].find('\n'), std::string::npos) << s_logLines[0];
        EXPECT_NE(s_logLines[0].find("/discs/dam\\naged"), std::string::npos) << s_logLines[0];
    }
}

// A loader over a damaged image in a windowed run: the sound-asset reader
// used to fail each frame and start over, for ever; with the image readable
// again after Retry it finishes the load.
TEST_F(CdStreamTest, ASoundAssetLoadGoesOnAfterRetry) {
    g_BootHostActive = 1;
    testenv::SavedEnv env({"LUMO_HEADLESS"});
    unsetenv("LUMO_HEADLESS");
    g_CdDiscErrorPrompt = AnswerBox;
    Assets({40});
    s_reads.fail_always = true;
    s_boxes.answers = {true};
    s_boxes.heal_at = 1;
    EXPECT_EQ(RunToDone([] { return CdRom_ReadAssetSectors(1, 0, 0, g_SceneLoadScratchArea, 33, 0); }), 2);
    ASSERT_EQ(s_boxes.texts.size(), 1u);
    EXPECT_NE(s_boxes.texts[0].find("File: sound asset 0 in"), std::string::npos) << s_boxes.texts[0];
    EXPECT_EQ(s_reads.counts, (std::vector<uint64_t>{33, 7}));
    EXPECT_EQ(s_endCalls, 0);
}

}  // namespace
