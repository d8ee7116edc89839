#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include "common/subscription.h"
#include "models/user_simple_info.h"

class PagedList;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The polls of one group in the order the core library gives them, page by page, each row the
// poll's creator and a live poll card that loads its own poll. Opened from the group's settings.
class GroupPollListPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageSize = 50;

    explicit GroupPollListPage(QString localGroupId, QWidget* parent = nullptr);

    const QString& localGroupId() const { return _localGroupId; }
    // The poll rows held so far.
    QList<QJsonObject> rows() const;
    bool isLoading() const;
    PagedList* pages() const { return _pages; }
    // False once the group turned out disbanded, at opening or while shown: no card offers "Close
    // Poll" then.
    bool mayClose() const { return _mayClose; }
    // The name a row shows for its creator: the creator's display name, else the first 8 characters
    // of the sender id (a shorter id whole).
    QString creatorName(const QJsonObject& row) const;

    // The creator of a row: its "creator_id" text, else its "sender_id".
    static QString creatorOf(const QJsonObject& row);

private:
    void appendRows();
    QCoro::Task<> loadGroupState();
    void refresh();

    QString _localGroupId;
    PagedList* _pages;
    QHash<QString, UserSimpleInfo> _creators;
    int _shown = 0;
    bool _mayClose = true;
    quint64 _stateGeneration = 0;
    Subscription _groupEvents;
    QStackedLayout* _stack;
    QScrollArea* _scroll;
    QVBoxLayout* _rows;
};
