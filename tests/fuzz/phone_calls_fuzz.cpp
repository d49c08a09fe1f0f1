// A call file as the phone-calls mod parses it: the input is the file's bytes.
//
// What must hold: every call kept has a pack/name key unique in the store, a
// caller and lines the game can show, settings within their ranges, and all
// its strings, lines and rooms inside the store; a call is kept exactly when
// the parse counts it, and a second parse of the same bytes into the same
// store keeps no call again (every key is taken).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vn_phone/vn_phone.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

void Count(void* user, const char*, int line, const char* text) {
  Require(line >= 1 && std::strlen(text) < 200);
  ++*static_cast<int*>(user);
}

bool InPool(const VnPhoneStore& s, const char* p) {
  return p >= s.text && p < s.text + s.text_used && std::memchr(p, 0, static_cast<size_t>(s.text + s.text_used - p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VnPhoneStore* store = new VnPhoneStore;
  vn_phone_store_clear(store);
  int problems = 0;
  const char* text = reinterpret_cast<const char*>(data);
  int added = vn_phone_parse_calls(store, "f.txt", text, size, Count, &problems);
  Require(added == store->call_count);
  Require(store->text_used <= VN_PHONE_POOL && store->line_count <= VN_PHONE_MAX_LINES &&
          store->room_count <= VN_PHONE_MAX_ROOMS);
  for (int i = 0; i < store->call_count; ++i) {
    const VnPhoneCall& c = store->calls[i];
    Require(InPool(*store, c.key) && std::strchr(c.key, '/') && !std::strpbrk(c.key, " \t"));
    for (int j = 0; j < i; ++j) Require(std::strcmp(store->calls[j].key, c.key) != 0);
    Require(InPool(*store, c.caller) && c.caller[0] && vn_phone_text_ok(c.caller));
    Require(c.tone == 0 || c.tone == 1);
    Require(c.weight >= 1 && c.weight <= 1000 && c.priority >= 0 && c.priority <= 1000);
    Require(c.day_from >= 0 && c.day_from <= c.day_to && c.day_to <= 6);
    Require(c.story_from <= c.story_to);
    Require(c.line_count >= 1 && c.lines >= store->lines && c.lines + c.line_count <= store->lines + store->line_count);
    for (int k = 0; k < c.line_count; ++k) {
      Require(c.lines[k].speaker == 0 || c.lines[k].speaker == 1);
      Require(InPool(*store, c.lines[k].text) && c.lines[k].text[0] && vn_phone_text_ok(c.lines[k].text));
    }
    Require(c.room_count == 0 || (c.rooms >= store->rooms && c.rooms + c.room_count <= store->rooms + store->room_count));
    for (int k = 0; k < c.room_count; ++k) Require(c.rooms[k] >= 1 && c.rooms[k] <= 999);
    Require(!c.after || InPool(*store, c.after));
    Require(!c.needs || InPool(*store, c.needs));
  }
  if (store->call_count > 0 && store->call_count < VN_PHONE_MAX_CALLS) {
    int before = store->call_count;
    Require(vn_phone_parse_calls(store, "f.txt", text, size, Count, &problems) == 0);
    Require(store->call_count == before);
  }
  return 0;
}
