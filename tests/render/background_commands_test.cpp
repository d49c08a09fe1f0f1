// What scripts and the frame do to the background's layers and animation
// controllers: the group animations stepping through their slots, the layer
// and controller commands (indices outside the room do nothing), scrolling
// and parallax, and the grid cursor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "background_fixture.h"
#include "render/background.h"
#include "render/camera.h"

namespace {

using bgtest::Controller;
using bgtest::Layer;
using bgtest::Room;
using bgtest::Slot;
using bgtest::Tile;

// Builds small rooms in memory, runs the background commands and per-frame steps on them, and
// compares the fields left in the room block with values worked out by hand. Most tests start from
// StartWith, whose four hidden layers let Shown turn an animation into a sequence of layer
// numbers; others fill a Room themselves to set periods, bounds or parallax origins. Commands come
// after Start, because the reset puts slots and steps back to their defaults. The camera record
// and the game flags are globals shared with the code under test, so several tests set them
// between Start and the step.
class BackgroundCommands : public bgtest::Fixture {
protected:
    // Four hidden layers of view 0 with one tile each and the controllers.
    void StartWith(std::vector<Controller> controllers) {
        Room room;
        for (int i = 0; i < 4; ++i) {
            Layer l;
            // Hidden at first, so that a visible layer can only come from the reset, an animation
            // or a command.
            l.head = 0;
            l.tiles = {Tile{16 * i, 0, 20}};
            room.layers.push_back(l);
        }
        room.controllers = std::move(controllers);
        Start(room);
    }
    // The one visible layer (-1 none, -2 several).
    int Shown() {
        int shown = -1;
        // Once a second visible layer turns the result into -2 it stays there, since only -1 is
        // ever replaced by an index.
        for (int i = 0; i < 4; ++i)
            if (block_.entry(i)->head & 0x02) shown = shown == -1 ? i : -2;
        return shown;
    }
    // Copies the whole block, whose storage is counted in units of 8 bytes, so that a stray write
    // to a field no test names still shows up in a comparison.
    std::vector<uint8_t> Snapshot() {
        return std::vector<uint8_t>(block_.bytes(), block_.bytes() + block_.storage.size() * 8);
    }
};

// One animation run from slot 0. Each slot is a pair of layer and duration in frames, and the
// length of `shown` also sets how many frames are stepped.
struct AnimationCase {
    const char* name;
    uint32_t bits;  // 0x10 keeps animating, 0x20 wraps around
    std::vector<Slot> slots;
    // In 1/256 of a slot: 256 moves one slot on, 640 two and a half, and a negative step moves
    // backwards.
    int16_t step;
    std::vector<int> shown;  // the layer shown in each frame
    int slot;                // the slot after the last frame
    uint32_t flags;          // the flags byte after the last frame
};

// Checks what each frame shows before the position moves on. With three slots, step 640 and
// wrapping, the position goes 0, 2.5, 5 - 3 = 2, 4.5 - 3 = 1.5, 1, 0.5, which shows layers 0, 2,
// 2, 1, 1, 0. Without wrapping, 5 goes back to 0 and the half is lost, giving 0, 2, 0, 2.
TEST_F(BackgroundCommands, GroupAnimationsStepThroughTheirSlots) {
    const std::vector<Slot> three = {{0, 1}, {1, 1}, {2, 1}};
    const AnimationCase cases[] = {
        {"plays once", 0, {{0, 2}, {1, 1}, {2, 1}}, 256, {0, 0, 1, 2, 2}, 0, 0x03},
        {"keeps animating", 0x10, {{0, 2}, {1, 1}, {2, 1}}, 256, {0, 0, 1, 2, 0, 0}, 1, 0x13},
        {"wraps with the fraction", 0x30, three, 640, {0, 2, 2, 1, 1, 0}, 0, 0x33},
        {"without wrapping goes back to slot 0", 0x10, three, 640, {0, 2, 0, 2}, 0, 0x13},
        {"backwards stops at the last slot", 0x10, three, -256, {0, 2, 1, 0}, 2, 0x13},
        {"backwards wraps", 0x30, three, -384, {0, 1, 0}, 1, 0x33},
        {"backwards by the whole ring", 0x30, {{0, 1}, {1, 1}}, -512, {0, 0, 0}, 0, 0x33},
        {"duration 0 steps every frame", 0x10, {{0, 0}, {1, 0}, {2, 0}}, 256, {0, 1, 2}, 0, 0x13},
        {"slots may share a layer", 0x10, {{3, 1}, {1, 1}, {3, 1}}, 256, {3, 1, 3, 3}, 1, 0x13},
    };
    for (const AnimationCase& k : cases) {
        SCOPED_TRACE(k.name);
        StartWith({Controller{0, 0, k.slots}});
        EXPECT_EQ(Shown(), k.slots[0].entry);  // the reset shows slot 0
        // These follow StartWith because the reset would undo them: it sets the step to 256 and
        // stops the play.
        Render_SetEntryFlags(0, int32_t(k.bits));
        Render_SetFlagSlot(0, 1);
        // The command drops the low 8 bits of its argument, so the factor of 256 makes the stored
        // step equal k.step.
        Render_SetEntryField8(0, k.step * 256);
        std::vector<int> shown;
        for (size_t f = 0; f < k.shown.size(); ++f) {
            Render_StepGroupAnimations();
            shown.push_back(Shown());
        }
        EXPECT_EQ(shown, k.shown);
        // The slot has already moved past the last one shown: "plays once" still shows layer 2
        // while its slot is back at 0.
        EXPECT_EQ(Render_GetEntryField6(0), k.slot);
        // Bit 0x04, raised by Render_SetFlagSlot, is gone in each of these results, even where
        // 0x10 keeps the animation going; 0x02 stays set also after a play that has ended.
        EXPECT_EQ(block_.controller(0).head & 0xFF, k.flags);
    }
}

// Menu_SetSlotEntry plays from one slot to another by writing duration -1 into the target slot.
// Reaching it ends the play on that slot and sets the duration to 0, so the mark works once and
// the slot's former duration is not restored.
TEST_F(BackgroundCommands, AStopMarkEndsThePlayAndIsUsedUp) {
    StartWith({Controller{0, 0, {{0, 1}, {1, 1}, {2, 1}}}});
    Menu_SetSlotEntry(0, 0, 2);
    EXPECT_EQ(block_.slot(0, 2)->duration, -1);
    EXPECT_EQ(block_.controller(0).head & 0xFF, 0x07);
    std::vector<int> shown;
    for (int f = 0; f < 4; ++f) {
        Render_StepGroupAnimations();
        shown.push_back(Shown());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 2}));
    // Unlike a play that runs off the end, which returns to slot 0, a marked play rests on the
    // marked slot.
    EXPECT_EQ(Render_GetEntryField6(0), 2);
    EXPECT_EQ(block_.slot(0, 2)->duration, 0);
    EXPECT_EQ(block_.controller(0).head & 0xFF, 0x03);
    // Started again, the slot is passed.
    Render_SetFlagSlot(0, 1);
    Render_StepGroupAnimations();
    EXPECT_EQ(Render_GetEntryField6(0), 0);
    EXPECT_EQ(block_.controller(0).head & 0xFF, 0x03);
}

