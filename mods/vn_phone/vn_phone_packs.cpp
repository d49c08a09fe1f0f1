// The call folder: the game's editable copy of its own calls, kept up to date
// only while the player leaves it alone, and every other call file in it.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/vn_files.h"
#include "host/vn_host.h"
#include "vn_phone/vn_phone.h"

namespace {

// Rebuilds the store from the folder's call files on each load, then hands the store's calls to
// the registry. vn_phone_packs_load_folder drives the order: drop the registry's loaded entries,
// clear the store, bring vn1.txt up to date, parse the sorted files, register the results. The
// built-in text is parsed only when the folder can't be listed or holds no vn1.txt. Problems from
// reading, parsing and registering add up in s_problems, which is also the return value.
constexpr const char* kMod = "vn_phone";
constexpr const char* kCopy = "vn1.txt";
constexpr size_t kFileLimit = 524288;

int s_problems = 0;

void count_problem(void*, const char* file, int line, const char* text) {
  vn_mod_log(kMod, "%s line %d: %s", file, line, text);
  ++s_problems;
}

std::string join(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

// Reads a whole regular file of at most kFileLimit bytes; -1 unreadable,
// -2 too large.
long read_file(const std::string& path, std::vector<char>* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (static_cast<unsigned long long>(st.st_size) > kFileLimit) return -2;
  // One byte over the limit, so a file that grew after stat shows up as 524289 bytes read and
  // gives -2 instead of being cut without notice.
  out->resize(kFileLimit + 1);
  long n = vn_file_read_all(path.c_str(), out->data(), kFileLimit + 1);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) > kFileLimit) return -2;
  out->resize(static_cast<size_t>(n));
  return n;
}

// The stamp line and the game's calls, replacing path whole: a crash while
// writing leaves the old copy, never a cut one that would look edited.
bool write_copy(const std::string& path, const char* builtin, size_t size) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(builtin);
  char stamp[256];
  int n = vn_phone_copy_stamp(stamp, sizeof(stamp), b, size);
  std::string body(stamp, static_cast<size_t>(n));
  body.append(builtin, size);
  return vn_file_replace(path.c_str(), body.data(), body.size()) >= 0;
}

void keep_copy_current(const char* folder, const char* builtin, size_t size) {
  std::string copy = join(folder, kCopy);
  std::vector<char> text;
  // A missing copy isn't written again here; the load then falls back to the built-in text.
  if (read_file(copy, &text) < 0) return;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(builtin);
  int state = vn_phone_copy_state(reinterpret_cast<const uint8_t*>(text.data()), text.size(), b, size);
  if (state == VN_COPY_UPDATE) {
    if (write_copy(copy, builtin, size)) vn_mod_log(kMod, "%s: unchanged by you, updated to the game's calls", kCopy);
  } else if (state == VN_COPY_EDITED_NEWER) {
    // vn1.txt.new doesn't end in .txt, so is_call_file passes it over and its calls aren't loaded
    // beside the edited copy's.
    std::string fresh = copy + ".new";
    std::vector<char> old;
    // A .new file that already holds the current calls is left alone; one that is missing,
    // unreadable or out of date is written again.
    bool current = read_file(fresh, &old) >= 0 &&
                   vn_phone_copy_state(reinterpret_cast<const uint8_t*>(old.data()), old.size(), b, size) ==
                       VN_COPY_CURRENT;
    if (!current) write_copy(fresh, builtin, size);
    vn_mod_log(kMod,
               "%s: changed by you, so it's kept. The game's current calls are in %s.new: copy over any you "
               "want, or rename it to %s to go back to the game's",
               kCopy, kCopy, kCopy);
  }
}

bool is_call_file(const char* name) {
  size_t n = std::strlen(name);
  // The length test comes before name + n - 4, which would point ahead of a shorter name.
  return name[0] != '.' && n > 4 && strcasecmp(name + n - 4, ".txt") == 0;
}

}  // namespace

int vn_phone_packs_load_folder(VnPhoneStore* store, const char* folder, const char* builtin, size_t builtin_size) {
  // The registry holds pointers into store->calls, so its loaded entries must go before the store
  // is cleared.
  vn_phone_calls_drop_loaded();
  vn_phone_store_clear(store);
  s_problems = 0;
  int files = 0;
  bool parsed_builtin = false;
  auto parse_builtin = [&] {
    vn_phone_parse_calls(store, "vn1.txt (built in)", builtin, builtin_size, count_problem, nullptr);
    parsed_builtin = true;
  };
  std::vector<std::string> names;
  bool listed = false;
  if (folder) {
    struct stat st;
    // Only a folder made here gets a first copy. An existing folder without vn1.txt stays without
    // it.
    if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) {
      keep_copy_current(folder, builtin, builtin_size);
    } else if (mkdir(folder, 0755) == 0) {
      if (write_copy(join(folder, kCopy), builtin, builtin_size)) vn_mod_log(kMod, "wrote %s: the game's calls, to edit", kCopy);
    }
    if (DIR* dir = opendir(folder)) {
      listed = true;
      while (struct dirent* e = readdir(dir)) names.push_back(e->d_name);
      closedir(dir);
      // readdir promises no order. Sorting by bytes keeps the parse order the same from run to
      // run, with "B.txt" ahead of "a.txt".
      std::sort(names.begin(), names.end());
    }
  }
  if (!listed) {
    parse_builtin();
  } else {
    // The name alone decides, in any letter case: a vn1.txt that is too large or can't be read
    // still keeps the built-in calls out.
    bool has_copy = std::any_of(names.begin(), names.end(),
                                [](const std::string& n) { return strcasecmp(n.c_str(), kCopy) == 0; });
    if (!has_copy) parse_builtin();
    std::vector<char> text;
    for (const std::string& name : names) {
      if (!is_call_file(name.c_str())) continue;
      std::string path = join(folder, name.c_str());
      struct stat st;
      // A folder or other special entry named like a call file is skipped without counting as a
      // problem; read_file would have given -1.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      long n = read_file(path, &text);
      if (n == -2) {
        vn_mod_log(kMod, "%s: over 512 KB, left out", name.c_str());
        ++s_problems;
        continue;
      }
      if (n < 0) {
        vn_mod_log(kMod, "%s: can't read it", name.c_str());
        ++s_problems;
        continue;
      }
      int calls = vn_phone_parse_calls(store, name.c_str(), text.data(), text.size(), count_problem, nullptr);
      vn_mod_log(kMod, "%s: %d calls", name.c_str(), calls);
      ++files;
    }
  }
  int accepted = 0;
  // Registering stores the address of each call in the store, so the store must outlive these
  // entries. A call the registry refuses, such as one whose key another mod already took, counts
  // as a problem.
  for (int i = 0; i < store->call_count; ++i) {
    if (vn_phone_calls_add_loaded(&store->calls[i]) == 0) {
      ++accepted;
    } else {
      ++s_problems;
    }
  }
  vn_mod_log(kMod, "calls: %d loaded from %s%d file(s), %d problem(s)", accepted,
             parsed_builtin ? "the built-in vn1.txt and " : "", files, s_problems);
  return s_problems;
}
