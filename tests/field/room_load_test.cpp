// Room loading: the three blocks read from a data image, the checks that
// refuse a room (-1, -2, -3) with the previous room kept, the commit into the
// game state and the class tables, the module resets, the texture page and
// the bank change; a mutation run over a room; the synthetic disc's rooms.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../drive_image_fixture.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "game_disc_fixture.h"
#include "libgpu/libgpu.h"
#include "platform/render/software_rasterizer.h"
#include "pm/process_manager.h"
#include "room_lib/barrage_attacks.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/standin_calls.h"
#include "room_m273_liberty/room_m273.h"
#include "scene_e08_skytower/scene_e08.h"
#include "scene_e18_cruiser/scene_e18.h"
#include "scene_e20_cruiser/scene_e20.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"
#include "scene/room_load.h"
#include "scene/room_native_tables.h"
#include "scene_e19_cruiser/scene_e19_internal.h"
#include "script/script.h"
#include "text/scene_code.h"

// Module state of the library's effect classes that a binding clears.
extern RoomFxSpritePacket g_RoomMotionGlyph;
extern FieldActor* g_RoomGlowOrbOwner;

namespace roomloadtest {
namespace {

constexpr uint32_t kSector = 2048;

void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
uint32_t Get32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t GetS32(const void* p) { return int32_t(Get32(p)); }

// Where the test room keeps its pieces (room block of two sectors, directory at 64).
enum : uint32_t {
    kDir = 64,
    kGeometryAt = 2048,
    kTaskAt = 2400,
    kTaskDataAt = 2500,
    kRootAt = 2600,
    kRowAt = 2604,
    kResourceAt = 2608,
    kTrack1At = 2700,
    kTrack2At = 2710,
};

// Geometry: one control entry with two slots, two layer entries (the second
// with two primitives), one 52-byte record. Declared size 268.
std::vector<uint8_t> Geometry() {
    std::vector<uint8_t> g(268);
    Put32(g, 0, 268);
    Put16(g, 4, 1);    // control entries
    Put16(g, 6, 2);    // layer entries
    Put16(g, 10, 1);   // 52-byte records
    Put32(g, 16, 60);  // ctrl_offset
    Put32(g, 20, 80);  // entry_offset
    Put32(g, 28, 216); // entry_offset_1C
    Put32(g, 60, 2 << 8);  // two slots
    Put32(g, 72, 16);      // slot list at 76
    Put16(g, 76, 0x0100);  // layer 0
    Put16(g, 78, 0x0201);  // layer 1
    for (uint32_t i = 0; i < 48; ++i) g[80 + i] = uint8_t(i + 1), g[136 + i] = uint8_t(0x80 + i);
    Put16(g, 80 + 38, 0);
    Put16(g, 136 + 38, 2);
    Put32(g, 136 + 40, 192 - 136);  // positions at 192
    Put32(g, 136 + 44, 200 - 136);  // texture records at 200
    return g;
}

struct Room {
    std::vector<uint8_t> scratch = std::vector<uint8_t>(kSector);
    std::vector<uint8_t> texture = std::vector<uint8_t>(kSector);
    std::vector<uint8_t> room = std::vector<uint8_t>(2 * kSector);
    uint32_t next = 128;  // where the next record list goes

