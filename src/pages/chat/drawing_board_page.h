#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <optional>

#include "pages/chat/drawing_canvas.h"

class QAbstractButton;
class QLabel;
class QSlider;
class AttachIconButton;

// A full page to draw on by hand: pen, brush, eraser and three shapes, eight inks and a width from 1
// to 15, undo, redo and clear. Send closes the page with the drawing as PNG bytes (twice the canvas's
// size, on white); leaving it any other way returns nothing and writes nothing.
class DrawingBoardPage : public QWidget {
    Q_OBJECT

public:
    explicit DrawingBoardPage(QWidget* parent = nullptr);

    DrawingCanvas* canvas() const { return _canvas; }
    QAbstractButton* sendButton() const { return _sendButton; }
    QAbstractButton* undoButton() const;
    QAbstractButton* redoButton() const;
    QAbstractButton* clearButton() const;
    QSlider* widthSlider() const { return _slider; }

    // Captures the drawing and pops the page with it; on failure the page stays with its drawing.
    void _send();
    // PNG bytes of the drawing at pixel ratio 2, or none.
    std::optional<QByteArray> _capturePng() const;

    static constexpr qreal kExportRatio = 2;

private:
    void refresh();

    DrawingCanvas* _canvas;
    QAbstractButton* _sendButton;
    AttachIconButton* _undo;
    AttachIconButton* _redo;
    AttachIconButton* _clear;
    QList<QAbstractButton*> _swatches;
    QList<AttachIconButton*> _tools;
    QSlider* _slider;
    QLabel* _widthLabel;
};
