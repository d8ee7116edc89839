// Friends, blocking, remarks and QR cards between the client's screens and corvane-peer.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>

#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "local_http_server.h"
#include "models/user.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/private_chat_page.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "painted_avatar_row.h"
#include "peer_process.h"
#include "platform/camera_source.h"
#include "platform/file_picker.h"
#include "real_core_shell.h"
#include "transitions.h"
#include "ui/list_tile.h"
#include "widgets/general_avatar.h"
#include "widgets/network_image_full_page.h"

using testing_support::spinUntil;

namespace {

// A file picker that answers every image pick with one path and returns nothing for files or
// videos. The QR test installs it so the scanner reads the saved QR picture.
class OnePicture : public FilePicker {
public:
    explicit OnePicture(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override { co_return QStringList{_path}; }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }

private:
    QString _path;
};

// Looks for `text` anywhere in the raw stored content of the chat's messages. A failed read gives
// no data, and `value_or` turns that into an empty list and so false.
bool hasMessage(const QString& chatId, const QString& text) {
    const auto messages = CoreApi::Storage::getMessages(chatId);
    for (const Message& m : messages.data.value_or(QList<Message>())) {
        if (m.content.contains(text)) {
            return true;
        }
    }
    return false;
}

class ContactsFlows : public RealCoreShellTest {
protected:
    // The toast hooks append to `successes`, `errors` and `infos`, so tests can assert on the
    // notices shown and print the errors when a step fails.
    void SetUp() override {
        RealCoreShellTest::SetUp();
        // Every camera the pages ask for is a fake one, so no device is needed.
        CameraSource::setFactory([] { return std::make_unique<FakeCameraSource>(false); });
        installContactsServices();
        ShellServices::current().showSuccess = [this](QWidget*, const QString& t) { successes.append(t); };
        ShellServices::current().showError = [this](QWidget*, const QString& t) { errors.append(t); };
        ShellServices::current().showInfo = [this](QWidget*, const QString& t) { infos.append(t); };
        pushPagesOnTheNavigator();
        // `home` is kept so the tests can check what lies beneath pages that close themselves.
        home = registerThroughTheScreens(QStringLiteral("Robin"));
        ASSERT_NE(home, nullptr);
        me = CurrentUser::get().userId;
        peer = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
        ASSERT_TRUE(peer->ready());
    }
    // Clears the camera factory and file picker that tests install, so later tests don't inherit
    // them. The peer process is stopped before the base teardown.
    void TearDown() override {
        CameraSource::setFactory(nullptr);
        FilePicker::setInstance(nullptr);
        peer.reset();
        RealCoreShellTest::TearDown();
    }
    // The result of `spinUntil` is not checked here, so callers test `detail()` before they rely
    // on it.
    UserDetailPage* openDetails(const QString& userId) {
        auto* page = new UserDetailPage(userId, QString());
        navigator->push(page);
        spinUntil([&] { return !page->loading(); });
        return page;
    }
    // The client asks through the user's details; the peer accepts.
    bool befriend() {
        UserDetailPage* page = openDetails(peer->userId());
        if (!page->detail()) {
            return false;
        }
        // `_sendRequest` opens the request dialog, and its Send button is found by object name.
        page->_sendRequest();
        QAbstractButton* send = dialogButton(QStringLiteral("dialogSend"));
        if (send == nullptr) {
            return false;
        }
        QTest::mouseClick(send, Qt::LeftButton);
        // The peer must first see the `friendRequest` event and then accept the request from `me`.
        if (peer->waitEvent(QStringLiteral("friendRequest")).isEmpty() || !peer->acceptFriend(me)) {
            return false;
        }
        // Relationship status 1 is the value this waits for once the peer has accepted. The
        // blocking test later uses 2.
        return spinUntil([&] { return page->detail() && page->detail()->relationshipStatus == 1; });
    }

