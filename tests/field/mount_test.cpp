// The game image mount: identity, the checks of the boot file, executable and
// ranges (one mutated image per check), the copied tables, disc switching and
// the start-then-poll sector reads.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "drive_image_fixture.h"
#include "game_disc_fixture.h"
#include "libetc/libetc.h"
#include "mods_fake.h"
#include "platform/overlay.h"

using fieldtest::Build;
using fieldtest::DefaultTree;
using fieldtest::GameTree;
using ::testing::_;
using ::testing::Return;

namespace {

// The globals a test mounts into, such as g_CdImage, hold plain pointers to discs owned by the
// test's own locals. The state is therefore reset on both sides of each test, so that one test's
// mount can't be seen by the next.
class MountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the log is cleared, so calls the reset may make don't count
        // towards what a test expects in the log.
        fieldtest::ResetProcessState();
        fakes::ClearLog();
    }
    void TearDown() override { fieldtest::ResetProcessState(); }
    // Mounts a built disc as the host does: bind, then mount.
    int Mount(VnDisc* disc) {
        // Binding comes first because the mount takes no argument: it works on whatever image is
        // bound. The result is the mount's status, 0 for success or a negative code for the check
        // that refused.
        CdRom_BindImage(disc, nullptr);
        return Asset_OpenVnImage();
    }
};

// The three flags choose what the built disc holds under the marker names. The expected identity
// is a bit mask: 1 for disc 1, 2 for disc 2, so both markers give 1 | 2 = 3.
struct IdentityCase {
    const char* name;
    bool disc1, disc2, disc1_is_directory;
    int result;
    uint32_t identity;
};

TEST_F(MountTest, IdentityFromTheMarkerFiles) {
    // A folder under the disc 1 marker's name does not count as the marker. Alone it gives -2, and
    // beside a real disc 2 file the identity is 2, not 3.
    const IdentityCase cases[] = {
        {"disc 1 only", true, false, false, 0, 1},
        {"disc 2 only", false, true, false, 0, 2},
        {"both", true, true, false, 0, 3},
        {"neither", false, false, false, -2, 0},
        {"disc 1 marker is a directory", false, false, true, -2, 0},
        {"directory disc 1 marker, disc 2 file", false, true, true, 0, 2},
    };
    for (const IdentityCase& c : cases) {
        GameTree tree = DefaultTree();
        tree.disc1 = c.disc1;
        tree.disc2 = c.disc2;
        tree.disc1_is_directory = c.disc1_is_directory;
        auto built = Build(tree);
        ASSERT_TRUE(built->ok) << c.name;
        // 99 is no valid identity, so a call that leaves the output unwritten fails the
        // comparison. The refused cases expect 0, which means the output is written on failure
        // too.
        uint32_t identity = 99;
        EXPECT_EQ(Asset_ValidateVnImage(&built->disc, &identity), c.result) << c.name;
        EXPECT_EQ(identity, c.identity) << c.name;
    }
}

TEST_F(MountTest, NoImageOrClosedImageIsMinusOne) {
    // The identity output is optional: this call passes null for it, and the mutation cases below
    // do so for accepted images as well.
    EXPECT_EQ(Asset_ValidateVnImage(nullptr, nullptr), -1);
    // A VnDisc that was declared but not opened stands for the closed image. It gets the same -1
    // as a null pointer, apart from the -2 and -3 used for faults in an image's contents.
    VnDisc closed;
    EXPECT_EQ(Asset_ValidateVnImage(&closed, nullptr), -1);
}

// A row edits a fresh default tree before the image is built from it. Results are 0 for an
// accepted image, -2 for a missing marker or data image, and -3 for faults in the boot file, the
// executable or its tables.
struct MutationCase {
    const char* name;
    std::function<void(GameTree&)> mutate;
    int result;
};

