#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane::core {

// A text fixed when the program was built: only a literal makes one, so no value chosen by a peer, the
// relay or the client can pass for it.
class FixedText {
public:
    template <size_t N>
    consteval FixedText(const char (&text)[N]) : text_(text, N - 1) {}
    std::string_view view() const { return text_; }

private:
    std::string_view text_;
};

// Diagnostic lines on stderr, only when CORVANE_CORE_DEBUG is set. Callers pass names and error
// descriptions as `detail` only: never a body, a token, an identity or a phrase.
//
// Every line also enters a small in-memory ring (the debug server's "/log") whatever that setting; the
// ring keeps the fixed texts alone, never the detail.
void logDebug(FixedText area, FixedText text);
void logDebug(FixedText area, FixedText text, std::string_view detail);
// A line put together at run time (prefer the form with a detail): stderr shows it, the ring only
// notes that a line was withheld.
void logComposed(FixedText area, std::string_view text);
template <class T>
requires(std::is_convertible_v<const T&, std::string_view> &&
         !std::is_array_v<std::remove_cvref_t<T>>) void logDebug(FixedText area, const T& composed) {
    logComposed(area, composed);
}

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
