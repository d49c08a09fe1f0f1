// Posing a model from animation blocks the project's Python writer makes: the
// channel layouts of both encodings, the matrices and their precise copies,
// the hit body, the scripts' overrides and the limits of frame and bone.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_fixture.h"
#include "../scratch_dir.h"
#include "anim/anim.h"
#include "libgte/libgte.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"

namespace {

// Angles are in the geometry library's units, 4096 to a full turn. They are signed 16-bit, so
// negative angles such as -100 are valid input for the short encoding.
struct Angles {
    int16_t x, y, z;
};

// One pose: the root's translation and an angle triple per bone. Give the frames of one animation
// the same number of bones, since a block's head holds a single bone count for them.
struct Frame {
    int16_t root[3];
    std::vector<Angles> bones;
};

// Commas go in front of each element but the first, so an empty list still gives valid JSON. One
// frame with root (1, 2, 3) and a bone at (0, 16, 32) becomes [{"root": [1,2,3], "bones":
// [[0,16,32]]}].
std::string FramesJson(const std::vector<Frame>& frames) {
    std::ostringstream j;
    j << "[";
    for (size_t f = 0; f < frames.size(); ++f) {
        const Frame& fr = frames[f];
        j << (f ? "," : "") << "{\"root\": [" << fr.root[0] << "," << fr.root[1] << "," << fr.root[2]
          << "], \"bones\": [";
        for (size_t b = 0; b < fr.bones.size(); ++b)
            j << (b ? "," : "") << "[" << fr.bones[b].x << "," << fr.bones[b].y << "," << fr.bones[b].z << "]";
        j << "]}";
    }
    j << "]";
    return j.str();
}

// The block animation.py writes for `frames`.
::testing::AssertionResult WriteAnimation(const std::vector<Frame>& frames, const std::string& encoding,
                                          const int hit[4], std::vector<uint8_t>* out) {
    std::string tool;
    // When the script cannot be located, the lookup's own result goes back to the caller, which
    // keeps its message.
    if (auto found = testcmd::SourceTool("tools/mkdisc/animation.py", &tool); !found) return found;
    testenv::ScratchDir dir("vn-anim");
    if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch folder";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Holding
    // it in a named variable could let the script start on a file that is still partly in the
    // buffer.
    std::ofstream(dir / "anim.json") << "{\"frames\": " << FramesJson(frames) << ", \"encoding\": \"" << encoding
                                     << "\", \"hit\": [" << hit[0] << "," << hit[1] << "," << hit[2] << ","
                                     << hit[3] << "]}";
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " +
                                            testcmd::Quote(dir / "anim.json") + " " +
                                            testcmd::Quote(dir / "anim.bin"));
    if (!o.ok()) return testcmd::Succeeded(o);
    std::ifstream in(dir / "anim.bin", std::ios::binary);
    // Replaces whatever the caller's vector held. If the output file could not be opened this
    // leaves it empty, which the size test below turns into a failure.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Tests go on to pass these bytes to decoders that take no length, so a block without a whole
    // head must stop here.
    if (out->size() < sizeof(RenderAnimationDataHeader))
        return ::testing::AssertionFailure() << "animation.py wrote " << out->size() << " bytes";
    return ::testing::AssertionSuccess();
}

