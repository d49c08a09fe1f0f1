// What the companion-file tests share: test sections that "mod_a" registers
// in its init (with an upgrade that marks what it converted and a check that
// refuses a marked byte), the card flow's save and load as the memory-card
// code makes them, a listing of the ".vn-ext" folder, and the independent
// Python reader and writer of companion files (tools/vn_ext.py).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "load_fixture.h"
#include "model_json.h"

namespace exttest {

using Bytes = std::vector<uint8_t>;
using loadtest::Block;

// A data byte 0 equal to kRefused fails the test sections' check.
constexpr uint8_t kRefused = 0xBD;
// The upgrade copies the old bytes and adds kUpgraded to byte 0.
constexpr uint8_t kUpgraded = 0x40;

struct ExtProbe {
    int upgrades = 0;
    uint32_t upgrade_old_version = 0;
    uint32_t upgrade_old_size = 0;
    int checks = 0;
};
inline ExtProbe g_ext_probe;

inline int ExtUpgrade(void* data, const void* old, uint32_t old_size, uint32_t old_version) {
    ++g_ext_probe.upgrades;
    g_ext_probe.upgrade_old_version = old_version;
    g_ext_probe.upgrade_old_size = old_size;
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, old, std::min<uint32_t>(old_size, 16));
    out[0] = static_cast<uint8_t>(out[0] + kUpgraded);
    return 0;
}
inline int ExtCheck(const void* data) {
    ++g_ext_probe.checks;
    return static_cast<const uint8_t*>(data)[0] == kRefused ? 1 : 0;
}

// A section with its own storage; the registry keeps the pointer, so a
// TestSection never moves (the fixture holds them by unique_ptr).
struct TestSection {
    std::string key;
    Bytes data;
    VnExtensionSection sec{};

    bool host;  // registered by host code, not by mod_a

    TestSection(std::string k, uint16_t version, uint16_t size, bool upgrade = false, bool check = false,
                uint16_t min_reader = 1)
        : key(std::move(k)), data(size, 0), host(key.rfind("vn_host/", 0) == 0) {
        sec.key = key.c_str();
        sec.version = version;
        sec.min_reader = min_reader;
        sec.size = size;
        sec.data = data.data();
        sec.upgrade = upgrade ? ExtUpgrade : nullptr;
        sec.check = check ? ExtCheck : nullptr;
        sec.check_native = nullptr;
    }
    void Fill(uint8_t seed) {
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 11);
    }
};

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 11);
    return b;
}

using modeljson::FromHex;
using modeljson::Hex;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// "<base>.<generation in 8 hex digits>.vnx".
inline std::string VnxName(const std::string& base, uint32_t generation) {
    char name[96];
    std::snprintf(name, sizeof name, "%s.%08x.vnx", base.c_str(), generation);
    return name;
}

// One section of a file the model writes.
struct FileSection {
    std::string key;
    uint16_t version;
    uint16_t min_reader;
    Bytes data;
};

// A companion file the model parsed.
struct ModelFile {
    uint32_t generation = 0, size = 0, count = 0, previous = 0, file_crc = 0;
    std::string name;
    std::vector<FileSection> sections;
    Bytes link;  // the model's link record for the file
};

// The 20 data bytes of the save tail's record "vn_host.extlink".
inline Bytes LinkOf(const uint8_t* block) {
    const uint32_t id = loadtest::Fnv("vn_host.extlink");
    for (const loadtest::Rec& r : loadtest::ReadVnmc(block + loadtest::kTail, {"vn_host.extlink"}))
        if (loadtest::Fnv(r.name) == id) return r.bytes;
    return {};
}

class ExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(testcmd::SourceTool("tools/vn_ext.py", &tool_));
        g_ext_probe = ExtProbe{};
        vn_save_reset_state();
        vn_hooks_reset();
        vn_toast_recorded_clear();
        fakes::ClearLog();
    }
    void TearDown() override {
        vn_files_set_ops_for_test(nullptr);
        vn_mod_save_cancelled();
        table_.reset();
        // The section registry keeps pointers to this test's sections, which
        // go with it: the host's start step forgets them (and its records
        // go with the save state's reset below).
        vn_extension_install();
        vn_hooks_reset();
        vn_save_reset_state();
    }

    // A section "mod_a" registers when the host starts next (a "vn_host/"
    // key: the host's code does).
    TestSection* Add(std::unique_ptr<TestSection> s) {
        sections_.push_back(std::move(s));
        return sections_.back().get();
    }
    TestSection* Add(const std::string& key, uint16_t version, uint16_t size, bool upgrade = false,
                     bool check = false) {
        return Add(std::make_unique<TestSection>(key, version, size, upgrade, check));
    }

    // Starts the host on "mod_a" (and "mod_b", whose init does nothing),
    // mod_a's init registering every section added so far, then a new game.
    void Start() {
        table_.reset();
        vn_save_reset_state();
        vn_hooks_reset();
        gamedouble::TestMod mod_a = gamedouble::MakeMod("mod_a", "Mod A");
        mod_a.in_init = [this] {
            for (const auto& s : sections_) {
                if (s->host) continue;
                ASSERT_EQ(vn_extension_register(&s->sec), 0) << s->key;
            }
        };
        gamedouble::TestMod mod_b = gamedouble::MakeMod("mod_b", "Mod B");
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{mod_a, mod_b});
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        // Host code registers while the registry collects, outside any
        // mod's init: the registry goes back to collecting once for it (the
        // test mods register nothing else there).
        if (std::any_of(sections_.begin(), sections_.end(), [](const auto& s) { return s->host; })) {
            vn_registry_reset();
            for (const auto& s : sections_) {
                if (!s->host) continue;
                ASSERT_EQ(vn_extension_register(&s->sec), 0) << s->key;
            }
            vn_registry_seal();
            ASSERT_EQ(vn_registry_phase(), PHASE_RUN);
        }
        game_.Loaded();
        NewGame();
    }
    static int NewGame() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        return vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    }

    std::string Card(const std::string& base) const { return dir_ / base; }
    std::string ExtFolder() const { return dir_ / ".vn-ext"; }
    std::string ExtFile(const std::string& base, uint32_t generation) const {
        return ExtFolder() + "/" + VnxName(base, generation);
    }
    // The names in ".vn-ext" starting with base + "." (every name when base
    // is empty), sorted.
    std::vector<std::string> ExtFiles(const std::string& base = "") const {
        std::vector<std::string> out;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(ExtFolder(), ignored)) {
            const std::string n = e.path().filename().string();
            if (base.empty() || n.rfind(base + ".", 0) == 0) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The card builder's half of a save: the path, then SAVE_WRITE into a
    // fresh block. The dispatch's result.
    int Build(const std::string& base, Block* block) {
        if (vn_mod_save_path(Card(base).c_str()) != 0) return -100;
        *block = loadtest::EmptyBlock();
        return vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block->data());
    }
    // A whole save of the card `base` as the card flow makes it: build,
    // write the card's temporary copy, publish it, commit. 0, or what failed
    // (the flow cancels then).
    int Save(const std::string& base, Block* written = nullptr) {
        Block block;
        const int built = Build(base, &block);
        if (built < 0) {
            vn_mod_save_cancelled();
            return built;
        }
        const std::string temporary = dir_ / (".vn-save-" + base + ".tmp");
        WriteFile(temporary, block);
        if (vn_mod_save_publish(temporary.c_str(), Card(base).c_str()) != 1) {
            ::unlink(temporary.c_str());
            vn_mod_save_cancelled();
            return -200;
        }
        vn_mod_save_committed(Card(base).c_str());
        if (written) *written = block;
        return 0;
    }
    // A load of the card `base` from its file: admission, then SAVE_READ
    // when admitted. The admission's result.
    int Load(const std::string& base) {
        Block block = ReadFile(Card(base));
        if (block.size() != VN_SAVE_BLOCK_SIZE) return -100;
        return LoadBlock(base, block);
    }
    int LoadBlock(const std::string& base, Block& block) {
        const int admitted = vn_mod_load_admit(Card(base).c_str(), block.data());
        if (admitted == 0) vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
        return admitted;
    }

    // ---- The model ----

    // Runs vn_ext.py with `args` (already quoted).
    ::testing::AssertionResult Tool(const std::string& args, std::string* output = nullptr) {
        const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool_) + " " + args);
        if (output) *output = o.output;
        return testcmd::Succeeded(o);
    }
    // One file for the model to write.
    struct ModelSpec {
        std::string out;  // where the file goes
        std::string base;
        uint32_t generation;
        uint32_t previous;
        std::vector<FileSection> sections;
        std::vector<std::string> damage;  // the model's damage kinds
    };
    // The model writes every file of `specs` in one run; each one's link
    // record goes into (*links)[i].
    ::testing::AssertionResult ModelBuild(const std::vector<ModelSpec>& specs, std::vector<Bytes>* links) {
        std::string args = "build";
        for (size_t i = 0; i < specs.size(); ++i) {
            const ModelSpec& m = specs[i];
            if (i > 0) args += " --then";
            args += " " + testcmd::Quote(m.out) + " --base " + testcmd::Quote(m.base) + " --generation " +
                    std::to_string(m.generation) + " --previous " + std::to_string(m.previous) + " --link " +
                    testcmd::Quote(dir_ / ("model-" + std::to_string(i) + ".link"));
            for (const FileSection& s : m.sections)
                args += " --section " + testcmd::Quote(s.key + ":" + std::to_string(s.version) + ":" +
                                                       std::to_string(s.min_reader) + ":" + Hex(s.data));
            for (const std::string& d : m.damage) args += " --damage " + testcmd::Quote(d);
        }
        const ::testing::AssertionResult ok = Tool(args);
        if (!ok) return ok;
        links->clear();
        for (size_t i = 0; i < specs.size(); ++i) {
            links->push_back(ReadFile(dir_ / ("model-" + std::to_string(i) + ".link")));
            if (links->back().size() != VN_EXT_LINK_SIZE)
                return ::testing::AssertionFailure() << "the model wrote a link of " << links->back().size()
                                                     << " bytes";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult ModelBuild(const ModelSpec& spec, Bytes* link) {
        std::vector<Bytes> links;
        const ::testing::AssertionResult ok = ModelBuild(std::vector<ModelSpec>{spec}, &links);
        if (ok) *link = links[0];
        return ok;
    }

    // The model's reading of each file of `paths`, in one run.
    ::testing::AssertionResult ModelParse(const std::vector<std::string>& paths, std::vector<ModelFile>* files) {
        std::string args = "parse";
        for (const std::string& p : paths) args += " " + testcmd::Quote(p);
        std::string out;
        const ::testing::AssertionResult ok = Tool(args, &out);
        if (!ok) return ok;
        files->clear();
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            at = end + 1;
            if (line.empty()) continue;
            modeljson::Json j;
            if (!modeljson::JsonReader(line).Read(&j) || j.kind != modeljson::Json::kObject)
                return ::testing::AssertionFailure() << "the model printed a line that is no JSON object:\n" << line;
            if (j["format"].number != 1 || j["header_size"].number != 96)
                return ::testing::AssertionFailure() << "format or header size:\n" << line;
            ModelFile f;
            f.generation = static_cast<uint32_t>(j["generation"].number);
            f.size = static_cast<uint32_t>(j["size"].number);
            f.count = static_cast<uint32_t>(j["count"].number);
            f.previous = static_cast<uint32_t>(j["previous"].number);
            f.file_crc = static_cast<uint32_t>(j["file_crc"].number);
            f.name = j["name"].text;
            f.link = FromHex(j["link"].text);
            for (const modeljson::Json& s : j["sections"].items)
                f.sections.push_back({s["key"].text, static_cast<uint16_t>(s["version"].number),
                                      static_cast<uint16_t>(s["min_reader"].number), FromHex(s["data"].text)});
            files->push_back(std::move(f));
        }
        if (files->size() != paths.size())
            return ::testing::AssertionFailure() << "the model read " << files->size() << " files of " << paths.size()
                                                 << ":\n" << out;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult ModelParse(const std::string& path, ModelFile* file) {
        std::vector<ModelFile> files;
        const ::testing::AssertionResult ok = ModelParse(std::vector<std::string>{path}, &files);
        if (ok) *file = files[0];
        return ok;
    }
    // A copy of the file at `path` that later saves cannot remove, for the
    // model to read at the end (one run for all).
    std::string Keep(const std::string& path) {
        const std::string copy = dir_ / ("kept-" + std::to_string(kept_++) + ".vnx");
        WriteFile(copy, ReadFile(path));
        return copy;
    }

    testenv::ScratchDir dir_{"vn-ext"};
    gamedouble::GameDouble game_;
    std::vector<std::unique_ptr<TestSection>> sections_;
    std::string tool_;

private:
    int kept_ = 0;
    std::unique_ptr<gamedouble::TestModTable> table_;
};

}  // namespace exttest
