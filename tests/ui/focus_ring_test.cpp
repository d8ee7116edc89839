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
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "await_task.h"
#include "contacts_window.h"
#include "pages/calls/animated_press_button.h"
#include "pages/chat/action_icons.h"
#include "pages/chat/attachment_icons.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_paint.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/chat/message_list_view.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/security/recovery_widgets.h"
#include "pages/settings/about_page.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/page_support.h"
#include "ring_pixels.h"
#include "shell_window.h"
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
#include "ui/segmented_choice.h"
#include "ui/shell_icon_button.h"
#include "ui/toggle_switch.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/contacts/user_row_delegate.h"
#include "widgets/home_destinations.h"
#include "widgets/polls/poll_icon_button.h"
#include "widgets/settings/settings_rows.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// One case of the first test: the name labels the failure trace (with the theme appended), and
// make builds the control under a given parent and returns the widget that should take the focus,
// which may sit deep inside what it built.
struct Control {
    const char* name;
    // Builds the control; the widget that takes the focus is returned.
    std::function<QWidget*(QWidget* parent)> make;
};

// Two pictures on disk for the picture preview, which drops a file it cannot read.
QStringList pictures() {
    // The directory is static, so it lives until the program ends and both preview cases share the
    // same two files; the existence check makes later calls reuse the pictures instead of writing
    // them again.
    static QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"a.png", "b.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(path)) {
            // A plain 64×48 picture: its content matters only in that the preview can read it.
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
    // Runs pending events and background work, so the strip of thumbnails exists before a caller
    // looks for the remove button by name.
    testing_support::drainEventsAndWorkers();
    return sheet;
}

// Draining first lets repaints queued by a focus change land before the grab, so two stills differ
// only when the control's look really changed.
QImage still(QWidget* w) {
    drainEvents();
    return w->grab().toImage();
}

// Rows as the screens paint them: their own drawing, no state of the style's.
class PlainRows : public QAbstractItemDelegate {
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;
    // Ignores option.state entirely, so the style's selection or focus look never shows; any
    // change in a row's pixels must come from the row-list setup under test.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->drawText(option.rect, Qt::AlignCenter, index.data().toString());
    }
    // Every row has the same fixed size, so three rows fit well inside the test window.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 48}; }
};

// A window with a field on top (what had the keyboard before) and the controls under test below it.
struct FieldAbove {
    // Declared first so it is built before column and before are given it as parent; its
    // destruction deletes both, since they are its children.
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    QLineEdit* before = new QLineEdit(&window);

    // The field is added first so it sits on top; callers add the controls under test to column
    // afterwards.
    explicit FieldAbove(QSize size) {
        window.resize(size);
        column->addWidget(before);
    }
    // Shows the window, active, with the keyboard in the field.
    bool showActive() {
        // The wait's result is returned instead of asserted, because a gtest ASSERT can only be
        // used in a function returning void; callers wrap it in ASSERT_TRUE.
        window.show();
        window.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&window);
        // OtherFocusReason is neither Tab nor a click, so the field takes the keyboard without
        // either rule of the mark applying.
        before->setFocus(Qt::OtherFocusReason);
        return active;
    }
};

// Each test switches themes; TearDown puts the light theme back even when a test stops midway in
// the dark pass, and drains the repaints this causes before the next test.
class FocusRingTest : public testing::Test {
protected:
    void TearDown() override {
        Theme::setMode(Theme::Mode::Light);
        drainEvents();
    }
};

}  // namespace

