// The travel map's blocks as the disc builder writes them, damaged at random:
// bytes flipped, offsets and counts set to extremes, blocks cut short. Each
// damaged pair goes through the scene's load and checks; what is refused
// fails the start with -5 and one line naming the block, and what is
// accepted is drawn by every model drawer under cameras on its own paths and
// runs a few frames of the scene, never reading outside what was loaded
// (the binary runs under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "boot/field/boot.h"
#include "field/pad_map.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "fx_common/travel_map.h"
#include "libetc_fake.h"
#include "libgte/libgte.h"
#include "long_runs.h"
#include "tm_scene_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TM_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define TM_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define TM_POISON(at, bytes) ((void)(at), (void)(bytes))
#define TM_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace tmscene {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

uint32_t Le32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? Get32(b, at) : 0; }

// Where a corruption aims: a 32-bit offset or a 16-bit count of the block.
struct Field {
    uint32_t at;
    int bytes;
};

// The offsets and counts the scene reads of the texture block: its entries,
// the path table's offsets and every path's count.
std::vector<Field> TextureFields(const Bytes& b) {
    std::vector<Field> f;
    for (uint32_t n = 0; n < 4; ++n) f.push_back({4 * n, 4});
    const uint32_t table = Le32(b, 8);
    for (uint32_t i = 0; i < uint32_t(kFxCommonPathCount); ++i) {
        f.push_back({table + 4 * i, 4});
        f.push_back({table + Le32(b, table + 4 * i) + 6, 2});
    }
    return f;
}

// The model block's: its entries, every kind's offset, every model's and the
// city's group counts and offsets and the models' margins.
std::vector<Field> ModelFields(const Bytes& b) {
    std::vector<Field> f{{0, 4}, {4, 4}};
    auto header = [&](uint32_t at) {
        for (uint32_t g = 0; g < 8; ++g) {
            f.push_back({at + 2 * g, 2});
            f.push_back({at + 16 + 4 * g, 4});
        }
    };
    const uint32_t models = Le32(b, 0);
    for (uint32_t k = 0; k < 85; ++k) {
        f.push_back({models + 4 * k, 4});
        const uint32_t model = models + Le32(b, models + 4 * k);
        header(model);
        f.push_back({model + kFxCommonModelMarginOffset, 4});
    }
    header(Le32(b, 4));
    return f;
}

// The scene loads its texture block at the start of the room data area and
// its model block 256 KiB on (the most either may take); the area is far
// larger, so a read past a block's bytes would find other bytes of the area
// instead of a fault. While the scene runs, what lies between the end of
// each block as read and the next block's place is poisoned for the address
// sanitizer.
constexpr size_t kBlockPlace = 128 * 2048;

class PoisonedTails {
public:
    PoisonedTails(uint32_t textureBytes, uint32_t modelBytes) : texture_(textureBytes), models_(modelBytes) {
        TM_POISON(D_8010BD00 + texture_, kBlockPlace - texture_);
        TM_POISON(D_8010BD00 + kBlockPlace + models_, kBlockPlace - models_);
    }
    ~PoisonedTails() {
        TM_UNPOISON(D_8010BD00 + texture_, kBlockPlace - texture_);
        TM_UNPOISON(D_8010BD00 + kBlockPlace + models_, kBlockPlace - models_);
    }
    PoisonedTails(const PoisonedTails&) = delete;
    PoisonedTails& operator=(const PoisonedTails&) = delete;

private:
    size_t texture_, models_;
};

// One damaged pair of blocks and the start it is loaded for.
struct Damage {
    Bytes texture, models;
    bool night;
    uint32_t room, story, word3;
    int frames;
    std::vector<uint16_t> pads;
};