// A model of `parts` parts whose matrices fill the end of their own heap
// block, so that a write past the last one is caught.
struct Model {
    // Zero parts still allocates one matrix, so the fill below has nothing to do and get() stays
    // valid, but the object itself is given a null matrix pointer. The object starts zeroed, which
    // is why tests can expect a radius of 0 or a null active matrix when nothing was written.
    explicit Model(int parts) : matrices(new RenderMatrix[parts > 0 ? parts : 1]), count(parts) {
        header.part_count = static_cast<uint8_t>(parts);
        // Points into this same Model, so it must stay where it was built: a copy or move of the
        // struct would leave the object referring to the old header.
        object.header = &header;
        object.matrices = parts > 0 ? matrices.get() : nullptr;
        for (int i = 0; i < parts; ++i) {
            // A recognisable starting state: posing leaves the translations of
            // every bone but the root alone.
            std::memset(&matrices[i], 0x5A, sizeof(RenderMatrix));
            // Values differ per bone and per axis, so a write to the wrong bone or axis shows up.
            // Bone 2 starts at (1002, 2002, 3002).
            matrices[i].translation[0] = 1000 + i;
            matrices[i].translation[1] = 2000 + i;
            matrices[i].translation[2] = 3000 + i;
        }
    }
    RenderObjectHeader header{};
    RenderObjectEntity object{};
    std::unique_ptr<RenderMatrix[]> matrices;
    int count;
};

// RotMatrixYXZ of the angles, for comparing the integer rotation.
MATRIX Rotation(const Angles& a) {
    // The fourth member is only padding in the library's vector type. The reference goes through
    // the library's own rotation, so the integer matrices are expected to match it bit for bit.
    const SVECTOR r{a.x, a.y, a.z, 0};
    MATRIX m{};
    RotMatrixYXZ(&r, &m);
    return m;
}

// The precise copy Pgxp_StoreBoneRotYXZ makes for these angles on a matrix
// holding the same integers.
PgxpBoneMatrix PreciseOf(const RenderMatrix& m, const Angles& a) {
    // Works on a local copy so that computing the expected value does not store anything for the
    // model's own matrix, which would hide a pose that forgot to do so.
    RenderMatrix twin = m;
    Pgxp_StoreBoneRotYXZ(&twin, a.x, a.y, a.z);
    PgxpBoneMatrix out;
    Pgxp_LoadBoneMatrix(&twin, &out);
    return out;
}

// Bone b of the model is posed at `a`: its angles, its integer rotation and
// its precise copy.
void ExpectBone(const Model& model, int b, const Angles& a, const std::string& what) {
    // The global angle table holds the final angles, after overrides, so this one check covers
    // decoding and overrides together. The matrix checks below then show that the rotation was
    // built from those same angles.
    const SVECTOR& got = g_AnimBoneAngles[b];
    EXPECT_EQ(got.vx, a.x) << what << " bone " << b;
    EXPECT_EQ(got.vy, a.y) << what << " bone " << b;
    EXPECT_EQ(got.vz, a.z) << what << " bone " << b;
    const MATRIX want = Rotation(a);
    EXPECT_EQ(std::memcmp(model.matrices[b].rotation, want.m, sizeof want.m), 0) << what << " bone " << b;
    PgxpBoneMatrix precise;
    Pgxp_LoadBoneMatrix(&model.matrices[b], &precise);
    // The expected copy starts from the model's current integers, so it depends on the integer
    // comparison above having held.
    const PgxpBoneMatrix expected = PreciseOf(model.matrices[b], a);
    EXPECT_EQ(std::memcmp(&precise, &expected, sizeof precise), 0) << what << " bone " << b << " precise copy";
}

class BoneAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Precise copies outlive the matrices they were stored for, so the cache is emptied before
        // and after each test; otherwise a copy from an earlier test could satisfy a later check.
        Pgxp_ClearBoneCache();
        // Fills the table with a value the tests look for: an entry that no pose wrote still reads
        // 0x7777.
        std::memset(g_AnimBoneAngles, 0x77, sizeof g_AnimBoneAngles);
    }
    void TearDown() override { Pgxp_ClearBoneCache(); }
};

