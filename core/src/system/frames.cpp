/*
 * Builds event-socket frames: a 4-byte header (kind, a zero byte, big-endian 16-bit length) before
 * each body part, splitting long bodies into kFrameMore parts ended by one kFrameLast frame.
 */
#include "system/frames.h"

namespace corvane::core {

std::string frameHeader(FrameKind kind, size_t length) {
    std::string h(kFrameHeaderSize, '\0');
    h[0] = static_cast<char>(kind);
    h[2] = static_cast<char>((length >> 8) & 0xff);
    h[3] = static_cast<char>(length & 0xff);
    return h;
}

std::string encodeFrames(std::string_view body) {
    std::string out;
    out.reserve(body.size() + kFrameHeaderSize * (body.size() / kMaxFrameBody + 1));
    while (body.size() > kMaxFrameBody) {
        // E.g. a 3-byte character at offsets 65534 to 65536 puts a continuation byte at 65535, so
        // cut drops to 65534.
        size_t cut = kMaxFrameBody;
        // Step back over continuation bytes (10xxxxxx) so no character is split between frames.
        while (cut > kMaxFrameBody - 4 && (static_cast<uint8_t>(body[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        out += frameHeader(kFrameMore, cut);
        out.append(body.substr(0, cut));
        body.remove_prefix(cut);
    }
    out += frameHeader(kFrameLast, body.size());
    out.append(body);
    return out;
}

}  // namespace corvane::core
