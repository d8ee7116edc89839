#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

#include "platform/notifier.h"

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
// The server hands out its own ids; the one it returned for each identifier is kept and passed as
// replaces_id, so a newer notification of a chat takes the place of the older one. A post of an
// identifier whose earlier post the server has not answered yet waits for that answer and then
// replaces it (a burst of one chat, delivery catching up, stays one notification); while it waits, a
// newer one of the same identifier takes its place, since it would replace it at once anyway.
class FreedesktopNotifier : public QObject, public Notifier {
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    QCoro::Task<bool> show(quint32 identifier, QString title, QString body, QString payload) override;
    QCoro::Task<void> closeAll() override;

    static QString escapeMarkup(const QString& text);

private slots:
    void onClosed(uint id, uint reason);

private:
    struct Waiting {
        QString title;
        QString body;
    };

    QCoro::Task<bool> serverRendersMarkup();
    QCoro::Task<bool> post(quint32 identifier, QString title, QString body);

    QDBusConnection _bus;
    std::optional<bool> _bodyMarkup;
    QHash<quint32, uint> _serverIds;
    // The identifiers with a post under way, and the newest post of each waiting for it.
    QSet<quint32> _posting;
    QHash<quint32, Waiting> _waiting;
};
