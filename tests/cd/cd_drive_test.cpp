// The CD drive: positions, the command set and how the CdControl family
// sends it, track queries against a CUE medium, the two-step data reads, and
// the drive's kernel event after every command.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cue_fixture.h"
#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "lumo/log_capture.h"
#include "lumo/spu.h"
#include "scratch_dir.h"

namespace {

using cdtest::ToBcd;

// ---- Positions and names (no drive state) ----------------------------------

TEST(CdPosition, ConvertsBothWays) {
    struct Case {
        int sector;
        uint8_t minute, second, frame;
    };
    // A position is (sector + 150) split into minutes, seconds and frames at 75 frames per second,
    // each stored as BCD. Sector 1234 gives 1384 = 18 * 75 + 34, so 00:18:34. Sector -150 is the
    // lowest position, 00:00:00, and 449849 is 99:59:74, the highest that two BCD digits of
    // minutes can hold.
    const Case kCases[] = {
        {0, 0x00, 0x02, 0x00},      {-150, 0x00, 0x00, 0x00},  {74, 0x00, 0x02, 0x74},   {75, 0x00, 0x03, 0x00},
        {4350, 0x01, 0x00, 0x00},   {44850, 0x10, 0x00, 0x00}, {449849, 0x99, 0x59, 0x74}, {1234, 0x00, 0x18, 0x34},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sector);
        // 0xEE is no valid BCD value, so a field that the conversion failed to write shows up in
        // the comparisons below.
        CdlLOC loc = {0xEE, 0xEE, 0xEE, 0x5A};
        EXPECT_EQ(CdIntToPos(c.sector, &loc), &loc);
        EXPECT_EQ(loc.minute, c.minute);
        EXPECT_EQ(loc.second, c.second);
        EXPECT_EQ(loc.sector, c.frame);
        EXPECT_EQ(loc.track, 0x5A);  // carried along, never touched
        // The same struct goes back through the inverse, which must undo both the BCD and the 150
        // frame offset, also for the negative sector.
        EXPECT_EQ(CdPosToInt(&loc), c.sector);
    }
}

TEST(CdNames, CommandAndInterruptNames) {
    // Codes up to 27 come from the table, where gaps read "?". From 28 on the function answers
    // "none" without regard to the table.
    const std::pair<int, const char*> kCommands[] = {
        {0, "CdlSync"},     {1, "CdlNop"},   {2, "CdlSetloc"}, {13, "CdlSetfilter"}, {17, "CdlGetlocP"},
        {18, "?"},          {19, "CdlGetTN"}, {22, "CdlSeekP"}, {23, "?"},           {26, "?"},
        {27, "CdlReadS"},   {28, "none"},    {31, "none"},    {255, "none"},
    };
    for (const auto& [com, name] : kCommands) EXPECT_STREQ(CdComstr(static_cast<uint8_t>(com)), name) << com;
    const std::pair<int, const char*> kInterrupts[] = {
        {0, "NoIntr"}, {1, "DataReady"}, {4, "DataEnd"}, {5, "DiskError"}, {6, "?"}, {7, "none"}, {200, "none"},
    };
    for (const auto& [intr, name] : kInterrupts) EXPECT_STREQ(CdIntstr(static_cast<uint8_t>(intr)), name) << intr;
    // The tables do hold an entry at the first index the functions refuse, so "none" comes from
    // the functions' own bound and not from the table's contents.
    EXPECT_STREQ(CD_comstr[28], "?");
    EXPECT_STREQ(CD_intstr[7], "?");
}

TEST(CdNames, OnlyPlayReadsAndSeeksTakeAPosition) {
    // All 32 command codes are checked, so a flag set by mistake on a code with no position fails
    // as well. The flag decides whether the CdControl family sends a CdlSetloc first.
    for (int com = 0; com < 32; ++com) {
        const bool takes = com == CdlPlay || com == CdlReadN || com == CdlSeekL || com == CdlSeekP || com == CdlReadS;
        EXPECT_EQ(D_800B5718[com], takes ? 1 : 0) << com;
    }
}

// ---- The drive -------------------------------------------------------------

// Every delivery of the drive's event, with the sync callback as the command
// saw it.
std::vector<CdlCB> g_events;
// It stores CD_cbsync at the moment of delivery, not after the call returns. This is how a test
// can see that the callback was taken away for a while and put back.
void OnDriveEvent() { g_events.push_back(CD_cbsync); }

// These two bodies stay empty because the tests compare the pointers only. Two functions are
// needed so that a setter's previous value can be told from its new one.
void SyncCallback(uint8_t, uint8_t*) {}
void OtherCallback(uint8_t, uint8_t*) {}

