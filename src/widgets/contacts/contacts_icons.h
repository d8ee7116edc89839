#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;
struct ThemeTokens;

// The icons of the contact and profile screens, drawn as strokes so they follow the theme's colours.
enum class ContactsIcon {
    Qr,
    Scan,
    Block,
    Chevron,
    Copy,
    Key,
    Photo,
    Flash,
    Share,
    Refresh,
    CheckCircle,
    RadioEmpty,
    More,
    AddCircle,
    Groups,
    Pending,
    Verified,
    Send,
    Camera,
    RemovePerson,
    PersonAdd,
};

namespace ContactsIcons {
void paint(QPainter& painter, ContactsIcon icon, const QRectF& box, const QColor& color);
}

// A contacts icon at a fixed size in a colour taken from the theme.
class ContactsIconView : public QWidget {
    Q_OBJECT

public:
    using ColorPick = std::function<QColor(const ThemeTokens&)>;
    ContactsIconView(ContactsIcon icon, int size, ColorPick color, QWidget* parent = nullptr);
    void setIcon(ContactsIcon icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContactsIcon _icon;
    ColorPick _color;
};

// A round icon-only button with a contacts icon.
class ContactsIconButton : public QAbstractButton {
    Q_OBJECT

public:
    ContactsIconButton(ContactsIcon icon, int iconSize = 22, QWidget* parent = nullptr);
    void setColorPick(ContactsIconView::ColorPick pick);
    QSize sizeHint() const override { return {_iconSize + 16, _iconSize + 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContactsIcon _icon;
    int _iconSize;
    ContactsIconView::ColorPick _color;
};