// Frames whose channels are each either constant or different in every
// frame, by `shape`: one letter per channel (root x, y, z, then x, y, z per
// bone), 'c' constant, 's' sampled.
std::vector<Frame> Shaped(const std::string& shape, int frame_count, bool byte_angles) {
    // The first three letters are the root's, the rest go in threes to bones. "scssssccsscc" has
    // 12 letters, so 12 / 3 - 1 = 3 bones.
    const int bones = static_cast<int>(shape.size() / 3) - 1;
    std::vector<Frame> frames(frame_count);
    for (int f = 0; f < frame_count; ++f) {
        frames[f].bones.resize(bones);
        for (size_t ch = 0; ch < shape.size(); ++ch) {
            const bool sampled = shape[ch] == 's';
            const int c = static_cast<int>(ch);
            int16_t v;
            // The sampled step of 77 per frame makes neighbouring frames differ. Root z sampled
            // runs -605, -528, -451, while a constant root z is 333 in each frame.
            if (ch < 3) {
                v = static_cast<int16_t>(sampled ? -300 * c + 77 * f - 5 : 111 * (c + 1));
            } else if (byte_angles) {
                // The byte encoding stores a sixteenth of the angle, so only multiples of 16 from
                // 0 to 4080 come back exactly. Channel 3 sampled gives 42, 71, 100 in frames 0 to
                // 2, which is 672, 1136, 1600.
                v = static_cast<int16_t>(16 * ((sampled ? 13 * c + 29 * f + 3 : 7 * c + 1) % 256));
            } else {
                // Reaches into negative angles and steps that are not multiples of 16, which only
                // the short encoding can hold. Channel 3 sampled runs 3017, -316, -3649; constant,
                // it is -128.
                v = static_cast<int16_t>(sampled ? 1000 * c - 3333 * f + 17 : -45 * c + 7);
            }
            if (ch < 3) {
                frames[f].root[ch] = v;
            } else {
                Angles& a = frames[f].bones[ch / 3 - 1];
                (ch % 3 == 0 ? a.x : ch % 3 == 1 ? a.y : a.z) = v;
            }
        }
    }
    return frames;
}

// A channel is a marker and its samples, rounded up to 4 bytes. Root channels are 16-bit in both
// encodings: with 5 frames 2 + 2 * 5 = 12, with 8 frames 18 rounds up to 20. A byte angle channel
// has a one-byte marker: 1 + 3 = 4 with 3 frames, but 1 + 4 = 5 rounds up to 8 with 4.
struct LayoutCase {
    const char* encoding;
    int frame_count;
    const char* shape;
    size_t bytes;  // the block's size by the format
};

// Every measured channel is followed by others, so a wrong length moves
// every later one. With 5 frames: a byte angle channel sampled is 8 bytes, a
// translation sampled 12, a short channel sampled 12, constants 4.
const LayoutCase kLayouts[] = {
    {"byte", 5, "scs" "sss" "ccs" "scc", 12 + 12 + 4 + 12 + 3 * 8 + 4 + 4 + 8 + 8 + 4 + 4},
    {"byte", 5, "ccc" "csc" "scs", 12 + 3 * 4 + 4 + 8 + 4 + 8 + 4 + 8},
    {"byte", 3, "sss" "sss", 12 + 3 * 8 + 3 * 4},
    {"byte", 4, "scs" "ssc" "css", 12 + 12 + 4 + 12 + 8 + 8 + 4 + 4 + 8 + 8},
    {"byte", 8, "css" "sss", 12 + 4 + 20 + 20 + 3 * 12},
    {"short", 5, "scs" "sss" "csc" "ssc", 12 + 12 + 4 + 12 + 3 * 12 + 4 + 12 + 4 + 12 + 12 + 4},
    {"short", 4, "sss" "ccs", 12 + 3 * 12 + 4 + 4 + 12},
    {"short", 1, "sss" "sss", 12 + 6 * 4},
};

