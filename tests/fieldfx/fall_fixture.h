// The item and status programs (85-91) on the built-in fixture: the task of
// a program that runs a given emitter, its particle records, the packets of
// a frame read back with their texture cell, colour and palette, and the
// resident sound table the rising sprites play from.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "asset/resident.h"
#include "battle/sound_archive.h"
#include "builtin_fixture.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/emitters_falling.h"
#include "orka_fake.h"

namespace falltest {

inline constexpr int kFirstSound = 1150;
// The player stands this far in front of the camera, so that what the
// programs draw at the player's field position lies in view.
inline constexpr int32_t kPlayerZ = 2000;
inline constexpr int kSounds = 20;

struct Played {
    uint16_t id;
    int32_t pan;
};

class FallFixture : public builtintest::BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        saved_table_ = g_GameState.sound_table_handles[0];
        saved_model_ = g_FieldFxModel6DEAE684;
        g_FieldFxModel6DEAE684 = nullptr;
        battletest::BuildSoundArchive(sounds_, kResidentSoundTableBytes, kFirstSound, kSounds);
        ArrangeInView();
        ON_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void* effect, uint32_t, int32_t pan, int32_t) {
                uint16_t id = 0;
                std::memcpy(&id, effect, 2);
                played_.push_back({id, pan});
                return 0;
            });
    }
    void TearDown() override {
        g_GameState.sound_table_handles[0] = saved_table_;
        g_FieldFxModel6DEAE684 = saved_model_;
        BuiltinFixture::TearDown();
    }

    // The fixture's arrangement with the player moved into view and the
    // resident sound table in place.
    void ArrangeInView(uint32_t seed = 12345) {
        Arrange(3, builtintest::kJoints, builtintest::kTargets, seed);
        player_.Build(builtintest::kJoints, 0, 0, kPlayerZ);
        g_GameState.sound_table_handles[0] = sounds_.data();
    }

    // One field frame as the field runs it: the camera's screen offset, the
    // depth cue (sprite quads need a depth-cue value to be drawn) and the
    // library's average-depth factors (models need them for their ordering
    // entries) in the geometry unit, then the base fixture's frame.
    void Frame() {
        g_GeomScroll.position.screenOffsetX = effectframe::kOffsetX;
        g_GeomScroll.position.screenOffsetY = effectframe::kOffsetY;
        SetGeomOffset(effectframe::kOffsetX, effectframe::kOffsetY);
        Lumo_GteCtrlWrite(27, uint32_t(-4000));
        Lumo_GteCtrlWrite(28, uint32_t(0x1400000));
        Lumo_GteCtrlWrite(29, 341);
        Lumo_GteCtrlWrite(30, 256);
        BuiltinFixture::Frame();
    }

    // The live task of `slot` that runs `emitter`, or null.
    static FieldFxTaskSlot* TaskOf(int32_t slot, FieldFxTaskCallback emitter) {
        FieldFxTaskContext& t = Tasks(slot);
        for (FieldFxTaskSlot& s : t.slots)
            if (s.id != kFieldFxFreeTask && t.table->table.callbacks[s.id] == emitter) return &s;
        return nullptr;
    }

    // The active particles of a task's list, as their records.
    template <typename T>
    static std::vector<T> Particles(const FieldFxTaskSlot* task) {
        std::vector<T> out;
        if (task == nullptr || task->end == nullptr) return out;
        const auto* list = reinterpret_cast<const FieldFxCallbackList*>(task->end);
        const auto* base = reinterpret_cast<const uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i) {
            const auto* e = reinterpret_cast<const FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride));
            if (!e->active) continue;
            T v;
            std::memcpy(&v, e + 1, sizeof v);
            out.push_back(v);
        }
        return out;
    }

    // Runs frames until `slot` is free (at most `limit`): the frames run.
    int RunToEnd(int32_t slot, int limit = 400) {
        int n = 0;
        while (!Free(slot) && n < limit) {
            Frame();
            ++n;
        }
        return n;
    }

    // The textured quads of this frame drawn with palette word `clut`.
    std::vector<packetdecode::Packet> QuadsWithClut(uint32_t clut) const {
        std::vector<packetdecode::Packet> out;
        for (const packetdecode::Packet& p : ReadPackets(0))
            if (p.textured() && p.vertices() == 4 && p.clut() == clut) out.push_back(p);
        return out;
    }

    // 150 frames of program `id` (owned by the third target for the enemy
    // programs; with `spiral` as the spiral model) folded into one value.
    uint64_t Hash150(uint32_t id, FieldTexturedModel* spiral = nullptr) {
        ArrangeInView();
        FieldActor* owner = id >= 88 ? &enemies_[2].actor : &player_.actor;
        const int32_t slot = Start(id, owner);
        g_FieldFxModel6DEAE684 = spiral;
        uint64_t h = 1469598103934665603ull;
        for (int f = 0; f < 150; ++f) {
            Frame();
            h = (h ^ TableHash()) * 1099511628211ull;
        }
        EXPECT_TRUE(GuardsIntact()) << id;
        EXPECT_TRUE(Free(slot)) << id;
        return h;
    }

    ::testing::NiceMock<fakes::OrkaMock> orka_;
    std::vector<uint8_t> sounds_;
    std::vector<Played> played_;

private:
    void* saved_table_ = nullptr;
    FieldTexturedModel* saved_model_ = nullptr;
};

}  // namespace falltest
