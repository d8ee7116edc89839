#pragma once

#include <QWidget>

// An unread counter: a red pill with the count, "99+" above 99, hidden at 0.
class Badge : public QWidget {
    Q_OBJECT

public:
    explicit Badge(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return _count; }
    // The text shown for `count`: empty at 0 or below, "99+" above 99.
    static QString label(int count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count = 0;
};
