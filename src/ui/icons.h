#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The toolkit's icons, drawn as vector shapes so they follow any colour and size.
enum class Icon {
    ErrorOutline,        // outlined circle with an exclamation mark
    InfoOutline,         // outlined circle with an "i"
    CheckCircleOutline,  // outlined circle with a check mark
    WarningRounded,      // rounded triangle with an exclamation mark
    Close,               // ×
    Download,            // arrow onto a tray
    Group,               // two people
    BrokenImage,         // a picture torn in two
    Back,                // chevron pointing left
    Forward,             // chevron pointing right
};

class Icons {
public:
    static void paint(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);
};
