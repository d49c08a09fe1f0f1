// Actor contacts at the end of the frame, an enemy's attack on the player,
// the player's hit reaction and the timed statuses with the armour's
// auto-effects.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "battle/battle_records.h"
#include "battle_fake.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "entity/contacts.h"
#include "entity_fixture.h"
#include "libetc/libetc.h"

namespace entitytest {
namespace {

using ::testing::_;
using ::testing::AnyNumber;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

// Shared fixture for the contact tests, and the base of the enemy attack and timer fixtures
// further down. Table tests here call SetUp and TearDown by hand around each case, on top of the
// framework's own calls. Both therefore run twice in a row at the start and end of such a test and
// must stay repeatable, with no state left over from the case before.
class ContactsTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        // The structs are cleared before any pointer is set. Clearing combatant_ also wipes its
        // attributes pointer, so the link has to be made again afterwards.
        combatant_ = {};
        attributes_ = {};
        enemyCore_ = {};
        contactHeader_ = {};
        combatant_.attributes = &attributes_;
        g_ActiveActor = &combatant_;
        g_BattleHitActionMode = 0;
        g_BattleHitActionSubmode = 0;
        g_BattleHitActionParam = 0;
        g_BattleHitActionPending = 0;
        g_BattlePendingEnemySpawn = nullptr;
        g_ActorEffectFlag100Timer = 0;
        g_IlkaStatusEffectTimer = 0;
        g_ActiveDrawSlot = 0;
        // The fixed seed makes the critical roll repeatable. The damage table relies on the first
        // number drawn after this call, so anything that draws a random number in between would
        // shift its results.
        Lumo_Srand(1);
        // Some warnings are given once and then held back. Without this reset, a test that expects
        // exactly one warning would depend on which tests ran before it.
        Entity_ResetContactWarningsForTest();
        nextSub_ = 0;
    }
    void TearDown() override {
        // The global points at a member of this fixture, which is destroyed after the test, so it
        // must not outlive it.
        g_ActiveActor = nullptr;
        g_BattlePendingEnemySpawn = nullptr;
        EntityTest::TearDown();
    }

    // An actor at the end of the list with a model whose hit body and hit
    // cylinder are centred at (x, 0, z), standing where it started the frame.
    FieldActor* Toucher(uint8_t type, int16_t x, int16_t z = 0, int16_t cylinder = 60, int16_t body = 200) {
        // The walk leaves last at the tail, or null for an empty list, and Spawn takes it as the
        // place to link the new actor.
        FieldActor* last = nullptr;
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) last = a;
        // A running sub id keeps actors of one test apart, so a contact thread can be checked for
        // naming the right one.
        FieldActor* a = Spawn(type, nextSub_++, last);
        a->flags = 0;
        // The header is shared by the actors made here. Its animation_entry_count is zero after
        // SetUp, so no parts are looked up unless a test raises the count and supplies entries.
        a->model_state.model_header = &contactHeader_;
        a->render_object.animation_entries = nullptr;
        a->render_object.hit_cylinder = {};
        a->render_object.hit_body = {};
        a->render_object.hit_cylinder.radius = cylinder;
        a->render_object.hit_body.radius = body;
        // A contact thread starts at this script position. An actor whose cursor is null gets no
        // contact thread.
        a->script_cursor_1a0 = reinterpret_cast<uint32_t*>(ScriptOf(type));
        Place(a, x, z);
        return a;
    }
    // Sets the present position and the start-of-frame position alike, so the actor counts as not
    // having moved. Positions are scaled by kOne while the hit volumes hold whole units, and the
    // two must be kept in step.
    static void Place(FieldActor* a, int16_t x, int16_t z) {
        a->pos_x = a->base_x = x * kOne;
        a->pos_z = a->base_z = z * kOne;
        a->render_object.hit_cylinder.value0 = a->render_object.hit_body.value0 = x;
        a->render_object.hit_cylinder.value2 = a->render_object.hit_body.value2 = z;
    }
    // The actor walked (dx, dz) this frame to where it stands.
    static void Walked(FieldActor* a, int32_t dx, int32_t dz = 0) {
        // Shifts the start of the frame and leaves the present position alone. The hit volumes and
        // the distance between two actors therefore stay as Toucher placed them.
        a->base_x = a->pos_x - dx * kOne;
        a->base_z = a->pos_z - dz * kOne;
    }
    // List 1 of an actor holds its contact threads. They are returned from the head of the list,
    // which is where new ones are put, so the newest comes first.
    static std::vector<ScriptNode*> ContactThreads(const FieldActor* a) {
        std::vector<ScriptNode*> out;
        for (ScriptNode* n = a->script_node_lists[1]; n; n = n->next) out.push_back(n);
        return out;
    }
    // Also true for an actor that did not move at all. It proves a rollback only for an actor
    // given a different start by Walked, and other tests look at ACTOR_ROLLED_BACK as well.
    static bool RolledBack(const FieldActor* a) { return a->pos_x == a->base_x && a->pos_z == a->base_z; }

    // The player actor with the hit actions 0-3 and the interruptible ones.
    FieldActor* Player() {
        // Covers actions 0 to 23, which takes in the highest mode the hit reaction tests set, 21.
        for (int action = 0; action < 24; ++action) SetSequence(0, action, 10);
        FieldActor* p = Spawn(0);
        p->flags = 0;
        return p;
    }
    // An enemy actor whose battle core runs record 0.
    FieldActor* Enemy(uint8_t type = 3) {
        // The core is a fixture member, so a second enemy in the same test would share it. Until
        // this runs, the effect pointer is null from SetUp, and the tests for a missing record
        // make use of that.
        FieldActor* e = Spawn(type);
        e->state = reinterpret_cast<FieldActorState*>(&enemyCore_);
        enemyCore_.effect = &enemyCore_.records[0];
        return e;
    }

    // Compares whole log lines, so a call logged with anything after its name would not be
    // counted.
    static size_t Count(const std::string& name) {
        const std::vector<std::string>& log = fakes::CallLog();
        return size_t(std::count(log.begin(), log.end(), name));
    }
    static size_t Warnings() {
        size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a cheap starts-with test.
        for (const std::string& line : fakes::CallLog()) n += line.rfind("W ", 0) == 0;
        return n;
    }

    Combatant combatant_{};
    BattleAttributes attributes_{};
    // Stands behind the enemy's state pointer through a cast. Tests change the core here directly
    // and the code under test sees it through the actor.
    EnemyCombatant enemyCore_{};
    RenderObjectHeader contactHeader_{};
    uint8_t nextSub_ = 0;
};

// ---------------------------------------------------------------- contact pass

