#include "pages/shell/unread_badge_spec.h"

#include "ui/badge.h"

UnreadBadgeSpec UnreadBadgeSpec::of(int unreadCount) {
    if (unreadCount == -1) {
        return {Kind::Dot, {}};
    }
    if (unreadCount <= 0) {
        return {};
    }
    return {Kind::Count, Badge::label(unreadCount)};
}
