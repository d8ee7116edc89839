#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments; exactly one is selected. It is one Tab stop: the arrow keys
// move the keyboard's mark from segment to segment and Space or Return picks the marked one, so a
// choice that applies at once (a theme) is not applied for every segment passed on the way.
class SegmentedChoice : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedChoice(const QStringList& labels, QWidget* parent = nullptr);

    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    int count() const { return static_cast<int>(_labels.size()); }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    // The segment the keyboard's mark is on while the control has the focus.
    int markedIndex() const { return _marked; }

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QStringList _labels;
    int _current = 0;
    int _marked = 0;
};
