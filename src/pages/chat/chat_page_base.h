#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "common/subscription.h"
#include "pages/chat/chat_paging.h"
#include "pages/chat/chat_timeline.h"
#include "pages/chat/composer_state.h"
#include "pages/chat/message_selection.h"

class AppBar;
class BurnModeButton;
class ChatAttachments;
class ChatComposer;
class HistoryPill;
class ListFooterRow;
class MessageListView;
class MultiSelectBar;
class QStackedLayout;
class QVBoxLayout;
class ReplyBar;
class Spinner;
class StateView;
struct GlobalEvent;
struct MessageBubbleParams;

// What both chat screens share: the loaded window with its paging, the live merge of pushed
// messages, jumps and the historical view, the composer with drafts, replies, link previews and the
// text send, and the screen's release. The group and private screens add their own parts through the
// hooks below; everything else behaves the same in both.
class ChatPageBase : public QWidget {
    Q_OBJECT

public:
    ~ChatPageBase() override;

    const QString& chatId() const { return _chatId; }
    const QString& title() const { return _title; }
    const ChatTimeline& timeline() const { return _timeline; }
    const ComposerState& composerState() const { return _composer; }
    MessageListView* listView() const { return _list; }
    ChatComposer* composer() const { return _composerView; }
    HistoryPill* pill() const { return _pill; }
    ReplyBar* replyBar() const { return _replyBar; }
    AppBar* appBar() const { return _appBar; }
    // The attachment sheet, pasted pictures and dropped files.
    ChatAttachments* attachments() const { return _attachments; }
    const std::optional<QString>& highlightedClientMessageId() const { return _highlightedClientMessageId; }
    bool isMutedChat() const { return _isMutedChat; }
    // Row parameters as the list binds them (tests read the callbacks here).
    MessageBubbleParams rowParams(int index) const;

    // Paging and jumps; public so the bubbles' callbacks and the tests can reach them.
    void _loadMessages();
    QCoro::Task<> _loadOlderMessages();
    void _loadNewerMessages();
    void _jumpToMessage(const QString& senderId, const QString& clientMessageId);
    void _jumpToQuoted(const QString& senderId, const QString& clientMessageId);
    void _exitHistoricalView();
    void _scrollToBottom(bool animated);
    void _setReply(const Message& target, const QString& quoteText);
    // The text send: one at a time, from Enter or the button.
    QCoro::Task<> _sendMessage();

    // Multi-select: the bubbles' long press enters it; while on, a tap on a row only toggles it and
    // the bar above offers deleting from this device and forwarding.
    const MessageSelection& selection() const { return _selection; }
    MultiSelectBar* multiSelectBar() const { return _selectBar; }
    BurnModeButton* burnButton() const { return _burnButton; }
    void _enterMultiSelect(const Message& message);
    void _toggleSelection(const Message& message);
    void _exitMultiSelect();
    // Rows leave the list only once the core library answered the delete with 0.
    QCoro::Task<> _deleteSelected();
    void _forwardSelected();

protected:
    ChatPageBase(bool isGroup, QString chatId, QString title, QString jumpSenderId,
                 QString jumpClientMessageId, QWidget* parent);

