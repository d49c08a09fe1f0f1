// Field pad mapping: the mapping table, masking by mode, face-button priority,
// the analog stick, the unplugged pad, the boot-display combination, the host
// keyboard with its alternative keys, the gamepad merge, the harness's
// scheduled buttons and the pad dispatch tables.
#include <SDL2/SDL_events.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "env_fixture.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "libetc/libetc.h"
#include "menu/menu.h"
#include "menu_fake.h"
#include "mods_fake.h"
#include "platform/input.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;

// Frame buttons, active high.
constexpr uint16_t kSelect = 0x0001, kStart = 0x0008, kUp = 0x0010, kRight = 0x0020, kDown = 0x0040,
                   kLeft = 0x0080, kL2 = 0x0100, kR2 = 0x0200, kL1 = 0x0400, kR1 = 0x0800, kTriangle = 0x1000,
                   kCircle = 0x2000, kCross = 0x4000, kSquare = 0x8000;

// Numbers the mapped field-pad bits, not the raw frame buttons above. The unsigned 1u keeps
// Bit(31) well defined; b has to stay within 0..31.
constexpr uint32_t Bit(int b) { return 1u << b; }

// Field-pad bits of the face buttons.
constexpr uint32_t kCircleGroup = Bit(29) | Bit(9) | Bit(8);  // from the Cross button (swapped)
// The mapper exchanges Cross and Circle before it looks at the table, so a held Circle (0x2000) is
// looked up as 0x4000, which entries 0, 10 and 30 carry. Bit 0 is also the run bit, which is why
// the Circle button makes the character run on a digital pad.
constexpr uint32_t kCrossGroup = Bit(30) | Bit(10) | Bit(0);  // from the Circle button (swapped)
constexpr uint32_t kTriangleGroup = Bit(28) | Bit(7);
// Bits 31 and 13 both come from Square. They are kept apart because another held face button takes
// bit 31 away but leaves bit 13.
constexpr uint32_t kFaceBits = kCircleGroup | kCrossGroup | kTriangleGroup | Bit(31) | Bit(13);
// 0x79 is bits 0, 3, 4, 5 and 6: run, then up, right, down and left.
constexpr uint32_t kStickBits = 0x79;  // run and the four directions

// Scancodes.
constexpr int kKeyA = 4, kKeyK = 14, kKeyW = 26, kKeyX = 27, kKeyZ = 29, kKeyReturn = 40, kKeySpace = 44,
              kKeyUp = 82, kKeyLShift = 225;

// Scancode per button, indexed in the console library's button order, which differs from the bit
// order of the frame. Index 6 is Cross, for example, and its 27 is kKeyX.
constexpr int kGameKeys[16] = {30, 31, 20, 8, 6, 29, 27, 25, 43, 58, 59, 40, 82, 79, 81, 80};
// The bindings in force after a binding reset, before the game installs its own. Index 6 and
// indices 11 to 15 agree with the game's keys, so a check on those alone could not tell the two
// sets apart.
constexpr int kPlatformKeys[16] = {26, 8, 20, 21, 22, 7, 27, 29, 42, 30, 31, 40, 82, 79, 81, 80};

// The code under test works on globals, so each test starts by resetting them and then drives one
// of two routes. Either a raw frame is written and mapped with Map, or key and window events go to
// the pad event handler, which rebuilds port 1's frame for the test to read.
class PadMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMO_HEADLESS");
        g_GameState = Vn1GameState{};
        // Has to come before Boot_BuildRenderFlagTable below, which sets GSB_NO_PAD_FRAME in this
        // block; clearing the block afterwards would lose that flag.
        g_GameStateBlock = GameStateBlock{};
        g_SceneDispatchToken = 0;
        g_BootHostActive = 0;
        g_BootHostPadEvents = nullptr;
        g_BootHostPadEventCount = 0;
        g_BootHostVBlankCount = 0;
        g_BootHostVBlankLimit = 0;
        Boot_ResetHostPadEventsForTest();
        Lumo_LibetcResetForTest();
        // The binding and pad-map resets precede Boot_ResetPadInput, because the keyboard tests
        // expect the game's own keys to be bound once setup is through, and a later reset would
        // bring back the platform's.
        Lumo_ResetKeyboardBindingsForTest();
        Boot_ResetPadMapForTest();
        Boot_ResetPadInput();
        Boot_BuildRenderFlagTable();
        g_PadComboProgress = 0;
        // Percentage of full stick deflection needed to run; the stick tests override it row by
        // row.
        g_FieldAnalogRunThreshold = 85;
    }
    void TearDown() override {
        // Takes the watch off so that SDL events pushed after this test no longer reach the pad
        // code.
        Lumo_DelEventWatch(Boot_WatchPadEvent, nullptr);
        g_BootHostActive = 0;
        // Tests point this at arrays on their own stack, which are gone by now, so the pointer and
        // its count are cleared together.
        g_BootHostPadEvents = nullptr;
        g_BootHostPadEventCount = 0;
        g_BootHostVBlankCount = 0;
        Boot_ResetHostPadEventsForTest();
        Lumo_LibetcResetForTest();
        Lumo_ResetKeyboardBindingsForTest();
        Boot_ResetPadMapForTest();
    }

    // Port 1's frame as the console would deliver it; `pressed` active high.
    static void Frame(uint16_t pressed, uint8_t kind = 0x41, uint8_t x = 0x80, uint8_t y = 0x80) {
        PadPacket& pad = g_PadPackets[0];
        // The controller kind sits in the high byte and the status in the low byte. Zero there
        // means a valid frame, while the unplugged tests put 0xFF in it.
        pad.header = static_cast<uint16_t>(kind << 8);
        // Buttons are active low in the packet: kStart (0x0008) is stored as 0xFFF7, and nothing
        // pressed is 0xFFFF.
        pad.buttons = static_cast<uint16_t>(~pressed);
        pad.rightX = pad.rightY = 0x80;
        pad.leftX = x;
        pad.leftY = y;
    }
    // One field frame with `pressed` held; returns the mapped bits.
    static uint32_t Map(uint16_t pressed, uint8_t kind = 0x41, uint8_t x = 0x80, uint8_t y = 0x80) {
        // This frame counts only while the host is not supplying input. After HostWithNativeInput
        // the transition builds port 1's frame again from keyboard and gamepad, so Map(0) can
        // still return pressed buttons.
        Frame(pressed, kind, x, y);
        Field_HandleStateTransition();
        return g_FieldPadBits;
    }
    static void Key(int scancode, bool down) {
        // The event goes straight to the handler without passing through SDL's queue, so the
        // result can be read as soon as this returns.
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        Boot_HandlePadEvent(&event);
    }
    static void Window(uint8_t what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        Boot_HandlePadEvent(&event);
    }
    // Buttons the keyboard presses in port 1's frame (active high).
    static uint16_t KeyboardButtons() { return static_cast<uint16_t>(~g_PadPackets[0].buttons); }
    // The host drives the game and reads the keyboard and gamepads.
    static void HostWithNativeInput() {
        // Set before the reset, because Boot_ResetPadInput switches the pad layer to the analog
        // kind only while the host is active.
        g_BootHostActive = 1;
        Boot_ResetPadInput();
    }
    // A gamepad frame on the console pad layer's port 0.
    static void Gamepad(uint16_t pressed, uint8_t kind, uint8_t x = 0x80, uint8_t y = 0x80) {
        uint8_t frame[LUMO_PAD_FRAME_BYTES] = {};
        frame[1] = kind;
        // Same active-low form as the packet, low byte first: kStart gives 0xFFF7, stored as 0xF7
        // and then 0xFF.
        const uint16_t low = static_cast<uint16_t>(~pressed);
        frame[2] = static_cast<uint8_t>(low & 0xFF);
        frame[3] = static_cast<uint8_t>(low >> 8);
        // The right stick gets two different values away from the centre, so a test can tell that
        // both bytes arrive and are not exchanged.
        frame[4] = 0x11;
        frame[5] = 0x22;
        frame[6] = x;
        frame[7] = y;
        Lumo_PadsSet(0, frame, LUMO_PAD_FRAME_BYTES);
    }
    // A frame that has been read, so the game counts as running.
    static void Running() { Map(0); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so its lifetime
    // spans both the unsetenv in SetUp and the setenv in the headless test.
    testenv::SavedEnv env_{"LUMO_HEADLESS"};
};

