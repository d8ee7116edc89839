/*
 * Drives the conversation list page inside a shown shell window whose core answers from in-memory
 * conversations and a key-value map, and counts each storage read so tests can tell a whole reload
 * from a single-row read. Each test fills `core`, opens a page with `open()`, then raises global
 * events or calls the page's underscore methods and checks rows through `shownIds()` and the
 * model, the pixels grabbed from the viewport or the screen, the key-value writes, and the async
 * calls the core records. State that some tests change globally (avatar sources, locale,
 * catalogue, theme) is set back before they end.
 */
#include <gtest/gtest.h>

#include <QTextDocumentFragment>

#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "common/event_bus.h"
#include "l10n/app_localizations_delegate.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_row_delegate.h"
#include "pages/shell/message_list_page.h"
#include "services/top_news.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/modal_route.h"
#include "ui/overlay.h"
#include "widgets/avatar_painter.h"
#include "widgets/connection_status.h"
#include "widgets/general_avatar.h"
#include "widgets/news_banner.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A red picture file in `dir`, as the core library records a downloaded avatar; empty when unwritable.
QString redPicture(const QTemporaryDir& dir) {
    // The file sits inside `dir`, so it lives only as long as the caller's temporary directory; a
    // failed save gives an empty string that callers assert against.
    const QString file = dir.filePath(QStringLiteral("ann.png"));
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    return picture.save(file) ? file : QString();
}

class MessageListPageTest : public ::testing::Test, public ShellWindowFixture {
protected:
    // The page is pushed before the window is shown, so the first paint happens at 420 by 800,
    // which the tests count as a narrow window.
    MessageListPage* open() {
        page = new MessageListPage();
        navigator->push(page);
        show(420, 800);
        return page;
    }
    // Rows for which `rowAt` gives null, such as the banner row, are skipped, so the list holds
    // only chat ids in shown order.
    QStringList shownIds() const {
        QStringList ids;
        for (int i = 0; i < page->model()->rowCount(); ++i) {
            if (const auto* r = page->model()->rowAt(i)) {
                ids.append(r->conversation.chatId);
            }
        }
        return ids;
    }
    // Presses the dialog or sheet button with this object name.
    bool press(const QString& name) {
        // The newest entry is on top; a closed dialog may still be leaving underneath.
        const auto entries = Overlay::of(&window)->entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (auto* b = (*it)->findChild<QAbstractButton*>(name)) {
                b->click();
                // Pending events run before returning, so whatever the dialog's answer sets off
                // has happened by the time the caller checks.
                drainEvents();
                return true;
            }
        }
        return false;
    }
    MessageListPage* page = nullptr;
};

TEST_F(MessageListPageTest, PinnedFirstThenByUpdateTimeAndPinningMovesTheRowAtOnce) {
    // Ann is pinned and the oldest, yet comes first; Bob (300) comes before Cid (200) by update
    // time.
    core->conversations = {makeConversation("a", "Ann", 100), makeConversation("b", "Bob", 300),
                           makeConversation("c", "Cid", 200)};
    core->kv.insert(KvKey::pinnedConvKey("a"), true);
    open();
    EXPECT_EQ(shownIds(), (QStringList{"a", "b", "c"}));

    // Among pinned rows the update time decides: c (200) comes before a (100).
    testing_support::await(page->_setPinned(core->conversations[2], true));
    // Pinning c makes two pinned rows; 200 beats 100, so c, a, then the unpinned b.
    EXPECT_EQ(shownIds(), (QStringList{"c", "a", "b"}));
    // Pinning writes `true` under the chat's pin key, while unpinning (below) removes the key
    // instead of storing false.
    EXPECT_EQ(core->kv.value(KvKey::pinnedConvKey("c")), QJsonValue(true));
    testing_support::await(page->_setPinned(core->conversations[0], false));
    // With only c pinned, b (300) and a (100) follow by update time.
    EXPECT_EQ(shownIds(), (QStringList{"c", "b", "a"}));
    testing_support::await(page->_setPinned(core->conversations[2], false));
    // No pins left: plain update-time order 300, 200, 100.
    EXPECT_EQ(shownIds(), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(core->kv.contains(KvKey::pinnedConvKey("a")));
}

// 200 chats, "c000" the oldest and pinned, "c001" stored as not pinned. With a key listing, the page
// is built from the newest screenful and the pinned row only; the rest arrives after the first frame
// without moving what was shown. Without one it reads everything at once.
TEST_F(MessageListPageTest, TheFirstFrameReadsItsScreenfulAndThePinnedRowsAndTheRestFollows) {
    // The same checks run with and without a core that lists keys by prefix, which decides whether
    // the page can find pinned chats without reading every row.
    for (const bool listing : {true, false}) {
        SCOPED_TRACE(listing ? "key listing" : "no key listing");
        core->conversations.clear();
        for (int i = 0; i < 200; ++i) {
            core->conversations.append(makeConversation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                        QStringLiteral("Chat %1").arg(i), 1000 + i));
        }
        core->kv.insert(KvKey::pinnedConvKey("c000"), true);
        // A stored `false` must not count as pinned: c001 (1001) is the oldest unpinned chat and
        // so ends up last.
        core->kv.insert(KvKey::pinnedConvKey("c001"), false);
        core->kv.insert(KvKey::mutedConvKey("c000"), true);
        core->listsKeysByPrefix = listing;

        // The page is built but not yet shown, so `first` is only what the constructor read before
        // any event loop ran.
        auto* built = new MessageListPage();
        const auto& first = built->state().conversations();
        if (listing) {
            EXPECT_LT(first.size(), 100);
        } else {
            EXPECT_EQ(first.size(), 200);
        }
        ASSERT_GE(built->model()->rowCount(), 2);
        // c000 has the oldest time (1000) but is pinned, so it leads; its mute flag is already
        // read with it.
        EXPECT_EQ(built->model()->rowAt(0)->conversation.chatId, "c000");
        EXPECT_TRUE(built->model()->rowAt(0)->muted);
        // c199 has the newest time (1199), so it heads the unpinned rows.
        EXPECT_EQ(built->model()->rowAt(1)->conversation.chatId, "c199");

        page = built;
        navigator->push(page);
        show(420, 800);
        // The remaining rows arrive only once the event loop runs after the page is shown.
        ASSERT_TRUE(spinUntil([&] { return page->model()->rowCount() == 200; }));
        const QStringList ids = shownIds();
        // The rows shown first keep their places when the rest arrive: the pinned c000, then c199
        // and c198.
        EXPECT_EQ(ids.mid(0, 3), (QStringList{"c000", "c199", "c198"}));
        EXPECT_EQ(ids.last(), "c001");
        EXPECT_TRUE(page->model()->rowAt(0)->muted);
        // The page leaves the navigator before the next pass builds its own page on the same
        // window.
        navigator->pop();
        drainEvents();
    }
}

