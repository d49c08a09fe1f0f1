// Scene codes, keyed lookups in data blocks and the resident data load.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "game_disc_fixture.h"
#include "orka_fake.h"
#include "text/scene_code.h"

namespace {

struct CodeCase {
    uint32_t code;
    const char* text;
    int32_t map_number;
    int32_t decoded;
};

TEST(SceneCode, KnownCodesEncodeParseAndNumber) {
    const CodeCase cases[] = {
        {0xA9400048u, "M5000I", 0, 5000},     // title: map number 0, no room
        {0xAA108448u, "M8888I", 888, 8888},   // boot display
        {0xA8000048u, "M0000I", 0, 0},        // travel map
        {0xA80830C8u, "M0431I", 431, 431},    // first room of a new game
    };
    for (const CodeCase& c : cases) {
        char text[8] = "xxxxxxx";
        EXPECT_EQ(Text_EncodeBase32(text, c.code), 0);
        EXPECT_STREQ(text, c.text);
        std::string lower = c.text;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Text_ParseBase32Id(lower.c_str()), c.code) << c.text;
        EXPECT_EQ(Text_ParseMapNumber(c.text), c.map_number) << c.text;
        EXPECT_EQ(Text_DecodeBase32(c.code), c.decoded) << c.text;
    }
}

// Every letter of the alphabet parses back to its own digit in every place.
TEST(SceneCode, EveryCharacterRoundTripsInEveryPlace) {
    for (uint32_t digit = 0; digit < 32; ++digit) {
        for (int place = 0; place < 6; ++place) {
            const uint32_t code = digit << (27 - 5 * place);
            char text[7];
            Text_EncodeBase32(text, code);
            for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(Text_ParseBase32Id(text), code) << digit << " at " << place;
        }
    }
}

using fieldtest::Block;

constexpr uint32_t kBlockBytes = 4096;  // a Block's size

TEST(KeyedLookup, FirstRecordOfAKeyWinsAndMissingKeysAreNull) {
    Block b;
    b.List(8, {{4, 1000, 0x11111111}, {4, 1100, 0x22222222}, {4, 1200, 0x22222222}});
    b.List(48, {{4, 1300, 0x00070000}, {4, 1400, 0x00090000}, {4, 1500, 0x00070000}});
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x22222222, kBlockBytes), b.at(1100));
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x11111111, kBlockBytes), b.at(1000));
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x33333333, kBlockBytes), nullptr);
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 7, kBlockBytes), b.at(1300));
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 9, kBlockBytes), b.at(1400));
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 8, kBlockBytes), nullptr);
    EXPECT_EQ(Asset_FindTable08ByU32Key(nullptr, 1, kBlockBytes), nullptr);
}

TEST(KeyedLookup, SoundEffectsAreKeptCopies) {
    Block room;
    room.List(44, {{8, 2000, 0x00050000}, {7, 2100, 0x00060000}, {16, 2200, 0x00080000}});
    for (int i = 0; i < 16; ++i) room.bytes[2000 + i] = uint8_t(i + 1), room.bytes[2200 + i] = uint8_t(0x80 + i);
    room.Put32(2004, 0xFFFFFFFFu);  // no parts
    room.Put32(2204, 0);            // both parts at the start of the code
    void* first = Asset_FindTable2CByU16Key(room.bytes.data(), 5, kBlockBytes);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, room.at(2000));
    EXPECT_EQ(std::memcmp(first, room.at(2000), 8), 0);
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 5, kBlockBytes), first);
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 6, kBlockBytes), nullptr);  // 7 bytes: too short
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 4, kBlockBytes), nullptr);

    // The copy outlives the room: a new room's bytes under the same key give
    // a new copy, and the old one is unchanged.
    std::vector<uint8_t> old_room = room.bytes;
    room.bytes[2000] = 0x55;
    void* second = Asset_FindTable2CByU16Key(room.bytes.data(), 5, kBlockBytes);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(static_cast<uint8_t*>(first)[0], 1);
    EXPECT_EQ(static_cast<uint8_t*>(second)[0], 0x55);
    std::fill(room.bytes.begin(), room.bytes.end(), 0xCC);
    EXPECT_EQ(std::memcmp(first, old_room.data() + 2000, 8), 0);
}

// The bounded lookups on a 4096-byte block whose lists or records reach past
// it: a record that would leave the block finds nothing (before the bound,
// the effect copy read and the returned pointers ran outside the block).
struct BoundCase {
    const char* name;
    uint32_t list_word;                   // 0: the list as Block::List writes it
    std::array<uint32_t, 3> record;       // size, source, key word
    bool found;
};

