#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <functional>

#include "theme/theme_tokens.h"

class QPainter;

// The pictures of the chat's selection bar, forward page and burn button, drawn as vector shapes in a
// 24 × 24 grid scaled to the box.
enum class ActionIcon { Forward, Bin, Close, Fire, FireOutline, Check };

namespace ActionIcons {
void paint(QPainter& painter, ActionIcon icon, const QRectF& box, const QColor& color);
}

// A borderless button of one icon with an optional text after it (the text button with an icon) and
// an optional small caption under the icon (the burn button's seconds). Colours come from the theme
// through the pickers; a disabled button fades its colour.
class ActionButton : public QAbstractButton {
    Q_OBJECT

public:
    using ColorPick = std::function<QColor(const ThemeTokens&)>;

    ActionButton(ActionIcon icon, int iconSize, ColorPick color, QWidget* parent = nullptr);

    void setIcon(ActionIcon icon);
    ActionIcon actionIcon() const { return _icon; }
    void setColor(ColorPick color);
    // A line under the icon in a tiny bold face; empty: none.
    void setCaption(const QString& caption);
    QString caption() const { return _caption; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ActionIcon _icon;
    int _iconSize;
    ColorPick _color;
    QString _caption;
};
