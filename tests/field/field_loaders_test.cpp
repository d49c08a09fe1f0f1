// The field loaders on small discs: player bank, story day, field resources
// (with a broken image chain and a failing image), room effect textures, and
// the boot display and travel-map data.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset/tim.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "game_disc_fixture.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "mods_fake.h"
#include "platform/render/software_rasterizer.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"
#include "script/script.h"

using fieldtest::Block;
using fieldtest::GameTree;
using fieldtest::Put16;
using fieldtest::Put32;
using fieldtest::Px;

namespace {

// A TIM of w x h pixels of `value`.
std::vector<uint8_t> Tim(int x, int y, int w, int h, uint16_t value) {
    // A TIM here is an 8-byte file header, a 12-byte block header and two bytes per pixel. The
    // flag word 0x2 marks direct 16-bit colour with no palette block, so the pixels start at byte
    // 20.
    std::vector<uint8_t> f(8 + 12 + size_t(w) * h * 2);
    Put32(f, 0, 0x10);
    Put32(f, 4, 0x2);
    // The block length counts its own 12-byte header: a 2 x 1 image gives 12 + 4 = 16.
    Put32(f, 8, uint32_t(12 + w * h * 2));
    Put16(f, 12, uint16_t(x));
    Put16(f, 14, uint16_t(y));
    Put16(f, 16, uint16_t(w));
    Put16(f, 18, uint16_t(h));
    for (int i = 0; i < w * h; ++i) Put16(f, 20 + 2 * i, value);
    return f;
}

// An offset table of TIMs.
std::vector<uint8_t> TimTable(const std::vector<std::vector<uint8_t>>& tims) {
    std::vector<uint8_t> out(4 * tims.size());
    for (size_t i = 0; i < tims.size(); ++i) {
        // The offset is taken before the TIM is appended, so it names the byte where that TIM will
        // start, counted from the table's first byte. Three 1 x 1 TIMs of 22 bytes get offsets 12,
        // 34 and 56.
        Put32(out, 4 * i, uint32_t(out.size()));
        out.insert(out.end(), tims[i].begin(), tims[i].end());
    }
    return out;
}

// One image record {offset, height, rectangle} with no second image.
std::vector<uint8_t> ImageRecord(uint32_t offset, uint32_t height, int x, int y, int w) {
    std::vector<uint8_t> r(20);
    // The offset fills the low 24 bits and the height the top 8, so an offset of 2^24 or a height
    // above 255 would spill over. Nothing here masks the arguments.
    Put32(r, 4, offset | height << 24);
    // The width takes bits 0 to 9, x starts at bit 10 and y at bit 21. For x 64, y 400, width 8
    // the word is 0x32010008.
    Put32(r, 8, uint32_t(y) << 21 | uint32_t(x) << 10 | uint32_t(w));
    return r;
}

// Each test starts from reset process state and holds its disc in a local variable, which is
// destroyed at the end of the test body, before TearDown resets the state again.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldtest::ResetProcessState();
        fieldtest::UseSoftwareRasterizer();
        Boot_InitGameState();
        // The log is cleared last so that entries left by the setup steps cannot upset tests that
        // compare the whole call log.
        fakes::ClearLog();
    }
    void TearDown() override { fieldtest::ResetProcessState(); }
    std::unique_ptr<fieldtest::BuiltDisc> Mounted(const GameTree& tree) { return fieldtest::BuildAndMount(tree); }
};

TEST_F(LoaderTest, PlayerBankAlreadyLoadedEndsAtOnce) {
    auto built = Mounted(fieldtest::DefaultTree());
    g_GameState.requested_entity_bank = 10;
    g_GameState.loaded_entity_bank = 10;
    // With the requested and loaded banks equal and no reload flag, the first call returns 0. The
    // exact log comparison also rules out hook 37, which the reload test expects.
    EXPECT_EQ(Scene_LoadEntityTexture(), 0);
    EXPECT_EQ(g_GameState.entity_texture_phase, 0);
    EXPECT_EQ(fakes::CallLog(), (std::vector<std::string>{"hook:32", "hook:36"}));
}

