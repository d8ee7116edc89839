#pragma once

#include <QLabel>
#include <functional>

#include "theme/theme_tokens.h"

// A label drawn in one of the theme's text styles; it follows a change of theme by itself.
class StyledLabel : public QLabel {
    Q_OBJECT

public:
    using StylePick = std::function<TextStyle(const ThemeTokens&)>;

    StyledLabel(const QString& text, StylePick pick, QWidget* parent = nullptr);

    void setStylePick(StylePick pick);
    void restyle();

private:
    StylePick _pick;
};
