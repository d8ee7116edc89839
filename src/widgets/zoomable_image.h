#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// A picture that can be zoomed (wheel, 0.5 to 5 times) and panned (drag). A single tap is reported
// after the double-tap interval has passed without a second tap; a double tap resets zoom and pan.
//
// A picture that fitted to the width would be far taller than the window (a screenshot of a whole
// page) is a long picture: it is drawn at the full width and scrolled vertically by the wheel and by
// dragging, and Ctrl with the wheel zooms it.
//
// When pageable and not zoomed, a horizontal drag past a fifth of the width, a horizontal wheel notch or one
// horizontal touchpad swipe asks for the next or previous page (`pageRequested`); a shorter drag
// springs back. A picture that arrives after the area was shown empty fades in.
class ZoomableImage : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMinScale = 0.5;
    static constexpr qreal kMaxScale = 5.0;
    // Fitted taller than this many window heights: a long picture.
    static constexpr qreal kLongFactor = 2.88;

    explicit ZoomableImage(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // A broken-picture symbol instead of a picture: white, `size` px, at `opacity` (the gallery's 48 px
    // at 54 % unless told).
    static constexpr int kBrokenSize = 48;
    static constexpr qreal kBrokenOpacity = 0.54;
    void setBroken(bool broken, int size = kBrokenSize, qreal opacity = kBrokenOpacity);
    qreal scale() const { return _scale; }
    QPointF offset() const { return _offset; }
    void setScale(qreal scale);
    void reset();
    // Lets drags and the horizontal wheel ask for other pages (a gallery of several pictures).
    void setPageable(bool pageable) { _pageable = pageable; }

    // Whether the picture is shown as a long picture at the current size.
    bool isLong() const;
    // How far a long picture is scrolled down, in pixels of the area.
    qreal scrollPosition() const { return _scroll; }
    // The opacity the picture is painted with (below 1 while fading in).
    qreal opacity() const { return _opacity; }
    // How far a drag has moved the picture sideways while it may still page.
    qreal swipeOffset() const { return _swipe; }

signals:
    void tapped();
    // +1: the next picture; -1: the previous one.
    void pageRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isZoomed() const;
    qreal fittedHeight() const;
    qreal maxScroll() const;
    void scrollBy(qreal pixels);

    QImage _image;
    bool _broken = false;
    int _brokenSize = kBrokenSize;
    qreal _brokenOpacity = kBrokenOpacity;
    bool _pageable = false;
    qreal _scale = 1.0;
    QPointF _offset;
    qreal _scroll = 0;
    qreal _scrollAtPress = 0;
    qreal _swipe = 0;
    QPointF _pressAt;
    QPointF _offsetAtPress;
    bool _pressed = false;
    bool _dragged = false;
    // The drag moves the page sideways (not zoomed), not the picture inside it.
    bool _swiping = false;
    quint64 _tapGeneration = 0;
    // Horizontal wheel travel not yet turned into a page, and whether this touchpad gesture paged.
    int _wheelX = 0;
    bool _wheelPaged = false;
    qreal _opacity = 1.0;
    bool _paintedEmpty = false;
    QPointer<QVariantAnimation> _fade;
};
