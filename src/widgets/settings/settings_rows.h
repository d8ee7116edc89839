#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <concepts>
#include <functional>

class QPainter;
class ToggleSwitch;

// How a row draws its glyph: into the box, in the colour. Any glyph set with a free
// `paintGlyph(QPainter&, Glyph, const QRectF&, const QColor&)` converts to it, so each area keeps
// its own glyphs and shares the rows.
struct RowGlyph {
    using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    Painter paint;

    RowGlyph() = default;
    explicit RowGlyph(Painter painter) : paint(std::move(painter)) {}
    template <typename Glyph>
    requires requires(QPainter& p, Glyph g, const QRectF& r, const QColor& c) { paintGlyph(p, g, r, c); }
    RowGlyph(Glyph glyph)  // NOLINT(google-explicit-constructor): rows are built from glyph names
        : paint([glyph](QPainter& p, const QRectF& r, const QColor& c) { paintGlyph(p, glyph, r, c); }) {}
};

// A card of rows on the theme's surface with thin dividers, as the settings lists draw them.
class SettingsCard : public QWidget {
public:
    explicit SettingsCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void clearRows();
    // Where the dividers start, from the card's left edge.
    void setDividerIndent(int indent) { _indent = indent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QWidget*> _rows;
    int _indent = 56;
};

// One row: a tinted 32 × 32 tile with a glyph, a title, an optional subtitle and a chevron or a widget
// at the end. Clicking it runs its action. Title and subtitle are properties, so a change of language
// replaces them like a label's text.
class SettingsRow : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle)

public:
    SettingsRow(RowGlyph glyph, QColor color, const QString& title, const QString& subtitle,
                QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    void setTitle(const QString& title) { setTexts(title, _subtitle); }
    void setSubtitle(const QString& subtitle) { setTexts(_title, subtitle); }
    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    void setTrailing(QWidget* trailing);  // replaces the chevron
    void setTitleColor(QColor color) {
        _titleColor = color;
        update();
    }
    // The subtitle's own colour (invalid: the secondary text colour).
    void setSubtitleColor(QColor color) {
        _subtitleColor = color;
        update();
    }
    void setGlyph(RowGlyph glyph, QColor color);
    QColor glyphColor() const { return _color; }
    QColor subtitleColor() const { return _subtitleColor; }
    // Filled: the tile in the glyph's colour with the glyph in the colour on it (a chosen row).
    void setTileFilled(bool filled);
    // Muted: title and subtitle in the secondary text colour, the subtitle fainter (a row that
    // another setting switches off).
    void setMuted(bool muted);
    bool isMuted() const { return _muted; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RowGlyph _glyph;
    QColor _color;
    QColor _titleColor;
    QColor _subtitleColor;
    QString _title;
    QString _subtitle;
    QWidget* _trailing = nullptr;
    bool _filled = false;
    bool _muted = false;
};

// A row whose end is an on/off switch; a click anywhere on the row flips it. The glyph's tile is
// filled while the row is enabled and on.
class SwitchRow : public SettingsRow {
    Q_OBJECT

public:
    SwitchRow(RowGlyph glyph, QColor color, const QString& title, const QString& subtitle,
              QWidget* parent = nullptr);
    ToggleSwitch* toggle() const { return _switch; }
    // Shows `on` without reporting a change.
    void setOn(bool on);
    bool isOn() const;
    // Disabled rows are muted and their switch shows off, whatever the value they keep.
    void setActive(bool active);

signals:
    void switched(bool on);

private:
    void restyle();

    ToggleSwitch* _switch;
    bool _value = false;
    bool _active = true;
};

// A borderless button showing one glyph (a copy or an eye icon); the secondary text colour unless
// given one.
class SettingsGlyphButton : public QAbstractButton {
public:
    SettingsGlyphButton(RowGlyph glyph, int glyphSize, QWidget* parent = nullptr);
    void setGlyph(RowGlyph glyph);
    void setColor(QColor color) {
        _color = color;
        update();
    }
    QSize sizeHint() const override { return {_size + 12, _size + 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RowGlyph _glyph;
    int _size;
    QColor _color;
};