TEST_F(ContactsTest, OnlyTheActorsThatMovedTowardTheOtherAreRolledBack) {
    // A stands at 0 and B at 100, inside the 120 at which cylinders touch, so contact happens in
    // each case and the walking direction alone decides who goes back. Positive steps take A
    // toward B, negative ones take B toward A.
    struct Case {
        const char* name;
        int32_t walkA, walkB;  // along x; A stands left of B
        bool backA, backB;
    };
    const Case cases[] = {
        {"both walked into each other", 10, -10, true, true},
        {"A stood still", 0, -10, false, true},
        {"B stood still", 10, 0, true, false},
        {"both walked away", -10, 10, false, false},
        {"walking the same way", 10, 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FieldActor* a = Toucher(2, 0);
        FieldActor* b = Toucher(3, 100);
        Walked(a, c.walkA);
        Walked(b, c.walkB);
        // Kept from before the pass, because an actor that is not sent back must end exactly where
        // it stood.
        const int32_t standA = a->pos_x, standB = b->pos_x;

        Scene_UpdateEntityPositions();

        // An actor that stood still compares as rolled back whatever the pass did, so those cases
        // are allowed for here. The flag checks below tell the two apart.
        EXPECT_EQ(RolledBack(a), c.backA || c.walkA == 0);
        EXPECT_EQ(RolledBack(b), c.backB || c.walkB == 0);
        if (!c.backA) {
            EXPECT_EQ(a->pos_x, standA);
        }
        if (!c.backB) {
            EXPECT_EQ(b->pos_x, standB);
        }
        EXPECT_EQ(bool(a->flags & ACTOR_ROLLED_BACK), c.backA);
        EXPECT_EQ(bool(b->flags & ACTOR_ROLLED_BACK), c.backB);
        EXPECT_EQ(ContactThreads(a).size(), 1u) << "a solid contact starts the contact threads";
        EXPECT_EQ(ContactThreads(b).size(), 1u);
        TearDown();
    }
}

TEST_F(ContactsTest, TouchedActorTurnsBackUnlessItKeepsItsFacing) {
    struct Case {
        const char* name;
        uint8_t typeA, typeB;
        uint32_t flagsA, flagsB;
        // turnA and turnB mean that the rotation goes back to the saved one. The player does not
        // turn in these cases, and ACTOR_KEEPS_FACING spares the actor that carries it but not the
        // other one. touchedA and touchedB mark the non-player side of a contact with the player,
        // so two non-player actors get neither.
        bool turnA, turnB, touchedA, touchedB;
    };
    const Case cases[] = {
        {"player touches an actor", 0, 3, 0, 0, false, true, false, true},
        {"player touches one that keeps its facing", 0, 3, 0, ACTOR_KEEPS_FACING, false, false, false, true},
        {"an actor touches the player", 3, 0, 0, 0, true, false, true, false},
        {"the toucher keeps its facing", 3, 0, ACTOR_KEEPS_FACING, 0, false, false, true, false},
        {"two actors", 2, 3, 0, 0, true, true, false, false},
        {"two actors, one keeps its facing", 2, 3, ACTOR_KEEPS_FACING, 0, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FieldActor* a = Toucher(c.typeA, 0);
        FieldActor* b = Toucher(c.typeB, 100);
        // Set after Toucher, which clears the flags of the actor it makes.
        a->flags = c.flagsA;
        b->flags = c.flagsB;
        for (FieldActor* x : {a, b}) {
            // Two different angles, so that restoring the saved one shows. Neither actor has
            // moved, so turning back does not depend on walking.
            x->saved_rot_y = 1000;
            x->rot_y = 2000;
        }

        Scene_UpdateEntityPositions();

        EXPECT_EQ(a->rot_y, c.turnA ? 1000 : 2000);
        EXPECT_EQ(b->rot_y, c.turnB ? 1000 : 2000);
        EXPECT_EQ(bool(a->flags & ACTOR_PLAYER_TOUCHED), c.touchedA);
        EXPECT_EQ(bool(b->flags & ACTOR_PLAYER_TOUCHED), c.touchedB);
        TearDown();
    }
}

TEST_F(ContactsTest, PairsThatTakeNoPartAreSkipped) {
    struct Case {
        const char* name;
        uint8_t typeA, typeB;
        uint32_t flagsA, flagsB;
        // Makes B a child of A. An attached actor would otherwise be in constant contact with the
        // one that carries it.
        bool parentLink;
        bool touches;
    };
    // Roaming actors ignore other non-player actors but still touch the player, whichever of the
    // two comes first in the list. ACTOR_NO_CONTACTS on either side drops the pair altogether.
    const Case cases[] = {
        {"plain pair", 2, 3, 0, 0, false, true},
        {"roaming actor and another", 2, 3, ACTOR_ROAMING, 0, false, false},
        {"another and a roaming actor", 2, 3, 0, ACTOR_ROAMING, false, false},
        {"roaming actor and the player", 2, 0, ACTOR_ROAMING, 0, false, true},
        {"the player and a roaming actor", 0, 2, 0, ACTOR_ROAMING, false, true},
        {"first takes no contacts", 2, 3, ACTOR_NO_CONTACTS, 0, false, false},
        {"second takes no contacts", 2, 3, 0, ACTOR_NO_CONTACTS, false, false},
        {"attached to the other", 2, 3, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FieldActor* a = Toucher(c.typeA, 0);
        FieldActor* b = Toucher(c.typeB, 100);
        a->flags = c.flagsA;
        b->flags = c.flagsB;
        if (c.parentLink) b->parent = a;
        // A walks toward B in each case, so a missing rollback means that the pair was skipped and
        // not that A had no reason to go back.
        Walked(a, 10);

        Scene_UpdateEntityPositions();

        EXPECT_EQ(ContactThreads(a).size(), c.touches ? 1u : 0u);
        EXPECT_EQ(ContactThreads(b).size(), c.touches ? 1u : 0u);
        EXPECT_EQ(RolledBack(a), c.touches);
        TearDown();
    }
}

TEST_F(ContactsTest, NearContactMarginAppliesOutsideBattleOnly) {
    // Cylinders of 60 + 60: they touch up to 120 apart; outside battle the
    // threads start up to 120 * 120 + 10000 = 24400 squared units (156.2).
    struct Case {
        const char* name;
        uint32_t F;
        int16_t distance;
        // threads: both actors start a contact thread. rolled: A is put back where it started.
        // marked: B carries the rollback flag although it did not move, which shows that the part
        // test was reached.
        bool threads, rolled, marked;
    };
    // 156 squared is 24336 and lies inside 24400, while 157 squared is 24649 and lies outside. In
    // battle the margin is gone, so 156 already goes on to the part test. Outside battle a pair
    // that starts threads does not reach that test. At 401 even the bodies, 200 + 200, are apart
    // and nothing happens.
    const Case cases[] = {
        {"touching", 0, 120, true, true, false},
        {"inside the margin", 0, 156, true, false, false},
        {"beyond the margin", 0, 157, false, false, true},
        {"inside the margin in battle", GSB_BATTLE, 156, false, false, true},
        {"touching in battle", GSB_BATTLE, 120, true, true, true},
        {"bodies apart", 0, 401, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_GameStateBlock.flags = c.F;
        FieldActor* a = Toucher(2, 0);
        FieldActor* b = Toucher(3, c.distance);
        Walked(a, 5);

        Scene_UpdateEntityPositions();

        EXPECT_EQ(ContactThreads(a).size(), c.threads ? 1u : 0u);
        EXPECT_EQ(ContactThreads(b).size(), c.threads ? 1u : 0u);
        // Meaningful because A walked 5 units. The part test's mark sets a flag but does not move
        // the actor, so at 157 A stays where it is.
        EXPECT_EQ(RolledBack(a), c.rolled);
        // Between two non-player actors the part test only marks both.
        EXPECT_EQ(bool(b->flags & ACTOR_ROLLED_BACK), c.marked);
        TearDown();
    }
}

TEST_F(ContactsTest, TwoNonPlayerActorsInBattleAreOnlyMarked) {
    g_GameStateBlock.flags = GSB_BATTLE;
    // Static, so that the lambda below can reach it without a capture. It keeps its value between
    // runs of the test and is set to zero by hand.
    static int calls;
    calls = 0;
    // Both actors are given this one entry, with the same place and a radius of 50. The parts
    // would overlap if they were compared, so a count of zero shows that the callbacks are held
    // back for two non-player actors.
    RenderAnimationLookupEntry part{0, 0, 0, 1, 50, 0};
    contactHeader_.animation_entry_count = 1;
    FieldActor* a = Toucher(2, 0);
    FieldActor* b = Toucher(3, 100);
    for (FieldActor* x : {a, b}) {
        x->render_object.animation_entries = &part;
        x->contact_callback = [](FieldActor*, int32_t, FieldActor*, int32_t) { ++calls; };
    }

    Scene_UpdateEntityPositions();

    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(a->flags & ACTOR_ROLLED_BACK);
    EXPECT_TRUE(b->flags & ACTOR_ROLLED_BACK);
    EXPECT_TRUE(RolledBack(a)) << "neither moved";
}

// With the player in the pair, parts are really compared. Each side's callback gets its own actor
// and part first and the other's after that.
TEST_F(ContactsTest, PartTestReportsTouchingPartsToBothCallbacks) {
    g_GameStateBlock.flags = GSB_BATTLE;
    struct Call {
        FieldActor* actor;
        int32_t part;
        FieldActor* other;
        int32_t otherPart;
        // Lets ElementsAre compare recorded calls field by field, including the actor pointers.
        bool operator==(const Call&) const = default;
    };
    static std::vector<Call> calls;
    calls.clear();
    // Player parts 5 at x 0 and 6 at x 500; enemy part 7 at x 15 with its
    // radius 10 doubled by the enemy's scale: 10 + 20 reaches 15, not 485.
    RenderAnimationLookupEntry playerParts[2] = {{0, 0, 0, 5, 10, 0}, {500, 0, 0, 6, 10, 0}};
    // The enemy stands at 400 but its part is at 15. Part coordinates are taken as they are and
    // not added to the actor's position, otherwise no part here would touch.
    RenderAnimationLookupEntry enemyParts[1] = {{15, 0, 0, 7, 10, 0}};
    // The enemy needs its own header because the shared one says two entries. With that count the
    // pass would read past the end of the one-element enemyParts.
    RenderObjectHeader enemyHeader{};
    enemyHeader.animation_entry_count = 1;
    contactHeader_.animation_entry_count = 2;
    FieldActor* p = Toucher(0, 0);
    // Exactly 200 + 200 apart, which still counts as bodies touching.
    FieldActor* e = Toucher(3, 400);  // cylinders apart, bodies touching
    e->model_state.model_header = &enemyHeader;
    // Doubles the enemy's part radius from 10 to 20. Without it the reach would be 10 + 10 = 20,
    // which also covers 15, so the distance alone does not prove the scaling.
    e->move_speed = 8192;
    p->render_object.animation_entries = playerParts;
    e->render_object.animation_entries = enemyParts;
    for (FieldActor* x : {p, e})
        x->contact_callback = [](FieldActor* self, int32_t part, FieldActor* other, int32_t otherPart) {
            calls.push_back({self, part, other, otherPart});
        };

    Scene_UpdateEntityPositions();

    // One call per side and nothing for part 6, whose distance of 485 is far beyond the reach of
    // 30. The player's callback runs first.
    EXPECT_THAT(calls, ElementsAre(Call{p, 5, e, 7}, Call{e, 7, p, 5}));
    EXPECT_FALSE(p->flags & ACTOR_ROLLED_BACK);

    // A part test without callbacks is harmless.
    calls.clear();
    // Only the player's callback is removed. The enemy's must still be called, so each side is
    // checked for itself.
    p->contact_callback = nullptr;
    Scene_UpdateEntityPositions();
    EXPECT_THAT(calls, ElementsAre(Call{e, 7, p, 5}));
}

TEST_F(ContactsTest, FarActorsDoNotTouchThroughAWrappedSquare) {
    // 50000 units apart: the square (2.5e9) does not fit 32 bits.
    for (uint8_t typeB : {3, 0}) {
        SCOPED_TRACE(typeB);
        SetUp();
        g_GameStateBlock.flags = GSB_BATTLE;
        // Both coordinates fit 16 bits but their difference, 50000, does not, so the subtraction
        // needs a wider type as well as the square.
        FieldActor* a = Toucher(2, -25000);
        FieldActor* b = Toucher(typeB, 25000);
        a->model_state.model_header = nullptr;  // body test only

        Scene_UpdateEntityPositions();

        EXPECT_TRUE(ContactThreads(a).empty());
        EXPECT_TRUE(ContactThreads(b).empty());
        EXPECT_FALSE(b->flags & ACTOR_ROLLED_BACK);
        TearDown();
    }
}

// When one of the two has no model header, contact is judged by the body radii alone. It starts
// threads, but it neither sends anyone back nor marks them.
TEST_F(ContactsTest, ActorWithoutModelStartsThreadsByItsBodyOnly) {
    // Cylinder radius 0 and body radius 30, so the bodies reach 30 + 30 = 60. The distance of 60
    // still touches and the 61 used further down does not.
    FieldActor* a = Toucher(2, 0, 0, 0, 30);
    FieldActor* b = Toucher(3, 60, 0, 0, 30);
    a->model_state.model_header = nullptr;
    Walked(b, -20);

    Scene_UpdateEntityPositions();

    EXPECT_EQ(ContactThreads(a).size(), 1u);
    // B walked 20 units toward A, so a rollback would be visible here.
    EXPECT_FALSE(RolledBack(b));
    EXPECT_FALSE(b->flags & ACTOR_ROLLED_BACK);

    // Ends the first scene by hand, so that the second pair starts with an empty actor list and no
    // threads.
    TearDown();
    SetUp();
    a = Toucher(2, 0, 0, 0, 30);
    b = Toucher(3, 61, 0, 0, 30);
    a->model_state.model_header = nullptr;
    Scene_UpdateEntityPositions();
    EXPECT_TRUE(ContactThreads(a).empty());
}

TEST_F(ContactsTest, ContactThreadCarriesTheOtherActorAndStartsOncePerPairWhileItLives) {
    FieldActor* a = Toucher(2, 0);
    FieldActor* b = Toucher(3, 100);
    FieldActor* c = Toucher(4, -100);  // touches a only
    // A thread already in the list, with a trigger that is meant to match none of the actors. It
    // must neither stop the new threads nor be lost when they are linked in front of it.
    ScriptNode* earlier = Script_AllocNode(nullptr, nullptr);
    earlier->flags = SCRIPT_NODE_CONTACT;
    earlier->trigger_value = 999;
    a->script_node_lists[1] = earlier;

    Scene_UpdateEntityPositions();

    const std::vector<ScriptNode*> threads = ContactThreads(a);
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.back(), earlier);
    // Nodes are linked both ways. Inserting at the head has to set the old head's prev too,
    // including that of the node the test put there by hand.
    EXPECT_EQ(threads[0]->prev, nullptr);
    EXPECT_EQ(threads[1]->prev, threads[0]);
    EXPECT_EQ(earlier->prev, threads[1]);
    // The pair (a, b) was tested before (a, c): its thread is now second.
    ScriptNode* withB = threads[1];
    EXPECT_EQ(withB->flags, SCRIPT_NODE_CONTACT);
    // The thread names the other actor three times over: by its field_sfx_id as the trigger, by
    // its type in target18 and by its sub id in target1c. The script it runs is the owner's, so
    // a's thread for b starts at a's own cursor.
    EXPECT_EQ(withB->trigger_value, b->field_sfx_id);
    EXPECT_EQ(withB->target18.coordinate, 3);
    EXPECT_EQ(withB->target1c, b->sub_id);
    EXPECT_EQ(withB->current.script, a->script_cursor_1a0);
    EXPECT_EQ(threads[0]->trigger_value, c->field_sfx_id);
    const std::vector<ScriptNode*> ofB = ContactThreads(b);
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(ofB[0]->trigger_value, a->field_sfx_id);
    EXPECT_EQ(ofB[0]->target18.coordinate, 2);
    EXPECT_EQ(ofB[0]->target1c, a->sub_id);
    EXPECT_EQ(ofB[0]->current.script, b->script_cursor_1a0);

    // Still in contact the next frame: no second thread.
    Scene_UpdateEntityPositions();
    // Three are the earlier node and one thread each for b and c. A live thread with the same
    // trigger keeps the pair from starting another.
    EXPECT_EQ(ContactThreads(a).size(), 3u);
    EXPECT_EQ(ContactThreads(b).size(), 1u);

    // Once b's thread has ended, contact starts a new one.
    ofB[0]->flags |= SCRIPT_NODE_ENDED;
    Scene_UpdateEntityPositions();
    EXPECT_EQ(ContactThreads(b).size(), 2u);
    EXPECT_EQ(ContactThreads(a).size(), 3u);

    // Without a contact entry an actor gets none.
    b->script_cursor_1a0 = nullptr;
    // The first collection takes away the ended thread. The live one is then ended and collected
    // in the same way, so b's list is empty and any thread found after the pass would have to be
    // new.
    Script_GarbageCollectNodes();
    ContactThreads(b)[0]->flags |= SCRIPT_NODE_ENDED;
    Script_GarbageCollectNodes();
    Scene_UpdateEntityPositions();
    EXPECT_TRUE(ContactThreads(b).empty());
}

TEST_F(ContactsTest, NoFreeThreadStartsNoContactThread) {
    FieldActor* a = Toucher(2, 0);
    FieldActor* b = Toucher(3, 100);
    // Uses up the pool until allocation returns null, so the pass meets the shortage on its first
    // thread.
    while (Script_AllocNode(nullptr, nullptr)) {
    }
    Walked(a, 10);

    Scene_UpdateEntityPositions();

    EXPECT_TRUE(ContactThreads(a).empty());
    EXPECT_TRUE(ContactThreads(b).empty());
    EXPECT_TRUE(RolledBack(a)) << "the contact itself still counts";
}

TEST_F(ContactsTest, ContactFlagsLastOneFrame) {
    FieldActor* p = Toucher(0, 0);
    FieldActor* b = Toucher(3, 100);
    Walked(p, 10);
    Scene_UpdateEntityPositions();
    // These are hard checks because the second half would pass without proving anything if the
    // flags had not been set in the first frame.
    ASSERT_TRUE(p->flags & ACTOR_ROLLED_BACK);
    ASSERT_TRUE(b->flags & ACTOR_PLAYER_TOUCHED);

    // Moves B far outside both radii. The next pass must clear the old flags even though it finds
    // no contact that would set them.
    Place(b, 1000, 0);
    Scene_UpdateEntityPositions();
    EXPECT_FALSE(p->flags & ACTOR_ROLLED_BACK);
    EXPECT_FALSE(b->flags & ACTOR_PLAYER_TOUCHED);
}

// ---------------------------------------------------------------- contact callback

TEST_F(ContactsTest, ContactCallbackMarksAHitWhenThePartIsAnAttackId) {
    struct Case {
        const char* name;
        // A hit needs three things at once: the record in state 1, an enemy with HP left, and a
        // part listed for the present phase. The last two cases use a part that would match and
        // fail on one of the other conditions.
        uint8_t recordState;
        uint32_t phase;
        int32_t hp;
        int32_t part;
        bool hit;
    };
    const Case cases[] = {
        {"listed part", 1, 1, 10, 4, true},
        {"first id", 1, 1, 10, 3, true},
        {"the id with the top bit ends the list but counts", 1, 1, 10, 0x85, true},
        {"after the end", 1, 1, 10, 9, false},
        {"another phase's id", 1, 1, 10, 2, false},
        {"phase 0", 1, 0, 10, 2, true},
        {"phase above 2", 1, 3, 10, 4, false},
        {"record not started", 2, 1, 10, 4, false},
        {"enemy dead", 1, 1, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FieldActor* p = Player();
        p->state = reinterpret_cast<FieldActorState*>(&combatant_);
        FieldActor* e = Enemy();
        // Three rows of four ids, one row for each of the phases 0 to 2. A row ends at the first
        // id with the top bit set, and that id is still compared: in phase 1 the parts 3, 4 and
        // 0x85 hit, while 9 stands behind the end. Phase 3 has no row and so no hits.
        const int8_t ids[12] = {1, 2, -1, 0, 3, 4, int8_t(0x85), 9, 4, -1, 0, 0};
        std::copy(std::begin(ids), std::end(ids), enemyCore_.contactActionIds);
        // The phase sits in the core flags from bit 21 upward.
        enemyCore_.coreFlags = c.phase << 21;
        enemyCore_.records[0].state = c.recordState;
        enemyCore_.hpAlive = c.hp;

        // The arguments have the same order as a contact callback's: own actor and part, then the
        // other actor and its part. It is the enemy's part that is looked up.
        Entity_CheckActionIdMatch(p, 0, e, c.part);

        // The hit is recorded on both sides, in the player's state flags and in the top bit of the
        // enemy's core flags.
        EXPECT_EQ(bool(combatant_.stateFlags & COMBATANT_HIT_TAKEN), c.hit);
        EXPECT_EQ(bool(enemyCore_.coreFlags & 0x80000000u), c.hit);
        TearDown();
    }
}

TEST_F(ContactsTest, ContactCallbackWithoutEnemyCoreOrRecordDoesNothing) {
    FieldActor* p = Player();
    p->state = reinterpret_cast<FieldActorState*>(&combatant_);
    FieldActor* e = Spawn(3);
    // First without a core at all, then below with a core whose effect pointer is null. Part 0
    // equals the ids of the cleared table, so it is the missing data that stops the match and not
    // a wrong id.
    Entity_CheckActionIdMatch(p, 0, e, 0);
    e->state = reinterpret_cast<FieldActorState*>(&enemyCore_);
    // Gives the enemy HP, so that being dead cannot be the reason why nothing happens.
    enemyCore_.hpAlive = 5;
    Entity_CheckActionIdMatch(p, 0, e, 0);
    EXPECT_EQ(combatant_.stateFlags, 0);
    EXPECT_EQ(enemyCore_.coreFlags, 0u);
}

// ---------------------------------------------------------------- enemy attack

class EnemyAttackTest : public ContactsTest {
protected:
    // Sets up a plain hit: power 100 less defence 10 less armour 5 is a loss of 85, which takes HP
    // from 500 to 415. The base SetUp has to come first because it clears the structs filled in
    // here.
    void SetUp() override {
        ContactsTest::SetUp();
        player_ = Player();
        enemy_ = Enemy();
        combatant_.curHP = combatant_.hpMirror = 500;
        combatant_.maxHP = 500;
        combatant_.stat20 = 50;                     // defence 10
        // One word holds several values: the first armour in the low bits, the second from bit 10
        // and the critical resistance from bit 20. The resistance starts at zero, so a test can
        // add it with a plain OR.
        attributes_.parameterWord = 5 | 20 << 10;  // armour 5, or 20 from phase 3
        effect().power = 100;
        effect().state = 1;
        effect().category = 1;
    }
    // The same record that Enemy() hangs into the core, so changes made through it reach the
    // attack.
    EnemyActionEffect& effect() { return enemyCore_.records[0]; }

    FieldActor* player_ = nullptr;
    FieldActor* enemy_ = nullptr;
};

// The loss is power less defence less armour, not below zero. Guard and effect type 10 each halve
// it, rounding down: 85 becomes 42, and 21 with both. A critical hit makes it one and a half times
// as large: 85 becomes 127, leaving 373 of 500.
TEST_F(EnemyAttackTest, DamageTable) {
    struct Case {
        const char* name;
        uint16_t power;
        int32_t stateFlags;
        // Selects the armour: phase 3 takes the value 20, so the loss is 100 - 10 - 20 = 70.
        uint32_t phase;
        // Goes into atbGauge; a value other than zero counts as guarding.
        int32_t guard;
        uint8_t effectType;
        // The hit is critical when the roll of 38 lies below this chance less the resistance. 39
        // succeeds and 38 does not; in the same way 100 - 61 = 39 succeeds and 100 - 62 = 38 does
        // not.
        uint8_t chance;
        uint32_t resistance;
        uint16_t hp;
        uint16_t hpAfter;
        bool critical;
    };
    // Seed 1 gives 16838 as the first random number: 38 out of 100.
    const Case cases[] = {
        {"plain: 100 - 10 - 5", 100, 0, 0, 0, 0, 0, 0, 500, 415, false},
        {"status 0x1000 lowers the defence", 100, 0x1000, 0, 0, 0, 0, 0, 500, 408, false},
        {"and haste again", 100, 0x1100, 0, 0, 0, 0, 0, 500, 405, false},
        {"phase 3 takes the second armour", 100, 0, 3, 0, 0, 0, 0, 500, 430, false},
        {"guard halves", 100, 0, 0, 5, 0, 0, 0, 500, 458, false},
        {"effect type 10 halves", 100, 0, 0, 0, 10, 0, 0, 500, 458, false},
        {"both halve", 100, 0, 0, 5, 10, 0, 0, 500, 479, false},
        {"critical below the chance", 100, 0, 0, 0, 0, 39, 0, 500, 373, true},
        {"no critical at the chance", 100, 0, 0, 0, 0, 38, 0, 500, 415, false},
        {"resistance 61 keeps 39", 100, 0, 0, 0, 0, 100, 61, 500, 373, true},
        {"resistance 62 leaves 38", 100, 0, 0, 0, 0, 100, 62, 500, 415, false},
        {"defence above the power heals nothing", 10, 0, 0, 0, 0, 0, 0, 500, 500, false},
        {"a loss above HP ends at 0", 1000, 0, 0, 0, 0, 0, 0, 50, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        effect().power = c.power;
        effect().effectType = c.effectType;
        // Status 0x1000 brings the defence down from 10 to 3, for a loss of 92. Together with
        // 0x100 nothing of it is left, and the loss is 100 - 5 = 95.
        combatant_.stateFlags = c.stateFlags;
        combatant_.atbGauge = c.guard;
        combatant_.curHP = c.hp;
        enemyCore_.coreFlags = c.phase << 21;
        enemyCore_.effectChance = c.chance;
        attributes_.parameterWord |= c.resistance << 20;
        NiceMock<fakes::BattleMock> battle;
        // The battle code is called only for a record with an effect type. The expectation is
        // checked when the mock goes out of scope at the end of the case.
        EXPECT_CALL(battle, Battle_ApplyEnemyAttack(enemy_)).Times(c.effectType != 0 ? 1 : 0);

        Entity_ResolveDropTable(enemy_);

        EXPECT_EQ(combatant_.curHP, c.hpAfter);
        // The mirror keeps the old HP here, unlike in regeneration, where both values rise
        // together.
        EXPECT_EQ(combatant_.hpMirror, 500) << "the HUD shows the change itself";
        EXPECT_EQ(bool(combatant_.stateFlags & COMBATANT_LAST_HIT_CRITICAL), c.critical);
        // A player brought to 0 HP gets neither a counter target nor a hit reaction. A hit that
        // takes nothing still gives both, as the case with power 10 shows.
        const bool alive = c.hpAfter != 0;
        EXPECT_EQ(g_BattlePendingEnemySpawn, alive ? enemy_ : nullptr);
        EXPECT_EQ(Count("Battle_CalcRelativeAngle"), alive ? 1u : 0u) << "hit reaction";
        TearDown();
    }
}

TEST_F(EnemyAttackTest, EarlyPhaseEndsTheEffectByCategory) {
    // Pairs of category and the state the record ends in. Category 0 goes to 4, category 1 stays
    // at the 1 from SetUp, and 2 and 7 both go to 3. That happens in phase 2, while in phase 3 the
    // record keeps state 1 for each of them.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 4}, {1, 1}, {2, 3}, {7, 3}};
    for (auto [category, state] : cases) {
        SCOPED_TRACE(category);
        for (uint32_t phase : {2u, 3u}) {
            SetUp();
            effect().category = category;
            enemyCore_.coreFlags = phase << 21;
            Entity_ResolveDropTable(enemy_);
            EXPECT_EQ(effect().state, phase > 2 ? 1 : state) << "phase " << phase;
            TearDown();
        }
    }
}

TEST_F(EnemyAttackTest, PlayerWithScriptFlagRecordsNoCounterTarget) {
    player_->flags |= ACTOR_SCRIPT_FLAG_1;
    Entity_ResolveDropTable(enemy_);
    // The flag affects the counter target alone; the usual loss of 85 is still taken.
    EXPECT_EQ(combatant_.curHP, 415);
    EXPECT_EQ(g_BattlePendingEnemySpawn, nullptr);
}

TEST_F(EnemyAttackTest, HookMayChangeTheLoss) {
    fakes::ModsMock mods;
    // The general expectation has to come first, because the mock tries the newest matching one
    // first. In the other order this line would swallow the HP loss hook as well.
    EXPECT_CALL(mods, vn_hook_dispatch(_, _)).Times(AnyNumber());
    EXPECT_CALL(mods, vn_hook_dispatch(Eq(int32_t(VN_HOOK_HP_LOSS)), _)).WillOnce(Invoke([&](int32_t, void* p) {
        auto* payload = static_cast<VnHookHpLoss*>(p);
        EXPECT_EQ(payload->actor, &combatant_);
        EXPECT_EQ(payload->current_hp, 500);
        // The hook sees the finished loss, after defence and armour, and gets a pointer to it.
        // Writing 7 through that pointer and returning 1 leaves 500 - 7 = 493.
        EXPECT_EQ(*payload->loss, 85);
        EXPECT_EQ(payload->source, 1u);
        *payload->loss = 7;
        return 1;
    }));
    Entity_ResolveDropTable(enemy_);
    EXPECT_EQ(combatant_.curHP, 493);
}

TEST_F(EnemyAttackTest, HookIsNotAskedWithoutALoss) {
    // In the first case defence and armour take up the whole power of 10; in the second there is
    // no HP left to lose.
    const std::pair<uint16_t, uint16_t> cases[] = {{10, 500}, {100, 0}};  // (power, HP)
    for (auto [power, hp] : cases) {
        SetUp();
        effect().power = power;
        combatant_.curHP = hp;
        fakes::ModsMock mods;
        EXPECT_CALL(mods, vn_hook_dispatch(_, _)).Times(AnyNumber());
        EXPECT_CALL(mods, vn_hook_dispatch(Eq(int32_t(VN_HOOK_HP_LOSS)), _)).Times(0);
        Entity_ResolveDropTable(enemy_);
        EXPECT_EQ(combatant_.curHP, hp);
        TearDown();
    }
}

TEST_F(EnemyAttackTest, EnergyShieldDrainsEnergyInsteadOfHp) {
    struct Case {
        const char* name;
        uint16_t power;
        uint8_t effectType;
        int32_t energyAfter;
    };
    // maxAtk 100.0 x 4 / maxHP 400 = 1.0 of energy per point.
    const Case cases[] = {
        {"85 points", 100, 0, 15 * kOne},
        {"effect type 10 halves", 100, 10, 58 * kOne},
        {"no points", 10, 0, 100 * kOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        combatant_.stateFlags = COMBATANT_ENERGY_SHIELD;
        combatant_.maxHP = 400;
        // maxAtk is the upper limit and exp_or_acc the present amount of energy that the shield
        // draws on.
        combatant_.maxAtk = 100 * kOne;
        combatant_.exp_or_acc = 100 * kOne;
        effect().power = c.power;
        effect().effectType = c.effectType;
        Entity_ResolveDropTable(enemy_);
        EXPECT_EQ(combatant_.exp_or_acc, c.energyAfter);
        // HP is above the maximum set for this case. That does not matter, since the shield leaves
        // HP alone.
        EXPECT_EQ(combatant_.curHP, 500);
        EXPECT_EQ(Count("Battle_CalcRelativeAngle"), 0u) << "no hit reaction behind the shield";
        EXPECT_EQ(g_BattlePendingEnemySpawn, nullptr);
        TearDown();
    }
}

TEST_F(EnemyAttackTest, ShieldDrainWithoutMaximumHpIsSkippedWithOneWarning) {
    combatant_.stateFlags = COMBATANT_ENERGY_SHIELD;
    // Maximum HP is the divisor of the energy cost per point, so zero has to be caught before the
    // division. The attack is run twice to show that the warning comes once.
    combatant_.maxHP = 0;
    combatant_.maxAtk = 100 * kOne;
    combatant_.exp_or_acc = 100 * kOne;
    Entity_ResolveDropTable(enemy_);
    Entity_ResolveDropTable(enemy_);
    EXPECT_EQ(combatant_.exp_or_acc, 100 * kOne);
    EXPECT_EQ(Warnings(), 1u);
}

TEST_F(EnemyAttackTest, NothingWithoutCombatantCoreOrEffect) {
    const uint16_t hp = combatant_.curHP;
    // One requirement is taken away at a time: the combatant, then the effect record, then the
    // enemy's core and at last the enemy itself. The combatant is put back after the first call,
    // so that the later ones fail for their own reason.
    g_ActiveActor = nullptr;
    Entity_ResolveDropTable(enemy_);
    g_ActiveActor = &combatant_;
    enemyCore_.effect = nullptr;
    Entity_ResolveDropTable(enemy_);
    enemy_->state = nullptr;
    Entity_ResolveDropTable(enemy_);
    Entity_ResolveDropTable(nullptr);
    EXPECT_EQ(combatant_.curHP, hp);
    EXPECT_EQ(Count("Battle_ApplyEnemyAttack"), 0u);
    EXPECT_EQ(Count("Battle_CalcRelativeAngle"), 0u);
}

TEST_F(EnemyAttackTest, ArmourlessPlayerTakesTheFullHit) {
    // Missing attributes count as armour 0, so the loss is 100 - 10 = 90. The defence belongs to
    // the combatant and still applies.
    combatant_.attributes = nullptr;
    Entity_ResolveDropTable(enemy_);
    EXPECT_EQ(combatant_.curHP, 410);
}

// ---------------------------------------------------------------- hit reaction

TEST_F(EnemyAttackTest, HitActionFollowsTheAttackersAngle) {
    // A full turn is 4096 and the quarters are centred on the axes, so the borders lie at 512,
    // 1536, 2560 and 3584. The actions are not in the order of the angle: going round they are 0,
    // 2, 1, 3. A negative angle is not wrapped; -1000 gives action 0, not the 3 that 3096 would
    // give.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},       {511, 0},    {512, 2},  {1535, 2}, {1536, 1},
                                                 {2559, 1},    {2560, 3},   {3583, 3}, {3584, 0}, {4095, 0},
                                                 {-1000, 0}};
    for (auto [angle, action] : cases) {
        SCOPED_TRACE(angle);
        SetUp();
        // Outside the range 0 to 3, so that a mode left unchanged cannot pass for a hit action.
        player_->mode = 4;
        NiceMock<fakes::BattleMock> battle;
        EXPECT_CALL(battle, Battle_CalcRelativeAngle(player_, enemy_)).WillOnce(Return(angle));
        EXPECT_EQ(Entity_ApplyHitAndSetAnim(enemy_), angle);
        EXPECT_EQ(player_->mode, action);
        EXPECT_EQ(player_->anim.fixed, 0);
        TearDown();
    }
}

// Modes 6 to 12 and 15 are kept, so that they can be taken up again after the hit. What is stored
// as the parameter differs: 6, 8, 10, 12 and 15 keep the animation position, while 7, 9 and 11
// keep the action number shifted into the upper half.
TEST_F(EnemyAttackTest, InterruptedActionIsRemembered) {
    struct Case {
        uint8_t mode;
        bool kept;
        int32_t param;
    };
    const Case cases[] = {
        {6, true, 0x38000},  {8, true, 0x38000},  {10, true, 0x38000}, {12, true, 0x38000}, {15, true, 0x38000},
        {7, true, 9 << 16},  {9, true, 9 << 16},  {11, true, 9 << 16}, {5, false, 0},       {4, false, 0},
        {16, false, 0},      {21, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SetUp();
        player_->mode = c.mode;
        player_->action = 9;
        // Three and a half in 16.16 fixed point. The fraction shows that the position is stored
        // whole, and the value cannot be mistaken for 9 << 16.
        player_->anim.fixed = 0x38000;
        Entity_ApplyHitAndSetAnim(enemy_);
        EXPECT_EQ(g_BattleHitActionPending, c.kept ? 1 : 0);
        EXPECT_EQ(g_BattleHitActionMode, c.kept ? c.mode : 0);
        EXPECT_EQ(g_BattleHitActionSubmode, c.kept ? 9 : 0);
        EXPECT_EQ(g_BattleHitActionParam, c.param);
        TearDown();
    }
}

TEST_F(EnemyAttackTest, StunnedOrGrabbedPlayerHasNoHitReaction) {
    for (int32_t flags : {COMBATANT_STUNNED, COMBATANT_GRABBED}) {
        SCOPED_TRACE(flags);
        SetUp();
        combatant_.stateFlags = flags;
        // One of the modes that are kept. The action is stored before the stun and grab check, so
        // it is remembered even though no hit action follows and the return value is 0.
        player_->mode = 6;
        EXPECT_EQ(Entity_ApplyHitAndSetAnim(enemy_), 0);
        EXPECT_EQ(player_->mode, 6);
        EXPECT_EQ(g_BattleHitActionPending, 1) << "the interrupted action is still kept";
        EXPECT_EQ(Count("Battle_CalcRelativeAngle"), 0u);
        TearDown();
    }
}

TEST_F(EnemyAttackTest, HaltedAnimationResumesWithPendingTwo) {
    // Pending 2 in place of 1 records that the animation was halted. The halt flag itself is
    // cleared, since the hit action could not play otherwise.
    player_->mode = 6;
    player_->flags |= ACTOR_ANIM_HALTED;
    Entity_ApplyHitAndSetAnim(enemy_);
    EXPECT_FALSE(player_->flags & ACTOR_ANIM_HALTED);
    EXPECT_EQ(g_BattleHitActionPending, 2);
}

TEST_F(EnemyAttackTest, HitReactionWithoutPlayerOrCombatantDoesNothing) {
    g_ActiveActor = nullptr;
    // Mode 6 would normally be stored, so a pending value of 0 shows that the missing combatant is
    // noticed before anything is saved.
    player_->mode = 6;
    EXPECT_EQ(Entity_ApplyHitAndSetAnim(enemy_), 0);
    EXPECT_EQ(g_BattleHitActionPending, 0);
    g_ActiveActor = &combatant_;
    g_PlayerEntity = nullptr;
    EXPECT_EQ(Entity_ApplyHitAndSetAnim(enemy_), 0);
    EXPECT_EQ(Count("Battle_CalcRelativeAngle"), 0u);
}

// ---------------------------------------------------------------- timed statuses

class TimersTest : public ContactsTest {
protected:
    // Two different step sizes show which one a timer uses. In the table below only pair 0-1 runs
    // down by 30; the others go down by 10.
    void SetUp() override {
        ContactsTest::SetUp();
        player_ = Player();
        combatant_.statusStep3C = 10;
        combatant_.statusStep3E = 30;
        combatant_.curHP = combatant_.hpMirror = 100;
        combatant_.maxHP = 500;
    }
    FieldActor* player_ = nullptr;
};

// Each status takes two bits: 1 and 2 are values and 3 protects against it, so its timer stands
// still. A timer at or below its step ends at 0 and clears the status, without wrapping the
// unsigned value: 5 less 30 gives 0.
TEST_F(TimersTest, StatusPairsRunDownTheirTimers) {
    struct Case {
        const char* name;
        int32_t flags;
        // A pointer to the member, so one loop can set and check whichever timer belongs to the
        // pair.
        uint16_t Combatant::* timer;
        uint16_t start, left;
        int32_t flagsAfter;
        // Calls to Battle_SubActionStep. Pair 0-1 makes one per update, including the update in
        // which it runs out.
        int drainSteps;
    };
    const Case cases[] = {
        {"pair 0-1 by the second step", 0x1, &Combatant::statusTimer40, 100, 70, 0x1, 1},
        {"pair 0-1 runs out", 0x1, &Combatant::statusTimer40, 30, 0, 0x0, 1},
        {"pair 0-1 below its step", 0x1, &Combatant::statusTimer40, 5, 0, 0x0, 1},
        {"pair 0-1 protected", 0x3, &Combatant::statusTimer40, 100, 100, 0x3, 0},
        {"pair 2-3", 0x4, &Combatant::statusTimer42, 100, 90, 0x4, 0},
        {"pair 2-3 runs out", 0x4, &Combatant::statusTimer42, 10, 0, 0x0, 0},
        {"pair 2-3 value 2 waits", 0x8, &Combatant::statusTimer42, 100, 100, 0x8, 0},
        {"pair 4-5", 0x10, &Combatant::statusTimer44, 100, 90, 0x10, 0},
        {"pair 4-5 runs out", 0x10, &Combatant::statusTimer44, 3, 0, 0x0, 0},
        {"pair 6-7 value 1", 0x40, &Combatant::statusTimer46, 100, 90, 0x40, 0},
        {"pair 6-7 value 2", 0x80, &Combatant::statusTimer46, 100, 90, 0x80, 0},
        {"pair 6-7 runs out", 0x80, &Combatant::statusTimer46, 10, 0, 0x0, 0},
        {"pair 6-7 protected", 0xC0, &Combatant::statusTimer46, 100, 100, 0xC0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // An unrelated bit that has to survive, so clearing a status must not overwrite the whole
        // word.
        combatant_.stateFlags = c.flags | 0x20000000;
        combatant_.*c.timer = c.start;
        g_FieldMoveLock = 0x11;
        Entity_UpdateTimers();
        EXPECT_EQ(combatant_.*c.timer, c.left);
        EXPECT_EQ(combatant_.stateFlags, c.flagsAfter | 0x20000000);
        EXPECT_EQ(Count("Battle_SubActionStep"), size_t(c.drainSteps));
        // When pair 2-3 runs out it releases bit 0x10 of the move lock. Bit 0x1 belongs to
        // something else and has to stay.
        const bool confusionEnded = c.flags == 0x4 && c.flagsAfter == 0;
        EXPECT_EQ(g_FieldMoveLock, confusionEnded ? 0x1u : 0x11u);
        TearDown();
    }
}

TEST_F(TimersTest, LastPairWithValueTwoHoldsThePlayerAndEndsItsTurn) {
    combatant_.stateFlags = 0x80;
    // Lasts two updates at a step of 10. The first one holds the player by clearing its motion and
    // leaves the mode alone; the second ends the status and sets the mode to actionMode12.
    combatant_.statusTimer46 = 20;
    combatant_.actionMode12 = 4;
    player_->mode = 17;
    player_->motion_x = player_->motion_y = player_->motion_z = 0x1234;
    Entity_UpdateTimers();
    EXPECT_EQ(player_->motion_x, 0);
    EXPECT_EQ(player_->motion_y, 0);
    EXPECT_EQ(player_->motion_z, 0);
    EXPECT_EQ(player_->mode, 17);

    Entity_UpdateTimers();
    EXPECT_EQ(combatant_.stateFlags, 0);
    EXPECT_EQ(player_->mode, 4) << "back to the base action";

    // Value 1 does neither.
    combatant_.stateFlags = 0x40;
    combatant_.statusTimer46 = 10;
    player_->mode = 17;
    player_->motion_x = 5;
    Entity_UpdateTimers();
    EXPECT_EQ(player_->motion_x, 5);
    EXPECT_EQ(player_->mode, 17);
}

// Both timers count down only while their flag is set. The shield ends once energy is at kOne or
// below and leaves it at exactly kOne, even from -5. Effect B counts down before the test, so a
// start value of 0 ends at -1.
TEST_F(TimersTest, TimedEffectsAndShield) {
    struct Case {
        const char* name;
        int32_t flags;
        int16_t hasteTimer;
        int8_t effectBTimer;
        int32_t energy;
        int32_t flagsAfter;
        int16_t hasteAfter;
        int8_t effectBAfter;
        int32_t energyAfter;
    };
    const Case cases[] = {
        {"haste runs", 0x100, 2, 0, 0, 0x100, 1, 0, 0},
        {"haste ends", 0x100, 1, 0, 0, 0, 0, 0, 0},
        {"shield holds", 0x200, 0, 0, kOne + 1, 0x200, 0, 0, kOne + 1},
        {"shield ends empty", 0x200, 0, 0, kOne, 0, 0, 0, kOne},
        {"shield ends below empty", 0x200, 0, 0, -5, 0, 0, 0, kOne},
        {"effect B runs", 0x1000000, 0, 2, 0, 0x1000000, 0, 1, 0},
        {"effect B ends at 1", 0x1000000, 0, 1, 0, 0, 0, 0, 0},
        {"effect B ends below 0", 0x1000000, 0, 0, 0, 0, 0, -1, 0},
        {"no effect: timers stay", 0, 5, 5, 0, 0, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        combatant_.stateFlags = c.flags;
        g_ActorEffectFlag100Timer = c.hasteTimer;
        g_IlkaStatusEffectTimer = c.effectBTimer;
        combatant_.exp_or_acc = c.energy;
        Entity_UpdateTimers();
        EXPECT_EQ(combatant_.stateFlags, c.flagsAfter);
        EXPECT_EQ(g_ActorEffectFlag100Timer, c.hasteAfter);
        EXPECT_EQ(g_IlkaStatusEffectTimer, c.effectBAfter);
        EXPECT_EQ(combatant_.exp_or_acc, c.energyAfter);
        TearDown();
    }
}

// Energy is paid in each frame, but HP rises only with draw slot 1. When energy reaches kOne or
// less the status goes off and energy is left at kOne, the same floor as for the shield.
TEST_F(TimersTest, RegenerationHealsOnOddFramesAndCostsEnergy) {
    combatant_.stateFlags = COMBATANT_REGENERATION;
    combatant_.field04 = 2;
    // The cost depends on the maximum energy and on the level in field04.
    combatant_.maxAtk = 60 * kOne;  // 1.0 of energy a frame at level 2
    combatant_.exp_or_acc = 3 * kOne + 0x8000;
    // One below the maximum, so the first heal reaches the limit and the next one must not go past
    // it.
    combatant_.curHP = combatant_.hpMirror = 499;
    const struct {
        int slot;
        uint16_t hp;
        int32_t energy;
        bool on;
    } frames[] = {
        {0, 499, 2 * kOne + 0x8000, true},
        {1, 500, 1 * kOne + 0x8000, true},
        {1, 500, kOne, false},  // at the cap; the energy runs out
    };
    // There is no reset between the rows: each carries on from the energy and HP of the one
    // before. The third would leave 0x8000, which is below the floor, so it ends the status.
    for (const auto& f : frames) {
        g_ActiveDrawSlot = f.slot;
        Entity_UpdateTimers();
        EXPECT_EQ(combatant_.curHP, f.hp);
        EXPECT_EQ(combatant_.hpMirror, f.hp);
        EXPECT_EQ(combatant_.exp_or_acc, f.energy);
        EXPECT_EQ(bool(combatant_.stateFlags & COMBATANT_REGENERATION), f.on);
    }
}

TEST_F(TimersTest, RegenerationAtLevelZeroSkipsTheEnergyCostWithOneWarning) {
    combatant_.stateFlags = COMBATANT_REGENERATION;
    // The level is a divisor of the energy cost. At zero the cost is left out, but the healing
    // goes on: two frames with slot 1 take HP from 100 to 102.
    combatant_.field04 = 0;
    combatant_.maxAtk = 60 * kOne;
    combatant_.exp_or_acc = 3 * kOne;
    g_ActiveDrawSlot = 1;
    Entity_UpdateTimers();
    Entity_UpdateTimers();
    EXPECT_EQ(combatant_.exp_or_acc, 3 * kOne);
    EXPECT_EQ(combatant_.curHP, 102);
    EXPECT_EQ(Warnings(), 1u);
}

TEST_F(TimersTest, NothingWithoutCombatant) {
    g_ActiveActor = nullptr;
    combatant_.stateFlags = 0x1;
    // SetUp may leave entries in the log, and the check below needs it to be empty. Status 0x1
    // would add a drain step if the update got past the missing combatant.
    fakes::ClearLog();
    Entity_UpdateTimers();
    EXPECT_TRUE(fakes::CallLog().empty());
}

// A bag of items in the player's save record (the real inventory counts and
// removes them); using an item heals 30 HP through the battle fake.
struct Bag {
    // Item id to number held. The map is ordered by id, so the inventory slots are filled with the
    // lowest ids first.
    std::map<int32_t, int32_t> counts;
    std::vector<int32_t> used;

    // The action installed here keeps references to this bag and to the combatant, so both must
    // live as long as items can be used through the mock. The uses are recorded in order.
    void Install(fakes::BattleMock& battle, Combatant& c) {
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 50;
        // Clearing the record would leave 0 here and in the armour slot, which is the slot the
        // first item goes into.
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = -1;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = -1;
        int slot = 0;
        for (const auto& [id, count] : counts) {
            // One slot per single item, not per kind, and the slot limit keeps large counts inside
            // the array.
            for (int k = 0; k < count && slot < 50; ++k) g_SaveRuntimeState.player.ilka.inventory_items[slot++] = int16_t(id);
        }
        Inv_ResetActiveList();
        ON_CALL(battle, Battle_ApplyDamage(_)).WillByDefault([this, &c](int32_t id) {
            used.push_back(id);
            c.curHP = uint16_t(c.curHP + 30);
        });
    }
};

// Items 6 to 10 are tried from the highest id down, and again as long as HP is above 0 and below a
// fifth of the maximum. With 30 HP per item, 20 goes to 50, 80 and 110, which uses 10, 9 and 8 and
// leaves 6 untouched. Ids 5 and 11 are not healing items here.
TEST_F(TimersTest, AutoHealUsesTheStrongestItemsUntilAFifthOfMaximumHp) {
    struct Case {
        const char* name;
        uint16_t hp;
        std::map<int32_t, int32_t> held;
        std::vector<int32_t> used;
    };
    // A fifth of 500 is 100.
    const Case cases[] = {
        {"in order", 20, {{6, 5}, {8, 1}, {9, 1}, {10, 1}}, {10, 9, 8}},
        {"the same item again", 50, {{7, 3}}, {7, 7}},
        {"runs out of items", 20, {{6, 1}}, {6}},
        {"nothing held", 20, {}, {}},
        {"other items only", 20, {{5, 3}, {11, 3}}, {}},
        {"at a fifth", 100, {{10, 1}}, {}},
        {"just below", 99, {{10, 1}}, {10}},
        {"no HP left", 0, {{10, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        attributes_.effectFlags = BATTLE_EFFECT_AUTO_HEAL;
        combatant_.curHP = c.hp;
        NiceMock<fakes::BattleMock> battle;
        Bag bag{c.held, {}};
        bag.Install(battle, combatant_);
        Entity_UpdateTimers();
        EXPECT_THAT(bag.used, ElementsAreArray(c.used));
        // The effect is started once per update however many items were used, and not at all when
        // none was.
        EXPECT_EQ(Count("Scene_LoadRoomAssets"), c.used.empty() ? 0u : 1u) << "one heal effect";
        TearDown();
    }
}

// The program's item use heals nothing yet, so the loop ends only when the
// bag gives its items up: an item a mod keeps must end it, and a mod giving
// items up from its own stack must not.
TEST_F(TimersTest, AutoHealEndsWhenAModKeepsTheItem) {
    // HP stays at 20 through these uses, so the loop cannot end by healing. The mod's stack of
    // three is used up first and the bag's own item after it, which makes four uses.
    struct Case {
        const char* what;
        int32_t stack;  // uses a mod's stack gives before the bag's own item
        bool keeps;     // the mod keeps every item it is asked to remove
        size_t uses;
    };
    const Case cases[] = {
        {"no mod", 0, false, 1},
        {"a mod keeps the item", 0, true, 1},
        {"a mod's stack of three", 3, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        attributes_.effectFlags = BATTLE_EFFECT_AUTO_HEAL;
        combatant_.curHP = 20;
        NiceMock<fakes::BattleMock> battle;
        Bag bag{{{10, 1}}, {}};
        bag.Install(battle, combatant_);
        // Replaces the action set by Install, because the later default wins. This one records the
        // use without healing.
        ON_CALL(battle, Battle_ApplyDamage(_)).WillByDefault([&bag, this](int32_t id) {
            bag.used.push_back(id);
            // A loop that never ends is cut short here and fails below.
            if (bag.used.size() >= 50) combatant_.curHP = combatant_.maxHP;
        });
        // A copy that the hook can count down, since the table is constant.
        int32_t stack = c.stack;
        fakes::ModsScript mods;
        mods.other = [&](int32_t id, void* payload) {
            // Returning 0 lets the program remove the item itself. Returning 1 means the hook has
            // dealt with it, and then the result tells whether anything was given up.
            if (id != VN_HOOK_ITEM_REMOVE) return 0;
            auto* removal = static_cast<VnHookItemRemove*>(payload);
            if (c.keeps) return 1;  // result stays 0: nothing removed
            // With the stack used up the program takes the item from the bag, which then has none
            // left, and the loop ends.
            if (stack == 0) return 0;
            --stack;
            removal->result = 10;
            return 1;
        };
        Entity_UpdateTimers();
        EXPECT_EQ(bag.used.size(), c.uses);
        EXPECT_EQ(Count("Scene_LoadRoomAssets"), 1u) << "one heal effect";
        TearDown();
    }
}

TEST_F(TimersTest, AutoCureUsesTheItemOfEachStatus) {
    struct Case {
        const char* name;
        // In pairs 0-1, 2-3 and 4-5 only value 1 is cured; in pair 6-7 values 1 and 2 both are.
        // Value 3 is a protection and uses no item.
        int32_t flags;
        // The order follows the status bits and not the item ids, so 15 for pair 2-3 comes before
        // 14 for pair 4-5.
        std::vector<int32_t> used;
    };
    const Case cases[] = {
        {"pair 0-1", 0x1, {13}},
        {"pair 2-3", 0x4, {15}},
        {"pair 4-5", 0x10, {14}},
        {"pair 6-7 value 1", 0x40, {16}},
        {"pair 6-7 value 2", 0x80, {16}},
        {"bit 12", 0x1000, {17}},
        {"all of them in order", 0x1 | 0x4 | 0x10 | 0x80 | 0x1000, {13, 15, 14, 16, 17}},
        {"protections", 0x3 | 0xC | 0x30 | 0xC0, {}},
        {"value 2 of the first pairs", 0x2 | 0x8 | 0x20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        attributes_.effectFlags = BATTLE_EFFECT_AUTO_CURE;
        combatant_.stateFlags = c.flags;
        // Long enough that no status runs out in the one update the test makes, which could
        // otherwise hide a cure.
        combatant_.statusTimer40 = combatant_.statusTimer42 = combatant_.statusTimer44 = combatant_.statusTimer46 =
            1000;
        NiceMock<fakes::BattleMock> battle;
        Bag bag{{{13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}}, {}};
        bag.Install(battle, combatant_);
        Entity_UpdateTimers();
        EXPECT_THAT(bag.used, ElementsAreArray(c.used));
        // Unlike healing, curing starts an effect for each item used.
        EXPECT_EQ(Count("Scene_LoadRoomAssets"), c.used.size()) << "one cure effect per item";
        TearDown();
    }
}

TEST_F(TimersTest, AutoCureSkipsItemsNotHeld) {
    attributes_.effectFlags = BATTLE_EFFECT_AUTO_CURE;
    combatant_.stateFlags = 0x1 | 0x4;
    combatant_.statusTimer40 = combatant_.statusTimer42 = 1000;
    NiceMock<fakes::BattleMock> battle;
    // Item 13 for pair 0-1 is missing. The search must go on to the next status and not stop
    // there, and the missing item must not start an effect.
    Bag bag{{{15, 1}}, {}};
    bag.Install(battle, combatant_);
    Entity_UpdateTimers();
    EXPECT_THAT(bag.used, ElementsAre(15));
    EXPECT_EQ(Count("Scene_LoadRoomAssets"), 1u);
}

}  // namespace
}  // namespace entitytest
