// Companion files: the section registry, the file format, the plan of the
// next file, staging it beside the card, publishing the card, committing or
// cancelling, the admission of a loaded card and the application of its
// sections at SAVE_READ. All state is static; no heap.
#include "vn_extension.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vn_files.h"
#include "vn_host.h"
#include "vn_profile_transactions.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {

constexpr char kMagic[4] = {'V', 'N', 'E', 'X'};
constexpr uint16_t kFormat = 1;
constexpr size_t kFolderMax = 4160;  // the folder string stays below this
constexpr size_t kFileMax = 4224;    // and the file path below this
constexpr size_t kKeyMax = VN_EXT_KEY_FIELD - 1;
constexpr size_t kBaseMax = 63;
constexpr uint32_t kGenerationTries = 256;
constexpr const char* kContentKey = "vn_host/content";
constexpr const char* kStacksKey = "vn_stacks/counts";
constexpr const char* kStacksMod = "vn_stacks";

// ---- Little-endian fields ----
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// zlib's CRC-32 (the same value as the save tail's bitwise one), table
// driven: a save and an admission each pass over the file's 8 KiB thrice.
uint32_t Crc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// ---- Keys and names ----
bool KeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/' || c == '.';
}
bool ValidKey(const char* key, size_t field) {
    if (!key) return false;
    const size_t n = strnlen(key, field);
    if (n == 0 || n >= field || n > kKeyMax) return false;
    for (size_t i = 0; i < n; ++i)
        if (!KeyChar(key[i])) return false;
    return true;
}
bool BaseChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The companion file of a save: folder (".vn-ext" beside the save), base
// name and the file of one generation.
struct FileName {
    char folder[kFolderMax];
    char base[kBaseMax + 1];
    char file[kFileMax];
};

// False when the save path gives no valid name.
bool NameFor(const char* save_path, uint32_t generation, FileName* out) {
    if (!save_path || !*save_path) return false;
    const char* slash = std::strrchr(save_path, '/');
    const char* back = std::strrchr(save_path, '\\');
    const char* sep = slash > back ? slash : back;  // null sorts first
    const char* base = sep ? sep + 1 : save_path;
    const size_t base_len = std::strlen(base);
    if (base_len == 0 || base_len > kBaseMax) return false;
    for (size_t i = 0; i < base_len; ++i)
        if (!BaseChar(base[i])) return false;
    const size_t folder_len = sep ? static_cast<size_t>(sep - save_path + 1) : 0;
    if (folder_len + 7 >= kFolderMax) return false;
    std::memcpy(out->folder, save_path, folder_len);
    std::memcpy(out->folder + folder_len, ".vn-ext", 8);
    std::memcpy(out->base, base, base_len + 1);
    const int n = std::snprintf(out->file, sizeof out->file, "%s/%s.%08x.vnx", out->folder, out->base,
                                static_cast<unsigned>(generation));
    return n > 0 && static_cast<size_t>(n) < sizeof out->file;
}

// ---- The file format ----
struct Entry {
    const char* key;  // NUL-terminated within its field
    uint16_t version;
    uint16_t min_reader;
    uint32_t size;
    const uint8_t* data;
};

struct Parsed {
    uint32_t generation;
    uint32_t previous;
    const char* name;  // NUL-terminated within its field
    int count;
    Entry entries[VN_EXT_MAX_SECTIONS];
};

// The count, or -1 when the bytes break a rule of the format. The file CRC
// is the caller's to check.
int Parse(const uint8_t* b, uint32_t size, Parsed* out) {
    if (!b || size < VN_EXT_HEADER_SIZE || size > VN_EXT_MAX_FILE) return -1;
    if (std::memcmp(b, kMagic, 4) != 0 || Get16(b + 4) != kFormat || Get16(b + 6) != VN_EXT_HEADER_SIZE) return -1;
    if (Get32(b + 12) != size) return -1;
    if (!std::memchr(b + 20, 0, VN_EXT_NAME_FIELD)) return -1;
    const uint32_t count = Get16(b + 16);
    if (count > VN_EXT_MAX_SECTIONS || b[18] != 0) return -1;
    const uint32_t table_end = VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * count;
    if (table_end > size) return -1;
    out->generation = Get32(b + 8);
    out->previous = Get32(b + 84);
    out->name = reinterpret_cast<const char*>(b + 20);
    out->count = static_cast<int>(count);
    uint32_t at = table_end;
    const char* previous_key = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = b + VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * i;
        const char* key = reinterpret_cast<const char*>(e);
        if (!std::memchr(e, 0, VN_EXT_KEY_FIELD) || !ValidKey(key, VN_EXT_KEY_FIELD)) return -1;
        const uint16_t version = Get16(e + 48);
        const uint16_t min_reader = Get16(e + 50);
        const uint32_t offset = Get32(e + 52);
        const uint32_t length = Get32(e + 56);
        if (version == 0 || min_reader == 0 || length == 0 || length > VN_EXT_MAX_FILE) return -1;
        if (offset != at || length > size - offset) return -1;
        if (Crc(b + offset, length) != Get32(e + 60)) return -1;
        if (previous_key && std::strcmp(key, previous_key) <= 0) return -1;
        previous_key = key;
        out->entries[i] = {key, version, min_reader, length, b + offset};
        at = offset + length;
    }
    return at == size ? static_cast<int>(count) : -1;
}