// One mutated image per check, in the order the checks run.
TEST_F(MountTest, EachCheckGivesItsCode) {
    // This is the sector count of the default data image, so it is one past the last sector. A
    // room starting 3 sectors before it fits with sizes 1 + 1 + 1 and runs one sector over with 1
    // + 1 + 2.
    const uint32_t last_room_sector = DefaultTree().ImageSectors();
    // Limits are tested from both sides where possible: a boot file of 1024 bytes passes and one
    // of 1025 does not. The 128-character path is the backslash plus 127 letters. A start of
    // 0xFFFFFFFF plus a size of 0xFF would be 254 in 32-bit arithmetic, so the range check must
    // not wrap. Equal neighbouring sound boundaries are an empty range and pass; a falling one is
    // refused.
    const MutationCase cases[] = {
        {"valid", [](GameTree&) {}, 0},
        {"no data image", [](GameTree& t) { t.image = false; }, -2},
        {"no SYSTEM.CNF", [](GameTree& t) { t.cnf_present = false; }, -3},
        {"SYSTEM.CNF of 0 bytes", [](GameTree& t) { t.cnf.clear(); }, -3},
        {"SYSTEM.CNF of 1025 bytes", [](GameTree& t) { t.cnf.resize(1025, ' '); }, -3},
        {"SYSTEM.CNF of 1024 bytes", [](GameTree& t) { t.cnf.resize(1024, ' '); }, 0},
        {"no blanks around '='", [](GameTree& t) { t.cnf = "BOOT=cdrom:\\MAIN.EXE;1\n"; }, 0},
        {"upper-case device, no version", [](GameTree& t) { t.cnf = "BOOT = CDROM:\\MAIN.EXE"; }, 0},
        {"path starts with a blank", [](GameTree& t) { t.cnf = "BOOT = cdrom: \\MAIN.EXE;1\n"; }, -3},
        {"no device", [](GameTree& t) { t.cnf = "BOOT = \\MAIN.EXE;1\n"; }, -3},
        {"path of 128 characters", [](GameTree& t) { t.cnf = "BOOT = cdrom:\\" + std::string(127, 'A') + ";1\n"; }, -3},
        {"boot line names a missing file", [](GameTree& t) { t.exe_name = "OTHER.EXE"; }, -3},
        {"executable without its magic", [](GameTree& t) { t.magic.back() ^= 0x01; }, -3},
        {"executable of 31 bytes", [](GameTree& t) { t.exe_bytes = 31; }, -3},
        {"load address above the limit", [](GameTree& t) { t.load = 0x800930DC; t.text_size = 0x4000; }, -3},
        {"text of 3599 bytes", [](GameTree& t) { t.text_size = 3599; t.exe_bytes = 0x4000; }, -3},
        {"text ends inside the room table",
         [](GameTree& t) { t.text_size = fieldtest::kMinTextSize - 1; t.exe_bytes = fieldtest::kMinTextSize + 2048; }, -3},
        {"file shorter than its text", [](GameTree& t) { t.exe_bytes = fieldtest::kMinTextSize + 2047; }, -3},
        // The highest load address accepted puts the widget tables before the
        // start of the file.
        {"tables before the file start", [](GameTree& t) { t.load = 0x800930D8; t.text_size = 0x2000; }, -3},
        {"room range ends at the image's end",
         [&](GameTree& t) { t.rooms[449] = {last_room_sector - 3, 1u | 1u << 8 | 1u << 20}; }, 0},
        {"room range one sector too long",
         [&](GameTree& t) { t.rooms[449] = {last_room_sector - 3, 1u | 1u << 8 | 2u << 20}; }, -3},
        {"room start near 2^32 does not wrap", [](GameTree& t) { t.rooms[5] = {0xFFFFFFFFu, 0xFFu}; }, -3},
        {"sector mark beyond the image",
         [](GameTree& t) { t.marks = t.Marks(); t.marks[40] = uint16_t(t.marks[80] + 1); }, -3},
        {"sound boundaries 0, 5, 5, 9",
         [](GameTree& t) { t.boundaries.assign(251, 9); t.boundaries[0] = 0; t.boundaries[1] = 5; t.boundaries[2] = 5; }, 0},
        {"sound boundaries 0, 5, 4",
         [](GameTree& t) { t.boundaries.assign(251, 9); t.boundaries[0] = 0; t.boundaries[1] = 5; t.boundaries[2] = 4; }, -3},
        {"sound asset beyond the image",
         [](GameTree& t) { t.boundaries.assign(251, 1); t.sound_base = t.ImageSectors(); }, -3},
    };
    for (const MutationCase& c : cases) {
        // Each case starts from its own default tree, so one mutation can't hide or cause the
        // failure expected of the next.
        GameTree tree = DefaultTree();
        c.mutate(tree);
        auto built = Build(tree);
        // A failed build ends the whole test, because a code from an image that was not built as
        // described would say nothing about the check.
        ASSERT_TRUE(built->ok) << c.name;
        EXPECT_EQ(Asset_ValidateVnImage(&built->disc, nullptr), c.result) << c.name;
    }
}

