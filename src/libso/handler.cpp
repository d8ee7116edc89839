/*
 * Keeps the process-wide Handler in a function-local static; installHandler replaces it, and
 * handler() throws BridgeError while none is installed.
 */
#include "libso/handler.h"

namespace {

std::shared_ptr<Handler>& installed() {
    static std::shared_ptr<Handler> handler;
    return handler;
}

}  // namespace

Handler::~Handler() = default;

Handler& handler() {
    auto& h = installed();
    if (!h) {
        throw BridgeError(QStringLiteral("The core library is not loaded"));
    }
    return *h;
}

bool hasHandler() {
    return static_cast<bool>(installed());
}

void installHandler(std::shared_ptr<Handler> handler) {
    installed() = std::move(handler);
}
