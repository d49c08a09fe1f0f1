// Telling the save question and the "Use the phone" choice from other pages,
// reading nothing past the page's end or the message block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/vn_hooks.h"
#include "vn_phone/vn_phone.h"

namespace phone_spot {

std::vector<uint8_t> text(const char* s) {
  uint8_t b[512];
  int n = vn_phone_encode(b, sizeof(b), s);
  return std::vector<uint8_t>(b, b + n);
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int kind(const std::vector<uint8_t>& page, uint32_t bank_bytes) {
  // The page sits at the very end of its own allocation, so a read past the
  // block is caught by the address checker.
  std::unique_ptr<uint8_t[]> bank(new uint8_t[page.size()]);
  std::copy(page.begin(), page.end(), bank.get());
  uint8_t* message = bank.get();
  VnHookTextPage p{bank.get(), 7, &message, bank_bytes};
  return vn_phone_page_kind(&p);
}

TEST(PhoneSpot, PageKinds) {
  const std::vector<uint8_t> choice = {0xFB, 9, 2};
  const std::vector<uint8_t> nl = {0xF7};
  const std::vector<uint8_t> end = {0xFF};
  auto question = cat({text("Will you save your progress?"), nl, choice, text("Yes"), nl, text("No"), end});
  auto story = cat({{250}, text(" Will you save your progress?"), nl, choice, text("Yes"), nl, text("No"), end});
  auto phone = cat({text("Phone."), nl, {0xFB, 9, 3}, text("Use the phone"), nl, text("Leave"), end});
  auto plain = cat({text("Will you save your progress?"), end});
  struct {
    const char* what;
    std::vector<uint8_t> page;
    uint32_t bytes;
    int want;
  } cases[] = {
      {"save question", question, static_cast<uint32_t>(question.size()), 1},
      {"story save", story, static_cast<uint32_t>(story.size()), 2},
      {"use the phone", phone, static_cast<uint32_t>(phone.size()), 3},
      {"no choice", plain, static_cast<uint32_t>(plain.size()), 0},
      {"block length unknown", question, 0, 0},
      // The block ends before the page's end byte: nothing past it is read.
      {"cut by the block", std::vector<uint8_t>(question.begin(), question.end() - 1),
       static_cast<uint32_t>(question.size() - 1), 0},
      {"choice after the end byte", cat({text("Will you save your progress?"), end, choice}),
       static_cast<uint32_t>(plain.size() + 3), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(c.page, c.bytes), c.want) << c.what;
}

}  // namespace phone_spot
