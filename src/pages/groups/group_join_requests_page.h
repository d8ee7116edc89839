#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"

class JoinCardList;
struct GlobalEvent;

// The pending applications to join one group, for its owner and administrators: each approved,
// rejected or ignored by the core, one action per request at a time. The list is always the core's
// last answer; nothing is removed before it says so.
class GroupJoinRequestsPage : public QWidget {
    Q_OBJECT

public:
    enum class Action { approve, reject, ignore };

    explicit GroupJoinRequestsPage(QString localGroupId, QWidget* parent = nullptr);

    const QList<QJsonObject>& requests() const { return _requests; }
    bool loading() const { return _loading; }
    bool processing(qint64 requestId) const { return _processingIds.contains(requestId); }
    // The requester's display name, asked of the core once per requester while the page lives.
    QString displayName(const QString& requesterId);

    QCoro::Task<> loadRequests();
    QCoro::Task<> act(Action action, qint64 requestId);

private:
    void onEvent(const GlobalEvent& event);
    void refresh();
    QWidget* buildCard(const QJsonObject& row);

    const QString _localGroupId;
    QList<QJsonObject> _requests;
    QSet<qint64> _processingIds;
    QHash<QString, QString> _names;
    bool _loading = true;
    quint64 _loadGeneration = 0;
    JoinCardList* _list;
    Subscription _subscription;
};