// ---- The mapping table --------------------------------------------------------

TEST_F(PadMapTest, BuildRenderFlagTableFillsTheDefaultsAndWaitsForAFrame) {
    // Everything the call must overwrite starts out non-zero, and the paused flag is set
    // beforehand to show that the call adds its own flag without dropping others.
    g_FieldPadBits = g_FieldPadPressed = g_FieldPadReleased = g_FieldPadLastFrame = 7;
    g_FieldRenderFlagTable[20] = 99;
    g_GameStateBlock.flags = GSB_PAUSED;
    Boot_BuildRenderFlagTable();
    // Entry n holds the frame button that sets field-pad bit n. A button may appear several times,
    // so one press can set several bits: 0x2000 stands at 8, 9 and 29, which together form
    // kCircleGroup. A zero entry gives a bit no button can set.
    const int32_t expected[32] = {0x4000, 0x0001, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x1000,
                                  0x2000, 0x2000, 0x4000, 0,      0,      0x8000, 0,      0,
                                  0,      0,      0,      0,      0,      0,      0,      0,
                                  0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
    EXPECT_THAT(g_FieldRenderFlagTable, ::testing::ElementsAreArray(expected));
    EXPECT_EQ(g_FieldPadBits | g_FieldPadPressed | g_FieldPadReleased | g_FieldPadLastFrame, 0u);
    EXPECT_EQ(g_GameStateBlock.flags, GSB_PAUSED | GSB_NO_PAD_FRAME);
}

// A mask with several bits still selects one entry: 0x6 has bits 1 and 2 and writes entry 2, and
// 0x00FF0000 writes entry 23.
TEST_F(PadMapTest, StoreTableEntryWritesTheEntryOfTheHighestBit) {
    struct Case {
        uint32_t mask;
        int entry;
    };
    for (const Case c : {Case{0x1, 0}, Case{0x6, 2}, Case{0x00FF0000, 23}, Case{0x40000000, 30},
                         Case{0x80000000, 31}, Case{0xC0000001, 31}}) {
        SCOPED_TRACE(c.mask);
        int32_t before[32];
        // Copied anew for each case, since the stores of earlier cases stay in the table. Patching
        // one entry of the copy and comparing all 32 also catches a write to a neighbour.
        std::memcpy(before, g_FieldRenderFlagTable, sizeof(before));
        EXPECT_EQ(Boot_StoreTableEntry(c.mask, 0x1234), g_FieldRenderFlagTable);
        before[c.entry] = 0x1234;
        EXPECT_THAT(g_FieldRenderFlagTable, ::testing::ElementsAreArray(before));
    }
}

TEST_F(PadMapTest, StoreTableEntryWithNoBitChangesNothing) {
    // A zero mask has no highest bit and so no entry to write; the table must come back whole, and
    // the call still returns its address.
    int32_t before[32];
    std::memcpy(before, g_FieldRenderFlagTable, sizeof(before));
    EXPECT_EQ(Boot_StoreTableEntry(0, 0x5555), g_FieldRenderFlagTable);
    EXPECT_THAT(g_FieldRenderFlagTable, ::testing::ElementsAreArray(before));
}

TEST_F(PadMapTest, HeldCountsAndEdgesFollowTheButtons) {
    Running();
    Map(kStart);
    EXPECT_EQ(g_FieldPadPressed, Bit(2));
    EXPECT_EQ(g_FieldPadHeldFrameCounts[2], 1);
    // Start is held for a second frame, so it leaves the pressed bits while its count goes from 1
    // to 2; Select is new and starts at 1.
    Map(kStart | kSelect);
    EXPECT_EQ(g_FieldPadPressed, Bit(1));
    EXPECT_EQ(g_FieldPadHeldFrameCounts[2], 2);
    EXPECT_EQ(g_FieldPadHeldFrameCounts[1], 1);
    Map(kSelect);
    EXPECT_EQ(g_FieldPadPressed, 0u);
    EXPECT_EQ(g_FieldPadReleased, Bit(2));
    // The last-frame word holds what was mapped one frame earlier, here Start and Select, although
    // Start is already up.
    EXPECT_EQ(g_FieldPadLastFrame, Bit(1) | Bit(2));
    // Letting go sets the count back to 0, so it measures one unbroken hold and not a total.
    EXPECT_EQ(g_FieldPadHeldFrameCounts[2], 0);
    EXPECT_EQ(g_FieldPadHeldFrameCounts[1], 2);
}

TEST_F(PadMapTest, TheSoftResetButtonsGiveTheSoftResetBits) {
    // Select and Start give bits 1 and 2 (0x6), and the four shoulder buttons give bits 24 to 27
    // (0x0F000000). None of them is a face button, so the one-at-a-time rule removes nothing.
    EXPECT_EQ(Map(kSelect | kStart | kL2 | kR2 | kL1 | kR1) & 0x0F000006u, 0x0F000006u);
}

// ---- Face buttons and masking ----------------------------------------------

TEST_F(PadMapTest, OneFaceButtonActsAtATime) {
    // The rows fix the priority Cross, Circle, Triangle, Square. The loser's whole group
    // disappears, except that Square keeps bit 13 beside any winner and loses only bit 31.
    struct Case {
        uint16_t pressed;
        uint32_t bits;
    };
    const Case cases[] = {
        {kSquare, Bit(31) | Bit(13)},
        {kTriangle, kTriangleGroup},
        {kTriangle | kSquare, kTriangleGroup | Bit(13)},
        {kCircle, kCrossGroup},
        {kCircle | kTriangle | kSquare, kCrossGroup | Bit(13)},
        {kCross, kCircleGroup},
        {kCross | kCircle, kCircleGroup},
        {kCross | kCircle | kTriangle | kSquare, kCircleGroup | Bit(13)},
    };
    Running();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        EXPECT_EQ(Map(c.pressed) & kFaceBits, c.bits);
    }
}

