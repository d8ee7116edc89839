/*
 * Builds a page that lets the user tick friends who are not yet in a group and invite them. The
 * constructor lays out the bar with its Invite action and spinner, a search field, the member list
 * pane and a selection panel, then starts loadCandidates. loadCandidates gathers the existing
 * member ids and the contacts and hands both to InviteCandidates. Every change of selection,
 * search text, loading or sending runs refresh, which derives the bar, the panel, the chips and
 * the empty message from the model's selected ids and the _loading and _sending flags.
 * _sendInvites invites the picked ids one at a time and takes those who got in out of the
 * selection.
 */
#include "pages/groups/invite_member_page.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_storage.h"
#include "pages/groups/group_form_fields.h"
#include "pages/groups/invite_candidates.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/groups/selected_chips_view.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/state_view.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace {

// The pale panel that holds the selection.
class SelectionPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill is the primary container colour at 0.35 alpha in the dark theme and 0.5 in the
    // light one, so it stays a pale wash on either ground.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = Theme::of(this).primaryContainer;
        fill.setAlphaF(Theme::of(this).dark ? 0.35f : 0.5f);
        p.fillRect(rect(), fill);
    }
};

}  // namespace

InviteMemberPage::InviteMemberPage(QString localGroupId, QString groupName, QStringList memberIds,
                                   QWidget* parent)
    : QWidget(parent),
      _localGroupId(std::move(localGroupId)),
      _groupName(std::move(groupName)),
      _memberIds(std::move(memberIds)) {
    setObjectName(QStringLiteral("inviteMemberPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    // The title holds the group name; the language callback at the end of the constructor sets it
    // again when the language changes.
    _bar = new AppBar(l10n().inviteToJoin(_groupName), this);
    // The spinner sits in the bar beside the Invite button, and refresh shows only one of the two:
    // the spinner while _sending is set, the button otherwise.
    _spinner = new Spinner(18, 2, _bar);
    _spinner->setObjectName(QStringLiteral("inviteSpinner"));
    _invite = new Button(l10n().invite(), Button::Kind::Text, _bar);
    _invite->setObjectName(QStringLiteral("inviteSend"));
    _bar->addAction(_spinner);
    _bar->addAction(_invite);
    column->addWidget(_bar);
    // The send runs detached, and _sendInvites itself refuses a second round while one is running,
    // so repeated clicks cannot start overlapping loops.
    connect(_invite, &QAbstractButton::clicked, this,
            [this] { runDetached(_sendInvites(), "invite members"); });

    _panel = new SelectionPanel(this);
    _panel->setObjectName(QStringLiteral("inviteSelection"));
    auto* panelColumn = new QVBoxLayout(_panel);
    panelColumn->setContentsMargins(16, 12, 16, 12);
    panelColumn->setSpacing(8);
    // The title starts empty; refresh fills it with the count of selected friends.
    _selectedTitle = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleSmall;
            s.weight = 700;
            s.color = t.dark ? t.onPrimaryContainer : t.primary;
            return s;
        },
        _panel);
    _selectedTitle->setObjectName(QStringLiteral("inviteSelectedCount"));
    panelColumn->addWidget(_selectedTitle);
    _chips = new SelectedChipsView(_panel);
    panelColumn->addWidget(_chips);

    auto* searchBox = new QVBoxLayout();
    searchBox->setContentsMargins(16, 10, 16, 8);
    searchBox->setSpacing(4);
    searchBox->addWidget(GroupFormFields::caption(l10n().searchFriends(), this));
    _search = GroupFormFields::searchField(l10n().enterNicknameId(), QStringLiteral("inviteSearch"), this);
    searchBox->addWidget(_search);
    column->addLayout(searchBox);

    _pane = new MemberListPane(l10n().noFriendsToInvite(), false, this);
    _empty = StateView::empty(l10n().noFriendsToInvite(), _pane);
    _empty->setObjectName(QStringLiteral("inviteEmpty"));
    _pane->setEmptyView(_empty);
    // Rows show a check box and the user id, and the search also matches user ids, so a friend can
    // be found by id as well as by name.
    _pane->delegate()->setShowsCheckBox(true);
    _pane->delegate()->setShowsUserId(true);
    _pane->model()->setSearchesUserIds(true);
    // Someone invited from here is a member now: picking them again would only be refused.
    _pane->model()->setSelectable(
        [this](const GroupMemberSimpleInfo& m) { return !_invited.contains(m.userId); });
    column->addWidget(_pane, 1);
    // Below the rows, not above them: the panel comes and grows with each pick, and above the rows
    // it would push the next friend away from the pointer that is about to tick him.
    column->addWidget(_panel);

    // While a send runs, taps on rows and chip removals are ignored, so the selection stays as it
    // was when the loop began.
    _pane->onRow = [this](const GroupMemberSimpleInfo& m) {
        if (!_sending) {
            _pane->model()->toggle(m.userId);
        }
    };
    _chips->onRemove = [this](const QString& id) {
        if (!_sending) {
            _pane->model()->toggle(id);
        }
    };
    // The selection changes from the rows, the chips or a send: the panel and the action follow.
    connect(_pane->model(), &QAbstractItemModel::dataChanged, this, [this] { refresh(); });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _pane->model()->setQuery(text);
        refresh();
    });
    // This first refresh runs before any data has arrived, so the panel is hidden and Invite is
    // disabled while nothing is selected.
    refresh();
    // The reads run in the core's worker; the page stands with its spinner until both have answered.
    runDetached(loadCandidates(), "invite candidates");
    followLanguage(this, [this] {
        _bar->setTitle(l10n().inviteToJoin(_groupName));
        refresh();
    });
}

