// The harness's control stream, as a controller writes it to a headless run's
// standard input: the input is the byte stream, read through the real control
// reader one command at a time, from the first control point on, each command
// carried out (the buttons, the "graphics" and "backgrounds" callbacks of a
// headless run on the GPU, the lighting export), until one refuses, quits or
// the input ends. A carried-out command moves the run on to its next control
// point, as the harness does.
//
// What must hold for every input: a command reads no more than its own line
// (a line feed, or 1022 bytes and one more), the run only ever moves forward
// and never past the frame limit, the callbacks see only what their commands
// allow, a refusal is one of the reader's own lines, and the reader (which
// never fails here) reports no read error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "entity/entity.h"
#include "field/harness.h"

namespace {

constexpr uint32_t kFirstControlPoint = 40;
constexpr uint32_t kFrameLimit = 100000;
// A line feed after the longest line, or the byte that makes a line too long.
constexpr size_t kMaxLineBytes = 1023;

struct Stream {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t taken;  // bytes of the current command
};

int ReadStreamByte(char* c, void* context) {
    auto* s = static_cast<Stream*>(context);
    if (s->at == s->size) return 0;
    *c = static_cast<char>(s->data[s->at++]);
    ++s->taken;
    return 1;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

void CheckGraphics(int geometry, int antialiasing, int filtering) {
    Check(((geometry | antialiasing | filtering) & ~1) == 0);
}

void CheckBackgrounds(int enabled, const char* name) {
    Check((enabled & ~1) == 0);
    Check(name != nullptr && name[0] != '\0' && std::strchr(name, '\n') == nullptr);
}

const char* const kRefusals[] = {
    "Control command too long\n",
    "Invalid control command\n",
    "Invalid control duration\n",
    "Missing control buttons\n",
    "Invalid control advance/buttons\n",
    "Invalid graphics control command\n",
    "Invalid backgrounds control command\n",
    "Lighting model export failed\n",
    "Invalid mod-row control command\n",
    "Invalid mod-action control command\n",
};

bool KnownRefusal(const char* line) {
    if (line == nullptr) return false;
    for (const char* refusal : kRefusals)
        if (std::strcmp(line, refusal) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The "graphics" and "backgrounds" commands are only taken on the GPU.
    setenv("LUMO_HEADLESS", "gpu", 1);
    g_BootHostGraphicsOptions = CheckGraphics;
    g_BootHostHdOptions = CheckBackgrounds;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No player: the lighting export refuses without touching a file.
    g_PlayerEntity = nullptr;
    g_BootHostVBlankCount = kFirstControlPoint;
    g_BootHostVBlankLimit = kFrameLimit;
    g_BootHostButtons = 0;
    Stream stream{data, size, 0, 0};
    for (;;) {
        stream.taken = 0;
        const uint32_t now = g_BootHostVBlankCount;
        const HostControlOutcome outcome = Boot_TakeHostControlCommand(ReadStreamByte, &stream);
        Check(stream.taken <= kMaxLineBytes);
        switch (outcome.kind) {
        case HostControlOutcome::Kind::kNext:
            Check(outcome.next > now && outcome.next <= kFrameLimit);
            // The run goes on to the next control point; at the limit it ends.
            if (outcome.next == kFrameLimit) return 0;
            g_BootHostVBlankCount = outcome.next;
            continue;
        case HostControlOutcome::Kind::kQuit: return 0;
        case HostControlOutcome::Kind::kRefused: Check(KnownRefusal(outcome.refusal)); return 0;
        case HostControlOutcome::Kind::kReadError: break;
        }
        Check(false);
    }
}
