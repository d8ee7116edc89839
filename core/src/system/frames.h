#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::core {

// Frame kinds: byte 0 of the 4-byte header.
enum FrameKind : uint8_t {
    kFrameLast = 0,       // a whole body, or the last part of one
    kFrameAuth = 1,       // client -> library: the token
    kFrameMore = 2,       // library -> client: a part of a body, more follows
    kFrameHeartbeat = 3,  // client -> library: keep-alive
};

constexpr size_t kFrameHeaderSize = 4;
constexpr size_t kMaxFrameBody = 65535;

// Header for a body of `length` bytes (at most kMaxFrameBody).
std::string frameHeader(FrameKind kind, size_t length);

// The frames that carry `body`: one frame when it fits, else parts of at most kMaxFrameBody bytes with
// kind kFrameMore and a last one with kind kFrameLast. Parts end on UTF-8 character boundaries.
std::string encodeFrames(std::string_view body);

}  // namespace corvane::core
