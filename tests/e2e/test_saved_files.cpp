/*
 * End-to-end checks of where a received message's file is stored and how saving copies it out to
 * Downloads. The contract helper requires the service host to keep a file at its id path plus the
 * message's extension, with the bare id path naming no file. A standalone test holds the fake host
 * to that contract and saves through AssetService. The fixture runs on a real core shell and
 * points the desktop's download folder at a temporary folder. Its tests have a peer process send a
 * file and a picture, save each through its bubble's menu and compare the bytes, and run a backup
 * that must create Downloads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>

#include "fake_service_host.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "models/user.h"
#include "pages/chat/bubble/bubble_actions.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/security_services.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "services/asset_service.h"
#include "util/local_paths.h"

using testing_support::spinUntil;

namespace {

// Unreadable or missing files give empty bytes, so a missing file compares unequal to any
// non-empty expected content instead of failing on its own.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The contract of a stored message file, which the fake host must keep as the core library does: the
// host's path of the file id names no file, the same path with the message's extension holds the
// bytes, and the client's one rule for a message's file finds them.
void expectStoredAsTheCoreStores(ServiceHost& host, const QString& fileId, const QString& extension,
                                 const QByteArray& bytes) {
    const QString bare = host.localFilePath(fileId);
    ASSERT_FALSE(bare.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bare)) << "the store keeps a file with its extension";
    EXPECT_EQ(readAll(assetPathWithExtension(bare, extension)), bytes);
    // The client's lookup must resolve the bare path to the same extended path that holds the
    // bytes, so reader and store agree on one location.
    EXPECT_EQ(existingAssetFile(bare, extension), assetPathWithExtension(bare, extension));
}

TEST(StoredFileContract, TheFakeHostStoresAndSavesAFileAsTheCoreLibraryDoes) {
    QTemporaryDir dir;
    auto fake = std::make_unique<FakeServiceHost>();
    FakeServiceHost* host = fake.get();
    // Ownership moves to ServiceHost; the raw pointer `host` stays usable only until the instance
    // is replaced at the end of the test.
    ServiceHost::setInstance(std::move(fake));
    // Both folders lie inside the temporary directory, so storing and saving write nothing outside
    // it.
    host->userBase = dir.filePath(QStringLiteral("user"));
    host->downloads = dir.filePath(QStringLiteral("Downloads"));
    const QByteArray bytes("quarterly numbers\n");
    // The id as the core library makes them, the extension as a message's content names it.
    const QString id = QStringLiteral("3f9a0c1d2e4b4a7f9c8d6e5f4a3b2c1d");
    ASSERT_FALSE(host->storeFile(id, QStringLiteral(".pdf"), bytes).isEmpty());
    expectStoredAsTheCoreStores(*host, id, QStringLiteral(".pdf"), bytes);
    QWidget screen;
    // The save coroutine is awaited to completion, so the errors and the saved file can be checked
    // straight after.
    testing_support::await(AssetService::saveToDownloads(
        &screen, QStringLiteral("file"), QStringLiteral(".pdf"), id, QStringLiteral("report.pdf")));
    // On failure, every error the host recorded is printed, one per line.
    EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readAll(host->downloads + QStringLiteral("/report.pdf")), bytes);
    ServiceHost::setInstance(nullptr);
}

class SavedFilesE2eTest : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        // Account folders follow the global support directory and current user id for this
        // fixture's lifetime; TearDown clears the source only after the base teardown.
        setAccountDirsSource([] { return Global::supportDir; }, [] { return Global::currentUserId; });
        // Downloads is where the desktop's user folders say, here a folder of the test's own.
        downloads = dir.path() + QStringLiteral("/Downloads");
        // Only the user-dirs file is written; the Downloads folder itself is never created here,
        // which the backup test depends on.
        QDir().mkpath(dir.path() + QStringLiteral("/XDG_CONFIG_HOME"));
        QFile dirs(dir.path() + QStringLiteral("/XDG_CONFIG_HOME/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    }
    void TearDown() override {
        RealCoreShellTest::TearDown();
        setAccountDirsSource(nullptr, nullptr);
    }
    // Creates the outbox folder as needed; an open failure is recorded as a test failure, but the
    // path is still returned.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + QStringLiteral("/outbox/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // My copy of the peer's message of this kind, once its file is downloaded.
    static std::optional<Message> received(const QString& peerId, const QString& kind) {
        // Polls the core's stored messages for up to 30000 ms; the first message from the peer
        // with this content type whose asset status is "done" wins, and the result stays empty on
        // timeout for the caller to assert.
        std::optional<Message> found;
        spinUntil(
            [&] {
                const auto r = CoreApi::Storage::getMessages(peerId);
                for (const Message& m : r.data.value_or(QList<Message>())) {
                    if (m.senderId == peerId && m.contentType == kind && m.assetStatus == "done") {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return found;
    }
    // Saves the message's file as the user does: its bubble's menu, then the save row (`rowText`).
    void saveThroughTheMenu(PrivateChatPage* page, const Message& m, const QString& rowText) {
        MessageBubble* bubble = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // The index stays negative until the timeline holds the message; scrolling to the row
            // comes before bubbleAt so that a bubble can be looked up for it.
            const int at = page->timeline().indexOf(m.senderId, m.clientMessageId);
            if (at < 0) {
                return false;
            }
            page->listView()->jumpToIndex(at, 0.5);
            bubble = page->listView()->bubbleAt(at);
            return bubble != nullptr;
        }));
        BubbleActions::showMessageMenu(bubble);
        SheetRow* save = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // Only visible rows count, so rows of earlier menus that are now hidden are skipped;
            // if several match, the last one found is used.
            for (SheetRow* row : window.findChildren<SheetRow*>()) {
                if (row->isVisible() && row->text() == rowText) {
                    save = row;
                }
            }
            return save != nullptr;
        }));
        // Emitting activated runs the row's action the way a user's choice would.
        emit save->activated();
    }
    QString downloads;
};

// The peer sends a file and a picture; each is found where the core library stored it, and saving it
// from its bubble puts the same bytes into Downloads.
TEST_F(SavedFilesE2eTest, FilesAndPicturesFromThePeerAreSavedToDownloadsWithEqualBytes) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(peer.requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
    ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    const QString me = CurrentUser::get().userId;

    const QByteArray report("quarterly numbers\n");
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 200));
    const QString picturePath = dir.path() + QStringLiteral("/outbox/beach.png");
    QDir().mkpath(QFileInfo(picturePath).path());
    ASSERT_TRUE(image.save(picturePath, "PNG"));
    const QByteArray picture = readAll(picturePath);
    // The report is written into the outbox here, and the picture was saved above. Each is sent by
    // the peer's core, and any reply code other than 0 fails with the whole reply printed.
    for (const auto& [path, kind] : {std::pair{writeFile(QStringLiteral("report.pdf"), report), "file"},
                                     std::pair{picturePath, "image"}}) {
        const QJsonObject reply = peer.call("net.startSendAsset", QJsonObject{{"chat_type", "P"},
                                                                              {"chat_id", me},
                                                                              {"file_path", path},
                                                                              {"content_type", kind},
                                                                              {"original", true},
                                                                              {"duration", 0},
                                                                              {"effect", ""}});
        ASSERT_EQ(reply.value("code").toInt(-1), 0) << QJsonDocument(reply).toJson().toStdString();
    }
    // Each kind is waited for separately, up to 30 s each, and the order of arrival does not
    // matter.
    const std::optional<Message> file = received(peer.userId(), QStringLiteral("file"));
    const std::optional<Message> pic = received(peer.userId(), QStringLiteral("image"));
    ASSERT_TRUE(file && pic) << "the peer's file and picture were not both downloaded";
    // The copies the real core downloaded must obey the same storage contract the fake host was
    // held to.
    expectStoredAsTheCoreStores(ServiceHost::instance(), file->assetFileId, file->assetExtension(), report);
    expectStoredAsTheCoreStores(ServiceHost::instance(), pic->assetFileId, pic->assetExtension(), picture);

    installChatPages(ShellServices::current());
    auto* page = new PrivateChatPage(peer.userId(), QStringLiteral("Sam"));
    navigator->push(page);
    // The page is used only after it has loaded the peer's info.
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
    ASSERT_NO_FATAL_FAILURE(saveThroughTheMenu(page, *file, l10n().saveToDownloads()));
    ASSERT_TRUE(
        spinUntil([&] { return QFileInfo::exists(downloads + QStringLiteral("/report.pdf")); }, 10000));
    EXPECT_EQ(readAll(downloads + QStringLiteral("/report.pdf")), report);

    ASSERT_NO_FATAL_FAILURE(saveThroughTheMenu(page, *pic, l10n().saveImage()));
    QStringList saved;
    ASSERT_TRUE(spinUntil(
        [&] {
            // The picture is saved under a generated name starting with corvane_, so the folder is
            // matched by that prefix; exactly one such file with a .png ending must appear.
            saved = QDir(downloads).entryList({QStringLiteral("corvane_*")}, QDir::Files);
            return !saved.isEmpty();
        },
        10000));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().endsWith(QStringLiteral(".png"))) << saved.first().toStdString();
    EXPECT_EQ(readAll(downloads + QLatin1Char('/') + saved.first()), picture);
}

// A home whose Downloads folder does not exist yet: a backup through its screen makes the folder, and
// the real core library writes the whole archive there, readable by its owner alone.
TEST_F(SavedFilesE2eTest, ABackupWithoutADownloadsFolderMakesItAndWritesTheArchive) {
    ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
    // SetUp only names Downloads, so it must still be absent before the backup starts.
    ASSERT_FALSE(QFileInfo::exists(downloads));
    installSecurityServices();
    auto* page = new BackupSetupPage();
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->phraseOnDevice(); }));
    // With attachments excluded, the archive holds no message files; the same phrase goes into
    // both of the first two fields and the third is left empty.
    page->setIncludeAttachments(false);
    page->setFields(QStringLiteral("long walk home"), QStringLiteral("long walk home"), QString());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startBackup")), Qt::LeftButton);
    QLabel* where = nullptr;
    // The backupPath label appears once the archive is written and carries its path; the backup
    // gets up to 60 s.
    ASSERT_TRUE(spinUntil(
        [&] {
            where = window.findChild<QLabel*>(QStringLiteral("backupPath"));
            return where != nullptr;
        },
        60000))
        << "no archive was reported";
    const QFileInfo archive(where->text());
    EXPECT_EQ(archive.absolutePath(), downloads);
    EXPECT_TRUE(archive.isFile());
    EXPECT_GT(archive.size(), 0);
    // The archive must carry no group or other read bits, leaving it readable by its owner alone.
    EXPECT_EQ(archive.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The archive must be the only file in Downloads, so no partial file was left beside it.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList{archive.fileName()}) << "a part was left";
}

}  // namespace
