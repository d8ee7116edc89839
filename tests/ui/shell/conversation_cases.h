#pragma once

#include <QStringList>

#include "models/conversation.h"
#include "pages/shell/conversation_list_state.h"

// What the conversation list's tests build their rows from and read their order by.
namespace conversation_cases {

inline Conversation conv(const QString& id, qint64 updateTime, qint64 lastMessageTime = 0,
                         int isDeleted = 0) {
    Conversation c;
    c.chatId = id;
    c.chatType = QStringLiteral("P");
    c.displayName = id.toUpper();
    c.updateTime = updateTime;
    c.lastMessageTime = lastMessageTime;
    c.isDeleted = isDeleted;
    return c;
}

// The ids of the visible rows, in the order shown.
inline QStringList order(const ConversationListState& s) {
    QStringList ids;
    for (const Conversation& c : s.visibleSorted()) {
        ids.append(c.chatId);
    }
    return ids;
}

}  // namespace conversation_cases
