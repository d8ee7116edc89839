// Joining a group between the client (A) and two corvane-peer accounts: B, a friend A invites, and
// C, a stranger who comes by links. C applies with the text of A's QR card read back by
// the QR reader, A approves on the join-request screen, and the relay keeps every rule on the way:
// removal and rejoining, an admin who may not set slow mode, a ban that refuses C's application, and
// the lifted ban that lets C in again.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "models/invite_link.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/group_chat_page.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/groups/group_join_requests_page.h"
#include "pages/groups/group_screens.h"
#include "pages/groups/group_settings_page.h"
#include "pages/groups/join_group_preview_page.h"
#include "pages/groups/my_group_applications_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "ui/list_tile.h"
#include "util/qr_code.h"

using testing_support::spinUntil;

namespace {

class GroupJoining : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installContactsServices();
        installGroupServices();
        ShellServices::current().showSuccess = [this](QWidget*, const QString& t) { capsules.append(t); };
        ShellServices::current().showError = [this](QWidget*, const QString& t) { capsules.append(t); };
        ShellServices::current().showInfo = [this](QWidget*, const QString& t) { capsules.append(t); };
        pushPagesOnTheNavigator();
        QrDisplayPage::setDownloadsDirectory([this] { return downloads.path(); });
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        bea = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/bea"), QStringLiteral("Bea"));
        cid = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/cid"), QStringLiteral("Cid"));
        ASSERT_TRUE(bea->ready() && cid->ready());
    }
    void TearDown() override {
        bea.reset();
        cid.reset();
        RealCoreShellTest::TearDown();
    }

    // Run once against a core that answers only the method catalogue: it cannot look links up, so the
    // look-up is refused as unknown and the preview speaks from the link alone, saying so.
    static bool catalogueOnly() { return qgetenv("CORVANE_CORE_CATALOGUE_ONLY") == "1"; }
    static bool unknownMethod(const QJsonObject& reply) {
        return code(reply) == 404 || message(reply).startsWith(QLatin1String("unknown method"));
    }
    static int code(const QJsonObject& reply) { return reply.value(QStringLiteral("code")).toInt(-1); }
    static QString message(const QJsonObject& reply) {
        return reply.value(QStringLiteral("message")).toString();
    }
    QJsonObject apply(PeerProcess& p, const QString& linkJson) {
        return p.call(QStringLiteral("chat.applyToJoinGroup"), QJsonObject{{"link_json", linkJson}});
    }
    bool isMember(const QString& group, const QString& userId) {
        const auto members = testing_support::await(CoreApi::StorageHttp::getGroupMemberList(group));
        for (const GroupMemberSimpleInfo& m : members.data.value_or(QList<GroupMemberSimpleInfo>())) {
            if (m.userId == userId) {
                return true;
            }
        }
        return false;
    }
    // The invitation JSON of a link, as the QR card A shows would carry it, read back by the QR reader.
    QString scanned(const QString& link) {
        const std::optional<QString> text =
            QrCode::decode(QrCode::render(InviteLink::qrTextOfLink(link), 480));
        return text.value_or(QString());
    }
    // A's local id of the group as seen by the peer `p`, once it has one.
    static QString groupOf(PeerProcess& p) {
        QString id;
        spinUntil(
            [&] {
                for (const QJsonValue& g :
                     p.call(QStringLiteral("http.getMyGroups"), QJsonObject{}).value("data").toArray()) {
                    id = g.toObject().value("local_group_id").toString();
                }
                return !id.isEmpty();
            },
            15000);
        return id;
    }

    QTemporaryDir downloads;
    QStringList capsules;
    std::unique_ptr<PeerProcess> bea;
    std::unique_ptr<PeerProcess> cid;
};

}  // namespace

