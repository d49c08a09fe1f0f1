// Finding effect models: the check of a model against its record (every
// damage refused, one warning; the colour table and the vertices the faces
// use apart from what the edits write), the task class's init on the synthetic
// disc's start-up blob (page table, image 0 in video memory, the six
// models), and random damage to the disc's models: whatever is accepted is
// what an independent check accepts, and drawing and editing it stays
// inside its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "asset/resident.h"
#include "fake_support.h"
#include "fieldfx/effect_draw.h"
#include "model_fixture.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"

namespace modeltest {
namespace {

// Picks the log lines that begin with "W ". rfind with position 0 can match only at the start of a
// line, so a "W " further in does not count. The result covers everything logged since the last
// ClearLog, in log order.
std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const std::string& line : fakes::CallLog())
        if (line.rfind("W ", 0) == 0) out.push_back(line);
    return out;
}

// Reads low byte first and checks no bounds, so the caller must make sure that at + 1 is inside
// the vector. In the built Small model the bytes 4C 00 at offset 8 give 76.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Takes the bytes by value, so the caller's model stays whole and calls can be nested to damage
// two places at once.
std::vector<uint8_t> With16(std::vector<uint8_t> b, size_t at, uint32_t v) {
    Put16(b, at, v);
    return b;
}

// The smallest model with both face shapes: one triangle in group 1 and one quad in group 3. The
// face count of group k is the halfword at 2 * k, which is why the cases below write counts at
// offsets 2 and 6.
ModelSpec Small() {
    ModelSpec s;
    s.colors = {{1, 2, 3}, {4, 5, 6}};
    s.vertices = {{0, 0, 0, 0}, {10, 0, 0, 1}, {0, 10, 0, 0}, {10, 10, 0, 1}};
    s.groups[1].push_back({{0, 1, 2}, {1, 2, 3}});
    s.groups[3].push_back({{0, 1, 2, 3}, {1, 2, 3, 4}});
    return s;
}

