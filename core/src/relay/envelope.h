#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::core {

// One item in a relay mailbox. `kind` says which area reads it; `body` is that area's format.
struct Envelope {
    int64_t id = 0;
    std::string sender;
    std::string recipient;
    std::string kind;
    std::vector<uint8_t> body;
    int64_t createdAt = 0;  // milliseconds since the epoch
};

}  // namespace corvane::core
