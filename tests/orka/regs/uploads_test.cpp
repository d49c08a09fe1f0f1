// Sound-memory uploads, the driver's start-up and its shutdown, against the
// recording sound library, sound processor and kernel: where each kind of
// bank lands, the refusals that keep a bad bank out of the instrument table
// and sound memory, a differential run against a layout model
// (tests/orka/upload_model.py) on random banks and chunk splits, and the
// timer calls of start-up and shutdown with their bounded retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "kernel_fake.h"
#include "libspu/libspu.h"
#include "libspu_fake.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "scratch_dir.h"
#include "spu_fake.h"

namespace {

using testcmd::kPython;

// Error messages seen since SetUp. The start-up and shutdown tests check its size: 0 when the
// driver recovered or had no trouble, 1 when a call was given up.
std::vector<std::string> g_errors;
// Installed as the log observer by SetUp. Lower levels are dropped, so a warning from the driver
// does not upset a test that expects no errors.
void KeepError(int level, const char* message) {
    if (level >= LUMO_LOG_ERROR) g_errors.emplace_back(message);
}

// Stores v in the host's byte order. memcpy avoids an unaligned write; the caller must make sure
// that at + 4 stays within b, as nothing here checks it.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// An instrument bank: tag, address, sample size, slots first..end, records
// whose start addresses count from `base` by 0x100 (loop = start + 0x20), then
// sample bytes 1, 2, 3, ...
std::vector<uint8_t> Bank(uint32_t first, uint32_t end, uint32_t size, uint32_t address = 0, uint32_t base = 0x500,
                          bool tagged = true) {
    // An end slot of 0 counts as 256, so Bank(200, 0, ...) gets 56 records. An end at or before
    // first gives no records instead of an unsigned wrap to billions.
    const uint32_t n = ((end == 0 ? 256 : end) > first) ? (end == 0 ? 256 : end) - first : 0;
    // Header of 64 bytes, then 64 per record, then the samples: Bank(0, 3, 100) is 64 + 192 + 100
    // = 356 bytes. Tests find the first sample byte at 64 + 64 * n.
    std::vector<uint8_t> b(64 + 64 * n + size);
    std::memcpy(b.data(), tagged ? "ORKA" : "ORKZ", 4);
    PutU32(b, 16, address);
    PutU32(b, 20, size);
    PutU32(b, 24, first);
    PutU32(b, 28, end);
    for (uint32_t i = 0; i < n; ++i) {
        PutU32(b, 64 + 64 * i, base + 0x100 * i);
        PutU32(b, 68 + 64 * i, base + 0x100 * i + 0x20);
        // Nonzero for the first 192 records, so a written slot can be told from a cleared one.
        // Record 0 carries 0x40 and record 47 carries 0x6F.
        b[72 + 64 * i] = uint8_t(0x40 + i);  // attack rate: shows which record landed where
    }
    // Runs 1 to 251 and repeats, never 0, so samples differ from cleared memory. The period does
    // not divide a 2048-byte sector, so data shifted by one sector fails the comparison too.
    for (uint32_t i = 0; i < size; ++i) b[64 + 64 * n + i] = uint8_t(1 + i % 251);
    return b;
}

// The SpuWrite calls recorded: (address, size).
std::vector<std::pair<uint32_t, uint64_t>> Writes() {
    // Kept in call order. Both fields must parse, so records of other calls, such as
    // SpuSetTransferStartAddr, are passed over.
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (const std::string& c : fakes::SpuLibrary().calls) {
        unsigned address = 0;
        unsigned long long size = 0;
        if (std::sscanf(c.c_str(), "SpuWrite(0x%X,%llu)", &address, &size) == 2) out.emplace_back(address, size);
    }
    return out;
}

// Compares with the fake processor's sound memory. There is no bounds check: address + size must
// not pass 0x80000.
bool SameBytes(uint32_t address, const uint8_t* data, size_t size) {
    return std::memcmp(spu.ram + address, data, size) == 0;
}

class UploadsTest : public ::testing::Test {
protected:
    // The fakes are cleared before the driver's globals. g_errors is emptied last, so nothing
    // logged during the set-up counts against the test.
    void SetUp() override {
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
        fakes::ResetKernelTimers();
        ResetDriver();
        previous_observer_ = Lumo_LogSetObserverForTest(KeepError);
        g_errors.clear();
    }
    // Gives the log back to the earlier observer first, then clears the same state as SetUp, so
    // tests from other fixtures in the process do not inherit it.
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_observer_);
        ResetDriver();
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
        fakes::ResetKernelTimers();
    }
    // Puts back the globals that the upload and timer tests depend on, not the whole driver. Of
    // each sequencer bank only the voice mask and the status flags are cleared; the state-reset
    // test sets the other fields itself.
    static void ResetDriver() {
        std::memset(g_OrkaInstrumentTable, 0, sizeof g_OrkaInstrumentTable);
        g_SpuTransferStatus.store(0);
        g_OrkaStreamUploadMode = 0;
        g_OrkaInstrumentUploadAddress = g_OrkaInstrumentUploadRemaining = 0;
        g_OrkaStreamAAddress = g_OrkaStreamARemaining = 0;
        g_OrkaVoiceKeyOnState = 0;
        // -1 means that no timer event is open. With any other value here, Spu_Shutdown would try
        // to disable and close an event, and Spu_InitHardware would shut down first.
        g_OrkaTimerEventDesc = -1;
        for (OrkaSequencerBank* b : {&g_OrkaSequencerState.primary, &g_OrkaSequencerState.secondary}) {
            b->active_voice_mask = 0;
            b->status_flags = 0;
        }
    }
    // A nonzero voice mask makes a bank count as playing; 0x100 in status_flags says that its song
    // uses the upper area. The two are set separately so that an idle bank can keep a stale upper
    // flag.
    static void SetBanks(bool p_playing, bool p_upper, bool s_playing, bool s_upper) {
        g_OrkaSequencerState.primary.active_voice_mask = p_playing ? 0x5 : 0;
        g_OrkaSequencerState.primary.status_flags = p_upper ? 0x100 : 0;
        g_OrkaSequencerState.secondary.active_voice_mask = s_playing ? 0x3 : 0;
        g_OrkaSequencerState.secondary.status_flags = s_upper ? 0x100 : 0;
    }
    // Timer services that all succeed; the event is 0xF1000003.
    static void KernelAnswersYes() {
        // Call this again after each ResetKernelTimers that is followed by a start or a shutdown;
        // the tests below do so because the answers belong to the state being reset.
        fakes::KernelTimerState& k = fakes::KernelTimers();
        // Negative as an int32_t, yet a success. The driver therefore has to compare with -1, the
        // failing answer used below, and cannot treat every negative result as an error.
        k.open_event.otherwise = int32_t(0xF1000003);
        for (fakes::KernelResult* r : {&k.enable_event, &k.disable_event, &k.close_event, &k.set_rcnt, &k.start_rcnt,
                                       &k.stop_rcnt}) {
            r->otherwise = 1;
        }
    }
    static bool TableIsClear() {
        static const OrkaInstrument zero[256] = {};
        // Compares all 256 slots byte by byte, so a single stray write to any field shows.
        return std::memcmp(g_OrkaInstrumentTable, zero, sizeof zero) == 0;
    }

private:
    LumoLogObserver previous_observer_ = nullptr;
};

// ---- Where each bank lands ----

struct AreaCase {
    const char* name;
    // Decides whether the upper area is possible at all. It starts at slot 80, and 48 records end
    // at slot 127, just before slot 128 where stream bank B 0 begins.
    uint32_t records;
    bool p_playing, p_upper, s_playing, s_upper;
    bool upper;  // expected
};