// Start and stop are the same slot here, so controller 0 meets its mark in the first frame.
// Controller 1 is not even counted in that frame and keeps elapsed 0; with the mark used up, it
// steps to slot 1 in the next.
TEST_F(BackgroundCommands, AStopMarkEndsTheFramesAnimationsForTheOtherControllers) {
    StartWith({Controller{0, 0, {{0, 1}, {1, 1}}}, Controller{0, 0, {{3, 1}, {2, 1}}}});
    Menu_SetSlotEntry(0, 0, 0);
    Render_SetFlagSlot(1, 1);
    Render_StepGroupAnimations();
    EXPECT_EQ(Render_GetEntryField6(1), 0);
    EXPECT_EQ(block_.controller(1).elapsed, 0);
    Render_StepGroupAnimations();
    EXPECT_EQ(Render_GetEntryField6(1), 1);
}

// The direction comes from the order of the two slots: from 2 to 0 the step becomes -256 and the
// layers run 2, 1, 0, then rest at 0.
TEST_F(BackgroundCommands, PlayingTowardsAnEarlierSlotTurnsTheStepAround) {
    StartWith({Controller{0, 0, {{0, 1}, {1, 1}, {2, 1}}}});
    Menu_SetSlotEntry(0, 2, 0);
    EXPECT_EQ(block_.controller(0).step, -256);
    std::vector<int> shown;
    for (int f = 0; f < 4; ++f) {
        Render_StepGroupAnimations();
        shown.push_back(Shown());
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 1, 0, 0}));
    // Towards a later slot a backward step turns forward again.
    Menu_SetSlotEntry(0, 0, 2);
    EXPECT_EQ(block_.controller(0).step, 256);
}

