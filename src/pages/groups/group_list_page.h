#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class FilledTextField;
class GroupListModel;
class QListView;
class QStackedLayout;
class StateView;

// The groups the user belongs to, searchable by name; a row opens the group's chat, the add action
// opens group creation, and the list reloads when creation is left either way. A load that fails
// keeps the rows shown and says why.
class GroupListPage : public QWidget {
    Q_OBJECT

public:
    explicit GroupListPage(QWidget* parent = nullptr);

    GroupListModel* model() const { return _model; }
    QListView* list() const { return _list; }
    FilledTextField* searchField() const { return _search; }
    bool loading() const { return _loading; }

    QCoro::Task<> loadGroups();
    QCoro::Task<> _createGroup();
    void openRow(int row);

private:
    void refresh();

    bool _loading = false;
    int _loadGeneration = 0;
    GroupListModel* _model;
    FilledTextField* _search;
    QStackedLayout* _stack;
    QWidget* _spinner;
    QWidget* _noGroups;
    StateView* _noMatch;
    QListView* _list;
};
