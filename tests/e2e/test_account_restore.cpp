// An account moves to a new device: a corvane-peer account talks with a friend, backs itself up and
// quits; the client, on a home of its own, restores it through its screens and goes on talking.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>

#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/security/advanced_mnemonic_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/register_page.h"
#include "peer_process.h"
#include "platform/file_picker.h"
#include "real_core_shell.h"

using testing_support::spinUntil;

namespace {

// Returns the one archive path it was built with, named by its last path component (e.g.
// "moved.cva"). This lets the restore page's archive card get the file without a dialog. The image
// and video choices return nothing.
class ArchivePicker : public FilePicker {
public:
    explicit ArchivePicker(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile() override {
        co_return PickedFile{QFileInfo(_path).fileName(), _path};
    }
    QCoro::Task<QStringList> pickImages() override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }

private:
    QString _path;
};

// Walks the home's conversation list row by row and returns a copy of the conversation whose
// chatId matches. It gives nullopt while no row matches, which lets the tests poll it inside
// spinUntil until the list fills.
std::optional<Conversation> conversationWith(HomePage* home, const QString& chatId) {
    ConversationListModel* model = home->messageList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto* found = model->rowAt(row);
        if (found != nullptr && found->conversation.chatId == chatId) {
            return found->conversation;
        }
    }
    return std::nullopt;
}

class AccountRestoreTest : public RealCoreShellTest {
protected:
    // `bob` asks, `alice` accepts; true once both sides know.
    static bool befriend(PeerProcess& alice, PeerProcess& bob) {
        // The steps run in order and && stops at the first one that fails. Alice accepts only
        // after her friendRequest event arrived, and the result is true only once Bob sees a
        // friendRelationshipChanged payload containing Alice's id. Each wait allows 20 s.
        return bob.requestFriend(alice.userId()) &&
               !alice.waitEvent(QStringLiteral("friendRequest"), {}, 20000).isEmpty() &&
               alice.acceptFriend(bob.userId()) &&
               !bob.waitEvent(QStringLiteral("friendRelationshipChanged"), alice.userId(), 20000).isEmpty();
    }
    // Reads data.mnemonic from the peer's storage reply. A missing field gives an empty string,
    // which the callers assert against.
    static QString phraseOf(PeerProcess& account) {
        return account.call(QStringLiteral("storage.getMnemonic"), QString())
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("mnemonic"))
            .toString();
    }
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installSecurityServices();
    }
    void TearDown() override {
        // The picker a test installed is cleared before the base teardown, so an ArchivePicker
        // does not carry into the next test.
        FilePicker::setInstance(nullptr);
        RealCoreShellTest::TearDown();
    }

    // From the registration screen to the restore screen, the phrase pasted and filled into the grid.
    AdvancedMnemonicPage* openRestoreWithPhrase(const QString& phrase) {
        // Starts at the splash as a fresh install would. Null is returned when the registration or
        // restore page never reaches the top, so callers can assert and stop.
        startSplash();
        auto* registration = waitForTop<RegisterPage>();
        if (registration == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(registration->findChild<QAbstractButton*>(QStringLiteral("accountRecovery")),
                          Qt::LeftButton);
        auto* page = waitForTop<AdvancedMnemonicPage>();
        if (page == nullptr) {
            return nullptr;
        }
        // Switches the page's mode and pastes the whole phrase as one text. parseAndFill then puts
        // it into the grid. The page is returned with the phrase entered and no restore started.
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("modeSwitch")), Qt::LeftButton);
        page->findChild<QPlainTextEdit*>(QStringLiteral("pasteField"))->setPlainText(phrase);
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("parseAndFill")), Qt::LeftButton);
        return page;
    }
};

