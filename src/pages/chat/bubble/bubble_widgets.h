#pragma once

#include <QWidget>
#include <functional>

#include "pages/chat/bubble/bubble_paint.h"

struct ThemeTokens;

// A small painted picture in a theme colour.
class GlyphView : public QWidget {
    Q_OBJECT

public:
    GlyphView(BubbleGlyph glyph, int size, std::function<QColor(const ThemeTokens&)> color,
              QWidget* parent = nullptr);

    BubbleGlyph glyph() const { return _glyph; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BubbleGlyph _glyph;
    std::function<QColor(const ThemeTokens&)> _color;
};

// A flat button showing one glyph: a click, Enter or Space calls `onPress`.
class GlyphButton : public QWidget {
    Q_OBJECT

public:
    GlyphButton(BubbleGlyph glyph, int size, std::function<void()> onPress, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    BubbleGlyph _glyph;
    std::function<void()> _onPress;
};

// The video's length and size over its view (the view is a child of its own and would hide what the
// bubble paints under it). Takes no mouse events.
class VideoInfoStrip : public QWidget {
    Q_OBJECT

public:
    explicit VideoInfoStrip(QWidget* parent = nullptr);
    void setVideo(const VideoContent& video);
    const VideoContent& video() const { return _video; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoContent _video;
};
