// Particle lists: formatting (alignment, negative sizes, the record-stride
// bound, the arena's end), formatting behind the running task, taking
// records, and the step and draw passes with their ages.
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_support.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

// A context outside any process slot, with bytes of its own behind the arena.
struct alignas(16) Standalone {
    FieldFxTaskContext tasks;
    uint8_t after[64];
};
static_assert(offsetof(Standalone, after) == offsetof(FieldFxTaskContext, arena) + kFieldFxTaskArenaBytes);

class TaskList : public TaskFixture {
protected:
    void SetUp() override {
        TaskFixture::SetUp();
        Fresh();
    }
    void Fresh() {
        std::memset(static_cast<void*>(&ctx_), 0x5A, sizeof ctx_);
        for (FieldFxTaskSlot& s : ctx_.tasks.slots) s = {kFieldFxFreeTask, 0, 0, nullptr, nullptr};
        ctx_.tasks.argument = 77;
        g_FieldFxTaskContext = &ctx_.tasks;
        g_FieldFxActiveTaskSlot = nullptr;
    }
    std::vector<uint8_t> Bytes() const {
        const auto* p = reinterpret_cast<const uint8_t*>(&ctx_);
        return {p, p + sizeof ctx_};
    }
    uint8_t* Arena() { return ctx_.tasks.arena; }

    Standalone ctx_;
};

int32_t NoParticle(int32_t, void*, intptr_t) { return 0; }

TEST_F(TaskList, Formats) {
    enum Running { kNone, kOwn, kOther };
    struct Case {
        const char* name;
        int32_t at;  // bytes from the arena's start; -1 null, -2 no context current
        int32_t stride, count;
        Running running;
        int32_t expected;
    };
    const int32_t end = kFieldFxTaskArenaBytes;
    const Case cases[] = {
        {"null", -1, 8, 1, kNone, -1},
        {"not aligned to 8", 4, 8, 1, kNone, -1},
        {"negative stride", 0, -1, 1, kNone, -1},
        {"negative count", 0, 8, -1, kNone, -1},
        {"empty", 0, 0, 0, kNone, 16},
        {"data rounded to 8 plus the head", 0, 1, 3, kNone, 16 + 3 * 16},
        {"whole records", 0, 8, 2, kNone, 16 + 2 * 16},
        {"one more byte", 0, 9, 1, kNone, 16 + 24},
        {"ends at the arena's end", end - 48, 8, 2, kOwn, 48},
        {"ends past the arena's end", end - 40, 8, 2, kOwn, -1},
        {"starts at the arena's end, running task's own", end, 0, 0, kOwn, -1},
        {"starts at the arena's end, no running task", end, 0, 0, kNone, 16},
        {"starts at the arena's end, another owner's task", end, 0, 0, kOther, 16},
        {"behind the arena", end + 8, 0, 2, kOwn, 16 + 2 * 8},
        {"no context current", -2, 8, 2, kNone, 48},
    };
    FieldFxTaskSlot other = {0, 0, 8, nullptr, nullptr};
    for (const Case& c : cases) {
        Fresh();
        uint8_t* list = c.at == -1 ? nullptr : Arena() + (c.at == -2 ? end - 40 : c.at);
        if (c.at == -2) g_FieldFxTaskContext = nullptr;
        if (c.running == kOwn) {
            ctx_.tasks.slots[3] = {0, 0, 8, Arena() + 8, Arena() + 16};
            g_FieldFxActiveTaskSlot = &ctx_.tasks.slots[3];
        }
        if (c.running == kOther) g_FieldFxActiveTaskSlot = &other;
        const std::vector<uint8_t> before = Bytes();
        EXPECT_EQ(FieldFx_InitCallbackList(list, c.stride, c.count, NoParticle), c.expected) << c.name;
        if (c.expected < 0) {
            EXPECT_EQ(Bytes(), before) << c.name << ": nothing written";
            continue;
        }
        const auto* head = reinterpret_cast<FieldFxCallbackList*>(list);
        const int32_t record = ((c.stride + 7) & ~7) + 8;
        EXPECT_EQ(head->stride, record) << c.name;
        EXPECT_EQ(head->count, c.count) << c.name;
        EXPECT_EQ(head->callback, &NoParticle) << c.name;
        for (int32_t i = 0; i < c.count; ++i) {
            const uint8_t* r = list + 16 + i * record;
            EXPECT_EQ(reinterpret_cast<const FieldFxCallbackListEntry*>(r)->active, 0) << c.name;
            EXPECT_EQ(r[2], 0x5A) << c.name << ": only `active` is cleared";
        }
    }
}

