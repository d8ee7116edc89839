#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <functional>

#include "theme/theme_tokens.h"

class QPainter;

// Icons of the chat screens, drawn as vector shapes in a 24 × 24 grid scaled to the box.
enum class ChatIcon {
    Send,
    Mic,
    Smiley,
    Keyboard,
    AddCircle,
    Hourglass,
    MoreVert,
    People,
    Gear,
    Timelapse,
    ArrowDown,
    Phone,
    Video,
    Info,
    Error,
    Warning,
    ChatOutline,
};

class ChatIcons {
public:
    static void paint(QPainter& painter, ChatIcon icon, const QRectF& box, const QColor& color);
};

// A round button with one chat icon; the colours come from the theme through the pickers.
class ChatIconButton : public QAbstractButton {
    Q_OBJECT

public:
    using ColorPick = std::function<QColor(const ThemeTokens&)>;

    ChatIconButton(ChatIcon icon, int diameter, int iconSize, QWidget* parent = nullptr);

    void setIcon(ChatIcon icon);
    ChatIcon chatIcon() const { return _icon; }
    void setColors(ColorPick foreground, ColorPick background = {});
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatIcon _icon;
    int _diameter;
    int _iconSize;
    ColorPick _fg;
    ColorPick _bg;
};
