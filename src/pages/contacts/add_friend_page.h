#pragma once

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/user.h"

class Button;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class Spinner;

// Finds users by what is typed (a user id, as a rule) and sends one of them a friend request with a
// short message. A tap on a result opens the user's details.
class AddFriendPage : public QWidget {
    Q_OBJECT

public:
    explicit AddFriendPage(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return _searchController; }
    const QList<User>& results() const { return _results; }
    bool searching() const { return _searching; }
    QString lastQuery() const { return _lastQuery; }

    QCoro::Task<> _searchUser();
    QCoro::Task<> sendFriendRequest(User user);

private:
    void refresh();

    QLineEdit* _searchController;
    Button* _searchButton;
    Spinner* _searchSpinner;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _idle;
    QWidget* _none;
    QWidget* _noneId;
    QWidget* _resultsPane;
    QVBoxLayout* _rows;
    QList<User> _results;
    bool _searching = false;
    QString _lastQuery;
    quint64 _generation = 0;
};
