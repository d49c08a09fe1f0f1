// The drive's CUE medium: how a sheet becomes the track table (and what is
// logged for what it cannot use), track lookup, raw sector reads, CdRead's
// sector sizes, and what a new medium stops.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cue_fixture.h"
#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "lumo/log_capture.h"
#include "scratch_dir.h"

namespace {

using cdtest::kRawSector;


// A raw sector that names itself: mode byte `mode`, then every byte of the
// rest derived from the file's tag and the sector.
std::vector<uint8_t> NamedSector(int tag, int sector, uint8_t mode) {
    // The fill starts at tag * 13 + sector * 7 and climbs by one per byte, modulo 256: tag 2,
    // sector 5 starts at 26 + 35 = 61. A sector taken from the wrong file or place nearby
    // therefore fails the compare, though the pattern repeats every 256 sectors of one file.
    std::vector<uint8_t> s(kRawSector);
    for (int i = 0; i < kRawSector; ++i) s[static_cast<size_t>(i)] = static_cast<uint8_t>(tag * 13 + sector * 7 + i);
    // Must follow the loop, which also fills byte 15. In a raw sector this byte comes after 12
    // sync bytes and 3 address bytes.
    s[15] = mode;
    return s;
}

// Sectors are numbered from 0 within the file, not on the disc, so a test must convert an absolute
// sector before calling NamedSector. The stream closes on return, so the size on disk is final
// before a sheet is loaded.
void WriteBin(const std::string& path, int tag, int sectors, uint8_t mode = 2, int extra_bytes = 0) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < sectors; ++i) {
        const std::vector<uint8_t> s = NamedSector(tag, i, mode);
        out.write(reinterpret_cast<const char*>(s.data()), kRawSector);
    }
    out << std::string(static_cast<size_t>(extra_bytes), 'x');
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller opens it. Binary mode keeps line ends and sizes exact.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CdMedium : public ::testing::Test {
protected:
    // Writing the same name again replaces the earlier sheet, which lets a loop over cases reuse
    // one path.
    std::string Sheet(const std::string& text, const std::string& name = "disc.cue") {
        const std::string path = dir_ / name;
        WriteText(path, text);
        return path;
    }

    // The track table, the read position and the status are globals shared by the whole process,
    // so each test needs this reset on both sides. Being declared first, it is built before the
    // folder and destroyed after it.
    cdtest::DriveScope drive_;
    testenv::ScratchDir dir_{"vn-cd-medium"};
};

