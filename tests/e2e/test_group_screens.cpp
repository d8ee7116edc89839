// The group screens while another member, played by corvane-peer, acts at the same time: the new
// group's row in both conversation lists, the owner's header edit that a member's leaving must not
// undo, and an administrator's way out of the group, whichever side the administrator is on.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_storage.h"
#include "models/user.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/chat/message_list_view.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/groups/group_screens.h"
#include "pages/groups/group_settings_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "peer_process.h"
#include "platform/file_picker.h"
#include "real_core_shell.h"
#include "services/detached.h"
#include "transitions.h"
#include "ui/list_tile.h"
#include "ui/navigator.h"
#include "widgets/general_avatar.h"
#include "widgets/network_image_full_page.h"

using testing_support::spinUntil;

namespace {

// A FilePicker that answers every image request with the one path it was built with. It answers
// file and video requests with nothing, so any such call reads as cancelled and no dialog opens
// during a test.
class OnePicture : public FilePicker {
public:
    explicit OnePicture(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override { co_return QStringList{_path}; }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }

private:
    QString _path;
};

// Each test starts with Robin registered through the real screens and Sam running as a separate
// peer process. The two are already friends, and every success or error text the shell would show
// is collected in capsules.
class GroupScreens : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        // The 64-pixel dark green picture is written before any test runs, because the upload
        // tests read it. The full-size test later checks that its middle pixel comes back in this
        // colour.
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(dir.path() + QStringLiteral("/group.png")));
        installGroupServices();
        // Both kinds of message are recorded in one list instead of being shown on screen. Failing
        // assertions print the list, and the disband test waits for its success text to appear in
        // it.
        ShellServices::current().showSuccess = [this](QWidget*, const QString& t) { capsules.append(t); };
        ShellServices::current().showError = [this](QWidget*, const QString& t) { capsules.append(t); };
        pushPagesOnTheNavigator();
        home = registerThroughTheScreens(QStringLiteral("Robin"));
        ASSERT_NE(home, nullptr);
        // Sam's process keeps its data in its own folder inside the test's directory, so it never
        // shares storage with Robin's core.
        sam = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/sam"), QStringLiteral("Sam"));
        ASSERT_TRUE(sam->ready());
        // Sam sends the request, and Robin's acceptFriend is retried until it succeeds. That way
        // the setup does not depend on when the request reaches Robin's side.
        ASSERT_TRUE(sam->requestFriend(CurrentUser::get().userId));
        ASSERT_TRUE(spinUntil(
            [&] { return testing_support::await(CoreApi::Http::acceptFriend(sam->userId())).ok(); }));
    }
    // The picker is cleared because only some tests install one. Sam's process is released before
    // the base class tears down the shell it was set up beside.
    void TearDown() override {
        FilePicker::setInstance(nullptr);
        sam.reset();
        RealCoreShellTest::TearDown();
    }

    // Robin's new group with Sam in it; its local id on Robin's side, and Sam's once he has it.
    QString createWithSam(const QString& name, QString* samsGroup) {
        // The group is created with no avatar and Sam as its only invited member.
        const auto created = testing_support::await(
            CoreApi::StorageHttp::createGroup(name, QString(), QStringList{sam->userId()}));
        // On failure the test records a non-fatal failure and returns an empty id. Each caller
        // then stops the test through its own check that the id is not empty.
        if (!created.ok() || !created.data) {
            ADD_FAILURE() << created.message.toStdString();
            return {};
        }
        // Sam's list of groups is polled with a limit of 15000 instead of spinUntil's default. The
        // group is matched by name, so the last group in the reply with that name wins. The tests
        // therefore give each group they create a different name.
        spinUntil(
            [&] {
                const QJsonObject reply = sam->call(QStringLiteral("http.getMyGroups"), QJsonObject{});
                for (const QJsonValue& g : reply.value(QStringLiteral("data")).toArray()) {
                    if (g[QStringLiteral("name")].toString() == name) {
                        *samsGroup = g[QStringLiteral("local_group_id")].toString();
                    }
                }
                // The caller must pass an empty string. If Sam never receives the group, samsGroup
                // stays empty while Robin's id is still returned, so callers check both.
                return !samsGroup->isEmpty();
            },
            15000);
        // Each side has its own local id for the same group. Robin's calls use this one, and Sam's
        // calls use the one written to samsGroup.
        return created.data->localGroupId;
    }
    // The row Robin's conversation list shows for the chat, or null.
    const Conversation* robinsRow(const QString& chatId) const {
        // A linear search by chat id that returns null while the list has no row for it. Callers
        // call it again on every poll instead of keeping the result.
        for (const Conversation& c : home->messageList()->state().conversations()) {
            if (c.chatId == chatId) {
                return &c;
            }
        }
        return nullptr;
    }
    // The row of Sam's conversation list for the chat.
    QJsonObject samsRow(const QString& chatId) {
        // The peer is asked for all of Sam's conversations. An empty object comes back when none
        // matches, which is what the polls test with isEmpty.
        const QJsonObject reply = sam->call(QStringLiteral("storage.getConversations"), QString());
        for (const QJsonValue& c : reply.value(QStringLiteral("data")).toArray()) {
            if (c[QStringLiteral("chat_id")].toString() == chatId) {
                return c.toObject();
            }
        }
        return {};
    }

    // The group as `sam` sees it: its storage.getGroupPageInfo data.
    QJsonObject samsPageInfo(const QString& samsGroup) {
        // The data field of the peer's reply, or an empty object when the reply has none.
        return sam->call(QStringLiteral("storage.getGroupPageInfo"), samsGroup)
            .value(QStringLiteral("data"))
            .toObject();
    }
    // A missing key yields an empty string, so a poll comparing the result with "admin" simply
    // keeps waiting.
    static QString roleIn(const QJsonObject& pageInfo) {
        return pageInfo[QStringLiteral("my_member_info")][QStringLiteral("role")].toString();
    }
    static QString statusOf(const QJsonObject& pageInfo) {
        // Like roleIn, this yields an empty string when the reply lacks the field.
        return pageInfo[QStringLiteral("group_info")][QStringLiteral("status")].toString();
    }
    // Returns false while the read fails or has no data, so it can be polled until the disband
    // arrives.
    bool robinSeesDisbanded(const QString& group) {
        const auto info = CoreApi::Storage::getGroupPageInfo(group);
        return info.ok() && info.data && info.data->groupInfo.isDisbanded();
    }

    HomePage* home = nullptr;
    // Created in SetUp for each test and released in TearDown.
    std::unique_ptr<PeerProcess> sam;
    // Collects the texts handed to showSuccess and showError, in the order they came.
    QStringList capsules;
};

