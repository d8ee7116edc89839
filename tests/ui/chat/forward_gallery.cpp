// Renders the chat's choosing and forwarding screens, the link cards and the burn button with a fake
// core into PNG files, in both themes and both layouts: forward_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "await_task.h"
#include "chat_window.h"
#include "models/contact_select_data.h"
#include "models/group_simple_info.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/burn_mode_button.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/home_page.h"
#include "theme/theme.h"
#include "ui/network_image_cache.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

// Drains pending events, waits 350 ms and drains again before grabbing, so work posted by timers
// that fire during the wait is also done. The PNG is written as <dir>/<name>.png, and a failed
// save goes unreported.
void save(QWidget& w, const QString& dir, const QString& name) {
    testing_support::drainEvents();
    QTest::qWait(350);
    testing_support::drainEvents();
    w.grab().save(dir + "/" + name + ".png");
}

// Fixed time base for every message. Message i of the history below is dated kNow - (40 - i) *
// 60000, so p0 gets kNow - 2400000 and p19 gets kNow - 1260000. Both link messages, at kNow -
// 90000 and kNow - 60000, are newer than all of them.
const qint64 kNow = 1'765'800'000'000;
const QString kTrail = QStringLiteral("https://maps.example.test/trail/42");
const QString kTrailImage = QStringLiteral("http://127.0.0.1:1/trail.png");

// Builds a message body as compact JSON holding the text and a link_preview object for kTrail.
// image_url is added only when withImage is set, so the own card has no picture and the peer's
// card has one.
QString messageWithPreview(const QString& text, bool withImage) {
    QJsonObject lp{{"url", kTrail},
                   {"title", "Lakeside trail, 12 km"},
                   {"description",
                    "A loop around the lake with two huts, a ferry crossing and a view over "
                    "the whole valley from the ridge."},
                   {"site_name", "Trail maps"}};
    if (withImage) {
        lp.insert("image_url", kTrailImage);
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"text", text}, {"link_preview", lp}}).toJson(QJsonDocument::Compact));
}

void fill(ChatFakeCore& core, const QString& pictureDir) {
    UserSimpleInfo ann;
    ann.userId = "u-ann";
    ann.nickname = "Ann Lindqvist";
    core.users.insert("u-ann", ann);
    const QStringList lines = {"Are we still on for Saturday?", "Yes! I booked the hut near the lake.",
                               "Perfect. Should I bring the stove?", "Please do, mine broke last time.",
                               "See you at 8 at the station"};
    QList<Message> history;
    // prepend puts each newer message in front, so history ends newest first. i % 3 == 1 marks i =
    // 1, 4, 7, 10, 13, 16 and 19 as sent by me, seven of twenty, and the text cycles through the
    // five lines by i % 5.
    for (int i = 0; i < 20; ++i) {
        const bool mine = i % 3 == 1;
        history.prepend(makeMessage("u-ann", mine ? "me" : "u-ann", QString("p%1").arg(i),
                                    kNow - (40 - i) * 60000, lines[i % lines.size()]));
    }
    // makeMessage gets an empty text and the content is then replaced by the preview JSON. Both
    // link messages are prepended after the loop, so they sit at the front of history as the
    // newest.
    Message own = makeMessage("u-ann", "me", "link-own", kNow - 90000, "");
    own.content = messageWithPreview("Here's the map " + kTrail, false);
    history.prepend(own);
    Message theirs = makeMessage("u-ann", "u-ann", "link-peer", kNow - 60000, "");
    theirs.content = messageWithPreview("Trail: " + kTrail, true);
    history.prepend(theirs);
    core.store.insert("u-ann", history);
    // The peer's card shows the local copy of its picture.
    QImage picture(600, 300, QImage::Format_RGB32);
    // Hue runs from 200 on the top row to 126 on the bottom row, and value from 235 to 136. Below
    // the line y = 200 - (x % 200) / 3, which climbs from 200 to 134 across each 200-pixel span,
    // pixels are a flat green instead.
    for (int y = 0; y < picture.height(); ++y) {
        const QColor row = QColor::fromHsv(200 - y / 4, 120, 235 - y / 3);
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixelColor(x, y, y > 200 - (x % 200) / 3 ? QColor(60, 110, 70) : row);
        }
    }
    const QString path = pictureDir + "/trail.png";
    picture.save(path);
    // The key is the prefix joined to the image URL, so it has to match the image_url placed in
    // the peer's link_preview for the card to find this file.
    core.publicKv.insert("previewImagePath:" + kTrailImage, path);
    ContactSelectData data;
    // Four friends are added, but only the first two pass the size check into recentContacts, so
    // Ann and Bo are the recent ones.
    for (const auto& [id, name] : QList<QPair<QString, QString>>{{"u-ann", "Ann Lindqvist"},
                                                                 {"u-bo", "Bo Berg"},
                                                                 {"u-cy", "Cyrus Ahmadi"},
                                                                 {"u-di", "Dina Costa"}}) {
        UserSimpleInfo u;
        u.userId = id;
        u.nickname = name;
        data.allFriends.append(u);
        if (data.recentContacts.size() < 2) {
            data.recentContacts.append(u);
        }
    }
    GroupSimpleInfo g;
    g.localGroupId = "g-hike";
    g.name = "Weekend hikers";
    g.memberCount = 4;
    data.groups.append(g);
    core.contactSelectData = data.toJson();
    // The preview the fake core holds for kTrail, the same link that is typed into the composer in
    // the burn scene.
    core.previews.insert(kTrail, QJsonObject{{"url", kTrail},
                                             {"title", "Lakeside trail, 12 km"},
                                             {"description", "A loop around the lake with two huts."},
                                             {"site_name", "Trail maps"},
                                             {"image_url", kTrailImage}});
}

