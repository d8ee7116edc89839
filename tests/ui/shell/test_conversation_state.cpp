#include <gtest/gtest.h>

#include <QSignalSpy>

#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_list_state.h"
#include "pages/shell/unread_badge_spec.h"

namespace {

Conversation conv(const QString& id, qint64 updateTime, qint64 lastMessageTime = 0, int isDeleted = 0) {
    Conversation c;
    c.chatId = id;
    c.chatType = QStringLiteral("P");
    c.displayName = id.toUpper();
    c.updateTime = updateTime;
    c.lastMessageTime = lastMessageTime;
    c.isDeleted = isDeleted;
    return c;
}

QStringList order(const ConversationListState& s) {
    QStringList ids;
    for (const Conversation& c : s.visibleSorted()) {
        ids.append(c.chatId);
    }
    return ids;
}

TEST(ConversationOrder, PinnedFirstThenUpdateTimeNotMessageTime) {
    ConversationListState s;
    // b's last message is newer than a's, but a was updated later: a comes first.
    s.replace({conv("a", 300, 100), conv("b", 200, 900), conv("old", 10), conv("gone", 999, 0, 1)}, {},
              {{QStringLiteral("pinned_conv:old"), true}});
    EXPECT_EQ(order(s), (QStringList{"old", "a", "b"}));

    s.setPinned(QStringLiteral("old"), false);
    EXPECT_EQ(order(s), (QStringList{"a", "b", "old"}));
    s.setPinned(QStringLiteral("b"), true);
    EXPECT_EQ(order(s), (QStringList{"b", "a", "old"}));
}

TEST(ConversationOrder, MutedOnlyWhenStoredValueIsExactlyTrue) {
    ConversationListState s;
    s.replace({conv("a", 1), conv("b", 2), conv("c", 3)},
              QJsonObject{{"muted_conv:a", true}, {"muted_conv:b", "true"}, {"muted_conv:c", 1}}, {});
    EXPECT_TRUE(s.isMuted("a"));
    EXPECT_FALSE(s.isMuted("b"));
    EXPECT_FALSE(s.isMuted("c"));
    s.setMuted("a", false);
    EXPECT_FALSE(s.isMuted("a"));
}

TEST(ConversationOrder, RemoveDropsEveryRowOfTheChatAndNamesFallBackToTheId) {
    ConversationListState s;
    Conversation unnamed = conv("u1", 5);
    unnamed.displayName.clear();
    s.replace({conv("a", 1), unnamed, conv("a", 3)}, {}, {});
    s.remove("a");
    ASSERT_EQ(s.conversations().size(), 1);
    EXPECT_EQ(ConversationListState::shownName(s.conversations().first()), QStringLiteral("u1"));
}

TEST(UnreadBadge, DotCountAndCap) {
    struct Case {
        int count;
        UnreadBadgeSpec::Kind kind;
        QString text;
    };
    const Case cases[] = {
        {-1, UnreadBadgeSpec::Kind::Dot, {}},     {0, UnreadBadgeSpec::Kind::None, {}},
        {-2, UnreadBadgeSpec::Kind::None, {}},    {1, UnreadBadgeSpec::Kind::Count, "1"},
        {99, UnreadBadgeSpec::Kind::Count, "99"}, {100, UnreadBadgeSpec::Kind::Count, "99+"}};
    for (const Case& c : cases) {
        const UnreadBadgeSpec spec = UnreadBadgeSpec::of(c.count);
        EXPECT_EQ(spec.kind, c.kind) << c.count;
        EXPECT_EQ(spec.text, c.text) << c.count;
    }
}

// The list view keeps scroll position and hover only if reloads change rows in place.
class ModelDiffTest : public ::testing::Test {
protected:
    static QList<ConversationListModel::Row> rows(const QList<Conversation>& cs) {
        QList<ConversationListModel::Row> out;
        for (const auto& c : cs) {
            out.append({c, false, false});
        }
        return out;
    }
    QStringList ids() const {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto* r = model.rowAt(i);
            out.append(r ? r->conversation.chatId : QStringLiteral("<banner>"));
        }
        return out;
    }
    ConversationListModel model;
};

TEST_F(ModelDiffTest, ReloadMovesInsertsAndRemovesWithoutReset) {
    model.apply(rows({conv("a", 3), conv("b", 2), conv("c", 1)}), false);
    const QPersistentModelIndex c(model.index(2));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    Conversation newer = conv("c", 9);
    newer.lastMessage = QStringLiteral("hi");
    model.apply(rows({newer, conv("d", 5), conv("a", 3)}), false);

    EXPECT_EQ(ids(), (QStringList{"c", "d", "a"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(c.row(), 0) << "the moved row keeps its identity";
    EXPECT_EQ(model.rowAt(0)->conversation.lastMessage, QStringLiteral("hi"));
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ModelDiffTest, BannerRowComesAndGoesAtTheTop) {
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    model.apply(rows({conv("a", 2), conv("b", 1)}), true);
    EXPECT_EQ(ids(), (QStringList{"<banner>", "a", "b"}));
    model.apply(rows({conv("b", 3)}), false);
    EXPECT_EQ(ids(), (QStringList{"b"}));
}

TEST_F(ModelDiffTest, UnchangedReloadSignalsNothing) {
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    QSignalSpy any(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    EXPECT_EQ(any.count(), 0);
    EXPECT_EQ(moved.count(), 0);
}

}  // namespace
