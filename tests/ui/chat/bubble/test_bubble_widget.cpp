/*
 * Drives a real MessageBubble through BubbleFixture, checking layout, input and the requests the
 * row sends. A test binds MessageBubbleParams with bind() and reads the laid-out BubbleGeometry
 * through geometryNow(). It then clicks, presses keys or sends context-menu events, and checks the
 * modal on top, the fake core's recorded calls and replies, the capsule text, and lists the
 * fixture records such as pushed routes, opened urls and opened users. The clock is the fixture's
 * now, which several tests move to cross time limits. Modals open after queued events, so tests
 * drain events before looking for them.
 */
#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "bubble_fixture.h"
#include "common/event_bus.h"
#include "l10n/app_localizations_delegate.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/message_detail.h"
#include "ui/bottom_sheet.h"
#include "ui/button.h"
#include "ui/modal_route.h"
#include "util/language_switch.h"
#include "util/local_paths.h"
#include "util/toast.h"

using namespace bubble_samples;
using BubbleRules::Kind;

namespace {

using BubbleWidget = BubbleFixture;

// Rect centre as an integer point, used as the click spot on a geometry part.
QPoint centreOf(const QRect& r) {
    return r.center();
}

TEST_F(BubbleWidget, WidthFollowsTheWindowAndNeverLeavesThePanel) {
    // 400 'w's with a space after each run of nine make 44 words and 444 characters: long enough
    // to fill any width, and breakable only at the spaces.
    const Message longText =
        text(QString(400, QLatin1Char('w')).replace(QRegularExpression("(w{9})"), "\\1 "), 1);
    // The bubble does not grow in step with the window: doubling it from 600 to 1200 widens the
    // bubble by only 80 px, from 420 to 500.
    for (const auto& [window, expected] : {std::pair{600, 420}, std::pair{1200, 500}}) {
        MessageBubbleParams p = params(longText);
        p.windowWidth = window;
        bind(p, window);
        EXPECT_EQ(bubble->geometryNow().bubble.width(), expected) << window;
    }
    // The wide layout's chat panel, 360 px wide in a 1,600 px window.
    MessageBubbleParams p = params(longText);
    // The panel width, not the window width, bounds the bubble here: the 1600-px window would
    // allow a wider one than the 360-px panel holds.
    p.windowWidth = 1600;
    p.panelWidth = 360;
    bind(p, 360);
    // The row keeps its horizontal padding inside the panel's right edge.
    EXPECT_LE(bubble->geometryNow().bubble.right(), 360 - BubbleLayout::kRowPadH);
    EXPECT_LE(bubble->geometryNow().bubble.width(), 360);
}

TEST_F(BubbleWidget, HeightIsAnsweredWithoutPaintingAndStatusChangesDoNotMoveTheBubble) {
    // A status change must not move anything: the status mark lies outside the bubble, so the box
    // measured while sending must stay the same when sent and when failed.
    Message m = text("Sending now", now.toMSecsSinceEpoch(), kMe);
    m.status = QStringLiteral("sending");
    bind(params(m));
    const int height = bubble->heightForWidth(600);
    const QRect box = bubble->geometryNow().bubble;
    m.status = QStringLiteral("sent");
    m.deliveredAt = now.toMSecsSinceEpoch();
    bind(params(m));
    EXPECT_EQ(bubble->heightForWidth(600), height);
    EXPECT_EQ(bubble->geometryNow().bubble, box);
    m.status = QStringLiteral("failed");
    bind(params(m));
    EXPECT_EQ(bubble->geometryNow().bubble, box);
    // Another width is measured without disturbing the painted one.
    const int narrow = bubble->heightForWidth(90);
    EXPECT_GT(narrow, height);
    EXPECT_EQ(bubble->geometryNow().bubble, box);
}

TEST_F(BubbleWidget, ArrivingReactionsOnlyAddTheirLine) {
    // The text is made wide enough that the two chips fit under it without widening the bubble, so
    // only the height may change.
    Message m = text("A message wide enough for its chips, with a few more words to fill the line", 1);
    bind(params(m));
    const QRect before = bubble->geometryNow().bubble;
    setReactions(m, {{QStringLiteral("👍"), {kPeer}}, {QStringLiteral("🎉"), {kMe}}});
    bind(params(m));
    const QRect after = bubble->geometryNow().bubble;
    EXPECT_EQ(after.topLeft(), before.topLeft());
    EXPECT_EQ(after.width(), before.width());
    EXPECT_GT(after.height(), before.height());
    // One chip per distinct emoji, each drawn inside the grown bubble.
    ASSERT_EQ(bubble->geometryNow().chips.size(), 2);
    for (const QRect& chip : bubble->geometryNow().chips) {
        EXPECT_TRUE(after.contains(chip));
    }
}

TEST_F(BubbleWidget, LongTextsCollapseAtEightLinesAndExpansionSurvivesReuse) {
    // Eight lines still show whole. The ninth line is what brings the Expand link. The fourth
    // argument gives each message its own id, which is how the expanded state is kept per message.
    Message eight = text(longText(8), 1, kPeer, "eight");
    bind(params(eight));
    EXPECT_TRUE(bubble->geometryNow().expandLink.isNull());
    Message nine = text(longText(9), 1, kPeer, "nine");
    bind(params(nine));
    const BubbleGeometry& g = bubble->geometryNow();
    ASSERT_FALSE(g.expandLink.isNull());
    EXPECT_EQ(g.expandText, QStringLiteral("Expand"));
    const int collapsed = bubble->heightForWidth(600);
    // The click must announce exactly one height change, so the list can re-measure the row.
    QSignalSpy invalidated(bubble, &MessageBubble::heightInvalidated);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, centreOf(g.expandLink));
    EXPECT_EQ(invalidated.count(), 1);
    EXPECT_GT(bubble->heightForWidth(600), collapsed);
    // The row is reused for another message, then for this one again: still expanded.
    bind(params(eight));
    bind(params(nine));
    EXPECT_EQ(bubble->geometryNow().expandText, QStringLiteral("Collapse"));
}