TEST_F(PadMapTest, TheGameStateHidesButtons) {
    struct Case {
        uint32_t flags;
        int8_t movie;
        uint32_t bits;
    };
    // Every button held maps to 0xFF0027FF before masking.
    const Case cases[] = {
        {0, 0, 0x2F00237Eu},
        {GS_ROOM_START_CLEARS, 1, 0x4000047Fu},
        {GS_MOVIE_OWNS_DISPLAY, 1, 0x20000304u},
        {GS_MOVIE_OWNS_DISPLAY, 0, 0x40000004u},
        {GS_MOVIE_OWNS_DISPLAY, 2, 0x40000004u},
        {GS_ROOM_START_CLEARS | GS_MOVIE_OWNS_DISPLAY, 1, 0x40000004u},
        {GS_ROOM_START_CLEARS | GS_MOVIE_OWNS_DISPLAY, 0, 0x40000004u},
    };
    Running();
    // In the first row Cross wins among the face buttons, so bits 31, 30, 28, 10, 7 and 0
    // (0xD0000481) drop out of 0xFF0027FF, which leaves 0x2F00237E. The other rows are fixed
    // masks: movie 1 keeps bits 29, 9, 8 and 2, but with GS_ROOM_START_CLEARS set as well it falls
    // back to bits 30 and 2 like the other movies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        g_GameState.flags = c.flags;
        g_GameState.scene_audio.movie_index = c.movie;
        EXPECT_EQ(Map(0xFFFF), c.bits);
    }
    // A movie with index 1 still gives one face button at a time; others
    // keep only the Cross-mapped group.
    g_GameState.flags = GS_MOVIE_OWNS_DISPLAY;
    g_GameState.scene_audio.movie_index = 1;
    EXPECT_EQ(Map(kCross | kCircle) & kFaceBits, kCircleGroup);
    g_GameState.scene_audio.movie_index = 0;
    // Bit 30 comes from Circle and stays although Cross is held too, so the face priority does not
    // decide here. Bits 10 and 0 of the same group are masked away.
    EXPECT_EQ(Map(kCross | kCircle) & kFaceBits, Bit(30));
}

// ---- No pad ----------------------------------------------------------------

TEST_F(PadMapTest, UnpluggingDuringPlayPausesOnce) {
    // A frame has to be read first: the table build leaves GSB_NO_PAD_FRAME set, and the pause
    // press below is expected on the change from having a frame to having none.
    Running();
    Map(kCross);
    g_PadPackets[0].header = 0x00FF;
    Field_HandleStateTransition();
    // Bit 2 is Start's bit, pressed for a single frame on the player's behalf. The Cross bits held
    // before vanish without being reported as released.
    EXPECT_EQ(g_FieldPadBits, 0x4u);
    EXPECT_EQ(g_FieldPadPressed, 0x4u);
    EXPECT_EQ(g_FieldPadReleased, 0u);
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_NO_PAD_FRAME);
    for (int i = 0; i < 3; ++i) {
        Field_HandleStateTransition();
        // The missing pad must not press Start again, or the pause would be toggled on later
        // frames.
        EXPECT_EQ(g_FieldPadBits | g_FieldPadPressed | g_FieldPadReleased, 0u);
    }
    // Plugged back in, the pad maps again.
    EXPECT_EQ(Map(kSelect), Bit(1));
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_NO_PAD_FRAME);
}

TEST_F(PadMapTest, UnpluggingWhilePausedPressesNothing) {
    Running();
    // With the game already paused, the Start press of the previous test has to stay away, since
    // it would act on a pause that is already there.
    g_GameStateBlock.flags |= GSB_PAUSED;
    g_PadPackets[0].header = 0x01FF;
    Field_HandleStateTransition();
    EXPECT_EQ(g_FieldPadBits | g_FieldPadPressed | g_FieldPadReleased, 0u);
}

TEST_F(PadMapTest, OtherControllerKindsPressNothing) {
    Running();
    Map(kSelect);
    for (uint8_t kind : {0x12, 0x96, 0x23, 0x53}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Map(0xFFFF, kind), 0u);
        // Select was held in the frame before, yet the change to an unsupported kind reports no
        // release either.
        EXPECT_EQ(g_FieldPadPressed | g_FieldPadReleased, 0u);
    }
    // The harness kind (0x40) maps like a digital pad.
    EXPECT_EQ(Map(kSelect, 0x40), Bit(1));
}

// ---- The analog stick ------------------------------------------------------