// The secondary bank holds the kept song and decides when it plays; otherwise the primary decides
// if it plays. The new bank goes to the area that song does not use, and to the lower one when
// nothing plays or when it has more than 48 records.
TEST_F(UploadsTest, MusicBankTakesTheAreaTheSongsDoNotUse) {
    const AreaCase cases[] = {
        {"nothing plays", 10, false, false, false, false, false},
        {"lower-area song plays", 10, true, false, false, false, true},
        {"upper-area song plays", 10, true, true, false, false, false},
        {"idle primary with an upper flag left", 10, false, true, false, false, false},
        {"kept song in the lower area", 10, true, true, true, false, true},
        {"kept song in the upper area", 10, true, false, true, true, false},
        {"kept song in the lower area, primary idle", 10, false, false, true, false, true},
        {"48 records fit the upper area", 48, true, false, false, false, true},
        {"49 records always go low", 49, true, false, false, false, false},
        {"49 records, kept song low", 49, true, true, true, false, false},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ResetSpuLibrary();
        // Needed in each pass: the checks of the slots before and after the bank expect 0, and an
        // earlier case may have filled them.
        std::memset(g_OrkaInstrumentTable, 0, sizeof g_OrkaInstrumentTable);
        // Bit 8 starts opposite to the expected result, so it has to be written, not merely left
        // alone. The other bits must survive: 0x1234 becomes 0x1334 for the upper area, and the
        // reverse for the lower.
        g_OrkaVoiceKeyOnState = c.upper ? 0x1234 : 0x1334;  // only bit 8 changes
        SetBanks(c.p_playing, c.p_upper, c.s_playing, c.s_upper);
        // First slot 7 and base 0x2000 match neither area, so a driver that used them unchanged
        // would fail. The records' addresses run well past the 0x300 sample bytes, which the
        // upload accepts.
        const std::vector<uint8_t> bank = Bank(7, 7 + c.records, 0x300, 0, 0x2000);
        // The upload has to be armed before its first chunk. Mode A belongs to the music bank,
        // which Orka_StepNoteSequencer takes.
        Spu_SetStreamModeA();
        EXPECT_EQ(Orka_StepNoteSequencer(bank.data(), int32_t(bank.size())), 0);
        // Expected base in sound memory: the lower area starts at 0x8000 with slot 32, the upper
        // at 0x38000 with slot 80.
        const uint32_t area = c.upper ? 0x38000 : 0x8000;
        const uint32_t slot = c.upper ? 80 : 32;
        EXPECT_EQ(g_OrkaVoiceKeyOnState, c.upper ? 0x1334u : 0x1234u);
        ASSERT_EQ(Writes().size(), 1u);
        EXPECT_EQ(Writes()[0], std::make_pair(area, uint64_t{0x300}));
        EXPECT_TRUE(SameBytes(area, bank.data() + 64 + 64 * c.records, 0x300));
        // Rebased to the area; the block's own first slot is not used.
        EXPECT_EQ(g_OrkaInstrumentTable[slot].start_address, area);
        EXPECT_EQ(g_OrkaInstrumentTable[slot].loop_address, area + 0x20);
        // Records keep their distance from the first. With 48 records in the upper area, slot 127
        // starts at 0x38000 + 0x2F00 = 0x3AF00.
        EXPECT_EQ(g_OrkaInstrumentTable[slot + c.records - 1].start_address, area + 0x100 * (c.records - 1));
        EXPECT_EQ(g_OrkaInstrumentTable[slot + c.records - 1].adsr_attack_rate, 0x40 + c.records - 1);
        // The slots on either side of the bank must stay empty, which catches a copy that starts
        // one too early or runs one too far.
        EXPECT_EQ(g_OrkaInstrumentTable[slot - 1].adsr_attack_rate, 0);
        EXPECT_EQ(g_OrkaInstrumentTable[slot + c.records].adsr_attack_rate, 0);
        // Taking the last sample byte disarms the upload, so the next bank needs
        // Spu_SetStreamModeA again.
        EXPECT_EQ(g_OrkaStreamUploadMode, 0u);
    }
}

// Two song changes in a row: a bank streamed while a lower-area
// song plays goes up; once its song plays (bit 8 copied into the bank), the
// next goes down again.
TEST_F(UploadsTest, AlternatingBanksFollowTheSongThatPlays) {
    const std::vector<uint8_t> bank = Bank(0, 4, 64);
    SetBanks(true, false, false, false);
    Spu_SetStreamModeA();
    ASSERT_EQ(Orka_StepNoteSequencer(bank.data(), int32_t(bank.size())), 0);
    EXPECT_EQ(g_OrkaVoiceKeyOnState & 0x100, 0x100u);
    g_OrkaSequencerState.primary.status_flags |= g_OrkaVoiceKeyOnState & 0x100;  // the new song starts
    // Armed a second time, since finishing the first bank put the mode back to 0.
    Spu_SetStreamModeA();
    ASSERT_EQ(Orka_StepNoteSequencer(bank.data(), int32_t(bank.size())), 0);
    EXPECT_EQ(g_OrkaVoiceKeyOnState & 0x100, 0u);
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_EQ(Writes()[0].first, 0x38000u);
    EXPECT_EQ(Writes()[1].first, 0x8000u);
}

struct StreamCase {
    const char* name;
    char kind;  // 'a' or 'b'
    int32_t number;
    // Expected base. A banks are 0xA000 apart from 0x4F000, B banks 0x2000 apart from 0x68000, so
    // A 2 is at 0x4F000 + 0x14000 = 0x63000.
    uint32_t address;
    // Expected first slot: 144 + 16 * number for A, 128 + 16 * number for B. A 0 and B 1 both
    // start at slot 144, so whichever comes later replaces the other's records.
    uint32_t slot;
};

TEST_F(UploadsTest, StreamBanksLandInTheirFixedAreas) {
    const StreamCase cases[] = {
        {"A 0", 'a', 0, 0x4F000, 144}, {"A 1", 'a', 1, 0x59000, 160},
        {"A 2 over B 0", 'a', 2, 0x63000, 176}, {"B 0", 'b', 0, 0x68000, 128},
        {"B 1", 'b', 1, 0x6A000, 144},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ResetSpuLibrary();
        // Bank A 2 runs 0x6000 bytes into B 0's area: not checked.
        const uint32_t size = c.kind == 'a' ? 0x6000 : 0x1000;
        // Sixteen records for slots 3 to 18. The header's own slot and the 0x9000 base must both
        // give way to the fixed area.
        const std::vector<uint8_t> bank = Bank(3, 19, size, 0, 0x9000);
        if (c.kind == 'a') {
            // The names cross here: Spu_UploadStreamBlockA is armed by Spu_SetStreamModeB (mode
            // 2). Spu_UploadStreamBlockB needs no arming and takes the whole bank in one call,
            // without a length.
            Spu_SetStreamModeB();
            EXPECT_EQ(Spu_UploadStreamBlockA(c.number, bank.data(), int32_t(bank.size())), 0);
        } else {
            EXPECT_EQ(Spu_UploadStreamBlockB(c.number, bank.data()), 0);
        }
        ASSERT_EQ(Writes().size(), 1u);
        EXPECT_EQ(Writes()[0], std::make_pair(c.address, uint64_t{size}));
        EXPECT_TRUE(SameBytes(c.address, bank.data() + 64 + 64 * 16, size));
        EXPECT_EQ(g_OrkaInstrumentTable[c.slot].start_address, c.address);
        // The sixteenth record, 15 * 0x100 = 0xF00 past the first. Its loop address has moved by
        // the same amount as its start.
        EXPECT_EQ(g_OrkaInstrumentTable[c.slot + 15].start_address, c.address + 0xF00);
        EXPECT_EQ(g_OrkaInstrumentTable[c.slot + 15].loop_address, c.address + 0xF20);
        // The fake completes a write at once unless hold_completion is set, so the status is
        // already back to 0 here.
        EXPECT_EQ(g_SpuTransferStatus.load(), 0);
    }
    EXPECT_EQ(g_OrkaVoiceKeyOnState, 0u);  // only the music bank records its area
}

