#pragma once

#include <QString>

// What a conversation row's unread badge shows for an unread count: -1 asks for a plain dot, other
// counts of zero or below for nothing, and counts above 99 read "99+".
struct UnreadBadgeSpec {
    enum class Kind { None, Dot, Count };
    Kind kind = Kind::None;
    QString text;

    static UnreadBadgeSpec of(int unreadCount);
};