const Entry* FindEntry(const Parsed& p, const char* key) {
    for (int i = 0; i < p.count; ++i)
        if (std::strcmp(p.entries[i].key, key) == 0) return &p.entries[i];
    return nullptr;
}

void FileCrcInto(uint8_t* b, uint32_t size) {
    Put32(b + 88, 0);
    Put32(b + 88, Crc(b, size));
}

// The CRC at 88 is over the whole file with its own field counted as zero.
bool FileCrcMatches(const uint8_t* b, uint32_t size) {
    static const uint8_t kZero[4] = {};
    uLong crc = crc32(crc32(0L, Z_NULL, 0), b, 88);
    crc = crc32(crc, kZero, 4);
    crc = crc32(crc, b + 92, size - 92);
    return static_cast<uint32_t>(crc) == Get32(b + 88);
}

// A section as the next file will hold it.
struct PlanEntry {
    char key[VN_EXT_KEY_FIELD];
    uint16_t version;
    uint16_t min_reader;
    uint32_t size;
    const uint8_t* data;
};

// Encodes entries (sorted) into out; the size written.
uint32_t Encode(const PlanEntry* entries, int count, uint32_t generation, uint32_t previous, const char* name,
                uint8_t* out) {
    uint32_t size = VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * static_cast<uint32_t>(count);
    std::memset(out, 0, size);
    std::memcpy(out, kMagic, 4);
    Put16(out + 4, kFormat);
    Put16(out + 6, VN_EXT_HEADER_SIZE);
    Put32(out + 8, generation);
    Put16(out + 16, static_cast<uint16_t>(count));
    std::snprintf(reinterpret_cast<char*>(out + 20), VN_EXT_NAME_FIELD, "%s", name);
    Put32(out + 84, previous);
    for (int i = 0; i < count; ++i) {
        uint8_t* e = out + VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * static_cast<uint32_t>(i);
        std::memcpy(e, entries[i].key, VN_EXT_KEY_FIELD);
        Put16(e + 48, entries[i].version);
        Put16(e + 50, entries[i].min_reader);
        Put32(e + 52, size);
        Put32(e + 56, entries[i].size);
        Put32(e + 60, Crc(entries[i].data, entries[i].size));
        std::memmove(out + size, entries[i].data, entries[i].size);
        size += entries[i].size;
    }
    Put32(out + 12, size);
    FileCrcInto(out, size);
    return size;
}

void LinkFor(const uint8_t* file, uint32_t size, int count, uint8_t* link) {
    std::memset(link, 0, VN_EXT_LINK_SIZE);
    link[0] = 1;
    link[1] = 1;
    Put32(link + 4, Get32(file + 8));
    Put32(link + 8, size);
    Put32(link + 12, Crc(file, size));
    link[16] = static_cast<uint8_t>(count);
}

// ---- State ----
struct Section {
    const VnExtensionSection* section;
    char key[VN_EXT_KEY_FIELD];
    char owner[VN_EXT_KEY_FIELD];  // empty for the host
    int enabled;
    int locked;
};

struct State {
    Section sections[VN_EXT_MAX_SECTIONS];
    int count;

