// The call file grammar: what a file gives, every problem it reports, and
// that a bad call is taken back whole while the rest of the file loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vn_phone/vn_phone.h"

namespace phone_file {

struct Problem {
  std::string file;
  int line;
  std::string text;
};

// Problem callback for the parser; user must point to a vector of Problem. The strings are copied,
// so the tests can read them after the parse has returned.
void collect(void* user, const char* file, int line, const char* text) {
  static_cast<std::vector<Problem>*>(user)->push_back({file, line, text});
}

// A store together with the problems reported while filling it. Calls and problems both pile up
// over repeated parse() calls, which is how the tests load several files into one store; only
// added is replaced each time.
struct Parsed {
  std::unique_ptr<VnPhoneStore> store = std::make_unique<VnPhoneStore>();
  std::vector<Problem> problems;
  int added = 0;
  Parsed() { vn_phone_store_clear(store.get()); }
  // Returns the number of calls this text added, not the total in the store.
  int parse(const std::string& text, const char* file = "a.txt") {
    added = vn_phone_parse_calls(store.get(), file, text.data(), text.size(), collect, &problems);
    return added;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(p.text);
    return out;
  }
};

// Uses each setting once, with loose spelling on purpose: needs mixes a comma with double spaces,
// rooms mixes separators, and the last line has a speaker in capitals, a space before the colon
// and blanks around the text.
const char* kGood =
    "# a comment\n"
    "[me/one]\n"
    "caller = Mom\n"
    "tone = funny\n"
    "days = 2-5\n"
    "story = 0x80-0xE8\n"
    "weight = 2\n"
    "priority = 3\n"
    "once = yes\n"
    "after = me/zero\n"
    "needs = shops.open, a_b  c-d\n"
    "rooms = 42, 59 97\n"
    "them: Hello {name}!\n"
    "ILKA :  Hi.  \n";

TEST(PhoneFile, ReadsEverySetting) {
  Parsed p;
  ASSERT_EQ(p.parse(kGood), 1);
  EXPECT_TRUE(p.problems.empty());
  const VnPhoneCall& c = p.store->calls[0];
  EXPECT_STREQ(c.key, "me/one");
  EXPECT_STREQ(c.caller, "Mom");
  EXPECT_EQ(c.tone, 1);
  EXPECT_EQ(c.day_from, 2);
  EXPECT_EQ(c.day_to, 5);
  EXPECT_EQ(c.story_from, 0x80u);
  EXPECT_EQ(c.story_to, 0xE8u);
  EXPECT_EQ(c.weight, 2);
  EXPECT_EQ(c.priority, 3);
  EXPECT_EQ(c.once, 1);
  EXPECT_STREQ(c.after, "me/zero");
  // Whatever separated the names in the file, they are stored with single spaces between them.
  EXPECT_STREQ(c.needs, "shops.open a_b c-d");
  ASSERT_EQ(c.room_count, 3);
  EXPECT_EQ(c.rooms[0], 42);
  EXPECT_EQ(c.rooms[2], 97);
  ASSERT_EQ(c.line_count, 2);
  // Speaker 1 is them and 0 is ilka. {name} stays in the stored text as written.
  EXPECT_EQ(c.lines[0].speaker, 1);
  EXPECT_STREQ(c.lines[0].text, "Hello {name}!");
  EXPECT_EQ(c.lines[1].speaker, 0);
  EXPECT_STREQ(c.lines[1].text, "Hi.");
}

TEST(PhoneFile, ByteOrderMarkCrLfAndDefaults) {
  Parsed p;
  EXPECT_EQ(p.parse("\xEF\xBB\xBF"), 0);
  EXPECT_TRUE(p.problems.empty());
  // The mark has to be skipped before the first [ is looked for, or the header would count as text
  // outside a call. Tabs and repeated carriage returns are trimmed like spaces.
  ASSERT_EQ(p.parse("\xEF\xBB\xBF[a/b]\r\n\tcaller = X \r\r\nthem: hi\r\n"), 1);
  EXPECT_TRUE(p.problems.empty());
  const VnPhoneCall& c = p.store->calls[0];
  EXPECT_STREQ(c.caller, "X");
  // Values of a call that sets nothing but its caller. Unset after and needs are null rather than
  // empty strings, so readers must check before using them.
  EXPECT_EQ(c.weight, 1);
  EXPECT_EQ(c.priority, 0);
  EXPECT_EQ(c.day_from, 0);
  EXPECT_EQ(c.room_count, 0);
  EXPECT_EQ(c.after, nullptr);
  EXPECT_EQ(c.needs, nullptr);
}

// One bad setting: its message, the call's "left out" line, and the store
// exactly as it was before the call began; the next call still loads.
struct BadCase {
  const char* line;
  const char* message;
};

class PhoneFileBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PhoneFileBad, TakesTheCallBackWhole) {
  Parsed p;
  ASSERT_EQ(p.parse("[x/first]\ncaller = A\nthem: one\n", "f.txt"), 1);
  // Taken after the first call has loaded, so the checks below measure only what the second parse
  // leaves behind.
  int lines = p.store->line_count, rooms = p.store->room_count, used = p.store->text_used;
  // The bad setting comes sixth, after a caller, two rooms and two lines have been read, so there
  // is something of each kind to take back.
  std::string text = std::string("[x/bad]\ncaller = B\nrooms = 1 2\nthem: a\nilka: b\n") + GetParam().line +
                     "\n[x/next]\ncaller = C\nthem: c\n";
  EXPECT_EQ(p.parse(text, "f.txt"), 1);
  ASSERT_EQ(p.problems.size(), 2u) << GetParam().line;
  EXPECT_EQ(p.problems[0].text, GetParam().message);
  EXPECT_EQ(p.problems[0].line, 6);
  EXPECT_EQ(p.problems[1].text, "call x/bad left out (see the lines above)");
  // The "left out" line points at the call's header, not at the setting that spoiled it.
  EXPECT_EQ(p.problems[1].line, 1);
  EXPECT_EQ(p.store->call_count, 2);
  EXPECT_STREQ(p.store->calls[1].key, "x/next");
  EXPECT_EQ(p.store->line_count, lines + 1);
  EXPECT_EQ(p.store->room_count, rooms);
  // The next call reuses the line slots that the bad call had taken, so no gap is left.
  EXPECT_EQ(p.store->calls[1].lines, &p.store->lines[lines]);
  // Text is stored with its terminators: "x/next" takes 7 bytes, "C" 2 and "c" 2. Nothing of x/bad
  // remains.
  EXPECT_EQ(p.store->text_used, used + 7 + 2 + 2);
}

