/*
 * Shows one user's profile. A stacked body switches between a spinner, an error view, a not-found
 * view and a scrollable content view built from the loaded detail. Every load goes through _load,
 * which numbers its request so only the newest reply is applied; global events, the menu's Refresh
 * and the return from editing the profile all call it. The three-dot menu is rebuilt on each click
 * from menuEntries, which follow the relationship status, and its actions run through runMenu.
 * Relationship and remark changes patch the stored detail and rebuild the content without a
 * reload.
 */
#include "pages/contacts/user_detail_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_storage.h"
#include "libso/json_readers.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "models/user_qr_payload.h"
#include "pages/contacts/contact_dialogs.h"
#include "pages/contacts/contact_rules.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/shell/conversation_list_widgets.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/breakable_label.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/menu_placement.h"
#include "ui/navigator.h"
#include "ui/popup_menu_marks.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"

namespace {

// A row that runs its callback on a left click or through its focus-ring tap. With an empty
// callback it gets no hand cursor, no tap target and ignores releases, so it stays inert.
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        if (_onTap) {
            setCursor(Qt::PointingHandCursor);
            FocusRing::tapTarget(this, [this] {
                auto tap = _onTap;  // the tap may rebuild the rows, this one with them
                tap();
            });
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a left-button release inside the row counts; pressing and then dragging off before
        // release cancels the tap.
        if (e->button() == Qt::LeftButton && _onTap && rect().contains(e->position().toPoint())) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

// The red "You have blocked this user" banner.
class BlockedBanner : public QWidget {
public:
    explicit BlockedBanner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("blockedBanner"));
        setFixedHeight(48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens& t = Theme::of(this);
        QColor fill = t.error;
        fill.setAlphaF(0.08f);
        p.setPen(QPen(t.error, 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the 1-pixel border inside the widget, so it is not clipped at
        // the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        TextStyle s = t.bodyMedium;
        s.color = t.error;
        p.setFont(s.font());
        const QString text = l10n().youBlockedThisUser();
        // The icon (18) plus its gap (8) is 26, and that plus the text width is centred as one
        // block. Example: text 200 wide in a 400-wide banner gives w = 226 and x = 87.
        const int w = p.fontMetrics().horizontalAdvance(text) + 26;
        const int x = (width() - w) / 2;
        ContactsIcons::paint(p, ContactsIcon::Block, QRectF(x, height() / 2.0 - 9, 18, 18), t.error);
        p.setPen(s.color);
        p.drawText(QRect(x + 26, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

const QColor kVerifiedGreen(0x34, 0xC7, 0x59);

// The default branch serves Unblock, the only other entry that menuEntries produces.
ContactsIcon menuGlyph(int entry) {
    switch (entry) {
        case UserDetailPage::ShowQr:
            return ContactsIcon::Qr;
        case UserDetailPage::Refresh:
            return ContactsIcon::Refresh;
        case UserDetailPage::ShareContact:
            return ContactsIcon::Share;
        case UserDetailPage::DeleteFriend:
            return ContactsIcon::RemovePerson;
        case UserDetailPage::Block:
            return ContactsIcon::Block;
        default:
            return ContactsIcon::CheckCircle;
    }
}

// Painted at the screen's pixel ratio, so the icon stays sharp: at dpr 2 the pixmap is 36×36
// pixels but lays out as 18×18.
QIcon menuIcon(ContactsIcon glyph, const QColor& color, qreal dpr) {
    constexpr int kSide = 18;
    QPixmap picture(QSize(kSide, kSide) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    ContactsIcons::paint(p, glyph, QRectF(0, 0, kSide, kSide), color);
    return QIcon(picture);
}

}  // namespace

UserDetailPage::UserDetailPage(QString userId, QString name, QWidget* parent)
    : QWidget(parent), _userId(std::move(userId)), _name(std::move(name)) {
    setObjectName(QStringLiteral("userDetailPage"));
    setAutoFillBackground(true);
    // Takes the keyboard when shown (below), so the back keys work without a click first.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().userDetails(), this);
    _menuButton = new ContactsIconButton(ContactsIcon::More, 22, bar);
    _menuButton->setObjectName(QStringLiteral("userDetailMenu"));
    _menu = new QMenu(_menuButton);
    PopupMenuMarks::track(_menu);
    connect(_menuButton, &QAbstractButton::clicked, this, [this] {
        // The menu is cleared and rebuilt on every click, so its entries follow the current
        // relationship status and language.
        _menu->clear();
        const auto label = [](int v) {
            switch (v) {
                case ShowQr:
                    return l10n().qrCode();
                case Refresh:
                    return l10n().refresh();
                case ShareContact:
                    return l10n().shareContact();
                case DeleteFriend:
                    return l10n().deleteFriend();
                case Block:
                    return l10n().blockUser();
                default:
                    return l10n().unblock();
            }
        };
        const ThemeTokens& t = Theme::of(this);
        for (const int v : menuEntries()) {
            if (v == DeleteFriend) {
                // Red text and the red remove-person icon: the one entry that undoes a friendship.
                auto* a = new QWidgetAction(_menu);
                a->setText(label(v));
                auto* icon = new ContactsIconView(ContactsIcon::RemovePerson, 18,
                                                  [](const ThemeTokens& k) { return k.error; });
                auto* row = new ConversationListWidgets::DestructiveMenuRow(a, _menu, icon);
                row->setObjectName(QStringLiteral("deleteFriendEntry"));
                // This menu's icons are narrower than the conversation menu's: the text lines up with
                // the entries above it.
                row->layout()->setSpacing(4);
                a->setDefaultWidget(row);
                _menu->addAction(a);
                connect(a, &QAction::triggered, this, [this, v] { runMenu(v); });
                continue;
            }
            // Icons are painted in the theme's variant colour at this page's pixel ratio at the
            // time of the click.
            QAction* a = _menu->addAction(menuIcon(menuGlyph(v), t.onSurfaceVariant, devicePixelRatioF()),
                                          literalLabel(label(v)));
            connect(a, &QAction::triggered, this, [this, v] { runMenu(v); });
        }
        _menu->popup(menuPositionBelow(_menuButton, _menu->sizeHint()));
    });
    bar->addAction(_menuButton);
    column->addWidget(bar);

    auto* host = new QWidget(this);
    // The stack order is spinner 0, error 1, not found 2, scroll area 3. refresh selects the
    // content view by index 3, so this order must stay.
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);
    _errorView = new QWidget(host);
    _errorView->setObjectName(QStringLiteral("userDetailError"));
    auto* errorColumn = new QVBoxLayout(_errorView);
    errorColumn->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(
        new ContactsIconView(
            ContactsIcon::Block, 56, [](const ThemeTokens& t) { return t.error; }, _errorView),
        0, Qt::AlignHCenter);
    _errorLabel = ScreenParts::secondaryText(QString(), _errorView, 15);
    errorColumn->addWidget(_errorLabel, 0, Qt::AlignHCenter);
    auto* retry = new Button(l10n().retry(), Button::Kind::Raised, _errorView);
    retry->setObjectName(QStringLiteral("userDetailRetry"));
    // Retry runs the same load as the first open, which clears the error and shows the spinner
    // again.
    connect(retry, &QAbstractButton::clicked, this, [this] { _load(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    _body->addWidget(_errorView);
    _notFound = ScreenParts::emptyBlock(ContactsIcon::Block, l10n().userNotFound(), QString(),
                                        QStringLiteral("userNotFound"), host);
    _body->addWidget(_notFound);
    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This host stays for the page's life; buildContent swaps the inner _content widget inside it.
    _contentHost = new QWidget(scroll);
    _contentColumn = ScreenParts::column(_contentHost);
    scroll->setWidget(_contentHost);
    _body->addWidget(scroll);
    // Sets the first view and menu visibility before the load starts.
    refresh();

    _load();
    // Asks the server whether this user changed; with false it reloads only when the reply lists
    // the user.
    checkUserUpdated(false);
    // Event handling is tied to this page's lifetime through the subscription.
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { _onEvent(e); });
}

bool UserDetailPage::isOwnProfile() const {
    return _userId == CurrentUser::get().userId;
}

QList<int> UserDetailPage::menuEntries() const {
    // No loaded detail, or one's own profile, gives no entries; the empty list also hides the menu
    // button in refresh.
    if (!_detail || isOwnProfile()) {
        return {};
    }
    const int status = _detail->relationshipStatus;
    // Example: a friend gets QR, Refresh, Share, Delete, Block. A blocked user gets QR, Refresh,
    // Share, Unblock. Anyone else gets QR, Refresh, Share, Block.
    QList<int> entries{ShowQr, Refresh, ShareContact};
    if (status == UserDetailInfo::kFriend) {
        entries.append(DeleteFriend);
    }
    entries.append(status == UserDetailInfo::kBlocked ? Unblock : Block);
    return entries;
}

void UserDetailPage::_onEvent(const GlobalEvent& event) {
    switch (event.type) {
        case GlobalEventType::friendRequest:
            _load();
            break;
        case GlobalEventType::friendRequestAccept:
            // Announces the acceptance using the event's text and the current user's nickname,
            // then reloads to pick up the new status.
            ScreenParts::success(
                this, ContactRules::acceptedNotice(event.text(), CurrentUser::get().nickname, l10n()));
            _load();
            break;
        case GlobalEventType::userReloadUserInfo:
            // Reload events for other users are ignored.
            if (event.data.toString() == _userId) {
                _load();
            }
            break;
        default:
            break;
    }
}

QCoro::Task<> UserDetailPage::_load() {
    QPointer<UserDetailPage> self(this);
    // Each load takes a new number. Example: load 1 starts, load 2 starts, then load 1's reply
    // arrives; 1 differs from 2, so it is dropped and load 2's reply wins.
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    // Clearing the error first lets refresh show the spinner instead of the old error.
    _error.reset();
    refresh();
    RespData<UserDetailInfo> reply;
    try {
        reply = co_await CoreApi::User::getDetailInfo(_userId);
    } catch (const std::exception& e) {
        // A reply without its user record is shown as a failure, not as an endless spinner.
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    // An ok reply without data still goes to the error branch with the reply's message. On failure
    // the earlier detail, if any, is kept, but refresh shows the error view.
    if (reply.ok() && reply.data) {
        _detail = reply.data;
    } else {
        _error = reply.message;
    }
    buildContent();
    refresh();
}

QCoro::Task<> UserDetailPage::checkUserUpdated(bool reloadAnyway) {
    QPointer<UserDetailPage> self(this);
    RespData<QStringList> reply;
    try {
        reply = co_await CoreApi::Http::checkUserUpdated(QStringList(_userId));
    } catch (const std::exception&) {
        reply.code = -1;
    }
    if (self.isNull()) {
        co_return;
    }
    // With reloadAnyway, a reload happens even when the check itself failed; otherwise only a
    // non-empty list of changed users triggers one.
    if (reloadAnyway || (reply.ok() && !reply.data.value_or(QStringList()).isEmpty())) {
        _load();
    }
}

QCoro::Task<> UserDetailPage::runMenu(int value) {
    // Every action needs loaded detail. The user record is copied first, so the pushed pages keep
    // the values from the moment of the click.
    if (!_detail) {
        co_return;
    }
    const User user = _detail->user;
    switch (value) {
        case ShowQr: {
            // The QR page shows a payload built from the user ID only.
            const QString qr = UserQrPayload{_userId}.encode();
            ScreenParts::push(this, [user, qr] {
                return new QrDisplayPage(user.nickname, l10n().defaultUserName(), user.avatarUrl, qr);
            });
            break;
        }
        case Refresh:
            // Forces a reload whatever the server's change check says.
            co_await checkUserUpdated(true);
            break;
        case ShareContact: {
            const QString id = _userId;
            ScreenParts::push(
                this, [id, user] { return SendContactCardPage::sharing(id, user.nickname, user.avatarUrl); });
            break;
        }
        case DeleteFriend: {
            QPointer<UserDetailPage> self(this);
            // The scanner opens this screen without a name: the loaded one is shown then.
            const QString name = _name.isEmpty() ? user.nickname : _name;
            const bool confirmed = co_await ScreenParts::confirm(
                this, l10n().deleteFriend(), l10n().deleteFriendConfirm(name), l10n().deleteAction(), true);
            if (self.isNull() || !confirmed) {
                co_return;
            }
            // Deleting a friend sets the relationship to none.
            co_await changeRelationship(UserDetailInfo::kNone);
            break;
        }
        case Block:
        case Unblock:
            // The menu value itself is passed on as the new status.
            co_await changeRelationship(value);
            break;
        default:
            break;
    }
}

QCoro::Task<> UserDetailPage::changeRelationship(int status) {
    QPointer<UserDetailPage> self(this);
    RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Storage::changeRelationshipStatus(_userId, status));
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, l10n().operationFailed(reply.message));
        co_return;
    }
    // Patches the status locally instead of reloading. The rebuild swaps the action button and
    // banner, and the next menu click shows the new entries.
    if (_detail) {
        _detail = _detail->copyWith({.relationshipStatus = status});
    }
    buildContent();
    refresh();
    ScreenParts::success(this, l10n().operationSucceeded());
}

QCoro::Task<> UserDetailPage::editRemark() {
    if (!_detail) {
        co_return;
    }
    QPointer<UserDetailPage> self(this);
    const auto remark = co_await ContactDialogs::askRemark(this, _detail->remark);
    // Rechecked after the dialog: the page may be gone, and a cancelled dialog gives no value.
    if (self.isNull() || !remark || !_detail) {
        co_return;
    }
    RespStatus reply;
    try {
        reply = CoreApi::User::setRemark(_userId, *remark);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    // A refused remark keeps the old one on screen.
    if (!reply.ok()) {
        ScreenParts::error(this, l10n().operationFailed(reply.message));
        co_return;
    }
    // The remark is stored only after the server accepts it. The rebuild shows it in the remark
    // row and uses it as the chat title on the send-message button.
    _detail = _detail->copyWith({.remark = *remark});
    buildContent();
    refresh();
}

QCoro::Task<> UserDetailPage::_sendRequest() {
    QPointer<UserDetailPage> self(this);
    // Starts from the stored default friend message when one exists; otherwise it uses the
    // localized greeting.
    const QString initial = KVStore::get<QString>(KvKey::defaultFriendMessage, [](const QJsonValue& v) {
                                return JsonRead::text(v);
                            }).value_or(l10n().friendRequestGreeting());
    // Before the detail loads, the name the page was opened with is used.
    const QString nickname = _detail ? _detail->user.nickname : _name;
    const auto message = co_await ContactDialogs::askFriendRequest(this, nickname, initial);
    if (self.isNull() || !message) {
        co_return;
    }
    RespStatus reply = co_await ScreenParts::guarded(CoreApi::Http::addFriend(_userId, *message));
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    ScreenParts::success(this, l10n().friendRequestSent());
}

QWidget* UserDetailPage::infoRow(const QString& label, const QString& value, const QString& name,
                                 bool editable) {
    // Only the editable remark row gets a callback, which opens the remark dialog; the other rows
    // get an empty function, so TapRow leaves them inert.
    auto* row = new TapRow(
        editable ? std::function<void()>([this] { editRemark(); }) : std::function<void()>(), _content);
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 12, 12);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(ScreenParts::secondaryText(label, row, 12));
    // An empty value shows the "not filled" text in the variant colour, so it reads as a
    // placeholder.
    auto* v = ScreenParts::text(value.isEmpty() ? l10n().notFilled() : value, row,
                                [empty = value.isEmpty()](const ThemeTokens& t) {
                                    TextStyle s = t.bodyLarge;
                                    s.color = empty ? t.onSurfaceVariant : t.onSurface;
                                    return s;
                                });
    v->setObjectName(name + QStringLiteral("Value"));
    v->setWordWrap(true);
    text->addWidget(v);
    h->addLayout(text, 1);
    if (editable) {
        h->addWidget(new ContactsIconView(
            ContactsIcon::Chevron, 18, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, row));
    }
    return row;
}

QWidget* UserDetailPage::keyTile(const QString& label, const QString& value, const QString& hint,
                                 const QString& signature, bool verified, const QString& name) {
    auto* tile = new QWidget(_content);
    tile->setObjectName(name);
    auto* c = new QVBoxLayout(tile);
    c->setContentsMargins(16, 12, 16, 12);
    c->setSpacing(6);
    auto* head = new QHBoxLayout();
    head->addWidget(ScreenParts::text(label, tile, [](const ThemeTokens& t) {
        TextStyle s = t.bodyMedium;
        s.weight = 700;
        s.color = t.onSurface;
        return s;
    }));
    if (verified) {
        head->addWidget(new ContactsIconView(
            ContactsIcon::Verified, 16, [](const ThemeTokens&) { return kVerifiedGreen; }, tile));
    }
    head->addStretch(1);
    c->addLayout(head);
    // Builds a card with the key text and a copy button. It is used for the value and, when one is
    // given, for the signature.
    const auto valueBox = [tile](const QString& text, const QString& boxName) {
        auto* box = new ScreenParts::Card(tile, true);
        box->setObjectName(boxName);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(10, 6, 4, 6);
        auto* v = ScreenParts::keyText(box);
        v->setObjectName(boxName + QStringLiteral("Text"));
        v->setValue(text);
        h->addWidget(v, 1);
        auto* copy = new ContactsIconButton(ContactsIcon::Copy, 16, box);
        copy->setObjectName(boxName + QStringLiteral("Copy"));
        QObject::connect(copy, &QAbstractButton::clicked, box, [box, text] {
            ScreenParts::copyText(text);
            ScreenParts::success(box, l10n().copied());
        });
        h->addWidget(copy, 0, Qt::AlignTop);
        return box;
    };
    c->addWidget(valueBox(value, name + QStringLiteral("Value")));
    c->addWidget(ScreenParts::secondaryText(hint, tile, 12));
    if (verified) {
        c->addWidget(ScreenParts::text(l10n().signatureVerified(), tile, [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.color = kVerifiedGreen;
            return s;
        }));
    }
    // The identity tile passes an empty signature, so only the prekey tile can show the signature
    // box.
    if (!signature.isEmpty()) {
        c->addWidget(ScreenParts::secondaryText(l10n().prekeySignature(), tile, 12));
        c->addWidget(valueBox(signature, name + QStringLiteral("Signature")));
    }
    return tile;
}

void UserDetailPage::buildContent() {
    // The old content may hold the widget whose tap started this rebuild, such as the remark row.
    // It is hidden now and deleted once control returns to the event loop.
    if (_content != nullptr) {
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    if (!_detail) {
        return;
    }
    const UserDetailInfo& d = *_detail;
    const User& u = d.user;
    _content = new QWidget(_contentHost);
    _contentColumn->addWidget(_content);
    auto* c = new QVBoxLayout(_content);
    c->setContentsMargins(16, 20, 16, 24);
    c->setSpacing(12);
    AvatarOptions avatarOptions;
    avatarOptions.radius = 40;
    avatarOptions.fontSize = 48;
    c->addWidget(generalAvatar(_content, u.avatarUrl, _userId, u.nickname, avatarOptions), 0,
                 Qt::AlignHCenter);
    auto* nickname = ScreenParts::text(u.nickname, _content, [](const ThemeTokens& t) {
        TextStyle s = t.titleLarge;
        s.weight = 700;
        s.color = t.onSurface;
        return s;
    });
    nickname->setObjectName(QStringLiteral("userNickname"));
    c->addWidget(nickname, 0, Qt::AlignHCenter);
    auto* id = ScreenParts::secondaryText(QStringLiteral("ID: ") + ContactRules::shortenedId(u.userId),
                                          _content, 13);
    id->setObjectName(QStringLiteral("userId"));
    c->addWidget(id, 0, Qt::AlignHCenter);

    // One action area per case: edit-profile for one's own page, send message for a friend, the
    // banner for a blocked user, and add friend for everyone else.
    const bool own = isOwnProfile();
    if (own) {
        auto* edit = new Button(l10n().editProfile(), Button::Kind::Raised, _content);
        edit->setObjectName(QStringLiteral("editProfileButton"));
        connect(edit, &QAbstractButton::clicked, this, [this] {
            QPointer<UserDetailPage> self(this);
            const auto factory = ShellServices::current().editProfilePage;
            auto push = ShellServices::current().pushPage(
                this, factory ? factory : std::function<QWidget*()>([] { return new EditProfilePage(); }));
            // This coroutine lambda runs at once and awaits the pushed page's result. It holds the
            // page only through a QPointer, so the reload is skipped if this page was closed
            // meanwhile.
            [](QPointer<UserDetailPage> page, QCoro::Task<QVariant> pushed) -> QCoro::Task<> {
                co_await pushed;
                if (!page.isNull()) {
                    page->_load();
                }
            }(self, std::move(push));
        });
        c->addWidget(edit);
    } else if (d.relationshipStatus == UserDetailInfo::kFriend) {
        auto* send = new Button(l10n().sendMessage(), Button::Kind::Raised, _content);
        send->setObjectName(QStringLiteral("sendMessageButton"));
        // The chat title prefers the remark over the nickname.
        const QString title = d.remark.isEmpty() ? u.nickname : d.remark;
        connect(send, &QAbstractButton::clicked, this,
                [this, title] { ScreenParts::replace(this, ScreenParts::makeChat(_userId, title)); });
        c->addWidget(send);
    } else if (d.relationshipStatus == UserDetailInfo::kBlocked) {
        c->addWidget(new BlockedBanner(_content));
    } else {
        auto* add = new Button(l10n().applyAddFriend(), Button::Kind::Raised, _content);
        add->setObjectName(QStringLiteral("sendRequestButton"));
        connect(add, &QAbstractButton::clicked, this, [this] { _sendRequest(); });
        c->addWidget(add);
    }

    auto* info = new ScreenParts::Card(_content, true);
    info->setObjectName(QStringLiteral("userInfoCard"));
    auto* ic = ScreenParts::column(info);
    // The remark row is left out on one's own profile.
    if (!own) {
        ic->addWidget(infoRow(l10n().remark(), d.remark, QStringLiteral("remarkRow"), true));
        ic->addWidget(ScreenParts::divider(info));
    }
    ic->addWidget(infoRow(l10n().bio(), u.info, QStringLiteral("bioRow"), false));
    ic->addWidget(ScreenParts::divider(info));
    ic->addWidget(infoRow(l10n().location(), u.address, QStringLiteral("locationRow"), false));
    ic->addWidget(ScreenParts::divider(info));
    ic->addWidget(infoRow(l10n().registrationTime(), ContactRules::registrationDate(u.createTime),
                          QStringLiteral("registrationRow"), false));
    c->addWidget(info);

    auto* keys = new ScreenParts::Card(_content, true);
    keys->setObjectName(QStringLiteral("userKeysCard"));
    auto* kc = ScreenParts::column(keys);
    auto* keyHead = new QHBoxLayout();
    keyHead->setContentsMargins(16, 12, 16, 0);
    keyHead->addWidget(new ContactsIconView(
        ContactsIcon::Key, 18, [](const ThemeTokens& t) { return t.primary; }, keys));
    keyHead->addWidget(ScreenParts::text(l10n().encryptionPublicKey(), keys, [](const ThemeTokens& t) {
        TextStyle s = t.titleSmall;
        s.color = t.onSurface;
        return s;
    }));
    keyHead->addStretch(1);
    kc->addLayout(keyHead);
    QWidget* identity = keyTile(l10n().identityPublicKeyUserId(), u.userId, l10n().identityKeyAlgorithmHint(),
                                QString(), false, QStringLiteral("identityKey"));
    // The tile was created under _content; here it moves into the keys card it is laid out in.
    identity->setParent(keys);
    kc->addWidget(identity);
    kc->addWidget(ScreenParts::divider(keys));
    QWidget* prekey = keyTile(l10n().prekeyPublicKey(), u.prekeyPublicKeyHex(), l10n().prekeyAlgorithmHint(),
                              u.prekeySignatureHex(), d.prekeyVerified, QStringLiteral("prekey"));
    prekey->setParent(keys);
    kc->addWidget(prekey);
    c->addWidget(keys);
    c->addStretch(1);
}

void UserDetailPage::refresh() {
    // The menu button shows only when there are entries, nothing is loading and no error is set.
    _menuButton->setVisible(!menuEntries().isEmpty() && !_loading && !_error);
    if (_loading) {
        _body->setCurrentWidget(_spinner);
    } else if (_error) {
        _errorLabel->setText(*_error);
        _body->setCurrentWidget(_errorView);
    } else if (!_detail) {
        _body->setCurrentWidget(_notFound);
    } else {
        // Index 3 is the scroll area holding _contentHost.
        _body->setCurrentIndex(3);
    }
}

void UserDetailPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page it was opened from kept the keyboard (its composer, a list); a field of this page that
    // has it keeps it.
    if (QWidget* focused = QApplication::focusWidget(); focused == nullptr || !isAncestorOf(focused)) {
        setFocus(Qt::OtherFocusReason);
    }
}