TEST_F(UploadsTest, BlockingUploadKeepsTheBlocksAddressAndSlots) {
    // The record base equals the header's address, because this upload does not rebase: what the
    // bank says goes into the table as it stands.
    const std::vector<uint8_t> bank = Bank(200, 0, 0x800, 0x12340, 0x12340);  // end 0: slots 200 to 255
    EXPECT_EQ(Spu_UploadSampleBlockBlocking(bank.data(), 1), 0);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0], std::make_pair(0x12340u, uint64_t{0x800}));
    EXPECT_TRUE(SameBytes(0x12340, bank.data() + 64 + 64 * 56, 0x800));
    // Unchanged: absolute addresses.
    EXPECT_EQ(g_OrkaInstrumentTable[200].start_address, 0x12340u);
    // Slot 255 holds the 56th record: 0x12340 + 55 * 0x100 = 0x15A40.
    EXPECT_EQ(g_OrkaInstrumentTable[255].start_address, 0x12340u + 55 * 0x100);
    EXPECT_EQ(g_OrkaInstrumentTable[199].start_address, 0u);
    EXPECT_EQ(g_SpuTransferStatus.load(), 0);
}

TEST_F(UploadsTest, ChunksContinueWhereTheLastEnded) {
    const std::vector<uint8_t> bank = Bank(0, 2, 5000);
    SetBanks(false, false, false, false);
    Spu_SetStreamModeA();
    // The first chunk carries the header, both records and the first 1000 of the 5000 sample
    // bytes, 1192 bytes in all.
    const int32_t first = 64 + 128 + 1000;
    // The return value is the number of sample bytes still to come, here 5000 - 1000.
    EXPECT_EQ(Orka_StepNoteSequencer(bank.data(), first), 4000);
    // Where the next chunk goes. The driver keeps the address and the remaining count between
    // calls, so the caller passes only the new bytes.
    EXPECT_EQ(g_OrkaInstrumentUploadAddress, 0x8000u + 1000);
    // Later chunks are samples from their first byte, with no header: 2048 more leave 1952.
    EXPECT_EQ(Orka_StepNoteSequencer(bank.data() + first, 2048), 4000 - 2048);
    // The last chunk is a whole sector run: only what is left is sent.
    std::vector<uint8_t> last(bank.begin() + first + 2048, bank.end());
    // 1952 real bytes followed by 96 of filler. The filler is nonzero so that sending it would
    // show in the byte checked after the bank.
    last.resize(2048, 0xEE);
    EXPECT_EQ(Orka_StepNoteSequencer(last.data(), 2048), 0);
    EXPECT_EQ(Writes().back(), std::make_pair(0x8000u + 3048, uint64_t{5000 - 3048}));
    EXPECT_TRUE(SameBytes(0x8000, bank.data() + 192, 5000));
    // The first byte past the bank. It would be 0xEE if the driver had sent the whole last chunk.
    EXPECT_EQ(spu.ram[0x8000 + 5000], 0);
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bank;
    int32_t available;  // 0: the whole bank
};

TEST_F(UploadsTest, BlockingUploadRefusesBanksThatDoNotFit) {
    // Built with ten real records and patched afterwards, because Bank(20, 10, ...) would make a
    // bank without any.
    std::vector<uint8_t> reversed = Bank(10, 20, 64, 0x2000);
    PutU32(reversed, 24, 20);
    PutU32(reversed, 28, 10);
    // Holds six records, then claims 50 by moving its end slot to 300.
    std::vector<uint8_t> past_slots = Bank(250, 256, 64, 0x2000);
    PutU32(past_slots, 28, 300);
    // The bounds behind the two address cases: 0x1010 is the lowest address accepted, and address
    // + size may equal 0x80000 but not pass it. 64 bytes from 0x80000 - 56 would end at 0x80008.
    const RefusalCase cases[] = {
        {"no tag", Bank(0, 4, 64, 0x2000, 0x2000, false), 0},
        {"first slot = end slot", Bank(9, 9, 64, 0x2000), 0},
        {"end slot before first", reversed, 0},
        {"end slot past 256", past_slots, 0},
        {"below the silent sample", Bank(0, 4, 64, 0x1008), 0},
        {"past sound memory", Bank(0, 4, 64, 0x80000 - 56), 0},
        {"huge size wrapping", Bank(0, 4, 0, 0x2000), 0},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bank = c.bank;
        // Patched in here because Bank would really allocate that many bytes. In 32 bits 0x2000 +
        // 0xFFFFF000 wraps to 0x1000, which would look like a valid end.
        if (std::string(c.name) == "huge size wrapping") PutU32(bank, 20, 0xFFFFF000u);
        // Cleared so that the -1 read below can come only from this upload.
        g_SpuTransferStatus.store(0);
        fakes::ResetSpuLibrary();
        EXPECT_EQ(Spu_UploadSampleBlockBlocking(bank.data(), 1), -1);
        // A refusal is reported twice, by the return value and by the transfer status, for callers
        // that only poll.
        EXPECT_EQ(Spu_GetTransferStatus(), -1);
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(TableIsClear());
    }
    // The edges that fit.
    EXPECT_EQ(Spu_UploadSampleBlockBlocking(Bank(0, 4, 64, 0x1010).data(), 1), 0);
    EXPECT_EQ(Spu_UploadSampleBlockBlocking(Bank(0, 4, 64, 0x80000 - 64).data(), 1), 0);
    EXPECT_EQ(Spu_GetTransferStatus(), 0);
}