QCoro::Task<> InviteMemberPage::loadCandidates() {
    QPointer<InviteMemberPage> self(this);
    // Each call takes a new generation number, and after every await it goes on only if the page
    // still exists and no newer call has raised the counter. Example: calls 1 and 2 overlap; when
    // call 1's reply arrives, _loadGeneration is 2, so call 1 returns and leaves clearing _loading
    // to call 2.
    const quint64 generation = ++_loadGeneration;
    const auto current = [&] { return !self.isNull() && _loadGeneration == generation; };
    _loading = true;
    refresh();
    // Member ids passed in by the caller are used as they are; the group's members are read from
    // storage only when that list is empty.
    QSet<QString> members(_memberIds.cbegin(), _memberIds.cend());
    try {
        if (members.isEmpty()) {
            const auto reply = co_await CoreApi::Storage::getAllGroupMembersAsync(_localGroupId);
            if (!current()) {
                co_return;
            }
            // A failed members read is not reported: the set stays empty and the contacts are
            // listed without anyone excluded.
            if (reply.ok() && reply.data) {
                for (const GroupMemberSimpleInfo& m : *reply.data) {
                    members.insert(m.userId);
                }
            }
        }
        const auto contacts = co_await CoreApi::Storage::getContactSelectDataAsync(false);
        if (!current()) {
            co_return;
        }
        if (!contacts.ok() || !contacts.data) {
            ScreenParts::error(this, contacts.message);
        } else {
            // InviteCandidates::build receives the contacts and the member set, and its result
            // becomes the pane's rows.
            _pane->model()->setMembers(InviteCandidates::build(*contacts.data, members));
        }
    } catch (const std::exception& e) {
        if (!current()) {
            co_return;
        }
        ScreenParts::error(this, ServiceTexts::errorText(e));
    }
    // On every path that is still current, whether a success, a reported contacts failure or a
    // reported exception, the loading flag is cleared here so the spinner gives way.
    _loading = false;
    refresh();
}

void InviteMemberPage::refresh() {
    const MemberListModel* model = _pane->model();
    // Invite is hidden while sending and enabled only when at least one id is selected; the panel
    // likewise shows only when something is picked.
    const QStringList& selected = model->selectedIds();
    _invite->setVisible(!_sending);
    _invite->setEnabled(!selected.isEmpty());
    _spinner->setVisible(_sending);
    _panel->setVisible(!selected.isEmpty());
    _selectedTitle->setText(l10n().selectedFriendsCount(selected.size()));
    // Display names come from one walk over the model's members checked against a set of the
    // selected ids, rather than a search of the list for each chip.
    QHash<QString, QString> names;
    names.reserve(selected.size());
    const QSet<QString> wanted(selected.cbegin(), selected.cend());
    for (const GroupMemberSimpleInfo& m : model->members()) {
        if (wanted.contains(m.userId)) {
            names.insert(m.userId, m.displayName());
        }
    }
    QList<SelectedChipsView::Chip> chips;
    chips.reserve(selected.size());
    for (const QString& id : selected) {
        // A selected id with no matching member in the model uses the id itself as the chip's
        // label.
        chips.append({id, names.value(id, id)});
    }
    _chips->setChips(std::move(chips));
    // With search text present, the empty view says nothing matched rather than that there is no
    // one to invite.
    _empty->setMessage(_search->text().isEmpty() ? l10n().noFriendsToInvite()
                                                 : l10n().noMatchingFriendsFound());
    _pane->refresh(_loading);
}

QCoro::Task<> InviteMemberPage::_sendInvites() {
    const QStringList ids = _pane->model()->selectedIds();
    // An empty selection or a round already running ends the call at once, so a stray click during
    // a send cannot start a second loop.
    if (ids.isEmpty() || _sending) {
        co_return;
    }
    QPointer<InviteMemberPage> self(this);
    _sending = true;
    refresh();
    // invited collects the ids accepted in this round and ignored counts the refusals; _invited
    // keeps every accepted id for the life of the page, which is what keeps those rows
    // unselectable.
    QStringList invited;
    int ignored = 0;
    try {
        for (const QString& id : ids) {
            // A refusal counts as ignored; an error raised on the way (a reply that cannot be read)
            // ends the round and is told.
            const RespStatus reply = co_await CoreApi::Chat::inviteMember(_localGroupId, id);
            // The page may be closed while a call is in flight; from then on nothing of the page
            // is touched.
            if (self.isNull()) {
                co_return;  // closed: the rest are not invited
            }
            if (reply.ok()) {
                invited.append(id);
                _invited.insert(id);
            } else {
                ++ignored;
            }
        }
    } catch (const std::exception& e) {
        if (self.isNull()) {
            co_return;
        }
        // After an exception, the ids already accepted are still deselected, so a retry sends only
        // to the rest. Example: with A, B and C picked, A succeeds and B's reply throws, so B and
        // C stay selected.
        _sending = false;
        _pane->model()->deselect(invited);
        refresh();
        ScreenParts::error(this, l10n().failedToSendInvite(ServiceTexts::errorText(e)));
        co_return;
    }
    _sending = false;
    // Whoever is in now leaves the selection: sending again must not invite them twice.
    _pane->model()->deselect(invited);
    refresh();
    // When some were refused, the page stays open and warns with both counts, for example 2
    // invited and 1 ignored. The refused ids stay selected for another try.
    if (ignored > 0) {
        ScreenParts::warning(this, l10n().invitedAndIgnored(invited.size(), ignored));
        co_return;
    }
    ScreenParts::success(this, l10n().invitedFriendsCount(invited.size()));
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this, true);
    }
}
