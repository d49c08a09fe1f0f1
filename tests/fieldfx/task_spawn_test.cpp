// Spawning tasks into the owner's arena: placement with padding, the wrap to
// the arena's start, exact undo, refusals, the live tasks a wrap or a list
// must not overwrite, and how step results end tasks.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_support.h"
#include "lumo/pgxp.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

// The owner's bytes and the active slot, to show a refusal changed nothing.
struct Snapshot {
    std::vector<uint8_t> bytes;
    FieldFxTaskSlot* active;

    explicit Snapshot(const FieldFxTaskOwner& owner)
        : bytes(reinterpret_cast<const uint8_t*>(&owner), reinterpret_cast<const uint8_t*>(&owner) + sizeof owner),
          active(g_FieldFxActiveTaskSlot) {}
    bool operator==(const Snapshot& o) const { return bytes == o.bytes && active == o.active; }
};

class TaskSpawn : public TaskFixture {
protected:
    // A started, current owner with record sizes `sizes` (callbacks 0 up).
    int32_t Current(std::initializer_list<uint16_t> sizes) {
        int i = 0;
        for (uint16_t s : sizes) program_.table.sizes[i++] = s;
        const int32_t slot = Start();
        MakeCurrent(slot);
        return slot;
    }
    // Ends task `index` in the next update pass (the script's end keeps
    // the owner running while anything is live).
    void End(int32_t slot, int32_t index) {
        Recorder::behaviour[index] = [](int32_t mode, uint8_t*, int32_t) { return mode == FIELDFX_TASK_STEP ? 1 : 0; };
        FieldFx_UpdateTasks(Pm_SlotHeader(slot));
        Recorder::behaviour[index] = nullptr;
        MakeCurrent(slot);
    }
    // Create of `index` returns `extra`.
    static void Creates(int32_t index, int32_t extra) {
        Recorder::behaviour[index] = [extra](int32_t mode, uint8_t*, int32_t) {
            return mode == FIELDFX_TASK_CREATE ? extra : 0;
        };
    }
    static uint8_t* Arena(int32_t slot) { return Tasks(slot).arena; }
};

// Records start at the cursor brought to a multiple of 8; the result counts
// padding, the rounded record and what create returned.
TEST_F(TaskSpawn, PlacesRecordsWithPadding) {
    const int32_t slot = Current({20, 12});
    FieldFxTaskContext& t = Tasks(slot);
    Creates(0, 4);
    EXPECT_EQ(FieldFx_SpawnTask(0), 28);
    EXPECT_EQ(t.slots[0].start, Arena(slot));
    EXPECT_EQ(t.slots[0].end, Arena(slot) + 24);
    EXPECT_EQ(t.slots[0].bytes, 28u);
    EXPECT_EQ(t.cursor, Arena(slot) + 28);
    EXPECT_EQ(t.used, 28);
    EXPECT_EQ(FieldFx_SpawnTask(1), 4 + 16);
    EXPECT_EQ(t.slots[1].start, Arena(slot) + 32);
    EXPECT_EQ(t.slots[1].end, nullptr);  // create returned 0: no list
    EXPECT_EQ(t.cursor, Arena(slot) + 48);
    EXPECT_EQ(t.used, 48);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(g_FieldFxActiveTaskSlot, &t.slots[1]);
    EXPECT_EQ(Take(), "C0 C1");
}

// A create that refuses (or reserves more than is left) leaves count, used,
// cursor, the slot (stale fields of a task that ended included) and the
// active slot as they were.
TEST_F(TaskSpawn, RefusedCreateIsUndoneExactly) {
    for (int32_t result : {-1, -7, 4856 - 24 - 16 + 1}) {
        Arrange();
        const int32_t slot = Current({20, 12});
        FieldFxTaskContext& t = Tasks(slot);
        EXPECT_EQ(FieldFx_SpawnTask(0), 24);
        End(slot, 0);
        ASSERT_EQ(t.slots[0].id, kFieldFxFreeTask);
        ASSERT_EQ(t.slots[0].age, 1);
        g_FieldFxActiveTaskSlot = &t.slots[5];
        const Snapshot before(Owner(slot));
        FieldFxTaskSlot* during = nullptr;
        Recorder::behaviour[1] = [&](int32_t mode, uint8_t*, int32_t) {
            during = g_FieldFxActiveTaskSlot;
            return mode == FIELDFX_TASK_CREATE ? result : 0;
        };
        Take();
        EXPECT_EQ(FieldFx_SpawnTask(1), -1) << result;
        EXPECT_EQ(Take(), "C1");
        EXPECT_EQ(Recorder::calls.size(), 0u);
        EXPECT_EQ(during, &t.slots[0]);
        EXPECT_TRUE(Snapshot(Owner(slot)) == before) << result;
    }
}