// For each theme and each control: a fresh window with a field above it, Tab from the field must
// focus the control, report the ring and change its pixels; a click must then report no ring and
// leave the control looking as it does unfocused.
TEST_F(FocusRingTest, EveryControlShowsTheMarkOnTabAndNotOnAClickInBothThemes) {
    // A glyph that fills its whole rectangle with the given colour, shared by the settings row and
    // the settings glyph button.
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
             // The tile itself is not the focus target; its first QAbstractButton child is, and
             // the loop below walks back up from that button to put the whole tile in the layout.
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
             // The pill gets its face before it is shown, so the plain still already has its icon
             // and label.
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
             // The callback is empty, so clicking the button changes nothing but the focus.
             return new GlyphButton(
                 BubbleGlyph::Fire, 20, [] {}, p);
         }},
        {"sheet row", [](QWidget* p) { return new SheetRow(QStringLiteral("Copy"), p); }},
        {"message list", [](QWidget* p) { return new MessageListView(p); }},
        {"picture preview's cross",
         [](QWidget* p) {
             QWidget* sheet = picturePreview(p);
             // Looked up by object name; with two pictures there is a cross per thumbnail and
             // findChild returns the first one. Clicking it may delete it, which the QPointer
             // check in the loop handles.
             return sheet->findChild<QAbstractButton*>(QStringLiteral("removeImage"));
         }},
        {"picture preview's thumbnail",
         [](QWidget* p) {
             QWidget* sheet = picturePreview(p);
             // The cross's parent widget is taken as the thumbnail holding it.
             return sheet->findChild<QAbstractButton*>(QStringLiteral("removeImage"))->parentWidget();
         }},
        {"drawing ink", [](QWidget* p) { return (new DrawingBoardPage(p))->findChild<QWidget*>("ink1"); }},
        {"drawing width",
         [](QWidget* p) { return (new DrawingBoardPage(p))->findChild<QWidget*>("drawingWidth"); }},
        {"phrase box", [](QWidget* p) { return new PhraseBox(p); }},
        {"archive card", [](QWidget* p) { return new ArchiveCard(p); }},
        {"segmented choice",
         [](QWidget* p) {
             // A choice of two options; the test only needs it to take the focus as one control.
             return new SegmentedChoice({QStringLiteral("System"), QStringLiteral("Light")}, p);
         }},
        {"navigation rail",
         [](QWidget* p) {
             // A rail with two destinations; this is the kind of widget that holds the focus over
             // several Tab presses in auditTabs.
             return new HomeDestinations(HomeDestinations::Orientation::Rail,
                                         {{ShellIcon::ChatBubble, QStringLiteral("Chats")},
                                          {ShellIcon::Person, QStringLiteral("Me")}},
                                         p);
         }},
    };
    // The theme is set before the controls are built, so each is created and painted under the
    // theme of that pass.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        for (const Control& c : controls) {
            // Labels any failure as, for example, "chip, dark".
            SCOPED_TRACE(std::string(c.name) + (mode == Theme::Mode::Dark ? ", dark" : ", light"));
            // A new window for every control: it lives on the stack, so everything built into it
            // is destroyed at the end of the iteration, also on continue.
            QWidget window;
            window.resize(320, 200);
            auto* column = new QVBoxLayout(&window);
            auto* before = new QLineEdit(&window);
            before->setObjectName(QStringLiteral("before"));
            column->addWidget(before);
            // make must parent what it builds under window; the walk below relies on reaching the
            // window from the returned widget.
            QWidget* control = c.make(&window);
            ASSERT_NE(control, nullptr);
            // Climbs to the window's direct child, so a control found inside a larger widget (a
            // tile, a page, a preview sheet) is laid out with all of it. For "drawing ink", outer
            // ends on the DrawingBoardPage.
            QWidget* outer = control;
            while (outer->parentWidget() != &window) {
                outer = outer->parentWidget();
            }
            column->addWidget(outer);
            // A control inside a screen of its own is the next stop after the field, wherever it lies.
            QWidget::setTabOrder(before, control);
            // The stretch keeps the field and the control at their natural heights at the top.
            column->addStretch(1);
            window.show();
            window.activateWindow();
            // An ASSERT in a test body ends the whole test, so one inactive window stops every
            // remaining control and theme.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            before->setFocus(Qt::OtherFocusReason);
            // The baseline: the control unfocused, before any Tab or click.
            const QImage plain = still(control);

            // Tab is sent to the field; the order set above makes the control the next stop.
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), control);
            // Both must hold: FocusRing reports the mark and the control's pixels changed.
            EXPECT_TRUE(FocusRing::shown(control));
            EXPECT_NE(still(control), plain) << "Tab brought no mark";

            // A click: whatever it focuses shows no mark, so the control looks as with no focus at all.
            before->setFocus(Qt::OtherFocusReason);
            // A click may delete the control (the picture preview's cross removes its own
            // thumbnail); the QPointer becomes null if that happens.
            const QPointer<QWidget> alive(control);
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            drainEvents();
            // The deleted control has nothing left to check; the window is destroyed at the end of
            // the iteration as usual.
            if (alive.isNull()) {
                continue;  // a remove button removes itself with what it removes
            }
            // The click may have moved the focus onto the control, but by mouse, so no mark may
            // show.
            EXPECT_FALSE(FocusRing::shown(control));
            // The click can change the control's state (a check box toggles), so the comparison is
            // between two stills after the click, with and without focus, not against the plain
            // still.
            const QImage clicked = still(control);
            before->setFocus(Qt::OtherFocusReason);
            EXPECT_EQ(clicked, still(control)) << "the click left a mark";
        }
    }
}