TEST_F(BoneAnimTest, EveryFrameOfEveryChannelIsPosed) {
    const int hit[4] = {10, -20, 30, 400};
    for (const LayoutCase& c : kLayouts) {
        const std::string what = std::string(c.encoding) + " " + std::to_string(c.frame_count) + " frames " + c.shape;
        const bool byte = std::string(c.encoding) == "byte";
        const std::vector<Frame> frames = Shaped(c.shape, c.frame_count, byte);
        std::vector<uint8_t> data;
        ASSERT_TRUE(WriteAnimation(frames, c.encoding, hit, &data)) << what;
        // Ties the writer to the size worked out by hand before anything is decoded, so a
        // disagreement about the layout is reported here and not as a wrong angle later.
        ASSERT_EQ(data.size(), c.bytes) << what;
        const int bones = static_cast<int>(frames[0].bones.size());
        Model model(bones);
        for (int f = 0; f < c.frame_count; ++f) {
            const std::string at = what + " frame " + std::to_string(f);
            // The model is reused from frame to frame, so the pointer is cleared to show that each
            // pose sets it again.
            model.object.active_matrix = nullptr;
            Anim_BuildRotationMatrices(&model.object, data.data(), f);
            EXPECT_EQ(model.object.active_matrix, model.matrices.get()) << at;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(model.matrices[0].translation[i], frames[f].root[i]) << at;
            for (int b = 0; b < bones; ++b) ExpectBone(model, b, frames[f].bones[b], at);
            // Only the root takes its translation from the block; the other bones must still hold
            // the constructor's starting value.
            for (int b = 1; b < bones; ++b) EXPECT_EQ(model.matrices[b].translation[1], 2000 + b) << at;
        }
    }
}

TEST_F(BoneAnimTest, TheCheckMeasuresTheWholeBlock) {
    const int hit[4] = {0, 0, 0, 0};
    for (const LayoutCase& c : kLayouts) {
        const std::string what = std::string(c.encoding) + " " + std::to_string(c.frame_count) + " frames " + c.shape;
        std::vector<uint8_t> data;
        ASSERT_TRUE(WriteAnimation(Shaped(c.shape, c.frame_count, std::string(c.encoding) == "byte"), c.encoding, hit,
                                   &data))
            << what;
        EXPECT_EQ(Anim_CheckData(data.data(), data.size()), c.bytes) << what;
        // Exact-size heap copies, so that a read past the end is caught.
        std::unique_ptr<uint8_t[]> shorter(new uint8_t[c.bytes - 1]);
        std::memcpy(shorter.get(), data.data(), c.bytes - 1);
        // Zero means refused. The missing byte counts even when it is padding: the second layout
        // ends in a sampled byte channel of 1 + 5 bytes padded to 8, and is still refused one byte
        // short.
        EXPECT_EQ(Anim_CheckData(shorter.get(), c.bytes - 1), 0u) << what;
        std::unique_ptr<uint8_t[]> odd(new uint8_t[c.bytes + 1]);
        std::memcpy(odd.get() + 1, data.data(), c.bytes);
        EXPECT_EQ(Anim_CheckData(odd.get() + 1, c.bytes), c.bytes) << what << " at an odd address";
        data.resize(data.size() + 100, 0xEE);
        // The result is the block's own length, not the number of bytes offered, so a caller can
        // pass a larger buffer and learn where the block ends.
        EXPECT_EQ(Anim_CheckData(data.data(), data.size()), c.bytes) << what << " with bytes after it";
    }
}

