// Names kept across language packs, through the game's own card block: the
// real block builder dispatches SAVE_WRITE and the real loader SAVE_READ into
// the mod host, where the language mod's name handlers run with packs made by
// the independent pack writer (tools/vnlang.py). What a save holds is read
// from the block's name places; what a load leaves is read from the game's
// runtime record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../save/card_folder_fixture.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "command_fixture.h"
#include "draw/resident_pack.h"
#include "field/movement.h"
#include "file_text.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "load_regions.h"
#include "lumo/os.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "render/camera.h"
#include "save/save.h"
#include "scratch_dir.h"
#include "script/script.h"
#include "time/game_time.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_names.h"
#include "lang_pack_fixture.h"

namespace langnameshookstest {
namespace {

using Bytes = std::vector<uint8_t>;

// Pack A: name letters 1 (U+4E00), 2 (U+4E2D) and 3 (U+00C6). Pack B: 1
// (U+0416) and 4 (U+00C6). Pack C: 1 (U+05D9) and 5 (U+05D0).
const char kPacks[] = R"([
 {"out":"a.bin","kind":"text","base":"v4","lang":"xa","name":"A","names_set":{"1":19968,"2":20013,"3":198}},
 {"out":"b.bin","kind":"text","base":"v4","lang":"xb","name":"B","names_set":{"1":1046,"4":198}},
 {"out":"c.bin","kind":"text","base":"v4","lang":"xc","name":"C","names_set":{"1":1497,"5":1488}}
])";
constexpr int kA = 0, kB = 1, kC = 2;

// The three names: their room, their place in the runtime record and in the
// save block.
struct Place {
    int room;
    int record_at;
    int block_at;
};
constexpr Place kIlka{12, 16, 272};
constexpr Place kWeapon{15, 4804, 5060};
constexpr Place kArmor{15, 4820, 5076};

constexpr const char* kModId = "names_probe";

int FrameDrawn(void*, void*) {
    vn_lang_names_frame();
    return 0;
}

