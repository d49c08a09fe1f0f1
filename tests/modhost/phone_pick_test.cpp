// Which calls fit, which one is picked, and the heard record that steers it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vn_phone/vn_phone.h"

namespace phone_pick {

// Checks which calls fit a situation, which of them is picked, and how the record of played calls
// changes both, without going through the registry. Calls from make() go with a context and a
// local record to vn_phone_fits or vn_phone_pick, and vn_phone_record_played feeds the choice back
// into the record. That record carries over from step to step, so the order of plays within a test
// decides the later results.
VnPhoneLine kLine[] = {{1, "hi"}};

// The zeroed fields set no condition, and priority 0 puts the call in the weighted pool. The key
// is kept as a pointer, so its string must outlive the call.
VnPhoneCall make(const char* key, int priority = 0, int weight = 1) {
  VnPhoneCall c{};
  c.key = key;
  c.caller = "X";
  c.lines = kLine;
  c.line_count = 1;
  c.weight = weight;
  c.priority = priority;
  return c;
}

// Room 42, story 0x90, day 2 and tone mask 3, whose bits 0 and 1 allow tones 0 and 1.
const VnPhoneContext kHere{42, 0x90, 2, 3};

int holds_shop(const char* name) { return std::strcmp(name, "shops.open") == 0; }

TEST(PhonePick, KeyHash) {
  // Null hashes like the empty key: the starting value 2166136261 is 0x811C9DC5, and 0x811C ^
  // 0x9DC5 = 0x1CD9 = 7385.
  EXPECT_EQ(vn_phone_key_hash(nullptr), 7385);
  EXPECT_EQ(vn_phone_key_hash(""), 7385);
  uint32_t h = vn_phone_fnv1a("vn1/mom", 7);
  EXPECT_EQ(vn_phone_key_hash("vn1/mom"), static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF)));
  EXPECT_NE(vn_phone_key_hash("vn1/Mom"), vn_phone_key_hash("vn1/mom"));
  EXPECT_EQ(vn_phone_fnv1a("", 0), 2166136261u);
  EXPECT_EQ(vn_phone_fnv1a("a", 1), 0xE40C292Cu);
}

TEST(PhonePick, FitsEveryCondition) {
  // Room 42 stands second, so a room_count of 1 leaves it out.
  int16_t rooms[] = {59, 42};
  VnPhoneRecord rec{};
  VnPhoneCall heard = make("p/heard");
  // Played with once 0, this key enters the last calls but not the "once" list. That is why "after
  // heard" is met while the row "once heard" still fits.
  vn_phone_record_played(&rec, &heard);
  struct Case {
    const char* what;
    void (*set)(VnPhoneCall&);
    int fits;
  };
  // The rows are plain function pointers, so their lambdas cannot capture; they can name a static
  // but not a local.
  static int16_t* room_list = rooms;
  Case cases[] = {
      {"plain", [](VnPhoneCall&) {}, 1},
      {"funny allowed", [](VnPhoneCall& c) { c.tone = 1; }, 1},
      {"tone 2", [](VnPhoneCall& c) { c.tone = 2; }, 0},
      {"day in", [](VnPhoneCall& c) { c.day_from = 1; c.day_to = 2; }, 1},
      {"day single", [](VnPhoneCall& c) { c.day_from = 3; }, 0},
      {"day single hit", [](VnPhoneCall& c) { c.day_from = 2; }, 1},
      {"day from 0", [](VnPhoneCall& c) { c.day_to = 1; }, 1},
      {"story in", [](VnPhoneCall& c) { c.story_from = 0x90; c.story_to = 0x90; }, 1},
      {"story below", [](VnPhoneCall& c) { c.story_from = 0x91; c.story_to = 0xFF; }, 0},
      {"story upto", [](VnPhoneCall& c) { c.story_to = 0x8F; }, 0},
      {"story upto hit", [](VnPhoneCall& c) { c.story_to = 0x90; }, 1},
      {"room listed", [](VnPhoneCall& c) { c.rooms = room_list; c.room_count = 2; }, 1},
      {"room not listed", [](VnPhoneCall& c) { c.rooms = room_list; c.room_count = 1; }, 0},
      {"after heard", [](VnPhoneCall& c) { c.after = "p/heard"; }, 1},
      {"after unheard", [](VnPhoneCall& c) { c.after = "p/other"; }, 0},
      {"once heard", [](VnPhoneCall& c) { c.key = "p/heard"; c.once = 1; }, 1},
      {"needs held", [](VnPhoneCall& c) { c.needs = "shops.open"; }, 1},
      {"needs one not held", [](VnPhoneCall& c) { c.needs = "shops.open other"; }, 0},
      {"needs too long", [](VnPhoneCall& c) { c.needs = "shops.openxxxxxxxxxxxxxxxxxxxxxxxx"; }, 0},
  };
  for (const auto& c : cases) {
    VnPhoneCall call = make("p/x");
    c.set(call);
    EXPECT_EQ(vn_phone_fits(&call, &kHere, &rec, holds_shop), c.fits) << c.what;
  }
  VnPhoneCall needs = make("p/n");
  needs.needs = "shops.open";
  // With no function to ask, a named condition counts as not held.
  EXPECT_EQ(vn_phone_fits(&needs, &kHere, &rec, nullptr), 0);
  VnPhoneContext serious = kHere;
  // Mask 1 leaves only bit 0, and tone 1 needs bit 1.
  serious.tone_mask = 1;
  VnPhoneCall funny = make("p/f");
  funny.tone = 1;
  EXPECT_EQ(vn_phone_fits(&funny, &serious, &rec, nullptr), 0);
}

