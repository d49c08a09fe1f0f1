// What a crash report reads about the process: function names, loaded
// modules, the build id, every thread's call stack, memory figures and the
// system description.
//
// Two phases:
//   - CrashTrace_Prepare (once, at install) may allocate, use stdio and take
//     locks: it loads the executable's symbol table, records the loaded
//     modules and the build id, and installs the handler of the stack-capture
//     signal.
//   - Everything else runs after a crash: no heap, no stdio streams, no locks
//     of our own. Text goes into caller buffers (CrashText); files are read
//     with open/read into fixed buffers. The functions are meant for the
//     reporter thread, which the crashing thread waits on; some keep their
//     file buffers in static storage, so one thread at a time calls them.
//     CrashTrace_Unwind and Crash_AppendAddress use only the caller's stack
//     and are also safe inside a signal handler.
//
// The unwinder looks up unwind tables through the dynamic loader's module
// list, which holds the loader's lock: a thread stopped inside the loader
// cannot have its stack read, and its slot times out instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ucontext.h>

constexpr int kCrashMaxThreads = 64;
constexpr int kCrashMaxFrames = 48;
// How long one thread may take to answer the stack-capture signal.
constexpr int kCrashThreadWaitMs = 200;

// The real-time signal, SIGRTMIN + kCrashStackSignalOffset, that asks a thread
// to unwind its own stack. Nothing else in the program may use it.
constexpr int kCrashStackSignalOffset = 6;
int CrashTrace_StackSignal();

// A text being built after a crash: appends beyond `cap - 1` bytes are cut
// off, `data` stays NUL-terminated.
struct CrashText {
    char* data;
    size_t cap;
    size_t len;
};
void CrashText_Init(CrashText* t, char* buf, size_t cap);
void CrashText_Str(CrashText* t, const char* s);
void CrashText_StrN(CrashText* t, const char* s, size_t n);
// Unsigned number in hex with at least `width` digits (zero-padded).
void CrashText_Hex(CrashText* t, uint64_t v, int width, bool upper);
// Unsigned decimal number, right-aligned in `width` columns (space-padded).
void CrashText_Dec(CrashText* t, uint64_t v, int width);
// bytes / 2^unit_shift with `decimals` (0 or 1) digits after the point, rounded.
void CrashText_Fixed(CrashText* t, uint64_t bytes, int unit_shift, int decimals);

// One recorded thread.
struct CrashThread {
    pid_t tid;
    int crashed;
    int frame_count;  // 0: its stack could not be read
    uint64_t frames[kCrashMaxFrames];
    char name[32];  // from /proc/self/task/<tid>/comm; empty when unknown
};

// What the caller knows of the display and the renderer when the system
// description is built.
struct CrashSystemInput {
    int has_display;  // video runs: print the display line
    unsigned long display_w, display_h, display_hz;
    const char* gl_renderer;  // the renderer's GL_RENDERER; null or empty: headless
};

// At install. Returns false when the handler could not be installed (the
// other threads' stacks then read "could not be read"); names and modules
// are prepared either way.
bool CrashTrace_Prepare();
// Releases what Prepare loaded and restores the signal's previous handler.
void CrashTrace_Shutdown();

// The system description (CR LF line ends, at most `size` - 1 bytes and at
// most 4096). At install, after CrashTrace_Prepare (it names the build id and
// the symbol count).
void CrashTrace_DescribeSystem(char* out, size_t size, const CrashSystemInput& in);
// Lower-case hex of the executable's GNU build id, "" when it has none.
const char* CrashTrace_BuildId();
// Number of function symbols loaded from the executable (0: stripped).
unsigned long CrashTrace_SymbolCount();

// Records the modules loaded now again, into the table Prepare made (no
// allocation; dynamic symbols are read from the modules' memory). It takes
// the dynamic loader's lock: call it where a module may have been loaded
// since install and the crash did not happen inside the loader.
void CrashTrace_RefreshModules();

// Appends "function+0xD  (module+0xO)" for the executable, "module+0xO
// (near export name+0xD)" or "module+0xO" for other modules. Returns false
// and appends nothing when no module contains the address.
bool Crash_AppendAddress(CrashText* out, uint64_t address);

// Unwinds the context (a signal's ucontext) into `frames`; returns the count.
int CrashTrace_Unwind(const ucontext_t* uc, uint64_t* frames, int max);

// Records the crashing thread first (its stack from the fault context, the
// crashed flag set), then every other thread of the process except the
// caller, each asked by the stack signal and waited for at most
// kCrashThreadWaitMs. Returns the number of slots filled (at most `max`).
int CrashTrace_CaptureThreads(pid_t crashed_tid, const ucontext_t* crashed_uc, CrashThread* out, int max);
// Tests set how long each thread may take (so that a loaded machine does not
// turn an answer into a timeout); returns the previous value.
int CrashTrace_SetThreadWaitMsForTest(int ms);

// Report sections, each with its heading.
// "Memory at the bad address: ..." and a line end. The region is described
// by /proc/self/maps: no mapping is free memory, a mapping without access
// is reserved, anything else is in use with its protection written as
// read/write/execute letters with '-' for each missing one (e.g. "r-x"),
// followed by ", inside " and the address description for a module's memory.
void CrashTrace_AppendBadAddress(CrashText* out, uint64_t address);
// The call stacks of the recorded threads, the crashed one first.
void CrashTrace_AppendStacks(CrashText* out, const CrashThread* threads, int count, pid_t game_tid);
// Physical memory and the process's resident, peak and private memory.
void CrashTrace_AppendMemory(CrashText* out);
// "== PC ==" and the system description built at install.
void CrashTrace_AppendSystem(CrashText* out, const char* system);
// The loaded modules with base address, size and file.
void CrashTrace_AppendModules(CrashText* out);
