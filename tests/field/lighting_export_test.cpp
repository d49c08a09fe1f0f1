// The harness's lighting export: a small built model (two parts, one of them
// hidden, ten vertices, every primitive group) posed with bone matrices and a
// normal table of this test's own is exported, and the text is checked by a
// second computation in Python (tests/field/lighting_export_check.py), the
// video memory file byte by byte. Exports that cannot be made return false
// and leave no file behind. Python with numpy is required: without it the
// check cannot run and the test fails.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "../command_fixture.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "platform/render/gpu_queue.h"
#include "render/render_object.h"

namespace {

using testcmd::Quote;
using testenv::ScratchDir;

namespace fs = std::filesystem;

const std::string kCheck = VN_LIGHTING_EXPORT_CHECK;
// Counted in 16-bit pixels, 524288 of them, so the exported video memory file must hold 1048576
// bytes.
constexpr size_t kVramPixels = 1024 * 512;

// Binary mode keeps every byte as stored, which the video memory file needs. A file that cannot be
// opened reads as an empty string, so a caller sees it as a failed comparison or size check.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One primitive as the test builds it: corner indices (a triangle's fourth
// holds a hidden vertex, which must not matter) and its packet's texture values.
struct Prim {
    // The index order also pairs the corners with uv: entry c of indices goes with entry c of uv,
    // held as u then v.
    std::array<uint16_t, 4> indices;
    std::array<std::array<uint8_t, 2>, 4> uv;
    uint16_t page_bits;
    uint16_t clut;
};

// Each test gets a fresh fixture, so the vectors start empty and BuildModel may simply append. The
// player's render object points into these members, so they must not grow or be reassigned once
// SetUp is done.
class LightingExportTest : public ::testing::Test {
protected:
    ScratchDir dir{"vn-lighting"};
    FieldActor player{};
    RenderObjectHeader header{};
    std::vector<RenderObjectPart> parts;
    std::vector<RenderVec3s> vertices;
    std::vector<uint32_t> colours;
    std::vector<RenderPrimitiveDescriptor> descriptors;
    std::vector<uint8_t> packets;
    std::vector<RenderMatrix> matrices;
    // Order matters: index 0 to 3 goes with packet34, packet28, packet24 and packet1c in the
    // header counts. Descriptors, packets and the model JSON all walk the groups in this same
    // order.
    std::array<std::vector<Prim>, 4> groups;
    std::array<SVECTOR, kRenderNormalCount> saved_normals{};
    bool vram_was_on = false;
    // Borrowed from the GPU queue and never freed here. The fixture writes the pattern through it,
    // and the first test compares the dumped file with it.
    uint16_t* vram = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        g_PlayerEntity = nullptr;
        std::memcpy(saved_normals.data(), g_RenderNormalTable, sizeof g_RenderNormalTable);
        // A table with a distinct, non-unit value in every entry, so that a
        // wrong entry or a wrong rotation shows.
        for (int i = 0; i < kRenderNormalCount; ++i) {
            g_RenderNormalTable[i] = SVECTOR{static_cast<int16_t>(i * 17 - 2000), static_cast<int16_t>(4000 - i * 29),
                                             static_cast<int16_t>(i * 7 - 811), 0};
        }
        // The copy's earlier state has to be read before it is switched on, since afterwards the
        // pointer would no longer tell TearDown what to go back to.
        vram_was_on = Lumo_GpuGetVramCopy(nullptr) != nullptr;
        ASSERT_EQ(Lumo_GpuSetVramCopy(1), 0);
        vram = Lumo_GpuGetVramCopy(nullptr);
        ASSERT_NE(vram, nullptr);
        // The multiplier scatters values so that shifted, swapped or repeated pixels show up:
        // pixel 0 gets 0, while pixel 1 gets 2654435761 >> 13 = 324027, cut to 16 bits as 61883.
        for (size_t i = 0; i < kVramPixels; ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u) >> 13);
        BuildModel();
    }

    // The player pointer, normal table and video memory copy are process-wide, so they must not
    // carry over into later tests. The pointer goes to null because player is destroyed with the
    // fixture and would be left dangling.
    void TearDown() override {
        g_PlayerEntity = nullptr;
        std::memcpy(g_RenderNormalTable, saved_normals.data(), sizeof g_RenderNormalTable);
        Lumo_GpuSetVramCopy(vram_was_on ? 1 : 0);
    }

    void BuildModel() {
        // Model part 0 holds 0-4 (and 8-9, which no part claims); part 1 (hidden)
        // claims 3-7 but 3 and 4 belong to the first part that holds them.
        parts = {{0, 5, 1, {}, 0}, {3, 5, 0, {}, 0}};
        // The fourth values pick normals: in the table, its last entry, just
        // past it, and a negative one.
        vertices = {{100, -200, 300, 0},   {-32768, 32767, 5, 1},  {7, 8, 9, 239},      {-50, 60, -70, 240},
                    {1000, 0, -1000, -1},  {11, 12, 13, 100},      {-14, 15, -16, 200}, {30000, -30000, 1, 2},
                    {0, 0, 0, 3},          {-1, -1, -1, 4}};
        for (uint32_t i = 0; i < vertices.size(); ++i) {
            // Red, green and blue sit in the low three bytes and run on different slopes, so
            // swapped channels show. Vertex 9 gets 250 - 9 = 241, 9 * 17 + 1 = 154 and 9 * 3 = 27,
            // with 0x2C on top. With ten vertices no channel overflows its byte.
            colours.push_back(0x2C000000u | (i * 3u) << 16 | (i * 17u + 1) << 8 | (250 - i));
        }
        // A 30 degree turn about z; a skewed matrix with odd values.
        matrices = {{{{3547, -2048, 0}, {2048, 3547, 0}, {0, 0, 4096}}, 0x5555, {1000, -200, 50000}},
                    {{{-4000, 12, 900}, {7, 4096, -33}, {-901, 20, -3990}}, 0x5555, {-70000, 123, 7}}};
        // Vertices 5, 6 and 7 belong only to the hidden part. So 5 in the second primitive of the
        // first group and 6 in the second of the third group are hidden corners among visible
        // ones, while 7 in the second group is only an unused fourth value. Index 10 in the last
        // group lies one past the ten vertices. Adding a vertex would make it valid and lose that
        // case.
        groups = {
            std::vector<Prim>{{{0, 1, 2, 3}, {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}}, 0x001F, 0x7FC0},
                              {{0, 1, 5, 2}, {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}}, 0x0010, 0x7F00},
                              {{9, 8, 4, 3}, {{{200, 201}, {202, 203}, {204, 205}, {255, 254}}}, 0x8012, 0xFFFF}},
            std::vector<Prim>{{{8, 9, 4, 7}, {{{1, 2}, {3, 4}, {5, 6}, {0, 0}}}, 0x0110, 0x7E00}},
            std::vector<Prim>{{{1, 2, 3, 4}, {}, 0, 0}, {{1, 2, 3, 6}, {}, 0, 0}},
            std::vector<Prim>{{{0, 1, 10, 0}, {}, 0, 0}, {{2, 3, 9, 6}, {}, 0, 0}},
        };
        header.part_count = static_cast<uint8_t>(parts.size());
        header.vertex_count = static_cast<uint16_t>(vertices.size());
        header.packet34_count = static_cast<uint16_t>(groups[0].size());
        header.packet28_count = static_cast<uint16_t>(groups[1].size());
        header.packet24_count = static_cast<uint16_t>(groups[2].size());
        header.packet1c_count = static_cast<uint16_t>(groups[3].size());
        for (const auto& group : groups) {
            for (const Prim& p : group) {
                // The leading bytes are filler. The copy takes its length from lookup_indices, so
                // that array must not be larger than the four 16-bit indices it is read from.
                RenderPrimitiveDescriptor d{{0xAA, 0xBB, 0xCC}, 9, {}};
                std::memcpy(d.lookup_indices, p.indices.data(), sizeof d.lookup_indices);
                descriptors.push_back(d);
            }
        }
        // Both draw buffers' packets carry the same texture values; links,
        // counts and colours hold noise.
        for (const Prim& p : groups[0]) {
            RenderPacket34 q;
            std::memset(&q, 0x5A, sizeof q);
            q.u0 = p.uv[0][0], q.v0 = p.uv[0][1], q.u1 = p.uv[1][0], q.v1 = p.uv[1][1];
            q.u2 = p.uv[2][0], q.v2 = p.uv[2][1], q.u3 = p.uv[3][0], q.v3 = p.uv[3][1];
            q.clut = p.clut, q.page_bits = p.page_bits;
            AppendTwice(q);
        }
        // These packets get three texture pairs, so the fourth pair in Prim never reaches the
        // export's input, although the model JSON still lists it.
        for (const Prim& p : groups[1]) {
            RenderPacket28 q;
            std::memset(&q, 0xA5, sizeof q);
            q.u0 = p.uv[0][0], q.v0 = p.uv[0][1], q.u1 = p.uv[1][0], q.v1 = p.uv[1][1];
            q.u2 = p.uv[2][0], q.v2 = p.uv[2][1];
            q.clut = p.clut, q.page_bits = p.page_bits;
            AppendTwice(q);
        }
        // The last two groups have no texture values to set, so their packets are noise
        // throughout. They still have to be appended, because they take up room in the packet
        // buffer.
        for (size_t k = 0; k < groups[2].size(); ++k) {
            RenderPacket24 q;
            std::memset(&q, 0x33, sizeof q);
            AppendTwice(q);
        }
        for (size_t k = 0; k < groups[3].size(); ++k) {
            RenderPacket1C q;
            std::memset(&q, 0x44, sizeof q);
            AppendTwice(q);
        }

        // Pointers are taken only now, after every vector has reached its final size. An earlier
        // data() could be left dangling when push_back or insert reallocates.
        RenderObjectEntity& obj = player.render_object;
        obj.header = &header;
        obj.parts = parts.data();
        obj.vertices = vertices.data();
        obj.vertex_colours = colours.data();
        obj.primitive_descriptors = descriptors.data();
        obj.primitive_buffer = packets.data();
        obj.matrices = matrices.data();
        obj.active_matrix = matrices.data();
        // Positions are fixed point with 65536 to the unit. The z value 65537 is one step above 1,
        // which tests that the fraction survives: 65537 / 65536 is written as 1.0000153.
        player.pos_x = 100 * 65536 + 32768;  // 100.5
        player.pos_y = -(20 * 65536 + 16384);  // -20.25
        player.pos_z = 65537;
    }

    // Appends the packet's raw bytes twice in a row, so both copies of one primitive lie side by
    // side before the next primitive begins. Packet must be a plain struct that can be copied as
    // bytes.
    template <typename Packet>
    void AppendTwice(const Packet& q) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&q);
        for (int copy = 0; copy < 2; ++copy) packets.insert(packets.end(), bytes, bytes + sizeof q);
    }

    // The model as the checking script reads it.
    std::string ModelJson() const {
        // Values go out as raw integers, with positions still in fixed point, so the script does
        // its own scaling. Primitives come from groups and not from the packed descriptors and
        // packets, which keeps the script's input independent of the layout the export has to
        // read.
        std::ostringstream j;
        j << "{\"position\":[" << player.pos_x << "," << player.pos_y << "," << player.pos_z << "],\"parts\":[";
        for (size_t p = 0; p < parts.size(); ++p) {
            // The int conversion matters here and for the texture values below: a stream prints an
            // 8-bit integer as a character, which would break the JSON.
            j << (p ? "," : "") << "[" << parts[p].vertex_start << "," << parts[p].vertex_count << ","
              << int{parts[p].visible} << "]";
        }
        j << "],\"vertices\":[";
        for (size_t i = 0; i < vertices.size(); ++i) {
            // The pad value must go along, since it is what picks the vertex's normal.
            j << (i ? "," : "") << "[" << vertices[i].x << "," << vertices[i].y << "," << vertices[i].z << ","
              << vertices[i].pad << "]";
        }
        j << "],\"colours\":[";
        for (size_t i = 0; i < colours.size(); ++i) {
            j << (i ? "," : "") << "[" << (colours[i] & 0xFF) << "," << (colours[i] >> 8 & 0xFF) << ","
              << (colours[i] >> 16 & 0xFF) << "," << (colours[i] >> 24) << "]";
        }
        j << "],\"matrices\":[";
        for (size_t m = 0; m < matrices.size(); ++m) {
            const RenderMatrix& r = matrices[m];
            j << (m ? "," : "") << "{\"rotation\":[";
            for (int row = 0; row < 3; ++row) {
                j << (row ? "," : "") << "[" << r.rotation[row][0] << "," << r.rotation[row][1] << ","
                  << r.rotation[row][2] << "]";
            }
            j << "],\"translation\":[" << r.translation[0] << "," << r.translation[1] << "," << r.translation[2]
              << "]}";
        }
        j << "],\"normals\":[";
        for (int i = 0; i < kRenderNormalCount; ++i) {
            const SVECTOR& n = g_RenderNormalTable[i];
            j << (i ? "," : "") << "[" << n.vx << "," << n.vy << "," << n.vz << "]";
        }
        j << "],\"groups\":[";
        for (size_t g = 0; g < groups.size(); ++g) {
            j << (g ? "," : "") << "[";
            for (size_t k = 0; k < groups[g].size(); ++k) {
                const Prim& p = groups[g][k];
                j << (k ? "," : "") << "{\"indices\":[" << p.indices[0] << "," << p.indices[1] << ","
                  << p.indices[2] << "," << p.indices[3] << "],\"uv\":[";
                for (int c = 0; c < 4; ++c) {
                    j << (c ? "," : "") << "[" << int{p.uv[c][0]} << "," << int{p.uv[c][1]} << "]";
                }
                j << "],\"page\":" << p.page_bits << ",\"clut\":" << p.clut << "}";
            }
            j << "]";
        }
        j << "]}";
        return j.str();
    }

    ::testing::AssertionResult Checked(const std::string& export_path) const {
        if (access(VN_PYTHON3, X_OK) != 0) {
            return ::testing::AssertionFailure() << VN_PYTHON3 << " is missing (packages python3, python3-numpy): "
                                                 << "the export cannot be checked";
        }
        if (!fs::is_regular_file(kCheck)) return ::testing::AssertionFailure() << "missing script " << kCheck;
        const std::string model = dir / "model.json";
        // The stream is a temporary that closes at the end of this statement, so the whole model
        // is on disk before the script starts.
        std::ofstream(model, std::ios::binary) << ModelJson();
        const testcmd::Outcome o =
            testcmd::Run(Quote(VN_PYTHON3) + " " + Quote(kCheck) + " " + Quote(model) + " " + Quote(export_path));
        // The model file shares the scratch directory with the export, and the tests list that
        // directory afterwards, so it has to go. The error code overload keeps a failed removal
        // from throwing and hiding the script's result.
        std::error_code ignored;
        fs::remove(model, ignored);
        return testcmd::Succeeded(o);
    }
};

