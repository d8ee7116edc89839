#pragma once

#include <QPalette>
#include <QString>

#include "theme/theme_tokens.h"

// A complete theme: the tokens, the palette Qt's own widgets draw with, and the application style sheet.
struct ThemeData {
    ThemeTokens tokens;
    QPalette palette;
    QString styleSheet;

    // Completes a theme from its colour scheme (the scheme fields and `dark` of `scheme` are set): text
    // styles, component settings, palette and style sheet follow from them.
    static ThemeData fromScheme(ThemeTokens scheme);
};
