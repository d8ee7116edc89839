/*
 * Is the base shared by the chat screens: it builds the page, holds the timeline of loaded
 * messages and drives its paging. The constructor stacks the app bar, the multi-select bar and a
 * stacked body whose first page holds the voice bar, the message area (spinner, empty state or
 * list with its history pill), the reply bar and the composer; it wires the composer's and the
 * field's signals to the page and to a ChatAttachments it owns. refresh() copies the timeline's
 * and the composer state's current values into those widgets, and is put off until the page has a
 * parent or is shown. Messages come from the store through ChatPaging: the newest page first,
 * older pages as the list nears its end (asking the server when the store runs out), newer pages
 * while a historical window is shown, and a whole new window when jumping to a message. Pushed
 * messages are merged into the timeline live, and the unread count is cleared while the chat is on
 * screen.
 */
#include "pages/chat/chat_page_base.h"

#include <QAbstractButton>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/burn_mode_button.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/message_store.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/media/voice_recorder_widget.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/voice_player_service.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/state_view.h"
#include "ui/ui_clock.h"
#include "ui/ui_text.h"
#include "widgets/media/voice_playback_bar.h"

namespace {

// Delays in milliseconds for the UiClock timers below: scrolls after a load or a push, the
// animated scroll's length, the two highlight spans and the wait before newer pages may load after
// a quote jump.
constexpr int kScrollAfterLoadMs = 100;
constexpr int kScrollAfterPushMs = 50;
constexpr int kScrollToBottomMs = 300;
constexpr int kOpeningHighlightMs = 2000;
constexpr int kQuoteHighlightMs = 1500;
constexpr int kEnableNewerAfterMs = 500;

// The store's reads of one chat, each behind the guard that turns a bridge failure into a failed reply.
ChatPaging::Reads storeReads(const QString& chatId) {
    ChatPaging::Reads reads;
    reads.first = [chatId] {
        return MessageStore::read([&] { return CoreApi::Storage::getMessages(chatId); });
    };
    reads.older = [chatId](const MessageCursor& cursor) {
        return MessageStore::read([&] { return MessageStore::older(chatId, cursor); });
    };
    reads.newer = [chatId](const MessageCursor& cursor) {
        return MessageStore::read([&] { return MessageStore::newer(chatId, cursor); });
    };
    reads.context = [chatId](const QString& senderId, const QString& clientMessageId) {
        return MessageStore::read(
            [&] { return CoreApi::Storage::getMessageContext(chatId, senderId, clientMessageId); });
    };
    return reads;
}

// The list with the pill floating centred 16 points above its bottom.
class ListHost : public QWidget {
public:
    // The list and the pill are created without parents and adopted here; the list fills the host
    // and the pill floats over it.
    ListHost(MessageListView* list, HistoryPill* pill, QWidget* parent)
        : QWidget(parent), _list(list), _pill(pill) {
        list->setParent(this);
        pill->setParent(this);
    }
    // Example: host 400 x 600 and a pill hint of 120 x 32 give x = (400 - 120) / 2 = 140 and y =
    // 600 - 16 - 32 = 552; raise keeps it above the list.
    void placePill() {
        const QSize s = _pill->sizeHint();
        _pill->setGeometry((width() - s.width()) / 2, height() - 16 - s.height(), s.width(), s.height());
        _pill->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        _list->setGeometry(rect());
        placePill();
    }

private:
    MessageListView* _list;
    HistoryPill* _pill;
};

}  // namespace