// The slot count in the head is forced to 0 while a slot record still exists, so code that ignored
// the count would find a layer to show.
TEST_F(BackgroundCommands, AControllerWithoutSlotsNeverAnimates) {
    Controller none{0, 0, {{1, 1}}};
    none.countOverride = 0;
    StartWith({none});
    Render_SetFlagSlot(0, 1);
    Render_SetEntryFlags(0, 0x30);
    // Clears the layer heads so that showing or hiding a layer during the steps would alter the
    // snapshot.
    for (int i = 0; i < 4; ++i) block_.entry(i)->head = 0;
    const auto before = Snapshot();
    for (int f = 0; f < 5; ++f) Render_StepGroupAnimations();
    EXPECT_EQ(Snapshot(), before);
}

// Animations and scrolling have separate conditions. Bits 22-23 of the game flags act as one
// two-bit value, and only 2 (0x800000) pauses animations; 1 and 3 do not, so testing bit 23 alone
// would be wrong. A controller of another view stands still, while the layers scroll whatever the
// view.
TEST_F(BackgroundCommands, FrozenModesStopAnimationsAndScrolling) {
    struct Case {
        const char* name;
        uint32_t modes, gameFlags;
        uint8_t view;  // the current view (the controller and layer are in view 0)
        bool animates, scrolls;
    } const cases[] = {
        {"running", 0, 0, 0, true, true},
        {"battle", GSB_BATTLE, 0, 0, true, true},
        {"menu over the field", GSB_MENU_OVER_FIELD, 0, 0, false, false},
        {"scripts frozen", GSB_SCRIPTS_FROZEN, 0, 0, false, false},
        {"animations paused", 0, 0x800000, 0, false, true},
        {"bits 22-23 = 1", 0, 0x400000, 0, true, true},
        {"bits 22-23 = 3", 0, 0xC00000, 0, true, true},
        {"another view", 0, 0, 1, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StartWith({Controller{0, 0, {{0, 1}, {1, 1}}}});
        // A wrapping layer with a period of 320 and a speed of 256, one pixel a frame, so a single
        // step shows whether scrolling ran.
        block_.entry(2)->head |= 0x04;
        block_.entry(2)->anim_mod_x = 320;
        block_.entry(2)->speedX = 256;
        Render_SetFlagSlot(0, 1);
        g_GameStateBlock.flags = k.modes;
        g_GameState.flags = k.gameFlags;
        g_GeomScroll.position.groupSelect = k.view;
        // A pending view change, which Render_ScrollEntries takes up and clears only when it is
        // not frozen; a frozen frame must leave it for later.
        g_GeomScroll.flags |= 0x80;
        Render_StepGroupAnimations();
        Render_ScrollEntries();
        EXPECT_EQ(Render_GetEntryField6(0), k.animates ? 1 : 0);
        EXPECT_EQ(block_.entry(2)->scr_x, k.scrolls ? 1 : 0);
        EXPECT_EQ(g_GeomScroll.flags & 0x80, k.scrolls ? 0 : 0x80);
    }
}

// Follows one controller through its commands in sequence, so each expected head depends on the
// calls before it. The head holds the slot count from bit 8 up and the flags in the low byte.
TEST_F(BackgroundCommands, ControllerCommands) {
    Controller c{0, 5, {{0, 2}, {1, 1}, {2, 1}}};
    StartWith({c});
    // Makes the controller's own view 5 the current one; otherwise the step below would pass it
    // by.
    g_GeomScroll.position.groupSelect = 5;
    Render_SetFlagSlot(0, 1);
    EXPECT_EQ(block_.controller(0).head, 3u << 8 | 0x07);
    Render_StepGroupAnimations();
    // Slot 0 lasts two frames, so the first frame only counts.
    EXPECT_EQ(block_.controller(0).elapsed, 1);
    Render_SetEntryLimit(0, 2);
    EXPECT_EQ(Render_GetEntryField6(0), 2);
    // The slot number sits from bit 16 up and the view in the low bits, which a jump must keep.
    EXPECT_EQ(block_.controller(0).position, 2u << 16 | 5);
    EXPECT_EQ(block_.controller(0).elapsed, 0);
    Render_SetFlagSlot(0, 0);
    Render_SetEntryFlags(0, 0xFF);
    // Only 0x10 and 0x20 can be set or cleared through the flag commands. The mask 0xFF therefore
    // leaves 0x02 off here, and clearing with 0xFF further down leaves 0x03 in place.
    EXPECT_EQ(block_.controller(0).head, 3u << 8 | 0x31);
    Render_SetEntryLimit(0, 1);  // enables it again
    EXPECT_EQ(block_.controller(0).head, 3u << 8 | 0x33);
    Render_ClearEntryFlags(0, 0xFF);
    EXPECT_EQ(block_.controller(0).head, 3u << 8 | 0x03);
    Render_SetEntryField8(0, 0x12345);
    EXPECT_EQ(block_.controller(0).step, 0x123);
    Render_SetEntryField8(0, -0x180);
    // The shift rounds down, not towards zero: -0x180 / 256 is -1.5 and is stored as -2.
    EXPECT_EQ(block_.controller(0).step, -2);
    Render_FillEntrySlotValues(0, 7);
    Render_SetEntrySlotValue(0, 1, -3);
    Render_SetEntrySlotValue(0, 2, 300);
    // Durations keep only a signed byte, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ((std::vector<int>{block_.slot(0, 0)->duration, block_.slot(0, 1)->duration, block_.slot(0, 2)->duration}),
              (std::vector<int>{7, -3, 44}));
    // Writing a duration must leave the layer number of the same slot alone.
    EXPECT_EQ(block_.slot(0, 1)->entry, 1);
    // The room start puts every controller back to slot 0 of its view.
    for (int i = 0; i < 4; ++i) block_.entry(i)->head = 0;
    Render_ResetAllEntries();
    const GeomCtrlEntry r = block_.controller(0);
    // The reset drops the play bits and the wrap bits, but keeps the slot count and the view.
    EXPECT_EQ(r.head, 3u << 8 | 0x01);
    EXPECT_EQ(r.position, 5u);
    EXPECT_EQ(r.step, 256);
    EXPECT_EQ(r.elapsed, 0);
    EXPECT_EQ(Shown(), 0);
}

