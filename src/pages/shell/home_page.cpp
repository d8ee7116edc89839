#include "pages/shell/home_page.h"

#include "platform/share_receiver.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/handler.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "models/user.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/local_data_wipe.h"
#include "services/upgrade_dialog.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/focus_ring.h"
#include "ui/lock_gate.h"
#include "ui/navigator.h"
#include "ui/shell_icons.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"
#include "widgets/home_destinations.h"

namespace {

constexpr int kListColumnWidth = 360;
constexpr int kMessagesTab = 0;
constexpr int kContactsTab = 1;
constexpr int kMeTab = 2;

// A 1 px line in the theme's divider colour.
class Divider : public QWidget {
public:
    explicit Divider(Qt::Orientation o, QWidget* parent = nullptr) : QWidget(parent) {
        if (o == Qt::Vertical) {
            setFixedWidth(1);
        } else {
            setFixedHeight(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).divider.color);
    }
};

// A page with a surface background.
class SurfacePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).surface);
    }
};

// Stands in for a tab whose screen is not part of the client yet: the tab's title over an empty page.
class TabPlaceholderPage : public SurfacePage {
public:
    TabPlaceholderPage(std::function<QString()> title, const QString& name) {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new AppBar(title(), this);
        column->addWidget(bar);
        column->addStretch(1);
        PageSupport::onLanguageChange(this, [bar, title] { bar->setTitle(title()); });
    }
};

// The right panel's first page while the messages tab is selected: a large faded bubble and a title.
class MessagesPlaceholder : public SurfacePage {
public:
    MessagesPlaceholder() {
        setObjectName(QStringLiteral("rightPanelPlaceholder"));
        _label = new StyledLabel(
            l10n().messagesTab(),
            [](const ThemeTokens& t) {
                TextStyle s = t.titleMedium;
                s.color = t.onSurfaceVariant;
                s.color.setAlphaF(0.6f);
                return s;
            },
            this);
        _label->setAlignment(Qt::AlignCenter);
    }
    void retranslate() { _label->setText(l10n().messagesTab()); }

protected:
    void resizeEvent(QResizeEvent*) override { _label->setGeometry(0, height() / 2 + 52, width(), 28); }
    void paintEvent(QPaintEvent* e) override {
        SurfacePage::paintEvent(e);
        QPainter p(this);
        QColor c = Theme::of(this).onSurfaceVariant;
        c.setAlphaF(0.22f);
        const QRectF icon(width() / 2.0 - 48, height() / 2.0 - 56, 96, 96);
        ShellIcons::paint(p, ShellIcon::ChatBubble, icon, c);
    }

private:
    StyledLabel* _label;
};

// The rail's header: the user's avatar and nickname; highlighted while the me tab is selected.
class RailHeader : public QWidget {
public:
    explicit RailHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("railHeader"));
        setFixedSize(88, 96);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        FocusRing::track(this);
        reload();
    }
    std::function<void()> onTap;
    // The current user's avatar and name again, after a profile change.
    void reload() {
        delete _avatar;
        const User& user = CurrentUser::get();
        AvatarOptions options;
        options.radius = 22;
        options.viewAvatar = false;
        options.onTap = [this] {
            if (onTap) {
                onTap();
            }
        };
        _avatar = generalAvatar(this, user.avatarUrl, user.userId, shownName(), options);
        _avatar->setObjectName(QStringLiteral("railAvatar"));
        _avatar->move((width() - _avatar->sizeHint().width()) / 2, 12);
        _avatar->show();
        update();
    }
    void setSelected(bool selected) {
        if (_selected != selected) {
            _selected = selected;
            update();
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) {
            onTap();
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!FocusRing::isPressKey(e)) {
            QWidget::keyPressEvent(e);
            return;
        }
        if (!e->isAutoRepeat() && onTap) {
            onTap();
        }
    }
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.bottomNavigation.indicator);
            p.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -4), 14, 14);
        }
        const QString name = shownName();
        TextStyle s = t.labelSmall;
        s.weight = 600;
        p.setFont(s.font());
        p.setPen(t.onSurface);
        constexpr int kMaxWidth = 76;
        // At most two lines, broken between words, the second cut with an ellipsis.
        QTextLayout layout(name, p.font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetrics fm(p.font());
        layout.beginLayout();
        QStringList lines;
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(kMaxWidth);
            lines.append(name.mid(line.textStart(), i == 1 ? -1 : line.textLength()).trimmed());
        }
        layout.endLayout();
        for (int i = 0; i < lines.size(); ++i) {
            const QString text = fm.elidedText(lines[i], Qt::ElideRight, kMaxWidth);
            p.drawText(QRect((width() - kMaxWidth) / 2, 60 + i * fm.height(), kMaxWidth, fm.height()),
                       Qt::AlignHCenter, text);
        }
        FocusRing::paint(p, this, QRectF(rect()).adjusted(6, 6, -6, -4), 14);
    }