// A list of rows reached with Tab marks its current row, and the mark follows the arrow keys; a click
// on a row marks nothing.
TEST_F(FocusRingTest, ARowListMarksItsCurrentRowOnTabAndFollowsTheArrows) {
    // Checks the mark on a row list in both themes: Tab marks the current row, Down moves the
    // mark, and a click marks nothing.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
        FieldAbove shown({320, 300});
        QWidget& window = shown.window;
        QLineEdit* before = shown.before;
        auto* list = new QListView(&window);
        // The model is parented to the list, so it is deleted with it.
        list->setModel(new QStringListModel({"Pat", "Sam", "Kim"}, list));
        list->setItemDelegate(new PlainRows(list));
        // The delegate draws no mark of its own, so a marked row proves this setup draws one.
        PageSupport::setUpRowList(list);
        shown.column->addWidget(list);
        ASSERT_TRUE(shown.showActive());
        // visualRect is in viewport coordinates; the translation moves it into the window's, and
        // grabbing the window includes anything drawn around the row by the viewport, not just by
        // the delegate.
        const auto rowImage = [&](int row) {
            drainEvents();
            return window
                .grab(list->visualRect(list->model()->index(row, 0))
                          .translated(list->viewport()->mapTo(&window, QPoint())))
                .toImage();
        };
        // Baselines of the first two rows before the list has the focus.
        const QImage plain0 = rowImage(0);
        const QImage plain1 = rowImage(1);

        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        // After Tab the test expects the first row to be current and marked, and the second to
        // stay plain.
        EXPECT_NE(rowImage(0), plain0) << "Tab marked no row";
        EXPECT_EQ(rowImage(1), plain1);
        // Down moves the current row to the second, and the mark must go with it.
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(rowImage(0), plain0) << "the mark stayed behind";
        EXPECT_NE(rowImage(1), plain1) << "the mark did not follow";

        // The focus goes back to the field, so the click below brings it to the list by mouse.
        before->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        ASSERT_EQ(QApplication::focusWidget(), list);
        EXPECT_FALSE(FocusRing::shown(list));
        // The clicked row is now current, yet it must look as before any focus.
        EXPECT_EQ(rowImage(1), plain1) << "the click left a mark";
    }
}

namespace {

// A screen with a list of rows, opened in an active window over its own fake core. `opened` tells what
// the last tap on a row opened (empty while nothing did); `close` goes back to the list.
struct RowScreen {
    // Owns the whole fixture behind the screen, type-erased; window, list and the two functions
    // use raw pointers into it, so they are only valid while keep is held.
    std::shared_ptr<void> keep;
    QWidget* window = nullptr;
    QListView* list = nullptr;
    std::function<QStringList()> opened;
    std::function<void()> close;
};

// One real screen with a row list; pressBefore is null when no other part of the row is clicked
// first.
struct RowCase {
    const char* name;
    std::function<RowScreen()> open;
    // Where a click lands before the keyboard's Return, in the row's rectangle (a part of the row that
    // does something else), or none.
    std::function<QPoint(const QRect& row)> pressBefore;
};

// Clicks a row at its centre in viewport coordinates, or at the given point, then drains so
// whatever the click opens has appeared.
void clickRow(QListView* list, int row, std::optional<QPoint> at = std::nullopt) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.value_or(r.center()));
    drainEvents();
}

}  // namespace

