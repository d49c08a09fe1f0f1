// Companion files checked against the independent model (tools/vn_ext.py):
// files the model writes, intact or damaged one rule at a time, are admitted
// or refused by the host's load admission as the format says, and each
// section ends loaded, upgraded or locked; files the host writes read back in
// the model with the sections, header and link record that were saved.
#include "ext_fixture.h"
#include "host/vn_inventory_api.h"

#include <cstring>
#include <functional>

namespace {

using namespace exttest;

const std::string kBase = "SLOT-A";
constexpr uint32_t kGeneration = 4;

// A section the test expects after an admitted load: usable or not, and its
// bytes (zeros when empty).
struct Want {
    const char* key;
    int available;
    Bytes data;
};

struct AdmitRow {
    const char* name;
    std::vector<FileSection> file;     // what the model writes
    std::vector<std::string> damage;   // the model's damage kinds
    std::function<void(Bytes& link)> change_link;  // the card's link record, changed
    int admitted;
    std::vector<Want> want;  // after SAVE_READ, for admitted rows
    int owner_available = 1;  // vn_extension_owner_available("mod_a") then
    int upgrades = 0;
    uint16_t link_version = 1;  // the tail record's version
    bool no_file = false;       // the linked file is not there
    bool no_link = false;       // the card links no file at all
};

const Bytes kPlain = Pattern(16, 0x10);
const Bytes kUpg = Pattern(16, 0x20);
const Bytes kNoUp = Pattern(16, 0x30);
const Bytes kChecked = Pattern(16, 0x44);
const Bytes kGone = Pattern(8, 0x55);

// An instance ledger in use and holding nothing, stamped over the equipment
// copy of the test blocks (every byte of their game part is 0x5A), so that
// it agrees with the card it travels with.
Bytes UsedLedger() {
    VnLedger l{};
    std::memcpy(l.magic, "VNC1", 4);
    l.next_id = 1;
    const Bytes equipment(128 * 32, 0x5A);
    l.stamp = vn_inventory_stamp(equipment.data());
    const auto* b = reinterpret_cast<const uint8_t*>(&l);
    return Bytes(b, b + sizeof l);
}
const Bytes kLedger = UsedLedger();

std::vector<FileSection> Intact() {
    return {{"mod_a/plain", 1, 1, kPlain},
            {"mod_a/upg", 2, 1, kUpg},
            {"mod_a/noup", 2, 1, kNoUp},
            {"mod_a/checked", 1, 1, kChecked},
            {"mod_gone/kept", 3, 1, kGone}};
}
// The intact file with the section `key` replaced.
std::vector<FileSection> With(const std::string& key, uint16_t version, uint16_t min_reader, Bytes data) {
    std::vector<FileSection> s = Intact();
    for (FileSection& f : s)
        if (f.key == key) f = {key, version, min_reader, std::move(data)};
    return s;
}
std::vector<FileSection> Plus(FileSection extra) {
    std::vector<FileSection> s = Intact();
    s.push_back(std::move(extra));
    return s;
}

Bytes Upgraded(Bytes b) {
    b[0] = static_cast<uint8_t>(b[0] + kUpgraded);
    return b;
}
Bytes Refused(Bytes b) {
    b[0] = kRefused;
    return b;
}

// Every intact section loaded as stored.
std::vector<Want> AllLoaded() {
    return {{"mod_a/plain", 1, kPlain}, {"mod_a/upg", 1, kUpg}, {"mod_a/noup", 1, kNoUp}, {"mod_a/checked", 1, kChecked}};
}
// The same with `key` locked (unusable, zero-filled).
std::vector<Want> Locked(const std::string& key) {
    std::vector<Want> w = AllLoaded();
    for (Want& x : w)
        if (x.key == key) x = {x.key, 0, {}};
    return w;
}

class ExtAdmit : public ExtTest {
protected:
    // The sections mod_a registers in every row.
    void AddSections() {
        Add("mod_a/plain", 1, 16);
        Add("mod_a/upg", 2, 16, /*upgrade=*/true);
        Add("mod_a/noup", 2, 16);
        Add("mod_a/checked", 1, 16, false, /*check=*/true);
        // "vn_host/content" is the host's own instance ledger, registered at
        // its start.
    }
    TestSection* Find(const std::string& key) {
        for (const auto& s : sections_)
            if (s->key == key) return s.get();
        return nullptr;
    }
};

TEST_F(ExtAdmit, ModelFilesAreAdmittedOrRefusedRuleByRule) {
    auto set_byte = [](size_t at, uint8_t v) { return [at, v](Bytes& l) { l[at] = v; }; };
    const std::vector<AdmitRow> rows = {
        {"intact", Intact(), {}, nullptr, 0, AllLoaded()},
        {"no link record: nothing to read, every section usable and empty",
         Intact(), {}, nullptr, 0,
         {{"mod_a/plain", 1, {}}, {"mod_a/upg", 1, {}}, {"mod_a/noup", 1, {}}, {"mod_a/checked", 1, {}}},
         1, 0, 1, false, /*no_link=*/true},
        // The file breaks one rule.
        {"keys not ascending", Intact(), {"unsorted"}, nullptr, -1, {}},
        {"a data CRC wrong", Intact(), {"data-crc"}, nullptr, -1, {}},
        {"the file CRC wrong", Intact(), {"file-crc"}, nullptr, -1, {}},
        {"truncated by a byte", Intact(), {"truncate"}, nullptr, -1, {}},
        {"one byte longer", Intact(), {"append"}, nullptr, -1, {}},
        {"another base name", Intact(), {"other-base"}, nullptr, -1, {}},
        {"another generation", Intact(), {"other-generation"}, nullptr, -1, {}},
        {"17 sections", Intact(), {"17-sections"}, nullptr, -1, {}},
        {"8193 bytes", Intact(), {"8193-bytes"}, nullptr, -1, {}},
        {"vn_host/content of 100 bytes", Plus({"vn_host/content", 1, 1, Pattern(100, 1)}), {}, nullptr, -1, {}},
        {"vn_host/content of version 2", Plus({"vn_host/content", 2, 1, Pattern(2048, 1)}), {}, nullptr, -1, {}},
        {"vn_host/content with min_reader 2", Plus({"vn_host/content", 1, 2, Pattern(2048, 1)}), {}, nullptr, -1, {}},
        // The link disagrees with an intact file.
        {"the linked file is missing", Intact(), {}, nullptr, -1, {}, 1, 0, 1, /*no_file=*/true},
        {"link: one section more", Intact(), {}, [](Bytes& l) { ++l[16]; }, -1, {}},
        {"link: CRC wrong", Intact(), {}, [](Bytes& l) { l[12] ^= 1; }, -1, {}},
        {"link: size one less", Intact(), {}, [](Bytes& l) { --l[8]; }, -1, {}},
        {"link: byte 0 is 2", Intact(), {}, set_byte(0, 2), -1, {}},
        {"link: byte 1 is 0", Intact(), {}, set_byte(1, 0), -1, {}},
        {"link: byte 2 set", Intact(), {}, set_byte(2, 1), -1, {}},
        {"link: byte 3 set", Intact(), {}, set_byte(3, 1), -1, {}},
        {"link: byte 17 set", Intact(), {}, set_byte(17, 1), -1, {}},
        {"link: byte 19 set", Intact(), {}, set_byte(19, 1), -1, {}},
        {"link: record version 2", Intact(), {}, nullptr, -1, {}, 1, 0, /*link_version=*/2},
        // Admitted, each section as its stored version allows.
        {"an older version upgraded", With("mod_a/upg", 1, 1, kUpg), {}, nullptr, 0,
         {{"mod_a/plain", 1, kPlain}, {"mod_a/upg", 1, Upgraded(kUpg)}, {"mod_a/noup", 1, kNoUp},
          {"mod_a/checked", 1, kChecked}},
         1, /*upgrades=*/1},
        {"an older version without an upgrade is locked", With("mod_a/noup", 1, 1, kNoUp), {}, nullptr, 0,
         Locked("mod_a/noup"), 0},
        {"a newer version is locked", With("mod_a/plain", 2, 1, kPlain), {}, nullptr, 0, Locked("mod_a/plain"), 0},
        {"min_reader 2 is locked", With("mod_a/plain", 1, 2, kPlain), {}, nullptr, 0, Locked("mod_a/plain"), 0},
        {"an older version with min_reader 2 is locked", With("mod_a/upg", 1, 2, kUpg), {}, nullptr, 0,
         Locked("mod_a/upg"), 0},
        {"another size is locked", With("mod_a/plain", 1, 1, Pattern(8, 0x10)), {}, nullptr, 0,
         Locked("mod_a/plain"), 0},
        {"vn_host/content loaded", Plus({"vn_host/content", 1, 1, kLedger}), {}, nullptr, 0,
         {{"mod_a/plain", 1, kPlain}, {"vn_host/content", 1, kLedger}}},
        {"vn_host/content failing its check refuses the load", Plus({"vn_host/content", 1, 1, Refused(Pattern(2048, 3))}),
         {}, nullptr, -1, {}},
        {"a section failing its check is locked", With("mod_a/checked", 1, 1, Refused(kChecked)), {}, nullptr, 0,
         Locked("mod_a/checked"), 0},
    };
    // The model writes every row's file in one run.
    std::vector<ModelSpec> specs;
    for (size_t r = 0; r < rows.size(); ++r)
        specs.push_back({dir_ / ("row-" + std::to_string(r) + ".vnx"), kBase, kGeneration, kGeneration - 1,
                         rows[r].file, rows[r].damage});
    std::vector<Bytes> links;
    ASSERT_TRUE(ModelBuild(specs, &links));

    for (size_t r = 0; r < rows.size(); ++r) {
        const AdmitRow& row = rows[r];
        SCOPED_TRACE(row.name);
        sections_.clear();
        AddSections();
        Start();
        g_ext_probe = ExtProbe{};
        // What the running game holds: a refused load must leave it.
        for (size_t i = 0; i < sections_.size(); ++i) sections_[i]->Fill(static_cast<uint8_t>(0xE0 + i));
        std::vector<Bytes> before;
        for (const auto& s : sections_) before.push_back(s->data);

        ASSERT_TRUE(::mkdir(ExtFolder().c_str(), 0700) == 0 || errno == EEXIST);
        Bytes link = links[r];
        for (const std::string& old : ExtFiles()) ::unlink((ExtFolder() + "/" + old).c_str());
        if (!row.no_file) {
            ASSERT_EQ(::rename(specs[r].out.c_str(), ExtFile(kBase, kGeneration).c_str()), 0);
        }
        if (row.change_link) row.change_link(link);
        Block block = row.no_link ? loadtest::EmptyBlock()
                                  : loadtest::VnmcBlock({{"vn_host.extlink", row.link_version, link}});

        EXPECT_EQ(LoadBlock(kBase, block), row.admitted);
        if (row.admitted != 0) {
            for (size_t i = 0; i < sections_.size(); ++i)
                EXPECT_EQ(sections_[i]->data, before[i]) << sections_[i]->key << " changed by a refused load";
            continue;
        }
        for (const Want& w : row.want) {
            SCOPED_TRACE(w.key);
            if (std::strcmp(w.key, "vn_host/content") == 0) {
                const auto* ledger = reinterpret_cast<const uint8_t*>(vn_inventory_ledger());
                EXPECT_EQ(Bytes(ledger, ledger + VN_LEDGER_SIZE), w.data);
                continue;
            }
            TestSection* s = Find(w.key);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(vn_extension_available(&s->sec), w.available);
            EXPECT_EQ(s->data, w.data.empty() ? Bytes(s->data.size(), 0) : w.data);
        }
        EXPECT_EQ(vn_extension_owner_available("mod_a"), row.owner_available);
        EXPECT_EQ(g_ext_probe.upgrades, row.upgrades);
        if (row.upgrades) {
            EXPECT_EQ(g_ext_probe.upgrade_old_version, 1u);
            EXPECT_EQ(g_ext_probe.upgrade_old_size, 16u);
        }
    }
}

// The model's own rules agree with its damage kinds (each refused for the
// rule it breaks), so a row above fails for its own reason.
TEST_F(ExtAdmit, TheModelRefusesEachDamageForItsOwnRule) {
    std::string out;
    EXPECT_TRUE(Tool("selftest", &out));
    EXPECT_EQ(out, "ok\n");
}

// ---- Files the host writes, read by the model ----

TEST_F(ExtAdmit, HostFilesReadBackInTheModelGenerationByGeneration) {
    TestSection* plain = Add("mod_a/plain", 1, 16);
    TestSection* big = Add("mod_a/big", 3, 2048);
    TestSection* upg = Add("mod_a/upg", 2, 40, true);
    Start();
    for (TestSection* s : {plain, big, upg}) ASSERT_EQ(vn_extension_enable(&s->sec), VN_REG_OK) << s->key;

    std::vector<std::string> kept;
    std::vector<Block> cards;
    std::vector<std::vector<Bytes>> saved;
    for (uint32_t generation = 1; generation <= 3; ++generation) {
        plain->Fill(static_cast<uint8_t>(generation));
        big->Fill(static_cast<uint8_t>(0x40 + generation));
        upg->Fill(static_cast<uint8_t>(0x80 + generation));
        saved.push_back({big->data, plain->data, upg->data});
        cards.emplace_back();
        ASSERT_EQ(Save(kBase, &cards.back()), 0) << generation;
        kept.push_back(Keep(ExtFile(kBase, generation)));
    }
    std::vector<ModelFile> files;
    ASSERT_TRUE(ModelParse(kept, &files));
    for (uint32_t generation = 1; generation <= 3; ++generation) {
        SCOPED_TRACE(generation);
        const ModelFile& f = files[generation - 1];
        EXPECT_EQ(f.generation, generation);
        EXPECT_EQ(f.previous, generation - 1);
        EXPECT_EQ(f.name, kBase);
        EXPECT_EQ(f.count, 3u);
        EXPECT_EQ(f.size, 96u + 3 * 64 + 16 + 2048 + 40);
        ASSERT_EQ(f.sections.size(), 3u);
        // Sorted by key.
        const std::vector<std::pair<std::string, uint16_t>> order = {{"mod_a/big", 3}, {"mod_a/plain", 1},
                                                                     {"mod_a/upg", 2}};
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(f.sections[i].key, order[i].first);
            EXPECT_EQ(f.sections[i].version, order[i].second);
            EXPECT_EQ(f.sections[i].min_reader, 1);
            EXPECT_EQ(f.sections[i].data, saved[generation - 1][i]) << order[i].first;
        }
        // The card's tail links exactly this file.
        EXPECT_EQ(LinkOf(cards[generation - 1].data()), f.link);
    }
}

