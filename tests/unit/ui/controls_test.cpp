#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/badge.h"
#include "ui/check_box.h"
#include "ui/filled_text_field.h"
#include "ui/list_tile.h"
#include "ui/motion.h"
#include "ui/radio_button.h"
#include "ui/section_title.h"
#include "ui/segmented_choice.h"
#include "ui/styled_label.h"
#include "ui/toggle_switch.h"
#include "ui/wrap_anywhere_label.h"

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

// A switch that cannot be used for now (a backup runs) still shows whether it is on: its track keeps
// the on colour's hue, only fainter, and never reads as off.
TEST(ToggleSwitch, ADisabledSwitchStillShowsItIsOn) {
    Theme::setMode(Theme::Mode::Light);
    Motion::setInstant(true);
    const auto trackAtLeft = [](bool on, bool enabled) {
        ToggleSwitch toggle;
        toggle.resize(toggle.sizeHint());
        toggle.setChecked(on);
        toggle.setEnabled(enabled);
        QCoreApplication::processEvents();
        const QImage drawn = toggle.grab().toImage();
        // Left of the thumb when on, right of it when off: the bare track.
        return drawn.pixelColor(on ? 5 : drawn.width() - 6, drawn.height() / 2);
    };
    const QColor onColour = Theme::of(nullptr).switchControl.trackOn;
    const QColor disabledOn = trackAtLeft(true, false);
    const QColor disabledOff = trackAtLeft(false, false);
    EXPECT_NE(disabledOn.rgb(), disabledOff.rgb()) << "on and off look the same while disabled";
    EXPECT_NEAR(disabledOn.hueF(), onColour.hueF(), 0.05) << "a disabled switch that is on reads as off";
    Motion::setInstant(false);
}

TEST(CheckBoxAndRadio, TheCheckedMarkIsFilledPrimaryAndRadiosAreExclusive) {
    Theme::setMode(Theme::Mode::Light);
    QWidget group;
    auto* box = new CheckBox(QStringLiteral("Sound"), &group);
    box->resize(box->sizeHint());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    const QImage drawn = box->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(4, drawn.height() / 2 - 6).rgb(), Theme::of(box).primary.rgb());

    auto* a = new RadioButton(QStringLiteral("A"), &group);
    auto* b = new RadioButton(QStringLiteral("B"), &group);
    a->resize(a->sizeHint());
    b->resize(b->sizeHint());
    QTest::mouseClick(a, Qt::LeftButton);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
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

// One Tab stop: the arrows move the mark along the segments without choosing, Space or Return (or
// the keypad's Enter) chooses the marked one, and the mark comes back to the choice with the focus.
TEST(SegmentedChoice, TheArrowsMoveTheMarkAndSpaceOrReturnChooses) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* choice = new SegmentedChoice(
        {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}, &window);
    choice->setGeometry(0, 40, 300, 32);
    window.resize(320, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QSignalSpy changed(choice, &SegmentedChoice::currentIndexChanged);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), choice);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int marked;
        int current;
    };
    const std::vector<Step> steps = {
        {Qt::Key_Right, {}, 1, 0}, {Qt::Key_Right, {}, 2, 0}, {Qt::Key_Right, {}, 2, 0},
        {Qt::Key_Space, {}, 2, 2}, {Qt::Key_Left, {}, 1, 2},  {Qt::Key_Return, {}, 1, 1},
        {Qt::Key_End, {}, 2, 1},   {Qt::Key_Home, {}, 0, 1},  {Qt::Key_Enter, Qt::KeypadModifier, 0, 0},
        {Qt::Key_Right, {}, 1, 0},
    };
    for (const Step& s : steps) {
        QTest::keyClick(choice, s.key, s.modifiers);
        EXPECT_EQ(choice->markedIndex(), s.marked) << "after key " << s.key;
        EXPECT_EQ(choice->currentIndex(), s.current) << "after key " << s.key;
    }
    EXPECT_EQ(changed.count(), 3);
    // Leaving with the mark elsewhere: it is back on the choice when Tab returns.
    QTest::keyClick(choice, Qt::Key_Backtab);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(choice->markedIndex(), 0);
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