TEST_F(AccountRestoreTest, AnArchiveBringsTheHistoryAndTheFriendsNextMessageArrives) {
    const QString archive = dir.path() + QStringLiteral("/moved.cva");
    QString phrase;
    QString aliceId;
    // Bob is created outside the block below because he must still be running after Alice's old
    // device is gone.
    PeerProcess bob(dir.path() + QStringLiteral("/bob"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob.ready());
    {
        // Alice's scope ends before the client restores. Her destructor then sends quit and waits
        // for her process to end, so only the client holds the account afterwards.
        PeerProcess alice(dir.path() + QStringLiteral("/alice"), QStringLiteral("Alice"));
        ASSERT_TRUE(alice.ready());
        aliceId = alice.userId();
        ASSERT_TRUE(befriend(alice, bob));
        ASSERT_TRUE(bob.sendText(aliceId, QStringLiteral("before the move")));
        // Alice replies only after Bob's text has reached her, so both messages are in her history
        // before the backup.
        ASSERT_FALSE(
            alice.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("before the move"), 20000)
                .isEmpty());
        // This reply is the chat's latest message, so it is what the restored conversation list
        // must show last.
        ASSERT_TRUE(alice.sendText(bob.userId(), QStringLiteral("reply from the old device")));
        phrase = phraseOf(alice);
        ASSERT_FALSE(phrase.isEmpty());
        // The password and hint given here are what the restore screen must later show ("the day")
        // and accept ("moving day"). Attachments are included.
        const QJsonObject backedUp =
            alice.call(QStringLiteral("storage.backupAccount"), QJsonObject{{"output_path", archive},
                                                                            {"password", "moving day"},
                                                                            {"hint", "the day"},
                                                                            {"mnemonic", phrase},
                                                                            {"include_attachments", true}});
        // On failure the whole reply is printed to show the core's reason.
        ASSERT_EQ(backedUp.value(QStringLiteral("code")).toInt(-1), 0)
            << QJsonDocument(backedUp).toJson().constData();
    }  // Alice's old device goes.
    ASSERT_TRUE(QFileInfo::exists(archive));
    FilePicker::setInstance(std::make_unique<ArchivePicker>(archive));

    AdvancedMnemonicPage* page = openRestoreWithPhrase(phrase);
    ASSERT_NE(page, nullptr);
    // The archive card asks the installed ArchivePicker for the file. The hint is read from the
    // archive afterwards, so the test polls for it rather than reading it at once.
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("archiveCard")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->backupHint().has_value(); }, 20000))
        << "the hint was never read";
    EXPECT_EQ(*page->backupHint(), QStringLiteral("the day"));
    auto* password = page->findChild<QLineEdit*>(QStringLiteral("archivePassword"));
    QTest::keyClicks(password, QStringLiteral("moving day"));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startRestore")), Qt::LeftButton);

    HomePage* home = waitForTop<HomePage>();
    ASSERT_NE(home, nullptr) << "the restore never reached home";
    // A depth of 1 means home replaced the registration and restore pages instead of being pushed
    // on top of them.
    EXPECT_EQ(navigator->depth(), 1);
    // The current user being Alice's old id shows the account was restored, not newly made.
    EXPECT_EQ(CurrentUser::get().userId, aliceId);
    EXPECT_FALSE(keychain->entries().value(QStringLiteral("orlimo_identity")).isEmpty());

    // The history came along.
    ASSERT_TRUE(spinUntil([&] { return conversationWith(home, bob.userId()).has_value(); }, 20000));
    // The last message must be Alice's own reply from the old device, carried over by the archive.
    EXPECT_EQ(conversationWith(home, bob.userId())->lastMessage.value_or(QString()),
              QStringLiteral("reply from the old device"));

    // And the friend reaches the new device.
    ASSERT_TRUE(bob.sendText(aliceId, QStringLiteral("welcome back")));
    // The last message changing to Bob's new text shows that his sends now reach this device.
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto c = conversationWith(home, bob.userId());
            return c && c->lastMessage.value_or(QString()) == QStringLiteral("welcome back");
        },
        20000))
        << "the friend's message after the restore never arrived";

    // The archive brought the account's own records: the friend is listed as before, with nothing to
    // accept again.
    auto* contacts = new ContactsPage();
    navigator->push(contacts);
    // The friends list loads asynchronously, so the test waits until it has at least one user
    // before reading the first.
    ASSERT_TRUE(spinUntil([&] { return !contacts->friends().users().isEmpty(); }, 20000));
    EXPECT_EQ(contacts->friends().users().first().userId, bob.userId());
    // No pending request shows: the archive's records already hold the friendship.
    EXPECT_FALSE(contacts->hasUnreadRequests());
}

TEST_F(AccountRestoreTest, AWrongPasswordLeavesTheDeviceAsItWas) {
    const QString archive = dir.path() + QStringLiteral("/moved.cva");
    QString phrase;
    {
        PeerProcess alice(dir.path() + QStringLiteral("/alice"), QStringLiteral("Alice"));
        ASSERT_TRUE(alice.ready());
        phrase = phraseOf(alice);
        // The backup has an empty hint and no attachments; the test needs only an archive with a
        // known password.
        ASSERT_EQ(
            alice
                .call(QStringLiteral("storage.backupAccount"), QJsonObject{{"output_path", archive},
                                                                           {"password", "right"},
                                                                           {"hint", ""},
                                                                           {"mnemonic", phrase},
                                                                           {"include_attachments", false}})
                .value(QStringLiteral("code"))
                .toInt(-1),
            0);
    }
    FilePicker::setInstance(std::make_unique<ArchivePicker>(archive));
    QStringList warnings;
    // Warnings are collected instead of shown, so the exact text can be compared below.
    ShellServices::current().showWarning = [&warnings](QWidget*, const QString& text) { warnings << text; };
    AdvancedMnemonicPage* page = openRestoreWithPhrase(phrase);
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("archiveCard")), Qt::LeftButton);
    // Before the password is typed, the page must hold the file path and no longer be loading the
    // hint.
    ASSERT_TRUE(spinUntil([&] { return page->backupFilePath() && !page->isLoadingHint(); }, 20000));
    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("archivePassword")), QStringLiteral("wrong"));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startRestore")), Qt::LeftButton);
    // The failed restore gets up to 60 s to finish before the page is checked.
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoring(); }, 60000));
    // The page staying on top means no navigation happened after the failure.
    EXPECT_EQ(navigator->top(), page);
    // The core's reason, not only that something failed.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("wrong password or phrase")});
    // No identity entry was written to the keychain.
    EXPECT_TRUE(keychain->entries().value(QStringLiteral("orlimo_identity")).isEmpty());
    // Nothing of the account landed in this home, and no staging folder stayed behind.
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Every entry in the app data folder is checked, hidden ones included. Any name containing
    // "staging" or starting with a dot fails the test, and the entry's name is printed.
    for (const QString& entry : support.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        EXPECT_FALSE(entry.contains(QStringLiteral("staging")) || entry.startsWith(QLatin1Char('.')))
            << entry.toStdString();
    }
}

