#pragma once

#include <QJsonObject>
#include <QString>

// What the client tells the core library about itself once per start-up.
struct ClientMeta {
    QString version;
    QString localeTag;  // e.g. "en-US"
    QString osName;     // the platform's product name in the user agent
    QString osVersion;
    QString deviceModel;  // may be empty
    QString gitCommit;

    // "Corvane/<version> (<os>; <os version>[; <model>]; <locale>)"; an empty model is left out with
    // its separator.
    QString userAgent() const;
    // {"version", "language", "user_agent", "git_commit", "os_version", "source"}.
    QJsonObject toJson() const;

    // This machine's values (the model from the device-information query, which may fail to empty).
    static ClientMeta current(const QString& appVersion, const QString& deviceModel);
};
