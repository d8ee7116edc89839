// The poll flow between two people through the real core library: the client (A) creates a poll in
// its group through the poll form it opens from the group chat's attachment sheet, corvane-peer (B) votes,
// A's card follows without reopening, the relay refuses what B may not do, A closes. An anonymous poll names
// no voter to anyone. A disbanded group's poll list offers no closing, and its poll's details say why
// they cannot be shown.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/group_chat_page.h"
#include "pages/polls/create_poll_page.h"
#include "pages/polls/group_poll_list_page.h"
#include "pages/polls/poll_detail_page.h"
#include "pages/polls/poll_screens.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "ui/filled_text_field.h"
#include "ui/overlay.h"
#include "widgets/polls/poll_card.h"

using testing_support::spinUntil;

namespace {

// One card bound to A's copy of a poll message, re-bound from the core library's copy whenever it
// pushes messages, as the chat screen's merge does.
class CardHost {
public:
    CardHost(QWidget* parent, QString groupId, QString title)
        : _groupId(std::move(groupId)), _title(std::move(title)) {
        card = new PollCard(parent);
        _pushed = listenGlobalEvents([this](const GlobalEvent& e) {
            if (e.type == GlobalEventType::chatMessageNew) {
                reload();
            }
        });
        reload();
        card->setGeometry(0, 0, 360, 400);
        card->show();
    }
    void reload() {
        for (const Message& m : CoreApi::Storage::getMessages(_groupId).data.value_or(QList<Message>{})) {
            const auto poll = m.parsedContent().poll;
            if (m.contentType == QLatin1String("poll") && poll && poll->title == _title) {
                message = m;
                card->setMessage(m);
            }
        }
    }

    PollCard* card;
    Message message;

private:
    QString _groupId;
    QString _title;
    Subscription _pushed;
};

class PollEndToEnd : public RealCoreShellTest {
protected:
    // Registers A, befriends B and makes a group of the two; A's local group id.
    QString groupWith(PeerProcess& peer) {
        if (registerThroughTheScreens(QStringLiteral("Robin")) == nullptr || !peer.ready() ||
            !peer.requestFriend(CurrentUser::get().userId)) {
            return {};
        }
        // The request reaches A with A's next mailbox read: accepting may be early once.
        const bool friends = spinUntil(
            [&] { return testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok(); }, 15000);
        if (!friends) {
            return {};
        }
        const RespData<GroupInfo> group = testing_support::await(
            CoreApi::StorageHttp::createGroup(QStringLiteral("Lunch crew"), QString(), {peer.userId()}));
        return group.ok() && group.data ? group.data->localGroupId : QString();
    }
    // B's local id of the group, once B has joined it.
    static QString peerGroup(PeerProcess& peer) {
        QString id;
        spinUntil(
            [&] {
                const QJsonObject reply = peer.call(QStringLiteral("http.getMyGroups"), QJsonObject{});
                for (const QJsonValue& g : reply.value("data").toArray()) {
                    id = g.toObject().value("local_group_id").toString();
                }
                return !id.isEmpty();
            },
            15000);
        return id;
    }
    static int code(const QJsonObject& reply) { return reply.value("code").toInt(-1); }
    static QJsonObject ref(const QString& group, const Message& m, int option = 0) {
        return {{"local_group_id", group},
                {"sender_id", m.senderId},
                {"poll_id", m.clientMessageId},
                {"option_index", option},
                {"offset", 0},
                {"limit", 20}};
    }
};

}  // namespace

TEST_F(PollEndToEnd, APollCreatedInTheFormIsVotedClosedAndRefusedWhereItMustBe) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    const QString group = groupWith(peer);
    ASSERT_FALSE(group.isEmpty());
    const QString theirGroup = peerGroup(peer);
    ASSERT_FALSE(theirGroup.isEmpty());

    // A opens the form from the group chat's attachment sheet and writes the poll.
    installChatPages(ShellServices::current());
    installPollServices();
    auto* chat = new GroupChatPage(group, QStringLiteral("Lunch crew"));
    navigator->push(chat);
    spinUntil([&] { return !navigator->isAnimating(); }, 3000);
    chat->composer()->attachButton()->click();
    QWidget* pollEntry = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            pollEntry = entry->findChild<QWidget*>(QStringLiteral("attachPoll"));
        }
        return pollEntry != nullptr;
    })) << "the group's attachment sheet offers no poll";
    QMetaObject::invokeMethod(pollEntry, "tapped");
    QPointer<CreatePollPage> form;
    ASSERT_TRUE(spinUntil([&] {
        form = window.findChild<CreatePollPage*>();
        return form && !navigator->isAnimating();
    })) << "the poll form did not open";
    form->titleInput()->setPlainText(QStringLiteral("Noodles or tacos?"));
    form->optionInput(0)->setText(QStringLiteral("Noodles"));
    form->optionInput(1)->setText(QStringLiteral("Tacos"));
    testing_support::await(form->_submit());
    ASSERT_TRUE(spinUntil([&] { return form.isNull() || !form->isVisible(); }, 15000))
        << "the form never closed";

    // B sees it and votes.
    ASSERT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("Noodles or tacos?"), 15000)
                     .isEmpty());
    CardHost host(navigator->top(), group, QStringLiteral("Noodles or tacos?"));
    ASSERT_TRUE(host.card->poll().has_value());
    EXPECT_EQ(host.card->poll()->options, QStringList({"A. Noodles", "B. Tacos"}));
    ASSERT_EQ(code(peer.call(QStringLiteral("poll.vote"), ref(theirGroup, host.message, 1))), 0);

    // A's card follows without reopening.
    ASSERT_TRUE(spinUntil([&] { return host.card->model().totalVotes == 1; }, 15000))
        << "A's card never updated";
    EXPECT_EQ(host.card->model().rows[1].count, 1);
    EXPECT_EQ(host.card->model().rows[1].percent, 100);
    EXPECT_TRUE(host.card->model().rowsTappable);

    // A votes through the card.
    host.card->tapOption(0);
    ASSERT_TRUE(
        spinUntil([&] { return host.card->model().voted && host.card->model().totalVotes == 2; }, 15000));
    EXPECT_EQ(host.card->model().rows[0].percent, 50);

    // B may not vote twice nor close A's poll.
    EXPECT_NE(code(peer.call(QStringLiteral("poll.vote"), ref(theirGroup, host.message, 0))), 0);
    EXPECT_NE(code(peer.call(QStringLiteral("poll.close"), ref(theirGroup, host.message))), 0);

    // A closes; B's copy says so and B's vote is refused.
    ASSERT_FALSE(host.card->closeRect().isNull());
    host.card->tapClose();
    ASSERT_TRUE(spinUntil([&] { return host.card->model().closed; }, 15000));
    ASSERT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("closed"), 15000).isEmpty());
    EXPECT_NE(code(peer.call(QStringLiteral("poll.vote"), ref(theirGroup, host.message, 1))), 0);
}

