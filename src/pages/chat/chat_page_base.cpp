#include "pages/chat/chat_page_base.h"

#include <QAbstractButton>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

#include "common/event_bus.h"
#include "common/global.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/burn_mode_button.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/message_store.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/media/voice_recorder_widget.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/voice_player_service.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/spinner.h"
#include "ui/state_view.h"
#include "ui/ui_clock.h"
#include "ui/ui_text.h"
#include "widgets/media/gallery_image.h"
#include "widgets/media/voice_playback_bar.h"

namespace {

constexpr int kScrollAfterLoadMs = 100;
constexpr int kScrollAfterPushMs = 50;
constexpr int kScrollToBottomMs = 300;
constexpr int kOpeningHighlightMs = 2000;
constexpr int kQuoteHighlightMs = 1500;
constexpr int kEnableNewerAfterMs = 500;
// Server pulls within one older-page load: each must bring something, and a few are enough to refill
// the store before the user scrolls again.
constexpr int kMaxServerPulls = 5;

// The list with the pill floating centred 16 points above its bottom.
class ListHost : public QWidget {
public:
    ListHost(MessageListView* list, HistoryPill* pill, QWidget* parent)
        : QWidget(parent), _list(list), _pill(pill) {
        list->setParent(this);
        pill->setParent(this);
    }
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
      _timeline(isGroup) {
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
    connect(_selectBar, &MultiSelectBar::closeRequested, this, [this] { _exitMultiSelect(); });
    connect(_selectBar, &MultiSelectBar::deleteRequested, this,
            [this] { runDetached(_deleteSelected(), "delete selected"); });
    connect(_selectBar, &MultiSelectBar::forwardRequested, this, [this] { _forwardSelected(); });

    auto* outerHost = new QWidget(this);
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
    _messageArea = new QStackedLayout(areaHost);
    auto* spinnerPage = new QWidget(areaHost);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addWidget(new Spinner(28, 3, spinnerPage), 0, Qt::AlignCenter);
    _messageArea->addWidget(spinnerPage);
    _emptyHost = new QWidget(areaHost);
    new QVBoxLayout(_emptyHost);
    _emptyHost->layout()->setContentsMargins(0, 0, 0, 0);
    _messageArea->addWidget(_emptyHost);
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
    connect(_bodyError, &StateView::retry, this, [this] { retryBody(); });
    // Texts the page composes (the selection count, the subtitle, the reply bar's name) follow a
    // language change at once; its widgets follow it by themselves.
    followLanguage(this, [this] {
        if (auto* retry = _bodyError->findChild<QAbstractButton*>()) {
            retry->setText(l10n().retry());
        }
        refresh();
    });

    _footer = new ListFooterRow();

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
    connect(_composerView, &ChatComposer::fieldFocused, this, [this] {
        if (_showEmojiPanel) {
            _showEmojiPanel = false;
            refresh();
        }
    });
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

    _attachments = new ChatAttachments(this, _isGroup ? QStringLiteral("G") : QStringLiteral("P"), _chatId);
    connect(_composerView, &ChatComposer::attachRequested, this,
            [this] { runDetached(_attachments->_showAttachmentMenu(), "attachment sheet"); });
    ComposerField* field = _composerView->field();
    _attachments->setInput(field);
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
    delete _footer;
}

bool ChatPageBase::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && _refreshWhenPlaced && parentWidget() != nullptr) {
        refresh();
    }
    return QWidget::event(event);
}

void ChatPageBase::showEvent(QShowEvent* event) {
    if (_refreshWhenPlaced) {
        refresh();  // shown as a window of its own
    }
    QWidget::showEvent(event);
    // A chat opens ready to type into.
    if (!_focusedOnce) {
        _focusedOnce = true;
        _composerView->field()->setFocus();
    }
}

void ChatPageBase::subscribeAndListen() {
    _chatEventSubscription =
        PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { onChatEvent(e); });
}

void ChatPageBase::restoreDraft() {
    QString draft;
    try {
        draft = KVStore::get<QString>(KvKey::chatDraftKey(_chatId), [](const QJsonValue& v) {
                    return v.toString();
                }).value_or(QString());
    } catch (const std::exception&) {
    }
    {
        ComposerState::ProgramChange program(_composer);
        _composerView->setText(draft);
    }
    try {
        _isMutedChat = isConversationMuted(_chatId);
    } catch (const std::exception&) {
        _isMutedChat = false;
    }
}