TEST_F(MessageListPageTest, ARowPaintsTheAvatarPictureOfItsAddressAndTheInitialWithout) {
    QTemporaryDir dir;
    const QString file = redPicture(dir);
    ASSERT_FALSE(file.isEmpty());
    const QString address = QStringLiteral("https://avatars.invalid/ann.png");
    // The avatar view's own lookup: the core library's record of the downloaded file.
    GeneralAvatar::setSources({[&](const QString& key) -> std::optional<QString> {
                                   if (key == userAvatarPathKey(address)) {
                                       return file;
                                   }
                                   return std::nullopt;
                               },
                               [](const QString&) {}});
    Conversation ann = makeConversation("a", "Ann", 200);
    ann.displayAvatar = address;
    core->conversations = {ann, makeConversation("b", "Bob", 100)};
    open();
    // The point is the disc's left part at the row's vertical centre, kPadH + 6 pixels in from the
    // row's left edge.
    const auto discPoint = [&](int row) {
        const QRect r = page->listView()->visualRect(page->model()->index(row));
        // Inside the disc, left of where the initial would be drawn.
        return QPoint(r.left() + ConversationRowDelegate::kPadH + 6, r.center().y());
    };
    // The picture is decoded off the GUI thread and shows once it is there.
    QImage shot;
    // Each try grabs the viewport afresh until row 0 shows pure red at the disc point.
    ASSERT_TRUE(spinUntil([&] {
        shot = page->listView()->viewport()->grab().toImage();
        return shot.pixelColor(discPoint(0)) == QColor(255, 0, 0);
    }));
    // The lookup captures `file` and `address` by reference, so it is cleared before they go out
    // of scope; `shot` was taken earlier and is still checked.
    GeneralAvatar::setSources({});
    EXPECT_EQ(shot.pixelColor(discPoint(0)), QColor(255, 0, 0));
    // Bob has no picture address, so his disc is filled with the colour `AvatarPainter` gives for
    // his chat id.
    EXPECT_EQ(shot.pixelColor(discPoint(1)), AvatarPainter::colorFor(QStringLiteral("b")));
}