Bytes Of(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

// Everything of the running game that a load changes is kept as bytes so
// each test puts it back (load_regions.h). A load also changes the card's buffer, path and the load flag, and the test
// sets the window being named.
const vntest::GameRegion kNameRegions[] = {
    {&g_SaveMetadataWindowIndex, sizeof g_SaveMetadataWindowIndex},
    {&g_MemCardLoadSucceeded, sizeof g_MemCardLoadSucceeded},
    {g_MemCardFilePath, sizeof g_MemCardFilePath},
    {g_MemCardFileBuffer, sizeof g_MemCardFileBuffer},
};

class LangNamesHooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testenv::ScratchDir("vn-lang-names-hooks");
        ASSERT_TRUE(dir_->ok());
        ASSERT_TRUE(langtest::WritePacks(*dir_, kPacks));
        const char* files[] = {"a.bin", "b.bin", "c.bin"};
        for (int i = 0; i < 3; ++i) {
            files_[i] = langtest::ReadFile(*dir_ / files[i]);
            ASSERT_FALSE(files_[i].empty()) << files[i];
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        kept_game_ = vntest::TakeRegions(vntest::kLoadRegions);
        kept_names_ = vntest::TakeRegions(kNameRegions);
        kept_path_cb_ = Lumo_AdjustPathGetCB();
        Lumo_AdjustPathCB(savetest::MapCardPath);
        gamedouble::TestMod probe = gamedouble::MakeMod(kModId, "Names Probe");
        probe.in_init = [] {
            vn_hook_add(VN_HOOK_SAVE_WRITE, on_names_write, nullptr, 0, kModId);
            vn_hook_add(VN_HOOK_SAVE_READ, on_names_read, nullptr, 0, kModId);
            vn_hook_add(VN_HOOK_NEW_GAME, on_names_new_game, nullptr, 0, kModId);
            vn_hook_add(VN_HOOK_FRAME_DRAWN, FrameDrawn, nullptr, 0, kModId);
        };
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{probe});
        vn_hooks_reset();
        vn_save_reset_state();
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_->path());
        const std::string prefs = *dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        ASSERT_EQ(vn_mod_active(kModId), 1);
        game_.Loaded();
        // The name being entered is Ilka's.
        g_SaveMetadataWindowIndex = 1;
        std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "%s", CardPath().c_str());
        log_from_ = testenv::ReadText(*dir_ / "vn_mods.log").size();
    }

    void TearDown() override {
        vn_lang_reset_for_test();
        vn_hooks_reset();
        table_.reset();
        vn_save_reset_state();
        Lumo_AdjustPathCB(kept_path_cb_);
        vntest::PutRegions(vntest::kLoadRegions, kept_game_);
        vntest::PutRegions(kNameRegions, kept_names_);
    }

    static std::string CardPath() {
        char path[64];
        std::snprintf(path, sizeof path, g_MemCardFilenameFormatPtr, 0, '0', 'A');
        return path;
    }

    // The packs `which` (in that order) loaded, with choice `choice` in use
    // (0 the game's own text), as after a start of the game.
    static void Use(const std::vector<int>& which, int choice) {
        std::vector<VnLangPack> packs(which.size());
        for (size_t i = 0; i < which.size(); ++i)
            ASSERT_TRUE(langtest::ParsePack(files_[which[i]], &packs[i])) << which[i];
        vn_lang_adopt_for_test(packs.data(), static_cast<int>(packs.size()), choice);
    }

    static uint8_t* RecordAt(const Place& p) { return reinterpret_cast<uint8_t*>(&g_SaveRuntimeState) + p.record_at; }
    // The name `bytes` (up to and with its 0xFF) put into the runtime record.
    static void SetName(const Place& p, const Bytes& bytes) { std::memcpy(RecordAt(p), bytes.data(), bytes.size()); }
    static Bytes RecordName(const Place& p, size_t n) { return Of(RecordAt(p), n); }
    static Bytes BlockName(const Place& p, size_t n) { return Of(g_MemCardFileBuffer + p.block_at, n); }

    static void Save() { ASSERT_EQ(Save_BuildCardFile(CardPath().c_str()), 0); }
    // The block in the card buffer loaded into the game, and the first frame
    // drawn after it.
    static void LoadAndDraw() {
        Save_LoadCardFileIntoRuntime();
        ASSERT_EQ(g_MemCardLoadSucceeded, 1);
        ASSERT_GE(vn_hook_dispatch(VN_HOOK_FRAME_DRAWN, nullptr), 0);
    }

    // The mod log written since the test began.
    std::string Log() const { return testenv::ReadText(*dir_ / "vn_mods.log").substr(log_from_); }
    static size_t Count(const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    static testenv::ScratchDir* dir_;
    static Bytes files_[3];
    gamedouble::GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
    std::vector<Bytes> kept_game_;
    std::vector<Bytes> kept_names_;
    LumoAdjustPathCallback kept_path_cb_ = nullptr;
    size_t log_from_ = 0;
};
testenv::ScratchDir* LangNamesHooks::dir_ = nullptr;
Bytes LangNamesHooks::files_[3];

// "A" then A's name letters 2 and 3.
const Bytes kNameInA = {16, 251, 2, 251, 3, 0xFF};
// The same letters in B's: U+4E2D is not in B.
const Bytes kNameInB = {16, 44, 251, 4, 0xFF};

TEST_F(LangNamesHooks, ANameInAnotherPacksLettersIsShownInTheActivePacksAndSavedBackInTheOther) {
    Use({kA, kB, kC}, 1 + kA);
    SetName(kIlka, kNameInA);
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kIlka, 6), kNameInA) << "a name that fits the pack in use is saved as it is";

    // The next start runs with B; the save still holds A's letters.
    Use({kA, kB, kC}, 1 + kB);
    SetName(kIlka, {0xFF});
    ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
    // U+4E2D is not in B: "?"; U+00C6 is B's name letter 4.
    const Bytes& in_b = kNameInB;
    EXPECT_EQ(RecordName(kIlka, 5), in_b);
    EXPECT_EQ(Of(g_TextboxNameGlyphs.letters, 5), in_b) << "dialogue prompts show the rewritten name";
    EXPECT_EQ(g_TextboxNameGlyphs.length, 4);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "vn_lang: names: Ilka's name read with A (xa)'s letters (3 letters)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "vn_lang: names: Ilka's name put in B (xb)'s letters (3 letters)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "the weapon's name"), 0u) << "names without name letters are left alone";

    // Saving with B in use: B cannot hold U+4E2D, so the save gets A's
    // letters back; the running game keeps B's.
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kIlka, 6), kNameInA);
    EXPECT_EQ(RecordName(kIlka, 5), in_b);
    EXPECT_EQ(Count(Log(), "vn_lang: names: Ilka's name saved in A (xa)'s letters (B (xb) lacks some)\n"), 1u);

    // Loading that save with B again reads the name with A's letters again.
    ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
    EXPECT_EQ(RecordName(kIlka, 5), in_b);
}