TEST(KeyedLookup, BoundedLookupsFindNothingOutsideTheirBlock) {
    constexpr uint32_t kBytes = 4096;
    const BoundCase cases[] = {
        {"inside", 0, {16, 4000, 0x00050000}, true},
        {"ends at the block's end", 0, {96, 4000, 0x00050000}, true},
        {"effect one byte past the end", 0, {97, 4000, 0x00050000}, false},
        {"source past the end", 0, {8, 0xFFFFF0, 0x00050000}, false},
        {"size near 16 MiB", 0, {0xFFFFFF, 16, 0x00050000}, false},
        {"list offset past the end", 1u << 22 | 0x3FFFF0, {8, 100, 0x00050000}, false},
        {"list count past the end", 1000u << 22 | 128, {8, 100, 0x00050000}, false},
    };
    for (const BoundCase& c : cases) {
        for (uint32_t dir : {44u, 48u}) {
            Block b;
            b.List(dir, {c.record});
            if (c.list_word) b.Put32(64 + dir, c.list_word);
            for (uint32_t i = 4000; i < kBytes; ++i) b.bytes[i] = uint8_t(i);
            // Effects in the block start their first part at their code.
            if (c.record[1] + 8 <= kBytes) {
                b.Put32(c.record[1] + 4, 0xFFFF0000u);
            }
            void* found = dir == 44 ? Asset_FindTable2CByU16Key(b.bytes.data(), 5, kBytes)
                                    : Asset_FindTable30ByU16Key(b.bytes.data(), 5, kBytes);
            // The tracks' records carry no size: only where they start counts.
            const bool expect = dir == 48 && !c.list_word ? c.record[1] < kBytes : c.found;
            EXPECT_EQ(found != nullptr, expect) << c.name << " at directory byte " << dir;
            if (found && dir == 44) {
                EXPECT_EQ(std::memcmp(found, b.at(c.record[1]), c.record[0]), 0) << c.name;
            } else if (found) {
                EXPECT_EQ(found, b.at(c.record[1])) << c.name;
            }
        }
    }
    // A directory offset past the end finds nothing either.
    Block b;
    b.List(44, {{8, 200, 0x00050000}});
    b.Put32(4, kBytes);
    EXPECT_EQ(Asset_FindTable2CByU16Key(b.bytes.data(), 5, kBytes), nullptr);
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 5, kBytes), nullptr);
}

// An effect's part offsets start the driver's tracks inside its code: one
// that starts past the code is refused (it would run bytes past the copy).
TEST(KeyedLookup, EffectPartsMustStartInsideTheirCode) {
    struct PartCase {
        const char* name;
        uint32_t size;
        uint16_t first, second;
        bool found;
    };
    const PartCase cases[] = {
        {"both parts at the code", 24, 0, 0, true},
        {"no parts", 8, 0xFFFF, 0xFFFF, true},
        {"second part at the last code byte", 24, 0xFFFF, 15, true},
        {"second part at the code's end", 24, 0, 16, false},
        {"first part far past", 24, 0x7000, 0xFFFF, false},
        {"a part in an effect without code", 8, 0, 0xFFFF, false},
    };
    constexpr uint32_t kBytes = 4096;
    for (const PartCase& c : cases) {
        Block b;
        b.List(44, {{c.size, 2000, 0x00050000}});
        b.Put32(2004, uint32_t(c.first) | uint32_t(c.second) << 16);
        EXPECT_EQ(Asset_FindTable2CByU16Key(b.bytes.data(), 5, kBytes) != nullptr, c.found) << c.name;
    }
}

// The bound the game's callers pass: the room block's, the resident sound
// table's, the rest of a work area, or nothing for memory the game does not
// hold.
TEST(KeyedLookup, BlockBytesOfTheGamesBlocks) {
    fieldtest::ResetProcessState();
    Boot_InitGameState();
    Vn1GameState& gs = g_GameState;
    EXPECT_EQ(Asset_DataBlockBytes(gs.loaded_scene_archive), kLoadedSceneArchiveBytes);
    EXPECT_EQ(Asset_DataBlockBytes(gs.sound_table_handles[0]), kResidentSoundTableBytes);
    EXPECT_EQ(Asset_DataBlockBytes(gs.bank_asset_source), kBootWorkAreaBytes);
    EXPECT_EQ(Asset_DataBlockBytes(g_BootWorkArea + 100), kBootWorkAreaBytes - 100);
    uint8_t elsewhere[16];
    EXPECT_EQ(Asset_DataBlockBytes(elsewhere), 0u);
    EXPECT_EQ(Asset_DataBlockBytes(nullptr), 0u);
    Block b;
    b.List(44, {{8, 200, 0x00050000}});
    EXPECT_EQ(Asset_FindTable2CByU16Key(b.bytes.data(), 5, Asset_DataBlockBytes(b.bytes.data())), nullptr);
    fieldtest::ResetProcessState();
}