    int source;  // storage available for the current game
    int staged;
    // The next stage keeps the file in build only (a checkpoint carries the
    // bytes itself); set while one is built.
    int stage_in_memory;
    int staged_in_memory;
    int card_replaced;  // the publish moved the card over the save path
    uint8_t link[VN_EXT_LINK_SIZE];
    uint8_t disk[VN_EXT_MAX_FILE];  // the current game's file as last admitted or committed
    uint32_t disk_size;
    uint32_t generation;
    uint8_t pending[VN_EXT_MAX_FILE];
    uint32_t pending_size;
    char pending_path[VN_EXT_MAX_PATH];
    int pending_valid;
    uint8_t build[VN_EXT_MAX_FILE];
    uint32_t build_size;
    uint8_t candidates[VN_EXT_MAX_SECTIONS][VN_EXT_MAX_SECTION_SIZE];
    int status[VN_EXT_MAX_SECTIONS];  // -1 failed, 0 absent, 1 valid
    char save_path[VN_EXT_MAX_PATH];
    char staged_path[kFileMax];
    uint32_t staged_generation;
    // The generation the save path's card on disk linked when this file was
    // staged: kept beside the new one at the commit.
    uint32_t slot_previous;
    char committed_path[VN_EXT_MAX_PATH];
};

State s;

uint8_t s_link_data[VN_EXT_LINK_SIZE];
const VnSaveRecord kLinkRecord = {"vn_host.extlink", 1, s_link_data, VN_EXT_LINK_SIZE, nullptr, nullptr, nullptr,
                                  nullptr};

Section* Find(const VnExtensionSection* section) {
    if (!section) return nullptr;
    for (int i = 0; i < s.count; ++i)
        if (s.sections[i].section == section) return &s.sections[i];
    return nullptr;
}

bool OwnerRunning(const Section& e) { return e.owner[0] == '\0' || vn_mod_is_running(e.owner); }

// The plan of the next file into out (at most 16 entries): the disk image's
// sections with their stored bytes, overlaid by every enabled section (and
// extra) whose owner runs. The count, or -1.
int Plan(PlanEntry* out, const VnExtensionSection* extra) {
    int count = 0;
    if (s.disk_size > 0) {
        static Parsed disk;
        if (Parse(s.disk, s.disk_size, &disk) < 0) return -1;
        for (int i = 0; i < disk.count; ++i) {
            PlanEntry& p = out[count++];
            std::memset(p.key, 0, sizeof p.key);
            std::snprintf(p.key, sizeof p.key, "%s", disk.entries[i].key);
            p.version = disk.entries[i].version;
            p.min_reader = disk.entries[i].min_reader;
            p.size = disk.entries[i].size;
            p.data = disk.entries[i].data;
        }
    }
    for (int i = 0; i < s.count; ++i) {
        const Section& e = s.sections[i];
        if (!e.enabled && e.section != extra) continue;
        // An owner that does not run keeps what it stored.
        if (e.owner[0] && !vn_mod_is_running(e.owner)) continue;
        if (e.locked) return -1;
        int at = 0;
        while (at < count && std::strcmp(out[at].key, e.key) != 0) ++at;
        if (at == count) {
            if (count == VN_EXT_MAX_SECTIONS) return -1;
            ++count;
        }
        PlanEntry& p = out[at];
        std::memcpy(p.key, e.key, sizeof p.key);
        p.version = e.section->version;
        p.min_reader = e.section->min_reader;
        p.size = e.section->size;
        p.data = static_cast<const uint8_t*>(e.section->data);
    }
    // Sorted by key, byte order.
    for (int i = 1; i < count; ++i) {
        PlanEntry moving = out[i];
        int j = i;
        while (j > 0 && std::strcmp(out[j - 1].key, moving.key) > 0) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = moving;
    }
    uint32_t total = VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) total += out[i].size;
    return total > VN_EXT_MAX_FILE ? -1 : count;
}

// Moves temporary onto file only when no file of that name exists: 0, 1
// when it exists (the temporary file stays), -1 on failure.
int MoveNoReplace(const char* temporary, const char* file) {
    const VnFileOps& f = vn_files();
    if (f.rename_noreplace(temporary, file) == 0) return 0;
    if (errno == EEXIST) return 1;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system that cannot rename without replacing: a hard link cannot
    // replace either.
    if (f.link(temporary, file) != 0) return errno == EEXIST ? 1 : -1;
    f.unlink(temporary);
    return 0;
}