// Base fixture that subscribes to the drive's event, so a test can count how many commands were
// really sent behind one library call. Members are destroyed in reverse order, after TearDown:
// dir_ goes first and drive_ last.
class CdDrive : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        // The tests read g_events straight after a library call, so they depend on the handler
        // having run before that call returns.
        event_ = OpenEvent(0xF0000003, 0x1000, 0x1000, OnDriveEvent);
        ASSERT_NE(event_, -1);
        ASSERT_EQ(EnableEvent(event_), 1);
    }
    void TearDown() override {
        // The event is closed before the list is cleared, so no later delivery can add an entry
        // that the next test would find.
        CloseEvent(event_);
        g_events.clear();
    }

    // The cast to int lets the count be compared with plain integer literals without mixing signed
    // and unsigned.
    static int Events() { return static_cast<int>(g_events.size()); }

    // Loads the twelve-track sheet as the medium.
    cdtest::CueDisc LoadSheet() {
        cdtest::CueDisc disc = cdtest::WriteTwelveTrackCue(dir_.path());
        // EXPECT is used because googletest's ASSERT macros need a function that returns void. The
        // returned disc describes the sheet, and tests take their expected sectors from it instead
        // of fixed numbers.
        EXPECT_EQ(Lumo_CdSetDiskPath(disc.sheet_path.c_str()), 0);
        return disc;
    }

    static CdlLOC Loc(int sector) {
        // CdIntToPos leaves the track byte alone, so the zero initialisation is what gives it a
        // defined value.
        CdlLOC loc = {};
        CdIntToPos(sector, &loc);
        return loc;
    }

    cdtest::DriveScope drive_;
    testenv::ScratchDir dir_{"vn-cd-drive"};
    int32_t event_ = -1;
};

TEST_F(CdDrive, PositionGoesAheadOnlyOfPositionCommands) {
    struct Case {
        uint8_t com;
        bool setloc_ahead;
    };
    const Case kCases[] = {
        {CdlPlay, true},     {CdlReadN, true},  {CdlSeekL, true},   {CdlSeekP, true},  {CdlReadS, true},
        {CdlSetmode, false}, {CdlSetfilter, false}, {CdlPause, false}, {CdlNop, false}, {CdlGetparam, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.com));
        // The position is put back to 00:02:00 for each case; otherwise the 00:10:20 left by an
        // earlier case would pass for a new one.
        CD_pos = {0x00, 0x02, 0x00, 0x00};
        g_events.clear();
        // The fourth byte is non-zero so that the memcmp below proves that the whole four-byte
        // position is taken over, track byte included.
        uint8_t param[4] = {0x00, 0x10, 0x20, 0x07};
        CdSyncCallback(SyncCallback);
        EXPECT_EQ(CdControlB(c.com, param, nullptr), 1);
        // The sync callback is held back while the position is sent and put
        // back for the command itself.
        const std::vector<CdlCB> want = c.setloc_ahead ? std::vector<CdlCB>{nullptr, SyncCallback}
                                                       : std::vector<CdlCB>{SyncCallback};
        EXPECT_EQ(g_events, want);
        const CdlLOC expected = c.setloc_ahead ? CdlLOC{0x00, 0x10, 0x20, 0x07} : CdlLOC{0x00, 0x02, 0x00, 0x00};
        EXPECT_EQ(std::memcmp(&CD_pos, &expected, 4), 0);
        // Clearing the callback also returns the one that was installed, which proves the command
        // put it back.
        EXPECT_EQ(CdSyncCallback(nullptr), SyncCallback);
        // The pause ends a read that the case may have started, so that the next case begins
        // without one. Its own event is dropped by the clear at the top of the loop.
        EXPECT_EQ(CdControl(CdlPause, nullptr, nullptr), 1);
    }
    // Without a parameter there is no position to send.
    g_events.clear();
    // One event means the command went out alone. CdlReadS would normally be preceded by a
    // CdlSetloc, giving two.
    EXPECT_EQ(CdControlF(CdlReadS, nullptr), 1);
    EXPECT_EQ(Events(), 1);
}