class CorruptBlocks : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Boot_InitMemoryLayout();
        Boot_BuildRenderFlagTable();
        for (int f = 0; f < 2; ++f) {
            for (OT_TYPE& e : ordering_[f]) e.tag = LUMO_OT_END;
            g_FxCommonFrames[f].buffer = {packets_[f].data(), ordering_[f].data(),
                                          packets_[f].data() + kFxCommonPacketBufferBytes, FXCOMMON_BUFFER_OK};
        }
        g_FxCommonActiveBuffer = &g_FxCommonFrames[0].buffer;
        texture_ = ReadBlockFile("texture");
        night_ = ReadBlockFile("night");
        day_ = ReadBlockFile("day");
    }
    void TearDown() override {
        Hold(0);
        for (FxCommonNode*& n : g_FxCommonPathNodes) n = nullptr;
        g_FxCommonActiveBuffer = nullptr;
        SceneTest::TearDown();
    }
    static void Hold(uint16_t buttons) {
        g_PadPackets[0].header = 0x4100;
        g_PadPackets[0].buttons = uint16_t(~buttons);
    }

    // Serves the texture block at entry 76 and `models` at both 77 and 78.
    void ServeBlocks(const Bytes& texture, const Bytes& models) {
        disc_.ranges.clear();
        disc_.reads.clear();
        const uint32_t t = Sectors(texture), m = Sectors(models);
        g_VnImageSectorTable[76] = kTexture;
        g_VnImageSectorTable[77] = uint16_t(kTexture + t);
        g_VnImageSectorTable[78] = uint16_t(kTexture + t + m);
        g_VnImageSectorTable[79] = uint16_t(kTexture + t + 2 * m);
        disc_.ranges[kBase + kTexture] = texture;
        disc_.ranges[kBase + kTexture + t] = models;
        disc_.ranges[kBase + kTexture + t + m] = models;
    }

    // The scene's start for `d`: the story words and the blocks.
    void Prepare(const Damage& d) {
        ServeBlocks(d.texture, d.models);
        std::memset(g_ScriptVariableBank, 0, sizeof(uint32_t) * kScriptVariableCount);
        g_ScriptVariableBank[1] = d.room;
        g_ScriptVariableBank[3] = (d.word3 & ~0x2000u) | (d.night ? 0x2000u : 0);
        g_ScriptVariableBank[74] = d.story;
        g_FxCommonNight = d.night ? 1 : 0;
        g_GameState.flags = 0;
        g_SceneDispatchToken = int32_t(0xA8000048u);
    }

    // Every drawer over every kind and the city as loaded, under cameras on
    // the loaded paths; the sampling, flights, labels and view checks on
    // arbitrary indices and positions.
    void DrawLoaded(const Damage& d, std::mt19937& rng) {
        // The drawers read what the load left in memory; the same bytes are
        // the served block padded to its sectors.
        Bytes block = d.models;
        block.resize(size_t(Sectors(block)) * 2048, 0);
        const uint32_t modelsAt = Get32(block, 0), cityAt = Get32(block, 4);
        const FxCommonResourceView models{block.data() + modelsAt, uint32_t(block.size()) - modelsAt, 85};
        const FxCommonResourceView city{block.data() + cityAt, uint32_t(block.size()) - cityAt, 0};

        SetGeomOffset(160, 120);
        SetGeomScreen(768);
        for (int view = 0; view < 3; ++view) {
            int32_t point[3];
            int16_t angles[3];
            const int32_t index = int32_t(rng() % 84) - 2;  // -2..81
            const uint32_t position = rng();
            const int32_t count = FxCommon_SamplePath(position, index, g_FxCommonPathTable, point, angles);
            EXPECT_TRUE(count == -1 || count >= 3) << count;
            if (count >= 3) g_FxCommonCameraPosition = {point[0], point[1], point[2]};
            FxCommon_SamplePath(rng(), int32_t(rng() % 80), g_FxCommonPathTable, point, angles);
            g_FxCommonCameraTarget = {point[0], point[1], point[2]};
            if (view == 2 && FxCommon_InitCameraPath(int32_t(rng() % 82), 0, 0, rng() % 4096) == 0) {
                for (int s = 0; s < 4; ++s) FxCommon_StepCameraPath();
            }
            FxCommon_UpdateCameraMatrices();
            FxCommon_UpdateFrustumPlanes(&g_FxCommonCameraPosition);
            FxCommon_IsPointInView(&g_FxCommonCameraTarget);
            FxCommon_CheckFourBoundsWithMargin(point, int16_t(rng()));
            FxCommon_SnapMotionWhole(int32_t(rng() % 10));
            FxCommon_BeginMotionBlend(int32_t(rng() % 10));
            FxCommon_StepMotionBlend();

            FxCommonBuffer b{};
            auto fresh = [&] {
                for (OT_TYPE& e : ordering_[view % 2]) e.tag = LUMO_OT_END;
                b = {packets_[view % 2].data(), ordering_[view % 2].data(),
                     packets_[view % 2].data() + kFxCommonPacketBufferBytes, FXCOMMON_BUFFER_OK};
            };
            g_FxCommonDepthBias = int32_t(rng() % 2000);
            g_FxCommonDepthBase = 500;
            for (int32_t kind = -1; kind <= 85; ++kind) {
                fresh();
                FxCommon_DrawModel(&b, models, kind);
                FxCommon_DrawModelFlat(&b, models, kind);
                FxCommon_DrawModelTinted(&b, models, kind);
                FxCommon_GetOffsetTableValue(models, kind);
            }
            fresh();
            FxCommon_DrawPolyResource(&b, city);
        }
    }

    // A few frames of the scene's own loop with the pads of `d`; the soft
    // reset chord ends it after the last. The loop's result.
    int RunFrames(const Damage& d) {
        NiceMock<fakes::LibetcMock> etc;
        int frame = 0;
        Hold(d.pads[0]);
        ON_CALL(etc, VSync(_)).WillByDefault(Invoke([&](int mode) {
            if (mode == 2) {
                ++frame;
                Hold(frame >= d.frames ? kChord : d.pads[size_t(frame) % d.pads.size()]);
            }
            return 0;
        }));
        int result;
        {
            const PoisonedTails tails(Sectors(d.texture) * 2048, Sectors(d.models) * 2048);
            result = FxCommon_RunFrameLoop();
        }
        EXPECT_TRUE(result == 0 || result == -1 || result == -2) << result;
        Hold(0);
        return result;
    }

    static constexpr uint16_t kChord = 0x0001 | 0x0008 | 0x0100 | 0x0200 | 0x0400 | 0x0800;

    Bytes texture_, night_, day_;
    std::vector<OT_TYPE> ordering_[2] = {std::vector<OT_TYPE>(kFxCommonOrderingEntries),
                                         std::vector<OT_TYPE>(kFxCommonOrderingEntries)};
    std::vector<uint8_t> packets_[2] = {std::vector<uint8_t>(kFxCommonPacketBufferBytes),
                                        std::vector<uint8_t>(kFxCommonPacketBufferBytes)};
};

