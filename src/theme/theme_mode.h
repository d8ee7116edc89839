#pragma once

// The stored appearance choice: system follows the platform, the other two force a theme.
enum class ThemeMode { System = 0, Dark = 1, Light = 2 };
