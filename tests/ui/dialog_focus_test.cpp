// Every dialog that holds a field, opened from its own screen in an active window: what the user types
// with no click lands in the dialog's first field, and Tab walks its fields in order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "await_task.h"
#include "contacts_window.h"
#include "keyboard_probe.h"
#include "keyboard_screens_fixture.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/polls/create_poll_page.h"
#include "pages/security/account_security_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/shell/message_search_page.h"
#include "poll_test_window.h"
#include "recovery_fixture.h"
#include "services/auth_service.h"
#include "tab_walk.h"
#include "ui/focus_ring.h"
#include "ui/lock_gate.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// The text a recovery-phrase dialog expects; the same value is also what the fake core returns for
// the stored phrase at the delete-phrase row.
const QString kPhrase =
    QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access accident");

// Text edits yield their text and any other widget yields an empty string, so the before-and-after
// comparison of a button stays empty on both sides.
QString textOf(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return line->text();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return plain->toPlainText();
    }
    return {};
}

// The security screens live on the recovery fixture's core and window; the contact and poll screens
// bring windows of their own over their own fake cores.
class DialogFocusTest : public KeyboardScreensFixture {
protected:
    // A screen of the security area in a window of its own, over the fixture's core and host.
    struct SecurityWindow {
        QWidget window;
        // The window is declared first, so it exists when the navigator is made as its child, and
        // it deletes the navigator when it goes.
        Navigator* navigator = new Navigator(&window);
    };
    // The window is shared through keep, so it lives until the row ends or the next row replaces
    // it.
    QWidget* pushSecurity(QWidget* page) {
        auto w = std::make_shared<SecurityWindow>();
        w->window.resize(480, 800);
        w->navigator->setGeometry(w->window.rect());
        w->window.show();
        w->navigator->push(page);
        // Waits up to three seconds for the push animation; a timeout is not treated as a failure
        // here.
        spinUntil([&] { return !w->navigator->isAnimating(); }, 3000);
        drainEvents();
        keep = w;
        return &w->window;
    }
    struct Case {
        const char* name;
        // Shows the screen and returns its window, active before the dialog opens.
        std::function<QWidget*()> show;
        // Opens the dialog the way the user does.
        std::function<void(QWidget* window)> open;
        // fields and typed pair up by index: the text at typed[i] goes into the field named
        // fields[i].
        QStringList fields;  // in the order Tab visits them
        QStringList typed;   // what is typed into each
    };
    std::vector<Case> dialogCases() {
        // Returns a show function for a contacts window whose fake core has Ann's details under
        // the given id and relationship; make builds the page that window shows.
        const auto contacts = [this](const QString& id, int relationship, QWidget* (*make)()) {
            return [this, id, relationship, make]() -> QWidget* {
                auto w = std::make_shared<ContactsWindow>();
                w->core->details.insert(id, detailData(id, QStringLiteral("Ann"), relationship));
                w->show(make());
                keep = w;
                return &w->window;
            };
        };
        // The new PIN that the PIN rows enter.
        const QString digits = QStringLiteral("246810");
        return {
            {"remark, user details",
             contacts(QStringLiteral("u-ann"), 1,
                      [] { return static_cast<QWidget*>(new UserDetailPage("u-ann", "Ann")); }),
             [](QWidget* w) {
                 // The remark row can appear only after the details load, so this waits for it
                 // before clicking.
                 QWidget* row = nullptr;
                 ASSERT_TRUE(
                     spinUntil([&] { return (row = w->findChild<QWidget*>("remarkRow")) != nullptr; }));
                 QTest::mouseClick(row, Qt::LeftButton);
             },
             {"remarkField"},
             {"Annie"}},
            {"friend request, user details",
             contacts(QStringLiteral("u-ann"), 0,
                      [] { return static_cast<QWidget*>(new UserDetailPage("u-ann", "Ann")); }),
             [](QWidget* w) { clickIn(w, "sendRequestButton"); },
             {"requestMessage"},
             {" from the climbing wall"}},
            {"friend request, add friend",
             contacts(QStringLiteral("u-ann"), 0, [] { return static_cast<QWidget*>(new AddFriendPage()); }),
             [](QWidget* w) {
                 // Searches for Ann's id first; the add button is clicked from the search result.
                 auto* page = w->findChild<AddFriendPage*>();
                 page->searchField()->setText("u-ann");
                 clickIn(w, "addFriendSearchButton");
                 clickIn(w, "addButton");
             },
             {"requestMessage"},
             {" from the climbing wall"}},
            {"poll import, create poll",
             [this]() -> QWidget* {
                 auto w = std::make_shared<PollTestWindow>();
                 w->navigator->push(new CreatePollPage(QStringLiteral("g-1")));
                 w->settle();
                 keep = w;
                 return &w->window;
             },
             [](QWidget* w) { clickIn(w, "importButton"); },
             {"pollImportText"},
             {"Lunch?"}},
            {"delete the recovery phrase",
             [&] {
                 // The reply is set before the page is made, so the page finds the phrase whenever
                 // it asks for it.
                 core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", kPhrase}});
                 return pushSecurity(new MnemonicPage());
             },
             [](QWidget* w) { clickIn(w, "deleteRecoveryPhrase"); },
             {"deletePhraseField"},
             {kPhrase}},
            {"backup without the phrase",
             [&] {
                 // An empty phrase, together with the backup sizes, makes the start button ask for
                 // the phrase in a dialog.
                 core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", QString()}});
                 core->syncReplies["storage.backupSize"] = ok({{"total_bytes", 10}, {"no_attach_bytes", 5}});
                 auto* page = new BackupSetupPage();
                 QWidget* shown = pushSecurity(page);
                 // The passwords are filled after the push, once the page is built, so the start
                 // button can go ahead to the phrase dialog.
                 page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QString());
                 return shown;
             },
             [](QWidget* w) { clickIn(w, "startBackup"); },
             {"backupPhraseField"},
             {kPhrase}},
            {"delete account",
             [&] { return pushSecurity(new AccountSecurityPage()); },
             [](QWidget* w) { clickIn(w, "deleteAccountRow"); },
             {"zeroField"},
             {"ZERO"}},
            {"set PIN",
             [&] { return pushSecurity(new PinBiometricPage()); },
             [](QWidget* w) { clickIn(w, "setPinRow"); },
             {"pinField0", "pinField1"},
             {digits, QStringLiteral("135799")}},
            {"change PIN",
             [&] {
                 // Change PIN needs a PIN already set; its first field takes this same old PIN.
                 EXPECT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
                 return pushSecurity(new PinBiometricPage());
             },
             [](QWidget* w) { clickIn(w, "changePinRow"); },
             {"pinField0", "pinField1", "pinField2"},
             {QStringLiteral("123456"), digits, QStringLiteral("135799")}},
            {"remove PIN",
             [&] {
                 // Remove PIN needs a set PIN, like change PIN above.
                 EXPECT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
                 return pushSecurity(new PinBiometricPage());
             },
             [](QWidget* w) { clickIn(w, "removePinRow"); },
             {"pinField0"},
             {digits}},
        };
    }
    // Shows the row's screen in an active window and opens its dialog: the dialog's route, or null.
    ModalRoute* openDialog(const Case& c) {
        // Returns null whenever a step fails: no window, the window never became active, or the
        // dialog never opened.
        QWidget* shown = c.show();
        if (shown == nullptr) {
            return nullptr;
        }
        shown->activateWindow();
        if (!QTest::qWaitForWindowActive(shown)) {
            return nullptr;
        }
        c.open(shown);
        QWidget* first = nullptr;
        const bool open = spinUntil([&] {
            // The dialog counts as open once its first named field is visible inside a modal
            // route.
            first = shown->findChild<QWidget*>(c.fields.first());
            return first != nullptr && first->isVisible() && ModalRoute::of(first) != nullptr;
        });
        return open ? ModalRoute::of(first) : nullptr;
    }
    // Runs `body` for each row of `cases` named in `names` (all when empty), each on a fresh core.
    void forEach(const std::vector<Case>& cases, const QStringList& names,
                 const std::function<void(const Case&)>& body) {
        for (const Case& c : cases) {
            // An empty name list runs every row; otherwise only the rows named in it run.
            if (!names.isEmpty() && !names.contains(QString::fromLatin1(c.name))) {
                continue;
            }
            SCOPED_TRACE(c.name);
            // The auth state is reset and the handler installed again for each row, so a PIN set
            // in one row is never seen by the next.
            AuthService::resetForTest();
            installHandler(core);
            body(c);
            drainEvents();
            // Events are drained before and after the row's windows are released, so nothing left
            // from one row reaches the next.
            keep.reset();
            drainEvents();
        }
    }
    // Whatever a row builds lives until the row ends.
    static void clickIn(QWidget* scope, const QString& name) {
        // An ASSERT in this helper returns only from the helper: a missing button fails the test
        // and skips the click, while the caller goes on.
        QAbstractButton* b = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // When several buttons share the name, the last visible and enabled one in
            // findChildren order is clicked.
            for (auto* c : scope->findChildren<QAbstractButton*>(name)) {
                if (c->isVisible() && c->isEnabled()) {
                    b = c;
                }
            }
            return b != nullptr;
        })) << "no button "
            << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

}  // namespace