// A row bound again to a text it showed lately takes the layout it had, and only a text laid out the
// same way is taken: another width, line limit, font or text is laid out anew.
TEST_F(BubbleWidget, ATextLaidOutAgainTheSameWayTakesTheLayoutItHad) {
    // TextBlock::make caches layouts by text, font, width and line limit. Asking again with all
    // four equal returns the same layout object.
    QFont f = QApplication::font();
    f.setPixelSize(16);
    const QString words = longText(12);
    const TextBlock first = TextBlock::make(words, f, 300, 0);
    EXPECT_EQ(TextBlock::make(words, f, 300, 0).layout.get(), first.layout.get());
    QFont larger = f;
    larger.setPixelSize(20);
    struct Case {
        const char* what;
        QString text;
        QFont font;
        int width;
        int maxLines;
    };
    // Each case changes one of the four keys, so each must miss the cache.
    const Case cases[] = {
        {"narrower", words, f, 200, 0},
        {"a line limit", words, f, 300, 8},
        {"a larger font", words, larger, 300, 0},
        {"another text", words + QStringLiteral(" more"), f, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextBlock other = TextBlock::make(c.text, c.font, c.width, c.maxLines);
        EXPECT_NE(other.layout.get(), first.layout.get());
        // What it answers is that of its own layout.
        QString shown = c.text;
        // A reference layout built the way the block's counts are expected to come out: newlines
        // become line separators, wrapping breaks at words or anywhere, and every line gets the
        // full width.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout fresh(shown, c.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        fresh.setTextOption(option);
        fresh.beginLayout();
        int lines = 0;
        for (QTextLine line = fresh.createLine(); line.isValid(); line = fresh.createLine()) {
            line.setLineWidth(c.width);
            ++lines;
        }
        fresh.endLayout();
        EXPECT_EQ(other.lineCount, lines);
        // A positive line limit caps the shown lines, and zero means no limit. With 12 lines and a
        // limit of 8, for example, lineCount is 12 and shownLines 8.
        EXPECT_EQ(other.shownLines, c.maxLines > 0 ? std::min(lines, c.maxLines) : lines);
    }
    // Two rows showing one message share its body.
    const Message m = text(words, 1, kPeer, "shared");
    bind(params(m));
    // A second, separate bubble bound to the same message must reuse this body layout from the
    // cache rather than lay out its own.
    const QTextLayout* shown = bubble->geometryNow().body.layout.get();
    MessageBubble again;
    again.resize(bubble->size());
    again.setParams(params(m));
    EXPECT_EQ(again.geometryNow().body.layout.get(), shown);
}

TEST_F(BubbleWidget, EmojiOnlyIsFramelessAndLarge) {
    // Two flag emojis and nothing else: the bubble drops its frame and draws the emojis large. One
    // word beside an emoji brings the frame back.
    bind(params(text(QStringLiteral("🇩🇪🇫🇷"), 1)));
    EXPECT_TRUE(bubble->geometryNow().frameless);
    EXPECT_TRUE(bubble->geometryNow().emojiOnly);
    bind(params(text(QStringLiteral("🎉 party"), 1)));
    EXPECT_FALSE(bubble->geometryNow().frameless);
}

TEST_F(BubbleWidget, GoneMessagesShowTheirPlaceholder) {
    Message m = text("secret", 1);
    m.status = QStringLiteral("recalled");
    // A recalled message shows its placeholder text and hides its reactions, even though the
    // message still carries one.
    setReactions(m, {{QStringLiteral("👍"), {kMe}}});
    bind(params(m));
    EXPECT_EQ(bubble->geometryNow().goneText, QStringLiteral("Sam recalled a message"));
    EXPECT_TRUE(bubble->geometryNow().chips.isEmpty());
    m.senderId = kMe;
    bind(params(m));
    EXPECT_EQ(bubble->geometryNow().goneText, QStringLiteral("you recalled a message"));
    // An own recalled message keeps its status mark.
    EXPECT_FALSE(bubble->geometryNow().statusMark.isNull());
    m.status = QStringLiteral("burned");
    bind(params(m));
    EXPECT_EQ(bubble->geometryNow().goneText, QStringLiteral("This message has been burned"));
}

TEST_F(BubbleWidget, ATapWaitsOutTheDoubleClickAndADoubleClickOpensTheText) {
    bind(params(text("Tap me", now.toMSecsSinceEpoch())));
    // The row waits out the double-click interval before acting on a single tap, so the menu must
    // not be up right after the click.
    const QPoint inside = bubble->geometryNow().content.center();
    QTest::mouseClick(bubble, Qt::LeftButton, {}, inside);
    EXPECT_EQ(topModal<MessageMenu>(), nullptr) << "the sheet must wait for a possible second tap";
    // Up to 3000 ms for the delayed single tap to open the menu.
    ASSERT_TRUE(testing_support::spinUntil([&] { return topModal<MessageMenu>() != nullptr; }, 3000));
    ModalRoute::of(topModal<MessageMenu>())->close();
    testing_support::drainEvents();

    // A click followed by a double click: the double click opens the selectable-text page and must
    // cancel the pending single tap.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, inside);
    QTest::mouseDClick(bubble, Qt::LeftButton, {}, inside);
    testing_support::drainEvents();
    EXPECT_EQ(pushed, QStringList{QStringLiteral("selectableTextPage")});
    // Longer than the row's double-click wait in this fixture, so a wrongly kept single tap would
    // have opened the menu by now.
    QTest::qWait(80);
    EXPECT_EQ(topModal<MessageMenu>(), nullptr);
}

TEST_F(BubbleWidget, SecondaryClickOpensTheMenuAndItsStripReacts) {
    Message m = text("React to me", now.toMSecsSinceEpoch());
    setReactions(m, {{QStringLiteral("👍"), {kMe}}});
    bind(params(m));
    // (2,2) is in the row's corner, outside the content, which shows that a secondary click
    // anywhere on the row opens the menu.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(2, 2),
                            bubble->mapToGlobal(QPoint(2, 2)));  // anywhere on the row
    QApplication::sendEvent(bubble, &right);
    testing_support::drainEvents();
    MessageMenu* menu = topModal<MessageMenu>();
    ASSERT_NE(menu, nullptr);
    QStringList rows;
    for (SheetRow* row : menu->rowWidgets()) {
        rows.append(row->text());
    }
    EXPECT_EQ(rows, (QStringList{"Forward", "Reply", "Quote Reply", "Copy Text", "View Message Details",
                                 "Cancel"}));
    // The strip's first emoji is one the user already gave, so tapping it sends a "remove" and
    // closes the sheet.
    QTest::mouseClick(menu->emojiWidgets()[0], Qt::LeftButton);  // 👍, already mine
    testing_support::drainEvents();
    EXPECT_EQ(core->lastAsyncBody("chat.react").value("action").toString(), QStringLiteral("remove"));
    EXPECT_EQ(topModal<MessageMenu>(), nullptr);

    QApplication::sendEvent(bubble, &right);
    testing_support::drainEvents();
    // The second emoji in the strip is the red heart, sent with its variation selector, together
    // with the message's client id.
    QTest::mouseClick(topModal<MessageMenu>()->emojiWidgets()[1], Qt::LeftButton);  // ❤️
    testing_support::drainEvents();
    const QJsonObject body = core->lastAsyncBody("chat.react");
    EXPECT_EQ(body.value("action").toString(), QStringLiteral("add"));
    EXPECT_EQ(body.value("emoji").toString(), QStringLiteral("\u2764\uFE0F"));
    EXPECT_EQ(body.value("client_message_id").toString(), m.clientMessageId);
}

