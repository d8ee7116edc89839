// The message details sheet and the full-screen text page: the signature, the copies and their
// confirmations, and the sheet's fit in a short or shrinking window.
#include <QAbstractAnimation>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include "bubble_fixture.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "pages/chat/bubble/message_detail.h"
#include "ui/action_snack_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/manual_clock.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "util/toast.h"

using namespace bubble_samples;

namespace {

using BubbleWidget = BubbleFixture;

// Clicking the centre of the row's time opens the sheet. With a failed verdict it shows the
// tampering text. A zero server time leaves out the "Server time" row. An id too long for its row
// is shown shortened: it differs from the whole id but keeps the id's first four and last four
// characters.
TEST_F(BubbleWidget, TheDetailsSheetShowsSignatureStatesAndFitsLongIds) {
    const QString longId =
        QStringLiteral("client-0123456789abcdefghijklmnopqrstuvwxyz-0123456789abcdefghijklmnop");
    // This object is the reply the sheet is built from. Only the fields set here reach it.
    core->detail = QJsonObject{{"sender_id", kPeer},
                               {"chat_id", kPeer},
                               {"client_message_id", longId},
                               {"chat_type", "P"},
                               {"content_type", "text"},
                               {"timestamp", 1765800000000.0},
                               {"server_ts", 0},
                               {"fingerprint", "ab12 cd34\nef56"},
                               {"valid", false}};
    Message m = text("check me", 1);
    bind(params(m));
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().timeLine.center());
    // Draining lets the detail reply arrive and the modal open before topModal looks for it.
    testing_support::drainEvents();
    MessageDetailSheet* sheet = topModal<MessageDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->signatureText(),
              QStringLiteral("Signature verification failed · Message may have been tampered with"));
    QString shownId;
    bool serverTimeRow = false;
    // Only the value of the last row labelled "Message ID" is kept. Any single "Server time" row
    // flips the flag.
    for (const auto& [label, value] : sheet->rows()) {
        shownId = label == QLatin1String("Message ID") ? value : shownId;
        serverTimeRow |= label == QLatin1String("Server time");
    }
    EXPECT_FALSE(serverTimeRow);
    // Both checks are needed: shortening alone could drop either end, and a whole id would pass
    // the end checks.
    EXPECT_NE(shownId, longId);
    EXPECT_TRUE(shownId.startsWith(longId.left(4)));
    EXPECT_TRUE(shownId.endsWith(longId.right(4)));
    // The same verdict marks the bubble, beside its time, once the row has asked.
    testing_support::drainEvents();
    // Binding the same params again rebuilds the geometry, and signatureMark is read from that new
    // geometry.
    bind(params(m));
    EXPECT_FALSE(bubble->geometryNow().signatureMark.isNull());
    // The first sheet is closed so that topModal finds the next one rather than this one.
    ModalRoute::of(sheet)->close();

    // A group reply with no verdict and no fingerprint text must give the no-signature wording.
    core->detail = QJsonObject{{"chat_type", "G"}, {"fingerprint", ""}};
    bubble->showMessageDetail();
    testing_support::drainEvents();
    sheet = topModal<MessageDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->signatureText(), QStringLiteral("This message has no content signature"));
    ModalRoute::of(sheet)->close();
    // A reply that cannot be read shows nothing.
    core->detail = QJsonObject{{"file_size", "big"}};
    bubble->showMessageDetail();
    testing_support::drainEvents();
    // A null top modal here also shows that the previous close took effect and no new sheet
    // replaced it.
    EXPECT_EQ(topModal<MessageDetailSheet>(), nullptr);
}

