#pragma once

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "libso/resp_data.h"
#include "models/friend_request.h"
#include "models/user_simple_info.h"

class QStackedLayout;
class QVBoxLayout;
struct GlobalEvent;

// Every friend request the core keeps, incoming and outgoing, with the other party, the message, its
// age and its state; incoming pending ones are accepted, rejected or ignored, the user's own pending
// or refused ones deleted. Nothing changes before the core confirms.
class FriendRequestsPage : public QWidget {
    Q_OBJECT

public:
    explicit FriendRequestsPage(QWidget* parent = nullptr);

    const QList<FriendRequest>& requests() const { return _requests; }
    const QHash<QString, UserSimpleInfo>& names() const { return _names; }
    bool loading() const { return _loading; }
    bool busy(const QString& chatId) const { return _busy.contains(chatId); }

    QCoro::Task<> loadRequests();
    QCoro::Task<> acceptRequest(FriendRequest request);
    QCoro::Task<> rejectRequest(FriendRequest request);
    QCoro::Task<> ignoreRequest(FriendRequest request);
    QCoro::Task<> deleteRequest(FriendRequest request);

private:
    QCoro::Task<> loadNames();
    QCoro::Task<> act(FriendRequest request, std::function<QCoro::Task<RespStatus>(QString)> call,
                      QString successText, std::function<QString(const QString&)> failureText);
    void _onEvent(const GlobalEvent& event);
    void refresh();
    QWidget* buildRow(const FriendRequest& request);

    QList<FriendRequest> _requests;
    QHash<QString, UserSimpleInfo> _names;
    QSet<QString> _busy;
    bool _loading = false;
    quint64 _loadGeneration = 0;
    quint64 _namesGeneration = 0;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _empty;
    QWidget* _listPane;
    QVBoxLayout* _rows;
    Subscription _subscription;
};
