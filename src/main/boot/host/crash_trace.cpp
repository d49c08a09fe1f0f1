// What a crash report reads about the process. See crash_trace.h for which
// parts may allocate (install) and which run after a crash (no heap, no
// stdio, no locks of our own).
#include "boot/host/crash_trace.h"

#define UNW_LOCAL_ONLY
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/host/crash_report.h"

namespace {

// Turns raw addresses, thread stacks, memory figures and module lists into the text of a crash
// report. CrashTrace_Prepare loads the executable's symbols and build id, fills the module table
// and installs the stack signal handler; the later calls read that shared state, so it has to run
// first. CrashTrace_CaptureThreads then signals the other threads one at a time and collects their
// frames, and CrashTrace_AppendStacks prints each frame through Crash_AppendAddress, which finds
// the module and then a symbol. The text goes through the CrashText functions, which write into a
// buffer supplied by the caller and cut what does not fit. CrashTrace_Shutdown frees the tables
// and restores the previous signal action, after which CrashTrace_Prepare can load everything
// again.
constexpr const char* kVersion = kCrashVersion;
constexpr size_t kMaxSymbolName = 160;
// Modules past this number are not recorded, so an address inside one of them is reported as
// belonging to no module.
constexpr int kMaxModules = 256;
// An export 16 KiB or more below the address is not printed as a hint, because at that distance it
// probably says nothing about the function that was running.
constexpr uint64_t kNearExport = 0x4000;

// ---------------------------------------------------------------- symbols

struct ExeSymbol {
    // Relative to the load bias, like st_value in the ELF file, so it is compared with an address
    // only after the module's bias has been subtracted.
    uint64_t start;
    uint32_t name;  // offset into g_exe_names
};

// The executable's function symbols, sorted by start (stable, so the later
// one of two equal starts sits later).
ExeSymbol* g_exe_symbols = nullptr;
size_t g_exe_symbol_count = 0;
// The whole string table, allocated with malloc in LoadExeSymbols and kept for as long as
// g_exe_symbols, whose entries hold offsets into it. CrashTrace_Shutdown frees both.
char* g_exe_names = nullptr;
size_t g_exe_names_size = 0;
char g_exe_path[4096];
char g_exe_file[256];
// Two hex digits for each of at most 64 bytes, plus the terminator. ReadBuildId ignores a longer
// id, which keeps its writes inside this array.
char g_build_id[2 * 64 + 1];

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file before
// `size` bytes counts as failure, so a truncated file never yields a partly filled structure that
// looks valid.
bool ReadAt(int fd, void* buf, size_t size, uint64_t at) {
    auto* p = static_cast<char*>(buf);
    while (size) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// Loads .symtab's function symbols (local ones too) from the program file.
void LoadExeSymbols() {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf64_Ehdr eh;
    std::vector<Elf64_Shdr> sh;
    if (ReadAt(fd, &eh, sizeof eh, 0) && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0) {
        sh.resize(eh.e_shnum);
        // An empty list makes the loop below do nothing, so half-read headers are never used.
        if (!ReadAt(fd, sh.data(), sh.size() * sizeof(Elf64_Shdr), eh.e_shoff)) sh.clear();
    }
    for (const Elf64_Shdr& s : sh) {
        // sh_link is the index of the string table that belongs to this symbol table; it is
        // checked here because the next line indexes with it.
        if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr& str = sh[s.sh_link];
        std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
        // The extra byte holds a terminator, so that even a last name without one in the file ends
        // inside the buffer.
        char* names = static_cast<char*>(malloc(str.sh_size + 1));
        if (!names) break;
        if (!ReadAt(fd, syms.data(), syms.size() * sizeof(Elf64_Sym), s.sh_offset) ||
            !ReadAt(fd, names, str.sh_size, str.sh_offset)) {
            free(names);
            break;
        }
        names[str.sh_size] = '\0';
        std::vector<ExeSymbol> funcs;
        for (const Elf64_Sym& y : syms) {
            if (ELF64_ST_TYPE(y.st_info) != STT_FUNC || y.st_shndx == SHN_UNDEF || y.st_value == 0) continue;
            // An offset outside the string table would make the later name lookup read past the
            // buffer, and an empty name would print nothing useful.
            if (y.st_name >= str.sh_size || names[y.st_name] == '\0') continue;
            funcs.push_back({y.st_value, y.st_name});
        }
        std::stable_sort(funcs.begin(), funcs.end(),
                         [](const ExeSymbol& a, const ExeSymbol& b) { return a.start < b.start; });
        // The added byte keeps the request above zero when there are no functions, since malloc(0)
        // may return null and would then look like a failed allocation.
        g_exe_symbols = static_cast<ExeSymbol*>(malloc(funcs.size() * sizeof(ExeSymbol) + 1));
        if (!g_exe_symbols) {
            free(names);
            break;
        }
        std::copy(funcs.begin(), funcs.end(), g_exe_symbols);
        g_exe_symbol_count = funcs.size();
        // Ownership of the names passes to the global here; the error paths above free the buffer
        // themselves.
        g_exe_names = names;
        g_exe_names_size = str.sh_size;
        break;
    }
    close(fd);
}

// The symbol that starts last at or below `offset` (the later one on equal
// starts), or null.
const ExeSymbol* FindExeSymbol(uint64_t offset) {
    size_t lo = 0, hi = g_exe_symbol_count;  // first symbol starting above offset
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (g_exe_symbols[mid].start <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo ? &g_exe_symbols[lo - 1] : nullptr;
}

// ---------------------------------------------------------------- modules

struct Module {
    uint64_t bias;  // load bias: symbol values and offsets are relative to it
    // The address range from the lowest to the highest loaded segment; hi is the first address
    // past it. Gaps between segments count as part of the module.
    uint64_t lo, hi;
    char name[128];
    // dynsym and dynstr point into the module's own mapped memory, not to copies, so they are
    // usable only while the module stays loaded.
    const Elf64_Sym* dynsym;
    const char* dynstr;
    uint32_t dynsym_count;
    bool is_exe;
};

Module g_modules[kMaxModules];
int g_module_count = 0;
// The next free slot while the table is being filled. It is separate from g_module_count so that
// lookups do not see entries still being written.
int g_module_fill = 0;

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Copies at most cap - 1 characters and terminates the result; `cap` must be at least 1.
void CopyCut(char* dst, size_t cap, const char* src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Number of dynamic symbols from the GNU hash table: past the highest bucket
// start, follow its chain to the entry marked last.
uint32_t GnuHashCount(const uint32_t* h) {
    uint32_t nbuckets = h[0], symoffset = h[1], bloom_size = h[2];
    const uint32_t* buckets = h + 4 + bloom_size * 2;  // 64-bit bloom words
    const uint32_t* chain = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < nbuckets; ++i) last = std::max(last, buckets[i]);
    // All buckets are empty, so only the symbols before symoffset, which the hash table leaves
    // out, are known to exist.
    if (last < symoffset) return symoffset;
    while ((chain[last - symoffset] & 1) == 0) ++last;
    return last + 1;
}

// Needs m.lo to be set already, since it is what tells relocated entries from unrelocated ones.
// Without a symbol or string table, or without either hash table, dynsym_count stays 0 and
// NearestExport finds nothing.
void ReadDynamic(Module& m, const dl_phdr_info* info) {
    m.dynsym = nullptr;
    m.dynstr = nullptr;
    m.dynsym_count = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC) continue;
        const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
        uint64_t symtab = 0, strtab = 0, gnu_hash = 0, hash = 0;
        for (; dyn->d_tag != DT_NULL; ++dyn) {
            // The loader relocates these entries in place for most modules
            // but not for the kernel's shared object.
            uint64_t v = dyn->d_un.d_ptr;
            // A value below the module's lowest address cannot be an address inside it, so it is
            // still an offset and gets the bias added. With lo at 0x7FFF1000, an entry of 0x1C8 is
            // moved and one of 0x7FFF11C8 is left alone.
            if (v < m.lo) v += info->dlpi_addr;
            switch (dyn->d_tag) {
            case DT_SYMTAB: symtab = v; break;
            case DT_STRTAB: strtab = v; break;
            case DT_GNU_HASH: gnu_hash = v; break;
            case DT_HASH: hash = v; break;
            default: break;
            }
        }
        if (!symtab || !strtab) return;
        m.dynsym = reinterpret_cast<const Elf64_Sym*>(symtab);
        m.dynstr = reinterpret_cast<const char*>(strtab);
        if (gnu_hash)
            m.dynsym_count = GnuHashCount(reinterpret_cast<const uint32_t*>(gnu_hash));
        else if (hash)
            m.dynsym_count = reinterpret_cast<const uint32_t*>(hash)[1];
        return;
    }
}

// Callback for dl_iterate_phdr, where a nonzero result ends the walk. A full table therefore stops
// it, while an object without loadable segments is passed over and uses no slot.
int RecordModule(dl_phdr_info* info, size_t, void*) {
    if (g_module_fill >= kMaxModules) return 1;
    Module& m = g_modules[g_module_fill];
    uint64_t lo = UINT64_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        lo = std::min<uint64_t>(lo, info->dlpi_addr + ph.p_vaddr);
        hi = std::max<uint64_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (hi == 0) return 0;
    m.bias = info->dlpi_addr;
    m.lo = lo;
    m.hi = hi;
    // The first entry is the program itself, which the loader lists unnamed.
    m.is_exe = g_module_fill == 0;
    const char* name = info->dlpi_name && info->dlpi_name[0] ? BaseName(info->dlpi_name) : "";
    // The name comes from g_exe_file, so CrashTrace_Prepare has to set that before the modules are
    // listed.
    if (m.is_exe) name = g_exe_file;
    CopyCut(m.name, sizeof m.name, name);
    ReadDynamic(m, info);
    ++g_module_fill;
    return 0;
}

const Module* FindModule(uint64_t address) {
    for (int i = 0; i < g_module_count; ++i)
        if (address >= g_modules[i].lo && address < g_modules[i].hi) return &g_modules[i];
    return nullptr;
}

// The exported function that starts last at or below `offset`.
const Elf64_Sym* NearestExport(const Module& m, uint64_t offset) {
    const Elf64_Sym* best = nullptr;
    for (uint32_t i = 0; i < m.dynsym_count; ++i) {
        const Elf64_Sym& y = m.dynsym[i];
        if (ELF64_ST_TYPE(y.st_info) != STT_FUNC || y.st_shndx == SHN_UNDEF || y.st_value == 0) continue;
        if (y.st_value > offset) continue;
        if (!best || y.st_value >= best->st_value) best = &y;
    }
    return best;
}

// Walks the note segments of the first listed object, the program itself. A note is a header, a
// name and a description, the last two padded to 4 bytes: a name of 4 bytes puts the description
// 16 bytes after the start of the note, and a description of 20 bytes gives 40 hex digits. Without
// a matching note the id stays empty.
void ReadBuildId() {
    g_build_id[0] = '\0';
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* n = reinterpret_cast<const ElfW(Nhdr)*>(p);
                    const char* name = p + sizeof *n;
                    const auto* desc = reinterpret_cast<const unsigned char*>(name + ((n->n_namesz + 3) & ~3u));
                    if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
                        n->n_descsz <= 64) {
                        static const char hex[] = "0123456789abcdef";
                        for (uint32_t k = 0; k < n->n_descsz; ++k) {
                            g_build_id[2 * k] = hex[desc[k] >> 4];
                            g_build_id[2 * k + 1] = hex[desc[k] & 15];
                        }
                        g_build_id[2 * n->n_descsz] = '\0';
                        return 1;
                    }
                    p = reinterpret_cast<const char*>(desc) + ((n->n_descsz + 3) & ~3u);
                }
            }
            return 1;  // only the program itself
        },
        nullptr);
}