TEST_F(PadMapTest, TheStickGivesDirectionsAndRunsByItsDeflection) {
    struct Case {
        uint8_t x, y;
        int32_t threshold;
        bool battle;
        uint32_t bits;
    };
    // The threshold is a percentage of 127, taken on the length of the stick vector. For y = 64
    // the deflection is 64, about 50.4 %, which runs at 50 and walks at 60. For (60, 60) it is 68
    // * sqrt(2), about 96 or 76 %, below 85. Each axis also has a dead zone from 90 to 160 that
    // gives no direction.
    const Case cases[] = {
        {0x80, 0, 100, false, Bit(3) | Bit(0)},    // fully up runs at 100
        {0x80, 0, 101, false, Bit(3)},             // but not above it
        {0x80, 64, 60, false, Bit(3)},             // half-way walks at 60
        {0x80, 64, 50, false, Bit(3) | Bit(0)},    // and runs at 50
        {0, 0x80, 100, false, Bit(6) | Bit(0)},    // -128 counts as -127: exactly at 100
        {255, 0x80, 100, false, Bit(4) | Bit(0)},  // +127: exactly at 100
        {254, 0x80, 100, false, Bit(4)},           // +126: just below
        {0x80, 89, 0, false, Bit(3) | Bit(0)},     // any direction runs at 0
        {0x80, 90, 0, false, 0},                   // inside the dead zone: nothing
        {0x80, 160, 0, false, 0},
        {0x80, 161, 0, false, Bit(5) | Bit(0)},
        {60, 60, 85, false, Bit(3) | Bit(6)},      // 68 * sqrt(2) is below 85 % of 127
        {10, 10, 85, false, Bit(3) | Bit(6) | Bit(0)},
        {0x80, 19, 200, true, Bit(3) | Bit(0)},    // in battle only full deflection runs
        {0x80, 20, 0, true, Bit(3)},
        {0x80, 231, 200, true, Bit(5) | Bit(0)},
        {0x80, 230, 0, true, Bit(5)},
    };
    Running();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.x) << "," << int(c.y) << " threshold " << c.threshold);
        g_FieldAnalogRunThreshold = c.threshold;
        // The flag outlives a row, so it is set or cleared each time and not left to the order of
        // the rows.
        if (c.battle) {
            g_GameStateBlock.flags |= GSB_BATTLE;
        } else {
            g_GameStateBlock.flags &= ~GSB_BATTLE;
        }
        EXPECT_EQ(Map(0, 0x73, c.x, c.y) & kStickBits, c.bits);
    }
}

TEST_F(PadMapTest, AnAnalogFrameTakesDirectionsAndRunFromTheStickOnly) {
    Running();
    // The d-pad and the run button count for nothing in an analog frame.
    EXPECT_EQ(Map(kUp | kCircle, 0x73) & kStickBits, 0u);
    // Circle still works as a face button in an analog frame; only its run bit 0 is withheld,
    // because running is up to the stick there.
    EXPECT_EQ(Map(kCircle, 0x73) & (Bit(10) | Bit(30)), Bit(10) | Bit(30));
    // A digital frame ignores the stick bytes.
    EXPECT_EQ(Map(kUp | kCircle, 0x41, 0x80, 0) & kStickBits, Bit(3) | Bit(0));
}

TEST_F(PadMapTest, InAMenuTheStickMovesTheCursorOnlyAtFullDeflection) {
    struct Case {
        uint8_t x, y;
        uint32_t bits;
    };
    // On each axis the values 20 to 230 do nothing, a much wider dead zone than the 90 to 160 used
    // while walking. Both axes can pass at once, as the last row shows with left and down.
    const Case cases[] = {
        {0x80, 20, 0},      {0x80, 19, Bit(3)}, {0x80, 230, 0},    {0x80, 231, Bit(5)},
        {20, 0x80, 0},      {19, 0x80, Bit(6)}, {230, 0x80, 0},    {231, 0x80, Bit(4)},
        {0, 255, Bit(6) | Bit(5)},
    };
    // An open menu widget of mode 1 and selected base 0.
    int widget = 0;
    NiceMock<fakes::MenuMock> menu;
    // The address of a plain int serves as a non-null node, which is what tells the pad code that
    // a menu is open.
    EXPECT_CALL(menu, MenuWidget_FindByModeAndSelectedBase(1, 0))
        .WillRepeatedly(::testing::Return(reinterpret_cast<MenuWidgetNode*>(&widget)));
    // At 0 any direction would run outside a menu, so the missing run bit in the expected values
    // shows that an open menu suppresses running.
    g_FieldAnalogRunThreshold = 0;
    Running();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.x) << "," << int(c.y));
        EXPECT_EQ(Map(0, 0x73, c.x, c.y) & kStickBits, c.bits);
    }
}

// ---- The boot-display combination -------------------------------------------

class PadComboTest : public PadMapTest {
protected:
    void SetUp() override {
        // The base setup clears the flags, so it goes first. Pausing comes after the first frame,
        // and from then on each Map call is checked against the sequence.
        PadMapTest::SetUp();
        Running();
        g_GameStateBlock.flags |= GSB_PAUSED;
    }
    // Frame buttons that set the field-pad bits of `step`.
    static uint16_t ButtonsFor(uint32_t step) {
        uint32_t swapped = 0;
        for (int b = 0; b < 32; ++b) {
            // Reverses the mapping: collects the table's button for each bit of the step, still in
            // the exchanged Cross and Circle order.
            if (step & Bit(b)) swapped |= static_cast<uint32_t>(g_FieldRenderFlagTable[b]);
        }
        // Undoes the exchange, as the mapper will apply it again. Bit 29 has 0x2000 in the table,
        // which shifts left to 0x4000, so the step is entered with the Cross button.
        const uint32_t circle = swapped & 0x2000, cross = swapped & 0x4000;
        return static_cast<uint16_t>((swapped & ~0x6000u) | circle << 1 | cross >> 1);
    }
    // Square held, the step's group pressed, then released again.
    static void Enter(uint32_t step) {
        // The first frame gives the press edge that the check counts. The second releases the
        // group while Square stays down, so the next step has a fresh edge even if it uses the
        // same button.
        Map(kSquare | ButtonsFor(step));
        Map(kSquare);
    }
};

TEST_F(PadComboTest, EveryStepIsAGroupTheCheckWatches) {
    for (uint32_t step : g_PadComboSequence) {
        EXPECT_NE(step, 0u);
        // 0x7000007E is bits 1 to 6 and 28 to 30. A step using another bit, such as Square's 13 or
        // 31, could not be entered.
        EXPECT_EQ(step & ~0x7000007Eu, 0u);
    }
}

