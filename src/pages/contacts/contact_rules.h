#pragma once

#include <QString>

#include <optional>

class AppLocalizations;
struct FriendRequest;

// Small rules of the contact screens, kept apart from their pixels so the tests can hold them.
namespace ContactRules {

// The age of a request: days, else hours, else "Just now" under a minute, else minutes. A time in the
// future reads as "Just now".
QString relativeTime(qint64 createTimeMs, qint64 nowMs, const AppLocalizations& l10n);

// What a request row offers, by its status and direction.
enum class RequestTrailing { Answer, AwaitingWithDelete, RejectedWithDelete, Declined, Nothing };
RequestTrailing requestTrailing(const FriendRequest& request, const QString& currentUserId);

// The wait before the prekey may be rotated again ("5h 3m"), or none when it may be rotated now.
std::optional<QString> rotationWait(qint64 createTimeMs, qint64 nowMs);
// The rest of a "too_soon:" refusal, or none for any other message.
std::optional<QString> tooSoonRest(const QString& message);

// The core's notice that someone accepted the user's request comes in English ("Sam accepted your
// friend request"): in the user's language it names the accepter and the user. A text of another form
// is shown as it came.
QString acceptedNotice(const QString& pushed, const QString& ownName, const AppLocalizations& l10n);

// A registration time given in seconds (10 digits) or milliseconds, as the local date "2024-03-07".
QString registrationDate(qint64 createTime);

// "ID: " lines shorten ids of more than 17 characters to the first and last 8.
QString shortenedId(const QString& userId);

// Remarks are cut at this many characters (graphemes) where they are typed.
inline constexpr int kRemarkGraphemes = 30;
// The request message budget in mixed units (64 wide characters).
inline constexpr int kRequestMessageBudget = 192;
// Profile field budgets.
inline constexpr int kNicknameBudget = 54;
inline constexpr int kBioBudget = 768;
inline constexpr int kLocationBudget = 192;

}  // namespace ContactRules
