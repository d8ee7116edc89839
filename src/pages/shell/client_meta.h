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
    // This machine's model: on Linux the firmware's product name from `dmiProductName` when it can be
    // read, else empty. Control characters and the user agent's separators are dropped, and it is cut
    // to 64 characters, since it travels in a header.
    static QString machineModel(
        const QString& dmiProductName = QStringLiteral("/sys/class/dmi/id/product_name"));
};
