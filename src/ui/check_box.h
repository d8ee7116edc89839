#pragma once

#include "ui/mark_button.h"

// A check box: radius 4 (or round), filled primary with a white check when checked, an outline
// otherwise.
class CheckBox : public MarkButton {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

    // A circle in place of the rounded square.
    void setRound(bool round);

protected:
    void paintMark(QPainter& painter, const QRectF& box) override;

private:
    bool _round = false;
};
