// The two roads out of an account on this device, "Delete Account" and the duress PIN, taken through
// the screens after a friend has written: nothing of the account stays behind, and the client is back
// at registration.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLineEdit>
#include <QStandardPaths>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "models/user.h"
#include "pages/security/account_security_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/message_list_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "ui/top_capsule.h"
#include "util/toast.h"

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

    // Every file under the client's data and cache folders that belongs to an account.
    QStringList accountFiles() const {
        QStringList out;
        for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
            QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.contains(QLatin1String("/accounts/")) || path.contains(QLatin1String("/users/"))) {
                    out << path;
                }
            }
        }
        return out;
    }

    // Delete Account on the account-security page: its row, the word ZERO and RESET NOW.
    void deleteThroughTheDialog() {
        auto* page = new AccountSecurityPage();
        navigator->push(page);
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("deleteAccountRow")),
                          Qt::LeftButton);
        QLineEdit* zero = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* entry : Overlay::of(&window)->entries()) {
                if (auto* f = entry->findChild<QLineEdit*>(QStringLiteral("zeroField"))) {
                    zero = f;
                }
            }
            return zero != nullptr;
        }));
        QTest::keyClicks(zero, QStringLiteral("ZERO"));
        QTest::mouseClick(dialogButton(QStringLiteral("resetNow")), Qt::LeftButton);
    }

    void expectNothingLeft(const QString& formerId) {
        ASSERT_NE(waitForTop<RegisterPage>(), nullptr)
            << "the client did not go back to registration; on top: "
            << (navigator->top() ? navigator->top()->metaObject()->className() : "nothing") << " of "
            << navigator->depth();
        EXPECT_EQ(navigator->depth(), 1);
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

    auto* lock = new LockScreenPage(false);
    navigator->push(lock);
    ASSERT_TRUE(spinUntil([&] { return lock->isVisible(); }));
    lock->setFocus();
    QTest::keyClicks(lock, QStringLiteral("246802"));
    expectNothingLeft(me);
}

}  // namespace
