#pragma once

#include "ui/mark_button.h"

// A check box: radius 4, filled primary with a white check when checked, an outline otherwise.
class CheckBox : public MarkButton {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintMark(QPainter& painter, const QRectF& box) override;
};