private:
    static QString shownName() {
        const QString nickname = CurrentUser::get().nickname;
        return nickname.isEmpty() ? QStringLiteral("Corvane") : nickname;
    }

    bool _selected = false;
    QPointer<QWidget> _avatar;
};

QList<HomeDestinations::Destination> destinationList() {
    return {{ShellIcon::ChatBubble, l10n().messagesTab()},
            {ShellIcon::Contacts, l10n().contactsTab()},
            {ShellIcon::Person, l10n().meTab()}};
}

QString mapText(const QJsonObject& map, const QString& key) {
    const QJsonValue v = map.value(key);
    return v.isString() ? v.toString() : QString();
}

}  // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    _messageList = new MessageListPage(this);
    _contactsPage = ShellServices::current().contactsPage();
    if (_contactsPage == nullptr) {
        _contactsPage = new TabPlaceholderPage([] { return l10n().contactsTab(); },
                                               QStringLiteral("contactsPlaceholder"));
    }
    _profilePage = ShellServices::current().profilePage();
    if (_profilePage == nullptr) {
        _profilePage =
            new TabPlaceholderPage([] { return l10n().meTab(); }, QStringLiteral("profilePlaceholder"));
    }
    _contactsPage->setParent(this);
    _profilePage->setParent(this);
    connect(&ShareReceiver::instance(), &ShareReceiver::itemsArrived, this, &HomePage::openPendingShare,
            Qt::QueuedConnection);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _refreshUnreadMessages();
    _refreshFriendRequests();
    _eventSubscription =
        PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) { _onGlobalEvent(event); });
    // Expired burn-after-reading messages are cleaned up once the account is open; nobody waits.
    HandlerAsync::callStatus(QStringLiteral("burn.cleanup"), QString());
    relayoutIfNeeded();
}

HomePage::~HomePage() = default;

HomeDestinations* HomePage::destinations() const {
    return _wide ? _rail : _bottomBar;
}

QWidget* HomePage::tabPage(int index) const {
    switch (index) {
        case kContactsTab:
            return _contactsPage;
        case kMeTab:
            return _profilePage;
        default:
            return _messageList;
    }
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page that covers the home screen hides it, and a hidden widget hears of no resize: the window's
    // own tells it when the layout must switch under that page.
    if (window() != _watchedWindow) {
        if (_watchedWindow) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    relayoutIfNeeded();
    if (!_firstFrameDone) {
        // The lock is pushed a turn later (not from inside this show); what it protects must not be
        // painted meanwhile.
        _coverWhileLockIsDue();
    }
    _firstFrameDone = true;
    // Every show, not only the first: coming back from a covering page is a return too.
    QTimer::singleShot(0, this, [this] { _checkLock(); });
    if (_pendingUpgrade) {
        const auto [latest, address] = *_pendingUpgrade;
        _showForceUpgradeDialog(latest, address);
    }
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize && !isVisible()) {
        relayoutIfNeeded();
    }
    return QWidget::eventFilter(watched, event);
}

