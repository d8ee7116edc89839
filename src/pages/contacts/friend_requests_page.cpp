/*
 * Builds the friend-request screen as a stacked body that switches between a spinner, an empty
 * block and a scrolling column of request cards. loadRequests fetches the list and then loadNames
 * fetches display info for its distinct chat ids; each bumps its own generation counter, so a
 * reply that arrives after a newer call, or after the page is gone, is dropped. Every action runs
 * through act, which marks the chat id busy, awaits the core call and reloads the whole list on
 * success. refresh rebuilds every card from _requests, _names and _busy, so any state change shows
 * only after a refresh call.
 */
#include "pages/contacts/friend_requests_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/global.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "pages/contacts/contact_rules.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/popup_menu_marks.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"

namespace {

// A plain widget that runs its callback on a left-button release or through FocusRing::tapTarget;
// it makes a request's message open a dialog.
class Clickable : public QWidget {
public:
    Clickable(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // An empty callback is skipped on this route too, so the widget can be built with no
        // action.
        FocusRing::tapTarget(this, [this] {
            if (_onTap) {
                _onTap();
            }
        });
    }

protected:
    // Fires on release rather than press, and only for the left button; other buttons do nothing
    // and the base class is not called.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// The stack order matters: spinner at index 0, empty block at 1, scroll area at 2, and refresh
// picks the list by index 2.
FriendRequestsPage::FriendRequestsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("friendRequestsPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    column->addWidget(new AppBar(l10n().newFriends(), this));
    auto* host = new QWidget(this);
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);
    _empty = ScreenParts::emptyBlock(ContactsIcon::Groups, l10n().noFriendRequests(), QString(),
                                     QStringLiteral("noFriendRequests"), host);
    _body->addWidget(_empty);
    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listPane = new QWidget(scroll);
    _rows = ScreenParts::column(_listPane);
    _rows->setSpacing(1);
    _rows->addStretch(1);
    scroll->setWidget(_listPane);
    _body->addWidget(scroll);
    // The load starts without being awaited; the constructor returns while it waits, and the
    // spinner shows because loadRequests sets _loading before its first refresh.
    loadRequests();
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { _onEvent(e); });
}

// A new request refetches the list; an accepted one only shows a notice built from the event text
// and the current user's nickname, without reloading.
void FriendRequestsPage::_onEvent(const GlobalEvent& event) {
    if (event.type == GlobalEventType::friendRequest) {
        loadRequests();
    } else if (event.type == GlobalEventType::friendRequestAccept) {
        ScreenParts::info(this,
                          ContactRules::acceptedNotice(event.text(), CurrentUser::get().nickname, l10n()));
    }
}

