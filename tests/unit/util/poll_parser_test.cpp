/*
 * Tests parsePoll and its helpers, which turn pasted text into a poll with a title, an optional
 * description and at least two options, or else into one of four errors. Text is split into blocks
 * at blank lines. The first block, with its leading hashes removed, is the title; the last block
 * gives the options, each with one label or bullet stripped; any blocks in between form the
 * description. Error texts are looked up in the current localizations, so they follow a language
 * change made after the parse.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "qstring_printer.h"
#include "util/poll_parser.h"

namespace {

// Builds a QStringList from UTF-8 literals so expected options can be written inline.
QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}
}  // namespace

TEST(ParsePoll, ReadsTitleDescriptionAndOptions) {
    struct Case {
        const char* label;
        const char* text;
        const char* title;
        const char* description;
        QStringList options;
    };
    // "four blocks" shows the middle blocks joined by a blank line into the description. "a lone
    // dash is dropped" shows that an option line left empty after stripping is skipped rather than
    // failing. "many options" shows that labels of any length are removed.
    const Case cases[] = {
        {"heading, question, dashes", "# Lunch\n\nWhere shall we go?\n\n- Noodles\n- Pizza", "Lunch",
         "Where shall we go?", list({"Noodles", "Pizza"})},
        {"three hashes, no description", "### Title\n\nA\nB", "Title", "", list({"A", "B"})},
        {"four blocks", "T\n\nfirst\n\nsecond\nline\n\n1. x\n2. y", "T", "first\n\nsecond\nline",
         list({"x", "y"})},
        {"carriage returns", "T\r\n\r\nD\r\n\r\n* a\r\n* b\r\n", "T", "D", list({"a", "b"})},
        {"several blank lines and padding", "  \n\n T \n  \n\n \t\n a \n b \n\n", "T", "", list({"a", "b"})},
        {"multi-line title keeps its line feed", "Line one\nline two\n\na\nb", "Line one\nline two", "",
         list({"a", "b"})},
        {"a lone dash is dropped", "T\n\n-\na\nb", "T", "", list({"a", "b"})},
        {"many options", "T\n\nA) one\nB) two\nC) three\n10) ten", "T", "",
         list({"one", "two", "three", "ten"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PollParseResult result = parsePoll(QString::fromUtf8(c.text));
        // When a row does not parse, the error text is printed to show why.
        ASSERT_TRUE(result.poll.has_value()) << result.errorText().toStdString();
        EXPECT_FALSE(result.error.has_value());
        EXPECT_EQ(result.errorText(), QString());
        EXPECT_EQ(result.poll->title, QString::fromUtf8(c.title));
        EXPECT_EQ(result.poll->description, QString::fromUtf8(c.description));
        EXPECT_EQ(result.poll->options, c.options);
    }
}

// In English as written; in another language the catalogue's own text.
TEST(ParsePoll, FailsWithOneOfFourErrorsToldInTheLanguageInUse) {
    using Text = const QString& (AppLocalizations::*)() const;
    // translated points at the catalogue accessor for the error, so the expected Japanese text is
    // read from the catalogue itself.
    struct Case {
        const char* text;
        PollParseError error;
        const char* message;
        Text translated;
    };
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    // Whitespace alone counts as empty. "Title\n- a\n- b" has no blank line and so forms one
    // block. "###" and "# " leave an empty title once their hashes go. Bullets with nothing after
    // them are dropped before options are counted, so "-\n- a" has only one.
    for (const Case& c : {
             Case{"", PollParseError::emptyText, "empty text", &AppLocalizations::pollImportEmptyText},
             Case{" \n\t\r\n", PollParseError::emptyText, "empty text",
                  &AppLocalizations::pollImportEmptyText},
             Case{"Title\n- a\n- b", PollParseError::missingSeparator,
                  "need at least title and options separated by empty line",
                  &AppLocalizations::pollImportNeedsSeparator},
             Case{"###\n\na\nb", PollParseError::titleEmpty, "title is empty",
                  &AppLocalizations::pollImportTitleEmpty},
             Case{"# \n\na\nb", PollParseError::titleEmpty, "title is empty",
                  &AppLocalizations::pollImportTitleEmpty},
             Case{"T\n\nonly one", PollParseError::tooFewOptions, "need at least 2 options",
                  &AppLocalizations::pollImportTooFewOptions},
             Case{"T\n\n-\n- a", PollParseError::tooFewOptions, "need at least 2 options",
                  &AppLocalizations::pollImportTooFewOptions},
             Case{"T\n\n-\n•\n*", PollParseError::tooFewOptions, "need at least 2 options",
                  &AppLocalizations::pollImportTooFewOptions},
         }) {
        SCOPED_TRACE(c.text);
        const PollParseResult result = parsePoll(QString::fromUtf8(c.text));
        EXPECT_FALSE(result.poll.has_value());
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(*result.error, c.error);
        EXPECT_EQ(result.errorText(), QString::fromUtf8(c.message));
        EXPECT_EQ(pollParseErrorText(c.error), QString::fromUtf8(c.message));
        // errorText is read again from the same result after switching to Japanese, so the message
        // is looked up on each call rather than stored.
        setCurrentLocalizations(ja);
        EXPECT_EQ(result.errorText(), (ja.*c.translated)());
        EXPECT_NE(result.errorText(), QString::fromUtf8(c.message));
        // English is restored so the next row's English expectations hold.
        setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
    }
}

TEST(StripOptionPrefix, RemovesOneAsciiLabelOrBullet) {
    struct Case {
        const char* line;
        const char* stripped;
    };
    // At most one prefix is removed: a bullet, or one ASCII letter or a run of ASCII digits
    // followed by '.' or ')', with an optional space. "1.5 kg" loses "1." because a number and a
    // dot look like a label. "12 monkeys" and "2024" have neither mark and stay as they are. Two
    // letters, a leading bracket, non-ASCII letters and non-ASCII digits are not labels.
    for (const Case& c : {
             Case{"- a", "a"},
             Case{"* a", "a"},
             Case{"· a", "a"},
             Case{"• a", "a"},
             Case{"-a", "a"},
             Case{"- - a", "- a"},  // only one prefix
             Case{"-", ""},
             Case{"A. Yes", "Yes"},
             Case{"B) No", "No"},
             Case{"a)x", "x"},
             Case{"12) twelve", "twelve"},
             Case{"123.x", "x"},
             Case{"1.5 kg", "5 kg"},  // a leading decimal number is cut
             Case{"12 monkeys", "12 monkeys"},
             Case{"2024", "2024"},
             Case{"Ab. c", "Ab. c"},
             Case{"AB) c", "AB) c"},
             Case{"A", "A"},
             Case{"7", "7"},
             Case{"😀", "😀"},
             Case{"é. x", "é. x"},    // letters outside ASCII are not labels
             Case{"١. x", "١. x"},    // nor are other digits
             Case{"１) x", "１) x"},  // nor full-width ones
             Case{"(a) x", "(a) x"},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(stripOptionPrefix(QString::fromUtf8(c.line)), QString::fromUtf8(c.stripped));
    }
}

TEST(SplitBlocks, BlankLinesSeparateAndLinesAreTrimmed) {
    // Each line is trimmed, and lines holding only whitespace or "\r" are blank. Several blank
    // lines make one separator, and the lines within a block are joined with '\n'. Input with no
    // text gives an empty list.
    EXPECT_EQ(splitBlocks(QStringLiteral(" a \n b\n\n\n \r\nc\n")), list({"a\nb", "c"}));
    EXPECT_EQ(splitBlocks(QStringLiteral("\n\n")), QStringList());
    EXPECT_EQ(splitBlocks(QString()), QStringList());
}

TEST(StripLeadingHashes, DropsEveryLeadingHashThenTrims) {
    // Only the leading run of hashes goes, so "#1" inside the title stays. In "# # x" only the
    // first '#' is removed, because a space follows it. A line of nothing but hashes becomes
    // empty.
    EXPECT_EQ(stripLeadingHashes(QStringLiteral("## Title #1 ")), QStringLiteral("Title #1"));
    EXPECT_EQ(stripLeadingHashes(QStringLiteral("# # x")), QStringLiteral("# x"));
    EXPECT_EQ(stripLeadingHashes(QStringLiteral("####")), QString());
}
