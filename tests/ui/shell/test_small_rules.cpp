/*
 * Checks small standalone rules used by the shell: translating system-note previews, nickname
 * validation, client metadata for the user agent and JSON, connection status parsing into
 * tooltips, and avatar colour and initial. Each test calls a static helper or a plain object
 * directly, mostly by walking a table of cases with the expected result.
 */
#include <gtest/gtest.h>

#include "l10n/app_locale.h"
#include "l10n/app_localizations_delegate.h"
#include "pages/shell/client_meta.h"
#include "pages/shell/nickname_rule.h"
#include "pages/shell/system_preview.h"
#include "widgets/avatar_painter.h"
#include "widgets/connection_status_state.h"

namespace {

// A list preview that is a system note's English fallback reads in the language in use, its
// arguments in place; English, and anything that is not a whole note, stays as the core gave it.
TEST(SystemPreview, ANotesFallbackReadsInTheLanguageInUse) {
    struct Case {
        const char* locale;
        QString preview;
        QString shown;
    };
    // The " joined the group" case shows that a note whose name is empty still translates, its
    // leading space kept; a note inside a longer sentence is not a whole note and stays as given.
    const Case cases[] = {
        {"ko", "Robin created the group", QString::fromUtf8("Robin님이 그룹을 만들었습니다")},
        {"es", "Robin created the group", QString::fromUtf8("Robin creó el grupo")},
        {"es", "Ann changed the group name to Up the hill",
         QString::fromUtf8("Ann cambió el nombre del grupo a Up the hill")},
        {"es", "The other party is busy", QString::fromUtf8("La otra parte está ocupada")},
        {"es", " joined the group", QString::fromUtf8(" se unió al grupo")},
        {"en", "Robin created the group", "Robin created the group"},
        {"es", "I think Robin created the group, right?", "I think Robin created the group, right?"},
        {"es", "see you at nine", "see you at nine"},
        {"es", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.preview.toStdString());
        // Each case builds the localizations for its own locale tag, and the scoped trace names
        // the failing case.
        EXPECT_EQ(SystemPreview::inLanguage(c.preview,
                                            localizationsForLocale(AppLocale(QString::fromLatin1(c.locale)))),
                  c.shown);
    }
}

TEST(NicknameRule, TrimmedLengthInUtf16Units) {
    using P = NicknameRule::Problem;
    struct Case {
        QString raw;
        std::optional<P> problem;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    // Length is checked on trimmed text in UTF-16 units, with two to twenty allowed: "a" and 21
    // x's fail, and ten two-unit emoji (20 units) pass while twenty (40 units) fail.
    const Case cases[] = {{"", P::Empty},
                          {"   ", P::Empty},
                          {"a", P::Length},
                          {"  ab  ", std::nullopt},
                          {QString(20, 'x'), std::nullopt},
                          {QString(21, 'x'), P::Length},
                          {emoji.repeated(10), std::nullopt},
                          {emoji.repeated(20), P::Length}};
    for (const Case& c : cases) {
        EXPECT_EQ(NicknameRule::check(c.raw.trimmed()), c.problem) << c.raw.toStdString();
    }
}

TEST(ClientMeta, UserAgentLeavesAnEmptyModelOut) {
    ClientMeta m;
    m.version = QStringLiteral("1.4.0");
    m.osName = QStringLiteral("macOS");
    m.osVersion = QStringLiteral("14.2");
    m.localeTag = QStringLiteral("en-US");
    // Without a device model the parentheses hold three fields; setting a model inserts it between
    // the OS version and the locale.
    EXPECT_EQ(m.userAgent(), QStringLiteral("Corvane/1.4.0 (macOS; 14.2; en-US)"));
    m.deviceModel = QStringLiteral("Mac14,2");
    EXPECT_EQ(m.userAgent(), QStringLiteral("Corvane/1.4.0 (macOS; 14.2; Mac14,2; en-US)"));
    const QJsonObject json = m.toJson();
    // toJson emits exactly these six keys, listed in the sorted order QJsonObject keeps, and
    // source is an empty string.
    EXPECT_EQ(json.keys(),
              (QStringList{"git_commit", "language", "os_version", "source", "user_agent", "version"}));
    EXPECT_EQ(json.value("source").toString(), QString());
}

TEST(ConnectionStatusState, FailedWithErrorAndNodeKeptAcrossEvents) {
    ConnectionStatusState s;
    ASSERT_TRUE(s.applyEvent(R"({"status":3,"errMsg":"timeout"})"));
    EXPECT_EQ(s.tooltip(), QStringLiteral("Failed: timeout"));
    // A null errMsg drops the earlier error from the tooltip, while a node, once given, stays on
    // later events that omit it.
    ASSERT_TRUE(s.applyEvent(R"({"status":2,"errMsg":null,"node":"node-7"})"));
    EXPECT_EQ(s.tooltip(), QStringLiteral("Connected\nnode-7"));
    ASSERT_TRUE(s.applyEvent(R"({"status":1})"));
    EXPECT_EQ(s.tooltip(), QStringLiteral("Connecting\nnode-7"));
}

TEST(ConnectionStatusState, UnreadablePayloadsChangeNothingAndOddCodesAreUnknown) {
    ConnectionStatusState s;
    s.applyEvent(R"({"status":2})");
    // Non-JSON, an array, a string status and a fractional status are each rejected and leave
    // status 2 in place.
    for (const char* bad : {"not json", "[2]", R"({"status":"2"})", R"({"status":2.5})"}) {
        EXPECT_FALSE(s.applyEvent(QString::fromUtf8(bad))) << bad;
        EXPECT_EQ(s.status(), 2) << bad;
    }
    // Codes such as 7 and -1 map to Look::Unknown instead of failing.
    EXPECT_EQ(ConnectionStatusState::lookOf(7), ConnectionStatusState::Look::Unknown);
    EXPECT_EQ(ConnectionStatusState::lookOf(-1), ConnectionStatusState::Look::Unknown);
}

TEST(AvatarPainter, StableColourAndInitial) {
    // The same colour in every run and on every machine (no per-process seed): a fixed value.
    EXPECT_EQ(AvatarPainter::colorFor(QStringLiteral("user_123")), QColor(51, 204, 102));
    // The empty seed hashes to 1: hue 1.
    EXPECT_EQ(AvatarPainter::colorFor(QString()).hslHue(), 1);
    // An empty name gives "?"; the next two checks expect the first letter upper-cased and the
    // whole flag string kept as the initial, not just its first part.
    EXPECT_EQ(AvatarPainter::initialLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(AvatarPainter::initialLetter(QString::fromUtf8("\xC3\xA9mile")), QString::fromUtf8("\xC3\x89"));
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
    EXPECT_EQ(AvatarPainter::initialLetter(flag + "x"), flag);
}

}  // namespace
