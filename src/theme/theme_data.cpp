/*
 * Turns a colour scheme into a complete theme. `fromScheme` sets every text style and component
 * token from the scheme and `dark`, then builds the `QPalette` for Qt's own widgets and the
 * application style sheet from the finished tokens. The style sheet writes colours through `rgba`
 * and reads sizes from the button and input tokens, so those must be set before it is built.
 * `TextStyle::font` and `monospaced` turn the text styles into fonts.
 */
#include "theme/theme_data.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

TextStyle style(qreal size, int weight, qreal spacing, const QColor& color) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.color = color;
    return s;
}

// Writes a colour for the style sheet with alpha as a 0..1 fraction to three places: opaque white
// gives rgba(255,255,255,1.000).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QColor withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(opacity);
    return c;
}

QPalette buildPalette(const ThemeTokens& t) {
    QPalette p;
    p.setColor(QPalette::Window, t.pageBackground);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.pageBackground);
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::ButtonText, t.primary);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::ToolTipBase, t.inverseSurface);
    p.setColor(QPalette::ToolTipText, t.onInverseSurface);
    p.setColor(QPalette::BrightText, t.onPrimary);
    p.setColor(QPalette::Mid, t.outline);
    p.setColor(QPalette::Dark, t.outlineVariant);
    p.setColor(QPalette::Shadow, t.shadow);
    // `setColor` without a group sets every group, so these disabled colours must come after the
    // roles above or those calls would overwrite them.
    p.setColor(QPalette::Disabled, QPalette::Text, t.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.onSurfaceVariant);
    return p;
}

// Qt's own widgets (buttons, text fields, check boxes) are styled here; our painted controls read the
// tokens directly.
QString buildStyleSheet(const ThemeTokens& t) {
    // One rule per entry, joined with newlines; at equal specificity a later rule wins, so the
    // order matters.
    QStringList s;
    s << QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px; }")
             .arg(rgba(t.inverseSurface), rgba(t.onInverseSurface));
    // Matches `Button` widgets whose `kind` property is "raised"; sizes come from the
    // raised-button tokens, so by default 14px by 24px padding and a 12px radius.
    s << QStringLiteral(
             "Button[kind=\"raised\"] { background: %1; color: %2; border: none; border-radius: %3px;"
             " padding: %4px %5px; font-size: %6px; font-weight: %7; }")
             .arg(rgba(t.raisedButton.background), rgba(t.raisedButton.foreground))
             .arg(t.raisedButton.radius)
             .arg(t.raisedButton.paddingV)
             .arg(t.raisedButton.paddingH)
             .arg(t.raisedButton.label.size)
             .arg(t.raisedButton.label.weight);
    s << QStringLiteral("Button[kind=\"raised\"]:disabled { background: %1; color: %2; }")
             .arg(rgba(t.outlineVariant), rgba(t.onSurfaceVariant));
    // Text and destructive buttons share size and padding here and differ only in the colour set
    // by the next two rules.
    s << QStringLiteral(
             "Button[kind=\"text\"], Button[kind=\"destructive\"] { background: transparent; border: none;"
             " padding: 8px 12px; font-size: %1px; font-weight: %2; }")
             .arg(t.textButton.label.size)
             .arg(t.textButton.label.weight);
    s << QStringLiteral("Button[kind=\"text\"] { color: %1; }").arg(rgba(t.textButton.foreground));
    s << QStringLiteral("Button[kind=\"destructive\"] { color: %1; }").arg(rgba(t.status.destructive));
    // Comes after the kind colours so that, at equal specificity, a disabled text or destructive
    // button takes this grey; the raised rule above is more specific and sets its own.
    s << QStringLiteral("Button:disabled { color: %1; }").arg(rgba(t.onSurfaceVariant));
    // The border is always present but transparent, and the padding is reduced by its width: with
    // the defaults 12 minus 1.5 gives 10.5 and 16 minus 1.5 gives 14.5, so a focused field's
    // coloured border does not shift its text.
    s << QStringLiteral(
             "FilledTextField { background: %1; color: %2; border: %3px solid transparent;"
             " border-radius: %4px; padding: %5px %6px; font-size: 15px;"
             " selection-background-color: %7; }")
             .arg(rgba(t.input.fill), rgba(t.onSurface))
             .arg(t.input.focusBorderWidth)
             .arg(t.input.radius)
             .arg(t.input.paddingV - t.input.focusBorderWidth)
             .arg(t.input.paddingH - t.input.focusBorderWidth)
             .arg(rgba(withOpacity(t.primary, 0.35)));
    s << QStringLiteral("FilledTextField:focus { border-color: %1; }").arg(rgba(t.input.focusBorder));
    // Declared after the focus rule, so a field marked `error` keeps the error border while
    // focused.
    s << QStringLiteral("FilledTextField[error=\"true\"] { border-color: %1; }")
             .arg(rgba(t.input.errorBorder));
    // A bare field drops fill, border and padding in both states, so the focus border never shows
    // on it; its text takes the body-large size.
    s << QStringLiteral(
             "FilledTextField[bare=\"true\"], FilledTextField[bare=\"true\"]:focus { background: transparent;"
             " border: none; border-radius: 0; padding: 0 4px; font-size: %1px; }")
             .arg(t.bodyLarge.size);
    // Zero-height arrow buttons and empty page areas leave only an 8px track with a rounded handle
    // at least 24px tall.
    s << QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
             " QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
             " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
             .arg(rgba(t.outline));
    s << QStringLiteral("QMenu { background: %1; color: %2; border: 0.5px solid %3; border-radius: 10px; }")
             .arg(rgba(t.surface), rgba(t.onSurface), rgba(t.outline));
    s << QStringLiteral("QMenu::item:selected { background: %1; }").arg(rgba(t.listTile.selectedTileColor));
    return s.join(QLatin1Char('\n'));
}

}  // namespace

