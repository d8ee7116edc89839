#pragma once

#include <QWidget>

class QVariantAnimation;

// The thin bar a chat screen places above its message list while a voice is loaded: play or pause,
// a travelling wave, the remaining time, the speeds, a close control and a seek slider. It takes no
// room while nothing is loaded.
class VoicePlaybackBar : public QWidget {
    Q_OBJECT

public:
    static inline const double kSpeeds[] = {1.0, 1.25, 1.5, 2.0};

    explicit VoicePlaybackBar(QWidget* parent = nullptr);

    // The wave's phase (0..1) and the parts' places, for tests and the gallery.
    double phase() const { return _phase; }
    QRect playControl() const;
    QRect speedChip(int index) const;
    QRect closeControl() const;
    QRect slider() const;
    QString remainingText() const;
    // Drags the slider to `value` (0..1), as the user would.
    void dragSliderTo(double value);

    // "1.0", "1.25", "1.5", "2.0": a speed as a double prints.
    static QString speedLabel(double speed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    double sliderValue() const;

    QVariantAnimation* _wave = nullptr;
    double _phase = 0;
    bool _dragging = false;
};
