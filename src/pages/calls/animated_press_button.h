#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "pages/calls/call_glyphs.h"

class QVariantAnimation;

// The round button of the call screen: a disc of its colour with a white icon of half its size. A
// press shrinks it to 0.85 over 100 ms; the release grows it back and then runs the action; a press
// that leaves the button grows it back without running it.
class AnimatedPressButton : public QWidget {
    Q_OBJECT
public:
    AnimatedPressButton(int size, QWidget* parent = nullptr);

    void setLook(CallGlyph glyph, QColor disc, QColor icon);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    // A pulse on top of the press (the accept button's 1.0 to 1.2 breathing).
    void setPulse(qreal scale);
    qreal scale() const { return _scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animateTo(qreal scale);

    int _size;
    CallGlyph _glyph = CallGlyph::Phone;
    QColor _disc;
    QColor _icon;
    qreal _scale = 1.0;
    qreal _pulse = 1.0;
    QVariantAnimation* _ctrl;
    std::function<void()> _onTap;
};
