// The quick-save mod on the real host, the real card builder and the test
// game double, with the keyboard state injected: keys act on their down
// edge only, F12 cycles the ten slots, saves wait for a settled scene and
// refuse where no game runs, loads run from the title and in game, and the
// page's rows show and act on the slot.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "ext_fixture.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_checkpoint.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mods.h"
#include "save/save.h"
#include "scratch_dir.h"
#include "vn_quicksave/vn_quicksave.h"

namespace quicksavetest {
namespace {

// Indexed by SDL scancode, nonzero while the key is down. The mod reads this same array through
// Keys, so a write here is what the next dispatched frame sees.
uint8_t g_keys[SDL_NUM_SCANCODES];
// Has the shape of SDL_GetKeyboardState, which it replaces for the mod; count is written
// unconditionally, so it must not be null.
const uint8_t* Keys(int* count) {
    *count = SDL_NUM_SCANCODES;
    return g_keys;
}

// The literal has its top bit set and does not fit a signed 32-bit value, so it is written
// unsigned and cast: 0xA8083008 becomes -1475858424.
constexpr int32_t kRoom = static_cast<int32_t>(0xA8083008u);
constexpr int32_t kOtherRoom = static_cast<int32_t>(0xA8083108u);

class QuicksaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The array is shared by the whole file, so a key left down by an earlier test would
        // otherwise hide the next down edge.
        std::memset(g_keys, 0, sizeof g_keys);
        vn_quicksave_set_keyboard_for_test(Keys);
        vn_save_reset_state();
        vn_hooks_reset();
        gamedouble::TestMod mod = gamedouble::MakeMod("vn_quicksave", "Quick save");
        mod.init_fn = quicksave_init;
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{mod});
        // The host gets a raw pointer to the table, so the fixture owns it until TearDown.
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        game_.Loaded().Scene(kRoom);
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
        // Toasts raised during setup would upset the exact counts the tests check.
        vn_toast_recorded_clear();
    }
    void TearDown() override {
        vn_quicksave_set_keyboard_for_test(nullptr);
        vn_mod_save_cancelled();
        table_.reset();
        vn_extension_install();
        vn_hooks_reset();
        vn_save_reset_state();
    }
    // Changes the array only; nothing reacts until Frame or TitleFrame runs.
    static void Key(int scancode, bool down) { g_keys[scancode] = down ? 1 : 0; }
    static void Frame() { vn_hook_dispatch(VN_HOOK_FRAME, nullptr); }
    // The hook reports through its payload: ended stays 0 while the title goes on and becomes 1
    // when a load leaves it.
    static int TitleFrame() {
        int ended = 0;
        vn_hook_dispatch(VN_HOOK_TITLE_FRAME, &ended);
        return ended;
    }
    // Presses and releases key over two frames of the title: the first's
    // result.
    static int TitleTap(int scancode) {
        Key(scancode, true);
        const int ended = TitleFrame();
        // The frame with the key up is needed so that the next tap of the same key counts as a new
        // down edge.
        Key(scancode, false);
        TitleFrame();
        return ended;
    }
    // Presses and releases key over two frames of the field.
    static void Tap(int scancode) {
        // Two field frames run per tap, so a request that can be served at once is finished when
        // this returns.
        Key(scancode, true);
        Frame();
        Key(scancode, false);
        Frame();
    }
    static std::string LastToast() {
        // Index 0 is the newest toast; with none recorded the null becomes an empty string, which
        // is safe to compare.
        const char* t = vn_toast_recorded(0);
        return t ? t : "";
    }
    std::string Slot(int slot, const char* ext) const {
        return dir_ / ("quicksave_" + std::to_string(slot) + "." + ext);
    }
    // Matches page and label together, and returns a marker text for a missing row so the
    // comparison fails readably.
    static std::string RowText(const char* label) {
        for (int i = 0; i < vn_menu_row_count(); ++i) {
            const VnMenuRow* row = vn_menu_row(i);
            if (std::strcmp(row->page, "Quick save") != 0 || std::strcmp(row->label, label) != 0) continue;
            char text[64] = {};
            vn_menu_row_value_text(row, text, sizeof text);
            return text;
        }
        return "(no row)";
    }

    testenv::ScratchDir dir_{"vn-quicksave"};
    gamedouble::GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
};