ChatPageBase::ChatPageBase(bool isGroup, QString chatId, QString title, QString jumpSenderId,
                           QString jumpClientMessageId, QWidget* parent)
    : QWidget(parent),
      _isGroup(isGroup),
      _chatId(std::move(chatId)),
      _title(std::move(title)),
      _jumpSenderId(std::move(jumpSenderId)),
      _jumpClientMessageId(std::move(jumpClientMessageId)),
      _timeline(isGroup),
      _paging(_timeline, storeReads(_chatId)) {
    // The page is opaque: it slides over the page below it.
    setAutoFillBackground(true);
    setProperty(PageSupport::kConversationPageProperty, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _appBar = new AppBar(_title, this);
    column->addWidget(_appBar);
    _selectBar = new MultiSelectBar(this);
    _selectBar->hide();
    column->addWidget(_selectBar);
    // Each bar action is handed to the page; deleting is a coroutine, so it runs detached.
    connect(_selectBar, &MultiSelectBar::closeRequested, this, [this] { _exitMultiSelect(); });
    connect(_selectBar, &MultiSelectBar::deleteRequested, this,
            [this] { runDetached(_deleteSelected(), "delete selected"); });
    connect(_selectBar, &MultiSelectBar::forwardRequested, this, [this] { _forwardSelected(); });

    auto* outerHost = new QWidget(this);
    // The order of addWidget calls fixes the indexes refresh() relies on: 0 the content, 1 the
    // body spinner, 2 the body error.
    _outer = new QStackedLayout(outerHost);
    column->addWidget(outerHost, 1);

    auto* content = new QWidget(outerHost);
    // In the stack before it is filled: shown there at once, it is styled while still empty, and what
    // it holds is styled once, when the page has its place.
    _outer->addWidget(content);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    _topArea = new QVBoxLayout();
    _topArea->setSpacing(0);
    contentColumn->addLayout(_topArea);
    // The loaded voice's controls, right above the messages; it takes no room while nothing plays.
    auto* voiceBar = new VoicePlaybackBar(content);
    voiceBar->setObjectName(QStringLiteral("voicePlaybackBar"));
    contentColumn->addWidget(voiceBar);

    auto* areaHost = new QWidget(content);
    // Same here: 0 the loading spinner, 1 the empty state, 2 the list host.
    _messageArea = new QStackedLayout(areaHost);
    auto* spinnerPage = new QWidget(areaHost);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addWidget(new Spinner(28, 3, spinnerPage), 0, Qt::AlignCenter);
    _messageArea->addWidget(spinnerPage);
    _emptyHost = new QWidget(areaHost);
    // The screen's own empty-state widget is placed into this layout later by setEmptyState.
    new QVBoxLayout(_emptyHost);
    _emptyHost->layout()->setContentsMargins(0, 0, 0, 0);
    _messageArea->addWidget(_emptyHost);
    // Parentless for now; ListHost reparents both.
    _list = new MessageListView();
    _pill = new HistoryPill();
    auto* listHost = new ListHost(_list, _pill, areaHost);
    _messageArea->addWidget(listHost);
    contentColumn->addWidget(areaHost, 1);

    _replyBar = new ReplyBar(content);
    _replyBar->hide();
    contentColumn->addWidget(_replyBar);
    auto* bottomHost = new QWidget(content);
    _bottomArea = new QStackedLayout(bottomHost);
    _composerView = new ChatComposer(bottomHost);
    _bottomArea->addWidget(_composerView);
    // Created without a parent; addAfterAttach puts it into the input row, which takes it over. A
    // picked burn time is stored through a detached coroutine.
    _burnButton =
        new BurnModeButton([this](int seconds) { runDetached(storeBurnTtl(seconds), "burn time"); });
    _composerView->addAfterAttach(_burnButton);
    contentColumn->addWidget(bottomHost);

    auto* bodySpinnerPage = new QWidget(outerHost);
    auto* bodySpinnerColumn = new QVBoxLayout(bodySpinnerPage);
    _bodySpinner = new Spinner(28, 3, bodySpinnerPage);
    bodySpinnerColumn->addWidget(_bodySpinner, 0, Qt::AlignCenter);
    _outer->addWidget(bodySpinnerPage);
    _bodyError = StateView::error(QString(), l10n().retry(), outerHost);
    _bodyError->setObjectName(QStringLiteral("chatBodyError"));
    _outer->addWidget(_bodyError);
    // Retrying is left to retryBody rather than to _loadMessages.
    connect(_bodyError, &StateView::retry, this, [this] { retryBody(); });
    // Texts the page composes (the selection count, the subtitle, the reply bar's name) follow a
    // language change at once; its widgets follow it by themselves.
    followLanguage(this, [this] {
        if (auto* retry = _bodyError->findChild<QAbstractButton*>()) {
            retry->setText(l10n().retry());
        }
        refresh();
    });

    // Has no parent, which is why the destructor deletes it.
    _footer = new ListFooterRow();

    // The list pulls its rows through these callbacks by index, so it always reads the timeline as
    // it stands: count, parameters, a stable identity and a version for each row.
    MessageListView::Source source;
    source.messageCount = [this] { return _timeline.count(); };
    source.params = [this](int i) { return rowParams(i); };
    source.identity = [this](int i) { return _timeline.messages()[i].messageKey(); };
    source.version = [this](int i) { return rowVersion(i); };
    _list->setSource(std::move(source));
    connect(_list, &MessageListView::positionsChanged, this, [this] { onItemPositionsChanged(); });
    connect(_pill, &QAbstractButton::clicked, this, [this] { _exitHistoricalView(); });

    connect(_composerView, &ChatComposer::sendRequested, this,
            [this] { runDetached(_sendMessage(), "send text"); });
    connect(_composerView, &ChatComposer::textEdited, this, [this](const QString& t) { onInputChanged(t); });
    connect(_composerView, &ChatComposer::emojiToggleRequested, this, [this] { toggleEmojiPanel(); });
    // Focusing the field closes an open emoji panel; refresh then hides it through
    // setEmojiPanelOpen.
    connect(_composerView, &ChatComposer::fieldFocused, this, [this] {
        if (_showEmojiPanel) {
            _showEmojiPanel = false;
            refresh();
        }
    });
    // The preview dismissal is kept in the composer state, so later refreshes do not show the card
    // again.
    connect(_composerView, &ChatComposer::previewClosed, this, [this] {
        _composer.dismissPreview();
        refresh();
    });
    connect(_composerView, &ChatComposer::micRequested, this,
            [this] { showVoiceRecorderSheet(this, _chatId, chatType()); });
    connect(_replyBar, &ReplyBar::closed, this, [this] {
        _composer.clearReply();
        refresh();
    });

    // "G" is the value ChatAttachments::isGroup checks; every other chat goes as "P".
    _attachments = new ChatAttachments(this, _isGroup ? QStringLiteral("G") : QStringLiteral("P"), _chatId);
    connect(_composerView, &ChatComposer::attachRequested, this,
            [this] { runDetached(_attachments->_showAttachmentMenu(), "attachment sheet"); });
    ComposerField* field = _composerView->field();
    // With the list given, a press on its empty space gives the field focus.
    _attachments->setInput(field, _list);
    // The field's three non-text paste signals go straight to the attachments, which read the mime
    // data before the slot returns.
    connect(field, &ComposerField::imagePasted, this,
            [this](const QMimeData* data) { _attachments->_onDesktopPasteImage(data); });
    connect(field, &ComposerField::imageBytesInserted, this,
            [this](const QString& type, const QByteArray& bytes) {
                _attachments->_onKeyboardImageInserted(type, bytes);
            });
    connect(field, &ComposerField::filesPasted, this,
            [this](const QStringList& paths) { _attachments->_onFilesPasted(paths); });
}

ChatPageBase::~ChatPageBase() {
    // The draft the core library shows in the conversation list, then the unread count once more.
    MessageStore::read([&] { return CoreApi::Storage::updateDraft(_chatId, _composerView->trimmedText()); });
    clearUnread();
    // Leaving a conversation ends its voice.
    VoicePlayerService::instance().stop();
    // The footer has no parent to delete it.
    delete _footer;
}

bool ChatPageBase::event(QEvent* event) {
    // A refresh put off while the page had no parent runs once the navigator gives it one.
    if (event->type() == QEvent::ParentChange && _refreshWhenPlaced && parentWidget() != nullptr) {
        refresh();
    }
    // The back action closes what is open inside the chat before it closes the chat.
    if (event->type() == BackAction::Request::eventType() && closeInnermost()) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ChatPageBase::showEvent(QShowEvent* event) {
    if (_refreshWhenPlaced) {
        refresh();  // shown as a window of its own
    }
    QWidget::showEvent(event);
    // Messages merged while another page covered this one are marked read now that it shows.
    if (_unseenArrivals) {
        _unseenArrivals = false;
        clearUnread();
    }
    // A chat opens ready to type into.
    if (!_focusedOnce) {
        _focusedOnce = true;
        _composerView->field()->setFocus();
    }
}

void ChatPageBase::subscribeAndListen() {
    // The subscription is kept in a member; every event it delivers goes to onChatEvent.
    _chatEventSubscription =
        PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { onChatEvent(e); });
}

void ChatPageBase::restoreDraft() {
    QString draft;
    // A missing draft or a failing store read both leave the input empty.
    try {
        draft = KVStore::get<QString>(KvKey::chatDraftKey(_chatId), [](const QJsonValue& v) {
                    return v.toString();
                }).value_or(QString());
    } catch (const std::exception&) {
    }
    {
        // setText runs inside a ComposerState::ProgramChange scope, which ends at the closing
        // brace below.
        ComposerState::ProgramChange program(_composer);
        _composerView->setText(draft);
    }
    try {
        // A failing read counts the chat as not muted.
        _isMutedChat = isConversationMuted(_chatId);
    } catch (const std::exception&) {
        _isMutedChat = false;
    }
}

void ChatPageBase::scheduleJump() {
    // Without a client message id there is nothing to jump to; the jump itself waits for the next
    // turn of the event loop.
    if (_jumpClientMessageId.isEmpty()) {
        return;
    }
    UiClock::current().singleShot(0, this, [this] { _jumpToMessage(_jumpSenderId, _jumpClientMessageId); });
}

void ChatPageBase::clearUnread() {
    MessageStore::read([&] { return CoreApi::Storage::clearUnread(_chatId); });
}

void ChatPageBase::setEmptyState(QWidget* empty) {
    // Kept in a member as well as placed in the empty page of the message area.
    _emptyState = empty;
    _emptyHost->layout()->addWidget(empty);
}

void ChatPageBase::rowsLookChanged() {
    ++_rowsGeneration;
}

void ChatPageBase::refresh() {
    // A page still being built has no place yet (it is pushed once made): every part it shows is styled
    // when shown, and styled again when the page moves under its navigator. What it shows is decided
    // once it is there, so each part is styled once.
    if (parentWidget() == nullptr && !isVisible()) {
        _refreshWhenPlaced = true;
        return;
    }
    _refreshWhenPlaced = false;
    const BodyState state = bodyState();
    // Ready shows the content, loading the body spinner, and every other state the body error.
    _outer->setCurrentIndex(state == BodyState::ready ? 0 : state == BodyState::loading ? 1 : 2);
    // A timeline still loading shows the spinner even when it already holds messages; otherwise an
    // empty one shows the empty state.
    if (_timeline.isLoading) {
        _messageArea->setCurrentIndex(0);
    } else if (_timeline.isEmpty()) {
        _messageArea->setCurrentIndex(1);
    } else {
        _messageArea->setCurrentIndex(2);
    }
    switch (_timeline.footer()) {
        case ChatTimeline::Footer::spinner:
            _footer->setFace(ListFooterRow::Face::spinner);
            break;
        case ChatTimeline::Footer::nothing:
            _footer->setFace(ListFooterRow::Face::nothing);
            break;
        case ChatTimeline::Footer::noMore:
            _footer->setFace(ListFooterRow::Face::noMore);
            break;
    }
    _list->setExtraRows(extraRows());
    _pill->setVisible(_timeline.isHistoricalView);
    _pill->setNewCount(_timeline.newMessageCount);
    // The static_cast holds because the constructor made a ListHost the pill's parent; the pill is
    // placed again since its size hint may change with the count.
    if (auto* host = static_cast<ListHost*>(_pill->parentWidget())) {
        host->placePill();
    }
    if (const auto& target = _composer.replyTarget()) {
        _replyBar->setReply(replyBarName(*target), _composer.replyBarSnippet());
        _replyBar->show();
    } else {
        _replyBar->hide();
    }
    _composerView->setSending(_composer.isSending());
    // The preview is passed only while the composer state says to show it; null hides the card.
    _composerView->setPreview(_composer.showsPreview() ? &*_composer.linkPreview() : nullptr);
    _composerView->setEmojiPanelOpen(_showEmojiPanel);
    int burnTtl = 0;
    try {
        // The burn time is read from the store on each refresh; a missing key or a failing read
        // shows 0.
        burnTtl = KVStore::get<int>(KvKey::chatBurnTtlKey(_chatId), [](const QJsonValue& v) {
                      return v.toInt();
                  }).value_or(0);
    } catch (const std::exception&) {
    }
    _burnButton->setTtlSeconds(burnTtl);
    // The screen's own parts are refreshed last, after the shared widgets are up to date.
    refreshScreen();
    refreshSelection();
}

// --- loading and paging ----------------------------------------------------------------------------

void ChatPageBase::_loadMessages() {
    // The first refresh shows the loading state before the read, which runs on this thread.
    _paging.beginFirst();
    refresh();
    const ChatPaging::Step step = _paging.readFirst();
    // A failed first page is reported, and the refresh after it shows the body state the failure
    // left.
    if (step.outcome == ChatPaging::Outcome::failed) {
        showFirstPageError(step.error);
        refresh();
        return;
    }
    _indexDirty = true;
    _list->reset();
    refresh();
    // A jump that is waiting for this load keeps its own position, so there is no scroll to the
    // newest message; the flag is cleared for the next load.
    if (_pendingJump) {
        _pendingJump = false;
        return;
    }
    // The scroll to the newest message happens after 100 ms, and only if the user has not scrolled
    // by then.
    _list->afterUnlessUserScrolls(kScrollAfterLoadMs, [this] { _scrollToBottom(false); });
}

void ChatPageBase::reloadUnlessHistorical() {
    // Entering a group or reconnecting refreshes the newest page; a user reading history stays there
    // (the pill brings them back, and "chatLoadFromDB" is held back the same way).
    if (!_timeline.isHistoricalView) {
        _loadMessages();
    }
}

QCoro::Task<> ChatPageBase::_loadOlderMessages() {
    // beginOlder refuses when no older load may start now, and then nothing changes.
    if (!_paging.beginOlder()) {
        co_return;
    }
    refresh();
    // The page may be destroyed while the server pull is awaited; the guard checks this before any
    // member is touched again.
    QPointer<ChatPageBase> self(this);
    for (;;) {
        const ChatPaging::Step step = _paging.readOlder();
        switch (step.outcome) {
            case ChatPaging::Outcome::appended:
                _indexDirty = true;
                _list->rowsAppendedAtOldest();
                refresh();
                co_return;
            case ChatPaging::Outcome::failed:
                refresh();
                ShellServices::current().showError(this, step.error);
                co_return;
            // When the store has no older messages, the server is asked; if serverPulled accepts
            // the fetched count, the loop reads the store again, otherwise it stops.
            case ChatPaging::Outcome::askServer: {
                const qint64 fetched = co_await pullOlderFromServer();
                if (!self) {
                    co_return;
                }
                if (_paging.serverPulled(fetched)) {
                    continue;
                }
                refresh();
                co_return;
            }
            // Any other outcome only refreshes, which shows the state the paging has reached.
            default:
                refresh();
                co_return;
        }
    }
}

void ChatPageBase::_loadNewerMessages() {
    if (!_paging.beginNewer()) {
        return;
    }
    refresh();
    const ChatPaging::Step step = _paging.readNewer();
    if (step.outcome == ChatPaging::Outcome::failed) {
        refresh();
        return;
    }
    // Reaching the newest messages ends the historical view, which loads the newest page afresh.
    if (step.outcome == ChatPaging::Outcome::reachedNewest) {
        _exitHistoricalView();
        return;
    }
    _indexDirty = true;
    // step.rows is the number of rows added at the newest end.
    _list->rowsInsertedAtNewest(step.rows);
    refresh();
}

void ChatPageBase::onItemPositionsChanged() {
    const QList<ItemPosition> positions = _list->positions();
    // Both edges are checked on each position change, so one change can start an older and a newer
    // load.
    if (_timeline.shouldLoadOlder(positions)) {
        runDetached(_loadOlderMessages(), "older messages");
    }
    if (_timeline.shouldLoadNewer(_list->positions())) {
        _loadNewerMessages();
    }
}

void ChatPageBase::_scrollToBottom(bool animated) {
    // An empty timeline has no row 0 to scroll to.
    if (_timeline.isEmpty()) {
        return;
    }
    // Put off to the next turn of the event loop and skipped if the list is no longer attached;
    // index 0 is the newest message, at the bottom.
    UiClock::current().singleShot(0, this, [this, animated] {
        if (!_list->isAttached()) {
            return;
        }
        if (animated) {
            _list->scrollToIndex(0, 0, kScrollToBottomMs, QEasingCurve::OutCubic);
        } else {
            _list->jumpToIndex(0);
        }
    });
}

// --- live updates, jumps and the historical view ----------------------------------------------------

void ChatPageBase::onChatEvent(const GlobalEvent& event) {
    switch (event.type) {
        case GlobalEventType::chatMessageNew:
            mergePushedMessages(event.as<QList<Message>>());
            return;
        case GlobalEventType::chatLoadFromDB:
            // The reload request applies only when its text names this chat.
            if (event.text() == _chatId) {
                reloadUnlessHistorical();
            }
            return;
        default:
            // Everything else is left to the screen's own handler.
            onScreenEvent(event);
    }
}

void ChatPageBase::mergePushedMessages(const QList<Message>& pushed) {
    const ChatTimeline::MergeResult result = _timeline.mergePushed(pushed, _chatId);
    // The row index is marked stale even when nothing was inserted, since the merge may have
    // changed existing messages.
    _indexDirty = true;
    if (result.inserted > 0) {
        _list->rowsInsertedAtNewest(result.inserted);
        // What arrives while the chat is on screen is read: the list shows no count for it. What
        // arrives while another page covers it is read once the chat shows again.
        if (isVisible()) {
            clearUnread();
        } else {
            _unseenArrivals = true;
        }
    }
    refresh();
    // When the merge result reports it, the list scrolls, animated, to the newest message 50 ms
    // later.
    if (result.collected()) {
        UiClock::current().singleShot(kScrollAfterPushMs, this, [this] { _scrollToBottom(true); });
    }
}

void ChatPageBase::highlight(const QString& clientMessageId, int ms) {
    // Refreshed with the id set, then again once ms milliseconds have passed and it is cleared.
    _highlightedClientMessageId = clientMessageId;
    refresh();
    UiClock::current().singleShot(ms, this, [this] {
        _highlightedClientMessageId.reset();
        refresh();
    });
}

void ChatPageBase::_jumpToMessage(const QString& senderId, const QString& clientMessageId) {
    const ChatPaging::Jump jump = _paging.jumpTo(senderId, clientMessageId);
    // A replaced window means the list's rows are all new, so it is reset before looking for the
    // message.
    if (jump.windowReplaced) {
        _indexDirty = true;
        _list->reset();
        refresh();
    }
    if (!jump.found) {
        return;
    }
    // The message is highlighted for 2000 ms; the scroll waits a turn of the event loop for the
    // refreshed rows and happens only when it finds the message and there are more than 5
    // messages.
    highlight(clientMessageId, kOpeningHighlightMs);
    UiClock::current().singleShot(0, this, [this, senderId, clientMessageId] {
        const int at = _timeline.indexOf(senderId, clientMessageId);
        if (at >= 0 && _list->isAttached() && _timeline.count() > 5) {
            _list->scrollToIndex(at, 0.4, 300, QEasingCurve::InOutCubic);
        }
    });
}

void ChatPageBase::_jumpToQuoted(const QString& senderId, const QString& clientMessageId) {
    const ChatPaging::Jump jump = _paging.jumpTo(senderId, clientMessageId);
    // The message may already be in the loaded window: then a miss reports it as not found, and a
    // hit scrolls at once and is highlighted for 1500 ms.
    if (!jump.windowReplaced) {
        if (!jump.found) {
            ShellServices::current().showError(this, l10n().messageNotFound());
            return;
        }
        if (_list->isAttached()) {
            _list->scrollToIndex(_timeline.indexOf(senderId, clientMessageId), 0.3, 400,
                                 QEasingCurve::InOutCubic);
        }
        highlight(clientMessageId, kQuoteHighlightMs);
        return;
    }
    // A new window was loaded around the quote: the list is reset and refreshed, and the scroll
    // and highlight wait a turn of the event loop for the new rows.
    _indexDirty = true;
    _list->reset();
    refresh();
    UiClock::current().singleShot(0, this, [this, senderId, clientMessageId] {
        const int found = _timeline.indexOf(senderId, clientMessageId);
        if (found >= 0 && _list->isAttached() && _timeline.count() > 5) {
            _list->scrollToIndex(found, 0.3, 400, QEasingCurve::InOutCubic);
        }
        highlight(clientMessageId, kQuoteHighlightMs);
        // Newer pages may load only 500 ms later, after the scroll has had time to settle; when
        // enableNewer allows it, the positions are checked at once, since the list may already sit
        // at the newer edge.
        UiClock::current().singleShot(kEnableNewerAfterMs, this, [this] {
            if (_paging.enableNewer()) {
                refresh();
                onItemPositionsChanged();
            }
        });
    });
}

void ChatPageBase::_exitHistoricalView() {
    // Leaving the historical view is followed by a fresh load of the newest page, which scrolls to
    // the bottom.
    _timeline.leaveHistoricalView();
    refresh();
    _loadMessages();
}

void ChatPageBase::showFirstPageError(const QString& message) {
    // Shown through the shell's error display.
    ShellServices::current().showError(this, message);
}
