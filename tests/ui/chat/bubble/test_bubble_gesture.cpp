/*
 * Checks the BubbleGesture state machine by running tables of pointer, clock and click events
 * through GestureDriver. The driver turns each event into a gesture call and acts on each decision
 * the way a row does. A tap is routed through BubbleTaps::tapAt, and when that routing asks for a
 * double tap the driver arms the wait with awaitSecondTap. A drag is checked with dragStartsAt and
 * then taken with startDrag. Each step other than none becomes a string, and the joined sequence
 * is compared with the case's expected list. Two more tests check the text selection range and the
 * hold and second-tap flags directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "bubble_samples.h"
#include "pages/chat/bubble/bubble_gesture.h"
#include "pages/chat/bubble/bubble_taps.h"

using namespace bubble_samples;
using Step = BubbleGesture::Step;

namespace {

// Serves only as the timestamp of the sample messages built here.
constexpr qint64 kGestureAt = 1'700'000'000'000;
// Passed to move as the drag threshold. By the table, a move of 9 px (kPressNearby) stays a tap
// and a move of exactly 10 px (kPressFar) drags, so reaching the distance is enough.
constexpr int kDragDistance = 10;

// One event as the row (or the selection layer) feeds it in.
struct GestureEvent {
    enum Kind {
        press,
        move,
        release,
        holdRunsOut,       // the hold clock of the press ran out
        secondTapWaitOut,  // the double-tap clock ran out
        doubleClick,
        secondaryClick,
        rebound,     // the list scrolled and showed another message in the row
        chooseAlso,  // the chat's choice gains `id` while the row stays bound
    } kind;
    QPoint at;
    int textIndex = -1;  // for a press: the text position under it, -1 off selectable text
    QString id;
};

// These builders fill the fields an event kind does not read with -1 or empty values. Only a press
// carries a text index, and only chooseAlso carries an id.
GestureEvent pressAt(QPoint at, int textIndex = -1) {
    return {GestureEvent::press, at, textIndex, {}};
}
GestureEvent moveTo(QPoint at) {
    return {GestureEvent::move, at, -1, {}};
}
GestureEvent releaseAt(QPoint at) {
    return {GestureEvent::release, at, -1, {}};
}
GestureEvent just(GestureEvent::Kind kind) {
    return {kind, {}, -1, {}};
}
GestureEvent chooseAlso(const QString& id) {
    return {GestureEvent::chooseAlso, {}, -1, id};
}

// Lies inside the content rectangle (10,10)-(190,90) that GestureDriver lays out, so a press here
// is on the content.
const QPoint kPressOnContent(50, 50);
const QPoint kPressNearby = kPressOnContent + QPoint(kDragDistance - 1, 0);  // not yet a drag
const QPoint kPressFar = kPressOnContent + QPoint(kDragDistance, 0);         // exactly the drag distance
// Against the driver's layout, x 195 is past the content's right edge at 190 but within the
// bubble's 200, and y 95 is past 90 but within 100.
const QPoint kPressOnPadding(195, 95);  // inside the bubble, off its content

// Builds an image message from kPeer whose asset status is "done" and whose file id is "f-" plus
// `id`. A positive burnTtl adds burn_ttl to the content. The driver also uses it to build each
// chosen message.
Message gestureImage(const QString& id, int burnTtl = 0) {
    Message m = message("image", burnTtl > 0 ? QJsonObject{{"burn_ttl", burnTtl}} : QJsonObject{}, kGestureAt,
                        kPeer, id);
    m.assetStatus = QStringLiteral("done");
    m.assetFileId = QStringLiteral("f-") + id;
    return m;
}

struct GestureCase {
    const char* name;
    BubbleGesture::Mode mode;
    Message message;
    // The chosen messages at binding (by client message id); nothing: the chat is not choosing.
    std::optional<QStringList> chosen;
    QList<GestureEvent> events;
    // Every step that is not Step::none, as the row carries it out: "tap" (routed, and when the tap
    // routing waits for a second tap the wait starts), "drag [ids]" when the content leaves with those
    // chosen messages ("drag" alone outside choosing), and the other steps by name.
    QStringList expected;
};

// gtest calls this to print a parameter, so failures show the case name instead of the struct's
// bytes.
void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

// Yields the strings the expected lists use. "?" is reached only for a value outside the enum.
const char* stepName(Step step) {
    switch (step) {
        case Step::none:
            return "none";
        case Step::pass:
            return "pass";
        case Step::tap:
            return "tap";
        case Step::singleTap:
            return "singleTap";
        case Step::longPress:
            return "longPress";
        case Step::openText:
            return "openText";
        case Step::selectText:
            return "selectText";
        case Step::textSelected:
            return "textSelected";
        case Step::drag:
            return "drag";
        case Step::toggle:
            return "toggle";
    }
    return "?";
}

// Drives a gesture the way the bubble and the selection layer do: the real tap routing and the real
// drag rule on a row laid out by hand (the bubble with its content inside), a monospaced line of text
// ten pixels a character.
class GestureDriver {
public:
    // Lays out a 200x100 bubble at the origin with its content inset by 10 px on every side. When
    // the case is choosing, the bound provider returns _chosen at each call, so later chooseAlso
    // events are seen by a drag. Otherwise bind gets an empty provider, and startDrag then yields
    // no list.
    explicit GestureDriver(const GestureCase& c) : _case(c), _gesture(c.mode) {
        _geometry.kind = BubbleRules::kindOf(c.message);
        _geometry.bubble = QRect(0, 0, 200, 100);
        _geometry.content = QRect(10, 10, 180, 80);
        if (c.chosen) {
            for (const QString& id : *c.chosen) {
                _chosen.append(gestureImage(id));
            }
            _gesture.bind([this] { return _chosen; });
        } else {
            _gesture.bind({});
        }
    }

    // Feeds the events in order and keeps only non-empty results. A press, a rebound and a
    // chooseAlso never add a step, because they return nothing here.
    QStringList run() {
        QStringList steps;
        for (const GestureEvent& e : _case.events) {
            const QString step = feed(e);
            if (!step.isEmpty()) {
                steps.append(step);
            }
        }
        return steps;
    }

    const BubbleGesture& gesture() const { return _gesture; }

private:
    // For a move, the column function maps x to x/10, matching the ten-pixel characters; for
    // example x 59 gives column 5 and x 30 gives column 3.
    QString feed(const GestureEvent& e) {
        switch (e.kind) {
            case GestureEvent::press:
                _gesture.press(e.at, e.textIndex);
                return {};
            case GestureEvent::move:
                return carryOut(
                    _gesture.move(e.at, kDragDistance, [](const QPoint& p) { return p.x() / 10; }));
            case GestureEvent::release:
                return carryOut(_gesture.release(e.at));
            case GestureEvent::holdRunsOut:
                return carryOut(_gesture.holdElapsed());
            case GestureEvent::secondTapWaitOut:
                return carryOut(_gesture.secondTapWaitElapsed());
            case GestureEvent::doubleClick:
                return carryOut(_gesture.doubleClick());
            case GestureEvent::secondaryClick:
                return carryOut(_gesture.secondaryClick());
            case GestureEvent::rebound:
                // Rebinds with the same kind of provider the constructor chose, just as the list
                // does when it shows another message in the row. The provider is a std::function
                // built from the lambda, or null outside choosing.
                _gesture.bind(_case.chosen ? std::function([this] { return _chosen; }) : nullptr);
                return {};
            case GestureEvent::chooseAlso:
                // Grows the list the bound provider returns without binding again.
                _chosen.append(gestureImage(e.id));
                return {};
        }
        return {};
    }

    // Turns a decision into its step string and performs the side effects a row would.
    QString carryOut(const BubbleGesture::Decision& d) {
        if (d.step == Step::none) {
            return {};
        }
        // The tap is routed at the decision's point. Only when the routing answers awaitDoubleTap
        // does the gesture learn it must wait, and the later secondTapWaitElapsed and doubleClick
        // events depend on that wait. The step is still reported as "tap".
        if (d.step == Step::tap) {
            const BubbleTaps::Tap tap =
                BubbleTaps::tapAt(_geometry, _case.message, _case.message.parsedContent(), d.at, {});
            if (tap.action == BubbleTaps::Action::awaitDoubleTap) {
                _gesture.awaitSecondTap();
            }
        }
        if (d.step != Step::drag) {
            return QString::fromLatin1(stepName(d.step));
        }
        // A drag the content at the press cannot make is no step: the pointer only hovers.
        if (!BubbleTaps::dragStartsAt(_geometry, _case.message, d.at)) {
            return {};
        }
        // No list comes back when the gesture was bound without a provider; that case prints a
        // bare "drag". Otherwise the carried client message ids are listed, separated by commas.
        const std::optional<QList<Message>> carried = _gesture.startDrag();
        if (!carried) {
            return QStringLiteral("drag");
        }
        QStringList ids;
        for (const Message& m : *carried) {
            ids.append(m.clientMessageId);
        }
        return QStringLiteral("drag [%1]").arg(ids.join(QLatin1Char(',')));
    }

    // Held by reference, so the case must outlive the driver. In the parameterized test it is the
    // one GetParam returns.
    const GestureCase& _case;
    BubbleGesture _gesture;
    BubbleGeometry _geometry;
    // The chosen messages, in the order they were added. The bound provider returns this list.
    QList<Message> _chosen;
};

class BubbleGestureSequences : public ::testing::TestWithParam<GestureCase> {};

using GestureMode = BubbleGesture::Mode;
using GE = GestureEvent;

}  // namespace

// Both sides are joined with " | " and compared as std::string, so a mismatch prints the whole
// step sequence.
TEST_P(BubbleGestureSequences, Table) {
    const GestureCase& c = GetParam();
    GestureDriver driver(c);
    EXPECT_EQ(driver.run().join(" | ").toStdString(), c.expected.join(" | ").toStdString()) << c.name;
}

// A clock or click event listed after the step a case expects checks that the event yields none.
// For example, the first case ends with holdRunsOut yet expects only "tap", so a hold clock that
// runs out after the release adds no step.
INSTANTIATE_TEST_SUITE_P(
    Cases, BubbleGestureSequences,
    ::testing::Values(
        GestureCase{"a quick press and release taps",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), releaseAt(kPressOnContent), just(GE::holdRunsOut)},
                    {"tap"}},
        // A text's tap waits for a possible second one before it counts on its own.
        GestureCase{"a text tap counts once no second tap follows",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnPadding), releaseAt(kPressOnPadding), just(GE::secondTapWaitOut),
                     just(GE::secondTapWaitOut)},
                    {"tap", "singleTap"}},
        GestureCase{"a second tap in time opens the text and its release is no tap",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnPadding), releaseAt(kPressOnPadding), just(GE::doubleClick),
                     releaseAt(kPressOnPadding), just(GE::secondTapWaitOut)},
                    {"tap", "openText"}},
        GestureCase{"a double click with no tap waiting opens nothing",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), releaseAt(kPressOnContent), just(GE::doubleClick),
                     releaseAt(kPressOnContent)},
                    {"tap"}},
        GestureCase{"a press held past the hold time opens the menu and its release is no tap",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnContent, 4), just(GE::holdRunsOut), releaseAt(kPressOnContent),
                     just(GE::holdRunsOut)},
                    {"longPress"}},
        GestureCase{"a small wobble is still a tap",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), moveTo(kPressNearby), releaseAt(kPressNearby)},
                    {"tap"}},
        GestureCase{"a move past the drag distance drags the picture out, and nothing follows",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), moveTo(kPressFar), just(GE::holdRunsOut), releaseAt(kPressFar),
                     just(GE::secondTapWaitOut)},
                    {"drag", "pass"}},
        GestureCase{"a drag while choosing carries the choice",
                    GestureMode::row,
                    gestureImage("c-1"),
                    QStringList{"c-1", "c-2"},
                    {pressAt(kPressOnContent), moveTo(kPressFar)},
                    {"drag [c-1,c-2]"}},
        // The row stays bound while the user goes on choosing: the drag carries the choice it finds.
        GestureCase{"a drag carries messages chosen after the row was bound",
                    GestureMode::row,
                    gestureImage("c-1"),
                    QStringList{"c-1"},
                    {chooseAlso("c-3"), pressAt(kPressOnContent), moveTo(kPressFar)},
                    {"drag [c-1,c-3]"}},
        GestureCase{"a drag where nothing can leave leaves the press a tap and a hold",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnPadding), moveTo(kPressOnPadding - QPoint(kDragDistance, 0)),
                     releaseAt(kPressOnPadding), pressAt(kPressOnPadding),
                     moveTo(kPressOnPadding - QPoint(kDragDistance, 0)), just(GE::holdRunsOut)},
                    {"tap", "longPress"}},
        GestureCase{"a burn picture is never dragged out",
                    GestureMode::row,
                    gestureImage("c-1", 5),
                    {},
                    {pressAt(kPressOnContent), moveTo(kPressFar), releaseAt(kPressFar)},
                    {"tap"}},
        // A press on text selects it instead of dragging, and is no hold and no tap any more.
        GestureCase{"a press on text that moves selects",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnContent, 5), moveTo(kPressNearby), moveTo(kPressFar),
                     moveTo(kPressOnContent + QPoint(30, 0)), just(GE::holdRunsOut), releaseAt(kPressFar)},
                    {"selectText", "selectText", "textSelected"}},
        GestureCase{"the secondary click opens the menu and drops a waiting tap",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnPadding), releaseAt(kPressOnPadding), just(GE::secondaryClick),
                     just(GE::secondTapWaitOut)},
                    {"tap", "longPress"}},
        GestureCase{"the secondary click during a press ends its hold",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), just(GE::secondaryClick), just(GE::holdRunsOut)},
                    {"longPress"}},
        GestureCase{"a press cancelled by scrolling does nothing",
                    GestureMode::row,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), just(GE::rebound), just(GE::holdRunsOut), moveTo(kPressFar),
                     releaseAt(kPressFar)},
                    {"pass"}},
        GestureCase{"a waiting tap cancelled by scrolling does nothing",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnPadding), releaseAt(kPressOnPadding), just(GE::rebound),
                     just(GE::secondTapWaitOut), just(GE::doubleClick)},
                    {"tap"}},
        GestureCase{"a release with no press is not the row's",
                    GestureMode::row,
                    text("x", kGestureAt),
                    {},
                    {releaseAt(kPressOnContent), just(GE::holdRunsOut)},
                    {"pass"}},
        // While choosing, the layer over the rows turns a tap into a toggle and keeps everything else
        // shut; a drag is offered to the row, and once the row takes it the release toggles nothing.
        GestureCase{
            "a tap while choosing toggles",
            GestureMode::choosing,
            text("x", kGestureAt),
            {},
            {pressAt(kPressOnContent, 3), just(GE::holdRunsOut), moveTo(kPressFar), releaseAt(kPressFar)},
            {"toggle"}},
        GestureCase{"while choosing no hold, double click or secondary click",
                    GestureMode::choosing,
                    text("x", kGestureAt),
                    {},
                    {pressAt(kPressOnContent), just(GE::holdRunsOut), just(GE::secondaryClick),
                     releaseAt(kPressOnContent), just(GE::doubleClick), releaseAt(kPressOnContent)},
                    {"toggle", "pass"}},
        GestureCase{"a drag while choosing toggles nothing",
                    GestureMode::choosing,
                    gestureImage("c-1"),
                    {},
                    {pressAt(kPressOnContent), moveTo(kPressFar), releaseAt(kPressFar)},
                    {"drag", "pass"}}),
    [](const auto& info) {
        // gtest test names allow only letters, digits and underscores, so every other character
        // becomes '_'; "a quick press" becomes "a_quick_press". The cast to unsigned char keeps
        // isalnum defined for bytes above 127.
        std::string n = info.param.name;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

// The press is at x 80 on text index 8, and the move back to x 30 lands on column 3. That move is
// 50 px, well past the drag distance, and the range comes out as 3 to 8, low end first.
TEST(BubbleGesture, TheTextSelectionFollowsThePointerAndSurvivesItsRelease) {
    BubbleGesture gesture;
    gesture.bind({});
    const auto column = [](const QPoint& p) { return p.x() / 10; };
    // Before any move, the press alone holds no selection.
    gesture.press(QPoint(80, 5), 8);
    EXPECT_FALSE(gesture.hasTextSelection());
    gesture.move(QPoint(30, 5), kDragDistance, column);  // dragged back over five characters
    EXPECT_EQ(gesture.selectionFrom(), 3);
    EXPECT_EQ(gesture.selectionTo(), 8);
    EXPECT_EQ(gesture.release(QPoint(30, 5)).step, Step::textSelected);
    EXPECT_TRUE(gesture.hasTextSelection()) << "the selection stays for copying";
    // A tap elsewhere on the text drops it.
    gesture.press(QPoint(10, 5), 1);
    EXPECT_EQ(gesture.release(QPoint(10, 5)).step, Step::tap);
    EXPECT_FALSE(gesture.hasTextSelection());
    gesture.selectAllText(12);
    EXPECT_EQ(gesture.selectionFrom(), 0);
    EXPECT_EQ(gesture.selectionTo(), 12);
    // clearTextSelection reports whether there was a selection to drop, so a second call returns
    // false.
    EXPECT_TRUE(gesture.clearTextSelection());
    EXPECT_FALSE(gesture.clearTextSelection()) << "nothing left to drop";
    gesture.selectAllText(4);
    gesture.bind({});
    EXPECT_FALSE(gesture.hasTextSelection()) << "a re-bound row forgets the selection";
}

// holdArmed is set only between a press and its end, and secondTapAwaited is set only by
// awaitSecondTap.
TEST(BubbleGesture, TheClocksMeanSomethingOnlyWhileTheirGestureLasts) {
    BubbleGesture gesture;
    gesture.bind({});
    EXPECT_FALSE(gesture.holdArmed());
    gesture.press(kPressOnContent);
    EXPECT_TRUE(gesture.holdArmed());
    gesture.release(kPressOnContent);
    EXPECT_FALSE(gesture.holdArmed()) << "the row may stop its hold clock";
    gesture.awaitSecondTap();
    EXPECT_TRUE(gesture.secondTapAwaited());
    gesture.press(kPressOnContent);
    EXPECT_TRUE(gesture.secondTapAwaited()) << "a press alone does not end the wait for a second tap";
    // The gesture was bound without a provider, so startDrag returns no list. Even so, it clears
    // both the hold and the wait for a second tap.
    EXPECT_EQ(gesture.startDrag(), std::nullopt);
    EXPECT_FALSE(gesture.holdArmed());
    EXPECT_FALSE(gesture.secondTapAwaited()) << "a drag ends both waits";
}
