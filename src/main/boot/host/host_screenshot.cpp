// Screenshots of background problems: the capture and the panel's modal run,
// the PNG and JSON files, and their upload as a multipart form on a worker
// thread. The address may carry an access token, so it is never printed.
#include "boot/host/host_screenshot.h"

#include <SDL2/SDL.h>
#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/field/game_state.h"
#include "boot/host/crash_describe.h"
#include "boot/host/crash_report.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_settings.h"
#include "field/harness.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/video.h"
#include "render/hd_background.h"

namespace {

// The PNG's rows go through zlib: the game waits for the encoding, and
// zlib's deflate is several times faster than the writer's own.
unsigned char* ZlibCompress(unsigned char* data, int length, int* out_length, int) {
    // compressBound gives the worst case for this length, so compress2 cannot run out of room for
    // valid input. The unnamed last parameter is the writer's quality setting, which is ignored in
    // favour of the fixed level 6.
    uLongf size = compressBound(uLong(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr) return nullptr;
    if (compress2(out, &size, data, uLong(length), 6) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_length = int(size);
    // The buffer passes to the PNG writer, which releases it with free unless told otherwise, so
    // it has to come from malloc.
    return out;
}

}  // namespace

// The writer takes up this macro only if it is defined before the header is included, and
// ZlibCompress must already be declared by then. The static setting keeps the writer's functions
// private to this source, so another copy in the program cannot clash at link time.
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// The single upload job, filled by Host_SaveAndUploadScreenshot and read by the worker thread.
// There is no lock: the rule is to join the previous worker before any field is written again. A
// null thread means there is nothing to join.
HostScreenshotUpload host_screenshot_upload;

// Indexed by the panel's tag_index through TagName. The order matters, and the texts themselves
// end up in the JSON and the upload message.
const char* const kScreenshotTagNames[kScreenshotTagCount] = {
    "None",           "Background hallucination", "Lighting / tint issue", "Widescreen seam / edge",
    "Depth / mask layering", "Missing / wrong tile",     "Geometry / alignment",
};

namespace {

constexpr char kBuildId[] = "desktop";

// Gives UTC, which the "Z" at the end of the JSON timestamp relies on. False sends the caller to a
// name made from the tick count.
bool SystemClock(std::tm* utc) {
    const std::time_t now = std::time(nullptr);
    return now != std::time_t(-1) && gmtime_r(&now, utc) != nullptr;
}

HostScreenshotClockFn s_clock = SystemClock;
// Atomic because the worker thread adds to it while another thread may be reading the count.
std::atomic<int> s_requests{0};

// Formats into a fixed buffer; false when the text did not fit.
template <size_t N>
__attribute__((format(printf, 2, 3))) bool Format(char (&out)[N], const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(out, N, fmt, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without its terminator. With N = 4096 a
    // result of 4095 just fits, while 4096 means the last character was cut.
    return n >= 0 && size_t(n) < N;
}

// Out-of-range indexes are clamped rather than refused: -1 gives "None" and anything past the end
// gives the last name, so a report always has a tag.
const char* TagName(int index) {
    if (index < 0) index = 0;
    if (index >= kScreenshotTagCount) index = kScreenshotTagCount - 1;
    return kScreenshotTagNames[index];
}

// A named pack version wins over the development flag, so "local-preview" appears only when the
// version text is empty.
const char* PackVersion() {
    if (host_hd.version[0] != '\0') return host_hd.version;
    if (host_hd.development) return "local-preview";
    return "none";
}

// Sixteen digits and the terminator fill the 17 bytes exactly: 0x1a2b becomes "0000000000001a2b".
// Keys are stored as text because a JSON number held as a double loses digits above 2^53.
void Hex(char (&out)[17], uint64_t value) { std::snprintf(out, sizeof out, "%016llx", (unsigned long long)value); }

// "%.*s/screenshots" over the options file's folder, or "screenshots".
bool Folder(char (&out)[4096]) {
    // For "/data/vn/options.ini" the last slash is at offset 8, so "/data/vn" is kept and the
    // result is "/data/vn/screenshots". A bare file name gives a folder relative to the working
    // directory.
    const char* file = host_options.user_file;
    const char* slash = std::strrchr(file, '/');
    if (slash == nullptr) return Format(out, "screenshots");
    return Format(out, "%.*s/screenshots", int(slash - file), file);
}

// write may take only part of the data, so the loop moves on by what was accepted. An interrupted
// call is retried, and a result of 0 counts as failure because retrying it could loop forever.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Writes a file that did not exist; false leaves no file behind.
bool WriteNew(int fd, const char* path, const void* data, size_t size) {
    const bool ok = WriteAll(fd, data, size);
    // close stands first in the test so that the descriptor is released even after a failed write.
    // Its own result counts too, since some file systems report a write error only on closing.
    // Callers must not use or close fd afterwards.
    if (close(fd) != 0 || !ok) {
        unlink(path);
        return false;
    }
    return true;
}

// Returns a tree the caller must release with cJSON_Delete, or null when the root or one of its
// three sections cannot be made. The background comes from info, taken before the panel opened,
// while the game and graphics values are read now.
cJSON* BuildJson(const HostOverlayState* state, const VnBackgroundInfo* info, int room, const char* stamp,
                 const char* png_name) {
    cJSON* root = cJSON_CreateObject();
    if (root == nullptr) return nullptr;
    char hex[17];
    cJSON_AddStringToObject(root, "version", kCrashVersion);
    cJSON_AddStringToObject(root, "build_id", kBuildId);
    cJSON_AddStringToObject(root, "timestamp_utc", stamp);
    cJSON_AddStringToObject(root, "screenshot_file", png_name);
    cJSON_AddStringToObject(root, "issue_tag", TagName(state->tag_index));
    cJSON_AddStringToObject(root, "note", state->note);

    cJSON* bg = cJSON_AddObjectToObject(root, "background");
    if (bg != nullptr) {
        Hex(hex, info->geometry_key);
        cJSON_AddStringToObject(bg, "hd_geometry_key", hex);
        cJSON_AddNumberToObject(bg, "active_group", double(info->active_group));
        Hex(hex, info->widescreen_key);
        cJSON_AddStringToObject(bg, "widescreen_key", hex);
        cJSON* keys = cJSON_AddArrayToObject(bg, "active_entry_keys");
        // At most 16 keys are listed: a count of 20 writes the first 16. total_entries comes from
        // a field of its own and is not capped.
        const unsigned count = info->active_entry_count < 16 ? info->active_entry_count : 16;
        for (unsigned i = 0; keys != nullptr && i < count; ++i) {
            Hex(hex, info->active_entry_keys[i]);
            // The array takes ownership of the new string, so it is freed together with the root.
            cJSON_AddItemToArray(keys, cJSON_CreateString(hex));
        }
        cJSON_AddNumberToObject(bg, "total_entries", double(info->total_entry_count));
        cJSON_AddNumberToObject(bg, "disp_x", double(info->disp_x));
        cJSON_AddNumberToObject(bg, "disp_y", double(info->disp_y));
        cJSON_AddBoolToObject(bg, "hd_enabled", info->hd_enabled != 0);
        cJSON_AddStringToObject(bg, "hd_pack_version", PackVersion());
    }

    cJSON* game = cJSON_AddObjectToObject(root, "game");
    if (game != nullptr) {
        char token[16];
        std::snprintf(token, sizeof token, "0x%08X", unsigned(g_SceneDispatchToken));
        cJSON_AddNumberToObject(game, "room", double(room));
        cJSON_AddStringToObject(game, "scene_token", token);
        cJSON_AddNumberToObject(game, "story_day", double(g_GameState.current_story_day));
        cJSON_AddBoolToObject(game, "in_battle", (g_GameStateBlock.flags & 0x2u) != 0);
        cJSON_AddNumberToObject(game, "disc", double(g_GameState.display_list_modes));
        cJSON_AddNumberToObject(game, "vblank", double(g_BootHostVBlankCount));
    }

    cJSON* gfx = cJSON_AddObjectToObject(root, "graphics");
    if (gfx != nullptr) {
        const HostOptions& o = host_options;
        cJSON_AddNumberToObject(gfx, "internal_resolution", double(o.scale));
        cJSON_AddBoolToObject(gfx, "widescreen", o.widescreen != 0);
        cJSON_AddBoolToObject(gfx, "hd_backgrounds", o.hd_backgrounds != 0);
        cJSON_AddBoolToObject(gfx, "geometry_correction", o.geometry_correction != 0);
        cJSON_AddBoolToObject(gfx, "antialiasing", o.antialiasing != 0);
        cJSON_AddBoolToObject(gfx, "model_filtering", o.model_filtering != 0);
        cJSON_AddBoolToObject(gfx, "frame_interpolation", o.frame_interpolation != 0);
        cJSON_AddBoolToObject(gfx, "dynamic_lighting", o.dynamic_lighting != 0);
        cJSON_AddBoolToObject(gfx, "effect_geometry_correction", o.effect_geometry_correction != 0);
    }
    // A report lacking a whole section is refused. Deleting the root also frees the sections that
    // were attached to it.
    if (bg == nullptr || game == nullptr || gfx == nullptr) {
        cJSON_Delete(root);
        return nullptr;
    }
    return root;
}

// The length is passed because the host is a slice of a longer address, with no terminator at its
// end. Names are not looked up: only the spellings tested here count as this computer.
bool IsLoopbackHost(const char* host, size_t length) {
    if (length == 9 && strncasecmp(host, "localhost", 9) == 0) return true;
    if (length == 5 && std::strncmp(host, "[::1]", 5) == 0) return true;
    // 127.0.0.0/8 written as four decimal numbers.
    static const char kPrefix[] = "127.";
    if (length < sizeof kPrefix - 1 || std::strncmp(host, kPrefix, sizeof kPrefix - 1) != 0) return false;
    int dots = 0, digits = 0;
    for (size_t i = 0; i < length; ++i) {
        if (host[i] == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (host[i] >= '0' && host[i] <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

int UploadThread(void* job) { return Host_ScreenshotUploadWorker(static_cast<HostScreenshotUpload*>(job)); }

}  // namespace

// Null puts the system clock back, so s_clock can always be called without a check.
void Host_SetScreenshotClockForTest(HostScreenshotClockFn clock) { s_clock = clock != nullptr ? clock : SystemClock; }

int Host_ScreenshotRequestsForTest() { return s_requests.load(); }

// Reporting every byte as handled lets the transfer go on, as libcurl treats a smaller count as a
// write error. Without such a function libcurl would write the reply to standard output.
size_t Host_DiscardCurlWrite(char*, size_t size, size_t count, void*) { return size * count; }

// The environment variable overrides the option, and one that is set but empty counts as unset.
// The text belongs to the environment or the options, so the caller copies it before a thread uses
// it.
const char* Host_ScreenshotUploadUrl() {
    const char* env = std::getenv("VN_SCREENSHOT_UPLOAD_URL");
    if (env != nullptr && env[0] != '\0') return env;
    return host_options.screenshot_upload_url;
}

int Host_ScreenshotUploadAllowed(const char* url) {
    // The bare scheme with nothing after it is refused: url[8] is then the terminator.
    if (strncasecmp(url, "https://", 8) == 0) return url[8] != '\0';
    if (strncasecmp(url, "http://", 7) != 0) return 0;
    const char* authority = url + 7;
    // The authority stops at the path, query or fragment, so an "@" or ":" further on cannot be
    // mistaken for part of the host.
    const size_t end = std::strcspn(authority, "/?#");
    // A user part ("name:secret@") comes before the host.
    const char* host = authority;
    // The last "@" decides where the host starts. In "name@localhost:8080" it is at offset 4,
    // leaving "localhost:8080"; the port is then cut at the colon, and nine characters reach
    // IsLoopbackHost.
    for (size_t i = 0; i < end; ++i)
        if (authority[i] == '@') host = authority + i + 1;
    size_t length = size_t(authority + end - host);
    // A bracketed IPv6 host has colons of its own, so its end is found by the bracket and not by
    // the first colon. "[::1]:8080" gives length 5, brackets included, which is the form
    // IsLoopbackHost compares.
    if (host[0] == '[') {
        const char* close = static_cast<const char*>(std::memchr(host, ']', length));
        if (close == nullptr) return 0;
        length = size_t(close - host) + 1;
    } else {
        const char* colon = static_cast<const char*>(std::memchr(host, ':', length));
        if (colon != nullptr) length = size_t(colon - host);
    }
    return IsLoopbackHost(host, length) ? 1 : 0;
}

unsigned char* Host_EncodeScreenshotPng(const uint8_t* rgb, int width, int height, int* size) {
    // The width limit keeps the row stride, width * 3, within an int; the largest width let
    // through is 715827882. Rows are expected tightly packed at three bytes a pixel, and the
    // result is released with free.
    if (rgb == nullptr || width <= 0 || height <= 0 || width > INT32_MAX / 3) return nullptr;
    return stbi_write_png_to_mem(rgb, width * 3, width, height, 3, size);
}

// Blocks until the worker has finished, which the transfer's time limit keeps to roughly 30
// seconds. SDL_WaitThread may be used only once on a thread, so the pointer is cleared and a
// repeated call does nothing.
void Host_JoinScreenshotUpload() {
    if (host_screenshot_upload.thread == nullptr) return;
    SDL_WaitThread(host_screenshot_upload.thread, nullptr);
    host_screenshot_upload.thread = nullptr;
}

// Returns 1 once both files are on disk, whatever becomes of the upload, which reports its own
// result on stderr later. The picture is encoded before any file is created, so a failed encoding
// leaves nothing behind.
int Host_SaveAndUploadScreenshot(const HostOverlayState* state, const uint8_t* rgb, int width, int height,
                                 const VnBackgroundInfo* info, int room) {
    if (rgb == nullptr || width <= 0 || height <= 0) return 0;

    char folder[4096];
    if (!Folder(folder)) return 0;
    // The result is not checked because the folder usually exists already. A real failure shows
    // when the PNG is opened, with an error other than EEXIST, and ends the search for a name.
    mkdir(folder, 0755);

    char stamp[32], iso[32];
    std::tm utc{};
    if (s_clock(&utc)) {
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    } else {
        std::snprintf(stamp, sizeof stamp, "ticks-%llu", (unsigned long long)SDL_GetTicks64());
        // Both buffers are 32 bytes, so the whole array can be copied. The JSON then carries the
        // same "ticks-" text as the file name instead of a time.
        std::memcpy(iso, stamp, sizeof iso);
    }
    char base[160];
    // A negative room means none is known and the name says "scene" instead. Room 7 is written as
    // "room007" so that names sort evenly.
    if (room >= 0) {
        std::snprintf(base, sizeof base, "screenshot-%s-room%03d-%016llx", stamp, room,
                      (unsigned long long)info->geometry_key);
    } else {
        std::snprintf(base, sizeof base, "screenshot-%s-scene-%016llx", stamp, (unsigned long long)info->geometry_key);
    }

    int png_size = 0;
    unsigned char* png = Host_EncodeScreenshotPng(rgb, width, height, &png_size);
    if (png == nullptr) return 0;

    // Names are made to the second: a second shot in the same second of the
    // same room and background gets "-2", "-3" rather than replacing the
    // first pair. Both files are created only where no file is.
    char png_path[4096], json_path[4096];
    int png_fd = -1, json_fd = -1;
    // Each pass ends with both files open or with neither, so testing json_fd is enough to stop.
    // The first try has no suffix and the last is "-999".
    for (int n = 1; n < 1000 && json_fd < 0; ++n) {
        char suffix[8] = "";
        if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
        if (!Format(png_path, "%s/%s%s.png", folder, base, suffix) ||
            !Format(json_path, "%s/%s%s.json", folder, base, suffix)) {
            std::free(png);
            return 0;
        }
        // O_EXCL makes the check and the creation one step, so a file that appears in between is
        // never overwritten.
        png_fd = open(png_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (png_fd < 0) {
            // Only a taken name is worth another number. Other errors, such as a missing folder,
            // would come back for every suffix.
            if (errno == EEXIST) continue;
            break;
        }
        json_fd = open(json_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The PNG name was free but the JSON name was not available. The still empty PNG is
        // removed so that a pair always shares one suffix.
        if (json_fd < 0) {
            close(png_fd);
            unlink(png_path);
            png_fd = -1;
            if (errno == EEXIST) continue;
            break;
        }
    }
    if (png_fd < 0 || json_fd < 0) {
        std::free(png);
        return 0;
    }
    const bool png_ok = WriteNew(png_fd, png_path, png, size_t(png_size));
    std::free(png);
    // WriteNew has already closed and removed the PNG; the JSON file is still open and empty, so
    // it is cleaned up here.
    if (!png_ok) {
        close(json_fd);
        unlink(json_path);
        return 0;
    }

    const char* slash = std::strrchr(png_path, '/');
    // The JSON stores the bare file name, so the pair can be moved to another folder without
    // breaking the reference.
    cJSON* json = BuildJson(state, info, room, iso, slash != nullptr ? slash + 1 : png_path);
    char* text = json != nullptr ? cJSON_Print(json) : nullptr;
    cJSON_Delete(json);
    const bool json_ok = text != nullptr && WriteNew(json_fd, json_path, text, std::strlen(text));
    // Without text WriteNew was never called, so json_fd is still open here. In the other case
    // WriteNew has closed it, and closing it again could hit an unrelated file.
    if (text == nullptr) {
        close(json_fd);
        unlink(json_path);
    }
    cJSON_free(text);
    if (!json_ok) return 0;

    std::fprintf(stderr, "Screenshot saved: %s (metadata: %s)\n", png_path, json_path);

    const char* url = Host_ScreenshotUploadUrl();
    if (url[0] == '\0' || !host_options.screenshot_auto_upload) return 1;

    // The previous worker may still be reading the shared job, so it is joined before the fields
    // change. A second screenshot can therefore wait here for a slow upload.
    Host_JoinScreenshotUpload();
    HostScreenshotUpload& job = host_screenshot_upload;
    char key[17], wide[17];
    Hex(key, info->geometry_key);
    Hex(wide, info->widescreen_key);
    std::snprintf(job.url, sizeof job.url, "%s", url);
    // The worker outlives these local arrays and needs its own copies. The amount copied is the
    // job's array size, so those arrays must not grow beyond the 4096 bytes of the locals.
    std::memcpy(job.png_path, png_path, sizeof job.png_path);
    std::memcpy(job.json_path, json_path, sizeof job.json_path);
    std::snprintf(job.summary, sizeof job.summary,
                  "**[%s]** %s\nRoom: `%d` | BG: `%s` (group `%u`, wide `%s`) | Pack: `%s`",
                  TagName(state->tag_index), state->note[0] != '\0' ? state->note : "(no note)", room, key,
                  info->active_group, wide, PackVersion());
    job.thread = SDL_CreateThread(UploadThread, "screenshot-upload", &job);
    if (job.thread == nullptr)
        std::fputs("Screenshot upload failed: no thread could be started; the local files were kept.\n", stderr);
    return 1;
}

// An empty reason means success so far: each stage runs only while it is empty, and the last lines
// print the outcome. The return value is always 0, so stderr is the only place a failure shows.
int Host_ScreenshotUploadWorker(HostScreenshotUpload* job) {
    char reason[96] = "";
    if (job->url[0] == '\0') {
        std::snprintf(reason, sizeof reason, "no address");
    } else if (!Host_ScreenshotUploadAllowed(job->url)) {
        std::snprintf(reason, sizeof reason, "the address must use https, or http to this computer");
    }
    CURL* curl = reason[0] == '\0' ? curl_easy_init() : nullptr;
    if (reason[0] == '\0' && curl == nullptr) std::snprintf(reason, sizeof reason, "no web client");
    curl_mime* form = nullptr;
    cJSON* payload = nullptr;
    char* payload_text = nullptr;
    if (curl != nullptr) {
        payload = cJSON_CreateObject();
        if (payload != nullptr) cJSON_AddStringToObject(payload, "content", job->summary);
        // Going through cJSON escapes quotes and line breaks in the player's note. If this fails,
        // "{}" is sent and the two files still go out.
        payload_text = payload != nullptr ? cJSON_PrintUnformatted(payload) : nullptr;
        form = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "payload_json");
        curl_mime_data(part, payload_text != nullptr ? payload_text : "{}", CURL_ZERO_TERMINATED);
        curl_mime_type(part, "application/json");
        part = curl_mime_addpart(form);
        curl_mime_name(part, "files[0]");
        // libcurl reads the file during the transfer, not here, so both files must stay in place
        // until curl_easy_perform returns.
        curl_mime_filedata(part, job->png_path);
        curl_mime_type(part, "image/png");
        part = curl_mime_addpart(form);
        curl_mime_name(part, "files[1]");
        curl_mime_filedata(part, job->json_path);
        curl_mime_type(part, "application/json");

        char agent[256];
        std::snprintf(agent, sizeof agent, "VorlaneNyra/%s (%s; build %s)", kCrashVersion, SDL_GetPlatform(),
                      kBuildId);
        curl_easy_setopt(curl, CURLOPT_URL, job->url);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent);
        // Plain http was let through above only for this computer.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, strncasecmp(job->url, "https://", 8) == 0 ? "https" : "http");
        // Ten seconds to connect and thirty for the whole transfer. These limits also bound how
        // long Host_JoinScreenshotUpload can block.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // Keeps libcurl from using signals for its timeouts, which is needed when it runs outside
        // the main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Host_DiscardCurlWrite);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        // Counted before the transfer, so a failed request is included but an address refused
        // above is not.
        s_requests.fetch_add(1);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The transfer result is looked at first because the status can still be 0 when no reply
        // came. Redirects are not followed by default, so a 302 ends up as "HTTP 302".
        if (result != CURLE_OK) {
            // libcurl's fixed texts name no address.
            std::snprintf(reason, sizeof reason, "%s", curl_easy_strerror(result));
        } else if (status < 200 || status > 299) {
            std::snprintf(reason, sizeof reason, "HTTP %ld", status);
        }
    }
    curl_mime_free(form);
    if (curl != nullptr) curl_easy_cleanup(curl);
    cJSON_free(payload_text);
    cJSON_Delete(payload);

    if (reason[0] == '\0') {
        std::fputs("Screenshot uploaded.\n", stderr);
    } else {
        std::fprintf(stderr, "Screenshot upload failed (%s); the local files were kept.\n", reason);
    }
    return 0;
}

void Host_TakeScreenshot(SDL_Window* window) {
    int width = 0, height = 0;
    // The sources are tried in order: the rendered frame, the captured frame, then a black 16 by
    // 16 picture of 768 bytes, so the background data can be reported even without an image. All
    // of this happens before the panel opens, which keeps the panel out of the shot.
    unsigned char* rgb = Lumo_VideoAllocRenderedFrame(&width, &height);
    if (rgb == nullptr || width <= 0 || height <= 0) {
        std::free(rgb);
        rgb = Lumo_VideoAllocCapturedFrame(&width, &height);
    }
    if (rgb == nullptr || width <= 0 || height <= 0) {
        std::free(rgb);
        width = height = 16;
        rgb = static_cast<unsigned char*>(std::calloc(size_t(width) * size_t(height), 3));
        if (rgb == nullptr) return;
    }
    VnBackgroundInfo info{};
    Render_GetBackgroundInfo(&info);
    // All panels share one state record, and starting here would wipe the one that is open.
    if (s_overlayState.lumo_open) {
        std::free(rgb);
        return;
    }

    const int room = Host_CrashRoom();
    const HostSettingsCalls& calls = Host_SettingsCalls();
    SDL_GLContext context = Host_OverlayContext();
    const bool gpu = window != nullptr && context != nullptr;
    SDL_Window* own = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!gpu) {
        own = SDL_CreateWindow("Vorlane Nyra - Save Screenshot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 680,
                               620, SDL_WINDOW_ALLOW_HIGHDPI);
        renderer = own != nullptr ? SDL_CreateRenderer(own, -1, 0) : nullptr;
        if (renderer == nullptr) {
            if (own != nullptr) SDL_DestroyWindow(own);
            std::free(rgb);
            return;
        }
        // The new window's own show and focus events are not the player's.
        SDL_PumpEvents();
        // The pump before this brings the pending events into the queue; without it they would
        // arrive after the flush and reach the panel.
        SDL_FlushEvents(SDL_WINDOWEVENT, SDL_SYSWMEVENT);
    }

    calls.pause_clock(1);
    // Remembered so that audio which was already paused stays paused when the panel closes.
    const int audio_was_paused = calls.audio_is_paused();
    calls.audio_pause();
    Host_ResetSpeedHold();
    SDL_StartTextInput();

    s_overlayState = HostOverlayState{};
    s_overlayState.lumo_open = 1;
    s_overlayState.row = 1;
    s_overlayState.dirty = 1;
    s_overlayState.screenshot = 1;
    char* summary = s_overlayState.bg_summary;
    const size_t size = sizeof s_overlayState.bg_summary;
    const unsigned token = unsigned(g_SceneDispatchToken);
    // A zero geometry key means there is no background to name, so the scene token stands in for
    // it. The room is shown whenever it is known.
    if (room >= 0 && info.geometry_key != 0) {
        std::snprintf(summary, size, "Room %d   BG: %016llx   Group: %u", room, (unsigned long long)info.geometry_key,
                      info.active_group);
    } else if (room >= 0) {
        std::snprintf(summary, size, "Room %d   Scene: 0x%08X", room, token);
    } else if (info.geometry_key != 0) {
        std::snprintf(summary, size, "BG: %016llx   Group: %u", (unsigned long long)info.geometry_key,
                      info.active_group);
    } else {
        std::snprintf(summary, size, "Scene: 0x%08X", token);
    }

    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    // Runs until handling an event clears lumo_open. With the fallback window the loop fetches
    // events itself, waiting at most 20 milliseconds so that painting goes on while the player is
    // idle.
    while (s_overlayState.lumo_open) {
        if (gpu) {
            Host_OverlayRefreshGPU(window, context);
            Lumo_VideoVSync(0);
        } else {
            Host_OverlayRenderFallback(renderer, own, &s_overlayState, &texture, &texture_w, &texture_h);
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 20)) Host_ProcessSettingsEvent(&s_overlayState, &event, window, own);
        }
    }

    SDL_StopTextInput();
    // The answer is read from a copy: the live record is cleared first so
    // that nothing still thinks the panel is open while the files are written.
    const HostOverlayState answer = s_overlayState;
    s_overlayState = HostOverlayState{};
    if (answer.save_shot) {
        Host_SaveAndUploadScreenshot(&answer, rgb, width, height, &info, room);
        // The options keep the auto-upload choice.
        if (host_options.enabled && host_options.user_file[0] != '\0') calls.save_options();
    }

    std::free(rgb);
    // The texture goes before the renderer that made it, and the renderer before its window, since
    // destroying a renderer also frees its textures.
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (own != nullptr) SDL_DestroyWindow(own);
    // Keys held as the panel closes must not reach the game.
    calls.ignore_held_keys();
    calls.pause_clock(0);
    if (!audio_was_paused) calls.audio_unpause();
    // A quit request made during the panel is passed on only now, after the clock and audio are
    // restored and the files are written.
    if (answer.quit) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        Lumo_PushEvent_SDL3(&event);
    }
}