TEST_F(DialogFocusTest, TypingWithNoClickLandsInTheDialogsFieldsAndTabWalksThemInOrder) {
    const std::vector<Case> cases = dialogCases();
    // A row that fails stops there; the next row starts afresh.
    const auto run = [&](const Case& c) {
        ModalRoute* route = openDialog(c);
        ASSERT_NE(route, nullptr);
        // Kept so the Tab loop below can tell when the keyboard has come back round to where it
        // started.
        QWidget* first = route->findChild<QWidget*>(c.fields.first());
        for (int i = 0; i < c.fields.size(); ++i) {
            SCOPED_TRACE(c.fields[i].toStdString());
            auto* field = route->findChild<QWidget*>(c.fields[i]);
            ASSERT_NE(field, nullptr);
            // No click is made on the field: it must already have the keyboard, whether from the
            // dialog opening or from the previous Tab.
            QWidget* keyboard = QApplication::focusWidget();
            ASSERT_EQ(keyboard, field) << "the keyboard is at " << whoHas(keyboard).toStdString();
            // A field may open with text already in it, and what is typed must be added after that
            // text.
            const QString before = textOf(field);
            QTest::keyClicks(keyboard, c.typed[i]);
            EXPECT_EQ(textOf(field), before + c.typed[i]);
            // Tab is pressed only between fields, so the last field keeps the keyboard for the
            // round-trip check.
            if (i + 1 < c.fields.size()) {
                QTest::keyClick(keyboard, Qt::Key_Tab);
            }
        }
        // However often Tab is pressed, the keyboard stays in the dialog and comes round to the first
        // field again.
        if (c.fields.size() > 1) {
            bool cameRound = false;
            // At most eight more Tabs; each one has to leave the keyboard inside the route.
            for (int i = 0; i < 8 && !cameRound; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ASSERT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
                    << "Tab left the dialog for " << whoHas(QApplication::focusWidget()).toStdString();
                cameRound = QApplication::focusWidget() == first;
            }
            EXPECT_TRUE(cameRound);
        }
        route->close();
    };
    forEach(cases, {}, run);
}