// A refusal leaves what was missing or wrong in the image's error text, for
// the host to show beside the status: which file is not on the disc, what
// the boot file or the executable holds instead of what is needed.
TEST_F(MountTest, EachRefusalLeavesItsReasonInTheErrorText) {
    // As in the table of codes above, this is one past the last sector of the data image and
    // serves to place a room right at its end.
    const uint32_t last_room_sector = DefaultTree().ImageSectors();
    // The tail of the message for a missing data image. The identity message has its own wording,
    // with "neither" and "nor", and is spelled out in full in its rows.
    const std::string kNotAGameDisc = " is not on the disc; an image of game disc 1 or 2 is needed";
    // The numbers in the texts follow from the mutation. Text of 0x4000 bytes is 16384, and with
    // the 2048-byte header the file is 18432. Room index 449 is reported as M450, since room names
    // count from 1, while sector marks and sound boundaries are reported by their index. A control
    // character in the file name is shown as an escape, so byte 0x1b appears as the four
    // characters \x1b.
    struct Case {
        const char* name;
        std::function<void(GameTree&)> mutate;
        int result;
        std::string error;  // the whole text, or its start when it ends in "..."
    } const cases[] = {
        {"neither identity file", [](GameTree& t) { t.disc1 = false; }, -2,
         "No identity file: neither \\FMV1\\VNDISC01.IDF;1 nor \\FMV2\\VNDISC02.IDF;1 is on the disc; an image of "
         "game disc 1 or 2 is needed"},
        {"identity name taken by a folder", [](GameTree& t) { t.disc1 = false, t.disc1_is_directory = true; }, -2,
         "No identity file: neither \\FMV1\\VNDISC01.IDF;1 nor \\FMV2\\VNDISC02.IDF;1 is on the disc; an image of "
         "game disc 1 or 2 is needed"},
        {"no data image", [](GameTree& t) { t.image = false; }, -2, "No data image: \\VN.IMG;1" + kNotAGameDisc},
        {"no SYSTEM.CNF", [](GameTree& t) { t.cnf_present = false; }, -3, "No boot file: SYSTEM.CNF is not on the disc"},
        {"SYSTEM.CNF of 0 bytes", [](GameTree& t) { t.cnf.clear(); }, -3, "SYSTEM.CNF holds 0 bytes; expected 1 to 1024"},
        {"SYSTEM.CNF of 1025 bytes", [](GameTree& t) { t.cnf.resize(1025, ' '); }, -3,
         "SYSTEM.CNF holds 1025 bytes; expected 1 to 1024"},
        {"no device", [](GameTree& t) { t.cnf = "BOOT = \\MAIN.EXE;1\n"; }, -3,
         "SYSTEM.CNF names no executable; expected a line BOOT = cdrom:\\NAME.EXE;1"},
        {"boot line names a missing file", [](GameTree& t) { t.exe_name = "OTHER.EXE"; }, -3,
         "The executable \\MAIN.EXE named by SYSTEM.CNF is not on the disc"},
        {"boot line with a control character", [](GameTree& t) { t.cnf = "BOOT = cdrom:\\MA\x1bIN.EXE;1\n"; }, -3,
         "The executable \\MA\\x1bIN.EXE named by SYSTEM.CNF is not on the disc"},
        {"executable without its magic", [](GameTree& t) { t.magic.back() ^= 0x01; }, -3,
         "\\MAIN.EXE is not a console executable (no executable header)"},
        {"executable of 31 bytes", [](GameTree& t) { t.exe_bytes = 31; }, -3,
         "\\MAIN.EXE is not a console executable (no executable header)"},
        {"load address above the limit", [](GameTree& t) { t.load = 0x800930DC; t.text_size = 0x4000; }, -3,
         "\\MAIN.EXE (load address 0x800930DC, text of 16384 bytes in a file of 18432) does not hold the game's "
         "tables; the game disc's own executable is needed"},
        {"tables before the file start", [](GameTree& t) { t.load = 0x800930D8; t.text_size = 0x2000; }, -3,
         "\\MAIN.EXE: the table at 0x80092478 lies outside the file (load address 0x800930D8)"},
        {"room range one sector too long",
         [&](GameTree& t) { t.rooms[449] = {last_room_sector - 3, 1u | 1u << 8 | 2u << 20}; }, -3,
         "\\MAIN.EXE: room M450 ends past the end of the data image \\VN.IMG;1"},
        {"sector mark beyond the image",
         [](GameTree& t) { t.marks = t.Marks(); t.marks[40] = uint16_t(t.marks[80] + 1); }, -3,
         "\\MAIN.EXE: sector mark 40 lies past the end of the data image \\VN.IMG;1"},
        {"sound boundaries 0, 5, 4",
         [](GameTree& t) { t.boundaries.assign(251, 9); t.boundaries[0] = 0; t.boundaries[1] = 5; t.boundaries[2] = 4; },
         -3, "\\MAIN.EXE: sound directory boundary 2 is below the one before it"},
        {"sound asset beyond the image",
         [](GameTree& t) { t.boundaries.assign(251, 1); t.sound_base = t.ImageSectors(); }, -3,
         "\\MAIN.EXE: sound directory boundary 0 lies past the end of the data image \\VN.IMG;1"},
    };
    for (const Case& c : cases) {
        GameTree tree = DefaultTree();
        c.mutate(tree);
        auto built = Build(tree);
        ASSERT_TRUE(built->ok) << c.name;
        EXPECT_EQ(Asset_ValidateVnImage(&built->disc, nullptr), c.result) << c.name;
        // The text is compared whole, so a change of wording in the checks has to be made in this
        // table too.
        EXPECT_EQ(built->disc.error, c.error) << c.name;
        // The same refusal from a mount.
        EXPECT_EQ(Mount(&built->disc), c.result) << c.name;
        // Validation and mounting must agree: the host shows this text after a failed mount, so
        // the mount has to leave the same reason as the check alone.
        EXPECT_EQ(built->disc.error, c.error) << c.name;
        // The disc belongs to this iteration and is destroyed at its end, so the binding is
        // dropped while the disc still exists.
        CdRom_BindImage(nullptr, nullptr);
    }
}