    Room() {
        for (auto* b : {&scratch, &texture, &room}) Put32(*b, 4, kDir);
        const std::vector<uint8_t> g = Geometry();
        std::memcpy(&room[kGeometryAt], g.data(), g.size());
        const uint32_t task[4] = {12, 1, 12, 0};
        std::memcpy(&room[kTaskAt], task, sizeof task);
        List(20, {{16, kTaskAt, 0}});
        List(24, {{0, kTaskDataAt, 0}});
        List(28, {{uint32_t(g.size()), kGeometryAt, 0}});
    }
    // A list of 12-byte records {bytes 0-3, bytes 4-7, bytes 8-11}.
    void List(uint32_t dir, const std::vector<std::array<uint32_t, 3>>& records) {
        Put32(room, kDir + dir, uint32_t(records.size()) << 22 | next);
        for (const auto& r : records) {
            Put32(room, next, r[0]);
            Put32(room, next + 4, r[1]);
            Put32(room, next + 8, r[2]);
            next += 12;
        }
    }
    // A list of 8-byte records {bytes 0-3, bytes 4-7}.
    void ShortList(uint32_t dir, const std::vector<std::array<uint32_t, 2>>& records) {
        Put32(room, kDir + dir, uint32_t(records.size()) << 22 | next);
        for (const auto& r : records) {
            Put32(room, next, r[0]);
            Put32(room, next + 4, r[1]);
            next += 8;
        }
    }
    void Scripts(const std::vector<std::pair<uint32_t, uint32_t>>& slotAddress) {
        std::vector<std::array<uint32_t, 3>> r;
        for (auto [slot, address] : slotAddress) r.push_back({0, slot << 24, address});
        List(4, r);
    }
    std::vector<uint8_t> Image() const {
        std::vector<uint8_t> out = scratch;
        out.insert(out.end(), texture.begin(), texture.end());
        out.insert(out.end(), room.begin(), room.end());
        return out;
    }
};

uint32_t Code(int map) {
    char text[8];
    std::snprintf(text, sizeof text, "m%04di", map);
    return Text_ParseBase32Id(text);
}

SceneRoomSectorRange Range(uint32_t start, uint32_t scratch, uint32_t texture, uint32_t room) {
    return {start, scratch | texture << 8 | room << 20};
}

class RoomLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldtest::ResetProcessState();
        fieldtest::UseSoftwareRasterizer();
        Boot_InitMemoryLayout();
        std::memcpy(savedRanges, g_RoomSectorTable, sizeof savedRanges);
        std::memcpy(savedMarks, g_VnImageSectorTable, sizeof savedMarks);
        std::memcpy(savedHandlers, g_PmCmdHandlerArray, sizeof savedHandlers);
        std::memcpy(savedPrograms, g_FieldFxTaskPrograms, sizeof savedPrograms);
        std::memset(g_RoomSectorTable, 0, sizeof savedRanges);
        std::memset(g_OrkaVoiceBankEntries, 0, sizeof g_OrkaVoiceBankEntries);
        Scene_ResetRoomLoader();
        RoomLib_StandInCalls().clear();
    }
    void TearDown() override {
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc);
        Scene_ResetRoomLoader();
        std::memcpy(g_RoomSectorTable, savedRanges, sizeof savedRanges);
        std::memcpy(g_VnImageSectorTable, savedMarks, sizeof savedMarks);
        std::memcpy(g_PmCmdHandlerArray, savedHandlers, sizeof savedHandlers);
        std::memcpy(g_FieldFxTaskPrograms, savedPrograms, sizeof savedPrograms);
        fieldtest::ResetProcessState();
    }

    // The data image: `bytes` served from sector 0 of a plain 2048-byte image.
    void Serve(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(testdrive::BindPlainImage(&disc, bytes)); }
    // `room` as map `map`, the only thing in the data image.
    void Install(int map, const Room& room) {
        const std::vector<uint8_t> image = room.Image();
        Serve(image);
        g_RoomSectorTable[map - 1] = Range(0, 1, 1, 2);
    }

    // The state a refused load must leave alone.
    struct Kept {
        void* bankSlot;
        void* geometry;
        const PmCommand* handler70;
        const FieldFxTaskProgram* program30;
        void* taskBlock;
        RelocBlock* scripts;
        uint8_t bank;
        uint8_t roomType;
        bool operator==(const Kept&) const = default;
    };
    static Kept Now() {
        const Vn1GameState& gs = g_GameState;
        return {gs.bank_slots[2], gs.geometry_state, g_PmCmdHandlerArray[70], g_FieldFxTaskPrograms[30],
                gs.bank_reset_944, g_SceneDataTable1, gs.requested_entity_bank, gs.room_type};
    }

    // A room of map 14 with one class and one task program, bank records,
    // field resources, samples, tracks and streams.
    static Room FullRoom() {
        Room r;
        r.room[kDir + 1] = 12;  // entity bank
        r.room[kDir + 3] = 6;   // room type
        r.Scripts({{70, 0x8019316C}, {115, 0x80193250}});
        r.List(12, {{0, 2u << 24 | kRootAt, 0}});
        r.List(16, {{0, 47u << 24 | kRowAt, 3u << 24}});
        r.ShortList(32, {{0, 2u << 24 | kResourceAt}});
        r.List(44, {{0x20u << 24, 1u << 24, 0x0103u << 16}, {0x20u << 24, 0, 0x0200u << 16}, {0, 5u << 24, 0x0777u << 16}});
        r.List(48, {{0x10u << 24, kTrack1At, 0x0011u << 16 | 1}, {0, kTrack1At, 0x0033u << 16 | 3},
                    {0x10u << 24, kTrack2At, 0x0122u << 16 | 2}});
        return r;
    }

    VnDisc disc;
    SceneRoomSectorRange savedRanges[kRoomSectorRanges];
    uint16_t savedMarks[kVnImageSectorMarks];
    const PmCommand* savedHandlers[kPmHandlerCount];
    const FieldFxTaskProgram* savedPrograms[kFieldFxTaskProgramCount];
};

// Each field-resource slot keeps its block's length from its record, cut at
// the room's end: the message reader reads no further.
TEST_F(RoomLoadTest, FieldResourceSlotsKeepTheirRecordLengthsCutAtTheRoomEnd) {
    const struct {
        uint32_t length;
        uint32_t kept;
    } cases[] = {
        {0, 0},
        {100, 100},
        {2 * kSector - kResourceAt, 2 * kSector - kResourceAt},
        {2 * kSector - kResourceAt + 1, 2 * kSector - kResourceAt},
        {0xFFFFFF, 2 * kSector - kResourceAt},
    };
    for (const auto& c : cases) {
        Room r = FullRoom();
        r.ShortList(32, {{c.length, 1u << 24 | kResourceAt}});
        Install(14, r);
        g_FieldResourceSlotBytes[1] = 0xDEAD;
        ASSERT_EQ(Scene_LoadRoom(Code(14)), 0) << c.length;
        EXPECT_EQ(g_GameState.field_resource_slots[1], static_cast<uint8_t*>(g_GameState.loaded_scene_archive) + kResourceAt);
        EXPECT_EQ(g_FieldResourceSlotBytes[1], c.kept) << c.length;
        Scene_ResetRoomLoader();
    }
}