TEST_F(LangNamesHooks, ANameNoLoadedPackReadsStaysAsSaved) {
    Use({kA, kB}, 1 + kA);
    // Name letter 5 belongs to C alone.
    const Bytes saved = {16, 251, 5, 0xFF};
    SetName(kWeapon, saved);
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kWeapon, 4), saved);

    Use({kA, kB}, 1 + kB);
    SetName(kWeapon, {0xFF});
    ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
    EXPECT_EQ(RecordName(kWeapon, 4), saved);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "vn_lang: names: the weapon's name has name letters no loaded pack knows; left as saved\n"),
              1u)
        << log;
    EXPECT_EQ(Count(log, "put in"), 0u) << log;
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kWeapon, 4), saved);
}

TEST_F(LangNamesHooks, ALetterOnlyOnePackKnowsIsSavedInThatPacksLetters) {
    // A save made with C holds C's name letter 5 in the armor's name; the
    // weapon's name holds B's name letter 1, which B (in use now) reads.
    Use({kA, kB, kC}, 1 + kC);
    const Bytes armor = {251, 5, 17, 0xFF};
    SetName(kArmor, armor);
    ASSERT_NO_FATAL_FAILURE(Save());
    Use({kA, kB, kC}, 1 + kB);
    SetName(kArmor, {0xFF});
    ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
    EXPECT_EQ(RecordName(kArmor, 3), (Bytes{44, 17, 0xFF}));
    EXPECT_EQ(Count(Log(), "vn_lang: names: the armor's name read with C (xc)'s letters (2 letters)\n"), 1u);

    const Bytes weapon = {17, 251, 1, 0xFF};
    SetName(kWeapon, weapon);
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kWeapon, 4), weapon) << "fits B: saved unchanged";
    EXPECT_EQ(BlockName(kArmor, 4), armor) << "only C holds U+05D0";
    const std::string log = Log();
    EXPECT_EQ(Count(log, "vn_lang: names: the armor's name saved in C (xc)'s letters (B (xb) lacks some)\n"), 1u)
        << log;
    EXPECT_EQ(Count(log, "the weapon's name saved"), 0u) << log;
}