// The rows of a menu that is open when the language changes take the new language at once.
TEST_F(BubbleWidget, AnOpenMenuFollowsALanguageChange) {
    // The catalogue swaps while the sheet is open. The rows must show the Japanese texts without
    // the sheet being reopened.
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    bind(params(text("Switch", now.toMSecsSinceEpoch())));
    bubble->openMenuOrMultiSelect();
    testing_support::drainEvents();
    MessageMenu* menu = topModal<MessageMenu>();
    ASSERT_NE(menu, nullptr);
    switchCatalogue(ja);
    QStringList rows;
    for (SheetRow* row : menu->rowWidgets()) {
        rows.append(row->text());
    }
    // English is restored before checking, so the tests that follow run in their usual language.
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
    EXPECT_EQ(rows, (QStringList{ja.forward(), ja.reply(), ja.quoteReply(), ja.copyText(),
                                 ja.viewMessageDetails(), ja.cancel()}));
}

TEST_F(BubbleWidget, TheMenuIsDrivenByTheKeyboard) {
    bind(params(text("Keys", now.toMSecsSinceEpoch())));
    bubble->openMenuOrMultiSelect();
    testing_support::drainEvents();
    MessageMenu* menu = topModal<MessageMenu>();
    ASSERT_NE(menu, nullptr);
    const auto focusOf = [&] { return window.focusWidget(); };
    // The sheet gives focus to its first row on opening. The failure text names whichever widget
    // has focus instead.
    ASSERT_EQ(focusOf(), menu->rowWidgets().first())
        << (focusOf() ? focusOf()->metaObject()->className() : "none") << " "
        << (focusOf() ? focusOf()->objectName().toStdString() : std::string());
    QTest::keyClick(menu->rowWidgets().first(), Qt::Key_Down);  // Forward -> Reply
    ASSERT_EQ(focusOf(), menu->rowWidgets()[1]);
    QTest::keyClick(menu->rowWidgets()[1], Qt::Key_Up);
    // Up from the first row leaves the list and enters the reactions strip, where Left and Right
    // move between emojis.
    QTest::keyClick(menu->rowWidgets()[0], Qt::Key_Up);  // up into the reactions strip
    ASSERT_EQ(focusOf(), menu->emojiWidgets().first());
    QTest::keyClick(menu->emojiWidgets().first(), Qt::Key_Right);
    ASSERT_EQ(focusOf(), menu->emojiWidgets()[1]);
    QString replied = QStringLiteral("none");
    MessageBubbleParams p = bubble->params();
    // replied starts as "none", so an empty string afterwards proves the callback ran: a plain
    // Reply carries no quoted part.
    p.onReply = [&](const QString& q) { replied = q; };
    bubble->setParams(p);
    // The sheet acts on the parameters it opened with; reopen it with the new callback.
    ModalRoute::of(menu)->close();
    testing_support::drainEvents();
    bubble->openMenuOrMultiSelect();
    testing_support::drainEvents();
    menu = topModal<MessageMenu>();
    QTest::keyClick(menu->rowWidgets().first(), Qt::Key_Down);
    // Down moves from Forward to Reply, and Return picks it and closes the sheet.
    QTest::keyClick(menu->rowWidgets()[1], Qt::Key_Return);
    testing_support::drainEvents();
    EXPECT_EQ(replied, QString());
    EXPECT_EQ(topModal<MessageMenu>(), nullptr);
}