TEST_F(RoomLoadTest, CommitFillsTheTablesOfTheRoom) {
    Install(14, FullRoom());
    const int32_t leftOver[3] = {11, 12, 13};
    std::memcpy(g_RoomScriptArgs, leftOver, sizeof leftOver);
    ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
    const Vn1GameState& gs = g_GameState;
    auto* room = static_cast<uint8_t*>(gs.loaded_scene_archive);
    EXPECT_EQ(gs.requested_entity_bank, 12);
    EXPECT_EQ(gs.room_type, 6);
    EXPECT_EQ(gs.bank_slots[2], room + kRootAt);
    EXPECT_EQ(gs.bank_rows[3][47], room + kRowAt);
    EXPECT_EQ(gs.field_resource_slots[2], room + kResourceAt);
    EXPECT_EQ(gs.bank_reset_948, room + kTaskDataAt);
    EXPECT_EQ(gs.task_data_bytes, 2 * kSector - kTaskDataAt);  // to the end of the room block
    ASSERT_NE(gs.bank_reset_944, nullptr);
    EXPECT_EQ(gs.bank_reset_944, g_SceneDataTable1);
    EXPECT_EQ(g_SceneDataTable1->count, 1u);
    EXPECT_EQ(g_SceneDataTable1->base, room + kTaskAt + 12);
    EXPECT_EQ(g_PmCmdHandlerArray[70], &g_RoomActorClassTable[0]);
    EXPECT_EQ(g_FieldFxTaskPrograms[30], &g_RoomOrbitFlareEffects);

    // Sample keys: odd key 0x103 with slot 1 into words 7 and 15, even 0x200 with slot 0 into 2 and 10.
    uint16_t words[80];
    std::memcpy(words, g_OrkaVoiceBankEntries, sizeof words);
    for (int w = 0; w < 80; ++w) {
        const uint16_t want = (w == 7 || w == 15) ? 0x0103 : (w == 2 || w == 10) ? 0x0200 : 0;
        EXPECT_EQ(words[w], want) << "word " << w;
    }
    // Two flagged tracks: the second wins.
    EXPECT_EQ(gs.scene_audio.pending_key, 0x22);
    EXPECT_EQ(gs.scene_audio.pending_bank, 2);
    EXPECT_EQ(gs.bank_asset_table, room + kTrack2At);
    // Table bound with a reset of its own: the flare program's arguments
    // from an earlier room are gone.
    EXPECT_TRUE(RoomLib_StandInCalls().empty());
    EXPECT_EQ(g_RoomScriptArgs[0], 0);
    EXPECT_EQ(g_RoomScriptArgs[1], 0);
    EXPECT_EQ(g_RoomScriptArgs[2], 0);
}

TEST_F(RoomLoadTest, BankRootsAreBoundWithTheBytesToTheEndOfTheRoomData) {
    struct Case {
        const char* name;
        uint32_t at;
    };
    // The room block is two sectors; the records' size bytes are not read.
    const Case cases[] = {{"early", kRootAt}, {"near the end", 2 * kSector - 4}, {"last byte", 2 * kSector - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room r = FullRoom();
        r.List(12, {{100, 2u << 24 | c.at, 0}, {0, 9u << 24 | kRootAt, 0}});
        Install(14, r);
        ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
        auto* room = static_cast<uint8_t*>(g_GameState.loaded_scene_archive);
        EXPECT_EQ(g_GameState.bank_slots[2], room + c.at);
        EXPECT_EQ(Entity_BankSlotBytes(2), 2 * kSector - c.at);
        EXPECT_EQ(Entity_BankSlotBytes(9), 2 * kSector - kRootAt);
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc);
    }
}

TEST_F(RoomLoadTest, GeometryIsConvertedToNativeLayerEntries) {
    Install(14, FullRoom());
    ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
    const Vn1GameState& gs = g_GameState;
    const auto* n = static_cast<const uint8_t*>(gs.geometry_state);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(gs.geometry_disk_bytes, 268u);
    EXPECT_EQ(gs.geometry_disk_entry_offset, 80);
    EXPECT_EQ(Get32(n), 272u + 2 * 64);  // native size
    EXPECT_EQ(Get32(n + 20), 272u);      // entries after the payload, 8-aligned
    const std::vector<uint8_t> g = Geometry();
    EXPECT_EQ(std::memcmp(n + 24, g.data() + 24, 268 - 24), 0);
    EXPECT_EQ(std::memcmp(n + 272, g.data() + 80, 40), 0);
    EXPECT_EQ(std::memcmp(n + 336, g.data() + 136, 40), 0);
    // Primitive pointers now count from the native entry (at 336).
    EXPECT_EQ(GetS32(n + 336 + 40), 192 - 336);
    EXPECT_EQ(GetS32(n + 336 + 44), 200 - 336);
    for (int i = 48; i < 64; ++i) EXPECT_EQ(n[336 + i], 0) << i;
}

TEST_F(RoomLoadTest, StreamsKeepLoadOrClearTheirBanks) {
    struct Case {
        const char* what;
        std::vector<std::array<uint32_t, 2>> records;  // {flags << 24, bank | channel << 16}
        std::array<uint8_t, 2> streamsBefore, streamsAfter;
        int16_t sampleBefore, sampleAfter;
    };
    const Case cases[] = {
        {"same bank on channel 0 kept, channel 1 cleared", {{0x20u << 24, 7}}, {7, 9}, {7, 0}, 4, -1},
        {"new banks taken", {{0x20u << 24, 8}, {0x20u << 24, 3 | 1u << 16}, {0, 12}}, {7, 9}, {8, 3}, 4, 12},
        {"same sample bank kept", {{0, 4}}, {7, 9}, {0, 0}, 4, 4},
        {"skipped records leave everything unmarked", {{0x30u << 24, 8}}, {7, 9}, {0, 0}, 4, -1},
        {"no list", {}, {7, 9}, {0, 0}, 4, -1},
    };
    for (const Case& c : cases) {
        Room r = FullRoom();
        if (!c.records.empty()) r.ShortList(36, c.records);
        Install(14, r);
        g_GameState.pending_stream_banks[0] = c.streamsBefore[0];
        g_GameState.pending_stream_banks[1] = c.streamsBefore[1];
        g_GameState.pending_sample_bank = c.sampleBefore;
        ASSERT_EQ(Scene_LoadRoom(Code(14)), 0) << c.what;
        EXPECT_EQ(g_GameState.pending_stream_banks[0], c.streamsAfter[0]) << c.what;
        EXPECT_EQ(g_GameState.pending_stream_banks[1], c.streamsAfter[1]) << c.what;
        EXPECT_EQ(g_GameState.pending_sample_bank, c.sampleAfter) << c.what;
    }
}