// A friend's new picture is the core library's own file address, which only its download brings: the
// row shows the picture once that download ends, with nothing else to repaint the list.
TEST_F(MessageListPageTest, ARowShowsItsPictureOnceTheCoreHasDownloadedIt) {
    QTemporaryDir dir;
    const QString file = redPicture(dir);
    ASSERT_FALSE(file.isEmpty());
    const QString address = QStringLiteral("file:///relay/avatars/ann.png");
    // `recorded` stays false until the download is said to have ended, so until then the lookup
    // finds no file for the address.
    bool recorded = false;
    QStringList asked;
    GeneralAvatar::setSources({[&](const QString& key) -> std::optional<QString> {
                                   if (recorded && key == userAvatarPathKey(address)) {
                                       return file;
                                   }
                                   return std::nullopt;
                               },
                               [&](const QString& a) { asked.append(a); }});
    Conversation ann = makeConversation("a", "Ann", 200);
    ann.displayAvatar = address;
    core->conversations = {ann};
    open();
    QWidget* viewport = page->listView()->viewport();
    // What the window shows there as last drawn: nothing is painted for the asking.
    const auto onScreen = [&] {
        const QRect r = page->listView()->visualRect(page->model()->index(0));
        const QPoint at =
            viewport->mapTo(&window, QPoint(r.left() + ConversationRowDelegate::kPadH + 6, r.center().y()));
        return window.screen()->grabWindow(window.winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // The row asks for its picture on its own once it is drawn without one.
    ASSERT_TRUE(spinUntil([&] { return asked.contains(address); })) << "the row never asked for its picture";
    EXPECT_EQ(onScreen(), AvatarPainter::colorFor(QStringLiteral("a"))) << "the initial while it downloads";
    // The lookup can now return the file, and `downloadFinished` is the only signal the row gets
    // that something changed.
    recorded = true;
    GeneralAvatar::downloadFinished(address, true);
    // The five-second limit gives the off-thread decode time to finish.
    EXPECT_TRUE(spinUntil([&] { return onScreen() == QColor(255, 0, 0); }, 5000))
        << "the row kept " << onScreen().name().toStdString();
    // Repaints while the download runs must not ask for the same address again.
    EXPECT_EQ(asked.count(address), 1);
    GeneralAvatar::setSources({});
}

// Rows are copied from what was drawn before while nothing they show has changed: after each change a
// row shows what a painter that has drawn nothing yet draws for it.
TEST_F(MessageListPageTest, RowsCopiedFromEarlierDrawingsShowWhatAFreshPainterDraws) {
    // The theme mode is kept here so the dark-theme case can be undone at the end.
    const Theme::Mode mode = Theme::mode();
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
    // 3,600,000 ms is one hour, so the three rows are one hour, 61 minutes and 62 minutes older
    // than `now`.
    const qint64 at = now.toMSecsSinceEpoch() - 3'600'000;
    core->conversations = {makeConversation("a", "Ann", at, 2), makeConversation("b", "Bob", at - 60'000),
                           makeConversation("c", "Cid", at - 120'000, 1)};
    // A note the system wrote, as the core gives it: its English fallback.
    core->conversations[0].lastMessage = QStringLiteral("Ann created the group");
    open();
    QListView* list = page->listView();
    auto* kept = qobject_cast<ConversationRowDelegate*>(list->itemDelegate());
    ASSERT_NE(kept, nullptr);
    QDateTime clock = now;
    // The kept painter reads time only through `clock`, so the "a day later" case changes its time
    // labels without waiting.
    kept->setClock([&clock] { return clock; });
    // A painter that has drawn nothing is swapped in for one grab with the same clock; the kept
    // one is put back before `fresh` is destroyed at the end of the lambda, so the view never
    // keeps a deleted delegate.
    const auto drawnAfresh = [&] {
        ConversationRowDelegate fresh;
        fresh.setClock([&clock] { return clock; });
        list->setItemDelegate(&fresh);
        const QImage image = list->viewport()->grab().toImage();
        list->setItemDelegate(kept);
        return image;
    };
    // The core's copy changes first, then the update event names the chat, as the core does after
    // a write.
    const auto edit = [&](const QString& id, const std::function<void(Conversation&)>& change) {
        for (Conversation& c : core->conversations) {
            if (c.chatId == id) {
                change(c);
            }
        }
        emitGlobalEvent(GlobalEventType::conversationUpdate, id);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [] {}},
        {"the language", [] { switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("es")))); }},
        {"an unread count", [&] { edit("b", [](Conversation& c) { c.unreadCount = 7; }); }},
        {"a last message",
         [&] { edit("c", [](Conversation& c) { c.lastMessage = QStringLiteral("news"); }); }},
        {"a name", [&] { edit("a", [](Conversation& c) { c.displayName = QStringLiteral("Anne"); }); }},
        {"muted",
         [&] {
             // Mute and pin live in the key-value store, so an empty edit is only there to send
             // the event that makes the row read its flags again.
             core->kv.insert(KvKey::mutedConvKey("c"), true);
             edit("c", [](Conversation&) {});
         }},
        {"pinned",
         [&] {
             core->kv.insert(KvKey::pinnedConvKey("b"), true);
             edit("b", [](Conversation&) {});
         }},
        {"a day later", [&] { clock = clock.addDays(1); }},
        {"selected", [&] { list->setCurrentIndex(page->model()->index(1)); }},
        {"the dark theme", [] { Theme::setMode(Theme::Mode::Dark); }},
    };
    // The changes add up: each case runs on the state the earlier ones left, and each grab must
    // match a fresh painter's drawing.
    for (const Case& c : cases) {
        c.change();
        drainEvents();
        const QImage shown = list->viewport()->grab().toImage();
        EXPECT_EQ(shown, drawnAfresh()) << c.name;
    }
    // The note reads in the language in use, as the chat shows it.
    const auto* ann = page->model()->rowAt(shownIds().indexOf("a"));
    ASSERT_NE(ann, nullptr);
    // The language is still Spanish from an earlier case, so the core's English system note comes
    // back in Spanish.
    EXPECT_EQ(ConversationRowDelegate::previewText(ann->conversation),
              QString::fromUtf8("Ann creó el grupo"));
    // Language and theme are set back so later tests start in English and the original mode.
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
    Theme::setMode(mode);
}

TEST_F(MessageListPageTest, ReloadUpdatesRowsInPlaceSoTheScrollPositionSurvives) {
    // Update times 10000 − i keep the list in index order, so model row 150 is
    // `core->conversations[150]`.
    for (int i = 0; i < 200; ++i) {
        core->conversations.append(
            makeConversation(QString::number(i), QStringLiteral("Chat %1").arg(i), 10000 - i));
    }
    open();
    QScrollBar* bar = page->listView()->verticalScrollBar();
    // 3000 pixels down, well into the list, so a reset that sends the view back to the top would
    // show.
    bar->setValue(3000);
    QSignalSpy resets(page->model(), &QAbstractItemModel::modelReset);
    core->conversations[150].lastMessage = QStringLiteral("a new message");
    core->conversations[150].unreadCount = 3;
    // An update without a chat id makes the page read every conversation again.
    emitGlobalEvent(GlobalEventType::conversationUpdate);
    // The first storage read happened at open; the second is this reload.
    ASSERT_TRUE(spinUntil([&] { return core->syncCount("storage.getConversations") >= 2; }));
    drainEvents();
    // The rows change in place: no model reset, so the scroll position and row 150's new unread
    // count are both kept.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), 3000);
    EXPECT_EQ(page->model()->rowAt(150)->conversation.unreadCount, 3);
}

// The rows past the first screen are read after the first frame; when that read is refused they
// are missing only until the next change of any conversation, which reads everything again.
TEST_F(MessageListPageTest, ARefusedRestIsReadWholeAtTheNextChange) {
    // Update times step by 2 (1000 + 2 × i), so c199 is the newest.
    for (int i = 0; i < 200; ++i) {
        core->conversations.append(makeConversation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                    QStringLiteral("Chat %1").arg(i), 1000 + 2 * i));
    }
    // Every async conversation read fails with this message until it is cleared.
    core->asyncConversationsRefusal = QStringLiteral("storage busy");
    open();
    // The wait holds until the async read has been tried and the first screenful is shown.
    ASSERT_TRUE(spinUntil([&] { return core->asyncCalls.size() > 0 && page->model()->rowCount() > 0; }));
    drainEvents();
    const int firstScreen = page->model()->rowCount();
    // If the first screen already held all 200 rows, a refused read would leave nothing missing
    // and the test would show nothing.
    ASSERT_LT(firstScreen, 200) << "the first screen read everything: nothing left to miss";
    core->asyncConversationsRefusal.clear();
    // A single-chat update while the list is incomplete reads the whole list instead of one row.
    emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("c199"));
    ASSERT_TRUE(spinUntil([&] { return page->model()->rowCount() == 200; }))
        << "still " << page->model()->rowCount() << " rows";
    // Once whole, a change reads only its own row again.
    drainEvents();
    const int reads = core->syncCount("storage.getConversations");
    emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("c100"));
    drainEvents();
    // With all rows present, one update costs exactly one more storage read.
    EXPECT_EQ(core->syncCount("storage.getConversations"), reads + 1);
    EXPECT_EQ(page->model()->rowCount(), 200);
}

