// The card manager's tests: both cards are folders of a scratch data home,
// saves are built by the game's own block builder, and the manager is driven
// frame by frame as the menu frame drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "boot/host/host_storage.h"
#include "env_fixture.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "libcard/libcard.h"
#include "lumo/os.h"
#include "memcard/card_stream.h"
#include "memcard/memcard.h"
#include "menu/save_screens.h"
#include "save/block_fixture.h"
#include "scratch_dir.h"
#include "screen_probe.h"

namespace cardtest {

using blocktest::Bytes;

// Enough frames for any one operation here: a listing with fifteen
// previews takes about fifty.
inline constexpr int kFrameBudget = 400;

inline std::string CardName(int32_t port, int32_t style, int32_t slot) {
    char path[64];
    std::snprintf(path, sizeof path, g_MemCardFilenameFormatPtr, port, '0' + style, 'A' + slot);
    return path;
}
// The save file's name on the card, without the card's folder.
inline std::string SaveFile(int32_t style, int32_t slot) { return CardName(0, style, slot).substr(5); }

inline Bytes ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class CardTest : public blocktest::BlockTest {
protected:
    void SetUp() override {
        BlockTest::SetUp();
        ASSERT_TRUE(home_.ok());
        setenv("VN_CONFIG_HOME", (home_.path() + "/").c_str(), 1);
        Lumo_AdjustPathCB(Host_CardPath);
        MemCard_SetFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);
        Lumo_CardSetPulledForTest(0, 0);
        Lumo_CardSetPulledForTest(1, 0);
        MemCard_InitManager();
        MemCard_InitState();
        g_McDialogMode = 1;
        for (int32_t port = 0; port < 2; ++port) {
            folder_[port] = std::filesystem::path(HostPath(CardName(port, 0, 0))).parent_path().string();
            std::filesystem::create_directories(folder_[port]);
        }
        probe_.Restart();
    }
    void TearDown() override {
        MemCard_SetFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);
        Lumo_CardSetPulledForTest(0, 0);
        Lumo_CardSetPulledForTest(1, 0);
        MemCard_InitState();
        g_McDialogMode = 0;
        BlockTest::TearDown();
    }

    static std::string HostPath(const std::string& card_path) {
        char host[4096];
        Lumo_AdjustPath(host, card_path.c_str(), sizeof host);
        return host;
    }
    std::string InFolder(const std::string& name, int32_t port = 0) const { return folder_[port] + "/" + name; }
    void PutFile(const std::string& name, const Bytes& data, int32_t port = 0) const {
        std::ofstream(InFolder(name, port), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::vector<std::string> Names(int32_t port = 0) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_[port])) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool AnyTemporary(int32_t port = 0) const {
        for (const std::string& n : Names(port))
            if (n.rfind(kMemCardTemporaryPrefix, 0) == 0) return true;
        return false;
    }

    // A save block of a random game; the running game is left as it was.
    Bytes BuildSave(uint32_t seed, int32_t style, int32_t slot) {
        const blocktest::GameSnapshot running = blocktest::GameSnapshot::Take();
        blocktest::FillGame(seed);
        const int32_t kept_style = g_SaveTitleStyleFlag;
        g_SaveTitleStyleFlag = style;
        EXPECT_EQ(Save_BuildCardFile(CardName(0, style, slot).c_str()), 0);
        g_SaveTitleStyleFlag = kept_style;
        running.Put();
        return Bytes(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize);
    }
    // The save file of slot `slot` on card 1, built and stored.
    Bytes PutSave(uint32_t seed, int32_t style, int32_t slot) {
        Bytes block = BuildSave(seed, style, slot);
        PutFile(CardName(0, style, slot).substr(5), block);
        return block;
    }

    static MemCardPortState& Port(int32_t port = 0) { return g_MemCardPortStates[port]; }

    // Menu frames until `done` holds; false when it did not within the budget.
    static bool RunUntil(const std::function<bool()>& done, int budget = kFrameBudget) {
        for (int frame = 0; frame < budget; ++frame) {
            if (done()) return true;
            MemCard_UpdateSavePolling();
        }
        return done();
    }
    // Where both ports are, for a failure message.
    static std::string Describe() {
        std::string out;
        for (int32_t port = 0; port < 2; ++port)
            out += "port " + std::to_string(port) + ": card " + std::to_string(Port(port).cardState) + ", manager " +
                   std::to_string(Port(port).managerState) + ", present " + std::to_string(Port(port).present) +
                   ", retries " + std::to_string(Port(port).retryCount) + "; ";
        return out + "operation pending " + std::to_string(g_McOpPending);
    }
    // Both cards detected and silently scanned.
    static bool Settle() {
        return RunUntil([] {
            return Port(0).present == 1 && Port(1).present == 1 && Port(0).managerState == 15 &&
                   Port(1).managerState == 15 && !g_McOpPending;
        });
    }
    // The port dialog's listing of card 1 from a fresh start: scan, slot
    // list, every preview.
    bool List() {
        MemCard_InitState();
        if (!Settle()) {
            ADD_FAILURE() << Describe();
            return false;
        }
        // As the port dialog starts a listing.
        MemCard_CloseAllAndResetState();
        MemCard_StartRead(0, 1);
        const bool ok = RunUntil([] { return Port(0).managerState == 12 && !g_McOpPending; });
        if (!ok) ADD_FAILURE() << Describe();
        return ok;
    }
    // The port's operation ended (done, or aborted to idle).
    static bool Finished(int32_t port = 0) {
        const uint8_t s = Port(port).managerState;
        return (s == 12 || s == 0) && g_MemCardActiveState < 0 && card_writes[port].io == nullptr &&
               Port(port).fileDescriptor < 0;
    }
    static bool Finish(int32_t port = 0) { return RunUntil([port] { return Finished(port); }); }

    testenv::SavedEnv env_{"VN_CONFIG_HOME"};
    testenv::ScratchDir home_{"vn-memcard"};
    std::string folder_[2];
    ScreenProbe probe_;
};

}  // namespace cardtest
