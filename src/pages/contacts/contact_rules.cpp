/*
 * Pure helpers of the contact screens: they turn times into relative ages, dates and rotation
 * waits, choose a request row's trailing actions, and reshape core messages and ids for display.
 * None of them holds state. Times come in as arguments, so the caller supplies the clock.
 */
#include "pages/contacts/contact_rules.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

#include "l10n/app_localizations.h"
#include "models/friend_request.h"

namespace ContactRules {

QString relativeTime(qint64 createTimeMs, qint64 nowMs, const AppLocalizations& l10n) {
    // A negative difference, from a creation time in the future, falls through to "Just now".
    // Example: 90 minutes is 5400000 ms, under a day but at least an hour, so it gives
    // hoursAgo(1).
    const qint64 d = nowMs - createTimeMs;
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    if (d >= kDay) {
        return l10n.daysAgo(d / kDay);
    }
    if (d >= kHour) {
        return l10n.hoursAgo(d / kHour);
    }
    if (d < kMinute) {
        return l10n.justNow();
    }
    return l10n.minutesAgo(d / kMinute);
}

RequestTrailing requestTrailing(const FriendRequest& request, const QString& currentUserId) {
    // Direction comes only from the sender id. A status that is neither "pending" nor "rejected",
    // such as an accepted one, offers nothing.
    const bool outgoing = request.senderId == currentUserId;
    if (request.status == QLatin1String("pending")) {
        return outgoing ? RequestTrailing::AwaitingWithDelete : RequestTrailing::Answer;
    }
    if (request.status == QLatin1String("rejected")) {
        return outgoing ? RequestTrailing::RejectedWithDelete : RequestTrailing::Declined;
    }
    return RequestTrailing::Nothing;
}

std::optional<QString> rotationWait(qint64 createTimeMs, qint64 nowMs) {
    // A zero or negative creation time means no rotation is known, so rotation is allowed now.
    if (createTimeMs < 1) {
        return std::nullopt;
    }
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    const qint64 elapsed = nowMs - createTimeMs;
    if (elapsed >= kDay) {
        return std::nullopt;
    }
    // Example: an elapsed 18h 57m leaves 18180000 ms, which gives hours 5 and minutes 303 % 60 =
    // 3, so the result is "5h 3m".
    const qint64 remaining = kDay - elapsed;
    const qint64 hours = remaining / (3600 * 1000);
    const qint64 minutes = (remaining / (60 * 1000)) % 60;
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

std::optional<QString> tooSoonRest(const QString& message) {
    static const QString kPrefix = QStringLiteral("too_soon:");
    if (!message.startsWith(kPrefix)) {
        return std::nullopt;
    }
    return message.mid(kPrefix.size());
}

QString acceptedNotice(const QString& pushed, const QString& ownName, const AppLocalizations& l10n) {
    static const QString kTail = QStringLiteral(" accepted your friend request");
    // A text that is the tail alone has no name before it and is shown unchanged.
    if (!pushed.endsWith(kTail) || pushed.size() == kTail.size()) {
        return pushed;
    }
    return l10n.msgFriendRequestAccepted(pushed.left(pushed.size() - kTail.size()), ownName);
}

QString registrationDate(qint64 createTime) {
    // The digit count decides the unit. A 10-digit value is taken as seconds and scaled by 1000;
    // any other length is taken as milliseconds and converted to a local date.
    const qint64 ms = QString::number(createTime).size() == 10 ? createTime * 1000 : createTime;
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString shortenedId(const QString& userId) {
    if (userId.size() <= 17) {
        return userId;
    }
    // Example: a 20-character id keeps characters 1 to 8 and 13 to 20 with "..." between them, 19
    // characters in all.
    return userId.left(8) + QStringLiteral("...") + userId.right(8);
}

}  // namespace ContactRules