TEST_F(RoomLoadTest, EmptyScriptListBindsNothingAndLoads) {
    Install(431, Room());
    const PmCommand* before = g_PmCmdHandlerArray[70];
    EXPECT_EQ(Scene_LoadRoom(SCENE_CODE_NEW_GAME), 0);
    EXPECT_EQ(g_PmCmdHandlerArray[70], before);
    const uint8_t* slots = nullptr;
    uint32_t count = 99;
    ASSERT_TRUE(Scene_RoomClassSlots(&slots, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(RoomLoadTest, BadRangesAndReadsGiveMinusOne) {
    struct Case {
        const char* what;
        const char* code;
        SceneRoomSectorRange range;
        uint32_t base;
    };
    const Case cases[] = {
        {"map 000", "m0000i", Range(0, 1, 1, 2), 0},
        {"map 451", "m0451i", Range(0, 1, 1, 2), 0},
        {"empty room range", "m0014i", Range(0, 1, 1, 0), 0},
        {"read past the data image", "m0014i", Range(3, 1, 1, 2), 0},
        {"sectors wrap with the image base", "m0014i", Range(0x10, 1, 1, 2), 0xFFFFFFF0u},
        {"scratch block larger than its buffer", "m0014i", Range(0, 65, 1, 2), 0},
        {"room block larger than its buffer", "m0014i", Range(0, 1, 1, 257), 0},
    };
    Install(14, FullRoom());
    ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
    const Kept before = Now();
    for (const Case& c : cases) {
        g_RoomSectorTable[13] = c.range;
        g_RoomSectorTable[450 - 1] = c.range;
        g_GameState.vn_image_base_lba = c.base;
        EXPECT_EQ(Scene_LoadRoom(Text_ParseBase32Id(c.code)), -1) << c.what;
        EXPECT_TRUE(Now() == before) << c.what;
    }
}

TEST_F(RoomLoadTest, MissingNativeDescriptorGivesMinusTwoWithItsLine) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> scripts;
        const char* line;
    };
    const Case cases[] = {
        {{{70, 0x8019316C}, {70, 0x80000000}},
         "Scene_LoadRoom: native descriptor missing for M014 slot 70 (console 80000000)\n"},
        // A known table at a known address under another slot.
        {{{71, 0x8019316C}}, "Scene_LoadRoom: native descriptor missing for M014 slot 71 (console 8019316c)\n"},
        // Slot 84 and a task slot have no binding in this room.
        {{{84, 0x8019316C}}, "Scene_LoadRoom: native descriptor missing for M014 slot 84 (console 8019316c)\n"},
        {{{85, 0x80193250}}, "Scene_LoadRoom: native descriptor missing for M014 slot 85 (console 80193250)\n"},
    };
    Install(14, FullRoom());
    ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
    const Kept before = Now();
    for (const Case& c : cases) {
        Room r = FullRoom();
        r.Scripts(c.scripts);
        Install(14, r);
        RoomLib_StandInCalls().clear();
        const int32_t kept[3] = {7, 8, 9};
        std::memcpy(g_RoomScriptArgs, kept, sizeof kept);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Scene_LoadRoom(Code(14)), -2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(Now() == before);
        EXPECT_TRUE(RoomLib_StandInCalls().empty());
        // No table of the refused room resets a module.
        EXPECT_EQ(std::memcmp(g_RoomScriptArgs, kept, sizeof kept), 0);
    }
}

TEST_F(RoomLoadTest, InvalidGeometryTaskBlockOrRecordsGiveMinusThreeAndKeepTheRoom) {
    struct Case {
        const char* what;
        std::function<void(Room&)> breakIt;
        const char* line;
    };
    const char* geometry = "Scene_LoadRoom: invalid native geometry for M014\n";
    const char* task = "Scene_LoadRoom: invalid task block for M014\n";
    const char* records = "Scene_LoadRoom: invalid room records for M014\n";
    auto geo = [](uint32_t at, uint32_t v) { return [=](Room& r) { Put32(r.room, kGeometryAt + at, v); }; };
    const Case cases[] = {
        {"declared size 59", geo(0, 59), geometry},
        {"declared size beyond the payload", geo(0, 269), geometry},
        {"payload shorter than a header", [](Room& r) { r.List(28, {{59, kGeometryAt, 0}}); }, geometry},
        {"payload beyond the block", [](Room& r) { r.List(28, {{268, 2 * kSector - 100, 0}}); }, geometry},
        {"no payload", [](Room& r) { r.List(28, {}); }, geometry},
        {"control slot names layer entry_count06",
         [](Room& r) { Put16(r.room, kGeometryAt + 78, 0x0002); }, geometry},
        {"slot list outside the payload", geo(72, 300), geometry},
        {"too many layer entries", [](Room& r) { Put16(r.room, kGeometryAt + 6, 4); }, geometry},
        {"no 52-byte record", [](Room& r) { Put16(r.room, kGeometryAt + 10, 0); }, geometry},
        {"records inside the header", geo(28, 56), geometry},
        {"control entries past the end", geo(16, 260), geometry},
        {"negative entry offset", geo(20, 0xFFFFFFF0u), geometry},
        {"misaligned primitive positions", geo(136 + 40, 192 - 136 + 2), geometry},
        {"texture records past the end", geo(136 + 44, 264 - 136), geometry},
        {"no task block", [](Room& r) { r.List(20, {}); }, task},
        {"task block list not 4-aligned",
         [](Room& r) { Put32(r.room, kDir + 20, Get32(&r.room[kDir + 20]) + 2); }, task},
        {"task block past the end", [](Room& r) { r.List(20, {{16, 2 * kSector - 8, 0}}); }, task},
        {"task block the script library refuses", [](Room& r) { Put32(r.room, kTaskAt, 99); }, task},
        {"bank slot 10", [](Room& r) { r.List(12, {{0, 10u << 24 | kRootAt, 0}}); }, records},
        {"bank row group 10", [](Room& r) { r.List(16, {{0, kRowAt, 10u << 24}}); }, records},
        {"bank row slot 48", [](Room& r) { r.List(16, {{0, 48u << 24 | kRowAt, 0}}); }, records},
        {"bank root outside the block", [](Room& r) { r.List(12, {{0, 2 * kSector, 0}}); }, records},
        // A row is an animation: zeros are one of one bone and no frames, 36
        // bytes; the other names 201 bones of 255 frames, far past the room.
        {"bank row animation past the block",
         [](Room& r) { r.List(16, {{0, 47u << 24 | (2 * kSector - 35), 3u << 24}}); }, records},
        {"bank row frames past the block",
         [](Room& r) {
             r.room[kRowAt] = 2;
             r.room[kRowAt + 1] = 200;
             r.room[kRowAt + 2] = 255;
         },
         records},
        {"field resource slot 3", [](Room& r) { r.ShortList(32, {{0, 3u << 24 | kResourceAt}}); }, records},
        {"odd sample key past the voice-bank table",
         [](Room& r) { r.List(44, {{0x20u << 24, 66u << 24, 0x0001u << 16}}); }, records},
        {"stream channel 2", [](Room& r) { r.ShortList(36, {{0x20u << 24, 5 | 2u << 16}}); }, records},
        {"track asset outside the block", [](Room& r) { r.List(48, {{0x10u << 24, 2 * kSector, 1}}); }, records},
        {"list past the block", [](Room& r) { Put32(r.room, kDir + 44, 200u << 22 | 3000); }, records},
        {"directory past the block", [](Room& r) { Put32(r.room, 4, 2 * kSector - 40); }, records},
    };
    Install(14, FullRoom());
    ASSERT_EQ(Scene_LoadRoom(Code(14)), 0);
    const Kept before = Now();
    for (const Case& c : cases) {
        Room r = FullRoom();
        c.breakIt(r);
        Install(14, r);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Scene_LoadRoom(Code(14)), -3) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_TRUE(Now() == before) << c.what;
    }
    // The edges that are still inside: an odd sample key in slot 65 and an
    // empty room with no records at all.
    Room edge = FullRoom();
    edge.List(44, {{0x20u << 24, 65u << 24, 0x0001u << 16}});
    Install(14, edge);
    EXPECT_EQ(Scene_LoadRoom(Code(14)), 0);
    // A row whose animation ends with the block.
    edge.List(16, {{0, 47u << 24 | (2 * kSector - 36), 3u << 24}});
    Install(14, edge);
    EXPECT_EQ(Scene_LoadRoom(Code(14)), 0);
}