TEST_F(UploadsTest, StreamedUploadsRefuseRecordsOrDataOutOfBounds) {
    struct Case {
        const char* name;
        char kind;  // 'm' music, 'a', 'b'
        int32_t number;
        std::vector<uint8_t> bank;
        int32_t available;  // -1: the whole bank
        // -1 for a refusal, 1 for a B number that names no bank, otherwise the sample bytes still
        // to come.
        int32_t result;
    };
    // 576 bytes: header, four records and 256 sample bytes.
    const std::vector<uint8_t> small = Bank(0, 4, 256);
    // The limits come from each area's base. Music with 225 records goes low and would end at 32 +
    // 225 = 257; A 4 starts at 0x77000, and 0x9008 bytes end at 0x80008. The music bank of 0x48008
    // bytes would fit the lower area, but the upper one is chosen by the playing song and the
    // upload is refused without falling back.
    const Case cases[] = {
        {"music: no tag", 'm', 0, Bank(0, 4, 64, 0, 0, false), -1, -1},
        {"music: 225 records past slot 255", 'm', 0, Bank(0, 225, 64), -1, -1},
        {"music: upper area past the end", 'm', 0, Bank(0, 4, 0x48008), 64 + 256 + 2048, -1},
        {"music: first chunk short of its records", 'm', 0, small, 64 + 64 * 4 - 8, -1},
        {"music: first chunk short of its header", 'm', 0, small, 40, -1},
        {"music: records exactly, no data yet", 'm', 0, small, 64 + 64 * 4, 256},
        {"A 0: 113 records past slot 255", 'a', 0, Bank(0, 113, 64), -1, -1},
        {"A 0: 112 records end at slot 255", 'a', 0, Bank(0, 112, 64), -1, 0},
        {"A 4: data past the end", 'a', 4, Bank(0, 4, 0x9008), 2048, -1},
        {"A 6: area past the end", 'a', 6, Bank(0, 4, 8), -1, -1},
        {"A -1", 'a', -1, small, -1, -1},
        {"A 8", 'a', 8, small, -1, -1},
        {"A: first chunk short", 'a', 0, small, 64 + 64 * 3, -1},
        {"B 1: 113 records past slot 255", 'b', 1, Bank(0, 113, 64), -1, -1},
        {"B 0: 113 records fit", 'b', 0, Bank(0, 113, 64), -1, 0},
        {"B 1: data past the end", 'b', 1, Bank(0, 4, 0x16008), -1, -1},
        {"B 1: data to the end", 'b', 1, Bank(0, 4, 0x16000), -1, 0},
        {"B: no tag", 'b', 0, Bank(0, 4, 64, 0, 0, false), -1, -1},
        {"B 2 is not a bank", 'b', 2, small, -1, 1},
        {"B -1 is not a bank", 'b', -1, small, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ResetSpuLibrary();
        std::memset(g_OrkaInstrumentTable, 0, sizeof g_OrkaInstrumentTable);
        SetBanks(true, false, false, false);  // music goes to the upper area
        // With a lower-area song playing, an accepted music bank would set bit 8 here. Starting at
        // 0 lets the check below show that a refused one does not.
        g_OrkaVoiceKeyOnState = 0;
        const int32_t available = c.available < 0 ? int32_t(c.bank.size()) : c.available;
        // The chunk is exactly `available` bytes, so that a read past it shows.
        std::vector<uint8_t> chunk(c.bank.begin(), c.bank.begin() + std::min<size_t>(available, c.bank.size()));
        int32_t r = 0;
        switch (c.kind) {
            case 'm':
                Spu_SetStreamModeA();
                r = Orka_StepNoteSequencer(chunk.data(), available);
                break;
            case 'a':
                Spu_SetStreamModeB();
                r = Spu_UploadStreamBlockA(c.number, chunk.data(), available);
                break;
            default:
                // No length is passed, so the B cases hand over the whole bank.
                r = Spu_UploadStreamBlockB(c.number, chunk.data());
                break;
        }
        EXPECT_EQ(r, c.result);
        // An accepted bank has changed the table, so the checks for no effect do not apply. 256 is
        // the case where the records arrived without any samples; result 1 still goes on to the
        // checks.
        if (c.result == 0 || c.result == 256) continue;
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(TableIsClear());
        EXPECT_EQ(g_OrkaVoiceKeyOnState, 0u);
        // A refused first chunk leaves the upload armed for the next try.
        if (c.kind != 'b') {
            // Compared with the exact mode, 1 for music and 2 for A, so the caller can offer a
            // good first chunk without arming again.
            EXPECT_EQ(g_OrkaStreamUploadMode, c.kind == 'm' ? 1u : 2u);
        }
    }
}

TEST_F(UploadsTest, SampleBlockCheckWantsRecordsAndSamplesWithinTheBytesRead) {
    const std::vector<uint8_t> bank = Bank(0, 3, 100);
    const uint32_t whole = uint32_t(bank.size());  // 64 + 192 + 100
    EXPECT_EQ(Spu_CheckSampleBlock(bank.data(), whole), 0);
    // More bytes than the bank needs are fine, as when a read is rounded up to whole sectors.
    EXPECT_EQ(Spu_CheckSampleBlock(bank.data(), whole + 2048), 0);
    EXPECT_EQ(Spu_CheckSampleBlock(bank.data(), whole - 1), -1);
    // One byte less than a header, so the slot and size fields cannot be relied on.
    EXPECT_EQ(Spu_CheckSampleBlock(bank.data(), 63), -1);
    EXPECT_EQ(Spu_CheckSampleBlock(nullptr, 4096), -1);
    EXPECT_EQ(Spu_CheckSampleBlock(Bank(0, 3, 100, 0, 0, false).data(), whole), -1);
    // This buffer holds only 164 bytes although 356 are claimed; the equal slots in the header are
    // enough for the refusal.
    EXPECT_EQ(Spu_CheckSampleBlock(Bank(5, 5, 100).data(), whole), -1);
    std::vector<uint8_t> huge = bank;
    // 64 + 192 + 0xFFFFFFFF is 255 in 32 bits, which would pass as a tiny bank. Taken without the
    // wrap, the sum exceeds even the largest length that can be passed.
    PutU32(huge, 20, 0xFFFFFFFFu);  // no wrap to a small sum
    EXPECT_EQ(Spu_CheckSampleBlock(huge.data(), 0xFFFFFFFFu), -1);
}

// ---- Transfers ----

TEST_F(UploadsTest, TransferStatusFollowsTheCompletionCallback) {
    // Keeps the write in flight until CompleteSpuTransfer, which makes the busy status 1 visible.
    fakes::SpuLibrary().hold_completion = true;
    const std::vector<uint8_t> bank = Bank(0, 1, 64, 0x3000);
    // Success means only that the transfer was started; the status tells when it is finished.
    EXPECT_EQ(Spu_UploadSampleBlock(bank.data(), 0), 0);
    EXPECT_EQ(Spu_GetTransferStatus(), 1);
    fakes::CompleteSpuTransfer();
    EXPECT_EQ(Spu_GetTransferStatus(), 0);
    EXPECT_EQ(fakes::SpuLibrary().callback, nullptr);
    const std::vector<std::string>& calls = fakes::SpuLibrary().calls;
    // The callback has to be set before the write, since a transfer that ends at once would
    // otherwise find none and leave the status at 1. The last entry is the completion removing the
    // callback.
    const std::vector<std::string> want = {"SpuSetTransferStartAddr(0x3000)", "SpuSetTransferCallback(set)",
                                           "SpuWrite(0x3000,64)", "SpuSetTransferCallback(none)"};
    EXPECT_EQ(calls, want);
}

// The wait of a blocking upload, driven on the test's thread: each pass of
// the wait notes whether the upload had already called the library, and the
// last of kWaitSteps completes the transfer in flight.
constexpr int kWaitSteps = 50;
struct WaitSteps {
    // Length of the library's call list just before the upload under test.
    size_t calls_before = 0;
    int steps = 0;
    // Passes that saw a longer list, meaning the upload touched the library while the earlier
    // transfer was still running.
    int steps_with_new_calls = 0;
};
// Global because the wait hook is a plain function without an argument to carry state.
WaitSteps g_wait;

void WaitStep() {
    ++g_wait.steps;
    if (fakes::SpuLibrary().calls.size() != g_wait.calls_before) ++g_wait.steps_with_new_calls;
    if (g_wait.steps == kWaitSteps) {
        // Released before completing the read, so the upload's own write, which follows the wait,
        // completes at once and needs no further pass.
        fakes::SpuLibrary().hold_completion = false;
        fakes::CompleteSpuTransfer();
    }
}

TEST_F(UploadsTest, BlockingUploadFirstWaitsForTheTransferInFlight) {
    fakes::SpuLibrary().hold_completion = true;
    Spu_ReadWithPrepare(spu.ram + 0x100, 16);  // a read held in flight
    ASSERT_EQ(Spu_GetTransferStatus(), 1);
    g_wait = WaitSteps{};
    // Taken after the read was started, so the read's own calls are not counted as new.
    g_wait.calls_before = fakes::SpuLibrary().calls.size();
    const OrkaTransferWaitStep previous = Spu_SetTransferWaitStepForTest(WaitStep);
    const std::vector<uint8_t> bank = Bank(0, 1, 64, 0x3000);
    const int32_t result = Spu_UploadSampleBlock(bank.data(), 0);
    // Put back before the checks, because a failing ASSERT returns from the test and would leave
    // the hook in place for later ones.
    Spu_SetTransferWaitStepForTest(previous);
    // It waited every step until the read completed, touching nothing meanwhile.
    EXPECT_EQ(g_wait.steps, kWaitSteps);
    EXPECT_EQ(g_wait.steps_with_new_calls, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Spu_GetTransferStatus(), 0);
    const std::vector<std::string>& calls = fakes::SpuLibrary().calls;
    ASSERT_GE(calls.size(), g_wait.calls_before + 2);
    // The read's completion came first, then the upload's own transfer.
    EXPECT_EQ(calls[g_wait.calls_before], "SpuSetTransferCallback(none)");
    EXPECT_EQ(calls[g_wait.calls_before + 1], "SpuSetTransferStartAddr(0x3000)");
}

TEST_F(UploadsTest, StreamModesAreSetToExactlyOneValue) {
    // Starts with unrelated bits set, so a driver that ORs its mode in would give 0xF1 here, and 3
    // after the second call.
    g_OrkaStreamUploadMode = 0xF0;
    EXPECT_EQ(Spu_SetStreamModeA(), 0);
    EXPECT_EQ(g_OrkaStreamUploadMode, 1u);
    EXPECT_EQ(Spu_SetStreamModeB(), 0);
    EXPECT_EQ(g_OrkaStreamUploadMode, 2u);
}

TEST_F(UploadsTest, RebaseMovesEveryRecordByTheFirstOnesOffset) {
    OrkaInstrument r[3] = {};
    r[0].start_address = 0x100;
    r[0].loop_address = 0x180;
    r[1].start_address = 0x400;
    r[1].loop_address = 0x90;  // below the first start: moves the same way
    r[2].start_address = 0x100;
    r[2].loop_address = 0x100;
    // The offset is 0x38000 - 0x100 = 0x37F00 and is applied to starts and loops alike: 0x400
    // becomes 0x38300. It must be taken before the first start is overwritten, or the later
    // records would not move. A count of 2 leaves the third record alone.
    Spu_RebaseStreamAddrs(r, 0x38000, 2);
    EXPECT_EQ(r[0].start_address, 0x38000u);
    EXPECT_EQ(r[0].loop_address, 0x38080u);
    EXPECT_EQ(r[1].start_address, 0x38300u);
    EXPECT_EQ(r[1].loop_address, 0x37F90u);
    EXPECT_EQ(r[2].start_address, 0x100u);  // past count
}

// ---- The layout model ----

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // which the size checks on the expected dumps turn into a failure.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(UploadsTest, RandomBanksAndChunkSplitsMatchTheLayoutModel) {
    testenv::ScratchDir dir("vn-uploads");
    ASSERT_TRUE(dir.ok());
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/orka/upload_model.py", &model));
    constexpr int kCases = 40;
    // The model writes its scripts, banks and expected dumps into the scratch directory. Each case
    // has a script of one operation per line with the wanted results, plus full images of sound
    // memory and the instrument table.
    const testcmd::Outcome o = testcmd::Run(std::string(kPython) + " " + testcmd::Quote(model) + " 20240917 " +
                                            std::to_string(kCases) + " " + testcmd::Quote(dir.path()));
    ASSERT_TRUE(testcmd::Succeeded(o));
    int operations = 0;
    for (int k = 0; k < kCases; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
        // Each case starts from cleared state, because the expected images cover the whole of
        // sound memory and the whole table, not just what the case wrote.
        ResetDriver();
        std::ifstream script(dir / ("case_" + std::to_string(k) + ".txt"));
        ASSERT_TRUE(script.good());
        std::string line;
        // If the script has no "upper" line this stays -1, which as a uint32_t equals neither 0
        // nor 1, so the check after the script fails.
        int expected_upper = -1;
        while (std::getline(script, line)) {
            std::istringstream in(line);
            std::string op;
            in >> op;
            if (op == "banks") {
                int pa, pb, sa, sb;
                in >> pa >> pb >> sa >> sb;
                SetBanks(pa, pb, sa, sb);
            } else if (op == "arm") {
                std::string which;
                in >> which;
                // Any word other than "music" arms the A stream banks, which use mode B.
                which == "music" ? Spu_SetStreamModeA() : Spu_SetStreamModeB();
            } else if (op == "music" || op == "a") {
                int32_t number = 0;
                // Only "a" lines carry a bank number, and it stands before the file name.
                if (op == "a") in >> number;
                std::string file;
                in >> file;
                const std::vector<uint8_t> bank = ReadFile(dir / file);
                size_t at = 0;
                int32_t want, bytes;
                // The rest of the line is pairs of wanted result and chunk length, one pair per
                // call, until the line runs out.
                while (in >> want >> bytes) {
                    // Exactly the chunk's bytes, zeros past the bank's end.
                    std::vector<uint8_t> chunk(size_t(bytes), 0);
                    // The chunks may run past the bank. Without this test, bank.size() - at would
                    // wrap to a huge count and the copy would read out of bounds.
                    if (at < bank.size()) {
                        std::memcpy(chunk.data(), bank.data() + at, std::min<size_t>(size_t(bytes), bank.size() - at));
                    }
                    at += size_t(bytes);
                    const int32_t got = op == "music" ? Orka_StepNoteSequencer(chunk.data(), bytes)
                                                      : Spu_UploadStreamBlockA(number, chunk.data(), bytes);
                    // Only the start of the line is printed, since a finely split bank makes it
                    // very long.
                    ASSERT_EQ(got, want) << line.substr(0, 80);
                    ++operations;
                }
            } else if (op == "b") {
                int32_t number, want;
                std::string file;
                in >> number >> file >> want;
                const std::vector<uint8_t> bank = ReadFile(dir / file);
                ASSERT_EQ(Spu_UploadStreamBlockB(number, bank.data()), want) << line;
                ++operations;
            } else if (op == "block") {
                std::string file;
                int32_t want;
                in >> file >> want;
                const std::vector<uint8_t> bank = ReadFile(dir / file);
                ASSERT_EQ(Spu_UploadSampleBlockBlocking(bank.data(), 1), want) << line;
                ++operations;
            } else if (op == "upper") {
                in >> expected_upper;
            }
        }
        EXPECT_EQ((g_OrkaVoiceKeyOnState >> 8) & 1, uint32_t(expected_upper));
        const std::vector<uint8_t> mem = ReadFile(dir / ("case_" + std::to_string(k) + "_mem.bin"));
        const std::vector<uint8_t> table = ReadFile(dir / ("case_" + std::to_string(k) + "_table.bin"));
        // Checked before the comparisons, which read that many bytes from both sides.
        ASSERT_EQ(mem.size(), size_t{0x80000});
        ASSERT_EQ(table.size(), sizeof g_OrkaInstrumentTable);
        if (std::memcmp(spu.ram, mem.data(), mem.size()) != 0) {
            // memcmp has already found a difference, so the search below stops before the end.
            size_t i = 0;
            while (spu.ram[i] == mem[i]) ++i;
            ADD_FAILURE() << "sound memory differs first at 0x" << std::hex << i;
        }
        if (std::memcmp(g_OrkaInstrumentTable, table.data(), table.size()) != 0) {
            size_t i = 0;
            const auto* t = reinterpret_cast<const uint8_t*>(g_OrkaInstrumentTable);
            while (t[i] == table[i]) ++i;
            // Records are 64 bytes, so byte offset 130 is reported as slot 2, byte 2.
            ADD_FAILURE() << "instrument table differs first at slot " << i / 64 << " byte " << i % 64;
        }
    }
    // Guards against scripts that parse to little or nothing: 40 cases must give more than five
    // uploads each on average.
    EXPECT_GT(operations, 200);
}

