// A room for the camera's tests: a geometry block with a view table and
// background layers, the camera started over it, and every global the camera
// reads or writes saved and put back.
//
// The plain view looks straight ahead from 1000 units with distance 1000, so
// the geometry unit puts the world point (x, y, 0) at (x + 160, y + 112).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/background.h"
#include "render/camera.h"

namespace camtest {

struct TestView {
    uint16_t h;
    int16_t rotation[9];
    int32_t t[3];
    uint16_t width, height;
};

inline constexpr TestView kPlainView = {1000, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 1000}, 640, 480};

// A room geometry block: the views at byte 64, then one layer entry per count
// in `layer_prims` (no tile data: only the counts matter here).
inline std::vector<uint64_t> RoomBlock(const std::vector<TestView>& views,
                                       const std::vector<uint16_t>& layer_prims = {}) {
    const size_t table = 64;
    const size_t layers = table + views.size() * sizeof(CameraViewport);
    const size_t bytes = layers + layer_prims.size() * sizeof(GeomEntry);
    std::vector<uint64_t> storage((bytes + 7) / 8, 0);
    auto* b = reinterpret_cast<uint8_t*>(storage.data());
    GeomState h{};
    const uint32_t length = uint32_t(bytes);
    std::memcpy(h.pad00, &length, sizeof length);
    const uint16_t count = uint16_t(views.size());
    std::memcpy(h.pad08 + 2, &count, sizeof count);
    h.entry_offset_1C = int32_t(table);
    h.entry_offset = int32_t(layers);
    h.entry_count06 = uint16_t(layer_prims.size());
    std::memcpy(b, &h, sizeof h);
    for (size_t i = 0; i < views.size(); ++i) {
        CameraViewport v{};
        v.prefix.gpu.geom_screen = views[i].h;
        for (int k = 0; k < 9; ++k) v.prefix.gpu.rotation[k] = uint16_t(views[i].rotation[k]);
        v.prefix.gpu.word14 = views[i].t[0];
        v.prefix.gpu.word18 = views[i].t[1];
        v.prefix.gpu.word1C = views[i].t[2];
        v.width = views[i].width;
        v.height = views[i].height;
        std::memcpy(b + table + i * sizeof v, &v, sizeof v);
    }
    for (size_t i = 0; i < layer_prims.size(); ++i) {
        GeomEntry e{};
        e.prim_count = layer_prims[i];
        std::memcpy(b + layers + i * sizeof e, &e, sizeof e);
    }
    return storage;
}

// A 16.16 world point from whole units.
inline void Point(int32_t out[3], int32_t x, int32_t y, int32_t z) {
    out[0] = x * 65536;
    out[1] = y * 65536;
    out[2] = z * 65536;
}

class CameraRoom : public ::testing::Test {
protected:
    void SetUp() override {
        scroll_ = g_GeomScroll;
        scratch_ = g_EntityRenderScratch;
        geometry_ = g_GameState.geometry_state;
        buffer_ = g_GameState.render_buffers.load_buffers[0];
        player_ = g_PlayerEntity;
        lock_ = g_FieldMoveLock;
        pad_ = g_PadPackets[0];
        gte_m_ = gte_m;
        gte_ofx_ = gte_ofx;
        gte_ofy_ = gte_ofy;
        gte_h_ = gte_h;
    }
    void TearDown() override {
        g_GeomScroll = scroll_;
        g_EntityRenderScratch = scratch_;
        g_GameState.geometry_state = geometry_;
        g_GameState.render_buffers.load_buffers[0] = buffer_;
        g_PlayerEntity = player_;
        g_FieldMoveLock = lock_;
        g_PadPackets[0] = pad_;
        gte_m = gte_m_;
        gte_ofx = gte_ofx_;
        gte_ofy = gte_ofy_;
        gte_h = gte_h_;
    }

    // The room's views installed and the camera started on view 0 with the
    // bounds given (x and y), as room start leaves it: active, a cut pending.
    void Start(const std::vector<TestView>& views, int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y) {
        block_ = RoomBlock(views);
        g_GameState.geometry_state = block_.data();
        Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
        Render_LoadGeomState(0);
        SetBounds(min_x, max_x, min_y, max_y);
    }
    static void SetBounds(int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y) {
        GeomScrollCoordinates& c = g_GeomScroll.position;
        c.boundsMinX = min_x;
        c.boundsMaxX = max_x;
        c.boundsMinY = min_y;
        c.boundsMaxY = max_y;
    }
    // One frame of the follow of world point (x, y, z), as the field engine
    // and the layer scroller leave it: the cut flag is consumed.
    static int32_t Follow(int32_t x, int32_t y, int32_t z = 0) {
        int32_t p[3];
        Point(p, x, y, z);
        const int32_t r = Render_SetViewport(p);
        g_GeomScroll.flags &= ~0x80;
        return r;
    }

    std::vector<uint64_t> block_;

private:
    GeomScrollRecord scroll_{};
    EntityRenderScratch scratch_{};
    void* geometry_ = nullptr;
    uint8_t* buffer_ = nullptr;
    FieldActor* player_ = nullptr;
    uint32_t lock_ = 0;
    PadPacket pad_{};
    MATRIX gte_m_{};
    int32_t gte_ofx_ = 0, gte_ofy_ = 0;
    uint16_t gte_h_ = 0;
};

}  // namespace camtest
