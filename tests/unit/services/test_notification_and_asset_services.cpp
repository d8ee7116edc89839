/*
 * Checks NotificationService, AssetService::saveToDownloads and ChatService::inviteMember against
 * the fake host and a fake notifier. A push is posted only while the host is in the background.
 * Account switches, per-chat mutes and an empty body can each keep it from being posted, and the
 * preview setting decides whether sender and text or fixed texts are shown. Saving copies a file
 * stored under its id and extension into Downloads. It never writes over a file or follows links,
 * and it ends with a snack bar whose action reveals the file or reports that nothing took it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <QTest>

#include "common/event_bus.h"
#include "fake_platform.h"
#include "fake_service_host.h"
#include "services/asset_service.h"
#include "services/chat_service.h"
#include "services/notification_rule.h"
#include "services/notification_service.h"

namespace {

class NotificationServiceTest : public WithFakeHost {
protected:
    FakeNotifier* notifier = nullptr;
    void SetUp() override {
        WithFakeHost::SetUp();
        // Background is on so that pushes post by default, and the foreground test turns it off.
        notifier = installFake<Notifier, FakeNotifier>();
        host->background = true;
    }
    void TearDown() override {
        Notifier::setInstance(nullptr);
        WithFakeHost::TearDown();
    }
    // Each push comes from Ann with the given body, chat id and chat type, and is awaited to
    // completion.
    void push(const char* chatType, const char* chatId, const char* body = "hello there") {
        QCoro::waitFor(NotificationService::onPush(
            QJsonObject{{"title", "Ann"}, {"body", body}, {"chat_id", chatId}, {"chat_type", chatType}}));
    }
};

// Without the preview setting the title is the fixed app name and the body a fixed sentence. The
// payload is "type:id", and the id comes from notificationIdFor of the chat id.
TEST_F(NotificationServiceTest, ByDefaultShowsOnlyTheProductNameAndAFixedSentence) {
    push("P", "u1");
    ASSERT_EQ(notifier->posted.size(), 1);
    EXPECT_EQ(notifier->posted[0].title, QStringLiteral("Corvane"));
    EXPECT_EQ(notifier->posted[0].body, QStringLiteral("You have a new message"));
    EXPECT_EQ(notifier->posted[0].payload, QStringLiteral("P:u1"));
    EXPECT_EQ(notifier->posted[0].id, notificationIdFor(QStringLiteral("u1")));
}

TEST_F(NotificationServiceTest, NothingInTheForeground) {
    host->background = false;
    push("P", "u1");
    EXPECT_TRUE(notifier->posted.isEmpty());
}

TEST_F(NotificationServiceTest, PreviewShowsSenderAndText) {
    host->account.insert(QStringLiteral("notificationPreview"), true);
    push("G", "g1");
    ASSERT_EQ(notifier->posted.size(), 1);
    EXPECT_EQ(notifier->posted[0].title, QStringLiteral("Ann"));
    EXPECT_EQ(notifier->posted[0].body, QStringLiteral("hello there"));
}

// The first three pushes are each held back: group notifications are off, u2 is muted, and the
// body is empty. Only the fourth posts. With notifications disabled, even that one stops.
TEST_F(NotificationServiceTest, SwitchesAndMutedChatsAreRead) {
    host->account.insert(QStringLiteral("groupNotifications"), false);
    host->account.insert(QStringLiteral("muted_conv:u2"), true);
    push("G", "g1");
    push("P", "u2");
    push("P", "u1", "");
    push("P", "u1");
    ASSERT_EQ(notifier->posted.size(), 1);
    EXPECT_EQ(notifier->posted[0].payload, QStringLiteral("P:u1"));
    host->account.insert(QStringLiteral("notificationsEnabled"), false);
    push("P", "u1");
    EXPECT_EQ(notifier->posted.size(), 1);
}

// The sentence follows the language in the public store. "es" gives another non-empty text, "fr"
// falls back to English, and "zh_TW" is read as Taiwan.
TEST_F(NotificationServiceTest, TheSentenceFollowsTheStoredLanguage) {
    host->publicStore.insert(QStringLiteral("language"), QStringLiteral("es"));
    const QString spanish = NotificationService::newMessageText();
    EXPECT_FALSE(spanish.isEmpty());
    EXPECT_NE(spanish, QStringLiteral("You have a new message"));
    host->publicStore.insert(QStringLiteral("language"), QStringLiteral("fr"));
    EXPECT_EQ(NotificationService::newMessageText(), QStringLiteral("You have a new message"));
    host->publicStore.insert(QStringLiteral("language"), QStringLiteral("zh_TW"));
    EXPECT_EQ(NotificationService::currentLocale().territory(), QLocale::Taiwan);
}

// The chat-message event and the non-object push are ignored, so only u1 and u2 post. Subscribing
// twice would post each of them twice.
TEST_F(NotificationServiceTest, StartingTwiceListensToTheBusOnce) {
    NotificationService::init();
    NotificationService::init();
    emitGlobalEvent(GlobalEventType::chatMessageNew, QJsonObject{{"body", "x"}, {"chat_id", "u0"}});
    emitGlobalEvent(GlobalEventType::notificationPush,
                    QJsonObject{{"body", "a"}, {"chat_id", "u1"}, {"chat_type", "P"}});
    emitGlobalEvent(GlobalEventType::notificationPush, QStringLiteral("not an object"));
    emitGlobalEvent(GlobalEventType::notificationPush,
                    QJsonObject{{"body", "b"}, {"chat_id", "u2"}, {"chat_type", "P"}});
    // Events arrive in order, so once the last is posted every earlier one has been handled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !notifier->posted.isEmpty() && notifier->posted.last().payload == "P:u2"; }));
    // Exactly two posts show that the second init added no second listener.
    ASSERT_EQ(notifier->posted.size(), 2);
    EXPECT_EQ(notifier->posted[0].payload, QStringLiteral("P:u1"));
}

class AssetServiceTest : public WithFakeHost {
protected:
    QTemporaryDir dir;
    // Downloads and the user's base folder both live in the temporary folder. The stored file
    // ab12cd34 with ".pdf" is the one most tests save.
    void SetUp() override {
        WithFakeHost::SetUp();
        ASSERT_TRUE(dir.isValid());
        host->downloads = dir.filePath(QStringLiteral("Downloads"));
        host->userBase = dir.filePath(QStringLiteral("user"));
        // Stored as the core library stores a file message's file: with its extension.
        ASSERT_FALSE(
            host->storeFile(QStringLiteral("ab12cd34"), QStringLiteral(".pdf"), "report body").isEmpty());
    }
    // Saves with kind "file". The extension and id are passed as given, and a nullopt name asks
    // for a generated one.
    void save(const char* ext, const char* fileId, std::optional<QString> name) {
        QCoro::waitFor(AssetService::saveToDownloads(
            &screen, QStringLiteral("file"), QString::fromLatin1(ext), QString::fromLatin1(fileId), name));
    }
    QString downloaded(const char* name) const {
        return host->downloads + QLatin1Char('/') + QString::fromUtf8(name);
    }
    QWidget screen;
};

// A second save under the same name gets " (2)" before the extension. The snack bar names that
// file, and its action reveals the resolved full path.
TEST_F(AssetServiceTest, SavesUnderItsNameAndNeverOverwrites) {
    save(".pdf", "ab12cd34", QStringLiteral("report.pdf"));
    save(".pdf", "ab12cd34", QStringLiteral("report.pdf"));
    EXPECT_TRUE(QFile::exists(downloaded("report.pdf")));
    EXPECT_TRUE(QFile::exists(downloaded("report (2).pdf")));
    ASSERT_EQ(host->snackBars.size(), 2);
    EXPECT_EQ(host->snackBars[1].message, QStringLiteral("Saved to downloads: report (2).pdf"));
    EXPECT_EQ(host->snackBars[1].label, QStringLiteral("Reveal in Finder"));
    host->snackBars[1].action();
    EXPECT_EQ(host->revealed,
              QStringList{QDir(host->downloads).canonicalPath() + QStringLiteral("/report (2).pdf")});
}

// "Reveal in Finder" that nothing on the desktop took says so, also when the widget the file was
// saved from is gone by the time the bar's action is tapped (the bar outlives a closed sheet or a
// rebuilt row): then the window it was in says it.
TEST_F(AssetServiceTest, ARevealNothingTookIsToldEvenWhenTheSavingWidgetIsGone) {
    // answered sets whether the host's reveal succeeds. widgetGone deletes the saving row after
    // the snack bar is up but before its action runs.
    struct Case {
        const char* name;
        bool answered;
        bool widgetGone;
    };
    const Case cases[] = {
        {"shown", true, false},
        {"nothing took it", false, false},
        {"nothing took it, the widget gone", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->snackBars.clear();
        host->errors.clear();
        host->revealed.clear();
        host->revealSucceeds = c.answered;
        QWidget window;
        // The row is a child of window, so deleting the row leaves a window that can still show
        // the error.
        auto* row = new QWidget(&window);
        QCoro::waitFor(AssetService::saveToDownloads(row, QStringLiteral("file"), QStringLiteral(".pdf"),
                                                     QStringLiteral("ab12cd34"),
                                                     QStringLiteral("report.pdf")));
        ASSERT_EQ(host->snackBars.size(), 1);
        if (c.widgetGone) {
            delete row;
        }
        host->snackBars[0].action();
        // The reveal happens after the action returns, so the test waits until it is recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->revealed.isEmpty(); }));
        // The folder is named, so that the file can be found by hand.
        const QStringList told{QStringLiteral("No file manager answered. The file is in ") +
                               QDir(host->downloads).canonicalPath()};
        EXPECT_EQ(host->errors, c.answered ? QStringList() : told);
    }
}

// The name "../../evil.sh" is cut to its last part and saved inside Downloads. The extension
// "/../../x" is dropped, so the bare stored file is read. The name ".." is replaced by a generated
// one, a fixed prefix and digits with no extension.
TEST_F(AssetServiceTest, PeerNamesCannotLeaveTheFolder) {
    save(".pdf", "ab12cd34", QStringLiteral("../../evil.sh"));
    EXPECT_TRUE(QFile::exists(downloaded("evil.sh")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.sh"))));
    // A crafted extension adds nothing, so the bare file of the id is what is read.
    ASSERT_FALSE(host->storeFile(QStringLiteral("ab12cd35"), QString(), "bare").isEmpty());
    save("/../../x", "ab12cd35", QStringLiteral(".."));
    const QStringList names = QDir(host->downloads).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.contains(QStringLiteral("evil.sh")));
    // Takes whichever of the two names is not evil.sh.
    const QString generated = names.value(names.indexOf(QStringLiteral("evil.sh")) == 0 ? 1 : 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^corvane_\\d+$")).match(generated).hasMatch())
        << generated.toStdString();
}

// With no name the generated one gets the message's ".jpg".
TEST_F(AssetServiceTest, APictureGetsAGeneratedNameWithItsExtension) {
    ASSERT_FALSE(host->storeFile(QStringLiteral("cd56ef78"), QStringLiteral("jpg"), "picture").isEmpty());
    save(".jpg", "cd56ef78", std::nullopt);
    const QStringList names = QDir(host->downloads).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^corvane_\\d+\\.jpg$")).match(names[0]).hasMatch());
}

// An empty id and "../x" give "File not yet downloaded". An unknown id, or a file stored under
// another extension, gives the re-download message. With no downloads folder the save stops with
// its own error and no snack bar.
TEST_F(AssetServiceTest, MissingFilesAreReportedInTheirOwnWords) {
    save(".pdf", "", QStringLiteral("a.pdf"));
    save(".pdf", "../x", QStringLiteral("a.pdf"));
    save(".pdf", "gone", QStringLiteral("a.pdf"));
    // Stored under another extension than the message names: not the message's file.
    save(".txt", "ab12cd34", QStringLiteral("a.pdf"));
    EXPECT_EQ(host->errors, (QStringList{QStringLiteral("File not yet downloaded"),
                                         QStringLiteral("File not yet downloaded"),
                                         QStringLiteral("Local file not found, please re-download"),
                                         QStringLiteral("Local file not found, please re-download")}));
    host->downloads.clear();
    save(".pdf", "ab12cd34", QStringLiteral("a.pdf"));
    EXPECT_EQ(host->errors.last(), QStringLiteral("Cannot get downloads directory"));
    EXPECT_TRUE(host->snackBars.isEmpty());
}

// A stored file that is a link to another file is not copied. A dangling link already in Downloads
// under the wanted name is not written through, so the save takes " (2)".
TEST_F(AssetServiceTest, LinksAreNotFollowed) {
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("secret");
    s.close();
    const QString stored = assetPathWithExtension(host->localFilePath(QStringLiteral("linked")), ".txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stored).path()));
    ASSERT_TRUE(QFile::link(secret, stored));
    save(".txt", "linked", QStringLiteral("copy.txt"));
    EXPECT_FALSE(QFile::exists(downloaded("copy.txt")));

    QDir().mkpath(host->downloads);
    const QString outside = dir.filePath(QStringLiteral("outside.pdf"));
    ASSERT_TRUE(QFile::link(outside, downloaded("report.pdf")));
    save(".pdf", "ab12cd34", QStringLiteral("report.pdf"));
    EXPECT_FALSE(QFile::exists(outside)) << "a dangling link in Downloads is not written through";
    EXPECT_TRUE(QFile::exists(downloaded("report (2).pdf")));
}

// With no reply the invite times out and answers false. An empty reply answers true, sends the
// group and invitee ids, and leaves the timeout unset. An error reply answers false.
TEST_F(WithFakeHost, InvitingAnswersTheReplysOutcome) {
    EXPECT_FALSE(QCoro::waitFor(ChatService::inviteMember(QStringLiteral("g1"), QStringLiteral("u9"))))
        << "time-out";
    host->reply(QStringLiteral("chat.inviteMember"), QJsonValue());
    EXPECT_TRUE(QCoro::waitFor(ChatService::inviteMember(QStringLiteral("g1"), QStringLiteral("u9"))));
    EXPECT_EQ(host->calls.last().json(), (QJsonObject{{"local_group_id", "g1"}, {"invitee_user_id", "u9"}}));
    EXPECT_FALSE(host->calls.last().timeout.has_value());
    host->reply(QStringLiteral("chat.inviteMember"), QJsonValue(), 4003, QStringLiteral("banned"));
    EXPECT_FALSE(QCoro::waitFor(ChatService::inviteMember(QStringLiteral("g1"), QStringLiteral("u9"))));
}

}  // namespace
