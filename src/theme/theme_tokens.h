#pragma once

#include <QColor>
#include <QFont>
#include <QList>

// `c` with its alpha replaced by `alpha` (0..1): the translucent tints painted over a surface.
inline QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return c;
}

// One text style of the theme: size in logical pixels, weight (400 regular .. 700 bold), letter spacing
// in pixels and colour.
struct TextStyle {
    qreal size = 15;
    int weight = 400;
    qreal letterSpacing = 0;
    QColor color;

    QFont font() const;
};

// `base` (its size, weight and spacing kept) in a fixed-width face: the one the desktop names for
// fixed-width text, else what the system's font configuration gives for "monospace". Every id, key,
// path or code the client shows in monospace takes its face here. The face is chosen by name, not by
// what the font files claim: a face whose every letter has one width may still not say so (Noto Sans
// Mono does not), and the toolkit then reports it as proportional.
QFont monospaced(QFont base);

// Every colour, text style and component setting a screen may use. Widgets read these instead of naming
// colours, so the light and dark themes are the only places that do.
struct ThemeTokens {
    bool dark = false;

    // Colour scheme.
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor inputFill;
    QColor onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor pageBackground;

    // Text styles.
    TextStyle displayLarge, displayMedium;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    struct AppBar {
        QColor background, foreground;
        qreal scrolledUnderElevation = 0;
        TextStyle title;
        int height = 56;
    } appBar;

    struct BottomNavigation {
        QColor background, indicator;
        qreal labelSize = 10;
    } bottomNavigation;

    struct Card {
        QColor color;
        qreal radius = 12;
    } card;

    struct ListTile {
        qreal radius = 10;
        QColor iconColor, textColor, tileColor, selectedTileColor;
        TextStyle subtitle;
        int paddingH = 16, paddingV = 2;
        int minHeight = 56;
    } listTile;

    struct Divider {
        QColor color;
        qreal thickness = 0.5;
    } divider;

    struct RaisedButton {
        QColor background, foreground;
        int paddingH = 24, paddingV = 14;
        TextStyle label;
        qreal radius = 12;
    } raisedButton;

    struct TextButton {
        QColor foreground;
        TextStyle label;
    } textButton;

    struct Input {
        QColor fill;
        qreal radius = 24;
        qreal focusBorderWidth = 1.5;
        QColor focusBorder, errorBorder;
        TextStyle hint;
        QColor iconColor;
        int paddingH = 16, paddingV = 12;
    } input;

    struct IconButton {
        QColor color, disabled;
    } iconButton;

    // The mark of the control the keyboard is on: a line in `color` around the control, with a line
    // in `halo` inside it, so that it shows on a filled button as on a bare icon.
    struct FocusRing {
        QColor color, halo;
        qreal width = 2;
    } focusRing;

    struct BottomSheet {
        QColor background;
        qreal topRadius = 16;
        QColor handle;
    } bottomSheet;

    struct Dialog {
        QColor background;
        qreal elevation = 8;
        qreal radius = 14;
        TextStyle title, content;
    } dialog;

    struct SnackBar {
        QColor background;
        TextStyle content;
        qreal radius = 10;
    } snackBar;

    struct CheckBox {
        QColor fill, check;
        qreal radius = 4;
    } checkBox;

    struct Switch {
        QColor thumb, trackOn, trackOff;
    } switchControl;

    // Fixed accents of the capsules and snack bars; the same in both themes.
    struct Status {
        QColor errorAccent;    // red accent
        QColor success;        // green 600
        QColor connected;      // the connection chip's "Connected" green, 0xFF10B981
        QColor warning;        // orange 800
        QColor onStatus;       // text and icons on a capsule
        QColor capsuleBorder;  // 0.5 px border of a capsule
        QColor capsuleShadow;
        qreal capsuleOpacity = 0.7;
        QColor actionBarBackground;  // grey 850 (dark) / grey 900 (light)
        QColor actionBarIcon;        // green accent
        QColor actionBarAction;      // blue accent 100
        QColor destructive;
        QColor encrypted;        // the profile's end-to-end mark, 0xFF34C759
        QColor updateAvailable;  // the mark of a newer client version, 0xFFFF9500
    } status;

    // The toolkit's standard blue, used for tappable parts of system messages.
    QColor link;
    // Deep orange (0xFFFF5722) in both themes: the burn-after-reading accent and the blocked-users icon.
    QColor deepOrange;
    // Full-screen media: background, controls and the modal barrier.
    QColor mediaBackground, onMedia, barrier;
    // The call screen, the incoming-call banner and the active-call bar; the same in both themes.
    struct Call {
        QColor background;  // behind the call screen
        QColor accept, decline, speakerOn;
        QColor banner, bar, bannerShadow;
        QColor onCall;   // icons and text on the call's colours
        QColor control;  // a round button that is off: white at 24 %
    } call;
    // Progress ring drawn over an avatar disc.
    QColor onAvatar, avatarProgress;
    // The entries of a chat's attachment sheet, each in its own colour; the same in both themes.
    struct Attachment {
        QColor photos, video, file, poll, contact, drawing, cancel;
    } attachment;
    // The drawing board: the paper (the exported picture is on it whatever the theme) and the inks
    // offered, in order.
    struct Drawing {
        QColor paper;
        QList<QColor> inks;
    } drawing;
};
