// The room attack programs' world: FxWorld with an owner of many joints, a
// player with a model, a floor polygon, a drawing stage, a room archive that
// holds (or lacks) the attacks' sounds and models, and a record of every
// sound sent and every hit counted, frame by frame.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "asset/data_block.h"
#include "fake_support.h"
#include "field/collision.h"
#include "fx_world.h"
#include "orka_fake.h"
#include "room_lib/room_attack.h"

namespace roomlibtest {

// A room archive of the loaded size: table sounds (list 44) by id and
// effect models (list 8) by key. Each sound's first byte is its id's low
// byte, so a recorded start tells which sound it was.
class AttackArchive {
public:
    AttackArchive() : bytes_(kLoadedSceneArchiveBytes, 0) { Put32(4, 64); }

    void Sounds(const std::vector<int32_t>& ids) {
        std::vector<std::array<uint32_t, 3>> records;
        uint32_t at = 0x8000;
        for (int32_t id : ids) {
            records.push_back({8, at, uint32_t(id) << 16});
            bytes_[at] = uint8_t(id);
            bytes_[at + 1] = uint8_t(id >> 8);
            Put32(at + 4, 0xFFFFFFFFu);
            at += 16;
        }
        List(DATA_BLOCK_SAMPLES, records);
    }
    void Models(const std::vector<uint32_t>& keys) {
        std::vector<std::array<uint32_t, 3>> records;
        uint32_t at = 0x10000;
        for (uint32_t key : keys) {
            records.push_back({0x400, at, key});
            at += 0x400;
        }
        List(DATA_BLOCK_KEYED, records);
    }
    void* data() { return bytes_.data(); }

private:
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
    void List(uint32_t dir, const std::vector<std::array<uint32_t, 3>>& records) {
        Put32(64 + dir, uint32_t(records.size()) << 22 | next_);
        for (const auto& r : records) {
            Put32(next_, r[0]);
            Put32(next_ + 4, r[1]);
            Put32(next_ + 8, r[2]);
            next_ += 12;
        }
    }
    std::vector<uint8_t> bytes_;
    uint32_t next_ = 128;
};

// Every sound start the driver got, with the handle it gave back.
struct SoundSent {
    int32_t id;
    uint32_t tag;
    int32_t frame;
    int32_t handle;
};

// An owner model of many parts: joint k at JointPoint(k), turned by nothing.
inline constexpr int kAttackJoints = 33;
struct AttackModel {
    RenderObjectHeader header{};
    RenderMatrix joints[kAttackJoints]{};
    static std::array<int32_t, 3> JointPoint(int k) { return {1200 + 10 * k, -300 - 20 * k, -2400 + 15 * k}; }
    void Attach(FieldActor& actor, int parts) {
        header.part_count = uint16_t(parts);
        for (int k = 0; k < kAttackJoints; ++k) {
            joints[k] = RenderMatrix{};
            for (int i = 0; i < 3; ++i) joints[k].rotation[i][i] = 4096;
            const auto p = JointPoint(k);
            for (int i = 0; i < 3; ++i) joints[k].translation[i] = p[i];
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
    }
};

class AttackWorld : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        stage_.emplace();
        owner_model_.Attach(owner_, kAttackJoints);
        action_byte_ = 1;
        owner_state_.action_state = &action_byte_;
        player_model_.header.part_count = 1;
        player_.render_object.header = &player_model_.header;
        player_.render_object.matrices = player_model_.joints;
        PlacePlayer(-700, 900);
        SetPolygon({{-3000, -3000}, {3000, -3000}, {3000, 3000}, {-3000, 3000}});
        g_GameState.loaded_scene_archive = nullptr;
        fakes::CallLog().clear();
        EXPECT_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillRepeatedly([this](void* e, uint32_t tag, int32_t, int32_t) {
                const auto* b = static_cast<const uint8_t*>(e);
                const int32_t handle = next_handle_++;
                sounds_.push_back({b[0] | b[1] << 8, tag, frame_, handle});
                return handle;
            });
    }
    void TearDown() override {
        g_FloorPolygonVertices = nullptr;
        g_FloorPolygonVertexCount = 0;
        stage_.reset();
        FxWorld::TearDown();
    }

