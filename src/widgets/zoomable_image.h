#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

// A picture that can be zoomed (wheel, 0.5 to 5 times) and panned (drag). A single tap is reported
// after the double-tap interval has passed without a second tap; a double tap resets zoom and pan.
class ZoomableImage : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMinScale = 0.5;
    static constexpr qreal kMaxScale = 5.0;

    explicit ZoomableImage(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // 64 px broken-picture symbol instead of a picture.
    void setBroken(bool broken);
    qreal scale() const { return _scale; }
    QPointF offset() const { return _offset; }
    void setScale(qreal scale);
    void reset();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage _image;
    bool _broken = false;
    qreal _scale = 1.0;
    QPointF _offset;
    QPointF _pressAt;
    QPointF _offsetAtPress;
    bool _pressed = false;
    bool _dragged = false;
    quint64 _tapGeneration = 0;
};