// The record stride must stay within 0x7FFFFFFF and count x stride within
// 0x7FFFFFEF, so the byte count never overflows. Lists of a gigabyte are
// formatted into a sparse mapping (only touched pages take memory).
TEST_F(TaskList, RecordStrideBound) {
    constexpr size_t kMapped = size_t(0x7FFFFFE8) + 4096;
    void* map = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* list = static_cast<uint8_t*>(map);
    g_FieldFxTaskContext = nullptr;
    struct Case {
        int32_t stride, count, expected;
    };
    const Case cases[] = {
        {0x7FFFFFF8, 0, -1},          // record stride 0x80000000
        {0x7FFFFFF1, 0, -1},          // rounds to the same
        {0x7FFFFFF0, 0, 16},          // record stride 0x7FFFFFF8
        {0x7FFFFFF0, 1, -1},          // 0x7FFFFFEF / 0x7FFFFFF8 = 0
        {0x7FFFFFE0, 1, 0x7FFFFFF8},  // record stride 0x7FFFFFE8
        {0x7FFFFFE0, 2, -1},
        {0x3FFFFFE8, 2, 0x7FFFFFF0},  // 2 x 0x3FFFFFF0 = 0x7FFFFFE0
        {0x3FFFFFF0, 2, -1},          // 2 x 0x3FFFFFF8 = 0x7FFFFFF0: above the bound
    };
    for (const Case& c : cases) {
        const int64_t record = ((int64_t(c.stride) + 7) & ~int64_t(7)) + 8;
        for (int32_t i = 0; i < c.count && record <= INT32_MAX; ++i) {
            const int16_t busy = 0x1234;
            std::memcpy(list + 16 + i * record, &busy, 2);
        }
        EXPECT_EQ(FieldFx_InitCallbackList(list, c.stride, c.count, NoParticle), c.expected)
            << std::hex << c.stride << " x " << c.count;
        if (c.expected < 0) continue;
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(reinterpret_cast<FieldFxCallbackListEntry*>(list + 16 + i * record)->active, 0);
    }
    munmap(map, kMapped);
}

// A list behind the running task's record (its slot's `end`).
TEST_F(TaskList, FormatsBehindTheRunningTask) {
    struct Case {
        const char* name;
        bool out, running, end;
        int32_t offset;
        int32_t expected;
    };
    const Case cases[] = {
        {"behind the record", true, true, true, 8, 16 + 2 * 16},
        {"null out", false, true, true, 8, -1},
        {"negative offset", true, true, true, -8, -1},
        {"no running task", true, false, true, 8, -1},
        {"running task without list", true, true, false, 8, -1},
        {"list refused", true, true, true, 4, -1},
        // Past the arena's end lies the next process slot, never a list.
        {"beyond the arena", true, true, true, kFieldFxTaskArenaBytes, -1},
        {"far beyond the arena", true, true, true, 1 << 20, -1},
    };
    for (const Case& c : cases) {
        Fresh();
        ctx_.tasks.slots[2] = {0, 0, 16, Arena() + 48, c.end ? Arena() + 64 : nullptr};
        g_FieldFxActiveTaskSlot = c.running ? &ctx_.tasks.slots[2] : nullptr;
        FieldFxCallbackList* out = nullptr;
        EXPECT_EQ(FieldFx_AllocCallbackList(c.out ? &out : nullptr, c.offset, 8, 2, NoParticle), c.expected) << c.name;
        EXPECT_EQ(out, c.expected < 0 ? nullptr : reinterpret_cast<FieldFxCallbackList*>(Arena() + 64 + c.offset))
            << c.name;
    }
}

struct Visit {
    int32_t mode;
    int32_t record;
    intptr_t argument;
    int32_t age;
};
std::vector<Visit> g_visits;
uint8_t* g_records;
int32_t g_freeRecord = -1;

int32_t RecordingParticle(int32_t mode, void* data, intptr_t argument) {
    const int32_t record = int32_t((static_cast<uint8_t*>(data) - 8 - g_records) / 16);
    g_visits.push_back({mode, record, argument, g_FieldFxCurrentAge});
    return record == g_freeRecord ? 1 : 0;
}

std::string Visits() {
    std::string out;
    for (const Visit& v : g_visits) {
        if (!out.empty()) out += ' ';
        out += (v.mode == 1 ? "S" : "D") + std::to_string(v.record) + ":" + std::to_string(v.age) + "/" +
               std::to_string(v.argument);
    }
    g_visits.clear();
    return out;
}

