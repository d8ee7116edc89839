/*
 * Builds the ICE server lists a call starts from and reorders them by how their STUN servers did.
 * Configured entries are filtered to known URL schemes and text credentials; the built-in pair is
 * used when no list is configured. StunFallback keeps silent_, which callEnded updates after each
 * call and order reads to move those addresses behind the others.
 */
#include "services/calls/ice_servers.h"

#include <algorithm>

namespace {

constexpr int kMaxServers = 4;
constexpr int kMaxUrlLength = 256;

// Two operators, so that one of them gone leaves the other.
const char* const kDefaultStun[] = {"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"};

bool isIceUrl(const QString& url) {
    return url.size() <= kMaxUrlLength &&
           (url.startsWith(QLatin1String("stun:")) || url.startsWith(QLatin1String("turn:")) ||
            url.startsWith(QLatin1String("turns:")));
}

QStringList urlsOf(const QJsonObject& server) {
    const auto raw = server.value(QLatin1String("urls"));
    QStringList out;
    // A single value is wrapped as a one-element list. Values that are not text are dropped, so a
    // missing key gives an empty list.
    for (const auto& u : raw.isArray() ? raw.toArray() : QJsonArray{raw}) {
        if (u.isString()) {
            out << u.toString();
        }
    }
    return out;
}

// The STUN address of an entry, empty for one that has none.
QString stunOf(const QJsonValue& entry) {
    for (const auto& url : urlsOf(entry.toObject())) {
        if (url.startsWith(QLatin1String("stun:"))) {
            return url;
        }
    }
    return {};
}

}  // namespace

QJsonArray defaultIceServers() {
    if (qgetenv(kNoDefaultStunVariable) == "1") {
        return {};
    }
    QJsonArray out;
    for (const char* url : kDefaultStun) {
        out.append(QJsonObject{{QStringLiteral("urls"), QString::fromLatin1(url)}});
    }
    return out;
}

QJsonArray iceServersFromConfig(const QJsonObject& config) {
    const auto named = config.value(QLatin1String("ice_servers"));
    if (!named.isArray()) {
        return defaultIceServers();
    }
    QJsonArray out;
    for (const auto& entry : named.toArray()) {
        // The limit counts kept servers, so invalid entries skipped below do not use up any of the
        // four places.
        if (out.size() >= kMaxServers || !entry.isObject()) {
            continue;
        }
        const QJsonObject server = entry.toObject();
        QJsonArray urls;
        for (const auto& u : urlsOf(server)) {
            if (isIceUrl(u)) {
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

QJsonArray StunFallback::order(const QJsonArray& servers) const {
    QJsonArray out;
    std::vector<std::pair<qsizetype, QJsonValue>> behind;
    for (const auto& entry : servers) {
        // An entry without a STUN address gets an empty text, which silent_ never holds, so that
        // entry stays in front.
        const auto at = silent_.indexOf(stunOf(entry));
        if (at < 0) {
            out.append(entry);
        } else {
            behind.emplace_back(at, entry);
        }
    }
    // With servers A, B, C and silent_ [C, A], the result is B, C, A.
    std::stable_sort(behind.begin(), behind.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, entry] : behind) {
        out.append(entry);
    }
    return out;
}

void StunFallback::callEnded(const QJsonArray& servers, const std::vector<std::string>& localCandidates,
                             bool gatheringComplete) {
    QString used;
    for (const auto& entry : servers) {
        used = stunOf(entry);
        if (!used.isEmpty()) {
            break;
        }
    }
    if (used.isEmpty()) {
        return;
    }
    // A server-reflexive candidate line shows that the STUN server answered.
    const bool answered =
        std::any_of(localCandidates.begin(), localCandidates.end(),
                    [](const std::string& c) { return c.find(" typ srflx") != std::string::npos; });
    if (answered) {
        silent_.removeAll(used);
    } else if (gatheringComplete) {
        silent_.removeAll(used);
        silent_.append(used);
    }
}
