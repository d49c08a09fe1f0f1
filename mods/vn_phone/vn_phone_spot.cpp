// Noticing a phone in the game's dialogue pages.
#include <cstdio>
#include <cstring>

#include "host/vn_hooks.h"
#include "vn_phone/vn_phone.h"

namespace {

// Turns a dialogue page's bytes into plain text and looks for set phrases in it.
// vn_phone_page_kind gives 1 or 2 for the save question, 3 for a phone option and 0 for anything
// else.
constexpr size_t kQuestionBytes = 380;
constexpr size_t kOptionBytes = 62;
constexpr size_t kAsciiChars = 399;

// The reverse of code_of for the characters calls may hold; 0 means the code has no letter here.
char letter_of(uint8_t code) {
  if (code <= 9) return static_cast<char>('0' + code);
  if (code >= 16 && code <= 41) return static_cast<char>('A' + code - 16);
  if (code >= 48 && code <= 73) return static_cast<char>('a' + code - 48);
  switch (code) {
    case 10: return '+';
    case 11: return '-';
    case 13: return '*';
    case 14: return '%';
    case 15: return ' ';
    case 43: return '!';
    case 44: return '?';
    case 46: return '\'';
    case 47: return '.';
    case 74: return ':';
    case 75: return ',';
    case 76: return '/';
    default: return 0;
  }
}

void to_ascii(const uint8_t* b, size_t n, char* out, size_t cap) {
  size_t k = 0;
  out[0] = 0;
  // Five bytes are kept free for the longest piece, four characters such as {FB}, and the ending
  // zero.
  for (size_t i = 0; i < n && k + 5 < cap && k < kAsciiChars; ++i) {
    char c = letter_of(b[i]);
    if (c) {
      out[k++] = c;
    } else if (b[i] == 0xF7) {
      k += static_cast<size_t>(std::snprintf(out + k, cap - k, " / "));
    } else {
      k += static_cast<size_t>(std::snprintf(out + k, cap - k, "{%02X}", b[i]));
    }
  }
  if (k > kAsciiChars) k = kAsciiChars;
  out[k] = 0;
}

}  // namespace

int vn_phone_page_kind(const VnHookTextPage* page) {
  // Without the block's length the page's end cannot be trusted: the game
  // itself reads nothing past it, and neither does this.
  if (!page || !page->bank || !page->message || !*page->message || page->bank_bytes == 0) return 0;
  // The message must start inside the bank, or the distance to its end would mean nothing.
  const uint8_t* m = *page->message;
  if (m < page->bank || m >= page->bank + page->bank_bytes) return 0;
  size_t room = static_cast<size_t>(page->bank + page->bank_bytes - m);
  size_t limit = room < kQuestionBytes ? room : kQuestionBytes;
  size_t end = 0;
  while (end < limit && m[end] != 0xF9 && m[end] != 0xFF) ++end;
  if (end == limit) return 0;  // no end byte where one must be
  char ascii[kAsciiChars + 8];
  for (size_t i = 0; i + 2 < end; ++i) {
    if (m[i] == 0xFB && m[i + 1] == 9 && m[i + 2] == 2) {
      to_ascii(m, end, ascii, sizeof(ascii));
      // The text must be on one line to match, since a line break becomes " / ". A page that opens
      // with code 250, the name code, gives 2.
      if (std::strstr(ascii, "Will you save your progress?")) return m[0] == 250 ? 2 : 1;
      break;
    }
  }
  for (size_t i = 0; i + 1 < end; ++i) {
    if (m[i] != 0xFB || m[i + 1] != 9) continue;
    // The marker's third byte may be missing at the page's end, so the start is held to end.
    size_t at = i + 3 <= end ? i + 3 : end;
    while (at < end) {
      size_t stop = at;
      while (stop < end && m[stop] != 0xF7) ++stop;
      // Each option runs to the next 0xF7 or the page's end, and only its first 62 bytes are
      // searched.
      size_t len = stop - at < kOptionBytes ? stop - at : kOptionBytes;
      to_ascii(m + at, len, ascii, sizeof(ascii));
      if (std::strstr(ascii, "Use the phone")) return 3;
      at = stop + 1;
    }
    break;
  }
  return 0;
}
