// Scene codes, keyed lookups in data blocks and the resident data load.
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

TEST(KeyedLookup, FirstRecordOfAKeyWinsAndMissingKeysAreNull) {
    Block b;
    b.List(8, {{4, 1000, 0x11111111}, {4, 1100, 0x22222222}, {4, 1200, 0x22222222}});
    b.List(48, {{4, 1300, 0x00070000}, {4, 1400, 0x00090000}, {4, 1500, 0x00070000}});
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x22222222), b.at(1100));
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x11111111), b.at(1000));
    EXPECT_EQ(Asset_FindTable08ByU32Key(b.bytes.data(), 0x33333333), nullptr);
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 7), b.at(1300));
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 9), b.at(1400));
    EXPECT_EQ(Asset_FindTable30ByU16Key(b.bytes.data(), 8), nullptr);
    EXPECT_EQ(Asset_FindTable08ByU32Key(nullptr, 1), nullptr);
}

TEST(KeyedLookup, SoundEffectsAreKeptCopies) {
    Block room;
    room.List(44, {{8, 2000, 0x00050000}, {7, 2100, 0x00060000}, {16, 2200, 0x00080000}});
    for (int i = 0; i < 16; ++i) room.bytes[2000 + i] = uint8_t(i + 1), room.bytes[2200 + i] = uint8_t(0x80 + i);
    void* first = Asset_FindTable2CByU16Key(room.bytes.data(), 5);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, room.at(2000));
    EXPECT_EQ(std::memcmp(first, room.at(2000), 8), 0);
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 5), first);
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 6), nullptr);  // 7 bytes: too short
    EXPECT_EQ(Asset_FindTable2CByU16Key(room.bytes.data(), 4), nullptr);

    // The copy outlives the room: a new room's bytes under the same key give
    // a new copy, and the old one is unchanged.
    std::vector<uint8_t> old_room = room.bytes;
    room.bytes[2000] = 0x55;
    void* second = Asset_FindTable2CByU16Key(room.bytes.data(), 5);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(static_cast<uint8_t*>(first)[0], 1);
    EXPECT_EQ(static_cast<uint8_t*>(second)[0], 0x55);
    std::fill(room.bytes.begin(), room.bytes.end(), 0xCC);
    EXPECT_EQ(std::memcmp(first, old_room.data() + 2000, 8), 0);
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
    ASSERT_EQ(Scene_LoadSceneData(), 0);

    const auto pack = fieldtest::ResourceBytes(2, 16);
    EXPECT_EQ(std::memcmp(&g_ResidentDataPack, pack.data(), pack.size()), 0);
    EXPECT_EQ(std::memcmp(g_StartupResourceBlob, blob.bytes.data(), sizeof g_StartupResourceBlob), 0);
    EXPECT_EQ(g_GameState.startup_resource_blob, g_StartupResourceBlob);
    EXPECT_EQ(g_GameState.startup_resource_tables[0], g_StartupResourceBlob + 3000);
    EXPECT_EQ(g_GameState.startup_resource_tables[1], g_StartupResourceBlob + 3100);
    const auto table = fieldtest::ResourceBytes(7, 3);
    EXPECT_EQ(std::memcmp(g_GameState.sound_table_handles[0], table.data(), kResidentSoundTableBytes), 0);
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

}  // namespace
