#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <optional>

// The free-hand drawing surface of the drawing board. Every stroke is kept as a record (tool, colour,
// width, points); finished strokes are cached in one layer image so a frame paints the layer and the
// stroke under way only. Undo and redo move whole strokes; clear empties both stacks, so it cannot be
// undone. The eraser clears the layer (it never paints the paper), so exporting puts the layer on white.
class DrawingCanvas : public QWidget {
    Q_OBJECT

public:
    enum class Tool { Pen, Brush, Eraser, Rectangle, Circle, Line };
    struct Stroke {
        Tool tool = Tool::Pen;
        QColor color = Qt::black;
        qreal width = 3;
        QList<QPointF> points;
    };

    explicit DrawingCanvas(QWidget* parent = nullptr);

    void setTool(Tool tool) { _tool = tool; }
    Tool tool() const { return _tool; }
    void setColor(const QColor& color) { _color = color; }
    QColor color() const { return _color; }
    void setStrokeWidth(qreal width) { _width = width; }
    qreal strokeWidth() const { return _width; }

    const QList<Stroke>& strokes() const { return _strokes; }
    bool canUndo() const { return !_strokes.isEmpty(); }
    bool canRedo() const { return !_redo.isEmpty(); }
    void undo();
    void redo();
    void clear();

    // Adds a finished stroke as if drawn (the benches and the tests draw through here).
    void addStroke(Stroke stroke);
    // The stroke under way, as the mouse builds it.
    void beginStroke(const QPointF& at);
    void extendStroke(const QPointF& to);
    void endStroke();

    // The drawing at `ratio` times the logical size on the white paper; a null image when the canvas
    // has no size yet.
    QImage renderOnPaper(qreal ratio = 2) const;

    // Paints `strokes` in order onto `painter` (a transparent layer: the eraser clears it).
    static void paintStrokes(QPainter& painter, const QList<Stroke>& strokes);
    static void paintStroke(QPainter& painter, const Stroke& stroke);

signals:
    void historyChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildLayer();

    Tool _tool = Tool::Pen;
    QColor _color = Qt::black;
    qreal _width = 3;
    QList<Stroke> _strokes;
    QList<Stroke> _redo;
    std::optional<Stroke> _current;
    QImage _layer;
};
