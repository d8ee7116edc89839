/*
 * Reads the core library's placeholder reply into its three texts. It fails on a value that is not
 * an object or lacks any of the three.
 */
#include "services/chat_video_placeholder_result.h"

#include <QJsonObject>
#include <stdexcept>

ChatVideoPlaceholderResult ChatVideoPlaceholderResult::fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        throw std::runtime_error("video placeholder: not an object");
    }
    const QJsonObject o = json.toObject();
    auto required = [&o](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        // A key that is present with a non-text value fails like a missing one.
        if (!v.isString()) {
            throw std::runtime_error(std::string("video placeholder: missing ") + key);
        }
        return v.toString();
    };
    // A braced list is evaluated left to right, so the error names the first missing key in this
    // order.
    return {required("sender_id"), required("client_message_id"), required("video_asset_local_path")};
}