TEST_F(AccountRestoreTest, ThePhraseAloneBringsTheAccountBackAndTheFriendReachesIt) {
    QString phrase;
    QString aliceId;
    // Bob outlives Alice's block, because he must still be there to message the restored account.
    PeerProcess bob(dir.path() + QStringLiteral("/bob"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob.ready());
    {
        PeerProcess alice(dir.path() + QStringLiteral("/alice"), QStringLiteral("Alice"));
        ASSERT_TRUE(alice.ready());
        aliceId = alice.userId();
        // Only the friendship is set up here; no message is sent and no backup is made.
        ASSERT_TRUE(befriend(alice, bob));
        phrase = phraseOf(alice);
        ASSERT_FALSE(phrase.isEmpty());
    }  // The old device is lost, with no archive made.

    AdvancedMnemonicPage* page = openRestoreWithPhrase(phrase);
    ASSERT_NE(page, nullptr);
    // The restore is started without the archive card having been pressed, so no archive is given.
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startRestore")), Qt::LeftButton);
    // Going on without an archive is confirmed first.
    QTest::mouseClick(dialogButton(QStringLiteral("restoreContinue")), Qt::LeftButton);
    HomePage* home = waitForTop<HomePage>();
    ASSERT_NE(home, nullptr) << "the restore from the phrase never reached home";
    EXPECT_EQ(CurrentUser::get().userId, aliceId);
    EXPECT_FALSE(keychain->entries().value(QStringLiteral("orlimo_identity")).isEmpty());

    // Without an archive the device holds none of the account's own records, so the friendship the
    // relay shows is not taken on its word: the friend is not listed, and waits on New Friends with
    // the dot lit until the user accepts.
    ASSERT_TRUE(spinUntil([&] { return home->hasUnreadFriendRequests(); }, 20000));
    auto* contacts = new ContactsPage();
    navigator->push(contacts);
    // The wait ends only when the dot is lit and the friends list has nothing more to load. That
    // way the empty-list check below is made on the whole list. The default 20 s timeout applies.
    ASSERT_TRUE(spinUntil([&] { return contacts->hasUnreadRequests() && !contacts->friends().hasMore(); }));
    EXPECT_TRUE(contacts->friends().users().isEmpty());
    auto* requests = new FriendRequestsPage();
    navigator->push(requests);
    QAbstractButton* accept = nullptr;
    // accept is assigned inside the predicate, so it holds the button once the requests page shows
    // one.
    ASSERT_TRUE(spinUntil([&] {
        return (accept = requests->findChild<QAbstractButton*>(QStringLiteral("requestAccept"))) != nullptr;
    }));
    QStringList errors;
    // Errors are collected only so that, if success never comes, the failure message lists them.
    ShellServices::current().showError = [&errors](QWidget*, const QString& text) { errors << text; };
    QStringList successes;
    ShellServices::current().showSuccess = [&successes](QWidget*, const QString& t) { successes << t; };
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return successes.contains(l10n().friendRequestAccepted()); }, 20000))
        << errors.join(", ").toStdString();
    // The two pops remove the requests and contacts pages. A new ContactsPage then loads the list
    // afresh instead of reusing the old one's state.
    navigator->pop();
    navigator->pop();
    auto* again = new ContactsPage();
    navigator->push(again);
    // Exactly one friend, Bob, must be listed after the accept.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& users = again->friends().users();
            return users.size() == 1 && users.first().userId == bob.userId();
        },
        20000))
        << "the accepted friend never came back to the contacts list";

    // This device holds a prekey the old one never published; the friend must seal to it. The friend
    // did nothing: its device never stopped counting the friendship.
    ASSERT_TRUE(bob.sendText(aliceId, QStringLiteral("are you there")));
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto c = conversationWith(home, bob.userId());
            return c && c->lastMessage.value_or(QString()) == QStringLiteral("are you there");
        },
        20000))
        << "the friend's message never reached the account restored from its phrase";
    // The reply goes straight through the core API rather than the screens, to check that this
    // device can send to Bob as well as receive.
    CoreApi::Net::TextMessage reply;
    reply.chatId = bob.userId();
    reply.chatType = QStringLiteral("P");
    reply.text = QStringLiteral("back again");
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPlainTextChat(reply)).ok());
    EXPECT_FALSE(
        bob.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("back again"), 20000).isEmpty());
    // Bob's storage must still report relationship status 1 for Alice after the exchange.
    EXPECT_EQ(bob.call(QStringLiteral("storage.getRelationshipStatus"), aliceId)
                  .value(QStringLiteral("data"))
                  .toInt(),
              1);
}

}  // namespace