TEST_F(GroupJoining, AStrangerJoinsByLinksAndTheRelayKeepsRolesAndBans) {
    const QString me = CurrentUser::get().userId;
    // B befriends A; A makes the group and invites B.
    ASSERT_TRUE(bea->requestFriend(me));
    ASSERT_TRUE(spinUntil(
        [&] { return testing_support::await(CoreApi::Http::acceptFriend(bea->userId())).ok(); }, 15000));
    const auto created = testing_support::await(
        CoreApi::StorageHttp::createGroup(QStringLiteral("Trail crew"), QString(), {}));
    ASSERT_TRUE(created.ok() && created.data) << created.message.toStdString();
    const QString group = created.data->localGroupId;
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::inviteMember(group, bea->userId())).ok());
    const QString beasGroup = groupOf(*bea);
    ASSERT_FALSE(beasGroup.isEmpty());

    // A makes an approval link from the group's settings; its QR card is saved and read back.
    auto* settings = new GroupSettingsPage(group, QStringLiteral("Trail crew"));
    navigator->push(settings);
    testing_support::await(settings->loadGroupInfo());
    testing_support::await(settings->createLink(QStringLiteral("approval"), 86400));
    QrDisplayPage* card = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (card = qobject_cast<QrDisplayPage*>(navigator->top())) != nullptr; }))
        << capsules.join(", ").toStdString();
    testing_support::await(card->_saveToGallery());
    ASSERT_FALSE(card->lastSaved().isEmpty()) << capsules.join(", ").toStdString();
    const std::optional<QString> approvalJson = testing_support::await(QrCode::decodeFile(card->lastSaved()));
    ASSERT_TRUE(approvalJson && InviteLink::parseInvitation(*approvalJson));
    navigator->pop();
    spinUntil([&] { return navigator->top() == settings && !navigator->isAnimating(); }, 3000);

    // C, a stranger, looks the link up (the relay's own record: a day from now, in milliseconds) and applies.
    const QJsonObject info =
        cid->call(QStringLiteral("chat.getInviteLinkInfo"), QJsonObject{{"link_json", *approvalJson}});
    if (catalogueOnly()) {
        EXPECT_TRUE(unknownMethod(info)) << message(info).toStdString();
    } else {
        ASSERT_EQ(code(info), 0) << message(info).toStdString();
        const QJsonObject linkInfo = info.value("data").toObject();
        EXPECT_EQ(linkInfo.value("link_type").toString(), "approval");
        EXPECT_EQ(linkInfo.value("group_name").toString(), "Trail crew");
        EXPECT_GT(linkInfo.value("expire_time").toDouble(),
                  QDateTime::currentMSecsSinceEpoch() + 86000.0 * 1000);
    }
    ASSERT_EQ(code(apply(*cid, *approvalJson)), 0);
    EXPECT_FALSE(isMember(group, cid->userId()));

    // A opens the requests from the settings entry and approves C's.
    auto* entry = settings->findChild<ListTile*>(QStringLiteral("pendingRequestsEntry"));
    ASSERT_NE(entry, nullptr);
    emit entry->tapped();
    GroupJoinRequestsPage* requests = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (requests = qobject_cast<GroupJoinRequestsPage*>(navigator->top())) != nullptr; }));
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!requests->loading() && requests->requests().isEmpty()) {
                testing_support::await(requests->loadRequests());
            }
            return !requests->requests().isEmpty();
        },
        15000));
    EXPECT_EQ(requests->requests()[0].value("requester_id").toString(), cid->userId());
    QAbstractButton* approve = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        approve = requests->findChild<QAbstractButton*>(QStringLiteral("joinRequestApprove"));
        return approve != nullptr && approve->isVisible();
    }));
    approve->click();
    ASSERT_TRUE(spinUntil([&] { return capsules.contains(l10n().joinRequestApproved()); }, 15000))
        << capsules.join(", ").toStdString();
    ASSERT_TRUE(spinUntil([&] { return !requests->loading() && requests->requests().isEmpty(); }, 15000));
    EXPECT_TRUE(isMember(group, cid->userId()));
    // C's applications read approved.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QJsonArray mine =
                cid->call(QStringLiteral("chat.getMyGroupApplications"), QString()).value("data").toArray();
            return !mine.isEmpty() && mine[0].toObject().value("status").toString() == "approved";
        },
        15000));

    // A removes C; C comes back by an open link at once.
    ASSERT_TRUE(
        testing_support::await(CoreApi::StorageHttp::removeMember(group, {cid->userId()}, false)).ok());
    EXPECT_FALSE(isMember(group, cid->userId()));
    const auto open =
        testing_support::await(CoreApi::Chat::createInviteLink(group, QStringLiteral("open"), 0));
    ASSERT_TRUE(open.ok() && open.data);
    const QString openJson = scanned(*open.data);
    ASSERT_FALSE(openJson.isEmpty());
    ASSERT_EQ(code(apply(*cid, openJson)), 0);
    EXPECT_TRUE(isMember(group, cid->userId()));

    // B is made an admin, and still may not set slow mode: the relay leaves that to the owner.
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::promoteToAdmin(group, bea->userId())).ok());
    const QJsonObject slow = bea->call(QStringLiteral("chat.setGroupSlowMode"),
                                       QJsonObject{{"local_group_id", beasGroup}, {"interval_seconds", 30}});
    EXPECT_NE(code(slow), 0);

    // A bans C: the application is refused, and the look-up says why.
    ASSERT_TRUE(
        testing_support::await(CoreApi::StorageHttp::removeMember(group, {cid->userId()}, true)).ok());
    const QJsonObject refused = apply(*cid, openJson);
    EXPECT_NE(code(refused), 0);
    EXPECT_EQ(message(refused), "You are banned from this group");
    const QJsonObject lookUp =
        cid->call(QStringLiteral("chat.getInviteLinkInfo"), QJsonObject{{"link_json", openJson}});
    if (catalogueOnly()) {
        EXPECT_TRUE(unknownMethod(lookUp)) << message(lookUp).toStdString();
    } else {
        EXPECT_EQ(message(lookUp), "You are banned from this group");
    }
    EXPECT_FALSE(isMember(group, cid->userId()));

    // A lifts the ban; C joins.
    ASSERT_TRUE(
        testing_support::await(CoreApi::StorageHttp::unblockGroupMembers(group, {cid->userId()})).ok());
    ASSERT_EQ(code(apply(*cid, openJson)), 0);
    EXPECT_TRUE(isMember(group, cid->userId()));
}