// Return (or the keypad's Enter) on the current row of a row list opens what a click on that row
// opens, on the real screens; a click on another part of a row before (its avatar) does not turn the
// key into a tap on that part.
TEST_F(FocusRingTest, ReturnOnTheCurrentRowOpensWhatAClickOnItOpens) {
    // Each case opens a real screen whose row clicks can be observed through opened.
    const std::vector<RowCase> cases = {
        {"conversations",
         [] {
             // The fixture extended with a record of every chat the page asked to open.
             struct Shell : ShellWindowFixture {
                 QStringList chats;
             };
             auto s = std::make_shared<Shell>();
             // Two conversations, so the list shows two rows.
             s->core->conversations = {makeConversation("a", "Ann", 200), makeConversation("b", "Bob", 100)};
             // The chat page hook is replaced: it records "type:id" for each chat opened and
             // returns an empty widget for the navigator to show.
             ShellServices::current().chatPage = [raw = s.get()](const QString& type, const QString& id,
                                                                 const QString&, const QString&,
                                                                 const QString&) -> QWidget* {
                 raw->chats.append(type + ":" + id);
                 return new QWidget();
             };
             auto* page = new MessageListPage();
             s->navigator->push(page);
             s->show(600, 800);
             // Waits until both conversations are rows of the model.
             spinUntil([&] { return page->listView()->model()->rowCount() == 2; });
             // keep holds s; close pops the opened chat and waits up to 3000 for the navigator's
             // animation to end, so the next input reaches the list.
             RowScreen screen{s, &s->window, page->listView(), [raw = s.get()] { return raw->chats; },
                              [raw = s.get()] {
                                  raw->navigator->pop();
                                  spinUntil([raw] { return !raw->navigator->isAnimating(); }, 3000);
                              }};
             return screen;
         },
         nullptr},
        {"contacts",
         [] {
             auto w = std::make_shared<ContactsWindow>();
             UserSimpleInfo ann = friendInfo(QStringLiteral("u-ann"), QStringLiteral("Ann"));
             ann.avatarUrl = QStringLiteral("http://127.0.0.1:9/ann.png");
             // Two friends, so the list shows at least two rows.
             w->core->friends = {ann, friendInfo(QStringLiteral("u-bob"), QStringLiteral("Bob"))};
             auto* page = new ContactsPage();
             w->show(page);
             // Waits until the friends finished loading and the model has more than one row.
             spinUntil([&] { return !page->friends().loading() && page->list()->model()->rowCount() > 1; });
             w->settle();
             // opened reads the window's record of chats; close pops back and lets the window
             // settle.
             RowScreen screen{w, &w->window, page->list(), [raw = w.get()] { return raw->chats; },
                              [raw = w.get()] {
                                  raw->navigator->pop();
                                  raw->settle();
                              }};
             return screen;
         },
         // The avatar opens the picture full size.
         [](const QRect& row) { return UserRowDelegate::avatarRect(row).center(); }},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowScreen screen = c.open();
        ASSERT_NE(screen.list, nullptr);
        screen.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window));
        // The last row, reached below by Down presses from the first; at least two rows are needed
        // so at least one press happens.
        const int last = screen.list->model()->rowCount() - 1;
        ASSERT_GE(last, 1);

        // The reference: a click on the last row must open exactly one thing, which the keys must
        // then open too.
        clickRow(screen.list, last);
        const QStringList byClick = screen.opened();
        ASSERT_EQ(byClick.size(), 1) << "the click opened nothing";
        screen.close();

        // Both keys run on the same screen, each starting again from the list.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // The avatar click must open its own page (depth above 1) and be closed again, so that
            // Return follows a press on another part of the row.
            if (c.pressBefore) {
                const QRect row = screen.list->visualRect(screen.list->model()->index(last, 0));
                clickRow(screen.list, last, c.pressBefore(row));
                Navigator* nav = Navigator::of(screen.list);
                ASSERT_TRUE(nav != nullptr && nav->depth() > 1) << "the press before opened nothing";
                screen.close();
            }
            // Opened entries are never cleared, so the check counts new ones against this size.
            const qsizetype before = screen.opened().size();
            // TabFocusReason makes the list behave as if the keyboard had reached it.
            screen.list->setFocus(Qt::TabFocusReason);
            // The current row starts at the first and is walked to the last with Down, as a
            // keyboard user would get there.
            screen.list->setCurrentIndex(screen.list->model()->index(0, 0));
            while (screen.list->currentIndex().row() < last) {
                QTest::keyClick(screen.list, Qt::Key_Down);
            }
            // The keypad's Enter is sent with KeypadModifier, as the keypad key arrives.
            QTest::keyClick(screen.list, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            drainEvents();
            const QStringList now = screen.opened();
            // Exactly one new entry, and the same thing the click opened.
            ASSERT_EQ(now.size(), before + 1) << "the key opened nothing";
            EXPECT_EQ(now.last(), byClick.first());
            screen.close();
        }
    }
}