TEST_F(LoaderTest, PlayerBankReloadReadsTexturesThenModel) {
    GameTree tree = fieldtest::DefaultTree();
    // Bank 12: textures in range 15..16, model in 20..21.
    Block textures;
    // One row of 8 pixels for (64, 400), with its data at byte 2048, the start of the block's
    // second sector. The offset counts from the start of the block, not from the record.
    std::vector<uint8_t> record = ImageRecord(2048, 1, 64, 400, 8);
    textures.RawList(40, 1, record);
    textures.bytes.resize(4096);
    for (int i = 0; i < 8; ++i) textures.Put16(2048 + 2 * i, 0x1234);
    tree.contents[15] = textures.bytes;
    tree.sectors[15] = 2;
    Block model;
    model.List(12, {{0, 1000, 0}});
    // Each row word holds the offset in its low 24 bits and the slot number in the top 8: 3 << 24
    // | 1100 is 0x0300044C. Slot 200 has no expectation of its own, but the load must still finish
    // with it present.
    model.List(16, {{0, 1100u | 3u << 24, 0}, {0, 1200u | 47u << 24, 0}, {0, 1300u | 200u << 24, 0}});
    tree.contents[20] = model.bytes;
    tree.sectors[20] = 2;
    auto built = Mounted(tree);

    Vn1GameState& gs = g_GameState;
    gs.requested_entity_bank = 12;
    gs.loaded_entity_bank = 10;
    gs.flags |= GS_PLAYER_BANK_RELOAD;
    // A result of 1 means more work is left and the caller must call again; 0 means finished. The
    // bank number and the reload flag are checked after the 0.
    EXPECT_EQ(Scene_LoadEntityTexture(), 1);  // textures read
    EXPECT_EQ(Scene_LoadEntityTexture(), 1);  // polled, uploaded, model read
    EXPECT_EQ(Px(64, 400), 0x1234);
    EXPECT_EQ(Scene_LoadEntityTexture(), 0);
    EXPECT_EQ(gs.loaded_entity_bank, 12);
    EXPECT_EQ(gs.flags & GS_PLAYER_BANK_RELOAD, 0u);
    EXPECT_EQ(gs.bank_slots[0], gs.voice_bank_base_1400 + 1000);
    // The slot's size is what remains of the block after its offset: 4096 - 1000 = 3096 bytes.
    EXPECT_EQ(Entity_BankSlotBytes(0), 2 * 2048u - 1000) << "to the end of the two-sector model block";
    EXPECT_EQ(gs.bank_rows[0][3], gs.voice_bank_base_1400 + 1100);
    EXPECT_EQ(gs.bank_rows[0][47], gs.voice_bank_base_1400 + 1200);
    EXPECT_EQ(fakes::LogOnly({"hook:37", "hook:36"}), (std::vector<std::string>{"hook:37", "hook:36"}));
}

// Rows are posed where they point long after the bank loads: a row record
// whose animation does not lie inside the model block is not taken (its slot
// keeps what it had), the others are, and one warning says so. The block's
// zeros make, at any offset, an animation of one bone and no frames: 36 bytes.
TEST_F(LoaderTest, PlayerBankRowsRunningPastTheModelBlockAreNotTaken) {
    GameTree tree = fieldtest::DefaultTree();
    Block model;
    model.List(12, {{0, 1000, 0}});
    // The block is two sectors, 4096 bytes. A 36-byte animation at 4060 ends exactly at 4096 and
    // is taken; at 4061 it would end at 4097 and is refused.
    model.List(16, {{0, 1100u | 3u << 24, 0},
                    {0, 4060u | 4u << 24, 0},   // its last 36 bytes
                    {0, 4061u | 7u << 24, 0},   // a byte past the end
                    {0, 4095u | 8u << 24, 0},   // the block's last byte
                    {0, 4096u | 5u << 24, 0},   // the block's end
                    {0, 0xFFFFFFu | 6u << 24, 0}});
    tree.contents[18] = model.bytes;
    tree.sectors[18] = 2;
    auto built = Mounted(tree);

    // Static, because a lambda passed as a plain function pointer cannot capture locals. It is
    // zeroed separately since a static keeps its count if the test runs again in the same process.
    static int warnings;
    warnings = 0;
    const LumoLogObserver previous = Lumo_LogSetObserverForTest(
        [](int level, const char* message) { warnings += level == LUMO_LOG_WARN && std::strstr(message, "rows"); });
    Vn1GameState& gs = g_GameState;
    static uint8_t kept;
    // The address of `kept` serves as a marker: a refused row must leave exactly this pointer in
    // its slot, neither null nor a new address.
    gs.bank_rows[0][5] = gs.bank_rows[0][6] = gs.bank_rows[0][7] = gs.bank_rows[0][8] = &kept;
    gs.requested_entity_bank = 10;
    gs.flags |= GS_PLAYER_BANK_RELOAD;
    // The limit of 8 calls turns a load that never finishes into failed expectations instead of a
    // hang.
    for (int i = 0; i < 8 && Scene_LoadEntityTexture() == 1; ++i) {
    }
    // The earlier observer goes back before the checks, so later tests do not report into this
    // one's counter.
    Lumo_LogSetObserverForTest(previous);
    EXPECT_EQ(gs.loaded_entity_bank, 10);
    EXPECT_EQ(gs.bank_rows[0][3], gs.voice_bank_base_1400 + 1100);
    EXPECT_EQ(gs.bank_rows[0][4], gs.voice_bank_base_1400 + 4060);
    for (int slot : {5, 6, 7, 8}) EXPECT_EQ(gs.bank_rows[0][slot], &kept) << slot;
    // Four rows are refused, yet the warning is given once for the whole bank.
    EXPECT_EQ(warnings, 1);
}