TEST_F(CdDrive, ShellOpenNopFailsFourTimesAndReportsADiskError) {
    EXPECT_EQ(Lumo_CdShellOpen(1), 0x10);
    CdSyncCallback(SyncCallback);
    // The 0xAA filler differs from each expected byte, so the comparison of the first four can
    // succeed only if the drive wrote them.
    uint8_t result[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(CdControlB(CdlNop, nullptr, result), 0);
    // A failing command is tried four times before the call gives up, and every try raises the
    // event once.
    EXPECT_EQ(Events(), 4);
    // The callback has to be back in place on the failure path too, not just after a command that
    // succeeds.
    EXPECT_EQ(CD_cbsync, SyncCallback);
    uint8_t synced[8] = {};
    EXPECT_EQ(CdSync(0, synced), CdlDiskError);
    // The first byte is the status 0x10 of the open shell with the error bit 0x01 added, giving
    // 0x11. The second byte, 0x80, goes with the error.
    const uint8_t want[4] = {0x11, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(result, want, 4), 0);
    EXPECT_EQ(std::memcmp(synced, want, 4), 0);

    // Other commands send a CdlNop ahead while the shell is open.
    g_events.clear();
    // The pause itself succeeds, although a CdlNop sent on its own fails in this state. The two
    // events are the CdlNop and the pause.
    EXPECT_EQ(CdControl(CdlPause, nullptr, nullptr), 1);
    EXPECT_EQ(Events(), 2);

    // Closing clears 0x10 and sets 0x02. The CdlNop that follows succeeds at once and reports 0x02
    // without the error bit.
    EXPECT_EQ(Lumo_CdShellOpen(0), 0x02);
    EXPECT_EQ(CdControlB(CdlNop, nullptr, result), 1);
    const uint8_t closed[4] = {0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(result, closed, 4), 0);
}

TEST_F(CdDrive, CommandsAbove31FailAndThoseUpTo31Succeed) {
    LogCapture log;
    CdSyncCallback(SyncCallback);
    // 0x20 is 32, the first code out of range, and 0xFF is the largest a byte can hold.
    for (const int com : {0x20, 0xFF}) {
        SCOPED_TRACE(com);
        g_events.clear();
        EXPECT_EQ(CdControl(static_cast<uint8_t>(com), nullptr, nullptr), 0);
        EXPECT_EQ(Events(), 4);
        EXPECT_EQ(CD_cbsync, SyncCallback);
    }
    // The message prints the code in hex and appears once per try, so the count matches the four
    // events above.
    EXPECT_EQ(log.Count("com 20 invalid"), 4);
    EXPECT_EQ(log.Count("com FF invalid"), 4);
    const size_t lines = log.Lines().size();
    // These codes are sent with neither parameter nor result, and must still succeed at the first
    // try. Codes that insist on an argument, such as CdlSetloc or CdlGetTN, are left out here.
    for (const int com : {0, 4, 5, 7, 10, 15, 17, 18, 23, 24, 25, 26, 28, 29, 30, 31}) {
        g_events.clear();
        EXPECT_EQ(CdControlB(static_cast<uint8_t>(com), nullptr, nullptr), 1) << com;
        EXPECT_EQ(Events(), 1) << com;
    }
    // The line count was taken after the two bad codes, so equality means that no code in the
    // valid range logged anything.
    EXPECT_EQ(log.Lines().size(), lines);
}

// The commands go through CD_cw directly, below the retry loop of the CdControl family. That is
// why each case shows one event and one message instead of four, and why the raw code -2 is
// visible.
TEST_F(CdDrive, MissingArgumentsAreLoggedAndChangeNothing) {
    struct Case {
        uint8_t com;
        bool param;
        bool result;
        const char* message;
    };
    const Case kCases[] = {
        {CdlSetloc, false, true, "CdlSetloc got NULL param"},
        {CdlSetfilter, false, true, "CdlSetfilter got NULL param"},
        {CdlSetmode, false, true, "CdlSetmode got NULL param"},
        {CdlGetlocL, true, false, "CdlGetlocL got NULL result"},
        {CdlGetTN, true, false, "CdlGetTN got NULL result"},
        {CdlGetTD, false, true, "CdlGetTD got NULL param/result"},
        {CdlGetTD, true, false, "CdlGetTD got NULL param/result"},
    };
    // With a medium loaded, the track queries could be answered, so a refusal can be due only to
    // the missing argument.
    cdtest::CueDisc disc = LoadSheet();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        // A new capture for each case keeps the counts apart, since both CdlGetTD cases expect the
        // same message.
        LogCapture log;
        g_events.clear();
        uint8_t param[4] = {0x01, 0x02, 0x03, 0x04};
        uint8_t result[8] = {};
        const CdlLOC pos_before = CD_pos;
        const int mode_before = CdMode();
        EXPECT_EQ(CD_cw(c.com, c.param ? param : nullptr, c.result ? result : nullptr), -2);
        EXPECT_EQ(log.Count(c.message), 1);
        EXPECT_EQ(Events(), 1);
        EXPECT_EQ(std::memcmp(&CD_pos, &pos_before, 4), 0);
        EXPECT_EQ(CdMode(), mode_before);
        // A refused argument is the caller's error and not the drive's: the sync state stays
        // complete, unlike the disk error after a failed track query.
        EXPECT_EQ(CdSync(0, nullptr), CdlComplete);
    }
}

TEST_F(CdDrive, TrackQueriesWithoutAMediumAreDiskErrors) {
    uint8_t result[4] = {};
    // Track 1 is a valid number once a sheet is loaded, so the failure comes from the missing
    // medium and not from the parameter.
    uint8_t track[4] = {0x01};
    EXPECT_EQ(CdControlB(CdlGetTN, nullptr, result), 0);
    EXPECT_EQ(CdSync(0, nullptr), CdlDiskError);
    EXPECT_EQ(result[0], 0x01);
    EXPECT_EQ(result[1], 0x80);
    EXPECT_EQ(CdControlB(CdlGetTD, track, result), 0);
    EXPECT_EQ(CdSync(0, nullptr), CdlDiskError);

    // A loaded sheet behind an open shell is no better.
    LoadSheet();
    Lumo_CdShellOpen(1);
    EXPECT_EQ(CdControlB(CdlGetTN, nullptr, result), 0);
    Lumo_CdShellOpen(0);
    // Closing the shell is enough to make the query work again; the sheet does not have to be
    // loaded a second time.
    EXPECT_EQ(CdControlB(CdlGetTN, nullptr, result), 1);
}