// Random headers and splits: every transfer stays in sound memory, and the
// table and the chunks are never written or read out of bounds (the address
// sanitizer watches the exact-size chunk buffers and the table's neighbours).
TEST_F(UploadsTest, RandomBanksNeverReachOutsideTheTableOrSoundMemory) {
    // A fixed seed repeats the same rounds on each run, so the round number in a failure is enough
    // to find it again.
    std::mt19937 rng(77);
    // Picks one of the listed values. An rng() inside a list is drawn whether or not it is chosen,
    // so changing a list shifts the later rounds.
    auto pick = [&](std::initializer_list<uint32_t> choices) {
        return *(choices.begin() + rng() % choices.size());
    };
    for (int round = 0; round < 400; ++round) {
        // Only the library is reset, so that Writes() holds this round's transfers. The driver's
        // table and upload state carry over, which also tries uploads started after an unfinished
        // one.
        fakes::ResetSpuLibrary();
        std::vector<uint8_t> head(64, 0);
        std::memcpy(head.data(), "ORKA", 4);
        // The lists of header values mix edges with random numbers: the lowest accepted address, 8
        // bytes before the end of sound memory, the end itself. Below, sizes near 2^32 try a
        // wrapping sum, and slots 256 and 257 try the end of the table.
        PutU32(head, 16, pick({0, 0x1010, 0x7FFF8, uint32_t(rng()), 0x80000}));
        PutU32(head, 20, pick({0, 8, 0x1000, 0x7F000, uint32_t(rng()), 0xFFFFFFF8u}));
        PutU32(head, 24, pick({0, 1, 200, 255, 256, uint32_t(rng())}));
        PutU32(head, 28, pick({0, 1, 32, 255, 256, 257, uint32_t(rng())}));
        // Between 64 and 3064 bytes: the header is whole, but the length has nothing to do with
        // what the header claims.
        const uint32_t total = 64 + (rng() % 40) * 64 + (rng() % 64) * 8;
        std::vector<uint8_t> bank(total);
        std::memcpy(bank.data(), head.data(), 64);
        for (size_t i = 64; i < bank.size(); ++i) bank[i] = uint8_t(rng());
        const int kind = int(rng() % 4);
        // From -1 to 8, so the numbers just outside the accepted range come up as well.
        const int32_t number = int32_t(rng() % 10) - 1;
        if (kind == 0) Spu_SetStreamModeA();
        if (kind == 1) Spu_SetStreamModeB();
        size_t at = 0;
        for (int piece = 0; piece < 6; ++piece) {
            // The first piece may be empty or cut through the header or the records. Later ones go
            // up to 2392 bytes and may run past the bank, where the chunk stays zero.
            const size_t size = piece == 0 ? std::min<size_t>(bank.size(), (rng() % 48) * 16) : (rng() % 300) * 8;
            std::vector<uint8_t> chunk(size);
            for (size_t i = 0; i < size && at + i < bank.size(); ++i) chunk[i] = bank[at + i];
            at += size;
            // An empty chunk still has a valid (one-past-the-end) pointer.
            const uint8_t* p = chunk.empty() ? bank.data() + bank.size() : chunk.data();
            // Results are ignored, as refusals are expected here. The calls go on after a refusal
            // or a finished bank, which must do no harm either.
            if (kind == 0) Orka_StepNoteSequencer(p, int32_t(size));
            if (kind == 1) Spu_UploadStreamBlockA(number, p, int32_t(size));
        }
        // The one-piece uploads get the block as checked by their callers.
        if (kind == 2 && Spu_CheckSampleBlock(bank.data(), total) == 0) Spu_UploadStreamBlockB(number, bank.data());
        if (kind == 3 && Spu_CheckSampleBlock(bank.data(), total) == 0) Spu_UploadSampleBlockBlocking(bank.data(), 1);
        for (const auto& [address, size] : Writes()) {
            EXPECT_GE(address, 0x1010u);
            // size is 64-bit, so the sum cannot wrap and hide a transfer that runs past the end.
            EXPECT_LE(address + size, 0x80000u) << "round " << round;
        }
    }
}