TEST_F(BoneAnimTest, TheCheckRefusesBlocksThatRunPastTheirBytes) {
    // Heads laid out by hand; every channel of these is unmarked (sampled).
    struct Case {
        const char* name;
        // The second byte is the index of the last bone, so 0 means one bone and 255 means 256.
        // The channel count is 3 + 3 * (last + 1): 6 for one bone, 771 for 256.
        uint8_t head[4];  // encoding, last bone, frames, reserved
        size_t bytes;     // what the caller has
        uint32_t want;
    } cases[] = {
        {"shorter than the head", {0, 0, 0, 0}, 11, 0},
        {"a head and nothing else", {0, 0, 0, 0}, 12, 0},
        {"one bone, no frames: six 4-byte channels", {0, 0, 0, 0}, 36, 36},
        {"one bone, no frames, a byte short", {0, 0, 0, 0}, 35, 0},
        {"255 frames of 256 bones, short encoding", {2, 255, 255, 0}, 12 + 771 * 512, 12 + 771 * 512},
        {"255 frames of 256 bones, short encoding, 4 KB given", {2, 255, 255, 0}, 4096, 0},
        {"255 frames, byte angles", {1, 1, 255, 0}, 12 + 3 * 512 + 6 * 256, 12 + 3 * 512 + 6 * 256},
        {"the last marker is past the end", {0, 1, 0, 0}, 12 + 8 * 4, 0},
    };
    for (const Case& c : cases) {
        // Zero-filled, so the markers read as unmarked, and exactly as long as the size claimed.
        // In the 256-bone case each channel takes 2 + 2 * 255 = 512 bytes; with byte angles an
        // angle channel takes 1 + 255 = 256.
        std::unique_ptr<uint8_t[]> data(new uint8_t[c.bytes]());
        std::memcpy(data.get(), c.head, std::min<size_t>(sizeof c.head, c.bytes));
        EXPECT_EQ(Anim_CheckData(data.get(), c.bytes), c.want) << c.name;
    }
    EXPECT_EQ(Anim_CheckData(nullptr, 100), 0u);
    // A marked 16-bit channel is 4 bytes whatever the frame count; a short
    // marker of which only one byte is inside is not read past the end.
    std::unique_ptr<uint8_t[]> marked(new uint8_t[12 + 6 * 4]());
    // With 200 frames an unmarked root channel would need 2 + 400 bytes, padded to 404. The total
    // of 36 therefore only comes out if the markers are honoured.
    marked[2] = 200;
    for (int ch = 0; ch < 6; ++ch) marked[12 + 4 * ch] = 1;
    EXPECT_EQ(Anim_CheckData(marked.get(), 12 + 6 * 4), 12u + 6 * 4);
    // The head takes 12 bytes, so the first root channel has one byte of its two-byte marker and
    // the block must be refused.
    EXPECT_EQ(Anim_CheckData(marked.get(), 13), 0u);
}

TEST_F(BoneAnimTest, TheDecodersCanBeCalledDirectly) {
    const int hit[4] = {0, 0, 0, 0};
    for (const char* encoding : {"byte", "short"}) {
        const bool byte = std::string(encoding) == "byte";
        const std::vector<Frame> frames = Shaped("sss" "scs" "ssc", 3, byte);
        std::vector<uint8_t> data;
        ASSERT_TRUE(WriteAnimation(frames, encoding, hit, &data));
        Model model(2);
        (byte ? Anim_DecodeBoneRotationsByte : Anim_DecodeBoneRotationsShort)(&model.object, data.data(), 2);
        EXPECT_EQ(model.object.active_matrix, model.matrices.get());
        EXPECT_EQ(model.matrices[0].translation[2], frames[2].root[2]) << encoding;
        for (int b = 0; b < 2; ++b) ExpectBone(model, b, frames[2].bones[b], encoding);
        // The decoders leave the hit body to the caller.
        EXPECT_EQ(model.object.hit_body.radius, 0) << encoding;
    }
}

TEST_F(BoneAnimTest, ABlockAtAnOddAddressPosesTheSame) {
    // A damaged row of the disc may point anywhere in its block; the head's
    // 16-bit fields are read as they lie.
    const int hit[4] = {-3, 7, 1234, 300};
    for (const char* encoding : {"byte", "short"}) {
        const bool byte = std::string(encoding) == "byte";
        const std::vector<Frame> frames = Shaped("sss" "scs" "ssc", 3, byte);
        std::vector<uint8_t> data;
        ASSERT_TRUE(WriteAnimation(frames, encoding, hit, &data));
        for (size_t shift : {1, 2, 3}) {
            const std::string what = std::string(encoding) + " at +" + std::to_string(shift);
            // The copy ends exactly at the end of its heap block, so reading too far is caught
            // here as well as reading from a misaligned address.
            std::unique_ptr<uint8_t[]> placed(new uint8_t[shift + data.size()]);
            std::memcpy(placed.get() + shift, data.data(), data.size());
            Model model(2);
            Anim_BuildRotationMatrices(&model.object, placed.get() + shift, 1);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(model.matrices[0].translation[i], frames[1].root[i]) << what;
            for (int b = 0; b < 2; ++b) ExpectBone(model, b, frames[1].bones[b], what);
            EXPECT_EQ(model.object.hit_body.value0, -3) << what;
            EXPECT_EQ(model.object.hit_body.value2, 1234) << what;
            EXPECT_EQ(model.object.hit_body.radius, 300) << what;
        }
    }
}

