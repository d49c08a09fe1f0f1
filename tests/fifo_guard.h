// Named pipes put where a program expects one of its user's files. A reader
// that opens one plainly waits in open() until some writer comes, which in a
// test would be for ever: the guard here is that writer, coming only after a
// generous wait, so that a faulty reader fails its test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testenv {

// Makes a named pipe at path (readable and writable by the owner): true when
// made.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// How many times `part` stands in `text` (a warning said once, not twice).
inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Runs `call`, which may read the named pipes `fifos`. Should it still be
// running after `patience`, a writer opens each pipe that has a reader waiting
// and closes it again, so that the reader sees an empty file and the call
// can end. True when the call ended without that help.
template <typename Call>
bool EndsWithoutAWriter(const std::vector<std::string>& fifos, Call&& call,
                        std::chrono::seconds patience = std::chrono::seconds(30)) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool helped = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, patience, [&] { return done; })) return;
        helped = true;
        while (!done) {
            lock.unlock();
            // Without a reader a writer's open fails (ENXIO) and does nothing.
            for (const std::string& fifo : fifos) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            lock.lock();
            changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
        }
    });
    std::forward<Call>(call)();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    guard.join();
    return !helped;
}

}  // namespace testenv
