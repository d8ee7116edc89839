// The contact screens on a fake core: what they ask, what they show and what they refuse to claim.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "common/event_bus.h"
#include "common/global_event_type.h"
#include "contacts_window.h"
#include "file_dialog_driver.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/share_receive_page.h"
#include "pages/contacts/user_detail_page.h"
#include "platform/camera_source.h"
#include "platform/file_picker.h"
#include "platform/qt_file_picker.h"
#include "theme/theme.h"
#include "ui/action_snack_bar.h"
#include "ui/list_tile.h"
#include "ui/styled_label.h"
#include "ui/top_capsule.h"
#include "util/qr_code.h"
#include "util/reveal_file.h"
#include "util/toast.h"
#include "widgets/contacts/contact_selector_widget.h"
#include "widgets/contacts/qr_view.h"
#include "widgets/general_avatar.h"

using testing_support::spinUntil;

namespace {

// With every send refused, each picked friend is still tried once, the failure gets one error and
// no success, and the page stays open; with the refusal lifted, pressing send again goes through.
TEST(SendContactCardPage, FailuresAreNotCalledSentAndOnlyTheyAreSentAgain) {
    ContactsWindow f;
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann"), friendInfo("u-bob", "Bob")};
    // A blank screen sits under the page, so the page has a screen to go back to; that makes the
    // later check that it is still on top mean it stayed by choice.
    f.navigator->push(new QWidget());
    auto* page = SendContactCardPage::sharing("u-cid", "Cid", "");
    f.show(page);
    page->selector()->toggleUser("u-ann");
    page->selector()->toggleUser("u-bob");
    int sends = 0;
    // Every call of this name is refused with the same reason until the refusals are cleared at
    // the second send.
    f.core->refusals.insert("net.sendPlainTextChat", refusal("offline"));
    page->_doSend();
    ASSERT_TRUE(spinUntil([&] { return !page->sending(); }));
    // Refused calls are recorded too, so two calls means the page went on to the second friend
    // after the first one failed.
    sends = static_cast<int>(f.core->calls("net.sendPlainTextChat").size());
    EXPECT_EQ(sends, 2);
    // A single error for the whole send, not one per failed friend.
    EXPECT_EQ(f.errors, QStringList{l10n().failedToSend()});
    EXPECT_TRUE(f.successes.isEmpty());
    EXPECT_EQ(f.navigator->top(), page);

    f.core->refusals.clear();
    page->_doSend();
    ASSERT_TRUE(spinUntil([&] { return f.successes.size() == 1; }));
    const auto all = f.core->calls("net.sendPlainTextChat");
    // Two refused calls from the first round and two from the second; index 2 is the first call of
    // the second round.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[2].body().value("chat_id").toString(), "u-ann");
    // The card inside a message is the user being shared, not the friend who receives it.
    EXPECT_EQ(all[2].body().value("contact").toObject().value("user_id").toString(), "u-cid");
    EXPECT_EQ(f.successes, QStringList{l10n().sent()});
}

// Cards into a chat, private or a group's: each picked friend's details are read on their own and
// make that friend's card, in the chat the page was opened for; a friend whose details carry no
// nickname is named by the id.
TEST(SendContactCardPage, CardsIntoAChatCarryEachFriendsOwnDetails) {
    // "P" is tried with a private chat id and "G" with a group id, each on a fresh window and
    // core, so calls from one pass never reach the other's counts.
    for (const QString type : {"P", "G"}) {
        SCOPED_TRACE(type.toStdString());
        ContactsWindow f;
        f.core->selectData.allFriends = {friendInfo("u-ann", "Ann"), friendInfo("u-bob", "Bob")};
        // Ann's details name her "Annie" with an avatar, unlike the "Ann" of the friend list, so a
        // card saying "Annie" shows that the details were read.
        f.core->details["u-ann"] = QJsonObject{
            {"user",
             QJsonObject{{"user_id", "u-ann"}, {"nickname", "Annie"}, {"avatar_url", "https://a.test/ann"}}}};
        // Bob's nickname is a JSON null, so his card falls back to his id and carries an empty
        // avatar.
        f.core->details["u-bob"] =
            QJsonObject{{"user", QJsonObject{{"user_id", "u-bob"}, {"nickname", QJsonValue()}}}};
        f.navigator->push(new QWidget());
        const QString chat = type == "G" ? "g-hikers" : "u-cid";
        auto* page = SendContactCardPage::intoChat(chat, type);
        f.show(page);
        page->selector()->toggleUser("u-ann");
        page->selector()->toggleUser("u-bob");
        page->_doSend();
        ASSERT_TRUE(spinUntil([&] { return f.successes.size() == 1; }));
        QStringList read;
        // Each detail read is recorded with its user id; the reads must be exactly one per picked
        // friend, in the order they were picked.
        for (const auto& c : f.core->calls("storage.http.getUserInfo")) {
            read.append(c.arguments);
        }
        EXPECT_EQ(read, (QStringList{"u-ann", "u-bob"}));
        const auto sent = f.core->calls("net.sendPlainTextChat");
        ASSERT_EQ(sent.size(), 2);
        struct Card {
            QString userId, nickname, avatar;
        };
        const Card expected[] = {{"u-ann", "Annie", "https://a.test/ann"}, {"u-bob", "u-bob", ""}};
        for (int i = 0; i < 2; ++i) {
            const QJsonObject body = sent[i].body();
            EXPECT_EQ(body.value("chat_id").toString(), chat);
            EXPECT_EQ(body.value("chat_type").toString(), type);
            EXPECT_EQ(body.value("content_type").toString(), "contact");
            // The visible text is the localised contact card label, a colon and a space, then the
            // nickname on the card, for example "…: u-bob" for Bob.
            EXPECT_EQ(body.value("text").toString(), l10n().contactCard() + ": " + expected[i].nickname);
            const QJsonObject card = body.value("contact").toObject();
            EXPECT_EQ(card.value("user_id").toString(), expected[i].userId);
            EXPECT_EQ(card.value("nickname").toString(), expected[i].nickname);
            EXPECT_EQ(card.value("avatar_url").toString(), expected[i].avatar);
        }
    }
}

// Two items to one friend and one group make four sends, grouped by item: both targets get the
// first item before either gets the second.
TEST(ShareReceivePage, TextsGoToEveryTargetInOrder) {
    ContactsWindow f;
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann")};
    f.core->selectData.groups = {{"s1", "g1", "Hikers", {}, {}, 3, {}}};
    // Link previews are turned off here, so the check at the end expects no preview fetch at all.
    f.core->kv.insert("setting:link_preview_enabled", 0);
    f.navigator->push(new QWidget());
    auto* page =
        new ShareReceivePage({{"one", SharedItem::Kind::Text}, {"https://a.test", SharedItem::Kind::Url}});
    f.show(page);
    // The title counts the shared items, two here.
    EXPECT_EQ(page->title(), l10n().shareItemsCount(2));
    page->selector()->toggleUser("u-ann");
    page->selector()->toggleGroup("g1");
    page->_doSend();
    ASSERT_TRUE(spinUntil([&] { return !f.successes.isEmpty(); }));
    QStringList order;
    for (const auto& c : f.core->calls("net.sendPlainTextChat")) {
        // Each send is noted as text>chat type, so the expected list fixes both who gets each item
        // and the order of the sends.
        order.append(c.body().value("text").toString() + ">" + c.body().value("chat_type").toString());
    }
    EXPECT_EQ(order, (QStringList{"one>P", "one>G", "https://a.test>P", "https://a.test>G"}));
    EXPECT_TRUE(f.core->calls("http.fetchLinkPreview").isEmpty());
}

// With link previews on, each shared text's first web address is fetched once, and every target gets
// that text with the same preview; a text whose page has no preview goes without one.
TEST(ShareReceivePage, EachTextsPreviewIsFetchedOnceAndGoesToEveryTarget) {
    // Unlike the previous test, the preview setting is left unset here, and the fetches checked
    // below show that previews are on.
    ContactsWindow f;
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann"), friendInfo("u-bob", "Bob")};
    f.core->selectData.groups = {{"s1", "g1", "Hikers", {}, {}, 3, {}}};
    // The fake core has titles only for these two addresses; c.test/none gets no title, so its
    // text goes without a preview.
    f.core->pageTitles = {{"https://a.test/trail", "The trail"}, {"https://b.test/map", "The map"}};
    f.navigator->push(new QWidget());
    // The first text holds two addresses; only the first one, a.test/trail, should be fetched, and
    // b.test/other never.
    const QStringList texts{"look https://a.test/trail and https://b.test/other", "https://b.test/map",
                            "https://c.test/none"};
    auto* page = new ShareReceivePage({{texts[0], SharedItem::Kind::Text},
                                       {texts[1], SharedItem::Kind::Url},
                                       {texts[2], SharedItem::Kind::Url}});
    f.show(page);
    page->selector()->toggleUser("u-ann");
    page->selector()->toggleUser("u-bob");
    page->selector()->toggleGroup("g1");
    page->_doSend();
    ASSERT_TRUE(spinUntil([&] { return !f.successes.isEmpty(); }));
    QStringList fetched;
    for (const auto& c : f.core->calls("http.fetchLinkPreview")) {
        fetched.append(c.body().value("url").toString());
    }
    // Three fetches for nine sends: one per text, not one per target.
    EXPECT_EQ(fetched, (QStringList{"https://a.test/trail", "https://b.test/map", "https://c.test/none"}));
    // The title each text's preview must carry; an empty title means its messages carry no preview
    // key at all.
    const QHash<QString, QString> titleOf{{texts[0], "The trail"}, {texts[1], "The map"}, {texts[2], ""}};
    const auto sent = f.core->calls("net.sendPlainTextChat");
    // Three texts times three targets (two friends and one group) make nine sends.
    ASSERT_EQ(sent.size(), 9);
    QHash<QString, int> perText;
    for (const auto& c : sent) {
        const QJsonObject body = c.body();
        const QString text = body.value("text").toString();
        SCOPED_TRACE(text.toStdString() + " to " + body.value("chat_id").toString().toStdString());
        ASSERT_TRUE(titleOf.contains(text));
        ++perText[text];
        if (titleOf.value(text).isEmpty()) {
            EXPECT_FALSE(body.contains("link_preview"));
        } else {
            EXPECT_EQ(body.value("link_preview").toObject().value("title").toString(), titleOf.value(text));
        }
    }
    // Each text reached all three targets, no more and no fewer.
    EXPECT_EQ(perText, (QHash<QString, int>{{texts[0], 3}, {texts[1], 3}, {texts[2], 3}}));
}

// A shared video the core refuses is not reported as sent, and the screen stays to try again.
TEST(ShareReceivePage, AFailedVideoIsNotCalledSent) {
    ContactsWindow f;
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann")};
    // The refusal is on starting the video message, so the file's content never matters; it only
    // has to exist at the path.
    f.core->refusals.insert("net.initVideoMessage", refusal("offline"));
    f.navigator->push(new QWidget());
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a video");
    file.close();
    auto* page = new ShareReceivePage({{video, SharedItem::Kind::Video}});
    f.show(page);
    page->selector()->toggleUser("u-ann");
    page->_doSend();
    // Waits for the send to finish rather than for a success, because none should come.
    ASSERT_TRUE(spinUntil([&] { return !page->sending(); }));
    EXPECT_TRUE(f.successes.isEmpty());
    // Contains rather than equals, so other messages shown on the way do not fail the check.
    EXPECT_TRUE(f.errors.contains(l10n().failedToSend())) << f.errors.join(",").toStdString();
    EXPECT_EQ(f.navigator->top(), page);
}

}  // namespace