TEST(ModelCheck, EveryDamageToAModelIsRefused) {
    const std::vector<uint8_t> good = Build(Small());
    // Layout: header 16, the triangle at 16 (vertices 16-21), the quad at 28
    // (vertices 28-35), vertices from 44 (colour word at +6), colours at 76.
    ASSERT_EQ(good.size(), 84u);
    // The cases below use fixed byte offsets, so the size and the colour offset are pinned first.
    // A change to Small or to the layout Build writes stops here instead of turning the cases into
    // other damages.
    ASSERT_EQ(Get16(good, 8), 76u);
    std::vector<uint8_t> cut = good;
    cut.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Limits behind the values: six triangles need 16 + 6 * 12 = 88 bytes of 84, five quads end at
    // 28 + 5 * 16 = 108, three colours at 76 + 3 * 4 = 88. A vertex takes 8 bytes, so one at 72
    // runs to 80, into the table at 76. A colour takes 4, so one at 81 ends at 85.
    const Case cases[] = {
        {"a record shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
        {"a triangle count past the record", With16(good, 2, 6)},
        {"a quad count past the record", With16(good, 6, 5)},
        {"a colour table past the record", With16(good, 10, 3)},
        {"a colour offset past the record", With16(good, 8, 80)},
        {"a triangle's vertex past the record", With16(good, 18, 77)},
        {"a triangle's vertex over the faces", With16(good, 18, 28)},
        {"a quad's vertex over the colour table", With16(good, 30, 72)},
        {"a colour table over the faces", With16(good, 8, 16)},
        {"a quad's vertex at an odd offset", With16(good, 34, 45)},
        {"a vertex's colour past the record", With16(good, 44 + 6, 81)},
        {"the record one byte short", cut},
    };
    for (const Case& c : cases) {
        ModelBlock block(c.bytes);
        // Starts as null for each case, so a refusal that gives no reason fails the second
        // expectation.
        const char* why = nullptr;
        EXPECT_EQ(FieldFx_CheckEffectModel(block.bytes(), block.size(), &why), nullptr) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    ModelBlock whole(good);
    EXPECT_EQ(FieldFx_CheckEffectModel(whole.bytes(), whole.size()), whole.model());
    // A vertex anywhere in the vertex area, and a colour anywhere inside the
    // record, is accepted.
    ModelBlock edge(With16(With16(good, 18, 68), 44 + 6, 80));
    // Both values are the last that fit: a vertex at 68 ends at 76, where the colour table starts,
    // and a colour at 80 ends at 84, the record's size.
    EXPECT_EQ(FieldFx_CheckEffectModel(edge.bytes(), edge.size()), edge.model());
    // A model starting at an odd address cannot be read halfword by halfword.
    std::vector<uint8_t> shifted(good.size() + 2);
    // The bytes are the ones accepted above, so the address is the only difference. The vector's
    // storage is aligned to at least two bytes, which makes data() + 1 odd.
    std::memcpy(shifted.data() + 1, good.data(), good.size());
    EXPECT_EQ(FieldFx_CheckEffectModel(shifted.data() + 1, uint32_t(good.size())), nullptr);
}

// A data block whose keyed list holds `records` (key, bytes).
std::vector<uint8_t> KeyedBlock(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records) {
    // An 8-byte head, whose word at 4 holds the offset 8, followed by a 52-byte area. The first
    // record therefore starts at 60.
    std::vector<uint8_t> b(8 + 52, 0);
    b[4] = 8;
    std::vector<std::array<uint32_t, 3>> list;
    for (const auto& [key, bytes] : records) {
        b.resize((b.size() + 3) & ~size_t(3));
        // The entry is size, offset from the block's start, key. It must be made after the padding
        // and before the insert, while b.size() is still the record's start.
        list.push_back({uint32_t(bytes.size()), uint32_t(b.size()), key});
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    b.resize((b.size() + 3) & ~size_t(3));
    // Count in the top 10 bits, list offset in the low 22. Two 84-byte records lie at 60 and 144,
    // so the list starts at 228 and the word is 2 << 22 | 228 = 0x008000E4, stored low byte first
    // at offset 16.
    const uint32_t word = uint32_t(list.size()) << 22 | uint32_t(b.size());
    for (int k = 0; k < 4; ++k) b[8 + 8 + size_t(k)] = uint8_t(word >> (8 * k));
    for (const auto& r : list)
        for (uint32_t w : r)
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(w >> (8 * k)));
    return b;
}

TEST(ModelFind, ABadModelIsMissingWithOneWarningAndAMissingKeyWithNone) {
    std::vector<uint8_t> bad = Build(Small());
    // Forty triangles would need 16 + 40 * 12 = 496 bytes of an 84-byte record.
    Put16(bad, 2, 40);
    std::vector<uint8_t> block = KeyedBlock({{0x11111111u, Build(Small())}, {0x22222222u, bad}});
    ModelBlock held(block);
    fakes::ClearLog();
    // The log is not cleared again after this point, so the single line expected at the end also
    // proves that the good and the absent key added none.
    FieldTexturedModel* good = FieldFx_FindEffectModel(held.bytes(), 0x11111111u, held.size());
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(Build(Small()), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(good),
                                                   reinterpret_cast<uint8_t*>(good) + 84));
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(FieldFx_FindEffectModel(held.bytes(), 0x33333333u, held.size()), nullptr);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(FieldFx_FindEffectModel(held.bytes(), 0x22222222u, held.size()), nullptr);
    const std::vector<std::string> lines = Warnings();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("22222222"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
}

// Pairs the address of a global model pointer with the key its record has in the blob, so that
// tests can clear, save and compare the globals in a loop.
struct KeyedModel {
    FieldTexturedModel** global;
    uint32_t key;
};
// The fixture's saved_models_ is indexed in this order, and its loops run to 6. A new entry needs
// both sizes changed.
const KeyedModel kSix[] = {
    {&g_FieldFxModel6DEAE684, 0x6DEAE684u}, {&D_800F32D8, 0x8AB5B684u},          {&D_800F3418, 0x5AB32504u},
    {&g_FieldFxTwinModelB, 0x5AB32104u},    {&g_FieldFxModel83ACD504, 0x83ACD504u}, {&g_FieldFxGlintModel, 0x57E8EB04u},
};

// The start-up blob loaded as the resident loader leaves it, video memory the
// software rasterizer's.
class ModelInitResources : public ::testing::Test {
protected:
    // Saves each global that Load and the tests overwrite before anything is changed. TearDown
    // puts them back, so later tests in the same program see the earlier state.
    void SetUp() override {
        saved_blob_.assign(g_StartupResourceBlob, g_StartupResourceBlob + kStartupResourceBlobBytes);
        saved_pointer_ = g_GameState.startup_resource_blob;
        for (int i = 0; i < 2; ++i) {
            saved_tables_[i] = g_GameState.startup_resource_tables[i];
            saved_bytes_[i] = g_StartupResourceTableBytes[i];
        }
        for (int k = 0; k < 6; ++k) saved_models_[k] = *kSix[k].global;
        saved_loaded_ = g_FieldFxLoadedTexturePage;
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);
        FieldFx_ResetEffectPageWarningsForTest();
        fakes::ClearLog();
    }
    void TearDown() override {
        // Waits for queued drawing while the software rasterizer is still the backend. Only then
        // may the backend be switched back.
        DrawSync(0);
        GpuQueue_SetBackendForTest(nullptr);
        std::memcpy(g_StartupResourceBlob, saved_blob_.data(), kStartupResourceBlobBytes);
        g_GameState.startup_resource_blob = saved_pointer_;
        for (int i = 0; i < 2; ++i) {
            g_GameState.startup_resource_tables[i] = saved_tables_[i];
            g_StartupResourceTableBytes[i] = saved_bytes_[i];
        }
        for (int k = 0; k < 6; ++k) *kSix[k].global = saved_models_[k];
        g_FieldFxLoadedTexturePage = saved_loaded_;
        FieldFx_ResetEffectPageWarningsForTest();
    }

    // Copies the blob into the global buffer and looks the two image tables up there, so the table
    // pointers point into g_StartupResourceBlob and not into the caller's vector. A failed size
    // check leaves only this function, not the calling test.
    void Load(const std::vector<uint8_t>& blob) {
        ASSERT_EQ(blob.size(), size_t(kStartupResourceBlobBytes));
        std::memcpy(g_StartupResourceBlob, blob.data(), kStartupResourceBlobBytes);
        g_GameState.startup_resource_blob = g_StartupResourceBlob;
        const uint32_t keys[2] = {0x57D40D84u, 0x57D41D84u};
        for (int i = 0; i < 2; ++i)
            g_GameState.startup_resource_tables[i] = Asset_FindTable08ByU32Key(
                g_StartupResourceBlob, keys[i], kStartupResourceBlobBytes, &g_StartupResourceTableBytes[i]);
    }

    // Reads back the 64 by 256 halfwords at (896, 256), where image 0 belongs. StoreImage only
    // queues the copy, so the DrawSync must come before the buffer is used.
    static std::vector<uint16_t> EffectArea() {
        std::vector<uint16_t> out(64 * 256);
        RECT r{896, 256, 64, 256};
        StoreImage(&r, out.data());
        DrawSync(0);
        return out;
    }

private:
    std::vector<uint8_t> saved_blob_;
    uint8_t* saved_pointer_ = nullptr;
    void* saved_tables_[2] = {};
    uint32_t saved_bytes_[2] = {};
    FieldTexturedModel* saved_models_[6] = {};
    int16_t saved_loaded_ = 0;
};

TEST_F(ModelInitResources, TheSixModelsAreFoundAndImageZeroIsUploaded) {
    Load(DiscBlob());
    // Clears what an earlier init may have left, so the values checked below can only come from
    // the call under test.
    for (const KeyedModel& m : kSix) *m.global = nullptr;
    g_FieldFxTpageTable[0] = g_FieldFxTpageTable[3] = 0;
    g_FieldFxLoadedTexturePage = -1;
    FieldFx_InitEffectResources();
    for (const KeyedModel& m : kSix) {
        void* record = Asset_FindTable08ByU32Key(g_StartupResourceBlob, m.key, kStartupResourceBlobBytes);
        ASSERT_NE(record, nullptr) << std::hex << m.key;
        // Compares addresses, not contents: the global must point at the record inside the blob
        // itself.
        EXPECT_EQ(*m.global, record) << std::hex << m.key;
    }
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(g_FieldFxLoadedTexturePage, 0);
    EXPECT_EQ(g_FieldFxTpageTable[0], GetTPage(0, 0, 896, 256));
    EXPECT_EQ(g_FieldFxTpageTable[3], GetTPage(1, 0, 832, 256));
    std::vector<uint16_t> image(64 * 256);
    std::memcpy(image.data(), g_GameState.startup_resource_tables[0], image.size() * 2);
    EXPECT_EQ(EffectArea(), image);
}

TEST_F(ModelInitResources, ADamagedModelInTheBlobIsMissingAndTheOthersAreFound) {
    std::vector<uint8_t> blob = DiscBlob();
    ASSERT_FALSE(blob.empty());
    Load(blob);
    // The glint model's first face points past its record.
    auto* glint = static_cast<uint8_t*>(Asset_FindTable08ByU32Key(g_StartupResourceBlob, 0x57E8EB04u,
                                                                  kStartupResourceBlobBytes));
    ASSERT_NE(glint, nullptr);
    // Writes 0xFFF0, low byte first, as the face's first vertex offset. The value is even, so it
    // is the range and not the alignment that is broken. The edit goes into the global buffer
    // after Load, where init will look.
    glint[16] = 0xF0, glint[17] = 0xFF;
    FieldFx_InitEffectResources();
    EXPECT_EQ(g_FieldFxGlintModel, nullptr);
    for (const KeyedModel& m : kSix)
        if (m.key != 0x57E8EB04u) {
            EXPECT_NE(*m.global, nullptr) << std::hex << m.key;
        }
    const std::vector<std::string> lines = Warnings();
    ASSERT_EQ(lines.size(), 1u);
    // The search is case-sensitive, so the warning has to print the key in upper-case hex.
    EXPECT_NE(lines[0].find("57E8EB04"), std::string::npos) << lines[0];
}

// The disc's six models, each its record's bytes.
std::vector<std::vector<uint8_t>> DiscModels() {
    // An empty blob gives an empty list, and a key that is not found is skipped. The caller must
    // therefore check that it got six. The bytes are copied out because the blob is local.
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> blob = DiscBlob();
    if (blob.empty()) return out;
    for (const KeyedModel& m : kSix) {
        uint32_t bytes = 0;
        auto* at = static_cast<uint8_t*>(Asset_FindTable08ByU32Key(blob.data(), m.key, uint32_t(blob.size()), &bytes));
        if (at) out.emplace_back(at, at + bytes);
    }
    return out;
}

using ModelCorruption = ModelFixture;

TEST_F(ModelCorruption, RandomDamageIsRefusedAsTheIndependentCheckRefusesItAndAcceptedModelsStayInside) {
    const std::vector<std::vector<uint8_t>> models = DiscModels();
    ASSERT_EQ(models.size(), 6u);
    const int n = vntest::LongRunCases(10000, 100000);
    // The fixed seed makes a failing case repeatable. The edits of accepted models draw from the
    // same generator, so a change in what is accepted, or one more draw, alters the cases that
    // follow.
    std::mt19937 gen(0xBADC0DE);
    auto in = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::vector<std::string> queries;
    std::vector<int> accepted;
    const GteMatrix at = Placement(300, 700, 0, 0, 0, 700);
    fakes::ClearLog();
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> bytes = models[size_t(in(0, 5))];
        const int damages = in(1, 3);
        // Damages add up on the same bytes. The size test is repeated because a cut may leave
        // fewer than two bytes, and size() - 2 would then wrap round.
        for (int d = 0; d < damages && bytes.size() >= 2; ++d) {
            const size_t last = bytes.size() - 2;
            switch (in(0, 5)) {
                case 0:  // a face count
                    // One time in four the count is any 16-bit value. Otherwise it is at most 12,
                    // small enough that some damaged models can still pass.
                    if (bytes.size() >= 16) Put16(bytes, size_t(2 * in(0, 3)), uint32_t(in(0, 3) == 0 ? in(0, 0xFFFF) : in(0, 12)));
                    break;
                case 1:  // the colour table
                    if (bytes.size() >= 16) Put16(bytes, size_t(8 + 2 * in(0, 1)), uint32_t(in(0, 300)));
                    break;
                case 2:  // a halfword of a face (a vertex offset or a uv)
                    Put16(bytes, std::min(last, size_t(16 + 2 * in(0, 40))), uint32_t(in(0, 260)));
                    break;
                case 3:  // any halfword
                    // The position may be odd, so the write can straddle two halfwords of the
                    // record.
                    Put16(bytes, size_t(in(0, int(last))), uint32_t(in(0, 0xFFFF)));
                    break;
                case 4:  // a cut record
                    bytes.resize(size_t(in(0, int(bytes.size()) - 1)));
                    break;
                default:  // a vertex's colour offset
                    // Takes the first face's first vertex offset and adds 6 to reach that vertex's
                    // colour word. Earlier damage may have made the offset huge, so it is clamped
                    // to the last two bytes.
                    if (bytes.size() >= 16) Put16(bytes, std::min(last, size_t(Get16(bytes, 16) + 6)), uint32_t(in(0, 260)));
                    break;
            }
        }
        ModelBlock block(bytes);
        FieldTexturedModel* model = FieldFx_CheckEffectModel(block.bytes(), block.size());
        accepted.push_back(model != nullptr);
        // Recorded for refused models too, and before any edit, so that queries, accepted and the
        // answers share one index.
        queries.push_back("check " + Hex(bytes));
        if (model == nullptr) continue;
        NewFrame();
        FieldFx_ModelSetDepthBias(int16_t(in(-100, 100)));
        FieldFx_ModelDraw(model, &at);
        FieldFx_ModelSaveColors(model);
        // No result of these edits is compared here. They run with random arguments to show that
        // an accepted model keeps them inside its record, which GuardsIntact checks once after the
        // loop.
        FieldFx_ModelScaleColors(model, uint16_t(in(0, 400)));
        FieldFx_ModelShiftColors(model, in(-50, 50), in(-50, 50), in(-50, 50));
        FieldFx_ModelScrollUv(model, uint8_t(in(0, 255)), uint8_t(in(0, 255)));
        FieldFx_ModelRestoreColors(model);
        FieldFx_ModelSetColors(model, 1, 2, 3);
    }
    EXPECT_TRUE(GuardsIntact());
    const std::vector<std::string> want = testcmd::AskModelLines("tests/fieldfx/model_ref.py", queries);
    ASSERT_EQ(want.size(), accepted.size());
    int refused = 0, disagreements = 0;
    for (size_t i = 0; i < accepted.size(); ++i) {
        refused += !accepted[i];
        // The counter goes up only on a mismatch, and only the first three are printed in full.
        // The total is still checked below.
        if ((want[i] == "ok") != (accepted[i] != 0) && ++disagreements <= 3)
            ADD_FAILURE() << "case " << i << ": C++ " << (accepted[i] ? "accepts" : "refuses") << ", the check says "
                          << want[i] << "\n  " << queries[i];
    }
    EXPECT_EQ(disagreements, 0);
    // Most damage must be refused, and some survive to be drawn.
    EXPECT_GT(refused, n / 2);
    // With 10000 cases, more than 5000 must be refused and at least one accepted. Without an
    // accepted model, the drawing and editing above would never have run.
    EXPECT_LT(refused, n);
}

}  // namespace
}  // namespace modeltest
