#include "platform/freedesktop_notifier.h"

#include "platform/platform_slot.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbus.h>

Q_LOGGING_CATEGORY(lcNotifier, "corvane.notify")

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {
    if (_bus.isConnected()) {
        _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onClosed(uint, uint)));
    }
}

QString FreedesktopNotifier::escapeMarkup(const QString& text) {
    return text.toHtmlEscaped();
}

void FreedesktopNotifier::onClosed(uint id, uint /*reason*/) {
    // A closed notification cannot be replaced any more; the next one of its chat starts afresh.
    for (auto it = _serverIds.begin(); it != _serverIds.end(); ++it) {
        if (it.value() == id) {
            _serverIds.erase(it);
            return;
        }
    }
}

QCoro::Task<bool> FreedesktopNotifier::serverRendersMarkup() {
    if (_bodyMarkup) {
        co_return *_bodyMarkup;
    }
    QPointer<FreedesktopNotifier> self(this);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = co_await _bus.asyncCall(call);
    if (!self) {
        co_return true;
    }
    // Without an answer, assume markup: escaping plain text only shows a few entities, while unescaped
    // text on a markup server could be rendered as markup.
    _bodyMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
    co_return *_bodyMarkup;
}

QCoro::Task<bool> FreedesktopNotifier::show(quint32 identifier, QString title, QString body,
                                            QString /*payload*/) {
    if (!_bus.isConnected()) {
        co_return false;
    }
    if (_posting.contains(identifier)) {
        // Posted by the post under way once the server has told it the id to replace.
        _waiting.insert(identifier, {std::move(title), std::move(body)});
        co_return true;
    }
    _posting.insert(identifier);
    QPointer<FreedesktopNotifier> self(this);
    const bool posted = co_await post(identifier, std::move(title), std::move(body));
    if (!self) {
        co_return false;
    }
    while (_waiting.contains(identifier)) {
        Waiting next = _waiting.take(identifier);
        co_await post(identifier, std::move(next.title), std::move(next.body));
        if (!self) {
            co_return false;
        }
    }
    _posting.remove(identifier);
    co_return posted;
}

QCoro::Task<bool> FreedesktopNotifier::post(quint32 identifier, QString title, QString body) {
    QPointer<FreedesktopNotifier> self(this);
    const bool markup = co_await serverRendersMarkup();
    if (!self) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("im.received")}};
    call << QStringLiteral("Corvane") << _serverIds.value(identifier, 0u) << QString() << title
         << (markup ? escapeMarkup(body) : body) << QStringList() << hints << -1;
    QDBusPendingReply<uint> reply = co_await _bus.asyncCall(call);
    if (!self) {
        co_return false;
    }
    if (reply.isError()) {
        qCDebug(lcNotifier) << "notification not posted:" << reply.error().name();
        co_return false;
    }
    _serverIds.insert(identifier, reply.value());
    co_return true;
}

QCoro::Task<void> FreedesktopNotifier::closeAll() {
    const QList<uint> ids = _serverIds.values();
    _serverIds.clear();
    _waiting.clear();  // nothing waiting comes up after the rest went
    if (!_bus.isConnected()) {
        co_return;
    }
    for (const uint id : ids) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        _bus.asyncCall(call);  // a notification already gone answers an error nobody needs
    }
}

// The interface's default: the desktop implementation, until a test installs another.
CORVANE_PLATFORM_SLOT(Notifier, FreedesktopNotifier)
