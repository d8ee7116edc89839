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
    // Over full-screen media (a camera's picture): from now on the bar is in the media background with
    // its title and back in the colour on media, whatever the theme.
    void showOverMedia();
    bool overMedia() const { return _onMedia; }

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
    bool _onMedia = false;
};
