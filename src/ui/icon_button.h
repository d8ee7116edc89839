#pragma once

#include <QAbstractButton>
#include <optional>

#include "ui/icons.h"

// A round, borderless button showing one icon; primary-coloured unless given a colour.
class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit IconButton(Icon icon, int iconSize = 24, QWidget* parent = nullptr);

    void setColor(const QColor& color) {
        _color = color;
        update();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    int _iconSize;
    std::optional<QColor> _color;
};
