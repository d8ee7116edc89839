#include "theme/theme.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "theme/dark_theme.h"
#include "theme/light_theme.h"

Theme::Theme() {
    // Qt 6.4 has no colour-scheme hint; the platform style's own palette tells light from dark.
    if (auto* style = QApplication::style()) {
        _systemDark = style->standardPalette().color(QPalette::Window).lightness() < 128;
    }
}

Theme* Theme::instance() {
    // Lives as long as the application: the theme is application-wide, like QApplication's palette.
    // GUI thread only, like every widget.
    static Theme* theme = nullptr;
    if (theme == nullptr) {
        theme = new Theme();
        // Applied at once, so Qt's own widgets are styled even before a mode is chosen. Only once the
        // theme is known here: applying repolishes every widget, and one that takes its colours again
        // then (StyledLabel) asks for this theme.
        theme->apply();
    }
    return theme;
}

const ThemeTokens& Theme::of(const QWidget*) {
    return instance()->_data.tokens;
}

const ThemeData& Theme::current() {
    return instance()->_data;
}

Theme::Mode Theme::mode() {
    return instance()->_mode;
}

bool Theme::isDark() {
    return instance()->_data.tokens.dark;
}

bool Theme::systemPrefersDark() {
    return instance()->_systemDark;
}

void Theme::setMode(Mode mode) {
    Theme* t = instance();
    t->_mode = mode;
    t->apply();
}

void Theme::setSystemPrefersDark(bool dark) {
    Theme* t = instance();
    t->_systemDark = dark;
    t->apply();
}

void Theme::apply() {
    const bool dark = _mode == Mode::Dark || (_mode == Mode::System && _systemDark);
    if (_applied && dark == _data.tokens.dark) {
        return;
    }
    _data = dark ? DarkTheme::theme() : LightTheme::theme();
    _applied = true;
    if (qApp != nullptr) {
        QApplication::setPalette(_data.palette);
        qApp->setStyleSheet(_data.styleSheet);
    }
    emit changed();
}