TEST_F(LoaderTest, PlayerTexturesHandledByAHookAreNotUploaded) {
    GameTree tree = fieldtest::DefaultTree();
    Block textures;
    textures.RawList(40, 1, ImageRecord(2048, 1, 64, 400, 8));
    for (int i = 0; i < 8; ++i) textures.Put16(2048 + 2 * i, 0x1234);
    tree.contents[14] = textures.bytes;
    tree.sectors[14] = 2;
    // The model block has no list entries; the bank still has to count as loaded.
    tree.contents[19] = Block().bytes;
    auto built = Mounted(tree);
    fakes::ModsMock mods;
    // The mock answers 1 for the player texture hook and 0 for every other id, so just the texture
    // upload is claimed by the hook.
    ON_CALL(mods, vn_hook_dispatch).WillByDefault([](int32_t id, void*) { return id == VN_HOOK_PLAYER_TEXTURES; });
    g_GameState.requested_entity_bank = 11;
    g_GameState.flags |= GS_PLAYER_BANK_RELOAD;
    while (Scene_LoadEntityTexture() == 1) {
    }
    // The record and pixels are those of the reload test, where 0x1234 arrives here. A zero shows
    // that the upload was skipped while the load still ran to its end.
    EXPECT_EQ(Px(64, 400), 0);
    EXPECT_EQ(g_GameState.loaded_entity_bank, 11);
}

TEST(StoryDay, SetStoryDay) {
    // A day of -1 takes the pending day, 4 in the first case. A day equal to the pending one, or
    // the out-of-range 9, leaves the current day at -1. In the last case bit 0x4 is consumed and
    // bits 0x1 and 0x2 are raised in its place.
    struct Case {
        const char* name;
        int32_t day;
        int8_t pending;
        uint8_t flags_before;
        bool battle;
        int8_t current_after, pending_after;
        uint8_t flags_after;
    } cases[] = {
        {"pending day", -1, 4, 0, false, 4, 4, 0x3},
        {"new day", 6, 4, 0, false, 6, 6, 0x1},
        {"same day", 4, 4, 0, false, -1, 4, 0x0},
        {"day out of range", 9, 4, 0, false, -1, 4, 0x0},
        {"battle asks for the model", 4, 4, 0, true, -1, 4, 0x2},
        {"costume group changed", 4, 4, 0x4, false, -1, 4, 0x3},
    };
    for (const Case& c : cases) {
        fieldtest::ResetProcessState();
        // Starting from -1 makes a day that was not taken visible, since the accepted days in the
        // table are 4 and 6.
        g_GameState.current_story_day = -1;
        g_GameState.pending_story_day = c.pending;
        g_GameState.story_day_flags = c.flags_before;
        g_GameStateBlock.flags = c.battle ? uint32_t(GSB_BATTLE) : 0u;
        g_FieldMoveLock = 0x3;
        EXPECT_EQ(Scene_SetStoryDay(c.day), 0) << c.name;
        EXPECT_EQ(g_GameState.current_story_day, c.current_after) << c.name;
        EXPECT_EQ(g_GameState.pending_story_day, c.pending_after) << c.name;
        EXPECT_EQ(g_GameState.story_day_flags, c.flags_after) << c.name;
        // Battle clears bit 0x2 of the move lock and keeps bit 0x1; outside battle both bits stay.
        EXPECT_EQ(g_FieldMoveLock, c.battle ? 0x1u : 0x3u) << c.name;
    }
    // This test has no fixture, so it must clean up the globals after the last case itself.
    fieldtest::ResetProcessState();
}

