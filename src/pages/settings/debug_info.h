#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the debug page shows, read without any widget: the connection, the core's debug server, the
// standard folders, the application and the machine's local addresses. Every read is guarded on its
// own, so one that fails or raises leaves only its own entries at their initial values.
struct DebugInfo {
    struct Route {
        QString name;
        QString url;
    };
    struct PackageInfo {
        QString appName;
        QString packageName;
        QString version;
        QString buildNumber;
    };

    QString debugServerAddress = QStringLiteral("N/A");
    QString debugServerPassword;
    QList<Route> routes;
    QList<std::pair<QString, QString>> directories;  // label, path, in the order shown
    std::optional<PackageInfo> packageInfo;
    QStringList lanAddresses;
    qint64 connectionStatus = 0;
    QString nodeHost;
    QString certFingerprint;
    QString userId;

    // Where the pieces come from; `defaults()` reads the core, Qt and the platform.
    struct Sources {
        std::function<std::optional<qint64>()> connectionStatus;
        std::function<std::optional<std::pair<QString, QString>>()> nodeInfo;  // host, fingerprint
        std::function<QString()> userId;
        std::function<std::optional<QJsonObject>()> debugRoutes;
        std::function<QList<std::pair<QString, QString>>()> directories;
        std::function<std::optional<PackageInfo>()> packageInfo;
        std::function<QStringList()> lanAddresses;

        static Sources defaults();
    };
    static DebugInfo load(const Sources& sources = Sources::defaults());

    // The status code as people read it: 0 "Ready" ... 4 "Closed", anything else "Unknown".
    static QString statusText(qint64 code);
};
