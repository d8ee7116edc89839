/*
 * Drives the message search page inside a shell window fixture with a manual clock. The tests
 * check that typing is debounced into one storage.searchMessages call, and that blank text or the
 * clear button empties the results without a call. They also check that opening a hit hands the
 * chat's type, id, title, sender and client message id to the chat-page factory. Each test seeds
 * the fake core's conversations and search hits, then counts the core's recorded sync calls.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "pages/shell/message_search_page.h"
#include "shell_window.h"
#include "ui/filled_text_field.h"
#include "ui/manual_clock.h"

using testing_support::drainEvents;

namespace {

// Builds a search hit whose client message id comes from the chat id, so chat "g1" gives "cm-g1",
// which the open test expects back; sender and timestamp are fixed so only chat, content and type
// vary.
Message hit(const QString& chatId, const QString& content, const QString& type = QStringLiteral("P")) {
    Message m;
    m.chatId = chatId;
    m.chatType = type;
    m.senderId = QStringLiteral("u-sender");
    m.clientMessageId = QStringLiteral("cm-") + chatId;
    m.content = content;
    m.contentType = QStringLiteral("text");
    m.timestamp = 1700000000000;
    return m;
}

class MessageSearchPageTest : public ::testing::Test, public ShellWindowFixture {
protected:
    void SetUp() override {
        page = new MessageSearchPage();
        navigator->push(page);
        show(600, 800);
    }
    // Counts the fake core's recorded storage.searchMessages calls; the first test clears
    // syncCalls first so only the typed searches count.
    int searches() const { return core->syncCount(QStringLiteral("storage.searchMessages")); }
    // Lets the tests move the page's debounce timer by exact milliseconds instead of waiting in
    // real time.
    ManualClock clock;
    MessageSearchPage* page = nullptr;
};

TEST_F(MessageSearchPageTest, TypingQuicklyRunsOneSearchForTheWholeWord) {
    core->conversations = {makeConversation("p1", "Pat", 1)};
    core->searchHits = {hit("p1", R"({"text":"Hello there"})"),
                        hit("zzzzzzzzzzzzzzzzzzzzzzzzzz", "hello again")};
    core->syncCalls.clear();
    QTest::keyClicks(page->field(), QStringLiteral("hel"));
    // At 299 ms after the last key nothing has run, and the search fires at exactly 300 ms; until
    // the first answer the body stays "none" instead of showing the no-result view.
    clock.advance(299);
    EXPECT_EQ(searches(), 0);
    EXPECT_EQ(page->bodyState(), QStringLiteral("none")) << "no earlier hits: the no-result view waits";
    clock.advance(1);
    ASSERT_EQ(searches(), 1);
    EXPECT_EQ(core->syncCalls.first().method, QStringLiteral("storage.searchMessages"));
    // The query sends the whole typed word with a first page of 100 from offset 0.
    EXPECT_EQ(core->syncCalls.first().body(),
              (QJsonObject{{"keyword", "hel"}, {"limit", 100}, {"offset", 0}}));
    EXPECT_EQ(page->bodyState(), QStringLiteral("results"));
    EXPECT_EQ(page->headerText(), QStringLiteral("2 matches"));
    EXPECT_EQ(page->_chatName(page->results()[0]), QStringLiteral("Pat"));
    // This hit's chat has no conversation, so it is labelled by its id, shortened to seven
    // characters at each end around "...".
    EXPECT_EQ(page->_chatName(page->results()[1]), QStringLiteral("zzzzzzz...zzzzzzz"));
    // The names are read once per page.
    QTest::keyClicks(page->field(), QStringLiteral("l"));
    clock.advance(300);
    EXPECT_EQ(searches(), 2);
    EXPECT_EQ(core->syncCount(QStringLiteral("storage.getConversations")), 1);
}

TEST_F(MessageSearchPageTest, SpacesOnlyAndTheClearButtonEmptyTheResultsWithoutACall) {
    core->searchHits = {hit("p1", "hello")};
    QTest::keyClicks(page->field(), QStringLiteral("hello"));
    clock.advance(300);
    ASSERT_EQ(page->results().size(), 1);
    // Whitespace-only text empties the results at once, without advancing the clock, and shows the
    // "empty" state.
    page->field()->setText(QStringLiteral("   "));
    EXPECT_TRUE(page->results().isEmpty());
    EXPECT_EQ(page->bodyState(), QStringLiteral("empty"));
    page->field()->setText(QStringLiteral("hello"));
    clock.advance(300);
    ASSERT_EQ(searches(), 2);
    auto* clear = page->findChild<QAbstractButton*>(QStringLiteral("searchClear"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    // A full second after the clear button the count is still 2, so clearing does not schedule a
    // search of its own.
    clock.advance(1000);
    EXPECT_EQ(page->field()->text(), QString());
    EXPECT_TRUE(page->results().isEmpty());
    EXPECT_EQ(searches(), 2);
}

TEST_F(MessageSearchPageTest, OpeningAHitJumpsToThatMessage) {
    QStringList opened;
    ShellServices::current().chatPage = [&](const QString& type, const QString& id, const QString& title,
                                            const QString& sender, const QString& cmid) -> QWidget* {
        opened.append(type + "|" + id + "|" + title + "|" + sender + "|" + cmid);
        return new QWidget();
    };
    core->conversations = {makeConversation("g1", "Team", 1, 0, "G")};
    core->searchHits = {hit("g1", "hello", "G")};
    QTest::keyClicks(page->field(), QStringLiteral("he"));
    clock.advance(300);
    ASSERT_EQ(page->results().size(), 1);
    // For a group hit the factory gets type G, the conversation's title and the hit's sender and
    // client message id; pending events are processed before the recorded call is checked.
    page->_openResult(page->results().first());
    drainEvents();
    EXPECT_EQ(opened, (QStringList{"G|g1|Team|u-sender|cm-g1"}));
}

}  // namespace