// The sizes the sound driver is given for the blocks it is handed: it keeps
// their tracks inside them.
TEST(KeyedLookup, SoundBlockBytesOfTheBlocksTheDriverIsHanded) {
    fieldtest::ResetProcessState();
    Boot_InitGameState();
    Vn1GameState& gs = g_GameState;
    Block room;
    room.List(44, {{24, 2000, 0x00050000}});
    room.Put32(2004, 0);  // both parts at the start of the code
    const void* effect = Asset_FindTable2CByU16Key(room.bytes.data(), 5, kBlockBytes);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Asset_SoundBlockBytes(effect), 24u);
    EXPECT_EQ(Asset_SoundBlockBytes(gs.bank_work_base), 5120u);
    EXPECT_EQ(Asset_SoundBlockBytes(gs.bank_work_end), 5120u);
    const uint8_t* table = static_cast<uint8_t*>(gs.loaded_scene_archive) + 100;
    EXPECT_EQ(Asset_SoundBlockBytes(table), Asset_DataBlockBytes(table));
    EXPECT_NE(Asset_SoundBlockBytes(table), 0u);
    EXPECT_EQ(Asset_SoundBlockBytes(room.bytes.data() + 2000), 0u);  // the room's bytes are not a block the game holds
    EXPECT_EQ(Asset_SoundBlockBytes(nullptr), 0u);
    fieldtest::ResetProcessState();
}

TEST(KeyedLookup, RoomEffectImagePage) {
    Block room;
    // Images keyed 0x73DECD80, +4, +8: byte 3 the type, word 8 the rectangle.
    auto rect = [](uint32_t x, uint32_t y) { return y << 21 | x << 10 | 16; };
    room.List(8, {{20, 1000, kRoomEffectImageKey}, {20, 1100, kRoomEffectImageKey + 4}, {20, 1200, kRoomEffectImageKey + 8}});
    room.bytes[1000 + 3] = 1, room.Put32(1008, rect(832, 256));
    room.bytes[1100 + 3] = 2, room.Put32(1108, rect(640, 0));
    room.bytes[1200 + 3] = 2, room.Put32(1208, rect(832, 0));
    g_GameState.loaded_scene_archive = room.bytes.data();
    EXPECT_EQ(Asset_SearchByKeyType(1), 0);
    EXPECT_EQ(Asset_SearchByKeyType(2), 1);
    EXPECT_EQ(Asset_SearchByKeyType(3), -1);
    g_GameState.loaded_scene_archive = nullptr;
}

class ResidentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldtest::ResetProcessState();
        Boot_InitGameState();
    }
    void TearDown() override { fieldtest::ResetProcessState(); }
    std::unique_ptr<fieldtest::BuiltDisc> Mounted(const fieldtest::GameTree& tree) {
        return fieldtest::BuildAndMount(tree);
    }
};

TEST_F(ResidentTest, LoadsThePackTheStartupBlobAndTheSoundTable) {
    fieldtest::GameTree tree = fieldtest::DefaultTree();
    // The blob holds its two keyed tables.
    Block blob;
    blob.List(8, {{4, 3000, 0x57D40D84}, {4, 3100, 0x57D41D84}});
    blob.bytes.resize(34 * 2048);
    tree.contents[3] = blob.bytes;
    auto built = Mounted(tree);
    Orka_SetBlockBytesSource(nullptr);
    ASSERT_EQ(Scene_LoadSceneData(), 0);
    // The sound driver learns the size of every block the game hands it.
    EXPECT_EQ(fakes::InstalledBlockBytesSource(), &Asset_SoundBlockBytes);
    Orka_SetBlockBytesSource(nullptr);

    const auto pack = fieldtest::ResourceBytes(2, 16);
    EXPECT_EQ(std::memcmp(&g_ResidentDataPack, pack.data(), pack.size()), 0);
    EXPECT_EQ(std::memcmp(g_StartupResourceBlob, blob.bytes.data(), sizeof g_StartupResourceBlob), 0);
    EXPECT_EQ(g_GameState.startup_resource_blob, g_StartupResourceBlob);
    EXPECT_EQ(g_GameState.startup_resource_tables[0], g_StartupResourceBlob + 3000);
    EXPECT_EQ(g_GameState.startup_resource_tables[1], g_StartupResourceBlob + 3100);
    const auto table = fieldtest::ResourceBytes(7, 3);
    EXPECT_EQ(std::memcmp(g_GameState.sound_table_handles[0], table.data(), kResidentSoundTableBytes), 0);
}

