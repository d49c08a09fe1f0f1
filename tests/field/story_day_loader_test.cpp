// The story-day scene object loader, the player rebuild for battle, the scene
// object drawing and the dialogue font words after the field resources.
#include <memory>
#include <string>
#include <vector>

#include <cstring>

#include <gtest/gtest.h>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "battle/battle.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "game_disc_fixture.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "render/textbox_font.h"
#include "render_fake.h"
#include "scene/field_resources.h"

using fieldtest::Block;
using fieldtest::GameTree;
using fieldtest::Px;

namespace {

// The warnings logged while one lives.
class WarningCount {
public:
    // The observer is a lambda without captures, so the counter has to be static. Building a
    // WarningCount sets it back to 0, which means two of them alive at once would share one count.
    // The value stays readable after the object dies, until the next one is built.
    WarningCount() {
        count = 0;
        // The comparison adds 1 for a message at exactly the warning level and 0 for any other
        // level, so errors are not counted.
        previous_ = Lumo_LogSetObserverForTest([](int level, const char*) { count += level == LUMO_LOG_WARN; });
    }
    ~WarningCount() { Lumo_LogSetObserverForTest(previous_); }
    static inline int count = 0;

private:
    LumoLogObserver previous_;
};

// The order matters twice: logs are compared with this list as a sequence, and
// SceneObjectDrawSkips takes the first three entries by index for the case in which the entity
// itself is not drawn.
const std::vector<std::string> kDrawCalls = {"Render_SetGteScreenOffset", "Render_TransformVertices",
                                             "Render_TransformMorphVertices", "Render_DrawEntity"};

// Fixture for tests that mostly run a table of cases inside one test body. SetUp is therefore also
// called by hand between cases, directly or through Start, and has to put back everything a former
// case may have changed.
class StoryDayTest : public ::testing::Test {
protected:
    // The process state is reset before the rasterizer and the game state are set up, and the log
    // is cleared last so that nothing logged during the setup shows up in a test's expectations.
    // The player is reset too, because cases write flags, headers and a block pointer into it.
    void SetUp() override {
        fieldtest::ResetProcessState();
        fieldtest::UseSoftwareRasterizer();
        Boot_InitGameState();
        player_ = FieldActor{};
        g_SceneObjectModelBinding = {};
        fakes::g_CheckModelResult = 1;
        fakes::g_CheckModelBlockBytes = -1;
        fakes::ClearLog();
    }
    // The fakes' answers and the model binding are globals that outlive the fixture. They go back
    // to the accepting defaults, otherwise a refusal set by one test would reach the next.
    void TearDown() override {
        fakes::g_CheckModelResult = 1;
        fakes::g_CheckModelBlockBytes = -1;
        g_SceneObjectModelBinding = {};
        fieldtest::ResetProcessState();
    }

    // Bank 10: day 4's textures in range 42, the model blocks of days 4 and 7
    // in ranges 26 and 29, four sample records of which the first names bank 9.
    static GameTree Tree() {
        // Builds on the default tree and replaces only the ranges these tests look at, so a test
        // can overwrite a single range, such as 29, and keep the rest.
        GameTree tree = fieldtest::DefaultTree();
        Block textures;
        std::vector<uint8_t> record(20);
        // The source word holds the pixel offset in its low bits and the height in its top byte:
        // pixels at byte 2048, one row. The next word packs y 300 from bit 21, x 64 from bit 10
        // and a width of 8.
        fieldtest::Put32(record, 4, 2048u | 1u << 24);
        fieldtest::Put32(record, 8, 300u << 21 | 64u << 10 | 8u);
        textures.RawList(40, 1, record);
        // The block grows to two whole sectors, 4096 bytes, which gives the pixels at byte 2048 a
        // place. The eight of them share the value 0x2468, which the tests look for at (64, 300)
        // to tell whether the upload happened.
        textures.bytes.resize(4096);
        for (int i = 0; i < 8; ++i) textures.Put16(2048 + 2 * i, 0x2468);
        tree.contents[42] = textures.bytes;
        tree.sectors[42] = 2;
        // Both days get the same bytes, so the offsets expected in the tests hold whichever day's
        // block was loaded. The offsets 1000 to 1800 lie inside the two sectors, 4096 bytes, that
        // each range spans.
        for (int range : {26, 29}) {
            Block model;
            model.List(12, {{0, 1000, 0}});
            // The top byte selects the row entry: 5 here is why the tests look for block + 1100 in
            // bank_rows[0][5].
            model.List(16, {{0, 1100u | 5u << 24, 0}});
            model.List(44, {{0, 1500, 9}, {0, 1600, 0}, {0, 1700, 0}, {0, 1800, 0}});
            tree.contents[range] = model.bytes;
            tree.sectors[range] = 2;
        }
        return tree;
    }

