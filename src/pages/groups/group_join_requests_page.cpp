/*
 * Shows a group's pending join requests as cards with ignore, reject and approve buttons.
 * loadRequests replaces the list with the core's answer, and a generation counter lets only the
 * newest load land. act sends one action per request id, which is held in _processingIds to
 * disable that card's buttons, then reloads. refresh rebuilds every card from _requests after each
 * change of state, and a processed-request event for this group starts a reload. Display names
 * come from a blocking core call and are cached per requester.
 */
#include "pages/groups/group_join_requests_page.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_misc.h"
#include "pages/groups/group_join_rules.h"
#include "pages/groups/join_card.h"
#include "pages/shell/page_support.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"

namespace {

QString requesterOf(const QJsonObject& row) {
    return row.value(QLatin1String("requester_id")).toString();
}

// Maps an action to its core call; ignoring needs only the request id, not the group.
QCoro::Task<RespStatus> callFor(GroupJoinRequestsPage::Action action, QString localGroupId, qint64 id) {
    switch (action) {
        case GroupJoinRequestsPage::Action::approve:
            co_return co_await CoreApi::Chat::approveJoinRequest(localGroupId, id);
        case GroupJoinRequestsPage::Action::reject:
            co_return co_await CoreApi::Chat::rejectJoinRequest(localGroupId, id);
        case GroupJoinRequestsPage::Action::ignore:
            break;
    }
    co_return co_await CoreApi::Chat::ignoreJoinRequest(id);
}

}  // namespace