// Return (or the keypad's Enter) on a button the keyboard is on presses it, as Space does, on the real
// screens: the conversation list's search, and each button of a dialog, the Cancel beside a filled
// button included.
TEST_F(FocusRingTest, ReturnOnAFocusedButtonPressesIt) {
    // One button to press: open builds the screen, stores it in keep, tabs to the button and sets
    // pressed to a check that the press happened.
    struct Row {
        const char* name;
        Qt::Key key;
        // Opens the screen, puts Tab on the button, and returns what tells that it was pressed.
        std::function<void(std::shared_ptr<void>& keep, std::function<bool()>& pressed)> open;
    };
    // Presses Tab from the focused widget up to 12 times until the focus has the given object
    // name, then requires the ring on it. A failing ASSERT returns from this lambda only; the
    // failure is still recorded.
    const auto tabTo = [](const QString& name) {
        for (int i = 0; i < 12 && QApplication::focusWidget() != nullptr &&
                        QApplication::focusWidget()->objectName() != name;
             ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget* at = QApplication::focusWidget();
        ASSERT_TRUE(at != nullptr && at->objectName() == name) << "Tab never reached " << name.toStdString();
        EXPECT_TRUE(FocusRing::shown(at));
    };
    // Builds an open function for the remark dialog: open the user's details, click the remark
    // row, type text, tab to the named button. saves tells whether that button must store the
    // typed remark.
    const auto remark = [tabTo](const QString& button, const char* typed, bool saves) {
        return [=](std::shared_ptr<void>& keep, std::function<bool()>& pressed) {
            auto w = std::make_shared<ContactsWindow>();
            keep = w;
            w->core->details.insert("u-ann", detailData("u-ann", QStringLiteral("Ann"), 1));
            w->show(new UserDetailPage("u-ann", "Ann"));
            w->window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w->window));
            QWidget* row = nullptr;
            // Waits for the remark row, which appears only once the details are loaded.
            ASSERT_TRUE(spinUntil([&] { return (row = w->find("remarkRow")) != nullptr; }));
            QTest::mouseClick(row, Qt::LeftButton);
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            // The dialog's field takes the focus after the row's click, possibly later; the wait
            // keeps the field it lands on.
            ASSERT_TRUE(spinUntil(
                [&] { return (field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }));
            QTest::keyClicks(field, typed);
            tabTo(button);
            // Pressed means the dialog is gone or hidden and the last setRemark call carries
            // "Annie" exactly when saves is true. Before the key the dialog is still open, so this
            // is false for both buttons.
            pressed = [raw = w.get(), saves] {
                const bool closed = raw->window.findChild<QWidget*>("remarkDialog") == nullptr ||
                                    !raw->window.findChild<QWidget*>("remarkDialog")->isVisible();
                const auto calls = raw->core->calls("user.setRemark");
                const bool saved = !calls.isEmpty() && calls.last().body().value("remark") == "Annie";
                return closed && saved == saves;
            };
        };
    };
    const std::vector<Row> rows = {
        {"search, conversation list", Qt::Key_Return,
         [tabTo](std::shared_ptr<void>& keep, std::function<bool()>& pressed) {
             auto s = std::make_shared<ShellWindowFixture>();
             keep = s;
             auto* page = new MessageListPage();
             s->navigator->push(page);
             s->show(600, 800);
             s->window.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&s->window));
             // The page takes the focus first so Tab starts inside it.
             page->setFocus(Qt::OtherFocusReason);
             tabTo(QStringLiteral("searchMessages"));
             // Pressing search pushes a second page onto the navigator.
             pressed = [raw = s.get()] { return raw->navigator->depth() == 2; };
         }},
        {"save, remark dialog", Qt::Key_Return, remark(QStringLiteral("dialogSave"), "Annie", true)},
        {"save, remark dialog, keypad", Qt::Key_Enter, remark(QStringLiteral("dialogSave"), "Annie", true)},
        {"cancel, remark dialog", Qt::Key_Return, remark(QStringLiteral("dialogCancel"), "Annie", false)},
    };
    // keep is a new holder per row, so each screen is destroyed before the next opens.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::shared_ptr<void> keep;
        std::function<bool()> pressed;
        r.open(keep, pressed);
        // Set only if open got all the way through; an early failed ASSERT inside open leaves it
        // empty and ends the test here.
        ASSERT_TRUE(pressed);
        ASSERT_FALSE(pressed()) << "pressed before the key";
        // The key goes to whatever holds the focus, which tabTo left on the button.
        QTest::keyClick(QApplication::focusWidget(), r.key,
                        r.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Waits up to 2000 for the press to take effect.
        EXPECT_TRUE(spinUntil([&] { return pressed(); }, 2000)) << "the key pressed nothing";
    }
}

