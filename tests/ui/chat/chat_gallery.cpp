// Renders both chat screens with a fake core into PNG files, in both themes and both layouts, for
// looking at them: chat_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "await_task.h"
#include "chat_window.h"
#include "common/event_bus.h"
#include "models/conversation.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/home_page.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"
#include "util/toast.h"

namespace {

// Drains events, waits 350 ms and drains again before grabbing, so fake-core replies (which arrive
// in a later event-loop turn) and timed changes are on screen when the window is written to
// dir/name.png.
void save(QWidget& w, const QString& dir, const QString& name) {
    testing_support::drainEvents();
    QTest::qWait(350);
    testing_support::drainEvents();
    w.grab().save(dir + "/" + name + ".png");
}

// A fixed millisecond timestamp, so every message time in the pictures is the same on each run,
// whenever the gallery runs.
const qint64 kNow = 1'765'800'000'000;

// Ann's chat: 40 messages a minute apart, a reply newest of all, and a preview for the trail link
// so its bubble gets a card.
void fillPrivate(ChatFakeCore& core) {
    UserSimpleInfo ann;
    ann.userId = "u-ann";
    ann.nickname = "Ann Lindqvist";
    core.users.insert("u-ann", ann);
    const QStringList lines = {
        "Are we still on for Saturday?",
        "Yes! I booked the hut near the lake.",
        "Perfect. Should I bring the stove?",
        "Please do, mine broke last time. Also: the forecast says light rain in the morning, so pack "
        "a proper jacket and something warm for the evening.",
        "Got it 👍",
        "Here's the trail map: https://maps.example.test/trail/42",
        "See you at 8 at the station",
    };
    QList<Message> history;
    // Every third message starting at i = 1 (1, 4, 7, …) is the user's own. Times run from kNow −
    // 40 min at i = 0 to kNow − 1 min at i = 39. Prepending keeps the store newest first, and the
    // seven lines cycle, so the link line lands at i = 5, 12, 19, ….
    for (int i = 0; i < 40; ++i) {
        const bool mine = i % 3 == 1;
        history.prepend(makeMessage("u-ann", mine ? "me" : "u-ann", QString("p%1").arg(i),
                                    kNow - (40 - i) * 60000, lines[i % lines.size()]));
    }
    // The newest message is a reply. With replyToMessageId at -1, the quoted block comes only from
    // the metadata: sender id, client message id, name and snippet.
    Message reply = makeMessage("u-ann", "me", "reply", kNow, "Great, I'll bring two.");
    reply.replyToMessageId = -1;
    reply.metadata =
        R"({"reply_metadata":{"reply_to_sender_id":"u-ann","reply_to_client_message_id":"p89","reply_to_sender_name":"Ann","reply_to_content_snippet":"See you at 8"}})";
    history.prepend(reply);
    core.store.insert("u-ann", history);
    // Keyed by the exact address in the link line and the composer text below, so both look up
    // this preview.
    core.previews.insert("https://maps.example.test/trail/42",
                         QJsonObject{{"url", "https://maps.example.test/trail/42"},
                                     {"title", "Lakeside trail, 12 km"},
                                     {"description", "A loop around the lake with two huts."}});
}

// Group "g-hike" with four members and 30 messages. slowMode is written into the page info as
// slow_mode_interval, and above 0 it also records a recent send by the user.
void fillGroup(ChatFakeCore& core, int slowMode) {
    core.groupPageInfo.insert(
        "g-hike", QJsonObject{{"group_info", QJsonObject{{"local_group_id", "g-hike"},
                                                         {"name", "Weekend hikers"},
                                                         {"status", "active"},
                                                         {"slow_mode_interval", slowMode},
                                                         {"member_count", 4}}},
                              {"my_member_info", QJsonObject{{"role", "member"}, {"status", "joined"}}},
                              {"pending_request_count", 3}});
    // Builds a member from id, nickname and role, leaving the other fields at their defaults.
    auto member = [](const QString& id, const QString& nick, const QString& role) {
        GroupMemberSimpleInfo m;
        m.userId = id;
        m.nickname = nick;
        m.role = role;
        return m;
    };
    // The user is an ordinary member, matching the "member" role in my_member_info above.
    core.groupMembers.insert("g-hike", {member("me", "Robin", "member"), member("u-mia", "Mia", "owner"),
                                        member("u-leo", "Leo", "admin"), member("u-kai", "Kai", "member")});
    const QStringList senders = {"u-mia", "u-leo", "me", "u-kai"};
    const QStringList lines = {"Who brings the stove on Saturday?", "I can, but I need a lift.",
                               "I'll pick you up at 7.", "Weather looks fine after 10."};
    QList<Message> history;
    // Senders rotate through the four ids, so the user's own messages are i = 2, 6, 10, …; chat
    // type "G" marks them as group messages.
    for (int i = 0; i < 30; ++i) {
        history.prepend(makeMessage("g-hike", senders[i % 4], QString("g%1").arg(i), kNow - (30 - i) * 60000,
                                    lines[i % 4], "G"));
    }
    core.store.insert("g-hike", history);
    // The last send is stored in seconds as a double, 10 seconds before now. With the 30-second
    // interval this falls inside the wait.
    if (slowMode > 0) {
        core.kv.insert(KvKey::slowModeLastSentPrefix + "g-hike",
                       double(QDateTime::currentSecsSinceEpoch() - 10));
    }
}

// A long group for the member sheet: more than a page, some members with a group nickname of their own.
void fillLongGroup(ChatFakeCore& core) {
    // Starts from the members fillGroup stored, so fillGroup must run first. Adding 41 gives 45,
    // the count the sheets below are given. Members at i = 0, 3, …, 39 (14 of them) get a group
    // nickname.
    QList<GroupMemberSimpleInfo> members = core.groupMembers.value("g-hike");
    for (int i = 0; i < 41; ++i) {
        GroupMemberSimpleInfo m;
        m.userId = QString("u-walker-%1-7f3a9c2e51d04b68").arg(i);
        m.nickname = QString("Walker %1").arg(i + 1);
        m.groupNickname = i % 3 == 0 ? QString("Trail %1").arg(i + 1) : QString();
        m.role = "member";
        members.append(m);
    }
    core.groupMembers.insert("g-hike", members);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so widgets render without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is the output folder, else /tmp/chat_gallery; mkpath creates it along
    // with any missing parents.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/chat_gallery");
    QDir().mkpath(dir);
    // Each block below builds its own fixture, which answers held replies and restores the shell
    // services when the block's scope ends.
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString suffix = dark ? "_dark" : "_light";
        {
            ChatWindowFixture f;
            fillPrivate(*f.core);
            auto* page = new PrivateChatPage("u-ann", "Ann");
            f.navigator->push(page);
            f.show(420, 800);
            save(f.window, dir, "private_narrow" + suffix);
            // A saved file's bar over the composer, as a save from a bubble leaves it.
            showActionSnackBar(page, ServiceTexts::revealInFinderLabel(),
                               ServiceTexts::savedToDownloads(QStringLiteral("trail-map.jpg")), [] {});
            // Lets the bar appear before the first capture. The capture after the further 4.5 s
            // wait shows the composer once the bar has had time to leave.
            QTest::qWait(600);
            save(f.window, dir, "private_saved_snack_bar" + suffix);
            QTest::qWait(4500);
            save(f.window, dir, "private_saved_snack_bar_gone" + suffix);
            // Quotes the third message in the timeline, then types a link so the composer shows
            // both the reply strip and the link preview, fetched through the fake core during the
            // 1 s wait.
            page->_setReply(page->timeline().messages()[2], QString());
            QTest::keyClicks(page->composer()->field(), "trail https://maps.example.test/trail/42");
            QTest::qWait(1000);
            save(f.window, dir, "private_reply_preview" + suffix);
        }
        {
            ChatWindowFixture f;
            fillPrivate(*f.core);
            // Opens the chat at Ann's message "p5" rather than at the newest. The new-message
            // event then arrives while an older part of the history is shown.
            auto* page = new PrivateChatPage("u-ann", "Ann", "u-ann", "p5");
            f.navigator->push(page);
            f.show(420, 800);
            emitGlobalEvent(
                GlobalEventType::chatMessageNew,
                QVariant::fromValue(QList<Message>{makeMessage("u-ann", "u-ann", "n1", kNow + 1000)}));
            QTest::qWait(2100);
            save(f.window, dir, "private_historical" + suffix);
        }
        {
            ChatWindowFixture f;
            UserSimpleInfo bob;
            bob.userId = "u-bob";
            bob.nickname = "Bob";
            f.core->users.insert("u-bob", bob);
            // Bob has relationship value 2 and no stored messages.
            f.core->relationship.insert("u-bob", 2);
            f.navigator->push(new PrivateChatPage("u-bob", "Bob"));
            f.show(420, 800);
            save(f.window, dir, "private_empty_blocked" + suffix);
        }
        {
            ChatWindowFixture f;
            fillPrivate(*f.core);
            // The refusal makes the first page load fail with this code and text.
            f.core->refuse.insert("storage.getMessages", {500, "Message store is busy, try again"});
            f.navigator->push(new PrivateChatPage("u-ann", "Ann"));
            f.show(420, 800);
            save(f.window, dir, "private_first_page_failed" + suffix);
        }
        {
            ChatWindowFixture f;
            // Every peer lookup fails, and "u-x" has no entry in users anyway.
            f.core->refuse.insert("storage.http.getUserSimpleInfo", {500, "Cannot reach the directory"});
            f.navigator->push(new PrivateChatPage("u-x", "Someone"));
            f.show(420, 800);
            save(f.window, dir, "private_peer_error" + suffix);
        }
        {
            ChatWindowFixture f;
            fillGroup(*f.core, 30);
            f.navigator->push(new GroupChatPage("g-hike", "Weekend hikers"));
            f.show(420, 800);
            save(f.window, dir, "group_slow_mode" + suffix);
        }
        {
            ChatWindowFixture f;
            fillGroup(*f.core, 0);
            // Only entering the group is refused, with code 7; the group's messages and members
            // are still served.
            f.core->refuse.insert("chat.enterGroup", {7, "Relay unreachable"});
            auto* page = new GroupChatPage("g-hike", "Weekend hikers");
            f.navigator->push(page);
            f.show(420, 800);
            save(f.window, dir, "group_enter_error" + suffix);
            // The count 4 matches the stored members. `shown` is kept until the end of the block,
            // so the sheet is still up at the capture.
            auto* sheet = new MemberListSheet("g-hike", 4);
            BottomSheetOptions options;
            options.heightFraction = 0.9;
            auto shown = BottomSheet::show(page, sheet, options);
            save(f.window, dir, "group_members" + suffix);
        }
        {
            ChatWindowFixture f;
            fillGroup(*f.core, 0);
            fillLongGroup(*f.core);
            auto* page = new GroupChatPage("g-hike", "Weekend hikers");
            f.navigator->push(page);
            f.show(420, 800);
            auto* sheet = new MemberListSheet("g-hike", 45);
            BottomSheetOptions options;
            options.heightFraction = 0.9;
            auto shown = BottomSheet::show(page, sheet, options);
            save(f.window, dir, "group_members_long" + suffix);
            // Scrolled to the end: the second page is in and the list ends without the progress item.
            for (int turn = 0; turn < 3; ++turn) {
                QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
                bar->setValue(bar->maximum());
                testing_support::spinUntil([&] { return !sheet->pageLoading(); });
                testing_support::drainEvents();
            }
            save(f.window, dir, "group_members_long_end" + suffix);
        }
        {
            ChatWindowFixture f;
            fillPrivate(*f.core);
            fillGroup(*f.core, 0);
            // Registers the chat pages with the shell, so the home screen can open a chat from its
            // list.
            installChatPages(ShellServices::current());
            Conversation a;
            a.chatId = "u-ann";
            a.chatType = "P";
            a.displayName = "Ann Lindqvist";
            a.updateTime = kNow;
            a.lastMessageTime = kNow;
            a.lastMessage = "Great, I'll bring two.";
            // Copies Ann's row and changes only id, type and name, so both rows share the same
            // times and last message.
            Conversation g = a;
            g.chatId = "g-hike";
            g.chatType = "G";
            g.displayName = "Weekend hikers";
            f.core->conversations = QJsonArray{a.toJson(), g.toJson()};
            auto* home = new HomePage();
            f.navigator->push(home);
            f.show(1280, 800);
            // The home page may not offer a right panel at 1280 px. In that case a
            // "wide_unavailable" picture is saved instead of the chat.
            if (home->rightPanel()) {
                home->rightPanel()->push(new PrivateChatPage("u-ann", "Ann Lindqvist"));
                save(f.window, dir, "private_wide" + suffix);
            } else {
                save(f.window, dir, "wide_unavailable" + suffix);
            }
        }
        {
            ChatWindowFixture f;
            fillGroup(*f.core, 0);
            // An empty conversation list: the group chat is pushed straight into the right panel.
            f.core->conversations = QJsonArray{};
            auto* home = new HomePage();
            f.navigator->push(home);
            f.show(1280, 800);
            if (home->rightPanel()) {
                auto* page = new GroupChatPage("g-hike", "Weekend hikers");
                home->rightPanel()->push(page);
                save(f.window, dir, "group_wide" + suffix);
                // The long member list is stored only after the chat has opened, so the sheet
                // pages through the 45 members.
                fillLongGroup(*f.core);
                auto* sheet = new MemberListSheet("g-hike", 45);
                BottomSheetOptions options;
                options.heightFraction = 0.9;
                auto shown = BottomSheet::show(page, sheet, options);
                save(f.window, dir, "group_members_long_wide" + suffix);
            } else {
                save(f.window, dir, "wide_unavailable" + suffix);
            }
        }
    }
    // Returns without entering the event loop: every picture has already been written by save.
    return 0;
}
