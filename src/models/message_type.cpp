/*
 * Maps MessageType values to wire strings and display names through one table indexed by the enum
 * value. The table's rows must therefore follow the enum's declaration order, and its size is
 * count. fromValue scans the rows in order, while value and toString index the table directly.
 */
#include "models/message_type.h"

#include <array>

namespace {
// wire is compared with a message's content type, and name is the enum identifier that toString
// shows.
struct Names {
    const char* wire;
    const char* name;
};

// In declaration order: lookup takes the first match.
constexpr std::array<Names, MessageType::count> kNames{{
    {"text", "text"},
    {"image", "image"},
    {"file", "file"},
    {"voice", "voice"},
    {"video", "video"},
    {"location", "location"},
    {"friend_request", "friendRequest"},
    {"friend_accepted", "friendAccepted"},
    {"friend_rejected", "friendRejected"},
    {"friend_deleted", "friendDeleted"},
    {"group.created", "groupCreated"},
    {"group_invite", "groupInvite"},
    {"group_accepted", "groupAccepted"},
    {"group_rejected", "groupRejected"},
    {"group_kicked", "groupKicked"},
    {"group_left", "groupLeft"},
    {"group_disbanded", "groupDisbanded"},
    {"typing", "typing"},
    {"read", "read"},
    {"recalled", "recalled"},
}};
}  // namespace

MessageType MessageType::fromValue(QStringView wire) {
    for (int i = 0; i < count; ++i) {
        if (wire == QLatin1String(kNames[i].wire)) {
            return static_cast<Value>(i);
        }
    }
    // Any string with no row, such as "poll" or an empty one, is read as text.
    return text;
}

QLatin1String MessageType::value() const {
    return QLatin1String(kNames[_value].wire);
}

QString MessageType::toString() const {
    // For example, groupCreated gives "MessageType.groupCreated", while value() gives
    // "group.created".
    return QStringLiteral("MessageType.") + QLatin1String(kNames[_value].name);
}