// "conversationUpdate" names the chat that changed: only that row is read and only it moves, in the
// order a full reload gives, with its new preview, unread count and flags; a chat gone from the core
// leaves, a new one arrives in its place, and an update without a chat id reads everything again.
TEST_F(MessageListPageTest, AChangedConversationIsReadAloneAndOnlyItsRowMoves) {
    // Times 1000 + 2 × i leave odd numbers free, so a chat at 1201 falls between c100 (1200) and
    // c101 (1202).
    for (int i = 0; i < 200; ++i) {
        core->conversations.append(makeConversation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                    QStringLiteral("Chat %1").arg(i), 1000 + 2 * i));
    }
    core->kv.insert(KvKey::pinnedConvKey("c000"), true);
    open();
    ASSERT_TRUE(spinUntil([&] { return page->model()->rowCount() == 200; }));
    drainEvents();
    QSignalSpy resets(page->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(page->model(), &QAbstractItemModel::rowsInserted);
    // The persistent index follows c199, row 1 behind the pinned c000, through moves made by the
    // model.
    const QPersistentModelIndex formerTop(page->model()->index(1));
    const auto change = [&](const QString& id, const std::function<void(Conversation&)>& edit) {
        for (Conversation& c : core->conversations) {
            if (c.chatId == id) {
                edit(c);
            }
        }
        // Each named update must cost exactly one storage read, whatever it changes.
        const int reads = core->syncCount("storage.getConversations");
        emitGlobalEvent(GlobalEventType::conversationUpdate, id);
        drainEvents();
        EXPECT_EQ(core->syncCount("storage.getConversations"), reads + 1) << id.toStdString();
    };

    // 5000 is newer than any other chat, so c050 goes to the top of the unpinned rows, still under
    // the pinned c000.
    change("c050", [](Conversation& c) {
        c.updateTime = 5000;
        c.lastMessage = QStringLiteral("a new message");
        c.unreadCount = 3;
    });
    QStringList ids = shownIds();
    EXPECT_EQ(ids.mid(0, 3), (QStringList{"c000", "c050", "c199"})) << "below the pinned row";
    EXPECT_EQ(page->model()->rowAt(1)->conversation.lastMessage, QStringLiteral("a new message"));
    EXPECT_EQ(page->model()->rowAt(1)->conversation.unreadCount, 3);
    // c199 moved down one place and the persistent index moved with it, so the model moved rows
    // instead of rebuilding them.
    EXPECT_EQ(formerTop.row(), 2) << "the row that was first moved down one, the same row";
    EXPECT_EQ(ids.count("c050"), 1);

    // Pinned elsewhere and muted, read with the row.
    core->kv.insert(KvKey::pinnedConvKey("c010"), true);
    core->kv.insert(KvKey::mutedConvKey("c010"), true);
    change("c010", [](Conversation& c) { c.unreadCount = 1; });
    // The pin and mute flags are read in one batch after the row itself.
    EXPECT_EQ(core->syncCalls.last().method, "kv.getBatch") << "the flags read with the row";
    // c010 (1020) and c000 (1000) are both pinned; the later update goes first.
    EXPECT_EQ(shownIds().mid(0, 3), (QStringList{"c010", "c000", "c050"}))
        << "the later update of two pinned";
    EXPECT_TRUE(page->model()->rowAt(0)->pinned);
    EXPECT_TRUE(page->model()->rowAt(0)->muted);

    // A chat marked deleted in the core leaves the list when it is next read.
    change("c199", [](Conversation& c) { c.isDeleted = 1; });
    EXPECT_FALSE(shownIds().contains("c199"));
    core->conversations.append(makeConversation("n1", "Newcomer", 1201, 1));
    // The newcomer has 1201, so it lands between c101 (1202) and c100 (1200).
    change("n1", [](Conversation&) {});
    ids = shownIds();
    EXPECT_EQ(ids.indexOf("c101") + 1, ids.indexOf("n1")) << "in the place of its update time";
    EXPECT_EQ(ids.indexOf("n1") + 1, ids.indexOf("c100"));
    // 200 rows: c199 removed, n1 added.
    EXPECT_EQ(page->model()->rowCount(), 200);
    EXPECT_EQ(resets.count(), 0);
    // Moves are not insertions: only the newcomer's arrival raised `rowsInserted`, and nothing
    // reset the model.
    EXPECT_EQ(inserted.count(), 1);

    // A full reload agrees with every row the updates left.
    const QStringList incremental = shownIds();
    QList<ConversationListModel::Row> rows;
    for (int i = 0; i < page->model()->rowCount(); ++i) {
        rows.append(*page->model()->rowAt(i));
    }
    // An empty chat id forces a full reload, whose order and every row field must match what the
    // single-row updates built.
    emitGlobalEvent(GlobalEventType::conversationUpdate, QString());
    drainEvents();
    EXPECT_EQ(shownIds(), incremental);
    for (int i = 0; i < page->model()->rowCount(); ++i) {
        EXPECT_EQ(*page->model()->rowAt(i), rows[i]) << i;
    }
}

