#pragma once

#include "theme/theme_data.h"

class DarkTheme {
public:
    // A fresh theme value at each call; it holds no state.
    static ThemeData theme();
};
