/*
 * Lists the user's own group join applications as cards showing avatar, name, request time and a
 * status of pending, approved or rejected. Rows come from the core through load, which a
 * join-approved or join-rejected event runs again; _selection holds the rows together with a
 * selection mode entered by long press, and refresh rebuilds the bar and every card from it after
 * each change. In selection mode the bar trades refresh and back for close, select-all and delete;
 * outside it a swipe deletes one card. Deletes update the list locally, call the core, then reload
 * so the core's list decides.
 */
#include "pages/groups/my_group_applications_page.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "pages/groups/group_join_rules.h"
#include "pages/groups/join_card.h"
#include "pages/shell/page_support.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "widgets/general_avatar.h"

namespace {

// How a status is drawn; the colour is a function of the theme tokens rather than a fixed colour.
struct StatusLook {
    QString text;
    ContactsIcon icon;
    std::function<QColor(const ThemeTokens&)> colour;
};

StatusLook lookOf(GroupJoinRules::ApplicationStatus status) {
    switch (status) {
        case GroupJoinRules::ApplicationStatus::approved:
            return {l10n().approved(), ContactsIcon::CheckCircle,
                    [](const ThemeTokens& t) { return t.status.success; }};
        case GroupJoinRules::ApplicationStatus::rejected:
            return {l10n().rejected(), ContactsIcon::Block, [](const ThemeTokens& t) { return t.error; }};
        case GroupJoinRules::ApplicationStatus::pending:
            // Pending breaks out to share the fallback below, so a value the switch does not name
            // also shows as pending.
            break;
    }
    return {l10n().pending(), ContactsIcon::Pending, [](const ThemeTokens& t) { return t.status.warning; }};
}

}  // namespace

MyGroupApplicationsPage::MyGroupApplicationsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myGroupApplicationsPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().myGroupApplications(), this);
    _close = new IconButton(Icon::Close, 22, _bar);
    _close->setObjectName(QStringLiteral("applicationsCloseSelection"));
    _close->setToolTip(l10n().close());
    connect(_close, &QAbstractButton::clicked, this, [this] { leaveSelection(); });
    _bar->addAction(_close);
    _selectAll = new Button(l10n().selectAll(), Button::Kind::Text, _bar);
    _selectAll->setObjectName(QStringLiteral("applicationsSelectAll"));
    connect(_selectAll, &QAbstractButton::clicked, this, [this] { toggleSelectAll(); });
    _bar->addAction(_selectAll);
    _delete = new Button(l10n().deleteAction(), Button::Kind::Destructive, _bar);
    _delete->setObjectName(QStringLiteral("applicationsDelete"));
    connect(_delete, &QAbstractButton::clicked, this,
            [this] { runDetached(batchDelete(), "delete applications"); });
    _bar->addAction(_delete);
    _reload = JoinCards::refreshButton(_bar, QStringLiteral("applicationsRefresh"),
                                       [this] { runDetached(load(), "group applications"); });
    column->addWidget(_bar);

    _list = new JoinCardList(ContactsIcon::Groups, l10n().noApplications(), QStringLiteral("noApplications"),
                             this);
    column->addWidget(_list, 1);
    // The subscription is kept in the page so events reach onEvent while the page lives.
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { onEvent(e); });
    // Draws the page at once, before the first reply arrives.
    refresh();
    runDetached(load(), "group applications");
    // A language change rebuilds the bar and cards so every text is read again.
    followLanguage(this, [this] { refresh(); });
}

void MyGroupApplicationsPage::onEvent(const GlobalEvent& event) {
    if (event.type == GlobalEventType::groupJoinApproved ||
        event.type == GlobalEventType::groupJoinRejected) {
        runDetached(load(), "group applications");
    }
}

QCoro::Task<> MyGroupApplicationsPage::load() {
    QPointer<MyGroupApplicationsPage> self(this);
    // Only the newest load applies its reply: if an event starts a second load while the first is
    // pending, the first's later reply is dropped; self guards against the page being destroyed
    // during the wait.
    const quint64 generation = ++_loadGeneration;
    const RespData<QJsonArray> reply = co_await ScreenParts::guarded(CoreApi::Chat::getMyGroupApplications());
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    // Cleared on failure as well, so the page leaves its loading state either way.
    _loading = false;
    if (reply.ok()) {
        QList<QJsonObject> rows;
        // An ok reply without data counts as no rows.
        for (const QJsonValue& row : reply.data.value_or(QJsonArray())) {
            rows.append(row.toObject());
        }
        _selection.setRows(std::move(rows));
    } else {
        // The rows stay as they were: "No applications" would be a claim the core did not make.
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> MyGroupApplicationsPage::deleteOne(QString localGroupId) {
    QPointer<MyGroupApplicationsPage> self(this);
    // The card disappears before the core answers; the reload at the end brings it back if the
    // core kept it.
    _selection.remove(localGroupId);
    refresh();
    const RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Chat::deleteMyGroupApplication(localGroupId));
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
    }
    // Reloaded whether or not the delete succeeded, so the list shows what the core holds.
    co_await load();
}