TEST_F(GroupScreens, ANewGroupIsListedUnderItsNameAndAvatarBeforeAnyoneWrites) {
    const QString name = QStringLiteral("Trail Crew");
    QString samsGroup;
    const QString group = createWithSam(name, &samsGroup);
    ASSERT_FALSE(group.isEmpty());
    ASSERT_FALSE(samsGroup.isEmpty());

    // The row appears asynchronously, so the test waits for it before reading its name and its
    // type "G".
    ASSERT_TRUE(spinUntil([&] { return robinsRow(group) != nullptr; }));
    EXPECT_EQ(ConversationListState::shownName(*robinsRow(group)), name);
    EXPECT_EQ(robinsRow(group)->chatType, QStringLiteral("G"));
    // Sam's row is looked up by his own local id, which differs from Robin's.
    ASSERT_TRUE(spinUntil([&] { return !samsRow(samsGroup).isEmpty(); }));
    EXPECT_EQ(samsRow(samsGroup).value(QStringLiteral("display_name")).toString(), name);

    // A new picture is the row's at once, still without a message.
    const auto upload =
        testing_support::await(CoreApi::Http::uploadAvatar(dir.path() + QStringLiteral("/group.png")));
    ASSERT_TRUE(upload.ok() && upload.data) << upload.message.toStdString();
    // Only the group id and the avatar address are set, so the change touches nothing but the
    // picture.
    CoreApi::Chat::GroupInfoChange change;
    change.localGroupId = group;
    change.avatarUrl = *upload.data;
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::updateGroupInfo(change)).ok());
    // Both conversation lists must pick up the new address even though no message has been sent.
    EXPECT_TRUE(
        spinUntil([&] { return robinsRow(group) && robinsRow(group)->displayAvatar == *upload.data; }));
    EXPECT_TRUE(spinUntil([&] {
        return samsRow(samsGroup).value(QStringLiteral("display_avatar")).toString() == *upload.data;
    }));
    // Changing the avatar must not replace the name the row shows.
    EXPECT_EQ(ConversationListState::shownName(*robinsRow(group)), name);
}