    // Hooks of the two screens.
    virtual QString chatType() const = 0;
    // Sender names, avatars and the quoted sender's name of one row.
    virtual void fillRowParams(MessageBubbleParams& params, const Message& message) const = 0;
    // The reply bar's name and the sender name a reply carries.
    virtual QString replyBarName(const Message& target) const = 0;
    virtual QString replySenderName(const Message& target) const = 0;
    // May the text be sent now? The group checks slow mode here (and tells the user why not).
    virtual bool sendAllowed() { return true; }
    // Before the trimmed text is checked: the private screen sends nothing until the peer is known.
    virtual bool sendPossible() const { return true; }
    virtual QCoro::Task<> afterTextSent() { co_return; }
    virtual void onSendFailed(const QString& message);
    virtual void showFirstPageError(const QString& message);
    // Older history from the server once the store has none; the number fetched.
    virtual QCoro::Task<qint64> pullOlderFromServer() { co_return 0; }
    // Events beyond the shared ones.
    virtual void onScreenEvent(const GlobalEvent& event) = 0;
    // The screen's own parts: app bar, banners, the bottom, the rows above the oldest message.
    virtual void refreshScreen() = 0;
    virtual QList<QWidget*> extraRows() = 0;
    // The whole body is replaced by a spinner or an error while this is not Ready.
    enum class BodyState { ready, loading, failed };
    virtual BodyState bodyState() const { return BodyState::ready; }
    virtual void retryBody() {}

    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    // The first steps of opening both screens share (draft, mute, events, positions).
    void subscribeAndListen();
    void restoreDraft();
    void scheduleJump();
    void clearUnread();
    // The first page again, unless the user reads history.
    void reloadUnlessHistorical();
    // Marks a change to everything rows show (member names, the peer), so every row binds again.
    void rowsLookChanged();
    // One rebuild: the list's state, the pill, the reply bar, the composer, then the screen's parts.
    void refresh();

    QVBoxLayout* topArea() const { return _topArea; }
    QStackedLayout* bottomArea() const { return _bottomArea; }
    ListFooterRow* footerRow() const { return _footer; }
    StateView* bodyError() const { return _bodyError; }
    QWidget* emptyState() const { return _emptyState; }
    void setEmptyState(QWidget* empty);

    const bool _isGroup;
    const QString _chatId;
    QString _title;
    const QString _jumpSenderId;
    const QString _jumpClientMessageId;
    ChatTimeline _timeline;
    // Drives the loads and jumps on _timeline.
    ChatPaging _paging;
    ComposerState _composer;
    bool _isMutedChat = false;
    bool _showEmojiPanel = false;
    // The private screen opened with a jump target: its first load does not scroll to the newest.
    bool _pendingJump = false;
    std::optional<QString> _highlightedClientMessageId;
    Subscription _chatEventSubscription;
    AppBar* _appBar = nullptr;

private:
    void onItemPositionsChanged();
    void onChatEvent(const GlobalEvent& event);
    void mergePushedMessages(const QList<Message>& pushed);
    void onInputChanged(const QString& text);
    QCoro::Task<> fetchLinkPreview(int generation, QString url);
    void highlight(const QString& clientMessageId, int ms);
    void toggleEmojiPanel();
    // Escape and the other back keys close what is open inside the chat, the innermost first (the emoji
    // panel, then the reply being written, then choosing messages): true when something closed.
    bool closeInnermost();
    void indexKeys() const;
    int indexOfKey(const QString& key) const;
    size_t rowVersion(int index) const;

    MessageListView* _list = nullptr;
    ChatComposer* _composerView = nullptr;
    HistoryPill* _pill = nullptr;
    ReplyBar* _replyBar = nullptr;
    ListFooterRow* _footer = nullptr;
    QVBoxLayout* _topArea = nullptr;
    QStackedLayout* _bottomArea = nullptr;
    QStackedLayout* _outer = nullptr;
    QStackedLayout* _messageArea = nullptr;
    QWidget* _emptyState = nullptr;
    QWidget* _emptyHost = nullptr;
    StateView* _bodyError = nullptr;
    Spinner* _bodySpinner = nullptr;
    mutable QHash<QString, int> _indexByKey;
    mutable bool _indexDirty = true;
    quint64 _rowsGeneration = 0;
    int _highlightGeneration = 0;
    // Messages arrived while the chat was covered; they are read when it shows again.
    bool _unseenArrivals = false;
    bool _focusedOnce = false;
    // A refresh asked for while the page had no place yet: it runs once the page has one.
    bool _refreshWhenPlaced = false;
    void refreshSelection();
    MessageSelection _selection;
    MultiSelectBar* _selectBar = nullptr;
    bool _deleting = false;
    BurnModeButton* _burnButton = nullptr;
    QCoro::Task<> storeBurnTtl(int seconds);
    ChatAttachments* _attachments = nullptr;
};