GroupJoinRequestsPage::GroupJoinRequestsPage(QString localGroupId, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)) {
    setObjectName(QStringLiteral("groupJoinRequestsPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().pendingRequests(), this);
    JoinCards::refreshButton(bar, QStringLiteral("joinRequestsRefresh"),
                             [this] { runDetached(loadRequests(), "join requests"); });
    column->addWidget(bar);

    _list = new JoinCardList(ContactsIcon::Groups, l10n().noPendingRequests(),
                             QStringLiteral("noPendingRequests"), this);
    column->addWidget(_list, 1);
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { onEvent(e); });
    // _loading starts true, so this first refresh shows the loading view.
    refresh();
    runDetached(loadRequests(), "join requests");
}

void GroupJoinRequestsPage::onEvent(const GlobalEvent& event) {
    if (event.type == GlobalEventType::groupJoinRequestProcessed &&
        event.map().value(QLatin1String("local_group_id")).toString() == _localGroupId) {
        runDetached(loadRequests(), "join requests");
    }
}

QString GroupJoinRequestsPage::displayName(const QString& requesterId) {
    if (requesterId.isEmpty()) {
        return {};
    }
    // Each requester is asked of the core once; later cards and refreshes reuse the cached name.
    const auto cached = _names.constFind(requesterId);
    if (cached != _names.cend()) {
        return *cached;
    }
    QString name;
    try {
        const RespData<QString> reply = CoreApi::User::getDisplayName(requesterId);
        if (reply.ok() && reply.data) {
            name = *reply.data;
        }
    } catch (const std::exception&) {
        // The id stands in for a name the core cannot give.
    }
    // A failed, empty or throwing lookup falls back to the id itself, and that is cached too, so
    // the core is not asked again for it.
    if (name.isEmpty()) {
        name = requesterId;
    }
    _names.insert(requesterId, name);
    return name;
}

QCoro::Task<> GroupJoinRequestsPage::loadRequests() {
    QPointer<GroupJoinRequestsPage> self(this);
    // Each load takes a new generation, and after the await an older load finds the number moved
    // on and drops its answer. For example, if loads 1 and 2 start and 1 returns last, 1 != 2, so
    // it leaves the list alone.
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    refresh();
    const RespData<QJsonArray> reply =
        co_await ScreenParts::guarded(CoreApi::Chat::getPendingJoinRequests(_localGroupId));
    // The page may be destroyed while waiting; the QPointer is null then and no member is touched.
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (reply.ok()) {
        _requests.clear();
        // A reply without a data array counts as empty, so the list clears and the empty state
        // shows.
        for (const QJsonValue& row : reply.data.value_or(QJsonArray())) {
            _requests.append(row.toObject());
        }
    } else {
        // The last list stays, and the user learns why it did not change (not a member any more, ...).
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> GroupJoinRequestsPage::act(Action action, qint64 requestId) {
    // A second tap on the same request while its call runs does nothing.
    if (_processingIds.contains(requestId)) {
        co_return;
    }
    QPointer<GroupJoinRequestsPage> self(this);
    _processingIds.insert(requestId);
    refresh();
    RespStatus reply;
    std::optional<QString> raised;
    try {
        // Exceptions are caught and turned into text so the id still leaves _processingIds
        // afterwards, unless the page is gone.
        reply = co_await callFor(action, _localGroupId, requestId);
    } catch (const std::exception& e) {
        raised = ServiceTexts::errorText(e);
    }
    if (self.isNull()) {
        co_return;
    }
    _processingIds.remove(requestId);
    if (raised) {
        // A refusal is the core's own sentence; an error on the way is named as a failed operation,
        // except for ignoring, which only hides the request here.
        ScreenParts::error(this, action == Action::ignore ? *raised : l10n().operationFailed(*raised));
        refresh();
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    // Ignoring succeeds silently. Every success reloads, so the handled request disappears only
    // once the core's list no longer has it.
    if (action == Action::approve) {
        ScreenParts::success(this, l10n().joinRequestApproved());
    } else if (action == Action::reject) {
        ScreenParts::info(this, l10n().requestRejected());
    }
    co_await loadRequests();
}

void GroupJoinRequestsPage::refresh() {
    // While loading, the loading view is shown in place of both the cards and the empty state.
    if (_loading) {
        _list->showLoading();
    } else if (_requests.isEmpty()) {
        _list->showEmpty();
    } else {
        QList<QWidget*> cards;
        for (const QJsonObject& row : _requests) {
            cards.append(buildCard(row));
        }
        _list->setCards(cards);
    }
}

QWidget* GroupJoinRequestsPage::buildCard(const QJsonObject& row) {
    const QString requester = requesterOf(row);
    const QString name = displayName(requester);
    const std::optional<qint64> id = GroupJoinRules::requestId(row);
    auto* card = new ScreenParts::Card(_list->pane());
    card->setObjectName(QStringLiteral("joinRequest_") + requester);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto* who = new JoinCard(card);
    who->setObjectName(QStringLiteral("joinRequestWho"));
    who->onTap = [this, requester, name] { ScreenParts::openUser(this, requester, name); };
    auto* line = new QHBoxLayout(who);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    AvatarOptions avatar;
    avatar.radius = 22;
    line->addWidget(generalAvatar(who, QString(), requester, name, avatar));
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* nameLabel = JoinCards::label(name, who, 15, 600, [](const ThemeTokens& t) { return t.onSurface; });
    nameLabel->setObjectName(QStringLiteral("joinRequestName"));
    nameLabel->setElideMode(Qt::ElideRight);
    text->addWidget(nameLabel);
    if (!requester.isEmpty()) {
        // Long ids are shortened; a 20-character id keeps its first 8 and last 6 characters with
        // three dots between.
        auto* idLabel = ScreenParts::secondaryText(GroupJoinRules::shortId(requester), who, 12);
        idLabel->setObjectName(QStringLiteral("joinRequestId"));
        text->addWidget(idLabel);
    }
    line->addLayout(text, 1);
    const QString time = GroupJoinRules::requestTimeOf(row);
    if (!time.isEmpty()) {
        auto* timeLabel = ScreenParts::secondaryText(time, who, 12);
        timeLabel->setObjectName(QStringLiteral("joinRequestTime"));
        line->addWidget(timeLabel, 0, Qt::AlignTop);
    }
    column->addWidget(who);

    // A row without a usable positive id still shows who asked, but it has no buttons, since no
    // call could name it.
    if (!id) {
        return card;
    }
    const bool busy = _processingIds.contains(*id);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // The lambda captures by reference but runs only while this card is built; each click slot
    // copies the action and id by value.
    const auto add = [&](const QString& label, Button::Kind kind, const char* name, Action action) {
        auto* b = new Button(label, kind, card);
        b->setObjectName(QLatin1String(name));
        // All three buttons of a busy request are disabled together, so one action per request
        // runs at a time.
        b->setEnabled(!busy);
        const qint64 requestId = *id;
        connect(b, &QAbstractButton::clicked, this,
                [this, action, requestId] { runDetached(act(action, requestId), "join request"); });
        return b;
    };
    buttons->addWidget(add(l10n().ignore(), Button::Kind::Text, "joinRequestIgnore", Action::ignore));
    buttons->addStretch(1);
    buttons->addWidget(add(l10n().reject(), Button::Kind::Destructive, "joinRequestReject", Action::reject));
    buttons->addWidget(add(l10n().approve(), Button::Kind::Raised, "joinRequestApprove", Action::approve));
    column->addLayout(buttons);
    return card;
}
