// The keyboard's mark on every control of the toolkit and the shared widgets: drawn when Tab brings
// the focus, not when a click does, in both themes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "await_task.h"
#include "pages/chat/action_icons.h"
#include "pages/chat/attachment_icons.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_paint.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/chat/message_list_view.h"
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

// Two pictures on disk for the picture preview, which drops a file it cannot read.
QStringList pictures() {
    static QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"a.png", "b.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(path)) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(path);
        }
        files.append(path);
    }
    return files;
}

// The picture preview of two pictures, its strip built from both once they are read.
QWidget* picturePreview(QWidget* parent) {
    auto* sheet =
        new ImageSendPreviewSheet(pictures(), QStringLiteral("P"), QStringLiteral("peer"), {}, {}, parent);
    testing_support::drainEventsAndWorkers();
    return sheet;
}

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
        {"chat action button",
         [](QWidget* p) { return new ActionButton(ActionIcon::FireOutline, 22, {}, p); }},
        {"history pill", [](QWidget* p) { return new HistoryPill(p); }},
        {"attach icon button", [](QWidget* p) { return new AttachIconButton(AttachIcon::Undo, 40, 22, p); }},
        {"message glyph button",
         [](QWidget* p) {
             return new GlyphButton(
                 BubbleGlyph::Fire, 20, [] {}, p);
         }},
        {"sheet row", [](QWidget* p) { return new SheetRow(QStringLiteral("Copy"), p); }},
        {"message list", [](QWidget* p) { return new MessageListView(p); }},
        {"picture preview's cross",
         [](QWidget* p) {
             QWidget* sheet = picturePreview(p);
             return sheet->findChild<QAbstractButton*>(QStringLiteral("removeImage"));
         }},
        {"picture preview's thumbnail",
         [](QWidget* p) {
             QWidget* sheet = picturePreview(p);
             return sheet->findChild<QAbstractButton*>(QStringLiteral("removeImage"))->parentWidget();
         }},
        {"drawing ink", [](QWidget* p) { return (new DrawingBoardPage(p))->findChild<QWidget*>("ink1"); }},
        {"drawing width",
         [](QWidget* p) { return (new DrawingBoardPage(p))->findChild<QWidget*>("drawingWidth"); }},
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
            ASSERT_NE(control, nullptr);
            QWidget* outer = control;
            while (outer->parentWidget() != &window) {
                outer = outer->parentWidget();
            }
            column->addWidget(outer);
            // A control inside a screen of its own is the next stop after the field, wherever it lies.
            QWidget::setTabOrder(before, control);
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
            const QPointer<QWidget> alive(control);
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            drainEvents();
            if (alive.isNull()) {
                continue;  // a remove button removes itself with what it removes
            }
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
