/*
 * Drives top capsule toasts and snack bars on a shown 600 by 400 window, moving time only through
 * ManualClock::advance and recording haptic requests. The capsule cases cover replacement, the
 * three-second stay with its 400 ms exit, tap and fling dismissal, each kind's colour, icon and
 * haptic, three-line elision, and the theme captured at creation. The snack bar cases cover the
 * 250 ms hand-over. In it only the newest waiting bar follows the one leaving. Action bars stand
 * until replaced, and plain bars leave after their own duration.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "platform/haptics.h"
#include "platform/recording_haptics.h"
#include "theme/theme.h"
#include "ui/action_snack_bar.h"
#include "ui/manual_clock.h"
#include "ui/top_capsule.h"
#include "util/toast.h"

namespace {

class ToastTest : public ::testing::Test {
protected:
    // Each case starts in the light theme, with haptics going to the recorder and a shown window
    // of known width, which the margin checks rely on.
    void SetUp() override {
        Theme::setMode(Theme::Mode::Light);
        Haptics::setCurrent(&haptics);
        window.resize(600, 400);
        window.show();
    }
    // Detaches the recorder before the fixture destroys it and restores the theme that some cases
    // change.
    void TearDown() override {
        Haptics::setCurrent(nullptr);
        Theme::setMode(Theme::Mode::Light);
    }

    // Widgets released with deleteLater are only destroyed when deferred-delete events are
    // delivered; this delivers them so QPointer checks can see the deletion.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ManualClock clock;
    RecordingHaptics haptics;
    QWidget window;
};

TEST_F(ToastTest, ANewCapsuleReplacesTheShownOneAtOnceAndStaysItsFullThreeSeconds) {
    showError(&window, QStringLiteral("first"));
    QPointer<TopCapsule> first = currentTopCapsule();
    ASSERT_TRUE(first);
    // The second capsule arrives 1 s into the first one's 3 s, and the first is hidden or gone at
    // once instead of finishing its time.
    clock.advance(1000);
    showError(&window, QStringLiteral("second"));
    QPointer<TopCapsule> second = currentTopCapsule();
    EXPECT_NE(second, first);
    EXPECT_TRUE(first.isNull() || first->isHidden());
    flushDeletes();
    EXPECT_TRUE(first.isNull());

    // The new capsule's time counts from its own show. At 2999 ms it still stands, and at 3000 its
    // exit starts. It stays current through the 400 ms exit, so at 3399 it is still current and at
    // 3400 it is gone.
    clock.advance(2999);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isDismissing());
    clock.advance(1);
    EXPECT_TRUE(second->isDismissing());  // the 400 ms exit runs
    clock.advance(399);
    EXPECT_EQ(currentTopCapsule(), second.data());
    clock.advance(1);
    EXPECT_EQ(currentTopCapsule(), nullptr);
    flushDeletes();
    EXPECT_TRUE(second.isNull());
}

TEST_F(ToastTest, ATapLeavesWithTheExitAnimationAndAnUpwardFlingAtOnce) {
    showInfo(&window, QStringLiteral("tap me"));
    TopCapsule* tapped = currentTopCapsule();
    // A tap starts the same 400 ms exit; the capsule stays current until that ends.
    QTest::mouseClick(tapped, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(tapped->isDismissing());
    EXPECT_EQ(currentTopCapsule(), tapped);
    clock.advance(400);
    EXPECT_EQ(currentTopCapsule(), nullptr);

    showInfo(&window, QStringLiteral("fling me"));
    TopCapsule* flung = currentTopCapsule();
    // The pointer is dragged up past the capsule's top edge (y = -10); releasing there removes it
    // at once, with no 400 ms wait.
    QTest::mousePress(flung, Qt::LeftButton, {}, QPoint(10, 30));
    QTest::mouseMove(flung, QPoint(10, 10));
    QMouseEvent up(QEvent::MouseMove, QPointF(10, -10), flung->mapToGlobal(QPointF(10, -10)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(flung, &up);
    QTest::mouseRelease(flung, Qt::LeftButton, {}, QPoint(10, -10));
    EXPECT_EQ(currentTopCapsule(), nullptr);

    // A downward drag does nothing.
    showInfo(&window, QStringLiteral("drag me down"));
    TopCapsule* dragged = currentTopCapsule();
    // A drag that ends lower than it started leaves the capsule standing and not dismissing.
    QTest::mousePress(dragged, Qt::LeftButton, {}, QPoint(10, 5));
    QMouseEvent down(QEvent::MouseMove, QPointF(10, 40), dragged->mapToGlobal(QPointF(10, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dragged, &down);
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, QPoint(10, 40));
    EXPECT_EQ(currentTopCapsule(), dragged);
    EXPECT_FALSE(dragged->isDismissing());
}

TEST_F(ToastTest, EachKindHasItsColourIconAndHaptic) {
    struct Case {
        void (*show)(QWidget*, const QString&);
        QRgb colour;
        Icon icon;
        std::vector<HapticImpact> haptic;
    };
    // Colours are compared as full ARGB values; error expects a heavy haptic, success a light one,
    // info and warning none.
    const Case cases[] = {
        {showError, 0xFFFF5252, Icon::ErrorOutline, {HapticImpact::Heavy}},
        {showInfo, 0xFF34C759, Icon::InfoOutline, {}},
        {showSuccess, 0xFF43A047, Icon::CheckCircleOutline, {HapticImpact::Light}},
        {showWarning, 0xFFEF6C00, Icon::WarningRounded, {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so every kind's requests are checked on their own.
        haptics.clear();
        c.show(&window, QStringLiteral("m"));
        ASSERT_NE(currentTopCapsule(), nullptr);
        EXPECT_EQ(currentTopCapsule()->color().rgba(), c.colour);
        EXPECT_EQ(currentTopCapsule()->icon(), c.icon);
        EXPECT_EQ(haptics.requests(), c.haptic);
    }
}

TEST_F(ToastTest, ALongMessageShowsThreeLinesEndingInAnEllipsis) {
    // A thousand characters of words, far more than three lines at this width.
    const QString fiveLines = QStringLiteral("word ").repeated(200);
    showWarning(&window, fiveLines);
    TopCapsule* capsule = currentTopCapsule();
    // The capsule spans the window less kSideMargin on each side.
    EXPECT_EQ(capsule->geometry().left(), TopCapsule::kSideMargin);
    EXPECT_EQ(capsule->width(), 600 - 2 * TopCapsule::kSideMargin);
    const QStringList lines = capsule->shownLines();
    ASSERT_EQ(lines.size(), 3);
    // The third line is cut and closed with U+2026, the horizontal ellipsis.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
}

TEST_F(ToastTest, ACapsuleKeepsTheLookOfTheThemeItWasMadeIn) {
    showError(&window, QStringLiteral("light"));
    TopCapsule* capsule = currentTopCapsule();
    // A capsule made in light stays light after the switch: fill alpha near 0.7 and a black border
    // near 0.05. One made afterwards takes the dark values, 0.8 and 0.12.
    Theme::setMode(Theme::Mode::Dark);
    EXPECT_FALSE(capsule->isDark());
    EXPECT_NEAR(capsule->fillColor().alphaF(), 0.7, 0.01);
    EXPECT_EQ(capsule->borderColor().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(capsule->borderColor().alphaF(), 0.05, 0.01);
    showError(&window, QStringLiteral("dark"));
    EXPECT_NEAR(currentTopCapsule()->fillColor().alphaF(), 0.8, 0.01);
    EXPECT_NEAR(currentTopCapsule()->borderColor().alphaF(), 0.12, 0.01);
}

TEST_F(ToastTest, ASecondSnackBarWaitsForTheFirstToLeave) {
    int revealed = 0;
    showActionSnackBar(&window, QStringLiteral("Reveal in Finder"),
                       QStringLiteral("Saved to downloads: a.txt"), [&] { ++revealed; });
    QPointer<ActionSnackBar> first = currentActionSnackBar();
    ASSERT_TRUE(first);
    // The second call does not replace the first at once: the first starts leaving and stays
    // current until its 250 ms are over.
    showActionSnackBar(&window, QStringLiteral("Reveal in Finder"),
                       QStringLiteral("Saved to downloads: b.txt"), [&] { ++revealed; });
    EXPECT_TRUE(first->isLeaving());
    EXPECT_EQ(currentActionSnackBar(), first.data());
    // After the 250 ms exit and the deferred deletes, the waiting bar becomes current.
    clock.advance(250);
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    ActionSnackBar* second = currentActionSnackBar();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->message(), QStringLiteral("Saved to downloads: b.txt"));

    // The action hides the bar first, then runs.
    QTest::mouseClick(second->findChild<QPushButton*>(QStringLiteral("snackBarAction")), Qt::LeftButton);
    EXPECT_EQ(revealed, 1);
    EXPECT_TRUE(second->isLeaving());
}

TEST_F(ToastTest, AnActionBarStaysUntilReplacedAPlainOneLeavesAfterItsTime) {
    // Three calls in quick succession: the first sinks out, only the newest follows it.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        showActionSnackBar(&window, QStringLiteral("Reveal in Finder"),
                           QStringLiteral("Saved to downloads: ") + QString::fromLatin1(name), [] {});
    }
    clock.advance(250);
    flushDeletes();
    const QList<ActionSnackBar*> shown = window.findChildren<ActionSnackBar*>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->message(), QStringLiteral("Saved to downloads: c.txt"));
    EXPECT_EQ(currentActionSnackBar(), shown.first());

    // The action bar does not go away by itself, however long it stands.
    QPointer<ActionSnackBar> last = shown.first();
    // A full minute passes and the action bar is neither leaving nor deleted.
    clock.advance(60'000);
    flushDeletes();
    ASSERT_FALSE(last.isNull());
    EXPECT_FALSE(last->isLeaving());
    EXPECT_EQ(currentActionSnackBar(), last.data());

    // A plain bar that arrives meanwhile replaces it the same way, then leaves after its own time.
    showSnackBar(&window, QStringLiteral("second"));
    showSnackBar(&window, QStringLiteral("third"));
    EXPECT_TRUE(last->isLeaving());
    clock.advance(250);
    flushDeletes();
    EXPECT_TRUE(last.isNull());
    const QList<ActionSnackBar*> after = window.findChildren<ActionSnackBar*>();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first()->message(), QStringLiteral("third"));

    // Plain bars leave after the time they were given: 4 s unless told, 1 s for a copy's confirmation.
    struct Case {
        std::optional<int> duration;
        int stays;
    };
    // No duration given must mean 4000 ms; the 1000 ms case passes its duration explicitly.
    for (const Case& c : {Case{std::nullopt, 4000}, Case{1000, 1000}}) {
        if (c.duration) {
            showSnackBar(&window, QStringLiteral("copied"), *c.duration);
        } else {
            showSnackBar(&window, QStringLiteral("copied"));
        }
        // The bar from before may still stand; the new one only becomes current after that bar's
        // 250 ms exit.
        if (currentActionSnackBar() != nullptr && currentActionSnackBar()->isLeaving()) {
            clock.advance(250);  // the bar before leaves first
            flushDeletes();
        }
        QPointer<ActionSnackBar> plain = currentActionSnackBar();
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->message(), QStringLiteral("copied"));
        // At c.stays - 1 ms the bar still stands, one more ms starts its exit, and 250 ms after
        // that it is deleted.
        clock.advance(c.stays - 1);
        EXPECT_FALSE(plain->isLeaving()) << c.stays;
        clock.advance(1);
        EXPECT_TRUE(plain->isLeaving()) << c.stays;
        clock.advance(250);
        flushDeletes();
        EXPECT_TRUE(plain.isNull()) << c.stays;
    }
}

}  // namespace
