// The call file grammar, the store it fills, and the stamp that tells the
// game's own copy of its calls from one the player changed.
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vn_phone/vn_phone.h"

namespace {

// Turns call files into calls in a VnPhoneStore, and compares a copy of the built-in calls with
// the built-in text. vn_phone_parse_calls cuts the text into trimmed lines, and one_line passes
// them to key_line, spoken or setting, with VnParse carrying the open call from line to line. A
// call is built in the slot after the last stored one and counts only once finish_call accepts it;
// otherwise the store goes back to where the call began. Problems go to the caller through say and
// reading carries on, so one pass can report many.
constexpr size_t kLineBytes = 1023;
constexpr size_t kMessageBytes = 200;
// Must match the start of the line vn_phone_copy_stamp writes, where eight hex digits follow it.
constexpr const char kStampPrefix[] = "# vn1 copy ";

// The state of one parse of one file; the store outlives it and may already hold calls from other
// files.
struct VnParse {
  VnPhoneStore* store;
  const char* file;
  VnPhoneProblemFn problem;
  void* user;
  VnPhoneCall* call;  // the call being read, or null
  int first_line;
  // Set by a problem in the open call. The rest of the call is still read for its own messages,
  // and finish_call then drops it.
  bool bad;
  // The store's counts when the call began, which finish_call restores if the call is dropped.
  int line_mark, room_mark, text_mark;
  int added;
  bool full;  // 256 calls stored: what follows belongs to no call
  int line_no;
};

// The attribute lets the compiler check each message's arguments against its format.
void say(VnParse* p, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The message is cut to 199 characters and lives on the stack, so a callback that wants to keep it
// must copy it. Without a callback nothing is reported, but bad calls are still dropped.
void say(VnParse* p, int line, const char* fmt, ...) {
  char text[kMessageBytes];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (p->problem) p->problem(p->user, p->file, line, text);
}

// `a` is measured by n and needs no NUL. The casts matter because tolower is undefined for a
// negative char.
bool equal_nocase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_trim(char c) { return c == ' ' || c == '\t'; }

// A trimmed copy of [b, e) as a C string in out (cap bytes).
void trimmed(const char* b, const char* e, char* out, size_t cap) {
  while (b < e && is_trim(*b)) ++b;
  while (e > b && is_trim(e[-1])) --e;
  // Longer text would be cut to fit, but the callers' buffers hold a full line, so it does not
  // come to that.
  size_t n = static_cast<size_t>(e - b);
  if (n >= cap) n = cap - 1;
  std::memcpy(out, b, n);
  out[n] = 0;
}

// The NUL is counted as well. When the text does not fit, nothing is written and null is returned;
// a dropped call's texts are freed by setting text_used back.
const char* pool_add(VnPhoneStore* s, const char* text) {
  size_t n = std::strlen(text) + 1;
  if (static_cast<size_t>(s->text_used) + n > sizeof(s->text)) return nullptr;
  char* at = s->text + s->text_used;
  std::memcpy(at, text, n);
  s->text_used += static_cast<int>(n);
  return at;
}

// Reads a whole number (trailing blanks allowed) in the given base.
bool read_number(const char* text, int base, unsigned long long* out) {
  // strtoull alone would skip leading blanks and accept a sign, turning -1 into a huge value.
  if (!*text || *text == '-' || *text == '+' || is_trim(*text)) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, base);
  if (end == text || errno == ERANGE) return false;
  while (is_trim(*end)) ++end;
  if (*end) return false;
  *out = v;
  return true;
}

bool read_int(const char* text, long lo, long hi, int* out) {
  unsigned long long v = 0;
  // The comparison is unsigned, so lo must not be negative.
  if (!read_number(text, 10, &v) || v < static_cast<unsigned long long>(lo) ||
      v > static_cast<unsigned long long>(hi))
    return false;
  *out = static_cast<int>(v);
  return true;
}

// "any" or empty: 0-0; a number; or "a-b" split at the first "-" after the
// first character.
bool read_range(const char* value, int base, unsigned long long hi, unsigned long long* a,
                unsigned long long* b) {
  if (!*value || std::strcmp(value, "any") == 0) {
    *a = *b = 0;
    return true;
  }
  // "2-5" splits into 2 and 5. In "-5" the sign is the first character, so there is no split and
  // read_number refuses it.
  const char* dash = value[0] ? std::strchr(value + 1, '-') : nullptr;
  char left[kLineBytes + 1], right[kLineBytes + 1];
  if (dash) {
    trimmed(value, dash, left, sizeof(left));
    trimmed(dash + 1, value + std::strlen(value), right, sizeof(right));
  } else {
    trimmed(value, value + std::strlen(value), left, sizeof(left));
    // A single number is a range of one: "3" gives 3-3.
    std::strcpy(right, left);
  }
  if (!read_number(left, base, a) || !read_number(right, base, b)) return false;
  // A reversed range such as 5-2 is refused, and as a is at most b, the limit on b covers both.
  return *a <= *b && *b <= hi;
}

// The slot at call_count is filled without raising the count. The marks are taken before the key
// is stored, so dropping the call frees the key's text too.
void begin_call(VnParse* p, const char* key, bool bad) {
  VnPhoneStore* s = p->store;
  p->line_mark = s->line_count;
  p->room_mark = s->room_count;
  p->text_mark = s->text_used;
  p->first_line = p->line_no;
  p->bad = bad;
  VnPhoneCall* c = &s->calls[s->call_count];
  std::memset(c, 0, sizeof(*c));
  c->weight = 1;
  // Points into the store, as the key and texts do, so a store must not be moved or copied by
  // value while its calls are in use. A call's lines lie side by side because only one call is
  // open at a time.
  c->lines = &s->lines[s->line_count];
  const char* stored = pool_add(s, key);
  if (!stored) {
    p->bad = true;
    // Keeps the later messages from printing a null key; the call itself is dropped as bad.
    stored = "";
  }
  c->key = stored;
  p->call = c;
}

// Does nothing when no call is open, so key_line and the end of the parse can both call it freely.
void finish_call(VnParse* p) {
  VnPhoneCall* c = p->call;
  if (!c) return;
  p->call = nullptr;
  VnPhoneStore* s = p->store;
  if (!c->caller) {
    say(p, p->first_line, "call %s has no caller = ...", c->key);
    // Not said for a call that is already bad, since its lines may be missing just because they
    // were refused.
    p->bad = true;
  } else if (c->line_count < 1 && !p->bad) {
    say(p, p->first_line, "call %s has no lines (them: ... / ilka: ...)", c->key);
    p->bad = true;
  }
  if (p->bad) {
    say(p, p->first_line, "call %s left out (see the lines above)", c->key);
    // call_count was never raised, so the next call takes the same slot.
    s->line_count = p->line_mark;
    s->room_count = p->room_mark;
    s->text_used = p->text_mark;
    std::memset(c, 0, sizeof(*c));
    return;
  }
  s->call_count++;
  p->added++;
}

void key_line(VnParse* p, const char* line) {
  // A line starting with [ closes the call before it even if the new key is unusable. Without a ]
  // no call is open afterwards, and the lines that follow are reported as outside any call.
  finish_call(p);
  const char* close = std::strchr(line, ']');
  if (!close) {
    say(p, p->line_no, "%s: a key ends with ]", line);
    return;
  }
  char key[kLineBytes + 1];
  trimmed(line + 1, close, key, sizeof(key));
  VnPhoneStore* s = p->store;
  // Has to come before begin_call, which would write past the end of the calls array. `full` keeps
  // the message to one per file.
  if (s->call_count >= VN_PHONE_MAX_CALLS) {
    if (!p->full) say(p, p->line_no, "too many calls: [%s] and the rest left out", key);
    p->full = true;
    return;
  }
  bool bad = false;
  if (!key[0] || std::strpbrk(key, " \t") || !std::strchr(key, '/')) {
    say(p, p->line_no, "[%s]: a key is pack/name, without spaces, like [mine/pizza2]", key);
    // The call is opened all the same, so that its lines are checked as part of it; finish_call
    // leaves it out.
    bad = true;
  } else {
    // Calls from earlier files in the same store count too. A call that was left out is not among
    // them, so its key can be used again.
    for (int i = 0; i < s->call_count; ++i) {
      if (std::strcmp(s->calls[i].key, key) == 0) {
        say(p, p->line_no, "[%s] is already used by another call", key);
        bad = true;
        break;
      }
    }
  }
  begin_call(p, key, bad);
}

// The split is at the first colon, so the text may hold more of them: "them: at 8:30" gives "them"
// and "at 8:30".
void spoken(VnParse* p, const char* line, const char* colon) {
  char who[kLineBytes + 1], text[kLineBytes + 1];
  trimmed(line, colon, who, sizeof(who));
  trimmed(colon + 1, line + std::strlen(line), text, sizeof(text));
  int speaker;
  if (equal_nocase(who, std::strlen(who), "them")) {
    speaker = 1;
  } else if (equal_nocase(who, std::strlen(who), "ilka")) {
    speaker = 0;
  } else {
    say(p, p->line_no, "\"%s:\": a line starts with them: or ilka:", who);
    p->bad = true;
    return;
  }
  if (!text[0]) {
    say(p, p->line_no, "an empty line");
    p->bad = true;
    return;
  }
  if (!vn_phone_text_ok(text)) {
    say(p, p->line_no, "\"%s\": only letters, digits, spaces, {name} and . , : ! ? ' - + * %% /", text);
    p->bad = true;
    return;
  }
  VnPhoneStore* s = p->store;
  if (s->line_count >= VN_PHONE_MAX_LINES) {
    say(p, p->line_no, "too many lines in all the calls");
    p->bad = true;
    return;
  }
  // The line is filled in only after its text has found room, so a refusal leaves no half-made
  // line behind.
  const char* stored = pool_add(s, text);
  if (!stored) {
    say(p, p->line_no, "out of room for text");
    p->bad = true;
    return;
  }
  s->lines[s->line_count].speaker = speaker;
  s->lines[s->line_count].text = stored;
  s->line_count++;
  // Raised together with the store's count, so the call's run covers exactly the lines added since
  // it began.
  p->call->line_count++;
}

bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// A value that is one of two words: 0 for the first, 1 for the second.
bool one_of(const char* value, const char* zero, const char* one, int* out) {
  // Case matters here, unlike in setting names: "yes" is taken, "Yes" is not. On a mismatch *out
  // keeps its value.
  if (std::strcmp(value, zero) == 0) {
    *out = 0;
  } else if (std::strcmp(value, one) == 0) {
    *out = 1;
  } else {
    return false;
  }
  return true;
}

// A setting given twice takes the later value; the text of the earlier one stays in the pool
// unless the call is dropped.
void setting(VnParse* p, const char* line, const char* eq) {
  char name[kLineBytes + 1], value[kLineBytes + 1];
  trimmed(line, eq, name, sizeof(name));
  trimmed(eq + 1, line + std::strlen(line), value, sizeof(value));
  VnPhoneCall* c = p->call;
  VnPhoneStore* s = p->store;
  size_t nl = std::strlen(name);
  auto is = [&](const char* n) { return equal_nocase(name, nl, n); };
  unsigned long long a = 0, b = 0;
  if (is("caller")) {
    if (!value[0] || !vn_phone_text_ok(value)) {
      say(p, p->line_no, "caller = %s: only letters, digits, spaces and . , : ! ? ' - + * %% /", value);
      p->bad = true;
    } else if (!(c->caller = pool_add(s, value))) {
      say(p, p->line_no, "out of room for text");
      p->bad = true;
    }
  } else if (is("tone")) {
    if (!one_of(value, "serious", "funny", &c->tone)) {
      say(p, p->line_no, "tone = %s: serious or funny", value);
      p->bad = true;
    }
  } else if (is("day") || is("days")) {
    if (read_range(value, 10, 6, &a, &b)) {
      c->day_from = static_cast<int>(a);
      c->day_to = static_cast<int>(b);
    } else {
      say(p, p->line_no, "day = %s: 1 to 6, a range like 2-5, or any", value);
      p->bad = true;
    }
  } else if (is("story")) {
    // Values above 32 bits would wrap into another part of the story.
    if (read_range(value, 0, 0xFFFFFFFFull, &a, &b)) {
      c->story_from = static_cast<uint32_t>(a);
      c->story_to = static_cast<uint32_t>(b);
    } else {
      say(p, p->line_no, "story = %s: a value or range like 0x80-0xE8, or any", value);
      p->bad = true;
    }
  } else if (is("weight")) {
    if (!read_int(value, 1, 1000, &c->weight)) {
      say(p, p->line_no, "weight = %s: a number from 1", value);
      p->bad = true;
    }
  } else if (is("priority")) {
    if (!read_int(value, 0, 1000, &c->priority)) {
      say(p, p->line_no, "priority = %s: 0 or more", value);
      p->bad = true;
    }
  } else if (is("once")) {
    if (!one_of(value, "no", "yes", &c->once)) {
      say(p, p->line_no, "once = %s: yes or no", value);
      p->bad = true;
    }
  } else if (is("after")) {
    if (!value[0] || std::strcmp(value, "-") == 0) {
      c->after = nullptr;
    } else if (!(c->after = pool_add(s, value))) {
      say(p, p->line_no, "out of room for text");
      p->bad = true;
    }
  } else if (is("needs")) {
    // Cleared first, so an empty value or "-" also undoes an earlier needs line.
    c->needs = nullptr;
    if (!value[0] || std::strcmp(value, "-") == 0) return;
    // Names are joined again with single blanks, the form VnPhoneCall asks for: "a,  b" becomes "a
    // b". At least one separator stood between any two names, so the result is never longer than
    // the value and fits.
    char joined[kLineBytes + 1];
    size_t used = 0;
    bool ok = true;
    for (const char* q = value; *q;) {
      while (separator(*q)) ++q;
      if (!*q) break;
      const char* start = q;
      while (*q && !separator(*q)) ++q;
      char word[kLineBytes + 1];
      std::memcpy(word, start, static_cast<size_t>(q - start));
      word[q - start] = 0;
      if (!vn_phone_condition_name_ok(word)) {
        say(p, p->line_no, "needs: %s is not a condition name (letters, digits, . _ -)", word);
        ok = false;
        // Goes on after a bad name, so each one in the line gets its own message.
        continue;
      }
      if (used) joined[used++] = ' ';
      std::memcpy(joined + used, word, std::strlen(word));
      used += std::strlen(word);
    }
    joined[used] = 0;
    if (!ok) {
      // A value made of separators alone leaves `used` at 0 and the call without conditions.
      p->bad = true;
    } else if (used && !(c->needs = pool_add(s, joined))) {
      say(p, p->line_no, "out of room for text");
      p->bad = true;
    }
  } else if (is("rooms") || is("room")) {
    c->rooms = nullptr;
    c->room_count = 0;
    if (!value[0] || std::strcmp(value, "any") == 0) return;
    // Numbers go straight into the array all calls share, and `first` marks where this run starts:
    // with 10 rooms stored, "3, 7" fills slots 10 and 11 and gives a count of 2.
    int first = s->room_count;
    for (const char* q = value; *q;) {
      while (separator(*q)) ++q;
      if (!*q) break;
      const char* start = q;
      while (*q && !separator(*q)) ++q;
      char word[kLineBytes + 1];
      std::memcpy(word, start, static_cast<size_t>(q - start));
      word[q - start] = 0;
      int room = 0;
      if (!read_int(word, 1, 999, &room)) {
        say(p, p->line_no, "rooms: %s is not a room number", word);
        p->bad = true;
        // c->rooms is still null here; the numbers already stored are taken back when finish_call
        // drops the call.
        return;
      }
      if (s->room_count >= VN_PHONE_MAX_ROOMS) {
        say(p, p->line_no, "too many rooms in all the calls");
        p->bad = true;
        return;
      }
      s->rooms[s->room_count++] = static_cast<int16_t>(room);
    }
    c->rooms = &s->rooms[first];
    c->room_count = s->room_count - first;
  } else {
    // `bad` is not set, so the call is kept without the setting.
    say(p, p->line_no, "unknown setting \"%s\" (ignored)", name);
  }
}

void one_line(VnParse* p, char* line) {
  if (!line[0] || line[0] == '#') return;
  if (line[0] == '[') {
    key_line(p, line);
    return;
  }
  // Once the store is full, the lines of calls left out are passed over here instead of each being
  // reported as outside any call.
  if (p->full) return;
  if (!p->call) {
    say(p, p->line_no, "\"%s\" is outside any call: start one with [pack/name]", line);
    return;
  }
  const char* colon = std::strchr(line, ':');
  const char* eq = std::strchr(line, '=');
  // Whichever sign comes first decides: "them: a = b" is a spoken line, while "caller = a: b" is a
  // setting.
  if (colon && (!eq || colon < eq)) {
    spoken(p, line, colon);
  } else if (eq) {
    setting(p, line, eq);
  } else {
    say(p, p->line_no, "\"%s\": expected setting = value, them: text or ilka: text", line);
    p->bad = true;
  }
}

}  // namespace