// ---------------------------------------------------------------- files

// Reads a small file whole into `buf` (NUL-terminated); returns its length
// or -1.
ssize_t ReadSmallFile(const char* path, char* buf, size_t cap) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t len = 0;
    while (len + 1 < cap) {
        ssize_t n = read(fd, buf + len, cap - 1 - len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        len += static_cast<size_t>(n);
    }
    close(fd);
    buf[len] = '\0';
    return static_cast<ssize_t>(len);
}

// The number after "key:" at the start of a line (kB in the kernel's
// files), or -1.
long long FindField(const char* text, const char* key) {
    size_t klen = strlen(key);
    for (const char* line = text; *line;) {
        if (strncmp(line, key, klen) == 0 && line[klen] == ':') {
            const char* p = line + klen + 1;
            while (*p == ' ' || *p == '\t') ++p;
            if (*p < '0' || *p > '9') return -1;
            long long v = 0;
            while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
            return v;
        }
        const char* nl = strchr(line, '\n');
        if (!nl) break;
        line = nl + 1;
    }
    return -1;
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Builds the path with CrashText rather than snprintf, as this runs after a crash. A thread that
// has exited in the meantime gets an empty name. The kernel ends the name with a newline, which is
// cut off.
void ReadThreadName(pid_t tid, char* out, size_t cap) {
    CrashText path;
    char pbuf[64];
    CrashText_Init(&path, pbuf, sizeof pbuf);
    CrashText_Str(&path, "/proc/self/task/");
    CrashText_Dec(&path, static_cast<uint64_t>(tid), 0);
    CrashText_Str(&path, "/comm");
    if (ReadSmallFile(pbuf, out, cap) < 0) out[0] = '\0';
    char* nl = strchr(out, '\n');
    if (nl) *nl = '\0';
}

// ---------------------------------------------------------------- threads

// The stack-capture handshake: the reporter names the wanted thread and its
// slot; the signalled thread unwinds into its own stack, then claims the
// request by swapping the wanted id to 0, copies into the slot and posts.
// A thread answering after its wait ran out finds the request gone (or
// another thread's) and leaves the slots alone.
std::atomic<pid_t> g_want_tid{0};
CrashThread* volatile g_want_slot = nullptr;
sem_t g_answered;
bool g_handler_installed = false;
int g_wait_ms = kCrashThreadWaitMs;
struct sigaction g_previous_action;

// Runs on the interrupted thread. errno is restored because that thread may be between a failed
// call and its check of errno. The frames and their count are written before sem_post, so the
// reporter sees a complete slot once its wait succeeds.
void StackSignalHandler(int, siginfo_t*, void* ctx) {
    int saved_errno = errno;
    pid_t me = CurrentTid();
    if (g_want_tid.load(std::memory_order_acquire) == me) {
        uint64_t frames[kCrashMaxFrames];
        int n = CrashTrace_Unwind(static_cast<const ucontext_t*>(ctx), frames, kCrashMaxFrames);
        pid_t expected = me;
        if (g_want_tid.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
            CrashThread* slot = g_want_slot;
            memcpy(slot->frames, frames, sizeof(uint64_t) * static_cast<size_t>(n));
            slot->frame_count = n;
            sem_post(&g_answered);
        }
    }
    errno = saved_errno;
}

// The deadline is absolute, so a wait restarted after EINTR does not last longer in total, and the
// monotonic clock is unaffected by changes to the system time. For 1500 ms it adds 1 second and
// 500000000 ns; the carry keeps tv_nsec below one billion, which the call requires.
bool WaitAnswer(int ms) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&g_answered, CLOCK_MONOTONIC, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The slot is stored before the thread id, and the release store publishes both, so a handler that
// sees its own id also sees the right slot. The frame count starts at 0 and stays there when the
// thread cannot be signalled or does not answer.
void CaptureOne(CrashThread* slot) {
    slot->frame_count = 0;
    g_want_slot = slot;
    g_want_tid.store(slot->tid, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), slot->tid, CrashTrace_StackSignal()) != 0) {
        // The thread has probably exited since it was listed. The request is withdrawn so that it
        // does not stay open.
        g_want_tid.store(0, std::memory_order_release);
        return;
    }
    if (WaitAnswer(g_wait_ms)) return;
    pid_t expected = slot->tid;
    if (g_want_tid.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;  // never answered
    // It claimed the request just now: its copy is a few hundred bytes away.
    if (!WaitAnswer(g_wait_ms)) slot->frame_count = 0;
}

}  // namespace

