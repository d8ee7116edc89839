#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include "widgets/settings/settings_rows.h"

// Glyphs of the security screens, drawn as shapes so they take any colour and size.
enum class SecurityGlyph {
    Lock,
    OpenLock,
    Fingerprint,
    Backspace,
    Key,
    Shield,
    Backup,
    Block,
    Delete,
    Timer,
    Warning,
    Edit,
    Pin,
    Check,
    Eye,
    EyeOff,
    Copy,
    Archive,
    Chevron,
    Restart,
    LockReset,
    Help
};

class SecurityGlyphs {
public:
    static void paint(QPainter& painter, SecurityGlyph glyph, const QRectF& box, const QColor& color);
    // The glyph as a button's or a field's icon, sharp on screens of any pixel ratio.
    static QIcon icon(SecurityGlyph glyph, int size, const QColor& color);
};

// Lets the shared settings rows draw these glyphs.
inline void paintGlyph(QPainter& painter, SecurityGlyph glyph, const QRectF& box, const QColor& color) {
    SecurityGlyphs::paint(painter, glyph, box, color);
}

// A glyph in a fixed square, in one colour.
class SecurityGlyphView : public QWidget {
public:
    SecurityGlyphView(SecurityGlyph glyph, int size, QColor color, QWidget* parent = nullptr);
    void setGlyph(SecurityGlyph glyph, QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SecurityGlyph _glyph;
    QColor _color;
};

// The six PIN dots: the typed ones filled, shifted sideways by the shake.
class PinDots : public QWidget {
public:
    explicit PinDots(QWidget* parent = nullptr);
    void setFilled(int filled);
    void setShift(qreal dx);
    int filled() const { return _filled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _filled = 0;
    qreal _dx = 0;
};

// A round key of the PIN pad: a digit, or the backspace glyph when `digit` is -1.
class PadKey : public QAbstractButton {
public:
    PadKey(int digit, QWidget* parent = nullptr);
    int digit() const { return _digit; }
    QSize sizeHint() const override { return {72, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _digit;
};

// A section title: its text in capitals in the small label style.
QWidget* sectionTitle(const QString& text, QWidget* parent = nullptr);
