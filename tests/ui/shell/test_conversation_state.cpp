/*
 * Checks how ConversationListState orders, flags and drops chats, how its single-row changes come
 * back as a RowMove (from, to), and how ConversationListModel mirrors them without resets. The
 * state is filled by replace() with the rows plus muted and pinned key maps. update, setPinned,
 * setMuted and remove each report the row's old and new index, where -1 stands for not listed, or
 * nullopt when one chat holds two rows. The model takes either a whole list through apply(rows,
 * banner), diffed against what it shows, or one move through applyMove, with the optional banner
 * as its row 0.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>

#include <map>

#include "conversation_cases.h"
#include "libso/kv_keys.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_list_state.h"
#include "pages/shell/unread_badge_spec.h"

namespace {

using conversation_cases::conv;
using conversation_cases::order;

TEST(ConversationOrder, PinnedFirstThenUpdateTimeNotMessageTime) {
    ConversationListState s;
    // b's last message is newer than a's, but a was updated later: a comes first.
    s.replace({conv("a", 300, 100), conv("b", 200, 900), conv("old", 10), conv("gone", 999, 0, 1)}, {},
              {{QStringLiteral("pinned_conv:old"), true}});
    // "gone" has the newest time but its deleted flag (fourth argument 1) keeps it out, while the
    // pinned key lifts the oldest chat, "old", to the top.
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
    // Chat "a" has two rows here, so the removal below has to drop both to leave one row.
    s.replace({conv("a", 1), unnamed, conv("a", 3)}, {}, {});
    s.remove("a");
    ASSERT_EQ(s.conversations().size(), 1);
    // u1's display name was cleared, so the shown name falls back to its chat id.
    EXPECT_EQ(ConversationListState::shownName(s.conversations().first()), QStringLiteral("u1"));
}

// Row updates keep what a full reload would show: the rows of every chat in the shown order (pinned
// first, then the later update), each with its newest preview, unread count and flags, and the list
// model moving exactly the one row the state says moved, so it mirrors the state at every step.
TEST(ConversationRowUpdates, ManyUpdatesKeepTheOrderAndTheModelMirrorsTheState) {
    // A fixed seed makes every run walk the same 600 steps, so a failing step number can be
    // replayed.
    QRandomGenerator random(35);
    std::map<QString, Conversation> truth;  // what the core holds
    QHash<QString, bool> pinned;
    QJsonObject muted;
    QList<Conversation> initial;
    for (int i = 0; i < 40; ++i) {
        // Update times fall in 1000..1049, so many chats tie and the changed-row-leads rule is
        // exercised often.
        Conversation c = conv(QStringLiteral("c%1").arg(i), 1000 + random.bounded(50));
        truth[c.chatId] = c;
        initial.append(c);
        // Chats c0, c9, c18, c27 and c36 start pinned.
        if (i % 9 == 0) {
            pinned.insert(KvKey::pinnedConvKey(c.chatId), true);
        }
    }
    ConversationListState s;
    s.replace(initial, muted, pinned);
    ConversationListModel model;
    const auto rowOf = [&](const Conversation& c) {
        return ConversationListModel::Row{c, s.isPinned(c.chatId), s.isMuted(c.chatId)};
    };
    QList<ConversationListModel::Row> rows;
    for (const Conversation& c : s.visibleSorted()) {
        rows.append(rowOf(c));
    }
    // With the banner at model row 0, state row i sits at model row i + 1, hence rowAt(i + 1) and
    // rowCount() == size + 1 below.
    model.apply(rows, true);  // with the banner row above, as when announcements show
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    for (int step = 0; step < 600; ++step) {
        // Ids c40..c47 are not in the initial list, so they arrive as new chats with time 0.
        const QString id = QStringLiteral("c%1").arg(random.bounded(48));  // some are new chats
        Conversation c = truth.count(id) ? truth[id] : conv(id, 0);
        const int kind = random.bounded(10);
        if (kind < 6) {  // a message in or out: newer, with its preview and unread count
            // One step in three keeps the time unchanged, making the chat an equal of its
            // neighbours.
            c.updateTime += random.bounded(3) == 0 ? 0 : random.bounded(1, 40);
            c.lastMessage = QStringLiteral("message %1").arg(step);
            // The range -1..119 includes -1, which the badge shows as a bare dot.
            c.unreadCount = random.bounded(-1, 120);
        } else if (kind < 8) {  // pinned or unpinned from elsewhere, muted or not
            pinned.insert(KvKey::pinnedConvKey(id), random.bounded(2) == 1);
            muted.insert(KvKey::mutedConvKey(id),
                         random.bounded(3) == 0 ? QJsonValue(true) : QJsonValue("x"));
        } else {  // removed (marked deleted), or read again without a change
            // Kind 8 marks the chat deleted; kind 9 sends it again unchanged.
            c.isDeleted = kind == 8 ? 1 : c.isDeleted;
        }
        // A deleted row for a chat never seen is not recorded, while a known chat keeps its
        // deleted copy, which the filter at 395 then leaves out.
        if (c.isDeleted == 0 || truth.count(id)) {
            truth[id] = c;
        }
        const auto move =
            s.update(c, muted.value(KvKey::mutedConvKey(id)), pinned.value(KvKey::pinnedConvKey(id), false));
        // Each chat holds one row here, so update must never return nullopt.
        ASSERT_TRUE(move.has_value()) << "one row per chat: always a single move";
        if (move->to >= 0) {
            // The model is handed the row the state now holds at the target index, so contents and
            // position change together.
            model.applyMove(move->from, move->to, rowOf(s.conversations()[move->to]));
        } else {
            model.applyMove(move->from, -1, {});
        }

        QStringList expected;
        for (const auto& [chat, row] : truth) {
            if (row.isDeleted == 0) {
                expected.append(chat);
            }
        }
        QStringList shown;
        const QList<Conversation>& now = s.visibleSorted();
        for (qsizetype i = 0; i < now.size(); ++i) {
            shown.append(now[i].chatId);
            EXPECT_EQ(now[i], truth[now[i].chatId]) << "step " << step << ": the newest contents";
            if (i > 0) {
                const bool pa = s.isPinned(now[i - 1].chatId);
                const bool pb = s.isPinned(now[i].chatId);
                // Pinned (true) sorts above unpinned; within the same pin state, update times
                // never rise going down.
                EXPECT_TRUE(pa > pb || (pa == pb && now[i - 1].updateTime >= now[i].updateTime))
                    << "step " << step << ": " << now[i - 1].chatId.toStdString() << " above "
                    << now[i].chatId.toStdString();
            }
            const auto* r = model.rowAt(int(i) + 1);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(*r, rowOf(now[i])) << "step " << step << ": model row " << i;
        }
        shown.sort();
        expected.sort();
        ASSERT_EQ(shown, expected) << "step " << step;
        ASSERT_EQ(model.rowCount(), now.size() + 1);
    }
    // All 600 steps were applied as moves, so a single reset means the model fell back to
    // rebuilding.
    EXPECT_EQ(resets.count(), 0);
}

TEST(ConversationRowUpdates, TheChangedRowLeadsItsEqualsAndPinningMovesOnlyIt) {
    ConversationListState s;
    s.replace({conv("a", 5), conv("b", 5), conv("c", 3)}, {}, {});
    using Move = ConversationListState::RowMove;
    // b changes without a newer time: it goes above a, its equal.
    Conversation b = conv("b", 5);
    b.lastMessage = QStringLiteral("hi");
    // b keeps time 5, equal to a, and as the changed row it moves from 1 to 0.
    EXPECT_EQ(s.update(b, {}, false), (Move{1, 0}));
    EXPECT_EQ(order(s), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(s.setPinned("c", true), (Move{2, 0}));
    // Muting leaves the order alone: a reports a move from 2 to 2.
    EXPECT_EQ(s.setMuted("a", true), (Move{2, 2}));
    // An unknown chat gives the default RowMove, with nothing to move.
    EXPECT_EQ(s.setPinned("nobody", true), (Move{}));
    EXPECT_EQ(s.remove("b"), (Move{1, -1}));
    EXPECT_EQ(order(s), (QStringList{"c", "a"}));
    // The order is now c (pinned), a (5), so the new chat with time 1 goes in at index 2.
    EXPECT_EQ(s.update(conv("new", 1), QJsonValue(true), false), (Move{-1, 2}));
    EXPECT_TRUE(s.isMuted("new"));
    // A deleted copy removes the row and drops its muted flag with it.
    EXPECT_EQ(s.update(conv("new", 1, 0, 1), {}, false), (Move{2, -1})) << "marked deleted: dropped";
    EXPECT_FALSE(s.isMuted("new"));
    // Two rows of one chat are no single move: the caller reloads.
    s.replace({conv("x", 2), conv("x", 1)}, {}, {});
    EXPECT_EQ(s.update(conv("x", 3), {}, false), std::nullopt);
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
            // rowAt gives null for the banner row, so the list of ids names it "<banner>".
            out.append(r ? r->conversation.chatId : QStringLiteral("<banner>"));
        }
        return out;
    }
    ConversationListModel model;
};

TEST_F(ModelDiffTest, ReloadMovesInsertsAndRemovesWithoutReset) {
    model.apply(rows({conv("a", 3), conv("b", 2), conv("c", 1)}), false);
    // A persistent index on c, at row 2 now, checks that the reload moves the row instead of
    // rebuilding it.
    const QPersistentModelIndex c(model.index(2));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    Conversation newer = conv("c", 9);
    newer.lastMessage = QStringLiteral("hi");
    // c moves to the top with new contents, d is inserted, b is removed and a moves down.
    model.apply(rows({newer, conv("d", 5), conv("a", 3)}), false);

    EXPECT_EQ(ids(), (QStringList{"c", "d", "a"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(c.row(), 0) << "the moved row keeps its identity";
    EXPECT_EQ(model.rowAt(0)->conversation.lastMessage, QStringLiteral("hi"));
    // c's changed last message has to reach the view through dataChanged.
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ModelDiffTest, BannerRowComesAndGoesAtTheTop) {
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    // Turning the banner on inserts one row at the top and leaves a and b after it.
    model.apply(rows({conv("a", 2), conv("b", 1)}), true);
    EXPECT_EQ(ids(), (QStringList{"<banner>", "a", "b"}));
    model.apply(rows({conv("b", 3)}), false);
    EXPECT_EQ(ids(), (QStringList{"b"}));
}

TEST_F(ModelDiffTest, UnchangedReloadSignalsNothing) {
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    QSignalSpy any(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // An identical list must emit neither dataChanged nor rowsMoved.
    model.apply(rows({conv("a", 2), conv("b", 1)}), false);
    EXPECT_EQ(any.count(), 0);
    EXPECT_EQ(moved.count(), 0);
}

}  // namespace