// Range 9's block with the image chain under its key: a good record, then
// one whose length is below its header.
GameTree FieldResourceTree(uint32_t second_length) {
    GameTree tree = fieldtest::DefaultTree();
    Block bg;
    bg.List(8, {{0, 1024, 0xABADC06C}});
    // A 4-byte length, four 16-bit rectangle values and four pixels make 20 bytes. The next record
    // is found by adding this length, so it starts at 1044.
    const uint32_t first_length = 12 + 4 * 2;
    bg.Put32(1024, first_length);
    bg.Put16(1028, 900), bg.Put16(1030, 500), bg.Put16(1032, 4), bg.Put16(1034, 1);
    for (int i = 0; i < 4; ++i) bg.Put16(1036 + 2 * i, 0x4321);
    // The second record has a plausible rectangle, which leaves its length as the reason to stop.
    bg.Put32(1024 + first_length, second_length);
    bg.Put16(1028 + first_length, 910), bg.Put16(1030 + first_length, 500), bg.Put16(1032 + first_length, 4);
    bg.Put16(1034 + first_length, 1);
    tree.contents[9] = bg.bytes;
    tree.sectors[9] = 2;
    tree.contents[10] = Tim(920, 500, 2, 1, 0x0777);
    tree.contents[11] = Tim(930, 500, 2, 1, 0x0555);
    return tree;
}

TEST_F(LoaderTest, FieldResourcesLoadAndAShortChainRecordStopsTheChain) {
    // All three lengths are below the 12-byte header. Zero would keep a walk on the same record
    // forever, and 11 is the largest length that is still too short.
    for (uint32_t bad_length : {0u, 4u, 11u}) {
        // The pixels of the previous round are wiped, so each round has to upload its own.
        SoftwareRasterizer_Reset();
        auto built = Mounted(FieldResourceTree(bad_length));
        Vn1GameState& gs = g_GameState;
        gs.flags |= GS_FIELD_RESOURCES | 0x40;
        // These values differ from -1, so the checks below can tell that slot 1 was really
        // cleared.
        gs.scene_audio.banks[1] = 5;
        gs.scene_audio.keys[1][0] = 6;
        gs.loaded_entity_bank = 12;
        EXPECT_EQ(Scene_LoadFieldBg(), 0) << bad_length;
        EXPECT_EQ(Px(900, 500), 0x4321);
        EXPECT_EQ(Px(910, 500), 0) << "record of length " << bad_length << " uploaded";
        EXPECT_EQ(Px(920, 500), 0x0777);
        EXPECT_EQ(Px(930, 500), 0x0555);
        EXPECT_EQ(gs.flags & GS_FIELD_RESOURCES, 0u);
        EXPECT_EQ(gs.loaded_entity_bank, 0);
        EXPECT_EQ(gs.current_story_day, -1);
        EXPECT_EQ(gs.scene_audio.banks[1], -1);
        EXPECT_EQ(gs.scene_audio.keys[1][0], -1);
        // Slot 0 is in use (bit 0x40) and keeps its bank.
        EXPECT_EQ(gs.flags & 0x40, 0x40u);
        EXPECT_EQ(Scene_LoadFieldBg(), 0);  // nothing more to do
    }
}

TEST_F(LoaderTest, FieldResourcesGiveUpOnAnImageThatCannotBeRead) {
    auto built = Mounted(FieldResourceTree(0));
    // Closing the disc after mounting makes the reads fail while the rest of the setup stays
    // valid.
    vn_disc_close(&built->disc);
    g_GameState.flags |= GS_FIELD_RESOURCES;
    EXPECT_EQ(Scene_LoadFieldBg(), -1);
    // The request flag survives the failure, so the resources are still marked as wanted.
    EXPECT_EQ(g_GameState.flags & GS_FIELD_RESOURCES, GS_FIELD_RESOURCES);
}