// ---------------------------------------------------------------- text

void CrashText_Init(CrashText* t, char* buf, size_t cap) {
    t->data = buf;
    t->cap = cap;
    t->len = 0;
    if (cap) buf[0] = '\0';
}

// Text that does not fit is dropped without notice. len stays at most cap - 1, so the buffer is
// terminated after each append; with a capacity of 0 nothing is written.
void CrashText_StrN(CrashText* t, const char* s, size_t n) {
    if (t->cap == 0) return;
    size_t room = t->cap - 1 - t->len;
    if (n > room) n = room;
    memcpy(t->data + t->len, s, n);
    t->len += n;
    t->data[t->len] = '\0';
}

void CrashText_Str(CrashText* t, const char* s) { CrashText_StrN(t, s, strlen(s)); }

// Digits are filled in from the end of the buffer. For 0x1AF they land at indexes 14 to 16 and n
// is 3, so the text starts at buf + 14. Zero still gives one digit, and `width` pads with zeros up
// to 16 digits without ever cutting the number.
void CrashText_Hex(CrashText* t, uint64_t v, int width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[17];
    int n = 0;
    do {
        buf[16 - n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    while (n < width && n < 16) buf[16 - n++] = '0';
    CrashText_StrN(t, buf + 17 - n, static_cast<size_t>(n));
}

// Pads on the left with spaces, so that columns line up: 42 with width 8 becomes six spaces and
// "42". A number wider than `width` is printed in full.
void CrashText_Dec(CrashText* t, uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[23 - n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width && n < 24) buf[23 - n++] = ' ';
    CrashText_StrN(t, buf + 24 - n, static_cast<size_t>(n));
}

// Divides by 2 to the power unit_shift, rounding to nearest. With 16384000, shift 20 and one
// decimal, the value times ten plus half a unit gives 156, printed as "15.6". The 128-bit product
// keeps the multiplication by ten from overflowing. Any nonzero `decimals` gives one decimal.
void CrashText_Fixed(CrashText* t, uint64_t bytes, int unit_shift, int decimals) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * (decimals ? 10 : 1);
    unsigned __int128 unit = static_cast<unsigned __int128>(1) << unit_shift;
    uint64_t q = static_cast<uint64_t>((scaled + unit / 2) / unit);
    if (!decimals) {
        CrashText_Dec(t, q, 0);
        return;
    }
    CrashText_Dec(t, q / 10, 0);
    CrashText_Str(t, ".");
    CrashText_Dec(t, q % 10, 0);
}

// ---------------------------------------------------------------- interface

int CrashTrace_StackSignal() { return SIGRTMIN + kCrashStackSignalOffset; }

// The symbols and the build id are loaded once, while each call refreshes the module list. When
// false is returned the names and modules are still usable; only the stacks of the other threads
// will be missing.
bool CrashTrace_Prepare() {
    if (g_exe_symbols == nullptr && g_exe_path[0] == '\0') {
        ssize_t n = readlink("/proc/self/exe", g_exe_path, sizeof g_exe_path - 1);
        // readlink does not terminate its result, hence the byte kept free above; a failure leaves
        // an empty path.
        g_exe_path[n > 0 ? n : 0] = '\0';
        CopyCut(g_exe_file, sizeof g_exe_file, BaseName(g_exe_path));
        LoadExeSymbols();
        ReadBuildId();
    }
    CrashTrace_RefreshModules();
    if (g_handler_installed) return true;
    if (sem_init(&g_answered, 0, 0) != 0) return false;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = StackSignalHandler;
    // SA_SIGINFO passes the register context that the unwinder starts from. SA_RESTART lets many
    // interrupted system calls continue instead of failing with EINTR, and SA_ONSTACK uses the
    // thread's alternate stack if it has one.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (sigaction(CrashTrace_StackSignal(), &sa, &g_previous_action) != 0) {
        sem_destroy(&g_answered);
        return false;
    }
    g_handler_installed = true;
    return true;
}

