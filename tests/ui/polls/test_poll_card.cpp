// The poll card offscreen on a fake core: what a vote and a close send, one request at a time, a
// refusal shown, the repaint at the close time, the card of the poll list, and the bubble's slot.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "pages/chat/bubble/message_bubble.h"
#include "poll_test_window.h"
#include "qstring_printer.h"
#include "ui/manual_clock.h"
#include "widgets/polls/poll_card.h"

using testing_support::spinUntil;

namespace {

// A sent poll message in group g-1 with client id p-1, from sender (u-owner by default). The
// content carries the poll and its title as text. A vote or a close sends chatId, senderId and
// clientMessageId as local_group_id, sender_id and poll_id.
Message pollMessage(const QJsonObject& poll, const QString& sender = QStringLiteral("u-owner")) {
    Message m;
    m.chatId = QStringLiteral("g-1");
    m.chatType = QStringLiteral("G");
    m.senderId = sender;
    m.clientMessageId = QStringLiteral("p-1");
    m.contentType = QStringLiteral("poll");
    m.status = QStringLiteral("sent");
    m.timestamp = 1'800'000'000'000;
    m.content = QString::fromUtf8(QJsonDocument(QJsonObject{{"text", poll.value("title")}, {"poll", poll}})
                                      .toJson(QJsonDocument::Compact));
    return m;
}

const QStringList kOptions{"A. Noodles", "B. Tacos", "C. Salad"};

class PollCardTest : public ::testing::Test {
protected:
    // Parents the card to the fixture's window, so it is destroyed with it, and lays it out 340 px
    // wide at the height it asks for at that width.
    PollCard* shown(PollCard* card) {
        card->setParent(&w.window);
        card->setGeometry(10, 10, 340, card->heightForWidth(340));
        card->show();
        return card;
    }
    PollTestWindow w;
};

}  // namespace

// The vote is held, so the second tap arrives while the card is busy and is dropped. After
// release, the refusal from the answer appears in the capsule.
TEST_F(PollCardTest, AVoteSendsTheMessagesAddressOnceAndARefusalIsShown) {
    w.core->held.insert("poll.vote");
    w.core->answers["poll.vote"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("This poll is closed");
    };
    PollCard* card = shown(new PollCard());
    card->setMessage(pollMessage(pollJson(kOptions)));
    card->tapOption(1);
    card->tapOption(2);  // while the first vote runs
    ASSERT_EQ(w.core->calls("poll.vote").size(), 1);
    const QJsonObject body = w.core->calls("poll.vote")[0].body();
    EXPECT_EQ(body.value("local_group_id").toString(), QStringLiteral("g-1"));
    EXPECT_EQ(body.value("sender_id").toString(), QStringLiteral("u-owner"));
    EXPECT_EQ(body.value("poll_id").toString(), QStringLiteral("p-1"));
    // option_index is a JSON number, the first tapped index 1, not the later 2.
    EXPECT_TRUE(body.value("option_index").isDouble());
    EXPECT_EQ(body.value("option_index").toInt(), 1);
    EXPECT_TRUE(card->isBusy());
    w.core->release();
    ASSERT_TRUE(spinUntil([&] { return !card->isBusy(); }, 5000));
    EXPECT_EQ(w.capsule(), QStringLiteral("This poll is closed"));
    // A card built from a message asks nothing more: its counts come with the next message.
    EXPECT_TRUE(w.core->calls("poll.getDetail").isEmpty());
}

// Worked case: counts {"1": 1} with a total of 1 and own vote {1} put option B at 1 vote, 100
// percent. Once the message says the user has voted, the numbers show and the rows take no taps,
// so tapOption(0) sends no vote.
TEST_F(PollCardTest, ThePushedVersionOfTheMessageShowsTheNewCountsAndStopsTaps) {
    PollCard* card = shown(new PollCard());
    card->setMessage(pollMessage(pollJson(kOptions)));
    EXPECT_TRUE(card->model().rowsTappable);
    EXPECT_FALSE(card->model().showNumbers);
    card->setMessage(pollMessage(pollJson(kOptions, {{"1", 1}}, 1, {1})));
    EXPECT_TRUE(card->model().showNumbers);
    EXPECT_EQ(card->model().rows[1].percent, 100);
    EXPECT_EQ(card->model().rows[1].count, 1);
    EXPECT_FALSE(card->model().rowsTappable);
    card->tapOption(0);
    EXPECT_TRUE(w.core->calls("poll.vote").isEmpty());
}

