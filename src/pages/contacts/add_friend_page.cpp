/*
 * Searches users by the typed text and offers each result a friend request. A band holding the
 * field, button and spinner sits over a stacked body of four views: spinner, idle prompt,
 * no-results and scrolled results. _searchUser records the state and refresh alone picks the view
 * from it (_searching, _lastQuery, _results). A counter drops replies that a newer search has
 * overtaken. A result's Add button runs sendFriendRequest, which asks for a greeting, sends it and
 * then removes this page from its navigator.
 */
#include "pages/contacts/add_friend_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "pages/contacts/contact_dialogs.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/list_tile.h"
#include "ui/navigator.h"
#include "ui/query_escape.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"

AddFriendPage::AddFriendPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addFriendPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    column->addWidget(new AppBar(l10n().addFriend(), this));
    auto* band = new QHBoxLayout();
    band->setContentsMargins(16, 8, 16, 8);
    band->setSpacing(8);
    _searchController = new FilledTextField(this);
    _searchController->setObjectName(QStringLiteral("addFriendSearch"));
    _searchController->setPlaceholderText(l10n().enterUserId());
    clearQueryOnEscape(_searchController);
    band->addWidget(_searchController, 1);
    _searchButton = new Button(l10n().search(), Button::Kind::Raised, this);
    _searchButton->setObjectName(QStringLiteral("addFriendSearchButton"));
    band->addWidget(_searchButton);
    _searchSpinner = new Spinner(16, 2, this);
    _searchSpinner->hide();
    band->addWidget(_searchSpinner);
    column->addLayout(band);
    column->addSpacing(12);
    connect(_searchController, &QLineEdit::returnPressed, this, [this] { _searchUser(); });
    PageSupport::focusWhenFirstShown(this, _searchController);
    connect(_searchButton, &QAbstractButton::clicked, this, [this] { _searchUser(); });

    // The order in which views are added matters: refresh picks the no-results view by index 2 and
    // the results scroll area by index 3, so adding a view before them shifts both.
    auto* host = new QWidget(this);
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);
    _idle = ScreenParts::emptyBlock(ContactsIcon::Scan, l10n().searchByUserId(), QString(),
                                    QStringLiteral("addFriendIdle"), host);
    _body->addWidget(_idle);
    _none = new QWidget(host);
    _none->setObjectName(QStringLiteral("addFriendNone"));
    auto* noneColumn = new QVBoxLayout(_none);
    noneColumn->setAlignment(Qt::AlignCenter);
    noneColumn->addWidget(ScreenParts::emptyBlock(ContactsIcon::Block, l10n().noUsersFound(), QString(),
                                                  QStringLiteral("noUsers"), _none));
    // Filled by refresh with "ID: " plus the last query, so the no-results view names what was
    // searched.
    _noneId = ScreenParts::secondaryText(QString(), _none, 14);
    _noneId->setObjectName(QStringLiteral("noUsersId"));
    noneColumn->addWidget(_noneId, 0, Qt::AlignHCenter);
    _body->addWidget(_none);
    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _resultsPane = new QWidget(scroll);
    _rows = ScreenParts::column(_resultsPane);
    // The stretch always stays the last item. refresh deletes every item before it and inserts
    // tiles above it, so the rows stay packed at the top.
    _rows->addStretch(1);
    scroll->setWidget(_resultsPane);
    _body->addWidget(scroll);
    refresh();
}

QCoro::Task<> AddFriendPage::_searchUser() {
    // Text that is empty after trimming only warns: no request is sent and the shown state is left
    // as it was.
    const QString text = _searchController->text().trimmed();
    if (text.isEmpty()) {
        ScreenParts::warning(this, l10n().enterSearchKeyword());
        co_return;
    }
    QPointer<AddFriendPage> self(this);
    // Each search takes a new number. A reply whose number is no longer the latest returns before
    // touching any field, so a slow older reply cannot overwrite newer results or stop the newer
    // search's spinner. The guard pointer covers the page being destroyed during the wait.
    const quint64 generation = ++_generation;
    _searching = true;
    // Set before the reply arrives so that a failed or empty search still shows the no-results
    // view with this id, rather than the idle prompt.
    _lastQuery = text;
    refresh();
    RespData<QList<User>> reply;
    QString raised;
    try {
        reply = co_await CoreApi::Http::searchUser(text);
    } catch (const std::exception& e) {
        raised = ServiceTexts::errorText(e);
    }
    // Only the newest search decides what is shown.
    if (self.isNull() || generation != _generation) {
        co_return;
    }
    _searching = false;
    // A thrown error and a refused reply both clear the results. refresh then finds a non-empty
    // query with no results and shows the no-results view under the error message.
    if (!raised.isEmpty()) {
        _results.clear();
        ScreenParts::error(this, raised);
    } else if (!reply.ok()) {
        _results.clear();
        ScreenParts::error(this, reply.message);
    } else {
        // A successful reply without data counts as an empty list, which also leads to the
        // no-results view.
        _results = reply.data.value_or(QList<User>());
    }
    refresh();
}

QCoro::Task<> AddFriendPage::sendFriendRequest(User user) {
    QPointer<AddFriendPage> self(this);
    const auto message =
        co_await ContactDialogs::askFriendRequest(this, user.nickname, l10n().friendRequestGreeting());
    // When the dialog gives back no message, nothing is sent. The page is checked again because it
    // may have been closed while the dialog was open.
    if (self.isNull() || !message) {
        co_return;
    }
    RespStatus reply = co_await ScreenParts::guarded(CoreApi::Http::addFriend(user.userId, *message));
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    ScreenParts::info(this, l10n().friendRequestSent());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this);
    }
}

void AddFriendPage::refresh() {
    // While a search runs, the button is disabled and hidden and the small spinner takes its
    // place, so a second search cannot start from the button.
    _searchButton->setEnabled(!_searching);
    _searchButton->setVisible(!_searching);
    _searchSpinner->setVisible(_searching);
    if (_searching) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    if (_lastQuery.isEmpty()) {
        _body->setCurrentWidget(_idle);
        return;
    }
    if (_results.isEmpty()) {
        static_cast<QLabel*>(_noneId)->setText(QStringLiteral("ID: ") + _lastQuery);
        _body->setCurrentIndex(2);
        return;
    }
    // Stops at one item so that the trailing stretch survives. Each old tile widget is deleted
    // along with its layout item.
    while (_rows->count() > 1) {
        QLayoutItem* item = _rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < _results.size(); ++i) {
        // Copied by value, so the lambdas below keep their own user even after _results is
        // replaced by a later search.
        const User user = _results[i];
        auto* tile = new ListTile(user.nickname, QStringLiteral("ID: ") + user.userId, _resultsPane);
        tile->setObjectName(QStringLiteral("result_") + user.userId);
        AvatarOptions options;
        options.viewAvatar = false;
        tile->setLeading(generalAvatar(tile, user.avatarUrl, user.userId, user.nickname, options));
        auto* add = new Button(l10n().add(), Button::Kind::Raised, tile);
        add->setObjectName(QStringLiteral("addButton"));
        tile->setTrailing(add);
        connect(add, &QAbstractButton::clicked, this, [this, user] { sendFriendRequest(user); });
        connect(tile, &ListTile::tapped, this,
                [this, user] { ScreenParts::openUser(this, user.userId, user.nickname); });
        // Inserting at index i keeps the tiles in result order above the stretch.
        _rows->insertWidget(i, tile);
    }
    _body->setCurrentIndex(3);
}