bool ParseGeneration(const char* text, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

struct Sweep {
    const FileName* name;
    uint32_t keep[2];
    char victims[64][kFileMax];
    int count;
};

// Names "<base>.<8 hex>.vnx" of generations not kept, and temporary files
// "<base>.<8 hex>.vnx.tmp.<pid>" of this process or of one that is gone.
void SweepEntry(const char* entry, void* user) {
    auto* w = static_cast<Sweep*>(user);
    const size_t base_len = std::strlen(w->name->base);
    if (std::strncmp(entry, w->name->base, base_len) != 0 || entry[base_len] != '.') return;
    const char* rest = entry + base_len + 1;
    uint32_t generation;
    if (std::strlen(rest) < 12 || !ParseGeneration(rest, &generation) || std::strncmp(rest + 8, ".vnx", 4) != 0)
        return;
    const char* tail = rest + 12;
    if (*tail == '\0') {
        if (generation == w->keep[0] || generation == w->keep[1]) return;
    } else {
        if (std::strncmp(tail, ".tmp.", 5) != 0) return;
        char* end = nullptr;
        const unsigned long pid = std::strtoul(tail + 5, &end, 10);
        if (!end || *end != '\0' || pid == 0) return;
        const bool ours = pid == static_cast<unsigned long>(::getpid());
        if (!ours && !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return;
    }
    if (w->count >= static_cast<int>(sizeof w->victims / sizeof w->victims[0])) return;
    std::snprintf(w->victims[w->count++], kFileMax, "%s/%s", w->name->folder, entry);
}

// The generation the card file at path links, or 0.
uint32_t LinkedGeneration(const char* path) {
    static uint8_t block[VN_SAVE_BLOCK_SIZE];
    if (vn_file_read_all(path, block, sizeof block) != static_cast<long>(sizeof block)) return 0;
    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    const int n = vn_save_parse_tail(block + VN_SAVE_TAIL_OFFSET, linear, entries, nullptr);
    const uint32_t id = vn_save_record_id(kLinkRecord.name);
    for (int i = 0; i < n; ++i)
        if (entries[i].id == id && entries[i].version == 1 && entries[i].size == VN_EXT_LINK_SIZE)
            return Get32(entries[i].bytes + 4);
    return 0;
}

// ---- Admission ----
struct LinkView {
    uint32_t generation;
    uint32_t size;
    uint32_t crc;
    uint32_t count;
};

// 1 with a link record, 0 without, -1 when the tail cannot be read.
int ReadLink(const uint8_t* block, uint8_t* link) {
    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    const int n = vn_save_parse_tail(block + VN_SAVE_TAIL_OFFSET, linear, entries, &info);
    // A corrupt, newer or damaged tail would cost the player the mods' data.
    if (n < 0 || info.damaged) return -1;
    const uint32_t id = vn_save_record_id(kLinkRecord.name);
    for (int i = 0; i < n; ++i) {
        if (entries[i].id != id) continue;
        if (entries[i].version != 1 || entries[i].size != VN_EXT_LINK_SIZE) return -2;
        std::memcpy(link, entries[i].bytes, VN_EXT_LINK_SIZE);
        return 1;
    }
    return 0;
}

// The candidate of registered section i from its stored entry: 1 valid, -1
// failed. Runs inside the read-only window.
int BuildCandidate(int i, const Entry& stored, const uint8_t* block) {
    const VnExtensionSection* sec = s.sections[i].section;
    uint8_t* cand = s.candidates[i];
    std::memset(cand, 0, sec->size);
    if (stored.version == sec->version) {
        if (stored.min_reader > 1 || stored.size != sec->size) return -1;
        std::memcpy(cand, stored.data, stored.size);
    } else if (stored.version > sec->version || stored.min_reader > 1) {
        return -1;
    } else {
        if (!sec->upgrade || sec->upgrade(cand, stored.data, stored.size, stored.version) != 0) return -1;
    }
    if (sec->check && sec->check(cand) != 0) return -1;
    if (sec->check_native && sec->check_native(cand, block) != 0) return -1;
    return 1;
}

int Admit(const char* path, const uint8_t* block, const uint8_t* embedded, uint32_t embedded_size) {
    // 1. Whatever an earlier admission prepared is stale now.
    s.pending_valid = 0;
    s.pending_size = 0;
    g_vn_save.prepared_valid = 0;
    if (!path || strnlen(path, VN_EXT_MAX_PATH) >= VN_EXT_MAX_PATH || !block) return -1;
    std::snprintf(s.pending_path, sizeof s.pending_path, "%s", path);
    for (int& st : s.status) st = 0;
    // 2.
    uint8_t link[VN_EXT_LINK_SIZE];
    const int has_link = ReadLink(block, link);
    if (has_link < 0) return -1;
    // 3.
    if (has_link == 0) {
        if (embedded) return -1;
        if (!vn_reg_readonly_begin()) return -1;
        const int prepared = vn_save_prepare_load(block);
        vn_reg_readonly_end();
        if (prepared != 0) return -1;
        s.pending_valid = 1;
        return 0;
    }
    // 4.
    const LinkView view{Get32(link + 4), Get32(link + 8), Get32(link + 12), link[16]};
    if (link[0] != 1 || link[1] != 1 || link[2] || link[3] || link[17] || link[18] || link[19]) return -1;
    if (view.size < VN_EXT_HEADER_SIZE || view.size > VN_EXT_MAX_FILE || view.generation == 0) return -1;
    static FileName name;
    if (!NameFor(path, view.generation, &name)) return -1;
    // 5.
    if (embedded) {
        if (embedded_size != view.size) return -1;
        std::memcpy(s.pending, embedded, view.size);
    } else if (vn_file_read_all(name.file, s.pending, sizeof s.pending) != static_cast<long>(view.size)) {
        return -1;
    }
    // 6.
    const uint8_t* b = s.pending;
    if (!std::memchr(b + 20, 0, VN_EXT_NAME_FIELD)) return -1;
    if (Crc(b, view.size) != view.crc) return -1;
    if (Get32(b + 8) != view.generation) return -1;
    if (std::strcmp(reinterpret_cast<const char*>(b + 20), name.base) != 0) return -1;
    if (!FileCrcMatches(b, view.size)) return -1;
    static Parsed file;
    if (Parse(b, view.size, &file) != static_cast<int>(view.count)) return -1;
    if (const Entry* content = FindEntry(file, kContentKey)) {
        if (content->version != 1 || content->min_reader > 1 || content->size != VN_EXT_MAX_SECTION_SIZE) return -1;
    }
    // 7-8.
    if (!vn_reg_readonly_begin()) return -1;
    bool content_failed = false;
    for (int i = 0; i < s.count; ++i) {
        const Entry* stored = FindEntry(file, s.sections[i].key);
        s.status[i] = stored ? BuildCandidate(i, *stored, block) : 0;
        if (s.status[i] < 0 && std::strcmp(s.sections[i].key, kContentKey) == 0) content_failed = true;
    }
    const int prepared = vn_save_prepare_load(block);
    vn_reg_readonly_end();
    if (prepared != 0 || content_failed) return -1;
    s.pending_size = view.size;
    s.pending_valid = 1;
    return 0;
}

void ZeroSection(Section& e) {
    e.enabled = 0;
    e.locked = 0;
    std::memset(e.section->data, 0, e.section->size);
}

bool RegisteredKey(const char* key) {
    for (int i = 0; i < s.count; ++i)
        if (std::strcmp(s.sections[i].key, key) == 0) return true;
    return false;
}

}  // namespace

// ---- Registration and use ----
int vn_extension_register(const VnExtensionSection* section) {
    if (vn_reg_registration_access() != VN_REG_OK) return -1;
    if (!section || !ValidKey(section->key, VN_EXT_KEY_FIELD) || !section->data || section->version == 0 ||
        section->min_reader == 0 || section->size == 0 || section->size > VN_EXT_MAX_SECTION_SIZE)
        return -1;
    if (s.count >= VN_EXT_MAX_SECTIONS) return -1;
    const char* mod = vn_mod_current();
    char prefix[VN_EXT_KEY_FIELD + 2];
    std::snprintf(prefix, sizeof prefix, "%s/", mod ? mod : "vn_host");
    if (std::strncmp(section->key, prefix, std::strlen(prefix)) != 0) return -1;
    if (RegisteredKey(section->key) || Find(section)) return -1;
    Section& e = s.sections[s.count++];
    e.section = section;
    std::snprintf(e.key, sizeof e.key, "%s", section->key);
    std::snprintf(e.owner, sizeof e.owner, "%s", mod ? mod : "");
    e.enabled = 0;
    e.locked = 0;
    return 0;
}

VnRegResult vn_extension_enable(const VnExtensionSection* section) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    Section* e = Find(section);
    if (!e) return VN_REG_BAD_ARGUMENT;
    if (!OwnerRunning(*e)) return VN_REG_INACTIVE;
    if (!s.source || e->locked || s.staged) return VN_REG_UNSAVEABLE;
    static PlanEntry plan[VN_EXT_MAX_SECTIONS];
    if (Plan(plan, section) < 0) return VN_REG_CAPACITY;
    if (vn_save_enable_record(&kLinkRecord) != VN_SAVE_EMISSION_OK) return VN_REG_UNSAVEABLE;
    e->enabled = 1;
    return VN_REG_OK;
}