TEST_F(RoomLoadTest, BindingResetsTheModulesOfTheRoom) {
    struct Case {
        int map;
        std::vector<std::pair<uint32_t, uint32_t>> scripts;
        std::vector<std::string> calls;
        // Library state the binding clears: set before, tested after.
        void (*dirty)() = nullptr;
        bool (*cleared)() = nullptr;
    };
    const auto dirty_motion = [] { g_RoomMotionGlyph.depth = 77; };
    const auto motion_cleared = [] { return g_RoomMotionGlyph.depth == 0; };
    const auto dirty_glow_orb = [] {
        static FieldActor owner;
        g_RoomGlowOrbOwner = &owner;
    };
    const auto glow_orb_cleared = [] { return g_RoomGlowOrbOwner == nullptr; };
    const auto dirty_m272 = [] {
        g_RoomM272Phase = 1;
        RoomM272_Rec[kRoomM272RecWords - 1] = 0x7FFF;
    };
    const auto m272_cleared = [] { return g_RoomM272Phase == 0 && RoomM272_Rec[kRoomM272RecWords - 1] == 0; };
    const auto dirty_m005 = [] {
        static FieldTexturedModel model{};
        g_RoomM005BeaconModel0 = &model;
        g_RoomScriptRecordWords[9] = 5;
    };
    const auto m005_cleared = [] { return g_RoomM005BeaconModel0 == nullptr && g_RoomScriptRecordWords[9] == 0; };
    const auto dirty_m086 = [] {
        g_RoomM086ControllerParams.count = 3;
        g_RoomM086BounceGlintParams.scale = 4096;
    };
    const auto m086_cleared = [] {
        return g_RoomM086ControllerParams.count == 0 && g_RoomM086BounceGlintParams.scale == 0;
    };
    // Scene E19's slot 75 clears its blast glow and its models.
    const auto dirty_e19 = [] {
        static FieldTexturedModel model{};
        g_SceneE19BlastGlow = 128;
        g_SceneE19BlastModel4 = &model;
    };
    const auto e19_cleared = [] { return g_SceneE19BlastGlow == 0 && g_SceneE19BlastModel4 == nullptr; };
    const auto dirty_m256 = [] { g_RoomM256TrailTurnScale = 700; };
    const auto m256_cleared = [] { return g_RoomM256TrailTurnScale == 0; };
    const auto dirty_m123 = [] {
        g_RoomM123SelectedColorTrack = &g_RoomM123PulseColorTrack1;
        g_RoomScriptRecordWords[0] = 9;
    };
    const auto m123_cleared = [] {
        return g_RoomM123SelectedColorTrack == nullptr && g_RoomScriptRecordWords[0] == 0;
    };
    // Room 273's hover class (slot 82) clears its effects' state and rebuilds
    // its sine table.
    const auto dirty_m273 = [] {
        g_RoomM273HandTrailPhase = 9;
        g_RoomM273Trig[1024] = GteSineWord{0, 0};
    };
    const auto m273_cleared = [] { return g_RoomM273HandTrailPhase == 0 && g_RoomM273Trig[1024].sin == 4096; };
    // Every load of room 318 clears its module's state and the script
    // argument of its flash.
    const auto dirty_m318 = [] {
        g_RoomM318StarFlarePhase = 2730;
        g_RoomM318RisingColumnParams.duration = 12;
        g_RoomScriptArg = 30;
    };
    const auto m318_cleared = [] {
        return g_RoomM318StarFlarePhase == 0 && g_RoomM318RisingColumnParams.duration == 0 && g_RoomScriptArg == 0;
    };
    // Every load of map 418 clears E08's model and writes its ramps back.
    const auto dirty_e08 = [] {
        static FieldTexturedModel model{};
        g_SceneE08GlowModel = &model;
        g_SceneE08GlowRingsGlowRamp[0].r = 1;
    };
    const auto e08_cleared = [] {
        return g_SceneE08GlowModel == nullptr && g_SceneE08GlowRingsGlowRamp[0].r == 128;
    };
    // Room 428's slot 75 clears E18's counters and models; binding E20's
    // program clears its command slots, cooldown and model.
    const auto dirty_e18 = [] {
        g_SceneE18FlankRemaining = 3;
        g_SceneE18RisingStop = 1;
    };
    const auto e18_cleared = [] { return g_SceneE18FlankRemaining == 0 && g_SceneE18RisingStop == 0; };
    const auto dirty_e20 = [] {
        g_SceneE20EffectSlots[2].pending = 1;
        g_SceneE20HoverOrbHitCooldown = 50;
    };
    const auto e20_cleared = [] { return g_SceneE20EffectSlots[2].pending == 0 && g_SceneE20HoverOrbHitCooldown == 0; };
    const Case cases[] = {
        {273, {{82, 0x8019A900}}, {}, dirty_m273, m273_cleared},
        {418, {{46, 0x801986AC}, {47, 0x80198760}}, {}, dirty_e08, e08_cleared},
        {429, {{75, 0x8019B28C}}, {}, dirty_e19, e19_cleared},
        {428, {{75, 0x8019403C}}, {}, dirty_e18, e18_cleared},
        {256, {{75, 0x80195D38}}, {}, dirty_m256, m256_cleared},
        {123, {{73, 0x80195454}}, {}, dirty_m123, m123_cleared},
        // Map 188's spark state is the library's own now: see the test below.
        {188, {{124, 0x80195E84}}, {}},
        {75, {{12, 0x80193F74}}, {}, dirty_motion, motion_cleared},
        // Every load of room 272 clears its phase and its kept strip.
        {272, {{15, 0x8018F1A8}}, {}, dirty_m272, m272_cleared},
        {318, {}, {}, dirty_m318, m318_cleared},
        // Room 5's program clears its beacon models and the record words.
        {5, {{117, 0x80190B44}, {117, 0x80190B44}}, {}, dirty_m005, m005_cleared},
        // Either of room 86's programs clears its parameters and models.
        {86, {{120, 0x80190AEC}, {121, 0x80190B3C}}, {}, dirty_m086, m086_cleared},
        {430, {{188, 0x80190824}}, {}, dirty_e20, e20_cleared},
        // The glow orb's binding clears its module state.
        {34, {{8, 0x8018FF7C}}, {}, dirty_glow_orb, glow_orb_cleared},
        {14, {{70, 0x8019316C}}, {}},
    };
    for (const Case& c : cases) {
        Room r;
        r.Scripts(c.scripts);
        Install(c.map, r);
        RoomLib_StandInCalls().clear();
        if (c.dirty) c.dirty();
        ASSERT_EQ(Scene_LoadRoom(Code(c.map)), 0) << c.map;
        std::vector<std::string> calls;
        for (const RoomStandInCall& call : RoomLib_StandInCalls()) calls.push_back(call.call);
        EXPECT_EQ(calls, c.calls) << c.map;
        if (c.cleared) EXPECT_TRUE(c.cleared()) << c.map;
    }
    EXPECT_EQ(g_PmCmdHandlerArray[8], &g_RoomGlowOrbHandlers);
    EXPECT_EQ(g_PmCmdHandlerArray[47], &g_SceneE08Classes[1]);
    EXPECT_EQ(g_FieldFxTaskPrograms[188 - 85], &g_SceneE20HoverOrbProgram);
}

