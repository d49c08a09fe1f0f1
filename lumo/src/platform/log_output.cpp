/*
 * Hands log lines to SDL, turning the level into a priority by table.
 */
#include "platform/log_output.h"

#include <SDL2/SDL_log.h>

#include <atomic>

void Lumo_PlatformLogLine(int level, const char* line) {
    static std::atomic<bool> s_debugEnabled{false};
    // The exchange returns the old flag, so just one of several racing threads enters.
    if (!s_debugEnabled.exchange(true)) {
        SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_DEBUG);
    }
    static constexpr SDL_LogPriority kPriority[] = {SDL_LOG_PRIORITY_DEBUG, SDL_LOG_PRIORITY_INFO,
                                                    SDL_LOG_PRIORITY_WARN, SDL_LOG_PRIORITY_ERROR};
    if (level < 0 || level > 3) return;
    // Through "%s", a percent sign in the text stays literal.
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, kPriority[level], "%s", line);
}
