/*
 * Shows the conversation list: an app bar with search, and a stack that switches between a
 * spinner, an empty state and the rows, with announcement banners held as the first row's widget.
 * Rows load in stages: a first screenful before the first frame, then the remaining rows or muted
 * flags once the viewport has painted, with _events handing out generations so a step started
 * before a full reload can tell it is stale. Changes arrive as global events and are applied one
 * conversation at a time, animated as a row move when the model's count still matches, else by a
 * full refresh. Tap, long press, right click and the menu key open the conversation or its pin,
 * mute and remove actions.
 */
#include "pages/shell/message_list_page.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QListView>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "libso/handler.h"
#include "libso/handler_async.h"
#include "models/update_chat_video_thumb_req.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_list_widgets.h"
#include "pages/shell/conversation_row_delegate.h"
#include "pages/shell/conversation_store.h"
#include "pages/shell/message_search_page.h"
#include "pages/shell/page_support.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/network_image_cache.h"
#include "ui/shell_icon_button.h"
#include "ui/shell_icon_view.h"
#include "ui/spinner.h"
#include "ui/steady_rows_list_view.h"
#include "ui/styled_label.h"
#include "ui/ui_clock.h"
#include "ui/ui_text.h"
#include "widgets/connection_status.h"
#include "widgets/news_banner.h"

Q_LOGGING_CATEGORY(lcList, "corvane.conversations")

namespace {

// A press held this long without drifting opens the row's action sheet.
constexpr int kLongPressMs = 500;
// Manhattan distance in pixels a held press may drift before it stops counting as a long press.
constexpr int kLongPressSlop = 8;
// Duration of the animated scroll back to the top.
constexpr int kScrollToTopMs = 300;

}  // namespace

