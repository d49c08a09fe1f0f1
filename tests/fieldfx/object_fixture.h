// An object-script effect in a process-slot-sized buffer with an owner actor,
// recording handlers for the init, update and draw lists, and the encoders of
// the script words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "fieldfx/object_script.h"
#include "pm/process_manager.h"

namespace objtest {

// ---- Script words ----
inline uint32_t Imm(int32_t v) { return static_cast<uint16_t>(v); }
inline uint32_t Start(int id) { return 0x00010000u | static_cast<uint8_t>(id); }
inline uint32_t Wait(int n) { return 0x00020000u | Imm(n); }
inline uint32_t Set(int r, int32_t v) { return 0x00100000u | uint32_t(r) << 16 | Imm(v); }
inline uint32_t Add(int r, int32_t v) { return 0x00200000u | uint32_t(r) << 16 | Imm(v); }
inline uint32_t Sub(int r, int32_t v) { return 0x00300000u | uint32_t(r) << 16 | Imm(v); }
inline uint32_t Load(int r, uint32_t var) { return 0x00400000u | uint32_t(r) << 16 | (var & 0xFFFF); }
inline uint32_t Store(int r, uint32_t var) { return 0x00500000u | uint32_t(r) << 16 | (var & 0xFFFF); }
inline uint32_t Beq(int r, int dd, int32_t v) {
    return 0x10000000u | uint32_t(r) << 24 | uint32_t(static_cast<uint8_t>(dd)) << 16 | Imm(v);
}
inline uint32_t Bne(int r, int dd, int32_t v) {
    return 0x20000000u | uint32_t(r) << 24 | uint32_t(static_cast<uint8_t>(dd)) << 16 | Imm(v);
}
inline uint32_t Jmp(int dd) { return 0x30000000u | uint32_t(static_cast<uint8_t>(dd)) << 16; }
inline constexpr uint32_t kEnd = kFieldFxScriptEnd;
inline constexpr uint32_t kNop = kFieldFxScriptNop;
inline constexpr uint32_t kFreeAll = kFieldFxScriptFreeAll;

// ---- Recording handlers ----

// "init:id:slot:offset", "update:..." and "draw:..." in call order.
inline std::vector<std::string> g_calls;
// Run by every recording handler after it records (kind "init", "update",
// "draw"); tests mark slots done or talk to the script here.
inline std::function<void(const std::string& kind, FieldFxObject*, FieldFxSlot*, void*)> g_onCall;

inline int32_t Record(const char* kind, FieldFxObject* o, FieldFxSlot* s, void* data) {
    const long slot = s - o->slots;
    const long offset = static_cast<uint8_t*>(data) - o->data;
    g_calls.push_back(std::string(kind) + ":" + std::to_string(s->handler_id) + ":" + std::to_string(slot) + ":" +
                      std::to_string(offset));
    if (g_onCall) g_onCall(kind, o, s, data);
    return 0;
}
inline int32_t RecordInit(FieldFxObject* o, FieldFxSlot* s, void* d) { return Record("init", o, s, d); }
inline int32_t RecordUpdate(FieldFxObject* o, FieldFxSlot* s, void* d) { return Record("update", o, s, d); }
inline int32_t RecordDraw(FieldFxObject* o, FieldFxSlot* s, void* d) { return Record("draw", o, s, d); }

inline constexpr int kHandlerIds = 8;

struct HandlerLists {
    FieldFxHandler init[kHandlerIds];
    FieldFxHandler update[kHandlerIds];
    FieldFxHandler draw[kHandlerIds];
    HandlerLists() {
        for (int i = 0; i < kHandlerIds; ++i) {
            init[i] = RecordInit;
            update[i] = RecordUpdate;
            draw[i] = RecordDraw;
        }
    }
};

inline int Count(const std::vector<std::string>& calls, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

inline void ClearCurrentObject() {
    g_FieldFxScriptState = nullptr;
    g_FieldFxScriptObject = nullptr;
    g_FieldFxScriptData = nullptr;
    g_FieldFxCommandTable = nullptr;
    g_FieldFxSlotTable = nullptr;
}

class ObjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void*>(&slot_), 0, sizeof slot_);
        std::memset(static_cast<void*>(&actor_), 0, sizeof actor_);
        std::memset(static_cast<void*>(&owner_state_), 0, sizeof owner_state_);
        g_PlayerEntity = nullptr;
        ClearCurrentObject();
        g_calls.clear();
        g_onCall = nullptr;
        obj().prefix.asset_type = 20;
        MakeActiveOwner();
    }
    void TearDown() override {
        g_PlayerEntity = nullptr;
        ClearCurrentObject();
        g_calls.clear();
        g_onCall = nullptr;
    }

    FieldFxObject& obj() { return *reinterpret_cast<FieldFxObject*>(&slot_); }
    FieldFxState& st() { return obj().state; }

    // Owner status 3: an actor with a state record and a positive command
    // value.
    void MakeActiveOwner() {
        actor_.state = &owner_state_;
        owner_state_.control10 = 1;
        obj().prefix.actor = &actor_;
    }

    // Initialize as a class does: reset, then the script and its length.
    void Plant(std::vector<uint32_t> words) {
        script_ = std::move(words);
        *FieldFx_GetSlot(&obj()) = script_.data();
        obj().command_count = static_cast<uint16_t>(script_.size());
    }

    // One frame as the process manager runs a class: draw pass, then the
    // update pass with the script.
    int32_t Frame() {
        FieldFx_Register(&obj(), lists_.draw);
        return FieldFx_UpdateSlots(&obj(), lists_.update) | FieldFx_RunScript(&obj(), lists_.init, sizes_);
    }

    int LiveSlots() {
        int n = 0;
        for (const FieldFxSlot& s : obj().slots) n += s.flag != FIELDFX_SLOT_FREE ? 1 : 0;
        return n;
    }

    alignas(16) PmPrimarySlot slot_;
    FieldActor actor_;
    FieldActorState owner_state_;
    HandlerLists lists_;
    uint16_t sizes_[kHandlerIds] = {16, 32, 48, 64, 0, 100, 200, 400};
    std::vector<uint32_t> script_;
};

}  // namespace objtest
