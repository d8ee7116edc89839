#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server on the session bus that records what it is asked to show. With
// `holdReplies` it takes each notification at once, as a real server does, but answers with its id
// only at release(), as a busy one does.
class FakeNotificationServer : public QObject, protected QDBusContext {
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
    bool holdReplies = false;

    // Sends the answers held back so far, in order.
    void release() {
        for (const QDBusMessage& reply : std::as_const(_held)) {
            _heldOn.send(reply);
        }
        _held.clear();
    }

public slots:
    QStringList GetCapabilities() { return _capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
                int /*timeout*/) {
        const uint id = replacesId != 0 ? replacesId : ++_lastId;
        shown.append({appName, replacesId, summary, body, id});
        if (holdReplies) {
            setDelayedReply(true);
            _held.append(message().createReply(QVariant::fromValue(id)));
            _heldOn = connection();
        }
        return id;
    }

    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void NotificationClosed(uint id, uint reason);

private:
    QStringList _capabilities;
    uint _lastId = 0;
    QList<QDBusMessage> _held;
    QDBusConnection _heldOn{QString()};
};