// The effect images among the start-up tables are uploaded whole, so each
// table's size is kept with it: what its record declares, cut to the blob.
TEST_F(ResidentTest, StartupTablesKeepTheirSizes) {
    fieldtest::GameTree tree = fieldtest::DefaultTree();
    Block blob;
    blob.bytes.resize(34 * 2048);
    blob.List(8, {{32768, 3000, 0x57D40D84}, {40000, 60000, 0x57D41D84}});
    tree.contents[3] = blob.bytes;
    auto built = Mounted(tree);
    ASSERT_EQ(Scene_LoadSceneData(), 0);
    Orka_SetBlockBytesSource(nullptr);
    EXPECT_EQ(g_StartupResourceTableBytes[0], 32768u);
    EXPECT_EQ(g_StartupResourceTableBytes[1], kStartupResourceBlobBytes - 60000);
}

TEST(KeyedLookup, FoundTablesReportTheirBytesWithinTheBlock) {
    Block b;
    b.List(8, {{256, 1000, 0x11111111}, {9999, 1100, 0x22222222}, {4, 5000, 0x33333333}});
    struct Case {
        uint32_t key;
        bool found;
        uint32_t bytes;
    };
    for (const Case& c : {Case{0x11111111, true, 256}, Case{0x22222222, true, kBlockBytes - 1100},
                          Case{0x33333333, false, 0}, Case{0x44444444, false, 0}}) {
        uint32_t bytes = 12345;
        EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), c.key, kBlockBytes, &bytes) != nullptr, c.found)
            << std::hex << c.key;
        EXPECT_EQ(bytes, c.bytes) << std::hex << c.key;
    }
}

TEST_F(ResidentTest, RangeChecksGiveMinusTen) {
    struct Case {
        const char* name;
        int resource;
        uint32_t sectors;
        int result;
    } cases[] = {
        {"empty pack", 2, 0, -10},         {"pack of 17 sectors", 2, 17, -10},
        {"blob of 33 sectors", 3, 33, -10}, {"blob of 34 sectors", 3, 34, 0},
        {"blob of 65 sectors", 3, 65, -10}, {"empty instrument bank", 6, 0, -10},
        {"bank of 65 sectors", 6, 65, -10}, {"sound table of 2 sectors", 7, 2, -10},
    };
    for (const Case& c : cases) {
        fieldtest::GameTree tree = fieldtest::DefaultTree();
        tree.sectors[c.resource] = c.sectors;
        auto built = Mounted(tree);
        EXPECT_EQ(Scene_LoadSceneData(), c.result) << c.name;
    }
    auto built = Mounted(fieldtest::DefaultTree());
    g_GameState.scene_load_scratch = nullptr;
    EXPECT_EQ(Scene_LoadSceneData(), -10);
}

TEST_F(ResidentTest, AFailedReadGivesItsCode) {
    auto built = Mounted(fieldtest::DefaultTree());
    // A read left unpolled refuses the first read of the load.
    uint8_t sector[2048];
    ASSERT_EQ(CdRom_ReadSectorsFromLba(g_GameState.vn_image_base_lba, sector, 1), 1);
    EXPECT_EQ(Scene_LoadSceneData(), -1);
    CdRom_PollReady();
    // Reads complete inside the call, so an image that can no longer be read
    // fails the start of the read.
    vn_disc_close(&built->disc);
    EXPECT_EQ(Scene_LoadSceneData(), -1);
}

}  // namespace