// Many cases sit just past a limit: day 7, weight 1001, a 32-character condition name, and
// 4294967296, which must be refused rather than wrap to 0, the value that means any. 09 fails
// because a leading 0 makes the number octal. Messages use one spelling of a setting, so days is
// reported as day and room as rooms.
INSTANTIATE_TEST_SUITE_P(
    Settings, PhoneFileBad,
    ::testing::Values(
        BadCase{"tone = sad", "tone = sad: serious or funny"},
        BadCase{"caller = Bob#", "caller = Bob#: only letters, digits, spaces and . , : ! ? ' - + * % /"},
        BadCase{"caller =", "caller = : only letters, digits, spaces and . , : ! ? ' - + * % /"},
        BadCase{"day = 7", "day = 7: 1 to 6, a range like 2-5, or any"},
        BadCase{"day = 4-2", "day = 4-2: 1 to 6, a range like 2-5, or any"},
        BadCase{"days = 2x", "day = 2x: 1 to 6, a range like 2-5, or any"},
        BadCase{"story = 0x100000000", "story = 0x100000000: a value or range like 0x80-0xE8, or any"},
        BadCase{"story = 1-4294967296", "story = 1-4294967296: a value or range like 0x80-0xE8, or any"},
        BadCase{"story = 09", "story = 09: a value or range like 0x80-0xE8, or any"},
        BadCase{"weight = 0", "weight = 0: a number from 1"},
        BadCase{"weight = 1001", "weight = 1001: a number from 1"},
        BadCase{"priority = -1", "priority = -1: 0 or more"},
        BadCase{"once = maybe", "once = maybe: yes or no"},
        BadCase{"needs = ok bad!name", "needs: bad!name is not a condition name (letters, digits, . _ -)"},
        BadCase{"needs = abcdefghijabcdefghijabcdefghij12",
                "needs: abcdefghijabcdefghijabcdefghij12 is not a condition name (letters, digits, . _ -)"},
        BadCase{"rooms = 12 1000", "rooms: 1000 is not a room number"},
        BadCase{"room = 0", "rooms: 0 is not a room number"},
        BadCase{"boss: hi", "\"boss:\": a line starts with them: or ilka:"},
        BadCase{"them:   ", "an empty line"},
        BadCase{"them: 100$", "\"100$\": only letters, digits, spaces, {name} and . , : ! ? ' - + * % /"},
        BadCase{"ilka: {nam}", "\"{nam}\": only letters, digits, spaces, {name} and . , : ! ? ' - + * % /"},
        BadCase{"just words", "\"just words\": expected setting = value, them: text or ilka: text"}));

