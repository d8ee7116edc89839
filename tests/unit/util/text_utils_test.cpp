#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "util/graphemes.h"
#include "util/mixed_length_formatter.h"
#include "util/text_hash.h"
#include "util/time_format.h"

namespace {

TextEditingValue typed(const QString& text) {
    const int end = static_cast<int>(text.size());
    return TextEditingValue{text, end - 1, end - 1, 0, end};
}

TEST(MixedLengthFormatter, CountsWideUnitsAsThreeAndKeepsTextThatFits) {
    EXPECT_EQ(MixedLengthFormatter::cost(QStringLiteral("ab")), 2);
    EXPECT_EQ(MixedLengthFormatter::cost(QStringLiteral("é")), 1);  // U+00E9 is not above U+00FF
    EXPECT_EQ(MixedLengthFormatter::cost(QStringLiteral("中")), 3);
    EXPECT_EQ(MixedLengthFormatter::cost(QStringLiteral("😀")), 6);

    // 2048 Chinese characters cost exactly 6144: kept whole, selection and composing range included.
    const MixedLengthFormatter chat(6144);
    const TextEditingValue full = typed(QString(2048, QChar(0x4E2D)));
    EXPECT_EQ(chat.applyBudget({}, full), full);
}

TEST(MixedLengthFormatter, CutsBeforeTheFirstUnitOverBudgetWithTheCursorAtTheEnd) {
    struct Case {
        int budget;
        QString text;
        QString kept;
    };
    const Case cases[] = {
        {6144, QString(2049, QChar(0x4E2D)), QString(2048, QChar(0x4E2D))},
        {10, QStringLiteral("abcdefghi中"), QStringLiteral("abcdefghi")},
        {4, QStringLiteral("a中b"), QStringLiteral("a中")},
        // The high surrogate alone fits (1 + 3 = 4) but the pair does not: both halves go.
        {4, QStringLiteral("a😀"), QStringLiteral("a")},
        {0, QStringLiteral("a"), QString()},
    };
    for (const Case& c : cases) {
        const TextEditingValue out = MixedLengthFormatter(c.budget).applyBudget({}, typed(c.text));
        EXPECT_EQ(out.text, c.kept) << c.budget;
        EXPECT_EQ(out.selectionBase, c.kept.size());
        EXPECT_EQ(out.selectionExtent, c.kept.size());
        EXPECT_EQ(out.composingStart, -1);
    }
}

TEST(TextHash, IsTheThirtyBitOneAtATimeHashAndNeverZero) {
    EXPECT_EQ(textHash(QString()), 1u);
    EXPECT_EQ(textHash(QStringLiteral("a")), 170824770u);
    EXPECT_EQ(textHash(QStringLiteral("user_123")), 779322380u);
    // Over UTF-16 code units, so characters outside the BMP hash their two surrogates.
    EXPECT_EQ(textHash(QStringLiteral("😀")), 472421242u);
    EXPECT_LT(textHash(QStringLiteral("中文")), 1u << 30);
}

TEST(FormatTimestamp, IsLocalYearMonthDayHourMinute) {
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone tokyo("Asia/Tokyo");
    auto at = [](int y, int mo, int d, int h, int mi, const QTimeZone& z) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, 59, 999), z).toMSecsSinceEpoch();
    };
    EXPECT_EQ(formatTimestamp(at(2024, 3, 7, 9, 5, utc), utc), QStringLiteral("2024-03-07 09:05"));
    // Around midnight: the last minute of a day and the first of the next.
    EXPECT_EQ(formatTimestamp(at(2023, 12, 31, 23, 59, utc), utc), QStringLiteral("2023-12-31 23:59"));
    EXPECT_EQ(formatTimestamp(at(2023, 12, 31, 23, 59, utc) + 1, utc), QStringLiteral("2024-01-01 00:00"));
    // The same instant is another day in another zone.
    EXPECT_EQ(formatTimestamp(at(2023, 12, 31, 20, 0, utc), tokyo), QStringLiteral("2024-01-01 05:00"));
    // A year ago is still written in full.
    EXPECT_EQ(formatTimestamp(at(2023, 3, 7, 9, 5, utc), utc), QStringLiteral("2023-03-07 09:05"));
}

TEST(Graphemes, KeepFlagsSkinTonesAndFamiliesWhole) {
    EXPECT_EQ(graphemeClusters(QStringLiteral("🇯🇵👍🏽👨‍👩‍👧e\u0301")).size(), 4);
    EXPECT_EQ(firstGraphemeCluster(QStringLiteral("🇯🇵x")), QStringLiteral("🇯🇵"));
    EXPECT_EQ(firstGraphemeCluster(QString()), QString());
}

}  // namespace
