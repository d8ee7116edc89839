#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// Glyphs of the settings screens, drawn as shapes so they take any colour and size.
enum class SettingsGlyph {
    QrCode,
    Palette,
    Bell,
    Globe,
    Info,
    Update,
    UpdateFilled,
    Help,
    Sun,
    Moon,
    AutoBrightness,
    Link,
    Columns,
    Speaker,
    Vibration,
    Eye,
    Phone,
    Ringing,
    Person,
    Group,
    Mail,
    Document,
    Privacy,
    Server,
    Storage,
    NoAccount,
    PaperClip,
    Send,
    DoubleCheck,
    EyeOff,
    Folder,
    Compress,
    Browser,
    Copy,
    Key,
    Lock,
    Shield,
    Check,
    CheckCircle,
    Circle,
    OpenInNew,
    ExpandMore,
    Chevron,
};

void paintGlyph(QPainter& painter, SettingsGlyph glyph, const QRectF& box, const QColor& color);

// A glyph in a fixed square, in one colour.
class SettingsGlyphView : public QWidget {
public:
    SettingsGlyphView(SettingsGlyph glyph, int size, QColor color, QWidget* parent = nullptr);
    void setGlyph(SettingsGlyph glyph, QColor color);
    // Rows place their trailing widget by its size hint.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsGlyph _glyph;
    QColor _color;
};
