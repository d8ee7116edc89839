// The two roads out of an account on this device, "Delete Account" and the duress PIN, taken through
// the screens after a friend has written: nothing of the account stays behind (the client's own copies
// in its cache included), and the client is back at registration with nothing over it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "models/user.h"
#include "pages/chat/chat_attachments.h"
#include "pages/security/account_security_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/message_list_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "services/file_service.h"
#include "ui/network_image_cache.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/media/drag_out.h"

using testing_support::spinUntil;

namespace {

class LocalDataWipeTest : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installSecurityServices();
        AuthService::resetForTest();
    }
    void TearDown() override {
        AuthService::resetForTest();
        RealCoreShellTest::TearDown();
    }

    // Registers, befriends a corvane-peer friend and waits for its message to be stored here.
    HomePage* accountWithAFriendsMessage(PeerProcess& peer) {
        HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
        if (home == nullptr || !peer.ready()) {
            return nullptr;
        }
        const QString me = CurrentUser::get().userId;
        EXPECT_TRUE(peer.requestFriend(me));
        EXPECT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
        EXPECT_TRUE(peer.sendText(me, QStringLiteral("keep this safe")));
        const bool arrived = spinUntil([&] {
            ConversationListModel* model = home->messageList()->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->rowAt(row)->conversation.chatId == peer.userId()) {
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "the friend's message never arrived";
        return arrived ? home : nullptr;
    }

    // Every file under the client's data folder that belongs to an account, and every file in its cache
    // folder but the picture cache's (emptied) index.
    QStringList accountFiles() const {
        QStringList out;
        for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
            QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const bool cached = location == QStandardPaths::CacheLocation &&
                                    !path.contains(QLatin1String("/network_images/index.sqlite"));
                if (cached || path.contains(QLatin1String("/accounts/")) ||
                    path.contains(QLatin1String("/users/"))) {
                    out << path;
                }
            }
        }
        return out;
    }

    // The client's own copies in its cache, made as the screens make them: a drawing as the board sends
    // it, a file staged for a drag out of the chat, a video's thumbnail, and the picture cache opened.
    void leaveClientCopies() {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        ASSERT_FALSE(ChatAttachments::writeDrawing(png).isEmpty());
        const QString photo = dir.path() + QStringLiteral("/photo.png");
        ASSERT_TRUE(picture.save(photo));
        ASSERT_EQ(DragOut::stage(DragOut::stagingDir(), {{photo, QStringLiteral("photo.png")}}).size(), 1);
        const QString video = dir.path() + QStringLiteral("/clip.mp4");
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                    {"-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48:duration=1:rate=5", "-pix_fmt", "yuv420p", video}),
                  0);
        ASSERT_FALSE(testing_support::await(FileService().getVideoThumbnail(video)).isEmpty());
        NetworkImageCache::shared();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        ASSERT_FALSE(QDir(cache + QStringLiteral("/tmp")).isEmpty());
        ASSERT_FALSE(QDir(cache + QStringLiteral("/drag")).isEmpty());
    }

    // Delete Account on the account-security page: its row, the word ZERO and RESET NOW.
    void deleteThroughTheDialog() {
        auto* page = new AccountSecurityPage();
        navigator->push(page);
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("deleteAccountRow")),
                          Qt::LeftButton);
        auto* zero = inDialog<QLineEdit>(QStringLiteral("zeroField"));
        ASSERT_NE(zero, nullptr);
        // Typed where the keyboard is as soon as the dialog shows, with no click on the field first.
        QWidget* keyboard = window.focusWidget();
        ASSERT_EQ(keyboard, zero) << "the keyboard is at "
                                  << (keyboard ? keyboard->objectName().toStdString() : "nothing");
        QTest::keyClicks(keyboard, QStringLiteral("ZERO"));
        QTest::mouseClick(dialogButton(QStringLiteral("resetNow")), Qt::LeftButton);
    }

    void expectNothingLeft(const QString& formerId) {
        ASSERT_NE(waitForTop<RegisterPage>(), nullptr)
            << "the client did not go back to registration; on top: "
            << (navigator->top() ? navigator->top()->metaObject()->className() : "nothing") << " of "
            << navigator->depth();
        EXPECT_EQ(navigator->depth(), 1);
        // Nothing covers the registration screen: the window's overlay is empty and the nickname field
        // is what a click on it reaches.
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            EXPECT_FALSE(entry->isVisible())
                << "still over registration: " << entry->objectName().toStdString();
        }
        ASSERT_TRUE(spinUntil([&] { return !navigator->isAnimating(); }));
        auto* nickname = navigator->top()->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
        ASSERT_NE(nickname, nullptr);
        const QWidget* reached = window.childAt(nickname->mapTo(&window, nickname->rect().center()));
        EXPECT_TRUE(reached == nickname || nickname->isAncestorOf(reached))
            << "a click on the nickname reaches "
            << (reached ? reached->objectName().toStdString() : "nothing");
        EXPECT_FALSE(CurrentUser::has());
        EXPECT_TRUE(keychain->entries().isEmpty()) << keychain->entries().keys().join(' ').toStdString();
        EXPECT_TRUE(accountFiles().isEmpty()) << accountFiles().join('\n').toStdString();
        // The core holds no account any more: account calls are refused.
        EXPECT_FALSE(CoreApi::Ws::getConnectionStatus().ok());
        EXPECT_FALSE(formerId.isEmpty());
    }
};

