// The pick against an independent model over random registries, contexts,
// heard records and rolls (a quick count; VN_LONG_RUNS=full runs 10^4).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "long_runs.h"
#include "vn_phone/vn_phone.h"

namespace phone_pick_model {

// Runs vn_phone_pick on cases generated by a Python model and compares the chosen index with the
// model's. The output is read word by word: "case" empties the registry, "call" adds to it, "ctx"
// and "rec" set the situation, and "want" runs the pick on what has been gathered, so it has to
// come last. The conditions c0 and c1 hold and all others do not.
int holds(const char* name) { return std::strcmp(name, "c0") == 0 || std::strcmp(name, "c1") == 0; }

std::vector<uint16_t> hashes(const std::string& list) {
  std::vector<uint16_t> out;
  if (list == "-") return out;
  std::stringstream in(list);
  for (std::string v; std::getline(in, v, ',');) out.push_back(static_cast<uint16_t>(std::stoul(v)));
  return out;
}

TEST(PhonePickModel, PicksTheSameCallAsTheModel) {
  std::string model;
  ASSERT_TRUE(testcmd::SourceTool("tests/modhost/phone_pick_model.py", &model));
  const int count = vntest::LongRunCases(300, 10000);
  const testcmd::Outcome o =
      testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " 109 " + std::to_string(count));
  ASSERT_TRUE(testcmd::Succeeded(o));
  std::istringstream in(o.output);
  VnPhoneLine line[] = {{1, "hi"}};
  // A deque does not move its elements on push_back, so the c_str() pointers taken earlier stay
  // good, even for short strings stored inside the object.
  std::deque<std::string> text;  // keeps the strings the calls point at
  std::vector<VnPhoneCall> calls;
  std::vector<std::vector<int16_t>> rooms;
  VnPhoneContext ctx{};
  VnPhoneRecord rec{};
  uint32_t roll = 0;
  int cases = 0;
  for (std::string word; in >> word;) {
    if (word == "case") {
      int n;
      in >> n;
      calls.clear();
      rooms.clear();
      text.clear();
      rooms.reserve(16);
    } else if (word == "call") {
      std::string key, after, needs, room_list;
      VnPhoneCall c{};
      in >> key >> c.tone >> c.weight >> c.once >> c.day_from >> c.day_to >> c.story_from >> c.story_to >>
          c.priority >> after >> needs >> room_list;
      text.push_back(key);
      c.key = text.back().c_str();
      c.caller = "X";
      c.lines = line;
      c.line_count = 1;
      if (after != "-") {
        text.push_back(after);
        c.after = text.back().c_str();
      }
      if (needs != "-") {
        // The model joins names with + because >> splits at blanks: "c0+c1" becomes "c0 c1".
        for (char& ch : needs) ch = ch == '+' ? ' ' : ch;
        text.push_back(needs);
        c.needs = text.back().c_str();
      }
      rooms.emplace_back();
      for (uint16_t r : hashes(room_list)) rooms.back().push_back(static_cast<int16_t>(r));
      // Taken after the last room is pushed, since growing the list could move its numbers.
      c.rooms = rooms.back().data();
      c.room_count = static_cast<int>(rooms.back().size());
      calls.push_back(c);
    } else if (word == "ctx") {
      in >> ctx.room >> ctx.story >> ctx.day >> ctx.tone_mask >> roll;
    } else if (word == "rec") {
      std::string last, heard;
      in >> last >> heard;
      // The counts must start at zero again, as the loops below append to the record.
      rec = VnPhoneRecord{};
      for (uint16_t h : hashes(last)) rec.last[rec.last_count++] = h;
      for (uint16_t h : hashes(heard)) rec.heard[rec.heard_count++] = h;
    } else if (word == "want") {
      int want;
      in >> want;
      // Addresses are taken only now, because calls may move while it grows.
      std::vector<const VnPhoneCall*> ptrs;
      for (const auto& c : calls) ptrs.push_back(&c);
      const VnPhoneCall* got =
          vn_phone_pick(ptrs.data(), static_cast<int>(ptrs.size()), &ctx, &rec, holds, roll);
      // The pick returns one of the pointers passed in, so the subtraction gives its index; null
      // becomes -1.
      int got_index = got ? static_cast<int>(got - calls.data()) : -1;
      ASSERT_EQ(got_index, want) << "case " << cases;
      ++cases;
    }
  }
  // Without this, output that ended early or held no "want" would pass unnoticed.
  EXPECT_EQ(cases, count);
}

}  // namespace phone_pick_model