void CrashTrace_Shutdown() {
    if (g_handler_installed) {
        // The old action comes back before the semaphore is destroyed, because the handler posts
        // to it.
        sigaction(CrashTrace_StackSignal(), &g_previous_action, nullptr);
        sem_destroy(&g_answered);
        g_handler_installed = false;
    }
    free(g_exe_symbols);
    free(g_exe_names);
    g_exe_symbols = nullptr;
    g_exe_names = nullptr;
    g_exe_symbol_count = 0;
    g_exe_names_size = 0;
    // The empty path is what makes the next CrashTrace_Prepare load the symbols again.
    g_exe_path[0] = '\0';
    g_exe_file[0] = '\0';
    g_build_id[0] = '\0';
    g_module_count = 0;
}

const char* CrashTrace_BuildId() { return g_build_id; }

unsigned long CrashTrace_SymbolCount() { return g_exe_symbol_count; }

// The count is 0 during the walk and gets its final value at the end, so a lookup made in between
// finds no module instead of a half-written entry.
void CrashTrace_RefreshModules() {
    // Readers see the old count until the table is filled again.
    g_module_count = 0;
    g_module_fill = 0;
    dl_iterate_phdr(RecordModule, nullptr);
    g_module_count = g_module_fill;
}

// With bias 0x555555554000, address 0x555555555250 has offset 0x1250; if the symbol `run` starts
// at 0x1200, the program `app` gives "run+0x50  (app+0x1250)". Other modules show the module
// offset first and name an export only as a hint, since the code may be a local function behind
// it. False means that nothing was appended, so the caller can print the raw address.
bool Crash_AppendAddress(CrashText* out, uint64_t address) {
    const Module* m = FindModule(address);
    if (!m) return false;
    uint64_t offset = address - m->bias;
    if (m->is_exe) {
        if (const ExeSymbol* s = FindExeSymbol(offset)) {
            const char* name = g_exe_names + s->name;
            CrashText_StrN(out, name, strnlen(name, kMaxSymbolName));
            CrashText_Str(out, "+0x");
            CrashText_Hex(out, offset - s->start, 0, true);
            CrashText_Str(out, "  (");
            CrashText_Str(out, m->name);
            CrashText_Str(out, "+0x");
            CrashText_Hex(out, offset, 0, true);
            CrashText_Str(out, ")");
            return true;
        }
    } else if (const Elf64_Sym* e = NearestExport(*m, offset); e && offset - e->st_value < kNearExport) {
        CrashText_Str(out, m->name);
        CrashText_Str(out, "+0x");
        CrashText_Hex(out, offset, 0, true);
        CrashText_Str(out, " (near export ");
        CrashText_StrN(out, m->dynstr + e->st_name, strnlen(m->dynstr + e->st_name, kMaxSymbolName));
        CrashText_Str(out, "+0x");
        CrashText_Hex(out, offset - e->st_value, 0, true);
        CrashText_Str(out, ")");
        return true;
    }
    CrashText_Str(out, m->name);
    CrashText_Str(out, "+0x");
    CrashText_Hex(out, offset, 0, true);
    return true;
}