// The other way round: C runs a group and A applies through the preview, which shows the relay's
// record of C's link; C approves, and A's applications follow C's answer as it arrives.
TEST_F(GroupJoining, ThePreviewShowsTheRelaysRecordAndTheApplicationFollowsTheAnswer) {
    const QJsonObject created =
        cid->call(QStringLiteral("storage.http.createGroup"), QJsonObject{{"group_name", "Chess club"},
                                                                          {"group_avatar", ""},
                                                                          {"description", ""},
                                                                          {"invited_members", QJsonArray()}});
    ASSERT_EQ(code(created), 0) << message(created).toStdString();
    const QString cidsGroup = created.value("data").toObject().value("local_group_id").toString();
    const QJsonObject link = cid->call(
        QStringLiteral("chat.createInviteLink"),
        QJsonObject{{"local_group_id", cidsGroup}, {"link_type", "approval"}, {"expiry_seconds", 604800}});
    ASSERT_EQ(code(link), 0) << message(link).toStdString();

    auto* preview = new JoinGroupPreviewPage(link.value("data").toString());
    navigator->push(preview);
    ASSERT_TRUE(spinUntil(
        [&] { return preview->verified() || preview->fromLinkOnly() || !preview->refusal().isEmpty(); },
        15000));
    if (catalogueOnly()) {
        // The link's own words, marked as not yet checked, and no expiry the core did not confirm.
        ASSERT_TRUE(preview->fromLinkOnly()) << preview->refusal().toStdString();
        EXPECT_FALSE(preview->verified());
        auto* unchecked = preview->findChild<QWidget*>(QStringLiteral("joinPreviewUnchecked"));
        ASSERT_NE(unchecked, nullptr);
        EXPECT_TRUE(unchecked->isVisibleTo(preview));
    } else {
        ASSERT_TRUE(preview->verified()) << preview->refusal().toStdString();
        EXPECT_GT(preview->expireTime(), QDateTime::currentMSecsSinceEpoch() + 6 * 86400LL * 1000);
    }
    EXPECT_EQ(preview->groupName(), "Chess club");
    EXPECT_TRUE(preview->isApproval());
    testing_support::await(preview->joinGroup());
    ASSERT_TRUE(preview->submitted()) << capsules.join(", ").toStdString();

    auto* applications = new MyGroupApplicationsPage();
    navigator->push(applications);
    ASSERT_TRUE(spinUntil([&] { return applications->selection().rows().size() == 1; }, 15000));
    EXPECT_EQ(applications->selection().rows()[0].value("status").toString(), "pending");

    QJsonArray pending;
    ASSERT_TRUE(spinUntil(
        [&] {
            pending = cid->call(QStringLiteral("chat.getPendingJoinRequests"),
                                QJsonObject{{"local_group_id", cidsGroup}})
                          .value("data")
                          .toArray();
            return !pending.isEmpty();
        },
        15000));
    const QJsonObject request = pending[0].toObject();
    EXPECT_EQ(request.value("requester_id").toString(), CurrentUser::get().userId);
    ASSERT_EQ(
        code(cid->call(QStringLiteral("chat.approveJoinRequest"),
                       QJsonObject{{"local_group_id", cidsGroup}, {"request_id", request.value("id")}})),
        0);
    // No reload by hand: the page follows the approval's event.
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto& rows = applications->selection().rows();
            return rows.size() == 1 && rows[0].value("status").toString() == "approved";
        },
        20000));
}