TEST_F(PadComboTest, TheNineStepsOpenTheBootDisplay) {
    Map(kSquare);
    // Stops one short, to show that the scene request is not made before the last step. That step
    // is then only pressed, since the press itself has to trigger it.
    for (int i = 0; i < kPadComboSteps - 1; ++i) {
        Enter(g_PadComboSequence[i]);
        EXPECT_EQ(g_PadComboProgress, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(g_SceneDispatchToken, 0);
    }
    Map(kSquare | ButtonsFor(g_PadComboSequence[kPadComboSteps - 1]));
    EXPECT_EQ(g_SceneDispatchToken, static_cast<int32_t>(SCENE_CODE_BOOT_DISPLAY));
    EXPECT_EQ(g_GameStateBlock.flags & (GSB_SCENE_CHANGE | GSB_BOOT_DISPLAY_COMBO),
              GSB_SCENE_CHANGE | GSB_BOOT_DISPLAY_COMBO);
    // Entered: a further press starts from the first step, within the sequence.
    EXPECT_EQ(g_PadComboProgress, 0u);
}

TEST_F(PadComboTest, AWrongStepStartsOver) {
    Map(kSquare);
    Enter(g_PadComboSequence[0]);
    Enter(g_PadComboSequence[1]);
    ASSERT_EQ(g_PadComboProgress, 2u);
    // Select is never the third step.
    ASSERT_EQ(g_PadComboSequence[2] & Bit(1), 0u);
    // Needs the assertion above: if Select belonged to the third step, this press could advance
    // the sequence and the reset would go untested.
    Enter(Bit(1));
    EXPECT_EQ(g_PadComboProgress, 0u);
}

TEST_F(PadComboTest, HoldingAStepDoesNotRepeatIt) {
    Map(kSquare);
    const uint16_t first = ButtonsFor(g_PadComboSequence[0]);
    // Four frames of the same hold contain one press edge, so the progress stays at 1.
    for (int i = 0; i < 4; ++i) Map(kSquare | first);
    EXPECT_EQ(g_PadComboProgress, 1u);
}

TEST_F(PadComboTest, LettingGoOfSquareOrOfEverythingStartsOver) {
    Map(kSquare);
    Enter(g_PadComboSequence[0]);
    // The right button for the second step, but without Square: that resets the progress instead
    // of advancing it.
    Map(ButtonsFor(g_PadComboSequence[1]));
    EXPECT_EQ(g_PadComboProgress, 0u);

    Map(kSquare);
    Enter(g_PadComboSequence[0]);
    Map(0);
    EXPECT_EQ(g_PadComboProgress, 0u);
    EXPECT_EQ(g_FieldPadBitsPrevious, 0u);
}

TEST_F(PadComboTest, ThePressesOnlyCountWhilePaused) {
    Map(kSquare);
    Enter(g_PadComboSequence[0]);
    // Unpaused before everything is let go, because Map(0) while paused would set the progress
    // back to 0. It must stay at 1, neither reset nor advanced by the correct second step.
    g_GameStateBlock.flags &= ~GSB_PAUSED;
    Map(0);
    Enter(g_PadComboSequence[1]);
    EXPECT_EQ(g_PadComboProgress, 1u);
}

TEST_F(PadComboTest, AProgressOutOfRangeStartsOver) {
    // Far past the end of the sequence, so using it as an index would read outside the array. It
    // has to be brought back to 0 first, after which the first step counts as 1.
    g_PadComboProgress = 1000;
    Map(kSquare);
    Enter(g_PadComboSequence[0]);
    EXPECT_EQ(g_PadComboProgress, 1u);
}

// ---- Mod hooks -------------------------------------------------------------

TEST_F(PadMapTest, ThePadMapHookMayChangeTheButtonsAndTheRunMask) {
    Running();
    // Created after Running, so that the single call expected of each hook belongs to the Map call
    // below and not to the warm-up frame.
    NiceMock<fakes::ModsMock> mods;
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_PAD_READ, nullptr)).WillOnce([](int32_t, void*) {
        g_PadPackets[0].buttons = static_cast<uint16_t>(~kSelect);
        return 1;
    });
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_PAD_MAP, _)).WillOnce([](int32_t, void* payload) {
        auto* map = static_cast<VnHookPadMap*>(payload);
        EXPECT_EQ(map->buttons, kSelect);
        EXPECT_EQ(map->reserved, 0u);
        EXPECT_EQ(*map->run_mask, 0x4000);
        *map->run_mask = 0x0001;
        map->buttons |= kL2;
        return 1;
    });
    // The read hook replaces Start with Select before the mapping, so bit 2 is missing. The map
    // hook then adds L2 (bit 24) and moves the run mask to Select, which therefore sets bit 0
    // beside its own bit 1.
    EXPECT_EQ(Map(kStart), Bit(0) | Bit(1) | Bit(24));
    // The table itself keeps its run mask.
    EXPECT_EQ(g_FieldRenderFlagTable[0], 0x4000);
}

// ---- Host keyboard ---------------------------------------------------------

TEST_F(PadMapTest, TheGameKeysPressTheirButtons) {
    // Keys in the console library's button order, and the frame bit each gives.
    const uint16_t frameBits[16] = {kL2, kR2, kL1, kR1, kTriangle, kCircle, kCross, kSquare,
                                    kSelect, 0x0002, 0x0004, kStart, kUp, kRight, kDown, kLeft};
    // Each key is released before the next, because held keys add up in the frame and a leftover
    // one would spoil the comparison.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(i), kGameKeys[i]);
        Key(kGameKeys[i], true);
        EXPECT_EQ(KeyboardButtons(), frameBits[i]);
        EXPECT_EQ(g_PadPackets[0].header, kPadHeaderDigital);
        Key(kGameKeys[i], false);
        EXPECT_EQ(KeyboardButtons(), 0);
    }
}

TEST_F(PadMapTest, AlternativeKeysWorkWhileTheirButtonKeepsItsKey) {
    struct Case {
        int key;
        uint16_t button;
    };
    for (const Case c : {Case{kKeyW, kUp}, Case{7, kRight}, Case{22, kDown}, Case{kKeyA, kLeft},
                         Case{kKeyLShift, kCircle}, Case{229, kCircle}, Case{kKeySpace, kCross}, Case{88, kStart}}) {
        SCOPED_TRACE(c.key);
        // Pressed with no binding changed, so these keys work beside the bound ones. Circle has
        // two alternatives and answers to either.
        Key(c.key, true);
        EXPECT_EQ(KeyboardButtons(), c.button);
        Key(c.key, false);
    }
}

TEST_F(PadMapTest, SpaceIsCrossOnlyWhileCrossIsOnXAndSpaceIsFree) {
    Key(kKeySpace, true);
    EXPECT_EQ(KeyboardButtons(), kCross);
    // Cross moved to K: Space no longer presses it.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(6, kKeyK), 0);
    // Space is still held throughout. A null event must be tolerated, and the unrelated mouse
    // event then has the frame worked out again from the held keys and the new binding; no key has
    // to move for that.
    Boot_HandlePadEvent(nullptr);
    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    Boot_HandlePadEvent(&other);
    EXPECT_EQ(KeyboardButtons(), 0);
    // Back on X, with Space bound to Square: Space is Square only.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(6, kKeyX), 0);
    // An explicit binding beats the alternative: though Cross is on X again, Space now belongs to
    // button 7 and must not press both.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(7, kKeySpace), 0);
    Boot_HandlePadEvent(&other);
    EXPECT_EQ(KeyboardButtons(), kSquare);
}