// Global::currentUserId decides who may close. With an empty creator_id, the sender u-owner counts
// as the creator. The close body carries the same three ids as a vote, with no option. Switching
// the user to u-me takes the link away, and the test leaves the global at u-me.
TEST_F(PollCardTest, TheCreatorClosesAndOthersSeeNoCloseLink) {
    Global::currentUserId = QStringLiteral("u-owner");
    QJsonObject poll = pollJson(kOptions);
    poll.insert("creator_id", "");  // the sender stands in
    PollCard* card = shown(new PollCard());
    card->setMessage(pollMessage(poll));
    ASSERT_FALSE(card->closeRect().isNull());
    card->tapClose();
    ASSERT_TRUE(spinUntil([&] { return !w.core->calls("poll.close").isEmpty() && !card->isBusy(); }, 5000));
    EXPECT_EQ(w.core->calls("poll.close")[0].body(),
              QJsonObject({{"local_group_id", "g-1"}, {"sender_id", "u-owner"}, {"poll_id", "p-1"}}));
    Global::currentUserId = QStringLiteral("u-me");
    // The same sender u-owner again, now seen by u-me, who is not the creator.
    card->setMessage(pollMessage(pollJson(kOptions, {}, 0, {}, {}, 0)));
    EXPECT_TRUE(card->closeRect().isNull());
}

// A reply that cannot be read (its code is no number) is told in the user's language, for a vote and
// for closing alike: never the bridge's English words, never a bare code.
TEST(PollCard, AnUnreadableReplyIsToldInTheUsersLanguage) {
    struct Language {
        const char* setting;
        QString told;
    };
    // Each expected text is written out per language and also compared with l10n(), so a catalogue
    // entry that drifts from it fails here.
    const Language languages[] = {
        {"en", "The reply could not be read"},
        {"ja", "応答を読み取れませんでした"},
        {"zh_TW", "無法讀取回覆"},
    };
    const char* const methods[] = {"poll.vote", "poll.close"};
    // Six runs, three languages by two methods. Each run uses a new window, so no busy state or
    // capsule carries over.
    for (const Language& language : languages) {
        setCurrentLocalizations(localizationsForLanguageSetting(QString::fromLatin1(language.setting), {}));
        for (const char* method : methods) {
            SCOPED_TRACE(std::string(language.setting) + " " + method);
            PollTestWindow window;
            // Set inside the loop because each run ends by resetting the user to u-me, and the
            // close path needs u-owner as the creator.
            Global::currentUserId = QStringLiteral("u-owner");
            window.core->answers[method] = [](const QJsonObject&) {
                return QJsonObject{{"code", "broken"}, {"message", ""}};
            };
            QJsonObject poll = pollJson(kOptions);
            poll.insert("creator_id", "");
            auto* card = new PollCard();
            card->setParent(&window.window);
            card->setGeometry(10, 10, 340, card->heightForWidth(340));
            card->show();
            card->setMessage(pollMessage(poll));
            // poll.vote is reached by tapping an option, and poll.close by tapping the close link.
            if (QLatin1String(method) == QLatin1String("poll.vote")) {
                card->tapOption(1);
            } else {
                card->tapClose();
            }
            // Waits until the call has been made and the card is no longer busy, so the capsule
            // holds the final message.
            ASSERT_TRUE(
                spinUntil([&] { return !window.core->calls(method).isEmpty() && !card->isBusy(); }, 5000));
            EXPECT_EQ(window.capsule(), language.told);
            EXPECT_EQ(window.capsule(), l10n().replyUnreadable());
            Global::currentUserId = QStringLiteral("u-me");
        }
    }
    // Puts the global localizations back to English for the tests that follow.
    setCurrentLocalizations(localizationsForLanguageSetting(u"en", {}));
}

// In a disbanded group even the creator is offered no closing, and a tap where the link was sends
// nothing; the same card offers it again for a group that takes changes.
TEST_F(PollCardTest, ACardOfADisbandedGroupOffersNoClosing) {
    Global::currentUserId = QStringLiteral("u-owner");
    QJsonObject poll = pollJson(kOptions);
    poll.insert("creator_id", "");
    PollCard* card = shown(new PollCard());
    // The second argument of setMessage decides whether closing may be offered. false hides the
    // link even from the creator, and tapClose then sends nothing.
    card->setMessage(pollMessage(poll), false);
    EXPECT_FALSE(card->model().showClose);
    EXPECT_TRUE(card->closeRect().isNull());
    card->tapClose();
    // Lets any queued work run before checking that no close request went out.
    testing_support::drainEvents();
    EXPECT_TRUE(w.core->calls("poll.close").isEmpty());
    card->setMessage(pollMessage(poll), true);
    EXPECT_TRUE(card->model().showClose);
    Global::currentUserId = QStringLiteral("u-me");
}

