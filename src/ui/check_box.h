#pragma once

#include <functional>

#include "ui/mark_button.h"

struct ThemeTokens;

// A check box: radius 4 (or round), filled primary with a white check when checked, an outline
// otherwise.
class CheckBox : public MarkButton {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

    // A circle in place of the rounded square.
    void setRound(bool round);
    // The fill of the ticked box in a colour of its own (the theme's check-box fill otherwise).
    void setFillColor(std::function<QColor(const ThemeTokens&)> fill);

protected:
    void paintMark(QPainter& painter, const QRectF& box) override;

private:
    bool _round = false;
    std::function<QColor(const ThemeTokens&)> _fill;
};
