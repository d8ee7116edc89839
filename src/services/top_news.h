#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A dotted version read for announcement bounds: none when empty or when any part is not an integer.
std::optional<QList<qint64>> parseVersion(const QString& version);

// True when a is lower than b, comparing over the longer of the two (missing parts are 0); false when
// either is unreadable, so a malformed bound never matches.
bool compareVersionsLower(const QString& a, const QString& b);

// An announcement's platform entry names this client: "linux", or "linux-<anything>".
bool matchesPlatform(const QString& entry, const QString& platform);

// One announcement of the maker, shown as a banner above the conversations.
struct TopNews {
    QMap<QString, QString> messages;
    std::optional<QMap<QString, QString>> urls;
    QString key;
    int closeDays = 3;
    QStringList platforms;
    QString minVersion;
    QString maxVersion;
    QStringList includeVersions;
    // The keys of "messages" and "urls" in the order the announcement writes them: the fallbacks take
    // the first in that order (QJsonObject and QMap sort keys). Empty: the maps' own order.
    QStringList messageOrder;
    QStringList urlOrder;

    // Throws std::runtime_error for a present value of the wrong JSON type.
    static TopNews fromJson(const QJsonObject& json);
    // The orders of "messages" and "urls" of each announcement of a list written as JSON text, by
    // position; empty when the text is not a list.
    static QList<std::pair<QStringList, QStringList>> keyOrders(const QString& listText);

    // locale is a code such as "en" or "zh_TW".
    QString localizedTitle(const QString& locale) const;
    std::optional<QString> localizedUrl(const QString& locale) const;

    // How long a closed banner stays hidden; a close-days of 0 or less hides it for one day rather
    // than forever.
    qint64 hideSeconds() const;

    // Whether the announcement is meant for this platform and client version.
    bool matchesClient(const QString& appVersion, const QString& platform) const;
};
