/*
 * Each logged line goes two ways. remember() puts a cleaned copy of the fixed area and text into a
 * process-wide ring that drops its oldest lines past kDiagnosticRingSize, and recentDiagnostics
 * copies the ring out under the same mutex. print() writes to stderr only when CORVANE_CORE_DEBUG
 * is on, appending any detail after ": ". A composed line reaches stderr, but the ring gets only a
 * fixed note in its place.
 */
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace corvane::core {

namespace {

constexpr size_t kRingTextBytes = 160;
constexpr size_t kDetailBytes = 1024;

bool enabled() {
    // Read once, on the first call, so changing the variable later has no effect; unset, empty or
    // "0" means off.
    static const bool on = [] {
        const char* v = std::getenv("CORVANE_CORE_DEBUG");
        return v != nullptr && *v != '\0' && std::string_view(v) != "0";
    }();
    return on;
}

struct Ring {
    std::mutex mutex;
    std::deque<DiagnosticLine> lines;
};

Ring& ring() {
    // Never destroyed: threads may log while the process exits.
    static auto* const r = new Ring;
    return *r;
}

int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string diagnosticRingText(std::string_view text) {
    // Only the part before the first colon is kept, so "open failed: disk" becomes "open failed".
    // It is then cut to 160 bytes, and every byte outside printable ASCII becomes '?', including
    // UTF-8 bytes.
    text = text.substr(0, text.find(':'));
    std::string out;
    for (const char c : text.substr(0, kRingTextBytes)) {
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return out;
}

namespace {

void remember(std::string_view area, std::string_view text) {
    Ring& r = ring();
    DiagnosticLine line{wallMs(), diagnosticRingText(area), diagnosticRingText(text)};
    std::lock_guard lock(r.mutex);
    r.lines.push_back(std::move(line));
    // Each push drops from the front, so the ring never holds more than 256 lines.
    while (r.lines.size() > kDiagnosticRingSize) {
        r.lines.pop_front();
    }
}

// Outside text may hold anything, terminal controls included: printable ASCII only, cut short.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, kDetailBytes)) {
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return out;
}

void print(std::string_view area, std::string_view text, std::string_view detail) {
    if (!enabled()) {
        return;
    }
    const std::string line = detail.empty() ? printable(text) : printable(text) + ": " + printable(detail);
    // Never destroyed, for the same reason as the ring; it keeps concurrent lines whole on stderr.
    static auto* const mutex = new std::mutex;
    std::lock_guard lock(*mutex);
    std::fprintf(stderr, "[corvane.core.%.*s] %s\n", static_cast<int>(area.size()), area.data(),
                 line.c_str());
}

}  // namespace

void logDebug(FixedText area, FixedText text) {
    remember(area.view(), text.view());
    print(area.view(), text.view(), {});
}

void logDebug(FixedText area, FixedText text, std::string_view detail) {
    remember(area.view(), text.view());
    print(area.view(), text.view(), detail);
}

void logComposed(FixedText area, std::string_view text) {
    // The runtime text may carry details, so the ring keeps only this fixed note.
    remember(area.view(), "a line with details, withheld here");
    print(area.view(), text, {});
}

std::vector<DiagnosticLine> recentDiagnostics() {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    return {r.lines.begin(), r.lines.end()};
}

}  // namespace corvane::core