// In the wide layout the chat goes into the home page's right panel when it has one, and otherwise
// onto the navigator as in the narrow layout. The window is 1280x800 wide and 420x800 narrow.
// Returns only once the page has its peer info, so the first grab shows a loaded header.
PrivateChatPage* openChat(ChatWindowFixture& f, bool wide) {
    auto* page = new PrivateChatPage("u-ann", "Ann Lindqvist");
    if (wide) {
        auto* home = new HomePage();
        f.navigator->push(home);
        f.show(1280, 800);
        if (home->rightPanel()) {
            home->rightPanel()->push(page);
        } else {
            f.navigator->push(page);
        }
    } else {
        f.navigator->push(page);
        f.show(420, 800);
    }
    testing_support::spinUntil([&] { return page->peerInfo().has_value(); });
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, because the platform plugin is chosen when the application
    // starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/forward_gallery");
    QDir().mkpath(dir);
    NetworkImageCache cache(dir + "/.images", NetworkImageCache::Limits{});
    NetworkImageCache::setShared(&cache);
    // Every file a bubble asks about is reported as present.
    BubbleServices::current().fileExists = [](const QString&) { return true; };
    // Two themes times two layouts give four suffixes such as _narrow_light or _wide_dark, each
    // with five PNGs. Every scene builds its own fixture inside its own block, so no scene
    // inherits another's state.
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (bool wide : {false, true}) {
            const QString suffix = QString(wide ? "_wide" : "_narrow") + (dark ? "_dark" : "_light");
            {
                ChatWindowFixture f;
                fill(*f.core, dir);
                auto* page = openChat(f, wide);
                save(f.window, dir, "link_cards" + suffix);
                const auto& rows = page->timeline().messages();
                // Starts choosing at the first timeline row, then toggles the third and fourth
                // rows before the multi_select shot.
                page->_enterMultiSelect(rows[0]);
                page->_toggleSelection(rows[2]);
                page->_toggleSelection(rows[3]);
                save(f.window, dir, "multi_select" + suffix);
            }
            {
                ChatWindowFixture f;
                fill(*f.core, dir);
                // Stored before the page opens, so the chat starts with burn on and the button
                // reads 30s.
                f.core->kv.insert("chatBurnTtl:u-ann", 30);
                auto* page = openChat(f, wide);
                QTest::keyClicks(page->composer()->field(), "trail " + kTrail);
                // Leaves a second for the typed link to be handled before the grab.
                QTest::qWait(1000);
                save(f.window, dir, "burn_on_input_card" + suffix);
                // Opens the burn sheet for the second shot of this scene.
                page->burnButton()->click();
                save(f.window, dir, "burn_sheet" + suffix);
            }
            {
                ChatWindowFixture f;
                fill(*f.core, dir);
                // Forwards one message with id x. Here the window is shown before the page is
                // pushed, and one user and the group are toggled so the shot shows a selection.
                auto* forward = new ForwardMessage({makeMessage("u-ann", "u-ann", "x", kNow)});
                if (wide) {
                    f.show(1280, 800);
                } else {
                    f.show(420, 800);
                }
                f.navigator->push(forward);
                testing_support::drainEvents();
                forward->selector()->toggleUser("u-bo");
                forward->selector()->toggleGroup("g-hike");
                save(f.window, dir, "forward_page" + suffix);
            }
        }
    }
    // Unset before cache, a local of main, is destroyed at return.
    NetworkImageCache::setShared(nullptr);
    return 0;
}
