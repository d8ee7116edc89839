#include "services/calls/ice_servers.h"

namespace {

constexpr int kMaxServers = 4;
constexpr int kMaxUrlLength = 256;

bool isIceUrl(const QString& url) {
    return url.size() <= kMaxUrlLength &&
           (url.startsWith(QLatin1String("stun:")) || url.startsWith(QLatin1String("turn:")) ||
            url.startsWith(QLatin1String("turns:")));
}

}  // namespace

QJsonArray iceServersFromConfig(const QJsonObject& config) {
    QJsonArray out;
    for (const auto& entry : config.value(QLatin1String("ice_servers")).toArray()) {
        if (out.size() >= kMaxServers || !entry.isObject()) {
            continue;
        }
        const QJsonObject server = entry.toObject();
        QJsonArray urls;
        const auto raw = server.value(QLatin1String("urls"));
        const QJsonArray candidates = raw.isArray() ? raw.toArray() : QJsonArray{raw};
        for (const auto& u : candidates) {
            if (u.isString() && isIceUrl(u.toString())) {
                urls.append(u);
            }
        }
        if (urls.isEmpty()) {
            continue;
        }
        QJsonObject kept{{QStringLiteral("urls"), urls}};
        for (const char* key : {"username", "credential"}) {
            const auto v = server.value(QLatin1String(key));
            if (v.isString()) {
                kept.insert(QLatin1String(key), v);
            }
        }
        out.append(kept);
    }
    return out;
}
