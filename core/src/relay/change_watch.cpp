#include "relay/change_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvane::core {

namespace {
// What a commit, a new or removed file and a file put in place by a rename do to a directory.
constexpr uint32_t kChanges = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
}  // namespace

ChangeWatch::ChangeWatch(const std::vector<std::string>& directories) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool watched = fd >= 0 && wake >= 0 && !directories.empty();
    for (const auto& dir : directories) {
        const int wd = watched ? inotify_add_watch(fd, dir.c_str(), kChanges | IN_ONLYDIR) : -1;
        watched = wd >= 0;
        watches_.push_back(wd);
    }
    if (!watched) {
        // A directory missed would be a change missed: the owner keeps its beat instead.
        if (fd >= 0) {
            close(fd);
        }
        if (wake >= 0) {
            close(wake);
        }
        return;
    }
    watchFd_ = fd;
    wakeFd_ = wake;
}

ChangeWatch::~ChangeWatch() {
    if (watchFd_ >= 0) {
        close(watchFd_);
        close(wakeFd_);
    }
}

uint32_t ChangeWatch::drain() {
    uint32_t where = 0;
    if (watchFd_ < 0) {
        return where;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(watchFd_, buffer, sizeof buffer);
        if (n <= 0) {
            return where;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A directory removed or moved away is watched no more: what is made in its place would
            // go unseen, so the owner goes back to its beat.
            lost_ = lost_ || (event->mask & IN_IGNORED) != 0;
            for (size_t i = 0; i < watches_.size() && i < 32; ++i) {
                where |= watches_[i] == event->wd ? 1u << i : 0u;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool ChangeWatch::wait(std::chrono::milliseconds timeout) {
    if (watchFd_ < 0) {
        return false;
    }
    pollfd fds[2] = {{watchFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = 0;
    do {
        ready = poll(fds, 2, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const auto n = read(wakeFd_, &count, sizeof count);
        return false;
    }
    return ready > 0 && (fds[0].revents & POLLIN);
}

void ChangeWatch::interrupt() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = write(wakeFd_, &one, sizeof one);
    }
}

}  // namespace corvane::core
