/*
 * Tests how a top-news item is read from JSON, whether it is shown to this client, how long a
 * closed item stays hidden, and which localized title and link it offers. Every test builds the
 * item through the news helper, so type errors surface as exceptions from fromJson. The match
 * table always asks about platform macos and varies only the client version.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "case_name.h"
#include "services/top_news.h"

namespace {

// Hands the parsed top-level object to fromJson; text that fails to parse gives an empty
// QJsonObject, which reads as all defaults.
TopNews news(const char* json) {
    return TopNews::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

// One match row: the item's JSON, the client version, and whether the item should show.
struct MatchCase {
    const char* name;
    const char* json;
    const char* client;
    bool shown;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class TopNewsMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TopNewsMatch, ShowsOnlyForThisPlatformAndVersion) {
    const MatchCase& c = GetParam();
    // The platform is fixed to macos. The rows show that a listed macos-arm64 matches it while
    // macosx does not, so a longer entry needs a dash after macos.
    EXPECT_EQ(news(c.json).matchesClient(QString::fromLatin1(c.client), QStringLiteral("macos")), c.shown)
        << c.name;
}

// An include list, when present, decides on its own: it overrides a min bound, and it hides the
// item when the client is not listed. Bounds compare after padding the shorter version with zeros,
// so 1.4 equals 1.4.0. An unreadable bound is skipped. No platforms means never shown. Numeric
// include entries become text, with 1.4 staying 1.4 and 2 matching client 2.
INSTANTIATE_TEST_SUITE_P(
    Table, TopNewsMatch,
    ::testing::Values(
        MatchCase{"below min", R"({"platforms":["ios","macos-arm64"],"minVersion":"1.5"})", "1.4.0", false},
        MatchCase{"include list wins over bounds",
                  R"({"platforms":["ios","macos-arm64"],"minVersion":"1.5","includeVersions":["1.4.0"]})",
                  "1.4.0", true},
        MatchCase{"include list without us", R"({"platforms":["macos"],"includeVersions":["1.4.1"]})",
                  "1.4.0", false},
        MatchCase{"min equal after padding", R"({"platforms":["macos"],"minVersion":"1.4"})", "1.4.0", true},
        MatchCase{"above max", R"({"platforms":["macos"],"maxVersion":"1.3.9"})", "1.4.0", false},
        MatchCase{"unreadable bound ignored", R"({"platforms":["macos"],"minVersion":"1.x"})", "1.4.0", true},
        MatchCase{"prefix without dash", R"({"platforms":["macosx"]})", "1.4.0", false},
        MatchCase{"no platforms", R"({"messages":{"en":"hi"}})", "1.4.0", false},
        MatchCase{"numbers become text", R"({"platforms":["macos"],"includeVersions":[2]})", "2", true},
        MatchCase{"a fraction in its shortest form", R"({"platforms":["macos"],"includeVersions":[1.4]})",
                  "1.4", true}),
    CaseName());

// An empty object gives closeDays 3, no urls and an empty key. Each bad input has one field of the
// wrong JSON type; closeDays must be a whole number, so 1.5 throws just as "3" does.
TEST(TopNewsReader, DefaultsAndWrongTypes) {
    const TopNews n = news("{}");
    EXPECT_EQ(n.closeDays, 3);
    EXPECT_FALSE(n.urls.has_value());
    EXPECT_TRUE(n.key.isEmpty());
    EXPECT_EQ(n.hideSeconds(), 3 * 86'400);

    for (const char* bad : {R"({"messages":{"en":1}})", R"({"urls":[]})", R"({"closeDays":"3"})",
                            R"({"closeDays":1.5})", R"({"priority":"high"})", R"({"startTime":5})",
                            R"({"platforms":"macos"})", R"({"minVersion":1})"}) {
        EXPECT_THROW(news(bad), std::runtime_error) << bad;
    }
    // Nulls for messages and urls read as absent. A numeric priority is accepted, and so is a text
    // startTime of any content.
    EXPECT_NO_THROW(news(R"({"messages":null,"urls":null,"priority":2,"startTime":"x"})"));
}

// hideSeconds is closeDays times 86,400, except that zero or a negative count is treated as one
// day: 0 and -4 both give 86,400, while 7 gives 604,800.
TEST(TopNewsReader, NonPositiveCloseDaysHideForOneDay) {
    EXPECT_EQ(news(R"({"closeDays":0})").hideSeconds(), 86'400);
    EXPECT_EQ(news(R"({"closeDays":-4})").hideSeconds(), 86'400);
    EXPECT_EQ(news(R"({"closeDays":7})").hideSeconds(), 7 * 86'400);
}

// For zh_TW the lookup tries the exact locale, then the language part zh, then en, then the first
// entry, so ko gets Hello and en with only ja gets the ja text. An empty entry at a matching
// locale is returned as is rather than skipped, and an item with no messages gives an empty title.
TEST(TopNewsText, TitleFallsBackFromLocaleToLanguageToEnglishToFirst) {
    const TopNews n = news(R"({"messages":{"en":"Hello","zh":"你好"}})");
    EXPECT_EQ(n.localizedTitle(QStringLiteral("zh_TW")), QStringLiteral("你好"));
    EXPECT_EQ(n.localizedTitle(QStringLiteral("ko")), QStringLiteral("Hello"));
    EXPECT_EQ(news(R"({"messages":{"ja":"こんにちは"}})").localizedTitle(QStringLiteral("en")),
              QStringLiteral("こんにちは"));
    EXPECT_EQ(news(R"({"messages":{"en":"x","es":""}})").localizedTitle(QStringLiteral("es")), QString());
    EXPECT_EQ(news("{}").localizedTitle(QStringLiteral("en")), QString());
}

// Unlike titles, URLs skip empty entries: zh_TW is empty, so zh is used, and ja falls back to en.
// When every entry is empty the result is present but empty, while an empty or absent urls map
// gives no value at all.
TEST(TopNewsText, UrlSkipsEmptyValues) {
    const TopNews n = news(R"({"urls":{"zh_TW":"","zh":"https://z.test","en":"https://e.test"}})");
    EXPECT_EQ(n.localizedUrl(QStringLiteral("zh_TW")), QStringLiteral("https://z.test"));
    EXPECT_EQ(n.localizedUrl(QStringLiteral("ja")), QStringLiteral("https://e.test"));
    EXPECT_EQ(news(R"({"urls":{"ja":"https://j.test"}})").localizedUrl(QStringLiteral("en")),
              QStringLiteral("https://j.test"));
    EXPECT_EQ(news(R"({"urls":{"en":"","zh":""}})").localizedUrl(QStringLiteral("en")), QString());
    EXPECT_FALSE(news(R"({"urls":{}})").localizedUrl(QStringLiteral("en")).has_value());
    EXPECT_FALSE(news("{}").localizedUrl(QStringLiteral("en")).has_value());
}

}  // namespace
