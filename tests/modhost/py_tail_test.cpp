// The save tail checked against an independent model (tools/vn_tail.py, which
// packs and parses tails with Python's own struct and zlib): tails the model
// writes must read the same in the host's parser, and tails the host writes
// must read back in the model as exactly the records that were saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "model_json.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

using modeljson::Json;
using modeljson::JsonReader;

// ---- A parse, from either side, in one comparable shape ----

struct Entry {
    uint32_t id;
    uint16_t version;
    uint16_t size;
    Bytes bytes;
    bool operator==(const Entry&) const = default;
};

struct Parsed {
    int result = 0;
    std::vector<Entry> entries;  // empty when result < 0
    VnSaveInfo info{};
};

using modeljson::FromHex;
using modeljson::Hex;

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{id " << e.id << ", v" << e.version << ", " << e.size << " bytes " << Hex(e.bytes) << "}";
}

::testing::AssertionResult SameParse(const Parsed& a, const Parsed& b) {
    if (a.result != b.result) return ::testing::AssertionFailure() << "result " << a.result << " vs " << b.result;
    if (a.info.api != b.info.api || a.info.writer != b.info.writer || a.info.damaged != b.info.damaged ||
        a.info.lost != b.info.lost)
        return ::testing::AssertionFailure()
               << "info {" << a.info.api << "," << a.info.writer << "," << a.info.damaged << "," << a.info.lost
               << "} vs {" << b.info.api << "," << b.info.writer << "," << b.info.damaged << "," << b.info.lost
               << "}";
    if (a.entries.size() != b.entries.size())
        return ::testing::AssertionFailure() << a.entries.size() << " entries vs " << b.entries.size();
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (!(a.entries[i] == b.entries[i]))
            return ::testing::AssertionFailure() << "entry " << i << ": " << a.entries[i] << " vs " << b.entries[i];
    return ::testing::AssertionSuccess();
}

// The host's parser on `tail`, checking that every entry points inside the
// tail or the linear view it was given.
Parsed HostParse(const Bytes& tail) {
    EXPECT_EQ(tail.size(), VN_SAVE_TAIL_SIZE);
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    VnSaveEntry entries[VN_SAVE_MAX_ENTRIES] = {};
    Parsed p;
    p.result = vn_save_parse_tail(tail.data(), linear, entries, &p.info);
    for (int i = 0; i < p.result; ++i) {
        const VnSaveEntry& e = entries[i];
        const bool in_tail = e.bytes >= tail.data() && e.bytes + e.size <= tail.data() + tail.size();
        const bool in_linear = e.bytes >= linear && e.bytes + e.size <= linear + sizeof linear;
        EXPECT_TRUE(e.size == 0 || in_tail || in_linear) << "entry " << i << " points outside its buffers";
        p.entries.push_back({e.id, e.version, e.size, e.size ? Bytes(e.bytes, e.bytes + e.size) : Bytes()});
    }
    return p;
}

// ---- Running the model ----

