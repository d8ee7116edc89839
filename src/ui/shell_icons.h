#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Icons of the shell's screens that the toolkit's set lacks, drawn as vector shapes in a 24 × 24 grid
// scaled to the box, so they follow any colour and size.
enum class ShellIcon {
    ChatBubble,
    Contacts,
    Person,
    PersonAdd,
    GroupAdd,
    Search,
    SearchOff,
    Lock,
    Pin,
    PinOutline,
    Bell,
    BellOff,
    Delete,
    Edit,
    Campaign,
    OpenInNew,
    Cloud,
    CloudDone,
    CloudOff,
    Help,
};

class ShellIcons {
public:
    static void paint(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color);
};
