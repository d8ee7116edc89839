/*
 * Fills the dark colour scheme and lets `ThemeData::fromScheme` derive the text styles,
 * components, palette and style sheet. Primary, secondary and error match the light theme; the
 * page background is pure black under a grey surface.
 */
#include "theme/dark_theme.h"

ThemeData DarkTheme::theme() {
    ThemeTokens t;
    t.dark = true;
    t.primary = QColor(0xFF0A84FF);
    t.onPrimary = Qt::white;
    t.secondary = QColor(0xFF34C759);
    t.onSecondary = Qt::white;
    t.error = QColor(0xFFFF3B30);
    t.onError = Qt::white;
    t.surface = QColor(0xFF1C1C1E);
    t.onSurface = Qt::white;
    t.primaryContainer = QColor(0xFF003D80);
    t.onPrimaryContainer = QColor(0xFFADD6FF);
    t.secondaryContainer = QColor(0xFF00461A);
    t.onSecondaryContainer = QColor(0xFF9EEDB9);
    t.inputFill = QColor(0xFF2C2C2E);
    t.onSurfaceVariant = QColor(0xFF8D8D93);
    t.outline = QColor(0xFF38383A);
    t.outlineVariant = QColor(0xFF48484A);
    // `fromRgba` keeps the top byte as alpha, whereas `QColor(QRgb)` above makes each colour
    // opaque.
    t.shadow = QColor::fromRgba(0x40000000);
    t.scrim = QColor::fromRgba(0x66000000);
    t.inverseSurface = QColor(0xFFF2F2F7);
    t.onInverseSurface = QColor(0xFF1C1C1E);
    t.inversePrimary = QColor(0xFF0066CC);
    t.pageBackground = Qt::black;
    return ThemeData::fromScheme(t);
}