TEST_F(GroupScreens, AnUnsavedAvatarOutlivesTheReloadAMemberLeavingCauses) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Hikers"), &samsGroup);
    ASSERT_FALSE(samsGroup.isEmpty());
    // With this picker installed, tapping the header avatar takes group.png without opening a
    // dialog.
    FilePicker::setInstance(std::make_unique<OnePicture>(dir.path() + QStringLiteral("/group.png")));
    // Avatars read the core's public store and ask it for downloads, as in the application.
    installUiBridgeBindings(&window);

    auto* settings = new GroupSettingsPage(group, QStringLiteral("Hikers"));
    const auto headerAvatar = [&] {
        return settings->findChild<GeneralAvatar*>(QStringLiteral("groupHeaderAvatarImage"));
    };
    navigator->push(settings);
    // A member count of 2 shows that the page has loaded with Sam in the group, before editing
    // starts.
    ASSERT_TRUE(
        spinUntil([&] { return settings->pageInfo() && settings->pageInfo()->groupInfo.memberCount == 2; }));
    QTest::mouseClick(settings->findChild<QAbstractButton*>(QStringLiteral("headerEdit")), Qt::LeftButton);
    ASSERT_TRUE(settings->isEditing());
    // The text is set on the field directly. The test later expects the header's description to
    // hold it.
    settings->findChild<QPlainTextEdit*>(QStringLiteral("groupDescriptionField"))
        ->setPlainText(QStringLiteral("Weekend walks"));
    // Tapping the avatar in edit mode picks the picture and records it as newAvatarUrl. If that
    // never happens, the collected messages are printed to show why.
    QTest::mouseClick(settings->findChild<QWidget*>(QStringLiteral("groupHeaderAvatar")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !settings->header().newAvatarUrl.isEmpty(); }))
        << capsules.join(", ").toStdString();
    // The picked address is kept so it can be compared after the reload.
    const QString picked = settings->header().newAvatarUrl;
    // The chosen picture shows at once, from the relay's file the core records for it.
    EXPECT_TRUE(spinUntil([&] { return headerAvatar()->shown() == GeneralAvatar::Shown::LocalFile; }));

    // Sam leaves: the page reloads with one member while the edit goes on.
    ASSERT_EQ(sam->call(QStringLiteral("chat.leaveGroup"), samsGroup).value(QStringLiteral("code")).toInt(-1),
              0);
    // The count dropping to 1 shows that the page has reloaded after Sam left.
    ASSERT_TRUE(spinUntil([&] { return settings->pageInfo()->groupInfo.memberCount == 1; }));
    // The reload must keep edit mode and everything entered so far: the picked avatar, the
    // description, and the address the header image shows.
    EXPECT_TRUE(settings->isEditing());
    EXPECT_EQ(settings->header().newAvatarUrl, picked);
    EXPECT_EQ(settings->header().description, QStringLiteral("Weekend walks"));
    EXPECT_EQ(settings->findChild<GeneralAvatar*>(QStringLiteral("groupHeaderAvatarImage"))->address(),
              picked);

    // Saving ends edit mode and stores the picked address as the group's avatar. The test waits
    // for both to happen.
    QTest::mouseClick(settings->findChild<QAbstractButton*>(QStringLiteral("headerSave")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        return !settings->isEditing() && settings->pageInfo()->groupInfo.avatar == picked;
    })) << capsules.join(", ").toStdString();
    EXPECT_EQ(settings->pageInfo()->groupInfo.description, QStringLiteral("Weekend walks"));
    EXPECT_TRUE(spinUntil([&] { return headerAvatar()->shown() == GeneralAvatar::Shown::LocalFile; }));
    // The avatar is drawn as a full disc, so a 64-pixel-wide header avatar would have a radius of
    // 32.
    EXPECT_EQ(headerAvatar()->discRadius(), headerAvatar()->width() / 2);
}