    HomePage* home = nullptr;
    QString me;
    std::unique_ptr<PeerProcess> peer;
    QStringList successes, errors, infos;
};

TEST_F(ContactsFlows, ARequestThePeerAcceptsMakesAFriendWhoCanTalk) {
    ASSERT_TRUE(befriend()) << errors.join(", ").toStdString();
    // There must be at least two notices: the request sent and, after it, the peer's acceptance.
    EXPECT_TRUE(successes.contains(l10n().friendRequestSent()));
    EXPECT_GE(successes.size(), 2) << "the acceptance was shown";

    auto* contacts = new ContactsPage();
    navigator->push(contacts);
    // The friends list fills asynchronously, and its first entry must be the peer.
    ASSERT_TRUE(spinUntil([&] {
        const auto& users = contacts->friends().users();
        return !users.isEmpty() && users.first().userId == peer->userId();
    }));
    EXPECT_EQ(contacts->friends().users().first().displayName(), QStringLiteral("Sam"));

    // Sends through the core API directly rather than the composer, since no chat page is open
    // here.
    CoreApi::Net::TextMessage out;
    out.chatId = peer->userId();
    out.chatType = QStringLiteral("P");
    out.text = QStringLiteral("hi Sam");
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPlainTextChat(out)).ok());
    EXPECT_FALSE(peer->waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("hi Sam")).isEmpty());
    ASSERT_TRUE(peer->sendText(me, QStringLiteral("hi Robin")));
    EXPECT_TRUE(spinUntil([&] { return hasMessage(peer->userId(), QStringLiteral("hi Robin")); }));
}