TEST_F(BoneAnimTest, TheHitBodyComesFromTheHeader) {
    const int hit[4] = {-3, 32767, 1234, 65535};
    std::vector<uint8_t> data;
    ASSERT_TRUE(WriteAnimation(Shaped("ccc" "ccc", 1, true), "byte", hit, &data));
    Model model(1);
    // These two fields share the hit body but have no source in the block's head; the values set
    // here must survive the pose.
    model.object.hit_body.animation_id = 9;
    model.object.hit_body.bounds_value1 = 8;
    Anim_BuildRotationMatrices(&model.object, data.data(), 0);
    EXPECT_EQ(model.object.hit_body.value0, -3);
    EXPECT_EQ(model.object.hit_body.value1, 32767);
    EXPECT_EQ(model.object.hit_body.value2, 1234);
    // The head's 65535 lands in a signed 16-bit radius and reads back as -1.
    EXPECT_EQ(model.object.hit_body.radius, -1);
    EXPECT_EQ(model.object.hit_body.animation_id, 9);
    EXPECT_EQ(model.object.hit_body.bounds_value1, 8);
}

// Three bones at fixed angles; bone 1 at (160, 320, 480), bone 2 at
// (-100, 200, -300).
std::vector<uint8_t> OverrideBase() {
    std::vector<Frame> frames(2);
    for (int f = 0; f < 2; ++f) {
        frames[f].root[0] = 1;
        frames[f].root[1] = 2;
        // The only channel that changes between the two frames: root z is 3 in frame 0 and 4 in
        // frame 1, so the caller can tell which frame was posed.
        frames[f].root[2] = static_cast<int16_t>(3 + f);
        frames[f].bones = {{0, 16, 32}, {160, 320, 480}, {-100, 200, -300}};
    }
    std::vector<uint8_t> data;
    const int hit[4] = {0, 0, 0, 0};
    // The fatal ASSERT_ macros cannot be used in a function that returns a value. If the script
    // could not be run the vector stays empty, and the caller stops on that.
    EXPECT_TRUE(WriteAnimation(frames, "short", hit, &data));
    return data;
}