// The rows' own painter, counting how often the view asks for a row's size: a view that lays out
// every row asks once per row.
class SizeCountingDelegate : public ConversationRowDelegate {
public:
    using ConversationRowDelegate::ConversationRowDelegate;
    // The count goes through to the base class unchanged, so rows are measured and painted as
    // usual.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++asked;
        return ConversationRowDelegate::sizeHint(option, index);
    }
    // `mutable` because `sizeHint` is const; the test sets it to zero before each move.
    mutable int asked = 0;
};

// A chat whose row moves past hundreds of others (a message arriving far down, an older time sending
// one down): the screen shows what a full paint of the list shows, without the view measuring every
// row again; the scroll position stays and the row the keyboard is on stays on its chat.
TEST_F(MessageListPageTest, AMovingRowRepaintsTheScreenWithoutMeasuringEveryRow) {
    // Times 100000 − 10 × i step by 10, so a time can be chosen to land a chat between two
    // neighbours.
    constexpr int kRows = 400;
    for (int i = 0; i < kRows; ++i) {
        core->conversations.append(makeConversation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                    QStringLiteral("Chat %1").arg(i), 100000 - 10 * i,
                                                    i % 4));
    }
    open();
    ASSERT_TRUE(spinUntil([&] { return page->model()->rowCount() == kRows; }));
    // The counting painter is set after all 400 rows are in, so only the moves below are counted.
    auto* delegate = new SizeCountingDelegate(page);
    QListView* list = page->listView();
    list->setItemDelegate(delegate);
    drainEvents();
    const int rowHeight = ConversationRowDelegate::kRowHeight;
    struct Case {
        const char* what;
        int scrollRows;
        QString chat;
        qint64 updateTime;
    };
    // The cases run in order and each starts from the list the earlier ones left. The last time,
    // 100000 − 2150 − 5 = 97845, falls between c215 (97850) and c216 (97840).
    const Case cases[] = {
        {"from far down to the top, the list at its top", 0, "c350", 200000},
        {"from far down to the top, the list scrolled", 100, "c390", 200001},
        {"from above the screen to the top", 100, "c010", 200002},
        {"from the top to far down", 100, "c350", 1},
        {"from the screen to just below it", 200, "c205", 100000 - 10 * 215 - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scrolling is in whole rows: `scrollRows` × kRowHeight pixels.
        list->verticalScrollBar()->setValue(c.scrollRows * rowHeight);
        drainEvents();
        const int scrolled = list->verticalScrollBar()->value();
        // The keyboard's row: the third on screen.
        const QModelIndex keyRow = list->indexAt(QPoint(10, 2 * rowHeight + 10));
        ASSERT_TRUE(keyRow.isValid());
        list->setCurrentIndex(keyRow);
        const QString keyChat = page->model()->rowAt(keyRow.row())->conversation.chatId;
        for (Conversation& conv : core->conversations) {
            if (conv.chatId == c.chat) {
                conv.updateTime = c.updateTime;
                conv.unreadCount = 9;
            }
        }
        delegate->asked = 0;
        emitGlobalEvent(GlobalEventType::conversationUpdate, c.chat);
        drainEvents();

        // A few times for each row on screen as it is painted, never once for every row of the list.
        EXPECT_LT(delegate->asked, kRows / 4) << "rows measured";
        QStringList expected;
        QList<Conversation> sorted = core->conversations;
        // The expected order is all chats by update time, newest first; a stable sort keeps equal
        // times in core order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Conversation& a, const Conversation& b) {
            return a.updateTime > b.updateTime;
        });
        for (const Conversation& conv : sorted) {
            expected.append(conv.chatId);
        }
        EXPECT_EQ(shownIds(), expected);
        // The scroll bar keeps its pixel value and the current index still points at the same chat
        // after the move.
        EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(page->model()->rowAt(list->currentIndex().row())->conversation.chatId, keyChat);
        // What was flushed to the screen against the list painted afresh.
        QWidget* viewport = list->viewport();
        const QPoint at = viewport->mapTo(&window, QPoint(0, 0));
        // The screen shows what was last flushed, while the viewport's own grab paints afresh;
        // both are converted to RGB32 so the compare sees pixels only.
        const QImage shown =
            window.screen()
                ->grabWindow(window.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == fresh) << "the screen shows rows of before the move";
    }
}

