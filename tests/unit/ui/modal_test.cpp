/*
 * Tests the awaitable modal layer: alert dialogs, plain modal dialogs and bottom sheets opened
 * from a page, and the result each one answers. Each test starts a coroutine helper that stores
 * the awaited value in an Answer. It then drives clicks, keys or drags and checks both the Answer
 * and the ModalRoute found under the window. Motion is made instant for every test, so a result
 * can be checked right after the input that causes it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <optional>

#include "ui/alert_dialog.h"
#include "ui/bottom_sheet.h"
#include "ui/modal_dialog.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

namespace {

// An empty value means the dialog has not answered yet; a dismissal that did answer holds a null
// QVariant.
struct Answer {
    std::optional<QVariant> value;
};

// Started without being awaited: it runs until show suspends and writes to out only when the
// dialog finishes, so out must outlive the dialog.
QCoro::Task<> ask(QWidget* ctx, AlertDialog::Spec spec, Answer* out) {
    out->value = co_await AlertDialog::show(ctx, std::move(spec));
}

QCoro::Task<> sheet(QWidget* ctx, QWidget* content, BottomSheetOptions options, Answer* out) {
    out->value = co_await BottomSheet::show(ctx, content, options);
}

class ModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion::setInstant(true);
        window.resize(800, 600);
        window.show();
        // The page, not the window, is the context each dialog is opened from.
        page = new QWidget(&window);
        page->resize(800, 600);
    }

    void TearDown() override { Motion::setInstant(false); }

    AlertDialog::Spec twoActions(bool dismissible) {
        AlertDialog::Spec spec;
        spec.title = QStringLiteral("Delete?");
        spec.body = QStringLiteral("It cannot be undone.");
        // Cancel answers false and Delete answers true; the last field is the object name the
        // tests use to find each button.
        spec.actions = {
            DialogAction{QStringLiteral("Cancel"), false, Button::Kind::Text, QStringLiteral("cancel")},
            DialogAction{QStringLiteral("Delete"), true, Button::Kind::Destructive,
                         QStringLiteral("delete")}};
        spec.dismissible = dismissible;
        return spec;
    }

    // Finds the first ModalRoute under the window; a closed route is still found until it is
    // deleted.
    ModalRoute* route() { return window.findChild<ModalRoute*>(); }

    QWidget window;
    QWidget* page = nullptr;
};

TEST_F(ModalTest, AnActionAnswersItsResultAndClosesTheDialog) {
    Answer answer;
    ask(page, twoActions(true), &answer);
    ASSERT_NE(route(), nullptr);
    auto* del = window.findChild<QPushButton*>(QStringLiteral("delete"));
    ASSERT_NE(del, nullptr);
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_TRUE(answer.value.has_value());
    EXPECT_TRUE(answer.value->toBool());
    EXPECT_FALSE(route()->isVisible());
}

TEST_F(ModalTest, EscapeAndAPressOutsideAnswerNone) {
    Answer byEscape;
    ask(page, twoActions(true), &byEscape);
    QTest::keyClick(route(), Qt::Key_Escape);
    ASSERT_TRUE(byEscape.value.has_value());
    EXPECT_TRUE(byEscape.value->isNull());
    // Deletes the closed route now, so route() below finds the second dialog and not the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Answer byBarrier;
    ask(page, twoActions(true), &byBarrier);
    // A click at (5, 5), near the window's corner, lands on the barrier rather than on the dialog.
    QTest::mouseClick(route(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(byBarrier.value.has_value());
    EXPECT_TRUE(byBarrier.value->isNull());
}

TEST_F(ModalTest, ADialogThatCannotBeDismissedIgnoresEscapeAndTheBarrier) {
    Answer answer;
    ask(page, twoActions(false), &answer);
    QTest::keyClick(route(), Qt::Key_Escape);
    QTest::mouseClick(route(), Qt::LeftButton, {}, QPoint(5, 5));
    // Neither input answered, so the value is still empty; only an action closes this dialog.
    EXPECT_FALSE(answer.value.has_value());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    ASSERT_TRUE(answer.value.has_value());
    EXPECT_FALSE(answer.value->toBool());
}

TEST_F(ModalTest, WithoutAWindowTheDialogAnswersNoneAtOnce) {
    Answer answer;
    ask(nullptr, twoActions(true), &answer);
    ASSERT_TRUE(answer.value.has_value());
    EXPECT_TRUE(answer.value->isNull());
}

TEST_F(ModalTest, TheDialogLivesOnTheWindowOverlayAndSeesTheNavigatorItWasOpenedFrom) {
    auto* nav = new Navigator(&window);
    auto* inner = new QWidget();
    nav->push(inner);
    auto* content = new QLabel(QStringLiteral("body"));
    Answer answer;
    // The dialog is opened from a page inside the navigator, while its route is parented to the
    // window.
    [](QWidget* ctx, QWidget* c, Answer* out) -> QCoro::Task<> {
        out->value = co_await ModalDialog::show(ctx, c);
    }(inner, content, &answer);
    EXPECT_EQ(route()->parentWidget(), &window);
    EXPECT_EQ(Navigator::of(content), nav);
    ModalRoute::of(content)->close(3);
    EXPECT_EQ(answer.value->toInt(), 3);
}

TEST_F(ModalTest, ASheetTakesItsHeightFractionAndIsDismissedByDraggingItsHandleDown) {
    auto* content = new QWidget();
    Answer answer;
    // Half of the 600 px window gives a sheet from y 300 to 599, with its content below the handle
    // area.
    sheet(page, content, BottomSheetOptions{0.5, true, true}, &answer);
    auto* s = qobject_cast<BottomSheet*>(route());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(content->geometry().bottom(), 599);
    EXPECT_EQ(content->height(), 300 - BottomSheet::kHandleArea);

    // Five pixels below the sheet's top edge, inside its handle.
    const QPoint handle(400, 300 + 5);
    QTest::mousePress(s, Qt::LeftButton, {}, handle);
    // Built by hand so the move carries the held left button in its buttons state.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 450), QPointF(400, 450), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(s, &move);
    // A 145 px drag down, from y 305 to 450, dismisses the sheet with null.
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(400, 450));
    ASSERT_TRUE(answer.value.has_value());
    EXPECT_TRUE(answer.value->isNull());
}

TEST_F(ModalTest, ASheetDraggedALittleSpringsBack) {
    Answer answer;
    sheet(page, new QWidget(), BottomSheetOptions{0.5, true, true}, &answer);
    auto* s = qobject_cast<BottomSheet*>(route());
    ASSERT_EQ(s->content()->geometry().top(), 300 + BottomSheet::kHandleArea);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(400, 305));
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 340), QPointF(400, 340), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(s, &move);
    // Only 35 px down: the sheet stays open and its content returns to its resting top.
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(400, 340));
    EXPECT_FALSE(answer.value.has_value());
    EXPECT_EQ(s->content()->geometry().top(), 300 + BottomSheet::kHandleArea);
    // Closes the sheet so its pending task writes to answer before answer goes out of scope.
    s->close();
}

}  // namespace