    // A fresh state with the tree mounted and bank 10 on `day`.
    std::unique_ptr<fieldtest::BuiltDisc> Start(int8_t day, uint8_t story_day_flags) {
        // Starting with SetUp lets each case of a loop begin from the same state; the fields below
        // are set afterwards because SetUp initialises the game state. The caller has to keep the
        // returned disc for as long as the loader may read from it.
        SetUp();
        auto built = fieldtest::BuildAndMount(Tree());
        g_GameState.requested_entity_bank = 10;
        g_GameState.current_story_day = day;
        g_GameState.story_day_flags = story_day_flags;
        g_GameState.scene_object_model = field_model_;  // as the field resources leave it
        return built;
    }

    // Runs the loader until it ends or `limit` calls; the results in order.
    static std::vector<int> Run(int limit = 12) {
        // A result of 1 means the loader wants another call; 0 (finished) and -1 (failed read)
        // both stop the loop and are kept as the last element. The limit is what ends a loader
        // that keeps waiting, which then shows as twelve times 1.
        std::vector<int> results;
        for (int i = 0; i < limit; ++i) {
            results.push_back(Scene_LoadEntityTextures());
            if (results.back() != 1) break;
        }
        return results;
    }

    FieldActor player_{};
    uint8_t field_model_[16]{};
};

TEST_F(StoryDayTest, LoaderStatesForEachDayAndReload) {
    // Each row gives the starting state and the exact sequence of results. Day 4 with textures
    // takes {1, 1, 0}: one call starts the texture read, the next uploads and starts the model
    // block's read, the third finishes. Day 7 has no textures in the tree and so needs one call
    // less.
    struct Case {
        const char* name;
        int8_t day;
        uint8_t flags;
        bool player;
        uint32_t game_flags;
        bool battle;
        std::vector<int> results;
        bool textures_uploaded;
        bool built;
    } cases[] = {
        {"day with textures", 4, STORY_DAY_TEXTURES, true, 0, false, {1, 1, 0}, true, false},
        {"day without textures", 7, STORY_DAY_TEXTURES, true, 0, false, {1, 0}, false, false},
        // The model reload passes the rebuild states and builds the object
        // once; the next call finds nothing to do.
        {"model reload", 4, STORY_DAY_TEXTURES | STORY_DAY_MODEL, true, 0, false, {1, 1, 1, 1, 1, 0}, true, true},
        // A model reload alone rebuilds from the block already loaded.
        {"model only", 7, STORY_DAY_MODEL, true, 0, false, {1, 1, 1, 0}, false, true},
        // Without the player actor the object waits for it, unless bit 0x2
        // of the game flags says not to.
        {"model without player", 7, STORY_DAY_MODEL, false, 0, false, std::vector<int>(12, 1), false, false},
        {"model without player, bit 0x2", 7, STORY_DAY_MODEL, false, 0x2, false, {1, 1, 1, 0}, false, true},
        // In battle the day's sample bank is loaded and the object rebuilt
        // from the block's own model.
        {"battle", 4, STORY_DAY_TEXTURES, true, 0, true, {1, 1, 1, 1, 1, 0}, true, true},
    };
    for (const Case& c : cases) {
        auto built = Start(c.day, c.flags);
        Vn1GameState& gs = g_GameState;
        // Only bit 0x2 is replaced; the other flags keep the values the setup gave them.
        gs.flags = (gs.flags & ~0x2u) | c.game_flags;
        g_GameStateBlock.flags = c.battle ? uint32_t(GSB_BATTLE) : 0u;
        if (c.player) g_PlayerEntity = &player_;
        EXPECT_EQ(Run(), c.results) << c.name;
        // Compares two booleans, so the row fails both when the textures are missing and when they
        // appear for a day that has none.
        EXPECT_EQ(Px(64, 300) == 0x2468, c.textures_uploaded) << c.name;
        auto* model = static_cast<uint8_t*>(gs.entity_texture_blob);
        // These pointers are checked for the model-only rows as well. Those use the block an
        // earlier row left in the work area, so the order of the rows matters; the offsets agree
        // because both days' blocks have the same contents.
        EXPECT_EQ(gs.bank_rows[0][5], model + 1100) << c.name;
        EXPECT_EQ(gs.scene_object_tables[0], model + 1500) << c.name;
        EXPECT_EQ(gs.scene_object_tables[2], model + 1700) << c.name;
        EXPECT_EQ(gs.cd_range_read_mode, 9) << c.name;
        const bool ended = c.results.back() == 0;
        // A finished loader has cleared both request bits. One still waiting for the player has
        // both set, even though its row started with STORY_DAY_MODEL alone.
        EXPECT_EQ(gs.story_day_flags & (STORY_DAY_TEXTURES | STORY_DAY_MODEL), ended ? 0 : c.flags | STORY_DAY_TEXTURES)
            << c.name;
        // The three numbers tell the scene object's setup from the player's, which is logged with
        // 960,256,448. A size of exactly 1 also catches an object built twice.
        EXPECT_EQ(fakes::LogOnly({"Render_SetupEntityPrims 704,128,450"}).size(), c.built ? 1u : 0u) << c.name;
        if (c.built) {
            // In battle the model is the root inside the day's block, at byte 1000; in the field
            // it is the model the field resources left behind.
            EXPECT_EQ(fakes::g_LastEntityPrimsModel, c.battle ? model + 1000 : gs.scene_object_model) << c.name;
        }
        // The image pointer is cleared before the disc object is destroyed at the end of the
        // iteration.
        g_CdImage = nullptr;
    }
}

TEST_F(StoryDayTest, BattleBlockWithoutAModelBuildsNothingAndEnds) {
    GameTree tree = Tree();
    // This block has the list at 16 but none at 12, where Tree puts the model's root. The loader
    // must still pass its rebuild states and finish, with one call less than the day 4 battle row
    // because day 7 has no textures to read.
    Block rootless;
    rootless.List(16, {{0, 1100u | 5u << 24, 0}});
    tree.contents[29] = rootless.bytes;
    SetUp();
    auto built = fieldtest::BuildAndMount(tree);
    g_GameState.requested_entity_bank = 10;
    g_GameState.current_story_day = 7;
    g_GameState.story_day_flags = STORY_DAY_TEXTURES;
    g_GameStateBlock.flags = GSB_BATTLE;
    g_PlayerEntity = &player_;
    EXPECT_EQ(Run(), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_TRUE(fakes::LogOnly({"Render_SetupEntityPrims 704,128,450"}).empty());
    EXPECT_EQ(g_GameState.story_day_flags, 0);
}

// The scene object's tables are read where they point: a sample record whose
// start is at or past the end of the model block leaves its entry empty, and
// one warning says so; the other entries are taken.
TEST_F(StoryDayTest, SampleTablesStartingPastTheModelBlockAreLeftOut) {
    GameTree tree = Tree();
    Block model;
    model.List(12, {{0, 1000, 0}});
    model.List(16, {{0, 1100u | 5u << 24, 0}});
    // The block is two sectors, so its valid offsets run from 0 to 4095. 4096 is the first one
    // past the end and tests the boundary; 0xFFFFFF is the largest that fits in 24 bits.
    model.List(44, {{0, 1500, 9}, {0, 4096, 0}, {0, 0xFFFFFF, 0}});
    tree.contents[29] = model.bytes;
    tree.sectors[29] = 2;
    SetUp();
    auto built = fieldtest::BuildAndMount(tree);
    g_GameState.requested_entity_bank = 10;
    g_GameState.current_story_day = 7;
    g_GameState.story_day_flags = STORY_DAY_TEXTURES;
    g_PlayerEntity = &player_;
    // Created after the disc is mounted and just before the loader runs, so that only the loader's
    // warnings are counted. Two are expected, one for each of the two records left out.
    WarningCount warnings;
    EXPECT_EQ(Run(), (std::vector<int>{1, 0}));
    auto* block = static_cast<uint8_t*>(g_GameState.entity_texture_blob);
    EXPECT_EQ(g_GameState.scene_object_tables[0], block + 1500);
    EXPECT_EQ(g_GameState.scene_object_tables[1], nullptr);
    EXPECT_EQ(g_GameState.scene_object_tables[2], nullptr);
    EXPECT_EQ(g_GameState.cd_range_read_mode, 9);
    EXPECT_EQ(WarningCount::count, 2);
    // A model-only rebuild in a later test takes whatever block the work area
    // still holds: leave it as a fresh process has it.
    std::memset(block, 0, 2 * 2048);
}

TEST_F(StoryDayTest, LoaderOutsideThePlayerBanksDoesNothing) {
    // 9 and 15 are the direct neighbours of banks 10 and 14, so they test both edges. The subphase
    // has to stay 0 although the textures bit is set, which shows that the loader did not even
    // start its states.
    for (int bank : {0, 9, 15}) {
        g_GameState.requested_entity_bank = uint8_t(bank);
        g_GameState.story_day_flags = STORY_DAY_TEXTURES;
        EXPECT_EQ(Scene_LoadEntityTextures(), 0) << bank;
        EXPECT_EQ(g_GameState.scene_init_subphase, 0) << bank;
    }
}

TEST_F(StoryDayTest, FailedReadsReturnToTheirReadState) {
    // The number of calls decides which read is under way when the error comes. For day 4 that is
    // the texture read after one call (state 1) and the model block's read after two (state 4);
    // day 7 goes straight to state 4.
    struct Case {
        int8_t day;
        int calls_before_failure;
        uint8_t read_state;
    } cases[] = {{4, 1, 1}, {4, 2, 4}, {7, 1, 4}};
    for (const Case& c : cases) {
        auto built = Start(c.day, STORY_DAY_TEXTURES);
        Vn1GameState& gs = g_GameState;
        for (int i = 0; i < c.calls_before_failure; ++i) ASSERT_EQ(Scene_LoadEntityTextures(), 1);
        // The started read ends in an error.
        gs.flags &= ~GS_CD_READ_UNPOLLED;
        uint8_t sink[4];
        // A read at sector 0xFFFFFFFF is refused, and that error is what the loader finds on its
        // next call. The sink has only four bytes for a request of two sectors, so this depends on
        // the refusal coming before any data is copied.
        ASSERT_EQ(CdRom_ReadSectors(0xFFFFFFFFu, 2, sink, 1), -1);
        EXPECT_EQ(Scene_LoadEntityTextures(), -1) << int(c.day) << " " << c.calls_before_failure;
        EXPECT_EQ(gs.scene_init_subphase, c.read_state);
        // Because the subphase went back to the state that starts the read, simply calling on
        // repeats the read and the loader still reaches its end.
        std::vector<int> rest = Run();
        EXPECT_EQ(rest.back(), 0);
        EXPECT_EQ(gs.story_day_flags & STORY_DAY_TEXTURES, 0);
        g_CdImage = nullptr;
    }
}

TEST_F(StoryDayTest, SceneObjectDrawSkips) {
    // A row that expects no calls sets only the condition it is named after and otherwise has
    // everything needed for drawing, including player_asks, so no second reason can hide a missing
    // check. The field rows show that move lock 0x2 stops the drawing while 0x1 does not; the
    // battle row draws the entity even though the player does not ask for it.
    struct Case {
        const char* name;
        uint32_t game_flags;
        bool player;
        uint32_t player_flags;
        bool battle;
        uint32_t move_lock;
        uint8_t player_asks;
        std::vector<std::string> calls;
    } cases[] = {
        {"rebuild ready", GS_BATTLE_REBUILD_READY, true, 0, true, 0, 1, {}},
        {"rebuild resumed", GS_BATTLE_REBUILD_RESUMED, true, 0, true, 0, 1, {}},
        {"no player", 0, false, 0, true, 0, 1, {}},
        {"player flag 0x40", 0, true, 0x40, true, 0, 1, {}},
        {"player flag 0x20000000", 0, true, 0x20000000, true, 0, 1, {}},
        {"field move lock", 0, true, 0, false, 0x2, 1, {}},
        {"battle ignores the move lock", 0, true, 0, true, 0x2, 0, kDrawCalls},
        {"field, player asks", 0, true, 0, false, 0x1, 1, kDrawCalls},
        {"field, player does not ask", 0, true, 0, false, 0, 0,
         {kDrawCalls[0], kDrawCalls[1], kDrawCalls[2]}},
    };
    for (const Case& c : cases) {
        SetUp();
        g_GameState.flags = c.game_flags;
        player_.flags = c.player_flags;
        player_.render_object.variant_visible = c.player_asks;
        g_PlayerEntity = c.player ? &player_ : nullptr;
        g_GameStateBlock.flags = c.battle ? uint32_t(GSB_BATTLE) : 0u;
        g_FieldMoveLock = c.move_lock;
        // The return value is 0 whether the object was drawn or skipped, so only the log tells the
        // two apart.
        EXPECT_EQ(Scene_UpdateBgDraw(), 0);
        EXPECT_EQ(fakes::LogOnly(kDrawCalls), c.calls) << c.name;
    }
}

TEST_F(StoryDayTest, PlayerRebuildForBattleAndBack) {
    GameTree tree = Tree();
    // The model blocks of banks 14 and 10, their roots at 1000 and 1200.
    for (auto [range, root] : {std::pair{22, 1000u}, std::pair{18, 1200u}}) {
        Block bank;
        bank.List(12, {{0, root, 0}});
        tree.contents[range] = bank.bytes;
        tree.sectors[range] = 2;
    }
    auto built = fieldtest::BuildAndMount(tree);
    Vn1GameState& gs = g_GameState;
    gs.requested_entity_bank = 10;
    gs.loaded_entity_bank = 10;
    gs.current_story_day = gs.pending_story_day = 4;
    // 0x20 is the phase at which the rebuild rests: both directions start from it and the test
    // expects it again at the end of the first.
    gs.scene_init_phase = 0x20;
    // The pool has to be set up before a block is taken from it. The player needs that block here
    // because a model is not built for a player without one.
    Entity_InitFreePool();
    g_PlayerEntity = &player_;
    player_.render_object.animation_state = 3;
    player_.allocation_block = Entity_AllocBlock(1);
    ASSERT_NE(player_.allocation_block, nullptr);

    // Into battle: bank 14, held until the battle's action step passes 1.
    int calls = 0;
    int r;
    // The action step is raised to 2 only after twenty calls that returned 1. Ending with calls at
    // 20 or more therefore proves that the rebuild waited. If it never ended, the limit of 40
    // would leave r at 1 and the check below would fail.
    while ((r = Scene_InitEntityPlayer(1)) == 1 && ++calls < 40) {
        if (calls == 20) g_IlkaActionStep = 2;
    }
    EXPECT_EQ(r, 0);
    EXPECT_GE(calls, 20) << "the textures were not held for the battle";
    EXPECT_EQ(gs.requested_entity_bank, 14);
    EXPECT_EQ(gs.loaded_entity_bank, 14);
    // Of the three rebuild flags only the resumed one may be left while the battle runs; the way
    // back clears that one too.
    EXPECT_EQ(gs.flags & (GS_BATTLE_REBUILD | GS_BATTLE_REBUILD_READY | GS_BATTLE_REBUILD_RESUMED),
              GS_BATTLE_REBUILD_RESUMED);
    EXPECT_EQ(gs.scene_init_phase, 0x20);
    EXPECT_EQ(fakes::LogOnly({"Render_SetupEntityPrims 960,256,448"}).size(), 1u);
    EXPECT_EQ(fakes::g_LastEntityPrimsModel, gs.bank_slots[0]);
    EXPECT_EQ(fakes::g_LastCheckModel.model, gs.bank_slots[0]);
    EXPECT_EQ(fakes::g_LastCheckModel.bytes, Entity_BankSlotBytes(0));
    // The block has 2 * 2048 = 4096 bytes and the root starts at 1000, so 3096 bytes remain for
    // the model. The model check has to receive this same count.
    EXPECT_EQ(Entity_BankSlotBytes(0), 2 * 2048u - 1000) << "the bank's root was bound with its count";
    EXPECT_EQ(player_.model_state.model_header, gs.bank_slots[0]);
    EXPECT_EQ(player_.render_object.animation_state, 6);

    // Back: the saved bank; the story day's loader is left at its rebuild
    // for the field to finish.
    fakes::ClearLog();
    calls = 0;
    // Nothing holds the rebuild on the way back, so no step has to be raised; the limit only keeps
    // a stuck rebuild from looping forever.
    while ((r = Scene_InitEntityPlayer(0)) == 1 && ++calls < 60) {
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(gs.requested_entity_bank, 10);
    EXPECT_EQ(gs.loaded_entity_bank, 10);
    EXPECT_EQ(gs.flags & (GS_BATTLE_REBUILD | GS_BATTLE_REBUILD_READY | GS_BATTLE_REBUILD_RESUMED), 0u);
    // The filter names both setups but only the player's may appear. The scene object is not
    // rebuilt by this call: its loader stops at subphase 12.
    EXPECT_EQ(fakes::LogOnly({"Render_SetupEntityPrims 704,128,450", "Render_SetupEntityPrims 960,256,448"}),
              (std::vector<std::string>{"Render_SetupEntityPrims 960,256,448"}));
    EXPECT_EQ(gs.scene_init_subphase, 12);
    EXPECT_EQ(Px(64, 300), 0x2468) << "the day's textures were not reloaded";
}

TEST_F(StoryDayTest, SceneObjectModelIsCheckedWithItsBlocksBytesAndTheWorkBlock) {
    // The rows at 14640 and 14641 mark the limit of the scene object's work block: a model needing
    // exactly 14640 bytes is built, one more byte is refused. A work value of -1 does not prevent
    // building, and neither does a model whose byte count is unknown and passed as 0.
    struct Case {
        const char* name;
        bool battle;
        bool counted;      // the field model bound with a count of 16
        int32_t accept;    // the check's answer
        int64_t work;      // work bytes it reports
        uint32_t bytes;    // model bytes it must get
        bool built;
    } cases[] = {
        {"field model", false, true, 1, 14640, 16, true},
        {"field model put there without a count", false, false, 1, -1, 0, true},
        // Day 4's block: two sectors, the root at byte 1000.
        {"battle model", true, false, 1, -1, 2 * 2048 - 1000, true},
        {"refused", false, true, 0, -1, 16, false},
        {"more than the work block", false, true, 1, 14641, 16, false},
        {"battle model, refused", true, false, 0, -1, 2 * 2048 - 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = Start(c.battle ? 4 : 7, c.battle ? STORY_DAY_TEXTURES : STORY_DAY_MODEL);
        Vn1GameState& gs = g_GameState;
        // Without a count the binding stays empty from SetUp, while Start has already set
        // scene_object_model. The loader then has a model but no matching count and hands the
        // check 0 bytes.
        if (c.counted) g_SceneObjectModelBinding = {field_model_, 16};
        g_GameStateBlock.flags = c.battle ? uint32_t(GSB_BATTLE) : 0u;
        g_PlayerEntity = &player_;
        // A header and a draw count are put in place beforehand so that a refusal can be seen to
        // clear them. If they stayed, the object would still point to the former model after its
        // replacement was turned down.
        RenderObjectHeader former{};
        gs.scene_object.header = &former;  // the room's last scene object
        gs.scene_object.draw_count = 5;
        fakes::g_CheckModelResult = c.accept;
        fakes::g_CheckModelBlockBytes = c.work;
        std::vector<int> results;
        {
            WarningCount warnings;
            results = Run();
            EXPECT_EQ(WarningCount::count, c.built ? 0 : 1);
        }
        EXPECT_EQ(results.back(), 0);
        auto* block = static_cast<uint8_t*>(gs.entity_texture_blob);
        EXPECT_EQ(fakes::g_LastCheckModel.model, c.battle ? static_cast<void*>(block + 1000) : field_model_);
        EXPECT_EQ(fakes::g_LastCheckModel.bytes, c.bytes);
        // Setup and first animation go together: both calls are logged for an accepted model and
        // neither for a refused one.
        EXPECT_EQ(fakes::LogOnly({"Render_SetupEntityPrims 704,128,450", "Render_DrawWithAnim"}).size(),
                  c.built ? 2u : 0u);
        if (!c.built) {
            EXPECT_EQ(gs.scene_object.header, nullptr);
            EXPECT_EQ(gs.scene_object.draw_count, 0);
        }
        EXPECT_EQ(gs.story_day_flags & (STORY_DAY_TEXTURES | STORY_DAY_MODEL), 0) << "the loader ends either way";
        g_CdImage = nullptr;
    }
}

TEST_F(StoryDayTest, PlayerRebuildChecksTheBankModelAgainstThePlayersWorkBlock) {
    // One slot has 36800 bytes and the shadow quads take the first 112, which leaves 36688 for the
    // model. The first row needs exactly that much and is built; the second needs 36689 and is
    // refused.
    struct Case {
        const char* name;
        bool block;       // the player has a work block (one slot, 36800 bytes; 112 of them the shadow quads)
        int32_t accept;
        int64_t work;
        bool built;
    } cases[] = {
        {"fits exactly", true, 1, 36800 - 112, true},
        {"one byte more than the block", true, 1, 36800 - 111, false},
        {"refused", true, 0, -1, false},
        {"player without a work block", false, 1, 0, false},
    };
    uint8_t model[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Entity_InitFreePool();
        Vn1GameState& gs = g_GameState;
        // 600 is chosen only so that it can be recognised in the check's arguments; it is not the
        // size of the array.
        Entity_BindBankSlot(0, model, 600);
        RenderObjectHeader former{};
        // The former header is placed in the model state as well as in the render object, because
        // a refusal has to clear both.
        player_.model_state.model_header = &former;
        player_.render_object.header = &former;
        player_.render_object.draw_count = 4;
        player_.allocation_block = c.block ? Entity_AllocBlock(1) : nullptr;
        g_PlayerEntity = &player_;
        fakes::g_CheckModelResult = c.accept;
        fakes::g_CheckModelBlockBytes = c.work;
        // Starting at this phase skips the bank reads, so one call does the rebuild, returns 0 and
        // goes back to phase 0x20, whether or not the model was accepted.
        gs.scene_init_phase = 0x27;  // the banks are loaded: the model is rebuilt
        {
            WarningCount warnings;
            EXPECT_EQ(Scene_InitEntityPlayer(0), 0);
            EXPECT_EQ(WarningCount::count, c.built ? 0 : 1);
        }
        EXPECT_EQ(fakes::LogOnly({"Render_SetupEntityPrims 960,256,448", "Render_DrawWithAnim"}).size(),
                  c.built ? 2u : 0u);
        // The check's arguments are compared only when the player has a work block, since there is
        // nothing to measure a model against without one.
        if (c.block) {
            EXPECT_EQ(fakes::g_LastCheckModel.model, model);
            EXPECT_EQ(fakes::g_LastCheckModel.bytes, 600u);
        }
        if (c.built) {
            EXPECT_EQ(fakes::g_LastEntityPrimsModel, model);
            // The shadow quads at the block's start stay the shadow's.
            EXPECT_EQ(fakes::g_LastEntityPrimsBlock, static_cast<uint8_t*>(player_.allocation_block) + 112);
            EXPECT_EQ(player_.model_state.model_header, static_cast<void*>(model));
        } else {
            EXPECT_EQ(player_.model_state.model_header, nullptr);
            EXPECT_EQ(player_.render_object.header, nullptr);
            EXPECT_EQ(player_.render_object.draw_count, 0);
        }
        EXPECT_EQ(gs.scene_init_phase, 0x20);
        // Called by hand so that no global still refers to this iteration's local header or to the
        // player's block when the next case begins.
        TearDown();
    }
}

TEST_F(StoryDayTest, FieldResourcesKeepTheSceneModelWithItsByteCount) {
    GameTree tree = fieldtest::DefaultTree();
    Block bank_source;
    // The entry's offset, 3000, is where the model must be found. With two sectors in the range,
    // 4096 - 3000 = 1096 bytes are left for it.
    bank_source.List(8, {{0, 3000, 0xC4B5BA04u}});
    tree.contents[12] = bank_source.bytes;
    tree.sectors[12] = 2;
    auto built = fieldtest::BuildAndMount(tree);
    g_GameState.flags |= GS_FIELD_RESOURCES;
    // An assertion rather than an expectation, because the pointers checked next mean nothing if
    // the load did not finish.
    ASSERT_EQ(Scene_LoadFieldBg(), 0);
    ASSERT_EQ(g_GameState.scene_object_model, static_cast<uint8_t*>(g_GameState.bank_asset_source) + 3000);
    EXPECT_EQ(g_SceneObjectModelBinding.model, g_GameState.scene_object_model);
    EXPECT_EQ(g_SceneObjectModelBinding.bytes, 2 * 2048u - 3000) << "to the end of the block it was found in";
}

TEST_F(StoryDayTest, FieldResourcesRecomputeTheFontWords) {
    GameTree tree = fieldtest::DefaultTree();
    auto built = fieldtest::BuildAndMount(tree);
    FieldFontTextureState& font = g_FieldFontTextureState;
    font = {};
    // Each page lists texture x and y, palette x and y, then the two computed words. Pages 2 and 3
    // start with other values in those words, to show that they are overwritten and not just
    // filled in when zero.
    font.pages[0] = {640, 256, 0, 480, 0, 0};
    font.pages[1] = {704, 0, 16, 481, 0, 0};
    font.pages[2] = {896, 0, 32, 482, 0x1111, 0x2222};
    font.pages[3] = {768, 480, 48, 503, 0x3333, 0x4444};  // the choice cursor's page
    g_GameState.flags |= GS_FIELD_RESOURCES;
    ASSERT_EQ(Scene_LoadFieldBg(), 0);
    EXPECT_EQ(font.pages[0].tpage, 0x3A);  // 4-bit, blend 1, lower half, x 640
    // A palette word is y * 64 + x / 16, so (0, 480) gives 0x7800 and (16, 481) gives 0x7841.
    EXPECT_EQ(font.pages[0].clut, 0x7800);
    // The low four bits are x / 64: 704 / 64 = 11, or 0xB. This page lies in the upper half, so
    // bit 0x10 is clear, and blend 1 adds 0x20.
    EXPECT_EQ(font.pages[1].tpage, 0x2B);
    EXPECT_EQ(font.pages[1].clut, 0x7841);
    EXPECT_EQ(font.pages[2].tpage, 0x2E);
    EXPECT_EQ(font.pages[2].clut, 0x7882);
    // 768 / 64 = 12 gives 0xC. Any y from 256 on counts as the lower half, so 480 sets bit 0x10
    // just as 256 does for page 0.
    EXPECT_EQ(font.pages[3].tpage, 0x3C);  // lower half, x 768
    EXPECT_EQ(font.pages[3].clut, 0x7DC3);
}

}  // namespace
