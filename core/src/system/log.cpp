/*
 * Writes debug lines to stderr only when CORVANE_CORE_DEBUG is set to something other than empty
 * or "0"; one mutex keeps lines from concurrent threads whole.
 */
#include "system/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvane::core {

namespace {
bool enabled() {
    // Read on the first call only; later changes to the environment are ignored.
    static const bool on = [] {
        const char* v = std::getenv("CORVANE_CORE_DEBUG");
        return v != nullptr && *v != '\0' && std::string_view(v) != "0";
    }();
    return on;
}
}  // namespace

void logDebug(std::string_view area, std::string_view text) {
    if (!enabled()) {
        return;
    }
    // Never destroyed: threads may log while the process exits.
    static auto* const mutex = new std::mutex;
    std::lock_guard lock(*mutex);
    std::fprintf(stderr, "[corvane.core.%.*s] %.*s\n", static_cast<int>(area.size()), area.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace corvane::core
