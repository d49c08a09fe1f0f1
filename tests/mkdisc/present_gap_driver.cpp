// The windowed program, watched for stretches in which no picture reaches
// the window. Everything is the program itself; the driver only counts, at
// every vertical blank the game waits for, the frames the presenter has
// swapped into the window so far.
//
//   present_gap_driver ARGS...
//
// It prints JSON lines on standard output, each flushed at once:
// - {"event":"first_present","blank":B}: the first blank after which a frame
//   had reached the window (B counts the blanks from 1).
// - {"event":"present_gap","from":A,"blank":B}: from blank A on no frame has
//   reached the window, and blank B is the 60th such blank (a second of the
//   game's time). Printed once per stretch, while it lasts, so that a stretch
//   that never ends is seen too.
#include <cstdint>
#include <cstdio>

#include "boot/host/host_main.h"
#include "libetc/libetc.h"
#include "platform/render/gpu_internal.h"

namespace {

constexpr uint32_t kGapBlanks = 60;

uint32_t s_blank;
uint64_t s_frames;
uint32_t s_last_new_frame;  // the blank at which the count last grew; 0 before the first frame
bool s_gap_reported;

void OnBlank() {
    ++s_blank;
    if (window_frame_count != s_frames) {
        if (s_last_new_frame == 0) {
            std::printf("{\"event\":\"first_present\",\"blank\":%u}\n", s_blank);
            std::fflush(stdout);
        }
        s_frames = window_frame_count;
        s_last_new_frame = s_blank;
        s_gap_reported = false;
        return;
    }
    if (s_last_new_frame == 0 || s_gap_reported || s_blank - s_last_new_frame < kGapBlanks) return;
    std::printf("{\"event\":\"present_gap\",\"from\":%u,\"blank\":%u}\n", s_last_new_frame + 1, s_blank);
    std::fflush(stdout);
    s_gap_reported = true;
}

}  // namespace

int main(int argc, char** argv) {
    Lumo_SetVSyncCb(OnBlank);
    return Host_Main(argc, argv);
}