// Spawns that cannot start change nothing and never reach create.
TEST_F(TaskSpawn, Refusals) {
    struct Case {
        const char* name;
        int32_t id;
        std::function<void(int32_t slot)> arrange;
    };
    const Case cases[] = {
        {"id 8", 8, nullptr},
        {"id -1", -1, nullptr},
        {"no callback", 3, [this](int32_t) { program_.table.callbacks[3] = nullptr; }},
        {"record above the arena", 2, [this](int32_t) { program_.table.sizes[2] = 4857; }},
        {"damaged cursor", 0, [](int32_t s) { Tasks(s).cursor += 8; }},
        {"used past the arena", 0, [](int32_t s) { Tasks(s).used = 4857; Tasks(s).cursor = Arena(s) + 4857; }},
        {"ninth task", 0,
         [](int32_t) {
             for (int i = 0; i < 8; ++i) EXPECT_EQ(FieldFx_SpawnTask(i), 16);
         }},
        {"no context", 0, [](int32_t) { g_FieldFxTaskContext = nullptr; }},
    };
    for (const Case& c : cases) {
        Arrange();
        const int32_t slot = Current({16});
        if (c.arrange) c.arrange(slot);
        Take();
        const Snapshot before(Owner(slot));
        EXPECT_EQ(FieldFx_SpawnTask(c.id), -1) << c.name;
        EXPECT_EQ(Take(), "") << c.name;
        EXPECT_TRUE(Snapshot(Owner(slot)) == before) << c.name;
    }
}

// A record that does not fit behind the cursor goes to the arena's start
// when nothing live is there; used restarts from its size.
TEST_F(TaskSpawn, WrapsToTheStart) {
    const int32_t slot = Current({4000, 1000});
    FieldFxTaskContext& t = Tasks(slot);
    EXPECT_EQ(FieldFx_SpawnTask(0), 4000);
    End(slot, 0);
    EXPECT_EQ(FieldFx_SpawnTask(1), 1000);
    EXPECT_EQ(t.slots[0].start, Arena(slot));
    EXPECT_EQ(t.used, 1000);
    EXPECT_EQ(t.cursor, Arena(slot) + 1000);
}

// A wrap, a record behind a wrapped one, or what create reserves, never lands
// on bytes a live task still holds: the spawn is refused and the owner is
// left exactly as it was.
TEST_F(TaskSpawn, NeverOverwritesLiveTasks) {
    const int32_t slot = Current({2000, 2000, 1496, 800, 496, 8});
    FieldFxTaskContext& t = Tasks(slot);
    ASSERT_EQ(FieldFx_SpawnTask(0), 2000);  // [0, 2000)
    ASSERT_EQ(FieldFx_SpawnTask(1), 2000);  // [2000, 4000)
    Take();
    Snapshot before(Owner(slot));
    EXPECT_EQ(FieldFx_SpawnTask(2), -1);  // would wrap onto task 0
    EXPECT_EQ(Take(), "");
    EXPECT_TRUE(Snapshot(Owner(slot)) == before);

    End(slot, 0);
    EXPECT_EQ(FieldFx_SpawnTask(2), 1496);  // [0, 1496): task 0 has ended
    EXPECT_EQ(t.used, 1496);
    Take();
    before = Snapshot(Owner(slot));
    EXPECT_EQ(FieldFx_SpawnTask(3), -1);  // [1496, 2296) reaches task 1
    EXPECT_TRUE(Snapshot(Owner(slot)) == before);
    EXPECT_EQ(FieldFx_SpawnTask(4), 496);  // [1496, 1992) stops short of it
    Take();

    // Create reserving bytes that reach task 1: undone.
    Creates(5, 8);
    before = Snapshot(Owner(slot));
    EXPECT_EQ(FieldFx_SpawnTask(5), -1);  // record [1992, 2000), then [2000, 2008)
    EXPECT_EQ(Take(), "C5");
    EXPECT_TRUE(Snapshot(Owner(slot)) == before);
    Creates(5, 0);
    EXPECT_EQ(FieldFx_SpawnTask(5), 8);
    EXPECT_EQ(t.count, 4);
}

