#pragma once

#include "ui/mark_button.h"

// A radio button: exclusive within its parent; a primary ring with a dot when selected.
class RadioButton : public MarkButton {
    Q_OBJECT

public:
    explicit RadioButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintMark(QPainter& painter, const QRectF& box) override;
};