MessageListPage::MessageListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageListPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(l10n().messages(), this);
    bar->setBackVisible(false);
    if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) {
        // The lock mark sits right after the title; the actions stay at the right edge.
        const int titleAt = row->indexOf(bar->findChild<QWidget*>(QStringLiteral("appBarTitle")));
        // Without a title widget in the bar's row the layout is left as the bar built it.
        if (titleAt >= 0) {
            row->setStretch(titleAt, 0);
            row->insertWidget(
                titleAt + 1, new ShellIconView(
                                 ShellIcon::Lock, 14, [](const ThemeTokens& t) { return t.secondary; }, bar));
            // The stretch after the mark pushes the actions right, now that the title itself no
            // longer stretches.
            row->insertStretch(titleAt + 2, 1);
            // A first page has no back button: the title keeps the page's side margin instead.
            row->insertSpacing(0, 12);
        }
    }
    bar->addAction(new ConnectionStatus(bar));
    auto* search = new ShellIconButton(ShellIcon::Search, 24, bar);
    search->setObjectName(QStringLiteral("searchMessages"));
    search->setToolTip(l10n().searchMessages());
    search->setFixedSize(40, 40);
    search->setCursor(Qt::PointingHandCursor);
    bar->addAction(search);
    connect(search, &QAbstractButton::clicked, this,
            [this] { ShellServices::current().pushPage(this, [] { return new MessageSearchPage(); }); });
    column->addWidget(bar);
    // The bar of a call under way, between the app bar and the list; it takes no space otherwise.
    if (QWidget* callBar = ShellServices::current().activeCallBar()) {
        // setParent takes the bar out of any parent it had, so it shows in this page's column.
        callBar->setParent(this);
        column->addWidget(callBar);
    }

    auto* body = new QWidget(this);
    // Page order matters: refresh() picks index 0 for the spinner while loading, and the other
    // pages by widget.
    _body = new QStackedLayout(body);
    column->addWidget(body, 1);

    auto* spinnerPage = new QWidget(body);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    _spinner = new Spinner(28, 3, spinnerPage);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _body->addWidget(spinnerPage);

    _emptyState = new QWidget(body);
    _emptyState->setObjectName(QStringLiteral("conversationsEmpty"));
    auto* empty = new QVBoxLayout(_emptyState);
    empty->setAlignment(Qt::AlignCenter);
    empty->setSpacing(0);
    auto* emptyTitle = new StyledLabel(
        l10n().noMessages(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleLarge;
            s.weight = 700;
            return s;
        },
        _emptyState);
    auto* emptyText = new StyledLabel(
        l10n().e2eSendFirstMessage(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.onSurfaceVariant;
            return s;
        },
        _emptyState);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    auto* newChat = new Button(l10n().newChat(), Button::Kind::Raised, _emptyState);
    newChat->setObjectName(QStringLiteral("newChat"));
    newChat->setIcon(ShellIconView::pixmap(ShellIcon::Edit, 18, Theme::of(this).raisedButton.foreground,
                                           devicePixelRatioF()));
    empty->addWidget(new ConversationListWidgets::EmptyEmblem(_emptyState), 0, Qt::AlignHCenter);
    empty->addSpacing(20);
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    empty->addSpacing(8);
    empty->addWidget(emptyText, 0, Qt::AlignHCenter);
    empty->addSpacing(24);
    empty->addWidget(newChat, 0, Qt::AlignHCenter);
    connect(newChat, &QPushButton::clicked, this, [this] { _showNewChatOptions(); });
    _body->addWidget(_emptyState);
    PageSupport::onLanguageChange(this, [this, bar, search, emptyTitle, emptyText, newChat] {
        bar->setTitle(l10n().messages());
        search->setToolTip(l10n().searchMessages());
        emptyTitle->setText(l10n().noMessages());
        emptyText->setText(l10n().e2eSendFirstMessage());
        newChat->setText(l10n().newChat());
        // The time labels ("Yesterday", weekdays) are painted from the catalogue.
        _list->viewport()->update();
        // The banners speak the new locale's text of each announcement, as they would on a new start.
        if (!_topNews.isEmpty()) {
            rebuildBanners();
            refresh();
        }
    });

    _model = new ConversationListModel(this);
    _delegate = new ConversationRowDelegate(this);
    _list = new SteadyRowsListView(body);
    _list->setObjectName(QStringLiteral("conversationList"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    PageSupport::setUpRowList(_list);
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport filter drives long press, the deferred loads after a paint and banner relayout
    // on resize; see eventFilter.
    _list->viewport()->installEventFilter(this);
    // The menu key (and Shift+F10) opens the current row's menu, as a right click opens the row's.
    _list->installEventFilter(this);
    _body->addWidget(_list);
    // Rows paint the avatar pictures the network cache has; one that arrives paints them again.
    connect(NetworkImageCache::shared(), &NetworkImageCache::ready, _list->viewport(),
            qOverload<>(&QWidget::update));
    // rowAt may give no row for the clicked index, and nothing is opened then.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const auto* row = _model->rowAt(index.row())) {
            _openConversation(row->conversation);
        }
    });
    connect(_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (const Conversation* c = conversationAt(pos)) {
            _showContextMenu(_list->viewport()->mapToGlobal(pos), *c);
        }
    });

    // Animates the scroll bar value from where it is to 0 when the scroll-to-top event arrives.
    _scrollAnimation = new QVariantAnimation(this);
    _scrollAnimation->setDuration(kScrollToTopMs);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _list->verticalScrollBar()->setValue(v.toInt()); });

    _eventSubscription =
        PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) { _onGlobalEvent(event); });
    // A first load that throws still ends the loading state, so the page shows the list or the
    // empty state instead of a spinner that never stops.
    try {
        _loadFirstScreen();
    } catch (const std::exception&) {
        qCDebug(lcList) << "loading conversations failed";
        _listLoading = false;
        refresh();
    }
    // The announcements load on their own; the list does not wait for them.
    _loadTopNews();
}

MessageListPage::~MessageListPage() = default;

void MessageListPage::setClock(std::function<QDateTime()> now) {
    _delegate->setClock(std::move(now));
    _list->viewport()->update();
}

bool MessageListPage::isShowingEmptyState() const {
    return _body->currentWidget() == _emptyState;
}

void MessageListPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).surface);
}