// The rest of the list is read after the first frame; a chat that changes while that read is on its
// way keeps its newer row when the older read lands.
TEST_F(MessageListPageTest, AChangeWhileTheRestLoadsIsNotUndoneByIt) {
    for (int i = 0; i < 200; ++i) {
        core->conversations.append(makeConversation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                    QStringLiteral("Chat %1").arg(i), 1000 + i));
    }
    // The hook clears itself so it runs once, after the async read has taken its rows; its update
    // for c020 is handled before that older result is applied.
    core->afterAsyncConversationsRead = [&] {
        core->afterAsyncConversationsRead = nullptr;
        // 9000 is newer than every other time (at most 1199), so c020 belongs at the top.
        core->conversations[20].updateTime = 9000;
        core->conversations[20].lastMessage = QStringLiteral("newer than the read");
        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("c020"));
    };
    open();
    ASSERT_TRUE(spinUntil([&] { return page->model()->rowCount() == 200; }));
    drainEvents();
    EXPECT_EQ(shownIds().first(), "c020");
    EXPECT_EQ(page->model()->rowAt(0)->conversation.lastMessage, QStringLiteral("newer than the read"));
    // Applying the older read must not add a second c020 row.
    EXPECT_EQ(shownIds().count("c020"), 1);
}

TEST_F(MessageListPageTest, EmptyStateOnlyWithoutVisibleRowsAndWithoutBanners) {
    core->conversations = {makeConversation("gone", "Gone", 1)};
    // The only conversation is deleted, so no row is shown.
    core->conversations[0].isDeleted = 1;
    open();
    EXPECT_TRUE(page->isShowingEmptyState());
    // The page is deleted before the second `open()` sets `page` to a new one with news.
    delete page;

    ShellServices::current().fetchTopNews = [](QString) -> QCoro::Task<QList<ShellServices::NewsItem>> {
        // Two items: one with key "k1" hidden for 3 × 86400 seconds, one with an empty key.
        co_return QList<ShellServices::NewsItem>{{"k1", "Welcome", "", 3 * 86400, {}},
                                                 {"", "keyless", "", 1, {}}};
    };
    open();
    ASSERT_TRUE(spinUntil([&] { return !page->topNews().isEmpty(); }));
    EXPECT_FALSE(page->isShowingEmptyState());
    // The list takes a banner row, so the empty state stays hidden even with few rows.
    EXPECT_TRUE(page->model()->hasBanner());
    EXPECT_EQ(page->topNews().size(), 1) << "an item without a key is dropped";
}

// The banners speak the locale of the moment: after a switch, each announcement's text for the new
// locale, without fetching the announcements again.
TEST_F(MessageListPageTest, BannersTakeTheNewLanguagesTextAfterASwitch) {
    const TopNews news = TopNews::fromJson(QJsonObject{
        {"key", "welcome"},
        {"messages", QJsonObject{{"en", "Welcome aboard"}, {"ja", QString::fromUtf8("ようこそ")}}},
    });
    int fetches = 0;
    // The fetch runs once per page; the fourth field is a callback the page can call with a new
    // locale tag to get that locale's text without fetching again.
    ShellServices::current().fetchTopNews = [&](QString tag) -> QCoro::Task<QList<ShellServices::NewsItem>> {
        ++fetches;
        auto localized = [news](const QString& t) { return std::pair(news.localizedTitle(t), QString()); };
        co_return QList<ShellServices::NewsItem>{
            {news.key, news.localizedTitle(tag), {}, news.hideSeconds(), localized}};
    };
    // The default locale is set before the page opens, so the first fetch asks for English.
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    open();
    ASSERT_TRUE(spinUntil([&] { return page->findChild<NewsBanner*>() != nullptr; }));
    EXPECT_EQ(page->findChild<NewsBanner*>()->text(), QStringLiteral("Welcome aboard"));

    // As the root switches: the default locale, then the catalogue.
    QLocale::setDefault(QLocale(QStringLiteral("ja")));
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("ja"))));
    drainEvents();
    ASSERT_NE(page->findChild<NewsBanner*>(), nullptr);
    EXPECT_EQ(page->findChild<NewsBanner*>()->text(), QString::fromUtf8("ようこそ"));
    // The new text came from the callback: the announcements were fetched only once.
    EXPECT_EQ(fetches, 1);
    // Locale and catalogue go back to English for later tests.
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

