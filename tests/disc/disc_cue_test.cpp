// CUE sheets: which sheets open (and where their data track starts), which
// are refused, and how the BIN's path is formed from the sheet's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/disc.h"
#include "cdrom/disc_internal.h"
#include "disc_fixtures.h"

namespace {

using disctest::TempDir;

// A 20-sector ISO9660 image with one file, as raw sectors after `pregap`
// sectors of pregap.
std::vector<uint8_t> SmallBin(uint32_t pregap) {
    // Sector 18 holds the root directory and sector 19, the last of the 20, holds the file's five
    // bytes, so a reader that starts even one sector off cannot find both.
    disctest::IsoImage iso(20);
    iso.SetPvd(18, 2048);
    size_t pos = iso.AddDots(18, 18, 2048, 18, 2048);
    iso.AddRecord(18, pos, "FILE.BIN;1", 19, 5, 0);
    std::memcpy(iso.Sector(19), "hello", 5);
    // The pregap goes in front of the image as extra raw sectors. The ISO's own sector numbers
    // stay the same and only the track's start in the BIN moves, by 2352 bytes for each pregap
    // sector.
    return disctest::WrapIsoAsBin(iso.bytes, pregap);
}

// One row of the table: a sheet, and either the byte offset its data track must start at or the
// exact text it must be refused with. The error is used only when track_offset is kRefused.
struct SheetCase {
    const char* name;
    std::string text;  // "@" stands for the BIN's name
    uint64_t track_offset;  // ~0 when the sheet is refused
    std::string error;      // a refusal's text after the sheet's path
};

constexpr uint64_t kRefused = ~uint64_t(0);

// Puts the BIN's name in place of each "@". A text without one, such as the empty sheet, comes
// back unchanged.
std::string Fill(std::string text, const std::string& bin) {
    // Each search starts again from the beginning of the text, so the name put in must not contain
    // "@" itself, or the loop would never end.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, bin);
    return text;
}

const std::string kTrack = "  TRACK 01 MODE2/2352\n";
const std::string kFileForm = "FILE \"name.bin\" BINARY";
// The shared endings bring their own "; expected" or leading blank, so a row joins them directly
// to the quoted words that were found.
const std::string kOnlyKeywords = "; expected only FILE, TRACK, INDEX and REM lines";
const std::string kTrackNeeded = "; expected the single data track TRACK 01 MODE2/2352";
const std::string kTimeNeeded = "; expected mm:ss:ff with seconds below 60 and frames below 75";
const std::string kAfterIndex01 = " after INDEX 01; expected INDEX 01 as the track's last line";
const std::string kTooLong = ": found a line longer than 4095 characters; expected shorter lines";

// Each refusal names the line (none when the sheet as a whole lacks
// something), what was found there (the sheet's words escaped) and what the
// reader needs.
std::vector<SheetCase> SheetCases() {
    // The pregap row traced: 00:02:00 is 2 * 75 = 150 frames, times 2352 bytes gives 352800.
    // Quoted words are cut to 32 bytes, dots included: 40 W become 29 plus "...", and twelve
    // four-character escapes become seven, since an eighth would make 35. The byte-order mark is a
    // literal of its own because the F of FILE would be read as one more hex digit. The NUL row
    // passes its length, 22, because a plain literal would end at the NUL.
    return {
        {"Plain", "FILE \"@\" BINARY\n" + kTrack + "    INDEX 01 00:00:00\n", 0, ""},
        {"RemBlankAndIndex00",
         "REM GENRE Game\r\n\r\n   \nREM COMMENT \"x\"\nFILE \"@\" BINARY\r\n" + kTrack +
             "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:00\r\nREM after\n",
         0, ""},
        {"Pregap150Frames", "FILE \"@\" BINARY\n" + kTrack + "    INDEX 00 00:00:00\n    INDEX 01 00:02:00", 352800, ""},
        {"TabsAndTrailingBlanks", "\tFILE\t\"@\"\tBINARY  \n\tTRACK\t1\tMODE2/2352\t\n\tINDEX\t1\t0:0:0 \n", 0, ""},
        {"LastLineWithoutNewline", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00", 0, ""},
        {"SecondTrack", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n  TRACK 02 MODE2/2352\n", kRefused,
         ":4: found a second track 'TRACK 02 MODE2/2352'; expected only the single data track TRACK 01 MODE2/2352"},
        {"SecondTrackAudio", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
         kRefused, ":4: found a second track 'TRACK 02 AUDIO'; expected only the single data track TRACK 01 MODE2/2352"},
        {"AudioTrack", "FILE \"@\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", kRefused,
         ":2: found 'TRACK 01 AUDIO'" + kTrackNeeded},
        {"Pregap", "FILE \"@\" BINARY\n" + kTrack + "PREGAP 00:02:00\nINDEX 01 00:00:00\n", kRefused,
         ":3: found 'PREGAP'" + kOnlyKeywords},
        {"Flags", "FILE \"@\" BINARY\n" + kTrack + "FLAGS DCP\nINDEX 01 00:00:00\n", kRefused,
         ":3: found 'FLAGS'" + kOnlyKeywords},
        {"Title", "TITLE \"x\"\nFILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found 'TITLE'" + kOnlyKeywords},
        {"Mode1", "FILE \"@\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", kRefused,
         ":2: found 'TRACK 01 MODE1/2352'" + kTrackNeeded},
        {"TrackTwo", "FILE \"@\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n", kRefused,
         ":2: found 'TRACK 02 MODE2/2352'" + kTrackNeeded},
        {"Wave", "FILE \"@\" WAVE\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found file type 'WAVE'; expected BINARY (raw sectors)"},
        {"NoIndex01", "FILE \"@\" BINARY\n" + kTrack + "INDEX 00 00:00:00\n", kRefused,
         ": found no INDEX 01 line; expected INDEX 01 mm:ss:ff after the TRACK line"},
        {"SecondIndex01", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nINDEX 01 00:00:00\n", kRefused,
         ":4: found 'INDEX 01 00:00:00'" + kAfterIndex01},
        {"Index00AfterIndex01", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nINDEX 00 00:00:00\n", kRefused,
         ":4: found 'INDEX 00 00:00:00'" + kAfterIndex01},
        {"Index02", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nINDEX 02 00:00:10\n", kRefused,
         ":4: found 'INDEX 02 00:00:10'" + kAfterIndex01},
        {"Index02First", "FILE \"@\" BINARY\n" + kTrack + "INDEX 02 00:00:10\nINDEX 01 00:00:00\n", kRefused,
         ":3: found 'INDEX 02 00:00:10'; expected INDEX 00 or INDEX 01 with a time mm:ss:ff"},
        {"BareRem", "REM\nFILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found 'REM' with nothing after it; expected REM, a blank and a comment"},
        {"Seconds60", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:60:00\n", kRefused,
         ":3: found time '00:60:00'" + kTimeNeeded},
        {"Frames75", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:75\n", kRefused,
         ":3: found time '00:00:75'" + kTimeNeeded},
        {"Minutes100", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 100:00:00\n", kRefused,
         ":3: found time '100:00:00'" + kTimeNeeded},
        {"TimeWithoutFrames", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00\n", kRefused,
         ":3: found time '00:00'" + kTimeNeeded},
        {"WordAfterTime", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00 x\n", kRefused,
         ":3: found 'x' after the time; expected nothing more on the line"},
        {"WordAfterMode", "FILE \"@\" BINARY\nTRACK 01 MODE2/2352 AUDIO\nINDEX 01 00:00:00\n", kRefused,
         ":2: found 'TRACK 01 MODE2/2352 AUDIO'" + kTrackNeeded},
        {"WordAfterBinary", "FILE \"@\" BINARY x\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found 'x' after BINARY; expected nothing more on the line"},
        {"BinaryGlued", "FILE \"@\" BINARYX\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found file type 'BINARYX'; expected BINARY (raw sectors)"},
        {"NoFileType", "FILE \"@\"\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found no file type after the file name; expected " + kFileForm},
        {"LowerCaseKeyword", "file \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found 'file'; expected the keyword in capitals (FILE)"},
        {"MixedCaseIndex", "FILE \"@\" BINARY\n" + kTrack + "Index 01 00:00:00\n", kRefused,
         ":3: found 'Index'; expected the keyword in capitals (INDEX)"},
        {"ByteOrderMark", "\xEF\xBB\xBF" "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found a UTF-8 byte-order mark at the start; expected the sheet saved without one"},
        {"SecondFile", "FILE \"@\" BINARY\nFILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":2: found a second FILE line; expected one FILE for the single data track"},
        {"FileAfterTrack", "FILE \"@\" BINARY\n" + kTrack + "FILE \"@\" BINARY\nINDEX 01 00:00:00\n", kRefused,
         ":3: found a second FILE line; expected one FILE for the single data track"},
        {"TrackBeforeFile", kTrack + "FILE \"@\" BINARY\nINDEX 01 00:00:00\n", kRefused,
         ":1: found TRACK before any FILE line; expected " + kFileForm + " first"},
        {"IndexBeforeTrack", "FILE \"@\" BINARY\nINDEX 01 00:00:00\n" + kTrack, kRefused,
         ":2: found INDEX before any TRACK line; expected TRACK 01 MODE2/2352 first"},
        {"EmptyQuotedName", "FILE \"\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found no file name; expected " + kFileForm},
        {"UnclosedQuote", "FILE \"@ BINARY\n" + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found no closing quote after the file name; expected " + kFileForm},
        {"NoFile", kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found TRACK before any FILE line; expected " + kFileForm + " first"},
        {"Empty", "", kRefused,
         ": found no FILE, TRACK or INDEX line; expected " + kFileForm + ", TRACK 01 MODE2/2352 and INDEX 01"},
        {"OnlyRemarks", "REM a\n\nREM b\n", kRefused,
         ": found no FILE, TRACK or INDEX line; expected " + kFileForm + ", TRACK 01 MODE2/2352 and INDEX 01"},
        {"NoTrack", "FILE \"@\" BINARY\n", kRefused,
         ": found no TRACK line; expected TRACK 01 MODE2/2352 after the FILE line"},
        {"OverlongLine", "REM " + std::string(5000, 'x') + "\nFILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n",
         kRefused, ":1" + kTooLong},
        // Only the last line may be longer than the parser's line, and only
        // when the part that fits means what the whole line means.
        {"OverlongLastLine", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nREM " + std::string(5000, 'x'), 0, ""},
        {"OverlongLastLineWithLineEnd",
         "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n  REM " + std::string(5000, 'x') + "\r\n\n  \n", 0, ""},
        {"OverlongLastLineOfBlanks", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00" + std::string(5000, ' '), 0, ""},
        {"OverlongLastLineWithWordPastTheBuffer",
         "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00" + std::string(5000, ' ') + "x", kRefused, ":3" + kTooLong},
        {"OverlongLastLineGluedRem", "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nREM" + std::string(5000, 'x'),
         kRefused, ":4" + kTooLong},
        {"OverlongNextToLastLine",
         "FILE \"@\" BINARY\n" + kTrack + "INDEX 01 00:00:00\nREM " + std::string(5000, 'x') + "\nREM end", kRefused,
         ":4" + kTooLong},
        {"NulInName", std::string("FILE \"a\0b.bin\" BINARY\n", 22) + kTrack + "INDEX 01 00:00:00\n", kRefused,
         ":1: found a NUL byte; expected a text sheet (was the BIN named in its place?)"},
        // The sheet's own words are escaped and cut short, whole escapes and
        // whole characters only.
        {"ControlCharactersInAKeyword", "\x1b[31mFILE\tx\n", kRefused, ":1: found '\\x1b[31mFILE'" + kOnlyKeywords},
        {"LongWord", std::string(40, 'W') + "\n", kRefused, ":1: found '" + std::string(29, 'W') + "...'" + kOnlyKeywords},
        {"LongWordOfEscapes", std::string(12, '\x01') + "\n", kRefused,
         ":1: found '" + std::string("\\x01\\x01\\x01\\x01\\x01\\x01\\x01") + "...'" + kOnlyKeywords},
        {"LongWordOfTwoByteCharacters", "FILE \"@\" " + std::string(20, 'X') + "\xc3\xa9\xc3\xa9\n", kRefused,
         ":1: found file type '" + std::string(20, 'X') + "\xc3\xa9\xc3\xa9'; expected BINARY (raw sectors)"},
        {"CutBetweenTheBytesOfACharacter", "FILE \"@\" " + std::string(28, 'X') + "\xc3\xa9\xc3\xa9\xc3\xa9\n", kRefused,
         ":1: found file type '" + std::string(28, 'X') + "...'; expected BINARY (raw sectors)"},
    };
}

// Runs each row through the public open call. A well-formed BIN lies beside the refused sheets
// too, so a refusal comes from the sheet's text and not from a missing or broken image.
TEST(DiscCue, SheetsOpenOrAreRefused) {
    for (const SheetCase& c : SheetCases()) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so no sheet or BIN is left over from the row before.
        TempDir dir;
        // Turns the expected offset back into pregap sectors, 352800 / 2352 = 150, so that the BIN
        // really has its data where INDEX 01 points. A refused row needs its own branch: dividing
        // kRefused would ask for a huge image.
        const uint32_t pregap = c.track_offset == kRefused ? 0 : uint32_t(c.track_offset / 2352);
        disctest::WriteFile(dir / "Game Disc.bin", SmallBin(pregap));
        // The BIN's name contains a blank, so a sheet that opens also shows that a quoted name is
        // taken whole.
        disctest::WriteText(dir / "game.cue", Fill(c.text, "Game Disc.bin"));
        VnDisc disc;
        const int opened = vn_disc_open(&disc, (dir / "game.cue").c_str());
        if (c.track_offset == kRefused) {
            EXPECT_EQ(opened, 0);
            // Compares the whole message, path included, so a changed word, a wrong line number or
            // a missing ending fails the row.
            EXPECT_EQ(disc.error, (dir / "game.cue") + c.error);
            // A failed open must leave no stream behind. The loop relies on this when it goes on
            // to the next row without closing the disc.
            EXPECT_EQ(disc.stream, nullptr);
            continue;
        }
        // ASSERT leaves the whole test, not just this row, because the lookups below make no sense
        // on a disc that did not open.
        ASSERT_EQ(opened, 1) << disc.error;
        EXPECT_EQ(disc.track_offset, c.track_offset);
        EXPECT_EQ(disc.sector_size, 2352u);
        VnDiscFile file;
        char got[5];
        // The record is stored as "FILE.BIN;1" but looked up without the version number.
        ASSERT_EQ(vn_disc_find(&disc, "FILE.BIN", &file), 1) << disc.error;
        // Reading the content proves that the offset is applied to file data as well: with the
        // 150-frame pregap, image sector 19 is sector 169 of the BIN.
        ASSERT_EQ(vn_disc_read(&disc, &file, 0, got, 5), 1);
        // The five bytes carry no NUL, so the length has to be given.
        EXPECT_EQ(std::string(got, 5), "hello");
        vn_disc_close(&disc);
    }
}

// The sheet's path in a refusal is escaped, and a long one loses its
// beginning (whole escapes only), never the line and the reason.
TEST(DiscCue, RefusalsEscapeTheSheetsPath) {
    TempDir dir;
    const std::string body = "FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    const std::string reason = ":2: found 'TRACK 01 AUDIO'" + kTrackNeeded;
    // The two control characters are escaped in different forms: the newline as \n, the escape
    // character as \x1b.
    const std::string odd = dir / "new\nline\x1b.cue";
    disctest::WriteText(odd, body);
    VnDisc disc;
    EXPECT_EQ(vn_disc_open(&disc, odd.c_str()), 0);
    EXPECT_EQ(disc.error, (dir / "new\\nline\\x1b.cue") + reason);

    // Control characters fill a deep folder's name: the cut falls on an
    // escape's edge.
    const std::string deep_dir = dir / std::string(60, '\x02');
    // Sixty control characters make a short folder name on disk but 60 * 4 = 240 characters once
    // escaped, more than a whole error can hold, so the path has to be cut.
    ASSERT_EQ(mkdir(deep_dir.c_str(), 0700), 0);
    const std::string deep = deep_dir + "/s.cue";
    disctest::WriteText(deep, body);
    EXPECT_EQ(vn_disc_open(&disc, deep.c_str()), 0);
    const std::string error = disc.error;
    // Of the 191 characters the reason takes 78, and "..." and "/s.cue" take 9 more, which leaves
    // room for at most 26 of the folder's 60 escapes.
    EXPECT_LE(error.size(), 191u);
    // The 9 is 3 for "..." and 6 for "/s.cue". This has to be an ASSERT: with a shorter error the
    // unsigned subtractions below would wrap round.
    ASSERT_GE(error.size(), reason.size() + 9);
    EXPECT_EQ(error.substr(error.size() - reason.size() - 6), "/s.cue" + reason);
    EXPECT_EQ(error.substr(0, 3), "...");
    // What lies between the dots and "/s.cue" is the part of the folder's name that survived the
    // cut. Each escape is four characters, so a remainder would mean that one was split.
    const std::string escapes = error.substr(3, error.size() - reason.size() - 9);
    EXPECT_EQ(escapes.size() % 4, 0u) << error;
    // A length divisible by four could still hide shifted pieces such as "x02\", so each group is
    // compared as well.
    for (size_t i = 0; i + 4 <= escapes.size(); i += 4) EXPECT_EQ(escapes.substr(i, 4), "\\x02") << error;
}

// A line of 4095 characters fits the parser's line; one more does not.
TEST(DiscCue, LongestLine) {
    for (const size_t padding : {size_t(0), size_t(1)}) {
        // "REM " is 4 characters, so 4091 more make 4095, and the padding makes 4096. The newline
        // is not part of the count.
        const std::string rem = "REM " + std::string(4095 - 4 + padding, 'r') + "\n";
        // Other lines follow the long one on purpose: an overlong remark is accepted when it is
        // the sheet's last line, which would hide the limit.
        const std::string text = rem + "FILE x.bin BINARY\n" + kTrack + "INDEX 01 00:00:00\n";
        // The stream reads straight from the string's memory, so the string must outlive it. Mode
        // "r" never writes, which is why casting away const does no harm here.
        FILE* sheet = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(sheet, nullptr);
        DiscCueSheet cue;
        // The parser is called directly, so only the sheet's text decides the result and x.bin
        // need not exist.
        EXPECT_EQ(disc_parse_cue(sheet, &cue), padding ? 0 : 1) << rem.size();
        std::fclose(sheet);
    }
}

// Gives the same bytes to vn_disc_open under six names, so that only the name can explain a
// different result.
TEST(DiscCue, KindIsTakenFromTheEnding) {
    TempDir dir;
    // The same raw image under each name: a name ending in ".cue" (any case)
    // is read as a sheet and refused as one; every other name is the image.
    const std::vector<uint8_t> bin = SmallBin(0);
    struct Case {
        std::string name;
        bool sheet;
    };
    // The last three come close without matching: "dcue" lacks the dot, "e.cue.bin" has ".cue" in
    // the middle, and "f.cuex" goes on after it.
    const Case kCases[] = {{"a.CUE", true},     {"b.Cue", true},      {"c.cue", true},
                           {"dcue", false},     {"e.cue.bin", false}, {"f.cuex", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        disctest::WriteFile(dir / c.name, bin);
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, (dir / c.name).c_str()), c.sheet ? 0 : 1) << disc.error;
        if (c.sheet) {
            // A raw sector's sync pattern begins with a zero byte, so an image read as a sheet is
            // refused on its first line.
            EXPECT_EQ(disc.error, (dir / c.name) + ":1: found a NUL byte; expected a text sheet (was the BIN named in its place?)");
        }
        // Also runs after the refused opens, so closing a disc that failed to open has to be
        // allowed.
        vn_disc_close(&disc);
    }
}

// A missing sheet and a missing image must give the same kind of message: the path as passed in,
// then the system's text, without a line number.
TEST(DiscCue, OpenFailuresNameThePathAndTheSystemsReason) {
    TempDir dir;
    const std::string kMissing = ": No such file or directory";
    // The bare "cue" is shorter than the ending ".cue", so the check of the ending must cope with
    // a name of fewer than four characters. It is looked up in the working directory, where no
    // such file may exist.
    const std::string cases[] = {dir / "missing.CUE", dir / "missing.cue.bin", dir / "missingcue", "cue"};
    for (const std::string& path : cases) {
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, path.c_str()), 0);
        EXPECT_EQ(disc.error, path + kMissing);
    }
    // A control character in the name is written escaped.
    for (const char* name : {"a\nb.cue", "a\nb.bin"}) {
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, (dir / name).c_str()), 0);
        // The first three characters are "a", the newline and "b". Dropping them leaves ".cue" or
        // ".bin" to add after the escaped form.
        EXPECT_EQ(disc.error, (dir / "a\\nb") + (std::string(name).substr(3)) + kMissing);
    }
    // A long path loses its beginning, never the reason.
    const std::string deep = dir / (std::string(120, 'q') + "/" + std::string(120, 'p') + ".bin");
    // The two long parts alone make 120 + 1 + 120 + 4 = 245 characters, over the 191 an error can
    // hold. Each stays below the usual 255-byte limit for one name, so the system still answers
    // that the file is missing.
    VnDisc disc;
    EXPECT_EQ(vn_disc_open(&disc, deep.c_str()), 0);
    const std::string error = disc.error;
    EXPECT_LE(error.size(), 191u);
    EXPECT_EQ(error.substr(0, 3), "...");
    // Asks for only 100 of the 120 p's, so the test does not depend on the exact place of the cut.
    // Dots, name, ending and reason come to 3 + 100 + 4 + 27 = 134 characters, well within the
    // limit.
    EXPECT_NE(error.find(std::string(100, 'p') + ".bin" + kMissing), std::string::npos) << error;
}

// The path shown in an error tells how the name was treated: with the sheet's folder in front it
// was joined, without it the name was used as written.
TEST(DiscCue, BinPathIsJoinedToTheSheetsFolder) {
    TempDir dir;
    TempDir elsewhere;
    disctest::WriteFile(dir / "sub/Data Track.bin", SmallBin(0));
    disctest::WriteFile(elsewhere / "far.bin", SmallBin(0));
    struct Case {
        std::string sheet;
        std::string name;
        std::string error;  // empty when it opens
    };
    // Names that start with a slash, two backslashes or a letter and a colon count as absolute.
    // "1:x.bin" does not, since a digit is no drive letter, and is joined to the folder.
    // Backslashes show up in the error as they are, not doubled.
    const Case kCases[] = {
        {dir / "sub/a.cue", "Data Track.bin", ""},
        {dir / "a.cue", "sub/Data Track.bin", ""},
        {dir / "a.cue", elsewhere / "far.bin", ""},  // absolute, as written
        {dir / "sub/a.cue", "missing.bin", (dir / "sub/missing.bin") + ": No such file or directory"},
        {dir / "a.cue", "\\\\server\\x.bin", std::string("\\\\server\\x.bin") + ": No such file or directory"},
        {dir / "a.cue", "C:\\Games\\x.bin", std::string("C:\\Games\\x.bin") + ": No such file or directory"},
        {dir / "a.cue", "z:x.bin", std::string("z:x.bin") + ": No such file or directory"},
        {dir / "a.cue", "1:x.bin", (dir / "1:x.bin") + ": No such file or directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Quotes are needed because one of the names contains a blank.
        disctest::WriteText(c.sheet, "FILE \"" + c.name + "\" BINARY\n" + kTrack + "INDEX 01 00:00:00\n");
        VnDisc disc;
        const int opened = vn_disc_open(&disc, c.sheet.c_str());
        EXPECT_EQ(opened, c.error.empty() ? 1 : 0);
        // Checked for the rows that open as well: a successful open leaves the error text empty.
        EXPECT_EQ(disc.error, c.error);
        vn_disc_close(&disc);
    }

    // A joined path needs fewer than 8192 bytes with its NUL. No file system
    // takes a sheet path that long, so the join is checked on its own.
    const std::string folder = "/" + std::string(4096, 'd') + "/";
    VnDisc disc;
    char joined[VN_CUE_PATH_SIZE];
    // The folder is 4098 characters, so this name has 8192 - 1 - 4098 - 1 = 4092. Joined they make
    // 8190, or 8191 bytes with the NUL, the longest path that is accepted.
    const std::string fits(8192 - 1 - folder.size() - 1, 'n');
    // Works on the strings alone: the folder does not exist and the disc was never opened, it only
    // receives the error text.
    EXPECT_EQ(disc_cue_bin_path(&disc, (folder + "a.cue").c_str(), fits.c_str(), joined), 1);
    EXPECT_EQ(std::string(joined), folder + fits);
    // One character more brings the path to exactly 8192 bytes with its NUL, which is already
    // refused.
    EXPECT_EQ(disc_cue_bin_path(&disc, (folder + "a.cue").c_str(), (fits + "n").c_str(), joined), 0);
    EXPECT_STREQ(disc.error, "CUE image path is too long");
    // An absolute name does not take the folder.
    EXPECT_EQ(disc_cue_bin_path(&disc, (folder + "a.cue").c_str(), ("/" + fits + "n").c_str(), joined), 1);
}

// Covers sheets that parse without error but whose BIN cannot be used, and checks that each
// failure is reported as the image's and not as a line of the sheet.
TEST(DiscCue, BinShorterThanIndex01AndOtherBinFailures) {
    TempDir dir;
    // 20 sectors, but INDEX 01 asks for 150 frames of pregap.
    disctest::WriteFile(dir / "short.bin", SmallBin(0));
    // The BIN has 20 * 2352 = 47040 bytes, while 00:02:00 puts the track's start at 352800, far
    // past its end.
    disctest::WriteText(dir / "short.cue", "FILE short.bin BINARY\n" + kTrack + "INDEX 01 00:02:00\n");
    VnDisc disc;
    EXPECT_EQ(vn_disc_open(&disc, (dir / "short.cue").c_str()), 0);
    EXPECT_STREQ(disc.error, "CUE INDEX 01 exceeds the disc image");
    // The BIN exists and is found too short, so this failure must not leave it open.
    EXPECT_EQ(disc.stream, nullptr);

    // A sheet only ever names raw sectors: a 2048-byte image behind it is refused.
    disctest::IsoImage iso(20);
    iso.SetPvd(18, 2048);
    iso.AddDots(18, 18, 2048, 18, 2048);
    iso.Save(dir / "plain.iso");
    disctest::WriteText(dir / "plain.cue", "FILE plain.iso BINARY\n" + kTrack + "INDEX 01 00:00:00\n");
    EXPECT_EQ(vn_disc_open(&disc, (dir / "plain.cue").c_str()), 0);
    EXPECT_STREQ(disc.error, "Expected a MODE2/2352 BIN or 2048-byte ISO9660 image");
    // Proves that the refusal just above came from naming the image in a sheet and not from a
    // fault in the image. The disc stays open until the end of the test.
    EXPECT_EQ(vn_disc_open(&disc, (dir / "plain.iso").c_str()), 1) << "the same image opens by itself";

    // A pipe as the BIN or as the image: refused before any read, which on a
    // named pipe would wait for a writer for ever.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Data is waiting and the writing end stays open, so the pipe is refused for what it is and
    // not for being empty or closed. Sixteen bytes fit into a new pipe without blocking.
    ASSERT_EQ(write(fds[1], "0123456789abcdef", 16), 16);
    // On Linux this gives an open descriptor a path, so the pipe can be named in a sheet. The path
    // starts with a slash and is therefore not joined to the sheet's folder.
    const std::string fifo = "/proc/self/fd/" + std::to_string(fds[0]);
    disctest::WriteText(dir / "pipe.cue", "FILE " + fifo + " BINARY\n" + kTrack + "INDEX 01 00:00:00\n");
    VnDisc piped;
    EXPECT_EQ(vn_disc_open(&piped, (dir / "pipe.cue").c_str()), 0);
    // The message names the BIN's path and not the sheet's, so it is the same text as when the
    // pipe is opened directly.
    EXPECT_EQ(piped.error, fifo + " is not a regular file");
    EXPECT_EQ(vn_disc_open(&piped, fifo.c_str()), 0);
    EXPECT_EQ(piped.error, fifo + " is not a regular file");
    // Both ends have to stay open until here, because the path under /proc/self/fd is gone once
    // the descriptor is closed.
    close(fds[0]);
    close(fds[1]);
    // Closes plain.iso, the one open in this test that succeeded. The piped disc was refused both
    // times and holds nothing to close.
    vn_disc_close(&disc);
}

}  // namespace
