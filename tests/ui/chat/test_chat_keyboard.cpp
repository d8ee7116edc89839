// Where the keyboard is in a chat: whatever the user did with the messages, the menus, the sheets and
// the pages over the chat, what is typed next lands in the composer; Escape closes the innermost
// thing open inside the chat before it closes the chat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <functional>

#include "chat_keyboard_fixture.h"
#include "chat_window.h"
#include "l10n/current_localizations.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/bubble/message_detail.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/chat/private_chat_page.h"
#include "pages/media/full_screen_gallery_page.h"
#include "ring_pixels.h"
#include "tab_walk.h"
#include "theme/theme.h"
#include "transitions.h"
#include "ui/focus_ring.h"
#include "util/local_paths.h"
#include "widgets/contacts/contact_selector_widget.h"
#include "widgets/media/asset_image_widget.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Whatever the user did in the chat, typing carries on in the composer. Only a tap on the message
// list's empty space takes the keyboard away from it, as a tap outside the field.
TEST_F(ChatKeyboardTest, TypingCarriesOnInTheComposerAfterWhateverWasDoneInTheChat) {
    open();
    // keepsKeyboard defaults to true; only the tap on the empty space sets it to false.
    struct Case {
        const char* name;
        std::function<void()> act;
        bool keepsKeyboard = true;
    };
    const std::vector<Case> cases = {
        {"a left click on a bubble",
         [&] {
             // Clicks the centre of the bubble's content area.
             MessageBubble* b = bubble("peer", "said");
             ASSERT_NE(b, nullptr);
             click(b, b->geometryNow().content.center());
         }},
        {"a bubble's menu closed with Escape",
         [&] {
             // menuOf has to return an open menu before Escape can close it.
             ASSERT_NE(menuOf("peer", "said"), nullptr);
             key(Qt::Key_Escape);
         }},
        {"a reaction picked in the menu",
         [&] {
             MessageMenu* menu = menuOf("peer", "said");
             ASSERT_NE(menu, nullptr);
             // Picks the menu's first reaction and waits for the chat.react call before checking
             // the keyboard.
             click(menu->emojiWidgets().first());
             ASSERT_TRUE(spinUntil([&] { return core->asyncCount("chat.react") > 0; }));
         }},
        {"an edit confirmed",
         [&] {
             // Opens the edit dialog from the own message's menu. Its field has to take the
             // keyboard, and " again" changes the text, so Confirm sends chat.editMessage.
             chooseRow(menuOf("me", "own"), l10n().editMessage());
             auto* dialog = openedContent<EditMessageDialog>();
             ASSERT_NE(dialog, nullptr);
             auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("editField"));
             ASSERT_EQ(QApplication::focusWidget(), edit) << "the dialog's field takes the typing";
             typeAtKeyboard(QStringLiteral(" again"));
             click(dialog->findChild<QWidget*>(QStringLiteral("editConfirm")));
             ASSERT_TRUE(spinUntil([&] { return core->asyncCount("chat.editMessage") > 0; }));
         }},
        {"a message's details read and closed",
         [&] {
             // The details the fake core returns for the message, so the sheet opens with content.
             core->messageDetail = QJsonObject{{"sender_id", "peer"},         {"chat_id", "peer"},
                                               {"client_message_id", "said"}, {"chat_type", "P"},
                                               {"content_type", "text"},      {"timestamp", 1765800000000.0},
                                               {"fingerprint", "ab12"},       {"valid", true}};
             chooseRow(menuOf("peer", "said"), l10n().viewMessageDetails());
             ASSERT_NE(openedContent<MessageDetailSheet>(), nullptr);
             key(Qt::Key_Escape);
         }},
        {"a message's details that could not be read",
         [&] {
             // The details come back empty and the read is refused with 500. The refusal is
             // removed once the call was made, so later cases read normally.
             core->messageDetail = {};
             core->refuse.insert(QStringLiteral("storage.getMessageDetail"), {500, QStringLiteral("broken")});
             chooseRow(menuOf("peer", "said"), l10n().viewMessageDetails());
             ASSERT_TRUE(spinUntil([&] { return core->syncCount("storage.getMessageDetail") > 0; }));
             core->refuse.remove(QStringLiteral("storage.getMessageDetail"));
         }},
        {"a failed message's sheet cancelled",
         [&] {
             MessageBubble* b = bubble("me", "failed");
             ASSERT_NE(b, nullptr);
             // A click on the failed message's status mark opens its failure sheet. The sheet's
             // last row is clicked to cancel.
             click(b, b->geometryNow().statusMark.center());
             auto* sheet = openedContent<FailureSheetContent>();
             ASSERT_NE(sheet, nullptr);
             click(sheet->rowWidgets().last());
         }},
        {"a picture opened full screen and left with Escape",
         [&] {
             openPicture();
             drainEvents();
             key(Qt::Key_Escape);
         }},
        {"back from the forward page",
         [&] {
             chooseRow(menuOf("peer", "said"), l10n().forward());
             ForwardMessage* forward = nullptr;
             // Waits for the forward page to be on top and for its transition to end, so the back
             // click lands on the settled page.
             ASSERT_TRUE(spinUntil(
                 [&] { return (forward = qobject_cast<ForwardMessage*>(navigator->top())) != nullptr; }));
             ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(&window); }));
             click(forward->findChild<QWidget*>(QStringLiteral("appBarBack")));
         }},
        {"a tap on the list's empty space",
         [&] {
             QWidget* viewport = page->listView()->viewport();
             // A point 8 pixels below the top of the viewport, in the middle. messageIndexAt
             // returning -1 confirms no message is there.
             const QPoint empty(viewport->width() / 2, 8);
             ASSERT_EQ(page->listView()->messageIndexAt(empty), -1) << "the top of the list is empty";
             click(viewport, empty);
         },
         false},
    };
    // Each case types "draft", acts, waits until nothing is open over the chat, then types "
    // more". The composer must then read "draft more".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusComposer();
        field()->clear();
        typeAtKeyboard(QStringLiteral("draft"));
        c.act();
        ASSERT_TRUE(spinUntil([&] { return settled(); })) << "something is still open over the chat";
        drainEvents();
        // For the empty-space tap, only the keyboard leaving the field is checked.
        if (!c.keepsKeyboard) {
            EXPECT_NE(QApplication::focusWidget(), field());
            continue;
        }
        EXPECT_EQ(QApplication::focusWidget(), field()) << "the keyboard is at " << keyboardName();
        typeAtKeyboard(QStringLiteral(" more"));
        EXPECT_EQ(page->composer()->text(), QStringLiteral("draft more"));
    }
}