TEST_F(PollEndToEnd, AnAnonymousPollNamesNoVoter) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    const QString group = groupWith(peer);
    ASSERT_FALSE(group.isEmpty());
    const QString theirGroup = peerGroup(peer);
    ASSERT_FALSE(theirGroup.isEmpty());
    CoreApi::Net::Poll poll;
    poll.localGroupId = group;
    poll.title = QStringLiteral("Secret ballot");
    poll.options = {"A. yes", "B. no"};
    poll.anonymous = true;
    poll.closeTimeMs = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPollChat(poll)).ok());
    ASSERT_FALSE(
        peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("Secret ballot"), 15000).isEmpty());
    CardHost host(navigator->top(), group, QStringLiteral("Secret ballot"));
    ASSERT_TRUE(host.card->poll().has_value());
    ASSERT_EQ(code(peer.call(QStringLiteral("poll.vote"), ref(theirGroup, host.message, 0))), 0);
    EXPECT_NE(code(peer.call(QStringLiteral("poll.getVoters"), ref(QString(), host.message, 0))), 0);

    auto* detail = new PollDetailPage(host.message.senderId, host.message.clientMessageId);
    navigator->push(detail);
    ASSERT_TRUE(spinUntil([&] { return detail->state().poll.has_value(); }, 15000));
    EXPECT_EQ(detail->state().poll->totalVotes, 1);
    auto* mode = detail->findChild<QLabel*>(QStringLiteral("pollMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->text().startsWith(l10n().anonymous()));
    detail->toggleOption(0);
    testing_support::drainEvents();
    EXPECT_NE(detail->findChild<QLabel*>(QStringLiteral("votersAnonymous")), nullptr);
}

// The group's poll list offers its creator "Close Poll" while the group stands; once B, an
// administrator, disbands it, the list still shown offers it no more (the core library would now
// refuse to load the poll at all, so a list opened afterwards shows no card to close).
TEST_F(PollEndToEnd, TheListOfAGroupDisbandedWhileShownOffersNoClosing) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    const QString group = groupWith(peer);
    ASSERT_FALSE(group.isEmpty());
    const QString theirGroup = peerGroup(peer);
    ASSERT_FALSE(theirGroup.isEmpty());
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::promoteToAdmin(group, peer.userId())).ok());
    CoreApi::Net::Poll poll;
    poll.localGroupId = group;
    poll.title = QStringLiteral("Which park?");
    poll.options = {"A. north", "B. south"};
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPollChat(poll)).ok());
    auto* list = new GroupPollListPage(group);
    navigator->push(list);
    const auto card = [&]() -> PollCard* {
        const auto cards = list->findChildren<PollCard*>();
        return cards.isEmpty() || !cards.first()->poll().has_value() ? nullptr : cards.first();
    };
    ASSERT_TRUE(spinUntil([&] { return card() != nullptr; }, 15000));
    EXPECT_TRUE(card()->model().showClose);

    ASSERT_EQ(code(peer.call(QStringLiteral("chat.dismissGroup"), theirGroup)), 0);
    EXPECT_TRUE(spinUntil([&] { return !list->mayClose(); }, 20000)) << "the list never learnt of it";
    EXPECT_FALSE(card()->model().showClose);
    EXPECT_TRUE(card()->closeRect().isNull());

    // Its details say why the core will not show the poll, instead of loading for ever.
    auto* detail = new PollDetailPage(card()->senderId(), card()->pollId());
    navigator->push(detail);
    ASSERT_TRUE(spinUntil([&] { return !detail->refusal().isEmpty(); }, 15000)) << "still loading";
    EXPECT_EQ(detail->refusal(), QStringLiteral("This group has been disbanded"));
    EXPECT_FALSE(detail->state().poll.has_value());
    ASSERT_TRUE(spinUntil([&] { return !navigator->isAnimating(); }, 3000));
    EXPECT_TRUE(detail->findChild<QWidget*>(QStringLiteral("pollDetailRefusal"))->isVisible());
    EXPECT_FALSE(detail->findChild<QWidget*>(QStringLiteral("pollDetailLoading"))->isVisible());
}
