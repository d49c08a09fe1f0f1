// Names across language packs: reading and writing a name's letters with a
// pack's name table, choosing the pack to read a loaded name with and the one
// to save it in, and the name-entry grids. The packs are made by the
// independent pack writer (tools/vnlang.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_names.h"
#include "vn_lang/vn_lang_pack.h"
#include "lang_pack_fixture.h"

namespace langnamestest {
namespace {

using Bytes = std::vector<uint8_t>;
using Letters = std::vector<uint32_t>;

constexpr uint32_t kZhong = 0x4E2D;
constexpr uint32_t kZhe = 0x0416;
constexpr uint32_t kAlef = 0x05D0;
constexpr uint32_t kAe = 0x00C6;
constexpr uint32_t kSComma = 0x0219;  // the pack's letter at game code 105

// Pack A: name letters 1 (U+4E2D), 2 (U+00C6) and 300 (U+0416, bytes 252 50).
// Pack B: name letter 1 is U+0416. Pack C: name letter 1 is U+05D0.
// Pack P (version 3): no name table, game code 105 drawn as U+0219.
const char kPacks[] = R"([
 {"out":"a.bin","kind":"text","base":"v4","lang":"xa","name":"A","names_set":{"1":20013,"2":198,"300":1046}},
 {"out":"b.bin","kind":"text","base":"v4","lang":"xb","name":"B","names_set":{"1":1046}},
 {"out":"c.bin","kind":"text","base":"v4","lang":"xc","name":"C","names_set":{"1":1488}},
 {"out":"p.bin","kind":"text","base":"v3","lang":"ro","name":"P","letters":[
   {"cp":48,"code":0,"kind":"picture","advance":8},
   {"cp":537,"code":105,"kind":"composed","base":51,"flags":0,"marks":[[2,0,1],[0,0,0],[0,0,0]]}]}
])";

class LangNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testenv::ScratchDir("vn-lang-names");
        ASSERT_TRUE(dir_->ok());
        ASSERT_TRUE(langtest::WritePacks(*dir_, kPacks));
        const char* files[] = {"a.bin", "b.bin", "c.bin", "p.bin"};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(langtest::ParsePack(langtest::ReadFile(*dir_ / files[i]), &packs_[i])) << files[i];
    }
    static void TearDownTestSuite() {
        for (VnLangPack& p : packs_) vn_lang_pack_free(&p);
        delete dir_;
        dir_ = nullptr;
    }
    static const VnLangPack* A() { return &packs_[0]; }
    static const VnLangPack* B() { return &packs_[1]; }
    static const VnLangPack* C() { return &packs_[2]; }
    static const VnLangPack* P() { return &packs_[3]; }

    static Letters Decode(const VnLangPack* pack, const Bytes& bytes, int room, int* result) {
        uint32_t letters[VN_NAME_LETTERS] = {};
        *result = vn_lang_name_decode(pack, bytes.data(), room, letters);
        return Letters(letters, letters + (*result > 0 ? *result : 0));
    }
    static Bytes Encode(const VnLangPack* pack, const Letters& letters, int room) {
        Bytes out(room + 1, 0xEE);
        const int n = vn_lang_name_encode(pack, letters.data(), static_cast<int>(letters.size()), out.data(), room);
        out.resize(n + 1);
        return out;
    }

    static testenv::ScratchDir* dir_;
    static VnLangPack packs_[4];
};
testenv::ScratchDir* LangNames::dir_ = nullptr;
VnLangPack LangNames::packs_[4] = {};

struct DecodeCase {
    const char* name;
    int pack;  // index into the packs, -1 for none
    Bytes bytes;
    int room;
    int result;
    Letters letters;
};

