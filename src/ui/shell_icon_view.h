#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "theme/theme_tokens.h"
#include "ui/shell_icons.h"

// One shell icon as a widget (a list tile's leading icon, a title's mark); its colour is picked from
// the theme when it paints, so it follows a change of theme.
class ShellIconView : public QWidget {
    Q_OBJECT

public:
    using ColorPick = std::function<QColor(const ThemeTokens&)>;

    ShellIconView(ShellIcon icon, int size, ColorPick color, QWidget* parent = nullptr);

    // The icon drawn into a pixmap for places that take a QIcon (menus, push buttons).
    static QPixmap pixmap(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellIcon _icon;
    ColorPick _color;
};
