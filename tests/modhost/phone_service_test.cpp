// The phone registry: what it refuses, calls from files replaced at a reload
// while other mods' calls stay, named conditions and the service's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vn_phone/vn_phone.h"
#include "vn_phone/vn_phone_testing.h"

namespace phone_service {

// Exercises the one registry shared by the whole process: what it accepts, what a reload removes,
// and how conditions and the record steer its picks. Calls enter through api->add or, as if read
// from a file, vn_phone_calls_add_loaded; api->pick chooses among them, and vn_phone_calls_played
// records the choice. As this state outlives a test, the fixture clears it on both sides of each
// one.
VnPhoneLine kHi[] = {{1, "hi"}, {0, "yo"}};

VnPhoneCall call(const char* key) {
  VnPhoneCall c{};
  c.key = key;
  c.caller = "Ma";
  c.lines = kHi;
  c.line_count = 2;
  c.weight = 1;
  return c;
}

class PhoneService : public ::testing::Test {
 protected:
  void SetUp() override { vn_phone_service_clear_for_tests(); }
  // The registry hands back the very addresses it was given, many of them locals of the test, so
  // none may stay behind when the test ends.
  void TearDown() override { vn_phone_service_clear_for_tests(); }
  const VnPhoneCallsApi* api = vn_phone_calls_api();
};

int yes() { return 1; }
int no() { return 0; }

TEST_F(PhoneService, RefusesWhatTheGameCannotPlay) {
  // The first line is good, so the check has to go past it to find the bad one.
  static VnPhoneLine bad_text[] = {{1, "hi"}, {0, "semi;colon"}};
  static VnPhoneLine bad_speaker[] = {{2, "hi"}};
  struct Case {
    const char* what;
    VnPhoneCall c;
  };
  std::vector<Case> cases;
  cases.push_back({"no key", call(nullptr)});
  // Each row starts again from a valid call, so just one thing is wrong in it.
  VnPhoneCall c = call("p/a");
  c.caller = nullptr;
  cases.push_back({"no caller", c});
  c = call("p/a");
  c.line_count = 0;
  cases.push_back({"no lines", c});
  c = call("p/a");
  c.lines = nullptr;
  cases.push_back({"null lines", c});
  c = call("p/a");
  c.tone = 2;
  cases.push_back({"tone", c});
  c = call("p/a");
  c.caller = "M@";
  cases.push_back({"caller text", c});
  c = call("p/a");
  c.lines = bad_text;
  cases.push_back({"line text", c});
  c = call("p/a");
  c.lines = bad_speaker;
  // The array holds a single line, while call() sets a count of 2.
  c.line_count = 1;
  cases.push_back({"speaker", c});
  for (const auto& k : cases) EXPECT_EQ(api->add(&k.c), -1) << k.what;
  EXPECT_EQ(api->add(nullptr), -1);
  // A refused call must leave nothing behind in the registry.
  EXPECT_EQ(vn_phone_calls_count(), 0);
}

TEST_F(PhoneService, KeysAreUniqueAndTheRegistryHolds128) {
  static std::vector<std::string> keys;
  static std::vector<VnPhoneCall> calls;
  keys.clear();
  calls.clear();
  // The keys are finished before any call points into them; growing the vector later could leave
  // those pointers stale.
  for (int i = 0; i < 129; ++i) keys.push_back("p/" + std::to_string(i));
  for (int i = 0; i < 129; ++i) calls.push_back(call(keys[i].c_str()));
  ASSERT_EQ(api->add(&calls[0]), 0);
  VnPhoneCall again = call("p/0");
  // Tried while there is still room, so only the repeated key can be the reason.
  EXPECT_EQ(api->add(&again), -1);
  for (int i = 1; i < 128; ++i) ASSERT_EQ(api->add(&calls[i]), 0);
  // This key is new, so only the limit of 128 can refuse it.
  EXPECT_EQ(api->add(&calls[128]), -1);
  EXPECT_EQ(vn_phone_calls_count(), 128);
  EXPECT_EQ(api->find("p/5"), &calls[5]);
  EXPECT_EQ(api->find("P/5"), nullptr);
  EXPECT_EQ(vn_phone_call_at(128), nullptr);
  EXPECT_EQ(vn_phone_call_at(-1), nullptr);
}

TEST_F(PhoneService, ReloadDropsOnlyCallsFromFiles) {
  // Loaded and added calls alternate, so the drop has to close gaps and keep the order of the
  // rest.
  VnPhoneCall a = call("f/a"), m = call("mod/m"), b = call("f/b"), n = call("mod/n");
  ASSERT_EQ(vn_phone_calls_add_loaded(&a), 0);
  ASSERT_EQ(api->add(&m), 0);
  ASSERT_EQ(vn_phone_calls_add_loaded(&b), 0);
  ASSERT_EQ(api->add(&n), 0);
  vn_phone_calls_drop_loaded();
  ASSERT_EQ(vn_phone_calls_count(), 2);
  EXPECT_EQ(vn_phone_call_at(0), &m);
  EXPECT_EQ(vn_phone_call_at(1), &n);
  // The kept calls are not taken for loaded ones at the next reload.
  ASSERT_EQ(vn_phone_calls_add_loaded(&a), 0);
  vn_phone_calls_drop_loaded();
  EXPECT_EQ(vn_phone_calls_count(), 2);
}

TEST_F(PhoneService, ConditionsAndTheirRefusals) {
  EXPECT_EQ(api->add_condition("shops.open", yes), 0);
  EXPECT_EQ(api->add_condition("never", no), 0);
  EXPECT_EQ(api->add_condition("shops.open", no), -1);
  // A blank separates names in needs, so a name containing one could never be asked for.
  EXPECT_EQ(api->add_condition("bad name", yes), -1);
  EXPECT_EQ(api->add_condition("x", nullptr), -1);
  EXPECT_EQ(api->add_condition(std::string(32, 'a').c_str(), yes), -1);
  EXPECT_EQ(vn_phone_condition_holds("shops.open"), 1);
  EXPECT_EQ(vn_phone_condition_holds("never"), 0);
  EXPECT_EQ(vn_phone_condition_holds("unknown"), 0);
  EXPECT_EQ(vn_phone_condition_known("never"), 1);
  EXPECT_EQ(vn_phone_condition_known("unknown"), 0);
  // Two conditions are in and the refused ones took no place, so thirty more make 32.
  for (int i = 2; i < 32; ++i) ASSERT_EQ(api->add_condition(("c" + std::to_string(i)).c_str(), yes), 0);
  EXPECT_EQ(api->add_condition("c32", yes), -1);

  VnPhoneCall needs = call("p/needs");
  needs.needs = "shops.open";
  VnPhoneCall never = call("p/never");
  never.needs = "shops.open never";
  // If one held name were enough, this call would win each pick by its priority; all its names
  // must hold.
  never.priority = 5;
  ASSERT_EQ(api->add(&never), 0);
  ASSERT_EQ(api->add(&needs), 0);
  VnPhoneContext here{42, 1, 1, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(api->pick(&here), &needs);
}

TEST_F(PhoneService, PlayedHeardAndReset) {
  VnPhoneCall once = call("p/once");
  once.once = 1;
  ASSERT_EQ(api->add(&once), 0);
  VnPhoneContext here{42, 1, 1, 3};
  EXPECT_EQ(api->pick(&here), &once);
  vn_phone_calls_played(&once);
  EXPECT_EQ(api->heard("p/once"), 1);
  EXPECT_EQ(vn_phone_heard_count(), 1);
  EXPECT_EQ(api->pick(&here), nullptr);
  // The reset forgets what was heard but keeps the registered call, which can then be picked
  // again.
  api->reset();
  EXPECT_EQ(api->heard("p/once"), 0);
  EXPECT_EQ(vn_phone_heard_count(), 0);
  EXPECT_EQ(api->pick(&here), &once);
}

}  // namespace phone_service
