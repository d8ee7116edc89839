/*
 * Builds a row with an optional leading widget in front, a column of title, subtitle and any added
 * text lines that takes the spare width, and an optional trailing widget at the end. The title and
 * subtitle are StyledLabels whose style is picked from the theme, so setDestructive and
 * setTitleColor swap that pick rather than setting a fixed colour. The tile paints its own rounded
 * background and focus ring. While it is tappable, a left click released inside it, or a key
 * FocusRing counts as a press, emits tapped.
 */
#include "ui/list_tile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/styled_label.h"

ListTile::ListTile(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    const ThemeTokens& t = Theme::of(this);
    _row = new QHBoxLayout(this);
    // 8 is added to the theme's vertical padding above and below; a paddingV of 4, for example,
    // gives 12.
    _row->setContentsMargins(t.listTile.paddingH, t.listTile.paddingV + 8, t.listTile.paddingH,
                             t.listTile.paddingV + 8);
    _row->setSpacing(16);
    auto* texts = new QVBoxLayout();
    _texts = texts;
    texts->setSpacing(2);
    _title = new StyledLabel(
        title, [](const ThemeTokens& k) { return k.bodyLarge; }, this);
    _title->setObjectName(QStringLiteral("listTileTitle"));
    _subtitle = new StyledLabel(
        subtitle, [](const ThemeTokens& k) { return k.listTile.subtitle; }, this);
    _subtitle->setObjectName(QStringLiteral("listTileSubtitle"));
    // An empty subtitle is hidden, so it takes neither height nor spacing under the title.
    _subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    // Stretch 1 gives the text column all the width left over, which pushes a trailing widget to
    // the right edge.
    _row->addLayout(texts, 1);
    setMinimumHeight(t.listTile.minHeight);
    setCursor(Qt::PointingHandCursor);
    // Only Tab gives the tile the keyboard; a click does not.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void ListTile::setLeading(QWidget* leading) {
    // The previous leading widget is deleted, not just replaced, and null only removes it. Index 0
    // keeps the new one ahead of the text column.
    delete _leading;
    _leading = leading;
    if (leading != nullptr) {
        _row->insertWidget(0, leading);
    }
}

void ListTile::setTrailing(QWidget* trailing) {
    // The old trailing widget is deleted first; the new one goes after the text column.
    delete _trailing;
    _trailing = trailing;
    if (trailing != nullptr) {
        _row->addWidget(trailing);
    }
}

void ListTile::addTextLine(QWidget* line) {
    // Lines go under the subtitle in the order they are added, and setParent makes the tile their
    // owner.
    line->setParent(this);
    _texts->addWidget(line);
}

void ListTile::setTitle(const QString& title) {
    _title->setText(title);
}

void ListTile::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

void ListTile::setDestructive(bool destructive) {
    if (destructive) {
        setTitleColor([](const ThemeTokens& k) { return k.error; });
    } else {
        setTitleColor([](const ThemeTokens& k) { return k.bodyLarge.color; });
    }
}

void ListTile::setTitleColor(std::function<QColor(const ThemeTokens&)> color) {
    // The pick is rebuilt from bodyLarge each time it runs, with only the colour replaced from
    // `color` applied to the same tokens.
    _title->setStylePick([color = std::move(color)](const ThemeTokens& k) {
        TextStyle s = k.bodyLarge;
        s.color = color(k);
        return s;
    });
}

QString ListTile::title() const {
    return _title->text();
}

QString ListTile::subtitle() const {
    return _subtitle->text();
}

void ListTile::setSelected(bool selected) {
    _selected = selected;
    update();
}

void ListTile::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A tile that nothing presses is no stop for Tab: the keyboard goes to what it holds (a switch).
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
}

void ListTile::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), t.listTile.radius, t.listTile.radius);
    // The whole widget is filled as a rounded rect in the selected or plain tile colour, and the
    // ring is drawn on the same radius.
    p.fillPath(path, _selected ? t.listTile.selectedTileColor : t.listTile.tileColor);
    FocusRing::paint(p, this, t.listTile.radius);
}

void ListTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the tile, so a press that is dragged off before letting go taps
    // nothing.
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

void ListTile::keyPressEvent(QKeyEvent* event) {
    if (_tappable && FocusRing::isPressKey(event)) {
        emit tapped();
        return;
    }
    // A key that is no press, or any key on a tile that cannot be tapped, gets QWidget's default
    // handling.
    QWidget::keyPressEvent(event);
}
