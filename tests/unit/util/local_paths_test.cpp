#include <gtest/gtest.h>

#include <QDrag>
#include <QMimeData>

#include "util/internal_drag_tracker.h"
#include "util/local_paths.h"

namespace {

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
    EXPECT_EQ(localFilePathUnder(base, QString(200, QLatin1Char('a'))), QString());
}

TEST(LocalPaths, AreEmptyUntilSomeoneIsSignedIn) {
    setAccountDirsSource(readSupport, readUser);
    supportDir = QStringLiteral("/S");
    userId.clear();
    EXPECT_EQ(userBaseDir(), QString());
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QString());
    userId = QStringLiteral("../other");
    EXPECT_EQ(userBaseDir(), QString());
    userId = QStringLiteral("u1");
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QStringLiteral("/S/prod/users/u1/files/ab/cd/abcd"));
    setAccountDirsSource(nullptr, nullptr);
    EXPECT_EQ(userBaseDir(), QString());
}

TEST(InternalDragTracker, IsSetWhileATrackedDragLivesAndClearedAfter) {
    EXPECT_FALSE(InternalDragTracker::isDragging());
    QObject source;
    auto* drag = new QDrag(&source);
    drag->setMimeData(new QMimeData());
    InternalDragTracker::track(drag);
    EXPECT_TRUE(InternalDragTracker::isDragging());
    delete drag;
    EXPECT_FALSE(InternalDragTracker::isDragging());
}

}  // namespace