// Add Friend as a user meets it: an empty search warns, the search is trimmed and finds the peer, Add
// opens the request dialog whose message keeps to its budget of 192, Send reaches the peer, and the page
// closes itself: its own route, though another screen was opened over it while the request ran.
TEST_F(ContactsFlows, AddFriendFindsThePeerSendsTheRequestAndClosesItself) {
    QStringList warnings;
    // Warnings are captured only in this test, in a local list.
    ShellServices::current().showWarning = [&warnings](QWidget*, const QString& t) { warnings.append(t); };
    // `QPointer` turns null when the page deletes itself, which the test waits for below.
    QPointer<AddFriendPage> page = new AddFriendPage();
    navigator->push(page);
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("addFriendSearch"));
    ASSERT_NE(field, nullptr);
    // A search of only spaces must give exactly one warning, the localized "enter a keyword".
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("addFriendSearchButton")),
                      Qt::LeftButton);
    EXPECT_EQ(warnings, QStringList{l10n().enterSearchKeyword()});

    field->clear();
    // The padded user id tests trimming, and Return starts the search.
    QTest::keyClicks(field, QStringLiteral("  ") + peer->userId() + QStringLiteral(" "));
    QTest::keyClick(field, Qt::Key_Return);
    QAbstractButton* add = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // A result row is named "result_" followed by the user id, with its own Add button inside.
        auto* row = page->findChild<ListTile*>(QStringLiteral("result_") + peer->userId());
        add = row != nullptr ? row->findChild<QAbstractButton*>(QStringLiteral("addButton")) : nullptr;
        return add != nullptr;
    })) << "the trimmed search did not find the peer";
    EXPECT_EQ(page->findChild<ListTile*>(QStringLiteral("result_") + peer->userId())->title(),
              QStringLiteral("Sam"));

    QTest::mouseClick(add, Qt::LeftButton);
    auto* message = inDialog<QPlainTextEdit>(QStringLiteral("requestMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->toPlainText(), l10n().friendRequestGreeting());
    message->selectAll();
    // Inserting 200 characters leaves 192, since the field cuts the text at its budget.
    message->insertPlainText(QString(200, QLatin1Char('a')));
    EXPECT_EQ(message->toPlainText().size(), 192) << "the message keeps to its budget";
    message->selectAll();
    message->insertPlainText(QStringLiteral("Sam, it is Robin"));
    QTest::mouseClick(dialogButton(QStringLiteral("dialogSend")), Qt::LeftButton);
    // The request is on its way; a screen opens over Add Friend before the answer comes.
    auto* over = new QWidget();
    navigator->push(over);

    ASSERT_FALSE(peer->waitEvent(QStringLiteral("friendRequest")).isEmpty());
    // The peer's stored requests must carry the edited message text.
    const QJsonObject requests = peer->call(QStringLiteral("storage.getFriendRequests"), QJsonValue());
    const QByteArray listed = QJsonDocument(requests).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(listed.contains("Sam, it is Robin")) << listed.toStdString();
    // In this flow the "request sent" notice arrives as an info notice, not a success.
    ASSERT_TRUE(spinUntil([&] { return infos.contains(l10n().friendRequestSent()); }))
        << errors.join(", ").toStdString();
    // After the page is gone, `over` is still on top and `home` is directly beneath it, so the
    // page removed only its own route.
    ASSERT_TRUE(spinUntil([&] { return page.isNull(); })) << "Add Friend did not close itself";
    EXPECT_EQ(navigator->top(), over) << "the screen opened over Add Friend was closed in its place";
    EXPECT_EQ(navigator->pageAt(navigator->depth() - 2), home);
}

// Edit Profile as a user meets it: the core takes the new nickname, the account shows it, and the page
// closes itself: its own route, though another screen was opened over it while the save ran.
TEST_F(ContactsFlows, EditProfileSavesAndClosesItsOwnRoute) {
    QPointer<EditProfilePage> page = new EditProfilePage();
    navigator->push(page);
    auto* nickname = page->findChild<QLineEdit*>(QStringLiteral("profileNickname"));
    ASSERT_NE(nickname, nullptr);
    // Selecting all first makes the typed nickname replace the old one.
    nickname->selectAll();
    QTest::keyClicks(nickname, QStringLiteral("Robin Hood"));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("profileSave")), Qt::LeftButton);
    // The save is on its way; a screen opens over Edit Profile before the answer comes.
    auto* over = new QWidget();
    navigator->push(over);

    ASSERT_TRUE(spinUntil([&] { return successes.contains(l10n().profileUpdated()); }))
        << errors.join(", ").toStdString();
    EXPECT_EQ(CurrentUser::get().nickname, QStringLiteral("Robin Hood"));
    ASSERT_TRUE(spinUntil([&] { return page.isNull(); })) << "Edit Profile did not close itself";
    EXPECT_EQ(navigator->top(), over) << "the screen opened over Edit Profile was closed in its place";
    EXPECT_EQ(navigator->pageAt(navigator->depth() - 2), home);
}

TEST_F(ContactsFlows, ABlockedPeersMessageNeverArrivesAndTheNextAfterUnblockingDoes) {
    ASSERT_TRUE(befriend());
    UserDetailPage* page = openDetails(peer->userId());
    // Status 2 blocks the peer, as the detail's `relationshipStatus` then confirms.
    testing_support::await(page->changeRelationship(2));
    ASSERT_EQ(page->detail()->relationshipStatus, 2);

    // A second friend's message after the blocked one is the barrier: the mailbox is read in order, so
    // once it is here the blocked message has been read (and must have been dropped).
    PeerProcess kim(dir.path() + QStringLiteral("/kim"), QStringLiteral("Kim"));
    ASSERT_TRUE(kim.ready());
    ASSERT_TRUE(kim.requestFriend(me));
    // The accept is retried until it succeeds.
    ASSERT_TRUE(
        spinUntil([&] { return testing_support::await(CoreApi::Http::acceptFriend(kim.userId())).ok(); }));
    // The result of this send is not checked.
    peer->sendText(me, QStringLiteral("while blocked"));
    ASSERT_TRUE(kim.sendText(me, QStringLiteral("barrier")));
    // Once the barrier is stored, the earlier blocked message has been read, so its absence means
    // it was dropped.
    ASSERT_TRUE(spinUntil([&] { return hasMessage(kim.userId(), QStringLiteral("barrier")); }));
    EXPECT_FALSE(hasMessage(peer->userId(), QStringLiteral("while blocked")));

    auto* blocked = new BlockedUsersPage();
    navigator->push(blocked);
    // The blocked list must hold exactly the peer before it is unblocked.
    ASSERT_TRUE(spinUntil([&] { return blocked->users().users().size() == 1; }));
    testing_support::await(blocked->unblockOne(peer->userId()));
    EXPECT_TRUE(blocked->users().users().isEmpty());

    ASSERT_TRUE(peer->sendText(me, QStringLiteral("after unblocking")));
    ASSERT_TRUE(spinUntil([&] { return hasMessage(peer->userId(), QStringLiteral("after unblocking")); }));
    // Unblocking must not bring back the message dropped while the peer was blocked.
    EXPECT_FALSE(hasMessage(peer->userId(), QStringLiteral("while blocked")))
        << "a dropped message came back";
}