// The column of banners is the first row's widget: closing one of two builds it again, and the list
// lays out only the new one.
TEST_F(MessageListPageTest, ClosingOneOfTwoBannersLeavesTheOther) {
    core->conversations = {makeConversation("c1", "Ann", 1)};
    ShellServices::current().fetchTopNews = [](QString) -> QCoro::Task<QList<ShellServices::NewsItem>> {
        co_return QList<ShellServices::NewsItem>{{"one", "First", "", 86400, {}},
                                                 {"two", "Second", "", 86400, {}}};
    };
    open();
    ASSERT_TRUE(spinUntil([&] { return page->findChildren<NewsBanner*>().size() == 2; }));
    // The first banner is dismissed by its own entry, leaving only "two".
    testing_support::await(page->_dismissTopNews(page->topNews().first()));
    // The resize and the grab force a new layout and a paint, so a stale banner would still be
    // found or seen here.
    window.resize(440, 800);
    drainEvents();
    window.grab();
    const auto banners = page->findChildren<NewsBanner*>();
    ASSERT_EQ(banners.size(), 1);
    EXPECT_EQ(banners.first()->text(), QStringLiteral("Second"));
    EXPECT_TRUE(banners.first()->isVisible());
}

TEST_F(MessageListPageTest, DismissedBannerIsStoredForItsCloseDaysAndSkippedNextTime) {
    ShellServices::current().fetchTopNews = [](QString) -> QCoro::Task<QList<ShellServices::NewsItem>> {
        co_return QList<ShellServices::NewsItem>{{"news", "Hello", "https://example.test/n", 3 * 86400, {}}};
    };
    open();
    ASSERT_TRUE(spinUntil([&] { return !page->topNews().isEmpty(); }));
    // Dismissing drops the item from `topNews()` at once and writes the dismissal to the key-value
    // store.
    testing_support::await(page->_dismissTopNews(page->topNews().first()));
    EXPECT_TRUE(page->topNews().isEmpty());
    const QJsonObject set = core->lastAsyncBody("kv.set");
    EXPECT_EQ(set.value("key").toString(), QStringLiteral("topNews:news"));
    // The stored time is the item's hide seconds: 3 × 86400 = 259200.
    EXPECT_EQ(set.value("ttl_seconds").toInt(), 259200);
    delete page;
    // The new page finds the stored dismissal and does not show the item again.
    open();
    drainEvents();
    EXPECT_TRUE(page->topNews().isEmpty());
}

TEST_F(MessageListPageTest, BannerLinksOpenTheJoinPreviewOrWebAddressesOnly) {
    QStringList previews;
    // Only links the page hands to the join preview end up in `previews`.
    ShellServices::current().joinPreviewPage = [&](const QString& link) -> QWidget* {
        previews.append(link);
        return new QWidget();
    };
    open();
    page->_openTopNewsLink(QStringLiteral("corvane://join?p=abc"));
    page->_openTopNewsLink(QStringLiteral("https://example.test/news"));
    page->_openTopNewsLink(QStringLiteral("http://example.test/plain"));
    page->_openTopNewsLink(QStringLiteral("file:///etc/passwd"));
    page->_openTopNewsLink(QStringLiteral("javascript:alert(1)"));
    page->_openTopNewsLink(QStringLiteral("HTTP://example.test/loud"));
    page->_openTopNewsLink(QStringLiteral("http:/no-host"));
    // Only the join link goes to the preview.
    EXPECT_EQ(previews, (QStringList{"corvane://join?p=abc"}));
    // Web links open only with an http or https scheme in any case and a host; the file,
    // javascript and host-less links open nothing.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.test/news"), QUrl("http://example.test/plain"),
                                   QUrl("HTTP://example.test/loud")}));
}

TEST_F(MessageListPageTest, RemoveAsksFirstAndKeepsTheRowWhenRefused) {
    core->conversations = {makeConversation("a", "Ann", 2), makeConversation("b", "Bob", 1)};
    open();
    // Each removal's task is held in a local while the confirm dialog it opened is answered.
    auto removal = page->_removeConversation(core->conversations[0]);
    ASSERT_TRUE(press("removeCancel"));
    // Cancelling sends no remove call to storage.
    EXPECT_EQ(core->syncCount("storage.removeConversation"), 0);

    core->removeRefusal = QStringLiteral("not allowed");
    auto refused = page->_removeConversation(core->conversations[0]);
    ASSERT_TRUE(press("removeConfirm"));
    // A refused removal shows the core's reason and keeps both rows.
    EXPECT_EQ(infos, (QStringList{"Remove failed: not allowed"}));
    EXPECT_EQ(shownIds(), (QStringList{"a", "b"}));

    core->removeRefusal.clear();
    auto removed = page->_removeConversation(core->conversations[0]);
    ASSERT_TRUE(press("removeConfirm"));
    EXPECT_EQ(shownIds(), (QStringList{"b"}));
}

TEST_F(MessageListPageTest, ActionSheetMutesAndTheBadgeFollows) {
    core->conversations = {makeConversation("a", "Ann", 2, 5)};
    open();
    // The sheet opens through the overlay; its "mute" tile is clicked with a real mouse event.
    auto sheet = page->_showActionSheet(core->conversations[0]);
    drainEvents();
    bool tapped = false;
    for (QWidget* entry : Overlay::of(&window)->entries()) {
        if (auto* tile = entry->findChild<QWidget*>(QStringLiteral("mute"))) {
            QTest::mouseClick(tile, Qt::LeftButton);
            tapped = true;
        }
    }
    ASSERT_TRUE(tapped);
    // The mute is written asynchronously, so the wait holds until the page's state shows it.
    ASSERT_TRUE(spinUntil([&] { return page->state().isMuted("a"); }));
    EXPECT_EQ(core->kv.value(KvKey::mutedConvKey("a")), QJsonValue(true));
    EXPECT_TRUE(page->model()->rowAt(0)->muted);
}

