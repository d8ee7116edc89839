/*
 * Tests the helpers that turn a download's offered name into a place in the Downloads folder, and
 * the texts shown when a copy there fails. safeFileName() reduces a name to one plain component,
 * without control or format characters and within kMaxFileNameBytes. safeExtension() accepts a
 * short alphanumeric extension, and freeTargetIn() picks an untaken path in a real folder,
 * numbering the name when it is taken. The folder tests work in a temporary directory, including
 * links planted there. The last test checks how copyFaultOf() reads a failure from the file system
 * and how copyFailure() words it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "services/download_target.h"
#include "services/service_texts.h"

namespace {

struct NameCase {
    const char* given;
    const char* safe;  // nullptr: none
};

// gtest prints parameters through this, so a failing case shows the given name rather than raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.given << '"';
}

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, KeepsOnePlainComponent) {
    const NameCase c = GetParam();
    const auto got = safeFileName(QString::fromUtf8(c.given));
    // A null expectation means the name must be refused.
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
                      NameCase{"..hidden", "..hidden"}, NameCase{"报告.docx", "报告.docx"},
                      // Bidi overrides and other format characters make a name show what it is not:
                      // "invoice\u202Efdp.sh" shows as "invoicehs.pdf".
                      NameCase{"invoice\u202Efdp.sh", "invoicefdp.sh"},
                      NameCase{"a\u200Bb\u2066c\u2069\uFEFF.txt", "abc.txt"}, NameCase{"\u202E", nullptr}));

// A file system takes names of at most 255 bytes: a longer name is shortened before its extension,
// never inside a character.
TEST(SafeFileName, IsCutTo255BytesKeepingTheExtension) {
    // 300 'a' plus ".pdf" is 304 bytes. Cutting before the extension leaves 251 'a' and ".pdf",
    // exactly 255 bytes.
    const QString latin = QString(300, QLatin1Char('a')) + QStringLiteral(".pdf");
    const QString cut = *safeFileName(latin);
    EXPECT_EQ(cut.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));

    QString wide;
    for (int i = 0; i < 120; ++i) {
        wide += QStringLiteral("报");  // three bytes each
    }
    // This name is 360 bytes of text plus ".docx". That leaves 250 bytes for the stem, which holds
    // 83 whole characters (249 bytes), for 254 bytes in all.
    const QString wideCut = *safeFileName(wide + QStringLiteral(".docx"));
    EXPECT_LE(wideCut.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_GT(wideCut.toUtf8().size(), kMaxFileNameBytes - 3);
    EXPECT_TRUE(wideCut.endsWith(QStringLiteral("报.docx")));

    QString emoji;
    for (int i = 0; i < 70; ++i) {
        emoji += QStringLiteral("😀");  // four bytes, two UTF-16 units each
    }
    // 70 emoji are 280 bytes; with no extension, at most 63 of them fit, which is 252 bytes.
    const QString emojiCut = *safeFileName(emoji);
    EXPECT_LE(emojiCut.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_FALSE(emojiCut.back().isHighSurrogate()) << "a surrogate pair is never split";
}

TEST(SafeFileName, NoneStaysNone) {
    EXPECT_FALSE(safeFileName(std::nullopt).has_value());
}

TEST(SafeExtension, AllowsUpToTenLettersAndDigits) {
    EXPECT_EQ(safeExtension(QStringLiteral(".jpg")), QStringLiteral(".jpg"));
    EXPECT_EQ(safeExtension(QStringLiteral("mp4")), QStringLiteral(".mp4"));
    EXPECT_EQ(safeExtension(QStringLiteral(".abcdefghij")), QStringLiteral(".abcdefghij"));
    // Refused: an empty string or bare dot, eleven characters, a path, two dots, a trailing space,
    // and full-width letters.
    for (const char* bad : {"", ".", ".abcdefghijk", "./../x", ".tar.gz", ".p/g", ".jpg ", ".ｊｐｇ"}) {
        EXPECT_EQ(safeExtension(QString::fromUtf8(bad)), QString()) << bad;
    }
}

class FreeTarget : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Made inside the temporary root, so every test gets a fresh folder.
    QString downloads() const { return root.path() + QStringLiteral("/Downloads"); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(downloads()));
    }
    void touch(const QString& name) {
        QFile f(downloads() + QLatin1Char('/') + name);
        // An empty file is enough to take the name.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(FreeTarget, UsesTheNameWhenFree) {
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral("report.pdf")),
              downloads() + QStringLiteral("/report.pdf"));
}

TEST_F(FreeTarget, NeverOverwritesAndNumbersInstead) {
    // With "report.pdf" and "report (2).pdf" taken, counting starts at 2 and moves on to 3.
    touch(QStringLiteral("report.pdf"));
    touch(QStringLiteral("report (2).pdf"));
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral("report.pdf")),
              downloads() + QStringLiteral("/report (3).pdf"));
    // A name that starts with a dot counts as having no extension, so the number goes at the end.
    touch(QStringLiteral(".profile"));
    EXPECT_EQ(freeTargetIn(downloads(), QStringLiteral(".profile")),
              downloads() + QStringLiteral("/.profile (2)"));
}

// A planted link must never be the target: writing through it would create the file it points to,
// outside the folder. The copy is made exactly as a save makes it.
TEST_F(FreeTarget, ADanglingLinkCountsAsTakenAndTheSaveStaysInTheFolder) {
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    // The link points at a file that does not exist, so a plain existence check would call the
    // name free.
    ASSERT_TRUE(QFile::link(outside, downloads() + QStringLiteral("/note.txt")));
    const auto target = freeTargetIn(downloads(), QStringLiteral("note.txt"));
    ASSERT_EQ(target, downloads() + QStringLiteral("/note (2).txt"));
    const QString source = root.path() + QStringLiteral("/source.txt");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("saved") == 5);
    }
    // Copies the way a save does; the target must be a new name, not the link.
    ASSERT_TRUE(QFile::copy(source, *target));
    EXPECT_FALSE(QFile::exists(outside)) << "the save went through the planted link";
}

TEST_F(FreeTarget, ANumberedNameStaysWithin255Bytes) {
    // safeFileName cuts this name to exactly 255 bytes before the test takes it.
    const QString name = *safeFileName(QString(300, QLatin1Char('r')) + QStringLiteral(".pdf"));
    touch(name);
    const auto next = freeTargetIn(downloads(), name);
    ASSERT_TRUE(next.has_value());
    const QString file = QFileInfo(*next).fileName();
    // " (2)" costs 4 bytes, so the stem is shortened by that much and the name stays at 255 bytes.
    EXPECT_EQ(file.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(file.endsWith(QStringLiteral(" (2).pdf")));
    QFile created(*next);
    EXPECT_TRUE(created.open(QIODevice::WriteOnly)) << "the file system takes the name";
}

TEST_F(FreeTarget, RefusesTraversalAndMissingFolders) {
    // freeTargetIn() takes only a name already reduced to one component; it refuses anything else
    // rather than cleaning it.
    for (const char* bad : {"../escape.txt", "sub/x.txt", "..", ""}) {
        EXPECT_FALSE(freeTargetIn(downloads(), QString::fromUtf8(bad)).has_value()) << bad;
    }
    // A folder that does not exist gives no target.
    EXPECT_FALSE(freeTargetIn(root.path() + QStringLiteral("/missing"), QStringLiteral("a.txt")).has_value());
}

TEST_F(FreeTarget, ResolvesALinkedDownloadsFolderToItsRealPlace) {
    const QString link = root.path() + QStringLiteral("/dl-link");
    ASSERT_TRUE(QFile::link(downloads(), link));
    // The result uses the folder's canonical path, not the link's path.
    EXPECT_EQ(freeTargetIn(link, QStringLiteral("a.txt")),
              QDir(downloads()).canonicalPath() + QStringLiteral("/a.txt"));
}

}  // namespace

namespace {

// Why a copy into Downloads failed, named from what the file system shows, in the user's language: the
// file system's own words never reach the screen.
TEST(CopyFailure, NamesTheFaultTheCatalogueCanSay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("photo.png");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString folder = dir.filePath("Downloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString notAFolder = dir.filePath("plain");
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* name;
        QString source;
        QString folder;
        ServiceTexts::CopyFault fault;
    };
    // Each case pairs a source and a folder with the fault copyFaultOf() must name. A missing
    // source is SourceGone, a folder that is absent or is a plain file is FolderClosed, and
    // anything else is Other.
    const Case cases[] = {
        {"the file went away", dir.filePath("gone.png"), folder, ServiceTexts::CopyFault::SourceGone},
        {"the folder is missing", source, dir.filePath("none"), ServiceTexts::CopyFault::FolderClosed},
        {"the folder is a file", source, notAFolder, ServiceTexts::CopyFault::FolderClosed},
        {"anything else", source, folder, ServiceTexts::CopyFault::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServiceTexts::copyFaultOf(c.source, c.folder), c.fault);
    }
    // Switching to Japanese shows that the texts come from the current catalogue.
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("ja"))));
    const AppLocalizations& ja = l10n();
    EXPECT_EQ(ServiceTexts::copyFailure(ServiceTexts::CopyFault::SourceGone, "a.png"),
              ja.localFileNotFound());
    EXPECT_EQ(ServiceTexts::copyFailure(ServiceTexts::CopyFault::FolderClosed, "a.png"),
              ja.cannotGetDownloadsDirectory());
    // For Other, the text is the given file name, unchanged.
    EXPECT_EQ(ServiceTexts::copyFailure(ServiceTexts::CopyFault::Other, "a.png"), QStringLiteral("a.png"));
    // Switches back to English so later tests see the usual language.
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

}  // namespace
