// Telling the game's own copy of its calls from a copy the player changed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "vn_phone/vn_phone.h"

namespace phone_copy {

// Returns the stamp line for these bytes and checks that the reported length matches the text
// written, so a stamp that outgrew the 256-byte buffer would fail here.
std::string stamp_for(const std::string& builtin) {
  char line[256];
  int n = vn_phone_copy_stamp(line, sizeof(line), reinterpret_cast<const uint8_t*>(builtin.data()), builtin.size());
  EXPECT_EQ(n, static_cast<int>(std::string(line).size()));
  return line;
}

int state(const std::string& copy, const std::string& builtin) {
  return vn_phone_copy_state(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(),
                             reinterpret_cast<const uint8_t*>(builtin.data()), builtin.size());
}

TEST(PhoneCopy, StampLine) {
  std::string text = "[vn1/a]\ncaller = A\nthem: hi\n";
  char want[256];
  std::snprintf(want, sizeof(want),
                "# vn1 copy %08x: the game keeps this file up to date while you leave it as it is. Once you "
                "change it, it's yours: newer calls go to vn1.txt.new.\n",
                vn_phone_fnv1a(text.data(), text.size()));
  EXPECT_EQ(stamp_for(text), want);
  // Room for 7 characters and the terminator only; the return value must still be the full length,
  // as with snprintf.
  char small[8];
  EXPECT_EQ(vn_phone_copy_stamp(small, sizeof(small), reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            static_cast<int>(std::string(want).size()));
  EXPECT_STREQ(small, "# vn1 c");
}

TEST(PhoneCopy, States) {
  const std::string now = "# calls\n[vn1/a]\ncaller = A\nthem: new\n";
  const std::string old = "# calls\n[vn1/a]\ncaller = A\nthem: old\n";
  std::string stamped_upper = stamp_for(now) + now;
  // The eight hash digits sit at 11 to 18, right after "# vn1 copy ", and capitals must read as
  // the same number.
  for (size_t i = 11; i < 19; ++i)
    stamped_upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stamped_upper[i])));
  // The state rests on two matches: body against stamp, and stamp against the game's hash. Both
  // give CURRENT, only the first UPDATE, only the second EDITED, neither EDITED_NEWER; an
  // unstamped exact copy still gives UPDATE. The stamp line is 149 bytes, so a cut at 150 leaves
  // one byte of body under the current stamp: EDITED. 811c9dc5 is the FNV-1a hash of no bytes, so
  // a lone stamp counts as an untouched empty body.
  struct {
    const char* what;
    std::string copy;
    int want;
  } cases[] = {
      {"current", stamp_for(now) + now, VN_COPY_CURRENT},
      {"stamp in capitals", stamped_upper, VN_COPY_CURRENT},
      {"older, unchanged", stamp_for(old) + old, VN_COPY_UPDATE},
      {"unstamped exact", now, VN_COPY_UPDATE},
      {"unstamped other", old, VN_COPY_EDITED_NEWER},
      {"empty", "", VN_COPY_EDITED_NEWER},
      {"edited, game unchanged", stamp_for(now) + now + "them: more\n", VN_COPY_EDITED},
      {"edited stamp line only", "# vn1 copy " + stamp_for(now).substr(11, 8) + " mine\n" + now, VN_COPY_CURRENT},
      {"edited, game newer", stamp_for(old) + old + "\n", VN_COPY_EDITED_NEWER},
      {"truncated mid-write", (stamp_for(now) + now).substr(0, 150), VN_COPY_EDITED},
      {"stamp not hex", "# vn1 copy 12zz5678: x\n" + now, VN_COPY_EDITED_NEWER},
      {"18 bytes", "# vn1 copy 1234567", VN_COPY_EDITED_NEWER},
      {"no line feed", "# vn1 copy 811c9dc5", VN_COPY_UPDATE},
  };
  for (const auto& c : cases) EXPECT_EQ(state(c.copy, now), c.want) << c.what;
}

}  // namespace phone_copy
