// Laying calls out into the game's dialogue boxes: prefixes, greedy wrapping
// at the box width, three lines a page, the hang-up page and the page limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vn_phone/vn_phone.h"

namespace phone_layout {

// Letters 8 pixels wide, the blank 4, the player's name 30.
int advance(int code) {
  // Codes 15 and 250 are what vn_phone_encode gives for a blank and for {name}; any other code
  // counts as a letter.
  if (code == 15) return 4;
  if (code == 250) return 30;
  return 8;
}

// Collects the bytes before the 0xFF end byte, so a page compares directly with enc(), whose
// result has no end byte. The limit is tested before the byte is read, so a page without an end
// byte stops at 240.
std::vector<uint8_t> page_bytes(const VnPhonePage& p) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 240 && p.text[i] != 0xFF; ++i) out.push_back(p.text[i]);
  return out;
}

std::vector<uint8_t> enc(const char* s) {
  uint8_t b[256];
  int n = vn_phone_encode(b, sizeof(b), s);
  return std::vector<uint8_t>(b, b + n);
}

TEST(PhoneText, EncodesEveryAllowedCharacter) {
  // Capitals run on from 16 and small letters from 48, so z is 48 + 25 = 73; the digits start at
  // 0.
  EXPECT_EQ(enc("Az09!%'+,-./:?*"),
            (std::vector<uint8_t>{16, 73, 0, 9, 43, 14, 46, 10, 75, 11, 47, 76, 74, 44, 13}));
  // Only the exact {name} becomes 250. In {nam} each brace turns into a blank and the letters
  // stay, so encoding replaces what it does not know and leaves refusing to vn_phone_text_ok.
  EXPECT_EQ(enc("a{name}b{nam}#"), (std::vector<uint8_t>{48, 250, 49, 15, 61, 48, 60, 15, 15}));
  uint8_t small[3];
  // The result counts the codes written, not the codes the whole text would need.
  EXPECT_EQ(vn_phone_encode(small, sizeof(small), "abcdef"), 3);
  EXPECT_TRUE(vn_phone_text_ok("Hi {name}, 100% ok? - yes/no: 'a' + *b*!"));
  for (const char* bad : {"tab\there", "{Name}", "{name", "caf\xC3\xA9", "a;b", "\"q\"", "(x)"})
    EXPECT_FALSE(vn_phone_text_ok(bad)) << bad;
}

TEST(PhoneLayout, NobodyPickingUp) {
  VnPhoneScript s;
  vn_phone_script_build(&s, nullptr, advance);
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.click, 3);
  EXPECT_EQ(page_bytes(s.pages[0]), enc("*dial... ring... ring...*"));
  EXPECT_EQ(page_bytes(s.pages[1]), enc("*ring... ring...*"));
  EXPECT_EQ(page_bytes(s.pages[2]), enc("Nobody's picking up."));
  EXPECT_EQ(page_bytes(s.pages[3]), enc("*click*"));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.pages[i].style, 0);
    EXPECT_EQ(s.pages[i].lines, 1);
  }
  // "*click*": 7 letters, no blank.
  EXPECT_EQ(s.pages[3].width, 56);
}