TEST_F(BoneAnimTest, OverridesReplaceOrAddPerAxis) {
    const std::vector<uint8_t> data = OverrideBase();
    ASSERT_FALSE(data.empty());
    const Angles base[3] = {{0, 16, 32}, {160, 320, 480}, {-100, 200, -300}};
    // A slot is x, y, z, bone, flags. Flag bits 0 to 2 add to x, y, z and bits 3 to 5 replace
    // them, with replace winning when both are set for an axis. Sums wrap to 16 bits: 200 + 0x8000
    // gives -32568. Slots apply in order: bone 1's x goes 160, 260, then 0; the reverse order
    // would end at 100.
    const struct {
        const char* name;
        RenderRotationOverride slot[2];
        Angles want[3];
    } cases[] = {
        {"replace all", {{1000, 2000, 3000, 1, 0x38}, {}}, {base[0], {1000, 2000, 3000}, base[2]}},
        {"add all", {{10, 20, 30, 1, 0x07}, {}}, {base[0], {170, 340, 510}, base[2]}},
        {"add wraps", {{0xFFF0, 0x8000, 0, 2, 0x03}, {}}, {base[0], base[1], {-116, -32568, -300}}},
        {"replace wins over add", {{7, 8, 9, 1, 0x09 | 0x12 | 0x04}, {}}, {base[0], {7, 8, 489}, base[2]}},
        {"only the flagged axes", {{7, 8, 9, 2, 0x10}, {}}, {base[0], base[1], {-100, 8, -300}}},
        {"no flags", {{7, 8, 9, 1, 0x00}, {}}, {base[0], base[1], base[2]}},
        {"bone 0 marks an unused slot", {{7, 8, 9, 0, 0x3F}, {}}, {base[0], base[1], base[2]}},
        {"second slot", {{}, {5, 6, 7, 2, 0x07}}, {base[0], base[1], {-95, 206, -293}}},
        {"both slots on one bone, in turn", {{100, 0, 0, 1, 0x01}, {0, 0, 1, 1, 0x09}}, {base[0], {0, 320, 480}, base[2]}},
        {"a bone past the pose is left alone", {{7, 8, 9, 3, 0x38}, {7, 8, 9, 200, 0x38}}, {base[0], base[1], base[2]}},
    };
    for (const auto& c : cases) {
        // A new model may land on the heap address of the last one, so precise copies from the
        // previous case are dropped first.
        Pgxp_ClearBoneCache();
        Model model(3);
        model.object.rotation_overrides[0] = c.slot[0];
        model.object.rotation_overrides[1] = c.slot[1];
        // The pose takes a non-const pointer, yet the cases share this one block, so it has to
        // come out of each pose unchanged.
        Anim_BuildRotationMatrices(&model.object, const_cast<uint8_t*>(data.data()), 1);
        for (int b = 0; b < 3; ++b) ExpectBone(model, b, c.want[b], c.name);
        EXPECT_EQ(model.matrices[0].translation[2], 4) << c.name;
    }
}

TEST_F(BoneAnimTest, TheFrameStaysInsideTheBlock) {
    const int hit[4] = {0, 0, 0, 0};
    for (const char* encoding : {"byte", "short"}) {
        const bool byte = std::string(encoding) == "byte";
        const std::vector<Frame> frames = Shaped("sss" "sss" "sss", 5, byte);
        std::vector<uint8_t> data;
        ASSERT_TRUE(WriteAnimation(frames, encoding, hit, &data));
        const struct {
            int32_t asked, posed;
        } cases[] = {{5, 4}, {255, 4}, {0x7FFFFFFF, 4}, {-1, 0}, {-0x7FFFFFFF - 1, 0}};
        for (const auto& c : cases) {
            const std::string what = std::string(encoding) + " frame " + std::to_string(c.asked);
            Model model(2);
            Anim_BuildRotationMatrices(&model.object, data.data(), c.asked);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(model.matrices[0].translation[i], frames[c.posed].root[i]) << what;
            for (int b = 0; b < 2; ++b) ExpectBone(model, b, frames[c.posed].bones[b], what);
        }
    }
}

TEST_F(BoneAnimTest, ABlockWithoutFramesPosesItsFirstSample) {
    // The writer makes no empty blocks; this one is laid out by hand: every
    // channel sampled, 4 bytes long, its one sample right after the marker.
    std::vector<uint8_t> data(12 + 3 * 4 + 3 * 4, 0);
    data[1] = 0;  // one bone
    data[2] = 0;  // no frames
    const int16_t root[3] = {-5, 6, -7};
    // A root channel has a two-byte marker, so its first sample sits 2 bytes in; the angle
    // channels below have a one-byte marker and their sample 1 byte in.
    for (int i = 0; i < 3; ++i) std::memcpy(&data[12 + 4 * i + 2], &root[i], 2);
    const uint8_t angles[3] = {3, 250, 128};
    for (int i = 0; i < 3; ++i) {
        data[24 + 4 * i] = 0;
        data[24 + 4 * i + 1] = angles[i];
    }
    // Limiting the frame to count - 1 would give -1 here, and for a byte channel that offset is
    // the marker itself. Frame 0 must be used whatever is asked.
    for (int32_t frame : {0, 1, 7, -3}) {
        Model model(1);
        Anim_BuildRotationMatrices(&model.object, data.data(), frame);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(model.matrices[0].translation[i], root[i]) << frame;
        // Stored bytes are unsigned and scaled by 16: 3 gives 48, 250 gives 4000 (not a negative
        // angle) and 128 gives 2048.
        ExpectBone(model, 0, {48, 4000, 2048}, "frame " + std::to_string(frame));
    }
}