// Expanded, the details of a file message are taller than a short window: the sheet stays within
// 88 % of it, inside the window, and scrolls to its last row, whether the window was short when the
// sheet opened or shrank while it was open.
TEST_F(BubbleWidget, TheExpandedDetailsSheetStaysInTheWindowAndScrolls) {
    // Both cases end at a height of 520. They differ only in whether the sheet was opened at that
    // height or at 1000.
    struct Case {
        const char* name;
        int openHeight;
    };
    for (const Case& c : {Case{"opened in a short window", 520}, Case{"shrunk while open", 1000}}) {
        SCOPED_TRACE(c.name);
        window.resize(900, c.openHeight);
        // The navigator is sized to the window each time, so the modal layer follows the window's
        // new height.
        navigator->setGeometry(window.rect());
        // Enough fields are set that the expanded rows outgrow a 520-pixel window.
        // server_message_id gives the row the test scrolls to.
        core->detail = QJsonObject{{"sender_id", kPeer},
                                   {"chat_id", kPeer},
                                   {"client_message_id", "client-1"},
                                   {"server_message_id", "server-1"},
                                   {"chat_type", "P"},
                                   {"content_type", "video"},
                                   {"file_size", 123456},
                                   {"width", 1920},
                                   {"height", 1080},
                                   {"video_duration", 65000},
                                   {"timestamp", 1765800000000.0},
                                   {"server_ts", 1765800000100.0},
                                   {"fingerprint", "ab12 cd34\nef56"},
                                   {"valid", true}};
        bind(params(text("check me", 1)));
        bubble->showMessageDetail();
        testing_support::drainEvents();
        MessageDetailSheet* sheet = topModal<MessageDetailSheet>();
        ASSERT_NE(sheet, nullptr);
        BottomSheet* route = BottomSheet::of(sheet);
        ASSERT_NE(route, nullptr);
        // Expanded once the sheet has risen.
        ASSERT_TRUE(testing_support::spinUntil(
            [&] {
                // The sheet has risen once its top lies within the handle area, plus one pixel, of
                // the window height minus the sheet height. For example, with a window of 520 and
                // a sheet of 400, the top must be below 120 plus the handle area plus 1.
                return route->sheetHeight() > 0 &&
                       sheet->mapTo(&window, QPoint(0, 0)).y() <
                           window.height() - route->sheetHeight() + BottomSheet::kHandleArea + 1;
            },
            3000));
        QWidget* toggle = sheet->findChild<QWidget*>("moreInfoToggle");
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        testing_support::drainEvents();
        ASSERT_TRUE(sheet->moreInfoExpanded());
        // Only the "shrunk while open" case resizes here, from 1000 down to 520. The other case
        // already opened at 520.
        if (window.height() != 520) {
            window.resize(900, 520);
            navigator->setGeometry(window.rect());
            testing_support::drainEvents();
        }
        // The window's new size reaches the sheet through the platform's events, which a loaded
        // machine may deliver a little later than one round of the loop.
        testing_support::spinUntil(
            [&] {
                // Integer arithmetic gives 520 * 88 / 100 = 457 pixels as the tallest the sheet
                // may be.
                return route->sheetHeight() <= window.height() * 88 / 100 &&
                       window.rect().contains(QRect(sheet->mapTo(&window, QPoint(0, 0)), sheet->size()));
            },
            3000);

        EXPECT_LE(route->sheetHeight(), window.height() * 88 / 100);
        const QRect shown(sheet->mapTo(&window, QPoint(0, 0)), sheet->size());
        EXPECT_TRUE(window.rect().contains(shown)) << "the sheet runs off the window";
        auto* scroll = sheet->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QRect scrollShown(scroll->mapTo(&window, QPoint(0, 0)), scroll->size());
        EXPECT_LE(scrollShown.bottom(), shown.bottom()) << "the list reaches past the sheet";
        // A maximum above zero means the rows overflow the viewport, so scrolling has somewhere to
        // go.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0)
            << "the rows that do not fit cannot be scrolled to";
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        testing_support::drainEvents();
        QWidget* last = nullptr;
        // The last row is found by its text. If several labels match, the one that comes last in
        // findChildren order is kept.
        for (auto* l : sheet->findChildren<QLabel*>()) {
            if (l->text() == QLatin1String("server-1")) {
                last = l;
            }
        }
        ASSERT_NE(last, nullptr);
        // The row is mapped into viewport coordinates, so it is checked against the part of the
        // list that is actually visible.
        const QRect lastShown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(lastShown)) << "the last row is reached by scrolling";
        ModalRoute::of(sheet)->close();
        // Pending deferred deletions run now, so the closed sheet cannot be found by the next
        // case's topModal or findChild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing_support::drainEvents();
    }
}