// Only the clock moves; no new message arrives. The close time is 60 000 ms after start. The first
// advance brings the clock to 59 999 ms, still active; 2 ms more makes 60 001, past the close
// time. The card then turns expired, stops taking taps and emits heightChanged once.
TEST_F(PollCardTest, AnOpenCardTurnsExpiredAtItsCloseTimeByItself) {
    ManualClock clock;
    const qint64 start = w.now;
    // The card's now is start plus the manual clock, so the test does not depend on wall time.
    PollServices::current().nowMs = [&] { return start + clock.now(); };
    PollCard* card = shown(new PollCard());
    card->setMessage(pollMessage(pollJson(kOptions, {}, 0, {}, {}, start + 60'000)));
    // The spy is made after setMessage, so only height changes caused by the expiry are counted.
    QSignalSpy heights(card, &PollCard::heightChanged);
    EXPECT_TRUE(card->model().active);
    clock.advance(59'999);
    EXPECT_TRUE(card->model().active);
    clock.advance(2);
    EXPECT_TRUE(card->model().expired);
    EXPECT_FALSE(card->model().rowsTappable);
    EXPECT_EQ(heights.count(), 1) << "the state line makes the card taller";
}

// The two-argument constructor builds a list card from a sender and a poll id. It starts without a
// poll at a height of 40 and fetches the poll with only sender_id and poll_id. After a vote it
// fetches again. With no group, the vote's local_group_id is empty, and a title tap opens details
// keyed "sender:poll".
TEST_F(PollCardTest, AListCardLoadsItsPollVotesWithoutAGroupAndLoadsAgain) {
    w.core->answers["poll.getDetail"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(pollJson(kOptions));
    };
    PollCard* card = shown(new PollCard(QStringLiteral("u-owner"), QStringLiteral("p-9")));
    EXPECT_FALSE(card->poll());
    EXPECT_EQ(card->heightForWidth(340), 40);
    ASSERT_TRUE(spinUntil([&] { return card->poll().has_value(); }, 5000));
    EXPECT_EQ(w.core->calls("poll.getDetail")[0].body(),
              QJsonObject({{"sender_id", "u-owner"}, {"poll_id", "p-9"}}));
    card->tapOption(0);
    ASSERT_TRUE(spinUntil([&] { return w.core->calls("poll.getDetail").size() == 2; }, 5000));
    EXPECT_EQ(w.core->calls("poll.vote")[0].body().value("local_group_id").toString(), QString());
    card->tapTitle();
    EXPECT_EQ(w.openedDetails, QStringList({"u-owner:p-9"}));
}

// A refused load leaves the card without a poll and shows no message in the capsule; the request
// is made even for an empty poll id.
TEST_F(PollCardTest, AFailedLoadLeavesTheSpinner) {
    w.core->answers["poll.getDetail"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Poll not found");
    };
    PollCard* card = shown(new PollCard(QStringLiteral("u-owner"), QString()));
    ASSERT_TRUE(spinUntil([&] { return !w.core->calls("poll.getDetail").isEmpty(); }, 5000));
    testing_support::drainEvents();
    EXPECT_FALSE(card->poll());
    EXPECT_EQ(w.capsule(), QString());
}

// In a 900 px row of a 1400 px window, the card is drawn without a bubble frame, 360 px wide, at
// the height it asks for at that width. A new version of the same message goes to the same card. A
// version without a poll drops the card back to its 40 px loading height.
TEST_F(PollCardTest, TheBubblePlacesTheCardFramelessAndCappedAndHandsItEveryVersion) {
    auto* bubble = new MessageBubble(&w.window);
    MessageBubbleParams p;
    p.message = pollMessage(pollJson(kOptions));
    p.isGroup = true;
    p.windowWidth = 1400;
    bubble->setParams(p);
    bubble->setGeometry(0, 0, 900, bubble->heightForWidth(900));
    bubble->show();
    PollCard* card = bubble->pollCard();
    ASSERT_NE(card, nullptr);
    const BubbleGeometry& g = bubble->geometryNow();
    EXPECT_TRUE(g.frameless);
    EXPECT_EQ(g.content.width(), 360);
    EXPECT_EQ(card->geometry(), g.content);
    EXPECT_EQ(g.content.height(), card->heightForWidth(360));

    // Counts {"0": 2} with a total of 2 and own vote {0}, so option A shows 2.
    p.message = pollMessage(pollJson(kOptions, {{"0", 2}}, 2, {0}));
    bubble->setParams(p);
    EXPECT_EQ(bubble->pollCard(), card) << "a re-bound row keeps its card";
    EXPECT_EQ(card->model().rows[0].count, 2);

    Message empty = p.message;
    empty.content = QStringLiteral("{\"text\":\"poll\"}");
    p.message = empty;
    bubble->setParams(p);
    EXPECT_FALSE(bubble->pollCard()->poll());
    EXPECT_EQ(bubble->geometryNow().content.height(), 40);
}