QCoro::Task<> FriendRequestsPage::loadRequests() {
    QPointer<FriendRequestsPage> self(this);
    // Overlapping loads keep only the newest: if generations 3 and 4 are both in flight, the reply
    // for 3 finds _loadGeneration at 4 and is ignored.
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    // With _loading set and no cached requests this shows the spinner; with requests already shown
    // it rebuilds them, so the old list stays visible during a reload.
    refresh();
    RespData<QList<FriendRequest>> reply =
        co_await ScreenParts::guarded(CoreApi::Storage::getFriendRequests());
    // The QPointer goes null if the page was destroyed during the await, and then no member is
    // touched.
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (!reply.ok()) {
        // The list is empty, but the user is told why instead of reading "No friend requests" as fact.
        _requests.clear();
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    // An ok reply with no payload counts as an empty list.
    _requests = reply.data.value_or(QList<FriendRequest>());
    refresh();
    // Not awaited: rows first appear with blank names and are rebuilt when loadNames applies its
    // reply.
    loadNames();
}

QCoro::Task<> FriendRequestsPage::loadNames() {
    QPointer<FriendRequestsPage> self(this);
    const quint64 generation = ++_namesGeneration;
    // Ids are deduplicated in first-seen order, so requests for A, B, A ask for [A, B].
    QStringList ids;
    QSet<QString> seen;
    for (const FriendRequest& r : _requests) {
        if (!seen.contains(r.chatId)) {
            seen.insert(r.chatId);
            ids.append(r.chatId);
        }
    }
    RespData<QHash<QString, UserSimpleInfo>> reply =
        co_await ScreenParts::guarded(CoreApi::StorageHttp::getUserSimpleInfos(ids));
    // A separate counter from loads, so a names reply for an older list is dropped once a newer
    // loadNames has begun.
    if (self.isNull() || generation != _namesGeneration) {
        co_return;
    }
    // On failure the previous _names stay, and rows keep the names they already had.
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    // The map is replaced as a whole; an id missing from the reply shows no name.
    _names = reply.data.value_or(QHash<QString, UserSimpleInfo>());
    refresh();
}

QCoro::Task<> FriendRequestsPage::act(FriendRequest request,
                                      std::function<QCoro::Task<RespStatus>(QString)> call,
                                      QString successText,
                                      std::function<QString(const QString&)> failureText) {
    // One action per chat id at a time: a second click while one is pending returns at once, and
    // every row sharing that chat id is disabled too.
    if (_busy.contains(request.chatId)) {
        co_return;
    }
    QPointer<FriendRequestsPage> self(this);
    _busy.insert(request.chatId);
    // Runs before the first await, so the row whose button was just clicked is rebuilt inside that
    // click; refresh must therefore defer widget deletion.
    refresh();
    RespStatus reply = co_await ScreenParts::guarded(call(request.chatId));
    // Only page survival is checked, not a generation, since the busy mark belongs to this chat id
    // alone.
    if (self.isNull()) {
        co_return;
    }
    // Cleared before either outcome, so a failure re-enables the buttons; on success the reload
    // replaces the rows.
    _busy.remove(request.chatId);
    if (!reply.ok()) {
        ScreenParts::error(this, failureText(reply.message));
        refresh();
        co_return;
    }
    ScreenParts::success(this, successText);
    // _requests is not edited locally; the list is refetched so each row shows the state the core
    // reports.
    loadRequests();
}

// The four actions differ only in the core function and the texts; the function pointer converts
// to the std::function that receives the chat id.
QCoro::Task<> FriendRequestsPage::acceptRequest(FriendRequest request) {
    return act(request, &CoreApi::Http::acceptFriend, l10n().friendRequestAccepted(),
               [](const QString& m) { return l10n().acceptFailed(m); });
}

QCoro::Task<> FriendRequestsPage::rejectRequest(FriendRequest request) {
    return act(request, &CoreApi::Http::rejectFriend, l10n().friendRequestRejected(),
               [](const QString& m) { return l10n().rejectFailed(m); });
}

QCoro::Task<> FriendRequestsPage::ignoreRequest(FriendRequest request) {
    return act(request, &CoreApi::Http::ignoreFriend, l10n().ignored(),
               [](const QString& m) { return l10n().operationFailed(m); });
}

QCoro::Task<> FriendRequestsPage::deleteRequest(FriendRequest request) {
    return act(request, &CoreApi::Http::deleteFriendRequest, l10n().deleted(),
               [](const QString& m) { return l10n().deleteFailed(m); });
}

// Busy state, names and age are fixed into the card when it is built, which is why each change
// calls refresh to rebuild all cards.
QWidget* FriendRequestsPage::buildRow(const FriendRequest& request) {
    auto* card = new ScreenParts::Card(_listPane);
    card->setObjectName(QStringLiteral("request_") + request.chatId);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    const UserSimpleInfo info = _names.value(request.chatId);
    row->addWidget(generalAvatar(card, info.avatarUrl, request.chatId, info.nickname), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    // The name stays blank until _names holds this chat id, rather than showing whatever an empty
    // UserSimpleInfo would give.
    auto* name = ScreenParts::text(_names.contains(request.chatId) ? info.displayName() : QString(), card,
                                   [](const ThemeTokens& t) {
                                       TextStyle s = t.bodyLarge;
                                       s.weight = 500;
                                       s.color = t.onSurface;
                                       return s;
                                   });
    name->setObjectName(QStringLiteral("requestName"));
    name->setElideMode(Qt::ElideRight);
    text->addWidget(name);
    if (!request.message.isEmpty()) {
        const QString message = request.message;
        // The message is copied into the lambda, so the dialog does not depend on the request list
        // that a later refresh replaces.
        auto* tap = new Clickable(
            [this, message] {
                AlertDialog::Spec spec;
                spec.title = l10n().friendRequestMessage();
                spec.body = message;
                spec.bodySize = 15;
                spec.bodySelectable = true;
                spec.actions.append(
                    DialogAction{l10n().close(), true, Button::Kind::Text, QStringLiteral("dialogClose")});
                AlertDialog::show(this, spec);
            },
            card);
        auto* tapColumn = ScreenParts::column(tap);
        auto* m = ScreenParts::text(QString(), tap, [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.onSurface;
            return s;
        });
        m->setObjectName(QStringLiteral("requestMessage"));
        m->setElideMode(Qt::ElideRight);
        m->setText(message);
        tapColumn->addWidget(m);
        text->addWidget(tap);
    }
    // The age is computed against the clock at build time and changes only when the row is
    // rebuilt.
    auto* age = ScreenParts::secondaryText(
        ContactRules::relativeTime(request.createTime, QDateTime::currentMSecsSinceEpoch(), l10n()), card,
        12);
    age->setObjectName(QStringLiteral("requestAge"));
    age->setElideMode(Qt::ElideRight);
    text->addWidget(age);
    row->addLayout(text, 1);

    const bool busy = _busy.contains(request.chatId);
    const auto statusLabel = [card](const QString& value, bool errorColour) {
        auto* l = ScreenParts::text(value, card, [errorColour](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = errorColour ? t.error : t.status.warning;
            return s;
        });
        l->setObjectName(QStringLiteral("requestStatus"));
        return l;
    };
    const auto deleteButton = [this, card, request, busy] {
        auto* del = new ContactsIconButton(ContactsIcon::RemovePerson, 20, card);
        del->setObjectName(QStringLiteral("requestDelete"));
        del->setToolTip(l10n().deleteAction());
        del->setEnabled(!busy);
        connect(del, &QAbstractButton::clicked, this, [this, request] { deleteRequest(request); });
        return del;
    };
    // Answer gets the more menu with ignore, reject and accept; AwaitingWithDelete and
    // RejectedWithDelete get a status and a delete button; Declined gets only a status; Nothing
    // adds no controls.
    switch (ContactRules::requestTrailing(request, Global::currentUserId)) {
        case ContactRules::RequestTrailing::Answer: {
            auto* more = new ContactsIconButton(ContactsIcon::More, 20, card);
            more->setObjectName(QStringLiteral("requestMore"));
            more->setEnabled(!busy);
            // Parented to the more button, so the menu is deleted with the row on the next
            // refresh.
            auto* menu = new QMenu(more);
            PopupMenuMarks::track(menu);
            QAction* ignore = menu->addAction(literalLabel(l10n().ignore()));
            ignore->setObjectName(QStringLiteral("ignore"));
            connect(ignore, &QAction::triggered, this, [this, request] { ignoreRequest(request); });
            // The button is the context object, so the connection ends with it; the menu opens
            // just below the button's bottom-left corner.
            connect(more, &QAbstractButton::clicked, more,
                    [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
            auto* reject = new Button(l10n().reject(), Button::Kind::Text, card);
            reject->setObjectName(QStringLiteral("requestReject"));
            reject->setEnabled(!busy);
            connect(reject, &QAbstractButton::clicked, this, [this, request] { rejectRequest(request); });
            auto* accept = new Button(l10n().accept(), Button::Kind::Raised, card);
            accept->setObjectName(QStringLiteral("requestAccept"));
            accept->setEnabled(!busy);
            connect(accept, &QAbstractButton::clicked, this, [this, request] { acceptRequest(request); });
            row->addWidget(more);
            row->addWidget(reject);
            row->addSpacing(4);
            row->addWidget(accept);
            break;
        }
        case ContactRules::RequestTrailing::AwaitingWithDelete:
            row->addWidget(statusLabel(l10n().awaitingVerification(), false));
            row->addWidget(deleteButton());
            break;
        case ContactRules::RequestTrailing::RejectedWithDelete:
            row->addWidget(statusLabel(l10n().rejected(), true));
            row->addWidget(deleteButton());
            break;
        case ContactRules::RequestTrailing::Declined:
            row->addWidget(statusLabel(l10n().declined(), true));
            break;
        case ContactRules::RequestTrailing::Nothing:
            break;
    }
    return card;
}

void FriendRequestsPage::refresh() {
    // The spinner shows only while loading with nothing to display; an empty list after a load,
    // including a failed one, shows the empty block.
    if (_loading && _requests.isEmpty()) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    if (_requests.isEmpty()) {
        _body->setCurrentWidget(_empty);
        return;
    }
    // The stretch added in the constructor is the last item; taking index 0 until one item is left
    // removes every card and keeps the stretch at the bottom.
    while (_rows->count() > 1) {
        QLayoutItem* item = _rows->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater frees the widget only back in the event loop,
            // which is required when the clicked button is itself in this row.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < _requests.size(); ++i) {
        // Inserting at index i puts the cards above the stretch, in list order.
        _rows->insertWidget(i, buildRow(_requests[i]));
    }
    _body->setCurrentIndex(2);
}
