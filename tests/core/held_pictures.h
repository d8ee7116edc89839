/*
 * A loopback HTTP server in which an acceptor thread starts one answering thread for each
 * connection. Each answer records the path it was asked for, then waits on the shared condition
 * variable until that path is released or the server is stopping, and only then sends a fixed
 * image/png reply and closes the connection. One mutex guards the list of asked paths, the
 * released set and the stop flag, and release() and the destructor wake every waiter. The
 * destructor stops held answers, shuts the listening socket so that accept fails, and then joins
 * every thread.
 */
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

// An HTTP server on 127.0.0.1 that holds every request for a picture until its path is released,
// so a download can be kept under way while something else happens.
class HeldPictures {
public:
    HeldPictures() {
        fd_ = listenOnLoopback(port_);
        acceptor_ = std::thread([this] { run(); });
    }
    ~HeldPictures() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The acceptor must be joined before answering_ is walked, because it is the only thread
        // that appends to that vector.
        acceptor_.join();
        for (auto& t : answering_) {
            t.join();
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void release(const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(path);
        }
        changed_.notify_all();
    }
    // Counts every request made for the path, repeats included, whether it has been released yet
    // or not.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(asked_.begin(), asked_.end(), path));
    }

private:
    void run() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            // Only the acceptor thread grows answering_, and these threads are joined only in the
            // destructor.
            answering_.emplace_back([this, c] { answer(c); });
        }
    }
    void answer(int c) {
        char buf[4096];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        const std::string req(buf, n > 0 ? static_cast<size_t>(n) : 0);
        // Reads the path out of the request line: "GET /a.png HTTP/1.1" gives "/a.png". An empty
        // read gives an empty path, because npos + 1 wraps to 0.
        const auto start = req.find(' ') + 1;
        const std::string path = req.substr(start, req.find(' ', start) - start);
        std::unique_lock lock(mutex_);
        asked_.push_back(path);
        changed_.notify_all();
        // A released path stays in released_, so later requests for it are answered without
        // waiting.
        changed_.wait(lock, [&] { return stopping_ || released_.count(path) != 0; });
        lock.unlock();
        const std::string body = "\x89PNG picture bytes";
        const std::string resp =
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> answering_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> asked_;
    std::set<std::string> released_;
    // Once it is set, every held answer goes ahead whether its path was released or not.
    bool stopping_ = false;
};