// The group's avatar, stored by the real core as its own "file://" address, opens full size from the
// header when the page is not being edited.
TEST_F(GroupScreens, TheGroupsAvatarOpensFullSizeFromTheCoresFile) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Hikers"), &samsGroup);
    ASSERT_FALSE(group.isEmpty());
    installUiBridgeBindings(&window);
    const auto upload =
        testing_support::await(CoreApi::Http::uploadAvatar(dir.path() + QStringLiteral("/group.png")));
    ASSERT_TRUE(upload.ok() && upload.data) << upload.message.toStdString();
    ASSERT_TRUE(upload.data->startsWith(QStringLiteral("file://")));
    CoreApi::Chat::GroupInfoChange change;
    change.localGroupId = group;
    change.avatarUrl = *upload.data;
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::updateGroupInfo(change)).ok());

    auto* settings = new GroupSettingsPage(group, QStringLiteral("Hikers"));
    navigator->push(settings);
    // The test waits until the page holds the new avatar and the header draws it from the local
    // file. Only then is the tap certain to open the stored picture.
    ASSERT_TRUE(spinUntil([&] {
        const auto* avatar = settings->findChild<GeneralAvatar*>(QStringLiteral("groupHeaderAvatarImage"));
        return settings->pageInfo() && settings->pageInfo()->groupInfo.avatar == *upload.data && avatar &&
               avatar->shown() == GeneralAvatar::Shown::LocalFile;
    }));
    // The page is not in edit mode, so this tap opens the picture full size instead of picking a
    // new one.
    QTest::mouseClick(settings->findChild<QWidget*>(QStringLiteral("groupHeaderAvatar")), Qt::LeftButton);
    NetworkImageFullPage* full = nullptr;
    // The wait ends as soon as loading stops. The following check then reports a failed load as a
    // wrong state rather than as a timeout.
    ASSERT_TRUE(spinUntil([&] {
        full = qobject_cast<NetworkImageFullPage*>(navigator->top());
        return full != nullptr && full->state() != NetworkImageFullPage::State::Loading;
    })) << capsules.join(", ").toStdString();
    EXPECT_EQ(full->state(), NetworkImageFullPage::State::Loaded);
    // The page fades in, and the picture too when it arrives after the page was drawn empty.
    ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(navigator->window()); }));
    const QImage shown = full->grab().toImage();
    // Scaled up to the window: the middle is the picture's colour, give or take the smoothing.
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    const QColor expected = QColor(Qt::darkGreen);
    // The differences of the three colour channels are summed. A pixel off by 2 in each channel
    // sums to 6 and passes, while one off by 7 in a single channel fails.
    EXPECT_LE(std::abs(middle.red() - expected.red()) + std::abs(middle.green() - expected.green()) +
                  std::abs(middle.blue() - expected.blue()),
              6)
        << middle.name().toStdString();
}

