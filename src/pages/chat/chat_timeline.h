#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "models/message.h"

// Where a message row sits in the list's viewport: its index and its two edges as fractions of the
// viewport's height, measured from the bottom (the newest end). Index 0's leading edge is its bottom.
struct ItemPosition {
    int index = 0;
    double leadingEdge = 0;
    double trailingEdge = 0;
};

// The key of the page before or after a loaded message: the store orders by timestamp, then client
// message id, then sender (two senders may pick the same client message id).
struct MessageCursor {
    qint64 timestamp = 0;
    QString clientMessageId;
    QString senderId;
};

// The loaded window of one chat, newest first, with the paging and historical-view flags both chat
// screens share. It decides what the list shows and when to page; the pages do the calls and tell it
// what came back. It holds no widgets and makes no calls, so tests drive it with plain lists.
class ChatTimeline {
public:
    static constexpr int kFirstPageSize = 50;
    static constexpr int kOlderPageSize = 30;
    static constexpr int kNewerPageSize = 30;
    static constexpr int kContextHalfWindow = 25;

    explicit ChatTimeline(bool isGroup) : _isGroup(isGroup) {}

    bool isGroup() const { return _isGroup; }
    const QList<Message>& messages() const { return _messages; }
    int count() const { return static_cast<int>(_messages.size()); }
    bool isEmpty() const { return _messages.isEmpty(); }
    // The index of the message with this sender and client message id, or -1.
    int indexOf(const QString& senderId, const QString& clientMessageId) const;
    std::optional<Message> find(const QString& senderId, const QString& clientMessageId) const;

    // Flags, as the screens show and test them.
    bool isLoading = false;
    bool isLoadingOlder = false;
    bool isLoadingNewer = false;
    bool hasMore = true;
    bool olderPageTried = false;  // group footer rule
    bool isHistoricalView = false;
    bool hasMoreNewer = false;
    int newMessageCount = 0;

    // The first page replaced the window.
    void applyFirstPage(QList<Message> page);
    // An older page arrived; appended at the end (the top of the list).
    void applyOlderPage(const QList<Message>& page);
    // A newer page in the historical view: true when the newest end was reached (the caller then leaves
    // the historical view); otherwise the page went to the front.
    bool applyNewerPage(const QList<Message>& page);
    // A window around (senderId, clientMessageId) from the store; false when it is empty (nothing
    // changes). The end of older messages comes from the half older than the target.
    bool applyContext(QList<Message> window, const QString& senderId, const QString& clientMessageId);
    // Back to the newest end: the caller loads the first page next.
    void leaveHistoricalView();

    // What a push of "chatMessageNew" did.
    struct MergeResult {
        QList<int> replaced;  // indexes updated in place
        int inserted = 0;     // rows inserted at index 0
        int counted = 0;      // new messages counted by the historical view
        bool collected() const { return inserted + counted > 0; }
    };
    MergeResult mergePushed(const QList<Message>& pushed, const QString& chatId);

    // Removes the messages with these keys (local delete).
    void removeKeys(const QSet<QString>& keys);

    // The cursor of the oldest and of the newest loaded message; none while nothing is loaded.
    std::optional<MessageCursor> oldestCursor() const;
    std::optional<MessageCursor> newestCursor() const;
    // The oldest loaded message's server id and timestamp, for the group's pull from the server.
    const Message* oldest() const { return _messages.isEmpty() ? nullptr : &_messages.last(); }

    // Paging decisions on the visible positions of the list.
    bool shouldLoadOlder(const QList<ItemPosition>& positions) const;
    bool shouldLoadNewer(const QList<ItemPosition>& positions) const;

    // Rows of the list: messages, then the group's footer row or the private screen's footer and notice.
    bool groupShowsFooter() const;
    // The footer row's face.
    enum class Footer { spinner, nothing, noMore };
    Footer footer() const;

private:
    bool _isGroup;
    QList<Message> _messages;
};