bool HomePage::focusNextPrevChild(bool next) {
    // Qt's focus chain follows the order the widgets were made in, and the columns are made after the
    // tab pages they hold. The screen reads: the rail, the list column, the right panel (wide); the
    // tab's page, then the bottom bar (narrow). Within each part the chain's order stands, and Tab
    // comes round inside the home screen.
    const auto part = [this](const QWidget* w) {
        if (_wide) {
            return _railColumn != nullptr && _railColumn->isAncestorOf(w)   ? 0
                   : _listColumn != nullptr && _listColumn->isAncestorOf(w) ? 1
                                                                            : 2;
        }
        return _bottomBar != nullptr && (_bottomBar == w || _bottomBar->isAncestorOf(w)) ? 1 : 0;
    };
    QList<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() &&
            w->focusProxy() == nullptr) {
            stops.append(w);
        }
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [&](const QWidget* a, const QWidget* b) { return part(a) < part(b); });
    QWidget* from = QApplication::focusWidget();
    if (stops.isEmpty() || (from != this && !isAncestorOf(from))) {
        return QWidget::focusNextPrevChild(next);
    }
    const qsizetype at = stops.indexOf(from);
    const qsizetype n = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    QWidget* target = stops[to];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A scroll area scrolls to what Tab reached only when the move passes through it: do it here.
    for (QWidget* w = target->parentWidget(); w != nullptr && w != this; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(target);
        }
    }
    return true;
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_lockCover != nullptr) {
        _lockCover->setGeometry(rect());
    }
    relayoutIfNeeded();
}

void HomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        const QStringList labels{l10n().messagesTab(), l10n().contactsTab(), l10n().meTab()};
        if (_bottomBar != nullptr) {
            _bottomBar->setLabels(labels);
        }
        if (_rail != nullptr) {
            _rail->setLabels(labels);
        }
        if (_rightPlaceholder != nullptr) {
            static_cast<MessagesPlaceholder*>(_rightPlaceholder)->retranslate();
        }
    }
}

void HomePage::relayoutIfNeeded() {
    const bool wide = ShellServices::current().isWideLayout(this);
    if (_built && wide == _wide) {
        return;
    }
    const bool switching = _built;
    _built = true;
    _wide = wide;
    // The screens open over the home screen go along, so the switch shows at once: those the
    // narrow layout covers the window with move into the right panel, and back.
    Navigator* root = Navigator::of(this);
    std::vector<Navigator::MovingPage> open;
    if (switching && wide && root != nullptr) {
        open = root->takeAbove(this);
    } else if (switching && !wide && !_rightPanel.isNull()) {
        open = _rightPanel->takeAbove(_rightHome);
    }
    if (wide) {
        _buildWide();
    } else {
        _buildNarrow();
    }
    // Right above the home screen, each in its order: a screen already over the home screen in the
    // window's navigator (a picture open full screen, a call) stays above the moved ones.
    if (Navigator* into = wide ? _rightPanel.data() : root) {
        into->adopt(open, wide ? _rightHome : this);
    } else {
        Navigator::discard(open);
    }
    refresh();
}

void HomePage::_buildNarrow() {
    if (_narrow == nullptr) {
        _narrow = new QWidget(this);
        _narrow->setObjectName(QStringLiteral("homeNarrow"));
        auto* column = new QVBoxLayout(_narrow);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* pages = new QWidget(_narrow);
        _narrowStack = new QStackedLayout(pages);
        column->addWidget(pages, 1);
        _bottomBar =
            new HomeDestinations(HomeDestinations::Orientation::BottomBar, destinationList(), _narrow);
        column->addWidget(_bottomBar);
        connect(_bottomBar, &HomeDestinations::destinationSelected, this, &HomePage::_onTabSelected);
        layout()->addWidget(_narrow);
    }
    for (int i = 0; i < 3; ++i) {
        _narrowStack->addWidget(tabPage(i));
    }
    if (_wideRoot != nullptr) {
        // The tab pages have moved out; the screens stacked in the right panel go with the columns.
        delete _wideRoot;
        _wideRoot = nullptr;
        _rail = nullptr;
        _railHeader = nullptr;
        _rightHome = nullptr;
        _rightStack = nullptr;
        _rightPlaceholder = nullptr;
        _listColumn = nullptr;
        _railColumn = nullptr;
    }
    _narrow->show();
}