// Sam writes, then leaves the group: his earlier message keeps what Robin's account knows of him, the
// remark Robin gave her friend, and his avatar no longer falls back to the first character of his id.
TEST_F(GroupScreens, AMemberWhoLeftKeepsTheNameTheAccountKnowsOnHisMessages) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Readers"), &samsGroup);
    ASSERT_FALSE(samsGroup.isEmpty());
    // The remark is set before Sam writes. It is the name the test later expects on his message.
    ASSERT_TRUE(CoreApi::User::setRemark(sam->userId(), QStringLiteral("Samwise")).ok());
    // Sam sends through his own process, addressing the group by his local id.
    const QJsonObject sent = sam->call(
        QStringLiteral("net.sendPlainTextChat"),
        QJsonObject{
            {"chat_id", samsGroup}, {"chat_type", "G"}, {"text", "before I go"}, {"content_type", "text"}});
    ASSERT_EQ(sent.value(QStringLiteral("code")).toInt(-1), 0);
    // The message is found in Robin's storage by its sender and its text.
    ASSERT_TRUE(spinUntil([&] {
        const auto r = CoreApi::Storage::getMessages(group);
        if (!r.ok() || !r.data) {
            return false;
        }
        for (const Message& m : *r.data) {
            if (m.senderId == sam->userId() && m.parsedContent().text == QStringLiteral("before I go")) {
                return true;
            }
        }
        return false;
    })) << "Sam's message never arrived";
    ASSERT_EQ(sam->call(QStringLiteral("chat.leaveGroup"), samsGroup).value(QStringLiteral("code")).toInt(-1),
              0);
    // The test waits until Robin's side counts only one member. The chat page then opens with Sam
    // already gone, which is checked just after it loads.
    ASSERT_TRUE(spinUntil([&] {
        const auto members = CoreApi::Storage::getGroupPageInfo(group);
        return members.ok() && members.data && members.data->groupInfo.memberCount == 1;
    })) << "Robin never saw Sam leave";

    installChatPages(ShellServices::current());
    auto* page = new GroupChatPage(group, QStringLiteral("Readers"));
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->groupPageInfo().has_value() && !page->members().isEmpty(); }));
    EXPECT_FALSE(page->members().contains(sam->userId()));
    // Returns the index of Sam's message in the shown timeline, or -1. It is called again on each
    // use, since the index can change as the timeline loads.
    const auto samsRowAt = [&] {
        const QList<Message>& shown = page->timeline().messages();
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].senderId == sam->userId() &&
                shown[i].parsedContent().text == QStringLiteral("before I go")) {
                return i;
            }
        }
        return -1;
    };
    ASSERT_TRUE(spinUntil([&] { return samsRowAt() >= 0; }));
    // The name for the row must be the remark Robin gave Sam. The failure message prints "(none)"
    // when the row has no name.
    ASSERT_TRUE(spinUntil([&] {
        return page->rowParams(samsRowAt()).senderName.value_or(QString()) == QStringLiteral("Samwise");
    })) << "the name shown: "
        << page->rowParams(samsRowAt()).senderName.value_or(QStringLiteral("(none)")).toStdString();
    // The row as painted: the avatar's letter comes from the name, not from the id.
    page->listView()->jumpToIndex(samsRowAt(), 0.5);
    MessageBubble* bubble = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (bubble = page->listView()->bubbleAt(samsRowAt())) != nullptr; }));
    GeneralAvatar* avatar = nullptr;
    // The bubble is fetched again on every poll, since the one found before may have been
    // replaced.
    ASSERT_TRUE(spinUntil([&] {
        bubble = page->listView()->bubbleAt(samsRowAt());
        avatar = bubble != nullptr ? bubble->findChild<GeneralAvatar*>() : nullptr;
        return avatar != nullptr && avatar->isVisible();
    })) << "the row shows no avatar";
    // "S" comes from the remark Samwise.
    EXPECT_EQ(avatar->initial(), QStringLiteral("S"));
}