// Each end of a range is read in its own base, so 010-0x10 gives 8 to 16. A single value fills
// both ends, and any or nothing at all gives 0 and 0.
TEST(PhoneFile, GoodValuesInEveryBase) {
  struct {
    const char* line;
    uint32_t from, to;
  } cases[] = {{"story = any", 0, 0},       {"story =", 0, 0},          {"story = 010-0x10", 8, 16},
               {"story = 4294967295", 4294967295u, 4294967295u}, {"story = 7 - 9", 7, 9}};
  for (const auto& c : cases) {
    // A fresh store each time, since every case uses the key a/b and a second one would be
    // refused.
    Parsed p;
    ASSERT_EQ(p.parse(std::string("[a/b]\ncaller = X\n") + c.line + "\nthem: hi\n"), 1) << c.line;
    EXPECT_EQ(p.store->calls[0].story_from, c.from) << c.line;
    EXPECT_EQ(p.store->calls[0].story_to, c.to) << c.line;
  }
  Parsed d;
  ASSERT_EQ(d.parse("[a/b]\ncaller = X\nday = 0-3\npriority = 0\nweight = 1000\nthem: hi\n"), 1);
  EXPECT_EQ(d.store->calls[0].day_from, 0);
  EXPECT_EQ(d.store->calls[0].day_to, 3);
}

// A call is closed, and its missing parts reported, when the next header or the end of the text is
// reached. So "call nokey left out" comes before the complaint about "[a/b", and a/nolines is
// still checked at the end. An unknown setting is only a warning: the first a/c loads in spite of
// it.
TEST(PhoneFile, KeysCallersLinesAndOutsideText) {
  Parsed p;
  std::string text =
      "stray\n"             // 1
      "[nokey]\n"           // 2
      "caller = A\n"        // 3
      "them: x\n"           // 4
      "[a/b\n"              // 5
      "[ a/c ]\n"           // 6
      "caller = A\n"        // 7
      "what = ever\n"       // 8
      "them: x\n"           // 9
      "[a/c]\n"             // 10
      "[a/nocaller]\n"      // 11
      "them: x\n"           // 12
      "[a/nolines]\n"       // 13
      "caller = A\n";       // 14
  EXPECT_EQ(p.parse(text), 1);
  std::vector<std::string> want = {
      "\"stray\" is outside any call: start one with [pack/name]",
      "[nokey]: a key is pack/name, without spaces, like [mine/pizza2]",
      "call nokey left out (see the lines above)",
      "[a/b: a key ends with ]",
      "unknown setting \"what\" (ignored)",
      "[a/c] is already used by another call",
      "call a/c has no caller = ...",
      "call a/c left out (see the lines above)",
      "call a/nocaller has no caller = ...",
      "call a/nocaller left out (see the lines above)",
      "call a/nolines has no lines (them: ... / ilka: ...)",
      "call a/nolines left out (see the lines above)",
  };
  EXPECT_EQ(p.texts(), want);
  EXPECT_EQ(p.problems[0].line, 1);
  EXPECT_EQ(p.problems[4].line, 8);
  EXPECT_STREQ(p.store->calls[0].key, "a/c");
}

// Keys are compared with everything already in the store, whichever file it came from, and the
// first one stays. Case counts, so A/b is a different key from a/b.
TEST(PhoneFile, KeyTakenInAnotherFileOfTheLoad) {
  Parsed p;
  ASSERT_EQ(p.parse("[a/b]\ncaller = A\nthem: first\n", "one.txt"), 1);
  EXPECT_EQ(p.parse("[a/b]\ncaller = B\nthem: second\n[A/b]\ncaller = C\nthem: x\n", "two.txt"), 1);
  ASSERT_EQ(p.problems.size(), 2u);
  EXPECT_EQ(p.problems[0].file, "two.txt");
  EXPECT_EQ(p.problems[0].text, "[a/b] is already used by another call");
  EXPECT_STREQ(p.store->calls[0].lines[0].text, "first");
  EXPECT_STREQ(p.store->calls[1].key, "A/b");
}