ThemeData ThemeData::fromScheme(ThemeTokens t) {
    const bool d = t.dark;
    const QColor text = t.onSurface;
    const QColor muted = t.onSurfaceVariant;
    // Cards, bars, sheets and dialogs share this colour, chosen from `dark` alone rather than read
    // from the scheme's surface.
    const QColor card = d ? QColor(0xFF1C1C1E) : QColor(Qt::white);

    // Sizes in pixels and weights from 400 regular to 700 bold; negative spacing tightens the
    // larger styles, and body-small and the smaller labels take the muted colour.
    t.displayLarge = style(34, 700, -1.0, text);
    t.displayMedium = style(28, 700, -0.5, text);
    t.titleLarge = style(22, 700, -0.5, text);
    t.titleMedium = style(17, 600, -0.3, text);
    t.titleSmall = style(15, 600, 0, text);
    t.bodyLarge = style(17, 400, -0.2, text);
    t.bodyMedium = style(15, 400, 0, text);
    t.bodySmall = style(13, 400, 0, muted);
    t.labelLarge = style(15, 600, 0, t.primary);
    t.labelMedium = style(13, 400, 0, muted);
    t.labelSmall = style(11, 400, 0.2, muted);

    t.appBar.background = card;
    t.appBar.foreground = d ? QColor(Qt::white) : QColor(0xFF1C1C1E);
    t.appBar.scrolledUnderElevation = d ? 0 : 0.5;
    t.appBar.title = style(17, 600, -0.4, t.appBar.foreground);

    t.bottomNavigation.background = card;
    t.bottomNavigation.indicator = withOpacity(t.primary, d ? 0.18 : 0.12);

    t.card.color = card;

    t.listTile.iconColor = t.primary;
    t.listTile.textColor = text;
    t.listTile.tileColor = card;
    t.listTile.selectedTileColor = d ? QColor(0xFF003D80) : QColor(0xFFD6EAFF);
    t.listTile.subtitle = style(14, 400, 0, muted);

    t.divider.color = d ? QColor(0xFF38383A) : withOpacity(QColor(0xFFC6C6C8), 0.6);

    t.raisedButton.background = t.primary;
    t.raisedButton.foreground = Qt::white;
    t.raisedButton.label = style(16, 600, 0, Qt::white);

    t.textButton.foreground = t.primary;
    t.textButton.label = style(16, 500, 0, t.primary);

    t.input.fill = t.inputFill;
    t.input.focusBorder = t.primary;
    t.input.errorBorder = t.error;
    t.input.hint = style(15, 400, 0, muted);
    t.input.iconColor = muted;

    t.iconButton.color = t.primary;
    t.iconButton.disabled = muted;

    t.focusRing.color = d ? QColor(0xFF64B5FF) : QColor(0xFF0060DF);
    t.focusRing.halo = card;

    t.bottomSheet.background = card;
    t.bottomSheet.handle = t.outline;

    t.dialog.background = card;
    t.dialog.title = style(17, 600, 0, text);
    t.dialog.content = style(13, 400, 0, text);

    t.snackBar.background = d ? QColor(0xFF2C2C2E) : QColor(0xFF1C1C1E);
    t.snackBar.content = style(14, 400, 0, Qt::white);

    t.checkBox.fill = t.primary;
    t.checkBox.check = Qt::white;

    t.switchControl.thumb = Qt::white;
    t.switchControl.trackOn = t.primary;
    t.switchControl.trackOff = d ? QColor(0xFF3A3A3C) : QColor(0xFFE5E5EA);

    // From here the status, call, attachment and drawing colours are fixed, the same in both
    // themes except the capsule border and opacity and the action-bar background.
    t.status.errorAccent = QColor(0xFFFF5252);
    t.status.success = QColor(0xFF43A047);
    t.status.connected = QColor(0xFF10B981);
    t.status.warning = QColor(0xFFEF6C00);
    t.status.onStatus = Qt::white;
    t.status.capsuleBorder = d ? withOpacity(Qt::white, 0.12) : withOpacity(Qt::black, 0.05);
    t.status.capsuleShadow = withOpacity(Qt::black, 0.15);
    t.status.capsuleOpacity = d ? 0.8 : 0.7;
    t.status.actionBarBackground = d ? QColor(0xFF303030) : QColor(0xFF212121);
    t.status.actionBarIcon = QColor(0xFF69F0AE);
    t.status.actionBarAction = QColor(0xFF82B1FF);
    t.status.destructive = t.error;
    t.status.encrypted = QColor(0xFF34C759);
    t.status.updateAvailable = QColor(0xFFFF9500);

    t.link = QColor(0xFF2196F3);
    t.deepOrange = QColor(0xFFFF5722);
    t.mediaBackground = Qt::black;
    t.onMedia = Qt::white;
    t.barrier = withOpacity(Qt::black, 0.54);
    t.call.background = Qt::black;
    t.call.accept = QColor(0xFF34C759);
    t.call.decline = QColor(0xFFFF3B30);
    t.call.speakerOn = QColor(0xFF0A84FF);
    t.call.banner = QColor(0xFF388E3C);
    t.call.bar = QColor(0xFF34C759);
    t.call.bannerShadow = withOpacity(Qt::black, 0.26);
    t.call.onCall = Qt::white;
    t.call.control = withOpacity(Qt::white, 0.24);
    t.onAvatar = Qt::white;
    t.avatarProgress = withOpacity(Qt::white, 0.7);
    t.attachment.photos = QColor(0xFF2196F3);
    t.attachment.video = QColor(0xFF9C27B0);
    t.attachment.file = QColor(0xFF009688);
    t.attachment.poll = QColor(0xFFFF9800);
    t.attachment.contact = QColor(0xFF3F51B5);
    t.attachment.drawing = QColor(0xFFFF5722);
    t.attachment.cancel = QColor(0xFF9E9E9E);
    t.drawing.paper = Qt::white;
    t.drawing.inks = {Qt::black,          QColor(0xFFF44336), QColor(0xFF2196F3), QColor(0xFF4CAF50),
                      QColor(0xFFFF9800), QColor(0xFF9C27B0), QColor(0xFF795548), Qt::white};

    ThemeData data;
    // Palette and style sheet are built from `t` before it is moved into `tokens`; moving first
    // would leave them reading a moved-from value.
    data.palette = buildPalette(t);
    data.styleSheet = buildStyleSheet(t);
    data.tokens = std::move(t);
    return data;
}

QFont TextStyle::font() const {
    QFont f;
    // Pixel size is rounded, so 15.5 gives 16; the weight casts straight to QFont::Weight, whose
    // values use the same 100..900 scale.
    f.setPixelSize(qRound(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    // Spacing is set only when non-zero, so a zero style keeps the font's default; values are
    // absolute pixels, so -0.5 draws letters half a pixel closer.
    if (letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

QFont monospaced(QFont base) {
    const QString desktops = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    const QString generic = QStringLiteral("monospace");
    // When the desktop names no fixed-width face, or just names "monospace", only the generic name
    // is given; otherwise the generic name follows as the fallback.
    base.setFamilies(desktops.isEmpty() || desktops == generic ? QStringList{generic}
                                                               : QStringList{desktops, generic});
    base.setStyleHint(QFont::Monospace);
    return base;
}