// In three columns a member tapped in the group chat's member sheet opens over the chat in the right
// panel: the chat stays under the details, and Back lands on it.
TEST_F(GroupScreens, AMemberTappedInTheSheetOpensOverTheChatInThreeColumns) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Climbers"), &samsGroup);
    ASSERT_FALSE(samsGroup.isEmpty());
    installChatPages(ShellServices::current());
    installContactsServices();
    // The shell's default pushPage replaces whatever the fixture installed, so the member tap
    // takes the shell's own route to a page.
    ShellServices::current().pushPage = ShellServices::defaults().pushPage;
    // A 1280 by 800 window is expected to make the home page wide with a right panel. The wait
    // below confirms it.
    window.resize(1280, 800);
    navigator->setGeometry(window.rect());
    ASSERT_TRUE(spinUntil([&] { return home->isWide() && home->rightPanel() != nullptr; }));
    Navigator* panel = home->rightPanel();
    auto* chat = new GroupChatPage(group, QStringLiteral("Climbers"));
    panel->push(chat);
    ASSERT_TRUE(spinUntil([&] { return chat->members().size() == 2; }));
    // The member sheet is opened by running its coroutine detached. The sheet is then found among
    // the widgets shown in the window.
    runDetached(chat->_showMemberList(), "member sheet");
    auto* sheet = findShown<MemberListSheet>(&window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->members().size() == 2; }));
    // Pending events are drained so the sheet's rows are built before they are searched.
    testing_support::drainEvents();
    int samsRow = -1;
    for (int i = 0; i < sheet->members().size(); ++i) {
        if (sheet->members()[i].userId == sam->userId()) {
            samsRow = i;
        }
    }
    ASSERT_GE(samsRow, 0);
    // The n-th "memberRow" child is taken to be the row of the n-th member in the sheet's list.
    auto* row =
        qobject_cast<ListTile*>(sheet->findChildren<QWidget*>(QStringLiteral("memberRow")).value(samsRow));
    ASSERT_NE(row, nullptr);
    // The row's tapped signal is emitted directly instead of clicking the row.
    emit row->tapped();
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<UserDetailPage*>(panel->top()) != nullptr; }))
        << "the details did not open in the right panel";
    // The panel holds three pages, with the chat at index 1 and the details on top.
    ASSERT_EQ(panel->depth(), 3);
    EXPECT_EQ(panel->pageAt(1), chat) << "the chat is not under the details";
    // The main navigator is untouched: the home page stays on top.
    EXPECT_EQ(navigator->top(), home);
    // The panel is popped only once its animation has ended.
    ASSERT_TRUE(spinUntil([&] { return !panel->isAnimating(); }));
    ASSERT_TRUE(panel->pop());
    ASSERT_TRUE(spinUntil([&] { return panel->top() == chat; }));
}

// With the group open, Sam posts and leaves right after: his new message keeps his name (he is a friend),
// whether his leaving reaches the chat before the message is shown or after.
TEST_F(GroupScreens, AMemberWhoPostsAndLeavesAtOnceKeepsHisNameOnTheNewMessage) {
    // Each pass creates its own group with a different name, so createWithSam's name match finds
    // the new group and not the one from the pass before.
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "leaving after the message showed" : "leaving at once");
        QString samsGroup;
        const QString name = shownFirst ? QStringLiteral("Second Rope") : QStringLiteral("First Rope");
        const QString group = createWithSam(name, &samsGroup);
        ASSERT_FALSE(samsGroup.isEmpty());
        installChatPages(ShellServices::current());
        auto* page = new GroupChatPage(group, name);
        navigator->push(page);
        // The test waits until Sam is a member on the page. Only then can his leaving be seen as a
        // change.
        ASSERT_TRUE(spinUntil([&] { return page->members().contains(sam->userId()); }));
        const QString text = QStringLiteral("off I go");
        const QJsonObject sent = sam->call(
            QStringLiteral("net.sendPlainTextChat"),
            QJsonObject{
                {"chat_id", samsGroup}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        ASSERT_EQ(sent.value(QStringLiteral("code")).toInt(-1), 0);
        const auto samsRowAt = [&] {
            const QList<Message>& shown = page->timeline().messages();
            for (int i = 0; i < shown.size(); ++i) {
                if (shown[i].senderId == sam->userId() && shown[i].parsedContent().text == text) {
                    return i;
                }
            }
            return -1;
        };
        // In the second pass the message is shown and pending events are drained before Sam
        // leaves. In the first pass he leaves right after sending.
        if (shownFirst) {
            ASSERT_TRUE(spinUntil([&] { return samsRowAt() >= 0; }));
            testing_support::drainEvents();
        }
        ASSERT_EQ(
            sam->call(QStringLiteral("chat.leaveGroup"), samsGroup).value(QStringLiteral("code")).toInt(-1),
            0);
        // The test waits for both the message and the leaving to reach the chat, in either order.
        ASSERT_TRUE(spinUntil([&] { return samsRowAt() >= 0 && !page->members().contains(sam->userId()); }))
            << "the message or the leaving never reached the chat";
        MessageBubble* bubble = nullptr;
        // No remark is set in this test, so the name expected on the bubble is Sam's own.
        ASSERT_TRUE(spinUntil([&] {
            bubble = page->listView()->bubbleAt(samsRowAt());
            return bubble != nullptr &&
                   bubble->params().senderName.value_or(QString()) == QStringLiteral("Sam");
        })) << "the bubble shows: "
            << (bubble ? bubble->params().senderName.value_or(QStringLiteral("(none)")).toStdString()
                       : "(no bubble)");
        // The chat is popped back to the home page, so the next pass pushes its page onto the same
        // stack.
        navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return navigator->top() == home; }));
    }
}