// Values an offset or a count is set to: the ends of its range, the block's
// size and its neighbours, small numbers.
uint32_t Extreme(std::mt19937& rng, int bytes, uint32_t size) {
    static const uint32_t kWide[] = {0, 1, 2, 3, 4, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu, 0x00010000u};
    static const uint32_t kNarrow[] = {0, 1, 2, 3, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x0100, 80};
    switch (rng() % 4) {
    case 0: return bytes == 4 ? kWide[rng() % std::size(kWide)] : kNarrow[rng() % std::size(kNarrow)];
    case 1: return size - uint32_t(rng() % 64);
    case 2: return size + uint32_t(rng() % 64);
    default: return bytes == 4 ? uint32_t(rng()) : uint32_t(rng() & 0xFFFF);
    }
}

void Corrupt(Bytes& b, const std::vector<Field>& fields, std::mt19937& rng) {
    const int damages = rng() % 2 ? 1 : 2 + int(rng() % 2);
    for (int k = 0; k < damages; ++k) {
        switch (rng() % 4) {
        case 0: {  // flipped bytes
            const int n = 1 + int(rng() % 8);
            for (int i = 0; i < n; ++i) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
            break;
        }
        case 1:
        case 2: {  // an offset or count at an extreme
            const Field f = fields[rng() % fields.size()];
            const uint32_t v = Extreme(rng, f.bytes, uint32_t(b.size()));
            if (f.at + uint32_t(f.bytes) <= b.size()) std::memcpy(b.data() + f.at, &v, size_t(f.bytes));
            break;
        }
        default:  // cut short, never to nothing
            b.resize(1 + rng() % b.size());
            break;
        }
    }
}