TEST_F(LightingExportTest, WritesPosedModelAndVideoMemory) {
    const std::string path = dir / "pose.json";
    g_PlayerEntity = &player;
    ASSERT_TRUE(Boot_ExportLighting(path.c_str()));

    const std::string text = ReadText(path);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("{\"format\":1,\"origin\":[100.5,-20.25,1.0000153],\"vertices\":[[", 0), 0u) << text;
    // Vertex 3 picks just past the table, 4 a negative selector: both face up.
    EXPECT_NE(text.find(",0,-1,0],"), std::string::npos) << text;
    // Without this guard, size() - 3 would wrap around on a shorter text and substr would throw.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "]}\n");
    EXPECT_TRUE(Checked(path));

    const std::string dumped = ReadText(path + ".vram");
    // A fatal check, because the loop below indexes the dump up to its last expected byte.
    ASSERT_EQ(dumped.size(), kVramPixels * 2);
    size_t wrong = 0;
    for (size_t i = 0; i < kVramPixels; ++i) {
        // The file stores the low byte first: pixel 1, 61883 or 0xF1BB, is the bytes BB F1. Going
        // through uint8_t stops a signed char from spreading its sign bit over the high byte.
        const uint16_t got = static_cast<uint16_t>(static_cast<uint8_t>(dumped[2 * i]) |
                                                   static_cast<uint8_t>(dumped[2 * i + 1]) << 8);
        // The count rises only on a mismatch, and just the first four are printed, so a wholly
        // wrong dump does not flood the log with half a million lines.
        if (got != vram[i] && wrong++ < 4) ADD_FAILURE() << "pixel " << i << ": " << got << ", expected " << vram[i];
    }
    EXPECT_EQ(wrong, 0u);
    std::vector<std::string> names = dir.Entries();
    std::sort(names.begin(), names.end());
    // The exact list also proves that no temporary file stays behind after a successful export.
    EXPECT_EQ(names, (std::vector<std::string>{"pose.json", "pose.json.vram"}));
}