// On a raw image a lookup or read that fails on a damaged sector leaves the
// reader's reason, not a missing file.
TEST_F(MountTest, ADamagedSectorIsTheReasonGiven) {
    auto built = Build(DefaultTree());
    ASSERT_TRUE(built->ok);
    const std::vector<uint8_t> iso = disctest::ReadFile(built->iso);
    // In ISO 9660 the primary volume descriptor is sector 16, and its root directory record starts
    // at byte 156. The record's extent follows two bytes in, at 158, with the low byte first. Two
    // bytes are enough for a sector number below 65536, which this small image stays under.
    const uint32_t root = uint32_t(iso[16 * 2048 + 158]) | uint32_t(iso[16 * 2048 + 159]) << 8;
    const auto extents = disctest::XorrisoExtents(built->iso);
    ASSERT_TRUE(extents.count("/SYSTEM.CNF"));
    // The place of the boot file comes from xorriso's listing and not from the reader under test,
    // so the expected sector is found independently.
    const uint32_t cnf = extents.at("/SYSTEM.CNF").sector;
    struct Case {
        const char* name;
        uint32_t sector;
        int result;
    } const cases[] = {{"root folder", root, -2}, {"SYSTEM.CNF", cnf, -3}};
    // The code shows how far the checks got. With the root folder unreadable the marker lookup
    // already fails, giving -2. With only the boot file damaged, the markers and the data image
    // are found first and the result is -3.
    for (const Case& c : cases) {
        std::vector<uint8_t> raw = testdrive::RawImageOf(iso);
        // A raw sector is 2352 bytes with 24 bytes of sync, header and subheader before the data.
        // For sector 20 the changed byte is 20 x 2352 + 25 = 47065, the second data byte. Flipping
        // one bit there without renewing the checksum is what makes the EDC mismatch.
        raw[size_t(c.sector) * 2352 + 24 + 1] ^= 0x40;
        // Both cases write to the same path, so the second image replaces the first. The disc is
        // closed at the end of each pass, before that happens.
        const std::string path = built->dir / "damaged.bin";
        disctest::WriteFile(path, raw);
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, path.c_str()), 1) << disc.error;
        EXPECT_EQ(Asset_ValidateVnImage(&disc, nullptr), c.result) << c.name;
        // The message names the sector and the image path, so the reader's own reason has to
        // survive the lookup and not be replaced by a "not on the disc" text.
        EXPECT_EQ(disc.error, "sector " + std::to_string(c.sector) + " of " + path + " is damaged (EDC mismatch)")
            << c.name;
        vn_disc_close(&disc);
    }
}

