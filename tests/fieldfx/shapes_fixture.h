// The effect shapes on the real geometry coprocessor: a recording ordering
// table and a 57344-byte packet buffer (with guard bytes behind it) in each
// draw slot, a camera of the test's choosing, and the frame read back as the
// graphics unit receives it. Everything a case sets is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "effect_frame.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace shapestest {

using effectframe::kBufferBytes;
using effectframe::kEntries;

// A colour field of a model case: "r,g,b" or -1 for none.
inline std::string ColourField(const RenderColor* c) {
    if (c == nullptr) return "-1";
    std::ostringstream s;
    s << int(c->r) << ',' << int(c->g) << ',' << int(c->b);
    return s.str();
}

template <typename T>
std::string List(const T* v, int n) {
    std::ostringstream s;
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << int64_t(v[i]);
    return s.str();
}

class ShapesFixture : public effectframe::FrameFixture {
public:
    // The camera 1000 units behind the origin at projection distance 300.
    void SetUp() override {
        FrameFixture::SetUp();
        view_.t[2] = 1000;
        distance_ = 300;
        SetGte(160, 120, 300, -4000, 0x1400000);
    }

    void SetGte(int ofx, int ofy, int h, int dqa, int dqb) {
        ofx_ = ofx, ofy_ = ofy, h_ = h, dqa_ = dqa, dqb_ = dqb;
        SetGeomOffset(ofx, ofy);
        SetGeomScreen(h);
        Lumo_GteCtrlWrite(27, uint32_t(dqa));
        Lumo_GteCtrlWrite(28, uint32_t(dqb));
    }

    // A fresh frame: an empty table, the packet cursor at `offset`, a new
    // precise-geometry frame.
    void Begin(int32_t offset = 0) {
        ClearTables(0);
        g_DrawPacketOffset = offset;
        Lumo_PgxpNextFrame();
    }

    std::vector<packetdecode::Packet> Packets() const { return ReadPackets(0); }

    // The frame as the model answers it: the offset, then every packet.
    std::string Answer() const {
        std::ostringstream s;
        s << "off=" << g_DrawPacketOffset;
        for (const packetdecode::Packet& p : Packets()) {
            s << " ;";
            for (int64_t v : packetdecode::Flatten(p, buffers_[0].data())) s << ' ' << v;
        }
        return s.str();
    }


    // The coprocessor's state and the sprite parameters' depth as model
    // fields.
    std::string GteFields() const {
        std::ostringstream s;
        s << "ofx=" << ofx_ << " ofy=" << ofy_ << " h=" << h_ << " dqa=" << dqa_ << " dqb=" << dqb_
          << " depth=" << g_FieldFxSpriteParams.depth << " off=" << g_DrawPacketOffset;
        return s.str();
    }
    std::string CameraFields() const {
        return "cam=" + List(&view_.m[0][0], 9) + " camt=" + List(view_.t, 3);
    }
    // The matrix (rows) and translation the shared placement loads for a
    // shape.
    struct Placement {
        int32_t m[9];
        int32_t t[3];
    };
    static Placement Placed(const GteShortVector* position, const GteRotation* rotation, const GteVector* scale,
                            bool compose) {
        EXPECT_TRUE(FieldFx_PlaceLocalShape(position, rotation, scale, compose));
        Placement p{};
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t w = Lumo_GteCtrlRead(k);
            p.m[2 * k] = int16_t(w & 0xFFFF);
            p.m[2 * k + 1] = int16_t(w >> 16);
        }
        p.m[8] = int16_t(Lumo_GteCtrlRead(4) & 0xFFFF);
        for (unsigned k = 0; k < 3; ++k) p.t[k] = int32_t(Lumo_GteCtrlRead(5 + k));
        return p;
    }
    static std::string PlacedFields(const GteShortVector* position, const GteRotation* rotation, const GteVector* scale,
                                    bool compose) {
        const Placement p = Placed(position, rotation, scale, compose);
        return "place=" + List(p.m, 9) + " placet=" + List(p.t, 3);
    }
    // Where the screen shows the point `m` x v / 4096 + t, in double.
    void ProjectDouble(const int32_t m[9], const int32_t t[3], double vx, double vy, double vz, double* x,
                       double* y) const {
        double f[3];
        for (int i = 0; i < 3; ++i) f[i] = (m[3 * i] * vx + m[3 * i + 1] * vy + m[3 * i + 2] * vz) / 4096.0 + t[i];
        *x = ofx_ + f[0] * h_ / f[2];
        *y = ofy_ + f[1] * h_ / f[2];
    }
    Placement Camera() const {
        Placement p{};
        for (int i = 0; i < 9; ++i) p.m[i] = view_.m[i / 3][i % 3];
        for (int i = 0; i < 3; ++i) p.t[i] = view_.t[i];
        return p;
    }

    // A camera turned by random angles, looking at the origin from 600 to
    // 4000 units away; a random screen and depth cue, one case in eight with
    // a depth cue of 0 everywhere (MAC0 0).
    void RandomView(std::mt19937& gen) {
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        const SVECTOR angles{int16_t(in(-4096, 4096)), int16_t(in(-4096, 4096)), int16_t(in(-4096, 4096)), 0};
        RotMatrixYXZ(&angles, &view_);
        view_.t[0] = in(-300, 300);
        view_.t[1] = in(-300, 300);
        view_.t[2] = in(600, 4000);
        const bool no_cue = in(0, 7) == 0;
        SetGte(in(0, 7) == 0 ? in(0, 320) : 160, in(0, 7) == 0 ? in(0, 240) : 120, in(150, 700),
               no_cue ? 0 : in(-8000, 0), no_cue ? 0 : in(0, 0x2000000));
    }

    int ofx_ = 160, ofy_ = 120, h_ = 300, dqa_ = 0, dqb_ = 0;
};

}  // namespace shapestest
