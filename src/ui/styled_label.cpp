#include "ui/styled_label.h"

#include <QEvent>
#include <QPainter>

#include "theme/theme.h"

StyledLabel::StyledLabel(const QString& text, StylePick pick, QWidget* parent)
    : QLabel(text, parent), _pick(std::move(pick)) {
    setTextFormat(Qt::PlainText);
    connect(Theme::instance(), &Theme::changed, this, &StyledLabel::restyle);
    restyle();
}

void StyledLabel::setStylePick(StylePick pick) {
    _pick = std::move(pick);
    restyle();
}

void StyledLabel::restyle() {
    if (!_pick) {
        return;
    }
    const TextStyle s = _pick(Theme::of(this));
    setFont(s.font());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, s.color);
    setPalette(pal);
}

void StyledLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A repolish (a move to another parent, as a layout switch does, or a new style sheet) makes the
    // application's style sheet put back the palette the label had when it was first polished, from
    // the theme of that time: take the current theme's colours again.
    if (event->type() == QEvent::StyleChange) {
        restyle();
    }
}

void StyledLabel::setElideMode(Qt::TextElideMode mode) {
    _elide = mode;
    if (mode != Qt::ElideNone) {
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    }
    updateGeometry();
    update();
}

int StyledLabel::oneLineHeight() const {
    const QMargins m = contentsMargins();
    return fontMetrics().height() + m.top() + m.bottom() + 2 * margin();
}

QSize StyledLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return _elide == Qt::ElideNone ? hint : QSize(hint.width(), oneLineHeight());
}

QSize StyledLabel::minimumSizeHint() const {
    return _elide == Qt::ElideNone ? QLabel::minimumSizeHint() : QSize(0, oneLineHeight());
}

int StyledLabel::heightForWidth(int width) const {
    return _elide == Qt::ElideNone ? QLabel::heightForWidth(width) : oneLineHeight();
}

void StyledLabel::paintEvent(QPaintEvent* event) {
    if (_elide == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect box = contentsRect();
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(box, static_cast<int>(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(line, _elide, box.width()));
}
