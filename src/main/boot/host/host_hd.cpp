// Optional HD background packs: catalog, download, verification and atomic
// install beside the options file, on one worker thread the Mods page and
// the one-shot command-line actions poll. Every failure keeps the previous
// pack and "active.json" as they were.
#include "boot/host/host_hd.h"

#include <SDL2/SDL.h>
#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "boot/host/crash_report.h"
#include "boot/host/host_options.h"
#include "menu_memcard/title_screen.h"
#include "platform/render/hd_select.h"
#include "render/hd_background.h"

HostHdState host_hd;

namespace {

constexpr size_t kPath = 4096;
constexpr size_t kMaxManifest = 8u << 20;
constexpr uint64_t kMaxEntry = 64ull << 20;
constexpr uint64_t kMaxTotal = 2ull << 30;
constexpr unsigned long kMinEntries = 2, kMaxEntries = 16385;
constexpr int kMaxAtlases = 8192;
constexpr size_t kMaxFiles = 16384;
constexpr size_t kMaxActiveJson = 16385;
constexpr size_t kHashPiece = 64 * 1024;
constexpr size_t kMemoryLimit = 16384;
constexpr int kDownloadShare = 95;
constexpr int kExtractStart = 96;
constexpr int kCommitted = 2;
constexpr char kFeatures[] = "underlay-v1,static-matte-v1,selective-matte-v1";
constexpr const char* kKnownFeatures[] = {"underlay-v1", "static-matte-v1", "selective-matte-v1"};
constexpr char kBuild[] = "desktop";

constexpr char kMsgDefault[] = "Download failed. Your previous pack is unchanged.";
constexpr char kMsgCancelled[] = "Cancelled. Your previous pack is unchanged.";
constexpr char kMsgValidation[] = "Pack validation failed. Previous pack kept.";

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
ssize_t SysWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int SysFsync(int fd) { return ::fsync(fd); }
int SysClose(int fd) { return ::close(fd); }
int SysRename(const char* a, const char* b) { return ::rename(a, b); }
int SysMkdir(const char* p, mode_t m) { return ::mkdir(p, m); }
int SysUnlink(const char* p) { return ::unlink(p); }
int SysRmdir(const char* p) { return ::rmdir(p); }
constexpr HostHdFileOps kSystemOps{SysOpen, SysWrite, SysFsync, SysClose, SysRename, SysMkdir, SysUnlink, SysRmdir};
HostHdFileOps s_ops = kSystemOps;
void (*s_commitHook)() = nullptr;

bool s_ready = false;  // the pack folder is known
bool s_curl = false;   // libcurl is initialised

// ---- small helpers ----

template <size_t N>
bool Copy(char (&out)[N], const char* text) {
    const size_t n = std::strlen(text);
    if (n >= N) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

bool FormatN(char* out, size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool FormatN(char* out, size_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(out, n, format, args);
    va_end(args);
    if (r < 0 || size_t(r) >= n) {
        out[0] = '\0';
        return false;
    }
    return true;
}
// Formats into a char array; false (and an empty text) when it would not fit.
#define Format(out, ...) FormatN(out, sizeof(out), __VA_ARGS__)

// The message the player sees; while no worker runs it is also the last
// status text, which the one-shot command prints.
void SetMessage(const char* text) {
    Copy(host_hd.message, text);
    if (!host_hd.thread) Copy(host_hd.result_message, text);
}

bool Cancelled() { return host_hd.cancel.load() == 1; }

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = s_ops.write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool SyncPath(const char* path, int flags) {
    const int fd = s_ops.open(path, flags, 0);
    if (fd < 0) return false;
    const bool ok = s_ops.fsync(fd) == 0;
    return s_ops.close(fd) == 0 && ok;
}
bool SyncDir(const char* path) { return SyncPath(path, O_RDONLY | O_DIRECTORY); }

// Reads a whole file of fewer than `limit` bytes.
bool ReadSmall(const char* path, size_t limit, std::string* out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < limit;
    if (ok) {
        out->resize(size_t(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            const ssize_t r = ::read(fd, &(*out)[got], out->size() - got);
            if (r <= 0) break;
            got += size_t(r);
        }
        char extra;
        ok = got == out->size() && ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    return ok;
}

// Makes `path` and the folders above it; true when it is a folder.
bool MakeFolders(const char* path) {
    std::string made;
    for (const char* c = path + 1;; ++c) {
        if (*c == '/' || *c == '\0') {
            made.assign(path, size_t(c - path));
            ::mkdir(made.c_str(), 0755);
            if (*c == '\0') break;
        }
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Removes one entry of `folder`.
void HdRemoveEntry(const char* folder, const char* name) {
    char path[kPath];
    if (Format(path, "%s/%s", folder, name)) s_ops.unlink(path);
}

// Removes a folder of plain files (a partial or an abandoned install).
void RemoveFolder(const char* folder) {
    DIR* d = opendir(folder);
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
    for (const auto& n : names) HdRemoveEntry(folder, n.c_str());
    s_ops.rmdir(folder);
}

bool Matches(const char* name, const char* prefix, const char* suffix) {
    const size_t n = std::strlen(name), p = std::strlen(prefix), s = std::strlen(suffix);
    return n > p + s && std::strncmp(name, prefix, p) == 0 && std::strcmp(name + n - s, suffix) == 0;
}

// What killed runs left: partial folders, zips and records carry a fresh id
// each time, so nothing else would ever remove them.
void SweepPartials() {
    DIR* d = opendir(host_hd.root);
    if (!d) return;
    std::vector<std::string> folders, zips;
    while (const dirent* e = readdir(d)) {
        if (Matches(e->d_name, "install-", ".partial")) folders.emplace_back(e->d_name);
        if (Matches(e->d_name, "download-", ".partial.zip") || Matches(e->d_name, "active.new-", ".json"))
            zips.emplace_back(e->d_name);
    }
    closedir(d);
    for (const auto& z : zips) HdRemoveEntry(host_hd.root, z.c_str());
    for (const auto& f : folders) {
        char path[kPath];
        if (Format(path, "%s/%s", host_hd.root, f.c_str())) RemoveFolder(path);
    }
}

// True when `dir` is an absolute folder strictly inside the pack folder,
// without "." or ".." components, whose real path stays inside it too.
bool InsidePackFolder(const char* dir) {
    const size_t r = std::strlen(host_hd.root);
    if (std::strncmp(dir, host_hd.root, r) != 0 || dir[r] != '/' || dir[r + 1] == '\0') return false;
    for (const char* c = dir + r + 1; *c;) {
        const char* end = std::strchr(c, '/');
        const size_t n = end ? size_t(end - c) : std::strlen(c);
        if (n == 0 || (n == 1 && c[0] == '.') || (n == 2 && c[0] == '.' && c[1] == '.')) return false;
        c += n;
        if (*c == '/') ++c;
    }
    char real_root[PATH_MAX], real_dir[PATH_MAX];
    if (!realpath(host_hd.root, real_root) || !realpath(dir, real_dir)) return false;
    const size_t rr = std::strlen(real_root);
    return std::strncmp(real_dir, real_root, rr) == 0 && real_dir[rr] == '/';
}

void ReadActive() {
    char path[kPath];
    std::string text;
    if (!Format(path, "%s/active.json", host_hd.root) || !ReadSmall(path, kMaxActiveJson, &text)) return;
    cJSON* json = cJSON_ParseWithLength(text.data(), text.size());
    if (!json) return;
    const cJSON* dir = cJSON_GetObjectItemCaseSensitive(json, "directory");
    const cJSON* ver = cJSON_GetObjectItemCaseSensitive(json, "version");
    const cJSON* sha = cJSON_GetObjectItemCaseSensitive(json, "sha256");
    if (cJSON_IsString(dir) && cJSON_IsString(ver) && cJSON_IsString(sha) && std::strlen(dir->valuestring) < kPath &&
        std::strlen(ver->valuestring) < sizeof host_hd.version && HdHex(sha->valuestring) &&
        InsidePackFolder(dir->valuestring)) {
        Copy(host_hd.active, dir->valuestring);
        Copy(host_hd.version, ver->valuestring);
        Copy(host_hd.archive_sha, sha->valuestring);
        host_hd.enabled = host_options.hd_backgrounds != 0;
    }
    cJSON_Delete(json);
}

void SetFolderVariable() {
    if (!host_hd.development && host_hd.active[0]) setenv("VN_HD_BACKGROUNDS", host_hd.active, 1);
}

void RefreshPictures() {
    Render_RefreshHdBackgrounds();
    MenuCard_RefreshHdBackground();
}

// ---- the catalog's rules ----

bool ValidVersion(const char* v) {
    const size_t n = std::strlen(v);
    if (n == 0 || n > 20) return false;
    bool dot = false;
    for (size_t i = 0; i < n; ++i) {
        if (v[i] == '.') {
            dot = true;
        } else if (v[i] < '0' || v[i] > '9') {
            return false;
        }
    }
    return dot;
}

// The origin the worker talks to, or false for an override it must refuse.
bool ServerOrigin(char (&out)[256]) {
    const char* env = std::getenv("VN_HD_SERVER");
    if (!env || !*env || std::strcmp(env, kHostHdDefaultServer) == 0) return Copy(out, kHostHdDefaultServer);
    static const char kLoopback[] = "http://127.0.0.1:";
    const size_t p = sizeof kLoopback - 1;
    if (std::strncmp(env, kLoopback, p) != 0) return false;
    const char* port = env + p;
    const size_t digits = std::strspn(port, "0123456789");
    if (digits == 0 || digits > 5 || port[digits] != '\0') return false;
    const long value = std::strtol(port, nullptr, 10);
    if (value < 1 || value > 65535) return false;
    return Copy(out, env);
}

// ---- web requests ----

size_t HdWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HdTransfer*>(user);
    if (count != 0 && size > SIZE_MAX / count) return 0;
    const size_t n = size * count;
    if (Cancelled()) return 0;
    if (t->file >= 0) {
        if (n > t->expected - t->written) return 0;
        if (!WriteAll(t->file, data, n)) {
            t->failed = 1;
            return 0;
        }
        HdShaAdd(&t->sha, data, n);
        t->written += n;
        return n;
    }
    if (n > kMemoryLimit - t->used) return 0;
    std::memcpy(t->data + t->used, data, n);
    t->used += n;
    t->data[t->used] = '\0';
    return n;
}

int HdProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const HdTransfer*>(user);
    if (t->file >= 0 && t->expected > 0 && now >= 0) {
        const uint64_t p = uint64_t(now) * kDownloadShare / t->expected;
        host_hd.progress = int(p > kDownloadShare ? kDownloadShare : p);
    }
    return host_hd.cancel.load();
}

int HdRequest(const char* url, HdTransfer* transfer, const char* id) {
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    char agent[256], h_version[96], h_platform[96], h_id[96], h_build[96], h_features[128];
    const char* platform = SDL_GetPlatform();
    Format(agent, "VorlaneNyra/%s (%s; WebP; build %s)", kCrashVersion, platform, kBuild);
    Format(h_version, "X-VN-Version: %s", kCrashVersion);
    Format(h_platform, "X-VN-Platform: %s", platform);
    Format(h_id, "X-VN-Download-ID: %s", id);
    Format(h_build, "X-VN-Build: %s", kBuild);
    Format(h_features, "X-VN-HD-Features: %s", kFeatures);
    curl_slist* headers = nullptr;
    for (const char* h : {h_version, h_platform, h_id, h_build, h_features}) headers = curl_slist_append(headers, h);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 7200L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HdWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, HdProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && status == 200 ? 1 : 0;
}

// ---- manifests ----

const char* HdString(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

struct ListIndex {
    HdFileList* list;
    std::map<std::string, std::string> seen;
};

bool HdAllow(ListIndex* index, const char* name, const char* hash) {
    if (!name || !hash || !HdName(name) || std::strcmp(name, "manifest.json") == 0 || !HdHex(hash)) return false;
    const auto it = index->seen.find(name);
    if (it != index->seen.end()) return it->second == hash;
    index->seen.emplace(name, hash);
    index->list->files.emplace_back(name, hash);
    return true;
}

bool HdFiles(const cJSON* manifest, HdFileList* out) {
    out->files.clear();
    ListIndex index{out, {}};
    const cJSON* atlases = cJSON_GetObjectItemCaseSensitive(manifest, "atlases");
    if (!cJSON_IsArray(atlases)) return false;
    const int n = cJSON_GetArraySize(atlases);
    if (n < 1 || n > kMaxAtlases) return false;
    const cJSON* a;
    cJSON_ArrayForEach(a, atlases) {
        if (!HdAllow(&index, HdString(a, "file"), HdString(a, "atlas_sha256")) ||
            !HdAllow(&index, HdString(a, "reference_file"), HdString(a, "reference_sha256")))
            return false;
    }
    const cJSON* extras = cJSON_GetObjectItemCaseSensitive(manifest, "extras");
    if (extras) {
        if (!cJSON_IsArray(extras)) return false;
        const cJSON* e;
        cJSON_ArrayForEach(e, extras) {
            if (!HdAllow(&index, HdString(e, "file"), HdString(e, "sha256"))) return false;
        }
    }
    return out->files.size() <= kMaxFiles;
}

// ---- zip reading through the open download ----

struct ZipSource {
    int fd;
    uint64_t at;
};

voidpf ZipOpen(voidpf opaque, const void*, int) { return opaque; }
// Seeks to the offset from the start and reads; 0 bytes when the seek fails.
uLong HdZipRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* z = static_cast<ZipSource*>(stream);
    if (lseek(z->fd, off_t(z->at), SEEK_SET) < 0) return 0;
    const ssize_t r = ::read(z->fd, buf, size);
    if (r <= 0) return 0;
    z->at += uint64_t(r);
    return uLong(r);
}
uLong ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZipTell(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->at; }
long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* z = static_cast<ZipSource*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        base = z->at;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        struct stat st;
        if (fstat(z->fd, &st) != 0) return -1;
        base = uint64_t(st.st_size);
    }
    z->at = base + offset;
    return 0;
}
int ZipClose(voidpf, voidpf) { return 0; }
int ZipError(voidpf, voidpf) { return 0; }

// Reads the current entry of `declared` bytes: no more (the read is bounded
// by the size the directory claims) and no fewer, and a matching CRC.
bool ReadEntry(unzFile zip, uint64_t declared, std::vector<uint8_t>* out) {
    out->resize(size_t(declared));
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    size_t got = 0;
    bool ok = true;
    while (got < out->size()) {
        const size_t want = std::min<size_t>(out->size() - got, 1u << 20);
        const int r = unzReadCurrentFile(zip, out->data() + got, unsigned(want));
        if (r <= 0) {
            ok = false;
            break;
        }
        got += size_t(r);
    }
    uint8_t extra;
    if (ok && unzReadCurrentFile(zip, &extra, 1) != 0) ok = false;
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    return ok && got == out->size();
}

bool WriteFileSynced(const char* path, const void* data, size_t n) {
    const int fd = s_ops.open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, n) && s_ops.fsync(fd) == 0;
    if (s_ops.close(fd) != 0) ok = false;
    return ok;
}

std::string CurrentName(unzFile zip, unz_file_info64* info) {
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
    if (info->size_filename >= sizeof name) return {};
    return name;
}

// Steps 9 and 10: checks the zip against the catalog and extracts it.
bool Extract(int fd, const char* version, const char* partial) {
    ZipSource source{fd, 0};
    zlib_filefunc64_def io{};
    io.zopen64_file = ZipOpen;
    io.zread_file = HdZipRead;
    io.zwrite_file = ZipWrite;
    io.ztell64_file = ZipTell;
    io.zseek64_file = ZipSeek;
    io.zclose_file = ZipClose;
    io.zerror_file = ZipError;
    io.opaque = &source;
    unzFile zip = unzOpen2_64("pack", &io);
    if (!zip) return false;
    std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry < kMinEntries ||
        global.number_entry > kMaxEntries)
        return false;
    if (unzLocateFile(zip, "manifest.json", 1) != UNZ_OK) return false;
    unz_file_info64 info;
    if (CurrentName(zip, &info) != "manifest.json" || info.uncompressed_size > kMaxManifest) return false;
    std::vector<uint8_t> bytes;
    if (!ReadEntry(zip, info.uncompressed_size, &bytes)) return false;
    cJSON* manifest = cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!manifest) return false;
    const char* listed_version = HdString(manifest, "version");
    HdFileList list;
    const bool good = listed_version && std::strcmp(listed_version, version) == 0 && HdFiles(manifest, &list);
    cJSON_Delete(manifest);
    if (!good || global.number_entry != list.files.size() + 1) return false;
    std::map<std::string, bool> listed;
    for (const auto& f : list.files) listed[f.first] = false;
    bool manifest_seen = false;
    uint64_t total = 0;
    unsigned long index = 0;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip), ++index) {
        if (Cancelled()) return false;
        const std::string name = CurrentName(zip, &info);
        if (name.empty() || !HdName(name.c_str())) return false;
        const uint32_t unix_mode = uint32_t(info.external_fa >> 16);
        if (info.flag & 1) return false;  // encrypted
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return false;
        if ((unix_mode >> 12) == 0xA) return false;  // symbolic link
        if (info.uncompressed_size > kMaxEntry) return false;
        if (name == "manifest.json") {
            if (manifest_seen) return false;
            manifest_seen = true;
        } else {
            const auto it = listed.find(name);
            if (it == listed.end() || it->second) return false;
            it->second = true;
        }
        total += info.uncompressed_size;
        if (total > kMaxTotal) return false;
        if (!ReadEntry(zip, info.uncompressed_size, &bytes)) return false;
        char path[kPath];
        if (!Format(path, "%s/%s", partial, name.c_str()) || !WriteFileSynced(path, bytes.data(), bytes.size()))
            return false;
        host_hd.progress = int(kExtractStart + 2 * index / global.number_entry);
    }
    if (index != global.number_entry || Cancelled()) return false;
    // The new folder's entries must be on disk before the folder is renamed
    // into place.
    return SyncDir(partial) && HdVerify(partial);
}

