// The player's battle status frame by frame against an independent model
// (status_model.py): random cores (flags, energy and its regeneration, the
// gauge, timers, HP and its shown value, knockback, panels, armour), random
// frames (turn states, frozen frames, the command menu, draw buffers, touch
// marks, hit signals, queued actions, energy and HP set from outside) and up
// to three enemies with attack records, touch damage and places straight or
// diagonally from the player. Every frame's core fields, timers, panels,
// gauge colours, movement lock, the player's place, action and motion, the
// enemies' attack bits and the numbers drawn must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "battle/battle_parts.h"
#include "effects_fixture.h"
#include "field/movement.h"
#include "menu/main_update.h"
#include "menu/menu.h"

namespace statusmodeltest {
namespace {

// An upper bound: a case stops early on the frame in which the player goes down.
constexpr int kFramesPerCase = 24;
// Counts the fixture's own enemy, so a case adds at most two more.
constexpr int kMaxEnemies = 3;

// NewCase draws a start, NewFrame disturbs it before each update, State writes the input line and
// Answer the result line. The field order of both lines is a contract with status_model.py: a
// field added, dropped or moved here needs the same change there.
class StatusModel : public effectstest::EffectsFixture {
protected:
    // Both ends are inclusive and lo must not exceed hi.
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    // In(0, 99) has 100 equally likely values, so 0 never hits and 100 always does.
    bool Chance(int percent) { return In(0, 99) < percent; }
    // Each bit gets its own draw, so several, one or none may come out set. The percentage applies
    // per bit, not to the whole word.
    int32_t Flags(const std::vector<int32_t>& bits, int percent) {
        int32_t out = 0;
        for (int32_t b : bits)
            if (Chance(percent)) out |= b;
        return out;
    }