TEST_F(ContactsFlows, ARemarkIsTheOwnersAlone) {
    ASSERT_TRUE(befriend());
    // The chat with him stays open beneath his details while the remark is given.
    installChatPages(ShellServices::current());
    // The chat page stays beneath the details, so the test can see whether its header updates
    // live.
    auto* chat = new PrivateChatPage(peer->userId(), QStringLiteral("Sam"));
    navigator->push(chat);
    ASSERT_TRUE(spinUntil([&] { return chat->peerInfo().has_value(); }));
    auto* header = chat->findChild<ChatTitle*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->name(), QStringLiteral("Sam"));
    UserDetailPage* page = openDetails(peer->userId());
    // `editRemark` opens a dialog. The remark field is found through the Save button's window.
    page->editRemark();
    auto* save = dialogButton(QStringLiteral("dialogSave"));
    ASSERT_NE(save, nullptr);
    auto* field = save->window()->findChild<QLineEdit*>(QStringLiteral("remarkField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Sammy"));
    QTest::mouseClick(save, Qt::LeftButton);
    // The remark must reach the details, the open chat header, and the contacts list.
    ASSERT_TRUE(spinUntil([&] { return page->detail()->remark == QStringLiteral("Sammy"); }));
    EXPECT_TRUE(spinUntil([&] { return header->name() == QStringLiteral("Sammy"); }))
        << "the open chat's header kept " << header->name().toStdString();

    auto* contacts = new ContactsPage();
    navigator->push(contacts);
    ASSERT_TRUE(spinUntil([&] {
        const auto& users = contacts->friends().users();
        return !users.isEmpty() && users.first().displayName() == QStringLiteral("Sammy");
    }));
    // The peer sees neither its own display name changed nor a remark on Robin, because the remark
    // stays with its owner.
    const QJsonObject seenByPeer = peer->call(QStringLiteral("user.getDisplayName"), peer->userId());
    EXPECT_EQ(seenByPeer.value(QStringLiteral("data")).toString(), QStringLiteral("Sam"));
    const QJsonObject peersDetail = peer->call(QStringLiteral("user.getDetailInfo"), me);
    EXPECT_EQ(peersDetail.value(QStringLiteral("data")).toObject().value(QStringLiteral("remark")).toString(),
              QString());
}

