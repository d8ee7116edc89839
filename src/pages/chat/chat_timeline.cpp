#include "pages/chat/chat_timeline.h"

#include <QHash>

#include <algorithm>

namespace {

bool keepsLoadedCopy(const QString& status) {
    return status == QLatin1String("burned") || status == QLatin1String("recalled") ||
           status == QLatin1String("deleted");
}

MessageCursor cursorOf(const Message& m) {
    return {m.timestamp, m.clientMessageId, m.senderId};
}

}  // namespace

int ChatTimeline::indexOf(const QString& senderId, const QString& clientMessageId) const {
    for (int i = 0; i < count(); ++i) {
        const Message& m = _messages[i];
        if (m.clientMessageId == clientMessageId && m.senderId == senderId) {
            return i;
        }
    }
    return -1;
}

std::optional<Message> ChatTimeline::find(const QString& senderId, const QString& clientMessageId) const {
    const int at = indexOf(senderId, clientMessageId);
    if (at < 0) {
        return std::nullopt;
    }
    return _messages[at];
}

void ChatTimeline::applyFirstPage(QList<Message> page) {
    _messages = std::move(page);
    hasMore = count() > kFirstPageSize - 1;
    if (_isGroup && !hasMore && !_messages.isEmpty()) {
        olderPageTried = true;
    }
}

void ChatTimeline::applyOlderPage(const QList<Message>& page) {
    if (page.isEmpty()) {
        hasMore = false;
        return;
    }
    _messages.append(page);
    hasMore = page.size() > kOlderPageSize - 1;
}

bool ChatTimeline::applyNewerPage(const QList<Message>& page) {
    if (page.size() > kNewerPageSize - 1) {
        QList<Message> merged = page;
        merged.append(_messages);
        _messages = std::move(merged);
        return false;
    }
    return true;
}

bool ChatTimeline::applyContext(QList<Message> window, const QString& senderId,
                                const QString& clientMessageId) {
    if (window.isEmpty()) {
        return false;
    }
    _messages = std::move(window);
    isHistoricalView = true;
    hasMoreNewer = false;
    newMessageCount = 0;
    isLoadingOlder = false;
    isLoadingNewer = false;
    // The window holds up to a half on each side of the target: older messages exist when the older
    // half is full, whatever the size of the newer half.
    const int target = indexOf(senderId, clientMessageId);
    if (target >= 0) {
        hasMore = count() - target - 1 >= kContextHalfWindow;
    } else {
        hasMore = count() > 2 * kContextHalfWindow - 1;
    }
    return true;
}

void ChatTimeline::leaveHistoricalView() {
    isHistoricalView = false;
    hasMoreNewer = false;
    isLoadingNewer = false;
    newMessageCount = 0;
}

ChatTimeline::MergeResult ChatTimeline::mergePushed(const QList<Message>& pushed, const QString& chatId) {
    MergeResult result;
    const bool anyLoaded = !_messages.isEmpty();
    const qint64 oldestTs = anyLoaded ? _messages.last().timestamp : 0;
    // The store numbers its rows as they are written: a message stored after every loaded one has
    // just arrived, whatever time it carries; one stored before them is an update of older history.
    qint64 newestRow = 0;
    for (const Message& m : _messages) {
        newestRow = std::max(newestRow, m.id);
    }
    QList<Message> collected;
    QHash<QString, int> collectedAt;
    for (const Message& m : pushed) {
        if (m.chatId != chatId) {
            continue;
        }
        const int at = indexOf(m.senderId, m.clientMessageId);
        if (at >= 0) {
            if (keepsLoadedCopy(_messages[at].status)) {
                continue;
            }
            _messages[at] = m;
            if (!result.replaced.contains(at)) {
                result.replaced.append(at);
            }
            continue;
        }
        if (anyLoaded && m.timestamp < oldestTs) {
            // Older than the loaded window. A group drops it. A private chat shows one that just
            // arrived at the bottom with the other new ones, so it is seen; a pushed update of a
            // message further back in the history is not put there.
            if (_isGroup || m.id <= newestRow) {
                continue;
            }
        }
        // The same message twice in one push is one row; the later copy is the fresher one.
        const QString key = m.messageKey();
        if (auto it = collectedAt.constFind(key); it != collectedAt.constEnd()) {
            collected[*it] = m;
            continue;
        }
        collectedAt.insert(key, static_cast<int>(collected.size()));
        collected.append(m);
    }
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
    if (isHistoricalView) {
        newMessageCount += static_cast<int>(collected.size());
        result.counted = static_cast<int>(collected.size());
    } else {
        for (const Message& m : collected) {
            _messages.prepend(m);
        }
        result.inserted = static_cast<int>(collected.size());
        // Indexes of replaced rows moved up by the inserted rows.
        for (int& at : result.replaced) {
            at += result.inserted;
        }
    }
    return result;
}

void ChatTimeline::removeKeys(const QSet<QString>& keys) {
    _messages.removeIf([&](const Message& m) { return keys.contains(m.messageKey()); });
}

std::optional<MessageCursor> ChatTimeline::oldestCursor() const {
    if (_messages.isEmpty()) {
        return std::nullopt;
    }
    return cursorOf(_messages.last());
}

std::optional<MessageCursor> ChatTimeline::newestCursor() const {
    if (_messages.isEmpty()) {
        return std::nullopt;
    }
    return cursorOf(_messages.first());
}

bool ChatTimeline::shouldLoadOlder(const QList<ItemPosition>& positions) const {
    if (positions.isEmpty() || _messages.isEmpty()) {
        return false;
    }
    int largest = -1;
    for (const ItemPosition& p : positions) {
        if (p.trailingEdge > 0) {
            largest = std::max(largest, p.index);
        }
    }
    if (largest < 0) {
        return false;
    }
    return largest >= count() - 3 && !isLoadingOlder && hasMore && !isLoading;
}

bool ChatTimeline::shouldLoadNewer(const QList<ItemPosition>& positions) const {
    if (positions.isEmpty() || _messages.isEmpty()) {
        return false;
    }
    bool anyVisible = false;
    for (const ItemPosition& p : positions) {
        anyVisible = anyVisible || p.trailingEdge > 0;
    }
    if (!anyVisible || !isHistoricalView || !hasMoreNewer || isLoadingNewer || isLoading) {
        return false;
    }
    int smallest = count();
    for (const ItemPosition& p : positions) {
        if (p.leadingEdge < 1) {
            smallest = std::min(smallest, p.index);
        }
    }
    return smallest <= 2;
}

bool ChatTimeline::groupShowsFooter() const {
    return isLoadingOlder || (!hasMore && olderPageTried && count() > 11);
}

ChatTimeline::Footer ChatTimeline::footer() const {
    if (isLoadingOlder) {
        return Footer::spinner;
    }
    return count() < 12 ? Footer::nothing : Footer::noMore;
}
