/*
 * Tests ChatUtils::isEmojiOnly on grapheme clusters, and the send and paste shortcuts that
 * ChatUtils::withSendShortcuts installs on a QPlainTextEdit. The shortcut fixture sends real key
 * and input-method events to a shown, focused field. It counts how often each callback runs and
 * checks what the field itself inserted.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>

#include "util/chat_utils.h"

namespace {

TEST(IsEmojiOnly, AcceptsOneToThreeEmojiClusters) {
    struct Case {
        QString text;
        bool expected;
    };
    // Whitespace around the emoji is ignored, but whitespace alone is not emoji-only. A flag pair,
    // a skin-toned thumb and a joined family each count as one cluster, so up to three of them
    // pass.
    const Case cases[] = {
        {QStringLiteral("😀😀😀"), true},
        {QStringLiteral("😀😀😀😀"), false},
        {QStringLiteral("🇯🇵"), true},
        {QStringLiteral("👍🏽"), true},
        {QStringLiteral("ab👍"), false},
        {QStringLiteral("  😀  "), true},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("1\uFE0F\u20E3"), false},  // keycap digit: nothing in it is pictographic
        {QStringLiteral("👨‍👩‍👧"), true},
        {QStringLiteral("❤️"), true},
        {QStringLiteral("中"), false},
        // Three clusters, but more than 30 code units.
        {QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatUtils::isEmojiOnly(c.text), c.expected) << c.text.toStdString();
    }
}

class SendShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        // The send and paste callbacks only bump counters, so each test reads sends and pastes to
        // see which path a key took.
        ChatUtils::withSendShortcuts(
            &field, [this] { ++sends; }, [this] { ++pastes; });
        field.show();
        field.setFocus();
        // The field is shown, focused and made the active window so key events reach it as they
        // would from a user.
        QApplication::setActiveWindow(&field);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers mods, bool repeat = false) {
        // Return and Enter carry the "\r" text of a real key press. If the shortcut lets the event
        // through, the field inserts a line break just as a typed key would.
        QKeyEvent e(QEvent::KeyPress, key, mods, key == Qt::Key_Return || key == Qt::Key_Enter ? "\r" : "",
                    repeat);
        QApplication::sendEvent(&field, &e);
    }

    QPlainTextEdit field;
    int sends = 0;
    int pastes = 0;
};

TEST_F(SendShortcuts, EnterSendsAndInsertsNothing) {
    field.setPlainText(QStringLiteral("hi"));
    field.moveCursor(QTextCursor::End);
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(sends, 1);
    // The text is unchanged, so the Enter that sent was consumed instead of being passed on to the
    // field.
    EXPECT_EQ(field.toPlainText(), QStringLiteral("hi"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends, 2);
}

TEST_F(SendShortcuts, ShiftEnterKeypadEnterRepeatsAndComposingAreLeftToTheField) {
    // Shift+Return reaches the field and inserts a newline. Keypad Enter and an auto-repeated
    // Return do not send either.
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("\n"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    press(Qt::Key_Return, Qt::NoModifier, /*repeat=*/true);
    EXPECT_EQ(sends, 0);

    // A preedit string leaves the field composing, and during that time Return belongs to the
    // input method. Once a commit string ends the composition, Return sends again.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&field, &composing);
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(sends, 0);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&field, &committed);
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(sends, 1);
}

TEST_F(SendShortcuts, PasteCallsBackAndTheFieldStillPastes) {
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Ctrl+V reports the paste and still lets the field paste, so the clipboard text lands in it.
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("pasted"));
    // A plain V is typed as a letter and runs no paste callback.
    press(Qt::Key_V, Qt::NoModifier);
    EXPECT_EQ(pastes, 1);
}

}  // namespace
