// The model data check: each rule refuses a model broken in just that way,
// good models pass with the packet block size set-up needs, and random
// truncations and byte changes never make the check (or the set-up of a
// model it passes) read or write outside the data and the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "model_fixture.h"
#include "render/render_object.h"

namespace {

// Offsets in the two-part model (see model_fixture.h).
constexpr size_t kPartCount = 2, kEntryCount = 3, kVertexCount = 6, kCount34 = 8, kAnchorIndex = 18,
                 kCommandBytes = 24;
constexpr size_t kParts = 28, kDescriptors = 148, kBounds = 260, kCommands = 300, kSize = 360;

void Put16(std::vector<uint8_t>& m, size_t at, int value) {
    m[at] = uint8_t(value);
    m[at + 1] = uint8_t(value >> 8);
}

class ModelCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(modeltest::BuildModel(modeltest::kTwoPartModel, &model_)); }
    std::vector<uint8_t> model_;
};

TEST_F(ModelCheck, GoodModelPassesWithItsBlockSize) {
    ASSERT_EQ(model_.size(), kSize);
    uint32_t block = 0;
    EXPECT_EQ(Render_CheckModel(model_.data(), kSize, &block), 1);
    EXPECT_EQ(block, modeltest::kTwoPartBlockBytes);
    EXPECT_EQ(Render_CheckModel(model_.data(), kSize, nullptr), 1);
    // The block holds as many entries as the header counts, used or not.
    model_[kEntryCount] = 9;
    EXPECT_EQ(Render_CheckModel(model_.data(), kSize, &block), 1);
    EXPECT_EQ(block, modeltest::kTwoPartBlockBytes + 7 * 12);
}

struct Mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&, uint32_t&)> apply;
    int32_t expected;
};

class ModelCheckRule : public ModelCheck, public ::testing::WithParamInterface<Mutation> {};

