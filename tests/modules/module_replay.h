// What the small modules' replay tests share: the attack world with the
// parts of a frame line every model prints ("f F t IDS h HIT c COUNTER s
// SOUNDS"), a walk over the live particles, the run's reset and end, and
// the line-for-line comparison with the model's answer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "attack_world.h"

namespace modulestest {

class ModuleReplayWorld : public roomlibtest::AttackWorld {
protected:
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        AttackWorld::TearDown();
    }

    // A run's start: the owner held by nothing, its action byte 1, no
    // sounds or hits yet, frame 0, the generator seeded.
    void BeginRun(uint32_t seed) {
        owner_state_.core_flags = 0;
        action_byte_ = 1;
        owner_.mode = 2;
        sounds_.clear();
        hits_.clear();
        frame_ = 0;
        Lumo_Srand(seed);
    }
    // A run's end: the process stopped if it still runs, its slot freed.
    void EndRun() {
        if (Running()) Op(roomlibtest::kOpStop, {slot_});
        Frame();
        Frame();
    }

    // A value a smoke run sends: 0, a small one, an angle or a wild one.
    template <typename Pick>
    static int32_t SmokeValue(Pick& pick) {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return pick(-8, 8);
        case 2: return pick(0, 4096);
        default: return pick(-40000, 40000);
        }
    }

    // A smoke run's frames after its launch: up to `frames` frames, each with
    // a random send one time in 31 (command 0 to 2, three `value()`s),
    // `each()` and the player a step further along (dx, dz) from (px, pz);
    // the owner's action byte only ever 1, 2 or 4, hits at least `gap`
    // frames apart; the process stopped and its slot freed after.
    template <typename Pick, typename Value, typename Each>
    void SmokeFrames(Pick& pick, Value& value, int32_t px, int32_t pz, int32_t dx, int32_t dz, int32_t gap,
                     Each each, int32_t frames = 400) {
        for (int i = 0; i < frames && Running(); ++i) {
            if (pick(0, 30) == 0) Op(roomlibtest::kOpSend, {slot_, pick(0, 2), value(), value(), value()});
            each();
            PlacePlayer(px, pz);
            px += dx;
            pz += dz;
            Step();
            ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4) << int(action_byte_);
        }
        for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], gap);
        if (Running()) Op(roomlibtest::kOpStop, {slot_});
        Frame();
        Frame();
    }

    // "f F t IDS h HIT c COUNTER s SOUNDS" of frame f, the sounds without
    // those in `skip` (the owner's positioned sounds, which go another way).
    std::string LineHead(int32_t f, std::initializer_list<int32_t> skip = {}) {
        std::string ids, sounds;
        for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id != kFieldFxFreeTask) ids += (ids.empty() ? "" : ",") + std::to_string(s.id);
        for (const roomlibtest::SoundSent& s : sounds_) {
            if (s.frame != f || std::find(skip.begin(), skip.end(), s.id) != skip.end()) continue;
            sounds += (sounds.empty() ? "" : ",") + std::to_string(s.id);
        }
        std::ostringstream line;
        line << "f " << f << " t " << (ids.empty() ? "-" : ids) << " h "
             << (!hits_.empty() && hits_.back() == f ? 1 : 0) << " c " << Counter() << " s "
             << (sounds.empty() ? "-" : sounds);
        return line.str();
    }

    // The live particles in task and record order, each as `describe`
    // (task id, its data) tells, joined by blanks.
    template <typename Describe>
    std::string EachParticle(Describe describe) {
        std::string out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
            for (int32_t i = 0; i < list->count; ++i) {
                auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                if (!e->active) continue;
                out += (out.empty() ? "" : " ") + describe(s.id, static_cast<const void*>(e + 1));
            }
        }
        return out;
    }

    // The C++ run's lines against the model's from line `at` on, trailing
    // blanks aside; `at` moves past them.
    static void ExpectModelLines(const std::vector<std::string>& model, size_t& at,
                                 const std::vector<std::string>& cpp) {
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        for (const std::string& line : cpp) {
            ASSERT_LT(at, model.size());
            ASSERT_EQ(trim(line), trim(model[at])) << "model line " << at;
            ++at;
        }
    }
};

}  // namespace modulestest
