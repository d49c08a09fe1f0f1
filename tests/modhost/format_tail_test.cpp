// The save tail's format on hand-built tails: ids and CRCs against known
// values, the parser's verdicts, the plan of a save and the packed tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "format_tail_builder.h"

namespace formattailtest {
namespace {

using namespace formattail;

// The save code keeps registrations and carried records in global state, so it is cleared on both
// sides of a test; otherwise a record registered in one test would turn up in the plan of the
// next.
class FormatTail : public ::testing::Test {
protected:
    void SetUp() override { vn_save_reset_state(); }
    void TearDown() override { vn_save_reset_state(); }
};

TEST_F(FormatTail, IdsAndCrcsMatchTheStandardValues) {
    EXPECT_EQ(vn_save_record_id(""), 0x811C9DC5u);
    EXPECT_EQ(vn_save_record_id("a"), 0xE40C292Cu);
    EXPECT_EQ(vn_save_record_id("foobar"), 0xBF9CF968u);
    // Ties the builder's hard-coded ids to the real hash, so rows that use kKeys and kSort cannot
    // drift from the record names.
    EXPECT_EQ(vn_save_record_id("vn_qol.keys"), kKeys);
    EXPECT_EQ(vn_save_record_id("vn_qol.sort"), kSort);
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits.
    EXPECT_EQ(vn_save_crc32(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(vn_save_crc32(0, digits, 0), 0u);
    // Chained in two parts as zlib chains.
    EXPECT_EQ(vn_save_crc32(vn_save_crc32(0, digits, 4), digits + 4, 5), 0xCBF43926u);
}

TEST_F(FormatTail, LinearViewSkipsTheWindow) {
    Tail t;
    // A multiple of 13 alone repeats every 256 bytes, so i >> 8 tells the pages apart. Linear byte
    // 512 must be tail byte 648, which holds 234; without the skip it would be tail byte 512,
    // which holds 2.
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    uint8_t lin[744];
    vn_save_linear_view(t.data(), lin);
    for (size_t i = 0; i < 744; ++i) ASSERT_EQ(lin[i], t[TailAt(i)]) << i;
}

struct ParseRow {
    const char* name;
    Tail tail;
    // The number of entries, or -1 for a tail refused as damaged, or -2 for a newer format.
    int result;
    std::vector<std::pair<uint32_t, uint16_t>> ids;  // id, version of each entry in order
    int damaged;
    int lost;
};

std::vector<ParseRow> ParseRows() {
    std::vector<ParseRow> rows;
    const std::vector<TRec> three = {R(0x10, 1, 5, 1), R(0x200, 2, 40, 2), R(0x80000000u, 7, 3, 3)};
    rows.push_back({"880 zero bytes", Tail{}, 0, {}, 0, 0});
    rows.push_back({"three records", Build({three}), 3, {{0x10, 1}, {0x200, 2}, {0x80000000u, 7}}, 0, 0});
    rows.push_back({"header only", Build({}), 0, {}, 0, 0});
    {
        TailSpec s{three};
        s.break_whole = true;
        rows.push_back({"whole CRC bad, records good", Build(s), 3, {{0x10, 1}, {0x200, 2}, {0x80000000u, 7}}, 1, 0});
    }
    {
        TailSpec s{three};
        s.format = 2;
        rows.push_back({"format 2", Build(s), -2, {}, 0, 0});
        s.format = 1;
        s.byte5 = 1;
        rows.push_back({"byte 5 set", Build(s), -2, {}, 0, 0});
        // byte5 is still 1 here and outweighs the format number: format 0 gives -2 with it and -1
        // once it is cleared.
        s.format = 0;
        rows.push_back({"format 0 with byte 5 set is newer", Build(s), -2, {}, 0, 0});
        s.byte5 = 0;
        rows.push_back({"format 0", Build(s), -1, {}, 0, 0});
    }
    // The used length must lie in 20..744. Build stores a CRC that matches the bytes it covered,
    // so the length alone decides these rows.
    for (int used : {19, 745, 0}) {
        TailSpec s{three};
        s.used = used;
        rows.push_back({"used length out of range", Build(s), -1, {}, 0, 0});
    }
    {
        TailSpec s{three};
        // Build flips the record CRC before it computes the whole one, which therefore still
        // matches. A bad record under a good whole CRC refuses the tail; with the whole CRC bad
        // too, the other two records are salvaged.
        s.recs[1].break_crc = true;
        rows.push_back({"bad record CRC under a good whole CRC", Build(s), -1, {}, 0, 1});
        s.break_whole = true;
        rows.push_back({"bad record CRC, whole CRC bad", Build(s), 2, {{0x10, 1}, {0x80000000u, 7}}, 1, 1});
    }
    {
        TailSpec s{three};
        // The second record starts at 37, and 37 + 12 + 700 = 749 is beyond the 104 used bytes.
        // The third can only be found through this size, so it is unreachable too, yet lost counts
        // 1.
        s.recs[1].size_field = 700;  // past L: the walk stops there
        rows.push_back({"size past L", Build(s), -1, {}, 0, 1});
        s.break_whole = true;
        rows.push_back({"size past L, whole CRC bad", Build(s), 1, {{0x10, 1}}, 1, 1});
    }
    {
        TailSpec s{three};
        s.used = 20 + 17 + 5;  // the second record's header is cut short
        rows.push_back({"fewer than 12 bytes left", Build(s), -1, {}, 0, 1});
    }
    {
        TailSpec s{{R(0x10, 1, 5, 1), R(0x10, 2, 6, 2), R(0x11, 1, 1, 3)}};
        rows.push_back({"repeated id", Build(s), -1, {}, 0, 1});
        s.break_whole = true;
        rows.push_back({"repeated id, whole CRC bad: the first stays", Build(s), 2, {{0x10, 1}, {0x11, 1}}, 1, 1});
    }
    {
        // The most records a linear view can hold: 60 empty ones.
        TailSpec s;
        std::vector<std::pair<uint32_t, uint16_t>> ids;
        // 20 + 60 * 12 = 740, which leaves 4 of the 744 bytes, too few for another 12-byte record
        // header.
        for (uint32_t i = 0; i < 60; ++i) {
            s.recs.push_back(TRec{1000 + i, 1, {}});
            ids.emplace_back(1000 + i, 1);
        }
        rows.push_back({"sixty empty records", Build(s), 60, ids, 0, 0});
    }
    {
        // Without "VNMC" at the start, each legacy magic is looked for at its fixed offset. These
        // entries carry version 0 and are expected in offset order.
        Tail t{};
        std::memcpy(t.data() + 0, "VNLT", 4);
        std::memcpy(t.data() + 64, "VNCT", 4);
        std::memcpy(t.data() + 448, "VNSH", 4);
        std::memcpy(t.data() + 512, "PKEY", 4);
        std::memcpy(t.data() + 608, "SORT", 4);
        t[100] = 9;
        rows.push_back({"legacy, all five",
                        t,
                        5,
                        {{vn_save_record_id("vn_economy.loot"), 0},
                         {vn_save_record_id("vn_economy.catalog"), 0},
                         {vn_save_record_id("vn_economy.shop"), 0},
                         {kKeys, 0},
                         {kSort, 0}},
                        0,
                        0});
        Tail some{};
        std::memcpy(some.data() + 64, "VNCT", 4);
        std::memcpy(some.data() + 608, "SORT", 4);
        std::memcpy(some.data() + 1, "VNLT", 4);  // not at its offset
        rows.push_back(
            {"legacy, two of five", some, 2, {{vn_save_record_id("vn_economy.catalog"), 0}, {kSort, 0}}, 0, 0});
        Tail opaque{};
        for (size_t i = 0; i < opaque.size(); i += 3) opaque[i] = static_cast<uint8_t>(i | 1);
        rows.push_back({"opaque bytes", opaque, 0, {}, 0, 0});
    }
    {
        // The owners rewrote the window after the header was written: what
        // stands there now replaces the VNMC copy (keys) or joins (sort).
        TailSpec s{{R(0x10, 1, 5, 1), TRec{kKeys, 4, Fill(84, 9)}}};
        s.window = {{512, Window("PKEY", 84, 40)}, {608, Window("SORT", 40, 50)}};
        rows.push_back({"window intact: VNMC copies", Build(s), 2, {{0x10, 1}, {kKeys, 4}}, 0, 0});
        // A flipped window CRC looks to the parser like a window rewritten later. Build computes
        // the whole CRC afterwards, so damaged stays 0.
        s.break_window = true;
        rows.push_back({"window changed behind the host", Build(s), 3, {{0x10, 1}, {kKeys, 0}, {kSort, 0}}, 0, 0});
    }
    return rows;
}

TEST_F(FormatTail, ParserVerdictsOnHandBuiltTails) {
    for (const ParseRow& row : ParseRows()) {
        SCOPED_TRACE(row.name);
        uint8_t lin[744];
        VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
        // No row expects a 9, so a counter that the parser leaves unset fails the comparison.
        VnSaveInfo info{9, 9, 9, 9};
        const int rc = vn_save_parse_tail(row.tail.data(), lin, entries, &info);
        ASSERT_EQ(rc, row.result);
        if (rc >= 0) {
            ASSERT_EQ(static_cast<size_t>(rc), row.ids.size());
            for (int i = 0; i < rc; ++i) {
                EXPECT_EQ(entries[i].id, row.ids[i].first) << i;
                EXPECT_EQ(entries[i].version, row.ids[i].second) << i;
            }
        }
        if (rc != -2) {
            EXPECT_EQ(info.damaged, row.damaged);
            EXPECT_EQ(info.lost, row.lost);
        }
    }
}

TEST_F(FormatTail, EntriesPointAtTheirBytes) {
    // VNMC records point into the linear view; legacy ones into the tail.
    const Bytes big = Fill(600, 4);  // runs across the window
    // The second record's data fills linear bytes 51..650, which are tail bytes 51..511 and
    // 648..786. It is in one piece only in lin, so lin must outlive the entries.
    const Tail t = Build({{R(0x1, 3, 7, 1), TRec{0x2, 1, big}}});
    uint8_t lin[744];
    VnSaveEntry e[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    ASSERT_EQ(vn_save_parse_tail(t.data(), lin, e, &info), 2);
    EXPECT_EQ(info.api, 1u);
    EXPECT_EQ(info.writer, 1u);
    EXPECT_EQ(e[0].size, 7);
    EXPECT_EQ(e[0].bytes, lin + 32);
    EXPECT_EQ(Bytes(e[0].bytes, e[0].bytes + 7), Fill(7, 1));
    EXPECT_EQ(e[1].size, 600);
    EXPECT_EQ(Bytes(e[1].bytes, e[1].bytes + 600), big);

    Tail legacy{};
    std::memcpy(legacy.data() + 448, "VNSH", 4);
    ASSERT_EQ(vn_save_parse_tail(legacy.data(), lin, e, nullptr), 1);
    EXPECT_EQ(e[0].bytes, legacy.data() + 448);
    EXPECT_EQ(e[0].size, 20);
}

TEST_F(FormatTail, PlanKeepsCarriedRecordsSortedAndCountsWhatCannotFit) {
    // Live: two host records. Carried: one of them (the live copy wins), two
    // unregistered ones of which the big one cannot fit.
    static uint8_t a[100], b[50];
    static const VnSaveRecord ra{"host.zeta", 1, a, sizeof a, nullptr, nullptr, nullptr, nullptr};
    static const VnSaveRecord rb{"host.alpha", 2, b, sizeof b, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(vn_save_register(&ra), 0);
    ASSERT_EQ(vn_save_register(&rb), 0);
    const uint32_t id_a = vn_save_record_id("host.zeta"), id_b = vn_save_record_id("host.alpha");
    const Tail carried = Build({{R(id_a, 1, 100, 1), R(0x1234, 1, 30, 2), R(0x42, 9, 520, 3)}});
    vn_save_carry_tail(carried.data(), 0);
    // The carried copy of host.zeta is counted here as well: it gives way to the live record when
    // the plan is built, not when the tail is carried.
    ASSERT_EQ(g_vn_save.carried_count, 3);

    VnSavePlan plan;
    vn_save_build_plan(&plan, nullptr);
    EXPECT_EQ(plan.count, 3);
    // A record costs 12 bytes plus its data, so 236 bytes fit. The 520-byte one would make 768,
    // which is 24 over the 744 available; the required figures still include it.
    EXPECT_EQ(plan.bytes, 20u + 112 + 62 + 42);
    EXPECT_EQ(plan.required_count, 4);
    EXPECT_EQ(plan.required_bytes, 20u + 112 + 62 + 42 + 532);
    EXPECT_EQ(plan.dropped, 1);
    std::vector<uint32_t> ids;
    for (int i = 0; i < plan.count; ++i) ids.push_back(plan.entries[i].id);
    std::vector<uint32_t> sorted = {id_a, id_b, 0x1234};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted);
    for (int i = 0; i < plan.count; ++i) {
        if (plan.entries[i].id == id_a) {
            EXPECT_EQ(plan.entries[i].bytes, a) << "the live data, not the carried copy";
        }
    }

    // Packing refuses nothing itself: it reports the drop to its caller.
    Tail out{};
    EXPECT_EQ(vn_save_pack_tail(&plan, nullptr, out.data()), 1);
    const Decoded d = Decode(out.data());
    EXPECT_TRUE(d.whole_ok);
    EXPECT_TRUE(d.rest_zero);
    EXPECT_EQ(d.used, plan.bytes);
    ASSERT_EQ(d.recs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(d.recs[i].first, sorted[i]);
}

TEST_F(FormatTail, PlanSortsIdsUnsigned) {
    // Carried ids above 2^31 sort after small ones (unsigned order).
    const Tail carried = Build({{R(0xF0000000u, 1, 1, 1), R(0x7FFFFFFFu, 1, 1, 2), R(0x1, 1, 1, 3)}});
    vn_save_carry_tail(carried.data(), 0);
    VnSavePlan plan;
    vn_save_build_plan(&plan, nullptr);
    ASSERT_EQ(plan.count, 3);
    EXPECT_EQ(plan.entries[0].id, 0x1u);
    EXPECT_EQ(plan.entries[1].id, 0x7FFFFFFFu);
    EXPECT_EQ(plan.entries[2].id, 0xF0000000u);
}

}  // namespace
}  // namespace formattailtest
