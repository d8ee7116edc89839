/*
 * Fills the light colour scheme for `ThemeData::fromScheme`, with the same primary, secondary and
 * error as the dark theme; surfaces are white on a light grey page, and the on-container colours
 * here are the dark theme's container colours.
 */
#include "theme/light_theme.h"

ThemeData LightTheme::theme() {
    ThemeTokens t;
    t.dark = false;
    t.primary = QColor(0xFF0A84FF);
    t.onPrimary = Qt::white;
    t.secondary = QColor(0xFF34C759);
    t.onSecondary = Qt::white;
    t.error = QColor(0xFFFF3B30);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = QColor(0xFF1C1C1E);
    t.primaryContainer = QColor(0xFFD6EAFF);
    t.onPrimaryContainer = QColor(0xFF003D80);
    t.secondaryContainer = QColor(0xFFD4F5DD);
    t.onSecondaryContainer = QColor(0xFF00461A);
    t.inputFill = QColor(0xFFE4E4E4);
    t.onSurfaceVariant = QColor(0xFF8A8A8E);
    t.outline = QColor(0xFFC6C6C8);
    t.outlineVariant = QColor(0xFFE5E5EA);
    // Shadow and scrim are lighter than in the dark theme: alpha 0x1A and 0x33 against 0x40 and
    // 0x66, kept by `fromRgba`.
    t.shadow = QColor::fromRgba(0x1A000000);
    t.scrim = QColor::fromRgba(0x33000000);
    t.inverseSurface = QColor(0xFF1C1C1E);
    t.onInverseSurface = Qt::white;
    t.inversePrimary = QColor(0xFF61B5FF);
    t.pageBackground = QColor(0xFFF2F2F7);
    return ThemeData::fromScheme(t);
}