// Step 12: the commit. False when a cancellation came first or the record
// could not replace "active.json" (the previous pack then stays active).
bool Commit(const char* partial, const char* folder, const char* version, const char* sha, bool* committed) {
    int expected = 0;
    if (!host_hd.cancel.compare_exchange_strong(expected, kCommitted)) return false;
    *committed = true;
    if (s_commitHook) s_commitHook();
    if (s_ops.rename(partial, folder) != 0) return false;
    if (!SyncDir(host_hd.root)) {
        RemoveFolder(folder);
        return false;
    }
    cJSON* record = cJSON_CreateObject();
    cJSON_AddStringToObject(record, "directory", folder);
    cJSON_AddStringToObject(record, "version", version);
    cJSON_AddStringToObject(record, "sha256", sha);
    char* text = cJSON_PrintUnformatted(record);
    cJSON_Delete(record);
    char temp[kPath], active[kPath];
    std::random_device random;
    const unsigned tag = unsigned(random() % 0x7FFFFFFFu);
    bool ok = text && Format(temp, "%s/active.new-%016llx-%08x.json", host_hd.root,
                             static_cast<unsigned long long>(SDL_GetPerformanceCounter()), tag) &&
              Format(active, "%s/active.json", host_hd.root);
    if (ok) {
        ok = WriteFileSynced(temp, text, std::strlen(text)) && s_ops.rename(temp, active) == 0 &&
             SyncDir(host_hd.root);
        if (!ok) {
            s_ops.unlink(temp);
            // The record may have replaced "active.json" before the folder
            // sync failed: then the new pack is the active one and stays.
            std::string now;
            const bool replaced = ReadSmall(active, kMaxActiveJson, &now) && now == text;
            if (!replaced) RemoveFolder(folder);
            ok = replaced;
        }
    }
    cJSON_free(text);
    return ok;
}

