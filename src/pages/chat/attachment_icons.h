#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

#include "theme/theme_tokens.h"

class QPainter;

// The line icons of the attachment sheet, the drop overlay and the drawing board, drawn on a 24-unit
// grid scaled into the box.
enum class AttachIcon {
    Photos,
    Video,
    File,
    Poll,
    Contact,
    Brush,
    Cancel,
    Upload,
    Undo,
    Redo,
    Clear,
    Pen,
    Eraser,
    Rectangle,
    Circle,
    Line,
};

class AttachIcons {
public:
    static void paint(QPainter& painter, AttachIcon icon, const QRectF& box, const QColor& color);
};

// One icon in the colour the theme gives it; takes no input.
class AttachIconView : public QWidget {
public:
    using ColorPick = std::function<QColor(const ThemeTokens&)>;
    AttachIconView(AttachIcon icon, int size, ColorPick color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttachIcon _icon;
    ColorPick _color;
};

// A round button with one of these icons; `checked` (when checkable) draws a tinted disc behind it.
class AttachIconButton : public QAbstractButton {
public:
    AttachIconButton(AttachIcon icon, int diameter, int iconSize, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttachIcon _icon;
    int _diameter;
    int _iconSize;
};