// Maps 188 and 390 clear the spark barrages' arguments, comet trail and
// colour tracks before they bind.
TEST_F(RoomLoadTest, BindingTheSparkRoomsClearsTheSparkState) {
    for (int map : {188, 390}) {
        g_RoomScriptArgA = 5;
        g_RoomScriptArgB = 6;
        g_RoomCometSparkTrail[2].vx = 7;
        g_RoomWaveSparkColors.header.duration = 99;
        Room r;
        r.Scripts({});
        Install(map, r);
        ASSERT_EQ(Scene_LoadRoom(Code(map)), 0) << map;
        EXPECT_EQ(g_RoomScriptArgA, 0) << map;
        EXPECT_EQ(g_RoomScriptArgB, 0) << map;
        EXPECT_EQ(g_RoomCometSparkTrail[2].vx, 0) << map;
        EXPECT_EQ(g_RoomWaveSparkColors.header.duration, 0) << map;
    }
}

// The record words that RoomLib_SetTaskVar0 hands out are cleared when a room
// binds room 5's or room 23's program, whatever its slot; room 123's joint
// program leaves them (its room clears word 0 when it binds slot 73), and so
// do other rooms.
TEST_F(RoomLoadTest, BindingAProgramOfTheSharedRecordClearsItsWords) {
    struct Case {
        int map;
        uint32_t slot, address;
        bool cleared;
    };
    const Case cases[] = {
        {5, 117, 0x80190B44, true},    // g_RoomM005Effects
        {23, 118, 0x80190720, true},   // g_RoomM023Effects
        // Room 123 clears word 0 only, and only when it binds slot 73.
        {123, 128, 0x8019553C, false},  // g_RoomM123JointEffects
        {123, 144, 0x8019564C, false},  // the same room's wave bursts use another setter
        {14, 70, 0x8019316C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map * 1000 + int(c.slot));
        Room r;
        r.Scripts({{c.slot, c.address}});
        Install(c.map, r);
        for (int i = 0; i < kRoomScriptRecordWords; ++i) g_RoomScriptRecordWords[i] = int16_t(0x4100 + i);
        ASSERT_EQ(Scene_LoadRoom(Code(c.map)), 0);
        for (int i = 0; i < kRoomScriptRecordWords; ++i) {
            EXPECT_EQ(g_RoomScriptRecordWords[i], c.cleared ? 0 : 0x4100 + i) << "word " << i;
        }
        Scene_ResetRoomLoader();
    }
    std::memset(g_RoomScriptRecordWords, 0, sizeof g_RoomScriptRecordWords);
}