class PyTail : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(testcmd::SourceTool("tools/vn_tail.py", &tool_));
        vn_save_reset_state();
    }
    void TearDown() override { vn_save_reset_state(); }

    // The model's fixture tails of `kinds`, one run of the model for all
    // (starting Python is the slow part).
    ::testing::AssertionResult Write(const std::vector<std::string>& kinds, std::vector<Bytes>* tails) {
        std::string command = std::string(testcmd::kPython) + " " + testcmd::Quote(tool_) + " write";
        for (size_t i = 0; i < kinds.size(); ++i)
            command += " " + testcmd::Quote(kinds[i]) + " " + testcmd::Quote(dir_ / ("w" + std::to_string(i) + ".bin"));
        const testcmd::Outcome o = testcmd::Run(command);
        if (!o.ok()) return testcmd::Succeeded(o);
        tails->clear();
        for (size_t i = 0; i < kinds.size(); ++i) {
            std::ifstream f(dir_ / ("w" + std::to_string(i) + ".bin"), std::ios::binary);
            tails->emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            if (tails->back().size() != VN_SAVE_TAIL_SIZE)
                return ::testing::AssertionFailure() << kinds[i] << ": the model wrote " << tails->back().size()
                                                     << " bytes";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Write(const std::string& kind, Bytes* tail) {
        std::vector<Bytes> tails;
        const ::testing::AssertionResult ok = Write(std::vector<std::string>{kind}, &tails);
        if (ok) *tail = tails[0];
        return ok;
    }

    // The model's parse of each of `tails`, one run of the model for all.
    ::testing::AssertionResult ModelParse(const std::vector<Bytes>& tails, std::vector<Parsed>* parsed) {
        std::string command = std::string(testcmd::kPython) + " " + testcmd::Quote(tool_) + " parse";
        for (size_t i = 0; i < tails.size(); ++i) {
            const std::string in = dir_ / ("p" + std::to_string(i) + ".bin");
            std::ofstream f(in, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(tails[i].data()), static_cast<std::streamsize>(tails[i].size()));
            command += " " + testcmd::Quote(in);
        }
        const testcmd::Outcome o = testcmd::Run(command);
        if (!o.ok()) return testcmd::Succeeded(o);
        parsed->clear();
        size_t at = 0;
        while (at < o.output.size()) {
            size_t end = o.output.find('\n', at);
            if (end == std::string::npos) end = o.output.size();
            const std::string line = o.output.substr(at, end - at);
            at = end + 1;
            if (line.empty()) continue;
            Json j;
            if (!JsonReader(line).Read(&j) || j.kind != Json::kObject)
                return ::testing::AssertionFailure() << "the model printed a line that is no JSON object:\n" << line;
            Parsed p;
            p.result = static_cast<int>(j["result"].number);
            const Json& info = j["info"];
            p.info.api = static_cast<uint32_t>(info["api"].number);
            p.info.writer = static_cast<uint32_t>(info["writer"].number);
            p.info.damaged = static_cast<int>(info["damaged"].number);
            p.info.lost = static_cast<int>(info["lost"].number);
            for (const Json& e : j["entries"].items)
                p.entries.push_back({static_cast<uint32_t>(e["id"].number), static_cast<uint16_t>(e["version"].number),
                                     static_cast<uint16_t>(e["size"].number), FromHex(e["bytes"].text)});
            if (p.result >= 0 && static_cast<size_t>(p.result) != p.entries.size())
                return ::testing::AssertionFailure() << "the model's result " << p.result << " with "
                                                     << p.entries.size() << " entries";
            parsed->push_back(std::move(p));
        }
        if (parsed->size() != tails.size())
            return ::testing::AssertionFailure() << "the model parsed " << parsed->size() << " tails of "
                                                 << tails.size() << ":\n" << o.output;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult ModelParse(const Bytes& tail, Parsed* p) {
        std::vector<Parsed> parsed;
        const ::testing::AssertionResult ok = ModelParse(std::vector<Bytes>{tail}, &parsed);
        if (ok) *p = parsed[0];
        return ok;
    }

    testenv::ScratchDir dir_{"vn-pytail"};
    std::string tool_;
};

uint32_t Id(const char* name) { return vn_save_record_id(name); }

// ---- The model's tails read by the host ----

struct Shape {
    const char* name;  // null: any id
    uint16_t version;  // 0xFFFF: any
    uint16_t size;
};

struct KindRow {
    const char* kind;
    int result;
    uint32_t api, writer;
    int damaged, lost;
    std::vector<Shape> shape;  // checked when not empty: the entries in order
};

const uint16_t kAny = 0xFFFF;

TEST_F(PyTail, ModelFixturesParseAlikeInTheHost) {
    const std::vector<KindRow> rows = {
        {"empty", 0, 0, 0, 0, 0, {}},
        {"opaque", 0, 0, 0, 0, 0, {}},
        {"records-0", 0, 1, 1, 0, 0, {}},
        {"records-1", 1, 1, 1, 0, 0, {{"fixture.r0", 1, 1}}},
        {"records-2", 2, 1, 1, 0, 0, {}},
        {"records-7", 7, 1, 1, 0, 0, {}},
        {"records-31", 31, 1, 1, 0, 0, {}},
        {"records-60", 60, 1, 1, 0, 0, {}},
        {"records-65", 60, 1, 1, 0, 0, {}},
        {"recovered", 5, 1, 1, 1, 0, {}},
        {"newer-format", -2, 0, 0, 0, 0, {}},
        {"newer-byte5", -2, 0, 0, 0, 0, {}},
        {"format0", -1, 0, 0, 0, 0, {}},
        {"L19", -1, 0, 0, 0, 0, {}},
        {"L745", -1, 0, 0, 0, 0, {}},
        {"bad-record-crc", -1, 1, 1, 0, 1, {}},
        {"bad-record-crc-damaged", 4, 1, 1, 1, 1, {}},
        {"size-past-L", -1, 1, 1, 0, 1, {}},
        {"size-past-L-damaged", 4, 1, 1, 1, 1, {}},
        {"repeated-id", -1, 1, 1, 0, 1, {}},
        {"repeated-id-damaged", 5, 1, 1, 1, 1, {}},
        {"legacy",
         5,
         0,
         0,
         0,
         0,
         {{"vn_economy.loot", 0, 32},
          {"vn_economy.catalog", 0, 328},
          {"vn_economy.shop", 0, 20},
          {"vn_qol.keys", 0, 84},
          {"vn_qol.sort", 0, 40}}},
        {"legacy-VNCT+SORT", 2, 0, 0, 0, 0, {{"vn_economy.catalog", 0, 328}, {"vn_qol.sort", 0, 40}}},
        // The changed window's keys replace the record's own copy in place;
        // its sort record, with no copy, comes last.
        {"window-changed",
         5,
         1,
         1,
         0,
         0,
         {{nullptr, kAny, 0}, {nullptr, kAny, 0}, {nullptr, kAny, 0}, {"vn_qol.keys", 0, 84}, {"vn_qol.sort", 0, 40}}},
        {"window-kept", 4, 1, 1, 0, 0, {{nullptr, kAny, 0}, {nullptr, kAny, 0}, {nullptr, kAny, 0}, {"vn_qol.keys", 4, 84}}},
    };
    std::vector<std::string> kinds;
    for (const KindRow& row : rows) kinds.push_back(row.kind);
    std::vector<Bytes> tails;
    ASSERT_TRUE(Write(kinds, &tails));
    std::vector<Parsed> models;
    ASSERT_TRUE(ModelParse(tails, &models));
    for (size_t r = 0; r < rows.size(); ++r) {
        const KindRow& row = rows[r];
        SCOPED_TRACE(row.kind);
        const Parsed host = HostParse(tails[r]);
        const Parsed& model = models[r];
        EXPECT_EQ(host.result, row.result);
        EXPECT_EQ(host.info.api, row.api);
        EXPECT_EQ(host.info.writer, row.writer);
        EXPECT_EQ(host.info.damaged, row.damaged);
        EXPECT_EQ(host.info.lost, row.lost);
        EXPECT_TRUE(SameParse(host, model));
        if (!row.shape.empty()) {
            ASSERT_EQ(host.entries.size(), row.shape.size());
            for (size_t i = 0; i < row.shape.size(); ++i) {
                const Shape& s = row.shape[i];
                if (s.name) {
                    EXPECT_EQ(host.entries[i].id, Id(s.name)) << i;
                    EXPECT_EQ(host.entries[i].size, s.size) << i;
                }
                if (s.version != kAny) {
                    EXPECT_EQ(host.entries[i].version, s.version) << i;
                }
            }
        }
        // A legacy record's bytes start with its magic, as the tail holds them.
        for (const Entry& e : host.entries)
            if (e.version == 0 && e.size >= 4) {
                bool legacy = false;
                for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
                    legacy = legacy || (Id(rec.name) == e.id && std::memcmp(e.bytes.data(), rec.magic, 4) == 0);
                EXPECT_TRUE(legacy) << "version-0 entry " << e.id << " without its legacy magic";
            }
    }
}

// The model rejects kinds it does not know, so a typo in a test's table fails
// instead of writing some other tail.
TEST_F(PyTail, ModelRefusesUnknownKinds) {
    for (const char* kind : {"records-61", "no-such-kind"}) {
        SCOPED_TRACE(kind);
        const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool_) + " write " + testcmd::Quote(kind) +
                                                " " + testcmd::Quote(dir_ / "x.bin"));
        EXPECT_EQ(o.status, 2) << o.output;
    }
}

