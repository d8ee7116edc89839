#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// Diagnostic lines on stderr, only when CORVANE_CORE_DEBUG is set. Callers pass fixed texts, method and
// event names and error descriptions only: never a body, a token, an identity or a phrase.
//
// Every line also enters a small in-memory ring (the debug server's "/log") whatever that setting,
// cut to what precedes its first ':' so that an error description appended by the caller, which may
// quote bytes it failed to read, never gets there.
void logDebug(std::string_view area, std::string_view text);

struct DiagnosticLine {
    int64_t atMs = 0;  // wall clock
    std::string area;
    std::string text;
};
// The newest lines, oldest first; at most kDiagnosticRingSize.
inline constexpr size_t kDiagnosticRingSize = 256;
std::vector<DiagnosticLine> recentDiagnostics();
// What the ring keeps of a line's text.
std::string diagnosticRingText(std::string_view text);

}  // namespace corvane::core