// ---- Start-up and shutdown ----

TEST_F(UploadsTest, StartUpCallsInOrder) {
    KernelAnswersYes();
    // Differs from the mode the driver sets (4, sent as 0x104), so the whole change of mode
    // appears in the list below.
    fakes::SpuLibrary().reverb_mode = 2;
    Spu_InitHardware();
    EXPECT_EQ(g_OrkaTimerEventDesc, int32_t(0xF1000003));
    // The counter is set and started before its event is opened, and the event is enabled with the
    // descriptor that OpenEvent returned.
    const std::vector<std::string> kernel = {"SetRCnt(2,17640,0x1000)", "StartRCnt(2)",
                                             "OpenEvent(0xF2000002,2,0x1000)", "EnableEvent(0xF1000003)"};
    EXPECT_EQ(fakes::KernelTimers().calls, kernel);
    const std::vector<std::string>& lib = fakes::SpuLibrary().calls;
    // The order matters in two places: the callback is set before the silent sample is written,
    // and reverb is switched off around the change of mode. The first SpuSetReverb(1) ends that
    // change; the second comes whether or not the mode changed.
    const std::vector<std::string> first = {"SpuStart",
                                            "SpuInitMalloc(4)",
                                            "SpuSetTransferMode(0)",
                                            "SpuSetTransferStartAddr(0x1010)",
                                            "SpuSetTransferCallback(set)",
                                            "SpuWrite(0x1010,32)",
                                            "SpuSetTransferCallback(none)",
                                            "SpuSetCommonAttr(0x3FCF)",
                                            "SpuGetReverbModeParam",
                                            "SpuSetReverb(0)",
                                            "SpuSetReverbModeType(0x104)",
                                            "SpuSetReverb(1)",
                                            "SpuSetReverb(1)",
                                            "SpuSetIRQ(0)",
                                            "SpuSetIRQCallback(none)"};
    EXPECT_EQ(lib, first);
    // Elements not listed are 0. The copy in sound memory and the driver's own array must both
    // match.
    const uint8_t silent[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_TRUE(SameBytes(0x1010, silent, 32));
    EXPECT_EQ(std::memcmp(g_OrkaSilentLoopSample, silent, 32), 0);
    // The event's handler is the driver's timer: it runs a tick and times it.
    ASSERT_NE(fakes::KernelTimers().handler, nullptr);
    // Cleared so that the value read below can come only from this one tick.
    g_OrkaTimerDeltaHist0 = 0;
    fakes::KernelTimers().handler();
    EXPECT_EQ(g_OrkaTimerDeltaHist0, 17640);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(UploadsTest, StartUpWithTheSameReverbModeLeavesItAlone) {
    KernelAnswersYes();
    // Already the wanted mode, so no change is sent and just the one unconditional SpuSetReverb(1)
    // remains.
    fakes::SpuLibrary().reverb_mode = 4;
    Spu_InitHardware();
    const std::vector<std::string>& lib = fakes::SpuLibrary().calls;
    EXPECT_EQ(std::count(lib.begin(), lib.end(), "SpuSetReverbModeType(0x104)"), 0);
    EXPECT_EQ(std::count(lib.begin(), lib.end(), "SpuSetReverb(1)"), 1);
}

struct FailingCall {
    const char* name;
    // Member pointer to the answer that fails. It is applied to the current kernel state in each
    // pass, after that state has been reset.
    fakes::KernelResult fakes::KernelTimerState::*result;
    const char* call;  // the failing call's record
    std::vector<std::string> after;  // the clean-up after 16 tries
};

TEST_F(UploadsTest, AFailingTimerCallStopsAfterSixteenTriesAndTheDriverStaysStopped) {
    // The clean-up undoes what had succeeded, newest first: a refused EnableEvent closes the event
    // and then stops the counter, while a refused StartRCnt leaves nothing to undo.
    const FailingCall cases[] = {
        {"SetRCnt", &fakes::KernelTimerState::set_rcnt, "SetRCnt(2,17640,0x1000)", {}},
        {"StartRCnt", &fakes::KernelTimerState::start_rcnt, "StartRCnt(2)", {}},
        {"OpenEvent", &fakes::KernelTimerState::open_event, "OpenEvent(0xF2000002,2,0x1000)", {"StopRCnt(2)"}},
        {"EnableEvent", &fakes::KernelTimerState::enable_event, "EnableEvent(0xF1000003)",
         {"CloseEvent(0xF1000003)", "StopRCnt(2)"}},
    };
    for (const FailingCall& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ResetKernelTimers();
        fakes::ResetSpuLibrary();
        g_errors.clear();
        // A descriptor left from an earlier case would make Spu_InitHardware shut down first and
        // add calls to the list.
        g_OrkaTimerEventDesc = -1;
        // First everything succeeds, then the line below makes one service fail. The other way
        // round, this call would overwrite the failure.
        KernelAnswersYes();
        (fakes::KernelTimers().*c.result).otherwise = c.result == &fakes::KernelTimerState::open_event ? -1 : 0;
        Spu_InitHardware();
        EXPECT_EQ(g_OrkaTimerEventDesc, -1);
        EXPECT_FALSE(Orka_DriverTimerRuns());
        const std::vector<std::string>& calls = fakes::KernelTimers().calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), c.call), 16);
        // The last calls made, as many as the case lists, so the clean-up has to come after the
        // sixteen tries with nothing following it.
        const std::vector<std::string> tail(calls.end() - std::ptrdiff_t(c.after.size()), calls.end());
        EXPECT_EQ(tail, c.after);
        // One message for the whole failure, not one per try.
        ASSERT_EQ(g_errors.size(), 1u);
    }
}

