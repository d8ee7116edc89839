/*
 * Builds the settings list widgets: a card that stacks rows and paints its background and
 * dividers, clickable rows that paint a tinted glyph tile, texts and a chevron or a trailing
 * widget, a row driven by an on/off switch, and a round button showing only a glyph. Glyphs arrive
 * as RowGlyph painters, so rows draw whatever glyph set they are given into the boxes they
 * compute. The card draws dividers only between rows added through addRow and reads their geometry
 * at paint time, so dividers follow the layout's current placement. SwitchRow keeps its own value
 * and active flag and pushes both into the switch and the row's look through restyle.
 */
#include "widgets/settings/settings_rows.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/toggle_switch.h"

namespace {

// Every point is a fraction of the box width, so a square box is expected. The pen grows with the
// box but never drops below 1.2 px: for the rows' 16 px box it is 16 / 12 ≈ 1.33 px.
void paintChevron(QPainter& p, const QRectF& box, const QColor& color) {
    // Saved and restored so the caller's pen and render hints are unchanged afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, std::max<qreal>(1.2, box.width() / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = box.width();
    p.drawPolyline(QList<QPointF>{box.topLeft() + QPointF(s * 0.38, s * 0.22),
                                  box.topLeft() + QPointF(s * 0.66, s * 0.5),
                                  box.topLeft() + QPointF(s * 0.38, s * 0.78)});
    p.restore();
}

}  // namespace

// Zero margins and spacing let rows touch edge to edge, so a divider painted on a row's top edge
// sits exactly between two neighbours.
SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Rows are kept in _rows as well as in the layout because paintEvent walks them in order to place
// dividers; update repaints so the new divider appears.
void SettingsCard::addRow(QWidget* row) {
    _rows.append(row);
    layout()->addWidget(row);
    update();
}

// Each row is hidden at once so the layout stops giving it space before deleteLater frees it on a
// later event-loop pass; the list is emptied so paintEvent no longer reads those rows.
void SettingsCard::clearRows() {
    for (QWidget* row : _rows) {
        row->hide();
        row->deleteLater();
    }
    _rows.clear();
}

void SettingsCard::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.card.color);
    p.drawRoundedRect(rect(), t.card.radius, t.card.radius);
    p.setPen(QPen(t.divider.color, t.divider.thickness));
    // A divider goes on the top edge of every visible row except the first visible one, so hidden
    // rows neither get a line nor leave two lines next to each other.
    bool first = true;
    for (QWidget* row : _rows) {
        if (row->isHidden()) {
            continue;
        }
        if (!first) {
            const qreal y = row->geometry().top();
            // Indents above 16 run the line to the right edge; smaller ones end the same distance
            // from it: the default 56 draws from x 56 to the card's width, an indent of 16 from 16
            // to width − 16.
            p.drawLine(QPointF(_indent, y), QPointF(width() - (_indent > 16 ? 0 : _indent), y));
        }
        first = false;
    }
}