// A task's list may not reach another live task; the running task may lay
// its own list out again inside its own bytes.
TEST_F(TaskSpawn, ListsStayOffOtherTasks) {
    const int32_t slot = Current({2000, 2000, 1000, 8});
    FieldFxTaskContext& t = Tasks(slot);
    ASSERT_EQ(FieldFx_SpawnTask(0), 2000);
    FieldFxCallbackList* own = nullptr;
    int32_t relaid = 0;
    Recorder::behaviour[1] = [&](int32_t mode, uint8_t*, int32_t) {
        // Create: 40 records of 8 bytes; each step: 20 records in place.
        if (mode == FIELDFX_TASK_DRAW) return 0;
        const int32_t bytes = FieldFx_AllocCallbackList(&own, 0, 8, mode == FIELDFX_TASK_CREATE ? 40 : 20, nullptr);
        if (mode == FIELDFX_TASK_CREATE) return bytes;
        relaid = bytes;
        return 0;
    };
    ASSERT_EQ(FieldFx_SpawnTask(1), 2000 + 16 + 40 * 16);  // [2000, 4656)
    End(slot, 0);
    ASSERT_EQ(FieldFx_SpawnTask(2), 1000);  // wraps: [0, 1000)
    ASSERT_EQ(t.slots[1].id, 1);
    EXPECT_EQ(relaid, 16 + 20 * 16);  // relaid by its step during End()
    EXPECT_EQ(own->count, 20);

    const std::vector<uint8_t> arena(t.arena, t.arena + kFieldFxTaskArenaBytes);
    FieldFxCallbackList* list = nullptr;
    int32_t formatted = 0;
    int32_t count = 63;  // 16 + 63 * 16 = 1024 bytes behind [1000, 1008): reaches 2032
    Recorder::behaviour[3] = [&](int32_t mode, uint8_t*, int32_t) {
        if (mode != FIELDFX_TASK_CREATE) return 0;
        formatted = FieldFx_AllocCallbackList(&list, 0, 8, count, nullptr);
        return formatted < 0 ? -1 : formatted;
    };
    EXPECT_EQ(FieldFx_SpawnTask(3), -1);
    EXPECT_EQ(formatted, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t.arena, t.arena + kFieldFxTaskArenaBytes), arena);
    count = 61;  // ends at 2000
    EXPECT_EQ(FieldFx_SpawnTask(3), 8 + 16 + 61 * 16);
    EXPECT_EQ(list, reinterpret_cast<FieldFxCallbackList*>(t.arena + 1008));
}

// Step results: 1 ends the task at once; 2 ends it once its particle list
// holds no active record at the start of a list pass, so never without a
// list, and a frame after its last particle freed itself.
int32_t g_freeAtAge = -1;
int32_t FreeingParticle(int32_t mode, void*, intptr_t) {
    return mode == FIELDFX_TASK_STEP && g_FieldFxCurrentAge == g_freeAtAge ? 1 : 0;
}

TEST_F(TaskSpawn, StepResultTwoWaitsForTheList) {
    struct Case {
        const char* name;
        int32_t particles;  // -1: no list
        int32_t free_at;    // particle age at which it frees itself
        int32_t ends_in;    // frame whose update frees the task; 0 never
    };
    const Case cases[] = {
        {"no list", -1, 0, 0},
        {"empty list", 0, 0, 1},
        {"last particle frees itself at age 2", 1, 2, 4},
        {"two particles", 2, 0, 2},
    };
    for (const Case& c : cases) {
        Arrange();
        SetScript(Ins({{2, 0, 0}, {0, 0, 0}}));
        g_freeAtAge = c.free_at;
        Recorder::behaviour[0] = [&c](int32_t mode, uint8_t*, int32_t) -> int32_t {
            if (mode == FIELDFX_TASK_STEP) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
            if (mode != FIELDFX_TASK_CREATE || c.particles < 0) return 0;
            FieldFxCallbackList* list = nullptr;
            const int32_t bytes = FieldFx_AllocCallbackList(&list, 0, 4, 2, FreeingParticle);
            for (int i = 0; i < c.particles; ++i) EXPECT_NE(FieldFx_AcquireCallbackSlot(list), nullptr);
            return bytes;
        };
        const int32_t slot = Start();
        int32_t ended = 0;
        for (int32_t f = 1; f <= 12 && ended == 0; ++f) {
            Frame();
            if (Tasks(slot).slots[0].id == kFieldFxFreeTask) ended = f;
        }
        EXPECT_EQ(ended, c.ends_in) << c.name;
        EXPECT_EQ(Tasks(slot).count, c.ends_in ? 0 : 1) << c.name;
    }
}

