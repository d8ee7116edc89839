#pragma once

#include <cstddef>
#include <string>

namespace corvane::core {

// `bytes` random bytes from the system's secure generator, as lower-case hexadecimal.
std::string randomHex(size_t bytes);

}  // namespace corvane::core
