// The boss rooms' programs (rooms 350, 404 and 349) under the sanitizers:
// random sends at random frames, 400 frames, the owner's mode and animation
// frame changed at random, the actor searches finding the owner or
// nothing, the area's model present or missing, on an owner model of 12
// parts (most joints they name are missing). The owner's action byte stays
// 1, 2 or 4.
#include <cstring>
#include <random>

#include "attack_world.h"
#include "long_runs.h"
#include "module_world.h"
#include "room_m349_cruiser/room_m349.h"
#include "room_m350_cruiser/room_m350.h"
#include "room_m404_skytower/room_m404.h"

namespace modulestest::bosssmoke {
namespace {

using roomlibtest::AttackWorld;
using roomlibtest::kOpSend;
using roomlibtest::kOpStop;

// Ties a launchable program to the reset of its module, so that each run starts from the module's
// first state and TearDown can put them all back. Several rows name the same reset, so it has to
// bear being called repeatedly.
struct SmokeProgram {
    const char* name;
    const FieldFxTaskProgram* program;
    void (*reset)();
};

const SmokeProgram kPrograms[] = {
    {"m350 hand", &g_RoomM350HandEffects, RoomM350_ResetModule},
    {"m350 orb", &g_RoomM350OrbEffects, RoomM350_ResetModule},
    {"m350 area", &g_RoomM350AreaEffects, RoomM350_ResetModule},
    {"m350 drop", &g_RoomM350DropEffects, RoomM350_ResetModule},
    {"m350 rush", &g_RoomM350RushEffects, RoomM350_ResetModule},
    {"m350 body", &g_RoomM350BodyEffects, RoomM350_ResetModule},
    {"m404 drop", &g_RoomM404SinkingDropEffects, RoomM404_ResetModule},
    {"m404 debris", &g_RoomM404DebrisBurstEffects, RoomM404_ResetModule},
    {"m349 ring", &g_RoomM349FlareEffects, RoomM349_ResetModule},
};

// Both archives are given this same list, so the one difference between them is the area's model.
const std::vector<int32_t> kSounds = {1353, 1465, 1472, 1473, 1478, 1479, 1481, 1483, 1534, 1546};

class BossesSmokeTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
    }
    void TearDown() override {
        // The pointer may still lead into an archive local to the test body, which is gone by now.
        // It is cleared first, so that the resets and the base TearDown cannot follow it.
        g_GameState.loaded_scene_archive = nullptr;
        for (const SmokeProgram& p : kPrograms) p.reset();
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        AttackWorld::TearDown();
    }
    uint8_t saved_table_[kItemDropRngBytes]{};
    int32_t saved_index_ = 0;
};

TEST_F(BossesSmokeTest, EveryProgramRunsOnRandomSendsWithActorsAndModelsPresentOrMissing) {
    roomlibtest::AttackArchive with_models, without_models;
    with_models.Sounds(kSounds);
    with_models.Models({kRoomM350AreaZoneModelKey});
    without_models.Sounds(kSounds);
    owner_model_.Attach(owner_, 12);
    std::mt19937 rng(0x350);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // Zero, tiny and 0 to 4096 come up one time in five each; the default takes both 3 and 4, so
    // wide values come up two times in five.
    auto value = [&] {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return pick(-8, 8);
        case 2: return pick(0, 4096);
        default: return pick(-40000, 40000);
        }
    };
    // With 2 sets the loops make 9 programs x 2 sets x 3 archives x 2 actors = 108 runs, all
    // drawing from the one generator: an added draw shifts every run after it.
    const int sets = vntest::LongRunCases(2, 20);
    for (const SmokeProgram& p : kPrograms) {
        for (int set = 0; set < sets; ++set) {
            for (int archive = 0; archive < 3; ++archive) {
                for (int actor = 0; actor < 2; ++actor) {
                    SCOPED_TRACE(std::string(p.name) + " set " + std::to_string(set) + " archive " +
                                 std::to_string(archive) + " actor " + std::to_string(actor));
                    g_GameState.loaded_scene_archive =
                        archive == 0 ? nullptr : archive == 1 ? without_models.data() : with_models.data();
                    p.reset();
                    FillRandomBytes(uint32_t(pick(1, 0x7FFFFFFF)));
                    owner_state_.core_flags = 0;
                    action_byte_ = 1;
                    owner_.mode = uint8_t(pick(0, 14));
                    owner_.action = uint8_t(pick(0, 90));
                    owner_.anim.fixed = 0;
                    player_.mode = uint8_t(pick(0, 8));
                    frame_ = 0;
                    int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                    const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                    Lumo_Srand(uint32_t(pick(0, 0x7FFFFFFF)));
                    // With actor 0 both search values are 99 unless a random one replaces them.
                    // With actor 1 each is kept half the time, so the owner's true pair is passed
                    // whole in about a quarter of the runs.
                    const int32_t type = actor != 0 ? kOwnerType : 99, sub = actor != 0 ? kOwnerSub : 99;
                    Launch(p.program, {pick(0, 2), pick(0, 1) == 0 ? type : value(), pick(0, 1) == 0 ? sub : value(),
                                       value()});
                    for (int i = 0; i < 400 && Running(); ++i) {
                        if (pick(0, 30) == 0) Op(kOpSend, {slot_, pick(0, 2), value(), value(), value()});
                        if (pick(0, 40) == 0) owner_.mode = uint8_t(pick(0, 14));
                        // The previous value is saved before the frame moves, so the program sees
                        // a matching pair. 0x10000 is one frame in 16.16; about one step in 51
                        // jumps instead, also to negative frames.
                        owner_.anim_prev = owner_.anim.fixed;
                        owner_.anim.fixed = pick(0, 50) == 0 ? pick(-100, 100) << 16 : owner_.anim.fixed + 0x10000;
                        PlacePlayer(px, pz);
                        px += dx;
                        pz += dz;
                        Step();
                        ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4) << int(action_byte_);
                    }
                    // A program that ended by itself needs no stop, but two more frames follow in
                    // either case, so whatever the ending leaves behind is stepped as well.
                    if (Running()) Op(kOpStop, {slot_});
                    Frame();
                    Frame();
                }
            }
        }
    }
}

}  // namespace
}  // namespace modulestest::bosssmoke