TEST_F(LocalDataWipeTest, DeleteAccountThroughItsDialogLeavesNothing) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    HomePage* home = accountWithAFriendsMessage(peer);
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    ASSERT_FALSE(accountFiles().isEmpty()) << "the account should have files before";
    leaveClientCopies();

    deleteThroughTheDialog();
    expectNothingLeft(me);
}

// The keychain refuses to let the identity go after the core has wiped: the client says the deletion
// failed, does not go to registration as if the account were gone, and once the keychain answers
// again the account opens from the splash screen and a second deletion takes everything.
TEST_F(LocalDataWipeTest, AKeychainThatKeepsTheIdentitySaysSoAndASecondDeletionFinishes) {
    HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    keychain->setFailing(true);
    deleteThroughTheDialog();
    const QString failed = l10n().deleteFailed(QString());
    EXPECT_TRUE(spinUntil([&] {
        TopCapsule* said = currentTopCapsule();
        return said != nullptr && said->message().startsWith(failed) &&
               said->message().size() > failed.size();
    })) << "the failure was not told";
    EXPECT_TRUE(keychain->entries().contains(QStringLiteral("orlimo_identity")));
    // The splash cannot read the keychain either: it offers Retry, never registration.
    QAbstractButton* retry = dialogButton(QStringLiteral("splashRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(window.findChild<RegisterPage*>(), nullptr);

    keychain->setFailing(false);
    retry->click();
    ASSERT_NE(waitForTop<HomePage>(), nullptr) << "the account that stayed did not open again";
    EXPECT_EQ(CurrentUser::get().userId, me);
    deleteThroughTheDialog();
    expectNothingLeft(me);
}

TEST_F(LocalDataWipeTest, TheDuressPinAtTheLockScreenLeavesNothing) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    HomePage* home = accountWithAFriendsMessage(peer);
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    ASSERT_TRUE(testing_support::await(AuthService::prepare()));
    ASSERT_TRUE(testing_support::await(AuthService::setPin(QStringLiteral("135790"))));
    ASSERT_TRUE(testing_support::await(AuthService::setDuressPin(QStringLiteral("246802"))));
    ASSERT_FALSE(keychain->entries().isEmpty());
    leaveClientCopies();

    auto* lock = new LockScreenPage(false);
    navigator->push(lock);
    ASSERT_TRUE(spinUntil([&] { return lock->isVisible(); }));
    lock->setFocus();
    QTest::keyClicks(lock, QStringLiteral("246802"));
    expectNothingLeft(me);
}

}  // namespace