TEST_F(LoaderTest, RoomEffectTexturesUploadTheScratchBlockAndTheRoomsKeyedImages) {
    GameTree tree = fieldtest::DefaultTree();
    Block effects;
    effects.RawList(40, 1, ImageRecord(2048, 1, 40, 450, 2));
    effects.bytes.resize(4096);
    effects.Put16(2048, 0x2222), effects.Put16(2050, 0x2222);
    tree.contents[5] = effects.bytes;
    tree.sectors[5] = 2;
    auto built = Mounted(tree);

    Block room;
    room.List(8, {{20, 1000, 0x73DECD80}, {20, 1100, 0x73DECD84}});
    // The two records lie at 1000 and 1100, but their pixel offsets 2000 and 2002 count from the
    // start of the room block.
    std::vector<uint8_t> r1 = ImageRecord(2000, 1, 50, 450, 1), r2 = ImageRecord(2002, 1, 51, 450, 1);
    std::memcpy(room.at(1000), r1.data(), 20);
    std::memcpy(room.at(1100), r2.data(), 20);
    room.Put16(2000, 0x3333), room.Put16(2002, 0x4444);
    // The room archive is copied straight into memory, because the loader expects it to be there
    // already; the effects block alone comes from the disc.
    std::memcpy(g_GameState.loaded_scene_archive, room.bytes.data(), room.bytes.size());

    EXPECT_EQ(Asset_LoadTimTextures(0), 0);  // nothing asked for
    g_GameState.flags |= 0x8;
    EXPECT_EQ(Asset_LoadTimTextures(0), 0);  // not forced, not in battle
    // The forced call starts the work and returns 1 with the state at '5'. The next call uploads
    // both sets of images, drops the request bit and returns the state to 0.
    EXPECT_EQ(Asset_LoadTimTextures(1), 1);
    EXPECT_EQ(g_GameState.tim_load_state, '5');
    EXPECT_EQ(Asset_LoadTimTextures(1), 0);
    EXPECT_EQ(Px(40, 450), 0x2222);
    EXPECT_EQ(Px(50, 450), 0x3333);
    EXPECT_EQ(Px(51, 450), 0x4444);
    EXPECT_EQ(g_GameState.flags & 0x8, 0u);
    EXPECT_EQ(g_GameState.tim_load_state, 0);
}

// A boot display block that passes every check. Its pictures lie above
// 0x8012E86B, that is from block offset 0xDB6C, so it takes 28 sectors.
std::vector<uint8_t> BootBlock() {
    std::vector<uint8_t> b(28 * 2048);
    const uint32_t base = 0x80120D00;
    // The path is 15 characters, so copying 16 bytes includes its NUL.
    std::memcpy(&b[4], "\\XA\\CREDIT.XA;1", 16);
    uint32_t text = 0x1C;
    // Each line is an 'L' and a NUL, so 744 lines run from 0x1C to 0x5EC, where the 0xFF end
    // marker goes. The pointer table ends at 0x5B28, which makes the marker's pointer entry 744 of
    // the same table.
    for (int i = 0; i < 744; ++i) {
        Put32(b, 0x4F88 + 4 * i, base + text);
        b[text] = 'L';
        b[text + 1] = 0;
        text += 2;
    }
    b[text] = 0xFF;
    Put32(b, 0x5B28, base + text);
    Put32(b, 0x5B2C, 16);
    // The 31 picture addresses rise by 16 from the lowest one allowed, so the last is at block
    // offset 0xDD4C.
    for (int i = 0; i < 31; ++i) Put32(b, 0x4EA4 + 4 * i, 0x8012E86C + 16 * i);
    return b;
}

