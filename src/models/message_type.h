#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

// The message kinds with their wire strings. Content types without a kind of their own ("contact",
// "poll", "system") and unknown ones look up as text.
class MessageType {
public:
    enum Value : quint8 {
        text,
        image,
        file,
        voice,
        video,
        location,
        friendRequest,
        friendAccepted,
        friendRejected,
        friendDeleted,
        groupCreated,
        groupInvite,
        groupAccepted,
        groupRejected,
        groupKicked,
        groupLeft,
        groupDisbanded,
        typing,
        read,
        recalled,
    };
    static constexpr int count = recalled + 1;

    constexpr MessageType(Value value = text) : _value(value) {}  // NOLINT: converts like the enum
    constexpr operator Value() const { return _value; }           // NOLINT: switch and compare as the enum

    // The first kind whose wire string equals `wire` exactly; text for anything else.
    static MessageType fromValue(QStringView wire);

    // The wire string, compared with a message's content type ("group.created" keeps its dot).
    QLatin1String value() const;
    // "MessageType." followed by the kind's name.
    QString toString() const;

private:
    Value _value;
};