void ChatPageBase::scheduleJump() {
    if (_jumpClientMessageId.isEmpty()) {
        return;
    }
    UiClock::current().singleShot(0, this, [this] { _jumpToMessage(_jumpSenderId, _jumpClientMessageId); });
}

void ChatPageBase::clearUnread() {
    MessageStore::read([&] { return CoreApi::Storage::clearUnread(_chatId); });
}

void ChatPageBase::setEmptyState(QWidget* empty) {
    _emptyState = empty;
    _emptyHost->layout()->addWidget(empty);
}

void ChatPageBase::rowsLookChanged() {
    ++_rowsGeneration;
}

void ChatPageBase::indexKeys() const {
    if (!_indexDirty) {
        return;
    }
    _indexByKey.clear();
    const auto& messages = _timeline.messages();
    _indexByKey.reserve(messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        _indexByKey.insert(messages[i].messageKey(), i);
    }
    _indexDirty = false;
}

int ChatPageBase::indexOfKey(const QString& key) const {
    indexKeys();
    return _indexByKey.value(key, -1);
}

namespace {

// The reply's quoted message, when the row is a reply the client sent (reply-to id -1).
std::optional<ReplyMetadata> quotedOf(const Message& m) {
    if (m.replyToMessageId != -1) {
        return std::nullopt;
    }
    const auto metadata = m.parsedMetadata();
    if (!metadata || !metadata->isReply()) {
        return std::nullopt;
    }
    return metadata->reply;
}

size_t messageVersion(const Message& m) {
    return qHashMulti(0, m.status, m.content, m.metadata, m.assetStatus, m.assetFileId, m.thumbnailFileId,
                      m.deliveredAt, m.timestamp, m.contentType);
}

}  // namespace

size_t ChatPageBase::rowVersion(int index) const {
    const Message& m = _timeline.messages()[index];
    size_t version = messageVersion(m);
    const bool highlighted = _highlightedClientMessageId && *_highlightedClientMessageId == m.clientMessageId;
    size_t quoted = 0;
    if (const auto reply = quotedOf(m)) {
        const int at = indexOfKey(reply->replyToSenderId + QLatin1Char(':') + reply->replyToClientMessageId);
        quoted = at >= 0 ? messageVersion(_timeline.messages()[at]) : 1;
    }
    return qHashMulti(version, highlighted, quoted, _rowsGeneration, _selection.isActive());
}

