#pragma once

#include <QWidget>

// The application's mark: a rounded tile holding a speech bubble with a padlock, drawn at any size.
class LogoMark : public QWidget {
    Q_OBJECT

public:
    explicit LogoMark(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