TEST_F(CorruptBlocks, TheBuildersBlocksLoadAndDraw) {
    // The undamaged blocks are accepted, day and night, and fill a frame:
    // the damaged runs start from data that reaches the drawers.
    for (const bool night : {false, true}) {
        Damage d{texture_, night ? night_ : day_, night, 46, 0, 0, 3, {0}};
        Prepare(d);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(FxCommon_LoadEffectSectors(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(g_FxCommonPathTable, nullptr);
        // Where the poisoned tails assume the blocks are.
        ASSERT_EQ(g_FxCommonPathTable, D_8010BD00 + Get32(d.texture, 8));
        ASSERT_EQ(std::memcmp(D_8010BD00 + kBlockPlace, d.models.data(), d.models.size()), 0);

        Bytes block = d.models;
        block.resize(size_t(Sectors(block)) * 2048, 0);
        const FxCommonResourceView city{block.data() + Get32(block, 4), uint32_t(block.size()) - Get32(block, 4), 0};
        int32_t eye[3], target[3];
        int16_t angles[3];
        ASSERT_GE(FxCommon_SamplePath(0, 62, g_FxCommonPathTable, eye, angles), 3);
        ASSERT_GE(FxCommon_SamplePath(0, 63, g_FxCommonPathTable, target, angles), 3);
        g_FxCommonCameraPosition = {eye[0], eye[1], eye[2]};
        g_FxCommonCameraTarget = {target[0], target[1], target[2]};
        SetGeomOffset(160, 120);
        SetGeomScreen(768);
        FxCommon_UpdateCameraMatrices();
        for (OT_TYPE& e : ordering_[0]) e.tag = LUMO_OT_END;
        FxCommonBuffer b{packets_[0].data(), ordering_[0].data(), packets_[0].data() + kFxCommonPacketBufferBytes,
                         FXCOMMON_BUFFER_OK};
        g_FxCommonDepthBase = 500;
        FxCommon_DrawPolyResource(&b, city);
        EXPECT_EQ(b.error, FXCOMMON_BUFFER_OK) << night;
        EXPECT_GT(b.data - packets_[0].data(), 0) << night;

        // The scene's own frames are built and shown.
        fakes::ClearLog();
        EXPECT_EQ(RunFrames(d), 0) << night;
        const std::vector<std::string> log = fakes::CallLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "DrawOTag"), 3) << night;
    }
}

TEST_F(CorruptBlocks, TheCraftSoundIsPlayedOnlyFromInsideTheTextureBlock) {
    // The builder's sound table: word 1 the directory's offset, the list
    // word at directory byte 44 (count << 22 | offset), 12-byte records of
    // 24-bit size and source.
    const uint32_t table = Get32(texture_, 12);
    const uint32_t end = Sectors(texture_) * 2048 - table;  // the table's bytes up to the block's end
    const uint32_t directory = Get32(texture_, table + 4);
    const uint32_t records = Get32(texture_, table + directory + 44) & 0x3FFFFF;
    const uint32_t size = Get32(texture_, table + records) & 0xFFFFFF;
    const uint32_t source = Get32(texture_, table + records + 4) & 0xFFFFFF;
    ASSERT_GE(size, 8u);
    const struct {
        const char* what;
        uint32_t at;  // from the table's start
        uint32_t value;
    } cases[] = {
        {"effect starting 4 bytes before the end", records + 4, end - 4},
        {"effect running 16 bytes past the end", records, end - source + 16},
        {"records straddling the end", directory + 44, 1u << 22 | (end - 4)},
        {"directory past the end", 4, end - 8},
    };
    for (const auto& c : cases) {
        Damage d{texture_, day_, false, 46, 0, 0, 1, {0}};
        Put32(d.texture, table + c.at, c.value);
        Prepare(d);
        ASSERT_EQ(FxCommon_LoadEffectSectors(), 0) << c.what;
        const PoisonedTails tails(Sectors(d.texture) * 2048, Sectors(d.models) * 2048);
        fakes::ClearLog();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(FxCommon_SendTableCommand3d(2750), -1) << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fakes::LogOnly({"Orka_Cmd_24"}).empty()) << c.what;
    }
    // Undamaged, the sound is found and started.
    Damage d{texture_, day_, false, 46, 0, 0, 1, {0}};
    Prepare(d);
    ASSERT_EQ(FxCommon_LoadEffectSectors(), 0);
    const PoisonedTails tails(Sectors(d.texture) * 2048, Sectors(d.models) * 2048);
    fakes::ClearLog();
    FxCommon_SendTableCommand3d(2750);
    EXPECT_EQ(fakes::LogOnly({"Orka_Cmd_24"}), std::vector<std::string>{"Orka_Cmd_24"});
}