TEST_F(BoneAnimTest, OnlyTheModelsOwnBonesArePosed) {
    const int hit[4] = {0, 0, 0, 0};
    const std::vector<Frame> frames = Shaped("sss" "sss" "sss" "sss" "sss", 3, true);
    std::vector<uint8_t> data;
    ASSERT_TRUE(WriteAnimation(frames, "byte", hit, &data));
    for (int parts : {1, 2, 3}) {
        // The matrices end their heap block: a pose of all four bones would
        // write past it.
        Model model(parts);
        // Aims at the first bone the block has but the model lacks. With 2 parts that is bone 2,
        // so the override has to be limited by the model's part count and not by the block's four
        // bones.
        model.object.rotation_overrides[0] = {5, 5, 5, static_cast<uint8_t>(parts), 0x38};
        // Earlier rounds wrote entries of this table, so it is refilled to make the check on the
        // first entry past the model independent of them.
        std::memset(g_AnimBoneAngles, 0x77, sizeof g_AnimBoneAngles);
        Anim_BuildRotationMatrices(&model.object, data.data(), 2);
        for (int b = 0; b < parts; ++b) ExpectBone(model, b, frames[2].bones[b], "parts " + std::to_string(parts));
        EXPECT_EQ(g_AnimBoneAngles[parts].vx, 0x7777) << parts;
    }
}

TEST_F(BoneAnimTest, NothingToPose) {
    const int hit[4] = {1, 2, 3, 4};
    std::vector<uint8_t> data;
    ASSERT_TRUE(WriteAnimation(Shaped("sss" "sss", 2, true), "byte", hit, &data));
    {
        Model model(1);
        // Keeps the whole starting matrix, fill pattern included, so that a change to its rotation
        // or translation shows in the byte comparison.
        const RenderMatrix before = model.matrices[0];
        Anim_BuildRotationMatrices(&model.object, nullptr, 0);
        EXPECT_EQ(std::memcmp(&model.matrices[0], &before, sizeof before), 0);
        EXPECT_EQ(model.object.hit_body.radius, 0);
        EXPECT_EQ(model.object.active_matrix, nullptr);
    }
    {
        // No model bound yet.
        Model model(1);
        // Without a header there is no part count to limit the pose, so even a valid block must
        // leave the matrices and the hit body alone.
        model.object.header = nullptr;
        const RenderMatrix before = model.matrices[0];
        Anim_BuildRotationMatrices(&model.object, data.data(), 0);
        EXPECT_EQ(std::memcmp(&model.matrices[0], &before, sizeof before), 0);
        EXPECT_EQ(model.object.hit_body.radius, 0);
    }
    {
        // A model without parts has no matrices to write.
        Model model(0);
        Anim_BuildRotationMatrices(&model.object, data.data(), 1);
        // The hit body does not depend on the matrices, so it is still taken from the block's
        // head, whose fourth hit value is 4.
        EXPECT_EQ(model.object.hit_body.radius, 4);
        // The table was last filled in SetUp, so this also shows that the two poses before it
        // wrote no angles for bone 0.
        EXPECT_EQ(g_AnimBoneAngles[0].vx, 0x7777);
    }
    EXPECT_EQ(g_AnimBoneAngles[0].vx, 0x7777);
}

}  // namespace
