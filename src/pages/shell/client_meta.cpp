/*
 * Describes the client to the core library. current() gathers the version, locale, platform and
 * model; userAgent() folds them into one header text; toJson() packs the fields together with that
 * text.
 */
#include "pages/shell/client_meta.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QSysInfo>

#ifndef CORVANE_GIT_COMMIT
#define CORVANE_GIT_COMMIT "e1f52f2"
#endif

QString ClientMeta::userAgent() const {
    QStringList parts{osName, osVersion};
    if (!deviceModel.isEmpty()) {
        parts.append(deviceModel);
    }
    parts.append(localeTag);
    return QStringLiteral("Corvane/") + version + QStringLiteral(" (") + parts.join(QStringLiteral("; ")) +
           QLatin1Char(')');
}

QJsonObject ClientMeta::toJson() const {
    return {{QStringLiteral("version"), version},        {QStringLiteral("language"), localeTag},
            {QStringLiteral("user_agent"), userAgent()}, {QStringLiteral("git_commit"), gitCommit},
            {QStringLiteral("os_version"), osVersion},   {QStringLiteral("source"), QString()}};
}

ClientMeta ClientMeta::current(const QString& appVersion, const QString& deviceModel) {
    ClientMeta m;
    m.version = appVersion;
    // QLocale gives "en_US"; the user agent and the JSON carry the dash form "en-US".
    m.localeTag = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
#ifdef Q_OS_MACOS
    m.osName = QStringLiteral("macOS");
#else
    m.osName = QStringLiteral("Linux");
#endif
    m.osVersion = QSysInfo::productVersion();
    m.deviceModel = deviceModel;
    m.gitCommit = QStringLiteral(CORVANE_GIT_COMMIT);
    return m;
}

QString ClientMeta::machineModel(const QString& dmiProductName) {
#ifdef Q_OS_LINUX
    QFile file(dmiProductName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString raw = QString::fromUtf8(file.read(256));
    QString model;
    for (const QChar c : raw) {
        // Non-printable characters and the user agent's separators become spaces, so "Model (A);X"
        // ends as "Model A X" after simplified().
        if (c.isPrint() && c != QLatin1Char(';') && c != QLatin1Char('(') && c != QLatin1Char(')')) {
            model.append(c);
        } else {
            model.append(QLatin1Char(' '));
        }
    }
    // It is trimmed again after the cut, because the first 64 characters may end on a space.
    return model.simplified().left(64).trimmed();
#else
    Q_UNUSED(dmiProductName);
    return {};
#endif
}
