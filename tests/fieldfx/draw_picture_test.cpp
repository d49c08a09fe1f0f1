// One frame of points, halos, glow lines, a trail, a ring band, a star fan and
// a tint over a filled video memory, drawn from the recording ordering table
// by the software rasterizer, equals the drawing model's packets drawn by the
// reference rasterizer.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "draw_fixture.h"
#include "packet_raster.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "scratch_dir.h"

namespace drawtest {
namespace {

constexpr int kVramW = 1024, kVramH = 512;

class DrawPicture : public DrawFixture {
protected:
    // One text line per draw call, in the order of the draws; Reference feeds them to the model on
    // standard input, so each draw in the test needs its line here.
    std::vector<std::string> calls_;

    // The first number is 1 for a null colour and 0 for a given one; the zeros keep a colour four
    // numbers long either way, so later arguments keep their places.
    static std::string Colour(const RenderColor* c) {
        return c == nullptr ? Args({1, 0, 0, 0}) : Args({0, c->r, c->g, c->b});
    }

    std::vector<uint16_t> Rasterize(const std::vector<uint16_t>& textures) const {
        return packetraster::Rasterize(Read(), textures);
    }

    // Passes the textures and call lines to the model through scratch files and reads its picture
    // back. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<uint16_t> Reference(const std::vector<uint16_t>& textures) const {
        std::string tool;
        EXPECT_TRUE(testcmd::SourceTool("tests/fieldfx/draw_model.py", &tool));
        const testenv::ScratchDir dir("vn-draw-picture");
        EXPECT_TRUE(dir.ok());
        const std::string in = dir / "textures.vram", calls = dir / "calls.txt", out = dir / "picture.vram";
        {
            // Both streams close at the end of this block, which flushes them before the model
            // opens the files.
            std::ofstream t(in, std::ios::binary);
            t.write(reinterpret_cast<const char*>(textures.data()), std::streamsize(textures.size() * 2));
            std::ofstream c(calls);
            for (const std::string& q : calls_) c << q << '\n';
        }
        const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " picture " +
                                                testcmd::Quote(in) + " " + testcmd::Quote(out) + " < " +
                                                testcmd::Quote(calls));
        EXPECT_TRUE(testcmd::Succeeded(o)) << o.output;
        std::ifstream r(out, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
        // A failed model run leaves no picture: an empty result fails the
        // comparison instead of copying from nowhere.
        std::vector<uint16_t> vram(bytes.size() / 2);
        // An odd last byte is dropped: 5 bytes give 2 words, and 4 bytes are copied.
        if (!vram.empty()) std::memcpy(vram.data(), bytes.data(), vram.size() * 2);
        return vram;
    }
};

TEST_F(DrawPicture, EveryRoutineDrawsAsTheModelsPackets) {
    // Video memory full of noise: the effect pages at (832, 256) and
    // (896, 256), their palettes and the picture the effects blend with.
    std::mt19937 rng(56);
    std::vector<uint16_t> textures(size_t(kVramW) * kVramH);
    // Keeps the low 16 bits of each number; the seed is fixed and the standard fixes mt19937's
    // sequence, so the noise is the same on every run.
    for (uint16_t& t : textures) t = uint16_t(rng());

    MATRIX current = Identity();
    // Angles count 4096 to a full turn, so -250 is about -22 degrees.
    const SVECTOR turn{100, -250, 60, 0};
    RotMatrixYXZ(&turn, &current);
    current.t[2] = 200;
    view_ = Identity();
    const SVECTOR look{-80, 150, 0, 0};
    RotMatrixYXZ(&look, &view_);
    view_.t[1] = 20;
    view_.t[2] = 300;
    SetGeomScreen(kDistance);
    g_FieldFxSpriteParams.depth = 2;
    NewFrame();

    const RenderColor warm{250, 160, 40}, cold{30, 120, 255}, grey{128, 128, 128};
    // Loads `current` again before reading the control words, because an earlier draw may have
    // left another matrix. The draw must follow its line directly, so that it starts from the
    // recorded state.
    auto now = [&](const char* name) {
        SetCurrent(current);
        return Prefix(name, ControlWords());
    };
    // The tint first, at a deep entry, so everything else lands on it.
    calls_.push_back(now("tint") + Colour(&cold) + Args({40, 1, 3000}));
    FieldFx_DrawScreenTint(&cold, 40, 1, 3000);
    const struct {
        GteShortVector at;
        int mode;
    } points[] = {{{-200, -100, 900, 0}, 255}, {{-150, -90, 950, 0}, 0}, {{-100, -80, 800, 0}, 2}};
    for (const auto& p : points) {
        calls_.push_back(now("point") + Args(p.at) + Colour(&warm) + Args({128, p.mode}));
        FieldFx_DrawPointTile(&p.at, &warm, 128, p.mode);
        calls_.push_back(now("halo") + Args(p.at) + Colour(&cold) + Args({120, p.mode}));
        FieldFx_DrawHaloedPoint(&p.at, &cold, 120, p.mode);
    }
    calls_.push_back(now("orbit") + Args({300, 700}) + Colour(&warm) + Args({128}));
    FieldFx_DrawOrbitPoint(300, 700, &warm, 128);

    const GteShortVector a{-300, 100, 1000, 0}, b{250, -60, 1400, 0}, c{40, 200, 700, 0};
    for (int mode : {1, 255, 2}) {
        // Mode 255 runs towards the camera, from z 1000 to 700; the other two run away from it, to
        // 1400.
        const GteShortVector& to = mode == 255 ? c : b;
        calls_.push_back(now("glow") + Args(a) + Args(to) + Colour(&warm) + Colour(&cold) + Args({128, 100, mode}));
        FieldFx_DrawGlowLine(&a, &to, &warm, &cold, 128, 100, mode);
    }

    std::vector<FieldTrailPair> history(6);
    for (int i = 0; i < 6; ++i) {
        history[size_t(i)].head = {int16_t(-200 + 60 * i), int16_t(-40 + 10 * i), int16_t(700 + 40 * i), 1};
        history[size_t(i)].tail = {int16_t(-200 + 60 * i), int16_t(40 + 10 * i), int16_t(700 + 40 * i), 1};
    }
    {
        const GteShortVector head{-260, -50, 680, 0}, tail{-260, 30, 680, 0};
        std::vector<uint32_t> ctrl = (SetCurrent(current), ControlWords());
        const std::vector<uint32_t> camera = MatrixWords(view_);
        // The trail is projected with the camera, not with `current`, so the camera's rotation and
        // translation replace the leading control words in the model's line. The geometry unit
        // itself still holds `current` when the trail is drawn.
        for (size_t i = 0; i < camera.size(); ++i) ctrl[i] = camera[i];
        std::string q = Prefix("trail", ctrl) + Args({0}) + Args(head) + Args(tail) + Args({5}) + Colour(&warm) +
                        Colour(&cold) + Args({128, 0});
        for (const FieldTrailPair& p : history)
            q += Args({p.head.vx, p.head.vy, p.head.vz, p.head.pad, p.tail.vx, p.tail.vy, p.tail.vz, p.tail.pad});
        calls_.push_back(q);
        FieldFx_DrawHistoryTrail(&head, &tail, 5, &warm, &cold, 128, history.data(), 0);
    }

    const GteShortVector centre{60, -40, 900, 0};
    // The last number is the composed flag: 1 for `composed`, 0 for `flat`.
    const GteRotation composed{300, 0, 100, 1}, flat{0, 0, 400, 0};
    const struct {
        bool ring;
        const GteRotation* rotation;
        int a, b, segments, mode;
    } shapes[] = {{true, &composed, 80, 220, 24, 1}, {true, nullptr, 20, 60, 4, 255}, {false, &flat, 180, 70, 10, 3},
                  {false, nullptr, 90, 40, 7, 2}};
    for (const auto& s : shapes) {
        SetCurrent(current);
        const GteVector scale{5000, 3500, 4096, 0};
        // Places the shape only to record the resulting control words for the model. `current` is
        // then loaded again, so that the draw does its own placement from the same start. A scale
        // of 4096 is one, so 5000 stretches x by about 1.22.
        ASSERT_TRUE(FieldFx_PlaceLocalShape(&centre, s.rotation, &scale, s.rotation != nullptr && s.rotation->pad != 0));
        calls_.push_back(Prefix(s.ring ? "ring" : "star", ControlWords()) + Args({s.a, s.b, s.segments}) +
                         Colour(&warm) + Colour(s.mode == 2 ? &grey : nullptr) + Args({110, s.mode}));
        SetCurrent(current);
        if (s.ring) {
            FieldFx_DrawRingBand(&centre, s.a, s.b, s.segments, s.rotation, 5000, 3500, &warm,
                                 s.mode == 2 ? &grey : nullptr, 110, s.mode);
        } else {
            FieldFx_DrawStarFan(&centre, s.a, s.b, s.segments, s.rotation, 5000, 3500, &warm,
                                s.mode == 2 ? &grey : nullptr, 110, s.mode);
        }
    }

    // Every kind of packet is in the frame.
    std::vector<uint32_t> codes;
    // Bit 1 of the code is the semi-transparency bit; masking it lets 0x6A count as 0x68.
    for (const packetdecode::Packet& p : Read()) codes.push_back(p.code() & ~2u);
    for (uint32_t code : {0x68u, 0x60u, 0x50u, 0x3Cu, 0x38u, 0x30u, 0xE1u & ~2u}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << std::hex << code;
    }

    const std::vector<uint16_t> want = Reference(textures);
    const std::vector<uint16_t> got = Rasterize(textures);
    // Stops here when the model gave no picture, before the comparison and the indexing below.
    ASSERT_EQ(want.size(), got.size());
    const packetraster::VramDiff d = packetraster::CompareVram(got, want);
    // gtest evaluates the message only on failure, so `d.first` is used as an index only when a
    // pixel differs.
    EXPECT_EQ(d.differ, 0u) << d.Where() << ": " << std::hex << got[d.first] << " instead of " << want[d.first];
    // The tint alone changes the whole screen.
    size_t drawn = 0;
    for (size_t i = 0; i < got.size(); ++i) drawn += got[i] != textures[i];
    // Two pictures with nothing drawn would also be equal. A 320 by 240 screen has 76800 pixels;
    // asking for more than 64000 leaves room for pixels whose colour happens not to change.
    EXPECT_GT(drawn, 320u * 200u);
}

}  // namespace
}  // namespace drawtest
