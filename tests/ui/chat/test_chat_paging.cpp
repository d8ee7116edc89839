#include <gtest/gtest.h>

#include <functional>

#include "chat_fake_core.h"
#include "pages/chat/chat_paging.h"

namespace {

QString idOf(int i) {
    return QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
}

Message stored(int i, const QString& status = QStringLiteral("sent")) {
    Message m = makeMessage(QStringLiteral("c"), QStringLiteral("peer"), idOf(i), 1000 + 10 * i);
    m.status = status;
    return m;
}

// The store of one chat as the core library keeps it: every read newest first, the pages and the
// context window as large as the store's own.
struct FakeStore {
    QList<Message> history;  // oldest first
    bool failing = false;
    int readCount = 0;

    explicit FakeStore(int size) {
        for (int i = 0; i < size; ++i) {
            history.append(stored(i));
        }
    }

    ChatPaging::Page answer(QList<Message> newestFirst) {
        ++readCount;
        ChatPaging::Page reply;
        if (failing) {
            reply.code = -1;
            reply.message = QStringLiteral("store unavailable");
            return reply;
        }
        reply.data = std::move(newestFirst);
        return reply;
    }
    // Rows [from, to) of the history, newest first.
    QList<Message> range(qsizetype from, qsizetype to) const {
        QList<Message> out;
        for (qsizetype i = std::min(to, history.size()) - 1; i >= std::max<qsizetype>(from, 0); --i) {
            out.append(history[i]);
        }
        return out;
    }
    qsizetype firstAfter(qint64 ts) const {
        qsizetype i = 0;
        while (i < history.size() && history[i].timestamp <= ts) {
            ++i;
        }
        return i;
    }

    ChatPaging::Reads reads() {
        ChatPaging::Reads r;
        r.first = [this] {
            return answer(range(history.size() - ChatTimeline::kFirstPageSize, history.size()));
        };
        r.older = [this](const MessageCursor& c) {
            const qsizetype end = firstAfter(c.timestamp - 1);
            return answer(range(end - ChatTimeline::kOlderPageSize, end));
        };
        r.newer = [this](const MessageCursor& c) {
            const qsizetype begin = firstAfter(c.timestamp);
            return answer(range(begin, begin + ChatTimeline::kNewerPageSize));
        };
        r.context = [this](const QString& sender, const QString& cmid) {
            for (qsizetype i = 0; i < history.size(); ++i) {
                if (history[i].senderId == sender && history[i].clientMessageId == cmid) {
                    const int half = ChatTimeline::kContextHalfWindow;
                    return answer(range(i - half, i + half + 1));
                }
            }
            return answer({});
        };
        return r;
    }
};

// A page's paging over a fake store: the timeline, the store and the flows on them.
struct Chat {
    ChatTimeline timeline;
    FakeStore store;
    ChatPaging paging;

    Chat(bool group, int size) : timeline(group), store(size), paging(timeline, store.reads()) {
        paging.beginFirst();
        EXPECT_EQ(paging.readFirst().outcome, ChatPaging::Outcome::loaded);
    }
    ChatPaging::Jump jump(int i) { return paging.jumpTo(QStringLiteral("peer"), idOf(i)); }
    ChatPaging::Step older() {
        EXPECT_TRUE(paging.beginOlder());
        return paging.readOlder();
    }
    ChatTimeline::MergeResult push(QList<Message> pushed) {
        return timeline.mergePushed(pushed, QStringLiteral("c"));
    }
    QString newest() const { return timeline.messages().first().clientMessageId; }
    QString oldest() const { return timeline.messages().last().clientMessageId; }
    QString statusOf(int i) const { return timeline.find(QStringLiteral("peer"), idOf(i))->status; }
};

struct PagingCase {
    const char* name;
    bool group;
    std::function<void(Chat&)> act;
    QString newest;
    QString oldest;
    int count;
    bool historical;
    bool hasMore;
    int newMessages;
};

void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << c.name;
}

class ChatPagingFlows : public ::testing::TestWithParam<PagingCase> {};

}  // namespace