MessageBubbleParams ChatPageBase::rowParams(int index) const {
    MessageBubbleParams p;
    const Message& m = _timeline.messages()[index];
    p.message = m;
    p.isMe = m.senderId == Global::currentUserId;
    p.isGroup = _isGroup;
    p.isHighlighted = _highlightedClientMessageId && *_highlightedClientMessageId == m.clientMessageId;
    p.panelWidth = _list->rowWidth();
    p.windowWidth = window()->width();
    p.windowHeight = window()->height();
    QPointer<ChatPageBase> self(const_cast<ChatPageBase*>(this));
    const QString key = m.messageKey();
    if (const auto reply = quotedOf(m)) {
        const int at = indexOfKey(reply->replyToSenderId + QLatin1Char(':') + reply->replyToClientMessageId);
        if (at >= 0) {
            p.replyToMessage = _timeline.messages()[at];
        }
        const QString sender = reply->replyToSenderId;
        const QString cmid = reply->replyToClientMessageId;
        p.onQuoteTap = [self, sender, cmid] {
            if (self) {
                self->_jumpToQuoted(sender, cmid);
            }
        };
    }
    p.onReply = [self, key](const QString& quote) {
        if (!self) {
            return;
        }
        const int at = self->indexOfKey(key);
        if (at >= 0) {
            self->_setReply(self->_timeline.messages()[at], quote);
        }
    };
    p.onImageTap = [self, key] {
        if (!self) {
            return;
        }
        // The chat's downloaded pictures page left and right from the one tapped; a burn picture is
        // opened alone and protected by its own view.
        const QList<Message>& all = self->_timeline.messages();
        const int at = self->indexOfKey(key);
        if (at < 0) {
            return;
        }
        const QList<GalleryImage> images = galleryImagesFrom(all);
        const int initial = images.indexOf(GalleryImage::fromMessage(all[at]));
        if (initial >= 0) {
            openImageGallery(self, images, initial);
        }
    };
    p.onResend = [m] {
        runDetached([](Message msg) -> QCoro::Task<> { co_await CoreApi::Net::resendLocalMsgChat(msg); }(m),
                    "resend");
    };
    // Only a downloaded picture pages through the chat's gallery; an own picture that failed to send
    // is opened alone by its view.
    if (m.messageType() != MessageType::image || m.assetStatus != QLatin1String("done") ||
        m.assetFileId.isEmpty()) {
        p.onImageTap = {};
    }
    if (_selection.isActive()) {
        // Choosing messages opens nothing: no picture (a burn picture least of all) and no menu.
        p.onImageTap = {};
        p.selectedMessages = [self] {
            return self ? self->_selection.selectedMessages(self->_timeline.messages()) : QList<Message>();
        };
    } else {
        p.onEnterMultiSelect = [self, key] {
            if (!self) {
                return;
            }
            const int at = self->indexOfKey(key);
            if (at >= 0) {
                self->_enterMultiSelect(self->_timeline.messages()[at]);
            }
        };
    }
    fillRowParams(p, m);
    return p;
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
    _outer->setCurrentIndex(state == BodyState::ready ? 0 : state == BodyState::loading ? 1 : 2);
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
    _composerView->setPreview(_composer.showsPreview() ? &*_composer.linkPreview() : nullptr);
    _composerView->setEmojiPanelOpen(_showEmojiPanel);
    int burnTtl = 0;
    try {
        burnTtl = KVStore::get<int>(KvKey::chatBurnTtlKey(_chatId), [](const QJsonValue& v) {
                      return v.toInt();
                  }).value_or(0);
    } catch (const std::exception&) {
    }
    _burnButton->setTtlSeconds(burnTtl);
    refreshScreen();
    refreshSelection();
}

// --- loading and paging ----------------------------------------------------------------------------

void ChatPageBase::_loadMessages() {
    _timeline.isLoading = true;
    refresh();
    const auto reply = MessageStore::read([&] { return CoreApi::Storage::getMessages(_chatId); });
    _timeline.isLoading = false;
    if (!reply.ok()) {
        showFirstPageError(reply.message);
        refresh();
        return;
    }
    _timeline.applyFirstPage(reply.data.value_or(QList<Message>()));
    _indexDirty = true;
    _list->reset();
    refresh();
    if (_pendingJump) {
        _pendingJump = false;
        return;
    }
    UiClock::current().singleShot(kScrollAfterLoadMs, this, [this] { _scrollToBottom(false); });
}

void ChatPageBase::reloadUnlessHistorical() {
    // Entering a group or reconnecting refreshes the newest page; a user reading history stays there
    // (the pill brings them back, and "chatLoadFromDB" is held back the same way).
    if (!_timeline.isHistoricalView) {
        _loadMessages();
    }
}

QCoro::Task<> ChatPageBase::_loadOlderMessages() {
    if (_timeline.isEmpty() || _loadingOlderRunning) {
        co_return;
    }
    _loadingOlderRunning = true;
    _timeline.isLoadingOlder = true;
    if (_isGroup) {
        _timeline.olderPageTried = true;
    }
    refresh();
    QPointer<ChatPageBase> self(this);
    const auto finish = [this] {
        _timeline.isLoadingOlder = false;
        _loadingOlderRunning = false;
        refresh();
    };
    int pulls = 0;
    for (;;) {
        // The cursor is read anew on every round: while the server was asked, a reload that read
        // nothing or a deletion of every row can have emptied the window, and nothing is older than
        // nothing.
        const std::optional<MessageCursor> oldest = _timeline.oldestCursor();
        if (!oldest) {
            finish();
            co_return;
        }
        const MessageCursor cursor = *oldest;
        const auto reply = MessageStore::read([&] { return MessageStore::older(_chatId, cursor); });
        if (!reply.ok()) {
            finish();
            ShellServices::current().showError(this, reply.message);
            co_return;
        }
        const QList<Message> page = reply.data.value_or(QList<Message>());
        if (!page.isEmpty()) {
            _timeline.applyOlderPage(page);
            _indexDirty = true;
            _timeline.isLoadingOlder = false;
            _loadingOlderRunning = false;
            _list->rowsAppendedAtOldest();
            refresh();
            co_return;
        }
        qint64 fetched = 0;
        if (_isGroup && pulls < kMaxServerPulls) {
            ++pulls;
            fetched = co_await pullOlderFromServer();
            if (!self) {
                co_return;
            }
        }
        if (fetched < 1) {
            _timeline.hasMore = false;
            finish();
            co_return;
        }
    }
}

