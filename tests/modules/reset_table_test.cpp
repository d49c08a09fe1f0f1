// The module state a room load clears: every listed global is filled with a
// pattern, a room's tables are bound as the loader binds them, and exactly
// the state the load clears must read as reset while everything else keeps
// its pattern. Each module adds its rows to kStateRows and, where its state
// is cleared on a condition of its own, that condition to Clears.
#include <cstring>
#include <string>
#include <vector>

#include "module_world.h"
#include "room_lib/barrage_attacks.h"
#include "room_lib/room_lib.h"
#include "room_lib/standin_calls.h"
#include "room_m273_liberty/room_m273.h"
#include "scene/room_native_tables.h"

namespace modulestest::resettable {
namespace {

// What clears a piece of state.
enum class Clears {
    Never,            // no load of these cases: state of other rooms and of the library
    EveryRoom272,     // every load of room 272
    Room273Slot82,    // a load of room 273 that binds class slot 82
};

struct StateRow {
    const char* name;
    void* at;
    size_t bytes;
    Clears clears;
    // The state as the reset leaves it, when that is not all zero.
    bool (*reset)(const void* at) = nullptr;
};

// The sine table as the reset builds it: rsin and rcos of every angle.
bool TrigRebuilt(const void*) {
    for (int32_t a = 0; a < kRoomM273TrigEntries; ++a)
        if (g_RoomM273Trig[a].sin != rsin(a) || g_RoomM273Trig[a].cos != rcos(a)) return false;
    return true;
}

const StateRow kStateRows[] = {
    // M272: the phase and the kept strip.
    {"g_RoomM272Phase", &g_RoomM272Phase, sizeof g_RoomM272Phase, Clears::EveryRoom272},
    {"RoomM272_Rec", RoomM272_Rec, sizeof RoomM272_Rec, Clears::EveryRoom272},
    // M273 (RoomM273_ResetModule).
    {"g_RoomM273SweepPoint", &g_RoomM273SweepPoint, sizeof g_RoomM273SweepPoint, Clears::Room273Slot82},
    {"g_RoomM273HandRingBandPool", &g_RoomM273HandRingBandPool, sizeof g_RoomM273HandRingBandPool, Clears::Room273Slot82},
    {"g_RoomM273HandTrailLandingFanPool", &g_RoomM273HandTrailLandingFanPool, sizeof g_RoomM273HandTrailLandingFanPool,
     Clears::Room273Slot82},
    {"g_RoomM273GrabSparkPool", &g_RoomM273GrabSparkPool, sizeof g_RoomM273GrabSparkPool, Clears::Room273Slot82},
    {"g_RoomM273HoldFlareSpawned", &g_RoomM273HoldFlareSpawned, sizeof g_RoomM273HoldFlareSpawned, Clears::Room273Slot82},
    {"g_RoomM273GrabEffectStopped", &g_RoomM273GrabEffectStopped, sizeof g_RoomM273GrabEffectStopped,
     Clears::Room273Slot82},
    {"g_RoomM273PlayerPulseSpawned", &g_RoomM273PlayerPulseSpawned, sizeof g_RoomM273PlayerPulseSpawned,
     Clears::Room273Slot82},
    {"g_RoomM273PlayerTrailDelay", &g_RoomM273PlayerTrailDelay, sizeof g_RoomM273PlayerTrailDelay, Clears::Room273Slot82},
    {"g_RoomM273PlayerTrailBurstsLeft", &g_RoomM273PlayerTrailBurstsLeft, sizeof g_RoomM273PlayerTrailBurstsLeft,
     Clears::Room273Slot82},
    {"g_RoomM273GrabColorIndex", &g_RoomM273GrabColorIndex, sizeof g_RoomM273GrabColorIndex, Clears::Room273Slot82},
    {"g_RoomM273HandTrailCooldown", &g_RoomM273HandTrailCooldown, sizeof g_RoomM273HandTrailCooldown,
     Clears::Room273Slot82},
    {"g_RoomM273HandTrailPhase", &g_RoomM273HandTrailPhase, sizeof g_RoomM273HandTrailPhase, Clears::Room273Slot82},
    {"g_RoomM273HandTrailPeriodA", &g_RoomM273HandTrailPeriodA, sizeof g_RoomM273HandTrailPeriodA, Clears::Room273Slot82},
    {"g_RoomM273HandTrailPeriodB", &g_RoomM273HandTrailPeriodB, sizeof g_RoomM273HandTrailPeriodB, Clears::Room273Slot82},
    {"g_RoomM273SwayPointerSpawned", &g_RoomM273SwayPointerSpawned, sizeof g_RoomM273SwayPointerSpawned,
     Clears::Room273Slot82},
    {"g_RoomM273SweepRisingDelay", &g_RoomM273SweepRisingDelay, sizeof g_RoomM273SweepRisingDelay, Clears::Room273Slot82},
    {"g_RoomM273HandTrailState", &g_RoomM273HandTrailState, sizeof g_RoomM273HandTrailState, Clears::Room273Slot82},
    {"g_RoomM273SweepState", &g_RoomM273SweepState, sizeof g_RoomM273SweepState, Clears::Room273Slot82},
    {"g_RoomM273SwayStorage", &g_RoomM273SwayStorage, sizeof g_RoomM273SwayStorage, Clears::Room273Slot82},
    {"g_RoomM273GrabModel", &g_RoomM273GrabModel, sizeof g_RoomM273GrabModel, Clears::Room273Slot82},
    {"g_RoomM273HandTrailDropOffset.vz", &g_RoomM273HandTrailDropOffset.vz, sizeof g_RoomM273HandTrailDropOffset.vz,
     Clears::Room273Slot82},
    // Only the drop's z is cleared: x and y are never written.
    {"g_RoomM273HandTrailDropOffset x, y", &g_RoomM273HandTrailDropOffset, 4, Clears::Never},
    {"g_RoomM273Trig", g_RoomM273Trig, sizeof g_RoomM273Trig, Clears::Room273Slot82, &TrigRebuilt},

    // What the rooms share with other rooms and the library: none of these
    // loads may touch it.
    {"g_RoomScriptRecordWords", g_RoomScriptRecordWords, sizeof g_RoomScriptRecordWords, Clears::Never},
    {"g_RoomScriptArg", &g_RoomScriptArg, sizeof g_RoomScriptArg, Clears::Never},
    {"g_RoomScriptArgA", &g_RoomScriptArgA, sizeof g_RoomScriptArgA, Clears::Never},
    {"g_RoomScriptArgB", &g_RoomScriptArgB, sizeof g_RoomScriptArgB, Clears::Never},
    {"g_RoomScriptArgs", g_RoomScriptArgs, sizeof g_RoomScriptArgs, Clears::Never},
    {"g_RoomCometSparkTrail", g_RoomCometSparkTrail, sizeof g_RoomCometSparkTrail, Clears::Never},
    {"g_RoomWaveSparkColors", &g_RoomWaveSparkColors, sizeof g_RoomWaveSparkColors, Clears::Never},
};

// A load: the room, the directory slots it leaves out, and tables bound
// beside its own (slot, table).
struct Load {
    const char* what;
    int map;
    std::vector<uint32_t> leave_out;
    std::vector<std::pair<uint32_t, const void*>> extra;
    std::vector<Clears> clears;
};

class ResetTableTest : public ModuleWorld {
protected:
    void SetUp() override {
        ModuleWorld::SetUp();
        for (const StateRow& r : kStateRows) {
            const auto* p = static_cast<const uint8_t*>(r.at);
            saved_.emplace_back(p, p + r.bytes);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kStateRows); ++i) std::memcpy(kStateRows[i].at, saved_[i].data(), saved_[i].size());
        ModuleWorld::TearDown();
    }