TEST_F(MountTest, MountCopiesTheTablesAndBindsTheDataImage) {
    GameTree tree = DefaultTree();
    // The default tree already has the disc 1 marker, so adding disc 2 makes the identity 3, which
    // the mount is expected to store in display_list_modes.
    tree.disc2 = true;
    // The second word packs three sizes, starting at bits 0, 8 and 20. 2 | 3 << 8 | 4 << 20 must
    // come back as 2 scratch, 3 texture and 4 room sectors; three different values show up a
    // swapped field.
    tree.rooms[430] = {7, 2u | 3u << 8 | 4u << 20};
    tree.boundaries.assign(251, 3);
    tree.boundaries[0] = 0;
    auto built = Build(tree);
    ASSERT_TRUE(built->ok);
    ASSERT_EQ(Mount(&built->disc), 0);

    EXPECT_EQ(g_CdImage, &built->disc);
    EXPECT_EQ(g_GameState.display_list_modes, 3);
    const auto extents = disctest::XorrisoExtents(built->iso);
    ASSERT_TRUE(extents.count("/VN.IMG"));
    // The base must be the sector where the data image lies on the disc. It is compared with
    // xorriso's listing, because later reads add their offsets to it.
    EXPECT_EQ(g_GameState.vn_image_base_lba, extents.at("/VN.IMG").sector);
    const std::vector<uint16_t> marks = tree.Marks();
    EXPECT_TRUE(std::equal(marks.begin(), marks.end(), g_VnImageSectorTable));
    EXPECT_EQ(g_RoomSectorTable[430].start, 7u);
    EXPECT_EQ(g_RoomSectorTable[430].scratchSectors(), 2u);
    EXPECT_EQ(g_RoomSectorTable[430].textureSectors(), 3u);
    EXPECT_EQ(g_RoomSectorTable[430].roomSectors(), 4u);
    EXPECT_EQ(g_SceneSectorDirectory.boundaries[0], 0);
    // The directory has 251 boundaries, so index 250 is the last one. Checking both ends catches a
    // copy that stops one entry short.
    EXPECT_EQ(g_SceneSectorDirectory.boundaries[250], 3);
    // Entry 64 holds a negative value in both widget tables, so a copy that lost the sign or
    // stopped before the last tested entry would show.
    EXPECT_EQ(g_MenuWidgetSimpleDescriptors[64].height, -64);
    EXPECT_EQ(g_MenuWidgetGridDescriptors[64].layoutFlags, -64);
    EXPECT_EQ(g_MenuWidgetGridDescriptors[3].initialDisabled, 9);
    EXPECT_EQ(built->disc.error[0], '\0');
}

