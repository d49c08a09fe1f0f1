// What ties a task owner to its actor: the link (hold count, action byte,
// the checks that stop the effect or pause its tasks), the room's effect
// image, and the draw pass's camera view and precise-geometry bracket.
#include <cstring>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "math/gte_load.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

constexpr uint32_t kKeptBits = 0xC0000000u | 0x10;  // bits 30-31 and a low bit outside 0x180E

uint32_t Hold(uint32_t core_flags) { return (core_flags >> 24) & 0x3F; }

class TaskOwner : public TaskFixture {
protected:
    void SetUp() override {
        TaskFixture::SetUp();
        Fresh();
    }
    void Fresh() {
        std::memset(static_cast<void*>(&actor_), 0, sizeof actor_);
        state_ = FieldActorState{};
        actor_.state = &state_;
        actor_.mode = 2;
        action_ = 1;
        state_.action_state = &action_;
        state_.control10 = 5;
    }
    static inline FieldActor actor_;
    FieldActorState state_{};
    uint8_t action_ = 0;
};

// Link on, spawn a task that runs on, end: the link check each frame.
TEST_F(TaskOwner, LinkCheck) {
    struct Case {
        const char* name;
        uint32_t hold;
        int32_t control10;
        uint32_t low_bits;
        int action;  // -1: no action reference
        uint8_t mode;
        uint32_t hold_after;
        uint8_t state_after;
        bool stepped;
    };
    const uint8_t run = PM_STATE_RUNNING, stop = PM_STATE_END_REQUESTED;
    const Case cases[] = {
        {"hold 17 counts down", 17, 5, 0, 1, 2, 16, run, true},
        {"hold 1 stays", 1, 5, 0, 1, 2, 1, run, true},
        {"action 1: no stop checks", 1, 0, 0x180E, 1, 0, 1, run, true},
        {"no action reference: no stop checks", 1, 0, 0x180E, -1, 0, 1, run, true},
        {"held and control10 0 stops", 1, 0, 0, 0, 2, 1, stop, true},
        {"held and control10 negative stops", 3, -4, 0, 0, 2, 2, stop, true},
        {"held, control10 positive", 1, 1, 0, 0, 2, 1, run, true},
        {"not held, control10 0", 0, 0, 0, 0, 2, 0, run, true},
        {"hurt bit 0x2 stops", 1, 5, 0x2, 0, 2, 1, stop, true},
        {"hurt bit 0x1000 stops", 1, 5, 0x1000, 0, 2, 1, stop, true},
        {"bit 0x1 is not a hurt bit", 1, 5, 0x1, 0, 2, 1, run, true},
        {"mode 0 pauses the tasks", 1, 5, 0, 0, 0, 1, run, false},
        {"mode 1 pauses the tasks", 1, 5, 0, 0, 1, 1, run, false},
        {"mode 1 and a stop", 1, 0, 0, 0, 1, 1, stop, false},
    };
    for (const Case& c : cases) {
        Arrange();
        Fresh();
        SetScript(Ins({{5, 0, 0}, {2, 0, 0}, {0, 0, 0}}));
        state_.core_flags = kKeptBits | 0x3Fu << 24;
        const int32_t slot = Start(&actor_);
        Pm_Exec(slot);
        ASSERT_EQ(Take(), "C0 S0:0");
        ASSERT_EQ(state_.core_flags, kKeptBits | 1u << 24) << "op 5 holds the owner";
        state_.core_flags = kKeptBits | c.low_bits | c.hold << 24;
        state_.control10 = c.control10;
        state_.action_state = c.action < 0 ? nullptr : &action_;
        action_ = uint8_t(c.action < 0 ? 0 : c.action);
        actor_.mode = c.mode;
        EXPECT_EQ(Pm_Exec(slot), 0) << c.name;
        EXPECT_EQ(state_.core_flags, kKeptBits | c.low_bits | c.hold_after << 24) << c.name;
        EXPECT_EQ(State(slot), c.state_after) << c.name;
        EXPECT_EQ(Take(), c.stepped ? "S0:1" : "") << c.name;
    }
}

