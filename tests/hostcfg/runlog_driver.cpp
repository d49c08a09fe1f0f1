// Starts capture the way the crash reporter's install does, prints, and ends
// normally. Usage:
//   crash_runlog_driver <logs folder> <bytes> <report written 0|1> <line on standard error 0|1>
// The numbered bytes go to standard output in uneven pieces, first the line
// to standard error when asked; the exit handler's emergency-file hook leaves a mark on the
// console's standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/host/crash_runlog.h"
#include "printed_bytes.h"

namespace {

int s_report_written = 0;

int ReportWritten() { return s_report_written; }

void DropEmergency() {
    const char mark[] = "emergency file dropped\n";
    const int fd = Crash_ConsoleFd(1);
    if (fd >= 0 && write(fd, mark, sizeof mark - 1) < 0) _exit(4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const size_t bytes = strtoull(argv[2], nullptr, 10);
    s_report_written = atoi(argv[3]);
    if (Crash_OpenRunLog(argv[1], runlogtest::kDriverSystem) != 0) return 5;
    if (Crash_Redirect(0) != 0 || Crash_Redirect(1) != 0) return 6;
    Crash_SetFinishHooks(ReportWritten, DropEmergency);
    atexit(Crash_Finish);

    if (atoi(argv[4]) != 0) fputs("to standard error\n", stderr);
    const std::string out = runlogtest::PrintedBytes(bytes);
    size_t at = 0;
    for (size_t piece = 1; at < out.size(); piece = piece * 7 % 10007 + 1) {
        const size_t n = piece < out.size() - at ? piece : out.size() - at;
        if (fwrite(out.data() + at, 1, n, stdout) != n) return 7;
        at += n;
    }
    return 0;
}