int vn_extension_available(const VnExtensionSection* section) {
    if (vn_reg_access() != VN_REG_OK) return 0;
    const Section* e = Find(section);
    if (!s.source || !e || e->locked || s.staged) return 0;
    return OwnerRunning(*e) ? 1 : 0;
}

int vn_extension_owner_available(const char* owner) {
    if (!owner) return 1;
    for (int i = 0; i < s.count; ++i)
        if (s.sections[i].locked && std::strcmp(s.sections[i].owner, owner) == 0) return 0;
    return 1;
}

// ---- The host's steps ----
void vn_extension_install() {
    std::memset(&s, 0, sizeof s);
    std::memset(s_link_data, 0, sizeof s_link_data);
    if (!vn_save_find_registration(&kLinkRecord)) vn_save_register_conditional(&kLinkRecord);
    vn_save_host_stack_record();
}

int vn_extension_stage() {
    static PlanEntry plan[VN_EXT_MAX_SECTIONS];
    // 1.
    const int count = Plan(plan, nullptr);
    if (count < 0) return -1;
    if (count == 0) return 0;
    // 2.
    if (!s.source || !s.save_path[0] || s.generation == 0xFFFFFFFFu) return -1;
    const bool same_save = std::strcmp(s.save_path, s.committed_path) == 0;
    const uint32_t previous = same_save ? s.generation : 0;
    // The card about to be replaced links a generation that stays on disk
    // until the save after this one: a power cut before the new card is
    // committed brings that card back, and it must still load.
    static FileName name;
    if (s.stage_in_memory) {
        // A checkpoint's card name has no folder: a file staged for it would
        // land in the working directory. Same encoding, kept in memory.
        const uint32_t generation = s.generation + 1;
        if (!NameFor(s.save_path, generation, &name)) return -1;
        s.build_size = Encode(plan, count, generation, previous, name.base, s.build);
        LinkFor(s.build, s.build_size, count, s_link_data);
        std::memcpy(s.link, s_link_data, sizeof s.link);
        s.slot_previous = 0;
        s.staged_generation = generation;
        s.staged = 1;
        s.staged_in_memory = 1;
        s.card_replaced = 0;
        s.staged_path[0] = '\0';
        return 0;
    }
    s.slot_previous = LinkedGeneration(s.save_path);
    // 3.
    if (!NameFor(s.save_path, 1, &name)) return -1;
    vn_files().mkdir(name.folder, 0700);
    const uint64_t last = static_cast<uint64_t>(s.generation) + kGenerationTries;
    for (uint64_t g = static_cast<uint64_t>(s.generation) + 1; g <= last && g <= 0xFFFFFFFFu; ++g) {
        const uint32_t generation = static_cast<uint32_t>(g);
        if (!NameFor(s.save_path, generation, &name)) return -1;
        // 4.
        s.build_size = Encode(plan, count, generation, previous, name.base, s.build);
        // 5.
        char temporary[kFileMax + 32];
        const int n = std::snprintf(temporary, sizeof temporary, "%s.tmp.%lu", name.file,
                                    static_cast<unsigned long>(::getpid()));
        if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) return -1;
        if (vn_file_write_new(temporary, s.build, s.build_size) != 0) return -1;
        const int moved = MoveNoReplace(temporary, name.file);
        if (moved != 0) {
            vn_files().unlink(temporary);
            if (moved < 0) return -1;
            continue;  // that generation exists: the next one
        }
        if (vn_file_sync_folder(name.file) != 0) {
            vn_files().unlink(name.file);
            return -1;
        }
        // 6.
        LinkFor(s.build, s.build_size, count, s_link_data);
        std::memcpy(s.link, s_link_data, sizeof s.link);
        s.staged_generation = generation;
        s.staged = 1;
        s.card_replaced = 0;
        std::snprintf(s.staged_path, sizeof s.staged_path, "%s", name.file);
        return 0;
    }
    return -1;
}