// Two strangers apply through A's approval link and one of them withdraws: the gear of the open chat,
// the badge of the settings page and the list of requests all drop the withdrawn one without a reload
// by hand, and no one counts a request that is gone.
TEST_F(GroupJoining, AWithdrawnApplicationLeavesTheBadgesAndTheListOfRequests) {
    const auto created =
        testing_support::await(CoreApi::StorageHttp::createGroup(QStringLiteral("Book club"), QString(), {}));
    ASSERT_TRUE(created.ok() && created.data) << created.message.toStdString();
    const QString group = created.data->localGroupId;
    const auto link =
        testing_support::await(CoreApi::Chat::createInviteLink(group, QStringLiteral("approval"), 86400));
    ASSERT_TRUE(link.ok() && link.data) << link.message.toStdString();
    const QString json = InviteLink::qrTextOfLink(*link.data);
    ASSERT_EQ(code(apply(*bea, json)), 0);
    ASSERT_EQ(code(apply(*cid, json)), 0);

    installChatPages(ShellServices::current());
    auto* chat = new GroupChatPage(group, QStringLiteral("Book club"));
    navigator->push(chat);
    auto* settings = new GroupSettingsPage(group, QStringLiteral("Book club"));
    navigator->push(settings);
    auto* requests = new GroupJoinRequestsPage(group);
    navigator->push(requests);
    const auto shown = [&](int count) {
        return chat->settingsButton()->badgeText() == QString::number(count) && settings->pageInfo() &&
               settings->pageInfo()->pendingRequestCount == count && !requests->loading() &&
               requests->requests().size() == count;
    };
    ASSERT_TRUE(spinUntil([&] { return shown(2); }, 15000))
        << chat->settingsButton()->badgeText().toStdString() << " " << requests->requests().size();

    QString cidsApplication;
    for (const QJsonValue& a :
         cid->call(QStringLiteral("chat.getMyGroupApplications"), QJsonObject{}).value("data").toArray()) {
        cidsApplication = a.toObject().value("local_group_id").toString();
    }
    ASSERT_FALSE(cidsApplication.isEmpty());
    ASSERT_EQ(code(cid->call(QStringLiteral("chat.deleteMyGroupApplication"),
                             QJsonObject{{"local_group_id", cidsApplication}})),
              0);
    EXPECT_TRUE(spinUntil([&] { return shown(1); }, 15000))
        << chat->settingsButton()->badgeText().toStdString() << " " << requests->requests().size();
    ASSERT_EQ(requests->requests().size(), 1);
    EXPECT_EQ(requests->requests()[0].value("requester_id").toString(), bea->userId());
}
