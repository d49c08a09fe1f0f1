// What the card manager reported through the save screens: the message
// boxes it opened and the progress panel it closed. Every assertion on the
// screens goes through here, so that only this file follows the screens
// when they change.
#pragma once

#include <cstdint>
#include <vector>

#include "save/save.h"

namespace cardtest {

enum class Box { kNotification, kTwoLine };

struct Dialog {
    Box kind;
    int32_t m1;
    int32_t m2;  // the suffix of a notification
    bool operator==(const Dialog&) const = default;
};

inline Dialog Notification(int32_t message) { return {Box::kNotification, message, 0}; }
inline Dialog TwoLine(int32_t m1, int32_t m2) { return {Box::kTwoLine, m1, m2}; }

// Counts from the moment it is made.
class ScreenProbe {
public:
    ScreenProbe() : from_(g_SaveScreenRecordCount) {}
    void Restart() { from_ = g_SaveScreenRecordCount; }

    // The boxes opened since, in order.
    std::vector<Dialog> Dialogs() const {
        std::vector<Dialog> out;
        for (const SaveScreenCall& c : Calls()) {
            if (c.kind == SAVE_SCREEN_NOTIFICATION) out.push_back({Box::kNotification, c.first, c.second});
            if (c.kind == SAVE_SCREEN_TWO_LINE_DIALOG) out.push_back({Box::kTwoLine, c.first, c.second});
        }
        return out;
    }
    bool Saw(const Dialog& d) const {
        for (const Dialog& seen : Dialogs())
            if (seen == d) return true;
        return false;
    }
    int32_t ProgressClosed() const {
        int32_t n = 0;
        for (const SaveScreenCall& c : Calls()) n += c.kind == SAVE_SCREEN_PROGRESS_CLOSED;
        return n;
    }

private:
    std::vector<SaveScreenCall> Calls() const {
        std::vector<SaveScreenCall> calls;
        uint32_t n = from_;
        // Older calls than the record holds are gone.
        if (g_SaveScreenRecordCount - n > kSaveScreenRecordSize) n = g_SaveScreenRecordCount - kSaveScreenRecordSize;
        for (; n < g_SaveScreenRecordCount; ++n) calls.push_back(g_SaveScreenRecord[n % kSaveScreenRecordSize]);
        return calls;
    }
    uint32_t from_;
};

}  // namespace cardtest