// Tab in every dialog stops only on its named controls, in the order the dialog reads (top to bottom,
// a row left to right), and never on the dialog's own frame.
TEST_F(DialogFocusTest, TabStopsOnlyOnTheDialogsControlsInReadingOrder) {
    // Starting from the widget that has the keyboard when the dialog opens, up to twelve Tabs
    // collect each stop until the first comes back.
    forEach(dialogCases(), {}, [&](const Case& c) {
        ModalRoute* route = openDialog(c);
        ASSERT_NE(route, nullptr);
        QWidget* first = QApplication::focusWidget();
        QList<QWidget*> stops{first};
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            if (at == first) {
                break;
            }
            stops.append(at);
        }
        ASSERT_EQ(QApplication::focusWidget(), first) << "Tab never came round";
        // (-1, -1) lies above and left of any stop, so the first stop always passes the order
        // check.
        QPoint last(-1, -1);
        for (QWidget* stop : std::as_const(stops)) {
            SCOPED_TRACE(whoHas(stop).toStdString());
            const bool control = qobject_cast<QAbstractButton*>(stop) != nullptr ||
                                 qobject_cast<QLineEdit*>(stop) != nullptr ||
                                 qobject_cast<QPlainTextEdit*>(stop) != nullptr;
            // A stop must be a button or a text field and have an object name; a frame or an
            // unnamed widget fails.
            EXPECT_TRUE(control && !stop->objectName().isEmpty()) << "Tab stopped on a non-control";
            EXPECT_TRUE(route->isAncestorOf(stop) && stop != route && stop->isVisible());
            // Each stop is measured at its left edge, halfway down, in the route's coordinates.
            const QPoint at = stop->mapTo(route, QPoint(0, stop->height() / 2));
            // Stops within 4 px vertically share a row and must move right; otherwise the stop
            // must be lower. For example, stops at y 100 and y 103 share a row, so the second
            // needs a larger x.
            const bool sameRow = std::abs(at.y() - last.y()) <= 4;
            EXPECT_TRUE(sameRow ? at.x() > last.x() : at.y() > last.y()) << "out of reading order";
            last = at;
        }
        route->close();
    });
}

