// Which characters a call may hold, their game text codes, and how a call is
// laid out into the pages of the game's dialogue boxes.
#include <cstring>

#include "vn_phone/vn_phone.h"

namespace {

// Turns a call's text into the game's codes and breaks it into pages that fit the dialogue box.
// vn_phone_script_build puts a dialling page first and a click page last, with each spoken line
// between them laid out by spoken_line. Layout places one word at a time, on the current line, on
// a new line or on a new page. Widths come from the advance function passed in, so every fit
// depends on it.
constexpr uint8_t kBlank = 15;
constexpr uint8_t kColon = 74;
constexpr uint8_t kName = 250;
constexpr uint8_t kNewLine = 0xF7;
constexpr uint8_t kEnd = 0xFF;
// The end byte isn't counted, so a full page takes 236 bytes.
constexpr int kPageBytes = 235;
constexpr int kCallerNameBytes = 47;

bool is_name_code(const char* text) { return std::strncmp(text, "{name}", 6) == 0; }

// Gives -1 for a character the game can't show; vn_phone_text_ok refuses it, while vn_phone_encode
// writes a blank.
int code_of(char c) {
  if (c >= 'A' && c <= 'Z') return 16 + (c - 'A');
  if (c >= 'a' && c <= 'z') return 48 + (c - 'a');
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '!': return 43;
    case '%': return 14;
    case '\'': return 46;
    case '+': return 10;
    case ',': return 75;
    case '-': return 11;
    case '.': return 47;
    case '/': return 76;
    case ':': return 74;
    case '?': return 44;
    case '*': return 13;
    case ' ': return kBlank;
    default: return -1;
  }
}

int width_of(const uint8_t* codes, int n, int (*advance)(int)) {
  int w = 0;
  for (int i = 0; i < n; ++i) w += advance(codes[i]);
  return w;
}

// Builds pages one word at a time: the current page's bytes, its lines and
// the widths of those lines.
struct Layout {
  VnPhoneScript* script;
  int (*advance)(int);
  const uint8_t* prefix;
  int prefix_len;
  bool caller;
  // Widest a line may be, already less the two blanks that close_page adds back for a caller's
  // page.
  int limit;
  VnPhonePage* page = nullptr;
  int bytes = 0;
  int line_width = 0;
  int widest = 0;

  // Does nothing without an open page, so it can be called twice.
  void close_page() {
    if (!page) return;
    page->text[bytes] = kEnd;
    if (line_width > widest) widest = line_width;
    page->width = widest + (caller ? 2 * advance(kBlank) : 0);
    page = nullptr;
  }
  // Starts each page with the speaker's name again and closes the one before. False means all
  // pages are used.
  bool open_page() {
    close_page();
    if (script->count >= VN_PHONE_MAX_PAGES) return false;
    page = &script->pages[script->count++];
    std::memset(page, 0, sizeof(*page));
    page->style = caller ? 1 : 0;
    page->lines = 1;
    std::memcpy(page->text, prefix, static_cast<size_t>(prefix_len));
    bytes = prefix_len;
    line_width = width_of(prefix, prefix_len, advance);
    widest = 0;
    return true;
  }
  // 1 placed, 0 needs another page, -1 fits no line at all.
  int place(const uint8_t* word, int len) {
    int ww = width_of(word, len, advance);
    int blank = advance(kBlank);
    // The blank before the word counts too. With limit 200, a line at 180, a blank of 4 and a word
    // of 30, the sum is 214, so the word moves to a new line.
    if (line_width + blank + ww <= limit && bytes + 1 + len <= kPageBytes) {
      page->text[bytes++] = kBlank;
      std::memcpy(page->text + bytes, word, static_cast<size_t>(len));
      bytes += len;
      line_width += blank + ww;
      return 1;
    }
    int lead = caller ? 1 : 0;
    // A caller's further lines start with a blank, so the word above would make a new line of 34
    // for a caller and 30 for the player.
    int fresh = (caller ? blank : 0) + ww;
    // Tested against an empty page, so -1 means that another page wouldn't help either.
    if (fresh > limit || prefix_len + 1 + lead + len > kPageBytes) return -1;
    if (page->lines < 3 && bytes + 1 + lead + len <= kPageBytes) {
      if (line_width > widest) widest = line_width;
      page->text[bytes++] = kNewLine;
      if (caller) page->text[bytes++] = kBlank;
      std::memcpy(page->text + bytes, word, static_cast<size_t>(len));
      bytes += len;
      line_width = fresh;
      page->lines++;
      return 1;
    }
    return 0;
  }
};

// Takes the next slot without looking at the count, so the script must have room.
void plain_page(VnPhoneScript* script, const char* text, int (*advance)(int)) {
  VnPhonePage* page = &script->pages[script->count++];
  std::memset(page, 0, sizeof(*page));
  int n = vn_phone_encode(page->text, sizeof(page->text) - 1, text);
  page->text[n] = kEnd;
  page->style = 0;
  page->lines = 1;
  page->width = width_of(page->text, n, advance);
}

