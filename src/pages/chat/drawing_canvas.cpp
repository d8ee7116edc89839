/*
 * Keeps every stroke as a record of tool, colour, width and points and paints the finished ones
 * once into a cached transparent layer image, sized to the widget times its device pixel ratio.
 * Each paint event lays down the paper colour, then the layer, then the stroke under way. Mouse
 * press, move and release drive beginStroke, extendStroke and endStroke, and endStroke hands the
 * finished stroke to addStroke. addStroke and redo paint one stroke onto the layer, while undo,
 * clear and resizes rebuild the layer from the whole list. renderOnPaper repaints all strokes at a
 * chosen ratio onto opaque paper for export.
 */
#include "pages/chat/drawing_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"

namespace {

// Brush path through the samples: for points A, B, C, D it starts at A, curves with control B to
// (B+C)/2, curves with control C to (C+D)/2, then runs straight to D. With two points the loop
// never runs and the path is a straight line. The caller has already returned on an empty list, so
// first() is always valid here.
QPainterPath smoothed(const QList<QPointF>& points) {
    QPainterPath path(points.first());
    // A lone sample gets a zero-length segment so the path still has something for the pen to
    // stroke.
    if (points.size() == 1) {
        path.lineTo(points.first());
        return path;
    }
    // Through the midpoints, with each recorded point as the control point: no corners at the samples.
    for (int i = 1; i + 1 < points.size(); ++i) {
        const QPointF mid = (points[i] + points[i + 1]) / 2;
        path.quadTo(points[i], mid);
    }
    path.lineTo(points.last());
    return path;
}

// Box between the first and last point, normalized so a drag up or left still has positive size:
// (50,40) to (10,10) gives x 10, y 10, width 40, height 30. Any points in between are ignored.
QRectF spanned(const QList<QPointF>& points) {
    return QRectF(points.first(), points.last()).normalized();
}

}  // namespace