// Escape closes the one thing open inside the chat, not the chat, and the composer has the keyboard
// again: typing carries on where it was.
TEST_F(ChatKeyboardTest, EscapeClosesWhatIsOpenInsideTheChatAndNotTheChat) {
    open();
    QWidget* emojiToggle = page->composer()->findChild<QWidget*>(QStringLiteral("emojiToggle"));
    const auto emojiPanelOpen = [&] { return page->composer()->isEmojiPanelOpen(); };
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
        // Every case starts from "draft" except the voice recorder, which types nothing before the
        // send button is clicked.
        QString draft = QStringLiteral("draft");
    };
    const std::vector<Case> cases = {
        {"the emoji panel", [&] { click(emojiToggle); }, emojiPanelOpen},
        {"the emoji panel after an emoji was picked",
         [&] {
             click(emojiToggle);
             click(page->composer()->findChild<QWidget*>(QStringLiteral("emoji0")));
             // emoji0 goes in after the draft, so the text starts with draft followed by that
             // emoji.
             ASSERT_TRUE(page->composer()->text().startsWith(QStringLiteral("draft\U0001F600")));
         },
         emojiPanelOpen},
        {"the reply being written", [&] { chooseRow(menuOf("peer", "said"), l10n().reply()); },
         [&] { return page->replyBar()->isVisible(); }},
        {"choosing messages", [&] { chooseRow(menuOf("peer", "said"), l10n().multiSelect()); },
         [&] { return page->multiSelectBar()->isVisible(); }},
        {"the voice recorder",
         [&] {
             click(page->composer()->sendButton());
             ASSERT_TRUE(spinUntil([&] { return visibleEntry() != nullptr; }));
         },
         [&] { return visibleEntry() != nullptr; }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusComposer();
        field()->clear();
        typeAtKeyboard(c.draft);
        c.open();
        ASSERT_TRUE(spinUntil(c.isOpen));
        ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(&window); }));
        // The text is read after opening, since picking an emoji has already changed it. Escape
        // must leave it as it is.
        const QString before = page->composer()->text();
        key(Qt::Key_Escape);
        // The chat itself must stay on top of the navigator after Escape.
        ASSERT_EQ(navigator->top(), page) << "Escape closed the chat";
        EXPECT_TRUE(spinUntil([&] { return !c.isOpen(); }));
        ASSERT_TRUE(spinUntil([&] { return settled(); })) << "the chat is closed, or something over it";
        EXPECT_EQ(QApplication::focusWidget(), field()) << "the keyboard is at " << keyboardName();
        typeAtKeyboard(QStringLiteral(" more"));
        EXPECT_EQ(page->composer()->text(), before + QStringLiteral(" more"));
    }
}