namespace {

// What Tab reaches on a screen, and what it should: every visible widget that shows the pointing hand
// (a tap target) is a Tab stop or inside one, and every Tab stop is a visible control that shows the
// mark (or a field, which shows its caret).
struct TabAudit {
    // Widgets with the pointing hand that no Tab stop is, or contains.
    QStringList unreachable;
    // Tab stops that are hidden, or that show neither the ring nor a caret.
    QStringList stray;
};

// Class name and quoted object name, as the failure messages list them.
QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
}

// Walks the Tab chain from the screen, at most 60 presses, collecting each distinct stop, then
// checks every pointing-hand widget on the screen against those stops.
TabAudit auditTabs(QWidget* window, QWidget* screen) {
    TabAudit audit;
    screen->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> stops;
    for (int i = 0; i < 60; ++i) {
        // With no focus widget the Tab goes to the window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        // A widget of several stops (the rail's destinations) holds the focus for a few presses.
        // The screen itself keeps the focus when it has no control at all.
        if (at == nullptr || at == screen ||
            (!stops.isEmpty() && at == stops.first() && stops.last() != at)) {
            // Stops at the end of the chain: focus lost, back on the screen, or back on the first
            // stop after leaving it. While the first stop is also the last one seen (a rail moving
            // between its destinations), coming back to it is not yet a full round.
            break;
        }
        // A widget of several stops is recorded once.
        if (!stops.contains(at)) {
            stops.append(at);
        }
        const bool field =
            qobject_cast<QLineEdit*>(at) || qobject_cast<QPlainTextEdit*>(at) || qobject_cast<QTextEdit*>(at);
        // Checked on every press, so a stop that fails is listed on each visit.
        if (!at->isVisible() || !(FocusRing::shown(at) || field)) {
            audit.stray.append(describe(at));
        }
    }
    // Only visible, enabled widgets with a cursor set on them that is the pointing hand count as
    // tap targets.
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !w->testAttribute(Qt::WA_SetCursor) ||
            w->cursor().shape() != Qt::PointingHandCursor) {
            continue;
        }
        // Reached when the widget is a stop or lies inside one.
        const bool reached =
            std::any_of(stops.begin(), stops.end(), [w](QWidget* s) { return s == w || s->isAncestorOf(w); });
        if (!reached) {
            audit.unreachable.append(describe(w));
        }
    }
    return audit;
}

}  // namespace

