#pragma once

#include <QObject>

#include "theme/theme_data.h"

class QWidget;

// The application's theme: the light or dark theme chosen by the mode, applied to the whole application
// (palette and style sheet). Painted controls read `Theme::of(widget)` when they paint, so a switch of
// mode repaints everything; widgets that cache a font or colour listen to `changed`.
class Theme : public QObject {
    Q_OBJECT

public:
    // The appearance choice: system follows the platform, the other two force a theme.
    enum class Mode { System = 0, Dark = 1, Light = 2 };

    static Theme* instance();

    // The tokens that apply to `widget` (all windows share one theme).
    static const ThemeTokens& of(const QWidget* widget);
    static const ThemeData& current();
    static Mode mode();
    static bool isDark();

    // Chooses the mode and applies the resulting theme; does nothing when neither the mode nor the
    // platform's preference changed the outcome.
    static void setMode(Mode mode);
    // Whether the platform prefers dark when the mode is system; tests and start-up may set it.
    static void setSystemPrefersDark(bool dark);
    static bool systemPrefersDark();

signals:
    void changed();

private:
    Theme();
    void apply();

    Mode _mode = Mode::System;
    bool _systemDark = false;
    bool _applied = false;
    ThemeData _data;
};