void ChatPageBase::_loadNewerMessages() {
    if (_timeline.isLoadingNewer || _timeline.isEmpty()) {
        return;
    }
    _timeline.isLoadingNewer = true;
    refresh();
    const MessageCursor cursor = *_timeline.newestCursor();
    const auto reply = MessageStore::read([&] { return MessageStore::newer(_chatId, cursor); });
    _timeline.isLoadingNewer = false;
    if (!reply.ok()) {
        refresh();
        return;
    }
    const QList<Message> page = reply.data.value_or(QList<Message>());
    if (_timeline.applyNewerPage(page)) {
        _exitHistoricalView();
        return;
    }
    _indexDirty = true;
    _list->rowsInsertedAtNewest(static_cast<int>(page.size()));
    refresh();
}

void ChatPageBase::onItemPositionsChanged() {
    const QList<ItemPosition> positions = _list->positions();
    if (_timeline.shouldLoadOlder(positions)) {
        runDetached(_loadOlderMessages(), "older messages");
    }
    if (_timeline.shouldLoadNewer(_list->positions())) {
        _loadNewerMessages();
    }
}

void ChatPageBase::_scrollToBottom(bool animated) {
    if (_timeline.isEmpty()) {
        return;
    }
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
            if (event.text() == _chatId) {
                reloadUnlessHistorical();
            }
            return;
        default:
            onScreenEvent(event);
    }
}

void ChatPageBase::mergePushedMessages(const QList<Message>& pushed) {
    const ChatTimeline::MergeResult result = _timeline.mergePushed(pushed, _chatId);
    _indexDirty = true;
    if (result.inserted > 0) {
        _list->rowsInsertedAtNewest(result.inserted);
        // What arrives while the chat is on screen is read: the list shows no count for it.
        if (isVisible()) {
            clearUnread();
        }
    }
    refresh();
    if (result.collected()) {
        UiClock::current().singleShot(kScrollAfterPushMs, this, [this] { _scrollToBottom(true); });
    }
}

void ChatPageBase::highlight(const QString& clientMessageId, int ms) {
    _highlightedClientMessageId = clientMessageId;
    refresh();
    UiClock::current().singleShot(ms, this, [this] {
        _highlightedClientMessageId.reset();
        refresh();
    });
}

void ChatPageBase::_jumpToMessage(const QString& senderId, const QString& clientMessageId) {
    if (_timeline.indexOf(senderId, clientMessageId) < 0) {
        const auto reply = MessageStore::read(
            [&] { return CoreApi::Storage::getMessageContext(_chatId, senderId, clientMessageId); });
        if (!reply.ok() || !reply.data || reply.data->isEmpty()) {
            return;
        }
        _timeline.applyContext(*reply.data, senderId, clientMessageId);
        _indexDirty = true;
        _list->reset();
        refresh();
        if (_timeline.indexOf(senderId, clientMessageId) < 0) {
            return;
        }
    }
    highlight(clientMessageId, kOpeningHighlightMs);
    UiClock::current().singleShot(0, this, [this, senderId, clientMessageId] {
        const int at = _timeline.indexOf(senderId, clientMessageId);
        if (at >= 0 && _list->isAttached() && _timeline.count() > 5) {
            _list->scrollToIndex(at, 0.4, 300, QEasingCurve::InOutCubic);
        }
    });
}

