// The room modules' test world: the room library's FxWorld (the real process
// manager, task runtime, script opcodes, actors and floor) grown by what the
// modules add to it:
// - binding as the room loader does it: a room's class directory as
//   tools/room_bindings.tsv lists it, each entry resolved by (room, slot,
//   address) and bound through the loader's binder with its resets;
// - the random byte generator of the weighted choices (`Inv_ScrambleGrid`),
//   seeded the same in every test;
// - video memory on the software rasterizer, with the display calls the
//   renderer receives in the call log ("Draw_DisplayArea(0,224)");
// - the host clock behind VSync injected (fakes::FakeClock).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_support.h"
#include "fx_world.h"
#include "item/random_bytes.h"
#include "libgpu/libgpu.h"
#include "pacing_fake.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "scene/room_bindings.h"
#include "scene/room_modules.h"
#include "time/game_time.h"

namespace modulestest {

// One entry of a room's class directory.
struct DirectoryEntry {
    uint32_t slot;
    uint32_t address;  // the console address the room file names it by
};

// Room `map`'s class directory as tools/room_bindings.tsv gives it, by slot.
inline std::vector<DirectoryEntry> RoomDirectory(int map) {
    std::vector<DirectoryEntry> out;
    for (size_t i = 0; i < g_SceneRoomBindingCount; ++i) {
        const SceneRoomBinding& b = g_SceneRoomBindings[i];
        if (b.map == map) out.push_back({b.slot, b.address});
    }
    std::sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.slot < b.slot; });
    return out;
}

// An owner model of up to 48 parts whose joint k stands at JointPoint(k),
// turned by nothing: the bosses and enemies of the modules' tests.
inline constexpr int kBodyJointParts = 48;
struct BodyJointModel {
    RenderObjectHeader header{};
    RenderMatrix joints[kBodyJointParts]{};
    static std::array<int32_t, 3> JointPoint(int k) { return {40 * k - 900, -640 - 10 * k, 7 * k - 300}; }
    void Attach(FieldActor& actor, int parts = kBodyJointParts) {
        header.part_count = uint16_t(parts);
        for (int k = 0; k < kBodyJointParts; ++k) {
            joints[k] = RenderMatrix{};
            for (int i = 0; i < 3; ++i) joints[k].rotation[i][i] = 4096;
            const auto p = JointPoint(k);
            for (int i = 0; i < 3; ++i) joints[k].translation[i] = p[i];
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
        actor.render_object.animation_entries = nullptr;
    }
};

// The game timer the generator is seeded from, in every test.
inline constexpr int32_t kRandomSeedTicks = 60 * 1234;

using roomlibtest::kOpQuery;
using roomlibtest::kOpSend;
using roomlibtest::kOpStart;

// The random byte table filled from `seed` as the timeline models fill it
// (their RandomBytes); the next byte handed out is byte 1.
inline void FillRandomBytes(uint32_t seed) {
    uint32_t s = seed;
    for (int32_t j = 0; j < kItemDropRngBytes; ++j) {
        s = s * 1103515245u + 12345u;
        g_ItemDropRngTable[j] = uint8_t(s >> 16);
    }
    g_ItemDropRngIndex = 0;
}

class ModuleWorld : public roomlibtest::FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
        saved_timer_ = g_GameTimers[0].current;
        SeedRandomBytes(kRandomSeedTicks);
        fakes::FakeClock::Reset();
        ResetGraph(5);
        Lumo_GpuExeque();  // whatever an earlier test left queued
        SoftwareRasterizer_Reset();
        fakes::ClearLog();
    }
    void TearDown() override {
        Lumo_GpuExeque();
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        g_GameTimers[0].current = saved_timer_;
        FxWorld::TearDown();
    }

    // Loads room `map`'s tables as the room loader does: the resets of the
    // map, then every directory entry but those of the slots `leave_out`,
    // in order, each resolved and bound with the resets it brings.
    static void BindRoom(int map, const std::vector<uint32_t>& leave_out = {}) {
        SceneRoom_ResetBeforeBinding(map);
        for (const DirectoryEntry& e : RoomDirectory(map)) {
            if (std::find(leave_out.begin(), leave_out.end(), e.slot) != leave_out.end()) continue;
            const void* table = SceneRoom_ResolveScriptDescriptor(map, e.slot, e.address);
            ASSERT_NE(table, nullptr) << "M" << map << " slot " << e.slot;
            SceneRoom_BindTable(map, e.slot, table);
        }
    }

    // The generator seeded from game timer 0 at `ticks`.
    static void SeedRandomBytes(int32_t ticks) {
        g_GameTimers[0].current = ticks;
        Inv_SetDefaultItemId();
    }

    // ---- Video memory ----

    // The pixels of `r`, row by row, once every queued transfer has run.
    static std::vector<uint16_t> Pixels(const RECT& r) {
        DrawSync(0);
        const uint16_t* vram = SoftwareRasterizer_GetVram();
        std::vector<uint16_t> out;
        out.reserve(size_t(r.w) * size_t(r.h));
        for (int y = r.y; y < r.y + r.h; ++y) {
            out.insert(out.end(), vram + y * SW_VRAM_WIDTH + r.x, vram + y * SW_VRAM_WIDTH + r.x + r.w);
        }
        return out;
    }
    // `r` filled with a pattern of its own per seed (uploads can be told apart).
    static std::vector<uint16_t> Pattern(const RECT& r, uint16_t seed) {
        std::vector<uint16_t> words(size_t(r.w) * size_t(r.h));
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(seed * 0x0F1 + i * 7 + (i >> 9));
        return words;
    }
    static std::vector<uint16_t> Paint(const RECT& r, uint16_t seed) {
        std::vector<uint16_t> words = Pattern(r, seed);
        RECT at = r;
        LoadImage(&at, words.data());
        DrawSync(0);
        return words;
    }
    // The renderer's display calls since the last look, in order.
    static std::vector<std::string> DisplayCalls() {
        std::vector<std::string> out;
        for (const std::string& s : fakes::CallLog()) {
            if (s.rfind("Draw_Display", 0) == 0) out.push_back(s);
        }
        fakes::ClearLog();
        return out;
    }

private:
    uint8_t saved_table_[kItemDropRngBytes]{};
    int32_t saved_index_ = 0;
    int32_t saved_timer_ = 0;
};

}  // namespace modulestest