TEST_F(MountTest, ValidatingChangesNoGlobalAndAFailedMountKeepsThePreviousTables) {
    GameTree first = DefaultTree();
    auto mounted = Build(first);
    ASSERT_TRUE(mounted->ok);
    ASSERT_EQ(Mount(&mounted->disc), 0);
    // The value is an arbitrary pattern that a stray write would disturb. The two read bits are
    // masked out, so the state does not claim a read that still waits for its poll.
    g_GameState.flags = 0x12345678 & ~(GS_CD_READ_DONE | GS_CD_READ_UNPOLLED);

    // The snapshots are taken after the first mount, so they hold that disc's tables and not
    // zeros; a table that was merely cleared would also be noticed.
    const Vn1GameState state_before = g_GameState;
    uint16_t marks_before[kVnImageSectorMarks];
    std::memcpy(marks_before, g_VnImageSectorTable, sizeof marks_before);
    SceneRoomSectorRange rooms_before[kRoomSectorRanges];
    std::memcpy(rooms_before, g_RoomSectorTable, sizeof rooms_before);
    const SceneSectorDirectory sound_before = g_SceneSectorDirectory;

    // This tree differs from the mounted one in identity, sector sizes, rooms and sound
    // boundaries, so a copy of any of these tables during validation would show in the comparisons
    // below.
    GameTree other = DefaultTree();
    other.disc1 = false;
    other.disc2 = true;
    other.sectors[2] = 5;
    other.rooms[0] = {9, 1};
    other.boundaries.assign(251, 1);
    auto validated = Build(other);
    ASSERT_TRUE(validated->ok);
    uint32_t identity = 0;
    EXPECT_EQ(Asset_ValidateVnImage(&validated->disc, &identity), 0);
    EXPECT_EQ(identity, 2u);

    auto broken_tree = other;
    // Boundary 6 is 1 and boundary 7 is now 0, a falling pair. The image is otherwise the accepted
    // one, so the refusal comes from this late table check, after earlier tables have already been
    // looked at.
    broken_tree.boundaries[7] = 0;
    auto broken = Build(broken_tree);
    ASSERT_TRUE(broken->ok);
    g_CdImage = &broken->disc;  // swapped in without binding: the mount fails its checks
    EXPECT_EQ(Asset_ReadVnImage(&broken->disc, nullptr, 1), -3);
    // The mounted disc is put back by hand, because the test replaced the pointer by hand.
    // g_CdImage is not part of what is compared below.
    g_CdImage = &mounted->disc;

    EXPECT_EQ(std::memcmp(&state_before, &g_GameState, sizeof g_GameState), 0);
    EXPECT_EQ(std::memcmp(marks_before, g_VnImageSectorTable, sizeof marks_before), 0);
    EXPECT_EQ(std::memcmp(rooms_before, g_RoomSectorTable, sizeof rooms_before), 0);
    EXPECT_EQ(std::memcmp(&sound_before, &g_SceneSectorDirectory, sizeof sound_before), 0);
}