// Return in a one-line field of a dialog does what the dialog's filled button does.
TEST_F(DialogFocusTest, ReturnInAOneLineFieldPressesTheFilledButton) {
    struct Row {
        const char* dialog;
        QStringList typed;                          // into its fields, in order
        std::function<bool(QWidget* window)> done;  // what the filled button does, seen from outside
    };
    const std::vector<Row> rows = {
        // The details show the remark saved, the typed text.
        {"remark, user details",
         {"Annie"},
         [](QWidget* window) {
             // Several labels may carry this name, and any one showing the typed remark is enough.
             const QList<QLabel*> values = window->findChildren<QLabel*>(QStringLiteral("remarkRowValue"));
             return std::any_of(values.begin(), values.end(),
                                [](const QLabel* v) { return v->text() == QLatin1String("Annie"); });
         }},
        {"set PIN", {"246810", "246810"}, [](QWidget*) { return AuthService::hasPin(); }},
        {"remove PIN", {"123456"}, [](QWidget*) { return !AuthService::hasPin(); }},
    };
    const std::vector<Case> cases = dialogCases();
    for (const Row& row : rows) {
        // Each row runs only the dialog case with the same name, through forEach's name filter.
        forEach(cases, {QString::fromLatin1(row.dialog)}, [&](const Case& c) {
            // A QPointer, because closing the dialog may delete the route.
            QPointer<ModalRoute> route = openDialog(c);
            ASSERT_NE(route, nullptr);
            QWidget* window = route->window();
            // The row's own text is typed, not the case's; set PIN gets the same PIN twice, so the
            // confirmation matches.
            for (int i = 0; i < c.fields.size(); ++i) {
                QTest::keyClicks(QApplication::focusWidget(), row.typed[i]);
                if (i + 1 < c.fields.size()) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
            }
            // Return is pressed in the last field, the one that has the keyboard after the Tabs.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // A deleted route and a hidden one both count as closed.
            EXPECT_TRUE(spinUntil([&] { return route.isNull() || !route->isVisible(); }))
                << "Return left the dialog open";
            EXPECT_TRUE(spinUntil([&] { return row.done(window); }));
        });
    }
    // Return on the dialog's Cancel is Cancel's: nothing is confirmed.
    forEach(cases, {QStringLiteral("set PIN")}, [&](const Case& c) {
        QPointer<ModalRoute> route = openDialog(c);
        ASSERT_NE(route, nullptr);
        QTest::keyClicks(QApplication::focusWidget(), c.typed[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), c.typed[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Two Tabs after the two PIN fields must reach Cancel; otherwise the Return below would
        // test some other control.
        ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pinDialogCancel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        drainEvents();
        // Had Return confirmed, the PIN typed twice would now be set.
        EXPECT_FALSE(AuthService::hasPin());
        // Cancel may already have closed and deleted the route.
        if (route) {
            route->close();
        }
    });
}

// The lock comes up over a dialog or page whose field has the keyboard, the right PIN takes it away:
// the keyboard is in that field again, and what is typed lands there.
TEST_F(DialogFocusTest, AfterAnUnlockTheKeyboardIsWhereItWasBeforeTheLock) {
    struct Held {
        const char* name;
        // Gives the keyboard to a field (or a control) and returns it; the screen's window is active.
        std::function<QWidget*()> hold;
        // A control the keys reached, marked: nothing to type into, its mark comes back with it.
        bool marked = false;
    };
    const std::vector<Case> cases = dialogCases();
    // Builds a hold function that opens the named case's dialog and returns its first field, or
    // null when that fails; cases is captured by reference and outlives every call.
    const auto dialogField = [&](const char* dialog) {
        return [&, dialog]() -> QWidget* {
            for (const Case& c : cases) {
                if (QString::fromLatin1(c.name) == QLatin1String(dialog)) {
                    ModalRoute* route = openDialog(c);
                    return route != nullptr ? route->findChild<QWidget*>(c.fields.first()) : nullptr;
                }
            }
            return nullptr;
        };
    };
    const std::vector<Held> held = {
        {"remark", dialogField("remark, user details")},
        {"change PIN", dialogField("change PIN")},
        {"delete account", dialogField("delete account")},
        {"a field of the page below",
         [&]() -> QWidget* {
             QWidget* shown = pushSecurity(new BackupSetupPage());
             shown->activateWindow();
             if (!QTest::qWaitForWindowActive(shown)) {
                 return nullptr;
             }
             auto* field = shown->findChild<QLineEdit*>(QStringLiteral("backupPassword"));
             if (field != nullptr) {
                 // A click gives the password field the keyboard; a field of a page has nothing to
                 // put it there when the page opens.
                 QTest::mouseClick(field, Qt::LeftButton);
             }
             return field;
         }},
        {"a dialog's button reached by Tab",
         [&]() -> QWidget* {
             QWidget* field = dialogField("remark, user details")();
             // Tabs from the remark field to the first button, which is a control the keys reached
             // and so carries the mark.
             return field == nullptr ? nullptr : testing_support::tabUntil(field->window(), [](QWidget* at) {
                 return qobject_cast<QAbstractButton*>(at) != nullptr;
             });
         },
         true},
    };
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        AuthService::resetForTest();
        installHandler(core);
        // The lock below accepts this PIN, the digits typed at 861.
        ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
        QPointer<QWidget> field = h.hold();
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), field.data());
        ASSERT_EQ(FocusRing::shown(field), h.marked);
        if (!h.marked) {
            // One character goes in before the lock, so `before` holds it and the check after the
            // unlock shows the text survived.
            QTest::keyClicks(field, QStringLiteral("1"));
        }
        const QString before = textOf(field);

        // Locked as the home screen locks on a resume: in place, then above every dialog.
        Navigator* root = Navigator::rootOf(field->window()->findChild<Navigator*>());
        ASSERT_NE(root, nullptr);
        QPointer<LockScreenPage> lock = new LockScreenPage(false);
        QCoro::Task<QVariant> shown = root->push(lock, RouteOptions{RouteTransition::None, true});
        LockGate::raise(lock);
        // Waits until the lock has the PIN before typing digits into it.
        ASSERT_TRUE(spinUntil([&] { return lock->hasPin(); }));
        // While locked, the field must not both be visible and have the keyboard.
        EXPECT_FALSE(field->isVisible() && QApplication::focusWidget() == field);
        for (const QChar d : QStringLiteral("123456")) {
            // Each digit becomes its key code by offset from Qt::Key_0, so '3' becomes Qt::Key_3.
            QTest::keyClick(lock, static_cast<Qt::Key>(Qt::Key_0 + d.digitValue()));
        }
        // A deleted lock and a hidden one both count as gone.
        ASSERT_TRUE(spinUntil([&] { return lock.isNull() || !lock->isVisible(); }));
        LockGate::lower();
        drainEvents();

        // The field must have survived the lock and unlock, not only been hidden.
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->isVisible());
        QWidget* keyboard = QApplication::focusWidget();
        EXPECT_EQ(keyboard, field.data()) << "the keyboard is at " << whoHas(keyboard).toStdString();
        EXPECT_EQ(FocusRing::shown(field), h.marked) << "the mark did not come back as it was";
        // Only a text field is typed into; a marked button has nothing to type into, so only its
        // keyboard and mark are checked.
        if (keyboard != nullptr && !h.marked) {
            QTest::keyClicks(keyboard, QStringLiteral("2"));
            EXPECT_EQ(textOf(field), before + QStringLiteral("2"));
        }
        // A field from a dialog closes its dialog; the page's field is in none, so nothing is
        // closed.
        if (ModalRoute* route = ModalRoute::of(field)) {
            route->close();
        }
        drainEvents();
        keep.reset();
        drainEvents();
    }
}

