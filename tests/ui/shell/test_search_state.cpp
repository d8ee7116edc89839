/*
 * Tests the two search helpers apart from any page. SnippetHighlighter turns message content into
 * snippet text and splits it into marked and plain spans. SearchDebouncer turns text changes into
 * one delayed, trimmed search request or an immediate clear. The debouncer tests watch its two
 * signals with spies while a manual clock moves time.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "models/message.h"
#include "pages/shell/search_debouncer.h"
#include "pages/shell/snippet_highlighter.h"
#include "ui/manual_clock.h"

namespace {

using Span = SnippetHighlighter::Span;

// Matching ignores case, but each marked span keeps the snippet's own letters, so the second match
// stays "HELLO" although the query is "Hello".
TEST(SnippetHighlight, MarksEveryCaseInsensitiveMatchWithTheSnippetsOwnLetters) {
    EXPECT_EQ(SnippetHighlighter::spans(QStringLiteral("hello and HELLO!"), QStringLiteral("Hello")),
              (QList<Span>{{"hello", true}, {" and ", false}, {"HELLO", true}, {"!", false}}));
}

TEST(SnippetHighlight, MatchesDoNotOverlapAndEdgesStayPlain) {
    // In "aaa" the scan resumes after the first match, so one "aa" is marked and the last "a"
    // stays plain; no match gives one plain span and empty text gives no spans.
    EXPECT_EQ(SnippetHighlighter::spans(QStringLiteral("aaa"), QStringLiteral("aa")),
              (QList<Span>{{"aa", true}, {"a", false}}));
    EXPECT_EQ(SnippetHighlighter::spans(QStringLiteral("no hit"), QStringLiteral("x")),
              (QList<Span>{{"no hit", false}}));
    EXPECT_TRUE(SnippetHighlighter::spans(QString(), QStringLiteral("x")).isEmpty());
}

TEST(SnippetHighlight, LetterThatGrowsWhenLowerCasedStillMarksTheRightPiece) {
    // "İ" lower-cases to two code units; the marked piece must still be the match itself.
    const auto spans = SnippetHighlighter::spans(QStringLiteral("İstanbul kebab"), QStringLiteral("kebab"));
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[1], (Span{"kebab", true}));
}

TEST(SnippetText, TextOfJsonContentElseRawContent) {
    struct Case {
        QString content;
        QString snippet;
    };
    // Only a JSON object with a string text field yields that text, even when it is empty; a
    // numeric text, an array or plain words fall back to the raw content.
    const Case cases[] = {{R"({"text":"hi there"})", "hi there"},
                          {R"({"text":"","image":{}})", ""},
                          {"plain words", "plain words"},
                          {R"({"text":5})", R"({"text":5})"},
                          {R"(["text"])", R"(["text"])"}};
    for (const Case& c : cases) {
        Message m;
        m.content = c.content;
        EXPECT_EQ(SnippetHighlighter::snippetOf(m), c.snippet) << c.content.toStdString();
    }
}

class DebounceTest : public ::testing::Test {
protected:
    ManualClock clock;
    SearchDebouncer debouncer;
    QSignalSpy searches{&debouncer, &SearchDebouncer::searchRequested};
    QSignalSpy clears{&debouncer, &SearchDebouncer::cleared};
};

TEST_F(DebounceTest, QuickTypingRunsOneSearchAfterTheLastKey) {
    debouncer.textChanged(QStringLiteral("h"));
    clock.advance(100);
    debouncer.textChanged(QStringLiteral("he"));
    clock.advance(100);
    debouncer.textChanged(QStringLiteral(" hey "));
    // Each change restarts the 300 ms wait, so the single search fires 300 ms after " hey " with
    // its trimmed text, and no later search follows.
    clock.advance(299);
    EXPECT_EQ(searches.count(), 0);
    clock.advance(1);
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.first().first().toString(), QStringLiteral("hey"));
    clock.advance(1000);
    EXPECT_EQ(searches.count(), 1);
}

TEST_F(DebounceTest, BlankQueryClearsAtOnceAndCancelsThePendingSearch) {
    debouncer.textChanged(QStringLiteral("abc"));
    // Blank text clears at once and cancels the pending "abc" search, so advancing the clock runs
    // nothing.
    debouncer.textChanged(QStringLiteral("   "));
    EXPECT_EQ(clears.count(), 1);
    clock.advance(1000);
    EXPECT_EQ(searches.count(), 0);
}

}  // namespace