TEST_F(LangNames, DecodeReadsGameLettersAndNameLettersAndRefusesTheRest) {
    const DecodeCase cases[] = {
        {"game letters", -1, {16, 49, 0xFF}, 12, 2, {'A', 'b'}},
        {"empty name", 0, {0xFF, 16}, 12, 0, {}},
        {"name letter 1 of A", 0, {16, 251, 1, 0xFF}, 12, 2, {'A', kZhong}},
        {"the same bytes with B", 1, {16, 251, 1, 0xFF}, 12, 2, {'A', kZhe}},
        {"name letter 300 of A (252 50)", 0, {252, 50, 0xFF}, 15, 1, {kZhe}},
        {"a name letter without a pack", -1, {251, 1, 0xFF}, 12, -1, {}},
        {"a name letter past B's table", 1, {252, 50, 0xFF}, 15, -1, {}},
        {"an unused name letter of A", 0, {251, 3, 0xFF}, 12, -1, {}},
        {"253 4 is never a name letter", 0, {253, 4, 0xFF}, 12, -1, {}},
        {"a second byte of 250", 0, {251, 250, 0xFF}, 12, -1, {}},
        {"a lead byte ending the room", 0, {16, 251}, 2, -1, {}},
        {"code 241", -1, {241, 0xFF}, 12, -1, {}},
        {"code 12 has no letter", -1, {12, 0xFF}, 12, -1, {}},
        {"a pack letter through its code map", 3, {105, 0xFF}, 12, 1, {kSComma}},
        {"the game's own letter without the pack", -1, {105, 0xFF}, 12, 1, {kVnTextUnicode[105]}},
        {"eight letters", -1, {16, 17, 18, 19, 20, 21, 22, 23, 0xFF}, 12, 8, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
        {"a ninth letter", -1, {16, 17, 18, 19, 20, 21, 22, 23, 24, 0xFF}, 12, -1, {}},
        {"12 bytes filling the room without 0xFF", 0,
         {251, 1, 251, 2, 251, 1, 251, 2, 251, 1, 251, 2, 16}, 12, 6, {kZhong, kAe, kZhong, kAe, kZhong, kAe}},
    };
    for (const DecodeCase& c : cases) {
        int result = 0;
        const Letters got = Decode(c.pack < 0 ? nullptr : &packs_[c.pack], c.bytes, c.room, &result);
        EXPECT_EQ(result, c.result) << c.name;
        if (c.result >= 0) {
            EXPECT_EQ(got, c.letters) << c.name;
        }
    }
}

TEST_F(LangNames, EncodePrefersGameLettersThenTheLowestNameLetterThenAQuestionMark) {
    EXPECT_EQ(Encode(A(), {'A', kZhong, kZhe, kAlef}, 15), (Bytes{16, 251, 1, 252, 50, 44, 0xFF}));
    EXPECT_EQ(Encode(nullptr, {'A', kZhong}, 12), (Bytes{16, 44, 0xFF}));
    // A letter of the pack's code map is not a name letter: a name keeps only
    // the game's letters 0-76 and name letters.
    EXPECT_EQ(Encode(P(), {kSComma}, 12), (Bytes{44, 0xFF}));
    // A letter that does not fit ends the name; the 0xFF still follows.
    EXPECT_EQ(Encode(A(), {'A', kZhong}, 2), (Bytes{16, 0xFF}));
    EXPECT_EQ(Encode(A(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, 12),
              (Bytes{16, 17, 18, 19, 20, 21, 22, 23, 0xFF}));
}

TEST_F(LangNames, FitsOnlyWhenTheLettersComeBackUnchanged) {
    const Letters zhong = {'A', kZhong};
    EXPECT_EQ(vn_lang_name_fits(A(), zhong.data(), 2, 12), 1);
    EXPECT_EQ(vn_lang_name_fits(B(), zhong.data(), 2, 12), 0);
    EXPECT_EQ(vn_lang_name_fits(nullptr, zhong.data(), 2, 12), 0);
    EXPECT_EQ(vn_lang_name_fits(A(), zhong.data(), 2, 2), 0);  // cut by the room
    EXPECT_EQ(vn_lang_name_fits(A(), zhong.data(), 2, 32), 0);
    const Letters nine(9, 'A');
    EXPECT_EQ(vn_lang_name_fits(nullptr, nine.data(), 9, 15), 0);
}

TEST_F(LangNames, AGameLetterNameIsSavedAsItIsAndAnotherInThePackThatHoldsIt) {
    const VnLangPack* packs = &packs_[0];
    const Letters plain = {'I', 'l', 'k', 'a'};
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, B(), plain.data(), 4, 12), -1);
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, nullptr, plain.data(), 0, 12), -1);  // empty
    const Letters alef = {'A', kAlef};
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, B(), alef.data(), 2, 12), 2);  // only C has it
    const Letters zhe = {kZhe};
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, B(), zhe.data(), 1, 12), -1);  // B holds it
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, nullptr, zhe.data(), 1, 12), 0);
    const Letters nowhere = {0x3042};
    EXPECT_EQ(vn_lang_name_save_pack(packs, 3, nullptr, nowhere.data(), 1, 12), -1);
}

