/*
 * Checks two text helpers: middleEllipsis, which shortens long text in the middle by grapheme
 * clusters, and formatFileSize, which turns a byte count into a one-decimal size with the right
 * unit.
 */
#include <gtest/gtest.h>

#include "models/text_format.h"
#include "record_cases.h"

// Up to 17 clusters are returned unchanged. At 18 the result is the first 7 clusters, "...", then
// the last 7. Counting whole clusters keeps a multi-code-point emoji from being cut apart.
TEST(MiddleEllipsis, CountsGraphemeClusters) {
    EXPECT_EQ(middleEllipsis(QStringLiteral("abcdefghijklmnopq")), QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(middleEllipsis(QStringLiteral("abcdefghijklmnopqr")), QStringLiteral("abcdefg...lmnopqr"));
    EXPECT_EQ(middleEllipsis(QString()), QString());
    // 18 family emoji, each one cluster of several code points: shortened to whole clusters.
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString eighteen = family.repeated(18);
    EXPECT_EQ(middleEllipsis(eighteen), family.repeated(7) + QStringLiteral("...") + family.repeated(7));
    EXPECT_EQ(middleEllipsis(family.repeated(17)), family.repeated(17));
    // The threshold stays 17 whatever the counts.
    EXPECT_EQ(middleEllipsis(QStringLiteral("abcdefghijklmnopqr"), 2, 3), QStringLiteral("ab...pqr"));
}

// Zero and negative sizes give an empty string, and sizes below 1024 print whole bytes. Above that
// the count is divided by 1024 and shown with one decimal, so 1536 / 1024 gives "1.5 KB". The unit
// changes only at an exact power of 1024, which is why 1048575 prints "1024.0 KB".
TEST(FormatFileSize, UnitsAndBoundaries) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{-1, ""}, Case{0, ""}, Case{1, "1 B"}, Case{512, "512 B"}, Case{1023, "1023 B"},
          Case{1024, "1.0 KB"}, Case{1536, "1.5 KB"}, Case{1048575, "1024.0 KB"}, Case{1048576, "1.0 MB"},
          Case{1073741823, "1024.0 MB"}, Case{1073741824, "1.0 GB"}, Case{5LL * 1073741824, "5.0 GB"}}) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatFileSize(c.bytes), QLatin1String(c.text));
    }
}