SettingsRow::SettingsRow(RowGlyph glyph, QColor color, const QString& title, const QString& subtitle,
                         QWidget* parent)
    : QAbstractButton(parent), _glyph(std::move(glyph)), _color(color), _title(title), _subtitle(subtitle) {
    setCursor(Qt::PointingHandCursor);
    // The minimum height follows the size hint so the layout cannot squeeze the row below 52 or 60
    // px.
    setMinimumHeight(sizeHint().height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FocusRing::track(this);
}

void SettingsRow::setTexts(const QString& title, const QString& subtitle) {
    _title = title;
    _subtitle = subtitle;
    // Height is derived again because adding or removing the subtitle moves the hint between 52
    // and 60 px; updateGeometry tells the layout.
    setMinimumHeight(sizeHint().height());
    updateGeometry();
    update();
}

void SettingsRow::setGlyph(RowGlyph glyph, QColor color) {
    _glyph = std::move(glyph);
    _color = color;
    update();
}

void SettingsRow::setTileFilled(bool filled) {
    _filled = filled;
    update();
}

void SettingsRow::setMuted(bool muted) {
    _muted = muted;
    update();
}

// The widget is reparented and shown, then resizeEvent runs directly (it ignores its argument) so
// the widget is placed now rather than at the next resize. Its presence also removes the chevron
// and narrows the text in paintEvent.
void SettingsRow::setTrailing(QWidget* trailing) {
    _trailing = trailing;
    trailing->setParent(this);
    trailing->show();
    resizeEvent(nullptr);
}

QSize SettingsRow::sizeHint() const {
    // Width 320 is only a hint; the height is 52 for a title alone and 60 with a subtitle.
    return {320, _subtitle.isEmpty() ? 52 : 60};
}

void SettingsRow::resizeEvent(QResizeEvent*) {
    if (_trailing != nullptr) {
        // A fixed-size glyph has no size hint of its own: its minimum size is its size.
        const QSize s = _trailing->sizeHint().expandedTo(_trailing->minimumSize());
        // Right-aligned 16 px from the edge and centred vertically: a 40 × 24 widget in a 400 × 52
        // row lands at x 344, y 14.
        _trailing->setGeometry(width() - 16 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

void SettingsRow::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.fillRect(rect(), withAlpha(t.onSurface, 0.05));
    }
    // A row without a glyph has no tile and starts its text at the margin.
    const QRectF tile(16, (height() - 32) / 2.0, 32, 32);
    // Muting also replaces the glyph colour, so a muted row's tile and glyph turn to the secondary
    // colour.
    const QColor tint = _muted ? t.onSurfaceVariant : _color;
    if (_glyph.paint) {
        p.setPen(Qt::NoPen);
        // An unfilled tile is the tint at 15 % alpha behind a full-strength glyph.
        p.setBrush(_filled ? tint : withAlpha(tint, 0.15));
        p.drawRoundedRect(tile, 8, 8);
        // The glyph box is the tile inset 7.5 px per side, 17 × 17; on a filled tile the glyph
        // takes the on-primary colour so it stands out from the tint.
        _glyph.paint(p, tile.adjusted(7.5, 7.5, -7.5, -7.5), _filled ? t.onPrimary : tint);
    }
    // 60 is the tile's left 16 plus its width 32 plus a 12 px gap.
    const int textLeft = _glyph.paint ? 60 : 16;
    // Text stops 8 px before a trailing widget, or at width − 40 to clear the chevron painted from
    // width − 32.
    const int right = _trailing != nullptr ? _trailing->geometry().left() - 8 : width() - 40;
    QFont titleFont = t.bodyMedium.font();
    p.setFont(titleFont);
    QColor titleColor = _titleColor.isValid() ? _titleColor : t.onSurface;
    // Muting wins over a custom title colour.
    if (_muted) {
        titleColor = t.onSurfaceVariant;
    }
    p.setPen(titleColor);
    const QFontMetrics fm(titleFont);
    // A lone title is centred in the whole height; with a subtitle the title sits at y 10 and the
    // subtitle 2 px below the title's line height. Both are elided on the right to the same width.
    if (_subtitle.isEmpty()) {
        p.drawText(QRect(textLeft, 0, right - textLeft, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(_title, Qt::ElideRight, right - textLeft));
    } else {
        p.drawText(QRect(textLeft, 10, right - textLeft, fm.height()), Qt::AlignLeft,
                   fm.elidedText(_title, Qt::ElideRight, right - textLeft));
        const QFont subFont = t.labelSmall.font();
        p.setFont(subFont);
        QColor sub = _subtitleColor.isValid() ? _subtitleColor : t.onSurfaceVariant;
        if (_muted) {
            // A muted subtitle is the secondary colour at 60 % alpha, whatever custom colour was
            // set.
            sub = withAlpha(t.onSurfaceVariant, 0.6);
        }
        p.setPen(sub);
        const QFontMetrics sm(subFont);
        p.drawText(QRect(textLeft, 12 + fm.height(), right - textLeft, sm.height()), Qt::AlignLeft,
                   sm.elidedText(_subtitle, Qt::ElideRight, right - textLeft));
    }
    if (_trailing == nullptr) {
        paintChevron(p, QRectF(width() - 32, (height() - 16) / 2.0, 16, 16), t.onSurfaceVariant);
    }
    FocusRing::paint(p, this, 10);
}

SwitchRow::SwitchRow(RowGlyph glyph, QColor color, const QString& title, const QString& subtitle,
                     QWidget* parent)
    : SettingsRow(std::move(glyph), color, title, subtitle, parent), _switch(new ToggleSwitch()) {
    // The switch starts without a parent; setTrailing makes the row its parent.
    _switch->setCheckable(true);
    setTrailing(_switch);
    // The switch itself and the rest of the row flip the same value.
    connect(_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        // The switch's own click is the only place the value changes and switched is emitted.
        _value = checked;
        restyle();
        emit switched(checked);
    });
    // A click elsewhere on the row is forwarded to the switch, so the same path runs once;
    // inactive rows ignore clicks.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_active) {
            _switch->click();
        }
    });
    // Brings the switch, tile and cursor in line with the initial off and active state.
    restyle();
}

void SwitchRow::setOn(bool on) {
    // No signal is emitted here, since switched comes only from the switch's click handler.
    _value = on;
    restyle();
}

bool SwitchRow::isOn() const {
    return _value;
}

void SwitchRow::setActive(bool active) {
    _active = active;
    restyle();
}

void SwitchRow::restyle() {
    // The switch's signals are blocked while its state is set, so programmatic changes do not look
    // like user input. It shows checked only when both active and on: an inactive row whose value
    // is true shows off and muted, and shows on again once reactivated.
    const QSignalBlocker quiet(_switch);
    _switch->setChecked(_active && _value);
    _switch->setEnabled(_active);
    setMuted(!_active);
    setTileFilled(_active && _value);
    setCursor(_active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

SettingsGlyphButton::SettingsGlyphButton(RowGlyph glyph, int glyphSize, QWidget* parent)
    : QAbstractButton(parent), _glyph(std::move(glyph)), _size(glyphSize) {
    setCursor(Qt::PointingHandCursor);
    // Fixed at glyphSize + 12 per side, leaving 6 px around the glyph for the hover circle: a 20
    // px glyph gives a 32 × 32 button.
    setFixedSize(sizeHint());
    FocusRing::track(this);
}

void SettingsGlyphButton::setGlyph(RowGlyph glyph) {
    _glyph = std::move(glyph);
    update();
}

void SettingsGlyphButton::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.onSurface, 0.06));
        p.drawEllipse(rect());
    }
    if (_glyph.paint) {
        const QRectF box((width() - _size) / 2.0, (height() - _size) / 2.0, _size, _size);
        _glyph.paint(p, box, _color.isValid() ? _color : t.onSurfaceVariant);
    }
    // A radius of half the shorter side makes the focus ring a circle matching the hover disc.
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}
