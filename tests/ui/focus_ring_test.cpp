// The keyboard's mark on every control of the toolkit and the shared widgets: drawn when Tab brings
// the focus, not when a click does, in both themes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "await_task.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/security/recovery_widgets.h"
#include "pages/shell/page_support.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/chat_icons.h"
#include "ui/check_box.h"
#include "ui/chip.h"
#include "ui/expandable_tile.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/list_tile.h"
#include "ui/radio_button.h"
#include "ui/shell_icon_button.h"
#include "ui/toggle_switch.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/polls/poll_icon_button.h"
#include "widgets/settings/settings_rows.h"

using testing_support::drainEvents;

namespace {

struct Control {
    const char* name;
    // Builds the control; the widget that takes the focus is returned.
    std::function<QWidget*(QWidget* parent)> make;
};

QImage still(QWidget* w) {
    drainEvents();
    return w->grab().toImage();
}

// Rows as the screens paint them: their own drawing, no state of the style's.
class PlainRows : public QAbstractItemDelegate {
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->drawText(option.rect, Qt::AlignCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 48}; }
};

class FocusRingTest : public testing::Test {
protected:
    void TearDown() override {
        Theme::setMode(Theme::Mode::Light);
        drainEvents();
    }
};

}  // namespace

TEST_F(FocusRingTest, EveryControlShowsTheMarkOnTabAndNotOnAClickInBothThemes) {
    const RowGlyph glyph{[](QPainter& p, const QRectF& r, const QColor& c) { p.fillRect(r, c); }};
    const std::vector<Control> controls = {
        {"icon button", [](QWidget* p) { return new IconButton(Icon::InfoOutline, 24, p); }},
        {"shell icon button", [](QWidget* p) { return new ShellIconButton(ShellIcon::Contacts, 24, p); }},
        {"chat icon button", [](QWidget* p) { return new ChatIconButton(ChatIcon::Send, 40, 24, p); }},
        {"raised button",
         [](QWidget* p) { return new Button(QStringLiteral("Save"), Button::Kind::Raised, p); }},
        {"text button",
         [](QWidget* p) { return new Button(QStringLiteral("Cancel"), Button::Kind::Text, p); }},
        {"list tile", [](QWidget* p) { return new ListTile(QStringLiteral("Remark"), QString(), p); }},
        {"check box", [](QWidget* p) { return new CheckBox(QStringLiteral("Mute"), p); }},
        {"radio button", [](QWidget* p) { return new RadioButton(QStringLiteral("Daily"), p); }},
        {"switch", [](QWidget* p) { return new ToggleSwitch(p); }},
        {"chip", [](QWidget* p) { return new Chip(QStringLiteral("1 day"), p); }},
        {"expandable tile",
         [](QWidget* p) -> QWidget* {
             auto* tile = new ExpandableTile({}, QStringLiteral("Question"), new QWidget(), p);
             return tile->findChild<QAbstractButton*>();
         }},
        {"settings row",
         [glyph](QWidget* p) {
             return new SettingsRow(glyph, Qt::red, QStringLiteral("Language"), QString(), p);
         }},
        {"settings glyph button", [glyph](QWidget* p) { return new SettingsGlyphButton(glyph, 20, p); }},
        {"contacts icon button", [](QWidget* p) { return new ContactsIconButton(ContactsIcon::Qr, 22, p); }},
        {"poll icon button", [](QWidget* p) { return new PollIconButton(PollGlyph::Plus, 20, p); }},
        {"voice effect chip",
         [](QWidget* p) { return new VoiceEffectChip(MediaGlyph::Microphone, QStringLiteral("Robot"), p); }},
        {"voice record button", [](QWidget* p) { return new VoiceRecordButton(p); }},
        {"voice pill button",
         [](QWidget* p) {
             auto* b = new VoicePillButton(true, p);
             b->setFace(MediaGlyph::Microphone, QStringLiteral("Send"));
             return b;
         }},
        {"phrase box", [](QWidget* p) { return new PhraseBox(p); }},
        {"archive card", [](QWidget* p) { return new ArchiveCard(p); }},
    };
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        for (const Control& c : controls) {
            SCOPED_TRACE(std::string(c.name) + (mode == Theme::Mode::Dark ? ", dark" : ", light"));
            QWidget window;
            window.resize(320, 200);
            auto* column = new QVBoxLayout(&window);
            auto* before = new QLineEdit(&window);
            before->setObjectName(QStringLiteral("before"));
            column->addWidget(before);
            QWidget* control = c.make(&window);
            column->addWidget(control->parentWidget() == &window ? control : control->parentWidget());
            column->addStretch(1);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            before->setFocus(Qt::OtherFocusReason);
            const QImage plain = still(control);

            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), control);
            EXPECT_TRUE(FocusRing::shown(control));
            EXPECT_NE(still(control), plain) << "Tab brought no mark";

            // A click: whatever it focuses shows no mark, so the control looks as with no focus at all.
            before->setFocus(Qt::OtherFocusReason);
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            EXPECT_FALSE(FocusRing::shown(control));
            const QImage clicked = still(control);
            before->setFocus(Qt::OtherFocusReason);
            EXPECT_EQ(clicked, still(control)) << "the click left a mark";
        }
    }
}

// A list of rows reached with Tab marks its current row, and the mark follows the arrow keys; a click
// on a row marks nothing.
TEST_F(FocusRingTest, ARowListMarksItsCurrentRowOnTabAndFollowsTheArrows) {
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
        QWidget window;
        window.resize(320, 300);
        auto* column = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        column->addWidget(before);
        auto* list = new QListView(&window);
        list->setModel(new QStringListModel({"Pat", "Sam", "Kim"}, list));
        list->setItemDelegate(new PlainRows(list));
        PageSupport::setUpRowList(list);
        column->addWidget(list);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus(Qt::OtherFocusReason);
        const auto rowImage = [&](int row) {
            drainEvents();
            return window
                .grab(list->visualRect(list->model()->index(row, 0))
                          .translated(list->viewport()->mapTo(&window, QPoint())))
                .toImage();
        };
        const QImage plain0 = rowImage(0);
        const QImage plain1 = rowImage(1);

        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        EXPECT_NE(rowImage(0), plain0) << "Tab marked no row";
        EXPECT_EQ(rowImage(1), plain1);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(rowImage(0), plain0) << "the mark stayed behind";
        EXPECT_NE(rowImage(1), plain1) << "the mark did not follow";

        before->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        ASSERT_EQ(QApplication::focusWidget(), list);
        EXPECT_FALSE(FocusRing::shown(list));
        EXPECT_EQ(rowImage(1), plain1) << "the click left a mark";
    }
}