TEST(PhonePick, OnceCallsHeardAreLeftOut) {
  VnPhoneRecord rec{};
  VnPhoneCall once = make("p/once");
  once.once = 1;
  EXPECT_EQ(vn_phone_fits(&once, &kHere, &rec, nullptr), 1);
  vn_phone_record_played(&rec, &once);
  EXPECT_EQ(vn_phone_fits(&once, &kHere, &rec, nullptr), 0);
}

TEST(PhonePick, SetCallsByPriorityThenTheNext) {
  VnPhoneCall a = make("p/ten", 10), b = make("p/twelve", 12), c = make("p/twelve2", 12), r = make("p/r");
  const VnPhoneCall* calls[] = {&r, &a, &b, &c};
  VnPhoneRecord rec{};
  // Priority 12 beats 10, and b wins over c by standing earlier in the list.
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &b);
  vn_phone_record_played(&rec, &b);
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &c);
  vn_phone_record_played(&rec, &c);
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &a);
  vn_phone_record_played(&rec, &a);
  // All three set calls are now among the last five, so the pool call gets its turn.
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &r);
  // A set call that is not "once" comes back once five others pushed it out.
  for (int i = 0; i < 3; ++i) vn_phone_record_played(&rec, &r);
  // Repeating r takes only one place: the last calls are r, a, c, b, and no set call has dropped
  // out.
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &r);
  std::vector<VnPhoneCall> others;
  for (int i = 0; i < 4; ++i) others.push_back(make(i == 0 ? "o/0" : i == 1 ? "o/1" : i == 2 ? "o/2" : "o/3"));
  // Now the five are o/3, o/2, o/1, o/0 and r, so every set call is free again and b leads.
  for (auto& o : others) vn_phone_record_played(&rec, &o);
  EXPECT_EQ(vn_phone_pick(calls, 4, &kHere, &rec, nullptr, 0), &b);
}

