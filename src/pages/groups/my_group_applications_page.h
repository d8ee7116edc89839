#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "pages/groups/group_join_rules.h"

class AppBar;
class QAbstractButton;
class Button;
class IconButton;
class JoinCardList;
struct GlobalEvent;

// The user's own applications to join groups and how each stands; they are deleted one by one with a
// swipe, or several at once in selection mode (a long press starts it). It follows the admins'
// answers as they arrive.
class MyGroupApplicationsPage : public QWidget {
    Q_OBJECT

public:
    explicit MyGroupApplicationsPage(QWidget* parent = nullptr);

    const ApplicationSelection& selection() const { return _selection; }
    bool loading() const { return _loading; }

    QCoro::Task<> load();
    QCoro::Task<> deleteOne(QString localGroupId);
    QCoro::Task<> batchDelete();
    void longPress(const QString& localGroupId);
    void tap(const QString& localGroupId);
    void toggleSelectAll();
    void leaveSelection();

private:
    void onEvent(const GlobalEvent& event);
    void refresh();
    QWidget* buildCard(const QJsonObject& row);

    ApplicationSelection _selection;
    bool _loading = true;
    bool _deleting = false;
    bool _backHidden = false;
    quint64 _loadGeneration = 0;
    AppBar* _bar;
    IconButton* _close;
    QAbstractButton* _reload;
    Button* _selectAll;
    Button* _delete;
    JoinCardList* _list;
    Subscription _subscription;
};
