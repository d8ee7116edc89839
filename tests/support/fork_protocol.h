#pragma once

// What fork_launcher and a test program serving forks say to each other over a local socket.
// The launcher sends one request: a header with its standard input, output and error attached, then
// the strings (folder, arguments, environment), each ending in a NUL. The server answers with the
// child's process id (or kRefused), and later with the child's wait status.

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace corvane::test::fork_protocol {

inline constexpr std::uint32_t kMagic = 0x43465331;  // version 1 of this exchange
inline constexpr const char* kServerFlag = "--corvane-fork-server=";
inline constexpr std::int32_t kRefused = -1;  // the server will not fork: start the program directly
inline constexpr std::uint32_t kMaxPayload = 4u << 20;

struct RequestHeader {
    std::uint32_t magic;
    std::uint32_t argc;
    std::uint32_t envc;
    std::uint32_t payloadBytes;  // the folder, then argc arguments, then envc environment entries
};

// Moves exactly size bytes, or answers false: the other side went away or broke off.
template <typename Chunk>
bool transferAll(char* p, std::size_t size, Chunk chunk) {
    while (size > 0) {
        const ssize_t n = chunk(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeAll(int fd, const void* data, std::size_t size) {
    return transferAll(const_cast<char*>(static_cast<const char*>(data)), size,
                       [fd](char* p, std::size_t left) {
                           // send() so that a peer gone away is an error here, not a SIGPIPE; write() for a
                           // pipe.
                           const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
                           return n < 0 && errno == ENOTSOCK ? ::write(fd, p, left) : n;
                       });
}

inline bool readAll(int fd, void* data, std::size_t size) {
    return transferAll(static_cast<char*>(data), size,
                       [fd](char* p, std::size_t left) { return ::read(fd, p, left); });
}

// The request's header message, with room for the three descriptors that travel with it.
struct HeaderMessage {
    RequestHeader header{};
    char control[CMSG_SPACE(3 * sizeof(int))] = {};
    iovec iov{&header, sizeof header};
    msghdr msg{};

    HeaderMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    HeaderMessage(const HeaderMessage&) = delete;
    HeaderMessage& operator=(const HeaderMessage&) = delete;
};

}  // namespace corvane::test::fork_protocol