TEST_F(PadMapTest, LosingFocusOrQuittingReleasesEveryKey) {
    Key(kKeyX, true);
    Key(kKeyUp, true);
    ASSERT_EQ(KeyboardButtons(), kCross | kUp);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(KeyboardButtons(), 0);
    // Keys pressed without focus are not seen, not even once it returns.
    Key(kKeyZ, true);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(KeyboardButtons(), 0);
    Key(kKeyReturn, true);
    EXPECT_EQ(KeyboardButtons(), kStart);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Boot_HandlePadEvent(&quit);
    EXPECT_EQ(KeyboardButtons(), 0);
    // Unlike a lost focus, which a later event can undo, quitting also shuts out new key presses.
    Key(kKeyReturn, true);
    EXPECT_EQ(KeyboardButtons(), 0);
}

TEST_F(PadMapTest, ScancodesOutsideTheTableAreIgnored) {
    // 511 is the highest scancode that can be bound. Putting L2 on it shows that the last slot
    // works, while 0, 512 and 1000 are dropped without touching the frame.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(0, 511), 0);
    for (int code : {0, 512, 1000}) Key(code, true);
    EXPECT_EQ(KeyboardButtons(), 0);
    Key(511, true);
    EXPECT_EQ(KeyboardButtons(), kL2);
}

TEST_F(PadMapTest, TheKeyboardFeedsTheFieldWhenTheHostDrivesIt) {
    HostWithNativeInput();
    Running();
    Key(kKeyX, true);
    // Map(0) writes a frame with nothing pressed, yet Cross is mapped: the held key is merged in
    // when the transition reads the host's input.
    EXPECT_EQ(Map(0) & kFaceBits, kCircleGroup);
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderDigital);
    Key(kKeyX, false);
    Field_HandleStateTransition();
    EXPECT_EQ(g_FieldPadBits, 0u);
}

TEST_F(PadMapTest, HeadlessRunsReadNoHostInput) {
    setenv("LUMO_HEADLESS", "1", 1);
    HostWithNativeInput();
    Running();
    Gamepad(kSquare, 0x73);
    // Start goes directly into the packet and is the only thing mapped. The gamepad's Square would
    // have added bits 31 and 13.
    Frame(kStart);
    Field_HandleStateTransition();
    EXPECT_EQ(g_FieldPadBits, Bit(2));
}

TEST_F(PadMapTest, ResetPadInputStartsFromAClearKeyboard) {
    // X is still down when the reset happens, so the 0xFFFF expected below proves that the held
    // keys are forgotten.
    Key(kKeyX, true);
    g_BootHostActive = 1;
    Boot_ResetPadInput();
    EXPECT_EQ(Lumo_PadsSetKind(0, 0, LUMO_CTRL_QUERY_KIND), LUMO_CTRL_ANALOG_PAD);
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderDigital);
    EXPECT_EQ(g_PadPackets[0].buttons, 0xFFFF);
    EXPECT_EQ(g_PadPackets[0].leftX, 0x80);
    EXPECT_EQ(g_PadPackets[0].leftY, 0x80);
    // Port 2 gets 0xFF in its low byte, the same mark the unplugged test uses, so nothing counts
    // as connected there.
    EXPECT_EQ(g_PadPackets[1].header, 0x00FF);
    EXPECT_EQ(g_PadPackets[1].buttons, 0);
    // Without the host the pad layer's kind is left alone.
    Lumo_LibetcResetForTest();
    g_BootHostActive = 0;
    Boot_ResetPadInput();
    EXPECT_EQ(Lumo_PadsSetKind(0, 0, LUMO_CTRL_QUERY_KIND), LUMO_CTRL_DIGITAL_PAD);
}

TEST_F(PadMapTest, TheGameKeysAreInstalledOnceSoUserBindingsStay) {
    // Both resets are needed: one restores the platform's keys, the other makes the pad code
    // forget that it has already installed the game's.
    Lumo_ResetKeyboardBindingsForTest();
    Boot_ResetPadMapForTest();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(i), kPlatformKeys[i]);
    Boot_InitHostBindings();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(i), kGameKeys[i]);
    // The user's binding, applied after, survives both.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(6, kKeyK), 0);
    Boot_InitHostBindings();
    Boot_ResetPadInput();
    EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(6), kKeyK);
}

TEST_F(PadMapTest, KeyboardBindingsRefuseBadButtonsAndKeys) {
    for (int button : {-1, 16, 1000}) {
        EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(button), -1);
        EXPECT_EQ(Lumo_SetKeyboardBinding_SDL3(button, kKeyK), -1);
    }
    // 41 is refused although it lies inside the accepted range of 1 to 511. A refused key must
    // also leave the old binding in place, which the next check confirms.
    for (int key : {0, -3, 41, 512}) EXPECT_EQ(Lumo_SetKeyboardBinding_SDL3(3, key), -1) << key;
    EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(3), kGameKeys[3]);
    EXPECT_EQ(Lumo_SetKeyboardBinding_SDL3(15, 1), 0);
    EXPECT_EQ(Lumo_SetKeyboardBinding_SDL3(15, 511), 0);
    EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(15), 511);
}

TEST_F(PadMapTest, TheWatchSeesQueuedKeyEvents) {
    Boot_ResetPadInput();  // a second install leaves one watch
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_X;
    // SDL calls event watches while the event is being added, so the key counts without anyone
    // polling the queue.
    SDL_PushEvent(&event);
    EXPECT_EQ(KeyboardButtons(), kCross);
    // One removal has to be enough. If the second reset had added another watch, it would see the
    // key-up below and release Cross.
    Lumo_DelEventWatch(Boot_WatchPadEvent, nullptr);
    event.type = SDL_KEYUP;
    SDL_PushEvent(&event);
    EXPECT_EQ(KeyboardButtons(), kCross);
}

// ---- Gamepad -----------------------------------------------------------------

TEST_F(PadMapTest, GamepadAndKeyboardBothPress) {
    HostWithNativeInput();
    Running();
    Key(kKeyX, true);
    Gamepad(kSelect, 0x41);
    Field_HandleStateTransition();
    // The keyboard's Cross and the gamepad's Select arrive in the same mapped frame; neither
    // source replaces the other.
    EXPECT_EQ(g_FieldPadBits, kCircleGroup | Bit(1));
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderDigital);
}