TEST_F(ContactsFlows, ASavedUserQrOpensTheSameUserFromAPicture) {
    QTemporaryDir downloads;
    // QR saves go to a temporary directory. The override is reset at the end of the test.
    QrDisplayPage::setDownloadsDirectory([&downloads] { return downloads.path(); });
    UserDetailPage* details = openDetails(peer->userId());
    ASSERT_TRUE(details->detail());
    // The Show QR menu action pushes a `QrDisplayPage`, and the wait picks it up from the top of
    // the navigator.
    testing_support::await(details->runMenu(UserDetailPage::ShowQr));
    QrDisplayPage* qr = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (qr = qobject_cast<QrDisplayPage*>(navigator->top())) != nullptr; }));
    // `lastSaved()` is the saved picture's path, empty when the save failed.
    testing_support::await(qr->_saveToGallery());
    ASSERT_FALSE(qr->lastSaved().isEmpty()) << errors.join(", ").toStdString();

    // The fake picker hands the scanner that saved picture as the gallery choice.
    FilePicker::setInstance(std::make_unique<OnePicture>(qr->lastSaved()));
    auto* scanner = new ScanQrPage();
    navigator->push(scanner);
    testing_support::await(scanner->_pickFromGallery());
    UserDetailPage* opened = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        opened = qobject_cast<UserDetailPage*>(navigator->top());
        // The scan must open a new details page, not the one pushed earlier, and for the same
        // user.
        return opened != nullptr && opened != details;
    }));
    EXPECT_EQ(opened->userId(), peer->userId());
    QrDisplayPage::setDownloadsDirectory(nullptr);
}

// The peer's avatar, uploaded to the real core, is the core's own "file://" address: a tap on it in the
// peer's details opens the picture full size from the file the core recorded for it.
TEST_F(ContactsFlows, ThePeersUploadedAvatarOpensFullSize) {
    QObject bindings;
    // The UI bridge bindings are installed on a local object for the length of this test.
    installUiBridgeBindings(&bindings);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 90, 200));
    const QString source = dir.path() + QStringLiteral("/sam.png");
    ASSERT_TRUE(picture.save(source));
    const QJsonObject uploaded =
        peer->call(QStringLiteral("http.uploadAvatar"), QJsonObject{{"local_file_path", source}});
    const QString address = uploaded.value("data").toObject().value("cdn_url").toString();
    ASSERT_TRUE(address.startsWith(QStringLiteral("file://"))) << address.toStdString();
    // The peer's profile is updated so that its avatar address is the uploaded file.
    const QJsonObject edited =
        peer->call(QStringLiteral("storage.http.updateMyProfile"),
                   QJsonObject{{"nickname", "Sam"}, {"info", ""}, {"address", ""}, {"avatar_url", address}});
    ASSERT_EQ(edited.value("code").toInt(-1), 0) << QJsonDocument(edited).toJson().toStdString();

    UserDetailPage* details = openDetails(peer->userId());
    ASSERT_TRUE(details->detail());
    ASSERT_EQ(details->detail()->user.avatarUrl, address);
    GeneralAvatar* avatar = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            avatar = details->findChild<GeneralAvatar*>();
            // `LocalFile` means the avatar is drawn from the file the core recorded. The wait
            // allows up to 15 seconds.
            return avatar != nullptr && avatar->shown() == GeneralAvatar::Shown::LocalFile;
        },
        15000))
        << "the core never recorded the avatar's file";
    QTest::mouseClick(avatar, Qt::LeftButton);
    NetworkImageFullPage* full = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        full = qobject_cast<NetworkImageFullPage*>(navigator->top());
        // The wait ends once loading has finished, whether it succeeded or failed. The next line
        // checks that it loaded.
        return full != nullptr && full->state() != NetworkImageFullPage::State::Loading;
    })) << errors.join(", ").toStdString();
    EXPECT_EQ(full->state(), NetworkImageFullPage::State::Loaded);
    // The page fades in, and the picture too when it arrives after the page was drawn empty.
    ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(navigator->window()); }));
    const QImage shown = full->grab().toImage();
    // Scaled up to the window: the middle is the picture's colour, give or take the smoothing.
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    const QColor expected = QColor(20, 90, 200);
    // The summed channel difference may be at most 6. For example, (22, 88, 201) differs by 2 + 2
    // + 1 = 5 and passes.
    EXPECT_LE(std::abs(middle.red() - expected.red()) + std::abs(middle.green() - expected.green()) +
                  std::abs(middle.blue() - expected.blue()),
              6)
        << middle.name().toStdString();
    // Clears the avatar sources installed through the bindings, so later tests start without them.
    GeneralAvatar::setSources({});
}