    // A new random case: the room, the player's core and actor, the enemies.
    void NewCase() {
        // The room has to be arranged before anything is drawn, since the draws below write into
        // the core and actors it provides. The enemy list is rebuilt from the fixture's enemy,
        // which drops the pointers of the previous case.
        ArrangeEffects();
        vn_hooks_reset();
        enemies_.assign(1, enemy_);
        // The draw happens once, in the loop's initializer: 0 to 2 extra enemies, 1 to 3 in all.
        for (int i = In(0, kMaxEnemies - 1); i > 0; --i) enemies_.push_back(Enemy());
        g_GameStateBlock.flags = GSB_BATTLE;
        Combatant& c = Core();
        c.atb = uint16_t(In(0, 65535));
        c.scaledOffense = uint16_t(Chance(10) ? In(0, 65535) : In(0, 500));
        // The shift binds tighter than the conditional, so this is 0 or a whole number from 1 to
        // 10 in 16.16. The current energy ranges from -2.0 to 12.0, which covers values below zero
        // and above the maximum.
        c.maxVn = Chance(5) ? 0 : In(1, 10) << 16;
        c.currentVn = Chance(30) ? c.maxVn : In(-2 << 16, 12 << 16);
        c.vnRecoveryStep = In(-20000, 70000);
        // The range includes zero and negative divisors.
        c.vnRecoveryDivisor = In(-10, 300);
        c.vnFullGuardFrames = Chance(50) ? 0 : In(-5, 300);
        // The second group of bits is drawn at about half the rate of the first, 8 percent against
        // 15.
        c.stateFlags = Flags({0x40, 0x80, 0x100, 0x200, 0x400, 0x1000, 0x4000, 0x8000, 0x80000, 0x100000,
                              0x1000000, 0x10000000},
                             15) |
                       Flags({0x2000, 0x10000, 0x800000}, 8);
        c.maxHP = uint16_t(Chance(5) ? 0 : In(1, 400));
        // Drawn independently of maxHP, so the current HP may exceed the maximum, for example 450
        // against 1. The shown value starts equal to it in at least half of the cases and
        // otherwise anywhere from 0 to 450.
        c.curHP = uint16_t(Chance(5) ? 0 : In(1, 450));
        c.hpMirror = uint16_t(Chance(50) ? c.curHP : In(0, 450));
        c.actionMode12 = uint8_t(Chance(90) ? 4 : In(0, 20));
        c.knockbackFrames = int8_t(Chance(70) ? 0 : In(-2, 8));
        c.knockbackDistance = uint8_t(In(0, 255));
        c.knockbackAngle = int16_t(In(-4096, 4096));
        for (BattleStatusPanel* p : {&c.panelA, &c.panelB, &c.panelAux}) {
            p->value = int16_t(In(-32768, 32767));
            p->x = uint16_t(In(0, 65535));
            p->y = uint16_t(In(0, 65535));
            p->timer = uint8_t(Chance(60) ? 0 : In(1, 30));
            p->style = uint8_t(In(0, 3));
        }
        c.statusTimer46 = uint16_t(In(0, 2000));
        c.statusStep3C = uint16_t(In(0, 500));
        c.field04 = uint8_t(Chance(5) ? 0 : In(1, 99));
        c.stat20 = int16_t(In(-100, 300));
        c.attributes->parameterWord = uint32_t(In(0, 0x7FFFFFFF));
        c.attributes->effectFlags = uint32_t(Flags({0x4000, 0x8000}, 30));
        // Mode and actionMode12 agree in at least 60 percent of the cases, so both the matching
        // and the differing state get played.
        player_->mode = uint8_t(Chance(60) ? c.actionMode12 : In(0, 20));
        player_->flags = uint32_t(Flags({0x1, 0x100, 0x40000, 0x80000}, 15));
        player_->pos_x = In(-2000 << 16, 2000 << 16);
        player_->pos_z = In(-2000 << 16, 2000 << 16);
        // The signed timers may start below zero. Each range fits the type of its variable, so the
        // casts change no value.
        g_BattleHaltTimer = int8_t(Chance(60) ? 0 : In(-5, 100));
        g_BattleEnemyHoldTimer = uint8_t(In(0, 255));
        g_IlkaStatusEffectTimer = int8_t(In(-3, 95));
        g_ActorEffectFlag100Timer = int16_t(In(-2, 300));
        g_FieldMoveLock = uint32_t(In(0, 0x1F));
        g_BattleEnemyEscapeFlag = uint8_t(In(0, 1));
        g_BattleScanPanel.state = uint32_t(In(0, 0x7FFFF));
        g_BattleSaveOverlayActive = uint8_t(In(0, 2));
        // Random starting bytes make a colour that the update should leave alone visible if it is
        // overwritten.
        for (BattleVnGaugeColors& g : g_BattleVnGauges) {
            for (uint8_t* v : {g.main.left, g.main.right, g.second.left, g.second.right})
                for (int i = 0; i < 3; ++i) v[i] = uint8_t(In(0, 255));
        }
        for (FieldActor* e : enemies_) {
            EnemyCombatant& core = CoreOf(e);
            core.hpAlive = In(-5, 100);
            core.contactDamage = uint8_t(In(0, 255));
            core.contactKnockback = uint8_t(In(0, 255));
            core.rewardFactorB = uint16_t(In(0, 65535));
            // The effect chance and the records' effect types are held at zero and State does not
            // send them; a case that varied them would have to add them to the query.
            core.effectChance = 0;
            for (EnemyActionEffect& r : core.records) {
                r.effectType = 0;
                r.state = uint8_t(In(0, 4));
                r.power = uint16_t(In(0, 400));
                r.category = uint8_t(In(0, 3));
            }
        }
    }