// Returns how many frames were stored, newest first, and 0 when the unwinder cannot start.
// UNW_INIT_SIGNAL_FRAME says that the context holds the exact interrupted instruction and not a
// return address, which matters when the unwinder looks up the first frame.
int CrashTrace_Unwind(const ucontext_t* uc, uint64_t* frames, int max) {
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(const_cast<ucontext_t*>(uc)),
                        UNW_INIT_SIGNAL_FRAME) != 0)
        return 0;
    int n = 0;
    while (n < max) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
        frames[n++] = ip;
        // Zero means the outermost frame and a negative value an error; in both cases the frames
        // found so far are kept.
        if (unw_step(&cursor) <= 0) break;
    }
    return n;
}

// Slot 0 is the crashed thread, unwound from the context its signal delivered, so it needs no
// handshake. The calling thread is left out unless it is the crashed one. Threads beyond `max` are
// ignored, and if the task folder cannot be opened the crashed thread alone is returned.
int CrashTrace_CaptureThreads(pid_t crashed_tid, const ucontext_t* crashed_uc, CrashThread* out, int max) {
    if (max <= 0) return 0;
    int count = 0;
    CrashThread& first = out[count++];
    first.tid = crashed_tid;
    first.crashed = 1;
    first.frame_count = crashed_uc ? CrashTrace_Unwind(crashed_uc, first.frames, kCrashMaxFrames) : 0;
    ReadThreadName(crashed_tid, first.name, sizeof first.name);

    pid_t self = CurrentTid();
    int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return count;
    // Removes posts left over from an earlier capture, which would otherwise satisfy the first
    // wait before its thread had answered. The semaphore exists only while the handler is
    // installed.
    if (g_handler_installed)
        while (sem_trywait(&g_answered) == 0) {
        }
    // Static to keep 4 KiB off a stack that may be small, and aligned because the kernel's records
    // hold 64-bit fields.
    alignas(8) static char entries[4096];
    for (;;) {
        // The raw system call is used because opendir allocates memory, which is not allowed after
        // a crash.
        long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(entries + at);
            at += d->d_reclen;
            // Skips "." and ".."; the other entries are thread ids.
            if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
            pid_t tid = static_cast<pid_t>(atoi(d->d_name));
            if (tid == self || tid == crashed_tid || count >= max) continue;
            CrashThread& t = out[count];
            t.tid = tid;
            t.crashed = 0;
            t.frame_count = 0;
            if (g_handler_installed) CaptureOne(&t);
            ReadThreadName(tid, t.name, sizeof t.name);
            ++count;
        }
    }
    close(dir);
    return count;
}