// A failed signature: the error outline beside a state cut at four lines; the fingerprint in lines
// 1.65 times its font's height; each copy confirmed by a snack bar that leaves after 1 s.
TEST_F(BubbleWidget, TheDetailsSheetMarksAFailedSignatureAndConfirmsCopiesBriefly) {
    // This reply has no server_ts and is marked not valid, so the sheet takes its failed-signature
    // path.
    core->detail = QJsonObject{{"sender_id", kPeer},
                               {"chat_id", kPeer},
                               {"client_message_id", "c-9"},
                               {"chat_type", "P"},
                               {"content_type", "text"},
                               {"timestamp", 1765800000000.0},
                               {"fingerprint", "ab12 cd34\nef56"},
                               {"valid", false}};
    bind(params(text("check me", 1)));
    bubble->showMessageDetail();
    testing_support::drainEvents();
    MessageDetailSheet* sheet = topModal<MessageDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    auto* icon = sheet->findChild<GlyphView*>(QStringLiteral("signatureStateIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->glyph(), BubbleGlyph::ErrorOutline);

    QWidget* state = sheet->findChild<QWidget*>(QStringLiteral("signatureState"));
    ASSERT_NE(state, nullptr);
    // The metrics use a 12 px demi-bold copy of the state's font. The bounds below assume the
    // state paints in that font.
    QFont stateFont = state->font();
    stateFont.setPixelSize(12);
    stateFont.setWeight(QFont::DemiBold);
    const QFontMetrics fm(stateFont);
    // At a width where the whole text takes more than four lines, four are shown.
    const int narrow = 60;
    // This is the height of the whole text word-wrapped at 60 pixels, with no line limit.
    const int whole =
        fm.boundingRect(QRect(0, 0, narrow, 100000), Qt::TextWordWrap, sheet->signatureText()).height();
    // More than five lines at this width guarantees that a four-line cap actually has to cut
    // something.
    ASSERT_GT(whole, 5 * fm.lineSpacing());
    // The state must report about four line spacings: from 4 spacings minus 4 pixels up to 4
    // spacings plus 2 pixels.
    EXPECT_LE(state->heightForWidth(narrow), 4 * fm.lineSpacing() + 2) << "more than four lines shown";
    EXPECT_GE(state->heightForWidth(narrow), 4 * fm.lineSpacing() - 4);
    // The state's actual height must reach what it asks for at its own width, or its last lines
    // are cropped.
    EXPECT_GE(state->height(), state->heightForWidth(state->width())) << "the state is cut";

    auto* print = sheet->findChild<QTextEdit*>(QStringLiteral("fingerprint"));
    ASSERT_NE(print, nullptr);
    const QTextDocument* doc = print->document();
    // The fingerprint holds one newline, so the document has exactly two blocks.
    ASSERT_EQ(doc->blockCount(), 2);
    // The distance between the tops of the two blocks is the line pitch. For a font height of 16
    // it is expected near 26.4, and anything from 24.9 to 27.9 passes.
    const qreal step = doc->documentLayout()->blockBoundingRect(doc->lastBlock()).top() -
                       doc->documentLayout()->blockBoundingRect(doc->firstBlock()).top();
    EXPECT_NEAR(step, 1.65 * QFontMetricsF(print->font()).height(), 1.5);
    EXPECT_GE(print->height(), qRound(2 * step) - 1) << "the fingerprint's lines are cut";

    // The clock is set up before the click, so the snack bar's timing is moved by advance rather
    // than by real time.
    ManualClock clock;
    QWidget* copy = sheet->findChild<QWidget*>(QStringLiteral("copyFingerprint"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    // The newline inside the fingerprint is copied as a space.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab12 cd34 ef56"));
    EXPECT_EQ(currentTopCapsule(), nullptr) << "a capsule, not a snack bar";
    // QPointer turns null if the bar is deleted, so the checks below never touch a freed object.
    QPointer<ActionSnackBar> bar = currentActionSnackBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->message(), QStringLiteral("Fingerprint copied"));
    // At 999 ms the bar is still up. The one further millisecond, reaching exactly 1000, starts
    // its leaving.
    clock.advance(999);
    EXPECT_FALSE(bar->isLeaving());
    clock.advance(1);
    EXPECT_TRUE(bar->isLeaving());
    // The further advances let the bar's and the sheet's timed steps run before the fixture is
    // torn down.
    clock.advance(300);
    ModalRoute::of(sheet)->close();
    clock.advance(1000);
}

// The full-screen text page copies its whole text and says so in a snack bar, not a capsule.
// A send failure's details in the core's words, which may name a file longer than a line: all of it
// inside the dialog, wrapped within the name.
TEST_F(BubbleWidget, AFailuresDetailsWrapALongNameInsideTheDialog) {
    // A 420-pixel window makes the long path wider than one line of the dialog.
    window.resize(420, 700);
    navigator->setGeometry(window.rect());
    // The 300 repeated characters give no break point, so wrapping has to split inside the name
    // itself.
    const QString error = QStringLiteral("could not read /home/sam/") + QString(300, QLatin1Char('x'));
    ModalDialog::show(&window, new ErrorDetailsDialog(error, false));
    QLabel* text = nullptr;
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return (text = window.findChild<QLabel*>(QStringLiteral("errorText"))) != nullptr; }));
    // The dialog grows into place as it opens: its text is laid out again at each step.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        const ModalRoute* route = ModalRoute::of(text);
        // Opening counts as finished once the route has no animation children left.
        return route != nullptr && route->findChildren<QAbstractAnimation*>().isEmpty();
    })) << "the dialog never finished opening";
    testing_support::drainEvents();
    // The full text must be kept, with nothing elided.
    EXPECT_EQ(text->text(), error);
    const QRect inWindow(text->mapTo(&window, QPoint(0, 0)), text->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << "the details run past the window";
    qreal widest = 0;
    // The wrapped lines are read from a QTextDocument found among the label's children.
    const auto* document = text->findChild<QTextDocument*>();
    ASSERT_NE(document, nullptr);
    // Every line of every block is measured, and the widest natural width is kept.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            widest = std::max(widest, block.layout()->lineAt(i).naturalTextWidth());
        }
    }
    EXPECT_LE(widest, text->contentsRect().width()) << "a line runs past the box";
}

// The page is pushed onto the navigator. Its copy button puts the whole text, newline included, on
// the clipboard and confirms with a "Copied" snack bar rather than a capsule.
TEST_F(BubbleWidget, TheTextPageCopiesAllAndConfirmsInASnackBar) {
    auto* page = new SelectableTextPage(QStringLiteral("line one\nline two"));
    navigator->push(page);
    testing_support::drainEvents();
    auto* copy = page->findChild<QWidget*>(QStringLiteral("copyText"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(currentTopCapsule(), nullptr);
    ASSERT_NE(currentActionSnackBar(), nullptr);
    EXPECT_EQ(currentActionSnackBar()->message(), QStringLiteral("Copied"));
    // The bar is told to leave before the page is popped. The final wait, whose result is not
    // asserted, lets it go before the next test.
    currentActionSnackBar()->leave();
    navigator->pop();
    testing_support::spinUntil([] { return currentActionSnackBar() == nullptr; });
}

}  // namespace