TEST_F(PadMapTest, ADeflectedStickMakesTheFrameAnalog) {
    struct Case {
        uint16_t pad;
        uint8_t kind, x, y;
        int key;
        uint16_t header;
    };
    // The frame turns analog when an axis of an analog gamepad leaves 90 to 160 and no direction
    // button is down, be it on the gamepad or the keyboard. An analog frame takes its directions
    // from the stick only, so those buttons would otherwise be lost.
    const Case cases[] = {
        {0, 0x73, 0x80, 30, 0, kPadHeaderAnalog},
        {0, 0x73, 161, 0x80, 0, kPadHeaderAnalog},
        {0, 0x73, 90, 160, 0, kPadHeaderDigital},     // inside 90..160: digital
        {kUp, 0x73, 0x80, 30, 0, kPadHeaderDigital},  // a pressed d-pad wins
        {0, 0x73, 0x80, 30, kKeyUp, kPadHeaderDigital},
        {0, 0x41, 0x80, 30, 0, kPadHeaderDigital},    // a digital pad has no stick
    };
    HostWithNativeInput();
    Running();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.x) << "," << int(c.y) << " key " << c.key);
        if (c.key) Key(c.key, true);
        Gamepad(c.pad, c.kind, c.x, c.y);
        Field_HandleStateTransition();
        EXPECT_EQ(g_PadPackets[0].header, c.header);
        if (c.header == kPadHeaderAnalog) {
            // 0x11 and 0x22 are the right-stick bytes set in Gamepad, passed on unchanged with the
            // left stick.
            EXPECT_EQ(g_PadPackets[0].rightX, 0x11);
            EXPECT_EQ(g_PadPackets[0].rightY, 0x22);
            EXPECT_EQ(g_PadPackets[0].leftX, c.x);
            EXPECT_EQ(g_PadPackets[0].leftY, c.y);
        }
        if (c.key) Key(c.key, false);
    }
}

TEST_F(PadMapTest, AGamepadWithoutFocusOrOfAnotherKindIsIgnored) {
    HostWithNativeInput();
    Running();
    Gamepad(kSelect, 0x53);
    // Select is held in the gamepad frame, but kind 0x53 is neither of the two that are merged, so
    // nothing is pressed.
    EXPECT_EQ(Map(0), 0u);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Gamepad(kSelect, 0x73, 0x80, 0);
    Field_HandleStateTransition();
    EXPECT_EQ(g_FieldPadBits, 0u);
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderDigital);
}

// ---- Harness buttons ---------------------------------------------------------

TEST_F(PadMapTest, ScheduledButtonsReplaceKeyboardAndGamepad) {
    // Each event is a vertical-blank number followed by the buttons held from then on.
    BootHostPadEvent events[] = {{1, kSquare}};
    g_BootHostPadEvents = events;
    g_BootHostPadEventCount = 1;
    HostWithNativeInput();
    Running();
    // The mere presence of a schedule makes this a harness frame, before any event is due.
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderHarness);
    EXPECT_EQ(g_FieldPadBits, 0u);  // nothing until the first event is due

    // Keyboard and gamepad both hold something different from the schedule, so any merging would
    // show in the buttons compared below.
    Key(kKeyX, true);
    Gamepad(kStart, 0x73, 0x80, 0);
    Boot_ApplyHostPadEvents(1);
    Field_HandleStateTransition();
    EXPECT_EQ(g_PadPackets[0].header, kPadHeaderHarness);
    EXPECT_EQ(g_PadPackets[0].buttons, static_cast<uint16_t>(~kSquare));
    EXPECT_EQ(g_FieldPadBits, Bit(31) | Bit(13));
}

TEST_F(PadMapTest, ScheduledEventsApplyInOrderWhenDue) {
    // An event replaces the held buttons and does not add to them. Of the two at blank 10 the
    // later one stands, giving Down alone; at 25 the events for 10 and 20 are due, so Left is
    // held.
    BootHostPadEvent events[] = {{10, kUp}, {10, kDown}, {20, kLeft}, {30, kRight}};
    g_BootHostPadEvents = events;
    g_BootHostPadEventCount = 4;
    struct Step {
        uint32_t vblank;
        uint16_t buttons;
    };
    for (const Step s : {Step{9, 0}, Step{10, kDown}, Step{15, kDown}, Step{25, kLeft}, Step{1000, kRight}}) {
        Boot_ApplyHostPadEvents(s.vblank);
        EXPECT_EQ(g_BootHostButtons, s.buttons) << s.vblank;
    }
    // A late first poll catches up to the last event due.
    Boot_ResetHostPadEventsForTest();
    Boot_ApplyHostPadEvents(25);
    EXPECT_EQ(g_BootHostButtons, kLeft);
}

TEST_F(PadMapTest, TheHarnessPollAppliesTheScheduleEachVerticalBlank) {
    BootHostPadEvent events[] = {{2, kTriangle}};
    g_BootHostPadEvents = events;
    g_BootHostPadEventCount = 1;
    // Each poll counts one vertical blank from the 0 set in SetUp: the first reaches 1, too early
    // for the event at 2, and the second applies it.
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, 0);
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, kTriangle);
}

TEST_F(PadMapTest, AScheduleWithoutEventsAppliesNothing) {
    // The count claims three events while the pointer is still null from SetUp, so the pointer has
    // to be checked before the count is trusted.
    g_BootHostPadEventCount = 3;
    Boot_ApplyHostPadEvents(100);
    EXPECT_EQ(g_BootHostButtons, 0);
}

// ---- Dispatch tables -----------------------------------------------------------

struct DispatchLog {
    std::vector<std::string> calls;
};

// Writes its letter and the index it received to the log, such as "a0". With the letter as a
// template parameter, each instance is a separate function that can be put into a table entry.
template <char Name>
void Note(void* ctx, int32_t* index) {
    static_cast<DispatchLog*>(ctx)->calls.push_back(std::string(1, Name) + std::to_string(*index));
}

// Leaves out the pad mapping: the tests write the held, pressed and released words themselves, and
// a log of callbacks shows which entries ran and in what order.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FieldPadBits = g_FieldPadPressed = g_FieldPadReleased = 0;
    }
    void TearDown() override { g_FieldPadBits = g_FieldPadPressed = g_FieldPadReleased = 0; }
    std::vector<std::string> Run(SceneFlagRecord* records, int32_t index = 0) {
        // Both slots hold the same table, so index 0 and index 1 are equally valid and only the
        // logged number differs.
        SceneFlagRecord* tables[2] = {records, records};
        log_.calls.clear();
        Scene_CheckFlagBits(&log_, tables, &index);
        return log_.calls;
    }
    DispatchLog log_;
};

