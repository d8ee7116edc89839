/*
 * Shows that ThemeModeBinding applies its getter's mode once when built and again only on refresh,
 * with System following the light preference set here.
 */
#include <gtest/gtest.h>

#include "theme/theme.h"
#include "util/theme_mode_binding.h"

namespace {

TEST(ThemeModeBinding, AppliesTheStoredModeAtOnceAndAtEveryRefresh) {
    Theme::setSystemPrefersDark(false);
    Theme::Mode stored = Theme::Mode::Dark;
    ThemeModeBinding binding([&stored] { return stored; });
    EXPECT_TRUE(Theme::isDark());
    stored = Theme::Mode::System;
    EXPECT_TRUE(Theme::isDark());  // only a refresh reads the store again
    binding.refresh();
    EXPECT_FALSE(Theme::isDark());
    // Puts the theme back to light for the cases that follow.
    Theme::setMode(Theme::Mode::Light);
}

}  // namespace