void MessageListPage::_loadFirstScreen() {
    _listLoading = true;
    // The first frame waits for this load, so it reads only what that frame shows: the newest
    // screenful and the pinned rows, which sort above them. The rest follow once it has been painted.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The rows that fit the screen height plus four; without a primary screen a height of 1440
    // pixels is assumed.
    const int screenRows =
        (screen != nullptr ? screen->size().height() : 1440) / ConversationRowDelegate::kRowHeight + 4;
    // A value here means the store could list the pinned chats; only a successful load that was
    // not complete leaves the rest for after the first paint.
    if (std::optional<ConversationStore::FirstScreen> first =
            ConversationStore::loadFirstScreen(screenRows)) {
        const bool ok = first->loaded.status.ok();
        _events.loaded(std::move(first->loaded));
        _restPending = ok && !first->complete;
        _listLoading = false;
        refresh();
        return;
    }
    // Without a listing of the pinned chats: every row (their order needs the pinned flags), but the
    // muted flags of the first screenful only.
    ConversationStore::Loaded loaded = ConversationStore::loadWithoutMuted();
    if (loaded.status.ok()) {
        // loadedWithoutMuted returns the ids of the first screenRows rows; only their muted flags
        // are read now (an empty list reads nothing), and firstMutedLoaded's answer says whether
        // the others still wait for the next paint.
        const QStringList firstIds = _events.loadedWithoutMuted(std::move(loaded), screenRows);
        _mutedPending = _events.firstMutedLoaded(
            firstIds.isEmpty() ? QJsonObject() : ConversationStore::mutedFlags(firstIds), firstIds.size());
    }
    _listLoading = false;
    refresh();
}

// Reads the muted flags of every conversation in one call and replaces the whole set.
void MessageListPage::_loadRemainingMuted() {
    QStringList ids;
    ids.reserve(_events.state().conversations().size());
    for (const Conversation& c : _events.state().conversations()) {
        ids.append(c.chatId);
    }
    try {
        _events.state().replaceMuted(ConversationStore::mutedFlags(ids));
    } catch (const std::exception&) {
        // The next reload reads them again; until then the rows show as not muted.
        qCDebug(lcList) << "reading the muted flags failed";
        return;
    }
    refresh();
}

// Started from the first paint; restLoaded decides with the generation taken here whether this
// answer still applies, and when it gives nothing back the page is left as it is.
QCoro::Task<> MessageListPage::_loadAllAfterFirstFrame() {
    QPointer<MessageListPage> self(this);
    const quint64 generation = _events.beginRest();
    std::optional<ConversationStore::Loaded> loaded;
    try {
        // A load that throws leaves loaded empty, and restLoaded is still told of it.
        loaded = co_await ConversationStore::loadAsync();
    } catch (const std::exception&) {
        qCDebug(lcList) << "loading the remaining conversations failed";
    }
    // The page may be gone once the await returns; nothing of it is touched then.
    if (!self) {
        co_return;
    }
    if (_events.isCurrent(generation) && loaded && !loaded->status.ok()) {
        // The first screen stays; the next change of a conversation reloads them all.
        qCDebug(lcList) << "loading the remaining conversations was refused";
    }
    const std::optional<QSet<QString>> changed = _events.restLoaded(generation, std::move(loaded));
    if (!changed) {
        co_return;
    }
    // The rows of chats that changed meanwhile may have been read before their change.
    for (const QString& chatId : *changed) {
        try {
            _events.applyChange(chatId, ConversationStore::loadOne(chatId));
        } catch (const std::exception&) {
            qCDebug(lcList) << "reading a changed conversation failed";
        }
    }
    refresh();
}

// A full reload: beginReload starts a new generation, which makes pending rest and muted loads
// stale, and both flags are cleared so the next paint starts neither.
void MessageListPage::_loadConversations() {
    _events.beginReload();
    _mutedPending = false;
    _restPending = false;
    _listLoading = true;
    // The load below is synchronous, so no frame can show the loading state in between: the rows are
    // not swapped for the spinner, which keeps the view's scroll position and hover.
    _events.loaded(ConversationStore::load());
    _listLoading = false;
    refresh();
}

void MessageListPage::_conversationChanged(const QString& chatId) {
    // When _events does not take the change for a single row, the whole list is read again.
    if (!_events.changed(chatId)) {
        _loadConversations();
        return;
    }
    ConversationStore::One one;
    try {
        one = ConversationStore::loadOne(chatId);
    } catch (const std::exception&) {
        qCDebug(lcList) << "reading a changed conversation failed";
        return;
    }
    // As with a refused reload, a refused read leaves the row as it was.
    showEffect(_events.applyChange(chatId, one));
}

namespace {

// The current locale's language tag as the announcements name their texts ("zh_TW").
QString newsLocaleTag() {
    return QLocale().bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_'));
}

}  // namespace