// Taking records, stepping (ages grow, a non-zero result frees), drawing
// (nothing changes); each pass returns the records visited while active and
// gives the current age back.
TEST_F(TaskList, TakesStepsAndDraws) {
    g_visits.clear();
    auto* list = reinterpret_cast<FieldFxCallbackList*>(Arena());
    ASSERT_EQ(FieldFx_InitCallbackList(list, 4, 4, RecordingParticle), 16 + 4 * 16);
    g_records = Arena() + 16;
    auto entry = [&](int i) { return reinterpret_cast<FieldFxCallbackListEntry*>(g_records + 16 * i); };
    for (int i = 0; i < 4; ++i) entry(i)->age = 50;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FieldFx_AcquireCallbackSlot(list), g_records + 16 * i + 8);
    EXPECT_EQ(entry(0)->age, 0);
    EXPECT_EQ(entry(3)->active, 0);

    g_FieldFxCurrentAge = 99;
    g_freeRecord = 1;
    EXPECT_EQ(FieldFx_UpdateCallbackList(list), 3);
    EXPECT_EQ(Visits(), "S0:0/77 S1:0/77 S2:0/77");
    EXPECT_EQ(g_FieldFxCurrentAge, 99);
    EXPECT_EQ(entry(1)->active, 0);
    EXPECT_EQ(entry(2)->age, 1);
    g_freeRecord = -1;
    EXPECT_EQ(FieldFx_UpdateCallbackList(list), 2);
    EXPECT_EQ(Visits(), "S0:1/77 S2:1/77");
    EXPECT_EQ(FieldFx_DrawCallbackList(list), 2);
    EXPECT_EQ(Visits(), "D0:2/77 D2:2/77");
    EXPECT_EQ(entry(0)->age, 2);
    EXPECT_EQ(g_FieldFxCurrentAge, 99);

    // Without a current owner the callbacks get 0.
    g_FieldFxTaskContext = nullptr;
    EXPECT_EQ(FieldFx_DrawCallbackList(list), 2);
    EXPECT_EQ(Visits(), "D0:2/0 D2:2/0");

    // Freed records are taken again, first first; then the list is full.
    EXPECT_EQ(FieldFx_AcquireCallbackSlot(list), g_records + 16 + 8);
    EXPECT_EQ(entry(1)->age, 0);
    EXPECT_EQ(FieldFx_AcquireCallbackSlot(list), g_records + 48 + 8);
    EXPECT_EQ(FieldFx_AcquireCallbackSlot(list), nullptr);
    for (int32_t count : {0, -3}) {
        list->count = count;
        EXPECT_EQ(FieldFx_AcquireCallbackSlot(list), nullptr);
    }
}

// The warnings the log has taken since it was cleared.
std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const std::string& line : fakes::CallLog())
        if (line.rfind("W ", 0) == 0) out.push_back(line);
    return out;
}

// A list whose callback is missing (formatted with none, or damaged) has
// live records that no callback can step or draw: each pass is refused with
// one warning, visits nothing and leaves every byte and the current age as
// they were. No list at all is refused the same way.
TEST_F(TaskList, APassOverAListWithoutACallbackIsRefused) {
    auto* list = reinterpret_cast<FieldFxCallbackList*>(Arena());
    ASSERT_EQ(FieldFx_InitCallbackList(list, 4, 3, nullptr), 16 + 3 * 16);
    ASSERT_NE(FieldFx_AcquireCallbackSlot(list), nullptr);
    ASSERT_NE(FieldFx_AcquireCallbackSlot(list), nullptr);
    struct Case {
        const char* what;
        int32_t (*pass)(FieldFxCallbackList*);
        FieldFxCallbackList* list;
        const char* warning;
    };
    const Case cases[] = {
        {"step", FieldFx_UpdateCallbackList, list, "particle step pass refused"},
        {"draw", FieldFx_DrawCallbackList, list, "particle draw pass refused"},
        {"step without a list", FieldFx_UpdateCallbackList, nullptr, "particle step pass refused: no list"},
        {"draw without a list", FieldFx_DrawCallbackList, nullptr, "particle draw pass refused: no list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::ClearLog();
        g_FieldFxCurrentAge = 99;
        const std::vector<uint8_t> before = Bytes();
        EXPECT_EQ(c.pass(c.list), 0);
        EXPECT_EQ(Bytes(), before);
        EXPECT_EQ(g_FieldFxCurrentAge, 99);
        const std::vector<std::string> warnings = Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind(std::string("W ") + c.warning, 0), 0u) << warnings[0];
    }
    // Given a callback again, the same records run.
    list->callback = NoParticle;
    EXPECT_EQ(FieldFx_UpdateCallbackList(list), 2);
}

}  // namespace
}  // namespace tasktest
