// What the block checks share: every global a save reads or a load writes,
// kept and put back around each test; the demo disc's resident pack (location
// names and the save icon); and the independent block reader, run on a block
// written to a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../scratch_dir.h"
#include "card_folder_fixture.h"
#include "asset/resident.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "field/movement.h"
#include "lumo/os.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "modcard_fake.h"
#include "render/camera.h"
#include "save/save.h"
#include "script/script.h"
#include "time/game_time.h"

namespace savecheck {

// MapCardPath turns this into "/cards/bu00/DAZADE-073150000000A": the four characters before the
// colon name the folder, the rest the file.
inline constexpr const char* kSlotAPath = "bu00:DAZADE-073150000000A";

// A byte copy of one global, written back when the keeper goes.
class KeepBytes {
public:
    // The pointer is kept without ownership, so the global must outlive the keeper. The copy is
    // raw bytes, which suits plain data only.
    KeepBytes(void* at, size_t size)
        : at_(at), bytes_(static_cast<uint8_t*>(at), static_cast<uint8_t*>(at) + size) {}
    ~KeepBytes() { std::memcpy(at_, bytes_.data(), bytes_.size()); }
    // A copied keeper would write the same old bytes back a second time, at some later moment,
    // over whatever the global held by then.
    KeepBytes(const KeepBytes&) = delete;
    KeepBytes& operator=(const KeepBytes&) = delete;

private:
    void* at_;
    std::vector<uint8_t> bytes_;
};

// Every piece of running state a save reads or a load writes.
class SavedGlobals {
public:
    // Nothing is cleared here: a test starts with whatever the globals held and must set each
    // value it depends on.
    SavedGlobals() {
        Keep(&g_SaveRuntimeState, sizeof g_SaveRuntimeState);
        Keep(g_GameTimers, sizeof g_GameTimers);
        Keep(g_ScriptVariableBank, sizeof g_ScriptVariableBank);
        Keep(&g_SceneDispatchToken, sizeof g_SceneDispatchToken);
        Keep(&g_GameStateBlock, sizeof g_GameStateBlock);
        Keep(&g_GameState, sizeof g_GameState);
        Keep(&g_GeomScroll, sizeof g_GeomScroll);
        Keep(&g_IlkaBattleState, sizeof g_IlkaBattleState);
        Keep(&g_SavedBattleStateTail, sizeof g_SavedBattleStateTail);
        Keep(&g_BattleEquipStateBlock, sizeof g_BattleEquipStateBlock);
        Keep(&g_FieldMoveLock, sizeof g_FieldMoveLock);
        Keep(&g_InventoryItemWorkspace, sizeof g_InventoryItemWorkspace);
        Keep(&g_MenuItemContextFlag, sizeof g_MenuItemContextFlag);
        Keep(&g_TextboxNameGlyphs, sizeof g_TextboxNameGlyphs);
        Keep(&g_SaveMetadataWindowIndex, sizeof g_SaveMetadataWindowIndex);
        Keep(g_MemCardFileBuffer, sizeof g_MemCardFileBuffer);
        Keep(g_MemCardFilePath, sizeof g_MemCardFilePath);
        Keep(&g_MemCardLoadSucceeded, sizeof g_MemCardLoadSucceeded);
        Keep(&g_SaveTitleStyleFlag, sizeof g_SaveTitleStyleFlag);
        Keep(&g_SaveIoCursor, sizeof g_SaveIoCursor);
        Keep(&D_800A5D50, sizeof D_800A5D50);
        // These settings are read and put back through their own accessors instead of as bytes.
        window_colour_ = Draw_GetBlendColor();
        column_layout_ = MenuWidget_GetColumnLayoutMode();
        selection_ = Menu_GetActionSubmenuSelection();
        // The old callback has to be fetched before the next line replaces it, or the destructor
        // would reinstall the test mapping.
        path_cb_ = Lumo_AdjustPathGetCB();
        Lumo_AdjustPathCB(savetest::MapCardPath);
        fakes::ResetModCard();
    }
    ~SavedGlobals() {
        Lumo_AdjustPathCB(path_cb_);
        fakes::ResetModCard();
        Menu_SetActionSubmenuSelection(selection_);
        MenuWidget_SetColumnLayoutMode(column_layout_);
        Draw_BlendColor(window_colour_);
        // The byte copies go back last, so anything the setters above write into a kept global is
        // overwritten with its original contents.
        kept_.clear();
    }

private:
    // KeepBytes can be neither copied nor moved, so the vector holds pointers; growing it then
    // moves the pointers and never runs a keeper's destructor early.
    void Keep(void* at, size_t size) { kept_.push_back(std::make_unique<KeepBytes>(at, size)); }
    std::vector<std::unique_ptr<KeepBytes>> kept_;
    uint32_t window_colour_ = 0;
    int32_t column_layout_ = 0;
    int32_t selection_ = 0;
    LumoAdjustPathCallback path_cb_ = nullptr;
};

// The resident pack exactly as the disc builder writes it (built once).
inline const std::vector<uint8_t>& DemoPack() {
    // The static runs the Python tool once per process, and a failed result is kept as well. The
    // checks are EXPECT because ASSERT cannot return from a lambda that yields a value; a failure
    // leads to an empty pack, which InstalledDemoPack reports through ok().
    static const std::vector<uint8_t> pack = [] {
        std::string tool;
        EXPECT_TRUE(testcmd::SourceTool("tools/mkdisc/resident.py", &tool));
        testenv::ScratchDir dir("vn-save-pack");
        EXPECT_TRUE(dir.ok());
        const std::string out = dir / "resident.bin";
        EXPECT_TRUE(testcmd::Succeeded(
            testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " --out " + testcmd::Quote(out))));
        std::ifstream in(out, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    return pack;
}

// Installs the demo pack for the keeper's lifetime.
class InstalledDemoPack {
public:
    // The old pack is copied in the initialiser list, before the body overwrites it.
    InstalledDemoPack() : kept_(&g_ResidentDataPack, sizeof g_ResidentDataPack) {
        const std::vector<uint8_t>& pack = DemoPack();
        // The pack must hold more than its directory and still fit the global; otherwise the copy
        // below would run past the end. On failure the global stays untouched and ok() is false.
        ok_ = pack.size() > sizeof(ResidentTableDirectory) && pack.size() <= sizeof g_ResidentDataPack;
        if (!ok_) return;
        // The pack may be shorter than the global, so zeroing first keeps remains of the previous
        // pack out of the rest.
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        std::memcpy(&g_ResidentDataPack, pack.data(), pack.size());
        ok_ = ResidentPack_Validate() == 0;
    }
    // The body runs before the members are destroyed: the reset comes first, then kept_ writes the
    // old bytes back over it.
    ~InstalledDemoPack() { ResidentPack_Reset(); }
    bool ok() const { return ok_; }

private:
    KeepBytes kept_;  // restored after the reset above
    bool ok_ = false;
};

// Writes `block` to a scratch file and runs tests/save/check_expect.py on it
// with `args`; `expect_json`, when not empty, goes in as --expect.
inline ::testing::AssertionResult CheckBlock(const uint8_t* block, const std::string& args,
                                             const std::string& expect_json = "") {
    std::string tool;
    if (::testing::AssertionResult found = testcmd::SourceTool("tests/save/check_expect.py", &tool); !found) {
        return found;
    }
    testenv::ScratchDir dir("vn-save-check");
    if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch folder";
    // The block must hold kSaveBlockSize readable bytes, as that many are written whatever the
    // caller passes.
    const std::string file = dir / "block.bin";
    {
        // The inner scope closes the stream, so the data is on disk before the checker opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(block), kSaveBlockSize);
    }
    // `args` goes in unquoted so that the shell splits it into separate options; the paths are
    // quoted because each must stay one word.
    std::string command = "/usr/bin/python3 " + testcmd::Quote(tool) + " " + testcmd::Quote(file) + " " + args;
    if (!expect_json.empty()) {
        const std::string expect = dir / "expect.json";
        // The temporary stream closes at the end of this statement, which completes the file
        // before the command runs.
        std::ofstream(expect) << expect_json;
        command += " --expect " + testcmd::Quote(expect);
    }
    return testcmd::Succeeded(testcmd::Run(command));
}

// Runs tools/check_save.py itself on `block`; its exit status and output.
inline testcmd::Outcome RunChecker(const uint8_t* block, size_t size) {
    std::string tool;
    // When the tool is not found, the caller gets an otherwise default outcome whose `how` carries
    // the reason.
    testcmd::Outcome missing;
    if (::testing::AssertionResult found = testcmd::SourceTool("tools/check_save.py", &tool); !found) {
        missing.how = found.message();
        return missing;
    }
    testenv::ScratchDir dir("vn-save-check");
    const std::string file = dir / "block.bin";
    {
        // Unlike CheckBlock this takes the size, so a test can hand over a truncated file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(block), static_cast<std::streamsize>(size));
    }
    return testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " + testcmd::Quote(file));
}

// A small JSON writer for the expected values.
class Json {
public:
    // Setting fresh_ again keeps the comma away from the value that follows the colon.
    // Open().Key("a").Num(1).Key("b") gives {"a":1,"b": with its one comma written by the second
    // Key. Keys are not escaped.
    Json& Key(const char* key) {
        Comma();
        text_ += "\"" + std::string(key) + "\":";
        fresh_ = true;
        return *this;
    }
    Json& Open() {
        Comma();
        text_ += "{";
        fresh_ = true;
        return *this;
    }
    // An object that has just closed is a finished value, so whatever follows it needs a comma.
    Json& Close() {
        text_ += "}";
        fresh_ = false;
        return *this;
    }
    Json& Num(int64_t v) {
        Comma();
        text_ += std::to_string(v);
        return *this;
    }
    Json& Bool(bool v) {
        Comma();
        text_ += v ? "true" : "false";
        return *this;
    }
    template <typename T>
    Json& List(const T* values, size_t n) {
        Comma();
        text_ += "[";
        // Widening to int64_t prints small integer types as numbers and keeps unsigned 32-bit
        // values positive.
        for (size_t i = 0; i < n; ++i) text_ += (i ? "," : "") + std::to_string(static_cast<int64_t>(values[i]));
        text_ += "]";
        return *this;
    }
    // The text goes in as it stands, so the caller must pass one complete JSON value.
    Json& Raw(const std::string& raw) {
        Comma();
        text_ += raw;
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    // Every writer calls this before adding its text. It skips the comma at the start of the text,
    // after an opening brace and after a key, and then marks the position as used.
    void Comma() {
        if (!fresh_ && !text_.empty() && text_.back() != '{') text_ += ",";
        fresh_ = false;
    }
    std::string text_;
    bool fresh_ = true;
};

}  // namespace savecheck