void ChatPageBase::_jumpToQuoted(const QString& senderId, const QString& clientMessageId) {
    const int at = _timeline.indexOf(senderId, clientMessageId);
    if (at >= 0) {
        if (_list->isAttached()) {
            _list->scrollToIndex(at, 0.3, 400, QEasingCurve::InOutCubic);
        }
        highlight(clientMessageId, kQuoteHighlightMs);
        return;
    }
    const auto reply = MessageStore::read(
        [&] { return CoreApi::Storage::getMessageContext(_chatId, senderId, clientMessageId); });
    if (!reply.ok() || !reply.data || reply.data->isEmpty()) {
        ShellServices::current().showError(this, l10n().messageNotFound());
        return;
    }
    _timeline.applyContext(*reply.data, senderId, clientMessageId);
    _indexDirty = true;
    _list->reset();
    refresh();
    UiClock::current().singleShot(0, this, [this, senderId, clientMessageId] {
        const int found = _timeline.indexOf(senderId, clientMessageId);
        if (found >= 0 && _list->isAttached() && _timeline.count() > 5) {
            _list->scrollToIndex(found, 0.3, 400, QEasingCurve::InOutCubic);
        }
        highlight(clientMessageId, kQuoteHighlightMs);
        UiClock::current().singleShot(kEnableNewerAfterMs, this, [this] {
            if (_timeline.isHistoricalView) {
                _timeline.hasMoreNewer = true;
                refresh();
                onItemPositionsChanged();
            }
        });
    });
}

void ChatPageBase::_exitHistoricalView() {
    _timeline.leaveHistoricalView();
    refresh();
    _loadMessages();
}

// --- composer --------------------------------------------------------------------------------------

void ChatPageBase::_setReply(const Message& target, const QString& quoteText) {
    _composer.setReply(target, quoteText);
    refresh();
    _composerView->field()->setFocus();
}

void ChatPageBase::toggleEmojiPanel() {
    _showEmojiPanel = !_showEmojiPanel;
    if (_showEmojiPanel) {
        _composerView->field()->clearFocus();
    }
    refresh();
    if (!_showEmojiPanel) {
        _composerView->field()->setFocus();
        _showEmojiPanel = false;
        refresh();
    }
}

void ChatPageBase::onInputChanged(const QString& text) {
    if (_composer.isProgramChange()) {
        return;
    }
    runDetached(
        KVStore::set(KvKey::chatDraftKey(_chatId), text, std::chrono::seconds(KvKey::kChatDraftTtlSeconds))
            .then([](const RespStatus&) {}),
        "draft");
    bool previewsOn = true;
    try {
        previewsOn = getLinkPreviewEnabled();
    } catch (const std::exception&) {
    }
    const bool showed = _composer.showsPreview();
    const ComposerState::PreviewStep step = _composer.onTextChanged(text, previewsOn);
    if (showed != _composer.showsPreview()) {
        refresh();
    }
    if (step.fetchUrl) {
        const QString url = *step.fetchUrl;
        const int generation = step.generation;
        UiClock::current().singleShot(ComposerState::kPreviewDebounceMs, this, [this, url, generation] {
            if (_composer.beginFetch(generation, url)) {
                runDetached(fetchLinkPreview(generation, url), "link preview");
            }
        });
    }
}

QCoro::Task<> ChatPageBase::fetchLinkPreview(int, QString url) {
    QPointer<ChatPageBase> self(this);
    const auto reply = co_await CoreApi::Http::fetchLinkPreview(url);
    if (!self) {
        co_return;
    }
    if (_composer.finishFetch(url, reply.ok() ? reply.data : std::nullopt, _composerView->text())) {
        refresh();
    }
}