void HomePage::_buildWide() {
    _wideRoot = new QWidget(this);
    _wideRoot->setObjectName(QStringLiteral("homeWide"));
    auto* row = new QHBoxLayout(_wideRoot);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* railColumn = new SurfacePage();
    _railColumn = railColumn;
    auto* railLayout = new QVBoxLayout(railColumn);
    railLayout->setContentsMargins(0, 8, 0, 0);
    railLayout->setSpacing(0);
    auto* header = new RailHeader(railColumn);
    header->onTap = [this] { _onTabSelected(kMeTab); };
    _railHeader = header;
    railLayout->addWidget(header, 0, Qt::AlignHCenter);
    railLayout->addSpacing(6);
    railLayout->addWidget(new Divider(Qt::Horizontal, railColumn));
    _rail = new HomeDestinations(HomeDestinations::Orientation::Rail, destinationList(), railColumn);
    connect(_rail, &HomeDestinations::destinationSelected, this, &HomePage::_onTabSelected);
    railLayout->addWidget(_rail);
    railLayout->addStretch(1);
    row->addWidget(railColumn);
    row->addWidget(new Divider(Qt::Vertical));

    _listColumn = new QWidget();
    _listColumn->setFixedWidth(kListColumnWidth);
    auto* listLayout = new QVBoxLayout(_listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(_messageList);
    row->addWidget(_listColumn);
    row->addWidget(new Divider(Qt::Vertical));

    _rightPanel = new Navigator();
    _rightPanel->setObjectName(QStringLiteral("rightPanel"));
    auto* home = new SurfacePage();
    home->setObjectName(QStringLiteral("rightPanelHome"));
    _rightStack = new QStackedLayout(home);
    _rightPlaceholder = new MessagesPlaceholder();
    _rightStack->addWidget(_rightPlaceholder);
    _rightStack->addWidget(_contactsPage);
    _rightStack->addWidget(_profilePage);
    _rightHome = home;
    _rightPanel->push(home);
    row->addWidget(_rightPanel, 1);

    if (_narrow != nullptr) {
        _narrow->hide();
    }
    layout()->addWidget(_wideRoot);
    _wideRoot->show();
    _messageList->show();
}

void HomePage::refresh() {
    if (HomeDestinations* d = destinations()) {
        d->setSelected(_selectedIndex);
        d->setBadge(kMessagesTab, _hasUnreadMessages);
        d->setBadge(kContactsTab, _hasUnreadFriendRequests);
    }
    if (_wide) {
        static_cast<RailHeader*>(_railHeader)->setSelected(_selectedIndex == kMeTab);
        _rightStack->setCurrentIndex(_selectedIndex);
    } else if (_narrowStack != nullptr) {
        _narrowStack->setCurrentWidget(tabPage(_selectedIndex));
    }
}

void HomePage::_onTabSelected(int index) {
    if (index == kMessagesTab && _selectedIndex == kMessagesTab) {
        emitGlobalEvent(GlobalEventType::scrollToTopChat);
    }
    if (!_rightPanel.isNull()) {
        _rightPanel->popUntilFirst();
    }
    _selectedIndex = index;
    if (index == kContactsTab) {
        _refreshFriendRequests();
    }
    refresh();
}

void HomePage::_refreshUnreadMessages() {
    const auto reply =
        handler().callTyped<bool>(QStringLiteral("storage.hasUnreadMessages"), QString(), JsonRead::boolean);
    if (reply.ok()) {
        _hasUnreadMessages = reply.data.value_or(false);
        refresh();
    }
}

void HomePage::_refreshFriendRequests() {
    const auto reply = handler().callTyped<bool>(QStringLiteral("storage.hasUnreadFriendRequests"), QString(),
                                                 JsonRead::boolean);
    if (reply.ok()) {
        _hasUnreadFriendRequests = reply.data.value_or(false);
        refresh();
    }
}

void HomePage::_onGlobalEvent(const GlobalEvent& event) {
    ShellServices& s = ShellServices::current();
    const QJsonObject map = event.map();
    switch (event.type) {
        case GlobalEventType::conversationUpdate:
            _refreshUnreadMessages();
            break;
        case GlobalEventType::toastWsConnected:
            s.showSuccess(this, event.text());
            break;
        case GlobalEventType::toastWsFailed:
            s.showError(this, event.text());
            break;
        case GlobalEventType::friendRequest:
            _refreshFriendRequests();
            break;
        case GlobalEventType::groupInviteReceived: {
            // A name that is missing, null or empty reads the same: the group has none to show yet.
            QString group = mapText(map, QStringLiteral("group_name"));
            if (group.isEmpty()) {
                group = l10n().newGroup();
            }
            const QString inviter = mapText(map, QStringLiteral("inviter_nickname"));
            s.showSuccess(this, inviter.isEmpty() ? l10n().youJoined(group)
                                                  : l10n().youJoinedInvitedBy(group, inviter));
            _refreshUnreadMessages();
            break;
        }
        case GlobalEventType::groupJoinRequest: {
            const QString requester = mapText(map, QStringLiteral("requester_id"));
            const auto reply = handler().callTyped<QString>(QStringLiteral("user.getDisplayName"), requester,
                                                            JsonRead::text);
            s.showSuccess(this, l10n().requestedToJoinGroup(reply.data.value_or(requester)));
            break;
        }
        case GlobalEventType::groupJoinApproved:
            s.showSuccess(this, l10n().yourJoinRequestApproved());
            _refreshUnreadMessages();
            break;
        case GlobalEventType::groupJoinRejected:
            s.showError(this, l10n().groupJoinRequestRejected());
            break;
        case GlobalEventType::groupJoinedViaLink:
            s.showSuccess(this, l10n().joinedGroupSuccess(mapText(map, QStringLiteral("group_name"))));
            _refreshUnreadMessages();
            break;
        case GlobalEventType::refreshAppConfig:
            s.refreshAppConfig();
            break;
        case GlobalEventType::forceUpgrade:
            _showForceUpgradeDialog(mapText(map, QStringLiteral("latest_version")),
                                    mapText(map, QStringLiteral("download_url")));
            break;
        case GlobalEventType::appResumed:
            _checkLock();
            break;
        case GlobalEventType::uiProfileUpdate:
            if (_railHeader != nullptr) {
                static_cast<RailHeader*>(_railHeader)->reload();
            }
            break;
        case GlobalEventType::uiThemeUpdate:
            // The three-column switch may have changed: choose the layout again, not only on a resize.
            relayoutIfNeeded();
            break;
        case GlobalEventType::pushRightPanel: {
            const PageBuilder builder = event.builder();
            if (builder && _wide && !_rightPanel.isNull()) {
                _rightPanel->popUntilFirst();
                if (QWidget* page = builder(_rightPanel)) {
                    // A conversation belongs to the messages tab, whichever tab it was opened from: the
                    // rail must not keep another tab lit over it.
                    if (page->property(PageSupport::kConversationPageProperty).toBool() &&
                        _selectedIndex != kMessagesTab) {
                        _selectedIndex = kMessagesTab;
                        refresh();
                    }
                    _rightPanel->push(page);
                }
            }
            break;
        }
        default:
            break;
    }
}

namespace {

// The lock rule itself fails closed; a failure to ask it leaves the screen as it is.
QCoro::Task<bool> askLockRule() {
    try {
        co_return co_await ShellServices::current().shouldLock();
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace

QCoro::Task<> HomePage::_coverWhileLockIsDue() {
    QPointer<HomePage> self(this);
    // The client's rule answers at once, so the cover is up before the first frame.
    const bool due = co_await askLockRule();
    if (self.isNull()) {
        co_return;
    }
    // The check right after this first frame takes this answer instead of reading the store again.
    _firstLockAnswer = due;
    if (!due || Global::lockScreenShowing() || _lockCover != nullptr) {
        co_return;
    }
    // The lock screen's own background, so the cover and then the lock read as one screen.
    const auto& t = Theme::of(this);
    _lockCover = new QWidget(this);
    _lockCover->setObjectName(QStringLiteral("lockCover"));
    _lockCover->setAutoFillBackground(true);
    QPalette pal = _lockCover->palette();
    pal.setColor(QPalette::Window, t.dark ? t.mediaBackground : t.surface);
    _lockCover->setPalette(pal);
    _lockCover->setGeometry(rect());
    _lockCover->show();
    _lockCover->raise();
}

void HomePage::_uncover() {
    delete std::exchange(_lockCover, nullptr);
}

QCoro::Task<> HomePage::_checkLock() {
    // Taken by the first check only, whatever it does: a later one never acts on an old answer.
    const std::optional<bool> answered = std::exchange(_firstLockAnswer, std::nullopt);
    if (Global::lockScreenShowing()) {
        // A lock screen covers the page already.
        _uncover();
        co_return;
    }
    // The window, not this page: a link's page covering the home screen must not keep the lock away.
    if (!window()->isVisible() || _lockCheckRunning) {
        co_return;
    }
    QPointer<HomePage> self(this);
    _lockCheckRunning = true;
    const bool due = answered ? *answered : co_await askLockRule();
    if (self.isNull()) {
        co_return;
    }
    _lockCheckRunning = false;
    // Without a signed-in account (during and after a wipe) there is nothing to lock, and the store
    // it would read is gone.
    if (!due || Global::lockScreenShowing() || LocalDataWipe::running() || !CurrentUser::has()) {
        _uncover();
        openPendingShare();
        co_return;
    }
    QWidget* lock = ShellServices::current().lockScreen();
    Navigator* root = Navigator::rootOf(this);
    if (lock == nullptr || root == nullptr) {
        _uncover();
        delete lock;
        co_return;
    }
    Global::setLockScreenShowing(true);
    // In place at once: a fade would show what the lock protects through it.
    QCoro::Task<QVariant> shown = root->push(lock, RouteOptions{RouteTransition::None, true});
    // Above everything of the window: open dialogs and sheets hide under it, later ones wait.
    LockGate::raise(lock);
    // The push ends a transition still running, and with it this page if it was on its way out.
    if (!self.isNull()) {
        _uncover();
    }
    co_await shown;
    LockGate::lower();
    Global::setLockScreenShowing(false);
    if (!self.isNull()) {
        self->openPendingShare();
    }
}

void HomePage::openPendingShare() {
    if (!_firstFrameDone || _lockCheckRunning || Global::lockScreenShowing()) {
        return;
    }
    ShareReceiver& receiver = ShareReceiver::instance();
    const QList<SharedItem> items = receiver.pendingItems();
    const auto factory = ShellServices::current().shareReceivePage;
    if (items.isEmpty() || !factory) {
        return;
    }
    receiver.reset();
    // Above whatever covers the home screen (a picture open full screen), as an invitation link opens:
    // in the right panel it would wait unseen beneath it.
    Navigator* root = Navigator::rootOf(this);
    if (root != nullptr && root->top() != this) {
        if (QWidget* page = factory(items)) {
            root->push(page);
        }
        return;
    }
    ShellServices::current().pushPage(this, [factory, items] { return factory(items); });
}

void HomePage::_showForceUpgradeDialog(const QString& latestVersion, const QString& downloadUrl) {
    // The core sends the demand once per configuration change, so it is never dropped: a page covering
    // the home screen does not matter (the dialog sits above it), and a window not shown yet shows it
    // when it is.
    if (_upgradeDialogShowing) {
        return;
    }
    if (!window()->isVisible()) {
        _pendingUpgrade = {latestVersion, downloadUrl};
        return;
    }
    _pendingUpgrade.reset();
    _upgradeDialogShowing = true;
    UpgradeDialog::show(
        this,
        {l10n().updateRequired(), latestVersion, downloadUrl, [] { ShellServices::current().exitApp(0); },
         [](const QString& address) {
             // The address comes from the network: only a secure web address.
             const QUrl url(address);
             if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
                 ShellServices::current().openExternal(url);
             }
         }});
}