void RunDownload() {
    char origin[256];
    if (!ServerOrigin(origin)) {
        Copy(host_hd.result_message, "Invalid mod server override.");
        return;
    }
    std::random_device random;
    char id[64];
    Format(id, "vn-%016llx-%08x", static_cast<unsigned long long>(SDL_GetPerformanceCounter()),
           unsigned(random() % 0x7FFFFFFFu));
    char url[512];
    auto transfer = std::make_unique<HdTransfer>();
    transfer->file = -1;
    cJSON* catalog = nullptr;
    if (Format(url, "%s/api/mods/upscale/latest", origin) && HdRequest(url, transfer.get(), id))
        catalog = cJSON_ParseWithLength(transfer->data, transfer->used);
    if (!catalog) {
        Copy(host_hd.result_message, "Could not fetch the mod catalog. Previous pack kept.");
        return;
    }
    std::unique_ptr<cJSON, void (*)(cJSON*)> hold(catalog, cJSON_Delete);
    const char* format = HdString(catalog, "format");
    if (!format || std::strcmp(format, "webp-reference-png") != 0) {
        Copy(host_hd.result_message, "This pack needs a newer game build.");
        return;
    }
    const cJSON* features = cJSON_GetObjectItemCaseSensitive(catalog, "required_features");
    if (features) {
        if (!cJSON_IsArray(features)) {
            Copy(host_hd.result_message, "Invalid background pack requirements. Previous pack kept.");
            return;
        }
        const cJSON* f;
        cJSON_ArrayForEach(f, features) {
            bool known = false;
            for (const char* k : kKnownFeatures) known = known || (cJSON_IsString(f) && std::strcmp(f->valuestring, k) == 0);
            if (!known) {
                Copy(host_hd.result_message, "This pack needs a newer game build. Previous pack kept.");
                return;
            }
        }
    }
    const char* version = HdString(catalog, "version");
    const char* sha = HdString(catalog, "sha256");
    const char* zip_url = HdString(catalog, "url");
    const cJSON* size = cJSON_GetObjectItemCaseSensitive(catalog, "size");
    char expected_url[512];
    if (!version || !ValidVersion(version) || !sha || !HdHex(sha) || !zip_url ||
        !Format(expected_url, "%s/upscale-v%s.zip", origin, version) || std::strcmp(zip_url, expected_url) != 0 ||
        !cJSON_IsNumber(size) || !(size->valuedouble >= 1.0 && size->valuedouble <= 2147483648.0) ||
        size->valuedouble != double(uint64_t(size->valuedouble)))
        return;
    if (!host_hd.development && host_hd.active[0] && std::strcmp(host_hd.version, version) == 0 &&
        std::strcmp(host_hd.archive_sha, sha) == 0 && HdVerify(host_hd.active)) {
        host_hd.success = 1;
        Copy(host_hd.result_message, "Background pack is up to date and verified.");
        return;
    }
    char folder[kPath], partial[kPath], zip_path[kPath];
    if (!Format(folder, "%s/v%s-%.16s-%s", host_hd.root, version, sha, id) ||
        !Format(partial, "%s/install-%s.partial", host_hd.root, id) ||
        !Format(zip_path, "%s/download-%s.partial.zip", host_hd.root, id))
        return;
    RemoveFolder(partial);
    if (s_ops.mkdir(partial, 0755) != 0) return;
    bool committed = false;
    transfer->file = s_ops.open(zip_path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (transfer->file >= 0) {
        HdShaInit(&transfer->sha);
        transfer->expected = uint64_t(size->valuedouble);
        const bool fetched = HdRequest(zip_url, transfer.get(), id) && !transfer->failed;
        if (!fetched || transfer->written != transfer->expected) {
            Copy(host_hd.result_message, "Download interrupted. Previous pack kept.");
        } else {
            char digest[65];
            HdShaEnd(&transfer->sha, digest);
            if (std::strcmp(digest, sha) != 0) {
                Copy(host_hd.result_message, "Download checksum mismatch. Previous pack kept.");
            } else {
                host_hd.progress = kExtractStart;
                if (!Extract(transfer->file, version, partial)) {
                    Copy(host_hd.result_message, kMsgValidation);
                } else if (Commit(partial, folder, version, sha, &committed)) {
                    Copy(host_hd.result_path, folder);
                    Copy(host_hd.result_version, version);
                    Copy(host_hd.result_sha, sha);
                    host_hd.success = 1;
                    host_hd.result_activate = 1;
                    Copy(host_hd.result_message, host_hd.development
                                                     ? "Installed. Local preview overrides this pack."
                                                     : "Installed. Choose 2x or higher in Graphics.");
                }
            }
        }
        s_ops.close(transfer->file);
    }
    s_ops.unlink(zip_path);
    if (IsFile(partial)) RemoveFolder(partial);
}

int HdWorker(void*) {
    host_hd.success = 0;
    host_hd.result_activate = 0;
    Copy(host_hd.result_message, kMsgDefault);
    if (host_hd.verify_only) {
        host_hd.success = HdVerify(host_hd.active);
        Copy(host_hd.result_message,
             host_hd.success ? "Installed pack verified." : "Verification failed. Download a fresh copy.");
    } else {
        RunDownload();
    }
    if (host_hd.cancel.load() == 1) {
        host_hd.success = 0;
        host_hd.result_activate = 0;
        Copy(host_hd.result_message, kMsgCancelled);
    }
    if (host_hd.success) host_hd.progress = 100;
    host_hd.done = 1;
    return 0;
}

}  // namespace