// Fetches the announcements for the current locale, drops those without a key and those the store
// marks hidden, then builds their banners; a failed fetch shows none.
QCoro::Task<> MessageListPage::_loadTopNews() {
    QPointer<MessageListPage> self(this);
    QList<ShellServices::NewsItem> items;
    try {
        items = co_await ShellServices::current().fetchTopNews(newsLocaleTag());
    } catch (const std::exception&) {
        items.clear();
    }
    if (self.isNull()) {
        co_return;
    }
    items.removeIf([](const ShellServices::NewsItem& n) { return n.key.isEmpty(); });
    if (items.isEmpty()) {
        co_return;
    }
    QList<ShellServices::NewsItem> kept;
    for (const auto& item : items) {
        bool hidden = false;
        // If the store cannot say whether it is hidden, the announcement is shown.
        try {
            hidden = ConversationStore::isNewsHidden(item.key);
        } catch (const std::exception&) {
            hidden = false;
        }
        if (!hidden) {
            kept.append(item);
        }
    }
    _topNews = kept;
    rebuildBanners();
    refresh();
}

void MessageListPage::rebuildBanners() {
    // The list must let go of the column it shows as the first row's widget before it goes: the view
    // keeps its row widgets by plain pointer and would lay out a deleted one.
    if (!_bannerColumn.isNull() && _model->hasBanner() &&
        _list->indexWidget(_model->index(0)) == _bannerColumn) {
        _list->setIndexWidget(_model->index(0), nullptr);
    }
    // delete on a null QPointer does nothing, so this also runs when no banners exist.
    delete _bannerColumn;
    _bannerColumn = nullptr;
    if (_topNews.isEmpty()) {
        return;
    }
    // Made without a parent; refresh() hands it to the list as the first row's widget, and the
    // view takes ownership then.
    auto* columnWidget = new ConversationListWidgets::BannerColumn();
    columnWidget->setObjectName(QStringLiteral("newsBanners"));
    auto* layout = new QVBoxLayout(columnWidget);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    const QString tag = newsLocaleTag();
    for (const auto& item : _topNews) {
        // An item with a localized function picks its title and link for the tag; otherwise its
        // plain title and link are used.
        const std::pair<QString, QString> shown =
            item.localized ? item.localized(tag) : std::pair(item.title, item.link);
        const QString link = shown.second;
        // The banner is told whether there is a link to open at all.
        auto* banner = new NewsBanner(shown.first, !link.isEmpty(), columnWidget);
        layout->addWidget(banner);
        connect(banner, &NewsBanner::opened, this, [this, link] { _openTopNewsLink(link); });
        connect(banner, &NewsBanner::closed, this, [this, item] { _dismissTopNews(item); });
    }
    _bannerColumn = columnWidget;
}

// Picks the body page: the spinner while loading, the empty state when there are neither
// conversations nor announcements, else the rows from visibleSorted with their pinned and muted
// flags, plus the banner row on top.
void MessageListPage::refresh() {
    if (_listLoading) {
        _body->setCurrentIndex(0);
        return;
    }
    const QList<Conversation> visible = _events.state().visibleSorted();
    if (visible.isEmpty() && _topNews.isEmpty()) {
        _model->apply({}, false);
        _body->setCurrentWidget(_emptyState);
        return;
    }
    QList<ConversationListModel::Row> rows;
    rows.reserve(visible.size());
    for (const Conversation& c : visible) {
        rows.append({c, _events.state().isPinned(c.chatId), _events.state().isMuted(c.chatId)});
    }
    const bool withBanner = !_topNews.isEmpty() && !_bannerColumn.isNull();
    if (withBanner) {
        // The banner row's height is the column's height for the viewport width; the width is at
        // least 1 for a viewport not yet laid out.
        const int width = std::max(1, _list->viewport()->width());
        _delegate->setBannerHeight(_bannerColumn->layout()->totalHeightForWidth(width));
    }
    _model->apply(rows, withBanner);
    // Set only when it differs, so the column is not reattached on every refresh.
    if (withBanner && _list->indexWidget(_model->index(0)) != _bannerColumn) {
        _list->setIndexWidget(_model->index(0), _bannerColumn);
    }
    _body->setCurrentWidget(_list);
    _list->viewport()->update();
}

void MessageListPage::showEffect(const ConversationListEvents::Effect& effect) {
    switch (effect.kind) {
        case ConversationListEvents::Effect::Kind::None:
            break;
        case ConversationListEvents::Effect::Kind::Move:
            showRowMove(effect.move);
            break;
        // A refresh effect takes showRowMove's fallback, which rebuilds all rows.
        case ConversationListEvents::Effect::Kind::Refresh:
            showRowMove(std::nullopt);
            break;
    }
}