// Two classes whose init and unload note their calls.
const PmCommand kNotingClasses[2] = {RoomLib_StandInClass<kNotingClasses, 0>(), RoomLib_StandInClass<kNotingClasses, 1>()};

TEST_F(RoomLoadTest, ProcessesOfTheRoomAreSetUpAndUnloadedInListOrder) {
    Room r;
    r.Scripts({{46, 0x801986AC}, {47, 0x80198760}, {46, 0x801986AC}});
    Install(418, r);
    ASSERT_EQ(Scene_LoadRoom(Code(418)), 0);
    EXPECT_EQ(g_PmCmdHandlerArray[46], &g_SceneE08Classes[0]);
    EXPECT_EQ(g_PmCmdHandlerArray[47], &g_SceneE08Classes[1]);
    // The room's classes do nothing at init and unload: in their slots of the
    // handler table (the binding the process manager reads), two classes that
    // note their calls show the order.
    RoomLib_StandInCalls().clear();
    const PmCommand* a = &kNotingClasses[0];
    const PmCommand* b = &kNotingClasses[1];
    g_PmCmdHandlerArray[46] = a;
    g_PmCmdHandlerArray[47] = b;
    Pm_InitScene();
    auto calls = [] {
        std::vector<std::pair<const void*, std::string>> out;
        for (const RoomStandInCall& c : RoomLib_StandInCalls()) out.emplace_back(c.table, c.call);
        RoomLib_StandInCalls().clear();
        return out;
    };
    using Calls = std::vector<std::pair<const void*, std::string>>;
    EXPECT_EQ(calls(), (Calls{{a, "init"}, {b, "init"}, {a, "init"}}));
    EXPECT_EQ(Asset_UnloadTableEntries(), 0);
    EXPECT_EQ(calls(), (Calls{{a, "unload"}, {b, "unload"}, {a, "unload"}}));
    EXPECT_EQ(g_PmCmdHandlerArray[46], nullptr);
    EXPECT_EQ(g_PmCmdHandlerArray[47], nullptr);
    EXPECT_NE(g_PmCmdHandlerArray[kPmTaskClass], nullptr);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_PROCESSES_READY);
}

// The room library's classes and programs that a room binds go with it.
TEST_F(RoomLoadTest, TheRoomsLibraryClassesAndProgramsAreUnbound) {
    Room r;
    r.Scripts({{40, 0x80192564}, {37, 0x801924AC}, {166, 0x8019260C}});
    Install(146, r);
    ASSERT_EQ(Scene_LoadRoom(Code(146)), 0);
    Pm_InitScene();
    EXPECT_EQ(g_PmCmdHandlerArray[40], &g_RoomFallingBurstHandlers);
    EXPECT_EQ(g_PmCmdHandlerArray[37], &g_RoomGroundEruptionHandlers);
    EXPECT_EQ(g_FieldFxTaskPrograms[166 - kPmTaskClass], &g_RoomHomingProgram);
    EXPECT_EQ(Asset_UnloadTableEntries(), 0);
    EXPECT_EQ(g_PmCmdHandlerArray[37], nullptr);
    EXPECT_EQ(g_PmCmdHandlerArray[40], nullptr);
    EXPECT_EQ(g_FieldFxTaskPrograms[166 - kPmTaskClass], nullptr);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_PROCESSES_READY);
}

// A TIM: optional 16-entry palette, then a 16-bit image.
std::vector<uint8_t> Tim(uint32_t flags, int x, int y, int w, int h, bool clut) {
    std::vector<uint8_t> t(8);
    Put32(t, 0, 0x10);
    Put32(t, 4, flags);
    auto block = [&](int bx, int by, int bw, int bh) {
        std::vector<uint8_t> b(12 + size_t(bw) * bh * 2, 0x5A);
        Put32(b, 0, uint32_t(b.size()));
        Put16(b, 4, uint16_t(bx));
        Put16(b, 6, uint16_t(by));
        Put16(b, 8, uint16_t(bw));
        Put16(b, 10, uint16_t(bh));
        t.insert(t.end(), b.begin(), b.end());
    };
    if (clut) block(0, 480, 16, 1);
    block(x, y, w, h);
    return t;
}

