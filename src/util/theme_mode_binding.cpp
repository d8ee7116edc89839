/*
 * Applies the stored mode to Theme at construction and on each refresh; an empty source does
 * nothing.
 */
#include "util/theme_mode_binding.h"

ThemeModeBinding::ThemeModeBinding(ModeSource readMode, QObject* parent)
    : QObject(parent), _readMode(std::move(readMode)) {
    refresh();
}

void ThemeModeBinding::refresh() {
    if (_readMode) {
        Theme::setMode(_readMode());
    }
}