TEST(PhoneLayout, PrefixesStylesAndWrapping) {
  VnPhoneLine lines[] = {{0, "Hi  there"}, {1, "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd"}};
  VnPhoneCall call{};
  call.key = "t/a";
  call.caller = "Mo";
  call.lines = lines;
  call.line_count = 2;
  VnPhoneScript s;
  vn_phone_script_build(&s, &call, advance);
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.click, 3);
  // Ilka: name code and colon, then each word after one blank.
  std::vector<uint8_t> ilka = {250, 74, 15};
  // The two blanks in the line's text come out as one.
  for (uint8_t c : enc("Hi there")) ilka.push_back(c);
  EXPECT_EQ(page_bytes(s.pages[1]), ilka);
  EXPECT_EQ(s.pages[1].style, 0);
  EXPECT_EQ(s.pages[1].width, 30 + 8 + 4 + 16 + 4 + 40);
  // Caller: limit 272 - 8 = 264. " Mo:" is 4+16+8 = 28; each word is 80 plus
  // a blank: 28+84+84 = 196, a third word would make 280, so it wraps.
  const VnPhonePage& c = s.pages[2];
  EXPECT_EQ(c.style, 1);
  EXPECT_EQ(c.lines, 2);
  // The codes are blank, M (16 + 12), o (48 + 14), colon and blank; the wrapped line after 0xF7
  // starts with a blank too.
  std::vector<uint8_t> want = {15, 28, 62, 74, 15};
  for (uint8_t x : enc("aaaaaaaaaa bbbbbbbbbb")) want.push_back(x);
  want.push_back(0xF7);
  want.push_back(15);
  for (uint8_t x : enc("cccccccccc dddddddddd")) want.push_back(x);
  EXPECT_EQ(page_bytes(c), want);
  // The width follows the widest line, 196 against 84 + 84 = 168, plus the 8 taken off the limit.
  EXPECT_EQ(c.width, 196 + 8);
  // Starting at -1 shows that both counts are written even when there is no problem.
  int wide = -1, ran = -1;
  EXPECT_EQ(vn_phone_script_problems(&s, &call, &wide, &ran), 0);
  EXPECT_EQ(wide, 0);
  EXPECT_EQ(ran, 0);
}

TEST(PhoneLayout, LongLineRunsOnWithThePrefixRepeated) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "abcdefghi ";  // 600 letters with blanks
  VnPhoneLine lines[] = {{0, text.c_str()}};
  VnPhoneCall call{};
  call.key = "t/long";
  call.caller = "X";
  call.lines = lines;
  call.line_count = 1;
  VnPhoneScript s;
  vn_phone_script_build(&s, &call, advance);
  ASSERT_GT(s.count, 4);
  for (int i = 1; i < s.click; ++i) {
    EXPECT_EQ(s.pages[i].text[0], 250) << i;
    EXPECT_LE(s.pages[i].lines, 3);
    EXPECT_LE(s.pages[i].width, 272);
    // At most 235 bytes also proves that page_bytes met an end byte before its own limit of 240.
    EXPECT_LE(page_bytes(s.pages[i]).size(), 235u);
  }
  int wide = 0, ran = 0;
  EXPECT_EQ(vn_phone_script_problems(&s, &call, &wide, &ran), 1);
  // The three pages taken off are the opening one, the line's first and the hang-up; with 9 pages
  // in all, 6 are run-on.
  EXPECT_EQ(ran, s.count - 3);
  EXPECT_EQ(wide, 0);
}

TEST(PhoneLayout, StopsAtFortyEightPagesAndAtAWordThatFitsNoBox) {
  std::vector<VnPhoneLine> lines(60, VnPhoneLine{0, "hi"});
  VnPhoneCall call{};
  call.key = "t/many";
  call.caller = "X";
  call.lines = lines.data();
  call.line_count = 60;
  VnPhoneScript s;
  vn_phone_script_build(&s, &call, advance);
  // Sixty lines would need 62 pages. The last place is kept for the hang-up, so 46 lines are heard
  // after the opening page.
  EXPECT_EQ(s.count, 48);
  EXPECT_EQ(s.click, 47);
  EXPECT_EQ(page_bytes(s.pages[47]), enc("*click*"));

  std::string giant(40, 'w');  // 320 pixels: wider than any box line
  VnPhoneLine two[] = {{0, "fine"}, {0, giant.c_str()}, {0, "never"}};
  call.lines = two;
  call.line_count = 3;
  // The same script is built again after holding 48 pages, so count and click must be set afresh.
  vn_phone_script_build(&s, &call, advance);
  EXPECT_EQ(s.click, s.count - 1);
  EXPECT_EQ(page_bytes(s.pages[s.click]), enc("*click*"));
  // The bytes are Ilka's prefix and "never": the line after the word that fits no box must not
  // appear.
  for (int i = 0; i < s.count; ++i) EXPECT_NE(page_bytes(s.pages[i]), (std::vector<uint8_t>{250, 74, 15, 61, 52, 69, 52, 65}));
}

}  // namespace phone_layout