// The action byte: op 5 with a non-zero id acknowledges a started action
// while the link is on; the end finishes it, clears the hold and unlinks.
TEST_F(TaskOwner, ActionByteThroughTheEffect) {
    struct Case {
        const char* name;
        Script script;
        uint8_t action_before;
        uint8_t action_mid;
        uint8_t action_end;
        uint32_t hold_end;
    };
    const Case cases[] = {
        {"linked", Ins({{5, 0, 0}, {4, 1, 0}, {5, 1, 0}, {0, 0, 0}}), 1, 1, 4, 0},
        {"linked, action not started", Ins({{5, 0, 0}, {4, 1, 0}, {5, 1, 0}, {0, 0, 0}}), 3, 3, 4, 0},
        {"not linked", Ins({{4, 1, 0}, {5, 1, 0}, {0, 0, 0}}), 1, 1, 1, 9},
    };
    for (const Case& c : cases) {
        Arrange();
        Fresh();
        SetScript(c.script);
        action_ = c.action_before;
        state_.core_flags = kKeptBits;
        const int32_t slot = Start(&actor_);
        Pm_Exec(slot);
        EXPECT_EQ(action_, c.action_mid) << c.name;
        state_.core_flags = kKeptBits | 9u << 24;
        Pm_Exec(slot);
        EXPECT_EQ(action_, c.action_end) << c.name;
        EXPECT_EQ(Hold(state_.core_flags), c.hold_end) << c.name;
        EXPECT_EQ(state_.core_flags & ~(0x3Fu << 24), kKeptBits) << c.name;
        EXPECT_EQ(Tasks(slot).flags, 0) << c.name;
        EXPECT_EQ(State(slot), PM_STATE_END_REQUESTED) << c.name;
    }
}

// Op 5 acknowledges (1 -> 2) before the script goes on.
TEST_F(TaskOwner, AcknowledgeKeepsRunning) {
    SetScript(Ins({{5, 0, 0}, {5, 1, 0}, {2, 0, 0}, {0, 0, 0}}));
    uint8_t at_create = 0;
    Recorder::behaviour[0] = [&](int32_t mode, uint8_t*, int32_t) {
        if (mode == FIELDFX_TASK_CREATE) at_create = action_;
        return 0;
    };
    const int32_t slot = Start(&actor_);
    Pm_Exec(slot);
    EXPECT_EQ(at_create, 2);
    EXPECT_EQ(action_, 2);
    EXPECT_EQ(Hold(state_.core_flags), 1u);
    EXPECT_EQ(State(slot), PM_STATE_RUNNING);
}

// An owner actor without a state record (or no actor) is linked without a
// hold and never checked.
TEST_F(TaskOwner, LinkWithoutStateRecord) {
    for (bool with_actor : {true, false}) {
        Arrange();
        Fresh();
        actor_.state = nullptr;
        actor_.mode = 0;
        SetScript(Ins({{5, 0, 0}, {5, 1, 0}, {2, 0, 0}, {0, 0, 0}}));
        const int32_t slot = Start(with_actor ? &actor_ : nullptr);
        Pm_Exec(slot);
        Pm_Exec(slot);
        EXPECT_EQ(Take(), "C0 S0:0 S0:1");
        EXPECT_EQ(Tasks(slot).flags, 1);
        EXPECT_EQ(action_, 1);
    }
}

// A room archive with effect images keyed from kRoomEffectImageKey: byte 3
// the image type, word 8 its video-memory rectangle.
struct Room {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kLoadedSceneArchiveBytes);
    void Put32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Image(uint8_t type, uint32_t x, uint32_t y) {
        Put32(4, 64);                                // directory
        Put32(64 + 8, 1u << 22 | 128);               // one keyed record at 128
        Put32(128, 20), Put32(132, 1000), Put32(136, kRoomEffectImageKey);
        bytes[1000 + 3] = type;
        Put32(1008, y << 21 | x << 10 | 16);
    }
};