TEST(SectionTitle, IsUpperCasedInTheSmallestLabelStyle) {
    QWidget page;
    QWidget* title = buildSectionTitle(&page, QStringLiteral("Notifications"));
    auto* label = title->findChild<StyledLabel*>(QStringLiteral("sectionTitle"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("NOTIFICATIONS"));
    EXPECT_EQ(label->font().pixelSize(), 11);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::of(label).onSurfaceVariant);
    EXPECT_EQ(title->layout()->contentsMargins(), QMargins(20, 0, 16, 6));

    QWidget* sectionLabel = buildSectionLabel(&page, QStringLiteral("Privacy"));
    auto* bold = sectionLabel->findChild<StyledLabel*>(QStringLiteral("sectionLabel"));
    EXPECT_EQ(bold->font().pixelSize(), 13);
    EXPECT_EQ(bold->font().weight(), QFont::Bold);
    EXPECT_EQ(sectionLabel->layout()->contentsMargins(), QMargins(4, 0, 0, 8));
}

TEST(StyledLabel, FollowsAChangeOfTheme) {
    Theme::setMode(Theme::Mode::Light);
    StyledLabel label(QStringLiteral("x"), [](const ThemeTokens& t) { return t.bodyMedium; });
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), QColor(0xFF1C1C1E).rgb());
    Theme::setMode(Theme::Mode::Dark);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), QColor(Qt::white).rgb());
    Theme::setMode(Theme::Mode::Light);
}

// The first widget to ask for the theme may be a styled label being made: making the theme applies
// its style sheet, which repolishes that label, and the label asks for the theme again. CTest runs
// each case in a process of its own, so nothing has made the theme before here.
TEST(StyledLabel, MayBeTheFirstToAskForTheTheme) {
    StyledLabel label(QStringLiteral("x"), [](const ThemeTokens& t) { return t.titleMedium; });
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::of(&label).titleMedium.color);
}

// A move to another parent repolishes the label, and the application's style sheet puts back the
// palette of its first polish, from the light theme here: the label keeps the theme of now.
TEST(StyledLabel, KeepsTheThemeOfNowWhenMovedToAnotherParent) {
    Theme::setMode(Theme::Mode::Light);
    QWidget first;
    QWidget second;
    auto* label = new StyledLabel(
        QStringLiteral("x"), [](const ThemeTokens& t) { return t.bodyMedium; }, &first);
    first.show();
    second.show();
    QCoreApplication::processEvents();
    Theme::setMode(Theme::Mode::Dark);
    label->setParent(&second);
    label->show();
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), QColor(Qt::white).rgb());
    Theme::setMode(Theme::Mode::Light);
}

namespace {

// The widest line the label lays its text out in, and how many characters its lines hold.
std::pair<qreal, qsizetype> laidOut(const QLabel& label) {
    qreal widest = 0;
    qsizetype characters = 0;
    const auto* document = label.findChild<QTextDocument*>();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            widest = std::max(widest, block.layout()->lineAt(i).naturalTextWidth());
            characters += block.layout()->lineAt(i).textLength();
        }
    }
    return {widest, characters};
}

}  // namespace

// A word wider than the column wraps inside itself, and keeps doing so after a new text, a new font
// and a narrower column, each of which makes the label lay its text out again; ordinary words still
// break between them.
TEST(WrapAnywhereLabel, AWordWiderThanTheColumnWrapsInsideIt) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* label = new WrapAnywhereLabel(QStringLiteral("see ") + QString(300, QLatin1Char('w')));
    layout->addWidget(label);
    column.setFixedSize(300, 4000);
    column.show();
    QCoreApplication::processEvents();
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_LE(label->width(), column.width());
        const auto [widest, characters] = laidOut(*label);
        EXPECT_LE(widest, label->contentsRect().width()) << "a line runs past the label's edge";
        EXPECT_EQ(characters, label->text().size());
        EXPECT_GE(label->height(), qCeil(label->findChild<QTextDocument*>()->size().height()));
    };
    check("shown");
    label->setText(QString(500, QLatin1Char('x')));
    QCoreApplication::processEvents();
    check("a new text");
    QFont bigger = label->font();
    bigger.setPixelSize(24);
    label->setFont(bigger);
    QCoreApplication::processEvents();
    check("a new font");
    column.setFixedSize(180, 4000);
    QCoreApplication::processEvents();
    check("a narrower column");

    label->setText(QStringLiteral("short words only, which break between them"));
    QCoreApplication::processEvents();
    const auto* first = label->findChild<QTextDocument*>()->begin().layout();
    ASSERT_GT(first->lineCount(), 1);
    EXPECT_TRUE(label->text().at(first->lineAt(0).textLength() - 1).isSpace()) << "a word was cut";
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << "selecting with the mouse takes no focus";
}

TEST(ListTile, ReportsATapOnlyWhenTappable) {
    ListTile tile(QStringLiteral("Title"), QStringLiteral("Sub"));
    tile.resize(300, 56);
    QSignalSpy tapped(&tile, &ListTile::tapped);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
    tile.setTappable(false);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
}

}  // namespace