// Controller 0 has two slots and controller 1 none, so the table covers bad layers, controllers
// and slots, and slot 0 of a controller that has none. For Menu_SetSlotEntry either end being
// invalid rejects the whole command, before a stop mark is written.
TEST_F(BackgroundCommands, IndicesOutsideTheRoomDoNothing) {
    Controller none{0, 0, {{1, 1}}};
    none.countOverride = 0;
    StartWith({Controller{0x02, 0, {{0, 1}, {1, 1}}}, none});
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"visible -1", [] { Render_SetEntryVisible(-1, 1); }},
        {"visible 4", [] { Render_SetEntryVisible(4, 1); }},
        {"visible INT_MIN", [] { Render_SetEntryVisible(INT_MIN, 1); }},
        {"scrolled 4", [] { Render_SetEntryScrolled(4, 1, 256, 256); }},
        {"mirrored -1", [] { Render_SetEntryMirrored(-1, 1, 256, 256); }},
        {"position 4", [] { Render_SetEntryPosition(4, 5, 5); }},
        {"limit, controller 2", [] { Render_SetEntryLimit(2, 0); }},
        {"limit, controller -1", [] { Render_SetEntryLimit(-1, 0); }},
        {"limit, slot 2", [] { Render_SetEntryLimit(0, 2); }},
        {"limit, slot -1", [] { Render_SetEntryLimit(0, -1); }},
        {"limit, no slots", [] { Render_SetEntryLimit(1, 0); }},
        {"flag slot 2", [] { Render_SetFlagSlot(2, 1); }},
        {"step 2", [] { Render_SetEntryField8(2, 512); }},
        {"fill 2", [] { Render_FillEntrySlotValues(2, 5); }},
        {"fill, no slots", [] { Render_FillEntrySlotValues(1, 5); }},
        {"slot value, slot 2", [] { Render_SetEntrySlotValue(0, 2, 5); }},
        {"slot value, slot -1", [] { Render_SetEntrySlotValue(0, -1, 5); }},
        {"slot value, no slots", [] { Render_SetEntrySlotValue(1, 0, 5); }},
        {"slot value, controller 2", [] { Render_SetEntrySlotValue(2, 0, 5); }},
        {"set flags 2", [] { Render_SetEntryFlags(2, 0x30); }},
        {"clear flags -1", [] { Render_ClearEntryFlags(-1, 0x30); }},
        {"play, start 2", [] { Menu_SetSlotEntry(0, 2, 0); }},
        {"play, stop 2", [] { Menu_SetSlotEntry(0, 0, 2); }},
        {"play, start -1", [] { Menu_SetSlotEntry(0, -1, 0); }},
        {"play, no slots", [] { Menu_SetSlotEntry(1, 0, 0); }},
        {"play, controller 2", [] { Menu_SetSlotEntry(2, 0, 1); }},
    };
    // Kept as well as the snapshot because Render_SetEntryPosition raises bit 0x80 here, outside
    // the block.
    const int32_t flags = g_GeomScroll.flags;
    const auto before = Snapshot();
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        command();
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(g_GeomScroll.flags, flags);
    }
    for (int32_t index : {-1, 2, 100000, INT_MIN}) EXPECT_EQ(Render_GetEntryField6(index), -1) << index;
    // Without a room every command does nothing and reads -1.
    g_GameState.geometry_state = nullptr;
    for (const auto& [name, command] : commands) command();
    // Layer 0 and controller 0 were valid until the room was taken away, so now only the null room
    // pointer can stop these calls.
    Render_SetEntryVisible(0, 1);
    Render_SetFlagSlot(0, 1);
    Render_ClipPoint(1, 2, 3);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Render_GetEntryField6(0), -1);
}