TEST_F(LightingExportTest, ReplacesEarlierExport) {
    const std::string path = dir / "pose.json";
    // A mebibyte of filler makes a file that is overwritten but not cut short show up, as leftover
    // characters would follow the JSON.
    std::ofstream(path) << std::string(1 << 20, 'x');
    std::ofstream(path + ".vram") << "old";
    g_PlayerEntity = &player;
    ASSERT_TRUE(Boot_ExportLighting(path.c_str()));
    EXPECT_TRUE(Checked(path));
    EXPECT_EQ(fs::file_size(path + ".vram"), kVramPixels * 2);
}

// Every export that cannot be made returns false and writes nothing.
struct ExportRefusal {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. They get the running
    // test's own player and header as arguments.
    void (*spoil)(FieldActor& player, RenderObjectHeader& header);
};

// Each case spoils one thing in an otherwise exportable model, so the refusal can be traced to it.
// The vertex count of 8193 is set while only ten vertices exist, so the export has to refuse
// before it reads that many.
const ExportRefusal kRefusals[] = {
    {"NoPlayer", [](FieldActor&, RenderObjectHeader&) { g_PlayerEntity = nullptr; }},
    {"NoModel", [](FieldActor& p, RenderObjectHeader&) { p.render_object.header = nullptr; }},
    {"NoParts", [](FieldActor&, RenderObjectHeader& h) { h.part_count = 0; }},
    {"NoVertices", [](FieldActor&, RenderObjectHeader& h) { h.vertex_count = 0; }},
    {"TooManyVertices", [](FieldActor&, RenderObjectHeader& h) { h.vertex_count = 8193; }},
    {"NoPartRecords", [](FieldActor& p, RenderObjectHeader&) { p.render_object.parts = nullptr; }},
    {"NoVertexRecords", [](FieldActor& p, RenderObjectHeader&) { p.render_object.vertices = nullptr; }},
    {"NoVertexColours", [](FieldActor& p, RenderObjectHeader&) { p.render_object.vertex_colours = nullptr; }},
    {"NoDescriptors", [](FieldActor& p, RenderObjectHeader&) { p.render_object.primitive_descriptors = nullptr; }},
    {"NoPackets", [](FieldActor& p, RenderObjectHeader&) { p.render_object.primitive_buffer = nullptr; }},
    {"NoBoneMatrices", [](FieldActor& p, RenderObjectHeader&) { p.render_object.matrices = nullptr; }},
    {"NoVideoMemoryCopy", [](FieldActor&, RenderObjectHeader&) { Lumo_GpuSetVramCopy(0); }},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class LightingExportRefusalTest : public LightingExportTest, public ::testing::WithParamInterface<ExportRefusal> {};

TEST_P(LightingExportRefusalTest, ReturnsFalseAndWritesNothing) {
    // The player has to be set before spoil runs, or the NoPlayer case would be undone.
    g_PlayerEntity = &player;
    GetParam().spoil(player, header);
    EXPECT_FALSE(Boot_ExportLighting((dir / "pose.json").c_str()));
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LightingExportRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The export replaces only regular files: a link or a device at either file's
// place, or at a temporary's, is refused and left as it is.
TEST_F(LightingExportTest, RefusesToReplaceALinkOrADevice) {
    g_PlayerEntity = &player;
    std::ofstream(dir / "kept.bin") << "kept";
    // One name at a time is blocked while the other three are free, so each place is shown to be
    // checked by itself.
    for (const char* name : {"pose.json", "pose.json.vram", "pose.json.tmp", "pose.json.vram.tmp"}) {
        SCOPED_TRACE(name);
        const fs::path link = dir / name;
        // The relative target resolves from the link's own directory, so it leads to the kept.bin
        // written above. An export that followed the link would overwrite that file.
        fs::create_symlink("kept.bin", link);
        EXPECT_FALSE(Boot_ExportLighting((dir / "pose.json").c_str()));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadText(dir / "kept.bin"), "kept");
        std::vector<std::string> names = dir.Entries();
        std::sort(names.begin(), names.end());
        // Besides the link and its target nothing may exist, so a refusal over one file must not
        // leave the other behind.
        EXPECT_EQ(names, (std::vector<std::string>{"kept.bin", name}));
        // Removes the link itself and not its target, so kept.bin is still there for the next
        // name.
        fs::remove(link);
    }
    const fs::path device = dir / "pose.json";
    // On Linux, character device 1, 3 is the null device, which accepts any write, so an export
    // that merely opened it would seem to succeed. Creating the node needs privileges, and without
    // them the test fails here with the system's message.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    EXPECT_FALSE(Boot_ExportLighting(device.c_str()));
    // Renaming a finished temporary over the path would have turned the device into a regular
    // file.
    EXPECT_TRUE(fs::is_character_file(device));
}

TEST_F(LightingExportTest, UnwritablePathFailsCleanly) {
    g_PlayerEntity = &player;
    // The parent directory does not exist, and the empty listing at the end shows that the export
    // does not create it.
    EXPECT_FALSE(Boot_ExportLighting((dir / "missing/pose.json").c_str()));
    EXPECT_FALSE(Boot_ExportLighting(""));
    EXPECT_FALSE(Boot_ExportLighting(nullptr));
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