    // Row i's pattern: no byte zero, no two rows alike.
    static std::vector<uint8_t> PatternOf(size_t i, size_t bytes) {
        std::vector<uint8_t> p(bytes);
        for (size_t k = 0; k < bytes; ++k) p[k] = uint8_t(0x11 + 29 * i + k % 199) | 1;
        return p;
    }
    static void FillAll() {
        for (size_t i = 0; i < std::size(kStateRows); ++i) {
            const std::vector<uint8_t> p = PatternOf(i, kStateRows[i].bytes);
            std::memcpy(kStateRows[i].at, p.data(), p.size());
        }
    }
    static void Run(const Load& load) {
        BindRoom(load.map, load.leave_out);
        for (const auto& [slot, table] : load.extra) SceneRoom_BindTable(load.map, slot, table);
    }
    static void ExpectState(const Load& load) {
        for (size_t i = 0; i < std::size(kStateRows); ++i) {
            const StateRow& r = kStateRows[i];
            const bool cleared = std::find(load.clears.begin(), load.clears.end(), r.clears) != load.clears.end();
            const auto* p = static_cast<const uint8_t*>(r.at);
            if (!cleared) {
                EXPECT_EQ(std::memcmp(p, PatternOf(i, r.bytes).data(), r.bytes), 0) << r.name << " was touched";
            } else if (r.reset != nullptr) {
                EXPECT_TRUE(r.reset(r.at)) << r.name << " is not as its reset leaves it";
            } else {
                EXPECT_TRUE(std::all_of(p, p + r.bytes, [](uint8_t b) { return b == 0; })) << r.name << " not cleared";
            }
        }
    }

