#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// The on/off switch: a white thumb on a track that is primary when on. Checkable; `toggled` reports.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);

    qreal _position = 0;  // 0 off .. 1 on
    QVariantAnimation* _anim;
};