    // What happens around the player before this frame.
    void NewFrame() {
        Combatant& c = Core();
        // The second draw happens only if the first misses: 0 in 20 percent of the frames, 2 in 16
        // and 1 in 64.
        turn_ = Chance(20) ? 0 : Chance(20) ? 2 : 1;
        // The flags and the mode are assigned afresh, not merged, so what the last update left in
        // them is gone. A mode of BATTLE_MODE_DOWN after the update therefore comes from that
        // update.
        g_GameStateBlock.flags = GSB_BATTLE | uint32_t(Flags({0x4, 0x100}, 10));
        g_BattleModeState = Chance(5) ? BATTLE_MODE_COMMAND : BATTLE_MODE_RUNNING;
        g_ActiveDrawSlot = In(0, 1);
        g_BattleFrameCounter = In(0, 1000);
        g_BattleActionQueueCount = uint8_t(Chance(70) ? 0 : In(1, 3));
        g_BattleActionIndex = 0;
        g_BattleAttackPmSlot = g_BattleImpactPmSlot = -1;
        if (Chance(30)) c.stateFlags |= 0x4000;  // an attack touches the player this frame
        if (Chance(5)) c.currentVn = In(-1 << 16, 0);
        // Zero HP is set in a tenth times a fifth of the frames, about 2 percent.
        if (Chance(10)) c.curHP = uint16_t(Chance(20) ? 0 : In(1, 450));
        if (Chance(5)) c.vnFullGuardFrames = In(0, 300);
        if (Chance(20)) player_->mode = uint8_t(In(0, 20));
        if (Chance(10)) player_->flags |= uint32_t(Chance(50) ? 0x40000 : 0x80000);
        player_->rot_y = int16_t(In(-4096, 4095));
        player_->motion_x = In(-9999, 9999);
        player_->motion_y = In(-9999, 9999);
        player_->motion_z = In(-9999, 9999);
        player_->render_object.projected_x = int16_t(In(-100, 400));
        player_->render_object.projected_y = int16_t(In(-100, 400));
        for (FieldActor* e : enemies_) {
            EnemyCombatant& core = CoreOf(e);
            e->flags = uint32_t(Flags({0x2000000}, 30) | Flags({0x10}, 5));
            if (Chance(30)) core.coreFlags ^= 0x80000000u;
            // Bits 21 to 23 hold the selected record. A draw of 5 becomes 0xA00000; 6 and 7 lie
            // past the six records.
            if (Chance(20)) core.coreFlags = (core.coreFlags & ~(7u << 21)) | uint32_t(In(0, 7)) << 21;
            // The effect is either record 0 or null, so State needs to send only record 0 and
            // whether an effect is set.
            core.effect = Chance(80) ? &core.records[0] : nullptr;
            if (Chance(20)) core.records[0].state = uint8_t(In(0, 4));
            // Straight or diagonal from the player, at whole-unit distance.
            const int k = In(0, 600);
            // With a and b both 0 the enemy stands on the player's own whole unit, whatever k is.
            const int a = In(-1, 1), b = In(-1, 1);
            // The shift drops the player's fraction, rounding down for negative places: -0.5
            // becomes -1, and with k = 10 and a = 1 the enemy stands at 9 plus a fraction of its
            // own. Multiplying by 65536 then restores the 16.16 scale.
            e->pos_x = ((player_->pos_x >> 16) + k * a) * 65536 + In(0, 65535);
            e->pos_z = ((player_->pos_z >> 16) + k * b) * 65536 + In(0, 65535);
        }
    }

