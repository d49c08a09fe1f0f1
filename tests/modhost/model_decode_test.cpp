// Model decoding against blobs written by tools/mkdisc/roomblob.py, whose
// own reader (written apart from the host's) says what each blob holds; the
// costume-pack check on the same kind of files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "host/vn_model.h"
#include "host/vn_save.h"
#include "model_json.h"
#include "model_fixture.h"
#include "scratch_dir.h"

namespace modeldecodetest {
namespace {

using modeljson::Json;
using modelfixture::CaseBlobs;
using modelfixture::Decoded;
using modelfixture::Shared;

class ModelDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Shared().ok) << Shared().why; }
};

TEST_F(ModelDecodeTest, EveryFixtureDecodesAsTheIndependentReaderReadsIt) {
    for (const auto& [name, e] : Shared().expect.fields) {
        SCOPED_TRACE(name);
        Decoded d(name);
        ASSERT_EQ(d.ok, e["decodes"].number);
        if (!d.ok) {
            EXPECT_EQ(d.model.part, nullptr);
            EXPECT_EQ(d.model.vram, nullptr);
            continue;
        }
        const VnModel& m = d.model;
        ASSERT_EQ(m.parts, static_cast<int>(e["parts"].items.size()));
        for (int p = 0; p < m.parts; ++p) {
            const auto& want = e["parts"].items[p].items;
            EXPECT_EQ(m.part[p].vertex_start, want[0].number);
            EXPECT_EQ(m.part[p].vertex_count, want[1].number);
            EXPECT_EQ(m.part[p].visible, want[2].number);
            EXPECT_EQ(m.part[p].offset_z, want[3].number);
        }
        ASSERT_EQ(m.verts, static_cast<int>(e["verts"].items.size()));
        for (int v = 0; v < m.verts; ++v)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m.vert[v][k], e["verts"].items[v].items[k].number) << v;
        ASSERT_EQ(m.faces, static_cast<int>(e["faces"].items.size()));
        for (int i = 0; i < m.faces; ++i) {
            const VnModelFace& f = m.face[i];
            std::vector<long> got = {f.v[0], f.v[1], f.v[2], f.v[3], f.quad, f.textured, f.u[0], f.u[1], f.u[2],
                                     f.u[3], f.t[0], f.t[1], f.t[2], f.t[3], f.clut, f.tpage};
            std::vector<long> want;
            for (const Json& j : e["faces"].items[i].items) want.push_back(j.number);
            if (!f.quad) got[3] = want[3];  // a triangle's fourth index is not used
            EXPECT_EQ(got, want) << "face " << i;
        }
        std::vector<long> commands(m.command, m.command + m.commands), want_commands;
        for (const Json& j : e["commands"].items) want_commands.push_back(j.number);
        EXPECT_EQ(commands, want_commands);
        const std::vector<uint8_t> anim = modeljson::FromHex(e["anim"].text);
        EXPECT_EQ(std::vector<uint8_t>(m.anim, m.anim + m.anim_size), anim);
        EXPECT_EQ(m.anim == nullptr, anim.empty());
        if (e.fields.count("vram_crc")) {
            const uint32_t crc = vn_save_crc32(0, reinterpret_cast<const uint8_t*>(m.vram),
                                               sizeof(uint16_t) * VN_VRAM_W * VN_VRAM_H);
            EXPECT_EQ(crc, static_cast<uint32_t>(e["vram_crc"].number));
        }
        for (const Json& row : e["frames"].items) {
            const int frame = static_cast<int>(row.items[0].number);
            int t[3];
            std::vector<uint16_t> angles(3 * static_cast<size_t>(m.parts));
            vn_model_frame(&m, frame, t, reinterpret_cast<uint16_t(*)[3]>(angles.data()));
            std::vector<long> got = {t[0], t[1], t[2]};
            for (uint16_t a : angles) got.push_back(a);
            std::vector<long> want;
            for (size_t k = 1; k < row.items.size(); ++k) want.push_back(row.items[k].number);
            EXPECT_EQ(got, want) << "frame " << frame;
        }
    }
}