TEST_F(BubbleWidget, BurnMessagesUseThemCoverAndReportOnce) {
    Message m =
        message("text", QJsonObject{{"text", "for your eyes"}, {"burn_ttl", 10}}, now.toMSecsSinceEpoch());
    // A burn text starts as a compact cover whose line ends with the burn time.
    bind(params(m));
    const BubbleGeometry& g = bubble->geometryNow();
    ASSERT_EQ(g.mode, BubbleGeometry::Mode::CompactCover);
    EXPECT_TRUE(g.coverLine.endsWith(QStringLiteral("Burn After Read 10s")));
    // Two taps on the cover, yet exactly one burn.markRead request may go out.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, g.cover.center());
    QTest::mouseClick(bubble, Qt::LeftButton, {}, g.cover.center());
    testing_support::drainEvents();
    ASSERT_EQ(core->asyncCount("burn.markRead"), 1);
    const QJsonObject body = core->lastAsyncBody("burn.markRead");
    EXPECT_EQ(body.value("ttl_seconds").toInt(), 10);
    EXPECT_EQ(body.value("client_message_id").toString(), m.clientMessageId);
    // The row rebuilt from the core library's copy: opened, with the remaining time.
    m.metadata = QStringLiteral(R"({"burn_expire_at":%1})").arg(now.toMSecsSinceEpoch() + 9500);
    bind(params(m));
    EXPECT_EQ(bubble->geometryNow().mode, BubbleGeometry::Mode::Row);
    EXPECT_EQ(bubble->geometryNow().burnText, QStringLiteral("10s"));
    // Tapping the opened message reports nothing more, and no menu opens.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
    QTest::qWait(80);
    EXPECT_EQ(core->asyncCount("burn.markRead"), 1);
    EXPECT_EQ(topModal<MessageMenu>(), nullptr);
    // Secondary click on a burn message enters multi-select instead of a menu.
    int multi = 0;
    // A burn message never offers a menu: the secondary click goes to onEnterMultiSelect, which is
    // counted at once because the event is sent synchronously.
    MessageBubbleParams p = params(m);
    p.onEnterMultiSelect = [&] { ++multi; };
    bind(p);
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(4, 4), bubble->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(bubble, &right);
    EXPECT_EQ(multi, 1);
}

// The compact cover's icon is drawn in deep orange, not the warning orange the capsules use.
TEST_F(BubbleWidget, TheCompactBurnCoverDrawsItsIconInDeepOrange) {
    bind(params(message("text", QJsonObject{{"text", "for your eyes"}, {"burn_ttl", 10}}, 1)));
    const BubbleGeometry& g = bubble->geometryNow();
    ASSERT_EQ(g.mode, BubbleGeometry::Mode::CompactCover);
    const QImage shown = bubble->grab().toImage();
    // An 18×18 square 16 px in from the cover's left edge and centred on its middle, where the
    // icon is expected.
    const QRect icon(g.cover.left() + 16, g.cover.center().y() - 9, 18, 18);
    // Colours count as near when their red, green and blue differences add up to 12 or less, such
    // as a difference of 5, 3 and 4.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <=
               12;
    };
    int deep = 0;
    int warning = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            deep += near(c, QColor(0xFFFF5722)) ? 1 : 0;
            warning += near(c, QColor(0xFFEF6C00)) ? 1 : 0;
        }
    }
    // More than ten pixels must be the deep orange, and none may be the warning orange, which
    // rules out a tint that merely sits between the two.
    EXPECT_GT(deep, 10);
    EXPECT_EQ(warning, 0);
}

TEST_F(BubbleWidget, ABurnVideoCoverRevealsLocallyWithoutAReport) {
    Message m = message("video", QJsonObject{{"burn_ttl", 7}, {"video", QJsonObject{{"duration", 5000}}}},
                        now.toMSecsSinceEpoch());
    m.assetFileId = QStringLiteral("v1");
    // Collects the message lists published as new chat messages, which is how the revealed video
    // is expected to reach the list.
    QList<QList<Message>> pushedMessages;
    Subscription sub = listenGlobalEvents([&](const GlobalEvent& e) {
        if (e.type == GlobalEventType::chatMessageNew) {
            pushedMessages.append(e.as<QList<Message>>());
        }
    });
    bind(params(m));
    ASSERT_FALSE(bubble->geometryNow().cover.isNull());
    // Revealing a burn video is local: no burn.markRead request, only one publication of this
    // message.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().cover.center());
    testing_support::drainEvents();
    EXPECT_EQ(core->asyncCount("burn.markRead"), 0);
    ASSERT_EQ(pushedMessages.size(), 1);
    EXPECT_EQ(pushedMessages[0].value(0).clientMessageId, m.clientMessageId);
    // Bound again, the row shows the revealed video with its 7-second count instead of the cover.
    bind(params(m));
    EXPECT_TRUE(bubble->geometryNow().cover.isNull());
    EXPECT_EQ(bubble->geometryNow().burnText, QStringLiteral("7s"));
}

