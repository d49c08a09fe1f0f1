// Captures the lines the layer's log sends to the host log, for tests that
// check a line is (or is not) written.
#pragma once

#include <SDL2/SDL_log.h>

#include <mutex>
#include <string>
#include <vector>

struct LogCapture {
    struct Line {
        SDL_LogPriority priority;
        std::string text;
    };

    LogCapture() {
        SDL_LogGetOutputFunction(&prev_fn_, &prev_user_);
        SDL_LogSetOutputFunction(&LogCapture::Output, this);
    }
    ~LogCapture() { SDL_LogSetOutputFunction(prev_fn_, prev_user_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    // How many captured lines contain `part`.
    int Count(const std::string& part) {
        int n = 0;
        for (const auto& l : Lines()) n += l.text.find(part) != std::string::npos;
        return n;
    }

private:
    static void Output(void* user, int, SDL_LogPriority priority, const char* message) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> g(self->m_);
        self->lines_.push_back({priority, message});
    }

    std::mutex m_;
    std::vector<Line> lines_;
    SDL_LogOutputFunction prev_fn_ = nullptr;
    void* prev_user_ = nullptr;
};