    // Holds the complete input of one frame, so the model can answer a line without the ones
    // before it. Byte-sized fields go through int because a stream would print them as characters.
    std::string State() {
        const Combatant& c = Core();
        std::ostringstream s;
        s << turn_ << ' ' << c.atb << ' ' << c.scaledOffense << ' ' << c.currentVn << ' ' << c.maxVn << ' '
          << c.vnRecoveryStep << ' ' << c.vnRecoveryDivisor << ' ' << c.vnFullGuardFrames << ' ' << c.stateFlags
          << ' ' << c.curHP << ' ' << c.hpMirror << ' ' << c.maxHP << ' ' << int(c.actionMode12) << ' '
          << int(c.knockbackFrames) << ' ' << int(c.knockbackDistance) << ' ' << c.knockbackAngle;
        for (const BattleStatusPanel* p : {&c.panelA, &c.panelB, &c.panelAux})
            s << ' ' << p->value << ' ' << p->x << ' ' << p->y << ' ' << int(p->timer) << ' ' << int(p->style);
        s << ' ' << c.statusTimer46 << ' ' << c.statusStep3C << ' ' << int(c.field04) << ' ' << c.stat20 << ' '
          << c.attributes->parameterWord << ' ' << c.attributes->effectFlags;
        const FieldActor* p = player_;
        s << ' ' << int(p->mode) << ' ' << p->flags << ' ' << p->pos_x << ' ' << p->pos_z << ' ' << p->rot_y << ' '
          << p->motion_x << ' ' << p->motion_y << ' ' << p->motion_z << ' ' << p->render_object.projected_x << ' '
          << p->render_object.projected_y;
        s << ' ' << int(g_BattleHaltTimer) << ' ' << int(g_BattleEnemyHoldTimer) << ' ' << int(g_IlkaStatusEffectTimer)
          << ' ' << g_ActorEffectFlag100Timer << ' ' << g_FieldMoveLock << ' ' << g_GameStateBlock.flags << ' '
          << g_BattleModeState << ' ' << g_ActiveDrawSlot << ' ' << g_BattleFrameCounter << ' '
          << int(g_BattleActionQueueCount) << ' ' << int(g_BattleEnemyEscapeFlag) << ' ' << g_BattleScanPanel.state
          << ' ' << int(g_BattleSaveOverlayActive);
        Colours(s);
        // The count comes first because the number of enemy groups that follow varies.
        s << ' ' << enemies_.size();
        for (const FieldActor* e : enemies_) {
            const EnemyCombatant& core = CoreOf(const_cast<FieldActor*>(e));
            s << ' ' << e->flags << ' ' << e->pos_x << ' ' << e->pos_z << ' ' << core.hpAlive << ' '
              << int(core.contactDamage) << ' ' << int(core.contactKnockback) << ' ' << core.coreFlags << ' '
              << (core.effect != nullptr) << ' ' << int(core.records[0].state) << ' ' << core.records[0].power
              << ' ' << int(core.records[0].category) << ' ' << core.rewardFactorB;
        }
        return s.str();
    }

    // Shared by State and Answer, so both list the colours in the same order: twelve numbers per
    // gauge.
    static void Colours(std::ostringstream& s) {
        for (const BattleVnGaugeColors& g : g_BattleVnGauges)
            for (const uint8_t* v : {g.main.left, g.main.right, g.second.left, g.second.right})
                for (int i = 0; i < 3; ++i) s << ' ' << int(v[i]);
    }

    // Read after the update and compared as text, so spacing and order matter as much as the
    // values. Inputs such as maxHP and scaledOffense are left out.
    std::string Answer() {
        const Combatant& c = Core();
        std::ostringstream s;
        s << c.atb << ' ' << c.currentVn << ' ' << c.vnRecoveryStep << ' ' << c.vnRecoveryDivisor << ' '
          << c.vnFullGuardFrames << ' ' << c.stateFlags << ' ' << c.curHP << ' ' << c.hpMirror << ' '
          << int(c.knockbackFrames) << ' ' << int(c.knockbackDistance) << ' ' << c.knockbackAngle;
        for (const BattleStatusPanel* p : {&c.panelA, &c.panelB})
            s << ' ' << p->value << ' ' << p->x << ' ' << p->y << ' ' << int(p->timer) << ' ' << int(p->style);
        const FieldActor* p = player_;
        s << ' ' << int(c.panelAux.timer) << ' ' << c.statusTimer46 << ' ' << int(p->mode) << ' ' << p->flags << ' '
          << p->pos_x << ' ' << p->pos_z << ' ' << p->motion_x << ' ' << p->motion_y << ' ' << p->motion_z << ' '
          << int(g_BattleHaltTimer) << ' ' << int(g_BattleEnemyHoldTimer) << ' ' << int(g_IlkaStatusEffectTimer)
          << ' ' << g_ActorEffectFlag100Timer << ' ' << g_FieldMoveLock << ' ' << g_GameStateBlock.flags << ' '
          << g_BattleModeState << ' ' << int(g_BattleActionQueueCount) << ' ' << int(g_BattleEnemyEscapeFlag) << ' '
          << g_BattleScanPanel.state << ' ' << int(g_BattleSaveOverlayActive);
        Colours(s);
        s << ' ' << g_BattleStatusPanelSlot;
        for (FieldActor* e : enemies_) {
            const EnemyCombatant& core = CoreOf(e);
            s << ' ' << core.coreFlags << ' ' << int(core.records[0].state) << ' ' << core.rewardFactorB;
        }
        return s.str();
    }