// On the screens outside the chat, Tab reaches every tap target and stops on nothing else.
TEST_F(FocusRingTest, TabReachesEveryTapTargetOfTheScreensAndNothingElse) {
    // One screen: open builds it into keep, shows and settles it, and returns the screen widget.
    struct Screen {
        const char* name;
        std::function<QWidget*(std::shared_ptr<void>& keep)> open;  // the screen, shown and settled
    };
    // Takes a plain function pointer, which the captureless lambdas below convert to; every
    // contacts screen gets the same one friend with details.
    const auto contacts = [](QWidget* (*make)()) {
        return [make](std::shared_ptr<void>& keep) -> QWidget* {
            auto w = std::make_shared<ContactsWindow>();
            keep = w;
            w->core->friends = {friendInfo(QStringLiteral("u-ann"), QStringLiteral("Ann"))};
            w->core->details.insert("u-ann", detailData("u-ann", QStringLiteral("Ann"), 1));
            QWidget* page = make();
            w->show(page);
            w->settle();
            return page;
        };
    };
    // The home page at a given window width, ready once its conversation list is visible.
    const auto home = [](int width) {
        return [width](std::shared_ptr<void>& keep) -> QWidget* {
            auto s = std::make_shared<ShellWindowFixture>();
            keep = s;
            s->core->conversations = {makeConversation("a", "Ann", 200)};
            auto* page = new HomePage();
            s->navigator->push(page);
            s->show(width, 800);
            spinUntil([page] {
                auto* list = page->findChild<QWidget*>(QStringLiteral("conversationList"));
                return list != nullptr && list->isVisible();
            });
            return page;
        };
    };
    const std::vector<Screen> screens = {
        {"home, wide", home(1200)},
        {"contacts", contacts([]() -> QWidget* { return new ContactsPage(); })},
        {"user details", contacts([]() -> QWidget* { return new UserDetailPage("u-ann", "Ann"); })},
        {"home, narrow", home(600)},
        {"about", contacts([]() -> QWidget* { return new AboutPage(); })},
        {"friend requests", contacts([]() -> QWidget* { return new FriendRequestsPage(); })},
        {"add friend", contacts([]() -> QWidget* { return new AddFriendPage(); })},
        {"edit profile", contacts([]() -> QWidget* { return new EditProfilePage(); })},
        {"blocked users", contacts([]() -> QWidget* { return new BlockedUsersPage(); })},
    };
    // keep is released at the end of each iteration, so each screen's window is gone before the
    // next one opens.
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        std::shared_ptr<void> keep;
        QWidget* screen = s.open(keep);
        ASSERT_NE(screen, nullptr);
        screen->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
        // The audit walks from the screen widget inside its top-level window.
        const TabAudit audit = auditTabs(screen->window(), screen);
        EXPECT_TRUE(audit.unreachable.isEmpty())
            << "no Tab reaches " << audit.unreachable.join(", ").toStdString();
        EXPECT_TRUE(audit.stray.isEmpty()) << "Tab stops on " << audit.stray.join(", ").toStdString();
    }
}

