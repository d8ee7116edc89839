#include <gtest/gtest.h>

#include "conversation_cases.h"
#include "libso/kv_keys.h"
#include "pages/shell/conversation_list_events.h"

// Named rather than anonymous: the tests of one binary share a unity batch.
namespace conversation_events_test {

using Effect = ConversationListEvents::Effect;
using Kind = ConversationListEvents::Effect::Kind;

using conversation_cases::conv;
using conversation_cases::order;

RespStatus refused() {
    RespStatus status;
    status.code = 500;
    status.message = QStringLiteral("storage busy");
    return status;
}

ConversationStore::Loaded loadedOf(QList<Conversation> rows, const QStringList& pinned = {}) {
    ConversationStore::Loaded loaded;
    loaded.conversations = std::move(rows);
    for (const QString& id : pinned) {
        loaded.pinned.insert(KvKey::pinnedConvKey(id), true);
    }
    return loaded;
}

// What the store answers when a changed chat is read again.
struct Read {
    enum What { Row, Gone, Deleted, Refused } what = Row;
    qint64 updateTime = 0;
    bool pinned = false;
};

ConversationStore::One oneOf(const QString& chatId, const Read& read) {
    ConversationStore::One one;
    switch (read.what) {
        case Read::Row:
            one.conversation = conv(chatId, read.updateTime);
            break;
        case Read::Deleted:
            one.conversation = conv(chatId, read.updateTime, 0, 1);
            break;
        case Read::Gone:
            break;
        case Read::Refused:
            one.status = refused();
            break;
    }
    one.pinned = read.pinned;
    return one;
}

struct ChangeCase {
    const char* name;
    QList<Conversation> rows;  // a:30, b:20, c:10 unless given
    QStringList pinned;
    QString chat;
    Read read;
    QStringList order;
    Effect effect;
};

class ConversationChange : public testing::TestWithParam<ChangeCase> {};

// One pushed change of a chat, read again: where its row goes and what the list is told to show.
TEST_P(ConversationChange, MovesOneRowToItsPlace) {
    const ChangeCase& c = GetParam();
    ConversationListEvents events;
    events.loaded(
        loadedOf(c.rows.isEmpty() ? QList<Conversation>{conv("a", 30), conv("b", 20), conv("c", 10)} : c.rows,
                 c.pinned));
    ASSERT_TRUE(events.changed(c.chat));
    EXPECT_EQ(events.applyChange(c.chat, oneOf(c.chat, c.read)), c.effect);
    EXPECT_EQ(order(events.state()), c.order);
}

const Effect kNone{};
Effect moved(qsizetype from, qsizetype to) {
    return {Kind::Move, {from, to}};
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConversationChange,
    testing::Values(
        ChangeCase{"NewerMessageLeads", {}, {}, "c", {Read::Row, 40}, {"c", "a", "b"}, moved(2, 0)},
        ChangeCase{
            "SameTimeTheLatestChangeLeads", {}, {}, "c", {Read::Row, 30}, {"c", "a", "b"}, moved(2, 0)},
        ChangeCase{"ChangeInPlaceStays", {}, {}, "b", {Read::Row, 25}, {"a", "b", "c"}, moved(1, 1)},
        ChangeCase{"OlderTimeMovesDown", {}, {}, "a", {Read::Row, 5}, {"b", "c", "a"}, moved(0, 2)},
        ChangeCase{"NewChatIsAddedInPlace", {}, {}, "d", {Read::Row, 15}, {"a", "b", "d", "c"}, moved(-1, 2)},
        ChangeCase{"GoneChatIsDropped", {}, {}, "b", {Read::Gone}, {"a", "c"}, moved(1, -1)},
        ChangeCase{"DeletedChatIsDropped", {}, {}, "b", {Read::Deleted, 50}, {"a", "c"}, moved(1, -1)},
        ChangeCase{
            "UnknownChatGoneChangesNothing", {}, {}, "z", {Read::Gone}, {"a", "b", "c"}, moved(-1, -1)},
        ChangeCase{"RefusedReadKeepsTheRows", {}, {}, "c", {Read::Refused}, {"a", "b", "c"}, kNone},
        ChangeCase{"PinnedStaysAboveNewer", {}, {"c"}, "b", {Read::Row, 99}, {"c", "b", "a"}, moved(2, 1)},
        ChangeCase{
            "PinnedChangeStaysFirst", {}, {"c"}, "c", {Read::Row, 11, true}, {"c", "a", "b"}, moved(0, 0)},
        // The flag comes with the read: a chat pinned elsewhere moves up, one unpinned moves down.
        ChangeCase{"ReadPinFlagMovesUp", {}, {}, "c", {Read::Row, 10, true}, {"c", "a", "b"}, moved(2, 0)},
        ChangeCase{
            "ReadUnpinMovesDown", {}, {"c"}, "c", {Read::Row, 10, false}, {"a", "b", "c"}, moved(0, 2)},
        ChangeCase{"TwoRowsOfOneChatNeedAFullRefresh",
                   {conv("a", 30), conv("b", 20), conv("a", 10)},
                   {},
                   "a",
                   {Read::Row, 40},
                   {"a", "b", "a"},
                   Effect{Kind::Refresh, {}}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST(ConversationEvents, EmptyChatIdReadsEverythingAgain) {
    ConversationListEvents events;
    EXPECT_FALSE(events.changed(QString()));
    EXPECT_TRUE(events.changed(QStringLiteral("a")));
}

TEST(ConversationEvents, RefusedLoadKeepsTheRowsAndDeletedRowsAreNotShown) {
    ConversationListEvents events;
    events.loaded(loadedOf({conv("a", 1), conv("b", 2), conv("x", 3, 0, 1)}, {"a"}));
    EXPECT_EQ(order(events.state()), (QStringList{"a", "b"}));
    ConversationStore::Loaded refusedLoad = loadedOf({conv("c", 9)});
    refusedLoad.status = refused();
    events.loaded(std::move(refusedLoad));
    EXPECT_EQ(order(events.state()), (QStringList{"a", "b"}));
}

// The rest read after the first frame may be older than a change that came in while it was read:
// those chats are handed back to be read again; anything else that happened in between wins.
TEST(ConversationEvents, ChangesWhileTheRestLoadsAreReadAgainAfterIt) {
    ConversationListEvents events;
    EXPECT_TRUE(events.changed(QStringLiteral("early")));  // before the rest: not noted
    const quint64 generation = events.beginRest();
    EXPECT_TRUE(events.changed(QStringLiteral("b")));
    EXPECT_TRUE(events.changed(QStringLiteral("new")));
    EXPECT_TRUE(events.changed(QStringLiteral("b")));
    const std::optional<QSet<QString>> again =
        events.restLoaded(generation, loadedOf({conv("a", 1), conv("b", 2)}));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (QSet<QString>{"b", "new"}));
    EXPECT_EQ(order(events.state()), (QStringList{"b", "a"}));
    EXPECT_EQ(events.applyChange(QStringLiteral("new"), oneOf("new", {Read::Row, 5})), moved(-1, 0));

    // Once it has landed, changes are no longer noted for it.
    EXPECT_TRUE(events.changed(QStringLiteral("late")));
    const quint64 next = events.beginRest();
    EXPECT_EQ(events.restLoaded(next, loadedOf({})), QSet<QString>());
}

TEST(ConversationEvents, RestThatFailsIsRefusedOrIsOvertakenKeepsTheRows) {
    enum class Ending { Failed, Refused, Reloaded };
    for (Ending ending : {Ending::Failed, Ending::Refused, Ending::Reloaded}) {
        SCOPED_TRACE(int(ending));
        ConversationListEvents events;
        events.loaded(loadedOf({conv("first", 5)}));
        const quint64 generation = events.beginRest();
        EXPECT_TRUE(events.changed(QStringLiteral("b")));
        std::optional<ConversationStore::Loaded> rest = loadedOf({conv("a", 1), conv("b", 2)});
        if (ending == Ending::Failed) {
            rest.reset();
        } else if (ending == Ending::Refused) {
            rest->status = refused();
        } else {
            events.beginReload();
            EXPECT_FALSE(events.isCurrent(generation));
        }
        EXPECT_FALSE(events.restLoaded(generation, std::move(rest)));
        EXPECT_EQ(order(events.state()), (QStringList{"first"}));
        // A rest that failed or was refused is missing: the next change reads everything, until a
        // full read has landed. One a reload overtook was read by that reload.
        EXPECT_EQ(events.changed(QStringLiteral("first")), ending == Ending::Reloaded);
        events.loaded(loadedOf({conv("first", 5), conv("a", 1), conv("b", 2)}));
        EXPECT_TRUE(events.changed(QStringLiteral("first")));
        // What was noted for it is dropped with it.
        const quint64 next = events.beginRest();
        EXPECT_EQ(events.restLoaded(next, loadedOf({})), QSet<QString>());
    }
}

// Without a listing of the pinned chats every row is read, and the muted flags of the first screenful
// only: in the shown order, pinned first.
TEST(ConversationEvents, FirstScreenfulWithoutMutedFlags) {
    ConversationListEvents events;
    const QStringList first =
        events.loadedWithoutMuted(loadedOf({conv("a", 30), conv("b", 20), conv("c", 10)}, {"c"}), 2);
    EXPECT_EQ(first, (QStringList{"c", "a"}));
    EXPECT_TRUE(events.firstMutedLoaded(QJsonObject{{KvKey::mutedConvKey("c"), true}}, first.size()));
    EXPECT_TRUE(events.state().isMuted("c"));
    EXPECT_FALSE(events.state().isMuted("b"));
    // A screenful that holds every row leaves nothing for later.
    EXPECT_FALSE(events.firstMutedLoaded({}, 3));

    ConversationStore::Loaded refusedLoad = loadedOf({conv("z", 1)});
    refusedLoad.status = refused();
    EXPECT_TRUE(events.loadedWithoutMuted(std::move(refusedLoad), 2).isEmpty());
    EXPECT_EQ(order(events.state()), (QStringList{"c", "a", "b"}));
}

}  // namespace conversation_events_test
