#pragma once

#include <QAbstractButton>

// A checkable control drawn as a small mark followed by its label; CheckBox and RadioButton draw the
// mark.
class MarkButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMarkSize = 20;
    static constexpr int kGap = 10;

    QSize sizeHint() const override;

protected:
    explicit MarkButton(const QString& text, QWidget* parent);

    virtual void paintMark(QPainter& painter, const QRectF& box) = 0;
    void paintEvent(QPaintEvent* event) override;
};
