#pragma once

#include <QObject>
#include <functional>

#include "theme/theme.h"

// Keeps the application's theme on the stored theme mode: applies it when made and again at every
// `refresh` (the root calls it on uiThemeUpdate).
class ThemeModeBinding : public QObject {
    Q_OBJECT

public:
    using ModeSource = std::function<Theme::Mode()>;

    explicit ThemeModeBinding(ModeSource readMode, QObject* parent = nullptr);

    void refresh();

private:
    ModeSource _readMode;
};
