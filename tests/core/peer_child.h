#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "crypto/base64.h"

namespace corvane::core::testing {

// corvane-peer as a child process, spoken to through its standard input and output.
class PeerProcess {
public:
    PeerProcess(const std::string& dir, const std::string& relay) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_LIBRARY, 1);
            ::execl(CORVANE_PEER, CORVANE_PEER, "--dir", dir.c_str(), "--relay", relay.c_str(), "--nickname",
                    "Peer", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = ::fdopen(in[1], "w");
        fromChild_ = out[0];
    }
    ~PeerProcess() {
        send({{"cmd", "quit"}});
        std::fclose(toChild_);
        ::close(fromChild_);
        // A peer that does not leave within its time is stopped, so the test ends either way.
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            ::usleep(50'000);
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    void send(const nlohmann::json& cmd) {
        std::fputs((cmd.dump() + "\n").c_str(), toChild_);
        std::fflush(toChild_);
    }
    // The next line the peer writes; a peer silent past the limit fails the case instead of hanging
    // it (the limit only guards against a hang, nothing is timed).
    nlohmann::json line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                const std::string text = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return nlohmann::json::parse(text, nullptr, false);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ADD_FAILURE() << "corvane-peer wrote no line in time";
                return nlohmann::json();
            }
            char chunk[4096];
            const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) {
                ADD_FAILURE() << "corvane-peer closed its output";
                return nlohmann::json();
            }
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    nlohmann::json run(const nlohmann::json& cmd) {
        send(cmd);
        return line();
    }

private:
    pid_t pid_ = -1;
    FILE* toChild_ = nullptr;
    int fromChild_ = -1;
    std::string buffered_;
};

// The invitation JSON of a link text: its "p", base64url without padding.
inline std::string invitationJsonOf(const std::string& link) {
    std::string p = link.substr(std::string("corvane://join?p=").size());
    for (auto& c : p) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (p.size() % 4 != 0) {
        p += '=';
    }
    const auto decoded = corvane::core::base64Decode(p);
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

}  // namespace corvane::core::testing
