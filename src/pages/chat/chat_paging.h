#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "libso/resp_data.h"
#include "models/message.h"
#include "pages/chat/chat_timeline.h"

// The paging and jump flows of one chat, without any widget: which read comes next, what its reply
// does to the loaded window, and when the history has ended. The page keeps the timeline and the list;
// it starts a flow here, does what the answer asks (move the list's rows, ask the server, show an
// error) and refreshes. The reads are handed in, so tests drive every flow with plain lists.
class ChatPaging {
public:
    using Page = RespData<QList<Message>>;
    // The store's reads of one chat, each newest first.
    struct Reads {
        std::function<Page()> first;
        std::function<Page(const MessageCursor&)> older;
        std::function<Page(const MessageCursor&)> newer;
        std::function<Page(const QString& senderId, const QString& clientMessageId)> context;
    };
    // Server pulls within one older-page load: each must bring something, and a few are enough to
    // refill the store before the user scrolls again.
    static constexpr int kMaxServerPulls = 5;

    // `timeline` is the page's and outlives this.
    ChatPaging(ChatTimeline& timeline, Reads reads) : _timeline(timeline), _reads(std::move(reads)) {}

    // What one read did.
    enum class Outcome {
        failed,         // the read failed: `error` says why, the window is as it was
        loaded,         // the first page replaced the window
        appended,       // an older page went to the oldest end
        inserted,       // a newer page went to the newest end (`rows` of them)
        reachedNewest,  // the newer read reached the newest end: the caller leaves the historical view
        askServer,      // the store has nothing older: the caller pulls from the server, then serverPulled()
        ended,          // the older load is over without new rows (the end of history, or nothing loaded)
    };
    struct Step {
        Outcome outcome = Outcome::ended;
        int rows = 0;
        QString error;
    };

    // The first page: begin (the window shows it loads), then read.
    void beginFirst() { _timeline.isLoading = true; }
    Step readFirst();

    // One older load at a time, and none while nothing is loaded; false: do not start.
    bool beginOlder();
    // One round of the older load. The cursor is read anew on every round: while the server was asked,
    // a reload that read nothing or a deletion of every row can have emptied the window, and nothing is
    // older than nothing.
    Step readOlder();
    // The server's pull brought `fetched` messages: true to read the store again, false when the
    // history has ended (the load is over).
    bool serverPulled(qint64 fetched);
    bool olderRunning() const { return _olderRunning; }

    // One newer load at a time, and none while nothing is loaded; false: do not start.
    bool beginNewer();
    Step readNewer();

    // A jump to one message: the window is replaced by the store's context around it unless it is
    // loaded already. `found`: the target is in the window now.
    struct Jump {
        bool found = false;
        bool windowReplaced = false;
    };
    Jump jumpTo(const QString& senderId, const QString& clientMessageId);
    // After a jump settled, the historical view pages in newer messages; false when it was left since.
    bool enableNewer();
    // A send goes to the newest end first: true when it left the historical view (the caller then loads
    // the first page, as the pill does).
    bool beforeSend();

private:
    void finishOlder();

    ChatTimeline& _timeline;
    Reads _reads;
    bool _olderRunning = false;
    int _serverPulls = 0;
};