// ---- SHA-256 ----

namespace {
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
inline uint32_t Rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }
}  // namespace

void HdShaInit(HdSha* s) {
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s->h, kInit, sizeof kInit);
    s->bytes = 0;
    s->used = 0;
}

void HdShaBlock(HdSha* s, const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    s->h[0] += a;
    s->h[1] += b;
    s->h[2] += c;
    s->h[3] += d;
    s->h[4] += e;
    s->h[5] += f;
    s->h[6] += g;
    s->h[7] += h;
}

void HdShaAdd(HdSha* s, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    s->bytes += n;
    if (s->used) {
        const size_t take = std::min<size_t>(n, 64 - s->used);
        std::memcpy(s->block + s->used, p, take);
        s->used += uint32_t(take);
        p += take;
        n -= take;
        if (s->used < 64) return;
        HdShaBlock(s, s->block);
        s->used = 0;
    }
    for (; n >= 64; p += 64, n -= 64) HdShaBlock(s, p);
    std::memcpy(s->block, p, n);
    s->used = uint32_t(n);
}

void HdShaEnd(HdSha* s, char hex[65]) {
    const uint64_t bits = s->bytes * 8;
    s->block[s->used++] = 0x80;
    if (s->used > 56) {
        std::memset(s->block + s->used, 0, 64 - s->used);
        HdShaBlock(s, s->block);
        s->used = 0;
    }
    std::memset(s->block + s->used, 0, 56 - s->used);
    for (int i = 0; i < 8; ++i) s->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    HdShaBlock(s, s->block);
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", s->h[i]);
}