TEST_F(BubbleWidget, LinksOpenInTheBrowserOnlyForWebAddresses) {
    bind(params(text("see https://example.test/a?b=1 or file:///etc/passwd", 1)));
    const BubbleGeometry& g = bubble->geometryNow();
    // Only the web address counts as a link. The file address stays plain text.
    ASSERT_EQ(g.body.links.size(), 1);
    // The first characters of the text body are "see "; the link starts after them.
    const QTextLine line = g.body.layout->lineAt(0);
    // Three characters past the link's start, so the click lands inside the link rather than on
    // its first edge.
    const int x = static_cast<int>(line.cursorToX(g.body.links[0].start + 3));
    QTest::mouseClick(bubble, Qt::LeftButton, {},
                      g.bodyOrigin + QPoint(x, static_cast<int>(line.height() / 2)));
    // The click must reach the fixture's opened-url list exactly once, with the address as
    // written.
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0], QUrl(QStringLiteral("https://example.test/a?b=1")));
}

TEST_F(BubbleWidget, MouseSelectionAndCtrlC) {
    bind(params(text("copy these words", 1)));
    const BubbleGeometry& g = bubble->geometryNow();
    const QTextLine line = g.body.layout->lineAt(0);
    const int y = g.bodyOrigin.y() + static_cast<int>(line.height() / 2);
    // Cursor positions 5 to 10 of "copy these words" cover characters 5 to 9, which are "these".
    const QPoint from(g.bodyOrigin.x() + static_cast<int>(line.cursorToX(5)), y);
    const QPoint to(g.bodyOrigin.x() + static_cast<int>(line.cursorToX(10)), y);
    QTest::mousePress(bubble, Qt::LeftButton, {}, from);
    QTest::mouseMove(bubble, to);
    // This move event carries the held left button, so the bubble sees a drag with the button
    // down.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), bubble->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bubble, &move);
    QTest::mouseRelease(bubble, Qt::LeftButton, {}, to);
    EXPECT_EQ(bubble->selectedText(), QStringLiteral("these"));
    // Ctrl+C copies the selection to the system clipboard.
    QTest::keyClick(bubble, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("these"));
    // A reused row forgets the selection.
    bind(params(text("another", 1)));
    EXPECT_TRUE(bubble->selectedText().isEmpty());
}

TEST_F(BubbleWidget, RecallAndEditRecheckTheirLimitsAndSendTheRequests) {
    // Sent 60 s ago, so Recall is still offered when the menu opens.
    Message m = text("first words", now.toMSecsSinceEpoch() - 60000, kMe);
    bind(params(m));
    bubble->showMessageMenu();
    testing_support::drainEvents();
    MessageMenu* menu = topModal<MessageMenu>();
    ASSERT_NE(menu, nullptr);
    int recallRow = -1;
    for (int i = 0; i < menu->rowWidgets().size(); ++i) {
        recallRow = menu->rowWidgets()[i]->text() == QLatin1String("Recall") ? i : recallRow;
    }
    ASSERT_GE(recallRow, 0);
    // The sheet stayed open past the limit.
    now = now.addSecs(70);
    QTest::mouseClick(menu->rowWidgets()[recallRow], Qt::LeftButton);
    testing_support::drainEvents();
    EXPECT_EQ(core->asyncCount("chat.recallMessage"), 0);
    EXPECT_EQ(capsule(), QStringLiteral("Can only recall within 2 minutes"));

    // Edit: unchanged text sends nothing; a change sends the new content as JSON text.
    for (const QString& typed :
         {QStringLiteral("first words  "), QStringLiteral("  "), QStringLiteral("new words")}) {
        // Three edits: trailing spaces around the same words and a blank text are both taken as no
        // change. Only "new words" may send a request.
        bubble->showMessageMenu();
        testing_support::drainEvents();
        menu = topModal<MessageMenu>();
        for (SheetRow* row : menu->rowWidgets()) {
            if (row->text() == QLatin1String("Edit Message")) {
                QTest::mouseClick(row, Qt::LeftButton);
            }
        }
        testing_support::drainEvents();
        EditMessageDialog* dialog = topModal<EditMessageDialog>();
        ASSERT_NE(dialog, nullptr);
        // The edit field has focus as soon as the dialog opens.
        EXPECT_EQ(QApplication::focusWidget(), dialog->field()) << "typing goes to the field at once";
        dialog->field()->setPlainText(typed);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        testing_support::drainEvents();
    }
    ASSERT_EQ(core->asyncCount("chat.editMessage"), 1);
    const QJsonObject body = core->lastAsyncBody("chat.editMessage");
    // new_content is itself a JSON document in a string, with the text under "text".
    EXPECT_EQ(QJsonDocument::fromJson(body.value("new_content").toString().toUtf8())
                  .object()
                  .value("text")
                  .toString(),
              QStringLiteral("new words"));
}

