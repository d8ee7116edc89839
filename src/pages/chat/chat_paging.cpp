/*
 * Carries out ChatPaging's flows against the shared ChatTimeline: each read method calls one of
 * the handed-in store reads, applies the reply to the timeline and returns a Step naming what the
 * caller must do next. The older load is a loop: beginOlder sets the running flag and resets the
 * pull counter, readOlder runs each round, and an askServer step is answered with serverPulled,
 * which sends the caller back to readOlder or ends the load. Every exit from the older loop goes
 * through finishOlder, so both older-loading flags clear together.
 */
#include "pages/chat/chat_paging.h"

namespace {

// A failed read carries no rows; only the reply's message is kept as the error.
ChatPaging::Step failedStep(const ChatPaging::Page& reply) {
    return {ChatPaging::Outcome::failed, 0, reply.message};
}

}  // namespace

ChatPaging::Step ChatPaging::readFirst() {
    const Page reply = _reads.first();
    // Cleared before the reply is checked, so a failed first read also stops the loading state.
    _timeline.isLoading = false;
    if (!reply.ok()) {
        return failedStep(reply);
    }
    _timeline.applyFirstPage(reply.data.value_or(QList<Message>()));
    return {Outcome::loaded, _timeline.count(), {}};
}

bool ChatPaging::beginOlder() {
    if (_timeline.isEmpty() || _olderRunning) {
        return false;
    }
    _olderRunning = true;
    // Each older load gets its own budget of kMaxServerPulls pulls.
    _serverPulls = 0;
    _timeline.isLoadingOlder = true;
    if (_timeline.isGroup()) {
        _timeline.olderPageTried = true;
    }
    return true;
}

void ChatPaging::finishOlder() {
    _timeline.isLoadingOlder = false;
    _olderRunning = false;
}

ChatPaging::Step ChatPaging::readOlder() {
    const std::optional<MessageCursor> oldest = _timeline.oldestCursor();
    if (!oldest) {
        finishOlder();
        return {Outcome::ended, 0, {}};
    }
    const Page reply = _reads.older(*oldest);
    if (!reply.ok()) {
        finishOlder();
        return failedStep(reply);
    }
    const QList<Message> page = reply.data.value_or(QList<Message>());
    if (!page.isEmpty()) {
        _timeline.applyOlderPage(page);
        finishOlder();
        return {Outcome::appended, static_cast<int>(page.size()), {}};
    }
    // Only a group's history lives on the server beyond the store.
    if (_timeline.isGroup() && _serverPulls < kMaxServerPulls) {
        // Example: a group whose store stays empty after each pull asks the server on rounds one
        // to five; the sixth empty round ends the history.
        ++_serverPulls;
        return {Outcome::askServer, 0, {}};
    }
    _timeline.hasMore = false;
    finishOlder();
    return {Outcome::ended, 0, {}};
}

bool ChatPaging::serverPulled(qint64 fetched) {
    if (fetched >= 1) {
        return true;
    }
    _timeline.hasMore = false;
    finishOlder();
    return false;
}

bool ChatPaging::beginNewer() {
    if (_timeline.isLoadingNewer || _timeline.isEmpty()) {
        return false;
    }
    _timeline.isLoadingNewer = true;
    return true;
}

ChatPaging::Step ChatPaging::readNewer() {
    // Dereferenced unchecked: this relies on beginNewer having returned true, which it does only
    // while the window holds messages.
    const Page reply = _reads.newer(*_timeline.newestCursor());
    _timeline.isLoadingNewer = false;
    if (!reply.ok()) {
        return failedStep(reply);
    }
    const QList<Message> page = reply.data.value_or(QList<Message>());
    if (_timeline.applyNewerPage(page)) {
        return {Outcome::reachedNewest, 0, {}};
    }
    return {Outcome::inserted, static_cast<int>(page.size()), {}};
}

ChatPaging::Jump ChatPaging::jumpTo(const QString& senderId, const QString& clientMessageId) {
    if (_timeline.indexOf(senderId, clientMessageId) >= 0) {
        return {true, false};
    }
    const Page reply = _reads.context(senderId, clientMessageId);
    // A failed, missing or empty context counts as not found, and the window stays as it was.
    if (!reply.ok() || !reply.data || reply.data->isEmpty()) {
        return {false, false};
    }
    _timeline.applyContext(*reply.data, senderId, clientMessageId);
    // The target can still be absent from the new window, which gives found false with
    // windowReplaced true.
    return {_timeline.indexOf(senderId, clientMessageId) >= 0, true};
}

bool ChatPaging::enableNewer() {
    if (!_timeline.isHistoricalView) {
        return false;
    }
    _timeline.hasMoreNewer = true;
    return true;
}

bool ChatPaging::beforeSend() {
    if (!_timeline.isHistoricalView) {
        return false;
    }
    _timeline.leaveHistoricalView();
    return true;
}