QCoro::Task<> ChatPageBase::_sendMessage() {
    if (_timeline.isHistoricalView) {
        _exitHistoricalView();
    }
    if (!sendPossible()) {
        co_return;
    }
    const QString text = _composerView->trimmedText();

    if (text.isEmpty() || _composer.isSending() || !sendAllowed()) {
        co_return;
    }
    const auto& target = _composer.replyTarget();
    const QString senderName = target ? replySenderName(*target) : QString();
    auto message = _composer.beginSend(_chatId, chatType(), text, senderName);
    if (!message) {
        co_return;
    }
    refresh();
    QPointer<ChatPageBase> self(this);
    RespStatus status;
    try {
        const auto reply = co_await CoreApi::Net::sendPlainTextChat(*message);
        status.code = reply.code;
        status.message = reply.message;
    } catch (const std::exception& e) {
        status.code = -1;
        status.message = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    _composer.endSend();
    if (!status.ok()) {
        onSendFailed(status.message);
        refresh();
        co_return;
    }
    {
        ComposerState::ProgramChange program(_composer);
        _composerView->setText(QString());
    }
    _composer.clearReply();
    runDetached(KVStore::del(KvKey::chatDraftKey(_chatId)).then([](const RespStatus&) {}), "draft delete");
    refresh();
    co_await afterTextSent();
}

void ChatPageBase::onSendFailed(const QString& message) {
    ShellServices::current().showError(this, message);
}

void ChatPageBase::showFirstPageError(const QString& message) {
    ShellServices::current().showError(this, message);
}

// --- multi-select ----------------------------------------------------------------------------------

namespace {

QCoro::Task<> pushForwardPage(QPointer<QWidget> context, QList<Message> messages) {
    if (!context) {
        co_return;
    }
    ShellServices::PageFactory make = [messages] { return new ForwardMessage(messages); };
    co_await ShellServices::current().pushPage(context, std::move(make));
}

}  // namespace

void ChatPageBase::refreshSelection() {
    const bool on = _selection.isActive();
    _appBar->setVisible(!on);
    _selectBar->setVisible(on);
    if (!on) {
        if (_list->isSelecting()) {
            _list->setSelection(std::nullopt);
        }
        return;
    }
    const QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    _selectBar->setSelection(_selection.count(),
                             MessageSelection::allForwardable(chosen, BubbleServices::current().fileExists));
    if (!_list->isSelecting()) {
        QPointer<ChatPageBase> self(this);
        MessageListView::Selection selection;
        selection.isChecked = [self](int index) {
            return self && index < self->_timeline.count() &&
                   self->_selection.contains(self->_timeline.messages()[index].messageKey());
        };
        selection.toggle = [self](int index) {
            if (self && index < self->_timeline.count()) {
                self->_toggleSelection(self->_timeline.messages()[index]);
            }
        };
        _list->setSelection(std::move(selection));
    } else {
        _list->checkMarksChanged();
    }
}

void ChatPageBase::_enterMultiSelect(const Message& message) {
    _selection.enter(message);
    refresh();
}

void ChatPageBase::_toggleSelection(const Message& message) {
    _selection.toggle(message);
    refreshSelection();
}

void ChatPageBase::_exitMultiSelect() {
    _selection.exit();
    refresh();
}

QCoro::Task<> ChatPageBase::_deleteSelected() {
    const QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    if (chosen.isEmpty() || _deleting) {
        co_return;
    }
    _deleting = true;
    QPointer<ChatPageBase> self(this);
    AlertDialog::Spec spec;
    spec.title = l10n().deleteMessage();
    spec.body = l10n().deleteMessageConfirm();
    spec.actions = {
        {l10n().cancel(), false, Button::Kind::Text, QStringLiteral("deleteCancel")},
        {l10n().deleteAction(), true, Button::Kind::Destructive, QStringLiteral("deleteConfirm")}};
    const QVariant answer = co_await AlertDialog::show(this, spec);
    if (!self) {
        co_return;
    }
    if (!answer.toBool()) {
        _deleting = false;
        co_return;
    }
    QList<CoreApi::Chat::MessageRef> refs;
    QSet<QString> keys;
    for (const Message& m : chosen) {
        refs.append({m.senderId, m.clientMessageId});
        keys.insert(m.messageKey());
    }
    RespStatus status;
    try {
        status = co_await CoreApi::Chat::deleteLocal(refs);
    } catch (const std::exception& e) {
        status.code = -1;
        status.message = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    _deleting = false;
    if (!status.ok()) {
        // The messages are still stored: they stay, and so does the choice, so the user can try again.
        ShellServices::current().showError(this, status.message);
        co_return;
    }
    _timeline.removeKeys(keys);
    _indexDirty = true;
    _list->reset(true);
    _exitMultiSelect();
}

void ChatPageBase::_forwardSelected() {
    const QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    if (chosen.isEmpty()) {
        return;
    }
    _exitMultiSelect();
    runDetached(pushForwardPage(this, chosen), "forward");
}

// --- burn after reading ----------------------------------------------------------------------------

QCoro::Task<> ChatPageBase::storeBurnTtl(int seconds) {
    QPointer<ChatPageBase> self(this);
    // 0 is stored too, not deleted: the chat's choice is "off", whatever a default might become.
    RespStatus status;
    try {
        status = co_await KVStore::set(KvKey::chatBurnTtlKey(_chatId), seconds);
    } catch (const std::exception& e) {
        status.code = -1;
        status.message = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (!status.ok()) {
        ShellServices::current().showError(this, status.message);
    }
    refresh();
}
