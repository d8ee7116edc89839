#pragma once

#include <QAbstractButton>
#include <optional>

#include "widgets/polls/poll_glyphs.h"

// A round, borderless button with one poll glyph; primary-coloured unless given a colour.
class PollIconButton : public QAbstractButton {
    Q_OBJECT

public:
    PollIconButton(PollGlyph glyph, int glyphSize, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PollGlyph _glyph;
    int _glyphSize;
    std::optional<QColor> _color;
};

// A box that draws a rounded outline in the theme's outline colour around what it holds; the
// primary colour while something inside has the focus.
class OutlinedBox : public QWidget {
    Q_OBJECT

public:
    explicit OutlinedBox(QWidget* parent = nullptr, qreal radius = 8);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    qreal _radius;
};
