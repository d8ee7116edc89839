#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::core {

// Tells a waiting thread that a file in one of a few directories was written, created, removed or
// renamed, so a poller can sleep until something it reads may have changed instead of looking on
// a fixed beat. Where the system cannot watch (no inotify, a directory that cannot be watched) it is
// inactive and the owner keeps its beat.
class ChangeWatch {
public:
    explicit ChangeWatch(const std::vector<std::string>& directories);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // False as well once a watched directory went away (noticed by drain()).
    bool active() const { return watchFd_ >= 0 && !lost_; }
    // Forgets the changes noticed so far: what is read after this call is up to date with them.
    // Returns in which of the directories they were: bit i for directories[i].
    uint32_t drain();
    // Until a change not yet drained, interrupt() or the timeout; true for a change.
    bool wait(std::chrono::milliseconds timeout);
    // Ends the current or the next wait. Any thread.
    void interrupt();

private:
    int watchFd_ = -1;
    std::vector<int> watches_;  // the watch of each directory, in their order
    int wakeFd_ = -1;
    bool lost_ = false;
};

}  // namespace corvane::core
