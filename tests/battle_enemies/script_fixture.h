// A battle room for the scripts' access to battle cores: the battle fixture's
// player and enemies (cores from the real enemy slots), the real animation
// step, a room sound table whose effects are recorded by id, and a small
// assembler for room scripts that the real interpreter runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_fixture.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/script.h"
#include "../script/script_encoding.h"

namespace scriptbattle {

// Actions of the enemies' type the records use: the base action, record 0's
// enter and exit actions and their last frames.
inline constexpr int kBase = 2;
inline constexpr int kEnter = 6;
inline constexpr int kExit = 7;
inline constexpr int kEnterLast = 4;
inline constexpr int kExitLast = 5;
inline constexpr int kHitFrame = 3;
inline constexpr uint16_t kEventSound = 1105;
inline constexpr uint32_t kHitWaits = 1u << 13;  // hit state 1
inline constexpr uint32_t kHoldsExit = 1u << 30;

class ScriptBattleTest : public battletest::BattleFixture {
protected:
    void SetUp() override {
        BattleFixture::SetUp();
        ArrangeScriptRoom();
    }
    void TearDown() override {
        Script_InitNodePool();
        g_CurrentEntity = nullptr;
        BattleFixture::TearDown();
    }

    // A fresh room (a test with a table of cases starts each case here).
    void ArrangeScriptRoom() {
        Arrange();
        Script_InitNodePool();
        Script_InitNodeFreeList();
        Script_ClearSfxTable();
        g_CurrentEntity = nullptr;
        code_.clear();
        // The room's sound table holds the fixture's effects; the resident
        // table is gone, so whatever plays comes from the room's.
        room_sounds_.assign(kLoadedSceneArchiveBytes, 0);
        std::memcpy(room_sounds_.data(), sound_table_.data(), sound_table_.size());
        g_GameState.loaded_scene_archive = room_sounds_.data();
        g_GameState.sound_table_handles[0] = nullptr;
        SetLastFrame(battletest::kEnemyType, kEnter, kEnterLast);
        SetLastFrame(battletest::kEnemyType, kExit, kExitLast);
        g_GameStateBlock.flags |= GSB_BATTLE;
    }

    // An enemy of `kind` with a core from the enemy slots, in its base action.
    FieldActor* EnemyOfKind(int8_t kind) {
        FieldActor* e = Enemy();
        EnemyCombatant& c = CoreOf(e);
        c.identity.kind = kind;
        c.low = kBase;
        c.eventAssetId = kEventSound;
        Entity_SetActionMode(e, kBase);
        return e;
    }
    // Record `r` of the enemy: enter and exit actions at normal speed, a
    // category-1 hit at kHitFrame.
    static void DefineRecord(FieldActor* e, int r, int enter = kEnter, int exit = kExit) {
        Script_SetObjAnimEntry12(e, r, 1, enter, exit, 30, -1, -1, -1, -1, 1, kHitFrame);
        Battle_SetEntryCoords(e, r, 0x10000, 0x10000);
    }

    // The animation steps once, as the frame update steps it.
    static void Step(FieldActor* a) {
        Entity_AdvanceAnim(a);
        a->flags &= ~ACTOR_ANIM_ADVANCED;
    }

    // ---- Room scripts ----
    using Operand = scripttest::Operand;
    static Operand Lit(int32_t v) { return scripttest::Lit(v); }
    static Operand Local(uint32_t i) { return scripttest::Local(i); }

    // Appends one instruction.
    void Emit(uint32_t opcode, std::initializer_list<Operand> ops) { scripttest::EncodeInstruction(code_, opcode, ops); }
    // The code becomes the main thread of `actor`.
    void RunScriptOn(FieldActor* actor) {
        block_.assign(3, 0);
        block_[1] = 1;
        block_[2] = 12;
        block_.insert(block_.end(), code_.begin(), code_.end());
        block_[0] = uint32_t(block_.size() * 4);
        block_.push_back(0);  // no spawn list
        RelocBlock* reloc = Script_RelocBlock(block_.data(), block_.size() * 4);
        ASSERT_NE(reloc, nullptr);
        actor->script_base = reloc->offsets[0];
        actor->script_node_lists[2] = Script_AllocNode(reinterpret_cast<uint32_t*>(reloc->offsets[0]), nullptr);
        ASSERT_NE(actor->script_node_lists[2], nullptr);
    }
    // One field frame of the scripts, then every actor's animation.
    void ScriptFrame() {
        Scene_UpdateEntityList();
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) Entity_DispatchCallbacks(a);
        Script_GarbageCollectNodes();
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) Step(a);
    }

    std::vector<uint8_t> room_sounds_;
    std::vector<uint32_t> code_;
    std::vector<uint32_t> block_;
};

}  // namespace scriptbattle