DrawingCanvas::DrawingCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("drawingCanvas"));
    // The paint event fills its whole rect with paper first, so Qt need not erase the background
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void DrawingCanvas::paintStroke(QPainter& p, const Stroke& s) {
    if (s.points.isEmpty()) {
        return;
    }
    // save/restore keeps this stroke's pen and composition mode from leaking into the next stroke
    // drawn on the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(s.color, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // With Clear composition the pen's shape removes layer pixels instead of adding colour, so
    // whatever lies beneath the layer shows through.
    if (s.tool == Tool::Eraser) {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        pen.setColor(Qt::transparent);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (s.tool) {
        case Tool::Pen:
        case Tool::Eraser:
            // A press and release without movement leaves one sample; it is drawn as a point at
            // the pen's width.
            if (s.points.size() == 1) {
                p.drawPoint(s.points.first());
            } else {
                p.drawPolyline(s.points.constData(), int(s.points.size()));
            }
            break;
        case Tool::Brush:
            p.drawPath(smoothed(s.points));
            break;
        case Tool::Rectangle:
            p.drawRect(spanned(s.points));
            break;
        case Tool::Circle:
            p.drawEllipse(spanned(s.points));
            break;
        case Tool::Line:
            p.drawLine(s.points.first(), s.points.last());
            break;
    }
    p.restore();
}

void DrawingCanvas::paintStrokes(QPainter& p, const QList<Stroke>& strokes) {
    for (const Stroke& s : strokes) {
        paintStroke(p, s);
    }
}

// Full repaint at physical pixels: a 400x300 widget at ratio 2 gets an 800x600 image, and
// setDevicePixelRatio lets stroke coordinates stay logical. The painter is destroyed at the end of
// the function, which finishes the layer.
void DrawingCanvas::rebuildLayer() {
    const qreal dpr = devicePixelRatioF();
    _layer = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _layer.setDevicePixelRatio(dpr);
    _layer.fill(Qt::transparent);
    QPainter p(&_layer);
    paintStrokes(p, _strokes);
}

void DrawingCanvas::addStroke(Stroke stroke) {
    // Empty strokes are dropped; a real one empties the redo stack, since the redone strokes would
    // no longer follow the latest stroke.
    if (stroke.points.isEmpty()) {
        return;
    }
    _strokes.append(std::move(stroke));
    _redo.clear();
    // Only the new stroke is painted, on top of the cached layer; with no layer yet, the next
    // paint event builds it from _strokes.
    if (!_layer.isNull()) {
        QPainter p(&_layer);
        paintStroke(p, _strokes.last());
    }
    update();
    emit historyChanged();
}

void DrawingCanvas::undo() {
    if (_strokes.isEmpty()) {
        return;
    }
    // Painted pixels cannot be taken back off the layer, erasures above all, so the layer is
    // rebuilt from the remaining strokes.
    _redo.append(_strokes.takeLast());
    rebuildLayer();
    update();
    emit historyChanged();
}

void DrawingCanvas::redo() {
    if (_redo.isEmpty()) {
        return;
    }
    _strokes.append(_redo.takeLast());
    // The redone stroke becomes the last in order, so painting it alone on top gives the same
    // layer as a rebuild.
    if (!_layer.isNull()) {
        QPainter p(&_layer);
        paintStroke(p, _strokes.last());
    }
    update();
    emit historyChanged();
}

void DrawingCanvas::clear() {
    _strokes.clear();
    _redo.clear();
    // Dropping the stroke under way means a release after clearing adds nothing.
    _current.reset();
    rebuildLayer();
    update();
    emit historyChanged();
}

void DrawingCanvas::beginStroke(const QPointF& at) {
    // Tool, colour and width are copied at the press, so changing them mid-drag does not affect
    // this stroke.
    _current = Stroke{_tool, _color, _width, {at}};
    update();
}

void DrawingCanvas::extendStroke(const QPointF& to) {
    if (!_current) {
        return;
    }
    const bool shape =
        _current->tool == Tool::Rectangle || _current->tool == Tool::Circle || _current->tool == Tool::Line;
    // Rectangle, circle and line keep exactly two points, the start and the latest pointer
    // position, so a long drag never grows the list.
    if (shape) {
        // A shape needs only where it started and where the pointer is now.
        if (_current->points.size() == 2) {
            _current->points.last() = to;
        } else {
            _current->points.append(to);
        }
    } else if (_current->points.last() != to) {
        _current->points.append(to);
    }
    update();
}

void DrawingCanvas::endStroke() {
    if (!_current) {
        return;
    }
    // The stroke is moved out and _current cleared before addStroke, so the repaint it triggers
    // does not draw the stroke twice, once as under way.
    Stroke done = std::move(*_current);
    _current.reset();
    addStroke(std::move(done));
}

QImage DrawingCanvas::renderOnPaper(qreal ratio) const {
    // Before first layout or with a non-positive ratio the result is a null image.
    if (width() <= 0 || height() <= 0 || ratio <= 0) {
        return {};
    }
    // 400x300 at ratio 2 gives 800x600 pixels; strokes go onto a transparent layer first so the
    // eraser removes only ink, and that layer is then drawn over opaque paper.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.scale(ratio, ratio);
        paintStrokes(p, _strokes);
    }
    // On paper, not on transparency: a drawing in dark ink stays readable on a dark chat.
    QImage out(pixels, QImage::Format_RGB32);
    out.fill(Theme::of(this).drawing.paper);
    QPainter p(&out);
    p.drawImage(0, 0, layer);
    return out;
}

void DrawingCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).drawing.paper);
    // Rebuilt when missing or when its size no longer matches, for example after moving to a
    // screen with another pixel ratio.
    if (_layer.isNull() || _layer.size() != size() * devicePixelRatioF()) {
        rebuildLayer();
    }
    if (_current && _current->tool == Tool::Eraser) {
        // The eraser under way clears a copy of the layer, so the paper shows through where it went.
        QImage frame = _layer.copy();
        {
            QPainter f(&frame);
            paintStroke(f, *_current);
        }
        p.drawImage(0, 0, frame);
        return;
    }
    p.drawImage(0, 0, _layer);
    if (_current) {
        paintStroke(p, *_current);
    }
}

void DrawingCanvas::resizeEvent(QResizeEvent*) {
    rebuildLayer();
}

void DrawingCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        beginStroke(event->position());
    }
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Move events carry no single button, so the held-buttons mask is tested.
    if (event->buttons() & Qt::LeftButton) {
        extendStroke(event->position());
    }
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The release position is added before committing so the stroke ends exactly where the
        // button came up.
        extendStroke(event->position());
        endStroke();
    }
}