// While linked, both passes look up the room's effect image of the owner's
// class (0 at row 256, 1 elsewhere, -1 none); unlinked, the flag keeps its
// last value.
TEST_F(TaskOwner, RoomImageFlag) {
    Room room;
    room.Image(uint8_t(kProgramClass), 832, 256);
    g_GameState.loaded_scene_archive = room.bytes.data();
    std::vector<int32_t> seen;
    auto record = [&](int32_t mode, uint8_t*, int32_t) {
        if (mode == FIELDFX_TASK_CREATE) return 0;
        seen.push_back(g_FieldFxAltPaletteFlag);
        g_FieldFxAltPaletteFlag = 55;  // the next pass must look again
        return 0;
    };
    Recorder::behaviour[0] = record;
    // Spawn, wait 2 frames, link, then wait for good (variable 1 stays 0).
    SetScript(Ins({{2, 0, 0}, {4, 2, 0}, {5, 0, 0}, {4, 1, 1}, {0, 0, 0}}));
    const int32_t slot = Start(&actor_);
    g_FieldFxAltPaletteFlag = 55;
    // Frame 1 steps, 2 and 3 draw and step unlinked (3 links in its update,
    // after the lookup), 4 looks up in both passes.
    for (int f = 0; f < 4; ++f) Frame();
    EXPECT_EQ(seen, (std::vector<int32_t>{55, 55, 55, 55, 55, 0, 0}));
    seen.clear();
    room.Image(uint8_t(kProgramClass), 832, 0);
    Frame();
    room.Image(uint8_t(kProgramClass + 1), 832, 0);
    Frame();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, -1, -1}));
    seen.clear();
    Tasks(slot).flags = 0;  // unlinked: nothing is looked up
    g_FieldFxAltPaletteFlag = 7;
    Recorder::behaviour[0] = [&](int32_t mode, uint8_t*, int32_t) {
        if (mode != FIELDFX_TASK_CREATE) seen.push_back(g_FieldFxAltPaletteFlag);
        return 0;
    };
    Frame();
    EXPECT_EQ(seen, (std::vector<int32_t>{7, 7}));
}

// The draw pass loads the camera's view into the geometry unit before every
// task's draw (rotation two 16-bit elements a word, the ninth alone, then
// the translation) and runs inside the precise-geometry effect bracket; no
// view, no load.
TEST_F(TaskOwner, DrawPassReloadsTheViewPerTask) {
    GteMatrix view{};
    const int16_t m[3][3] = {{-4096, 2, 3}, {4, -5, 6}, {7, 8, 4000}};
    std::memcpy(view.m, m, sizeof m);
    view.t[0] = 100000, view.t[1] = -2000, view.t[2] = 300;
    const std::vector<uint32_t> view_words = {0x0002F000, 0x00040003, 0x0006FFFB, 0x00080007, 4000,
                                              100000,     uint32_t(-2000), 300};
    struct Seen {
        std::vector<uint32_t> words;
        int effect_mode;
    };
    std::vector<Seen> seen;
    auto draw = [&](int32_t mode, uint8_t*, int32_t) {
        if (mode != FIELDFX_TASK_DRAW) return 0;
        Seen s{{}, pgxp_effect_mode};
        for (unsigned r = 0; r < 8; ++r) s.words.push_back(Lumo_GteCtrlRead(r));
        seen.push_back(s);
        for (unsigned r = 0; r < 8; ++r) Lumo_GteCtrlWrite(r, 0x1111 * (r + 1));  // a draw moves the unit
        return 0;
    };
    std::vector<uint32_t> moved;
    for (unsigned r = 0; r < 8; ++r) moved.push_back(0x1111 * (r + 1));
    for (bool with_view : {true, false}) {
        Arrange();
        Recorder::behaviour[0] = draw;
        Recorder::behaviour[1] = draw;
        SetScript(Ins({{2, 0, 0}, {2, 1, 0}, {0, 0, 0}}));
        Start();
        Frame();  // creates both
        seen.clear();
        g_GeomScroll.position.matrixWords = with_view ? reinterpret_cast<uint32_t*>(&view) : nullptr;
        for (unsigned r = 0; r < 8; ++r) Lumo_GteCtrlWrite(r, 0x2222);
        pgxp_effect_mode = 0;
        pgxp_matrix_valid = 1;
        Frame();
        ASSERT_EQ(seen.size(), 2u);
        const std::vector<uint32_t> untouched(8, 0x2222);
        EXPECT_EQ(seen[0].words, with_view ? view_words : untouched);
        EXPECT_EQ(seen[1].words, with_view ? view_words : moved);
        EXPECT_EQ(seen[0].effect_mode, 1);
        EXPECT_EQ(seen[1].effect_mode, 1);
        EXPECT_EQ(pgxp_effect_mode, 0);
        EXPECT_EQ(pgxp_matrix_valid, 0);
    }
}

// The stop operation asks for the stop; the process manager frees the slot.
TEST_F(TaskOwner, StopOperationRequestsTheStop) {
    SetScript(Ins({{2, 0, 0}, {0, 0, 0}}));
    const int32_t slot = Start(&actor_);
    Frame();
    EXPECT_EQ(FieldFx_CloseTaskOwner(Pm_SlotHeader(slot)), 0);
    EXPECT_EQ(State(slot), PM_STATE_END_REQUESTED);
    Take();
    Frame();
    EXPECT_EQ(Take(), "");  // neither drawn nor stepped
    EXPECT_EQ(State(slot), PM_STATE_ENDING);
}

}  // namespace
}  // namespace tasktest
