// A room task block assembled in the test, actors that run it, and one field
// frame's worth of the interpreter (event delivery, every actor's threads,
// collection).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/opcodes.h"
#include "script/script.h"
#include "script_encoding.h"

namespace scripttest {

inline constexpr uint32_t kHeaderWords = 3;  // spawn list offset, count 1, type 0's script

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Script_InitNodePool();
        Script_InitNodeFreeList();
        Script_ClearSfxTable();
        memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
        memset(g_ScriptOperandTable, 0, sizeof g_ScriptOperandTable);
        memset(g_ScriptNodeActiveFlags, 0, sizeof g_ScriptNodeActiveFlags);
        memset(actors_, 0, sizeof actors_);
        g_FieldActorListHead = nullptr;
        g_PlayerEntity = nullptr;
        g_CurrentEntity = nullptr;
        g_GameStateBlock = {};
        g_GameState.flags = 0;
        g_SceneDispatchToken = 0;
        g_SceneDispatchCur = 0;
    }
    void TearDown() override { Script_InitNodePool(); }

    // Appends one instruction; returns its script offset (16-bit units).
    int32_t Emit(uint32_t opcode, std::initializer_list<Operand> ops, uint32_t tail_extra = 0) {
        const int32_t offset = Here();
        EncodeInstruction(code_, opcode, ops, tail_extra);
        return offset;
    }
    int32_t Here() const { return static_cast<int32_t>(2 * code_.size()); }
    // Patches operand k of the instruction at `offset`.
    void Patch(int32_t offset, int k, int32_t value) { code_[offset / 2 + 2 + k] = static_cast<uint32_t>(value); }

    // Builds and relocates the task block; the code becomes type 0's script.
    void Load() {
        block_.assign(kHeaderWords, 0);
        block_[1] = 1;
        block_[2] = kHeaderWords * 4;
        block_.insert(block_.end(), code_.begin(), code_.end());
        block_[0] = static_cast<uint32_t>(block_.size() * 4);
        block_.push_back(0);  // empty spawn list
        reloc_ = Script_RelocBlock(block_.data(), block_.size() * 4);
        ASSERT_NE(reloc_, nullptr);
    }
    uint32_t* At(int32_t offset) { return reinterpret_cast<uint32_t*>(reloc_->offsets[0] + 2 * offset); }
    uint32_t& CodeWord(int32_t offset, int k) { return At(offset)[k]; }

    // An actor at the head of the list whose main thread starts at `entry`
    // (no main thread for a negative entry).
    FieldActor* AddActor(uint8_t type, uint8_t sub, uint16_t serial, int32_t entry = 0) {
        FieldActor* a = &actors_[actor_count_++];
        a->type_id = type;
        a->sub_id = sub;
        a->field_sfx_id = serial;
        a->script_base = reloc_->offsets[0];
        if (entry >= 0) a->script_node_lists[2] = Script_AllocNode(At(entry), nullptr);
        a->next = g_FieldActorListHead;
        if (a->next) a->next->prev = a;
        g_FieldActorListHead = a;
        if (type == 0) g_PlayerEntity = a;
        return a;
    }

    void RunFrame() {
        Scene_UpdateEntityList();
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) Entity_DispatchCallbacks(a);
        Script_GarbageCollectNodes();
    }

    static int FreeCount() {
        int n = 0;
        for (ScriptNode* node = g_ScriptNodeFreeListHead; node; node = node->next) ++n;
        return n;
    }
    static int ListLength(const ScriptNode* head) {
        int n = 0;
        for (; head; head = head->next) ++n;
        return n;
    }

    std::vector<uint32_t> code_;
    std::vector<uint32_t> block_;
    RelocBlock* reloc_ = nullptr;
    FieldActor actors_[8];
    int actor_count_ = 0;
};

// Opcodes the tests use to observe and steer threads.
enum : uint32_t {
    OP_JUMP = 0,
    OP_DIE = 1,
    OP_WAIT = 2,
    OP_JUMP_IF_ZERO = 5,
    OP_EXPR = 9,
    OP_ASSIGN = 10,
    OP_SPAWN_CHILD = 18,
    OP_SET_ENTRY = 20,
    OP_END_BY_ID = 24,
    OP_GET_ID = 25,
    OP_COND_BRANCH = 29,
    OP_GET_ARG = 31,
    OP_END = 32,
    OP_GO_TO_SCENE = 49,
    OP_RESUME_BY_ID = 99,
    OP_EXTENDED = 237,
};

}  // namespace scripttest
