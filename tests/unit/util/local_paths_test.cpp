/*
 * Tests how account file paths are built and guarded. userBaseDirFor and localFilePathUnder turn a
 * support directory, a user id and a file id into a sharded path. userBaseDir and localFilePath
 * read their inputs through the callbacks given to setAccountDirsSource. assetPathWithExtension
 * and existingAssetFile choose which stored file to read. A last test checks that
 * InternalDragTracker reports a drag only while the tracked QDrag exists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

#include "util/internal_drag_tracker.h"
#include "util/local_paths.h"

namespace {

// Shared state read by readSupport and readUser; a test sets these before calling the code that
// reads them back through the registered source.
QString supportDir;
QString userId;
QString readSupport() {
    return supportDir;
}
QString readUser() {
    return userId;
}

TEST(LocalPaths, FollowTheCoreLibraryLayout) {
    const QString base = userBaseDirFor(QStringLiteral("/S"), QStringLiteral("u1"));
    EXPECT_EQ(base, QStringLiteral("/S/prod/users/u1"));
    struct Case {
        const char* id;
        const char* path;
    };
    // Ids shorter than four characters sit directly under files. Longer ones are sharded by their
    // first two pairs, so "ab12cd34" goes under ab/12. An empty id gives an empty path.
    const Case cases[] = {
        {"abc", "/S/prod/users/u1/files/abc"},
        {"abcd", "/S/prod/users/u1/files/ab/cd/abcd"},
        {"ab12cd34", "/S/prod/users/u1/files/ab/12/ab12cd34"},
        {"", ""},
        // Ids of another form never lead anywhere.
        {"..", ""},
        {"../../etc/passwd", ""},
        {"ab/cd", ""},
        {"ab\\cd", ""},
        {"a.b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localFilePathUnder(base, QString::fromLatin1(c.id)), QString::fromLatin1(c.path)) << c.id;
    }
    // A 200-character id of valid letters is also refused, so ids have an upper length.
    EXPECT_EQ(localFilePathUnder(base, QString(200, QLatin1Char('a'))), QString());
}

TEST(LocalPaths, AreEmptyUntilSomeoneIsSignedIn) {
    // Registers the plain functions above, so each later change to supportDir or userId is seen by
    // the next call.
    setAccountDirsSource(readSupport, readUser);
    supportDir = QStringLiteral("/S");
    userId.clear();
    EXPECT_EQ(userBaseDir(), QString());
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QString());
    // A user id that could climb out of the users directory gives no base directory, the same as
    // having no user.
    userId = QStringLiteral("../other");
    EXPECT_EQ(userBaseDir(), QString());
    userId = QStringLiteral("u1");
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QStringLiteral("/S/prod/users/u1/files/ab/cd/abcd"));
    // Null callbacks make the base empty again even with userId still set, and they leave later
    // tests no callbacks into this file.
    setAccountDirsSource(nullptr, nullptr);
    EXPECT_EQ(userBaseDir(), QString());
}

// A message's file is read where the core library stores it: with the extension its content names,
// else (an extension it dropped) the bare id's file; a planted link is never read.
TEST(LocalPaths, AMessagesFileIsTheIdsPathWithItsExtension) {
    QTemporaryDir dir;
    const QString bare = dir.filePath(QStringLiteral("files/ab/12/ab12cd34"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bare).path()));
    EXPECT_EQ(assetPathWithExtension(bare, QStringLiteral(".pdf")), bare + QStringLiteral(".pdf"));
    // The extension gives the same result with or without its leading dot. An extension holding
    // path parts is ignored and the bare path is returned.
    EXPECT_EQ(assetPathWithExtension(bare, QStringLiteral("pdf")), bare + QStringLiteral(".pdf"));
    EXPECT_EQ(assetPathWithExtension(bare, QStringLiteral("/../x")), bare);
    EXPECT_EQ(assetPathWithExtension(QString(), QStringLiteral(".pdf")), QString());

    // Creates an empty file by opening it for writing, and returns whether the open worked.
    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    EXPECT_EQ(existingAssetFile(bare, QStringLiteral(".pdf")), QString()) << "nothing stored yet";
    ASSERT_TRUE(touch(bare));
    // Only the bare file exists, so it is the fallback.
    EXPECT_EQ(existingAssetFile(bare, QStringLiteral(".pdf")), bare);
    ASSERT_TRUE(touch(bare + QStringLiteral(".pdf")));
    // Once both files exist, the one with the extension wins.
    EXPECT_EQ(existingAssetFile(bare, QStringLiteral(".pdf")), bare + QStringLiteral(".pdf"));
    // The .jpg path is a symbolic link to a real file elsewhere. existingAssetFile passes over it
    // and falls back to the bare file.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), bare + QStringLiteral(".jpg")));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("elsewhere"))));
    EXPECT_EQ(existingAssetFile(bare, QStringLiteral(".jpg")), bare) << "a link is not the store's file";
}

TEST(InternalDragTracker, IsSetWhileATrackedDragLivesAndClearedAfter) {
    EXPECT_FALSE(InternalDragTracker::isDragging());
    QObject source;
    auto* drag = new QDrag(&source);
    drag->setMimeData(new QMimeData());
    InternalDragTracker::track(drag);
    EXPECT_TRUE(InternalDragTracker::isDragging());
    // Deleting the tracked drag clears the tracker with no explicit call to stop tracking.
    delete drag;
    EXPECT_FALSE(InternalDragTracker::isDragging());
}

}  // namespace
