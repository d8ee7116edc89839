/*
 * Paints three small bubble widgets through BubblePaint in colours taken from the widget's theme.
 * GlyphView asks its colour function for a colour on every paint. GlyphButton is reachable by Tab
 * and calls its callback on a release inside it or on Enter, Return or Space. VideoInfoStrip
 * stores a video and repaints its info bar whenever a new one is set.
 */
#include "pages/chat/bubble/bubble_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

GlyphView::GlyphView(BubbleGlyph glyph, int size, std::function<QColor(const ThemeTokens&)> color,
                     QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(std::move(color)) {
    // The colour function runs at each paint with Theme::of(this), so the colour is never cached.
    setFixedSize(size, size);
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BubblePaint::glyph(p, _glyph, rect(), _color(Theme::of(this)));
}

GlyphButton::GlyphButton(BubbleGlyph glyph, int size, std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _onPress(std::move(onPress)) {
    // A 4 px margin on each side, which the paint insets again: size 20 gives a 28 by 28 widget
    // with a 20 by 20 glyph, and a round focus ring of radius 14.
    setFixedSize(size + 8, size + 8);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click presses it and leaves the keyboard where the user types.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& t = Theme::of(this);
    BubblePaint::glyph(p, _glyph, QRectF(rect()).adjusted(4, 4, -4, -4), t.onSurfaceVariant);
    FocusRing::paint(p, this, width() / 2.0);
}

void GlyphButton::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release still inside the button presses it, so sliding off before letting go cancels
    // the press.
    if (rect().contains(event->position().toPoint())) {
        _onPress();
    }
}

void GlyphButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        _onPress();
        return;
    }
    // Other keys go to QWidget, which ignores them and leaves them to the parent.
    QWidget::keyPressEvent(event);
}

VideoInfoStrip::VideoInfoStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoInfoStrip"));
    // Clicks pass through to the video view beneath, and no background is filled behind the
    // painted bar.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void VideoInfoStrip::setVideo(const VideoContent& video) {
    _video = video;
    update();
}

void VideoInfoStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BubblePaint::videoInfoBar(p, rect(), _video, Theme::of(this), font());
}