// Returns the previous wait so that a test can put it back.
int CrashTrace_SetThreadWaitMsForTest(int ms) {
    int previous = g_wait_ms;
    g_wait_ms = ms;
    return previous;
}

// Looks for the mapping that contains the address, reading the maps file in pieces. A partial line
// at the end of a piece is moved to the front of the buffer and completed by the next read.
void CrashTrace_AppendBadAddress(CrashText* out, uint64_t address) {
    CrashText_Str(out, "Memory at the bad address: ");
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        CrashText_Str(out, "outside the program's memory\r\n");
        return;
    }
    // Lines are read into a fixed buffer; a line longer than it is skipped.
    static char buf[16384];
    size_t have = 0;
    bool found = false, skipping = false;
    char perms[5] = "";
    bool named = false;
    for (;;) {
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t start = 0;
        for (;;) {
            char* nl = static_cast<char*>(memchr(buf + start, '\n', have - start));
            if (!nl) break;
            char* line = buf + start;
            *nl = '\0';
            start = static_cast<size_t>(nl - buf) + 1;
            // This newline ends the overlong line whose beginning was dropped, so the rest of that
            // line is not parsed as a mapping.
            if (skipping) {
                skipping = false;
                continue;
            }
            char* p = line;
            uint64_t lo = strtoull(p, &p, 16);
            if (*p != '-') continue;
            uint64_t hi = strtoull(p + 1, &p, 16);
            // The end of a mapping is exclusive: for 1000-2000, address 0x1FFF matches and 0x2000
            // does not.
            if (address < lo || address >= hi) continue;
            while (*p == ' ') ++p;
            // Four characters such as "r-xp"; the last one tells private from shared and is not
            // printed.
            memcpy(perms, p, 4);
            perms[4] = '\0';
            // Skip the offset, device and inode to the name.
            for (int field = 0; field < 4 && *p; ++field) {
                while (*p && *p != ' ') ++p;
                while (*p == ' ') ++p;
            }
            // Only a file mapping has a path here. Names such as "[heap]" and unnamed mappings are
            // not looked up among the modules.
            named = *p == '/';
            found = true;
            break;
        }
        if (found) break;
        // The buffer is full without a single newline. Emptying it keeps the next read from being
        // asked for 0 bytes, which would look like the end of the file.
        if (start == 0 && have == sizeof buf) {
            have = 0;
            skipping = true;
            continue;
        }
        memmove(buf, buf + start, have - start);
        have -= start;
    }
    close(fd);
    if (!found) {
        CrashText_Str(out, "nothing there (free memory");
        // Access through a null pointer usually hits a small offset, such as 0x18 for a member, so
        // the first 64 KiB are reported this way and not only address 0.
        if (address < 0x10000) CrashText_Str(out, ", near address 0: a null pointer");
        CrashText_Str(out, ")\r\n");
        return;
    }
    if (perms[0] == '-' && perms[1] == '-' && perms[2] == '-') {
        CrashText_Str(out, "reserved but not in use\r\n");
        return;
    }
    CrashText_Str(out, "in use, protection ");
    CrashText_StrN(out, perms, 3);
    if (named) {
        char where[512];
        CrashText w;
        CrashText_Init(&w, where, sizeof where);
        // A mapped file that is not a loaded module, such as a data file, gives false here, and
        // the line then ends after the protection.
        if (Crash_AppendAddress(&w, address)) {
            CrashText_Str(out, ", inside ");
            CrashText_Str(out, where);
        }
    }
    CrashText_Str(out, "\r\n");
}

