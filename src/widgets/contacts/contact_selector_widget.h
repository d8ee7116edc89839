#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "widgets/contacts/contact_selector_state.h"

class QKeyEvent;
class QLineEdit;
class QListView;
class QStandardItemModel;
class StyledLabel;
class SelectorListModel;
class Spinner;

// The embedded picker of recipients or members: recent contacts, groups (when offered) and all
// friends, a search field and a strip of chips for the chosen targets. It has no buttons; after every
// change it reports the chosen user ids and local group ids, in the order chosen. The lists are read
// from the core library without blocking; a spinner stands in the list until they arrive.
class ContactSelectorWidget : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(const QStringList& userIds, const QStringList& groupIds)>;

    ContactSelectorWidget(bool includeGroups, bool multiSelect, const QStringList& initialSelectedIds,
                          OnChanged onChanged, QWidget* parent = nullptr);
    ~ContactSelectorWidget() override;

    const ContactSelectorState& state() const { return _state; }
    void toggleUser(const QString& userId);
    void toggleGroup(const QString& localGroupId);
    void removeChip(const QString& key);
    QLineEdit* searchField() const { return _searchController; }
    QListView* list() const { return _list; }
    bool loading() const { return _loading; }
    // How far the recent strip is scrolled sideways; scrolls it by `by` pixels within its ends, true
    // when it moved.
    int recentOffset() const;
    bool scrollRecent(int by);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadData();
    void placeSpinner();
    void _applyFilter(const QString& text);
    void changed();
    void refresh();
    void layoutChips();
    // The keys of the list: the arrows between people, groups and the recent strip's people, Space and
    // Return to pick; true when the key was the list's.
    bool listKey(QKeyEvent* key);
    void markRecent(int mark);

    ContactSelectorState _state;
    OnChanged _onChanged;
    bool _loading = false;
    QLineEdit* _searchController;
    QWidget* _strip;
    StyledLabel* _noTarget;
    QList<QWidget*> _chips;
    QListView* _list;
    SelectorListModel* _model;
    Spinner* _spinner;
    QPoint _pressAt;  // where the last press in the list fell (the recent strip's cells)
    bool _recentDragged = false;
    int _recentPressOffset = 0;
};