// The reads of the data image keep the start-then-poll pattern.
TEST_F(MountTest, ReadStartAndPollProtocol) {
    GameTree tree = DefaultTree();
    auto built = Build(tree);
    ASSERT_TRUE(built->ok);
    ASSERT_EQ(Mount(&built->disc), 0);
    const uint32_t base = g_GameState.vn_image_base_lba;
    const std::vector<uint8_t> image = tree.ImageBytes();
    const uint32_t last = tree.ImageSectors();

    // The second buffer is filled with 0xEE so that a refused read which still wrote to it would
    // be seen.
    std::vector<uint8_t> first(2 * 2048), second(2048, 0xEE);
    fakes::ClearLog();
    ASSERT_EQ(CdRom_ReadSectorsFromLba(base + 4, first.data(), 2), 1);
    // The data is already there when the start call returns, yet both bits stay set until the
    // poll. The unpolled bit is what makes the next start fail.
    EXPECT_EQ(g_GameState.flags & (GS_CD_READ_DONE | GS_CD_READ_UNPOLLED), GS_CD_READ_DONE | GS_CD_READ_UNPOLLED);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), image.begin() + 4 * 2048));
    // A second read before the poll is refused and changes nothing.
    EXPECT_EQ(CdRom_ReadSectorsFromLba(base + 9, second.data(), 1), -1);
    EXPECT_EQ(second, std::vector<uint8_t>(2048, 0xEE));
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_EQ(g_GameState.flags & (GS_CD_READ_DONE | GS_CD_READ_UNPOLLED), 0u);
    // The log was cleared just before the first read and holds one entry, so the refused second
    // read did not call the hook.
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{"hook:53"});

    // Each row breaks one rule of a read: it must start at or after the data image, end within it
    // and have a destination. The third row asks for no sectors and is still refused, because its
    // start lies beyond the end.
    struct Bad {
        const char* name;
        uint32_t sector, count;
        void* destination;
    } bad[] = {
        {"before the data image", base - 1, 1, second.data()},
        {"past its end", base + last - 1, 2, second.data()},
        {"far past its end", base + last + 1, 0, second.data()},
        {"no destination", base, 1, nullptr},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(CdRom_ReadSectorsFromLba(b.sector, b.destination, b.count), -1) << b.name;
        // A refused start is also reported by the following poll, so a caller that looks at the
        // poll alone still learns of the failure.
        EXPECT_EQ(CdRom_PollReady(), -1) << b.name;
    }
    // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, so base and offset must not be accepted after
    // wrapping. No poll follows, and the next start still succeeds: a refused start leaves nothing
    // waiting.
    EXPECT_EQ(CdRom_ReadSectors(0xFFFFFFF0u, 0x20, second.data(), 1), -1);
    EXPECT_EQ(CdRom_ReadSectors(base, 3, second.data(), 1), 1);
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), image.begin() + 3 * 2048));

    // A read of no sectors at the image's end succeeds and still tells the hook.
    fakes::ModsMock mods;
    // The payload is copied inside the handler so that its fields can be checked after the read
    // has returned.
    VnHookDiscRead seen{};
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_DISC_READ, _)).WillOnce([&](int32_t, void* p) {
        seen = *static_cast<VnHookDiscRead*>(p);
        return 0;
    });
    EXPECT_EQ(CdRom_ReadSectorsFromLba(base + last, second.data(), 0), 1);
    // The hook gets the sector relative to the data image, not the disc sector: the read was given
    // base + last and the handler sees last.
    EXPECT_EQ(seen.sector, last);
    EXPECT_EQ(seen.count, 0u);
    EXPECT_EQ(CdRom_PollReady(), 0);
}

TEST_F(MountTest, DiscReadHandlersMayChangeTheBytes) {
    auto built = Build(DefaultTree());
    ASSERT_TRUE(built->ok);
    ASSERT_EQ(Mount(&built->disc), 0);
    fakes::ModsMock mods;
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_DISC_READ, _)).WillOnce([](int32_t, void* p) {
        auto* read = static_cast<VnHookDiscRead*>(p);
        EXPECT_EQ(read->sector, 2u);
        EXPECT_EQ(read->count, 1u);
        // The handler changes the first byte through the payload, and the caller must find 0xAB in
        // its own buffer once the read is polled. Handlers thus run after the sector's bytes are
        // in place.
        read->data[0] = 0xAB;
        return 1;
    });
    uint8_t sector[2048];
    ASSERT_EQ(CdRom_ReadSectorsFromLba(g_GameState.vn_image_base_lba + 2, sector, 1), 1);
    EXPECT_EQ(CdRom_PollReady(), 0);
    EXPECT_EQ(sector[0], 0xAB);
}

// The request callbacks below are lambdas without captures, so the disc asked for and the disc to
// hand over pass through these two variables.
int s_requested;
VnDisc* s_supplied;