    // The fixed seed repeats the same cases from run to run with the same standard library.
    // Adding, removing or reordering a draw changes everything drawn after it.
    std::mt19937 gen_{8931};
    // Pointers to the fixture's actors, not owned here; the first is enemy_.
    std::vector<FieldActor*> enemies_;
    int32_t turn_ = 1;
};

TEST_F(StatusModel, EveryFrameMatchesTheModel) {
    // With 24 frames each, 150 cases ask at most 3600 lines and 10000 cases at most 240000.
    const int cases = vntest::LongRunCases(150, 10000);
    // The two lists grow in step: entry f of both belongs to the same frame, counted across all
    // cases.
    std::vector<std::string> queries, engine;
    int falls = 0, stuns = 0, touches = 0, knockbacks = 0;
    for (int k = 0; k < cases; ++k) {
        NewCase();
        for (int f = 0; f < kFramesPerCase; ++f) {
            NewFrame();
            // Must stand between NewFrame and the update: earlier it would miss this frame's
            // changes, later it would hand the model the result as input.
            queries.push_back(State());
            // Taken after NewFrame, so HP set from outside does not count as a touch.
            const int32_t hp = Core().curHP;
            // Cleared for each frame so that the slot in the answer reflects this update alone.
            g_BattleStatusPanelSlot = 0;
            g_ActiveActor = &Core();
            ASSERT_EQ(Menu_MainUpdate(turn_), &Core());
            engine.push_back(Answer());
            // These count frames, not cases, so one long stun adds many.
            stuns += (Core().stateFlags & COMBATANT_STUNNED) != 0;
            touches += Core().curHP < hp;
            knockbacks += Core().knockbackFrames != 0;
            // The answer is already recorded, so the frame of the fall is compared too. Going on
            // would let NewFrame overwrite the down mode.
            if (g_BattleModeState == BATTLE_MODE_DOWN) {
                ++falls;
                break;
            }
        }
    }
    // The cases reach what the model checks.
    EXPECT_GT(falls, 0);
    EXPECT_GT(stuns, 0);
    EXPECT_GT(touches, 0);
    EXPECT_GT(knockbacks, 0);

    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_enemies/status_model.py", queries);
    // Fatal, because the loop below indexes the model's lines by the engine's count.
    ASSERT_EQ(model.size(), engine.size());
    int shown = 0;
    // Each query was built from the engine's own state, so one mismatch does not spread into the
    // frames after it; each reported frame can be studied alone.
    for (size_t f = 0; f < engine.size(); ++f) {
        if (engine[f] == model[f]) continue;
        ADD_FAILURE() << "frame " << f << "\n state:  " << queries[f] << "\n engine: " << engine[f]
                      << "\n model:  " << model[f];
        // Five examples are enough to read; the rest are not reported.
        if (++shown == 5) break;
    }
}

}  // namespace
}  // namespace statusmodeltest
