#pragma once

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/group_member_simple_info.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class Spinner;

// The group chat's member sheet: the members page by page in the core library's order, a search by
// name (the core library matches), marks for the owner and the administrators, a member's details on
// tap and the invitation of new members.
class MemberListSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageSize = 30;
    static constexpr int kSearchDebounceMs = 300;
    static constexpr int kLoadMoreSlack = 120;
    // The sheet opens at 0.9 of the window and grows to this when the search takes the focus.
    static constexpr qreal kSearchHeightFraction = 0.95;

    MemberListSheet(QString chatId, int memberCount, QWidget* parent = nullptr);

    // Runs after the sheet closed for the invite button.
    std::function<void()> onChanged;
    // Opens a tapped member's details once the sheet has closed (the chat pushes them from itself, so
    // in the wide layout they open in the panel over the chat). Without it nothing opens.
    std::function<void(const QString& userId, const QString& name)> onMemberTapped;

    const QList<GroupMemberSimpleInfo>& members() const { return _members; }
    int offset() const { return _offset; }
    bool hasMore() const { return _hasMore; }
    bool pageLoading() const { return _pageLoading; }
    const QString& query() const { return _query; }
    QLineEdit* searchField() const { return _search; }
    QScrollArea* scrollArea() const { return _scroll; }

    QCoro::Task<> _loadMore();
    void _onQueryChanged(const QString& text);
    void _onScroll();

    // The row texts of a member: its name, the second line (its nickname when a group nickname is
    // shown instead, else empty) and the shortened id on a line of its own.
    static QString shownName(const GroupMemberSimpleInfo& m);
    static QString secondLine(const GroupMemberSimpleInfo& m);
    static QString idLine(const GroupMemberSimpleInfo& m);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearRows();
    void appendRows(qsizetype from);
    QWidget* buildRow(const GroupMemberSimpleInfo& m);

    const QString _chatId;
    QList<GroupMemberSimpleInfo> _members;
    int _offset = 0;
    bool _pageLoading = false;
    bool _hasMore = true;
    QString _query;
    int _queryGeneration = 0;
    int _debounceGeneration = 0;
    QLineEdit* _search;
    QScrollArea* _scroll;
    QVBoxLayout* _rows;
    Spinner* _more;
};
