#pragma once

#include <QList>
#include <QWidget>

#include "ui/shell_icons.h"

// The home screen's three destinations, laid out as a bottom navigation bar or as a navigation rail.
// Each has an icon, an always-shown label and an optional dot badge; the selected one is highlighted.
// Each destination is a Tab stop of its own, in order, with the keyboard's mark; the arrow keys along
// the bar or rail move the mark too, and Space or Return opens the marked destination.
class HomeDestinations : public QWidget {
    Q_OBJECT

public:
    enum class Orientation { BottomBar, Rail };

    struct Destination {
        ShellIcon icon;
        QString label;
    };

    HomeDestinations(Orientation orientation, QList<Destination> destinations, QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const { return _selected; }
    void setBadge(int index, bool shown);
    bool hasBadge(int index) const;
    void setLabels(const QStringList& labels);
    QString label(int index) const { return _destinations.value(index).label; }
    // The area of one destination, for tests that click it.
    QRect itemRect(int index) const;
    // The destination the keyboard's mark is on while the widget has the focus.
    int focusedIndex() const { return _focused; }

    QSize sizeHint() const override;

signals:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int indexAt(const QPoint& pos) const;

    Orientation _orientation;
    QList<Destination> _destinations;
    QList<bool> _badges;
    int _selected = 0;
    int _hover = -1;
    int _focused = 0;
};