// Robin has the group open and looks at a page above it (a poll's details) while Sam writes: back in
// the chat, what came meanwhile is read, and the list shows no count for it.
TEST_F(GroupScreens, WhatCameWhileAPageCoveredTheOpenChatIsReadOnReturn) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Voters"), &samsGroup);
    ASSERT_FALSE(samsGroup.isEmpty());
    installChatPages(ShellServices::current());
    auto* page = new GroupChatPage(group, QStringLiteral("Voters"));
    navigator->push(page);
    // The test waits until the chat has loaded and finished entering, so covering it does not
    // interrupt the push.
    ASSERT_TRUE(spinUntil([&] { return page->groupPageInfo().has_value() && !page->isEntering(); }));
    // An empty widget pushed above the chat hides it.
    auto* cover = new QWidget();
    navigator->push(cover);
    ASSERT_TRUE(spinUntil([&] { return !page->isVisible(); }));

    const QJsonObject sent =
        sam->call(QStringLiteral("net.sendPlainTextChat"), QJsonObject{{"chat_id", samsGroup},
                                                                       {"chat_type", "G"},
                                                                       {"text", "while you look"},
                                                                       {"content_type", "text"}});
    ASSERT_EQ(sent.value(QStringLiteral("code")).toInt(-1), 0);
    // The message must reach the open chat's timeline even while the chat is hidden.
    ASSERT_TRUE(spinUntil([&] {
        return !page->timeline().messages().isEmpty() &&
               page->timeline().messages().first().parsedContent().text == QStringLiteral("while you look");
    })) << "Sam's message never reached the open chat";
    // While the chat is covered, the list shows the new message with a count of 1.
    ASSERT_TRUE(spinUntil([&] { return robinsRow(group) != nullptr && robinsRow(group)->unreadCount == 1; }))
        << "the covered chat's message was counted as unread";

    // Once the chat is uncovered and visible again, the count must drop to 0.
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return page->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return robinsRow(group) != nullptr && robinsRow(group)->unreadCount == 0; }))
        << "the chat on screen keeps an unread count";
}

// Sam, made an administrator of Robin's group, has a way out that the relay takes: disbanding.
TEST_F(GroupScreens, APeerMadeAdministratorDisbandsTheOwnersGroup) {
    QString samsGroup;
    const QString group = createWithSam(QStringLiteral("Rowers"), &samsGroup);
    ASSERT_FALSE(samsGroup.isEmpty());
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::promoteToAdmin(group, sam->userId())).ok());
    // The test waits until Sam's own side reports him as an administrator before he tries to
    // disband.
    ASSERT_TRUE(spinUntil([&] { return roleIn(samsPageInfo(samsGroup)) == QLatin1String("admin"); }, 15000));

    // On failure the peer's message is printed next to the code.
    const QJsonObject disbanded = sam->call(QStringLiteral("chat.dismissGroup"), samsGroup);
    ASSERT_EQ(disbanded.value(QStringLiteral("code")).toInt(-1), 0)
        << disbanded.value(QStringLiteral("message")).toString().toStdString();
    // Both sides must end up seeing the group as disbanded.
    EXPECT_TRUE(spinUntil([&] { return robinSeesDisbanded(group); }, 15000));
    EXPECT_EQ(statusOf(samsPageInfo(samsGroup)), QStringLiteral("disbanded"));
}

