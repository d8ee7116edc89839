#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server on the session bus that records what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        uint id;
    };

    explicit FakeNotificationServer(QStringList capabilities) : _capabilities(std::move(capabilities)) {}

    QList<Shown> shown;

public slots:
    QStringList GetCapabilities() { return _capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
                int /*timeout*/) {
        const uint id = replacesId != 0 ? replacesId : ++_lastId;
        shown.append({appName, replacesId, summary, body, id});
        return id;
    }

    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void NotificationClosed(uint id, uint reason);

private:
    QStringList _capabilities;
    uint _lastId = 0;
};