TEST_P(ChatPagingFlows, Table) {
    const PagingCase& c = GetParam();
    Chat chat(c.group, 200);
    c.act(chat);
    EXPECT_EQ(chat.newest(), c.newest);
    EXPECT_EQ(chat.oldest(), c.oldest);
    EXPECT_EQ(chat.timeline.count(), c.count);
    EXPECT_EQ(chat.timeline.isHistoricalView, c.historical);
    EXPECT_EQ(chat.timeline.hasMore, c.hasMore);
    EXPECT_EQ(chat.timeline.newMessageCount, c.newMessages);
    EXPECT_FALSE(chat.timeline.isLoading || chat.timeline.isLoadingOlder || chat.timeline.isLoadingNewer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatPagingFlows,
    ::testing::Values(
        PagingCase{"first page", false, [](Chat&) {}, "m199", "m150", 50, false, true, 0},
        // A jump out of the window replaces it with the store's context around the target.
        PagingCase{"jump", false,
                   [](Chat& chat) {
                       const auto jump = chat.jump(50);
                       EXPECT_TRUE(jump.found && jump.windowReplaced);
                   },
                   "m075", "m025", 51, true, true, 0},
        // A jump to a loaded message reads nothing and keeps the window.
        PagingCase{"jump within the window", false,
                   [](Chat& chat) {
                       const int reads = chat.store.readCount;
                       const auto jump = chat.jump(160);
                       EXPECT_TRUE(jump.found);
                       EXPECT_FALSE(jump.windowReplaced);
                       EXPECT_EQ(chat.store.readCount, reads);
                   },
                   "m199", "m150", 50, false, true, 0},
        // Paging older after a jump goes on from the context's oldest end, down to the first message.
        PagingCase{"older after a jump", false,
                   [](Chat& chat) {
                       chat.jump(50);
                       const auto step = chat.older();
                       EXPECT_EQ(step.outcome, ChatPaging::Outcome::appended);
                       EXPECT_EQ(step.rows, 25);
                   },
                   "m075", "m000", 76, true, false, 0},
        // Newer pages come in at the front once the jump settled.
        PagingCase{"newer after a jump", false,
                   [](Chat& chat) {
                       chat.jump(50);
                       EXPECT_TRUE(chat.paging.enableNewer());
                       ASSERT_TRUE(chat.paging.beginNewer());
                       const auto step = chat.paging.readNewer();
                       EXPECT_EQ(step.outcome, ChatPaging::Outcome::inserted);
                       EXPECT_EQ(step.rows, 30);
                   },
                   "m105", "m025", 81, true, true, 0},
        // A pushed update of a message older than the window is not inserted at the bottom (the
        // newest end); one of a loaded message replaces it in place.
        PagingCase{"pushed update of an older message", false,
                   [](Chat& chat) {
                       chat.jump(50);
                       const auto result = chat.push({stored(10, "read"), stored(50, "read")});
                       EXPECT_EQ(result.inserted, 0);
                       EXPECT_EQ(chat.statusOf(50), "read");
                   },
                   "m075", "m025", 51, true, true, 0},
        PagingCase{"pushed update of an older message, group", true,
                   [](Chat& chat) {
                       const auto result = chat.push({stored(10, "read")});
                       EXPECT_FALSE(result.collected());
                   },
                   "m199", "m150", 50, false, true, 0},
        // The same new message twice in one push is one row, with the later copy's state.
        PagingCase{"duplicate in one push", false,
                   [](Chat& chat) {
                       const auto result = chat.push({stored(200), stored(200, "read")});
                       EXPECT_EQ(result.inserted, 1);
                       EXPECT_EQ(chat.statusOf(200), "read");
                   },
                   "m200", "m150", 51, false, true, 0},
        // New messages are counted while the user reads history, and a send brings them back to the
        // newest page, with the count gone.
        PagingCase{"leaving the historical view on send", false,
                   [](Chat& chat) {
                       chat.jump(50);
                       chat.store.history.append(stored(200));
                       chat.push({stored(200)});
                       EXPECT_EQ(chat.timeline.newMessageCount, 1);
                       ASSERT_TRUE(chat.paging.beforeSend());
                       chat.paging.beginFirst();
                       EXPECT_EQ(chat.paging.readFirst().outcome, ChatPaging::Outcome::loaded);
                   },
                   "m200", "m151", 50, false, true, 0},
        // Outside the historical view a send changes nothing.
        PagingCase{"send at the newest end", false,
                   [](Chat& chat) { EXPECT_FALSE(chat.paging.beforeSend()); }, "m199", "m150", 50, false,
                   true, 0},
        // A failed first read leaves the window as it was.
        PagingCase{"failed reload", false,
                   [](Chat& chat) {
                       chat.store.failing = true;
                       chat.paging.beginFirst();
                       const auto step = chat.paging.readFirst();
                       EXPECT_EQ(step.outcome, ChatPaging::Outcome::failed);
                       EXPECT_EQ(step.error, "store unavailable");
                   },
                   "m199", "m150", 50, false, true, 0}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

TEST(ChatPagingOlder, OneLoadAtATimeAndTheEndOfHistory) {
    Chat chat(false, 80);
    ASSERT_TRUE(chat.paging.beginOlder());
    EXPECT_FALSE(chat.paging.beginOlder());  // the first one runs
    EXPECT_EQ(chat.paging.readOlder().outcome, ChatPaging::Outcome::appended);
    EXPECT_FALSE(chat.paging.olderRunning());
    EXPECT_TRUE(chat.timeline.hasMore);  // a full page: there may be more
    EXPECT_EQ(chat.older().outcome, ChatPaging::Outcome::ended);
    EXPECT_FALSE(chat.timeline.hasMore);
    EXPECT_EQ(chat.timeline.count(), 80);
}

TEST(ChatPagingOlder, AFailedReadEndsTheLoadAndAllowsTheNext) {
    Chat chat(false, 80);
    chat.store.failing = true;
    const auto step = chat.older();
    EXPECT_EQ(step.outcome, ChatPaging::Outcome::failed);
    EXPECT_EQ(step.error, "store unavailable");
    EXPECT_TRUE(chat.timeline.hasMore);
    EXPECT_FALSE(chat.timeline.isLoadingOlder);
    chat.store.failing = false;
    EXPECT_EQ(chat.older().outcome, ChatPaging::Outcome::appended);
}

// A group asks the server once the store has nothing older, as long as each pull brings something,
// and at most a few times in one load.
namespace {

struct PullCase {
    const char* name;
    QList<qint64> fetched;  // what each pull brings
    int pullsAsked;
    bool hasMore;
};

void PrintTo(const PullCase& c, std::ostream* os) {
    *os << c.name;
}

class ChatPagingServerPulls : public ::testing::TestWithParam<PullCase> {};

}  // namespace

TEST_P(ChatPagingServerPulls, Table) {
    const PullCase& c = GetParam();
    Chat chat(true, 40);  // the store holds less than a page: nothing older is stored
    chat.timeline.hasMore = true;
    chat.timeline.olderPageTried = false;
    ASSERT_TRUE(chat.paging.beginOlder());
    EXPECT_TRUE(chat.timeline.olderPageTried);
    int pulls = 0;
    for (;;) {
        const auto step = chat.paging.readOlder();
        if (step.outcome != ChatPaging::Outcome::askServer) {
            EXPECT_EQ(step.outcome, ChatPaging::Outcome::ended) << c.name;
            break;
        }
        ASSERT_LT(pulls, c.fetched.size()) << c.name;
        if (!chat.paging.serverPulled(c.fetched[pulls++])) {
            break;
        }
    }
    EXPECT_EQ(pulls, c.pullsAsked) << c.name;
    EXPECT_EQ(chat.timeline.hasMore, c.hasMore) << c.name;
    EXPECT_FALSE(chat.paging.olderRunning()) << c.name;
    EXPECT_FALSE(chat.timeline.isLoadingOlder) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatPagingServerPulls,
                         ::testing::Values(PullCase{"nothing on the server", {0}, 1, false},
                                           PullCase{"second pull empty", {3, 0}, 2, false},
                                           PullCase{"at most five pulls", {1, 1, 1, 1, 1, 1}, 5, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return n;
                         });

TEST(ChatPagingServerPulls, AWindowEmptiedDuringAPullEndsTheLoadWithoutDecidingTheEnd) {
    Chat chat(true, 40);
    chat.timeline.hasMore = true;
    ASSERT_TRUE(chat.paging.beginOlder());
    ASSERT_EQ(chat.paging.readOlder().outcome, ChatPaging::Outcome::askServer);
    // While the server was asked, every row was deleted.
    QSet<QString> keys;
    for (const Message& m : chat.timeline.messages()) {
        keys.insert(m.messageKey());
    }
    chat.timeline.removeKeys(keys);
    ASSERT_TRUE(chat.paging.serverPulled(5));
    const int reads = chat.store.readCount;
    EXPECT_EQ(chat.paging.readOlder().outcome, ChatPaging::Outcome::ended);
    EXPECT_EQ(chat.store.readCount, reads);
    EXPECT_TRUE(chat.timeline.hasMore);
    EXPECT_FALSE(chat.paging.beginOlder());  // nothing loaded, nothing older
}
