#pragma once

#include <string_view>

namespace corvane::core {

// Diagnostic lines on stderr, only when CORVANE_CORE_DEBUG is set. Callers pass fixed texts, method and
// event names and error descriptions only: never a body, a token, an identity or a phrase.
void logDebug(std::string_view area, std::string_view text);

}  // namespace corvane::core