TEST_F(LangNamesHooks, ANameThePlayerEditsAfterALoadIsSavedAsEdited) {
    struct Case {
        const char* what;
        Bytes edited;
    };
    const Case cases[] = {
        {"game letters and a name letter of B", {18, 251, 1, 0xFF}},
        // B cannot read it: the letters kept from the load must not come back
        // in its place.
        {"a name letter B lacks", {19, 251, 7, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use({kA, kB}, 1 + kA);
        SetName(kIlka, kNameInA);
        ASSERT_NO_FATAL_FAILURE(Save());
        Use({kA, kB}, 1 + kB);
        ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
        ASSERT_EQ(RecordName(kIlka, 5), kNameInB);
        const size_t from = Log().size();
        SetName(kIlka, c.edited);
        ASSERT_NO_FATAL_FAILURE(Save());
        EXPECT_EQ(BlockName(kIlka, c.edited.size()), c.edited);
        EXPECT_EQ(Count(Log().substr(from), "saved in"), 0u);
    }
}

TEST_F(LangNamesHooks, ANewGameForgetsTheKeptNames) {
    Use({kA, kB}, 1 + kA);
    SetName(kIlka, kNameInA);
    ASSERT_NO_FATAL_FAILURE(Save());
    Use({kA, kB}, 1 + kB);
    ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    ASSERT_EQ(vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload), 0);
    // The same bytes now mean only what B reads in them.
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_EQ(BlockName(kIlka, 5), kNameInB);
}

TEST_F(LangNamesHooks, NamesTheTextLayerLeavesAloneAreNeverRewritten) {
    struct Case {
        const char* what;
        Place place;
        Bytes saved;       // with A in use
        Bytes after_load;  // with B in use (A loaded)
        const char* log;   // expected once, or null for no line at all
    };
    const Case cases[] = {
        {"an empty name", kIlka, {0xFF, 16, 251, 1}, {0xFF, 16, 251, 1}, nullptr},
        {"the game's pair 253 4", kWeapon, {16, 253, 4, 0xFF}, {16, 253, 4, 0xFF}, nullptr},
        {"twelve bytes filling the room",
         kIlka,
         {251, 2, 251, 3, 251, 2, 251, 3, 251, 2, 251, 3, 0x00},
         {44, 251, 4, 44, 251, 4, 44, 251, 4, 0xFF},
         "vn_lang: names: Ilka's name read with A (xa)'s letters (6 letters)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use({kA, kB}, 1 + kA);
        const size_t from = Log().size();
        SetName(c.place, c.saved);
        ASSERT_NO_FATAL_FAILURE(Save());
        EXPECT_EQ(BlockName(c.place, c.saved.size()), c.saved);
        Use({kA, kB}, 1 + kB);
        ASSERT_NO_FATAL_FAILURE(LoadAndDraw());
        EXPECT_EQ(RecordName(c.place, c.after_load.size()), c.after_load);
        ASSERT_NO_FATAL_FAILURE(Save());
        // Whatever the load did, the save holds the name as first saved.
        EXPECT_EQ(BlockName(c.place, c.saved.size() - (c.log ? 1 : 0)),
                  Bytes(c.saved.begin(), c.saved.end() - (c.log ? 1 : 0)));
        const std::string log = Log().substr(from);
        if (c.log)
            EXPECT_EQ(Count(log, c.log), 1u) << log;
        else
            EXPECT_EQ(Count(log, "names:"), 0u) << log;
    }
}

TEST_F(LangNamesHooks, AnUnknownNameLetterShowsAQuestionMarkAndIsLoggedOnce) {
    struct Case {
        uint8_t lead;
        uint8_t second;
        int handled;
    };
    const Case cases[] = {
        {251, 1, 1}, {251, 249, 1}, {254, 249, 1}, {253, 3, 1}, {252, 4, 1},
        {251, 0, 0},    // number 0
        {253, 4, 0},    // 504: the game's own pair
        {254, 4, 0},    // 754
        {251, 250, 0},  // not a name letter's second byte
        {250, 1, 0},    // page 0
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "no pack chosen" : "pack B in use");
        if (pass == 0)
            Use({kA}, 0);
        else
            Use({kA, kB}, 1 + kB);
        const size_t from = Log().size();
        for (const Case& c : cases) {
            for (int again = 0; again < 2; ++again) {
                VnHookTextLetter p{};
                p.paged = (c.lead - 250u) * 256u + c.second;
                p.code = -1;
                EXPECT_EQ(vn_lang_name_letter_missing(&p), c.handled) << int(c.lead) << " " << int(c.second);
                EXPECT_EQ(p.code, c.handled ? 44 : -1);
            }
        }
        const std::string log = Log().substr(from);
        const std::string who = pass == 0 ? "no pack chosen" : "B (xb)";
        for (const Case& c : cases) {
            char line[128];
            std::snprintf(line, sizeof line, "vn_lang: text: %s has no name letter %02X %02X; it shows '?'\n",
                          who.c_str(), c.lead, c.second);
            EXPECT_EQ(Count(log, line), c.handled ? 1u : 0u) << line;
        }
    }
    VnHookTextLetter outside{};
    outside.paged = 5u * 256u + 1u;  // page 5
    EXPECT_EQ(vn_lang_name_letter_missing(&outside), 0);
    EXPECT_EQ(vn_lang_name_letter_missing(nullptr), 0);
}

}  // namespace
}  // namespace langnameshookstest
