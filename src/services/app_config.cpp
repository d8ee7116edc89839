/*
 * Reads the version-gate configuration and decides whether this installation must upgrade.
 * fromJson first type-checks the keys of every known platform prefix plus this client's own,
 * throwing on a wrong type, then fills an AppConfig from the own prefix only. mustUpgrade compares
 * versions through isVersionLower, which splits dotted versions into integer parts.
 */
#include "services/app_config.h"

#include <QJsonArray>
#include <stdexcept>

#include "services/client_platform.h"

namespace {

// Each dot-separated part becomes a number, a non-number part becoming 0: "1.x.3" gives 1, 0, 3,
// and the empty text gives one part, 0.
QList<qint64> versionParts(const QString& version) {
    QList<qint64> parts;
    for (const QString& p : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = p.toLongLong(&ok, 10);
        parts.append(ok ? n : 0);
    }
    return parts;
}

void requireType(const QJsonObject& json, const QString& key, QJsonValue::Type type) {
    const QJsonValue v = json.value(key);
    // Absent and null keys pass, so only keys present with a value are checked; for arrays every
    // element must also be a string.
    if (v.isUndefined() || v.isNull()) {
        return;
    }
    if (v.type() != type) {
        throw std::runtime_error("app config: wrong type for " + key.toStdString());
    }
    if (type == QJsonValue::Array) {
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString()) {
                throw std::runtime_error("app config: non-text element in " + key.toStdString());
            }
        }
    }
}

}  // namespace

bool isVersionLower(const QString& a, const QString& b) {
    const QList<qint64> pa = versionParts(a);
    const QList<qint64> pb = versionParts(b);
    // Only b's parts are walked, so extra parts of a do not count: "1.2.1" is not lower than
    // "1.2", while "1.2" is lower than "1.2.1" (a's missing third part is 0 against 1).
    for (qsizetype i = 0; i < pb.size(); ++i) {
        const qint64 x = i < pa.size() ? pa[i] : 0;
        if (x < pb[i]) {
            return true;
        }
        if (x > pb[i]) {
            return false;
        }
    }
    return false;
}

AppConfig AppConfig::fromJson(const QJsonObject& json) {
    QStringList prefixes{QStringLiteral("android_site"), QStringLiteral("android_play"),
                         QStringLiteral("ios"), QStringLiteral("macos"), QStringLiteral("windows")};
    const QString own = QString::fromLatin1(kClientPlatform);
    // The client's own platform is added when it is not one of the fixed prefixes, so its keys are
    // checked too.
    if (!prefixes.contains(own)) {
        prefixes.append(own);
    }
    for (const QString& p : prefixes) {
        requireType(json, p + QStringLiteral("_latest_version"), QJsonValue::String);
        requireType(json, p + QStringLiteral("_download_url"), QJsonValue::String);
        requireType(json, p + QStringLiteral("_force_upgrade"), QJsonValue::Bool);
        requireType(json, p + QStringLiteral("_force_below_version"), QJsonValue::String);
        requireType(json, p + QStringLiteral("_force_versions"), QJsonValue::Array);
    }
    AppConfig c;
    // Missing keys read as empty text, false or an empty list.
    c.latestVersion = json.value(own + QStringLiteral("_latest_version")).toString();
    c.downloadUrl = json.value(own + QStringLiteral("_download_url")).toString();
    c.forceUpgrade = json.value(own + QStringLiteral("_force_upgrade")).toBool();
    c.forceBelowVersion = json.value(own + QStringLiteral("_force_below_version")).toString();
    for (const QJsonValue& v : json.value(own + QStringLiteral("_force_versions")).toArray()) {
        c.forceVersions.append(v.toString());
    }
    return c;
}

bool AppConfig::mustUpgrade(const QString& appVersion) const {
    // Nothing is forced unless a newer version is published: latest "2.0" with app "2.0" returns
    // false even when forceUpgrade is set or "2.0" is listed.
    if (latestVersion.isEmpty() || !isVersionLower(appVersion, latestVersion)) {
        return false;
    }
    if (forceUpgrade) {
        return true;
    }
    if (!forceBelowVersion.isEmpty() && isVersionLower(appVersion, forceBelowVersion)) {
        return true;
    }
    // An exact text match, so "1.2" does not match a listed "1.2.0".
    return forceVersions.contains(appVersion);
}