void vn_extension_cancel() {
    if (s.staged && !s.staged_in_memory) vn_files().unlink(s.staged_path);
    s.staged = 0;
    s.staged_in_memory = 0;
    s.card_replaced = 0;
    s.staged_path[0] = '\0';
}

void vn_extension_committed() {
    if (!s.staged) return;
    if (s.staged_in_memory) {
        // No card links an in-memory file: nothing on disk becomes current.
        vn_extension_cancel();
        return;
    }
    static FileName name;
    static Sweep sweep;
    if (NameFor(s.save_path, s.staged_generation, &name)) {
        sweep.name = &name;
        sweep.keep[0] = s.staged_generation;
        sweep.keep[1] = s.slot_previous;
        sweep.count = 0;
        vn_files().list(name.folder, SweepEntry, &sweep);
        for (int i = 0; i < sweep.count; ++i) vn_files().unlink(sweep.victims[i]);
    }
    std::snprintf(s.committed_path, sizeof s.committed_path, "%s", s.save_path);
    std::memcpy(s.disk, s.build, s.build_size);
    s.disk_size = s.build_size;
    s.generation = s.staged_generation;
    s.staged = 0;
    s.card_replaced = 0;
    s.staged_path[0] = '\0';
}

void vn_extension_apply_load() {
    // 1.
    if (!s.pending_valid) {
        s.source = 0;
        return;
    }
    // 2.
    static Parsed file;
    const int count = s.pending_size > 0 ? Parse(s.pending, s.pending_size, &file) : 0;
    if (count < 0) {  // admitted bytes always parse; never apply half a file
        s.source = 0;
        s.pending_valid = 0;
        return;
    }
    if (count > 0 && FindEntry(file, kStacksKey)) vn_save_retire_record(vn_save_host_stack_record());
    std::memcpy(s.disk, s.pending, s.pending_size);
    s.disk_size = s.pending_size;
    std::snprintf(s.committed_path, sizeof s.committed_path, "%s", s.pending_path);
    s.generation = count > 0 ? file.generation : 0;
    s.source = 1;
    s.staged = 0;
    s.card_replaced = 0;
    s.pending_valid = 0;
    // 3.
    for (int i = 0; i < s.count; ++i) {
        Section& e = s.sections[i];
        ZeroSection(e);
        if (count <= 0 || !FindEntry(file, e.key)) continue;
        if (s.status[i] == 1) {
            std::memcpy(e.section->data, s.candidates[i], e.section->size);
            e.enabled = 1;
        } else {
            // Its bytes stay in the disk image and travel on unchanged; its
            // owner is held until a new game or another load.
            e.locked = 1;
        }
    }
}

