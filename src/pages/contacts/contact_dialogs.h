#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The dialogs of the contact screens. Each answers none when cancelled or dismissed.
namespace ContactDialogs {

// "Send Friend Request": the message field starts with `initialMessage` and holds at most the
// request budget (64 wide characters); the answer is the trimmed text (possibly empty).
QCoro::Task<std::optional<QString>> askFriendRequest(QWidget* context, QString nickname,
                                                     QString initialMessage);

// The remark of a user, cut at 30 characters; the answer is the trimmed text.
QCoro::Task<std::optional<QString>> askRemark(QWidget* context, QString current);

}  // namespace ContactDialogs