    std::vector<std::vector<uint8_t>> saved_;
};

TEST_F(ResetTableTest, ExactlyTheListedStateIsClearedOnEveryLoad) {
    const Load loads[] = {
        {"room 272", 272, {}, {}, {Clears::EveryRoom272}},
        {"room 273", 273, {}, {}, {Clears::Room273Slot82}},
        {"room 273 without slot 82", 273, {82}, {}, {}},
        {"room 272 with slot 82 bound", 272, {}, {{82, &g_RoomM273OscillationClass}}, {Clears::EveryRoom272}},
        {"another room with slot 82 bound", 22, {}, {{82, &g_RoomM273OscillationClass}}, {}},
        {"room 273 with its hover class at another slot", 273, {82}, {{81, &g_RoomM273OscillationClass}}, {}},
        {"room 273 binding slot 82 twice", 273, {}, {{82, &g_RoomM273OscillationClass}}, {Clears::Room273Slot82}},
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.what);
        // Twice: entering the same room again clears the same state again.
        for (int pass = 0; pass < 2; ++pass) {
            FillAll();
            Run(load);
            ExpectState(load);
        }
    }
}

// Slot-tied resets belong to their room: slot 75 resets a module only in
// rooms 256, 350, 404, 428, 429 and 432, slot 73 only in room 123.
TEST_F(ResetTableTest, SlotResetsBelongToTheirRoom) {
    struct Case {
        int map;
        uint32_t slot;
        const char* reset;  // the stand-in reset that runs, or null
    };
    const Case cases[] = {
        {256, 75, "RoomM256_ResetModule"}, {350, 75, "RoomM350_ResetModule"}, {404, 75, "RoomM404_ResetModule"},
        {428, 75, "SceneE18_ResetModule"}, {429, 75, "SceneE19_ResetModule"}, {432, 75, "SceneE22_ResetModule"},
        {273, 75, nullptr},  {22, 75, nullptr},  {123, 75, nullptr}, {123, 73, "RoomM123_ResetModule"},
        // Room 273's slot 82 reset is real: the state rows above show it.
        {123, 72, nullptr},  {256, 73, nullptr}, {273, 82, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("M" + std::to_string(c.map) + " slot " + std::to_string(c.slot));
        RoomLib_StandInCalls().clear();
        // An actor-control class: a table without resets of its own.
        SceneRoom_BindTable(c.map, c.slot, &g_RoomActorClassTable[2]);
        std::vector<std::string> calls;
        for (const RoomStandInCall& call : RoomLib_StandInCalls()) calls.push_back(call.call);
        EXPECT_EQ(calls, c.reset ? std::vector<std::string>{c.reset} : std::vector<std::string>{});
    }
    RoomLib_StandInCalls().clear();
}

// What the binder stores: a class slot takes a process class, a task slot a
// task program at the slot minus 85, for every entry of the rooms' directories.
TEST_F(ResetTableTest, BindingStoresEveryDirectoryEntryWhereItsSlotSays) {
    for (int map : {272, 273}) {
        SCOPED_TRACE(map);
        const std::vector<DirectoryEntry> directory = RoomDirectory(map);
        ASSERT_FALSE(directory.empty());
        BindRoom(map);
        for (const DirectoryEntry& e : directory) {
            const void* table = SceneRoom_ResolveScriptDescriptor(map, e.slot, e.address);
            const void* bound = e.slot < kPmTaskClass ? static_cast<const void*>(g_PmCmdHandlerArray[e.slot])
                                                      : g_FieldFxTaskPrograms[e.slot - kPmTaskClass];
            EXPECT_EQ(bound, table) << "slot " << e.slot;
        }
    }
    EXPECT_EQ(g_PmCmdHandlerArray[15], &g_RoomM272Handlers);
    EXPECT_EQ(g_PmCmdHandlerArray[82], &g_RoomM273OscillationClass);
    EXPECT_EQ(g_FieldFxTaskPrograms[186 - kPmTaskClass], &g_RoomM273SwayEffects);
}

}  // namespace
}  // namespace modulestest::resettable