// Lays one spoken line out; false when a word fits no page or the pages ran
// out, which ends the call's layout.
bool spoken_line(VnPhoneScript* script, const VnPhoneCall* call, const VnPhoneLine* line,
                 int (*advance)(int)) {
  // Room for the blank, up to 47 bytes of name and the colon.
  uint8_t prefix[kCallerNameBytes + 2];
  int prefix_len = 0;
  bool caller = line->speaker == 1;
  if (caller) {
    prefix[prefix_len++] = kBlank;
    prefix_len += vn_phone_encode(prefix + prefix_len, kCallerNameBytes, call->caller ? call->caller : "");
    prefix[prefix_len++] = kColon;
  } else {
    prefix[prefix_len++] = kName;
    prefix[prefix_len++] = kColon;
  }
  // Each character gives at most one code and {name} gives one for six, so the text's length is
  // enough. Codes past 2048 are dropped.
  size_t cap = std::strlen(line->text ? line->text : "") + 1;
  uint8_t encoded[2048];
  if (cap > sizeof(encoded)) cap = sizeof(encoded);
  int n = vn_phone_encode(encoded, cap, line->text ? line->text : "");
  Layout layout{script, advance, prefix, prefix_len, caller,
                caller ? VN_PHONE_PAGE_LIMIT - 2 * advance(kBlank) : VN_PHONE_PAGE_LIMIT};
  if (!layout.open_page()) return false;
  int i = 0;
  while (i < n) {
    while (i < n && encoded[i] == kBlank) ++i;
    if (i >= n) break;
    int start = i;
    while (i < n && encoded[i] != kBlank) ++i;
    int placed = layout.place(encoded + start, i - start);
    if (placed == 0) {
      if (!layout.open_page()) return false;
      // Can't give 0 again: a word that passed the -1 test fits an empty page on its first or
      // second line.
      placed = layout.place(encoded + start, i - start);
    }
    if (placed != 1) {
      // A page that would show only the speaker's name is not shown.
      if (layout.page && layout.bytes == prefix_len) {
        // With page cleared, close_page below leaves the slot just given back alone.
        layout.page = nullptr;
        script->count--;
      }
      layout.close_page();
      return false;
    }
  }
  layout.close_page();
  return true;
}

}  // namespace

// Null is refused but an empty text passes. A brace is allowed only as the start of {name}.
int vn_phone_text_ok(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p;) {
    if (*p == '{') {
      if (!is_name_code(p)) return 0;
      p += 6;
      continue;
    }
    if (code_of(*p) < 0) return 0;
    ++p;
  }
  return 1;
}

// Returns the number of codes and writes no end byte; the caller adds it. It stops at cap without
// an error.
int vn_phone_encode(uint8_t* out, size_t cap, const char* text) {
  size_t n = 0;
  for (const char* p = text ? text : ""; *p && n < cap;) {
    if (is_name_code(p)) {
      out[n++] = kName;
      p += 6;
      continue;
    }
    int code = code_of(*p++);
    out[n++] = static_cast<uint8_t>(code < 0 ? kBlank : code);
  }
  return static_cast<int>(n);
}

void vn_phone_script_build(VnPhoneScript* script, const VnPhoneCall* call, int (*advance)(int)) {
  script->count = 0;
  script->click = 0;
  plain_page(script, "*dial... ring... ring...*", advance);
  if (call) {
    for (int i = 0; i < call->line_count && script->count < VN_PHONE_MAX_PAGES; ++i) {
      // A line that can't be laid out ends the talk, but the click page still follows.
      if (!spoken_line(script, call, &call->lines[i], advance)) break;
    }
  } else {
    plain_page(script, "*ring... ring...*", advance);
    plain_page(script, "Nobody's picking up.", advance);
  }
  // When every page is used, the click takes the place of the last spoken one.
  if (script->count >= VN_PHONE_MAX_PAGES) script->count = VN_PHONE_MAX_PAGES - 1;
  // Set before plain_page raises the count, so it is the index of the click page.
  script->click = script->count;
  plain_page(script, "*click*", advance);
}

int vn_phone_script_problems(const VnPhoneScript* script, const VnPhoneCall* call, int* too_wide,
                             int* ran_on) {
  int wide = 0;
  for (int i = 0; i < script->count; ++i) {
    if (script->pages[i].width > VN_PHONE_PAGE_LIMIT) ++wide;
  }
  int lines = call ? call->line_count : 0;
  // One page for each line, plus the dialling and the click, is the expected count: 3 lines on 6
  // pages give 6 - 3 - 2 = 1 page too many. A call cut short can go below 0, which counts as none.
  int run = call ? script->count - lines - 2 : 0;
  if (run < 0) run = 0;
  // Either result pointer may be null when only the yes or no is wanted.
  if (too_wide) *too_wide = wide;
  if (ran_on) *ran_on = run;
  return wide > 0 || run > 0;
}
