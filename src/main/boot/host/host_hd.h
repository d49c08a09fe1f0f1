// Optional HD background packs: the worker that downloads and verifies them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Thread;

// The pack state. The game thread and the worker share the atomics; the
// worker writes the result fields before it sets `done`, and the game thread
// reads them only after seeing `done` and joining the worker.
struct HostHdState {
    std::atomic<int> busy{0};      // from the start of an action until its result is collected
    std::atomic<int> done{0};      // finished; the result waits to be collected
    std::atomic<int> progress{0};  // 0..100
    std::atomic<int> cancel{0};    // 0 none, 1 requested, 2 past the commit point
    int success = 0;               // the last collected action succeeded
    char result_message[180] = {};  // the last collected action's final status text

    SDL_Thread* thread = nullptr;
    char root[4096] = {};        // the pack folder: "<options folder>/mods/upscale"
    char active[4096] = {};      // folder of the active pack ("" when none)
    char version[32] = {};       // version of the active pack
    char archive_sha[65] = {};   // SHA-256 of the active pack's zip
    char message[180] = {};      // status text shown on the Mods page
    char result_path[4096] = {};
    char result_version[32] = {};
    char result_sha[65] = {};
    int enabled = 0;          // HD backgrounds on
    int development = 0;      // a local preview folder overrides the installed pack
    int verify_only = 0;      // the worker verifies instead of downloading
    int result_activate = 0;  // the worker installed a new pack to activate
};

extern HostHdState host_hd;

// The default pack server.
inline constexpr char kHostHdDefaultServer[] = "https://hd.vorlane-nyra.org";

// Reads the installed state at start-up.
void Host_HdInit();
// 0 switch HD backgrounds on or off, 1 download or update (or cancel while
// busy), 2 verify the installed pack.
void Host_HdAction(int row);
// Joins a finished worker and applies its result (only when `done` is 1).
void Host_HdPoll();
// At shutdown: cancels and joins the worker.
void Host_HdStop();

// SHA-256 (FIPS 180-4).
struct HdSha {
    uint32_t h[8];
    uint64_t bytes;
    uint32_t used;
    uint8_t block[64];
};
static_assert(sizeof(HdSha::block) == 64);
void HdShaInit(HdSha* s);
void HdShaBlock(HdSha* s, const uint8_t* block);
void HdShaAdd(HdSha* s, const void* data, size_t n);
// The digest as 64 lowercase hex digits and a zero.
void HdShaEnd(HdSha* s, char hex[65]);

// The target of one web request: a file descriptor (-1: collect in memory).
struct HdTransfer {
    int file;
    char data[16385];
    size_t used;
    uint64_t expected;
    uint64_t written;
    HdSha sha;
    int failed;  // a write to the file failed
};
static_assert(sizeof(HdTransfer::data) == 16385);

// A pack's listed files, name and SHA-256, in manifest order.
struct HdFileList {
    std::vector<std::pair<std::string, std::string>> files;
};

int HdName(const char* name);
int HdHex(const char* text);
// 1 when every listed file of the folder's manifest matches.
int HdVerify(const char* folder);
// 1 with the digest of the file's bytes.
int HdHashFile(const char* path, char hex[65]);

// Test seams. The calls through which the worker changes files, so that a
// test can fail them or stop the process at any one of them (null restores
// the system's own).
struct HostHdFileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*unlink)(const char* path);
    int (*rmdir)(const char* path);
};
void Host_SetHdFileOpsForTest(const HostHdFileOps* ops);
// Called by the worker just past the commit point (null: nothing).
void Host_SetHdCommitHookForTest(void (*hook)());