// The largest file: 8192 bytes, written by the host, read by the model,
// and admitted again by the host. The host's own four sections (receipts,
// instance ledger, catalog discovery, shop stock) hold four of the sixteen
// places in the registry, so the mod fills the file with the other twelve.
TEST_F(ExtAdmit, AFullFileRoundTripsThroughTheModel) {
    constexpr int kCount = 12;
    constexpr uint32_t kData = VN_EXT_MAX_FILE - 96 - 64 * kCount;
    std::vector<TestSection*> all;
    for (int i = 0; i < kCount; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "mod_a/s%02d", i);
        const uint16_t size = static_cast<uint16_t>(kData / kCount + (uint32_t(i) < kData % kCount ? 1 : 0));
        all.push_back(Add(key, 1, size));
    }
    Start();
    for (size_t i = 0; i < all.size(); ++i) {
        all[i]->Fill(static_cast<uint8_t>(i * 9));
        ASSERT_EQ(vn_extension_enable(&all[i]->sec), VN_REG_OK) << all[i]->key;
    }
    const std::vector<Bytes> saved = [&] {
        std::vector<Bytes> v;
        for (TestSection* s : all) v.push_back(s->data);
        return v;
    }();
    ASSERT_EQ(Save(kBase), 0);
    ModelFile f;
    ASSERT_TRUE(ModelParse(ExtFile(kBase, 1), &f));
    EXPECT_EQ(f.size, VN_EXT_MAX_FILE);
    ASSERT_EQ(f.sections.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(f.sections[i].key, all[i]->key);
        EXPECT_EQ(f.sections[i].data, saved[i]);
    }

    // Back in the host after another game was started.
    NewGame();
    for (TestSection* s : all) EXPECT_EQ(s->data, Bytes(s->data.size(), 0));
    ASSERT_EQ(Load(kBase), 0);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->data, saved[i]) << all[i]->key;
        EXPECT_EQ(vn_extension_available(&all[i]->sec), 1);
    }
}

}  // namespace