// What each case is there to show, in the host's own terms.
TEST_F(ModelDecodeTest, DecodingRules) {
    struct Case {
        const char* name;
        int decodes;
        int verts;     // -1: not checked
        int frames;    // of the animation picked
        int has_anim;
        int tpage0;    // the first face's page after placement, -1: not checked
    };
    const Case cases[] = {
        {"two_entries", 1, 10, 1, 0, -1},         // the later entry of a slot wins
        {"face_index_eq_verts", 0, -1, 0, 0, -1}, // an index equal to the vertex count
        {"no_slot", 0, -1, 0, 0, -1},
        {"place_none", 1, 8, 1, 0, 5},            // no placement bits 8-11: pages stay
        {"place_x15_page31", 1, 8, 1, 0, 31},     // x 15 and a first face on page 31: nothing moves
        {"place_x15", 1, 8, 1, 0, 12},            // x 15: page 14, moved by 7
        {"place_m1", 1, 8, 1, 0, 5},              // mode 1: page 3 halved, plus one for t at 128 or more
        {"place_low_page", 1, 8, 1, 0, 14},       // page -11 halved rounds down to -6
        {"rows_8bit", 1, 8, 5, 1, -1},
        {"rows_16bit", 1, 8, 5, 1, -1},
        {"row_too_long", 1, 8, 1, 0, -1},         // a row over 65536 bytes: no animation
        {"row_kind_fallback", 1, 8, 6, 1, -1},    // no kind 2 of the slot: the first of the smallest kind
        {"no_rows", 1, 8, 1, 0, -1},
        {"player", 1, 8, 3, 1, -1},               // the player takes kind 21 of any slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.name);
        ASSERT_EQ(d.ok, c.decodes);
        if (!d.ok) continue;
        if (c.verts >= 0) EXPECT_EQ(d.model.verts, c.verts);
        EXPECT_EQ(vn_model_frames(&d.model), c.frames);
        EXPECT_EQ(d.model.anim != nullptr, c.has_anim != 0);
        if (c.tpage0 >= 0) EXPECT_EQ(d.model.face[0].tpage, c.tpage0);
    }
}

TEST_F(ModelDecodeTest, FramesClampToTheRow) {
    Decoded d("rows_8bit");
    ASSERT_TRUE(d.ok);
    const int parts = d.model.parts;
    auto at = [&](int frame) {
        int t[3];
        std::vector<uint16_t> a(3 * static_cast<size_t>(parts));
        vn_model_frame(&d.model, frame, t, reinterpret_cast<uint16_t(*)[3]>(a.data()));
        std::vector<int> out = {t[0], t[1], t[2]};
        out.insert(out.end(), a.begin(), a.end());
        return out;
    };
    EXPECT_EQ(at(-7), at(0));
    EXPECT_EQ(at(99), at(4));
    EXPECT_NE(at(0), at(4));
}

TEST_F(ModelDecodeTest, TruncatedBlobsNeverDecodePastTheirEnd) {
    CaseBlobs b("basic");
    // Every cut of the data blob either decodes or fails, inside its bytes
    // (the sanitizer sees a read past the heap copy).
    for (uint32_t cut = 0; cut < b.data.size(); cut += 7) {
        std::vector<uint8_t> part(b.data.begin(), b.data.begin() + cut);
        VnRoomBlobs blobs = b.blobs;
        blobs.data = part.data();
        blobs.data_size = cut;
        VnModel m{};
        if (vn_model_decode(&blobs, 1, &m)) EXPECT_GT(m.verts, 0);
        vn_model_free(&m);
    }
}

// ---- Costume packs ----

