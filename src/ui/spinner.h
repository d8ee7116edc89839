#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QVariantAnimation;

// A progress ring: spinning while the progress is unknown, otherwise a partial ring.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int diameter = 24, qreal stroke = 2.5, QWidget* parent = nullptr);

    // A fraction between 0 and 1, or nothing for an indeterminate ring.
    void setProgress(std::optional<qreal> progress);
    std::optional<qreal> progress() const { return _progress; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    qreal _stroke;
    std::optional<qreal> _progress;
    std::optional<QColor> _color;
    qreal _angle = 0;
    QVariantAnimation* _spin;
};
