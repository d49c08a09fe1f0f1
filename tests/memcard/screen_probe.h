// What the card manager reported through the save screens: the message
// boxes it opened and the progress panel it closed. Every assertion on the
// screens goes through here, so that only this file follows the screens
// when they change.
#pragma once

#include <cstdint>
#include <vector>

#include "menu/save_screens.h"
#include "save_screen_probe.h"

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

// Reads the real panels: the message boxes open now, and whether the
// progress panel that was up at Restart has been closed since.
class ScreenProbe {
public:
    // Closes the boxes left open, so that Dialogs() shows those opened since.
    void Restart() {
        Menu_CloseNotificationDialogs();
        progress_was_open_ = savescreen::ProgressOpen();
    }

    // The boxes open now, oldest first.
    std::vector<Dialog> Dialogs() const {
        std::vector<Dialog> out;
        for (const savescreen::ShownDialog& d : savescreen::OpenDialogs())
            out.push_back({d.kind == savescreen::kTwoLine ? Box::kTwoLine : Box::kNotification, d.m1, d.m2});
        return out;
    }
    bool Saw(const Dialog& d) const {
        for (const Dialog& seen : Dialogs())
            if (seen == d) return true;
        return false;
    }
    // 1 when the progress panel open at Restart is closed now.
    int32_t ProgressClosed() const { return progress_was_open_ && !savescreen::ProgressOpen() ? 1 : 0; }

private:
    bool progress_was_open_ = false;
};

}  // namespace cardtest