struct Skin {
    std::vector<uint8_t> model, texture;
    std::vector<std::vector<uint8_t>> days;
    std::vector<uint8_t> rooms, meta;
    VnSkinFiles files{};
    explicit Skin(const std::string& name) {
        CaseBlobs b(name);
        model = b.data;
        texture = b.texture;
        days.assign(8, model);  // the model's own rows turn 29 parts too
        Bind();
    }
    void Bind() {
        files = {};
        files.model = model.data(), files.model_size = static_cast<uint32_t>(model.size());
        files.texture = texture.data(), files.texture_size = static_cast<uint32_t>(texture.size());
        for (int d = 0; d < 8; ++d) {
            files.day[d] = days[d].empty() ? nullptr : days[d].data();
            files.day_size[d] = static_cast<uint32_t>(days[d].size());
        }
        files.rooms = rooms.empty() ? nullptr : rooms.data();
        files.rooms_size = static_cast<uint32_t>(rooms.size());
        files.meta = meta.empty() ? nullptr : meta.data();
        files.meta_size = static_cast<uint32_t>(meta.size());
    }
    std::string Check() {
        Bind();
        char why[128] = "untouched";
        const int ok = vn_model_check_skin(&files, why, sizeof why);
        return ok ? std::string("ok") : std::string(why);
    }
};

// A rooms.bin of rows whose bone counts are given.
std::vector<uint8_t> RoomsFile(const std::vector<int>& bones, const char* magic = "VNRR") {
    std::vector<uint8_t> f(8 + 12 * bones.size() + 12 * bones.size(), 0);
    std::memcpy(f.data(), magic, 4);
    const uint32_t n = static_cast<uint32_t>(bones.size());
    std::memcpy(f.data() + 4, &n, 4);
    for (size_t i = 0; i < bones.size(); ++i) {
        const uint32_t row = static_cast<uint32_t>(8 + 12 * bones.size() + 12 * i);
        std::memcpy(f.data() + 8 + 12 * i + 4, &row, 4);
        f[row + 1] = static_cast<uint8_t>(bones[i]);
        f[row + 2] = 1;
    }
    return f;
}

TEST_F(ModelDecodeTest, CostumePackChecksGiveTheirFirstProblem) {
    EXPECT_EQ(Skin("skin29").Check(), "ok");
    EXPECT_EQ(Skin("skin28").Check(), "only 28 parts (not Ilka's layout)");
    EXPECT_EQ(Skin("skin_order").Check(), "commands visit part 3 where 2 belongs");
    EXPECT_EQ(Skin("skin_short").Check(), "commands reach 20 of 29 parts");
    {
        Skin s("skin29");
        s.model.assign(s.model.size() / 4, 0);
        EXPECT_EQ(s.Check(), "model.bin doesn't decode");
    }
    {
        Skin s("skin29");
        s.days[2].clear();
        EXPECT_EQ(s.Check(), "day3.bin missing");
    }
    {
        Skin s("skin29");
        s.days[4] = CaseBlobs("basic").data;  // a row of 2 parts, numbered by its kind
        EXPECT_EQ(s.Check(), "day5.bin row 2 has 2 parts, not 29");
    }
    {
        Skin s("skin29");
        s.rooms = RoomsFile({28, 28});
        EXPECT_EQ(s.Check(), "ok");
        s.rooms = RoomsFile({28, 5});
        EXPECT_EQ(s.Check(), "rooms.bin row 1 has 6 parts, not 29");
        s.rooms = RoomsFile({28}, "VNRX");
        EXPECT_EQ(s.Check(), "rooms.bin isn't VNRR");
    }
    {
        Skin s("skin29");
        s.meta = {'V', 'N', 'M', 'T', 28};
        EXPECT_EQ(s.Check(), "ok");
        s.meta = {'V', 'N', 'M', 'T', 29};
        EXPECT_EQ(s.Check(), "meta.bin's gun part isn't a part");
        s.meta = {'V', 'N', 'M', 'T'};
        EXPECT_EQ(s.Check(), "ok");
    }
}

}  // namespace
}  // namespace modeldecodetest
