// A room for field-actor tests: a relocated task block with one small script
// per actor type and a spawn list, a model work area, model headers and
// animation sequences per type, and a room archive with bank asset records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "actor_neighbours_fake.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "menu_fake.h"
#include "mods_fake.h"
#include "render_fake.h"
#include "script/script.h"

namespace entitytest {

inline constexpr int32_t kOne = 0x10000;
// Each type's main thread writes this into local 0 and ends.
inline constexpr uint32_t kScriptMarkBase = 100;

class EntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script_InitNodePool();
        Script_InitNodeFreeList();
        Entity_ResetAllPools();
        Entity_InitFreePool();
        g_EntitySerialCounter = 1;
        g_GameStateBlock = {};
        g_GameState.flags = 0;
        std::memset(g_GameState.bank_slots, 0, sizeof g_GameState.bank_slots);
        std::memset(g_BankSlotBindings, 0, sizeof g_BankSlotBindings);
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
        fakes::g_CheckModelResult = 1;
        fakes::g_CheckModelBlockBytes = -1;
        work_.assign(kEntityAllocationSlots * kEntityAllocationSlotBytes, 0);
        g_GameState.render_buffers.scratch[0] = work_.data();
        g_GameState.loaded_scene_archive = nullptr;
        g_FieldMoveLock = 0;
        g_FieldPadPressed = 0;
        g_GeomScroll.position.focusHeight = 0;
        std::memset(headers_, 0, sizeof headers_);
        std::memset(sequences_, 0, sizeof sequences_);
        LoadTaskBlock({});
        fakes::ClearLog();
    }

    void TearDown() override {
        g_GameState.render_buffers.scratch[0] = nullptr;
        g_GameState.loaded_scene_archive = nullptr;
        std::memset(g_GameState.bank_slots, 0, sizeof g_GameState.bank_slots);
        std::memset(g_BankSlotBindings, 0, sizeof g_BankSlotBindings);
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
        fakes::g_CheckModelResult = 1;
        fakes::g_CheckModelBlockBytes = -1;
        Script_InitNodePool();
        Entity_InitFreePool();
    }

    // The room task block: word 0 = spawn list offset, word 1 = 13 types,
    // then each type's script offset, the scripts and the spawn list
    // (a count byte and (type, sub) pairs). `declared` overrides the count
    // byte; the block ends right after the pairs given.
    void LoadTaskBlock(const std::vector<std::pair<uint8_t, uint8_t>>& spawns, int declared = -1) {
        std::vector<uint32_t> words(2 + kActorTypeCount, 0);
        words[1] = kActorTypeCount;
        for (int t = 0; t < kActorTypeCount; ++t) {
            words[2 + t] = static_cast<uint32_t>(words.size() * 4);
            words.push_back(10u | 2u << 13 | 1u << 17);  // assign local 0 = literal
            words.push_back(0);
            words.push_back(0);
            words.push_back(kScriptMarkBase + t);
            words.push_back(32u);  // end
            words.push_back(0);
        }
        const size_t spawnOffset = words.size() * 4;
        words[0] = static_cast<uint32_t>(spawnOffset);
        std::vector<uint8_t> list;
        list.push_back(static_cast<uint8_t>(declared >= 0 ? declared : static_cast<int>(spawns.size())));
        for (auto [type, sub] : spawns) {
            list.push_back(type);
            list.push_back(sub);
        }
        blockBytes_ = spawnOffset + list.size();
        block_.assign((blockBytes_ + 3) / 4, 0);
        std::memcpy(block_.data(), words.data(), spawnOffset);
        std::memcpy(reinterpret_cast<uint8_t*>(block_.data()) + spawnOffset, list.data(), list.size());
        ASSERT_NE(Script_RelocBlock(block_.data(), blockBytes_), nullptr);
    }
    uint8_t* ScriptOf(int type) { return g_SceneDataTable1->offsets[type]; }

    RenderObjectHeader* SetModel(int type, uint8_t entries = 0, uint8_t parts = 0) {
        RenderObjectHeader& h = headers_[type];
        h.animation_entry_count = entries;
        h.part_count = parts;
        g_GameState.bank_slots[type] = &h;
        return &h;
    }
    uint8_t* SetSequence(int type, int action, uint8_t frames) {
        uint8_t* seq = sequences_[type][action];
        seq[0] = static_cast<uint8_t>(action);
        seq[2] = frames;
        g_GameState.bank_rows[type][action] = seq;
        return seq;
    }

    // A room archive whose directory lies at byte 24 and lists 12-byte bank
    // asset records (type in byte 7, texture word at byte 8).
    void SetArchive(const std::vector<std::pair<uint8_t, uint32_t>>& records) {
        archive_.assign(kStrFileDirBytes + 8, 0);
        constexpr uint32_t kDirectory = 24, kRecords = 80;
        Put32(4, kDirectory);
        Put32(kDirectory + 12, static_cast<uint32_t>(records.size()) << 22 | kRecords);
        for (size_t i = 0; i < records.size(); ++i) {
            archive_[kRecords + 12 * i + 7] = records[i].first;
            Put32(kRecords + 12 * i + 8, records[i].second);
        }
        g_GameState.loaded_scene_archive = archive_.data();
    }

    FieldActor* Spawn(uint8_t type, uint8_t sub = 0, FieldActor* after = nullptr, int32_t full = 1) {
        const uint8_t descriptor[2] = {type, sub};
        return Scene_LoadMap(descriptor, after, full);
    }

    static std::vector<FieldActor*> List() {
        std::vector<FieldActor*> out;
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) out.push_back(a);
        return out;
    }
    static std::vector<FieldActor*> FreeList() {
        std::vector<FieldActor*> out;
        for (FieldActor* a = g_EntityFreeListHead; a; a = a->next) out.push_back(a);
        return out;
    }
    // The actor list walked backwards must mirror it.
    static void ExpectLinksConsistent() {
        const std::vector<FieldActor*> forward = List();
        for (size_t i = 0; i < forward.size(); ++i)
            EXPECT_EQ(forward[i]->prev, i == 0 ? nullptr : forward[i - 1]) << "actor " << i;
    }
    uint8_t* Slot(int slot) { return work_.data() + size_t(slot) * kEntityAllocationSlotBytes; }

    void Put32(size_t at, uint32_t v) { std::memcpy(archive_.data() + at, &v, 4); }

    std::vector<uint32_t> block_;
    size_t blockBytes_ = 0;
    std::vector<uint8_t> work_;
    std::vector<uint8_t> archive_;
    RenderObjectHeader headers_[kModelTypeCount];
    uint8_t sequences_[kModelTypeCount][kActorActionCount][4];
};

}  // namespace entitytest