// Only paths with both a sender and a client message id are sent to the thumbnail service; an
// empty result is not reported.
TEST_F(MessageListPageTest, VideoThumbnailRequestsAreAnsweredAndBadOnesIgnored) {
    QStringList asked;
    ShellServices::current().videoThumbnail = [&](QString path) -> QCoro::Task<QString> {
        asked.append(path);
        co_return path == QLatin1String("/v/fail.mp4") ? QString() : QStringLiteral("/t/thumb.jpg");
    };
    open();
    // A complete event: sender, message id and video path.
    emitGlobalEvent(GlobalEventType::assetVideoThumbnailUpdated,
                    QStringLiteral(R"({"sender_id":"u1","client_message_id":"m1","file_path":"/v/a.mp4"})"));
    // Text that is not JSON is ignored.
    emitGlobalEvent(GlobalEventType::assetVideoThumbnailUpdated, QStringLiteral("not json"));
    // No client message id, so no thumbnail is asked for.
    emitGlobalEvent(GlobalEventType::assetVideoThumbnailUpdated,
                    QStringLiteral(R"({"sender_id":"u1","file_path":"/v/b.mp4"})"));
    emitGlobalEvent(
        GlobalEventType::assetVideoThumbnailUpdated,
        QStringLiteral(R"({"sender_id":"u1","client_message_id":"m2","file_path":"/v/fail.mp4"})"));
    // Exactly two requests: a.mp4 and fail.mp4.
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 2; }));
    drainEvents();
    int sent = 0;
    for (const auto& call : core->asyncCalls) {
        if (call.method == QLatin1String("net.updateReceivedVideoThumbnail")) {
            ++sent;
            EXPECT_EQ(call.body(),
                      (QJsonObject{
                          {"sender_id", "u1"}, {"client_message_id", "m1"}, {"file_path", "/t/thumb.jpg"}}));
        }
    }
    // Only a.mp4's thumbnail goes back to the core; fail.mp4 got an empty path and sends nothing.
    EXPECT_EQ(sent, 1);
}

TEST_F(MessageListPageTest, OpeningARowUsesItsShownName) {
    QStringList openedChats;
    ShellServices::current().chatPage = [&](const QString& type, const QString& id, const QString& title,
                                            const QString& sender, const QString& cmid) -> QWidget* {
        openedChats.append(type + "|" + id + "|" + title + "|" + sender + "|" + cmid);
        return new QWidget();
    };
    // A chat of type "G" with no name: the row shows its id, and the page opens with that id as
    // the title.
    Conversation unnamed = makeConversation("g-1", "", 5, 0, "G");
    core->conversations = {unnamed};
    open();
    const QRect first = page->listView()->visualRect(page->model()->index(0));
    QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, first.center());
    drainEvents();
    // Empty sender and message id: the row opens the chat without jumping to a message.
    EXPECT_EQ(openedChats, (QStringList{"G|g-1|g-1||"}));
    // At 420 pixels wide the chat is pushed on the navigator, making its depth 2.
    EXPECT_EQ(navigator->depth(), 2) << "narrow: pushed as a page";
}

TEST_F(MessageListPageTest, ConnectionChipAsksAgainOnResumeAndFollowsEvents) {
    // Status 2 is what the chip shows right after opening.
    core->connectionStatus = 2;
    open();
    auto* chip = page->findChild<ConnectionStatus*>(QStringLiteral("connectionStatus"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->state().status(), 2);
    const int asked = core->syncCount(QStringLiteral("ws.getConnectionStatus"));
    core->connectionStatus = 4;
    // Resuming asks the core for the status once more; it now answers 4.
    emitGlobalEvent(GlobalEventType::appResumed);
    ASSERT_TRUE(spinUntil([&] { return chip->state().status() == 4; }));
    EXPECT_EQ(core->syncCount(QStringLiteral("ws.getConnectionStatus")), asked + 1);
    // A status event sets the chip without asking the core, and the error message goes into its
    // tooltip.
    emitGlobalEvent(GlobalEventType::wsConnectStatus, QStringLiteral(R"({"status":3,"errMsg":"refused"})"));
    ASSERT_TRUE(spinUntil([&] { return chip->state().status() == 3; }));
    EXPECT_EQ(QTextDocumentFragment::fromHtml(chip->toolTip()).toPlainText(),
              QStringLiteral("Failed: refused"));

    // The error and the node come from the server: shown as they are, never read as markup.
    emitGlobalEvent(GlobalEventType::wsConnectStatus,
                    QStringLiteral(R"({"status":3,"errMsg":"<img src=/dev/zero>","node":"<b>n</b>"})"));
    ASSERT_TRUE(spinUntil([&] { return chip->toolTip().contains(QStringLiteral("dev/zero")); }));
    // Server text appears literally in the tooltip; the line break between error and node comes
    // out of the HTML as a line separator, replaced here by a newline.
    EXPECT_EQ(
        QTextDocumentFragment::fromHtml(chip->toolTip()).toPlainText().replace(QChar::LineSeparator, u'\n'),
        QStringLiteral("Failed: <img src=/dev/zero>\n<b>n</b>"));
}

}  // namespace
