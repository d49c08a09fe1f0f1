// The object-script effect classes in FxWorld: a square effect floor
// polygon, a room archive that holds or lacks the classes' effect models and
// texture sheets, an owner whose battle action has been acknowledged (action
// byte 2) so that its hits connect, a 24-part model for it when a test wants
// every joint the classes name, and a draw stage.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "field/collision.h"
#include "fx_world.h"
#include "room_lib/room_fx.h"

// The glow orb's module state the tests read.
extern GteMatrix g_RoomGlowOrbOrigin;

namespace roomlibtest {

// The effect floor polygon: the square (-kFxFloorHalf, -kFxFloorHalf) to
// (kFxFloorHalf, kFxFloorHalf).
inline constexpr int16_t kFxFloorHalf = 4000;

// A room archive of the loaded room's size: a keyed list of effect models.
class FxRoomArchive {
public:
    explicit FxRoomArchive(const std::vector<uint32_t>& model_keys) : bytes_(kLoadedSceneArchiveBytes, 0) {
        constexpr uint32_t kDirectory = 16, kList = 64;
        Put32(4, kDirectory);
        Put32(kDirectory + 8, uint32_t(model_keys.size()) << 22 | kList);
        uint32_t at = kList + 12 * uint32_t(model_keys.size());
        for (size_t i = 0; i < model_keys.size(); ++i) {
            const uint32_t record = kList + 12 * uint32_t(i);
            // A model without faces and with one colour: header, colour.
            Put32(record, 20);
            Put32(record + 4, at);
            Put32(record + 8, model_keys[i]);
            Put16(at + 8, 16);  // colour table offset
            Put16(at + 10, 1);  // colours
            Put32(at + 16, 0x00808080);
            at += 20;
        }
    }
    void Install() { g_GameState.loaded_scene_archive = bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }

private:
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
    std::vector<uint8_t> bytes_;
};

// Every effect model key the library's classes look up.
inline const std::vector<uint32_t> kFxModelKeys = {0x118704, 0x498704, 0xCB8704};

// A model of 24 parts: part k at BigModel::Point(k), unrotated.
inline constexpr int kBigJoints = 24;
struct BigModel {
    RenderObjectHeader header{};
    RenderMatrix joints[kBigJoints]{};
    static std::array<int32_t, 3> Point(int k) { return {1200 + 10 * k, -300 - 20 * k, -2400 + 15 * k}; }
    void Attach(FieldActor& actor, int parts) {
        header.part_count = uint16_t(parts);
        for (int k = 0; k < kBigJoints; ++k) {
            joints[k] = RenderMatrix{};
            for (int i = 0; i < 3; ++i) joints[k].rotation[i][i] = 4096;
            const auto p = Point(k);
            for (int i = 0; i < 3; ++i) joints[k].translation[i] = p[i];
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
    }
};

class FxClassWorld : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        saved_polygon_ = g_FloorPolygonVertices;
        saved_polygon_count_ = g_FloorPolygonVertexCount;
        saved_archive_ = g_GameState.loaded_scene_archive;
        const int16_t h = kFxFloorHalf;
        const int16_t corners[4][2] = {{int16_t(-h), int16_t(-h)}, {h, int16_t(-h)}, {h, h}, {int16_t(-h), h}};
        for (int i = 0; i < 4; ++i) polygon_[i] = PolygonVertex{0, corners[i][0], 0, corners[i][1]};
        g_FloorPolygonVertices = polygon_;
        g_FloorPolygonVertexCount = 4;
        archive_.Install();
        action_ = 2;
        owner_state_.action_state = &action_;
        // The player far from everything until a test moves it.
        PlacePlayer(-3900, -3900);
        player_.render_object.hit_cylinder.radius = 50;
    }
    void TearDown() override {
        g_FloorPolygonVertices = saved_polygon_;
        g_FloorPolygonVertexCount = saved_polygon_count_;
        g_GameState.loaded_scene_archive = saved_archive_;
        FxWorld::TearDown();
    }

    void PlacePlayer(int32_t x, int32_t z) {
        player_.pos_x = int32_t(uint32_t(x) << 16);
        player_.pos_y = int32_t(uint32_t(kFloorY) << 16);
        player_.pos_z = int32_t(uint32_t(z) << 16);
    }
    // Installs an archive without any model.
    void DropModels() {
        archive_ = FxRoomArchive({});
        archive_.Install();
    }
    void UseBigModel(int parts) { big_.Attach(owner_, parts); }

    // Class `table` bound to id 20 and started by the owner; the slot.
    int32_t StartClass(const PmCommand* table) {
        RoomLib_ResetTableState(table);
        Bind(kClassId, table);
        slot_ = Start(kClassId);
        return slot_;
    }
    void Send(int32_t index, int32_t value) { Op(kOpSend, {slot_, index, value, 0, 0}); }
    FieldFxObject* Object() { return reinterpret_cast<FieldFxObject*>(Slot(slot_)); }
    bool Running() { return Slot(slot_)->state != PM_STATE_END_REQUESTED && Slot(slot_)->state != 0; }
    // Live slots by handler id.
    std::vector<int> Live() {
        std::vector<int> ids;
        for (const FieldFxSlot& s : Object()->slots)
            if (s.flag != FIELDFX_SLOT_FREE) ids.push_back(s.handler_id);
        return ids;
    }
    int Count(int id) {
        int n = 0;
        for (int h : Live()) n += h == id;
        return n;
    }
    // True once the owner's attack connected since the last call.
    bool TakeHit() {
        const bool hit = (owner_state_.core_flags & 0x80000000u) != 0;
        owner_state_.core_flags &= ~0x80000000u;
        player_state_.flags &= ~0x4000u;
        return hit;
    }

    // Runs frames until the class closes or `limit` frames have passed: the
    // frame (0 = the first) in which it closed, or -1. `hit_frames` gets
    // the frames in which the player was hit.
    int RunUntilClosed(int limit, std::vector<int>* hit_frames = nullptr) {
        for (int f = 0; f < limit; ++f) {
            Frame();
            if ((player_state_.flags & 0x4000) != 0) {
                if (hit_frames != nullptr) hit_frames->push_back(f);
                player_state_.flags &= ~0x4000;
            }
            if (!Running()) return f;
        }
        return -1;
    }

    // Adds to starts[id] the slots that started since the last call: taken
    // from free, or begun again (a counter that did not go on by one).
    void CountStarts(int* starts) {
        const FieldFxObject* o = Object();
        for (int i = 0; i < kFieldFxObjectSlots; ++i) {
            const FieldFxSlot& s = o->slots[i];
            const FieldFxSlot& was = seen_[i];
            const bool live = s.flag != FIELDFX_SLOT_FREE;
            if (live && (was.flag == FIELDFX_SLOT_FREE || s.counter != was.counter + 1 ||
                         s.handler_id != was.handler_id))
                ++starts[s.handler_id];
            seen_[i] = s;
        }
    }

    static constexpr uint32_t kClassId = 20;
    int32_t slot_ = -1;
    uint8_t action_ = 2;
    PolygonVertex polygon_[4]{};
    FxRoomArchive archive_{kFxModelKeys};
    BigModel big_;
    DrawStage stage_;
    FieldFxSlot seen_[kFieldFxObjectSlots]{};

private:
    PolygonVertex* saved_polygon_ = nullptr;
    int32_t saved_polygon_count_ = 0;
    void* saved_archive_ = nullptr;
};

}  // namespace roomlibtest
