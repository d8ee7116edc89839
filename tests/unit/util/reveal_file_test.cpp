/*
 * Checks how a file path becomes the URI given to the desktop file manager and the parent folder
 * used as a fallback. It then runs revealInFinder twice. The first run goes to a fake FileManager1
 * service registered on the session bus. The second runs with that service removed, so a captured
 * handler for file URLs receives the fallback. The fake and the handler only record what reaches
 * them, so nothing on the machine is opened.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QUrl>

#include "util/reveal_file.h"

namespace {

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Every URI passed to ShowItems, in call order, collected across all calls.
    QStringList shown;

public slots:
    // Exported over the bus by ExportAllSlots; the second argument is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// Catches what the fallback would open instead of starting a program.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // Each URL handed to the file-scheme handler while this object is registered.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(RevealInFinder, PassesAPathWithSpacesAsOneEncodedUri) {
    // Spaces and shell characters must stay plain data: the URI percent-encodes the spaces, leaves
    // $, ( and ) as they are, and converts back to exactly this path.
    const QString path = QStringLiteral("/tmp/My Files/report $(rm -rf).pdf");
    EXPECT_EQ(revealUri(path).toLocalFile(), path);
    EXPECT_EQ(revealUri(path).toString(QUrl::FullyEncoded),
              QStringLiteral("file:///tmp/My%20Files/report%20$(rm%20-rf).pdf"));
    EXPECT_EQ(revealFallbackFolder(path).toLocalFile(), QStringLiteral("/tmp/My Files"));
}

TEST(RevealInFinder, AsksTheFileManagerOverTheSessionBus) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Machines without a session bus skip this case instead of failing it.
    if (!bus.isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    OpenedUrls opened;
    // Sends file URLs opened through QDesktopServices to opened.open, so the fallback is recorded
    // rather than launched; it is unset at the end for later tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    EXPECT_TRUE(QCoro::waitFor(revealInFinder(QStringLiteral("/tmp/a b.txt"))));
    EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///tmp/a%20b.txt")});
    EXPECT_TRUE(opened.urls.isEmpty());

    // Without a file manager the folder is opened instead.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    // The result is not checked here; what matters is that the folder, not the file, was opened
    // exactly once.
    QCoro::waitFor(revealInFinder(QStringLiteral("/tmp/a b.txt")));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first().toLocalFile(), QStringLiteral("/tmp"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace

#include "reveal_file_test.moc"