// Each Escape closes only the innermost thing open; once nothing is, it closes the chat.
TEST_F(ChatKeyboardTest, EachEscapeClosesOnlyTheInnermostThing) {
    open();
    // A reply bar is opened first and the emoji panel over it. The first Escape closes only the
    // panel, the second only the reply, and the third the chat.
    chooseRow(menuOf("peer", "said"), l10n().reply());
    ASSERT_TRUE(spinUntil([&] { return page->replyBar()->isVisible() && settled(); }));
    click(page->composer()->findChild<QWidget*>(QStringLiteral("emojiToggle")));
    ASSERT_TRUE(page->composer()->isEmojiPanelOpen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(page->composer()->isEmojiPanelOpen());
    EXPECT_TRUE(page->replyBar()->isVisible()) << "the reply goes on";
    key(Qt::Key_Escape);
    EXPECT_FALSE(page->replyBar()->isVisible());
    EXPECT_EQ(navigator->top(), page);
    EXPECT_EQ(QApplication::focusWidget(), field());
    // A QPointer is used because closing the chat may destroy the page.
    QPointer<QWidget> chat(page);
    key(Qt::Key_Escape);
    EXPECT_NE(navigator->top(), chat.data()) << "with nothing open inside it, Escape closes the chat";
}

// What is typed while the emoji panel is open reaches the composer, which closes the panel.
TEST_F(ChatKeyboardTest, TypingWhileTheEmojiPanelIsOpenGoesToTheComposer) {
    open();
    QWidget* emojiToggle = page->composer()->findChild<QWidget*>(QStringLiteral("emojiToggle"));
    // Typing must close the panel and land in the field, both right after opening and after an
    // emoji was picked.
    for (const bool picked : {false, true}) {
        SCOPED_TRACE(picked ? "after an emoji was picked" : "the panel just opened");
        focusComposer();
        field()->clear();
        click(emojiToggle);
        ASSERT_TRUE(page->composer()->isEmojiPanelOpen());
        if (picked) {
            click(page->composer()->findChild<QWidget*>(QStringLiteral("emoji0")));
        }
        typeAtKeyboard(QStringLiteral("hi there"));
        EXPECT_FALSE(page->composer()->isEmojiPanelOpen());
        EXPECT_EQ(QApplication::focusWidget(), field());
        EXPECT_EQ(page->composer()->text(),
                  QString(picked ? QStringLiteral("\U0001F600hi there") : QStringLiteral("hi there")));
    }
}

// A click on an emoji picks it and leaves the keyboard where it was: the emoji goes in at the composer's
// caret, and the next key, a space too, is typed after it rather than pressing the emoji again.
TEST_F(ChatKeyboardTest, AClickOnAnEmojiLeavesTheKeyboardAndTheCaretWhereTheyWere) {
    open();
    focusComposer();
    typeAtKeyboard(QStringLiteral("ab"));
    // Left puts the caret between a and b, at position 1.
    key(Qt::Key_Left);
    click(page->composer()->findChild<QWidget*>(QStringLiteral("emojiToggle")));
    ASSERT_TRUE(page->composer()->isEmojiPanelOpen());
    // The focus is captured with the panel open. A click on an emoji must leave it unchanged,
    // whatever it is.
    QWidget* const keyboardBefore = QApplication::focusWidget();
    ASSERT_NE(keyboardBefore, nullptr);
    for (const char* emoji : {"emoji0", "emoji1"}) {
        click(page->composer()->findChild<QWidget*>(QString::fromLatin1(emoji)));
        EXPECT_EQ(QApplication::focusWidget(), keyboardBefore) << "the keyboard is at " << keyboardName();
    }
    // Each emoji is two UTF-16 units. Inserted at the caret, they make a, two emoji, b, and the
    // caret moves from 1 to 1 + 2 + 2 = 5.
    EXPECT_EQ(page->composer()->text(), QStringLiteral("a\U0001F600\U0001F601b"));
    EXPECT_EQ(field()->textCursor().position(), 5) << "the caret is after the emoji picked";
    typeAtKeyboard(QStringLiteral(" c"));
    EXPECT_EQ(QApplication::focusWidget(), field());
    EXPECT_EQ(page->composer()->text(), QStringLiteral("a\U0001F600\U0001F601 cb"));
    // " c" adds two more units at the caret, so it ends at 7, before the b.
    EXPECT_EQ(field()->textCursor().position(), 7);
}

// Tab walks the controls of what is open: every stop is a control the user can see, marked by the
// keyboard's ring (a text field by its caret), the walk comes round to a stop it passed, and on a screen
// that does not scroll under it, it goes in the order the screen reads.
TEST_F(ChatKeyboardTest, TabStopsOnlyAtVisibleControlsThatShowTheRing) {
    open();
    struct Case {
        const char* name;
        std::function<void()> open;
        bool inReadingOrder = true;
    };
    QWidget* emojiToggle = page->composer()->findChild<QWidget*>(QStringLiteral("emojiToggle"));
    const std::vector<Case> cases = {
        {"the chat", [] {}},
        {"the chat with its emoji panel open", [&] { click(emojiToggle); }, false},
        {"a picture full screen",
         [&] {
             openPicture();
             ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(&window); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusComposer();
        c.open();
        drainEvents();
        // The screen on top when the walk starts; every stop has to lie inside it.
        QWidget* const scope = navigator->top();
        QStringList walk;
        QList<QRect> places;  // each stop's place in the window
        QSet<QWidget*> seen;
        bool cameRound = false;
        // At most 200 Tabs. The walk stops as soon as a widget already passed takes the keyboard
        // again.
        for (int i = 0; i < 200 && !cameRound; ++i) {
            key(Qt::Key_Tab);
            drainEvents();
            QWidget* at = QApplication::focusWidget();
            ASSERT_NE(at, nullptr) << "Tab left the keyboard nowhere after " << walk.join(", ").toStdString();
            cameRound = seen.contains(at);
            if (cameRound) {
                break;
            }
            seen.insert(at);
            const QString name =
                QStringLiteral("%1 \"%2\"").arg(at->metaObject()->className(), at->objectName());
            walk.append(name);
            // Each stop's rectangle in window coordinates, so stops in different parents can be
            // compared.
            places.append(QRect(at->mapTo(&window, QPoint()), at->size()));
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(scope->isAncestorOf(at)) << "Tab left the screen";
            EXPECT_TRUE(at->isVisible());
            EXPECT_FALSE(at->visibleRegion().isEmpty()) << "a stop the user cannot see";
            // The composer field is exempt from the ring check, since its caret marks it.
            EXPECT_TRUE(at == field() || FocusRing::shown(at)) << "a stop that shows no ring";
        }
        EXPECT_TRUE(cameRound) << walk.join(", ").toStdString();
        EXPECT_GE(walk.size(), 2) << walk.join(", ").toStdString();
        if (c.inReadingOrder) {
            // Row by row from the top, each row from the left. The walk is a ring, so it is read from
            // the stop nearest the top left corner.
            const auto before = [](const QRect& a, const QRect& b) {
                // Two rectangles share a row when their vertical spans overlap, for example tops
                // 10 and 20 with bottoms 30 and 40. Then the one further left comes first;
                // otherwise the higher one does.
                const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
                return sameRow ? a.left() < b.left() : a.top() < b.top();
            };
            // The check starts from the stop that sorts first and compares consecutive stops
            // around the ring with wraparound. With four stops and top 2, the pairs are (2,3),
            // (3,0) and (0,1).
            const auto top = std::min_element(places.cbegin(), places.cend(), before) - places.cbegin();
            for (qsizetype i = 1; i < places.size(); ++i) {
                const qsizetype from = (top + i - 1) % places.size();
                const qsizetype to = (top + i) % places.size();
                EXPECT_TRUE(before(places[from], places[to]))
                    << walk[to].toStdString() << " comes after " << walk[from].toStdString() << " in "
                    << walk.join(", ").toStdString();
            }
        }
        // Closes the picture or the emoji panel before the next case; plain chat needs nothing.
        if (navigator->top() != page || page->composer()->isEmojiPanelOpen()) {
            key(Qt::Key_Escape);
        }
        ASSERT_TRUE(spinUntil([&] { return settled() && !page->composer()->isEmojiPanelOpen(); }));
    }
}

// What the message's dialogs and sheets offer the mouse, the keyboard reaches: Tab leaves the edit
// field for its buttons without typing a tab, and "More Info" in the details opens by Return.
TEST_F(ChatKeyboardTest, TheMessagesDialogsAreWalkedAndPressedByTheKeyboard) {
    open();
    core->messageDetail =
        QJsonObject{{"sender_id", "peer"},   {"chat_id", "peer"},      {"client_message_id", "said"},
                    {"chat_type", "P"},      {"content_type", "text"}, {"timestamp", 1765800000000.0},
                    {"fingerprint", "ab12"}, {"valid", true}};
    struct Case {
        const char* name;
        std::function<QWidget*()> open;         // the dialog's content, shown
        QStringList tabs;                       // where each Tab lands
        std::function<void(QWidget*)> pressed;  // after Return on the last, what it did
    };
    // In the edit dialog, Tab goes from the field to Cancel and then to Confirm. With the text
    // unchanged, Return on Confirm closes the dialog without sending. The details sheet lists no
    // stops; Tab is pressed until it reaches moreInfoToggle, and Return there expands More Info.
    const std::vector<Case> cases = {
        {"edit message",
         [&]() -> QWidget* {
             chooseRow(menuOf("me", "own"), l10n().editMessage());
             return openedContent<EditMessageDialog>();
         },
         {"editCancel", "editConfirm"},
         [&](QWidget*) {
             EXPECT_TRUE(spinUntil([&] { return settled(); })) << "Return on Confirm closes the dialog";
             EXPECT_EQ(core->asyncCount("chat.editMessage"), 0) << "the text is unchanged: nothing is sent";
         }},
        {"message details",
         [&]() -> QWidget* {
             chooseRow(menuOf("peer", "said"), l10n().viewMessageDetails());
             return openedContent<MessageDetailSheet>();
         },
         {},
         [&](QWidget* sheet) { EXPECT_TRUE(static_cast<MessageDetailSheet*>(sheet)->moreInfoExpanded()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusComposer();
        // Each case's open returns the dialog's content once it is shown.
        QWidget* content = c.open();
        ASSERT_NE(content, nullptr);
        const auto* edit = content->findChild<QPlainTextEdit*>(QStringLiteral("editField"));
        // The field's text before the Tabs, kept so the test can show Tab typed nothing into it.
        const QString text = edit != nullptr ? edit->toPlainText() : QString();
        QStringList walked;
        for (qsizetype i = 0; i < c.tabs.size(); ++i) {
            key(Qt::Key_Tab);
            walked.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : "nothing");
        }
        // tabUntil presses Tab until the toggle holds the keyboard, and fails if it never does.
        if (c.tabs.isEmpty()) {
            QWidget* toggle = content->findChild<QWidget*>(QStringLiteral("moreInfoToggle"));
            ASSERT_EQ(testing_support::tabUntil(&window, [toggle](QWidget* w) { return w == toggle; }),
                      toggle);
        } else {
            EXPECT_EQ(walked, c.tabs);
            EXPECT_EQ(edit->toPlainText(), text) << "Tab typed into the field";
        }
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(FocusRing::shown(at));
        // Return goes to whatever holds the keyboard, which must be showing the ring.
        QTest::keyClick(at, Qt::Key_Return);
        drainEvents();
        c.pressed(content);
        // Escape closes whatever Return left open, so the next case starts from the plain chat.
        if (!settled()) {
            key(Qt::Key_Escape);
        }
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
    }
}

// A query in the forward page's search is cleared by the first Escape; the next leaves the page, and the
// composer has the keyboard again.
TEST_F(ChatKeyboardTest, EscapeClearsTheForwardSearchBeforeItLeavesThePage) {
    open();
    focusComposer();
    typeAtKeyboard(QStringLiteral("draft"));
    chooseRow(menuOf("peer", "said"), l10n().forward());
    ForwardMessage* forward = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (forward = qobject_cast<ForwardMessage*>(navigator->top())) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !testing_support::transitionsRunning(&window); }));
    // The search field of the forward page's selector. "zz" typed there is cleared by the first
    // Escape, and the second Escape leaves the page.
    QLineEdit* search = forward->selector()->searchField();
    click(search);
    ASSERT_EQ(QApplication::focusWidget(), search);
    typeAtKeyboard(QStringLiteral("zz"));
    key(Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(navigator->top(), forward) << "the first Escape only clears the query";
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return settled(); }));
    EXPECT_EQ(QApplication::focusWidget(), field()) << "the keyboard is at " << keyboardName();
    typeAtKeyboard(QStringLiteral(" more"));
    EXPECT_EQ(page->composer()->text(), QStringLiteral("draft more"));
}