// Robin, made an administrator of Sam's group, is offered Disband and not Leave, and Disband works.
TEST_F(GroupScreens, AnAdministratorsSettingsOfferDisbandAndItWorks) {
    // This time Sam owns the group, created through his process with Robin invited.
    const QJsonObject created =
        sam->call(QStringLiteral("storage.http.createGroup"),
                  QJsonObject{{"group_name", "Choir"},
                              {"group_avatar", ""},
                              {"description", ""},
                              {"invited_members", QJsonArray{CurrentUser::get().userId}}});
    ASSERT_EQ(created.value(QStringLiteral("code")).toInt(-1), 0);
    const QString samsGroup = created[QStringLiteral("data")][QStringLiteral("local_group_id")].toString();
    QString group;
    // Robin finds the group by name in her list. value_or turns a failed read into an empty list,
    // so the poll simply tries again.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto mine = testing_support::await(CoreApi::Http::getMyGroups());
            for (const auto& g : mine.data.value_or(QList<GroupSimpleInfo>())) {
                if (g.name == QLatin1String("Choir")) {
                    group = g.localGroupId;
                }
            }
            return !group.isEmpty();
        },
        15000));
    const QJsonObject promoted =
        sam->call(QStringLiteral("chat.promoteToAdmin"),
                  QJsonObject{{"local_group_id", samsGroup}, {"target_user_id", CurrentUser::get().userId}});
    ASSERT_EQ(promoted.value(QStringLiteral("code")).toInt(-1), 0);
    // The page is opened only after Robin's storage shows her as an administrator, so the settings
    // are built for that role.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto info = CoreApi::Storage::getGroupPageInfo(group);
            return info.ok() && info.data && info.data->myMemberInfo.role == QLatin1String("admin");
        },
        15000));

    auto* settings = new GroupSettingsPage(group, QStringLiteral("Choir"));
    // The QPointer becomes null if the page is deleted. The check at the end then passes whether
    // the page was popped or deleted.
    const QPointer<QWidget> watched(settings);
    navigator->push(settings);
    ASSERT_TRUE(spinUntil([&] { return settings->pageInfo().has_value(); }));
    auto* disband = settings->findChild<QWidget*>(QStringLiteral("disbandGroupEntry"));
    ASSERT_NE(disband, nullptr);
    EXPECT_TRUE(disband->isVisible());
    // An administrator must either get no Leave entry at all or get it hidden.
    auto* leave = settings->findChild<QWidget*>(QStringLiteral("leaveGroupEntry"));
    EXPECT_TRUE(leave == nullptr || !leave->isVisible()) << "an administrator is offered Leave";

    QTest::mouseClick(disband, Qt::LeftButton);
    // The confirm button is looked up in the whole window, since the confirmation is not a child
    // of the settings page.
    QAbstractButton* confirm = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (confirm = window.findChild<QAbstractButton*>(QStringLiteral("confirmAction"))) != nullptr;
    }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Success is known from the localized text given to showSuccess. The disbanded state on
    // Robin's side is then read without waiting.
    ASSERT_TRUE(spinUntil([&] { return capsules.contains(l10n().groupDisbandedSuccessfully()); }, 15000))
        << capsules.join(", ").toStdString();
    EXPECT_TRUE(robinSeesDisbanded(group));
    EXPECT_NE(navigator->top(), watched.data()) << "the settings of the gone group stayed open";
    // Sam's side must also see the group as disbanded.
    EXPECT_TRUE(
        spinUntil([&] { return statusOf(samsPageInfo(samsGroup)) == QLatin1String("disbanded"); }, 15000));
}

}  // namespace