TEST_P(ModelCheckRule, DecidesAsTheRuleSays) {
    uint32_t bytes = uint32_t(model_.size());
    GetParam().apply(model_, bytes);
    uint32_t block = 12345;
    EXPECT_EQ(Render_CheckModel(model_.data(), bytes, &block), GetParam().expected);
    if (GetParam().expected == 0) {
        EXPECT_EQ(block, 12345u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModelCheck, ModelCheckRule,
    ::testing::Values(
        Mutation{"ShorterThanAHeader", [](auto&, uint32_t& n) { n = 27; }, 0},
        Mutation{"TextureRecordsCut", [](auto&, uint32_t& n) { n = kSize - 1; }, 0},
        Mutation{"CommandsCut", [](auto&, uint32_t& n) { n = kCommands + 3; }, 0},
        Mutation{"CommandListPastTheEnd", [](auto& m, uint32_t&) { Put16(m, kCommandBytes, 100); }, 0},
        Mutation{"VerticesPastTheEnd", [](auto& m, uint32_t&) { Put16(m, kVertexCount, 0xFFFF); }, 0},
        Mutation{"PrimitivesPastTheEnd", [](auto& m, uint32_t&) { Put16(m, kCount34 + 6, 0xFFFF); }, 0},
        Mutation{"PartRangePastVertices", [](auto& m, uint32_t&) { Put16(m, kParts + 12 + 2, 5); }, 0},
        Mutation{"PartStartPastVertices", [](auto& m, uint32_t&) { Put16(m, kParts, 0xFFFF); }, 0},
        Mutation{"QuadFourthCorner", [](auto& m, uint32_t&) { Put16(m, kDescriptors + 4 + 6, 8); }, 0},
        Mutation{"TriangleThirdCorner", [](auto& m, uint32_t&) { Put16(m, kDescriptors + 2 * 12 + 8, 8); }, 0},
        Mutation{"GouraudTriangleCorner", [](auto& m, uint32_t&) { Put16(m, kDescriptors + 7 * 12 + 4, 8); }, 0},
        Mutation{"AnchorPastParts", [](auto& m, uint32_t&) { Put16(m, kAnchorIndex, 2); }, 0},
        Mutation{"CommandPastParts", [](auto& m, uint32_t&) { m[kCommands + 1] = 2; }, 0},
        Mutation{"UnknownNegativeCommand", [](auto& m, uint32_t&) { m[kCommands] = uint8_t(-3); }, 0},
        Mutation{"VerticesWithoutParts",
                 [](auto& m, uint32_t&) {
                     m[kPartCount] = 0;
                     Put16(m, kCommandBytes, 0);  // no command names a missing part
                 },
                 0},
        Mutation{"MoreBoundPartsThanEntries", [](auto& m, uint32_t&) { m[kEntryCount] = 1; }, 0},
        // What the rules allow.
        Mutation{"PushAndPop", [](auto& m, uint32_t&) { m[kCommands] = uint8_t(-1), m[kCommands + 1] = uint8_t(-2); },
                 1},
        // The zero filler read as commands names part 0 twice more: four
        // matrices for two parts.
        Mutation{"MoreOutputsThanParts", [](auto& m, uint32_t&) { Put16(m, kCommandBytes, 4); }, 0},
        Mutation{"PopWithoutPush", [](auto& m, uint32_t&) { m[kCommands] = uint8_t(-2); }, 0},
        Mutation{"PopAfterItsPushOnly",
                 [](auto& m, uint32_t&) {
                     Put16(m, kCommandBytes, 4);
                     m[kCommands + 2] = uint8_t(-1), m[kCommands + 3] = uint8_t(-2);
                 },
                 1},
        Mutation{"TriangleFourthIndexUnused", [](auto& m, uint32_t&) { Put16(m, kDescriptors + 2 * 12 + 10, 999); },
                 1},
        Mutation{"HiddenPartNeedsNoEntry",
                 [](auto& m, uint32_t&) {
                     m[kEntryCount] = 1;
                     m[kParts + 12 + 4] = 0;
                 },
                 1},
        Mutation{"UnmarkedPartNeedsNoEntry",
                 [](auto& m, uint32_t&) {
                     m[kEntryCount] = 1;
                     Put16(m, kBounds + 16 + 8 + 6, -1);
                 },
                 1},
        Mutation{"TrailingBytes", [](auto& m, uint32_t& n) { m.resize(kSize + 8), n = kSize + 8; }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelCheck, NoModelIsRefused) { EXPECT_EQ(Render_CheckModel(nullptr, 1000, nullptr), 0); }

// A bank record may name any byte offset: a good model at an address its
// records cannot have is refused, at every such address.
TEST_F(ModelCheck, ModelAtAnUnalignedAddressIsRefused) {
    std::vector<uint8_t> storage(kSize + 8);
    uint8_t* aligned = storage.data() + (4 - reinterpret_cast<uintptr_t>(storage.data()) % 4) % 4;
    for (int shift = 0; shift < 4; ++shift) {
        std::memcpy(aligned + shift, model_.data(), kSize);
        EXPECT_EQ(Render_CheckModel(aligned + shift, kSize, nullptr), shift == 0 ? 1 : 0) << shift;
    }
}

// Random damage: the model sits at the very end of a buffer of its own size
// and every block is exactly as large as the check says, so any access
// outside them is caught by the address sanitizer.
TEST_F(ModelCheck, RandomDamageStaysInsideTheDataAndTheBlock) {
    const int32_t saved_slot = g_ActiveDrawSlot;
    std::mt19937 rng(20240611);
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> damaged = model_;
        size_t len = damaged.size();
        if (round % 2 == 0) {
            len = rng() % (damaged.size() + 1);
        } else {
            const int changes = 1 + int(rng() % 4);
            for (int k = 0; k < changes; ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
        }
        auto data = std::make_unique<uint8_t[]>(len);
        if (len > 0) std::memcpy(data.get(), damaged.data(), len);
        uint32_t block_bytes = 0;
        if (Render_CheckModel(data.get(), uint32_t(len), &block_bytes) == 0) continue;
        ++accepted;
        auto block = std::make_unique<uint8_t[]>(block_bytes);
        RenderObjectEntity obj{};
        void* textures = nullptr;
        g_ActiveDrawSlot = round & 1;
        ASSERT_EQ(Render_SetupEntityPrims(&obj, data.get(), block.get(), 704, 128, 0, 450, 1, &textures, 1), 1);
        Render_SetEntityBlendMode(&obj, 1);
        Render_SetObjectTexturePage(&obj, 2);
        Render_FadeEntityColor(&obj, 1, 2, 3);
        Render_OffsetObjectTextureCoordinates(&obj, 1, 1, 1);
        Render_ColorEntity(&obj);
        Render_TickObject(&obj);
        int32_t out[3];
        Render_FindAnimEntry(&obj, int32_t(rng() % 4), out);
    }
    g_ActiveDrawSlot = saved_slot;
    // The byte changes leave many models usable: set-up really ran.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
