/*
 * Builds the body the member screens share: an optional search field, then a stacked host that
 * switches between a spinner, an empty view and a QListView over a MemberListModel painted by a
 * MemberRowDelegate. Typing sets the model's query and picks the page again through refresh. A
 * click goes to onAvatar when the release point recorded by the event filter falls in the row's
 * avatar as the delegate places it, otherwise to onRow.
 */
#include "pages/groups/member_list_pane.h"

#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "ui/query_escape.h"
#include "ui/state_view.h"

MemberListPane::MemberListPane(const QString& emptyText, bool withSearch, QWidget* parent) : QWidget(parent) {
    auto* column = ScreenParts::column(this);
    if (withSearch) {
        _search = new QLineEdit(this);
        _search->setObjectName(QStringLiteral("memberSearch"));
        _search->setPlaceholderText(l10n().searchMembers());
        _search->setClearButtonEnabled(true);
        clearQueryOnEscape(_search);
        // A page that hides the field while something is selected keeps its place, so that the rows
        // below do not move up under the pointer.
        QSizePolicy keep = _search->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        _search->setSizePolicy(keep);
        auto* row = new QVBoxLayout();
        row->setContentsMargins(16, 8, 16, 8);
        row->addWidget(_search);
        column->addLayout(row);
    }
    auto* host = new QWidget(this);
    _stack = new QStackedLayout(host);
    column->addWidget(host, 1);
    // The stack holds spinner, empty view and list in that order; setEmptyView relies on the empty
    // view sitting at index 1.
    _spinner = ScreenParts::spinnerView(host);
    _stack->addWidget(_spinner);
    _empty = StateView::empty(emptyText, host);
    _empty->setObjectName(QStringLiteral("memberListEmpty"));
    _stack->addWidget(_empty);
    _model = new MemberListModel(this);
    _list = new QListView(host);
    _list->setObjectName(QStringLiteral("memberList"));
    PageSupport::setUpRowList(_list);
    _list->setUniformItemSizes(true);
    _list->setModel(_model);
    _delegate = new MemberRowDelegate(_list);
    _list->setItemDelegate(_delegate);
    _stack->addWidget(_list);
    // clicked gives only the index, so the filter records where each press ended for the avatar
    // test.
    _list->viewport()->installEventFilter(this);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const GroupMemberSimpleInfo* m = _model->memberAt(index.row());
        if (m == nullptr) {
            return;
        }
        // Copied before calling out, since a handler that sets new rows replaces the list the
        // pointer points into.
        const GroupMemberSimpleInfo copy = *m;
        if (onAvatar && _delegate->avatarRect(_list->visualRect(index)).contains(_lastRelease)) {
            onAvatar(copy);
        } else if (onRow) {
            onRow(copy);
        }
    });
    if (_search != nullptr) {
        connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
            _model->setQuery(text);
            // false: a search that matches nothing shows the empty view, never the spinner.
            refresh(false);
        });
    }
}

bool MemberListPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        _lastRelease = static_cast<QMouseEvent*>(event)->position().toPoint();
    }
    return QWidget::eventFilter(watched, event);
}

void MemberListPane::setEmptyView(QWidget* view) {
    // The old view is deleted later, and the new one goes to index 1 so the spinner, empty, list
    // order holds.
    _stack->removeWidget(_empty);
    _empty->deleteLater();
    _empty = view;
    _stack->insertWidget(1, view);
}

void MemberListPane::refresh(bool loading) {
    // The spinner shows only while loading with no rows at all; a reload over listed rows keeps
    // them visible.
    if (loading && _model->members().isEmpty()) {
        _stack->setCurrentWidget(_spinner);
    } else if (_model->shownCount() == 0) {
        _stack->setCurrentWidget(_empty);
    } else {
        _stack->setCurrentWidget(_list);
    }
}