// A ring is drawn whole: along all four sides of a chip without crossing its circle or its label, and
// round a round button as a circle, in both themes.
TEST_F(FocusRingTest, RingsAreDrawnWholeAndFollowTheirControlsShape) {
    // In each theme, a chip and a round call button under a field: the chip's ring must be found
    // on all four sides and leave its face untouched, and the button's ring must be round.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
        FieldAbove shown({320, 200});
        QLineEdit* before = shown.before;
        auto* chip =
            new VoiceEffectChip(MediaGlyph::MicrophoneOutline, QStringLiteral("Original"), &shown.window);
        // A 64-wide round button with a phone glyph, green and white.
        auto* accept = new AnimatedPressButton(64, &shown.window);
        accept->setLook(CallGlyph::Phone, Qt::darkGreen, Qt::white);
        shown.column->addWidget(chip);
        shown.column->addWidget(accept);
        ASSERT_TRUE(shown.showActive());
        // The colour the ring must show, from the chip's theme.
        const QColor ring = Theme::of(chip).focusRing.color;

        // Taken before the chip has the focus, so faceCrossed can compare the face with and
        // without the mark.
        const QImage plainChip = still(chip);
        chip->setFocus(Qt::TabFocusReason);
        const QImage markedChip = still(chip);
        ASSERT_TRUE(FocusRing::shown(chip));
        // The ring is searched along all four sides of the chip's whole image.
        EXPECT_TRUE(testing_support::ringSides(markedChip, markedChip.rect(), ring).whole());
        // The mark changes nothing of the face, so the circle's top and the label's letters are whole.
        EXPECT_EQ(testing_support::faceCrossed(plainChip, markedChip), 0)
            << "the mark crosses the circle or the label";

        // The chip loses the focus first, so the button gains it as a fresh Tab arrival.
        before->setFocus(Qt::OtherFocusReason);
        accept->setFocus(Qt::TabFocusReason);
        const QImage markedAccept = still(accept);
        // The ring is checked around the centre of the button's rectangle.
        EXPECT_TRUE(testing_support::ringIsRound(markedAccept, QRectF(accept->rect()).center(), ring))
            << "the round button's mark is not round";
    }
}

// The Contact Card picker's list marks its current friend with a whole ring, however wide the window,
// in both themes, whether or not the list is long enough to have a scroll bar beside its rows.
TEST_F(FocusRingTest, TheContactPickersCurrentRowIsMarkedWhole) {
    // Eight cases: two themes, two window widths and a short and a long list of friends.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        for (const int width : {480, 1000}) {
            for (const int friends : {3, 40}) {
                SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(friends) + " friends, " +
                             (mode == Theme::Mode::Dark ? "dark" : "light"));
                // A fresh window per case, destroyed at the end of the iteration.
                ContactsWindow w;
                // One recent contact and the given number of friends.
                w.core->selectData.recentContacts = {
                    friendInfo(QStringLiteral("u-0"), QStringLiteral("Zoe"))};
                w.core->selectData.allFriends = numberedUsers(friends);
                // The picker for sending a card into a chat, in a window of the given width and
                // 600 high.
                w.show(SendContactCardPage::intoChat(QStringLiteral("c"), QStringLiteral("P")), width, 600);
                auto* list = w.find<QListView>("selectorList");
                ASSERT_NE(list, nullptr);
                // Waits for more rows than friends, since the list also holds rows that are not
                // friends, such as the tail named below.
                ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() > friends; }));
                w.window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
                list->setFocus(Qt::TabFocusReason);
                // The last friend, below the window's edge when the list is long (its last row is the tail).
                list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 2, 0));
                // Scrolls the current row into view, which matters in the long list.
                list->scrollTo(list->currentIndex());
                ASSERT_TRUE(FocusRing::shown(list));
                drainEvents();
                // The row is clipped to the viewport and moved into the window's coordinates, and
                // the whole window is grabbed, so the scroll bar beside the rows is in the picture
                // and only the visible part of the row is checked.
                const QRect row = list->visualRect(list->currentIndex())
                                      .intersected(list->viewport()->rect())
                                      .translated(list->viewport()->mapTo(&w.window, QPoint()));
                const testing_support::RingSides sides = testing_support::ringSides(
                    w.window.grab().toImage(), row, Theme::of(list).focusRing.color);
                // Prints each side's result so a failure shows which side of the ring is missing.
                EXPECT_TRUE(sides.whole()) << "top " << sides.top << " bottom " << sides.bottom << " left "
                                           << sides.left << " right " << sides.right;
            }
        }
    }
}