TEST_F(LoaderTest, BootDisplayDataChecks) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&, uint32_t&)> mutate;
        int result;
    } cases[] = {
        {"valid", [](std::vector<uint8_t>&, uint32_t&) {}, 0},
        {"11 sectors", [](std::vector<uint8_t>&, uint32_t& s) { s = 11; }, -4},
        {"12 sectors: the pictures lie past it", [](std::vector<uint8_t>&, uint32_t& s) { s = 12; }, -4},
        {"513 sectors", [](std::vector<uint8_t>&, uint32_t& s) { s = 513; }, -3},
        {"no NUL in the path", [](std::vector<uint8_t>& b, uint32_t&) { std::memset(&b[4], 'A', 24); }, -4},
        {"marker 17", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x5B2C, 17); }, -4},
        {"line at offset 0x22A4", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x4F88 + 40, 0x80120D00 + 0x22A4); }, -4},
        {"line at offset 0x1B", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x4F88, 0x80120D00 + 0x1B); }, -4},
        {"line starting with 0xFF",
         [](std::vector<uint8_t>& b, uint32_t&) { b[0x1C + 2 * 7] = 0xFF; }, -4},
        {"line without its NUL",
         [](std::vector<uint8_t>& b, uint32_t&) {
             // The last 8 bytes of the text area, which ends at 0x22A4, are filled without a NUL,
             // so the line starts inside the area but does not end there.
             std::memset(&b[0x22A4 - 8], 'x', 8);
             Put32(b, 0x4F88, 0x80120D00 + 0x22A4 - 8);
         }, -4},
        {"end marker not 0xFF", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x5B28, 0x80120D00 + 0x1C); }, -4},
        {"picture not above the bound", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x4EA4, 0x8012E86B); }, -4},
        {"pictures decreasing", [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x4EA4 + 8, 0x8012E86C); }, -4},
        {"picture past the block",
         [](std::vector<uint8_t>& b, uint32_t&) { Put32(b, 0x4EA4 + 120, 0x80120D00 + 28 * 2048 - 7); }, -4},
    };
    for (const Case& c : cases) {
        GameTree tree = fieldtest::DefaultTree();
        std::vector<uint8_t> block = BootBlock();
        uint32_t sectors = 28;
        c.mutate(block, sectors);
        tree.sectors[71] = sectors;
        tree.contents[71] = block;
        auto built = Mounted(tree);
        // A non-null marker is planted first, so a null after a refused block proves that the
        // loader cleared the pointer.
        g_BootDisplayCreditLines[0] = reinterpret_cast<const uint8_t*>(1);
        EXPECT_EQ(CdRom_LoadBootAudio(), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_STREQ(g_BootDisplayPlaybackFilePath, "\\XA\\CREDIT.XA;1");
            // Addresses in the block assume a base of 0x80120D00; the loader turns them into
            // pointers at the same offset from the load area.
            EXPECT_EQ(g_BootDisplayCreditLines[0], g_CdLoadAreaBase + 0x1C);
            EXPECT_EQ(*g_BootDisplayCreditLines[744], 0xFF);
            EXPECT_EQ(g_BootDisplayCreditImages[30], g_CdLoadAreaBase + (0x8012E86C + 16 * 30 - 0x80120D00));
        } else {
            EXPECT_EQ(g_BootDisplayCreditLines[0], nullptr) << c.name;
            EXPECT_EQ(g_BootDisplayPlaybackFilePath, nullptr) << c.name;
        }
    }
}

TEST_F(LoaderTest, TravelMapTakesItsImageSetFromScriptVariableThree) {
    GameTree tree = fieldtest::DefaultTree();
    tree.contents[72] = TimTable({Tim(0, 460, 1, 1, 0x0101), Tim(1, 460, 1, 1, 0x0102), Tim(2, 460, 1, 1, 0x0103)});
    std::vector<std::vector<uint8_t>> set_a, set_b;
    for (int i = 0; i < 262; ++i) {
        // Columns wrap after 256 images, so entry 261 lands at (5, 471).
        set_a.push_back(Tim(i % 256, 470 + i / 256, 1, 1, 0x0A00));
        set_b.push_back(Tim(i % 256, 470 + i / 256, 1, 1, 0x0B00));
    }
    tree.contents[73] = TimTable(set_a);
    tree.contents[74] = TimTable(set_b);
    // Each set takes 262 x (4 + 22) = 6812 bytes, and 6812 / 2048 + 1 gives 4 sectors.
    tree.sectors[73] = tree.sectors[74] = uint32_t(tree.contents[73].size() / 2048 + 1);
    auto built = Mounted(tree);

    for (const auto& [bit, pixel] : {std::pair{true, 0x0A00}, std::pair{false, 0x0B00}}) {
        SoftwareRasterizer_Reset();
        // Bit 0x2000 of the variable selects range 73 when set and range 74 when clear.
        g_ScriptVariableBank[3] = bit ? 0x2000 : 0;
        EXPECT_EQ(Boot_LoadOverlayTables(), 0);
        EXPECT_EQ(Px(2, 460), 0x0103);
        EXPECT_EQ(Px(0, 470), pixel);
        EXPECT_EQ(Px(5, 471), pixel);  // entry 261
        EXPECT_EQ(std::memcmp(g_StrFileDirBuffer, fieldtest::ResourceBytes(75, 1).data(), 2048), 0);
    }
    g_ScriptVariableBank[3] = 0;

    GameTree too_big = tree;
    too_big.sectors[75] = 257;
    // With range 75 declared as 257 sectors the load is refused with -8, although the image ranges
    // are unchanged.
    auto big = Mounted(too_big);
    EXPECT_EQ(Boot_LoadOverlayTables(), -8);
}

}  // namespace