void CrashTrace_AppendStacks(CrashText* out, const CrashThread* threads, int count, pid_t game_tid) {
    CrashText_Str(out, "\r\n== Call stacks (newest call first) ==\r\n");
    for (int i = 0; i < count; ++i) {
        const CrashThread& t = threads[i];
        CrashText_Str(out, "\r\nThread ");
        CrashText_Dec(out, static_cast<uint64_t>(t.tid), 0);
        if (t.name[0]) {
            CrashText_Str(out, " \"");
            CrashText_Str(out, t.name);
            CrashText_Str(out, "\"");
        }
        if (t.tid == game_tid) CrashText_Str(out, " (game thread)");
        if (t.crashed) CrashText_Str(out, " - CRASHED HERE");
        CrashText_Str(out, ":\r\n");
        // No frames means that the thread did not answer in time, could not be signalled or could
        // not be unwound.
        if (t.frame_count == 0) {
            CrashText_Str(out, "  (stack could not be read)\r\n");
            continue;
        }
        for (int f = 0; f < t.frame_count; ++f) {
            CrashText_Str(out, "  ");
            CrashText_Dec(out, static_cast<uint64_t>(f), 2);
            CrashText_Str(out, "  ");
            if (!Crash_AppendAddress(out, t.frames[f])) {
                CrashText_Str(out, "0x");
                CrashText_Hex(out, t.frames[f], 0, true);
                CrashText_Str(out, " (not in any module)");
            }
            CrashText_Str(out, "\r\n");
        }
    }
}

// The kernel reports these values in kB, so a shift of 20 gives GB and a shift of 10 gives MB:
// 1536 kB is printed as "2 MB" after rounding. A line is left out as a whole when one of its
// fields is missing. The buffer is static to spare the stack and is reused for the second file.
void CrashTrace_AppendMemory(CrashText* out) {
    static char buf[8192];
    CrashText_Str(out, "\r\n== Memory when it crashed ==\r\n");
    if (ReadSmallFile("/proc/meminfo", buf, sizeof buf) > 0) {
        long long total = FindField(buf, "MemTotal"), avail = FindField(buf, "MemAvailable");
        if (total >= 0 && avail >= 0) {
            CrashText_Str(out, "PC: ");
            CrashText_Fixed(out, static_cast<uint64_t>(avail), 20, 1);
            CrashText_Str(out, " GB free of ");
            CrashText_Fixed(out, static_cast<uint64_t>(total), 20, 1);
            CrashText_Str(out, " GB\r\n");
        }
    }
    if (ReadSmallFile("/proc/self/status", buf, sizeof buf) > 0) {
        long long rss = FindField(buf, "VmRSS"), peak = FindField(buf, "VmHWM"), priv = FindField(buf, "RssAnon");
        if (rss >= 0 && peak >= 0 && priv >= 0) {
            CrashText_Str(out, "Game: ");
            CrashText_Fixed(out, static_cast<uint64_t>(rss), 10, 0);
            CrashText_Str(out, " MB in use (peak ");
            CrashText_Fixed(out, static_cast<uint64_t>(peak), 10, 0);
            CrashText_Str(out, " MB), ");
            CrashText_Fixed(out, static_cast<uint64_t>(priv), 10, 0);
            CrashText_Str(out, " MB private\r\n");
        }
    }
}

void CrashTrace_AppendSystem(CrashText* out, const char* system) {
    CrashText_Str(out, "\r\n== PC ==\r\n");
    CrashText_Str(out, system);
}

// Prints the table from the last CrashTrace_RefreshModules; a library loaded after that is not
// listed.
void CrashTrace_AppendModules(CrashText* out) {
    CrashText_Str(out, "\r\n== Loaded modules (overlays and injected tools show up here) ==\r\n");
    if (g_module_count == 0) {
        CrashText_Str(out, "  (list unavailable)\r\n");
        return;
    }
    for (int i = 0; i < g_module_count; ++i) {
        const Module& m = g_modules[i];
        CrashText_Str(out, "  0x");
        CrashText_Hex(out, m.lo, 16, true);
        CrashText_Str(out, " ");
        // Rounded up to whole KB, so a range of 4097 bytes shows as 5.
        CrashText_Dec(out, (m.hi - m.lo + 1023) / 1024, 8);
        CrashText_Str(out, " KB  ");
        CrashText_Str(out, m.name);
        // Pads the name to 32 columns; a longer name is printed in full and pushes the rest of its
        // line to the right.
        for (size_t k = strlen(m.name); k < 32; ++k) CrashText_Str(out, " ");
        // No version resource on this system: the version column stays empty.
        CrashText_Str(out, " \r\n");
    }
}