QCoro::Task<> MyGroupApplicationsPage::batchDelete() {
    const QStringList ids = _selection.selected();
    // _deleting blocks a second batch while one is pending, alongside the delete button being
    // disabled.
    if (ids.isEmpty() || _deleting) {
        co_return;
    }
    QPointer<MyGroupApplicationsPage> self(this);
    _deleting = true;
    refresh();
    const RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Chat::batchDeleteMyGroupApplications(ids));
    if (self.isNull()) {
        co_return;
    }
    _deleting = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
    }
    // The selection is cleared even on failure, leaving selection mode; the reload then shows what
    // remains.
    _selection.clear();
    refresh();
    co_await load();
}

void MyGroupApplicationsPage::longPress(const QString& localGroupId) {
    // A long press only enters selection mode, with that card picked; once in it, long presses are
    // ignored.
    if (!_selection.selectMode()) {
        _selection.begin(localGroupId);
        refresh();
    }
}

void MyGroupApplicationsPage::tap(const QString& localGroupId) {
    // Outside selection mode a tap does nothing here.
    if (_selection.selectMode()) {
        _selection.toggle(localGroupId);
        refresh();
    }
}

void MyGroupApplicationsPage::toggleSelectAll() {
    _selection.selectAll();
    refresh();
}

void MyGroupApplicationsPage::leaveSelection() {
    _selection.clear();
    refresh();
}

void MyGroupApplicationsPage::refresh() {
    const bool selecting = _selection.selectMode();
    // While picking, the title counts picked over listed rows, for example "2 / 5".
    _bar->setTitle(selecting ? QString::number(_selection.selected().size()) + QStringLiteral(" / ") +
                                   QString::number(_selection.rows().size())
                             : l10n().myGroupApplications());
    _close->setVisible(selecting);
    // The close mark stands in for the way back while picking.
    if (selecting) {
        _bar->setBackVisible(false);
        _backHidden = true;
    } else if (_backHidden) {
        const Navigator* nav = Navigator::of(this);
        _bar->setBackVisible(nav != nullptr && nav->canPop());
        _backHidden = false;
    }
    _reload->setVisible(!selecting);
    _selectAll->setVisible(selecting);
    _selectAll->setText(_selection.allSelected() ? l10n().deselectAll() : l10n().selectAll());
    _delete->setVisible(selecting);
    // Delete is usable only with at least one pick and no batch pending.
    _delete->setEnabled(!_selection.selected().isEmpty() && !_deleting);
    if (_loading) {
        _list->showLoading();
    } else if (_selection.rows().isEmpty()) {
        _list->showEmpty();
    } else {
        // Every refresh builds a fresh card for each row and hands the whole set to the list.
        QList<QWidget*> cards;
        for (const QJsonObject& row : _selection.rows()) {
            cards.append(buildCard(row));
        }
        _list->setCards(cards);
    }
}

QWidget* MyGroupApplicationsPage::buildCard(const QJsonObject& row) {
    const QString id = GroupJoinRules::localGroupIdOf(row);
    const QString name = row.value(QLatin1String("group_name")).toString();
    const bool selecting = _selection.selectMode();
    auto* card = new JoinCard(_list->pane());
    card->setObjectName(QStringLiteral("application_") + id);
    card->setSelected(_selection.isSelected(id));
    card->onTap = [this, id] { tap(id); };
    card->onLongPress = [this, id] { longPress(id); };
    // Swipe-to-delete exists only outside selection mode and for rows with a local group id; a row
    // without one is still listed.
    if (!selecting && !id.isEmpty()) {
        card->onSwipe = [this, id] { runDetached(deleteOne(id), "delete application"); };
    }
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    if (selecting) {
        auto* check = new CheckBox(QString(), card);
        check->setObjectName(QStringLiteral("applicationCheck"));
        check->setChecked(_selection.isSelected(id));
        // The check box goes through tap as well, so card and box toggle the same pick.
        connect(check, &QAbstractButton::clicked, this, [this, id] { tap(id); });
        line->addWidget(check);
    }
    AvatarOptions avatar;
    avatar.radius = 22;
    avatar.isGroup = true;
    // No picture address is given; the group avatar is drawn from the id and name.
    line->addWidget(generalAvatar(card, QString(), id, name, avatar));
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* nameLabel = JoinCards::label(name, card, 15, 600, [](const ThemeTokens& t) { return t.onSurface; });
    nameLabel->setObjectName(QStringLiteral("applicationName"));
    nameLabel->setElideMode(Qt::ElideRight);
    text->addWidget(nameLabel);
    const QString time = GroupJoinRules::requestTimeOf(row);
    // The time line is left out when the row has no request time.
    if (!time.isEmpty()) {
        auto* timeLabel = ScreenParts::secondaryText(time, card, 12);
        timeLabel->setObjectName(QStringLiteral("applicationTime"));
        text->addWidget(timeLabel);
    }
    line->addLayout(text, 1);
    const StatusLook look = lookOf(GroupJoinRules::applicationStatus(row));
    line->addWidget(new ContactsIconView(look.icon, 16, look.colour, card));
    auto* status = JoinCards::label(look.text, card, 13, 500, look.colour);
    status->setObjectName(QStringLiteral("applicationStatus"));
    line->addWidget(status);
    return card;
}