void vn_extension_new_game() {
    s.source = 1;
    s.disk_size = 0;
    s.pending_size = 0;
    s.pending_valid = 0;
    s.staged = 0;
    s.card_replaced = 0;
    s.generation = 0;
    s.committed_path[0] = '\0';
    std::memset(s.link, 0, sizeof s.link);
    std::memset(s_link_data, 0, sizeof s_link_data);
    for (int i = 0; i < s.count; ++i) ZeroSection(s.sections[i]);
}

void vn_extension_refill_stacks(int16_t** lists, const uint32_t* sizes) {
    if (!s.source || s.staged || s.disk_size == 0 || vn_mod_is_running(kStacksMod)) return;
    static Parsed disk;
    if (Parse(s.disk, s.disk_size, &disk) < 0) return;
    const Entry* e = FindEntry(disk, kStacksKey);
    if (!e || e->version != 1 || e->min_reader >= 2 || e->size != VN_STACK_RECORD_SIZE) return;
    if (vn_save_stack_pairs_check(e->data, 1) != 0) return;
    uint8_t* bytes = const_cast<uint8_t*>(e->data);
    uint8_t before[VN_STACK_RECORD_SIZE];
    std::memcpy(before, bytes, sizeof before);
    vn_save_stack_pairs_place(bytes, lists, sizes);
    if (std::memcmp(before, bytes, sizeof before) == 0) return;
    // The next save carries the reduced counts.
    const size_t table = VN_EXT_HEADER_SIZE + VN_EXT_ENTRY_SIZE * static_cast<size_t>(e - disk.entries);
    Put32(s.disk + table + 60, Crc(bytes, VN_STACK_RECORD_SIZE));
    FileCrcInto(s.disk, s.disk_size);
}