// ---- names, hashes, verification ----

int HdHex(const char* text) {
    if (!text) return 0;
    for (int i = 0; i < 64; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return text[64] == '\0';
}

int HdName(const char* name) {
    if (!name) return 0;
    if (!std::strcmp(name, "manifest.json") || !std::strcmp(name, "title.webp") || !std::strcmp(name, "title.png"))
        return 1;
    for (int i = 0; i < 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    // The matte is the one the atlas loader reads beside "<key>.webp":
    // "<key>-matte.bin".
    for (const char* suffix : {".webp", ".png", ".ref.png", "-wide.bin", "-under.bin", "-matte.bin"}) {
        if (!std::strcmp(name + 16, suffix)) return 1;
    }
    return 0;
}

int HdHashFile(const char* path, char hex[65]) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    HdSha sha;
    HdShaInit(&sha);
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kHashPiece]);
    bool ok = false;
    for (;;) {
        if (Cancelled()) break;
        const ssize_t r = ::read(fd, piece.get(), kHashPiece);
        if (r < 0) break;
        if (r == 0) {
            ok = true;
            break;
        }
        HdShaAdd(&sha, piece.get(), size_t(r));
    }
    ::close(fd);
    if (!ok) return 0;
    HdShaEnd(&sha, hex);
    return 1;
}