// 32-bit FNV-1a, with the product wrapping at 32 bits. Stamps in files already written depend on
// it: with another sum, every untouched copy would look edited.
uint32_t vn_phone_fnv1a(const void* data, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    h ^= b[i];
    h *= 16777619u;
  }
  return h;
}

// Just the counts go back to 0. Calls handed out earlier point into space the next parse writes
// over, so they must be given up first.
void vn_phone_store_clear(VnPhoneStore* store) {
  store->call_count = 0;
  store->line_count = 0;
  store->room_count = 0;
  store->text_used = 0;
}

// Calls are added behind those already in the store, so several files can fill one store. `text`
// is measured by size and needs no NUL.
int vn_phone_parse_calls(VnPhoneStore* store, const char* file, const char* text, size_t size,
                         VnPhoneProblemFn problem, void* user) {
  VnParse p{};
  p.store = store;
  p.file = file ? file : "";
  p.problem = problem;
  p.user = user;
  size_t at = 0;
  // A UTF-8 byte order mark would otherwise stick to the first line and hide its [ or #.
  if (size >= 3 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
      static_cast<uint8_t>(text[2]) == 0xBF)
    at = 3;
  char line[kLineBytes + 1];
  while (at < size) {
    const char* start = text + at;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', size - at));
    size_t len = nl ? static_cast<size_t>(nl - start) : size - at;
    at += len + (nl ? 1 : 0);
    p.line_no++;
    // A longer line is cut to its first 1023 bytes; `at` has already moved past all of it, so the
    // rest is not read as a line of its own.
    size_t keep = len < kLineBytes ? len : kLineBytes;
    // A NUL inside a line ends it: the rest cannot be shown anyway.
    size_t n = 0;
    while (n < keep && start[n]) ++n;
    size_t b = 0;
    while (b < n && is_trim(start[b])) ++b;
    while (n > b && (is_trim(start[n - 1]) || start[n - 1] == '\r')) --n;
    std::memcpy(line, start + b, n - b);
    line[n - b] = 0;
    one_line(&p, line);
  }
  // The last call has no key after it to close it.
  finish_call(&p);
  return p.added;
}

