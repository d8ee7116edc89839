#include <gtest/gtest.h>

#include <QJsonDocument>

#include "chat_fake_core.h"
#include "pages/chat/chat_timeline.h"
#include "pages/chat/composer_state.h"
#include "pages/chat/slow_mode_gate.h"

namespace {

Message msg(const QString& cmid, qint64 ts, const QString& status = QStringLiteral("sent"),
            const QString& chat = QStringLiteral("c"), const QString& sender = QStringLiteral("peer")) {
    Message m = makeMessage(chat, sender, cmid, ts);
    m.status = status;
    return m;
}

// `m` as the store numbered its row.
Message storedAt(Message m, qint64 row) {
    m.id = row;
    return m;
}

QStringList ids(const ChatTimeline& t) {
    QStringList out;
    for (const Message& m : t.messages()) {
        out.append(m.clientMessageId);
    }
    return out;
}

// A loaded window of c(30) b(20) a(10), newest first.
ChatTimeline loaded(bool group, bool hasMore = true) {
    ChatTimeline t(group);
    t.applyFirstPage({msg("c", 30), msg("b", 20, "recalled"), msg("a", 10)});
    t.hasMore = hasMore;
    return t;
}

}  // namespace

// --- the merge of pushed messages -----------------------------------------------------------------

struct MergeCase {
    const char* name;
    bool group;
    bool historical;
    bool hasMore;
    QList<Message> pushed;
    QStringList expectedIds;
    QString expectedStatusOfB;
    int counted;
};

class TimelineMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TimelineMerge, Table) {
    const MergeCase& c = GetParam();
    ChatTimeline t = loaded(c.group, c.hasMore);
    t.isHistoricalView = c.historical;
    t.mergePushed(c.pushed, QStringLiteral("c"));
    EXPECT_EQ(ids(t), c.expectedIds) << c.name;
    EXPECT_EQ(t.find("peer", "b")->status, c.expectedStatusOfB) << c.name;
    EXPECT_EQ(t.newMessageCount, c.counted) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineMerge,
    ::testing::Values(
        // A pushed copy replaces the loaded one in place.
        MergeCase{"replace", false, false, true, {msg("c", 30, "read")}, {"c", "b", "a"}, "recalled", 0},
        // A loaded recalled (burned, deleted) copy stays.
        MergeCase{
            "keep recalled", false, false, true, {msg("b", 20, "sent")}, {"c", "b", "a"}, "recalled", 0},
        // New messages sorted oldest first, each inserted at 0: timestamps 33, 31, 32 end as 33, 32, 31.
        MergeCase{"insert sorted",
                  false,
                  false,
                  true,
                  {msg("z3", 33), msg("z1", 31), msg("z2", 32)},
                  {"z3", "z2", "z1", "c", "b", "a"},
                  "recalled",
                  0},
        // Another chat's message is ignored.
        MergeCase{"other chat",
                  false,
                  false,
                  true,
                  {msg("x", 40, "sent", "other")},
                  {"c", "b", "a"},
                  "recalled",
                  0},
        // The same new message twice in one push is one row.
        MergeCase{"duplicate",
                  false,
                  false,
                  true,
                  {msg("d", 40), msg("d", 40, "read")},
                  {"d", "c", "b", "a"},
                  "recalled",
                  0},
        // Older than the window: a group drops it.
        MergeCase{"group older", true, false, false, {msg("old", 5)}, {"c", "b", "a"}, "recalled", 0},
        // A private chat shows one that was stored after the loaded rows (it just arrived) at the
        // bottom, whether or not older messages remain to page in ...
        MergeCase{"private older, arrived, more",
                  false,
                  false,
                  true,
                  {storedAt(msg("old", 5), 7)},
                  {"old", "c", "b", "a"},
                  "recalled",
                  0},
        MergeCase{"private older, arrived, all",
                  false,
                  false,
                  false,
                  {storedAt(msg("old", 5), 7)},
                  {"old", "c", "b", "a"},
                  "recalled",
                  0},
        // ... and a group drops it all the same.
        MergeCase{"group older, arrived",
                  true,
                  false,
                  true,
                  {storedAt(msg("old", 5), 7)},
                  {"c", "b", "a"},
                  "recalled",
                  0},
        // An update of a message stored before the loaded rows is not put at the bottom.
        MergeCase{
            "private older, update", false, false, true, {msg("old", 5)}, {"c", "b", "a"}, "recalled", 0},
        // The historical view counts new messages and leaves the window alone.
        MergeCase{"historical",
                  false,
                  true,
                  true,
                  {msg("n1", 40), msg("n2", 41), msg("c", 30, "read")},
                  {"c", "b", "a"},
                  "recalled",
                  2}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

TEST(TimelineMergeResult, ReportsReplacedIndexesAfterTheInsertedRows) {
    ChatTimeline t = loaded(false);
    const auto r = t.mergePushed({msg("n", 40), msg("a", 10, "read")}, "c");
    EXPECT_EQ(r.inserted, 1);
    EXPECT_EQ(r.replaced, QList<int>{3});
    EXPECT_EQ(t.messages()[3].status, "read");
    EXPECT_TRUE(r.collected());
    const auto none = t.mergePushed({msg("a", 10, "delivered")}, "c");
    EXPECT_FALSE(none.collected());
}

// --- paging ----------------------------------------------------------------------------------------

TEST(TimelinePaging, FirstAndOlderPageSizesDecideTheEnd) {
    ChatTimeline g(true);
    g.applyFirstPage(makeHistory("c", "p", 49, "G"));
    EXPECT_FALSE(g.hasMore);
    EXPECT_TRUE(g.olderPageTried);
    EXPECT_TRUE(g.groupShowsFooter());
    EXPECT_EQ(g.footer(), ChatTimeline::Footer::noMore);

    ChatTimeline p(false);
    p.applyFirstPage(makeHistory("c", "p", 50));
    EXPECT_TRUE(p.hasMore);
    p.applyOlderPage(makeHistory("c", "p", 30));
    EXPECT_TRUE(p.hasMore);
    p.applyOlderPage(makeHistory("c", "p", 29));
    EXPECT_FALSE(p.hasMore);
    EXPECT_EQ(p.count(), 109);

    ChatTimeline small(true);
    small.applyFirstPage(makeHistory("c", "p", 11, "G"));
    EXPECT_FALSE(small.groupShowsFooter());
    small.isLoadingOlder = true;
    EXPECT_TRUE(small.groupShowsFooter());
    EXPECT_EQ(small.footer(), ChatTimeline::Footer::spinner);
}

TEST(TimelinePaging, OlderThresholdOnSyntheticPositions) {
    ChatTimeline t(false);
    t.applyFirstPage(makeHistory("c", "p", 50));
    // Index 46 is visible: 46 < 50 - 3.
    EXPECT_FALSE(t.shouldLoadOlder({{40, 0.0, 0.2}, {46, 0.8, 0.99}}));
    EXPECT_TRUE(t.shouldLoadOlder({{40, 0.0, 0.2}, {47, 0.8, 0.99}}));
    // A row whose trailing edge is at 0 or below is not visible.
    EXPECT_FALSE(t.shouldLoadOlder({{40, 0.0, 0.2}, {49, -0.3, 0.0}}));
    t.isLoading = true;
    EXPECT_FALSE(t.shouldLoadOlder({{47, 0.8, 0.99}}));
    t.isLoading = false;
    t.isLoadingOlder = true;
    EXPECT_FALSE(t.shouldLoadOlder({{47, 0.8, 0.99}}));
    t.isLoadingOlder = false;
    t.hasMore = false;
    EXPECT_FALSE(t.shouldLoadOlder({{47, 0.8, 0.99}}));
    EXPECT_FALSE(t.shouldLoadOlder({}));
}

TEST(TimelinePaging, NewerThresholdOnlyInTheHistoricalViewAfterItWasEnabled) {
    ChatTimeline t(false);
    t.applyContext(makeHistory("c", "p", 51), "p", "m000026");
    const QList<ItemPosition> nearNewest{{2, 0.0, 0.1}, {3, 0.1, 0.3}};
    EXPECT_FALSE(t.shouldLoadNewer(nearNewest));  // newer paging is off until enabled
    t.hasMoreNewer = true;
    EXPECT_TRUE(t.shouldLoadNewer(nearNewest));
    EXPECT_FALSE(t.shouldLoadNewer({{3, 0.0, 0.2}, {4, 0.2, 0.5}}));
    // A row whose leading edge is at the top (1) does not count.
    EXPECT_FALSE(t.shouldLoadNewer({{0, 1.0, 1.2}, {3, 0.0, 0.5}}));
    t.isLoadingNewer = true;
    EXPECT_FALSE(t.shouldLoadNewer(nearNewest));
}

TEST(TimelinePaging, NewerPagesGoToTheFrontUntilTheNewestEnd) {
    ChatTimeline t(false);
    QList<Message> all = makeHistory("c", "p", 100);
    t.applyContext(all.mid(40, 51), "p", all[65].clientMessageId);
    EXPECT_FALSE(t.applyNewerPage(all.mid(10, 30)));
    EXPECT_EQ(t.messages().first().clientMessageId, all[10].clientMessageId);
    EXPECT_TRUE(t.applyNewerPage(all.mid(0, 10)));
    EXPECT_TRUE(t.applyNewerPage({}));
}

TEST(TimelineContext, OlderEndDecidedByTheOlderHalf) {
    const QList<Message> all = makeHistory("c", "p", 100);
    struct Case {
        int from, size, target;
        bool hasMore;
    } cases[] = {
        {0, 51, 25, true},    // 25 older than the target: more may exist
        {0, 26, 0, true},     // newest message as target: a short window, yet the older half is full
        {70, 30, 75, false},  // the target near the oldest end: 24 older, nothing more
        {75, 25, 99, false},  // the oldest message itself
    };
    for (const Case& c : cases) {
        ChatTimeline t(false);
        ASSERT_TRUE(t.applyContext(all.mid(c.from, c.size), "p", all[c.target].clientMessageId));
        EXPECT_EQ(t.hasMore, c.hasMore) << c.from << " " << c.target;
        EXPECT_TRUE(t.isHistoricalView);
        EXPECT_FALSE(t.hasMoreNewer);
    }
    ChatTimeline empty(false);
    empty.applyFirstPage(all.mid(0, 50));
    EXPECT_FALSE(empty.applyContext({}, "p", "x"));
    EXPECT_FALSE(empty.isHistoricalView);
    EXPECT_EQ(empty.count(), 50);
}

TEST(TimelineCursor, CarriesTheSender) {
    ChatTimeline t(false);
    t.applyFirstPage({msg("c", 30, "sent", "c", "me"), msg("a", 10, "sent", "c", "peer")});
    EXPECT_EQ(t.oldestCursor()->senderId, "peer");
    EXPECT_EQ(t.oldestCursor()->timestamp, 10);
    EXPECT_EQ(t.newestCursor()->senderId, "me");
}

// --- slow mode -------------------------------------------------------------------------------------

TEST(SlowMode, Arithmetic) {
    EXPECT_EQ(SlowModeGate::remainingSeconds(30, 1000, 1010), 20);
    EXPECT_NEAR(SlowModeGate::ringProgress(30, 20), 1.0 / 3, 1e-9);
    EXPECT_EQ(SlowModeGate::remainingSeconds(30, 1000, 1030), 0);
    EXPECT_EQ(SlowModeGate::remainingSeconds(0, 1000, 1001), 0);
    EXPECT_EQ(SlowModeGate::remainingSeconds(30, 0, 1000), 0);
    // A last send 50 s in the future (the clock went back) holds for 30 + 50.
    EXPECT_EQ(SlowModeGate::remainingSeconds(30, 1050, 1000), 80);
    EXPECT_TRUE(SlowModeGate::isHeldBack(30, 20, false));
    EXPECT_FALSE(SlowModeGate::isHeldBack(30, 20, true));
    EXPECT_FALSE(SlowModeGate::isHeldBack(0, 20, false));
    EXPECT_TRUE(SlowModeGate::isOwnerOrAdminRole("owner"));
    EXPECT_TRUE(SlowModeGate::isOwnerOrAdminRole("admin"));
    EXPECT_FALSE(SlowModeGate::isOwnerOrAdminRole("member"));
    EXPECT_EQ(SlowModeGate::tooltipText(120), "Slow Mode 1 message every 2 minutes");
    EXPECT_EQ(SlowModeGate::tooltipText(30), "Slow Mode 1 message every 30 seconds");
}

// --- the composer ----------------------------------------------------------------------------------

TEST(Composer, ReplySnippets) {
    Message text = msg("t", 1);
    text.content = QString(120, QLatin1Char('x'));
    EXPECT_EQ(ComposerState::replySnippet(text), QString(50, QLatin1Char('x')) + "...");
    // A cut never leaves half a surrogate pair.
    text.content = QString(49, QLatin1Char('x')) + QString::fromUtf8("😀😀");
    EXPECT_EQ(ComposerState::replySnippet(text), QString(49, QLatin1Char('x')) + "...");
    Message picture = msg("p", 1);
    picture.contentType = "image";
    EXPECT_EQ(ComposerState::replySnippet(picture), QString::fromUtf8("📷 Photo"));
    Message file = msg("f", 1);
    file.contentType = "file";
    file.content = R"({"text":"report.pdf"})";
    EXPECT_EQ(ComposerState::replySnippet(file), "report.pdf");
}

TEST(Composer, SendBodies) {
    const LinkPreview preview{"https://example.test/a", "A", "about a", "", ""};
    struct Case {
        const char* name;
        bool reply;
        QString quote;
        QString text;
        bool previewShown;
        bool expectPreview;
    } cases[] = {
        {"plain", false, "", "hello", false, false},
        {"reply", true, "", "yes", false, false},
        {"reply with quote", true, "part", "yes", false, false},
        {"preview kept", false, "", "see https://example.test/a now", true, true},
        {"preview dropped", false, "", "the address is gone", true, false},
    };
    for (const Case& c : cases) {
        ComposerState s;
        Message target = msg("t1", 5, "sent", "c", "peer");
        target.content = "the original words";
        if (c.reply) {
            s.setReply(target, c.quote);
        }
        if (c.previewShown) {
            const auto step = s.onTextChanged("see https://example.test/a", true);
            ASSERT_TRUE(s.beginFetch(step.generation, *step.fetchUrl));
            ASSERT_TRUE(s.acceptPreview("https://example.test/a", preview, "see https://example.test/a"));
        }
        const auto m = s.beginSend("c", "P", c.text, "Peer Name");
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->text, c.text);
        EXPECT_EQ(m->chatType, "P");
        EXPECT_EQ(m->linkPreview.has_value(), c.expectPreview) << c.name;
        EXPECT_FALSE(s.showsPreview()) << c.name;
        EXPECT_TRUE(s.lastPreviewUrl().isEmpty());
        ASSERT_EQ(m->replyMetadata.has_value(), c.reply) << c.name;
        if (c.reply) {
            const QJsonObject reply = m->replyMetadata->value("reply_metadata").toObject();
            EXPECT_EQ(reply.value("reply_to_sender_id").toString(), "peer");
            EXPECT_EQ(reply.value("reply_to_client_message_id").toString(), "t1");
            EXPECT_EQ(reply.value("reply_to_sender_name").toString(), "Peer Name");
            EXPECT_EQ(reply.value("reply_to_content_snippet").toString(), "the original words");
            EXPECT_EQ(reply.value("reply_quote_text").toString(), c.quote);
        }
        // One send at a time.
        EXPECT_FALSE(s.beginSend("c", "P", "again", ""));
        s.endSend();
        EXPECT_TRUE(s.beginSend("c", "P", "again", ""));
    }
}

// Typing on after a link while its preview is being fetched fetches it once; a fetch that failed may
// be tried again by the next change.
TEST(Composer, ALinkIsFetchedOnceWhileItsFetchRuns) {
    ComposerState s;
    const auto first = s.onTextChanged("see https://a.test", true);
    ASSERT_TRUE(first.fetchUrl);
    ASSERT_TRUE(s.beginFetch(first.generation, *first.fetchUrl));
    EXPECT_FALSE(s.onTextChanged("see https://a.test ", true).fetchUrl) << "fetched a second time";
    EXPECT_FALSE(s.onTextChanged("see https://a.test now", true).fetchUrl);
    EXPECT_TRUE(s.onTextChanged("see https://b.test now", true).fetchUrl) << "another address fetches";
    EXPECT_FALSE(s.finishFetch("https://a.test", std::nullopt, "see https://a.test now"));
    const auto again = s.onTextChanged("see https://a.test now!", true);
    ASSERT_TRUE(again.fetchUrl) << "a failed fetch is tried again";
    ASSERT_TRUE(s.beginFetch(again.generation, *again.fetchUrl));
    EXPECT_TRUE(s.finishFetch("https://a.test", LinkPreview{"https://a.test", "A", "", "", ""},
                              "see https://a.test now!"));
    EXPECT_TRUE(s.showsPreview());
}

TEST(Composer, LinkPreviewDebounceAndStaleReplies) {
    ComposerState s;
    EXPECT_FALSE(s.onTextChanged("https://a.test", false).fetchUrl);  // previews off
    auto first = s.onTextChanged("https://a.test", true);
    auto second = s.onTextChanged("https://a.test x", true);
    EXPECT_FALSE(s.beginFetch(first.generation, *first.fetchUrl));  // overtaken by the next keystroke
    ASSERT_TRUE(s.beginFetch(second.generation, *second.fetchUrl));
    // The address was edited away while the fetch ran: the reply is dropped.
    EXPECT_FALSE(s.acceptPreview("https://a.test", {"https://a.test", "A", "", "", ""}, "no address now"));
    EXPECT_FALSE(s.showsPreview());
    EXPECT_TRUE(s.acceptPreview("https://a.test", {"https://a.test", "A", "", "", ""}, "https://a.test x"));
    EXPECT_TRUE(s.showsPreview());
    // More typing with the same first address fetches nothing while the card is shown.
    EXPECT_FALSE(s.onTextChanged("https://a.test xy", true).fetchUrl);
    // Closed: it stays closed for that address, a new address fetches again.
    s.dismissPreview();
    EXPECT_FALSE(s.onTextChanged("https://a.test xyz", true).fetchUrl);
    EXPECT_EQ(*s.onTextChanged("https://b.test", true).fetchUrl, "https://b.test");
    EXPECT_EQ(ComposerState::extractFirstUrl("go HTTPS://x.test/[y] now"), "HTTPS://x.test/");
}
