#include "ui/styled_label.h"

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
