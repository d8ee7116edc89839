#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>

#include "platform/notifier.h"

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
// The server hands out its own ids; the one it returned for each identifier is kept and passed as
// replaces_id, so a newer notification of a chat takes the place of the older one.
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
    QCoro::Task<bool> serverRendersMarkup();

    QDBusConnection _bus;
    std::optional<bool> _bodyMarkup;
    QHash<quint32, uint> _serverIds;
};