TEST_F(CdMedium, TracksOfTheSecondFileCountFromItsPlaceOnTheDisc) {
    WriteBin(dir_ / "a.bin", 1, 1000);
    WriteBin(dir_ / "b.bin", 2, 1000);
    const std::string sheet = Sheet(
        "FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(Lumo_CdSetDiskPath(sheet.c_str()), 0);
    EXPECT_EQ(is_disk_loaded, 1);
    EXPECT_EQ(g_track_count, 2);
    // a.bin holds 1000 sectors, so track 2 begins at 1000 + 0 on the disc while its start inside
    // b.bin stays 0.
    EXPECT_EQ(g_tracks[1].abs_sector, 1000);
    EXPECT_EQ(g_tracks[1].start_sector, 0);
    EXPECT_EQ(g_tracks[1].type, TRACK_AUDIO);
    EXPECT_EQ(g_tracks[0].type, TRACK_MODE2_2352);
    EXPECT_EQ(std::string(g_tracks[1].file_path), dir_ / "b.bin");
    EXPECT_EQ(std::string(g_cue_base_path), dir_.path() + "/");

    uint8_t out[kRawSector];
    // 1005 - 1000 + 0 gives sector 5 of b.bin. The expected mode byte is 2 although the track is
    // AUDIO, because WriteBin writes mode 2 by default.
    ASSERT_EQ(read_raw_sector(1005, out), 0);
    EXPECT_EQ(std::memcmp(out, NamedSector(2, 5, 2).data(), kRawSector), 0);
    EXPECT_EQ(track_file_track, &g_tracks[1]);
    // Going back over the border has to swap the open file as well; keeping b.bin open would
    // return tag 2 bytes.
    ASSERT_EQ(read_raw_sector(999, out), 0);
    EXPECT_EQ(std::memcmp(out, NamedSector(1, 999, 2).data(), kRawSector), 0);
    EXPECT_EQ(track_file_track, &g_tracks[0]);
    EXPECT_EQ(read_raw_sector(2000, out), -1);  // past the end of the last file
    EXPECT_EQ(read_raw_sector(-1, out), -1);    // before the first track
}

TEST_F(CdMedium, SheetMessagesAndResults) {
    WriteBin(dir_ / "a.bin", 1, 4);
    struct Case {
        const char* name;
        std::string text;
        int rc;
        std::vector<std::string> messages;  // each logged exactly once
        int track_count;
    };
    const std::string file = "FILE a.bin BINARY\n";
    // The cases run in order on one drive with no reset between them, so each load must also clear
    // what the previous one left. In the last case tracks 05 and 02 give a count of 5: the count
    // is the highest number, not how many tracks were listed.
    const std::vector<Case> kCases = {
        {"TrackHundred", file + "TRACK 01 AUDIO\nINDEX 01 00:00:02\nTRACK 100 AUDIO\nINDEX 01 00:00:03\n", 0,
         {"Invalid track number: 100"}, 1},
        {"TrackZero", file + "TRACK 0 AUDIO\nTRACK 01 AUDIO\n", 0, {"Invalid track number: 0"}, 1},
        {"IndexBeforeTrack", file + "INDEX 01 00:00:00\nTRACK 01 AUDIO\n", 0, {"INDEX found before TRACK"}, 1},
        {"OtherLines", "TITLE \"x\"\n\n" + file + "REM x\nTRACK 01 AUDIO\nPREGAP 00:02:00\n", 0,
         {"CUE line not recognized: TITLE \"x\"", "CUE line not recognized: REM x",
          "CUE line not recognized: PREGAP 00:02:00"},
         1},
        {"NoTracks", file, -1, {"No valid tracks found in CUE file"}, 0},
        {"OnlyInvalidTracks", file + "TRACK 100 AUDIO\n", -1,
         {"Invalid track number: 100", "No valid tracks found in CUE file"}, 0},
        {"HighestNumberCounts", file + "TRACK 05 AUDIO\nTRACK 02 AUDIO\n", 0, {}, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A capture per case keeps the counts apart; "Invalid track number: 100" is expected once
        // in two different cases.
        LogCapture log;
        const std::string sheet = Sheet(c.text);
        EXPECT_EQ(Lumo_CdSetDiskPath(sheet.c_str()), c.rc);
        for (const std::string& m : c.messages) EXPECT_EQ(log.Count(m), 1) << m;
        EXPECT_EQ(is_disk_loaded, c.rc == 0 ? 1 : 0);
        EXPECT_EQ(g_track_count, c.track_count);
        // The case before a failing one may have left valid tracks, so this shows that a failed
        // load empties the table.
        if (c.rc != 0) {
            for (const TrackEntry& t : g_tracks) EXPECT_EQ(t.is_valid, 0);
        }
    }
    // The invalid track's INDEX did not move track 1.
    const std::string sheet = Sheet(kCases[0].text);
    ASSERT_EQ(Lumo_CdSetDiskPath(sheet.c_str()), 0);
    // 00:00:02 is 2 sectors. A value of 3 would mean that the INDEX after the rejected TRACK 100
    // had been applied to track 1.
    EXPECT_EQ(g_tracks[0].start_sector, 2);
    // A blank line is a line not recognized too.
    LogCapture log;
    ASSERT_EQ(Lumo_CdSetDiskPath(Sheet(file + "\nTRACK 01 AUDIO\n").c_str()), 0);
    EXPECT_EQ(log.Count("CUE line not recognized: "), 1);
}

TEST_F(CdMedium, SheetsThatCannotBeReadFail) {
    LogCapture log;
    const std::string missing = dir_ / "missing.cue";
    EXPECT_EQ(Lumo_CdSetDiskPath(missing.c_str()), -1);
    EXPECT_EQ(log.Count("error opening CUE file " + missing), 1);
    // A folder opens but cannot be read.
    const std::string folder = dir_ / "folder.cue";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(Lumo_CdSetDiskPath(folder.c_str()), -1);
    // Opening a directory for reading succeeds on Linux and the first read then fails with errno
    // 21, EISDIR. The message must keep the read error apart from end of file and from the result
    // of closing.
    EXPECT_EQ(log.Count("Failed to finish reading CUE file " + folder + ": read_error=1 eof=0 read_errno=21 "
                        "close_result=0 close_errno=0"),
              1);
    EXPECT_EQ(is_disk_loaded, 0);
    // No path: no medium, no error.
    EXPECT_EQ(Lumo_CdSetDiskPath(nullptr), 0);
    EXPECT_EQ(is_disk_loaded, 0);
}

TEST_F(CdMedium, FileNamesAndPaths) {
    const std::string base = dir_.path() + "/";
    // Longer than the 511 characters a path keeps, with or without the folder in front.
    const std::string long_name(600, 'n');
    struct Case {
        const char* name;
        std::string file_line;
        std::string path;
    };
    // A leading slash, a leading backslash or a drive letter keeps the name as written; other
    // names get the sheet's folder in front. The cut applies to the joined path, so a longer
    // folder leaves less of the name.
    const std::vector<Case> kCases = {
        {"QuotedWithSpaces", "FILE \"my disc.bin\" BINARY", base + "my disc.bin"},
        {"UnquotedEndsAtSpace", "FILE my disc.bin BINARY", base + "my"},
        {"TabAfterKeyword", "FILE\tx.bin BINARY", base + "x.bin"},
        {"SubFolder", "FILE \"sub/x.bin\" BINARY", base + "sub/x.bin"},
        {"Absolute", "FILE /abs/x.bin BINARY", "/abs/x.bin"},
        {"Backslash", "FILE \"\\\\server\\x.bin\" BINARY", "\\\\server\\x.bin"},
        {"DriveLetter", "FILE \"C:\\x.bin\" BINARY", "C:\\x.bin"},
        {"LongNameIsCut", "FILE " + long_name + " BINARY", (base + long_name).substr(0, 511)},
        {"LongAbsoluteNameIsCut", "FILE /" + long_name + " BINARY", ("/" + long_name).substr(0, 511)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The named BIN files do not exist here, and the load still returns 0; a missing file only
        // shows up when a track is opened or read.
        ASSERT_EQ(Lumo_CdSetDiskPath(Sheet(c.file_line + "\nTRACK 01 AUDIO\n").c_str()), 0);
        EXPECT_EQ(std::string(g_tracks[0].file_path), c.path);
    }
}

TEST_F(CdMedium, ADeepSheetFolderIsCutToTheBuffer) {
    std::string folder = dir_.path();
    // Four parts of 151 characters make 604, beyond the 511 kept, while each folder name stays
    // within the usual limit of 255.
    for (int i = 0; i < 4; ++i) {
        folder += "/" + std::string(150, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string sheet = folder + "/disc.cue";
    WriteText(sheet, "FILE x.bin BINARY\nTRACK 01 AUDIO\n");
    ASSERT_EQ(Lumo_CdSetDiskPath(sheet.c_str()), 0);
    EXPECT_EQ(std::string(g_cue_base_path), (folder + "/").substr(0, 511));
    // The cut folder already fills the buffer, so nothing of "x.bin" fits and the track's path is
    // the same cut folder.
    EXPECT_EQ(std::string(g_tracks[0].file_path), (folder + "/").substr(0, 511));
}

// Track 1 has only an INDEX 00, track 2 has no INDEX, and track 3 has one without a time and one
// with two fields instead of three. None of these may set a start.
TEST_F(CdMedium, TracksWithoutIndex01StartAtZero) {
    ASSERT_EQ(Lumo_CdSetDiskPath(Sheet("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:10\nTRACK 02 MODE1/2352\n"
                                       "TRACK 03 CDG\nINDEX 1\nINDEX 01 00:01\n")
                                     .c_str()),
              0);
    EXPECT_EQ(g_track_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_tracks[i].start_sector, 0) << i;
        EXPECT_EQ(g_tracks[i].abs_sector, 0) << i;
        EXPECT_EQ(g_tracks[i].track_num, i + 1);
    }
    EXPECT_EQ(g_tracks[1].type, TRACK_MODE1_2352);
    // A type the parser does not know still makes a track that counts.
    EXPECT_EQ(g_tracks[2].type, TRACK_UNKNOWN);
}

// A line longer than the 1023 characters kept is one line: its tail never
// comes back as a line of its own.
TEST_F(CdMedium, OverlongLinesAreCutNotSplit) {
    struct Case {
        const char* name;
        std::string line;
        int tracks;
    };
    // "REM " plus 1019 characters is exactly 1023, so in the second case the tail starts right at
    // "TRACK 05". If it came back as a line, the track count would be 5 instead of 1. The far tail
    // does the same after several buffer lengths, behind a tab.
    const std::vector<Case> kCases = {
        {"LongestKept", "REM " + std::string(1019, 'r'), 1},
        {"TailLooksLikeATrack", "REM " + std::string(1019, 'r') + "TRACK 05 AUDIO", 1},
        {"FarTail", "REM " + std::string(5000, 'r') + "\tTRACK 07 AUDIO", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ASSERT_EQ(Lumo_CdSetDiskPath(Sheet("FILE a.bin BINARY\n" + c.line + "\nTRACK 01 AUDIO\n").c_str()), 0);
        EXPECT_EQ(g_track_count, c.tracks);
        EXPECT_EQ(log.Count("CUE line not recognized"), 1);
        EXPECT_EQ(log.Count("CUE line not recognized: " + c.line.substr(0, 200)), 1);
        // The cut part must not reach the log either, neither as a track nor inside the message
        // about the line.
        EXPECT_EQ(log.Count("TRACK 0"), 0);
    }
}

TEST_F(CdMedium, FileSizesRoundUpToWholeSectors) {
    struct Case {
        int bytes;
        int sectors;
    };
    // One byte over a sector boundary costs a whole sector: 2353 bytes count as 2. An empty file
    // counts as 0.
    const Case kCases[] = {{0, 0}, {1, 1}, {kRawSector, 1}, {kRawSector + 1, 2}, {3 * kRawSector, 3}};
    for (const Case& c : kCases) {
        const std::string path = dir_ / "f.bin";
        WriteText(path, std::string(static_cast<size_t>(c.bytes), '\0'));
        EXPECT_EQ(get_file_size_in_sectors(path.c_str()), c.sectors) << c.bytes;
    }
    LogCapture log;
    const std::string missing = dir_ / "missing.bin";
    // A missing file gives 0 rather than an error value, so a caller can add the result to a disc
    // position without a check.
    EXPECT_EQ(get_file_size_in_sectors(missing.c_str()), 0);
    EXPECT_EQ(log.Count("Failed to open file for size calculation: " + missing), 1);
}

TEST_F(CdMedium, TrackLookupFollowsSlotOrder) {
    // Slots 1, 2 and 4 valid, slot 3 not: track 2 then reaches to the end.
    const int abs[4] = {0, 100, 200, 300};
    // The table is filled by hand because a lookup needs only these fields and the count, not a
    // sheet or files.
    for (int i = 0; i < 4; ++i) {
        g_tracks[i].abs_sector = abs[i];
        g_tracks[i].track_num = i + 1;
        g_tracks[i].is_valid = i != 2;
    }
    g_track_count = 4;
    struct Case {
        int sector;
        int slot;  // -1: none
    };
    // A track ends where the next slot begins, if that slot is valid. Sector 99 is in slot 0
    // because slot 1 starts at 100. Slot 2 is not valid, so slot 1 has no end and also takes
    // sector 300, although slot 3 starts there.
    const Case kCases[] = {{-1, -1}, {0, 0}, {99, 0}, {100, 1}, {250, 1}, {300, 1}, {0x7FFFFFFE, 1}};
    for (const Case& c : kCases) {
        const TrackEntry* t = find_track_for_sector(c.sector);
        EXPECT_EQ(t, c.slot < 0 ? nullptr : &g_tracks[c.slot]) << c.sector;
    }
    // Slots at or above the count are not looked at.
    g_track_count = 1;
    EXPECT_EQ(find_track_for_sector(150), &g_tracks[0]);
    g_track_count = 0;
    EXPECT_EQ(find_track_for_sector(0), nullptr);
}

TEST_F(CdMedium, OpenAndReadFailuresAreLogged) {
    LogCapture log;
    // The position is BCD minute, second, frame with a 150-sector offset: 2 * 75 - 150 = 0. With
    // no medium loaded, even sector 0 has no track.
    CD_pos = {0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(open_track_at_cd_pos(), -1);
    EXPECT_EQ(log.Count("no track found for sector 0"), 1);

    ASSERT_EQ(Lumo_CdSetDiskPath(Sheet("FILE gone.bin BINARY\nTRACK 01 AUDIO\n").c_str()), 0);
    const std::string gone = dir_ / "gone.bin";
    EXPECT_EQ(open_track_at_cd_pos(), -1);
    EXPECT_EQ(log.Count("failed to open audio file: " + gone), 1);
    uint8_t out[kRawSector];
    // The same missing file is logged in different words by each path: "audio file" when opening
    // at CD_pos, "data file" when reading a raw sector.
    EXPECT_EQ(read_raw_sector(0, out), -1);
    EXPECT_EQ(log.Count("failed to open data file: " + gone), 1);
    EXPECT_EQ(track_file, nullptr);
}

// Adds a three-track disc of 23 sectors: a.bin covers 0-19 and b.bin covers 20-22. The tests place
// CD_pos with At and then call CdRead, which starts there.
class CdReadTest : public CdMedium {
protected:
    void SetUp() override {
        // Track 1: mode 2 sectors 0-9; track 2: mode 1 sectors 10-19, in one
        // file; track 3 in a second file of 3 sectors.
        std::ofstream out(dir_ / "a.bin", std::ios::binary);
        for (int i = 0; i < 20; ++i) {
            const std::vector<uint8_t> s = NamedSector(1, i, i < 10 ? 2 : 1);
            out.write(reinterpret_cast<const char*>(s.data()), kRawSector);
        }
        // The stream is still in scope, so it must be closed by hand: track 3's place on the disc
        // comes from the size of a.bin, and buffered bytes would make that too small.
        out.close();
        WriteBin(dir_ / "b.bin", 2, 3);
        ASSERT_EQ(Lumo_CdSetDiskPath(Sheet("FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                           "TRACK 02 MODE1/2352\nINDEX 01 00:00:10\n"
                                           "FILE b.bin BINARY\nTRACK 03 MODE2/2352\nINDEX 01 00:00:00\n")
                                         .c_str()),
                  0);
    }
    static void At(int sector) { CdIntToPos(sector, &CD_pos); }
};

TEST_F(CdReadTest, SectorSizeComesFromTheMode) {
    struct Case {
        int mode;
        int first;
        int size;
        int from_mode2;  // offset in a mode 2 sector
        int from_mode1;
    };
    // Plain data is 2048 bytes after the header, at 16 in mode 1 and at 24 in mode 2, which has 8
    // subheader bytes more. 0x20 gives all but the 12 sync bytes, 2352 - 12 = 2340. 0x10 gives
    // 2352 - 24 = 2328 and wins when both bits are set. 0x80 does not change the size.
    const Case kCases[] = {
        {0x00, 4, 2048, 24, 16}, {0x80, 12, 2048, 24, 16}, {0x20, 4, 2340, 12, 12},
        {0x10, 12, 2328, 24, 24}, {0x30, 4, 2328, 24, 24},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        At(c.first);
        const CdlLOC before = CD_pos;
        // Room for two full raw sectors plus one word, filled with a marker so that a write past
        // the end shows.
        std::vector<uint32_t> buf(2 * 2352 / 4 + 1, 0xDEADBEEF);
        ASSERT_EQ(CdRead(2, buf.data(), c.mode), 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buf.data());
        for (int i = 0; i < 2; ++i) {
            const int sector = c.first + i;
            const int from = sector < 10 ? c.from_mode2 : c.from_mode1;
            const std::vector<uint8_t> raw = NamedSector(1, sector, sector < 10 ? 2 : 1);
            EXPECT_EQ(std::memcmp(bytes + i * c.size, raw.data() + from, static_cast<size_t>(c.size)), 0) << sector;
        }
        // 0xEF is the low byte of the marker, which comes first in little-endian memory. This
        // works because 2 * size is a multiple of 4 in each case.
        EXPECT_EQ(bytes[2 * c.size], 0xEF);  // nothing written past the sectors asked for
        // CdRead leaves the position alone, so a caller that reads on must move it.
        EXPECT_EQ(std::memcmp(&CD_pos, &before, 4), 0);
    }
}

TEST_F(CdReadTest, ReadsCrossIntoTheNextFile) {
    // Sectors 18 and 19 are the last of a.bin, in mode 1; 20 and 21 are sectors 0 and 1 of b.bin,
    // in mode 2. The data offset must change from 16 to 24 within one call.
    At(18);
    std::vector<uint8_t> buf(4 * 2048);
    ASSERT_EQ(CdRead(4, reinterpret_cast<uint32_t*>(buf.data()), 0), 1);
    EXPECT_EQ(std::memcmp(buf.data(), NamedSector(1, 18, 1).data() + 16, 2048), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 2048, NamedSector(1, 19, 1).data() + 16, 2048), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 4096, NamedSector(2, 0, 2).data() + 24, 2048), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 6144, NamedSector(2, 1, 2).data() + 24, 2048), 0);
}

TEST_F(CdReadTest, ReturnsOneOnlyWhenEverySectorWasCopied) {
    std::vector<uint8_t> buf(8 * 2352);
    auto* words = reinterpret_cast<uint32_t*>(buf.data());
    // b.bin ends after sector 22, so two sectors from 21 fit and a third would be 23.
    At(21);
    EXPECT_EQ(CdRead(2, words, 0), 1);
    EXPECT_EQ(CdRead(3, words, 0), 0);  // the third sector is past the last file's end
    // A count of zero or less copies nothing and reports 0, the same as a failure.
    EXPECT_EQ(CdRead(0, words, 0), 0);
    EXPECT_EQ(CdRead(-1, words, 0), 0);
    At(-5);
    EXPECT_EQ(CdRead(1, words, 0), 0);  // no track there
    ASSERT_EQ(Lumo_CdSetDiskPath(nullptr), 0);
    At(0);
    EXPECT_EQ(CdRead(1, words, 0), 0);
}

TEST_F(CdReadTest, ANewMediumStopsEverything) {
    At(2);
    ASSERT_EQ(open_track_at_cd_pos(), 0);
    ASSERT_NE(track_file, nullptr);
    // Each value differs from the one expected after the load, so a field left alone by the medium
    // change fails its check.
    is_playing = 1;
    xa.active = 1;
    xa.cur_abs_sector = 40;
    data_read_active = 1;
    data_sector_valid = 1;
    data_getsector_count = 1;
    need_cdda_rewind = 0;
    CD_status = 0xE2;

    WriteBin(dir_ / "c.bin", 3, 2);
    ASSERT_EQ(Lumo_CdSetDiskPath(Sheet("FILE c.bin BINARY\nTRACK 04 AUDIO\n", "other.cue").c_str()), 0);
    EXPECT_EQ(is_playing, 0);
    EXPECT_EQ(xa.active, 0);
    EXPECT_EQ(xa.cur_abs_sector, -1);
    EXPECT_EQ(data_read_active, 0);
    EXPECT_EQ(data_sector_valid, 0);
    EXPECT_EQ(data_getsector_count, 0);
    EXPECT_EQ(need_cdda_rewind, 1);
    // Of the bits set in 0xE2 only 0x02 stays.
    EXPECT_EQ(CD_status, 0x02);
    // The file and its track must go together: the pointer leads into g_tracks, whose slots now
    // describe another disc.
    EXPECT_EQ(track_file, nullptr);
    EXPECT_EQ(track_file_track, nullptr);
    // The old table is gone entirely.
    EXPECT_EQ(g_track_count, 4);
    EXPECT_EQ(g_tracks[0].is_valid, 0);
    EXPECT_EQ(g_tracks[2].is_valid, 0);
    EXPECT_EQ(g_tracks[3].is_valid, 1);

    // A sheet that fails leaves no medium at all.
    EXPECT_EQ(Lumo_CdSetDiskPath(Sheet("REM nothing\n", "bad.cue").c_str()), -1);
    EXPECT_EQ(is_disk_loaded, 0);
    EXPECT_EQ(g_track_count, 0);
    EXPECT_EQ(g_tracks[3].is_valid, 0);
}

}  // namespace