TEST_F(BubbleWidget, TheEditFieldKeepsTheComposersBudget) {
    // Built with a 6144-character budget, 7000 typed characters are cut down to that budget.
    EditMessageDialog dialog(QString(), 6144);
    QTest::keyClicks(dialog.field(), QString());
    dialog.field()->setPlainText(QString(7000, QLatin1Char('a')));
    EXPECT_EQ(dialog.field()->toPlainText().size(), 6144);
}

TEST_F(BubbleWidget, ARefusedRecallShowsTheCoresMessage) {
    // The fake core refuses the recall with code 1 and its own message, and the capsule must show
    // exactly that message.
    core->refusals.insert(QStringLiteral("chat.recallMessage"),
                          {1, QStringLiteral("Too late for the relay")});
    bind(params(text("recall me", now.toMSecsSinceEpoch(), kMe)));
    bubble->showMessageMenu();
    testing_support::drainEvents();
    for (SheetRow* row : topModal<MessageMenu>()->rowWidgets()) {
        if (row->text() == QLatin1String("Recall")) {
            QTest::mouseClick(row, Qt::LeftButton);
        }
    }
    // The refusal arrives asynchronously, so the test waits up to 3000 ms for a capsule.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !capsule().isEmpty(); }, 3000));
    EXPECT_EQ(capsule(), QStringLiteral("Too late for the relay"));
}

TEST_F(BubbleWidget, TheQuoteSelectorRepliesWithTheSelectedPart) {
    QString quoted = QStringLiteral("none");
    MessageBubbleParams p = params(text("pick a part of this", 1));
    p.onReply = [&](const QString& q) { quoted = q; };
    bind(p);
    bubble->showMessageMenu();
    testing_support::drainEvents();
    for (SheetRow* row : topModal<MessageMenu>()->rowWidgets()) {
        if (row->text() == QLatin1String("Quote Reply")) {
            QTest::mouseClick(row, Qt::LeftButton);
        }
    }
    testing_support::drainEvents();
    QuoteSelectorDialog* dialog = topModal<QuoteSelectorDialog>();
    ASSERT_NE(dialog, nullptr);
    // Reply stays disabled until part of the text is selected.
    EXPECT_FALSE(dialog->replyButton()->isEnabled());
    QTextCursor c = dialog->text()->textCursor();
    // Positions 7 to 11 of "pick a part of this" select "part", which must reach onReply as the
    // quote.
    c.setPosition(7);
    c.setPosition(11, QTextCursor::KeepAnchor);
    dialog->text()->setTextCursor(c);
    ASSERT_TRUE(dialog->replyButton()->isEnabled());
    QTest::mouseClick(dialog->replyButton(), Qt::LeftButton);
    testing_support::drainEvents();
    EXPECT_EQ(quoted, QStringLiteral("part"));
}

TEST_F(BubbleWidget, TheFailureSheetOffersResendOnlyWhenTheFileIsThere) {
    Message failed = message("image", QJsonObject{{"image", QJsonObject{{"file_ext", ".png"}}}},
                             now.toMSecsSinceEpoch(), kMe);
    failed.status = QStringLiteral("failed");
    failed.assetFileId = QStringLiteral("img1");
    int resent = 0;
    MessageBubbleParams p = params(failed);
    p.onResend = [&] { ++resent; };
    bind(p);
    // A tap on the status mark of a failed send opens the failure sheet.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().statusMark.center());
    testing_support::drainEvents();
    FailureSheetContent* sheet = topModal<FailureSheetContent>();
    ASSERT_NE(sheet, nullptr);
    // Without the file on disk, the sheet offers only the error details and Cancel.
    EXPECT_EQ(sheet->rowWidgets().size(), 2);  // details, cancel
    ModalRoute::of(sheet)->close();
    testing_support::drainEvents();
    // With the file present, Resend appears between the two, and tapping it calls onResend once.
    existingFiles.insert(QStringLiteral("img1"));
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().statusMark.center());
    testing_support::drainEvents();
    sheet = topModal<FailureSheetContent>();
    ASSERT_EQ(sheet->rowWidgets().size(), 3);
    EXPECT_EQ(sheet->rowWidgets()[1]->text(), QStringLiteral("Resend"));
    QTest::mouseClick(sheet->rowWidgets()[1], Qt::LeftButton);
    testing_support::drainEvents();
    EXPECT_EQ(resent, 1);
}

// A received row asks for its signature verdict without holding the event loop, once however often
// it is bound while the user scrolls, and the answer marks the row that shows the message then.
TEST_F(BubbleWidget, TheSignatureMarkIsAskedWithoutWaitingAndOnce) {
    // The fake core's answer for sig-1: a fingerprint judged not valid, which should put a
    // signature mark on the row.
    core->detail = QJsonObject{{"sender_id", kPeer}, {"chat_id", kPeer},       {"client_message_id", "sig-1"},
                               {"chat_type", "P"},   {"content_type", "text"}, {"timestamp", 1765800000000.0},
                               {"server_ts", 0},     {"fingerprint", "ab12"},  {"valid", false}};
    // Counts storage.getMessageDetail calls in either the synchronous or the asynchronous call
    // list.
    const auto detailReads = [&](bool sync) {
        int n = 0;
        for (const auto& c : sync ? core->syncCalls : core->asyncCalls) {
            n += c.method == QLatin1String("storage.getMessageDetail") ? 1 : 0;
        }
        return n;
    };
    const Message m = text("tampered", 1, kPeer, "sig-1");
    // Binding defers the question: nothing is asked until posted events run.
    bubble->setParams(params(m));
    QCoreApplication::sendPostedEvents();  // the deferred question goes out; its answer is not in yet
    EXPECT_EQ(detailReads(false), 1);
    // Bound again while the question is out, as a scrolled row is: no second question.
    bubble->setParams(params(m));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(detailReads(false), 1);
    testing_support::drainEvents();
    // The row is given a size so its geometry is laid out with the answer in it.
    bubble->setGeometry(0, 0, 600, bubble->heightForWidth(600));
    EXPECT_FALSE(bubble->geometryNow().signatureMark.isNull()) << "the answer marks the row showing it";
    // Known now: binding it again asks nothing.
    bubble->setParams(params(text("another", 2, kPeer, "sig-2")));
    bubble->setParams(params(m));
    testing_support::drainEvents();
    EXPECT_EQ(detailReads(false), 1);
    EXPECT_EQ(detailReads(true), 0) << "binding a row never waits on the core";
}