void MessageListPage::showRowMove(const std::optional<ConversationListState::RowMove>& move) {
    // A move is animated only while the list is the page shown; without a move, or while loading,
    // everything is rebuilt.
    if (!move || _listLoading || _body->currentWidget() != _list) {
        refresh();
        return;
    }
    const qsizetype now = _events.state().conversations().size();
    // Recovers the model's count before the change: from >= 0 marks a row that left, to >= 0 one
    // that arrived. Example: a removal (from 3, to -1) with 9 rows now means 10 before; a pin that
    // moves row 5 to 0 keeps 9.
    const qsizetype before = now + (move->from >= 0 ? 1 : 0) - (move->to >= 0 ? 1 : 0);
    // A count that does not match means the model missed a change, and a list left empty with no
    // banners must switch to the empty state; both go through refresh.
    if (before != _model->conversationCount() || (now == 0 && _topNews.isEmpty())) {
        refresh();
        return;
    }
    if (move->to >= 0) {
        // The row at its new place carries its current pinned and muted flags.
        const Conversation& c = _events.state().conversations()[move->to];
        _model->applyMove(move->from, move->to,
                          {c, _events.state().isPinned(c.chatId), _events.state().isMuted(c.chatId)});
    } else {
        _model->applyMove(move->from, -1, {});
    }
}

// Null for a point below the rows or on a row without a conversation.
const Conversation* MessageListPage::conversationAt(const QPoint& viewportPos) const {
    const QModelIndex index = _list->indexAt(viewportPos);
    const auto* row = index.isValid() ? _model->rowAt(index.row()) : nullptr;
    return row != nullptr ? &row->conversation : nullptr;
}

