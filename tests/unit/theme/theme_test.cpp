/*
 * Tests the light and dark themes: their colour tokens, component colours and text styles, the
 * fixed-width font helper, the generated style sheet, and live switching between modes. Colours
 * are read through LightTheme::theme() and DarkTheme::theme(). The mode test changes the global
 * Theme state and sets it back to light mode and a light system preference before it ends.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSignalSpy>
#include <algorithm>

#include "fixed_width.h"
#include "theme/dark_theme.h"
#include "theme/light_theme.h"
#include "theme/theme.h"

namespace {

// field points to a QColor member of ThemeTokens, so one test body can check any colour role;
// light and dark are the expected values with alpha in the top byte.
struct ColourCase {
    const char* role;
    QColor ThemeTokens::*field;
    QRgb light;
    QRgb dark;
};

// Cases are named by their role in test lists and failure messages.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.role;
}

class ThemeColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThemeColours, MatchTheSchemeInBothThemes) {
    const ColourCase& c = GetParam();
    // rgba() includes alpha, so the translucent shadow and scrim must match their opacity too.
    EXPECT_EQ((LightTheme::theme().tokens.*c.field).rgba(), c.light) << c.role;
    EXPECT_EQ((DarkTheme::theme().tokens.*c.field).rgba(), c.dark) << c.role;
}

INSTANTIATE_TEST_SUITE_P(
    Scheme, ThemeColours,
    ::testing::Values(ColourCase{"primary", &ThemeTokens::primary, 0xFF0A84FF, 0xFF0A84FF},
                      ColourCase{"secondary", &ThemeTokens::secondary, 0xFF34C759, 0xFF34C759},
                      ColourCase{"surface", &ThemeTokens::surface, 0xFFFFFFFF, 0xFF1C1C1E},
                      ColourCase{"on surface", &ThemeTokens::onSurface, 0xFF1C1C1E, 0xFFFFFFFF},
                      ColourCase{"input fill", &ThemeTokens::inputFill, 0xFFE4E4E4, 0xFF2C2C2E},
                      ColourCase{"secondary text", &ThemeTokens::onSurfaceVariant, 0xFF8A8A8E, 0xFF8D8D93},
                      ColourCase{"shadow", &ThemeTokens::shadow, 0x1A000000, 0x40000000},
                      ColourCase{"scrim", &ThemeTokens::scrim, 0x33000000, 0x66000000},
                      ColourCase{"inverse primary", &ThemeTokens::inversePrimary, 0xFF61B5FF, 0xFF0066CC},
                      ColourCase{"page", &ThemeTokens::pageBackground, 0xFFF2F2F7, 0xFF000000}),
    [](const ::testing::TestParamInfo<ColourCase>& info) {
        // Test names cannot hold spaces, so on surface becomes on_surface.
        std::string name = info.param.role;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Besides the dark flag, the component colours and the app bar's scrolled-under elevation all take
// their own value in each theme.
TEST(ThemeComponents, FollowTheLightOrDarkSetting) {
    const ThemeTokens l = LightTheme::theme().tokens;
    const ThemeTokens d = DarkTheme::theme().tokens;
    EXPECT_FALSE(l.dark);
    EXPECT_TRUE(d.dark);
    EXPECT_EQ(l.listTile.selectedTileColor.rgba(), 0xFFD6EAFFu);
    EXPECT_EQ(d.listTile.selectedTileColor.rgba(), 0xFF003D80u);
    EXPECT_EQ(l.snackBar.background.rgba(), 0xFF1C1C1Eu);
    EXPECT_EQ(d.snackBar.background.rgba(), 0xFF2C2C2Eu);
    EXPECT_EQ(l.switchControl.trackOff.rgba(), 0xFFE5E5EAu);
    EXPECT_EQ(d.switchControl.trackOff.rgba(), 0xFF3A3A3Cu);
    EXPECT_DOUBLE_EQ(l.appBar.scrolledUnderElevation, 0.5);
    EXPECT_DOUBLE_EQ(d.appBar.scrolledUnderElevation, 0);
    EXPECT_EQ(l.status.actionBarBackground.rgba(), 0xFF212121u);
    EXPECT_EQ(d.status.actionBarBackground.rgba(), 0xFF303030u);
    // Dividers are the outline at 60 % in the light theme.
    EXPECT_NEAR(l.divider.color.alphaF(), 0.6, 0.01);
}

// labelSmall takes its colour from onSurfaceVariant, so it follows that token rather than holding
// a fixed value; displayLarge gives a 34-pixel bold font.
TEST(ThemeTextStyles, SectionTitleStyleIsSmallGreyAndSpaced) {
    const ThemeTokens t = LightTheme::theme().tokens;
    EXPECT_DOUBLE_EQ(t.labelSmall.size, 11);
    EXPECT_DOUBLE_EQ(t.labelSmall.letterSpacing, 0.2);
    EXPECT_EQ(t.labelSmall.color, t.onSurfaceVariant);
    EXPECT_EQ(t.labelLarge.color.rgba(), 0xFF0A84FFu);
    EXPECT_EQ(t.displayLarge.font().pixelSize(), 34);
    EXPECT_EQ(t.displayLarge.font().weight(), QFont::Bold);
}

// Ids, keys and codes are drawn in letters of one width, in the face the desktop names for fixed-width
// text, at the size, weight and spacing the caller asked for.
TEST(ThemeTextStyles, MonospacedKeepsTheLookAndDrawsLettersOfOneWidth) {
    // QFontInfo resolves the desktop's fixed font to the face actually matched, so the check
    // compares real families, not requested names.
    const QString desktops = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    QFont small;
    small.setPixelSize(11);
    QFont bold;
    bold.setPixelSize(14);
    bold.setWeight(QFont::Bold);
    QFont spaced;
    spaced.setPixelSize(15);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    // The bases cover the default font, a size alone, a size with bold weight, absolute letter
    // spacing and a theme text style; for each, monospaced must change nothing but the family.
    for (const QFont& base : {QFont(), small, bold, spaced, LightTheme::theme().tokens.bodySmall.font()}) {
        SCOPED_TRACE(base.toString().toStdString());
        const QFont mono = monospaced(base);
        EXPECT_TRUE(testing_support::drawsFixedWidth(mono)) << QFontInfo(mono).family().toStdString();
        EXPECT_EQ(QFontInfo(mono).family(), desktops);
        EXPECT_EQ(mono.pixelSize(), base.pixelSize());
        // Both units are compared because a QFont set in pixels reports -1 for points, and a font
        // set in points reports -1 for pixels, so whichever unit was set must carry over.
        EXPECT_EQ(mono.pointSizeF(), base.pointSizeF());
        EXPECT_EQ(mono.weight(), base.weight());
        EXPECT_EQ(mono.letterSpacing(), base.letterSpacing());
        EXPECT_EQ(mono.letterSpacingType(), base.letterSpacingType());
    }
}

// Plain substring checks, so the expected text must match the sheet's rgba formatting with three
// decimals of alpha: the dark fill, a solid transparent border at rest, and the primary colour as
// the border on focus.
TEST(ThemeStyleSheet, DarkTextFieldIsFilledAndShowsItsBorderOnlyWhenFocused) {
    const QString sheet = DarkTheme::theme().styleSheet;
    EXPECT_TRUE(sheet.contains(QStringLiteral("FilledTextField { background: rgba(44,44,46,1.000)")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("solid transparent")));
    EXPECT_TRUE(
        sheet.contains(QStringLiteral("FilledTextField:focus { border-color: rgba(10,132,255,1.000)")));
}

// Theme state is global, so the test first pins the preference and mode to light before it counts
// changed signals.
TEST(ThemeMode, SwitchesTheApplicationLiveAndOnlyWhenTheOutcomeChanges) {
    Theme::setSystemPrefersDark(false);
    Theme::setMode(Theme::Mode::Light);
    QSignalSpy changed(Theme::instance(), &Theme::changed);

    // Going to Dark changes the outcome, so it emits once and replaces the application palette.
    Theme::setMode(Theme::Mode::Dark);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(changed.count(), 1);

    // Setting the same mode again leaves the outcome as it was and emits nothing.
    Theme::setMode(Theme::Mode::Dark);
    EXPECT_EQ(changed.count(), 1);

    // System follows the platform's preference, and a change of that preference applies at once.
    Theme::setMode(Theme::Mode::System);
    EXPECT_FALSE(Theme::isDark());
    // Dark to System with a light preference was the second change; the preference turning dark is
    // the third.
    Theme::setSystemPrefersDark(true);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(changed.count(), 3);
    // Restores the light state the test began with.
    Theme::setSystemPrefersDark(false);
    Theme::setMode(Theme::Mode::Light);
}

}  // namespace