TEST_F(CorruptBlocks, DamagedBlocksAreRefusedWithOneLineOrDrawnSafely) {
    const std::vector<Field> textureFields = TextureFields(texture_);
    const std::vector<Field> nightFields = ModelFields(night_), dayFields = ModelFields(day_);
    std::mt19937 rng(0x7A11u);
    const int cases = vntest::LongRunCases(250, 10000);
    int refused = 0, accepted = 0;
    for (int c = 0; c < cases; ++c) {
        Damage d;
        d.night = rng() % 2 != 0;
        d.texture = texture_;
        d.models = d.night ? night_ : day_;
        switch (rng() % 3) {
        case 0: Corrupt(d.texture, textureFields, rng); break;
        case 1: Corrupt(d.models, d.night ? nightFields : dayFields, rng); break;
        default:
            Corrupt(d.texture, textureFields, rng);
            Corrupt(d.models, d.night ? nightFields : dayFields, rng);
            break;
        }
        static const uint32_t kRooms[] = {183, 161, 93, 260, 125, 290, 24, 46, 374, 191, 999};
        static const uint32_t kStories[] = {0, 128, 520, 184, 208, 224, 448, 192, 216, 228, 456};
        d.room = kRooms[rng() % std::size(kRooms)];
        d.story = kStories[rng() % std::size(kStories)];
        d.word3 = uint32_t(rng());
        d.frames = 1 + int(rng() % 4);
        // Directions, confirm, cancel and select, never the whole chord.
        static const uint16_t kPads[] = {0, 0x0020, 0x0080, 0x0040, 0x0010, 0x4000, 0x2000, 0x0001, 0x1000};
        for (int f = 0; f < 5; ++f) d.pads.push_back(kPads[rng() % std::size(kPads)]);

        Prepare(d);
        fakes::ClearLog();
        ::testing::internal::CaptureStderr();
        const int32_t result = FxCommon_LoadEffectSectors();
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (result != 0) {
            ++refused;
            ASSERT_EQ(result, -5) << "case " << c;
            ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "case " << c << ": " << err;
            ASSERT_EQ(err.back(), '\n') << "case " << c << ": " << err;
            ASSERT_TRUE(err.rfind("Travel map texture block", 0) == 0 || err.rfind("Travel map model block", 0) == 0)
                << "case " << c << ": " << err;
            ASSERT_EQ(g_FxCommonPathTable, nullptr) << "case " << c;
            continue;
        }
        ++accepted;
        ASSERT_EQ(err, "") << "case " << c;
        RunFrames(d);
        Prepare(d);
        ASSERT_EQ(FxCommon_LoadEffectSectors(), 0) << "case " << c;
        DrawLoaded(d, rng);
        if (::testing::Test::HasFailure()) FAIL() << "case " << c;
    }
    // Both ways are taken: the damage is neither all caught nor all harmless.
    RecordProperty("refused", refused);
    RecordProperty("accepted", accepted);
    EXPECT_GT(refused, cases / 5);
    EXPECT_GT(accepted, cases / 20);
}

}  // namespace
}  // namespace tmscene

#undef TM_POISON
#undef TM_UNPOISON