// A task whose particle list has lost its callback: the frame's passes over
// the list are refused (one warning each) instead of calling through null,
// the particles' bytes stay as they were, and a step result of 2 ends the
// task, since the refused pass visits no record.
TEST_F(TaskSpawn, AListWithoutACallbackIsNeitherSteppedNorDrawn) {
    FieldFxCallbackList* list = nullptr;
    bool ending = false;
    Recorder::behaviour[0] = [&](int32_t mode, uint8_t*, int32_t) -> int32_t {
        if (mode == FIELDFX_TASK_STEP) return ending ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
        if (mode != FIELDFX_TASK_CREATE) return 0;
        const int32_t bytes = FieldFx_AllocCallbackList(&list, 0, 4, 2, nullptr);
        for (int i = 0; i < 2; ++i) EXPECT_NE(FieldFx_AcquireCallbackSlot(list), nullptr);
        return bytes;
    };
    auto warnings = [] {
        std::vector<std::string> out;
        for (const std::string& line : fakes::CallLog())
            if (line.rfind("W ", 0) == 0) out.push_back(line.substr(0, line.find(':')));
        fakes::ClearLog();
        return out;
    };
    using Lines = std::vector<std::string>;
    SetScript(Ins({{2, 0, 0}, {4, 100, 0}, {0, 0, 0}}));
    const int32_t slot = Start();
    fakes::ClearLog();
    Frame();  // spawns the task and steps it
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(warnings(), (Lines{"W particle step pass refused"}));
    const auto* first = reinterpret_cast<const uint8_t*>(list);
    const std::vector<uint8_t> particles(first, first + 16 + 2 * 16);
    Frame();
    EXPECT_EQ(warnings(), (Lines{"W particle draw pass refused", "W particle step pass refused"}));
    EXPECT_EQ(std::vector<uint8_t>(first, first + 16 + 2 * 16), particles);
    EXPECT_EQ(Tasks(slot).slots[0].id, 0);
    ending = true;
    Frame();
    EXPECT_EQ(Tasks(slot).slots[0].id, kFieldFxFreeTask);
    EXPECT_EQ(Tasks(slot).count, 0);
}

// Each frame a task is stepped before its particles, and drawn before them
// inside the precise-geometry effect bracket.
std::vector<std::string> g_order;
int32_t OrderedParticle(int32_t mode, void*, intptr_t) {
    g_order.push_back("P" + std::to_string(mode) + (mode == FIELDFX_TASK_DRAW ? "e" + std::to_string(pgxp_effect_mode) : ""));
    return 0;
}

TEST_F(TaskSpawn, TaskRunsBeforeItsParticles) {
    g_order.clear();
    SetScript(Ins({{2, 0, 0}, {0, 0, 0}}));
    Recorder::behaviour[0] = [](int32_t mode, uint8_t*, int32_t) -> int32_t {
        g_order.push_back("T" + std::to_string(mode));
        if (mode != FIELDFX_TASK_CREATE) return 0;
        FieldFxCallbackList* list = nullptr;
        const int32_t bytes = FieldFx_AllocCallbackList(&list, 0, 8, 1, OrderedParticle);
        EXPECT_NE(FieldFx_AcquireCallbackSlot(list), nullptr);
        return bytes;
    };
    Start();
    Frame();
    Frame();
    EXPECT_EQ(g_order, (std::vector<std::string>{"T0", "T1", "P1", "T2", "P2e1", "T1", "P1"}));
}

}  // namespace
}  // namespace tasktest
