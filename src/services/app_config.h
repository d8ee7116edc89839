#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// True when version a is lower than version b: dotted parts compared as integers (a part that is not a
// decimal integer counts as 0), walking b's parts only, a missing part of a counting as 0.
bool isVersionLower(const QString& a, const QString& b);

// The maker's configuration for this client's platform: newest version, where to get it, and which
// installed versions must upgrade.
struct AppConfig {
    QString latestVersion;
    QString downloadUrl;
    bool forceUpgrade = false;
    QString forceBelowVersion;
    QStringList forceVersions;

    // Reads this platform's entries; every platform's keys are type-checked and a present key of the
    // wrong JSON type throws std::runtime_error.
    static AppConfig fromJson(const QJsonObject& json);

    // Whether an installation of the given version must upgrade before it may be used.
    bool mustUpgrade(const QString& appVersion) const;
};
