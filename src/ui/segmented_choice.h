#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments; exactly one is selected.
class SegmentedChoice : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedChoice(const QStringList& labels, QWidget* parent = nullptr);

    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    int count() const { return static_cast<int>(_labels.size()); }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList _labels;
    int _current = 0;
};
