/*
 * Keeps one process-wide set of message keys whose burn cover was opened, and reports readings to
 * the core library in the background. markRead adds the key before the report starts, so a repeat
 * call, whether the report is still running or has failed, does nothing. revealVideo adds the key
 * without a report and emits chatMessageNew so the row is rebuilt.
 */
#include "pages/chat/bubble/burn_registry.h"

#include <QVariant>

#include "common/event_bus.h"
#include "libso/core_api_misc.h"
#include "services/detached.h"

namespace {

QCoro::Task<void> report(QString senderId, QString clientMessageId, int ttl) {
    // The reply is not read: the expiry arrives with the changed message.
    co_await CoreApi::Burn::markRead(std::move(senderId), std::move(clientMessageId), ttl);
}

}  // namespace

QSet<QString>& BurnRegistry::triggered() {
    static QSet<QString> keys;
    return keys;
}

bool BurnRegistry::isTriggered(const Message& message) {
    return triggered().contains(message.messageKey());
}

void BurnRegistry::markRead(const Message& message, int ttlSeconds) {
    const QString key = message.messageKey();
    if (triggered().contains(key)) {
        return;
    }
    triggered().insert(key);
    runDetached(report(message.senderId, message.clientMessageId, ttlSeconds), "burn report");
}

void BurnRegistry::revealVideo(const Message& message) {
    // There is no check for an existing key here: every call emits the event again.
    triggered().insert(message.messageKey());
    emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message>{message}));
}

void BurnRegistry::resetForTest() {
    triggered().clear();
}