// Goes through the layer's head bits (0x02 visible, 0x04 scrolled, 0x08 mirrored), its speeds, and
// its position and depth.
TEST_F(BackgroundCommands, LayerCommands) {
    StartWith({});
    GeomEntry* e = block_.entry(1);
    Render_SetEntryVisible(1, 1);
    EXPECT_EQ(Shown(), 1);
    Render_SetEntryVisible(1, 0);
    EXPECT_EQ(Shown(), -1);

    Render_SetEntryScrolled(1, 1, 0x1234, -0x100);
    EXPECT_EQ(e->head & 0x0C, 0x04u);
    // Speeds are stored as the argument shifted right by 8: 0x1234 gives 0x12 and -0x100 gives -1.
    EXPECT_EQ((std::vector<int>{e->speedX, e->speedY}), (std::vector<int>{0x12, -1}));
    Render_SetEntryMirrored(1, 1, 0x8000, 0x18000);
    EXPECT_EQ(e->head & 0x0C, 0x0Cu);
    // The mirrored form stores 256 minus the shifted argument: 0x8000 gives 256 - 128 = 0x80, and
    // 0x18000 gives 256 - 384 = -0x80.
    EXPECT_EQ((std::vector<int>{e->speedX, e->speedY}), (std::vector<int>{0x80, -0x80}));
    Render_SetEntryScrolled(1, 0, 0, 0);
    Render_SetEntryMirrored(1, 0, 0, 0);
    EXPECT_EQ(e->head & 0x0C, 0u);
    EXPECT_EQ((std::vector<int>{e->speedX, e->speedY}), (std::vector<int>{0x80, -0x80}));  // kept

    // Cleared first, so that the check below proves the position command raised it.
    g_GeomScroll.flags &= ~0x80;
    Render_SetEntryPosition(1, -5, 7);
    // Both the base and the current offset are written, so the layer moves at once and later
    // offsets start from the new base.
    EXPECT_EQ((std::vector<int>{int16_t(e->base_x), int16_t(e->base_y), int16_t(e->scr_x), int16_t(e->scr_y)}),
              (std::vector<int>{-5, 7, -5, 7}));
    EXPECT_EQ(g_GeomScroll.flags & 0x80, 0x80);

    // Offset = base + (x, y) inside the layer's bounds; depth = depth + the
    // depth base of bits 20-31.
    e->bounds = GeomCoordinateBounds{-100, 100, -50, 50};
    e->base_x = 10;
    e->base_y = 20;
    e->head = 0x123u << 20 | 0x777u << 8 | 0x0A;
    Render_TransformPoint(e, 200, -100, 5);
    // 10 + 200 = 210 is held to 100, and 20 - 100 = -80 to -50.
    EXPECT_EQ((std::vector<int>{int16_t(e->scr_x), int16_t(e->scr_y)}), (std::vector<int>{100, -50}));
    // The old depth 0x777 in bits 8-19 is replaced by 5 + 0x123 = 0x128, not added to; the low
    // byte and the depth base stay.
    EXPECT_EQ(e->head, 0x123u << 20 | 0x128u << 8 | 0x0A);
    Render_TransformPoint(e, -30, 4, 0xFFF);
    EXPECT_EQ((std::vector<int>{int16_t(e->scr_x), int16_t(e->scr_y)}), (std::vector<int>{-20, 24}));
    // The depth has 12 bits, so 0xFFF + 0x123 = 0x1122 wraps to 0x122 without spilling into the
    // depth base above it.
    EXPECT_EQ(e->head, 0x123u << 20 | 0x122u << 8 | 0x0A);
    Render_TransformPoint(nullptr, 1, 1, 1);
}