TEST_F(BubbleWidget, FileRowsOpenOrRetry) {
    Message file = message(
        "file",
        QJsonObject{{"file", QJsonObject{{"file_name", "a.pdf"}, {"file_size", 2048}, {"file_ext", ".pdf"}}}},
        1);
    // A failed download shows the retry line, and tapping the content asks the core to retry.
    file.assetStatus = QStringLiteral("failed");
    file.assetFileId = QStringLiteral("pdf1");
    bind(params(file));
    EXPECT_EQ(bubble->geometryNow().secondaryLine, QStringLiteral("Download failed, tap to retry"));
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
    testing_support::drainEvents();
    EXPECT_EQ(core->asyncCount("net.retryDownload"), 1);
    file.assetStatus = QStringLiteral("uploading");
    bind(params(file));
    // 2048 bytes are shown as "2.0 KB" once the file is no longer in a failed state.
    EXPECT_EQ(bubble->geometryNow().secondaryLine, QStringLiteral("2.0 KB"));
}

// A downloaded file opens through the desktop's opener; a refusal or a missing file is said in the
// catalogue's words.
TEST_F(BubbleWidget, ADownloadedFileOpensWithTheDesktopAndARefusalIsShown) {
    QTemporaryDir support;
    // Static so the captureless lambdas below can reach the temporary directory's path.
    static QString supportDir;
    supportDir = support.path();
    setAccountDirsSource([] { return supportDir; }, [] { return Global::currentUserId; });
    Message file = message(
        "file",
        QJsonObject{{"file", QJsonObject{{"file_name", "a.pdf"}, {"file_size", 2048}, {"file_ext", ".pdf"}}}},
        1);
    file.assetStatus = QStringLiteral("done");
    file.assetFileId = QStringLiteral("pdf1");
    // The downloaded copy is expected at the file id's local path plus the declared extension.
    const QString stored = localFilePath(file.assetFileId) + QStringLiteral(".pdf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stored).path()));
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    f.close();
    bind(params(file));
    const auto tap = [&] {
        QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
        testing_support::drainEvents();
    };
    // Tapping a present file hands its path to the desktop opener and shows no capsule.
    tap();
    EXPECT_EQ(fileOpener->opened, QStringList{stored});
    EXPECT_EQ(currentTopCapsule(), nullptr);

    // The opener now declines the file. The capsule names it by its file name from the message,
    // not by its stored path.
    fileOpener->takes = false;
    tap();
    ASSERT_NE(currentTopCapsule(), nullptr);
    // The opener found no program for it: said as such, with the name the user knows the file by.
    EXPECT_EQ(currentTopCapsule()->message(), QStringLiteral("No program opens this type of file: a.pdf"));

    QFile::remove(stored);
    tap();
    // With the file deleted, the opener's list stays at two entries and the capsule asks for a new
    // download.
    EXPECT_EQ(fileOpener->opened.size(), 2) << "a missing file is not handed to the desktop";
    ASSERT_NE(currentTopCapsule(), nullptr);
    EXPECT_EQ(currentTopCapsule()->message(), QStringLiteral("Local file not found, please re-download"));
    // Restores the default account directories for the other tests.
    setAccountDirsSource(nullptr, nullptr);
}

// The video view lies over the content box: the length and size must be drawn above it.
TEST_F(BubbleWidget, AVideoShowsItsLengthAndSizeOverItsView) {
    // Each sample video gets a client id from its duration, so the two bound below are different
    // messages.
    const auto video = [](qint64 duration, qint64 size) {
        Message m = message("video",
                            QJsonObject{{"video", QJsonObject{{"duration", duration},
                                                              {"file_size", size},
                                                              {"width", 640},
                                                              {"height", 360},
                                                              {"file_ext", ".mp4"}}}},
                            1, kPeer, QStringLiteral("v-%1").arg(duration));
        m.assetStatus = QStringLiteral("done");
        m.assetFileId = QStringLiteral("vid1");
        return m;
    };
    // The bottom 24 px of the content box, where the length and size are drawn.
    const auto bottomBand = [&] {
        const QRect c = bubble->geometryNow().content;
        return bubble->grab(QRect(c.left(), c.bottom() - 24, c.width(), 24)).toImage();
    };
    // With zero duration and size there is nothing to show, so no strip exists. This band is the
    // baseline for the pixel comparison.
    bind(params(video(0, 0)));
    const QImage plain = bottomBand();
    EXPECT_EQ(bubble->findChild<QWidget*>("videoInfoStrip"), nullptr);

    // 75,000 ms and 2,048,000 bytes give the strip something to show. It covers the content box,
    // lets clicks through to the bubble and changes the bottom band's pixels.
    bind(params(video(75'000, 2'048'000)));
    auto* strip = bubble->findChild<QWidget*>("videoInfoStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry(), bubble->geometryNow().content);
    EXPECT_EQ(bubble->childAt(bubble->geometryNow().content.center()), nullptr)
        << "the strip takes no mouse events";
    EXPECT_NE(bottomBand(), plain);

    // Bound before its window is on screen, as a list fills its rows: the strip shows with the row.
    window.hide();
    // Bound while the window is hidden, the strip must still become visible once the window shows.
    bind(params(video(90'000, 1'024'000)));
    window.show();
    testing_support::drainEvents();
    strip = bubble->findChild<QWidget*>("videoInfoStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
}

// A contact card opens the user wherever it is tapped, not only on its avatar.
TEST_F(BubbleWidget, TheWholeContactCardOpensTheUser) {
    const Message card = message(
        "contact", QJsonObject{{"contact", QJsonObject{{"user_id", "u-card"}, {"nickname", "Robin"}}}}, 1);
    bind(params(card));
    const QRect c = bubble->geometryNow().content;
    // Eight pixels in from the content's right edge, away from the avatar, still opens the user.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(c.right() - 8, c.center().y()));
    testing_support::drainEvents();
    EXPECT_EQ(openedUsers, QStringList{"u-card"});
}

// A picture's box follows its shape up to 45 % of the window's height; every tile is 160 high.
// The box of a picture follows its shape up to 45 % of the window; a tile is 160 wide, 160 high where
// no picture is due and as tall as the limit where a "done" picture's file is gone; a picture being
// uploaded is as wide as it declared.
TEST_F(BubbleWidget, PictureBoxesAreLimitedByTheWindowAndTilesAre160Wide) {
    QTemporaryDir support;
    static QString supportDir;
    supportDir = support.path();
    setAccountDirsSource([] { return supportDir; }, [] { return Global::currentUserId; });
    int n = 0;
    // Each picture gets a unique client id and file id through n. When asked to, it writes a real
    // PNG a tenth of the declared size (at least 1 px), so the box follows the declared shape, not
    // the stored image.
    const auto picture = [&](int w, int h, const QString& status, const QString& sender, bool file) {
        Message m = message(
            "image", QJsonObject{{"image", QJsonObject{{"width", w}, {"height", h}, {"file_ext", ".png"}}}},
            1, sender, QStringLiteral("p-%1-%2-%3-%4").arg(w).arg(h).arg(status).arg(++n));
        m.assetStatus = status;
        m.assetFileId = QStringLiteral("pic%1").arg(n);
        if (file) {
            const QString path = localFilePath(m.assetFileId) + QStringLiteral(".png");
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QImage image(std::max(1, w / 10), std::max(1, h / 10), QImage::Format_RGB32);
            image.fill(Qt::gray);
            EXPECT_TRUE(image.save(path));
        }
        return m;
    };
    // Both markers are -1, but kFull is only read as a width and kShape only as a height.
    constexpr int kFull = -1;   // the width the bubble allows
    constexpr int kShape = -1;  // width × height of the picture
    struct Case {
        const char* name;
        Message message;
        int width;
        int height;
    } cases[] = {
        {"a tall picture stops at 45 % of 700", picture(100, 1000, "done", kPeer, true), kFull, 315},
        {"a wide picture follows its shape", picture(400, 300, "done", kPeer, true), kFull, kShape},
        {"an own failed picture is sized as one", picture(100, 1000, "failed", kMe, true), kFull, 315},
        {"an own failed picture without its file is a tall tile", picture(400, 300, "failed", kMe, false),
         160, 315},
        {"a received picture whose file is gone is a tall tile", picture(400, 300, "done", kPeer, false), 160,
         315},
        {"a received failed picture is a tile", picture(100, 1000, "failed", kPeer, false), 160, 160},
        {"not downloaded", picture(400, 300, "none", kPeer, false), 160, 160},
        {"downloading", picture(100, 1000, "downloading", kPeer, false), kFull, 160},
        {"an upload is as wide as it declared", picture(120, 90, "uploading", kMe, true), 120, 90},
        {"an upload declared narrower than 100 is 100 wide", picture(40, 30, "uploading", kMe, true), 100,
         75},
    };
    for (const Case& c : cases) {
        MessageBubbleParams p = params(c.message);
        // Own pictures are flagged as the user's, so failed sends are sized differently from
        // received ones.
        p.isMe = c.message.senderId == kMe;
        p.windowHeight = 700;
        bind(p);
        const QRect box = bubble->geometryNow().content;
        const ImageContent declared = c.message.parsedContent().image;
        if (c.width != kFull) {
            EXPECT_EQ(box.width(), c.width) << c.name;
        } else {
            EXPECT_GT(box.width(), 160) << c.name;
        }
        // kShape expects the declared ratio at the box's width: a 400×300 picture shown 300 wide
        // would be 225 high. The upload of 40×30 is widened to 100, giving 100 × 30 / 40 = 75.
        EXPECT_EQ(box.height(),
                  c.height == kShape ? box.width() * declared.height / declared.width : c.height)
            << c.name;
    }
    setAccountDirsSource(nullptr, nullptr);
}

}  // namespace