// Text selected in a message takes the keyboard for the copy keys only: Ctrl+C copies it, and then
// Escape, or simply typing, puts the keyboard back in the composer without losing a letter.
TEST_F(ChatKeyboardTest, ASelectionInAMessageKeepsTheKeyboardOnlyForCopying) {
    open();
    for (const bool escapeFirst : {true, false}) {
        SCOPED_TRACE(escapeFirst ? "Escape, then typing" : "typing at once");
        focusComposer();
        field()->clear();
        typeAtKeyboard(QStringLiteral("draft"));
        MessageBubble* b = bubble("peer", "said");
        ASSERT_NE(b, nullptr);
        const BubbleGeometry& g = b->geometryNow();
        // Drags along the first body line at half its height, from the x of caret 0 to the x of
        // caret 5, which selects "their". Points are mapped into the window because the mouse
        // events go to its handle.
        const QTextLine line = g.body.layout->lineAt(0);
        const int y = g.bodyOrigin.y() + static_cast<int>(line.height() / 2);
        const QPoint from =
            b->mapTo(&window, QPoint(g.bodyOrigin.x() + static_cast<int>(line.cursorToX(0)), y));
        const QPoint to =
            b->mapTo(&window, QPoint(g.bodyOrigin.x() + static_cast<int>(line.cursorToX(5)), y));
        // A move through the middle comes before the last move, so the press, moves and release
        // form a drag.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window.windowHandle(), (from + to) / 2);
        QTest::mouseMove(window.windowHandle(), to);
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, to);
        ASSERT_EQ(b->selectedText(), QStringLiteral("their"));
        // While text is selected, the bubble holds the keyboard so Ctrl+C reaches it.
        EXPECT_EQ(QApplication::focusWidget(), b) << "the keyboard is at " << keyboardName();
        QTest::keyClick(keyboard(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("their"));
        // In one pass Escape clears the selection first; in the other, typing comes at once. Both
        // must end with "draft more" in the composer.
        if (escapeFirst) {
            key(Qt::Key_Escape);
            EXPECT_TRUE(b->selectedText().isEmpty());
            EXPECT_EQ(navigator->top(), page) << "Escape let go of the selection, not of the chat";
        }
        typeAtKeyboard(QStringLiteral(" more"));
        EXPECT_EQ(QApplication::focusWidget(), field());
        EXPECT_EQ(page->composer()->text(), QStringLiteral("draft more"));
        // Clicks the empty top of the list to clear what is left. focusComposer at the start of
        // the next pass takes the keyboard back.
        click(page->listView()->viewport(), QPoint(page->listView()->viewport()->width() / 2, 8));
    }
}

}  // namespace