// The offset is added before the clamp. For x, -500 + 5 = -495 is held to -100; clamping first
// would give -95. The depth gets its own offset, 1000 + 40 = 1040, and has no such bounds in this
// test.
TEST_F(BackgroundCommands, TheClipPointPlacesTheBackgroundOriginAndDepth) {
    Room room;
    room.clipOffsetX = 5;
    room.clipOffsetY = uint16_t(-3);
    room.depthOffset = 40;
    room.clipMinX = -100;
    room.clipMaxX = 200;
    room.clipMinY = 0;
    room.clipMaxY = 10;
    room.layers = {Layer{}};
    Start(room);
    GeomState* h = block_.header();
    Render_ClipPoint(50, 8, 1000);
    EXPECT_EQ((std::vector<int>{int16_t(h->disp_src_x), int16_t(h->disp_src_y), h->field26}),
              (std::vector<int>{55, 5, 1040}));
    Render_ClipPoint(-500, 100, -40);
    EXPECT_EQ((std::vector<int>{int16_t(h->disp_src_x), int16_t(h->disp_src_y), h->field26}),
              (std::vector<int>{-100, 10, 0}));
}

// Position and fraction together form a value in 1/256 pixel. In x, 98 + 1.5 = 99.5, then 101
// wraps by 100 to 1, then 2.5. In y the whole part rounds down while the fraction stays positive,
// so -0.5 is stored as -1 and 128.
TEST_F(BackgroundCommands, WrappingLayersScrollByTheirSpeedInTheirPeriod) {
    Room room;
    Layer l;
    l.head = 0x04;
    l.modX = 100;
    l.modY = 50;
    l.scrX = 98;
    l.speedX = 0x180;  // 1.5 pixels a frame
    l.speedY = -0x80;  // -0.5
    room.layers = {l};
    Start(room);
    GeomEntry* e = block_.entry(0);
    std::vector<std::vector<int>> got;
    for (int f = 0; f < 3; ++f) {
        Render_ScrollEntries();
        got.push_back({int16_t(e->scr_x), e->field20, int16_t(e->scr_y), e->field22});
    }
    // The remainder keeps the sign of the position (towards zero).
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{99, 128, -1, 128}, {1, 0, -1, 0}, {2, 128, -2, 128}}));
}

// A parallax layer is placed at its base plus the camera's distance from its origin times the
// factor, computed afresh each time rather than added up. Camera x -3 gives 4 - 1.5 = 2.5, stored
// as 2 and 128. At y 32767 the result -2 - 32767 = -32769 no longer fits 16 bits and wraps to
// 32767.
TEST_F(BackgroundCommands, ParallaxLayersFollowTheCameraFromItsOrigin) {
    Room room;
    room.views = {bgtest::View{-40, 40, 0, 0}};  // the camera starts at (0, 0)
    Layer l;
    l.baseX = 4;
    l.baseY = -2;
    room.layers = {l};
    Start(room);
    Render_SetEntryMirrored(0, 1, 0x8000, 0x20000);  // factors 0.5 and -1
    GeomEntry* e = block_.entry(0);
    struct Case {
        int16_t x, y;
        std::vector<int> want;  // scr_x, fraction, scr_y, fraction
    } const cases[] = {{10, 3, {9, 0, -5, 0}}, {-3, 0, {2, 128, -2, 0}}, {-32768, 32767, {-16380, 0, -32769 + 0, 0}}};
    for (const Case& k : cases) {
        g_GeomScroll.position.x = k.x;
        g_GeomScroll.position.y = k.y;
        Render_ScrollEntries();
        EXPECT_EQ((std::vector<int>{int16_t(e->scr_x), e->field20, int16_t(e->scr_y), e->field22}),
                  (std::vector<int>{k.want[0], k.want[1], int16_t(k.want[2]), k.want[3]}))
            << k.x << "," << k.y;
    }
}

