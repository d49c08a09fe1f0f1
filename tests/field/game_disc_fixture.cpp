#include "game_disc_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "../command_fixture.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"
#include "script/script.h"
#include "gl_pin.h"

namespace fieldtest {

namespace {

// LUMO_HEADLESS as the field tests run with it, put back after each test:
// the run's own value, or "1" (the software rasterizer) when the run names
// none. These tests do not test the GL renderer, and started on the test's
// own thread it gives that thread dynamic thread-local blocks of the GL
// driver's libraries. The leak check at exit walks them, and the sanitizer
// misreads a block that happens to start 16 bytes into a page (it takes the
// allocator's bytes before it for a header giving start and size): the walk
// then faults ("Tracer caught signal 11") in an order or heap layout now and
// then.
const std::optional<std::string> kHeadlessAtStart = [] {
    const char* v = std::getenv("LUMO_HEADLESS");
    if (v == nullptr) {
        setenv("LUMO_HEADLESS", "1", 1);
        return std::optional<std::string>("1");
    }
    return std::optional<std::string>(v);
}();

// Writes `bytes` at the table's console address when it lies in the file.
void PutTable(std::vector<uint8_t>& exe, uint32_t load, uint32_t address, const void* bytes, size_t size) {
    const int64_t at = int64_t(address) + 2048 - int64_t(load);
    if (at < 0 || at + int64_t(size) > int64_t(exe.size())) return;
    std::memcpy(exe.data() + at, bytes, size);
}

}  // namespace

std::vector<uint16_t> GameTree::Marks() const {
    if (!marks.empty()) return marks;
    std::vector<uint16_t> m(kVnImageSectorMarks);
    uint32_t at = 0;
    for (int k = 0; k < kVnImageSectorMarks; ++k) {
        m[k] = uint16_t(at);
        const auto s = sectors.find(k);
        at += s == sectors.end() ? 1 : s->second;
    }
    return m;
}

uint32_t GameTree::ImageSectors() const { return Marks().back() + extra_image_sectors; }

std::vector<uint8_t> ResourceBytes(int k, uint32_t sectors) {
    std::vector<uint8_t> out(size_t(sectors) * 2048);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(k * 37 + i * 13 + (i >> 11));
    if (out.size() >= 4) Put32(out, 0, 0x5E000000u | uint32_t(k));
    return out;
}

std::vector<uint8_t> GameTree::ImageBytes() const {
    const std::vector<uint16_t> m = Marks();
    std::vector<uint8_t> out(size_t(ImageSectors()) * 2048);
    for (int k = 0; k + 1 < kVnImageSectorMarks; ++k) {
        if (m[k + 1] <= m[k] || size_t(m[k + 1]) * 2048 > out.size()) continue;
        const uint32_t n = m[k + 1] - m[k];
        const auto c = contents.find(k);
        std::vector<uint8_t> bytes = c == contents.end() ? ResourceBytes(k, n) : c->second;
        bytes.resize(size_t(n) * 2048);
        std::memcpy(out.data() + size_t(m[k]) * 2048, bytes.data(), bytes.size());
    }
    return out;
}

std::vector<uint8_t> GameTree::ExeBytes() const {
    const size_t size = exe_bytes >= 0 ? size_t(exe_bytes) : size_t(text_size) + 2048;
    std::vector<uint8_t> exe(std::max<size_t>(size, 32));
    std::memcpy(exe.data(), magic.data(), std::min<size_t>(magic.size(), 8));
    Put32(exe, 24, load);
    Put32(exe, 28, text_size);

    MenuWidgetSimpleDescriptor simple[kMenuWidgetDescriptorCount];
    MenuWidgetGridDescriptor grid[kMenuWidgetDescriptorCount];
    for (int i = 0; i < kMenuWidgetDescriptorCount; ++i) {
        simple[i] = {i, 2 * i, 3 * i, -i};
        grid[i] = {i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, -i};
    }
    std::vector<uint8_t> sound(506);
    Put32(sound, 0, sound_base);
    for (int i = 0; i < 251; ++i) Put16(sound, 4 + 2 * i, boundaries.empty() ? 0 : boundaries[i]);
    const std::vector<uint16_t> m = Marks();
    std::vector<uint8_t> marks_le(162);
    for (int i = 0; i < kVnImageSectorMarks; ++i) Put16(marks_le, 2 * i, m[i]);
    std::vector<uint8_t> rooms_le(3600);
    for (int i = 0; i < kRoomSectorRanges; ++i) {
        Put32(rooms_le, 8 * i, rooms[i].start);
        Put32(rooms_le, 8 * i + 4, rooms[i].counts);
    }
    PutTable(exe, load, 0x80092478, simple, sizeof simple);
    PutTable(exe, load, 0x80092888, grid, sizeof grid);
    PutTable(exe, load, 0x800930D8, marks_le.data(), marks_le.size());
    PutTable(exe, load, 0x8009317C, sound.data(), sound.size());
    PutTable(exe, load, kRoomTableAddress, rooms_le.data(), rooms_le.size());
    exe.resize(size);
    return exe;
}

GameTree DefaultTree() {
    GameTree t;
    t.sectors = {{2, 16}, {3, 34}, {7, 3}, {71, 12}};
    t.rooms[0] = {0, 1u | 1u << 8 | 1u << 20};
    return t;
}

std::unique_ptr<BuiltDisc> Build(const GameTree& tree) {
    auto built = std::make_unique<BuiltDisc>();
    const std::string root = built->dir / "tree";
    std::filesystem::create_directories(root);
    if (tree.disc1) disctest::WriteFile(root + "/FMV1/VNDISC01.IDF", {1, 2, 3});
    if (tree.disc1_is_directory) std::filesystem::create_directories(root + "/FMV1/VNDISC01.IDF");
    if (tree.disc2) disctest::WriteFile(root + "/FMV2/VNDISC02.IDF", {4, 5, 6});
    if (tree.image) disctest::WriteFile(root + "/VN.IMG", tree.ImageBytes());
    if (tree.cnf_present) disctest::WriteFile(root + "/SYSTEM.CNF", std::vector<uint8_t>(tree.cnf.begin(), tree.cnf.end()));
    if (tree.exe_present) disctest::WriteFile(root + "/" + tree.exe_name, tree.ExeBytes());
    built->iso = built->dir / "game.iso";
    if (!disctest::MakeIso(root, built->iso, "-quiet -iso-level 1")) return built;
    built->ok = vn_disc_open(&built->disc, built->iso.c_str()) != 0;
    return built;
}

std::unique_ptr<BuiltDisc> BuildAndMount(const GameTree& tree) {
    auto built = Build(tree);
    EXPECT_TRUE(built->ok);
    CdRom_BindImage(&built->disc, nullptr);
    EXPECT_EQ(Asset_OpenVnImage(), 0);
    return built;
}

void ResetProcessState() {
    // The renderer chooses afresh, from the variable the run started with.
    if (kHeadlessAtStart) {
        setenv("LUMO_HEADLESS", kHeadlessAtStart->c_str(), 1);
    } else {
        unsetenv("LUMO_HEADLESS");
    }
    // A GL renderer started here is torn down: keep its driver loaded so
    // what it leaves at exit can be told apart.
    testenv::PinLoadedLibraries();
    Draw_ResetBackendChoiceForTest();
    CdRom_BindImage(nullptr, nullptr);
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    g_CdImageRequest = nullptr;
    g_GameState = Vn1GameState{};
    g_GameStateBlock = GameStateBlock{};
    g_PlayerEntity = nullptr;
    g_FieldMoveLock = 0;
    g_IlkaActionStep = 0;
    for (uint32_t& v : g_ScriptVariableBank) v = 0;
}

void UseSoftwareRasterizer() {
    setenv("LUMO_HEADLESS", "1", 1);
    // A GL renderer started here is torn down: keep its driver loaded so
    // what it leaves at exit can be told apart.
    testenv::PinLoadedLibraries();
    Draw_ResetBackendChoiceForTest();
    ResetGraph(0);
    SoftwareRasterizer_Reset();
}

uint16_t Px(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }

::testing::AssertionResult BuildWithMkdisc(const std::string& disc, const std::string& out, std::string* base) {
    std::string tool;
    if (::testing::AssertionResult found = testcmd::SourceTool("tools/mkdisc/mkdisc.py", &tool); !found) return found;
    const testcmd::Outcome built =
        testcmd::Run(std::string(testcmd::kPython) + " " + disctest::ShellQuote(tool) + " --disc " + disc + " --out " + disctest::ShellQuote(out));
    if (::testing::AssertionResult ok = testcmd::Succeeded(built); !ok) return ok;
    *base = out + "/" + (disc == "both" ? std::string("vn-both") : "vn-disc" + disc);
    return ::testing::AssertionSuccess();
}

}  // namespace fieldtest
