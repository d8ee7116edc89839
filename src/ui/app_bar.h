#pragma once

#include <QWidget>

class QHBoxLayout;
class StyledLabel;
class IconButton;

// The bar at the top of a page: an optional back button (it pops the nearest navigator), the title
// (not centred) and actions at the right.
class AppBar : public QWidget {
    Q_OBJECT

public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Shown automatically when the nearest navigator can pop; force it either way.
    void setBackVisible(bool visible);
    void addAction(QWidget* action);

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeTitle();

    QHBoxLayout* _row;
    IconButton* _back;
    StyledLabel* _title;
    bool _backForced = false;
};