int HdVerify(const char* folder) {
    char path[kPath];
    std::string text;
    if (!folder || !Format(path, "%s/manifest.json", folder) || !ReadSmall(path, kMaxManifest + 1, &text)) return 0;
    cJSON* manifest = cJSON_ParseWithLength(text.data(), text.size());
    if (!manifest) return 0;
    HdFileList list;
    const bool listed = HdFiles(manifest, &list);
    cJSON_Delete(manifest);
    if (!listed) return 0;
    const size_t count = list.files.size();
    for (size_t k = 0; k < count; ++k) {
        if (Cancelled()) return 0;
        char hex[65];
        if (!Format(path, "%s/%s", folder, list.files[k].first.c_str()) || !HdHashFile(path, hex) ||
            list.files[k].second != hex)
            return 0;
        host_hd.progress = int(97 + 2 * k / count);
    }
    return 1;
}

// ---- the interface ----

void Host_SetHdFileOpsForTest(const HostHdFileOps* ops) { s_ops = ops ? *ops : kSystemOps; }
void Host_SetHdCommitHookForTest(void (*hook)()) { s_commitHook = hook; }

void Host_HdInit() {
    // A running worker owns the state until its result is collected.
    if (host_hd.thread) return;
    s_ready = false;
    host_hd.root[0] = host_hd.active[0] = host_hd.version[0] = host_hd.archive_sha[0] = '\0';
    host_hd.enabled = host_hd.development = 0;
    const char* file = host_options.user_file;
    const char* slash = std::strrchr(file, '/');
    // The folder is made when a download needs it: a run that never asks
    // for a pack leaves the configuration home as it was.
    if (slash && slash != file && Format(host_hd.root, "%.*s/mods/upscale", int(slash - file), file)) s_ready = true;
    if (!s_ready) return;
    struct stat st;
    if (stat(host_hd.root, &st) == 0 && S_ISDIR(st.st_mode)) {
        SweepPartials();
        ReadActive();
    }
    const char* preview = std::getenv("VN_HD_BACKGROUNDS");
    if (preview && *preview && Copy(host_hd.active, preview)) {
        host_hd.enabled = 1;
        host_hd.development = 1;
    } else {
        SetFolderVariable();
    }
    Lumo_GpuSetSpriteAtlasesEnabled(host_hd.enabled);
    if (!s_curl) s_curl = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void Host_HdPoll() {
    if (!host_hd.thread) return;
    SDL_WaitThread(host_hd.thread, nullptr);
    host_hd.thread = nullptr;
    host_hd.done = 0;
    host_hd.busy = 0;
    Copy(host_hd.message, host_hd.result_message);
    if (!host_hd.success || !host_hd.result_activate) return;
    Copy(host_hd.active, host_hd.result_path);
    Copy(host_hd.version, host_hd.result_version);
    Copy(host_hd.archive_sha, host_hd.result_sha);
    host_hd.enabled = 1;
    host_options.hd_backgrounds = 1;
    if (!host_hd.development) {
        SetFolderVariable();
        Lumo_GpuSetSpriteAtlasesEnabled(host_hd.enabled);
    } else {
        Lumo_GpuSetSpriteAtlasesEnabled(1);
    }
    RefreshPictures();
    if (host_options.user_file[0]) Host_SaveOptions();
}

void Host_HdAction(int row) {
    if (host_hd.thread && host_hd.done.load()) Host_HdPoll();
    if (host_hd.busy.load()) {
        int expected = 0;
        if (row == 1) host_hd.cancel.compare_exchange_strong(expected, 1);
        return;
    }
    if (row == 0) {
        if (!host_hd.active[0]) {
            SetMessage("Download the background pack first.");
            return;
        }
        host_hd.enabled = !host_hd.enabled;
        host_options.hd_backgrounds = host_hd.enabled;
        SetFolderVariable();
        Lumo_GpuSetSpriteAtlasesEnabled(host_hd.enabled);
        RefreshPictures();
        SetMessage(host_options.scale >= 2 ? "Background setting applied." : "Choose 2x or higher in Graphics for HD.");
        return;
    }
    if (row != 1 && row != 2) return;
    host_hd.success = 0;
    if (row == 1) {
        SetMessage("Checking latest background pack...");
        host_hd.verify_only = 0;
    } else if (host_hd.development) {
        SetMessage("Local preview: integrity checks are disabled.");
        return;
    } else if (!host_hd.active[0]) {
        SetMessage("No installed background pack to verify.");
        return;
    } else {
        SetMessage("Verifying installed files...");
        host_hd.verify_only = 1;
    }
    // Without a pack folder there is nowhere to install or verify.
    if (!s_ready || !MakeFolders(host_hd.root)) {
        SetMessage("Could not start download.");
        return;
    }
    host_hd.cancel = 0;
    host_hd.done = 0;
    host_hd.progress = 0;
    host_hd.busy = 1;
    host_hd.thread = SDL_CreateThread(HdWorker, "HD backgrounds", nullptr);
    if (!host_hd.thread) {
        host_hd.busy = 0;
        SetMessage("Could not start download.");
    }
}

void Host_HdStop() {
    if (host_hd.thread) {
        int expected = 0;
        host_hd.cancel.compare_exchange_strong(expected, 1);
        SDL_WaitThread(host_hd.thread, nullptr);
        host_hd.thread = nullptr;
        host_hd.done = 0;
        host_hd.busy = 0;
    }
    if (s_curl) {
        curl_global_cleanup();
        s_curl = false;
    }
}