int vn_extension_snapshot(uint8_t* out, uint32_t capacity, uint32_t* size, uint8_t* link, const char* patch_key,
                          const void* patch, uint32_t patch_size) {
    if (vn_reg_access() != VN_REG_OK || !s.source || s.staged || capacity < VN_EXT_MAX_FILE || !out || !size ||
        !link)
        return -1;
    static PlanEntry plan[VN_EXT_MAX_SECTIONS];
    const int count = Plan(plan, nullptr);
    if (count < 0) return -1;
    if (count == 0) {
        *size = 0;
        std::memset(link, 0, VN_EXT_LINK_SIZE);
        return 0;
    }
    if (patch_key) {
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(plan[i].key, patch_key) != 0) continue;
            if (!patch || plan[i].version != 1 || plan[i].min_reader >= 2 || plan[i].size != patch_size) return -1;
            plan[i].data = static_cast<const uint8_t*>(patch);
        }
    }
    *size = Encode(plan, count, 1, 0, "vn-crash", out);
    LinkFor(out, *size, count, link);
    return 0;
}

void vn_extension_stage_in_memory(int on) { s.stage_in_memory = on ? 1 : 0; }

int vn_extension_staged(const uint8_t** bytes, uint32_t* size) {
    if (!s.staged) return 0;
    if (bytes) *bytes = s.build;
    if (size) *size = s.build_size;
    return 1;
}

void (*vn_save_committed_listener)(const char* path) = nullptr;

void vn_extension_set_committed_listener(void (*listener)(const char* path)) { vn_save_committed_listener = listener; }

// ---- The card flow ----
int vn_extension_save_path(const char* path) {
    static FileName name;
    if (!path || !*path || strnlen(path, VN_EXT_MAX_PATH) >= VN_EXT_MAX_PATH || !NameFor(path, 1, &name)) return -1;
    std::snprintf(s.save_path, sizeof s.save_path, "%s", path);
    return 0;
}

int vn_mod_save_publish(const char* temporary, const char* target) {
    if (!temporary || !target || !*temporary || !*target) return 0;
    if (s.staged && std::strcmp(target, s.save_path) != 0) return 0;
    const VnFileOps& f = vn_files();
    const int fd = f.open(temporary, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    const int synced = vn_file_sync(fd);
    if (f.close(fd) != 0 || synced != 0) return 0;
    if (f.rename(temporary, target) != 0) return 0;
    // From here the card on disk links the staged file: a cancel must not
    // remove it.
    if (s.staged) s.card_replaced = 1;
    return vn_file_sync_folder(target) == 0 ? 1 : 0;
}

void vn_mod_save_committed(const char* path) {
    if (path && std::strcmp(path, s.save_path) == 0) {
        vn_extension_committed();
        vn_profile_transactions_committed();
    }
    if (vn_save_committed_listener) vn_save_committed_listener(path);
}

void vn_mod_save_cancelled() {
    // A card whose rename went through but whose folder could not be
    // committed is on disk all the same and links the staged file: the file
    // stays and becomes current. Receipts wait for the next commit or load.
    if (s.staged && s.card_replaced) {
        vn_extension_committed();
        return;
    }
    vn_extension_cancel();
}

namespace {

// The companion files of one save: "<base>.XXXXXXXX.vnx" in its folder.
struct SaveFiles {
    const char* base;
    size_t base_len;
    std::vector<std::string> names;
};

void CollectSaveFile(const char* entry, void* user) {
    auto* files = static_cast<SaveFiles*>(user);
    static constexpr char kSuffix[] = ".vnx";
    const size_t len = std::strlen(entry);
    if (len != files->base_len + 1 + 8 + sizeof kSuffix - 1) return;
    if (std::strncmp(entry, files->base, files->base_len) != 0 || entry[files->base_len] != '.') return;
    for (size_t i = files->base_len + 1; i < files->base_len + 9; ++i)
        if (!std::isdigit(static_cast<unsigned char>(entry[i])) && !(entry[i] >= 'a' && entry[i] <= 'f')) return;
    if (std::strcmp(entry + files->base_len + 9, kSuffix) != 0) return;
    files->names.emplace_back(entry);
}

}  // namespace

void vn_mod_save_removed(const char* path) {
    static FileName name;
    if (!NameFor(path, 1, &name)) return;
    SaveFiles files{name.base, std::strlen(name.base), {}};
    if (vn_files().list(name.folder, CollectSaveFile, &files) != 0) return;
    for (const std::string& entry : files.names) {
        const std::string file = std::string(name.folder) + "/" + entry;
        // A link of that name is not a file this host wrote.
        struct stat st{};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        vn_files().unlink(file.c_str());
    }
}

int vn_extension_validate_load(const char* path, const uint8_t* block) { return Admit(path, block, nullptr, 0); }

int vn_extension_validate_embedded(const char* path, const uint8_t* block, const uint8_t* bytes, uint32_t size) {
    if (!bytes) return -1;
    return Admit(path, block, bytes, size);
}
