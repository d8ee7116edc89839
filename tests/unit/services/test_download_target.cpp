#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "services/download_target.h"

namespace {

struct NameCase {
    const char* given;
    const char* safe;  // nullptr: none
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.given << '"';
}

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, KeepsOnePlainComponent) {
    const NameCase c = GetParam();
    const auto got = safeFileName(QString::fromUtf8(c.given));
    if (c.safe == nullptr) {
        EXPECT_FALSE(got.has_value()) << c.given;
    } else {
        EXPECT_EQ(got, QString::fromUtf8(c.safe)) << c.given;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafeFileName,
    ::testing::Values(NameCase{"report.pdf", "report.pdf"}, NameCase{"a/b/report.pdf", "report.pdf"},
                      NameCase{"..\\..\\evil.exe", "evil.exe"},
                      NameCase{"../../.ssh/authorized_keys", "authorized_keys"}, NameCase{"..", nullptr},
                      NameCase{".", nullptr}, NameCase{"a/..", nullptr}, NameCase{"dir/", nullptr},
                      NameCase{"", nullptr}, NameCase{"bad\nname\x01.txt", "badname.txt"},
                      NameCase{"..hidden", "..hidden"}, NameCase{"报告.docx", "报告.docx"}));

TEST(SafeFileName, NoneStaysNone) {
    EXPECT_FALSE(safeFileName(std::nullopt).has_value());
}

TEST(SafeExtension, AllowsUpToTenLettersAndDigits) {
    EXPECT_EQ(safeExtension(QStringLiteral(".jpg")), QStringLiteral(".jpg"));
    EXPECT_EQ(safeExtension(QStringLiteral("mp4")), QStringLiteral(".mp4"));
    EXPECT_EQ(safeExtension(QStringLiteral(".abcdefghij")), QStringLiteral(".abcdefghij"));
    for (const char* bad : {"", ".", ".abcdefghijk", "./../x", ".tar.gz", ".p/g", ".jpg ", ".ｊｐｇ"}) {
        EXPECT_EQ(safeExtension(QString::fromUtf8(bad)), QString()) << bad;
    }
}

class FreeTarget : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString downloads() const { return root.path() + QStringLiteral("/Downloads"); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(downloads()));
    }
    void touch(const QString& name) {
        QFile f(downloads() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(FreeTarget, UsesTheNameWhenFree) {
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral("report.pdf")),
              downloads() + QStringLiteral("/report.pdf"));
}

TEST_F(FreeTarget, NeverOverwritesAndNumbersInstead) {
    touch(QStringLiteral("report.pdf"));
    touch(QStringLiteral("report (2).pdf"));
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral("report.pdf")),
              downloads() + QStringLiteral("/report (3).pdf"));
    touch(QStringLiteral(".profile"));
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral(".profile")),
              downloads() + QStringLiteral("/.profile (2)"));
}

TEST_F(FreeTarget, ADanglingLinkCountsAsTaken) {
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    ASSERT_TRUE(QFile::link(outside, downloads() + QStringLiteral("/note.txt")));
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral("note.txt")),
              downloads() + QStringLiteral("/note (2).txt"));
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(FreeTarget, RefusesTraversalAndMissingFolders) {
    for (const char* bad : {"../escape.txt", "sub/x.txt", "..", ""}) {
        EXPECT_FALSE(freeTargetIn(downloads(), QString::fromUtf8(bad)).has_value()) << bad;
    }
    EXPECT_FALSE(freeTargetIn(root.path() + QStringLiteral("/missing"), QStringLiteral("a.txt")).has_value());
}

TEST_F(FreeTarget, ResolvesALinkedDownloadsFolderToItsRealPlace) {
    const QString link = root.path() + QStringLiteral("/dl-link");
    ASSERT_TRUE(QFile::link(downloads(), link));
    EXPECT_EQ(freeTargetIn(link, QStringLiteral("a.txt")),
              QDir(downloads()).canonicalPath() + QStringLiteral("/a.txt"));
}

}  // namespace