bool MessageListPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list) {
        // A keyboard context menu, or a key FocusRing reads as a menu request, opens the current
        // row's menu at the row's centre; the event is consumed only when there is such a row.
        const bool asked =
            (event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) ||
            (event->type() == QEvent::KeyPress && FocusRing::asksForMenu(static_cast<QKeyEvent*>(event)));
        const QModelIndex current = _list->currentIndex();
        const auto* row = asked && current.isValid() ? _model->rowAt(current.row()) : nullptr;
        if (row != nullptr) {
            const QPoint at = _list->visualRect(current).center();
            _showContextMenu(_list->viewport()->mapToGlobal(at), row->conversation);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != _list->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::Paint:
            // The first paint after a staged first load starts the remaining work on the next turn
            // of the event loop, so this frame is shown first; clearing the flag starts it once.
            if (_restPending) {
                _restPending = false;
                QTimer::singleShot(0, this, [this] { _loadAllAfterFirstFrame(); });
            }
            if (_mutedPending) {
                _mutedPending = false;
                // After this frame; a full reload in between makes it unneeded.
                QTimer::singleShot(0, this, [this, generation = _events.generation()] {
                    if (_events.isCurrent(generation)) {
                        _loadRemainingMuted();
                    }
                });
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) {
                break;
            }
            _pressPos = e->position().toPoint();
            _longPressFired = false;
            // Each later press, release or drift bumps the generation, so a timer whose press has
            // ended finds a newer number and does nothing.
            const quint64 generation = ++_pressGeneration;
            UiClock::current().singleShot(kLongPressMs, this, [this, generation] {
                if (generation != _pressGeneration) {
                    return;
                }
                // The row is looked up when the timer fires, at the press point, and nothing opens
                // over an empty area.
                if (const Conversation* c = conversationAt(_pressPos)) {
                    _longPressFired = true;
                    _showActionSheet(*c);
                }
            });
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if ((e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - _pressPos).manhattanLength() > kLongPressSlop) {
                ++_pressGeneration;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            ++_pressGeneration;
            if (_longPressFired) {
                // The press opened the sheet; its release is no tap.
                _longPressFired = false;
                return true;
            }
            break;
        }
        case QEvent::Resize:
            // Banner heights depend on width: refresh recomputes the banner height and
            // doItemsLayout makes the view take the new row height.
            if (!_bannerColumn.isNull()) {
                refresh();
                _list->doItemsLayout();
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageListPage::_scrollToTop() {
    QScrollBar* bar = _list->verticalScrollBar();
    // Does nothing when the list is hidden (spinner or empty state showing) or has no rows; a
    // running animation restarts from the current position.
    if (!_list->isVisible() || _model->rowCount() == 0) {
        return;
    }
    _scrollAnimation->stop();
    _scrollAnimation->setStartValue(bar->value());
    _scrollAnimation->setEndValue(0);
    _scrollAnimation->start();
}

void MessageListPage::_openConversation(const Conversation& conversation) {
    // G for a group and P otherwise, the chat type the chat page is asked for.
    const QString chatType = conversation.isGroup() ? QStringLiteral("G") : QStringLiteral("P");
    const QString chatId = conversation.chatId;
    const QString title = ConversationListState::shownName(conversation);
    // The factory captures copies only, so it does not refer to the row, which a later refresh may
    // replace.
    ShellServices::current().pushPage(this, [chatType, chatId, title] {
        return ShellServices::current().chatPage(chatType, chatId, title, QString(), QString());
    });
}

// The conversation is taken by value, as the coroutine may outlive the row it was opened from; the
// sheet's labels and the pin toggle use the state read here.
QCoro::Task<> MessageListPage::_showActionSheet(Conversation conversation) {
    QPointer<MessageListPage> self(this);
    const bool pinned = _events.state().isPinned(conversation.chatId);
    const bool muted = _events.state().isMuted(conversation.chatId);
    QWidget* content = ConversationListWidgets::rowSheet(pinned, muted);
    const QVariant choice = co_await BottomSheet::showMenu(this, content);
    if (self.isNull()) {
        co_return;
    }
    const QString value = choice.toString();
    if (value == QLatin1String("pin")) {
        co_await _setPinned(conversation, !pinned);
    } else if (value == QLatin1String("mute")) {
        co_await _toggleMute(conversation);
    } else if (value == QLatin1String("remove")) {
        co_await _removeConversation(conversation);
    }
}

void MessageListPage::_showContextMenu(const QPoint& globalPos, const Conversation& conversation) {
    const bool pinned = _events.state().isPinned(conversation.chatId);
    const bool muted = _events.state().isMuted(conversation.chatId);
    QMenu* menu = ConversationListWidgets::rowMenu(this, pinned, muted);
    QPointer<MessageListPage> self(this);
    // The lambda holds copies and a QPointer; pinned is the state when the menu opened, so pin
    // flips that state.
    connect(menu, &QMenu::triggered, this, [self, conversation, pinned](QAction* action) {
        if (self.isNull()) {
            return;
        }
        const QString value = action->data().toString();
        if (value == QLatin1String("pin")) {
            self->_setPinned(conversation, !pinned);
        } else if (value == QLatin1String("mute")) {
            self->_toggleMute(conversation);
        } else if (value == QLatin1String("remove")) {
            self->_removeConversation(conversation);
        }
    });
    menu->popup(globalPos);
}

// Only a write the store accepted changes the list state; setPinned's result is the row move to
// show.
QCoro::Task<> MessageListPage::_setPinned(Conversation conversation, bool pinned) {
    QPointer<MessageListPage> self(this);
    const RespStatus status = co_await ConversationStore::setPinned(conversation.chatId, pinned);
    if (self.isNull() || !status.ok()) {
        // A write the store refused leaves the row as stored.
        co_return;
    }
    showRowMove(_events.state().setPinned(conversation.chatId, pinned));
}

QCoro::Task<> MessageListPage::_toggleMute(Conversation conversation) {
    QPointer<MessageListPage> self(this);
    // Mute flips the flag as read now, not as it was when the menu opened.
    const bool wasMuted = _events.state().isMuted(conversation.chatId);
    const RespStatus status = co_await ConversationStore::setMuted(conversation.chatId, !wasMuted);
    if (self.isNull() || !status.ok()) {
        co_return;
    }
    showRowMove(_events.state().setMuted(conversation.chatId, !wasMuted));
}

// Asks for confirmation first; a store refusal or an exception shows its message and leaves the
// row as it was.
QCoro::Task<> MessageListPage::_removeConversation(Conversation conversation) {
    QPointer<MessageListPage> self(this);
    AlertDialog::Spec spec;
    spec.title = [] { return l10n().removeConversation(); };
    spec.body = [name = ConversationListState::shownName(conversation)] {
        return l10n().removeConversationConfirm(name);
    };
    spec.actions = {DialogAction{[] { return l10n().cancel(); }, false, Button::Kind::Text,
                                 QStringLiteral("removeCancel")},
                    DialogAction{[] { return l10n().remove(); }, true, Button::Kind::Destructive,
                                 QStringLiteral("removeConfirm")}};
    const QVariant answer = co_await AlertDialog::show(this, spec);
    // Only an answer that converts to true goes on to the removal.
    if (self.isNull() || !answer.toBool()) {
        co_return;
    }
    try {
        const RespStatus status = ConversationStore::remove(conversation.chatId);
        if (!status.ok()) {
            ShellServices::current().showInfo(this, l10n().removeFailed(status.message));
            co_return;
        }
    } catch (const std::exception& e) {
        ShellServices::current().showInfo(this, l10n().removeFailed(ServiceTexts::errorText(e)));
        co_return;
    }
    showRowMove(_events.state().remove(conversation.chatId));
}

// The store is told to hide the key for hideSeconds before the banner goes; every shown item with
// the same key is then dropped.
QCoro::Task<> MessageListPage::_dismissTopNews(ShellServices::NewsItem item) {
    QPointer<MessageListPage> self(this);
    co_await ConversationStore::hideNews(item.key, std::chrono::seconds(item.hideSeconds));
    if (self.isNull()) {
        co_return;
    }
    _topNews.removeIf([&](const ShellServices::NewsItem& n) { return n.key == item.key; });
    rebuildBanners();
    refresh();
}

void MessageListPage::_openTopNewsLink(const QString& link) {
    // TolerantMode accepts loosely written addresses; the app's own scheme opens the join preview
    // in this page's navigator, when there is one.
    const QUrl url(link, QUrl::TolerantMode);
    if (url.isValid() && url.scheme() == QLatin1String("corvane")) {
        if (QWidget* page = ShellServices::current().joinPreviewPage(link)) {
            if (Navigator* nav = Navigator::of(this)) {
                nav->push(page);
            }
        }
        return;
    }
    // Announcements come from the network: web addresses go to the desktop's opener; any other
    // scheme (a local file, a script, a program's handler) is never handed on.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        ShellServices::current().openExternal(url);
    }
}

QCoro::Task<> MessageListPage::_showNewChatOptions() {
    QPointer<MessageListPage> self(this);
    QWidget* content = ConversationListWidgets::newChatSheet();
    const QVariant choice = co_await BottomSheet::showMenu(this, content);
    if (self.isNull()) {
        co_return;
    }
    // "private" leads to the contacts page and "group" to chat creation; any other answer does
    // nothing.
    if (choice.toString() == QLatin1String("private")) {
        ShellServices::current().pushPage(this, [] { return ShellServices::current().contactsPage(); });
    } else if (choice.toString() == QLatin1String("group")) {
        ShellServices::current().pushPage(this, [] { return ShellServices::current().createChatPage(); });
    }
}

void MessageListPage::_onGlobalEvent(const GlobalEvent& event) {
    // Events of other types are ignored.
    switch (event.type) {
        case GlobalEventType::conversationUpdate:
            _conversationChanged(event.text());
            break;
        case GlobalEventType::scrollToTopChat:
            _scrollToTop();
            break;
        case GlobalEventType::assetVideoThumbnailUpdated:
            _makeVideoThumbnail(event.text());
            break;
        default:
            break;
    }
}

// The payload is a JSON object read as UpdateChatVideoThumbReq; malformed input, a failed or empty
// thumbnail, or a deleted page end the task without a call.
QCoro::Task<> MessageListPage::_makeVideoThumbnail(QString payload) {
    QPointer<MessageListPage> self(this);
    UpdateChatVideoThumbReq request;
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            co_return;
        }
        request = UpdateChatVideoThumbReq::fromJson(doc.object());
    } catch (const std::exception&) {
        co_return;
    }
    QString thumbnail;
    try {
        thumbnail = co_await ShellServices::current().videoThumbnail(request.filePath);
    } catch (const std::exception&) {
        co_return;
    }
    if (self.isNull() || thumbnail.isEmpty()) {
        co_return;
    }
    // The answer keeps the request's sender id and client message id, with the new thumbnail as
    // its third field.
    const UpdateChatVideoThumbReq answer{request.senderId, request.clientMessageId, thumbnail};
    // The reply is not looked at: the updated message arrives as a pushed event.
    co_await HandlerAsync::callStatus(
        QStringLiteral("net.updateReceivedVideoThumbnail"),
        QString::fromUtf8(QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact)));
}