TEST_F(DispatchTest, AnEntryMatchesByItsFlags) {
    // Flag 0x1 wants all of one mask held. The other mask wants any bit held (0x2), pressed (0x4)
    // or released (0x8), and 0x4 overrules 0x8. Conditions combine with "and", 0x20 matches
    // regardless, and 0x10 is no condition but tells the scan to continue.
    struct Case {
        uint32_t flags, all, any;
        uint32_t held, pressed, released;
        bool match;
    };
    const Case cases[] = {
        {0x20, 0, 0, 0, 0, 0, true},
        {0x20 | 0x1, 0x3, 0, 0, 0, 0, true},       // always, whatever else
        {0x1, 0x3, 0, 0x3, 0, 0, true},
        {0x1, 0x3, 0, 0x1, 0, 0, false},           // not all held
        {0x1 | 0x4, 0x1, 0x8, 0x9, 0x8, 0, true},
        {0x1 | 0x4, 0x1, 0x8, 0x9, 0, 0x8, false}, // pressed is needed
        {0x1 | 0x8, 0x1, 0x8, 0x1, 0, 0x8, true},
        {0x1 | 0x2, 0x1, 0x8, 0x9, 0, 0, true},
        {0x1 | 0x2, 0x1, 0x8, 0x1, 0, 0, false},
        {0x1 | 0x4 | 0x8, 0x1, 0x8, 0x1, 0, 0x8, false},  // pressed takes precedence
        {0x2, 0, 0x6, 0x4, 0, 0, true},
        {0x2, 0, 0x6, 0x1, 0, 0, false},
        {0x2 | 0x4, 0, 0x6, 0x4, 0x4, 0, true},
        {0x2 | 0x4, 0, 0x6, 0x4, 0, 0, false},
        {0x2 | 0x8, 0, 0x6, 0x4, 0, 0x2, true},
        {0x2 | 0x4, 0, 0x6, 0, 0x4, 0, false},      // pressed but not held
        {0x4, 0, 0x6, 0, 0x2, 0, true},
        {0x4, 0, 0x6, 0x6, 0, 0x6, false},
        {0x8, 0, 0x6, 0, 0, 0x4, true},
        {0x8, 0, 0x6, 0, 0x4, 0, false},
        {0x10, 0x1, 0x1, 0x1, 0x1, 0x1, false},     // no condition: no match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " held 0x" << c.held);
        g_FieldPadBits = c.held;
        g_FieldPadPressed = c.pressed;
        g_FieldPadReleased = c.released;
        // The closing entry, with flags 0, has no callback here, so an entry that fails leaves the
        // log empty.
        SceneFlagRecord table[] = {{c.flags, c.all, c.any, Note<'a'>}, {0, 0, 0, nullptr}};
        EXPECT_EQ(Run(table), c.match ? std::vector<std::string>{"a0"} : std::vector<std::string>{});
    }
}

TEST_F(DispatchTest, TheFirstMatchEndsTheTableUnlessItContinues) {
    SceneFlagRecord plain[] = {{0x2, 0, 0x1, Note<'a'>}, {0x20, 0, 0, Note<'b'>}, {0, 0, 0, Note<'d'>}};
    EXPECT_EQ(Run(plain), std::vector<std::string>{"b0"});

    // The second entry fails but carries 0x10, so the scan goes on to the third. Since no match
    // ended the table, the closing entry's default runs too, even after matches.
    SceneFlagRecord chained[] = {{0x20 | 0x10, 0, 0, Note<'a'>},
                                 {0x2 | 0x10, 0, 0x1, Note<'b'>},
                                 {0x20 | 0x10, 0, 0, Note<'c'>},
                                 {0, 0, 0, Note<'d'>}};
    EXPECT_EQ(Run(chained), (std::vector<std::string>{"a0", "c0", "d0"}));
}

TEST_F(DispatchTest, AFailedEntryAfterAMatchEndsTheTable) {
    // The second entry lacks 0x10. Once the first has matched, its failure ends the scan, so
    // neither the always-matching third entry nor the default is reached.
    SceneFlagRecord table[] = {{0x20 | 0x10, 0, 0, Note<'a'>},
                               {0x2, 0, 0x1, Note<'b'>},
                               {0x20, 0, 0, Note<'c'>},
                               {0, 0, 0, Note<'d'>}};
    EXPECT_EQ(Run(table), std::vector<std::string>{"a0"});
    // Before any match, a failed entry just passes on.
    table[0].flags = 0x2 | 0x10;
    table[0].mask_any = 0x1;
    EXPECT_EQ(Run(table), std::vector<std::string>{"c0"});
}

TEST_F(DispatchTest, NoMatchRunsTheDefaultAndAnEntryWithoutActionStops) {
    SceneFlagRecord table[] = {{0x2, 0, 0x1, Note<'a'>}, {0, 0, 0, Note<'d'>}};
    EXPECT_EQ(Run(table, 1), std::vector<std::string>{"d1"});
    table[1].callback = nullptr;
    EXPECT_TRUE(Run(table).empty());

    // The second entry matches but has nothing to call; it still ends the table, so the default is
    // not run.
    SceneFlagRecord stop[] = {{0x20 | 0x10, 0, 0, Note<'a'>}, {0x20, 0, 0, nullptr}, {0, 0, 0, Note<'d'>}};
    EXPECT_EQ(Run(stop), std::vector<std::string>{"a0"});
}

TEST_F(DispatchTest, AMissingTableDoesNothing) {
    SceneFlagRecord* tables[1] = {nullptr};
    int32_t index = 0;
    Scene_CheckFlagBits(&log_, tables, &index);
    Scene_CheckFlagBits(&log_, nullptr, &index);
    // This entry would match on any input, so the empty log at the end shows that a null or
    // negative index stops the call before the table is looked at.
    SceneFlagRecord table[] = {{0x20, 0, 0, Note<'a'>}, {0, 0, 0, nullptr}};
    SceneFlagRecord* one[1] = {table};
    Scene_CheckFlagBits(&log_, one, nullptr);
    index = -1;
    Scene_CheckFlagBits(&log_, one, &index);
    EXPECT_TRUE(log_.calls.empty());
}

}  // namespace