// Uses the heap and snprintf, so it belongs to install time and not to the crash path.
// CrashTrace_Prepare must have run before it, or the executable's name, build id and symbol count
// come out empty. The text is limited to 4096 characters, however large `out` is.
void CrashTrace_DescribeSystem(char* out, size_t size, const CrashSystemInput& in) {
    if (!out || size == 0) return;
    CrashText t;
    CrashText_Init(&t, out, std::min<size_t>(size, 4097));
    char line[1024];
    std::vector<char> buf(65536);

    utsname u;
    const char* release = uname(&u) == 0 ? u.release : "?";
    char pretty[256] = "";
    if (ReadSmallFile("/etc/os-release", buf.data(), buf.size()) > 0) {
        for (const char* p = buf.data(); p && *p; p = strchr(p, '\n') ? strchr(p, '\n') + 1 : nullptr) {
            if (strncmp(p, "PRETTY_NAME=", 12) != 0) continue;
            p += 12;
            // Without an opening quote this is '\0', and the name then runs to the end of the
            // line.
            char quote = (*p == '"' || *p == '\'') ? *p++ : '\0';
            size_t n = 0;
            while (p[n] && p[n] != '\n' && p[n] != quote && n + 1 < sizeof pretty) ++n;
            memcpy(pretty, p, n);
            pretty[n] = '\0';
            break;
        }
    }
    if (pretty[0])
        snprintf(line, sizeof line, "Linux: %s (%s)\r\n", release, pretty);
    else
        snprintf(line, sizeof line, "Linux: %s\r\n", release);
    CrashText_Str(&t, line);

    // Stays "?" when the file has no "model name" line, as on some processor architectures. Only
    // the first processor's entry is used.
    char model[256] = "?";
    if (ReadSmallFile("/proc/cpuinfo", buf.data(), buf.size()) > 0) {
        for (const char* p = buf.data(); p && *p; p = strchr(p, '\n') ? strchr(p, '\n') + 1 : nullptr) {
            if (strncmp(p, "model name", 10) != 0) continue;
            const char* colon = strchr(p, ':');
            if (!colon) break;
            p = colon + 1;
            while (*p == ' ' || *p == '\t') ++p;
            size_t n = 0;
            while (p[n] && p[n] != '\n' && n + 1 < sizeof model) ++n;
            if (n) {
                memcpy(model, p, n);
                model[n] = '\0';
            }
            break;
        }
    }
    // sysconf gives -1 on failure; the line then says 1.
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    snprintf(line, sizeof line, "CPU: %s, %lu logical processors\r\n", model,
             static_cast<unsigned long>(cpus > 0 ? cpus : 1));
    CrashText_Str(&t, line);

    if (ReadSmallFile("/proc/meminfo", buf.data(), buf.size()) > 0) {
        // A field that was not found is -1 and is shown as 0.0 GB. Dividing kB by 1 << 20 gives
        // GB, so 16384000 becomes 15.6.
        long long total = FindField(buf.data(), "MemTotal"), avail = FindField(buf.data(), "MemAvailable");
        snprintf(line, sizeof line, "Memory: %.1f GB, %.1f GB free at start\r\n",
                 static_cast<double>(total > 0 ? total : 0) / (1 << 20),
                 static_cast<double>(avail > 0 ? avail : 0) / (1 << 20));
        CrashText_Str(&t, line);
    }

    if (in.has_display) {
        snprintf(line, sizeof line, "Main display: %lux%lu at %lu Hz\r\n", in.display_w, in.display_h,
                 in.display_hz);
        CrashText_Str(&t, line);
    }
    snprintf(line, sizeof line, "Graphics: %s\r\n",
             in.gl_renderer && in.gl_renderer[0] ? in.gl_renderer : "none (headless)");
    CrashText_Str(&t, line);

    struct stat st;
    // stat follows the link to the program file itself, so this is the size of the file and not of
    // the link.
    unsigned long long exe_size = stat("/proc/self/exe", &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    snprintf(line, sizeof line, "Executable: %s, version %s, %llu bytes, build id %s\r\n", g_exe_file, kVersion,
             exe_size, g_build_id[0] ? g_build_id : "none");
    CrashText_Str(&t, line);

    if (g_exe_symbol_count)
        snprintf(line, sizeof line, "Function names: in the executable (%lu symbols)\r\n", g_exe_symbol_count);
    else
        snprintf(line, sizeof line,
                 "Function names: NONE, this build was stripped; crash reports only have addresses and need "
                 "this exact build to be read\r\n");
    CrashText_Str(&t, line);
}