namespace {

TEST_F(ResidentTest, RefusedInstrumentBankIsMinusNine) {
    auto built = Mounted(fieldtest::DefaultTree());
    fakes::OrkaMock orka;
    EXPECT_CALL(orka, Spu_UploadSampleBlockBlocking(g_GameState.scene_load_scratch, ::testing::_))
        .WillOnce([](const void* block, int32_t) {
            // The bank reaches the driver as read from range 6..7.
            EXPECT_EQ(std::memcmp(block, fieldtest::ResourceBytes(6, 1).data(), 2048), 0);
            return -1;
        });
    EXPECT_EQ(Scene_LoadSceneData(), -9);
}

// The bank is checked against the bytes read before it goes to the driver: a
// refused bank is -9 with nothing uploaded and the sound table left unread.
TEST_F(ResidentTest, BankCheckDecidesTheUpload) {
    struct Case {
        const char* name;
        uint32_t bank_sectors;
        int32_t check;
        int result;
    } const cases[] = {
        {"accepted", 1, 0, 0},
        {"accepted, 3 sectors", 3, 0, 0},
        {"refused", 1, -1, -9},
        {"refused, 3 sectors", 3, -1, -9},
        {"refused with another code", 2, -7, -9},
    };
    for (const Case& c : cases) {
        fieldtest::GameTree tree = fieldtest::DefaultTree();
        tree.sectors[6] = c.bank_sectors;
        auto built = Mounted(tree);
        std::memset(g_GameState.sound_table_handles[0], 0xEE, kResidentSoundTableBytes);
        fakes::ClearLog();
        fakes::OrkaMock orka;
        EXPECT_CALL(orka, Spu_CheckSampleBlock(g_GameState.scene_load_scratch, c.bank_sectors * 2048))
            .WillOnce([&c](const void* block, uint32_t) {
                EXPECT_EQ(std::memcmp(block, fieldtest::ResourceBytes(6, c.bank_sectors).data(), c.bank_sectors * 2048),
                          0)
                    << c.name;
                return c.check;
            });
        EXPECT_CALL(orka, Spu_UploadSampleBlockBlocking(::testing::_, ::testing::_)).Times(c.check < 0 ? 0 : 1);
        EXPECT_EQ(Scene_LoadSceneData(), c.result) << c.name;
        const auto uploads = fakes::LogOnly({"Spu_UploadSampleBlockBlocking"});
        EXPECT_EQ(uploads.size(), c.check < 0 ? 0u : 1u) << c.name;
        const auto table = fieldtest::ResourceBytes(7, 3);
        const bool table_read =
            std::memcmp(g_GameState.sound_table_handles[0], table.data(), kResidentSoundTableBytes) == 0;
        EXPECT_EQ(table_read, c.result == 0) << c.name;
    }
}

// Effects play from the room block or from the resident sound table, as kept
// copies; a missing effect is -1 without a driver command.
TEST_F(ResidentTest, PositionalEffectsPlayKeptCopies) {
    Block room, resident;
    room.List(44, {{8, 1000, 0x00210000}});
    resident.List(44, {{12, 1000, 0x00220000}});
    room.bytes[1000] = 0x11;
    room.Put32(1004, 0xFFFFFFFFu);  // no parts
    resident.bytes[1000] = 0x22;
    resident.bytes.resize(kResidentSoundTableBytes);
    g_GameState.loaded_scene_archive = room.bytes.data();
    std::memcpy(g_GameState.sound_table_handles[0], resident.bytes.data(), kResidentSoundTableBytes);
    fakes::OrkaMock orka;
    std::vector<uint8_t> played;
    EXPECT_CALL(orka, Orka_Cmd_24(::testing::_, 7u, ::testing::_, ::testing::_))
        .Times(2)
        .WillRepeatedly([&](void* block, uint32_t, int32_t, int32_t) {
            played.push_back(*static_cast<uint8_t*>(block));
            return 3;
        });
    EXPECT_EQ(Asset_Find08w(0x21, 7, 0, 0, 0), 3);
    EXPECT_EQ(Asset_Find08Alt(0x22, 7, 0, 0, 0), 3);
    EXPECT_EQ(Asset_Find08w(0x22, 7, 0, 0, 0), -1);
    EXPECT_EQ(played, (std::vector<uint8_t>{0x11, 0x22}));
    g_GameState.loaded_scene_archive = nullptr;
}

// An effect of the resident sound table whose bytes run past the table's
// 5120 bytes (a damaged disc) is missing: -1 and no driver command.
TEST_F(ResidentTest, ResidentEffectPastTheTableIsMissing) {
    Block resident;
    resident.List(44, {{8, 5112, 0x00220000}, {9, 5112, 0x00230000}, {8, 0xFFFF00, 0x00240000}});
    resident.bytes.resize(kResidentSoundTableBytes);
    resident.Put32(5116, 0xFFFFFFFFu);  // an effect of no parts
    std::memcpy(g_GameState.sound_table_handles[0], resident.bytes.data(), kResidentSoundTableBytes);
    fakes::OrkaMock orka;
    EXPECT_CALL(orka, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_)).Times(1).WillOnce(
        ::testing::Return(3));
    EXPECT_EQ(Asset_Find08Alt(0x22, 7, 0, 0, 0), 3) << "the table's last 8 bytes";
    EXPECT_EQ(Asset_Find08Alt(0x23, 7, 0, 0, 0), -1) << "one byte past the table";
    EXPECT_EQ(Asset_Find08Alt(0x24, 7, 0, 0, 0), -1) << "far past the table";
}

}  // namespace
