#include "libso/event_dispatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <exception>

#include "common/event_bus.h"
#include "libso/bridge_error.h"
#include "libso/handler_async.h"
#include "models/json_text.h"
#include "models/message.h"

Q_LOGGING_CATEGORY(lcSocket, "corvane.socket")

namespace {

// An object or a list; a scalar at the top is no payload.
std::optional<QJsonValue> parseJson(const QString& text) {
    std::optional<QJsonValue> value = JsonText::parse(QByteArrayView(text.toUtf8()));
    if (!value || !(value->isObject() || value->isArray()) || JsonText::isFractionWritten(*value)) {
        return std::nullopt;
    }
    return value;
}

QVariant objectPayload(const QString& text) {
    const auto value = parseJson(text);
    if (!value || !value->isObject()) {
        throw BridgeError(QStringLiteral("payload is not a JSON object"));
    }
    return QVariant::fromValue(value->toObject());
}

QVariant objectOrEmpty(const QString& text) {
    const auto value = parseJson(text);
    return QVariant::fromValue(value && value->isObject() ? value->toObject() : QJsonObject());
}

QVariant messageList(const QString& text) {
    const auto value = parseJson(text);
    if (!value || !value->isArray()) {
        throw BridgeError(QStringLiteral("payload is not a list of messages"));
    }
    const QJsonArray list = value->toArray();
    QList<Message> messages;
    messages.reserve(list.size());
    for (const auto& item : list) {
        if (!item.isObject() || JsonText::isFractionWritten(item)) {
            throw BridgeError(QStringLiteral("a message is not a JSON object"));
        }
        messages.append(Message::fromJson(item.toObject()));
    }
    return QVariant::fromValue(messages);
}

// The payload converters of the kinds that have one; every other kind carries its raw text.
QVariant convert(GlobalEventType type, const QString& payload) {
    switch (type) {
        case GlobalEventType::chatMessageNew:
            return messageList(payload);
        case GlobalEventType::groupInviteReceived:
            return objectOrEmpty(payload);
        case GlobalEventType::apiResponse:
        case GlobalEventType::groupInvite:
        case GlobalEventType::groupJoinRequest:
        case GlobalEventType::groupJoinApproved:
        case GlobalEventType::groupJoinRejected:
        case GlobalEventType::groupJoinedViaLink:
        case GlobalEventType::groupJoinRequestProcessed:
        case GlobalEventType::notificationPush:
        case GlobalEventType::callIncoming:
        case GlobalEventType::callAccepted:
        case GlobalEventType::callRejected:
        case GlobalEventType::callHangup:
        case GlobalEventType::callICE:
        case GlobalEventType::forceUpgrade:
            return objectPayload(payload);
        default:
            return QVariant::fromValue(payload);
    }
}

}  // namespace

std::optional<GlobalEvent> EventDispatcher::parse(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    // Lenient: a broken sequence becomes U+FFFD rather than losing the event.
    const QString text = QString::fromUtf8(body);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // The body may hold message text; only its size is logged.
        qCDebug(lcSocket) << "Received malformed message of" << body.size() << "bytes";
        return std::nullopt;
    }
    const QStringView name = QStringView(text).left(colon);
    if (name == QLatin1String("stop")) {
        return std::nullopt;
    }
    const auto type = globalEventTypeFromName(name);
    if (!type) {
        qCDebug(lcSocket) << "Unknown event code:" << name;
        return std::nullopt;
    }
    if (isClientOnlyEvent(*type)) {
        qCDebug(lcSocket) << "Dropping client-only event from the socket:" << name;
        return std::nullopt;
    }
    try {
        return GlobalEvent{*type, convert(*type, text.mid(colon + 1))};
    } catch (const std::exception& e) {
        qCDebug(lcSocket) << "Dispatch error for" << name << ":" << e.what();
        return std::nullopt;
    }
}

void EventDispatcher::dispatch(const QByteArray& body) {
    deliver(body, parse(body));
}

void EventDispatcher::deliver(const QByteArray& body, std::optional<GlobalEvent> event) {
    if (!event) {
        return;
    }
    if (event->type == GlobalEventType::apiResponse) {
        // Before the bus, so the text is there when the reply completes its caller.
        HandlerAsync::notePayloadText(event->map(), QByteArrayView(body).sliced(body.indexOf(':') + 1));
    }
    emitGlobalEvent(event->type, std::move(event->data));
}