TEST_F(QuicksaveTest, F10HeldAcrossFramesSavesOnce) {
    Key(SDL_SCANCODE_F10, true);
    // Only the first of the four frames is a down edge, so a single toast shows that the other
    // three saved nothing.
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(vn_toast_recorded_count(), 1);
    EXPECT_EQ(LastToast(), "Quick saved to slot 0");
    EXPECT_TRUE(exttest::Exists(Slot(0, "vnc")));
    EXPECT_EQ(RowText("This slot"), "Saved");
    EXPECT_FALSE(exttest::Exists(dir_ / ".vn-ext"));
}

TEST_F(QuicksaveTest, F12CyclesTheTenSlotsAndHotkeysOffIgnoreEveryKey) {
    // Nine taps go from slot 0 to slot 9; the tenth wraps back to 0.
    for (int i = 0; i < 9; ++i) Tap(SDL_SCANCODE_F12);
    EXPECT_EQ(vn_quicksave_slot(), 9);
    EXPECT_EQ(LastToast(), "Quick save slot 9");
    Tap(SDL_SCANCODE_F12);
    EXPECT_EQ(vn_quicksave_slot(), 0);
    EXPECT_EQ(LastToast(), "Quick save slot 0");

    // Writes the setting straight through the row's value pointer, as no key or frame is involved.
    for (int i = 0; i < vn_menu_row_count(); ++i)
        if (std::strcmp(vn_menu_row(i)->label, "Hotkeys") == 0) *vn_menu_row(i)->value = 0;
    vn_toast_recorded_clear();
    Key(SDL_SCANCODE_F10, true);
    Frame();
    // Turned on again while the key is still held: its down state was kept.
    for (int i = 0; i < vn_menu_row_count(); ++i)
        if (std::strcmp(vn_menu_row(i)->label, "Hotkeys") == 0) *vn_menu_row(i)->value = 1;
    // F10 is still down from before the switch, so this frame has no new edge and must not save.
    Frame();
    Tap(SDL_SCANCODE_F12);
    Key(SDL_SCANCODE_F10, false);
    Frame();
    EXPECT_EQ(vn_quicksave_slot(), 1);
    // The one toast belongs to the F12 tap, so F10 added none.
    EXPECT_EQ(vn_toast_recorded_count(), 1) << LastToast();
    EXPECT_FALSE(exttest::Exists(Slot(0, "vnc")));
}