// A row painted while an avatar's server fails shows the initial, and the real core's download fails
// too; once the server serves, the row's next paints after that answer ask again and show the picture,
// with no restart.
TEST_F(ContactsFlows, APaintedAvatarWhoseDownloadFailedIsAskedForAgain) {
    QObject bindings;
    installUiBridgeBindings(&bindings);
    LocalHttpServer server;
    const QString path = QStringLiteral("/later.png");
    // The server answers 500 first, so both the core's download and the cache's fail.
    server.set(path, {500, "busy", "text/plain", false});

    PaintedAvatarRow row;
    row.address = server.url(path);
    row.resize(40, 40);
    row.show();
    row.repaint();
    // The core library and the network cache have both met the failure.
    ASSERT_TRUE(spinUntil([&] { return server.hits(path) >= 2; }));
    EXPECT_FALSE(row.paintedPicture);

    // From now on the same address serves a PNG of (20, 160, 90).
    server.set(path, {200, pngBytes(QColor(20, 160, 90))});
    ASSERT_TRUE(spinUntil(
        [&] {
            // Each poll repaints, because a new request is made only when the row paints again.
            row.repaint();
            return row.paintedPicture;
        },
        15000))
        << "the row kept the failed download until a restart";
    // Pixel (20, 20) is the centre of the 40 by 40 row.
    EXPECT_EQ(row.grab().toImage().pixelColor(20, 20), QColor(20, 160, 90));
    // The core recorded the file it downloaded the second time.
    EXPECT_TRUE(spinUntil([&] {
        // The core stores the downloaded file's path under a key derived from the address. The
        // file must exist.
        const auto stored = installedAvatarSources().readPublicText(userAvatarPathKey(row.address));
        return stored && QFileInfo(*stored).isFile();
    }));
    GeneralAvatar::setSources({});
}

TEST_F(ContactsFlows, AcceptingARequestClearsTheDotOnTheTabAndOnNewFriends) {
    ASSERT_TRUE(peer->requestFriend(me));
    // The peer's request must light the unread dot on the home tab before the contacts pages are
    // opened.
    ASSERT_TRUE(spinUntil([&] { return home->hasUnreadFriendRequests(); }));
    auto* contacts = new ContactsPage();
    navigator->push(contacts);
    ASSERT_TRUE(contacts->hasUnreadRequests());

    auto* requests = new FriendRequestsPage();
    navigator->push(requests);
    QAbstractButton* accept = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (accept = requests->findChild<QAbstractButton*>(QStringLiteral("requestAccept"))) != nullptr;
    }));
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return successes.contains(l10n().friendRequestAccepted()); }))
        << errors.join(", ").toStdString();
    // Accepting must clear both the home tab's dot and the contacts page's new-friends dot.
    EXPECT_TRUE(
        spinUntil([&] { return !home->hasUnreadFriendRequests() && !contacts->hasUnreadRequests(); }));
}

TEST_F(ContactsFlows, ThePeersAcceptanceReadsInTheUsersLanguage) {
    // The results are kept in variables and English is restored before asserting. An early ASSERT
    // return would otherwise leave Spanish active for later tests.
    setCurrentLocalizations(localizationsForLanguageSetting(u"es", {}));
    const bool friends = befriend();
    const bool shown = spinUntil(
        [&] { return successes.contains(QStringLiteral("Sam aceptó la solicitud de amistad de Robin")); });
    setCurrentLocalizations(localizationsForLanguageSetting(u"en", {}));
    ASSERT_TRUE(friends) << errors.join(", ").toStdString();
    EXPECT_TRUE(shown) << successes.join(" | ").toStdString();
}

}  // namespace