// A name saved in A's name letters, loaded while B is active: read with A's
// letters (B cannot read it), then written in B's, "?" where B lacks one.
TEST_F(LangNames, ANameSavedWithOnePackIsReadWithItAndRewrittenForTheActiveOne) {
    const Bytes saved = Encode(A(), {'A', kZhe, kZhong}, 12);
    ASSERT_EQ(saved, (Bytes{16, 252, 50, 251, 1, 0xFF}));
    uint32_t letters[VN_NAME_LETTERS] = {};
    int count = 0;
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, 1, saved.data(), 12, letters, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(Letters(letters, letters + 3), (Letters{'A', kZhe, kZhong}));
    EXPECT_EQ(Encode(B(), Letters(letters, letters + 3), 12), (Bytes{16, 251, 1, 44, 0xFF}));

    // The active pack is tried first when it reads the name.
    const Bytes one = {251, 1, 0xFF};
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, 1, one.data(), 12, letters, &count), 1);
    EXPECT_EQ(letters[0], kZhe);
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, -1, one.data(), 12, letters, &count), 0);
    // Packs without a name table are passed over.
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 4, 3, one.data(), 12, letters, &count), 0);
    // No pack reads it, or it holds no name letter: left to the game.
    const Bytes unknown = {251, 3, 0xFF};
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, 0, unknown.data(), 12, letters, &count), -1);
    const Bytes plain = {16, 17, 0xFF};
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, 0, plain.data(), 12, letters, &count), -1);
    const Bytes pair = {253, 4, 0xFF};
    EXPECT_EQ(vn_lang_name_find_pack(&packs_[0], 3, 0, pair.data(), 12, letters, &count), -1);
}

TEST_F(LangNames, PagedSameAndGridBlank) {
    const Bytes with = {16, 251, 1, 0xFF}, pair = {16, 253, 4, 0xFF}, cut = {16, 251};
    EXPECT_EQ(vn_lang_name_paged(with.data(), 12), 1);
    EXPECT_EQ(vn_lang_name_paged(pair.data(), 12), 0);
    EXPECT_EQ(vn_lang_name_paged(cut.data(), 2), 0);

    const Bytes a = {16, 17, 0xFF, 1, 2}, b = {16, 17, 0xFF, 9, 9}, c = {16, 18, 0xFF};
    EXPECT_EQ(vn_lang_name_same(a.data(), b.data(), 4), 1);  // past the 0xFF does not count
    EXPECT_EQ(vn_lang_name_same(a.data(), c.data(), 4), 0);
    const Bytes full1 = {1, 2, 3}, full2 = {1, 2, 3};
    EXPECT_EQ(vn_lang_name_same(full1.data(), full2.data(), 2), 1);

    const Bytes grid = {16, 77, 239, 240, 251, 100, 105, 0xFF, 200};
    Bytes out(grid.size(), 0xEE);
    EXPECT_EQ(vn_lang_grid_blank(grid.data(), out.data(), 12), 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{16, 15, 15, 240, 251, 100, 15, 0xFF}));
    EXPECT_EQ(out[8], 0xEE);  // nothing copied past the 0xFF
    EXPECT_EQ(vn_lang_grid_blank(grid.data(), out.data(), 7), -1);
}

}  // namespace
}  // namespace langnamestest