// ---- The host's tails read by the model ----

// Host records (no owning mod: always live) with random names, versions,
// sizes and bytes; the records' storage lives as long as the set.
struct RecordSet {
    std::vector<std::string> names;
    std::vector<Bytes> data;
    std::vector<VnSaveRecord> records;

    void Make(std::mt19937& rng, int count, uint32_t budget) {
        names.clear();
        data.clear();
        records.clear();
        names.reserve(count);
        data.reserve(count);
        for (int i = 0; i < count; ++i) {
            const uint32_t left = budget - VN_SAVE_RECORD_HEADER * static_cast<uint32_t>(count - i);
            const uint32_t most = std::min<uint32_t>(std::min<uint32_t>(left, VN_SAVE_MAX_RECORD_SIZE), 90);
            const uint32_t size = most == 0 ? 0 : 1 + rng() % most;
            if (size == 0) break;  // records are at least one byte
            budget -= size + VN_SAVE_RECORD_HEADER;
            names.push_back("py_rand" + std::to_string(rng() % 100000) + ".r" + std::to_string(i));
            Bytes b(size);
            for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
            data.push_back(std::move(b));
        }
        for (size_t i = 0; i < names.size(); ++i)
            records.push_back(VnSaveRecord{names[i].c_str(), 1 + static_cast<uint32_t>(rng() % 65535), data[i].data(),
                                           static_cast<uint32_t>(data[i].size()), nullptr, nullptr, nullptr, nullptr});
    }
};