// The sum covers the built-in text alone, so vn_phone_copy_state expects exactly those bytes after
// this line. A result of cap or more means the line was cut.
int vn_phone_copy_stamp(char* out, size_t cap, const uint8_t* builtin, size_t builtin_size) {
  return std::snprintf(out, cap,
                       "# vn1 copy %08x: the game keeps this file up to date while you leave it as it is. "
                       "Once you change it, it's yours: newer calls go to vn1.txt.new.\n",
                       vn_phone_fnv1a(builtin, builtin_size));
}

int vn_phone_copy_state(const uint8_t* copy, size_t size, const uint8_t* builtin, size_t builtin_size) {
  const size_t prefix = sizeof(kStampPrefix) - 1;
  // The prefix is 11 bytes and the digits 8, so a stamp needs at least 19 bytes; the size test
  // keeps the loop below inside the copy.
  if (size <= 18 || std::memcmp(copy, kStampPrefix, prefix) != 0) {
    // Without a stamp, a copy equal to the built-in text byte for byte counts as untouched and
    // ready for an update; anything else counts as the player's.
    bool same = size == builtin_size && (size == 0 || std::memcmp(copy, builtin, size) == 0);
    return same ? VN_COPY_UPDATE : VN_COPY_EDITED_NEWER;
  }
  uint32_t stamp = 0;
  for (size_t i = prefix; i < prefix + 8; ++i) {
    int c = copy[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return VN_COPY_EDITED_NEWER;  // not a stamp the game wrote
    stamp = stamp << 4 | static_cast<uint32_t>(d);
  }
  // The stamp line is not part of its own sum. Without a line end the body is empty.
  const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(copy, '\n', size));
  const uint8_t* body = nl ? nl + 1 : copy + size;
  uint32_t body_hash = vn_phone_fnv1a(body, static_cast<size_t>(copy + size - body));
  // The stamp is the sum of the text the copy was made from, so it answers two questions: a body
  // that still matches it is untouched, and a built-in text that no longer matches it is newer.
  // Stamp 5, body 5 and built-in 7 give VN_COPY_UPDATE; with body 6 it is VN_COPY_EDITED_NEWER.
  bool newer = stamp != vn_phone_fnv1a(builtin, builtin_size);
  if (body_hash == stamp) return newer ? VN_COPY_UPDATE : VN_COPY_CURRENT;
  return newer ? VN_COPY_EDITED_NEWER : VN_COPY_EDITED;
}