TEST(PhonePick, PoolPassesAndWeights) {
  // Priority -5 still belongs to the pool; only a priority above 0 makes a set call.
  VnPhoneCall a = make("p/a", 0, 1), b = make("p/b", 0, 3), c = make("p/c", -5, 0);
  const VnPhoneCall* calls[] = {&a, &b, &c};
  VnPhoneRecord rec{};
  // Weights 1, 3 and 1 (below 1 counts as 1): total 5.
  const VnPhoneCall* want[] = {&a, &b, &b, &b, &c, &a};
  // The roll is taken modulo the total: 0 gives a, 1 to 3 give b, 4 gives c, and 5 wraps round to
  // a.
  for (uint32_t roll = 0; roll < 6; ++roll) EXPECT_EQ(vn_phone_pick(calls, 3, &kHere, &rec, nullptr, roll), want[roll]);
  // All three among the last five: pass 2 avoids only the very last.
  vn_phone_record_played(&rec, &a);
  vn_phone_record_played(&rec, &c);
  // Played last, b is the one call the second pass must avoid.
  vn_phone_record_played(&rec, &b);
  for (uint32_t roll = 0; roll < 4; ++roll)
    EXPECT_NE(vn_phone_pick(calls, 3, &kHere, &rec, nullptr, roll), &b);
  // Only one fitting call: it plays again.
  const VnPhoneCall* one[] = {&b};
  EXPECT_EQ(vn_phone_pick(one, 1, &kHere, &rec, nullptr, 7), &b);
  VnPhoneContext none = kHere;
  none.tone_mask = 0;
  EXPECT_EQ(vn_phone_pick(calls, 3, &none, &rec, nullptr, 0), nullptr);
  VnPhoneCall set = make("p/set", 5);
  vn_phone_record_played(&rec, &set);
  const VnPhoneCall* only_set[] = {&set};
  // A set call heard lately is not repeated even when nothing else fits, unlike the lone pool call
  // above.
  EXPECT_EQ(vn_phone_pick(only_set, 1, &kHere, &rec, nullptr, 0), nullptr);
}

TEST(PhonePick, RecordKeepsFiveLastAndSixteenOnce) {
  VnPhoneRecord rec{};
  std::vector<std::string> keys;
  // All keys are built before any c_str() is taken, as growing the vector would move the strings.
  for (int i = 0; i < 20; ++i) keys.push_back("k/" + std::to_string(i));
  for (int i = 0; i < 7; ++i) {
    VnPhoneCall c = make(keys[i].c_str());
    vn_phone_record_played(&rec, &c);
  }
  // Seven plays leave keys 6, 5, 4, 3, 2. The place counts from 1 for the latest, and 0 means not
  // among them.
  EXPECT_EQ(rec.last_count, 5);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[6].c_str()), 1);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[2].c_str()), 5);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[1].c_str()), 0);
  // Replaying the third-latest moves it to the front without growing.
  VnPhoneCall again = make(keys[4].c_str());
  vn_phone_record_played(&rec, &again);
  EXPECT_EQ(rec.last_count, 5);
  // The order is now 4, 6, 5, 3, 2: only the calls that were ahead of key 4 move back.
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[4].c_str()), 1);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[6].c_str()), 2);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[5].c_str()), 3);
  EXPECT_EQ(vn_phone_record_recent(&rec, keys[3].c_str()), 4);
  EXPECT_EQ(rec.heard_count, 0);

  VnPhoneRecord once{};
  for (int i = 0; i < 17; ++i) {
    VnPhoneCall c = make(keys[i].c_str());
    c.once = 1;
    vn_phone_record_played(&once, &c);
    vn_phone_record_played(&once, &c);  // a second play adds nothing
  }
  // The seventeenth key pushes out the oldest, keys[0], and the newest takes the last place, index
  // 15.
  EXPECT_EQ(once.heard_count, 16);
  EXPECT_FALSE(vn_phone_record_once(&once, keys[0].c_str()));
  EXPECT_TRUE(vn_phone_record_once(&once, keys[1].c_str()));
  EXPECT_TRUE(vn_phone_record_heard(&once, keys[16].c_str()));
  EXPECT_EQ(once.heard[15], vn_phone_key_hash(keys[16].c_str()));
  EXPECT_TRUE(vn_phone_record_valid(&once));
  once.last_count = 6;
  EXPECT_FALSE(vn_phone_record_valid(&once));
  // Put back to the largest allowed value, so that only heard_count can cause the next refusal.
  once.last_count = 5;
  once.heard_count = 17;
  EXPECT_FALSE(vn_phone_record_valid(&once));
}

}  // namespace phone_pick
