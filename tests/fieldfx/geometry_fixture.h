// What the effect geometry tests share: actors with a model of a few joints,
// the running owner, the player, a camera, and the Python models beside the
// tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/glow_sprites.h"
#include "fieldfx/task_runtime.h"
#include "lumo/gte.h"
#include "model_query.h"
#include "render/camera.h"
#include "render/render_object.h"

namespace geometrytest {

// A matrix as nine elements, row by row.
inline std::string Elements(const GteMatrix& m) {
    std::ostringstream o;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o << (r || c ? " " : "") << m.m[r][c];
    return o.str();
}

inline std::string Components(const GteShortVector& v) {
    return std::to_string(v.vx) + " " + std::to_string(v.vy) + " " + std::to_string(v.vz);
}

inline std::string Components(const GteVector& v) {
    return std::to_string(v.vx) + " " + std::to_string(v.vy) + " " + std::to_string(v.vz);
}

// The model's answer lines for `queries`, one each.
inline std::vector<std::string> Ask(const char* model, const std::vector<std::string>& queries) {
    std::vector<std::string> lines = testcmd::AskModelLines(std::string("tests/fieldfx/") + model, queries);
    EXPECT_EQ(lines.size(), queries.size()) << model << " answered " << lines.size() << " of " << queries.size();
    lines.resize(queries.size());
    return lines;
}

// The console's random generator, for the expected values of routines that
// draw from it.
struct ConsoleRand {
    uint32_t state;
    int32_t Next() {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7FFF);
    }
};

// An actor whose model has `joints` matrices, each a turn about y by
// 512 x (joint + 1) and a translation of its own.
struct ModelActor {
    FieldActor actor{};
    FieldActorState state{};
    RenderObjectHeader header{};
    std::vector<RenderMatrix> matrices;
    uint8_t action_state = 0;

    explicit ModelActor(int joints = 3) {
        header.part_count = uint8_t(joints);
        matrices.resize(size_t(joints > 0 ? joints : 1));
        for (size_t j = 0; j < matrices.size(); ++j) {
            GteMatrix m{};
            const GteShortVector turn{0, int16_t(512 * (j + 1)), 0, 0};
            RotMatrixYXZ(&turn, &m);
            RenderMatrix& r = matrices[j];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) r.rotation[a][b] = m.m[a][b];
            r.translation[0] = 100 + 10 * int32_t(j);
            r.translation[1] = -200 - 20 * int32_t(j);
            r.translation[2] = 300 + 30 * int32_t(j);
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = matrices.data();
        actor.state = &state;
        state.action_state = &action_state;
    }
    void At(int32_t x, int32_t y, int32_t z) {
        actor.pos_x = x * 65536;
        actor.pos_y = y * 65536;
        actor.pos_z = z * 65536;
    }
};

// Every global the routines read, back to empty around each test.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scroll_ = g_GeomScroll;
        saved_player_ = g_PlayerEntity;
        saved_owner_ = g_FieldFxOwner;
        saved_geometry_ = g_GameState.geometry_state;
        for (int i = 0; i < 4; ++i) saved_quad_[i] = g_FieldFxCellQuad[i];
        g_GeomScroll.position.matrixWords = nullptr;
        g_GeomScroll.position.projectionDistance = nullptr;
        g_PlayerEntity = nullptr;
        g_FieldFxOwner = nullptr;
        g_GameState.geometry_state = nullptr;
        g_FieldFxRandomPhaseCounter = 0;
    }
    void TearDown() override {
        g_GeomScroll = saved_scroll_;
        g_PlayerEntity = saved_player_;
        g_FieldFxOwner = saved_owner_;
        g_GameState.geometry_state = saved_geometry_;
        for (int i = 0; i < 4; ++i) g_FieldFxCellQuad[i] = saved_quad_[i];
        g_FieldFxRandomPhaseCounter = 0;
    }
    // A camera the routines must put back into the coprocessor.
    void UseCamera() {
        camera_ = GteMatrix{};
        camera_.m[0][0] = 4000;
        camera_.m[0][1] = -300;
        camera_.m[1][1] = 4096;
        camera_.m[2][2] = 3900;
        camera_.m[2][0] = 120;
        camera_.t[0] = 11;
        camera_.t[1] = -22;
        camera_.t[2] = 3333;
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&camera_);
    }
    // The coprocessor's rotation and translation registers.
    static GteMatrix Loaded() { return gte_m; }

    GteMatrix camera_{};
    GeomScrollRecord saved_scroll_{};
    FieldActor* saved_player_ = nullptr;
    FieldFxObjectPrefix* saved_owner_ = nullptr;
    void* saved_geometry_ = nullptr;
    GteShortVector saved_quad_[4]{};
};

inline bool SameMatrix(const GteMatrix& a, const GteMatrix& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return a.t[0] == b.t[0] && a.t[1] == b.t[1] && a.t[2] == b.t[2];
}

}  // namespace geometrytest