    void PlacePlayer(int32_t x, int32_t z) {
        player_.pos_x = x << 16;
        player_.pos_y = kFloorY << 16;
        player_.pos_z = z << 16;
        player_model_.joints[0].translation[0] = x;
        player_model_.joints[0].translation[1] = kFloorY - 200;
        player_model_.joints[0].translation[2] = z;
    }

    void SetPolygon(const std::vector<std::pair<int16_t, int16_t>>& corners) {
        polygon_.clear();
        for (const auto& [x, z] : corners) polygon_.push_back(PolygonVertex{0, x, 0, z});
        g_FloorPolygonVertices = polygon_.empty() ? nullptr : polygon_.data();
        g_FloorPolygonVertexCount = int32_t(polygon_.size());
    }

    void UseArchive() { g_GameState.loaded_scene_archive = archive_.data(); }

    // Binds and starts `program` owned by the owner; sends `args` when given.
    int32_t Launch(const FieldFxTaskProgram* program, std::vector<int32_t> args = {}, uint32_t id = 140) {
        BindProgram(id, program);
        g_CurrentEntity = &owner_;
        const int32_t slot = Start(id);
        EXPECT_GE(slot, 0);
        if (!args.empty()) {
            args.resize(4, 0);
            Op(kOpSend, {slot, args[0], args[1], args[2], args[3]});
        }
        slot_ = slot;
        return slot;
    }

    FieldFxTaskOwner* Owner() { return reinterpret_cast<FieldFxTaskOwner*>(Slot(slot_)); }
    // The process is live until its slot is being ended or freed.
    bool Running() {
        const uint8_t state = Slot(slot_)->state;
        return state == PM_STATE_NEW || state == PM_STATE_RUNNING;
    }

    // One frame; records a hit when the player's flag went up.
    void Step() {
        player_state_.flags &= ~0x4000;
        Frame();
        if (player_state_.flags & 0x4000) hits_.push_back(frame_);
        ++frame_;
    }
    // Runs until the process ends or `limit` frames: the frames run.
    int32_t RunToEnd(int32_t limit = 600) {
        for (int32_t i = 0; i < limit; ++i) {
            if (!Running()) return i;
            Step();
        }
        return limit;
    }
    uint32_t Counter() const { return (owner_state_.core_flags >> 24) & 0x3F; }

    // Live tasks and live particles of each task.
    int32_t LiveTasks() { return Owner()->tasks.count; }
    template <typename T>
    std::vector<T*> Particles(int task = -1) {
        std::vector<T*> out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
            if (task >= 0 && s.id != task) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof(FieldFxCallbackList);
            for (int32_t i = 0; i < list->count; ++i) {
                auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                if (e->active) out.push_back(reinterpret_cast<T*>(e + 1));
            }
        }
        return out;
    }
    std::vector<int32_t> SoundIds() const {
        std::vector<int32_t> out;
        for (const SoundSent& s : sounds_) out.push_back(s.id);
        return out;
    }
    std::vector<std::string> Stops() const {
        std::vector<std::string> out;
        for (const std::string& s : fakes::CallLog())
            if (s.rfind("Orka_Cmd_21", 0) == 0) out.push_back(s);
        return out;
    }

    fakes::OrkaMock orka_;
    AttackArchive archive_;
    AttackModel owner_model_;
    AttackModel player_model_;
    std::optional<DrawStage> stage_;
    std::vector<PolygonVertex> polygon_;
    uint8_t action_byte_ = 1;
    int32_t slot_ = -1;
    int32_t frame_ = 0;
    int32_t next_handle_ = 0x400;
    std::vector<int32_t> hits_;
    std::vector<SoundSent> sounds_;
};

}  // namespace roomlibtest