TEST_F(UploadsTest, ATimerCallThatSucceedsOnItsThirdTryIsCalledThrice) {
    KernelAnswersYes();
    // Queued answers are used up first, then `otherwise` applies: two refusals and a success on
    // the third call.
    fakes::KernelTimers().open_event.queued = {-1, -1};
    fakes::KernelTimers().set_rcnt.queued = {0, 0};
    Spu_InitHardware();
    const std::vector<std::string>& calls = fakes::KernelTimers().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetRCnt(2,17640,0x1000)"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenEvent(0xF2000002,2,0x1000)"), 3);
    EXPECT_EQ(g_OrkaTimerEventDesc, int32_t(0xF1000003));
    // Retries that end in success are not reported as errors.
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(UploadsTest, ShutdownStopsTheTimerKeysOffAndQuits) {
    KernelAnswersYes();
    Spu_InitHardware();
    // Drops the calls made by the start, so the list below holds the shutdown alone.
    fakes::ResetKernelTimers();
    KernelAnswersYes();
    fakes::ResetSpuLibrary();
    fakes::SpuRegisterWrites().clear();
    Spu_Shutdown();
    const std::vector<std::string> kernel = {"StopRCnt(2)", "UnDeliverEvent(0xF2000002,2)", "DisableEvent(0xF1000003)",
                                             "CloseEvent(0xF1000003)"};
    EXPECT_EQ(fakes::KernelTimers().calls, kernel);
    EXPECT_EQ(g_OrkaTimerEventDesc, -1);
    // The two halves of the key-off register: 16 voices in the first and 8 in the second, 24 in
    // all.
    const std::vector<fakes::SpuRegisterWrite> keyoff = {{0x18C, 0xFFFF}, {0x18E, 0x00FF}};
    EXPECT_EQ(fakes::SpuRegisterWrites(), keyoff);
    // With no transfer in flight, nothing is written to sound memory before the library quits.
    EXPECT_EQ(fakes::SpuLibrary().calls, std::vector<std::string>{"SpuQuit"});
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(UploadsTest, ShutdownEndsATransferInFlightOnSilence) {
    SpuSetTransferStartAddr(0x9000);
    // Set by hand to look like a running transfer; the fake has none in flight.
    g_SpuTransferStatus.store(1);
    fakes::ResetSpuLibrary();
    // Set again because the reset above may have dropped it; the fake writes at this address.
    fakes::SpuLibrary().transfer_address = 0x9000;
    Spu_Shutdown();
    const std::vector<std::string>& lib = fakes::SpuLibrary().calls;
    ASSERT_GE(lib.size(), 3u);
    // No start address is set first, so the silence goes to where the running transfer points.
    EXPECT_EQ(lib[0], "SpuSetTransferCallback(set)");
    EXPECT_EQ(lib[1], "SpuWrite(0x9000,64)");
    EXPECT_TRUE(SameBytes(0x9000, g_OrkaSilentEndSample, 64));
    EXPECT_EQ(g_OrkaSilentEndSample[1], 1);
    EXPECT_EQ(g_OrkaSilentEndSample[49], 1);
    EXPECT_EQ(g_SpuTransferStatus.load(), 0);
}

TEST_F(UploadsTest, ShutdownGivesUpOnARefusedCallAfterSixteenTries) {
    KernelAnswersYes();
    Spu_InitHardware();
    fakes::ResetKernelTimers();
    KernelAnswersYes();
    // The event refuses to be disabled on every try, since nothing is queued before this answer.
    fakes::KernelTimers().disable_event.otherwise = 0;
    Spu_Shutdown();
    const std::vector<std::string>& calls = fakes::KernelTimers().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DisableEvent(0xF1000003)"), 16);
    // The shutdown goes on after giving up: the event is still closed and its descriptor
    // forgotten.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseEvent(0xF1000003)"), 1);
    EXPECT_EQ(g_OrkaTimerEventDesc, -1);
    EXPECT_EQ(g_errors.size(), 1u);
}

TEST_F(UploadsTest, ShutdownWithoutAStartClosesNoEvent) {
    KernelAnswersYes();
    Spu_Shutdown();
    // The descriptor is -1, so there is no event to disable or close. Stopping the counter and
    // withdrawing the event happen regardless.
    const std::vector<std::string> kernel = {"StopRCnt(2)", "UnDeliverEvent(0xF2000002,2)"};
    EXPECT_EQ(fakes::KernelTimers().calls, kernel);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(UploadsTest, AStartWhileRunningShutsDownFirst) {
    KernelAnswersYes();
    Spu_InitHardware();
    fakes::ResetKernelTimers();
    KernelAnswersYes();
    // A second descriptor, so the list shows that the old event is closed and the new one enabled.
    fakes::KernelTimers().open_event.otherwise = int32_t(0xF1000005);
    Spu_InitHardware();
    const std::vector<std::string> kernel = {"StopRCnt(2)",
                                             "UnDeliverEvent(0xF2000002,2)",
                                             "DisableEvent(0xF1000003)",
                                             "CloseEvent(0xF1000003)",
                                             "SetRCnt(2,17640,0x1000)",
                                             "StartRCnt(2)",
                                             "OpenEvent(0xF2000002,2,0x1000)",
                                             "EnableEvent(0xF1000005)"};
    EXPECT_EQ(fakes::KernelTimers().calls, kernel);
    EXPECT_EQ(g_OrkaTimerEventDesc, int32_t(0xF1000005));
}

// ---- The state reset ----

TEST_F(UploadsTest, VoiceStateResetGivesTheStartingState) {
    // The globals first get values unlike the starting state, so that a reset which skips one is
    // caught.
    g_OrkaPlaybackMode = 4;
    g_OrkaCdInputAccumulator = 5;
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.secondary;
    g_SpuActiveVoiceMask = g_SpuStoppedVoiceMask = 0xFFF000;
    for (OrkaSequencerBank* b : {&g_OrkaSequencerState.primary, &g_OrkaSequencerState.secondary}) {
        b->bank_id = 9;
        b->active_voice_mask = b->pending_voice_mask = b->key_on_request_mask = 0xFF;
        b->allocated_voice_mask = b->key_off_request_mask = b->pending_restore_mask = 0xFF;
        b->pitch_current = 3;
        b->pitch_slide_duration = 7;
        b->volume = 1;
        b->volume_slide_duration = 2;
        b->key_off_dirty_mask = b->volume_dirty_mask = b->adsr_dirty_mask = 0xF;
        b->measure = 12;
    }
    g_OrkaTempoScaleAccum = 0x10000;
    g_OrkaGlobalD2D0SlideCounter = 3;
    g_OrkaGlobalPitchDepth = 0x20000;
    g_OrkaGlobalD2CCSlideCounter = 3;
    g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = 0x1000;
    g_OrkaMessageQueueCount = 5;
    g_OrkaMessageQueue[0].opcode = 0x24;
    g_OrkaSeqPendingFlags = 3;
    g_OrkaSeqBusyFlags.store(1);
    g_OrkaSeqLoopCounter = 4;
    g_OrkaVoicePortamentoResetMask = 0xF;
    g_OrkaReverbEnableMask = g_OrkaNoiseEnableMask = g_OrkaFmEnableMask = 0xF;
    for (OrkaTrack& t : g_OrkaSequencerTracks) {
        t.flags = 0xFFFF;
        t.parent_track_id = 7;
        t.assigned_voice_index = 3;
        t.tick_count = 99;
        t.pan_target = 0x100;
        t.panpot_duration = t.pitch_offset_duration = 5;
        t.pitch_offset = 0x4400;
    }
    g_OrkaSfxTempo = 0;
    g_OrkaSfxTickAccumulator = 0x8000;
    g_SpuPendingKeyOffMask = g_OrkaSfxAllocatedVoiceMask = g_OrkaVoiceMaskScratch = 0xF000;
    g_OrkaVoiceUpdateFlags = 0x10;
    // Each voice has eight 16-bit registers, and the first two are its left and right volume.
    for (int v = 0; v < 24; ++v) _spu_RXX->raw[v * 8] = _spu_RXX->raw[v * 8 + 1] = 0x1234;

    Spu_InitVoiceState();

    EXPECT_EQ(g_OrkaPlaybackMode, 1);
    // A value with 16 fraction bits; its upper half is the 0x7FFF expected below as the CD volume.
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x7FFF0000);
    EXPECT_EQ(g_OrkaCurrentBankPointer, &g_OrkaSequencerState.primary);
    EXPECT_EQ(g_SpuActiveVoiceMask | g_SpuStoppedVoiceMask, 0u);
    for (OrkaSequencerBank* b : {&g_OrkaSequencerState.primary, &g_OrkaSequencerState.secondary}) {
        EXPECT_EQ(b->bank_id, 0);
        // ORed together, the masks give 0 only if each of them is 0.
        EXPECT_EQ(b->active_voice_mask | b->pending_voice_mask | b->key_on_request_mask | b->allocated_voice_mask |
                      b->key_off_request_mask | b->pending_restore_mask,
                  0u);
        EXPECT_EQ(b->pitch_current, 127 << 16);
        EXPECT_EQ(b->pitch_slide_duration, 0);
        EXPECT_EQ(b->volume, 0x3FFF0000u);
        EXPECT_EQ(b->volume_slide_duration, 0);
        EXPECT_EQ(b->key_off_dirty_mask | b->volume_dirty_mask | b->adsr_dirty_mask, 0u);
    }
    EXPECT_EQ(g_OrkaSequencerState.primary.measure, 0);
    EXPECT_EQ(g_OrkaSequencerState.secondary.measure, 12);  // only the primary's counters
    EXPECT_EQ(g_OrkaTempoScaleAccum | g_OrkaGlobalPitchDepth, 0);
    EXPECT_EQ(g_OrkaGlobalD2D0SlideCounter | g_OrkaGlobalD2CCSlideCounter, 0);
    EXPECT_EQ(g_OrkaTrack34Mask | g_OrkaTrack38Mask | g_OrkaTrack3CMask, 0u);
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
    EXPECT_EQ(g_OrkaMessageQueue[0].opcode, 0);
    EXPECT_EQ(g_OrkaSeqPendingFlags, 0u);
    EXPECT_EQ(g_OrkaSeqBusyFlags.load(), 0);
    // With the busy flag cleared, the poll returns at once with 0.
    EXPECT_EQ(Spu_PollOrWaitSeqBusy(), 0);
    EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
    EXPECT_EQ(g_OrkaVoicePortamentoResetMask | g_OrkaReverbEnableMask | g_OrkaNoiseEnableMask | g_OrkaFmEnableMask, 0u);
    for (int i = 0; i < 48; ++i) {
        const OrkaTrack& t = g_OrkaSequencerTracks[i];
        EXPECT_EQ(t.flags, 0u) << i;
        EXPECT_EQ(t.parent_track_id, 0) << i;
        // One past the last hardware voice, 23, so these 48 tracks hold none.
        EXPECT_EQ(t.assigned_voice_index, 24) << i;
        EXPECT_EQ(t.tick_count, 0u) << i;
    }
    for (int k = 0; k < 12; ++k) {
        const OrkaTrack& t = g_OrkaSequencerTracks[48 + k];
        // The last twelve tracks are tied to voices 12 to 23, one each, unlike the 48 before them.
        EXPECT_EQ(t.assigned_voice_index, 12 + k);
        EXPECT_EQ(t.parent_track_id, 1);
        EXPECT_EQ(t.tick_count, 0u);
        EXPECT_EQ(t.pan_target, 0x7F00);
        EXPECT_EQ(t.panpot_duration | t.pitch_offset_duration, 0);
        EXPECT_EQ(t.flags | t.pitch_offset, 0u);
    }
    EXPECT_EQ(g_OrkaSfxTempo, 0x66A80000u);
    EXPECT_EQ(g_OrkaSfxTickAccumulator, 1u);
    EXPECT_EQ(g_SpuPendingKeyOffMask | g_OrkaSfxAllocatedVoiceMask | g_OrkaVoiceMaskScratch, 0u);
    // Only this bit is checked; the test leaves open what happens to the others, such as the 0x10
    // set above.
    EXPECT_EQ(g_OrkaVoiceUpdateFlags & 0x80, 0x80u);
    // Every voice's volume registers are 0, written once per bank.
    for (int v = 0; v < 24; ++v) {
        EXPECT_EQ(_spu_RXX->raw[v * 8], 0) << v;
        EXPECT_EQ(_spu_RXX->raw[v * 8 + 1], 0) << v;
    }
    const SpuCommonAttr& a = fakes::SpuLibrary().last_common;
    // The mask tells the library which fields to apply. Bits 4 and 5 are clear, so the fields they
    // select are left as they were.
    EXPECT_EQ(a.mask, 0x3FCFu);
    EXPECT_EQ(a.mvol.left, 0x3FFF);
    EXPECT_EQ(a.mvol.right, 0x3FFF);
    EXPECT_EQ(a.cd.volume.left, 0x7FFF);
    EXPECT_EQ(a.cd.volume.right, 0x7FFF);
    EXPECT_EQ(a.cd.reverb, 0);
    EXPECT_EQ(a.cd.mix, 1);
    EXPECT_EQ(a.ext.volume.left, 0);
    EXPECT_EQ(a.ext.reverb | a.ext.mix, 0);
}

TEST_F(UploadsTest, ReverbModeHelpers) {
    fakes::SpuLibrary().reverb_mode = 3;
    int32_t out = 0;
    // The mode comes back both as the result and through the pointer.
    EXPECT_EQ(Seq_GetGlobalPitch(&out), 3);
    EXPECT_EQ(out, 3);
    fakes::ResetSpuLibrary();
    fakes::SpuLibrary().reverb_mode = 3;
    // Asking for the current mode must stop after the query, because switching would turn reverb
    // off and on for nothing.
    Seq_SetParamWithReset(3);
    EXPECT_EQ(fakes::SpuLibrary().calls, std::vector<std::string>{"SpuGetReverbModeParam"});
    // Clears the record but keeps mode 3, so the next request is a real change.
    fakes::SpuLibrary().calls.clear();
    Seq_SetParamWithReset(6);
    // Reverb is off while the mode changes, and the mode is sent with 0x100 added: 6 becomes
    // 0x106.
    const std::vector<std::string> want = {"SpuGetReverbModeParam", "SpuSetReverb(0)", "SpuSetReverbModeType(0x106)",
                                           "SpuSetReverb(1)"};
    EXPECT_EQ(fakes::SpuLibrary().calls, want);
}

}  // namespace
