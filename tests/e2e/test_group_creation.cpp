// A group made on the creation screen with a friend played by corvane-peer: the friend hears of it
// and reads who created it, a second friend is invited from the invitation screen, and the group
// list shows the group with everyone counted.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "libso/core_api_http.h"
#include "models/user.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_list_model.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/group_screens.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "widgets/contacts/contact_selector_widget.h"

using testing_support::spinUntil;

namespace {

// The local id of the group called `name` on the peer's side, or empty.
QString peersGroup(PeerProcess& peer, const QString& name) {
    const QJsonObject reply = peer.call(QStringLiteral("http.getMyGroups"), QString());
    for (const QJsonValue& g : reply.value(QStringLiteral("data")).toArray()) {
        if (g[QStringLiteral("name")].toString() == name) {
            return g[QStringLiteral("local_group_id")].toString();
        }
    }
    return {};
}

// The catalogue keys of the system messages the peer holds for the group.
QStringList systemKeys(PeerProcess& peer, const QString& localGroupId) {
    const QJsonObject reply = peer.call(QStringLiteral("storage.getMessages"),
                                        QJsonObject{{QStringLiteral("chat_id"), localGroupId}});
    QStringList keys;
    for (const QJsonValue& m : reply.value(QStringLiteral("data")).toArray()) {
        if (m[QStringLiteral("content_type")].toString() == QLatin1String("system")) {
            const QJsonObject content =
                QJsonDocument::fromJson(m[QStringLiteral("content")].toString().toUtf8()).object();
            keys.append(
                content[QStringLiteral("system_message_payload")][QStringLiteral("l10n_key")].toString());
        }
    }
    return keys;
}

class GroupCreation : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installGroupServices();
        ShellServices& s = ShellServices::current();
        s.showSuccess = [this](QWidget*, const QString& t) { successes.append(t); };
        s.showError = [this](QWidget*, const QString& t) { errors.append(t); };
        s.showWarning = [this](QWidget*, const QString& t) { errors.append(t); };
        s.pushPage = [this](QWidget*, ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
            QWidget* page = make ? make() : nullptr;
            if (page == nullptr) {
                co_return QVariant();
            }
            co_return co_await navigator->push(page);
        };
        // The chat itself is another screen's business: a stand-in that says which chat was opened.
        s.chatPage = [this](const QString& type, const QString& id, const QString&, const QString&,
                            const QString&) -> QWidget* {
            openedChat = type + QLatin1Char(':') + id;
            auto* chat = new QWidget();
            chat->setObjectName(QStringLiteral("chat"));
            return chat;
        };
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        me = CurrentUser::get().userId;
        sam = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/sam"), QStringLiteral("Sam"));
        kim = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/kim"), QStringLiteral("Kim"));
        ASSERT_TRUE(sam->ready() && kim->ready());
        for (PeerProcess* friendOf : {sam.get(), kim.get()}) {
            ASSERT_TRUE(friendOf->requestFriend(me));
            const QString id = friendOf->userId();
            ASSERT_TRUE(
                spinUntil([&] { return testing_support::await(CoreApi::Http::acceptFriend(id)).ok(); }));
        }
    }
    void TearDown() override {
        sam.reset();
        kim.reset();
        RealCoreShellTest::TearDown();
    }

    QString me;
    QString openedChat;
    std::unique_ptr<PeerProcess> sam, kim;
    QStringList successes, errors;
};

TEST_F(GroupCreation, AGroupMadeWithAFriendGrowsByAnInvitationAndIsListed) {
    const QString name = QStringLiteral("Trail Crew");
    auto* create = qobject_cast<CreateChatPage*>(ShellServices::current().createChatPage());
    ASSERT_NE(create, nullptr);
    navigator->push(create);
    ASSERT_TRUE(spinUntil([&] { return !create->selector()->loading(); }));
    create->nameField()->setText(QStringLiteral("  ") + name);
    create->selector()->toggleUser(sam->userId());
    ASSERT_EQ(create->selectedIds(), QStringList{sam->userId()});
    QTest::mouseClick(create->findChild<QAbstractButton*>(QStringLiteral("createGroupSubmit")),
                      Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return navigator->top()->objectName() == QLatin1String("chat"); }))
        << errors.join(", ").toStdString();
    const QString localGroupId = openedChat.mid(2);
    ASSERT_TRUE(openedChat.startsWith(QLatin1String("G:")) && !localGroupId.isEmpty());

    ASSERT_FALSE(sam->waitEvent(QStringLiteral("groupInviteReceived"), name).isEmpty());
    const QString samsGroup = peersGroup(*sam, name);
    ASSERT_FALSE(samsGroup.isEmpty()) << "Sam is a member";
    EXPECT_TRUE(systemKeys(*sam, samsGroup).contains(QStringLiteral("msgGroupCreated")));

    // Kim is the only friend left to invite: Sam is a member already.
    auto* invite = qobject_cast<InviteMemberPage*>(
        ShellServices::current().inviteMemberPage(localGroupId, name, QStringList()));
    ASSERT_NE(invite, nullptr);
    navigator->push(invite);
    MemberListModel* candidates = invite->pane()->model();
    ASSERT_TRUE(spinUntil([&] { return candidates->rowCount() > 0; }));
    ASSERT_EQ(candidates->rowCount(), 1);
    EXPECT_EQ(candidates->memberAt(0)->userId, kim->userId());
    candidates->toggle(kim->userId());
    QTest::mouseClick(invite->findChild<QAbstractButton*>(QStringLiteral("inviteSend")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return navigator->top()->objectName() == QLatin1String("chat"); }))
        << errors.join(", ").toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();

    ASSERT_FALSE(kim->waitEvent(QStringLiteral("groupInviteReceived"), name).isEmpty());
    EXPECT_FALSE(peersGroup(*kim, name).isEmpty()) << "Kim is a member";
    ASSERT_TRUE(spinUntil([&] {
        return systemKeys(*sam, samsGroup).contains(QStringLiteral("msgMemberInvited"));
    })) << "Sam reads that Kim was invited";

    auto* list = qobject_cast<GroupListPage*>(ShellServices::current().groupListPage());
    ASSERT_NE(list, nullptr);
    navigator->push(list);
    ASSERT_TRUE(spinUntil([&] { return !list->loading() && list->model()->rowCount() == 1; }));
    const GroupSimpleInfo* row = list->model()->groupAt(0);
    EXPECT_EQ(row->name, name);
    EXPECT_EQ(row->localGroupId, localGroupId);
    EXPECT_EQ(row->memberCount, 3);
}

}  // namespace
