#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "theme/theme.h"
#include "ui/badge.h"
#include "ui/filled_text_field.h"
#include "ui/segmented_choice.h"
#include "ui/toggle_switch.h"

namespace {

TEST(Badge, ShowsTheCountUpTo99ThenNinetyNinePlus) {
    const std::pair<int, const char*> cases[] = {{0, ""}, {-3, ""}, {1, "1"}, {99, "99"}, {100, "99+"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(Badge::label(count), QString::fromLatin1(text)) << count;
    }
    Badge badge;
    badge.setCount(0);
    EXPECT_TRUE(badge.isHidden());
    badge.setCount(5);
    EXPECT_FALSE(badge.isHidden());
}

TEST(ToggleSwitch, AClickTogglesAndReports) {
    ToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
}

TEST(SegmentedChoice, AClickSelectsThatSegmentOnly) {
    SegmentedChoice choice({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    choice.resize(300, 32);
    QSignalSpy changed(&choice, &SegmentedChoice::currentIndexChanged);
    QTest::mouseClick(&choice, Qt::LeftButton, {}, choice.segmentRect(2).center());
    EXPECT_EQ(choice.currentIndex(), 2);
    QTest::mouseClick(&choice, Qt::LeftButton, {}, choice.segmentRect(2).center());
    EXPECT_EQ(changed.count(), 1);
}

TEST(FilledTextField, TakesTheFillOfTheDarkThemeAndABorderOnlyWhenFocused) {
    Theme::setMode(Theme::Mode::Dark);
    QWidget window;
    auto* field = new FilledTextField(&window);
    auto* other = new FilledTextField(&window);
    other->move(0, 60);
    window.resize(300, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    const QImage rest = field->grab().toImage();
    const QPoint edge(field->width() / 2, 0);
    const QPoint inside(field->width() / 2, field->height() / 2);
    EXPECT_EQ(rest.pixelColor(inside).rgb(), QColor(0xFF2C2C2E).rgb());
    EXPECT_NE(rest.pixelColor(edge).rgb(), Theme::of(field).primary.rgb());
    field->setFocus();
    QApplication::setActiveWindow(&window);
    const QImage focused = field->grab().toImage();
    EXPECT_EQ(focused.pixelColor(inside).rgb(), QColor(0xFF2C2C2E).rgb());
    EXPECT_EQ(focused.pixelColor(edge).rgb(), Theme::of(field).primary.rgb());
    Theme::setMode(Theme::Mode::Light);
}

}  // namespace