TEST_F(MountTest, SwitchingDiscsAsksTheHostForAMissingOne) {
    GameTree one = DefaultTree();
    GameTree two = DefaultTree();
    two.disc1 = false;
    two.disc2 = true;
    auto disc1 = Build(one);
    auto disc2 = Build(two);
    ASSERT_TRUE(disc1->ok && disc2->ok);
    // Slot 0 belongs to disc 1 and slot 1 to disc 2. Slot 1 stays empty here so that the switch to
    // disc 2 has to ask the host.
    g_CdImageVolumes[0] = &disc1->disc;
    ASSERT_EQ(Mount(&disc1->disc), 0);

    // Disc numbers other than 1 and 2 are refused with the same -4 as a disc that can't be had.
    EXPECT_EQ(Render_InitDisplayLists(0), -4);
    EXPECT_EQ(Render_InitDisplayLists(3), -4);
    EXPECT_EQ(Render_InitDisplayLists(2), -4);  // no callback

    s_requested = 0;
    // This host is asked but declines by returning 0. The switch then fails and the mounted disc
    // must stay bound.
    g_CdImageRequest = [](int disc) {
        s_requested = disc;
        return 0;
    };
    EXPECT_EQ(Render_InitDisplayLists(2), -4);
    EXPECT_EQ(s_requested, 2);
    EXPECT_EQ(g_CdImage, &disc1->disc);

    s_supplied = &disc2->disc;
    // This host fills the slot before it returns 1. The switch takes the disc from the slot, so
    // returning 1 without filling it would not supply anything.
    g_CdImageRequest = [](int disc) {
        s_requested = disc;
        g_CdImageVolumes[1] = s_supplied;
        return 1;
    };
    EXPECT_EQ(Render_InitDisplayLists(2), 0);
    EXPECT_EQ(g_CdImage, &disc2->disc);
    // The switch includes a mount, so the stored identity changes with the disc: 2 now that disc 2
    // is bound.
    EXPECT_EQ(g_GameState.display_list_modes, 2);
    EXPECT_EQ(Render_InitDisplayLists(1), 0);
    EXPECT_EQ(g_CdImage, &disc1->disc);

    // A single image kept by the host: the wrong disc is -4.
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    // The supplying callback from above is still installed, but with both slots empty the switch
    // fails and leaves disc 1 bound.
    EXPECT_EQ(Render_InitDisplayLists(2), -4);
    EXPECT_EQ(g_CdImage, &disc1->disc);
}

// The field's tests draw with the software rasterizer unless the run names
// another renderer: the GL renderer started on the test's thread leaves the
// GL driver's dynamic thread-local blocks there, which the leak check at
// exit misreads now and then.
TEST_F(MountTest, TestsDrawWithTheSoftwareRasterizerUnlessTheRunNamesAnother) {
    const char* named = std::getenv("LUMO_HEADLESS");
    ASSERT_NE(named, nullptr) << "the renderer is left to the environment";
    // VSync comes before the window check, so a window opened by the first frame wait would be
    // found.
    VSync(0);
    // The window check applies to the value "1" alone; with any other value the run has named its
    // own renderer and a window may exist.
    if (std::strcmp(named, "1") == 0) {
        EXPECT_EQ(Lumo_GetWindow_SDL3(), nullptr);
    }
}

TEST_F(MountTest, TitleDataIsReadIntoTheLoadBuffer) {
    // The memory layout is set up before the load, which writes into g_StrFileDirBuffer.
    Boot_InitMemoryLayout();
    GameTree tree = DefaultTree();
    // Three sectors make 6144 bytes, all of which are compared with the fixture's bytes for the
    // same resource.
    tree.sectors[70] = 3;
    auto built = Build(tree);
    ASSERT_TRUE(built->ok);
    ASSERT_EQ(Mount(&built->disc), 0);
    g_GameState.flags = 0xFF;
    EXPECT_EQ(CdRom_LoadInitialImage(), 0);
    // From 0xFF the load leaves 0x0F: it clears bits 4 to 7 and keeps the low four.
    EXPECT_EQ(g_GameState.flags, 0x0Fu);
    const auto expected = fieldtest::ResourceBytes(70, 3);
    EXPECT_EQ(std::memcmp(g_StrFileDirBuffer, expected.data(), expected.size()), 0);
    EXPECT_EQ(g_GameState.scene_audio.banks[0], -1);

    // Sizes of 0 and 257 sectors are refused by the load, not by the mount, which still returns 0
    // for both images. 257 sectors would be 526336 bytes.
    for (uint32_t sectors : {0u, 257u}) {
        GameTree bad = DefaultTree();
        bad.sectors[70] = sectors;
        auto disc = Build(bad);
        ASSERT_TRUE(disc->ok);
        ASSERT_EQ(Mount(&disc->disc), 0);
        EXPECT_EQ(CdRom_LoadInitialImage(), -3) << sectors;
    }
}

}  // namespace