TEST(PhoneFile, OnlyTheFirst1023BytesOfALineCount) {
  Parsed p;
  // "them: " takes 6 of the 1023 bytes, leaving 1017 for the text. The four exclamation marks fall
  // past the limit and are dropped, not read as a line of their own.
  std::string tail(1023 - 6, 'a');
  std::string text = "[a/b]\ncaller = X\nthem: " + tail + "!!!!\n";
  ASSERT_EQ(p.parse(text), 1);
  EXPECT_EQ(std::string(p.store->calls[0].lines[0].text), tail.substr(0, 1023 - 6));
}

TEST(PhoneFile, StoreLimits) {
  Parsed p;
  std::string text;
  for (int i = 0; i < 258; ++i) text += "[p/" + std::to_string(i) + "]\ncaller = A\nthem: x\n";
  EXPECT_EQ(p.parse(text), 256);
  // Calls 256 and 257 are both over the limit, yet there is one message: it speaks for the rest as
  // well.
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_EQ(p.problems[0].text, "too many calls: [p/256] and the rest left out");
  EXPECT_EQ(p.store->call_count, 256);

  Parsed lines;
  std::string many = "[p/a]\ncaller = A\n";
  for (int i = 0; i < 3073; ++i) many += "them: x\n";
  many += "[p/b]\ncaller = A\nthem: y\n";
  EXPECT_EQ(lines.parse(many), 1);
  EXPECT_EQ(lines.texts(), (std::vector<std::string>{"too many lines in all the calls",
                                                     "call p/a left out (see the lines above)"}));
  // The lines of p/a were given back when it failed, so p/b still fits and its single line is all
  // that is stored.
  EXPECT_EQ(lines.store->line_count, 1);

  // Rooms count across the calls of a load.
  Parsed rooms;
  // 300 and 213 rooms make 513: p/a fits, p/b goes over and its rooms are taken back, leaving 300.
  // Repeated numbers are not merged, so each 5 takes a place.
  std::string r = "[p/a]\ncaller = A\nrooms =";
  for (int i = 0; i < 300; ++i) r += " 5";
  r += "\nthem: x\n[p/b]\ncaller = A\nrooms =";
  for (int i = 0; i < 213; ++i) r += ",7";
  r += "\nthem: x\n";
  EXPECT_EQ(rooms.parse(r), 1);
  ASSERT_FALSE(rooms.problems.empty());
  EXPECT_EQ(rooms.problems[0].text, "too many rooms in all the calls");
  EXPECT_EQ(rooms.store->room_count, 300);
  EXPECT_EQ(rooms.store->calls[0].room_count, 300);
}

TEST(PhoneFile, FullPoolLeavesTheCallOut) {
  Parsed p;
  std::string word(1000, 'w');
  std::string text;
  int i = 0;
  // Each pass adds about 2,000 bytes, so the loop stops with more than 2,000 but at most 4,096
  // bytes free. It ends only if every pass adds text: the keys must differ, and the pool must fill
  // up before the limit of 256 calls is reached.
  while (p.store->text_used < VN_PHONE_POOL - 4096) {
    p.problems.clear();
    text = "[p/" + std::to_string(i++) + "]\ncaller = A\nthem: " + word + "\nthem: " + word + "\n";
    p.parse(text);
  }
  p.problems.clear();
  std::string big = "[p/last]\ncaller = A\n";
  // Eight lines of 1,001 bytes with their terminators need 8,008, more than can be free here. The
  // first ones may fit, so the check on text_used shows that they too are taken back.
  for (int k = 0; k < 8; ++k) big += "them: " + word + "\n";
  int before = p.store->text_used;
  EXPECT_EQ(p.parse(big), 0);
  ASSERT_FALSE(p.problems.empty());
  EXPECT_EQ(p.problems[0].text, "out of room for text");
  EXPECT_EQ(p.store->text_used, before);
}

}  // namespace phone_file