TEST_F(CdDrive, TwelveTrackSheetAnswersTrackCountAndTrackTimes) {
    const cdtest::CueDisc disc = LoadSheet();
    uint8_t result[4] = {};
    ASSERT_EQ(CdControlB(CdlGetTN, nullptr, result), 1);
    EXPECT_EQ(result[0], CdStatus());
    EXPECT_EQ(result[1], 0x01);
    // Track numbers are BCD: twelve tracks are reported as 0x12, which is 18 if read as plain
    // binary.
    EXPECT_EQ(result[2], 0x12);
    EXPECT_EQ(result[3], 0x00);

    // Track times are given in minutes and whole seconds, with the frames dropped. Track 7 at
    // sector 45 gives 195 / 75 = 2, so 00:02, and the disc's end at 108 gives 258 / 75 = 3, so
    // 00:03.
    auto answer = [](int sector) {
        const int seconds = (sector + 150) / 75;
        return std::vector<uint8_t>{static_cast<uint8_t>(CdStatus()), ToBcd(seconds / 60), ToBcd(seconds % 60), 0};
    };
    struct Case {
        int track;
        int sector;
    };
    // Track 0 asks for the end of the disc instead of a track's start.
    const Case kCases[] = {
        {1, disc.Track(1).abs_sector},  {2, disc.Track(2).abs_sector},   {6, disc.Track(6).abs_sector},
        {7, disc.Track(7).abs_sector},  {10, disc.Track(10).abs_sector}, {12, disc.Track(12).abs_sector},
        {0, disc.end_sector},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.track);
        // The parameter is BCD as well, so track 10 is sent as 0x10.
        uint8_t param[4] = {ToBcd(c.track)};
        uint8_t got[4] = {};
        ASSERT_EQ(CdControlB(CdlGetTD, param, got), 1);
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), answer(c.sector));
    }
    EXPECT_EQ(disc.Track(7).abs_sector, 45);  // the second file's tracks count from its place on the disc
    EXPECT_EQ(disc.end_sector, 108);
    // 0x13 is BCD for track 13, one past the last, and is refused as a disk error even though a
    // medium is present.
    uint8_t past[4] = {0x13};
    EXPECT_EQ(CdControlB(CdlGetTD, past, result), 0);
    EXPECT_EQ(CdSync(0, nullptr), CdlDiskError);
}

// ---- Data reads --------------------------------------------------------------

std::vector<uint32_t> g_requests;
int g_fail_from = -1;  // requests of this sector and later fail

// Stands in for a medium: each sector's bytes are made from its number, so a test can build the
// same bytes for comparison. The request is recorded before the failure check, so refused sectors
// are listed too. The return value is the byte count, or -1 for an error.
int ReadFromPattern(LumoCdRead* request) {
    g_requests.push_back(request->sector);
    EXPECT_EQ(request->size, 2352u);
    if (g_fail_from >= 0 && request->sector >= static_cast<uint32_t>(g_fail_from)) return -1;
    cdtest::FillDataSector(request->buffer, static_cast<int>(request->sector));
    return 2352;
}