TEST_F(PyTail, TailsTheHostWritesReadBackInTheModelAsTheRecordsSaved) {
    std::mt19937 rng(0x7a11);
    constexpr int kRounds = 12;
    std::vector<Bytes> tails;
    std::vector<std::vector<Entry>> expected(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        vn_save_reset_state();
        RecordSet set;
        const int want = 1 + static_cast<int>(rng() % VN_SAVE_MAX_RECORDS);
        set.Make(rng, want, VN_SAVE_LINEAR_SIZE - VN_SAVE_HEADER_SIZE);
        std::vector<Entry>& saved = expected[round];
        for (const VnSaveRecord& r : set.records) {
            // Random names can share an FNV-1a id; the second is refused.
            bool clash = false;
            for (const Entry& e : saved) clash = clash || e.id == Id(r.name);
            ASSERT_EQ(vn_save_register(&r), clash ? -1 : 0) << r.name;
            if (clash) continue;
            const uint8_t* d = static_cast<const uint8_t*>(r.data);
            saved.push_back({Id(r.name), static_cast<uint16_t>(r.version), static_cast<uint16_t>(r.size),
                             Bytes(d, d + r.size)});
        }
        std::stable_sort(saved.begin(), saved.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });

        Bytes block(VN_SAVE_BLOCK_SIZE);
        for (uint8_t& v : block) v = static_cast<uint8_t>(rng());
        const Bytes before = block;
        ASSERT_EQ(vn_save_try_write(block.data()), VN_SAVE_WRITE_OK);
        // Only the tail changes.
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + VN_SAVE_TAIL_OFFSET, before.begin()));
        tails.emplace_back(block.begin() + VN_SAVE_TAIL_OFFSET, block.end());
    }

    std::vector<Parsed> models;
    ASSERT_TRUE(ModelParse(tails, &models));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Parsed want;
        want.result = static_cast<int>(expected[round].size());
        want.entries = expected[round];
        want.info = VnSaveInfo{1, 1, 0, 0};
        EXPECT_TRUE(SameParse(models[round], want));
        // Nothing written past the used length: the rest of the view is zero.
        uint8_t linear[VN_SAVE_LINEAR_SIZE];
        vn_save_linear_view(tails[round].data(), linear);
        const uint32_t used = linear[6] | (linear[7] << 8);
        uint32_t sum = VN_SAVE_HEADER_SIZE;
        for (const Entry& e : expected[round]) sum += VN_SAVE_RECORD_HEADER + e.size;
        EXPECT_EQ(used, sum);
        EXPECT_TRUE(std::all_of(linear + used, linear + sizeof linear, [](uint8_t v) { return v == 0; }));
        // The window: the current image's (zeros after a reset).
        EXPECT_TRUE(std::all_of(tails[round].begin() + VN_SAVE_WINDOW_OFFSET,
                                tails[round].begin() + VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE,
                                [](uint8_t v) { return v == 0; }));
    }
}