// The camera position is saved only while bit 0x80 is set, and the same call clears the bit, so
// moving the camera afterwards leaves savedX at -7.
TEST_F(BackgroundCommands, ScrollingTakesUpAViewChange) {
    StartWith({});
    g_GeomScroll.position.x = -7;
    g_GeomScroll.position.y = 9;
    g_GeomScroll.flags |= 0x80;
    Render_ScrollEntries();
    EXPECT_EQ(g_GeomScroll.flags & 0x80, 0);
    EXPECT_EQ((std::vector<int>{int16_t(g_GeomScroll.position.savedX), int16_t(g_GeomScroll.position.savedY)}),
              (std::vector<int>{-7, 9}));
    g_GeomScroll.position.x = 1;
    Render_ScrollEntries();
    EXPECT_EQ(int16_t(g_GeomScroll.position.savedX), -7);
}

TEST_F(BackgroundCommands, TheGridCursorWalksRowsOf16) {
    // Packs an entry's position the way the cursor reads it, x from bit 22 and y in the ten bits
    // from bit 12.
    const auto at = [](uint32_t x, uint32_t y) { return x << 22 | y << 12; };
    // Deliberately out of screen order, so the returned indices differ from the order walked.
    const uint32_t entries[] = {at(16, 0), at(0, 0), at(48, 0), at(0, 16), at(16, 16)};
    PrimObj obj{5, nullptr};
    // The cursor lives in globals that outlast the test, so they are put back at the end.
    const int32_t saved[4] = {g_GridCursorIndex, g_GridCursorPrevious, g_GridCursorX, g_GridCursorY};
    std::vector<int> path;
    // The third argument chooses the direction, 1 forwards and 0 backwards; the last one starts
    // over from that direction's first entry.
    path.push_back(Render_MoveGridCursor(&obj, entries, 1, 1));
    for (int i = 0; i < 5; ++i) path.push_back(Render_MoveGridCursor(&obj, entries, 1, 0));
    // (0,0), (16,0), then no (32,0): the nearest further along, (48,0); then
    // the next row's first, (0,16), (16,16), and nothing after it.
    EXPECT_EQ(path, (std::vector<int>{1, 0, 2, 3, 4, 4}));
    // The step that found nothing further left the previous index at 3 instead of overwriting it
    // with 4.
    EXPECT_EQ((std::vector<int>{g_GridCursorIndex, g_GridCursorPrevious, g_GridCursorX, g_GridCursorY}),
              (std::vector<int>{4, 3, 16, 16}));
    path.clear();
    path.push_back(Render_MoveGridCursor(&obj, entries, 0, 1));
    for (int i = 0; i < 5; ++i) path.push_back(Render_MoveGridCursor(&obj, entries, 0, 0));
    // Backwards the walk starts at the last entry, skips the same gap at x 32 and stays on the
    // first entry when nothing comes before it.
    EXPECT_EQ(path, (std::vector<int>{4, 3, 2, 0, 1, 1}));
    PrimObj empty{0, nullptr};
    EXPECT_EQ(Render_MoveGridCursor(&empty, entries, 1, 1), -1);
    g_GridCursorIndex = saved[0];
    g_GridCursorPrevious = saved[1];
    g_GridCursorX = saved[2];
    g_GridCursorY = saved[3];
}

TEST_F(BackgroundCommands, SetPrimColourPaintsBothCopiesOfEveryEntry) {
    // Two records for each of the object's three entries; painting only the entry count would
    // leave the last three at zero.
    PrimEntry records[6] = {};
    PrimObj obj{3, records};
    Render_SetPrimColour(&obj, 1, 2, 300);
    // Each colour channel keeps its low byte, so 300 becomes 44.
    for (const PrimEntry& r : records) EXPECT_EQ((std::vector<int>{r.r, r.g, r.b}), (std::vector<int>{1, 2, 44}));
    Render_SetPrimColour(nullptr, 1, 2, 3);
}

}  // namespace
