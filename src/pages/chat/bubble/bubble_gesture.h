#pragma once

#include <QList>
#include <QPoint>
#include <algorithm>
#include <functional>
#include <optional>

#include "models/message.h"

// What the pointer's events on one chat row mean, without any widget or clock: the row feeds in its
// presses, moves, releases and the ends of its two waits (the hold and the wait for a second tap), and
// carries out the step each one answers. The row keeps the clocks and answers for its pixels (the
// text position under a point, whether its content can leave the window); this class keeps what was
// pressed, held, waited for and selected, and which messages a drag would carry.
//
// The same rules serve the layer that lies over the rows while messages are chosen (Mode::choosing):
// there a tap toggles the row's message, a move past the drag distance offers the row a drag, and
// nothing else does anything.
class BubbleGesture {
public:
    enum class Mode {
        row,       // the bubble's own gestures
        choosing,  // the selection layer's: taps choose, drags still leave the window
    };

    enum class Step {
        none,          // nothing beyond a repaint; a move only hovers
        pass,          // not this row's gesture: the event goes on to the widget's default
        tap,           // a tap at `at`, for the tap routing (which may wait for a second tap)
        singleTap,     // the wait for a second tap ran out: the tap counts on its own
        longPress,     // held past the hold time, or the secondary click: the menu or multi-select
        openText,      // a second tap came in time: the text opens for selecting
        selectText,    // the text selection follows the pointer
        textSelected,  // a text selection was made: it goes to the selection clipboard
        drag,          // moved past the drag distance from `at`: the content there may be dragged out
        toggle,        // a tap while choosing: the row's message joins or leaves the choice
    };

    struct Decision {
        Step step = Step::none;
        QPoint at;
        bool operator==(const Decision&) const = default;
    };

    explicit BubbleGesture(Mode mode = Mode::row) : _mode(mode) {}

    // Re-binds the row: every gesture in progress and the text selection are forgotten, as when the
    // list shows another message in it while scrolling. `chosen` answers the messages chosen while
    // the chat is choosing (nothing outside it); it is asked when a drag starts, so a choice made after
    // the row was bound travels too.
    void bind(std::function<QList<Message>()> chosen);
    // Forgets every gesture in progress and the text selection; the chosen messages stay as bound.
    void cancel();

    // A primary press at `pos`; `textIndex` is the text position under it when it lands on text that
    // may be selected, else -1. The hold starts: the row runs its hold clock from now.
    void press(const QPoint& pos, int textIndex = -1);
    // The pointer is at `pos`; `textIndexAt` answers the text position under a point (asked only while
    // a text selection follows the pointer).
    Decision move(const QPoint& pos, int dragDistance,
                  const std::function<int(const QPoint&)>& textIndexAt = {});
    Decision release(const QPoint& pos);
    // The hold clock of the last press ran out.
    Decision holdElapsed();
    // The row routed a tap that waits for a possible second one: the row runs its double-tap clock.
    void awaitSecondTap();
    // The double-tap clock ran out.
    Decision secondTapWaitElapsed();
    // A double click (it stands for the second press; its release follows).
    Decision doubleClick();
    // The secondary click or the menu key.
    Decision secondaryClick();
    // A drag out of the window starts from the press (after Step::drag, when the content there can
    // leave, or when the selection layer hands a drag to the row): the press ends without a tap or a
    // hold, and the drag carries what this answers: the chosen messages as they stand now, or nothing
    // outside choosing.
    std::optional<QList<Message>> startDrag();

    bool isPressed() const { return _pressed; }
    QPoint pressPos() const { return _pressPos; }
    // Whether the hold clock, or the double-tap clock, still means something; the row may stop it.
    bool holdArmed() const { return _holdArmed; }
    bool secondTapAwaited() const { return _tapPending; }

    // The selected part of the text as [from, to), empty when from == to.
    int selectionFrom() const { return std::min(_selAnchor, _selCursor); }
    int selectionTo() const { return std::max(_selAnchor, _selCursor); }
    bool hasTextSelection() const { return _selAnchor >= 0 && _selCursor >= 0 && _selAnchor != _selCursor; }
    void selectAllText(int length);
    // Drops the text selection; false when there was none to drop.
    bool clearTextSelection();

private:
    Mode _mode;
    std::function<QList<Message>()> _chosen;
    QPoint _pressPos;
    bool _pressed = false;
    bool _held = false;
    bool _selecting = false;
    bool _holdArmed = false;
    bool _tapPending = false;
    int _selAnchor = -1;
    int _selCursor = -1;
};