TEST_F(RoomLoadTest, TexturePageIsLoadedOnceAndOnlyFromAnAcceptableTim) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t sectors;
        uint8_t roomType;
        int result;
    };
    std::vector<uint8_t> badMagic = Tim(2, 640, 0, 16, 16, false);
    badMagic[0] = 0x11;
    std::vector<uint8_t> shortImage = Tim(2, 640, 0, 16, 16, false);
    Put32(shortImage, 8, 12 + 16 * 16 * 2 - 4);
    std::vector<uint8_t> unalignedClut = Tim(0xA, 640, 0, 16, 16, true);
    Put32(unalignedClut, 8, 12 + 32 + 2);
    const Case cases[] = {
        {"plain 16-bit page", Tim(2, 640, 0, 16, 16, false), 1, 4, 0},
        {"page with a palette", Tim(0x8, 640, 0, 16, 16, true), 1, 5, 0},
        {"wrong magic", badMagic, 1, 6, -4},
        {"unknown flag bit", Tim(0x4 | 2, 640, 0, 16, 16, false), 1, 6, -4},
        {"image block shorter than its pixels", shortImage, 1, 6, -4},
        {"palette length not 4-aligned", unalignedClut, 1, 6, -4},
        {"right edge past video memory", Tim(2, 1020, 0, 16, 16, false), 1, 6, -4},
        {"bottom edge past video memory", Tim(2, 0, 500, 16, 16, false), 1, 6, -4},
        {"x with bit 15", Tim(2, 0x8000, 0, 16, 16, false), 1, 6, -4},
        {"zero width", Tim(2, 0, 0, 0, 16, false), 1, 6, -4},
        {"range above 64 sectors", Tim(2, 640, 0, 16, 16, false), 65, 6, -3},
        {"room type past the image table", Tim(2, 640, 0, 16, 16, false), 1, 37, -3},
        {"empty range", Tim(2, 640, 0, 16, 16, false), 0, 6, -3},
        {"range past the data image", Tim(2, 640, 0, 16, 16, false), 3, 6, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.file;
        image.resize(2 * kSector);
        Serve(image);
        std::memset(g_VnImageSectorTable, 0, sizeof savedMarks);
        if (c.roomType + 44 < kVnImageSectorMarks) g_VnImageSectorTable[c.roomType + 44] = c.sectors;
        g_GameState.room_type = c.roomType;
        EXPECT_EQ(Scene_StreamTexturePage(), c.result) << c.what;
        // Loaded once: the page of the same type is not read again.
        if (c.result == 0) {
            Serve(std::vector<uint8_t>(2 * kSector));
            EXPECT_EQ(Scene_StreamTexturePage(), 0) << c.what;
        }
    }
}

TEST_F(RoomLoadTest, BankChangeMarksTheReloads) {
    struct Case {
        uint8_t requested, loaded;
        bool reload, costumeGroup;
    };
    const Case cases[] = {
        {11, 11, false, false}, {11, 10, true, false}, {12, 11, true, true},
        {14, 0, true, true},    {9, 11, false, false}, {15, 11, false, false},
    };
    for (const Case& c : cases) {
        g_GameState.flags = 0;
        g_GameState.story_day_flags = 0;
        g_GameState.requested_entity_bank = c.requested;
        g_GameState.loaded_entity_bank = c.loaded;
        EXPECT_EQ(CdRom_DetectDiscChange(), 0);
        EXPECT_EQ((g_GameState.flags & GS_PLAYER_BANK_RELOAD) != 0, c.reload) << int(c.requested) << "/" << int(c.loaded);
        EXPECT_EQ((g_GameState.story_day_flags & STORY_DAY_COSTUME_GROUP) != 0, c.costumeGroup)
            << int(c.requested) << "/" << int(c.loaded);
    }
}

// Random byte changes and lengths of a room never take the loader outside
// its buffers (the sanitizers watch) and end in one of its results.
TEST_F(RoomLoadTest, MutatedRoomsNeverLeaveTheirBuffers) {
    const Room good = FullRoom();
    const std::vector<uint8_t> base = good.Image();
    std::mt19937 rng(1234);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = base;
        const int flips = 1 + int(rng() % 8);
        for (int f = 0; f < flips; ++f) {
            // Mostly the directory, the record lists, the geometry and the task block.
            const uint32_t hot[] = {2 * kSector + kDir, 2 * kSector + 128, 2 * kSector + kGeometryAt,
                                    2 * kSector + kTaskAt, 2 * kSector + 4};
            const uint32_t at = (rng() % 4) ? hot[rng() % 5] + rng() % 300 : uint32_t(rng() % image.size());
            if (at < image.size()) image[at] = uint8_t(rng());
        }
        uint32_t roomSectors = 2;
        if (rng() % 4 == 0) {
            roomSectors = 1 + rng() % 3;
            image.resize(size_t(2 + rng() % 3) * kSector);
        }
        Serve(image);
        g_RoomSectorTable[13] = Range(0, 1, 1, roomSectors);
        testing::internal::CaptureStderr();
        const int r = Scene_LoadRoom(Code(14));
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r == 0 || r == -1 || r == -2 || r == -3) << r;
        if (r == 0) {
            ++loaded;
            g_GameStateBlock.flags = 0;
            Pm_InitScene();
            Asset_UnloadTableEntries();
        }
    }
    EXPECT_GT(loaded, 0);
}

// The rooms of the repository's synthetic disc load, set up their processes
// and unload.
TEST_F(RoomLoadTest, RoomsOfTheSyntheticDiscLoadAndUnload) {
    disctest::TempDir dir;
    std::string base;
    ASSERT_TRUE(fieldtest::BuildWithMkdisc("1", (dir.path() / "one").string(), &base));
    VnDisc built;
    ASSERT_TRUE(vn_disc_open(&built, (base + ".iso").c_str())) << built.error;
    CdRom_BindImage(&built, nullptr);
    ASSERT_EQ(Asset_OpenVnImage(), 0);
    Boot_InitGameState();
    int rooms = 0;
    for (int map = 1; map <= kRoomSectorRanges; ++map) {
        if (g_RoomSectorTable[map - 1].roomSectors() == 0) continue;
        ++rooms;
        ASSERT_EQ(Scene_LoadRoom(Code(map)), 0) << map;
        EXPECT_EQ(Scene_StreamTexturePage(), 0) << map;
        EXPECT_EQ(CdRom_DetectDiscChange(), 0) << map;
        EXPECT_NE(g_GameState.geometry_state, nullptr) << map;
        EXPECT_EQ(g_GameState.bank_reset_944, g_SceneDataTable1) << map;
        g_GameStateBlock.flags = 0;
        Pm_InitScene();
        EXPECT_EQ(Asset_UnloadTableEntries(), 0) << map;
    }
    EXPECT_GE(rooms, 2);
    CdRom_BindImage(nullptr, nullptr);
    vn_disc_close(&built);
}

}  // namespace
}  // namespace roomloadtest