// A full view (744 bytes exactly) from the host reads back whole in the model.
TEST_F(PyTail, AnExactlyFullTailReadsBackInTheModel) {
    static uint8_t a[400], b[300];
    for (size_t i = 0; i < sizeof a; ++i) a[i] = static_cast<uint8_t>(i * 3 + 1);
    for (size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(i * 5 + 2);
    // 20 + (400 + 12) + (300 + 12) = 744.
    static const VnSaveRecord ra{"py_full.a", 7, a, sizeof a, nullptr, nullptr, nullptr, nullptr};
    static const VnSaveRecord rb{"py_full.b", 65535, b, sizeof b, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(vn_save_register(&ra), 0);
    ASSERT_EQ(vn_save_register(&rb), 0);
    Bytes block(VN_SAVE_BLOCK_SIZE, 0xEE);
    ASSERT_EQ(vn_save_try_write(block.data()), VN_SAVE_WRITE_OK);
    Parsed model;
    ASSERT_TRUE(ModelParse(Bytes(block.begin() + VN_SAVE_TAIL_OFFSET, block.end()), &model));
    ASSERT_EQ(model.result, 2);
    EXPECT_EQ(model.info.damaged, 0);
    EXPECT_EQ(model.info.lost, 0);
    std::vector<Entry> want = {{Id("py_full.a"), 7, 400, Bytes(a, a + sizeof a)},
                               {Id("py_full.b"), 65535, 300, Bytes(b, b + sizeof b)}};
    std::sort(want.begin(), want.end(), [](const Entry& x, const Entry& y) { return x.id < y.id; });
    EXPECT_EQ(model.entries, want);
}

// A legacy tail loaded and then saved becomes a VNMC tail: every legacy record
// without a registration is carried as a version-0 record, the registered one
// is written from its live data, and the window keeps the legacy bytes.
TEST_F(PyTail, ALegacyTailLoadedThenSavedBecomesVnmcWithVersionZeroRecords) {
    Bytes legacy;
    ASSERT_TRUE(Write("legacy", &legacy));

    static uint8_t shop[20];
    for (size_t i = 0; i < sizeof shop; ++i) shop[i] = static_cast<uint8_t>(0xA0 + i);
    static const VnSaveRecord shop_record{"vn_economy.shop", 3, shop, sizeof shop, nullptr, nullptr, nullptr, nullptr};

    // The legacy tail, then what a save writes after loading it: with no
    // registration, and with the shop record registered.
    std::vector<Bytes> tails = {legacy};
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "shop registered" : "nothing registered");
        vn_save_reset_state();
        if (registered) {
            ASSERT_EQ(vn_save_register(&shop_record), 0);
        }
        vn_save_carry_tail(legacy.data(), 1);
        EXPECT_EQ(g_vn_save.carried_source, VN_SAVE_SOURCE_LEGACY);
        Bytes block(VN_SAVE_BLOCK_SIZE, 0x33);
        std::copy(legacy.begin(), legacy.end(), block.begin() + VN_SAVE_TAIL_OFFSET);
        ASSERT_EQ(vn_save_try_write(block.data()), VN_SAVE_WRITE_OK);
        tails.emplace_back(block.begin() + VN_SAVE_TAIL_OFFSET, block.end());
        ASSERT_EQ(std::memcmp(tails.back().data(), "VNMC", 4), 0);
    }
    std::vector<Parsed> models;
    ASSERT_TRUE(ModelParse(tails, &models));
    const Parsed& as_read = models[0];
    ASSERT_EQ(as_read.result, 5);

    for (int registered = 0; registered < 2; ++registered) {
        SCOPED_TRACE(registered ? "shop registered" : "nothing registered");
        const Bytes& tail = tails[1 + registered];
        std::vector<Entry> want;
        for (const Entry& e : as_read.entries) {
            if (registered && e.id == Id("vn_economy.shop"))
                want.push_back({e.id, 3, sizeof shop, Bytes(shop, shop + sizeof shop)});
            else
                want.push_back(e);  // version 0, the legacy bytes with their magic
        }
        std::sort(want.begin(), want.end(), [](const Entry& x, const Entry& y) { return x.id < y.id; });
        Parsed expected;
        expected.result = 5;
        expected.entries = want;
        expected.info = VnSaveInfo{1, 1, 0, 0};
        EXPECT_TRUE(SameParse(models[1 + registered], expected));
        // The window holds the legacy tail's keys and sort bytes unchanged.
        EXPECT_TRUE(std::equal(tail.begin() + VN_SAVE_WINDOW_OFFSET,
                               tail.begin() + VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE,
                               legacy.begin() + VN_SAVE_WINDOW_OFFSET));
        // And the host reads its own tail as the model does.
        EXPECT_TRUE(SameParse(HostParse(tail), models[1 + registered]));
    }
}

// A tail the host cannot write (newer format) goes back unchanged through a
// save; the model reads it as newer both times.
TEST_F(PyTail, ANewerTailPassesThroughASaveUnchanged) {
    Bytes newer;
    ASSERT_TRUE(Write("newer-format", &newer));
    static uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const VnSaveRecord r{"py_newer.r", 1, d, sizeof d, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(vn_save_register(&r), 0);
    vn_save_carry_tail(newer.data(), 1);
    EXPECT_EQ(g_vn_save.foreign, 1);
    Bytes block(VN_SAVE_BLOCK_SIZE, 0);
    ASSERT_EQ(vn_save_try_write(block.data()), VN_SAVE_WRITE_OK);
    const Bytes tail(block.begin() + VN_SAVE_TAIL_OFFSET, block.end());
    EXPECT_EQ(tail, newer);
    Parsed model;
    ASSERT_TRUE(ModelParse(tail, &model));
    EXPECT_EQ(model.result, -2);
}

}  // namespace