// A screen that is one field takes typing as it opens, with no click, though the screen it was opened
// from had the keyboard somewhere else.
TEST_F(DialogFocusTest, AOneFieldScreenTakesTypingWhenItOpens) {
    struct Screen {
        const char* name;
        std::function<QWidget*()> make;
        const char* field;
    };
    const std::vector<Screen> screens = {
        {"add friend", [] { return static_cast<QWidget*>(new AddFriendPage()); }, "addFriendSearch"},
        {"message search", [] { return static_cast<QWidget*>(new MessageSearchPage()); }, "searchField"},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        auto w = std::make_shared<ContactsWindow>();
        auto* from = new QWidget();
        // A text field on the screen below, given the keyboard before the push, so the new screen
        // has to take it away.
        auto* elsewhere = new QLineEdit(from);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        w->show(from);
        w->window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w->window));
        elsewhere->setFocus(Qt::OtherFocusReason);
        w->navigator->push(s.make());
        // The one-field screen is pushed with no click on it after this point.
        w->settle();
        auto* field = w->window.findChild<QLineEdit*>(QString::fromLatin1(s.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == field; }))
            << "the keyboard is at " << whoHas(QApplication::focusWidget()).toStdString();
        // Typed into whatever has the keyboard, so the text lands in the field only if the field
        // really has it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("u-ann"));
        EXPECT_EQ(field->text(), QStringLiteral("u-ann"));
    }
}
