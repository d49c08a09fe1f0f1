#include "title_presser.h"

#include <cstdint>
#include <cstdio>

#include "field/harness.h"
#include "libetc/libetc.h"
#include "menu_memcard/title_screen.h"

namespace {

// The title's node kinds the presser looks at.
constexpr int32_t kTitleLine = 1;
constexpr int32_t kPrompt = 2;
constexpr int32_t kListEnd = 5;
constexpr int32_t kCursor = 7;
// The title takes Start only on a prompt more than half shown.
constexpr int32_t kPromptReady = 128;
// The title's timer once a choice is confirmed.
constexpr int32_t kConfirmed = 1001;
// Host buttons (active high, console frame order).
constexpr uint16_t kStart = 0x0008;
constexpr uint16_t kConfirm = 0x4000;
// Blanks the list's end row stays still before the list counts as settled
// (four title frames of two blanks), and that a Start not yet taken is held
// before it is let go and pressed again.
constexpr uint32_t kSettledBlanks = 8;
constexpr uint32_t kStartHoldBlanks = 8;
constexpr uint32_t kReleaseBlanks = 4;

enum class Phase { kPrompt, kStartHeld, kList, kConfirmHeld, kDone };

Phase s_phase = Phase::kPrompt;
uint32_t s_blank;
uint32_t s_since;       // blanks in the current hold or release
bool s_released = true;  // the buttons have been let go for kReleaseBlanks
int32_t s_list_end_y = -1;
uint32_t s_still;
LumoVSyncCb s_previous;

const MemcardImageNode* Find(int32_t kind) {
    for (const MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        if (n->kind == kind) return n;
    return nullptr;
}

void Hold(uint16_t buttons, const char* why) {
    Boot_SetHostControlButtons(buttons);
    s_since = 0;
    std::printf("{\"event\":\"title_press\",\"blank\":%u,\"buttons\":%u,\"why\":\"%s\"}\n", s_blank,
                static_cast<unsigned>(buttons), why);
    std::fflush(stdout);
}

void Step() {
    ++s_since;
    switch (s_phase) {
    case Phase::kPrompt: {
        if (!s_released && s_since >= kReleaseBlanks) s_released = true;
        const MemcardImageNode* line = Find(kTitleLine);
        const MemcardImageNode* prompt = Find(kPrompt);
        if (s_released && line != nullptr && line->stepY == 0 && prompt != nullptr &&
            prompt->intensity > kPromptReady) {
            Hold(kStart, "prompt");
            s_phase = Phase::kStartHeld;
        }
        break;
    }
    case Phase::kStartHeld: {
        // The title line leaves (and is freed at the end of its steps) once
        // Start is taken.
        const MemcardImageNode* line = Find(kTitleLine);
        if (line == nullptr || line->stepY != 0) {
            Hold(0, "started");
            s_phase = Phase::kList;
        } else if (s_since >= kStartHoldBlanks) {
            Hold(0, "retry");
            s_released = false;
            s_phase = Phase::kPrompt;
        }
        break;
    }
    case Phase::kList: {
        const MemcardImageNode* end = Find(kListEnd);
        if (end == nullptr || end->draw != nullptr || Find(kCursor) == nullptr) {
            s_still = 0;
            s_list_end_y = -1;
            break;
        }
        if (end->y != s_list_end_y) {
            s_list_end_y = end->y;
            s_still = 0;
        } else if (++s_still >= kSettledBlanks) {
            Hold(kConfirm, "list");
            s_phase = Phase::kConfirmHeld;
        }
        break;
    }
    case Phase::kConfirmHeld:
        if (g_MemcardScreenTimer >= kConfirmed) {
            Hold(0, "chosen");
            s_phase = Phase::kDone;
        }
        break;
    case Phase::kDone: break;
    }
}

void OnBlank() {
    ++s_blank;
    if (s_previous != nullptr) s_previous();
    Step();
}

// The schedule that turns the harness's pad on without pressing anything.
char s_pad_switch[] = "--pad-at";
char s_pad_nothing[] = "1:0";

}  // namespace

std::vector<char*> TitlePresserStart(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(s_pad_switch);
    args.push_back(s_pad_nothing);
    args.push_back(nullptr);
    s_previous = Lumo_SetVSyncCb(OnBlank);
    return args;
}