class CdDataRead : public CdDrive {
protected:
    void SetUp() override {
        // The base SetUp has to be called by hand because this override replaces it, and without
        // it there would be no event subscription.
        CdDrive::SetUp();
        g_requests.clear();
        g_fail_from = -1;
    }
    // Sets a mode without CdlModeRT, so that the read is a data read and not an XA stream, then
    // starts it at the sector. CdControlB sends the position ahead of CdlReadN by itself. The
    // source, a callback or a sheet, must be chosen beforehand.
    void StartRead(int sector) {
        CdlLOC loc = Loc(sector);
        uint8_t mode[4] = {CdlModeSpeed};
        ASSERT_EQ(CdControlB(CdlSetmode, mode, nullptr), 1);
        ASSERT_EQ(CdControlB(CdlReadN, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    }
};

TEST_F(CdDataRead, HeaderThenDataThenTheNextSector) {
    Lumo_CdSetReadCB(ReadFromPattern);
    StartRead(1000);
    // 0x20 is the status bit that stands for reading in progress.
    EXPECT_EQ(CdStatus() & 0x20, 0x20);
    uint8_t expected[2352];
    for (int sector = 1000; sector < 1003; ++sector) {
        SCOPED_TRACE(sector);
        cdtest::FillDataSector(expected, sector);
        uint8_t status[1] = {};
        ASSERT_EQ(CdReady(0, status), 1);
        EXPECT_EQ(status[0], CdStatus());
        ASSERT_EQ(CdReady(0, nullptr), 1);  // the sector is held until consumed
        uint32_t head[3] = {};
        uint32_t data[512] = {};
        // The first copy starts at byte 12 of the raw sector, past the sync bytes, and takes 3
        // words = 12 bytes. The second starts at byte 24 and takes 512 words = 2048 bytes of user
        // data. The order of the calls alone selects the offset.
        ASSERT_EQ(CdGetSector(head, 3), 1);
        EXPECT_EQ(std::memcmp(head, expected + 12, 12), 0);
        ASSERT_EQ(CdGetSector(data, 512), 1);
        EXPECT_EQ(std::memcmp(data, expected + 24, 2048), 0);
        EXPECT_EQ(CdGetSector(data, 512), 0);  // used up until the next CdReady
    }
    // Each sector was fetched once although CdReady ran twice for it, so a held sector is not
    // requested again.
    EXPECT_EQ(g_requests, std::vector<uint32_t>({1000, 1001, 1002}));
}

TEST_F(CdDataRead, SectorCopiesStayInsideTheRawSector) {
    Lumo_CdSetReadCB(ReadFromPattern);
    struct Case {
        int first_size;
        bool first_ok;
        int second_size;
        bool second_ok;
    };
    // Sizes are in words of four bytes. One word more than the limit overruns in either step: 12 +
    // 586 * 4 = 2356 and 24 + 583 * 4 = 2356, both above 2352. A size of zero is accepted and
    // still counts as a step; a negative one is refused.
    const Case kCases[] = {
        {585, true, 582, true},  // 12 + 2340 and 24 + 2328 bytes: exactly the sector
        {586, false, 3, true},   // a refused first request leaves the header to come
        {3, true, 583, false},
        {0, true, 0, true},
        {-1, false, 3, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.first_size);
        StartRead(20);
        ASSERT_EQ(CdReady(0, nullptr), 1);
        // 600 words is more than any size in the table, so the buffer itself can never be overrun,
        // even if a check in the library were to fail.
        std::vector<uint32_t> buf(600);
        EXPECT_EQ(CdGetSector(buf.data(), c.first_size), c.first_ok ? 1 : 0);
        EXPECT_EQ(data_getsector_count, c.first_ok ? 1 : 0);
        if (!c.first_ok) continue;
        EXPECT_EQ(CdGetSector(buf.data(), c.second_size), c.second_ok ? 1 : 0);
        // The second copy uses up the sector: the number moves on from 20 to 21 and the valid flag
        // drops. If it is refused, the sector stays held and the number stays at 20.
        EXPECT_EQ(data_sector_number, c.second_ok ? 21 : 20);
        EXPECT_EQ(data_sector_valid, c.second_ok ? 0 : 1);
    }
    // Three words are an accepted size for a first copy, so the refusal here is due to the null
    // destination.
    EXPECT_EQ(CdGetSector(nullptr, 3), 0);
}

TEST_F(CdDataRead, ReadyReportsNoReadAndReadErrors) {
    EXPECT_EQ(CdReady(0, nullptr), 0);  // no read started
    uint32_t buf[3];
    EXPECT_EQ(CdGetSector(buf, 3), 0);

    Lumo_CdSetReadCB(ReadFromPattern);
    // Sector 30 can be read and 31 cannot, so the error arrives in the middle of a running read,
    // after one good sector.
    g_fail_from = 31;
    StartRead(30);
    ASSERT_EQ(CdReady(0, nullptr), 1);
    uint32_t data[512];
    ASSERT_EQ(CdGetSector(buf, 3), 1);
    ASSERT_EQ(CdGetSector(data, 512), 1);
    // 5 is the code that CdIntstr names DiskError. After it there is no sector to copy from.
    EXPECT_EQ(CdReady(0, nullptr), 5);
    EXPECT_EQ(CdGetSector(buf, 3), 0);

    // Without a callback and without a medium nothing can be read.
    Lumo_CdSetReadCB(nullptr);
    StartRead(30);
    EXPECT_EQ(CdReady(0, nullptr), 5);

    // A pause ends the read.
    Lumo_CdSetReadCB(ReadFromPattern);
    g_fail_from = -1;
    StartRead(30);
    EXPECT_EQ(CdControlB(CdlPause, nullptr, nullptr), 1);
    // The answer is 0, as before any read, and not the error code 5: a paused drive has no read to
    // report on.
    EXPECT_EQ(CdReady(0, nullptr), 0);
}

TEST_F(CdDataRead, WithoutACallbackSectorsComeFromTheCueMedium) {
    const cdtest::CueDisc disc = LoadSheet();
    StartRead(3);
    ASSERT_EQ(CdReady(0, nullptr), 1);
    // data_sector holds the full raw sector, so all 2352 bytes are compared and not just the part
    // that CdGetSector hands out.
    EXPECT_EQ(std::memcmp(data_sector, disc.RawSector(3), 2352), 0);
    uint32_t head[3];
    uint32_t data[512];
    ASSERT_EQ(CdGetSector(head, 3), 1);
    ASSERT_EQ(CdGetSector(data, 512), 1);
    EXPECT_EQ(std::memcmp(data, disc.RawSector(3) + 24, 2048), 0);
    // Both copies have been taken, so this call moves on to sector 4.
    ASSERT_EQ(CdReady(0, nullptr), 1);
    EXPECT_EQ(std::memcmp(data_sector, disc.RawSector(4), 2352), 0);

    // A sector of the second file, then one past the end of the disc.
    StartRead(disc.Track(9).abs_sector + 2);
    ASSERT_EQ(CdReady(0, nullptr), 1);
    EXPECT_EQ(std::memcmp(data_sector, disc.RawSector(disc.Track(9).abs_sector + 2), 2352), 0);
    // end_sector is the first sector after the disc, 108 on this sheet, so 107 is the last one
    // that can be read.
    StartRead(disc.end_sector);
    EXPECT_EQ(CdReady(0, nullptr), 5);
}

// ---- Position reports, audio commands ----------------------------------------

TEST_F(CdDrive, GetlocLReportsThePositionAndTheFilter) {
    uint8_t filter[4] = {3, 5};
    ASSERT_EQ(CdControlB(CdlSetfilter, filter, nullptr), 1);
    struct Case {
        int sector;
        uint8_t m, s, f;
    };
    // A position before sector 0 is reported as sector 0: -150 would be 00:00:00, but 00:02:00
    // comes back.
    const Case kCases[] = {{0, 0x00, 0x02, 0x00}, {4350, 0x01, 0x00, 0x00}, {-150, 0x00, 0x02, 0x00}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sector);
        CdlLOC loc = Loc(c.sector);
        ASSERT_EQ(CdControlB(CdlSetloc, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
        uint8_t result[8] = {};
        ASSERT_EQ(CdControlB(CdlGetlocL, nullptr, result), 1);
        // After the position come a fixed 1, then the file and channel of the filter set above,
        // then zeros.
        const std::vector<uint8_t> want = {c.m, c.s, c.f, 1, 3, 5, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(result, result + 8), want);
        uint8_t synced[8] = {};
        EXPECT_EQ(CdSync(0, synced), CdlComplete);
        EXPECT_EQ(std::vector<uint8_t>(synced, synced + 8), want);
        uint8_t read_sync[8] = {};
        // CdReadSync reports nothing left to read, and hands out the same last result bytes as
        // CdSync.
        EXPECT_EQ(CdReadSync(0, read_sync), 0);
        EXPECT_EQ(std::vector<uint8_t>(read_sync, read_sync + 8), want);
    }
}

TEST_F(CdDrive, XaReadsStartAStreamAndDataReadsStopIt) {
    Lumo_CdSetReadCB(ReadFromPattern);
    uint8_t mode[4] = {CdlModeRT | CdlModeSF};
    ASSERT_EQ(CdControlB(CdlSetmode, mode, nullptr), 1);
    EXPECT_EQ(CdMode(), CdlModeRT | CdlModeSF);
    CdlLOC loc = Loc(500);
    ASSERT_EQ(CdControlB(CdlReadS, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(xa.active, 1);
    EXPECT_EQ(is_playing, 1);
    // The stream starts one sector before the requested one, so that its first step forward lands
    // on 500.
    EXPECT_EQ(xa.cur_abs_sector, 499);
    EXPECT_EQ(data_read_active, 0);
    EXPECT_EQ(track_file, nullptr);  // with a callback no track file is needed
    uint8_t result[8] = {};
    ASSERT_EQ(CdControlB(CdlGetlocL, nullptr, result), 1);
    // 499 + 150 = 649 = 8 * 75 + 49, so the reply is 00:08:49 and not the 00:08:50 that was sent
    // as the position.
    EXPECT_EQ(result[0], 0x00);  // the stream's own position, 499
    EXPECT_EQ(result[1], 0x08);
    EXPECT_EQ(result[2], 0x49);

    uint8_t data_mode[4] = {0};
    ASSERT_EQ(CdControlB(CdlSetmode, data_mode, nullptr), 1);
    // Cleared by hand so that the value 1 seen below must have been set by the data read stopping
    // the stream.
    need_cdda_rewind = 0;
    ASSERT_EQ(CdControlB(CdlReadN, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(xa.active, 0);
    EXPECT_EQ(is_playing, 0);
    EXPECT_EQ(need_cdda_rewind, 1);
    EXPECT_EQ(data_read_active, 1);
    EXPECT_EQ(data_sector_number, 500);

    // Without a callback the track file is needed; with none at the position
    // the read is accepted but no stream starts.
    Lumo_CdSetReadCB(nullptr);
    ASSERT_EQ(CdControlB(CdlSetmode, mode, nullptr), 1);
    ASSERT_EQ(CdControlB(CdlReadS, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(xa.active, 0);
    EXPECT_EQ(is_playing, 0);
    // The data read started above is over too, even though no stream took its place.
    EXPECT_EQ(data_read_active, 0);
}

TEST_F(CdDrive, PlayNeedsDaModeAndATrackFileAndPauseKeepsItsPlace) {
    LogCapture log;
    const cdtest::CueDisc disc = LoadSheet();
    CdlLOC loc = Loc(disc.Track(3).abs_sector);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(log.Count("CdlModeDA not active, audio will not be played"), 1);
    EXPECT_EQ(is_playing, 0);

    uint8_t mode[4] = {CdlModeDA};
    ASSERT_EQ(CdControlB(CdlSetmode, mode, nullptr), 1);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(is_playing, 1);
    EXPECT_EQ(need_cdda_rewind, 0);
    ASSERT_NE(track_file, nullptr);
    // g_tracks counts from 0, so track 3 is entry 2.
    EXPECT_EQ(track_file_track, &g_tracks[2]);
    // The file offset uses start_sector, the track's place within its own file, while the position
    // sent to the drive uses abs_sector, its place on the disc.
    EXPECT_EQ(std::ftell(track_file), disc.Track(3).start_sector * 2352L);

    // The stream moves the file on; a pause keeps the file where it stands
    // and the next play goes on from there.
    std::fseek(track_file, 7 * 2352L, SEEK_SET);
    ASSERT_EQ(CdControlB(CdlPause, nullptr, nullptr), 1);
    EXPECT_EQ(is_playing, 0);
    ASSERT_NE(track_file, nullptr);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    EXPECT_EQ(is_playing, 1);
    // The play carried the position of track 3 again, yet the file was not moved to it: after a
    // pause the kept place wins.
    EXPECT_EQ(std::ftell(track_file), 7 * 2352L);

    // A stop closes the file; the next play starts at the position again.
    ASSERT_EQ(CdControlB(CdlStop, nullptr, nullptr), 1);
    EXPECT_EQ(is_playing, 0);
    EXPECT_EQ(track_file, nullptr);
    EXPECT_EQ(need_cdda_rewind, 1);
    // One sector into track 9, so the offset must include the distance from the track's start as
    // well as the start itself.
    CdlLOC loc9 = Loc(disc.Track(9).abs_sector + 1);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&loc9), nullptr), 1);
    ASSERT_NE(track_file, nullptr);
    EXPECT_EQ(std::ftell(track_file), (disc.Track(9).start_sector + 1) * 2352L);

    // No track at the position: accepted, nothing plays.
    ASSERT_EQ(CdControlB(CdlStop, nullptr, nullptr), 1);
    // Sector -10 is a valid position, 00:01:65, but lies before the first track. The stop above
    // matters: after a pause, the kept file could play on and hide the failed lookup.
    CdlLOC before = Loc(-10);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&before), nullptr), 1);
    EXPECT_EQ(is_playing, 0);
    EXPECT_EQ(log.Count("no track found for sector -10"), 1);
}

TEST_F(CdDrive, MuteDemuteAndFilter) {
    ASSERT_EQ(CdControlB(CdlMute, nullptr, nullptr), 1);
    EXPECT_EQ(is_muted, 1);
    ASSERT_EQ(CdControlB(CdlDemute, nullptr, nullptr), 1);
    EXPECT_EQ(is_muted, 0);
    uint8_t filter[4] = {0x11, 0x07};
    ASSERT_EQ(CdControlB(CdlSetfilter, filter, nullptr), 1);
    EXPECT_EQ(xa.filter_file, 0x11);
    EXPECT_EQ(xa.filter_channel, 0x07);
    // A reset unmutes.
    ASSERT_EQ(CdControlB(CdlMute, nullptr, nullptr), 1);
    EXPECT_EQ(CdReset(0), 1);
    EXPECT_EQ(is_muted, 0);
}

// ---- Reset and setters ---------------------------------------------------------

TEST_F(CdDrive, ResetsRaiseTheEventAndSetTheVolumes) {
    struct Case {
        const char* name;
        int (*reset)();
        bool shell_open;
        uint16_t main_now;  // current main volume before
        int rc;
        int events;
        bool volumes;
        bool main_set;
    };
    // A non-zero current main volume is left alone, as in CdReset1Loud; at zero it is raised.
    // CdReset(0) raises the same events as CdReset(1) but sets no volumes, and CdReset(2) sends
    // nothing. With the shell open the commands still go out, but the call returns 0 and no
    // volumes are set.
    const Case kCases[] = {
        {"CdInit", [] { return CdInit(); }, false, 0, 1, 6, true, true},
        {"CdReset1", [] { return CdReset(1); }, false, 0, 1, 3, true, true},
        {"CdReset1Loud", [] { return CdReset(1); }, false, 0x2000, 1, 3, true, false},
        {"CdReset0", [] { return CdReset(0); }, false, 0, 1, 3, false, false},
        {"CdReset2", [] { return CdReset(2); }, false, 0, 1, 0, false, false},
        {"CdInitShellOpen", [] { return CdInit(); }, true, 0, 0, 6, false, false},
        {"CdReset1ShellOpen", [] { return CdReset(1); }, true, 0, 0, 3, false, false},
    };
    // spu_RXX is a global shared with other tests, so it is saved here and put back at the end.
    const SPU_RXX saved = spu_RXX;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starting from all zeros, a register still at 0 afterwards is one that the reset did not
        // write.
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        spu_RXX.main_volx.left = c.main_now;
        Lumo_CdShellOpen(c.shell_open);
        uint8_t mode[4] = {CdlModeSpeed};
        // Gives the drive a non-zero mode, so that a reset to 0 can be told from a mode that was
        // never set.
        ASSERT_EQ(CdControl(CdlSetmode, mode, nullptr), 1);
        CdSyncCallback(SyncCallback);
        CdReadyCallback(OtherCallback);
        const int status_before = CdStatus();
        // Cleared after the setup commands, because the CdlSetmode above raised events of its own.
        g_events.clear();
        EXPECT_EQ(c.reset(), c.rc);
        EXPECT_EQ(Events(), c.events);
        if (c.events == 0) {
            EXPECT_EQ(CdMode(), CdlModeSpeed);
            EXPECT_EQ(CdStatus(), status_before);
        } else {
            EXPECT_EQ(CdMode(), 0);
            EXPECT_EQ(CdStatus(), 0);
            EXPECT_EQ(CD_cbsync, nullptr);
            EXPECT_EQ(CD_cbready, nullptr);
            EXPECT_EQ(CdSync(0, nullptr), c.shell_open ? CdlDiskError : CdlComplete);
        }
        EXPECT_EQ(spu_RXX.cd_vol.left, c.volumes ? 0x3FFF : 0);
        EXPECT_EQ(spu_RXX.cd_vol.right, c.volumes ? 0x3FFF : 0);
        EXPECT_EQ(spu_RXX.spucnt, c.volumes ? 0xC001 : 0);
        EXPECT_EQ(spu_RXX.main_vol.left, c.main_set ? 0x3FFF : 0);
        EXPECT_EQ(spu_RXX.main_vol.right, c.main_set ? 0x3FFF : 0);
        CdSyncCallback(nullptr);
        CdReadyCallback(nullptr);
    }
    Lumo_CdShellOpen(0);
    spu_RXX = saved;
}

TEST_F(CdDrive, ShellBitsAndSettersReturnThePreviousValue) {
    // 0xE5 has other bits set to show that they survive. Opening adds 0x10, giving 0xF5; closing
    // removes it and adds 0x02, giving 0xE7. Any non-zero argument counts as open, and
    // shell_is_open stores it as 1.
    CD_status = 0xE5;
    EXPECT_EQ(Lumo_CdShellOpen(1), 0xF5);
    EXPECT_EQ(shell_is_open, 1);
    EXPECT_EQ(Lumo_CdShellOpen(7), 0xF5);
    EXPECT_EQ(Lumo_CdShellOpen(0), 0xE7);
    EXPECT_EQ(shell_is_open, 0);
    CD_status = 0;

    EXPECT_EQ(CdSetDebug(2), 0);
    EXPECT_EQ(CdSetDebug(0), 2);
    EXPECT_EQ(CdSyncCallback(SyncCallback), nullptr);
    EXPECT_EQ(CdSyncCallback(OtherCallback), SyncCallback);
    EXPECT_EQ(CdReadyCallback(OtherCallback), nullptr);
    EXPECT_EQ(CdReadyCallback(nullptr), OtherCallback);
    EXPECT_EQ(CdLastPos(), &CD_pos);
    // Moving the shell is not a command, so no command has been recorded in this test.
    EXPECT_EQ(CdLastCom(), 0);
    CdlATV straight = {128, 0, 128, 0};
    EXPECT_EQ(CdMix(&straight), 1);
}

int g_data_calls = 0;
void DataDone() { ++g_data_calls; }
void OtherDataDone() {}

TEST_F(CdDrive, DataCallbackIsTheDmaChannel3Callback) {
    g_data_calls = 0;
    EXPECT_EQ(CdDataCallback(DataDone), nullptr);
    Lumo_DmaComplete(3);
    // Completion on channel 2 must not reach the callback, which is why the count stays at 1.
    Lumo_DmaComplete(2);
    EXPECT_EQ(g_data_calls, 1);
    EXPECT_EQ(CdDataCallback(OtherDataDone), DataDone);
    EXPECT_EQ(CdDataCallback(nullptr), OtherDataDone);
    // With the callback removed, a completion on channel 3 is harmless and calls nothing.
    Lumo_DmaComplete(3);
    EXPECT_EQ(g_data_calls, 1);
}

}  // namespace