TEST_F(QuicksaveTest, SavesAreRefusedWhereNoGameRunsAndWaitForASettledScene) {
    struct Case {
        int32_t scene;
        bool loaded;
        const char* toast;
    };
    const Case cases[] = {
        {static_cast<int32_t>(0xA80830C8u), true, "Quick save: start or load a game first"},  // a new game's opening
        {static_cast<int32_t>(0xAA108448u), true, "Quick save: start or load a game first"},  // the boot display
        {0, true, "Quick save: start or load a game first"},
        {static_cast<int32_t>(0xA8000048u), true, "Quick save: start or load a game first"},
        {kRoom, false, "Quick save: start or load a game first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // The game double keeps its state between cases, so both branches must set it.
        if (c.loaded)
            game_.Loaded();
        else
            game_.NoGame();
        game_.Scene(c.scene);
        vn_toast_recorded_clear();
        Tap(SDL_SCANCODE_F10);
        EXPECT_EQ(LastToast(), c.toast);
        // A refused save is dropped, not queued; otherwise it would run later in a valid scene.
        EXPECT_EQ(vn_quicksave_pending(), 0);
        EXPECT_FALSE(exttest::Exists(Slot(0, "vnc")));
    }
    // A scene change pending: the save waits for the new scene's first frame.
    game_.Loaded().Scene(kRoom);
    // The token names the scene to come and g_SceneDispatchCur the running one; while they differ,
    // the scene is not settled.
    g_SceneDispatchToken = kOtherRoom;
    vn_toast_recorded_clear();
    Tap(SDL_SCANCODE_F10);
    // Both frames of the tap have passed and the save, shown as 1, is still waiting.
    EXPECT_EQ(vn_quicksave_pending(), 1);
    EXPECT_EQ(vn_toast_recorded_count(), 0);
    g_SceneDispatchCur = kOtherRoom;
    Frame();
    EXPECT_EQ(LastToast(), "Quick saved to slot 0");
    EXPECT_EQ(vn_quicksave_pending(), 0);
}

TEST_F(QuicksaveTest, LoadsFromTheTitleAndInGame) {
    // The title with an empty slot: the title stays.
    EXPECT_EQ(TitleTap(SDL_SCANCODE_F11), 0);
    EXPECT_EQ(LastToast(), "Slot 0 is empty");
    // The game double still has a game loaded in kRoom, so this refusal comes from asking on the
    // title; the same key on a field frame saves below.
    EXPECT_EQ(TitleTap(SDL_SCANCODE_F10), 0);
    EXPECT_EQ(LastToast(), "Quick save: start or load a game first");

    Tap(SDL_SCANCODE_F10);
    ASSERT_EQ(LastToast(), "Quick saved to slot 0");
    EXPECT_EQ(TitleTap(SDL_SCANCODE_F11), 1) << LastToast();
    EXPECT_EQ(LastToast(), "Quick loaded slot 0");
    EXPECT_EQ(g_SceneDispatchToken, kRoom);

    // In game, asked while another scene is coming: loads on its first frame.
    game_.Scene(kOtherRoom);
    g_SceneDispatchToken = kRoom;
    vn_toast_recorded_clear();
    Tap(SDL_SCANCODE_F11);
    // A waiting load is shown as 2, where a waiting save is 1.
    EXPECT_EQ(vn_quicksave_pending(), 2);
    g_SceneDispatchCur = kRoom;
    Frame();
    EXPECT_EQ(LastToast(), "Quick loaded slot 0");
    EXPECT_EQ(vn_quicksave_pending(), 0);

    // A damaged file is refused and the game stays.
    exttest::Bytes file = exttest::ReadFile(Slot(0, "vnc"));
    // XOR changes the byte whatever it held, so the file is certain to differ by one bit.
    file[5000] ^= 1;
    exttest::WriteFile(Slot(0, "vnc"), file);
    Tap(SDL_SCANCODE_F11);
    EXPECT_EQ(LastToast(), "Quick load refused: checkpoint is damaged or incompatible");
}

TEST_F(QuicksaveTest, ASlotOfTheOlderFormatShowsAndLoads) {
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    vn_mod_save_cancelled();
    // The card is copied out of the shared buffer after the cancel, so this relies on the cancel
    // leaving those 8192 bytes in place.
    exttest::WriteFile(Slot(0, "mcd"), exttest::Bytes(g_MemCardFileBuffer, g_MemCardFileBuffer + 8192));
    EXPECT_EQ(RowText("This slot"), "Saved, older format");
    Tap(SDL_SCANCODE_F11);
    EXPECT_EQ(LastToast(), "Quick loaded slot 0");

    exttest::Bytes bad = exttest::ReadFile(Slot(0, "mcd"));
    bad[1000] ^= 0x10;
    exttest::WriteFile(Slot(0, "mcd"), bad);
    Tap(SDL_SCANCODE_F11);
    EXPECT_EQ(LastToast(), "Slot 0 is damaged");
    // One byte more than the 8192 of a card, to cover a wrong size as well as wrong contents.
    exttest::WriteFile(Slot(0, "mcd"), exttest::Bytes(8193, 0));
    Tap(SDL_SCANCODE_F11);
    EXPECT_EQ(LastToast(), "Slot 0 is damaged");
}

TEST_F(QuicksaveTest, PageActionsWaitForAFrameAndANewGameClearsThem) {
    const VnMenuRow* save = nullptr;
    for (int i = 0; i < vn_menu_row_count(); ++i)
        if (std::strcmp(vn_menu_row(i)->label, "Save") == 0) save = vn_menu_row(i);
    // Stops here if no row matched, before the pointer is used.
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(RowText("This slot"), "Empty");
    // The action only queues the save; no frame has run yet, so no file can exist.
    save->action();
    EXPECT_EQ(vn_quicksave_pending(), 1);
    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    EXPECT_EQ(vn_quicksave_pending(), 0);
    // Had the new game left the request queued, this frame would have written the slot.
    Frame();
    EXPECT_FALSE(exttest::Exists(Slot(0, "vnc")));
    save->action();
    Frame();
    EXPECT_EQ(LastToast(), "Quick saved to slot 0");
}

}  // namespace
}  // namespace quicksavetest
