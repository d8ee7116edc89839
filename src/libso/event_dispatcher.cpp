#include "libso/event_dispatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

#include "common/event_bus.h"
#include "libso/bridge_error.h"
#include "libso/handler_async.h"
#include "models/json_text.h"
#include "models/message.h"

Q_LOGGING_CATEGORY(lcSocket, "corvane.socket")

namespace {

// Read from the payload's bytes as they came; a payload that is not valid UTF-8 is read as the text
// it decodes to, with its broken sequences replaced.
template <typename T>
std::optional<T> parseJson(QByteArrayView payload, std::optional<T> (*parse)(QByteArrayView)) {
    std::optional<T> value = parse(payload);
    // Only a byte beyond ASCII can begin a broken sequence.
    const auto beyondAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (!value && std::any_of(payload.begin(), payload.end(), beyondAscii)) {
        value = parse(QByteArrayView(QString::fromUtf8(payload).toUtf8()));
    }
    return value;
}

QVariant objectPayload(QByteArrayView payload) {
    std::optional<QJsonObject> value = parseJson<QJsonObject>(payload, &JsonText::parseObject);
    if (!value) {
        throw BridgeError(QStringLiteral("payload is not a JSON object"));
    }
    return QVariant::fromValue(std::move(*value));
}

QVariant objectOrEmpty(QByteArrayView payload) {
    return QVariant::fromValue(
        parseJson<QJsonObject>(payload, &JsonText::parseObject).value_or(QJsonObject()));
}

QVariant messageList(QByteArrayView payload) {
    const auto value = parseJson<QJsonValue>(payload, &JsonText::parse);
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
QVariant convert(GlobalEventType type, QByteArrayView payload) {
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
            return QVariant::fromValue(QString::fromUtf8(payload));
    }
}

}  // namespace

std::optional<GlobalEvent> EventDispatcher::parse(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    // Lenient: a broken sequence becomes U+FFFD rather than losing the event. The name is read alone:
    // the first colon is the same in the bytes as in the text, since no UTF-8 sequence holds one.
    const qsizetype colon = body.indexOf(':');
    if (colon < 0) {
        // The body may hold message text; only its size is logged.
        qCDebug(lcSocket) << "Received malformed message of" << body.size() << "bytes";
        return std::nullopt;
    }
    const QString name = QString::fromUtf8(body.constData(), colon);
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
        return GlobalEvent{*type, convert(*type, QByteArrayView(body).sliced(colon + 1))};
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
