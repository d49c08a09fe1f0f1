// A room geometry block in its loaded form, written from a description: a
// view table, animation controllers with their slots, tile position words and
// texture records, and the native layer entries after them, as the room
// loader leaves them. The fixture installs it with the ordering tables and
// the background work buffer, and puts every global it touches back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "platform/render/widescreen.h"
#include "render/background.h"
#include "render/camera.h"

namespace bgtest {

struct Tile {
    int x, y, depth;
    uint32_t tex0 = 0, tex1 = 0;  // the two texture words
};

struct Layer {
    uint32_t head = 0x02;
    uint16_t modX = 0, modY = 0;
    int16_t baseX = 0, baseY = 0, scrX = 0, scrY = 0;
    int16_t speedX = 0, speedY = 0;
    int16_t fracX = 0, fracY = 0;
    uint8_t group = 0;
    std::vector<Tile> tiles;
    int shareTilesOf = -1;  // another layer whose tile data this one uses
    int tileCount = -1;     // with shareTilesOf: how many of them (default all)
};

struct Slot {
    uint8_t entry;
    int8_t duration;
};

struct Controller {
    uint32_t flags = 0x02;
    uint8_t group = 0;
    std::vector<Slot> slots;
    int countOverride = -1;  // a slot count in the head other than slots.size()
};

struct View {
    int16_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    uint16_t width = 320, height = 224;
};

struct Room {
    std::vector<View> views = {View{}};
    std::vector<Controller> controllers;
    std::vector<Layer> layers;
    uint16_t dispSrcX = 0, dispSrcY = 0;
    uint16_t clipOffsetX = 0, clipOffsetY = 0, depthOffset = 0;
    int16_t clipMinX = -1000, clipMaxX = 1000, clipMinY = -1000, clipMaxY = 1000;
    uint16_t field26 = 0;
};

// The block's bytes (8-byte aligned storage) and where its parts lie.
struct Block {
    std::vector<uint64_t> storage;
    size_t entries = 0;
    size_t controllers = 0;
    std::vector<size_t> slots;  // per controller

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
    GeomState* header() { return reinterpret_cast<GeomState*>(bytes()); }
    GeomEntry* entry(int i) { return reinterpret_cast<GeomEntry*>(bytes() + entries) + i; }
    GeomCtrlEntry controller(int i) {
        GeomCtrlEntry c;
        std::memcpy(&c, bytes() + controllers + 16 * size_t(i), sizeof c);
        return c;
    }
    GeomAnimationSlot* slot(int ctrl, int s) {
        return reinterpret_cast<GeomAnimationSlot*>(bytes() + slots[size_t(ctrl)]) + s;
    }
};

inline size_t Align(size_t v, size_t a) { return (v + a - 1) / a * a; }

inline uint32_t PositionWord(const Tile& t) {
    return uint32_t(t.x) << 22 | (uint32_t(t.y) & 0x3FF) << 12 | (uint32_t(t.depth) & 0xFFF);
}

inline Block Build(const Room& room) {
    Block out;
    size_t at = 64;
    const size_t views = at;
    at += room.views.size() * sizeof(CameraViewport);
    at = Align(at, 4);
    out.controllers = at;
    at += room.controllers.size() * sizeof(GeomCtrlEntry);
    for (const Controller& c : room.controllers) {
        out.slots.push_back(at);
        at += (c.slots.empty() ? 1 : c.slots.size()) * sizeof(GeomAnimationSlot);
    }
    at = Align(at, 4);
    std::vector<size_t> positions, textures;
    for (const Layer& l : room.layers) {
        positions.push_back(at);
        at += l.tiles.size() * 4;
        textures.push_back(at);
        at += l.tiles.size() * 8;
    }
    out.entries = Align(at, 8);
    const size_t bytes = out.entries + room.layers.size() * sizeof(GeomEntry);
    out.storage.assign(bytes / 8, 0);
    uint8_t* b = out.bytes();

    GeomState h{};
    const uint32_t length = uint32_t(bytes);
    std::memcpy(h.pad00, &length, 4);
    h.entry_count = uint16_t(room.controllers.size());
    h.entry_count06 = uint16_t(room.layers.size());
    const uint16_t viewCount = uint16_t(room.views.size());
    std::memcpy(h.pad08 + 2, &viewCount, 2);
    h.ctrl_offset = int32_t(out.controllers);
    h.entry_offset = int32_t(out.entries);
    h.entry_offset_1C = int32_t(views);
    h.depth_offset = room.depthOffset;
    h.field26 = room.field26;
    h.clip_offset_x = room.clipOffsetX;
    h.clip_offset_y = room.clipOffsetY;
    h.disp_src_x = room.dispSrcX;
    h.disp_src_y = room.dispSrcY;
    h.clip_min_x = room.clipMinX;
    h.clip_max_x = room.clipMaxX;
    h.clip_min_y = room.clipMinY;
    h.clip_max_y = room.clipMaxY;
    std::memcpy(b, &h, sizeof h);

    for (size_t i = 0; i < room.views.size(); ++i) {
        CameraViewport v{};
        v.prefix.gpu.geom_screen = 300;
        v.prefix.gpu.rotation[0] = v.prefix.gpu.rotation[4] = v.prefix.gpu.rotation[8] = 4096;
        v.width = room.views[i].width;
        v.height = room.views[i].height;
        v.minX = room.views[i].minX;
        v.maxX = room.views[i].maxX;
        v.minY = room.views[i].minY;
        v.maxY = room.views[i].maxY;
        std::memcpy(b + views + i * sizeof v, &v, sizeof v);
    }
    for (size_t i = 0; i < room.controllers.size(); ++i) {
        const Controller& c = room.controllers[i];
        GeomCtrlEntry e{};
        const uint32_t count = c.countOverride >= 0 ? uint32_t(c.countOverride) : uint32_t(c.slots.size());
        e.head = count << 8 | c.flags;
        e.position = c.group;
        e.step = 256;
        e.slot_offset = int32_t(out.slots[i]) - int32_t(out.controllers + 16 * i);
        std::memcpy(b + out.controllers + 16 * i, &e, sizeof e);
        for (size_t s = 0; s < c.slots.size(); ++s) {
            const GeomAnimationSlot slot{c.slots[s].entry, c.slots[s].duration};
            std::memcpy(b + out.slots[i] + 2 * s, &slot, sizeof slot);
        }
    }
    for (size_t i = 0; i < room.layers.size(); ++i) {
        const Layer& l = room.layers[i];
        for (size_t t = 0; t < l.tiles.size(); ++t) {
            const uint32_t words[3] = {PositionWord(l.tiles[t]), l.tiles[t].tex0, l.tiles[t].tex1};
            std::memcpy(b + positions[i] + 4 * t, &words[0], 4);
            std::memcpy(b + textures[i] + 8 * t, &words[1], 8);
        }
        GeomEntry e{};
        e.head = l.head;
        e.anim_mod_x = l.modX;
        e.anim_mod_y = l.modY;
        e.base_x = uint16_t(l.baseX);
        e.base_y = uint16_t(l.baseY);
        e.scr_x = uint16_t(l.scrX);
        e.scr_y = uint16_t(l.scrY);
        e.bounds = GeomCoordinateBounds{-100, 100, -50, 50};
        e.speedX = l.speedX;
        e.speedY = l.speedY;
        e.field20 = l.fracX;
        e.field22 = l.fracY;
        e.group = l.group;
        const size_t source = l.shareTilesOf >= 0 ? size_t(l.shareTilesOf) : i;
        const size_t count = l.shareTilesOf >= 0
                                 ? (l.tileCount >= 0 ? size_t(l.tileCount) : room.layers[source].tiles.size())
                                 : l.tiles.size();
        e.prim_count = uint16_t(count);
        const size_t entryAt = out.entries + i * sizeof(GeomEntry);
        e.u28 = int32_t(int64_t(positions[source]) - int64_t(entryAt));
        e.u2C = int32_t(int64_t(textures[source]) - int64_t(entryAt));
        std::memcpy(b + entryAt, &e, sizeof e);
    }
    return out;
}

// Installs blocks with two cleared ordering tables and an 8 MiB background
// work buffer, and restores the globals afterwards.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scroll_ = g_GeomScroll;
        saved_geometry_ = g_GameState.geometry_state;
        saved_ordering_[0] = g_GameState.render_buffers.ordering[0];
        saved_ordering_[1] = g_GameState.render_buffers.ordering[1];
        saved_buffer_ = g_GameState.render_buffers.load_buffers[0];
        saved_slot_ = g_ActiveDrawSlot;
        saved_modes_ = g_GameStateBlock.flags;
        saved_flags_ = g_GameState.flags;
        saved_widescreen_ = widescreen;
        for (auto& ot : ordering_) ot.reset(new OT_TYPE[4096]);
        buffer_.reset(new uint8_t[kRenderBackgroundBufferBytes]);
        g_GameState.render_buffers.ordering[0] = ordering_[0].get();
        g_GameState.render_buffers.ordering[1] = ordering_[1].get();
        g_GameState.render_buffers.load_buffers[0] = buffer_.get();
        g_ActiveDrawSlot = 0;
        g_GameStateBlock.flags = 0;
        g_GameState.flags = 0;
        // The renderer's widescreen setting itself: the setting call would
        // start the platform's drawing back end inside the test process.
        widescreen = false;
        ClearTables();
    }
    void TearDown() override {
        g_GeomScroll = saved_scroll_;
        g_GameState.geometry_state = saved_geometry_;
        g_GameState.render_buffers.ordering[0] = saved_ordering_[0];
        g_GameState.render_buffers.ordering[1] = saved_ordering_[1];
        g_GameState.render_buffers.load_buffers[0] = saved_buffer_;
        g_ActiveDrawSlot = saved_slot_;
        g_GameStateBlock.flags = saved_modes_;
        g_GameState.flags = saved_flags_;
        widescreen = saved_widescreen_;
    }

    // Each entry leads to the one below it, as the frame's reverse clear
    // leaves a table (the library's own clear needs the started GPU layer).
    static void ClearTable(OT_TYPE* ot) {
        ot[0] = OT_TYPE{LUMO_OT_END, 0};
        for (int i = 1; i < 4096; ++i) ot[i] = OT_TYPE{uint64_t(reinterpret_cast<uintptr_t>(&ot[i - 1])), 0};
    }
    void ClearTables() {
        ClearTable(ordering_[0].get());
        ClearTable(ordering_[1].get());
    }

    // Installs the room and starts it as the room start does: a fresh camera
    // record, the mesh list built, every controller reset; both tables are
    // cleared.
    void Start(const Room& room) {
        block_ = Build(room);
        g_GameState.geometry_state = block_.bytes();
        ClearTables();
        Render_InitViewState(&matrix_, &distance_);
        uint8_t* end = nullptr;
        ASSERT_EQ(Render_DrawMeshList(buffer_.get(), &end), 0);
        Render_ResetAllEntries();
    }

    // One frame of the background as the field frame runs it, into the
    // current buffer's cleared ordering table.
    void Frame() {
        ClearTable(ordering_[g_ActiveDrawSlot & 1].get());
        Render_StepGroupAnimations();
        Render_ScrollEntries();
        Render_BuildMeshList();
        Render_StepFade();
        Render_ApplyScreenTint();
    }

    OT_TYPE* ot(int slot) { return ordering_[slot].get(); }
    RenderTilePacket* tile(int layer, int buffer, int i) {
        GeomEntry* e = block_.entry(layer);
        return static_cast<RenderTilePacket*>(e->u30) + buffer * e->prim_count + i;
    }
    RenderTexturePagePacket* page(int layer, int buffer, int i) {
        GeomEntry* e = block_.entry(layer);
        return static_cast<RenderTexturePagePacket*>(e->u34) + buffer * e->prim_count + i;
    }

    // The packets linked at ordering-table entry `depth` of `slot`, in
    // drawing order.
    std::vector<void*> Linked(int slot, int depth) {
        std::vector<void*> out;
        const uint64_t endOfTable = reinterpret_cast<uintptr_t>(&ot(slot)[depth - 1]);
        uint64_t next = ot(slot)[depth].tag;
        while (next != endOfTable && next != LUMO_OT_END && out.size() < 100000) {
            void* p = reinterpret_cast<void*>(uintptr_t(next));
            out.push_back(p);
            next = static_cast<P_TAG*>(p)->addr;
        }
        return out;
    }

    // Every tile linked into `slot`'s table: (depth, tile) in drawing order.
    std::vector<std::pair<int, const RenderTilePacket*>> LinkedTiles(int slot) {
        std::vector<std::pair<int, const RenderTilePacket*>> out;
        for (int d = 4095; d >= 1; --d)
            for (void* p : Linked(slot, d))
                if (static_cast<P_TAG*>(p)->len == 7) out.emplace_back(d, static_cast<const RenderTilePacket*>(p));
        return out;
    }

    Block block_;
    std::unique_ptr<OT_TYPE[]> ordering_[2];
    std::unique_ptr<uint8_t[]> buffer_;
    MATRIX matrix_{};
    int32_t distance_ = 0;

private:
    GeomScrollRecord saved_scroll_{};
    void* saved_geometry_ = nullptr;
    OT_TYPE* saved_ordering_[2] = {};
    uint8_t* saved_buffer_ = nullptr;
    int32_t saved_slot_ = 0;
    uint32_t saved_modes_ = 0, saved_flags_ = 0;
    bool saved_widescreen_ = false;
};

}  // namespace bgtest
