#include "pages/chat/bubble/bubble_gesture.h"

void BubbleGesture::bind(std::function<QList<Message>()> chosen) {
    _chosen = std::move(chosen);
    cancel();
}

void BubbleGesture::cancel() {
    _pressed = _held = _selecting = false;
    _holdArmed = _tapPending = false;
    _selAnchor = _selCursor = -1;
}

void BubbleGesture::press(const QPoint& pos, int textIndex) {
    _pressed = true;
    _held = false;
    _selecting = false;
    _pressPos = pos;
    // While choosing nothing is held and no text is selected: the press is only a tap or a drag.
    const bool row = _mode == Mode::row;
    _selAnchor = _selCursor = row ? textIndex : -1;
    _holdArmed = row;
}

BubbleGesture::Decision BubbleGesture::move(const QPoint& pos, int dragDistance,
                                            const std::function<int(const QPoint&)>& textIndexAt) {
    if (!_pressed) {
        return {};
    }
    const bool far = (pos - _pressPos).manhattanLength() >= dragDistance;
    if (_selAnchor < 0) {
        // A press off the text drags the content out once it moved far enough.
        return far ? Decision{Step::drag, _pressPos} : Decision{};
    }
    if (_selecting || far) {
        // A press on the text selects it instead, and is no hold any more.
        _selecting = true;
        _holdArmed = false;
        _selCursor = textIndexAt ? textIndexAt(pos) : _selCursor;
        return {Step::selectText, pos};
    }
    return {};
}

BubbleGesture::Decision BubbleGesture::release(const QPoint& pos) {
    if (!_pressed) {
        return {Step::pass, pos};
    }
    _pressed = false;
    _holdArmed = false;
    if (_mode == Mode::choosing) {
        return {Step::toggle, pos};
    }
    if (_selecting) {
        _selecting = false;
        return {Step::textSelected, pos};
    }
    _selAnchor = _selCursor = -1;
    // A held press has opened its menu already: its release is no tap.
    return _held ? Decision{Step::none, pos} : Decision{Step::tap, pos};
}

BubbleGesture::Decision BubbleGesture::holdElapsed() {
    if (!_holdArmed || !_pressed || _selecting) {
        return {};
    }
    _holdArmed = false;
    _held = true;
    return {Step::longPress, _pressPos};
}

void BubbleGesture::awaitSecondTap() {
    _tapPending = true;
}

BubbleGesture::Decision BubbleGesture::secondTapWaitElapsed() {
    if (!_tapPending) {
        return {};
    }
    _tapPending = false;
    return {Step::singleTap, {}};
}

BubbleGesture::Decision BubbleGesture::doubleClick() {
    if (_mode == Mode::choosing) {
        return {};
    }
    Decision decision;
    if (_tapPending) {
        _tapPending = _holdArmed = false;
        decision.step = Step::openText;
    }
    // The release that ends the double click is not a tap of its own.
    _pressed = true;
    _held = true;
    return decision;
}

BubbleGesture::Decision BubbleGesture::secondaryClick() {
    if (_mode == Mode::choosing) {
        return {};
    }
    _tapPending = _holdArmed = false;
    return {Step::longPress, {}};
}

std::optional<QList<Message>> BubbleGesture::startDrag() {
    // The drag takes the rest of the gesture: its release is no tap and no long press.
    _pressed = false;
    _tapPending = _holdArmed = false;
    if (!_chosen) {
        return std::nullopt;
    }
    return _chosen();
}

void BubbleGesture::selectAllText(int length) {
    _selAnchor = 0;
    _selCursor = length;
}

bool BubbleGesture::clearTextSelection() {
    if (_selAnchor < 0) {
        return false;
    }
    _selAnchor = _selCursor = -1;
    return true;
}
