#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/icons.h"

class QVariantAnimation;

// A short-lived message at the top of a window: slides down and fades in over 400 ms, stays 3 s, then
// slides up and fades out and calls its dismiss callback. A tap dismisses it early the same way; an
// upward fling calls the callback at once. It keeps the light or dark look it was made with.
class TopCapsule : public QWidget {
    Q_OBJECT

public:
    TopCapsule(const QString& message, Icon icon, const QColor& color, bool dark,
               std::function<void(TopCapsule*)> onDismiss, QWidget* host);

    static constexpr int kSideMargin = 48;
    static constexpr int kTopMargin = 10;
    static constexpr int kMaxLines = 3;

    QString message() const { return _message; }
    QColor color() const { return _color; }
    Icon icon() const { return _icon; }
    bool isDark() const { return _dark; }
    bool isDismissing() const { return _dismissing; }
    // The lines drawn: at most three, the last elided when the text is longer.
    QStringList shownLines() const;
    // Fill and border as drawn (the kind's colour at the look's opacity).
    QColor fillColor() const;
    QColor borderColor() const;

    // The animated exit; nothing when already leaving.
    void dismiss();
    // Places the capsule in its host (after the host's size changed).
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList layoutLines(int width) const;
    int heightForTextWidth(int width) const;
    void animateTo(qreal end);
    void captureBackdrop();

    QString _message;
    Icon _icon;
    QColor _color;
    bool _dark;
    QColor _fill, _border, _shadow, _onStatus;
    std::function<void(TopCapsule*)> _onDismiss;
    QPointer<QWidget> _host;
    QVariantAnimation* _anim;
    qreal _progress = 0;
    bool _dismissing = false;
    QImage _backdrop;
    // Vertical drag tracking for the fling.
    std::optional<QPointF> _pressAt;
    bool _dragging = false;
    QPointF _lastPos;
    qint64 _lastTime = 0;
    qreal _velocityY = 0;
    QElapsedTimer _dragClock;
};
